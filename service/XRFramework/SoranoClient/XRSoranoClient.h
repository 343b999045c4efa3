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
#include <mutex>
#include <optional>
#include <string>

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

  Text accessToken() const;
  void setAccessToken(Text v);
  Text refreshToken() const;
  void setRefreshToken(Text v);
  Text realUsername() const;
  void setRealUsername(Text v);
  Text checkCodeId() const;
  void setCheckCodeId(Text v);
  Text checkCodeURL() const;
  void setCheckCodeURL(Text v);
  std::int64_t expiredIn() const;
  void setExpiredIn(std::int64_t v);
  std::int64_t refreshTokenExpiredIn() const;
  void setRefreshTokenExpiredIn(std::int64_t v);
  platform::Value memberId() const;  // the number as the answer gave it
  void setMemberId(platform::Value v);
  std::int64_t errorCode() const;
  void setErrorCode(std::int64_t v);
  Text errorMessage() const;
  void setErrorMessage(Text v);
  Text username() const;
  void setUsername(Text v);
  Text password() const;
  void setPassword(Text v);

 protected:
  mutable std::mutex fieldsMu_;

 private:
  Text accessToken_, refreshToken_, realUsername_, checkCodeId_, checkCodeURL_, errorMessage_;
  std::int64_t expiredIn_ = 0, refreshTokenExpiredIn_ = 0, errorCode_ = 0;
  platform::Value memberId_;
  Text username_, password_;
};

class XRSoranoClient : public XRAPIClient {
 public:
  using Text = std::optional<std::string>;

  static std::shared_ptr<XRSoranoClient> sharedClient() { return sharedClientOf<XRSoranoClient>(); }

  // The holder installed at creation.
  std::shared_ptr<XRSoranoCredentialProvider> soranoCredentialProvider() const;

  Text appKey() const;
  void setAppKey(Text v);
  Text appSecret() const;
  void setAppSecret(Text v);
  // Absolute URL of the token endpoint.
  std::string OAuthURL() const;
  void setOAuthURL(std::string v);
  std::uint64_t siteType() const;
  void setSiteType(std::uint64_t v);

  // Password grant. The completion gets the response, the transport success
  // flag and a result dictionary: {"error_code": "0"}, or the answer's
  // "error_code" and "error_description", its "check_code_url" when present,
  // and its "cc_id" only for the codes of kSoranoCheckCodeErrorCodes.
  XRAPIRequestItemPtr getSoranoTokenWithUsername(const Text& username, const Text& password, const Text& checkCode,
                                                 XRAPICompletion completion);
  // Refresh-token grant with `refreshToken`, else the holder's. The
  // completion gets the response, the success flag and the request's options
  // (an object value holding its XRAPIRequestOptions).
  XRAPIRequestItemPtr refreshSoranoToken(const Text& refreshToken, XRAPICompletion completion);

  // Posts `params` with the client and device fields added.
  XRAPIRequestItemPtr sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                 const XRAPIRequestOptions& userInfo, XRAPICompletion completion);

  // The client and device fields added to `form` (a Dict).
  platform::Value formWithClientFields(const platform::Value& form) const;

 protected:
  friend class XRAPIClient;  // create<T>() runs didCreate
  void didCreate() override;

 private:
  mutable std::mutex configMu_;
  Text appKey_, appSecret_;
  std::string OAuthURL_;
  std::uint64_t siteType_ = 0;
};
