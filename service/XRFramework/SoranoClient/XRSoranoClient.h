// XRSoranoClient: the client of the account service's OAuth 2 token endpoint
// (password and refresh-token grants), with its credential holder.
//
// The gateway action client configures the shared instance once (client id
// and secret, the token endpoint's URL, site type 11) and uses it for the
// password grant of a sign-in and the refresh-token grant when the gateway
// reports an expired session. Every form this client posts carries the client
// and device fields ("client_id", "client_secret", "model", "client_version",
// "os_version", "device_id") and, while the holder keeps a check-code session
// id from an earlier answer, "cc_id"; a field whose value is absent is left
// out.
//
// Threads: the grants may be started from any thread; completions run on the
// main queue (the base client's callback queue), where the holder is updated
// first. The holder's fields are guarded, so they may be read anywhere.
// Failure: a transport failure (including a non-2xx status) reaches the
// completion with success false; the result is built from whatever JSON the
// failed answer carried. A refresh without any refresh token ends at once with
// false and sends nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"

// Error codes under which a returned "cc_id" is carried forward as the
// check-code session of the next grant.
inline constexpr std::int64_t kSoranoCheckCodeErrorCodes[] = {20014, 40010};

class XRSoranoCredentialProvider : public XRAPICredentialProvider {
 public:
  using Text = std::optional<std::string>;

  // Sets every field from a token answer ("access_token", "refresh_token",
  // "username", "cc_id", "check_code_url", "expire_in", "re_expire_in",
  // "member_id", "error_code", "error_description"); absent fields clear
  // theirs. Anything but a dictionary clears them all. `username` and
  // `password` are left as they are.
  void updateWithLoginResultJSON(const platform::Value& json);
  // Clears every field except `username` and `password`.
  void resetCredenntialInfo();

  Text accessToken() const { return fields_.lock()->accessToken; }
  void setAccessToken(Text v) { fields_.lock()->accessToken = std::move(v); }
  Text refreshToken() const { return fields_.lock()->refreshToken; }
  void setRefreshToken(Text v) { fields_.lock()->refreshToken = std::move(v); }
  Text realUsername() const { return fields_.lock()->realUsername; }
  void setRealUsername(Text v) { fields_.lock()->realUsername = std::move(v); }
  Text checkCodeId() const { return fields_.lock()->checkCodeId; }
  void setCheckCodeId(Text v) { fields_.lock()->checkCodeId = std::move(v); }
  Text checkCodeURL() const { return fields_.lock()->checkCodeURL; }
  void setCheckCodeURL(Text v) { fields_.lock()->checkCodeURL = std::move(v); }
  std::int64_t expiredIn() const { return fields_.lock()->expiredIn; }
  void setExpiredIn(std::int64_t v) { fields_.lock()->expiredIn = std::move(v); }
  std::int64_t refreshTokenExpiredIn() const { return fields_.lock()->refreshTokenExpiredIn; }
  void setRefreshTokenExpiredIn(std::int64_t v) { fields_.lock()->refreshTokenExpiredIn = std::move(v); }
  // the number as the answer gave it
  platform::Value memberId() const { return fields_.lock()->memberId; }
  void setMemberId(platform::Value v) { fields_.lock()->memberId = std::move(v); }
  std::int64_t errorCode() const { return fields_.lock()->errorCode; }
  void setErrorCode(std::int64_t v) { fields_.lock()->errorCode = std::move(v); }
  Text errorMessage() const { return fields_.lock()->errorMessage; }
  void setErrorMessage(Text v) { fields_.lock()->errorMessage = std::move(v); }
  Text username() const { return fields_.lock()->username; }
  void setUsername(Text v) { fields_.lock()->username = std::move(v); }
  Text password() const { return fields_.lock()->password; }
  void setPassword(Text v) { fields_.lock()->password = std::move(v); }

 private:
  struct Fields {
    Text accessToken, refreshToken, realUsername, checkCodeId, checkCodeURL, errorMessage;
    std::int64_t expiredIn = 0, refreshTokenExpiredIn = 0, errorCode = 0;
    platform::Value memberId;
    Text username, password;
  };
  platform::Guarded<Fields> fields_;
};

class XRSoranoClient : public XRAPIClient {
 public:
  using Text = std::optional<std::string>;

  static std::shared_ptr<XRSoranoClient> sharedClient() { return sharedClientOf<XRSoranoClient>(); }

  // The holder installed at creation.
  std::shared_ptr<XRSoranoCredentialProvider> soranoCredentialProvider() const;

  Text appKey() const { return config_.lock()->appKey; }
  void setAppKey(Text v) { config_.lock()->appKey = std::move(v); }
  Text appSecret() const { return config_.lock()->appSecret; }
  void setAppSecret(Text v) { config_.lock()->appSecret = std::move(v); }
  // Absolute URL of the token endpoint.
  std::string OAuthURL() const { return config_.lock()->OAuthURL; }
  void setOAuthURL(std::string v) { config_.lock()->OAuthURL = std::move(v); }
  std::uint64_t siteType() const { return config_.lock()->siteType; }
  void setSiteType(std::uint64_t v) { config_.lock()->siteType = v; }

  // Password grant. The completion gets the response, the transport success
  // flag and a result dictionary: {"error_code": "0"}, or the answer's
  // "error_code" and "error_description", its "check_code_url" when present,
  // and its "cc_id" only for the codes of kSoranoCheckCodeErrorCodes.
  XRAPIRequestItemPtr getSoranoTokenWithUsername(const Text& username, const Text& password, const Text& checkCode,
                                                 XRAPIOnceCompletion completion);
  // Refresh-token grant with `refreshToken`, else the holder's. The
  // completion gets the response, the success flag and the request's options
  // (an object value holding its XRAPIRequestOptions).
  XRAPIRequestItemPtr refreshSoranoToken(const Text& refreshToken, XRAPIOnceCompletion completion);

  // Posts `params` with the client and device fields added.
  XRAPIRequestItemPtr sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                 const XRAPIRequestOptions& userInfo, XRAPIOnceCompletion completion);

  // The client and device fields added to `form` (a Dict).
  platform::Value formWithClientFields(const platform::Value& form) const;

 protected:
  friend class XRAPIClient;  // create<T>() runs didCreate
  void didCreate() override;

 private:
  // The two grants' answers (main queue).
  void didAnswerPasswordGrant(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response, bool success,
                              const platform::Value& parsed);
  void didAnswerRefreshGrant(const std::shared_ptr<const XRAPIRequestOptions>& options, XRAPIOnceCompletion& completion,
                             const XRAPIResponsePtr& response, bool success, const platform::Value& parsed);

  struct Config {
    Text appKey, appSecret;
    std::string OAuthURL;
    std::uint64_t siteType = 0;
  };
  platform::Guarded<Config> config_;
};
