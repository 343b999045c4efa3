// GLWOAuth2: the print kit's OAuth 2 client. It obtains the token that signs
// every request to the photo-printing service ("Authorization: OAuth
// <access_token>") with the client-credentials grant, renews it with the
// refresh-token grant, keeps the login settings (the token reply merged
// with the login reply) and, for the user's authentication, their copy in
// the kit's keychain item.
//
// - Grants: a POST of a url-encoded form to the token URL through
//   platform::HTTPFetcher; the fields "grant_type", "client_id",
//   "client_secret" (and "refresh_token") in that order, an absent one left
//   out, each key and value escaped as application/x-www-form-urlencoded
//   escapes them. A reply that does not parse is an error (NSCocoaErrorDomain
//   3840) and leaves no settings.
// - Expiry: a token counts as expired without "expiration_time" or when
//   fewer than 120 s of the platform clock remain.
// - Signing: `authorizeRequest(request, handler)` asynchronously (a grant
//   first when needed); `authorizeRequest(request)` synchronously: on the
//   main thread through MainLoop::runNestedUntil, elsewhere through a
//   PendingAnswer, for at most 60 s of the platform clock (then code 61; the
//   grant goes on).
// - Errors of domain kGLWPublisherAuthDomain: 59 no refresh token, 60 the
//   refresh failed, 61 the synchronous wait ran out (no user info).
// - The keychain cache is the user authentication's alone: a refresh of its
//   client made in login state 1 writes it, a failing refresh of its client
//   clears it; the guest's client and a client rebuilt from the JSON form
//   (`isForBackgroundTask`) never touch it.
//
// Threads: grants start and end on the main thread; the synchronous signing
// from any thread. Ownership: shared; a grant in flight keeps its client.
// Failure: errors above, and the fetcher's (transport errors, statuses of
// 300 and more); nothing is thrown.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/http/url_request.h"

inline constexpr const char* kGLWPublisherAuthDomain = "com.glimpera.PublisherAuth";
inline constexpr std::int64_t kGLWErrorNotLoggedIn = 19;
inline constexpr std::int64_t kGLWErrorNoRefreshToken = 59;
inline constexpr std::int64_t kGLWErrorRefreshFailed = 60;
inline constexpr std::int64_t kGLWErrorAuthorizationTimedOut = 61;
// Seconds of a token's life below which it is renewed first.
inline constexpr double kGLWTokenRenewalMargin = 120;
// Seconds the synchronous signing waits.
inline constexpr double kGLWSynchronousSigningLimit = 60;

class GLWOAuth2 : public std::enable_shared_from_this<GLWOAuth2> {
 public:
  using Handler = platform::OnceCallback<void(const platform::OptionalError&)>;

  GLWOAuth2(std::optional<std::string> clientId, std::optional<std::string> clientSecret,
            std::optional<std::string> tokenURL);

  const std::optional<std::string>& client_id() const { return clientId_; }
  void setClient_id(std::optional<std::string> id) { clientId_ = std::move(id); }
  const std::optional<std::string>& client_secret() const { return clientSecret_; }
  void setClient_secret(std::optional<std::string> secret) { clientSecret_ = std::move(secret); }
  const std::optional<std::string>& token_url() const { return tokenURL_; }
  bool isForBackgroundTask() const { return forBackgroundTask_; }
  void setIsForBackgroundTask(bool value) { forBackgroundTask_ = value; }

  void authorizeRequest(std::shared_ptr<platform::URLRequest> request, Handler handler);
  platform::OptionalError authorizeRequest(platform::URLRequest& request);
  bool isAccessTokenExpired() const;
  void createAccessTokenWithCompletionHandler(Handler handler);
  bool refreshAccessToken(const std::string& refreshToken, Handler handler);
  void adornRequest(platform::URLRequest& request, const std::string& accessToken) const;

  // Merges (nothing: clears); see the header of GLWAuthentication.
  void setLoginSettings(std::optional<platform::Dict> settings);
  // The settings, read from the keychain cache for the user's client.
  std::optional<platform::Dict> loginSettings();
  // The settings held now, without reading the cache.
  const std::optional<platform::Dict>& heldLoginSettings() const { return settings_; }

  void saveLoginSettingsToCache(const platform::Dict& settings) const;
  std::optional<platform::Dict> getLoginSettingsFromCache() const;
  void clearCache() const;

  // The form body of `fields` (absent values left out).
  static platform::Bytes encodeFields(const std::vector<std::pair<std::string, std::optional<std::string>>>& fields);

  platform::Dict toJSON() const;
  static std::shared_ptr<GLWOAuth2> oauth2FromJSON(const platform::Dict& json);

 private:
  enum class Grant { ClientCredentials, Refresh };
  void runGrant(Grant grant, const std::optional<std::string>& refreshToken, Handler handler);
  void grantEnded(Grant grant, const platform::Bytes& data, const platform::OptionalError& error, Handler handler);
  // The user authentication's own client, not rebuilt for a background task.
  bool ownsKeychainCache() const;
  std::optional<std::string> settingText(const char* key) const;

  std::optional<std::string> clientId_;
  std::optional<std::string> clientSecret_;
  std::optional<std::string> tokenURL_;
  std::optional<platform::Dict> settings_;
  bool forBackgroundTask_ = false;
};
