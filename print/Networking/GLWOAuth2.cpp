/*
 * Implements the OAuth 2 client. It gets tokens through client-credentials or refresh grants
 * posted as form data, holds the reply as login settings with an absolute expiration_time, and
 * signs requests with an "OAuth <token>" Authorization header. The asynchronous authorizeRequest
 * chooses between using, refreshing or creating a token. The synchronous overload waits for it, by
 * nesting the main loop on the main thread or by blocking any other thread. Only the controller's
 * user client that is not marked for a background task touches the keychain cache. Callbacks
 * capture shared_from_this, so a client must be owned by a shared_ptr.
 */
#include "print/Networking/GLWOAuth2.h"

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/pending_answer.h"
#include "platform/foundation/json.h"
#include "platform/http/http_fetcher.h"
#include "platform/text/percent_encoding.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"

using platform::Dict;
using platform::OptionalError;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-oauth"};

platform::Error authError(std::int64_t code) { return platform::Error(kGLWPublisherAuthDomain, code); }

// Ends a grant: hands the fetch's end to the client (held by the delegate).
class GrantDelegate : public platform::HTTPFetcherDelegate {
 public:
  using End = platform::OnceCallback<void(const platform::Bytes&, const OptionalError&)>;
  explicit GrantDelegate(End end) : end_(std::move(end)) {}
  // end_ can be called once; a second finish does nothing.
  void fetcherFinished(platform::HTTPFetcher&, const platform::Bytes& data, const OptionalError& error) override {
    if (end_) std::move(end_)(data, error);
  }

 private:
  End end_;
};

}  // namespace

GLWOAuth2::GLWOAuth2(std::optional<std::string> clientId, std::optional<std::string> clientSecret,
                     std::optional<std::string> tokenURL)
    : clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)), tokenURL_(std::move(tokenURL)) {}

std::optional<std::string> GLWOAuth2::settingText(const char* key) const {
  if (!settings_) return std::nullopt;
  auto it = settings_->find(key);
  if (it == settings_->end() || !it->second.isText()) return std::nullopt;
  return it->second.text();
}

// A background client never owns the cache. Otherwise the client must be the very one held by the
// controller's user authentication.
bool GLWOAuth2::ownsKeychainCache() const {
  if (forBackgroundTask_) return false;
  auto user = GLWWidgetController::sharedController().existingAuth();
  return user && user->oAuth2().get() == this;
}

// An absent field is skipped, while an empty text is still sent as "key=". With client_id absent,
// the fields give "grant_type=client_credentials&client_secret=...".
platform::Bytes GLWOAuth2::encodeFields(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& fields) {
  const auto& set = platform::PercentEscapeSet::formValue();
  std::string body;
  for (const auto& [key, value] : fields) {
    if (!value) continue;  // only the absent field is left out
    if (!body.empty()) body += '&';
    body += platform::percentEscape(key, set) + "=" + platform::percentEscape(*value, set);
  }
  return platform::Bytes(body.begin(), body.end());
}

void GLWOAuth2::adornRequest(platform::URLRequest& request, const std::string& accessToken) const {
  request.setValue("OAuth " + accessToken, "Authorization");
}

bool GLWOAuth2::isAccessTokenExpired() const {
  if (!settings_) return true;
  auto it = settings_->find("expiration_time");
  if (it == settings_->end() || !it->second.isDate()) return true;
  // A missing or non-date expiration_time counts as expired. So does one less than
  // kGLWTokenRenewalMargin seconds away; a login reply stamped with the current time is therefore
  // renewed at the next signing.
  return it->second.date().seconds - platform::Clock::now() < kGLWTokenRenewalMargin;
}

void GLWOAuth2::createAccessTokenWithCompletionHandler(Handler handler) {
  runGrant(Grant::ClientCredentials, std::nullopt, std::move(handler));
}

bool GLWOAuth2::refreshAccessToken(const std::string& refreshToken, Handler handler) {
  runGrant(Grant::Refresh, refreshToken, std::move(handler));
  // The result always arrives through the handler; the return value is always true.
  return true;
}

void GLWOAuth2::runGrant(Grant grant, const std::optional<std::string>& refreshToken, Handler handler) {
  std::vector<std::pair<std::string, std::optional<std::string>>> fields = {
      {"grant_type", grant == Grant::Refresh ? "refresh_token" : "client_credentials"},
      {"client_id", clientId_},
      {"client_secret", clientSecret_}};
  if (grant == Grant::Refresh) fields.emplace_back("refresh_token", refreshToken);
  // Without a token URL the grant is posted to an empty URL.
  platform::URLRequest request(tokenURL_.value_or(""), "POST");
  request.setValue("application/x-www-form-urlencoded", "Content-Type");
  request.body = encodeFields(fields);
  // The partner's key and secret stay out of the log: the grant's kind only.
  logDebug(kLog, "token grant to " + request.url + ": " + *fields.front().second);
  auto fetcher = platform::HTTPFetcher::fetcherWithRequest(std::move(request));
  // Capturing self keeps the client alive until the fetch ends.
  auto self = shared_from_this();
  fetcher->beginFetchWithDelegate(std::make_shared<GrantDelegate>(
      [self, grant, handler = std::move(handler)](const platform::Bytes& data, const OptionalError& error) mutable {
        self->grantEnded(grant, data, error, std::move(handler));
      }));
}

void GLWOAuth2::grantEnded(Grant grant, const platform::Bytes& data, const OptionalError& fetchError,
                           Handler handler) {
  OptionalError error = fetchError;
  if (!error) {
    OptionalError parseError;
    auto reply = platform::JSONSerialization::JSONObjectWithData(data, 0, &parseError);
    if (reply && reply->isDict()) {
      // The reply is merged through setLoginSettings, so fields absent from it, such as userId,
      // are kept.
      setLoginSettings(reply->dict());
    } else {
      // A reply that is no token is reported, never taken for one.
      setLoginSettings(std::nullopt);
      error = parseError ? parseError
                         : platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
                                           std::string("the token reply is not a JSON object"));
      logWarning(kLog, "the token reply did not parse: " + error->localizedDescription());
    }
    // The cache is written only after a successful refresh, only while the user is logged in
    // (state 1), and only by the cache's owner.
    if (!error && grant == Grant::Refresh && settings_ && GLWAuthUtils::currentLoggedInState() == 1 &&
        ownsKeychainCache())
      saveLoginSettingsToCache(*settings_);
  } else {
    logWarning(kLog, "token grant failed: " + error->localizedDescription());
  }
  if (handler) std::move(handler)(error);
}

// There are three paths: no access token, a still-valid token, or an expired token with or without
// a refresh token.
void GLWOAuth2::authorizeRequest(std::shared_ptr<platform::URLRequest> request, Handler handler) {
  const auto access = settingText("access_token");
  const auto refresh = settingText("refresh_token");
  auto self = shared_from_this();
  if (!access) {
    // Without an access token, a client-credentials grant runs and the request is signed with
    // whatever token it leaves.
    createAccessTokenWithCompletionHandler(
        [self, request, handler = std::move(handler)](const OptionalError& error) mutable {
          if (!error) {
            if (auto token = self->settingText("access_token")) self->adornRequest(*request, *token);
          }
          std::move(handler)(error);
        });
    return;
  }
  if (!isAccessTokenExpired()) {
    adornRequest(*request, *access);
    std::move(handler)(std::nullopt);
    return;
  }
  if (refresh) {
    refreshAccessToken(*refresh, [self, request, handler = std::move(handler)](const OptionalError& error) mutable {
      if (error) {
        // A failed refresh drops the held and cached settings. The caller gets
        // kGLWErrorRefreshFailed instead of the grant's own error.
        self->setLoginSettings(std::nullopt);
        if (self->ownsKeychainCache()) self->clearCache();
        std::move(handler)(authError(kGLWErrorRefreshFailed));
        return;
      }
      if (auto token = self->settingText("access_token")) self->adornRequest(*request, *token);
      std::move(handler)(std::nullopt);
    });
    return;
  }
  // An expired token with no refresh token is treated as logged out.
  setLoginSettings(std::nullopt);
  if (ownsKeychainCache()) clearCache();
  std::move(handler)(authError(kGLWErrorNoRefreshToken));
}

OptionalError GLWOAuth2::authorizeRequest(platform::URLRequest& request) {
  // Signing works on a copy, so on a timeout the caller's request is left untouched.
  auto signing = std::make_shared<platform::URLRequest>(request);
  struct Outcome {
    bool done = false;
    OptionalError error;
  };
  if (platform::isMainThread()) {
    auto outcome = std::make_shared<Outcome>();
    authorizeRequest(signing, [outcome](const OptionalError& error) {
      outcome->error = error;
      outcome->done = true;
    });
    // On the main thread the loop runs nested, so grant callbacks can still arrive, until the
    // signing is done or kGLWSynchronousSigningLimit passes.
    if (!platform::MainLoop::shared().runNestedUntil([&] { return outcome->done; }, kGLWSynchronousSigningLimit))
      return authError(kGLWErrorAuthorizationTimedOut);
    request = *signing;
    return outcome->error;
  }
  // Off the main thread the signing is posted to the main loop and this thread blocks on the
  // answer. Only the headers are copied back.
  auto pending = platform::PendingAnswer<OptionalError>::start(kGLWSynchronousSigningLimit);
  auto self = shared_from_this();
  platform::MainLoop::shared().post([self, signing, pending] {
    self->authorizeRequest(signing, [pending](const OptionalError& error) { pending->answer(error); });
  });
  auto answered = pending->wait();
  if (!answered) return authError(kGLWErrorAuthorizationTimedOut);
  request.headers = signing->headers;
  return *answered;
}

// The given keys overwrite the held ones. A given expiration_time is kept. Otherwise expires_in in
// milliseconds is cut to whole seconds: 3600500 gives now + 3600, and no expires_in gives now,
// which is already expired.
void GLWOAuth2::setLoginSettings(std::optional<Dict> given) {
  if (!given) {
    settings_.reset();
    return;
  }
  Dict merged = settings_.value_or(Dict{});
  for (const auto& [key, value] : *given) merged[key] = value;
  if (auto it = given->find("expiration_time"); it != given->end()) {
    merged["expiration_time"] = it->second;
  } else {
    long long ms = 0;
    if (auto e = given->find("expires_in"); e != given->end()) ms = e->second.intValue();
    merged["expiration_time"] = Value(platform::Date{platform::Clock::now() + static_cast<double>(ms / 1000)});
  }
  GLWAuthUtils::setAllUrlObjects(merged);
  auto user = GLWWidgetController::sharedController().existingAuth();
  // The user authentication's httpMode decides the endpoint schemes for every client, the guest's
  // included.
  merged = GLWAuthUtils::modifyOpenSocialEndPoint(merged, user && user->httpMode());
  // Only the absolute expiration_time is held; the relative value is dropped.
  merged.erase("expires_in");
  settings_ = std::move(merged);
}

std::optional<Dict> GLWOAuth2::loginSettings() {
  // Held settings come first. Cached ones are adopted only by the owner, and only when they carry
  // a userId.
  if (settings_) return settings_;
  if (!ownsKeychainCache()) return std::nullopt;
  auto cached = getLoginSettingsFromCache();
  if (cached && cached->count("userId")) settings_ = cached;
  return settings_;
}

void GLWOAuth2::saveLoginSettingsToCache(const Dict& settings) const {
  GLWWidgetController::sharedController().setLoginSettingsToCache(GLWAuthUtils::serializedCopy(settings));
}

std::optional<Dict> GLWOAuth2::getLoginSettingsFromCache() const {
  auto stored = GLWWidgetController::sharedController().getLoginSettingsFromCache();
  if (!stored || stored->empty()) return std::nullopt;
  auto refresh = stored->find("refresh_token");
  // A cache without a refresh_token, or with an empty text one, counts as nothing.
  if (refresh == stored->end() || (refresh->second.isText() && refresh->second.text().empty())) return std::nullopt;
  Dict copy = *stored;
  GLWAuthUtils::setAllUrlObjects(copy);
  auto user = GLWWidgetController::sharedController().existingAuth();
  return GLWAuthUtils::modifyOpenSocialEndPoint(copy, user && user->httpMode());
}

void GLWOAuth2::clearCache() const { GLWWidgetController::sharedController().setLoginSettingsToCache(std::nullopt); }

Dict GLWOAuth2::toJSON() const {
  Dict json;
  if (clientId_) json["clientId"] = Value(*clientId_);
  if (clientSecret_) json["clientSecret"] = Value(*clientSecret_);
  if (tokenURL_) json["tokenUrl"] = Value(*tokenURL_);
  // The settings are written in serialized form, with URLs and dates as text, as the test checks.
  if (settings_) json["loginSettings"] = Value(GLWAuthUtils::serializedCopy(*settings_));
  return json;
}

std::shared_ptr<GLWOAuth2> GLWOAuth2::oauth2FromJSON(const Dict& json) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = json.find(key);
    if (it == json.end() || !it->second.isText()) return std::nullopt;
    return it->second.text();
  };
  auto client = std::make_shared<GLWOAuth2>(text("clientId"), text("clientSecret"), text("tokenUrl"));
  // A rebuilt client is always a background one, so it never reads, saves or clears the
  // controller's cache.
  client->setIsForBackgroundTask(true);
  if (auto it = json.find("loginSettings"); it != json.end() && it->second.isDict())
    client->setLoginSettings(it->second.dict());
  return client;
}
