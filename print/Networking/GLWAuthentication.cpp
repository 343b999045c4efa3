/*
 * Holds one account's service settings around a shared OAuth 2 client. The endpoint constructor
 * derives the client's token URL. The getters fall back to derived or default values, and signing
 * is handed to the client's synchronous authorizeRequest. logout clears both the held and the
 * cached state. toJSON and authenticationFromJSON write and rebuild the whole record. The default
 * constructor gives a client with no key, secret or token URL, which authenticationFromJSON then
 * replaces through setOAuth2.
 */
#include "print/Networking/GLWAuthentication.h"

#include "platform/http/url_request.h"
#include "print/Networking/GLWAuthUtils.h"

using platform::Dict;
using platform::Value;

GLWAuthentication::GLWAuthentication()
    : oAuth2_(std::make_shared<GLWOAuth2>(std::nullopt, std::nullopt, std::nullopt)) {}

GLWAuthentication::GLWAuthentication(std::optional<platform::URL> endpoint, std::optional<std::string> clientKey,
                                     std::optional<std::string> clientSecret)
    : initialEndpoint_(std::move(endpoint)) {
  std::optional<std::string> tokenURL;
  if (initialEndpoint_) {
    const std::string resolved = platform::resolveURL("services/access_token/v2", initialEndpoint_->absoluteString());
    if (!resolved.empty()) tokenURL = resolved;
  }
  oAuth2_ = std::make_shared<GLWOAuth2>(std::move(clientKey), std::move(clientSecret), std::move(tokenURL));
}

std::optional<platform::URL> GLWAuthentication::externalAPIEndPoint() const {
  if (externalAPIEndPoint_) return externalAPIEndPoint_;
  if (!initialEndpoint_ || !initialEndpoint_->host()) return std::nullopt;
  const std::string& host = *initialEndpoint_->host();
  const auto dot = host.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string prefix = host.find(".qa.") != std::string::npos ? "us" : "www";
  return platform::URL::parse((httpMode_ ? "http" : "https") + std::string("://") + prefix + host.substr(dot) +
                              "/externalapi/v2");
}

bool GLWAuthentication::oAuth1AuthorizeRequest(platform::URLRequest& request) {
  // True only when the client's signing reports no error.
  return !oAuth2_->authorizeRequest(request).has_value();
}

void GLWAuthentication::signedFetchAuthorizeRequest(platform::URLRequest& request) {
  if (auto error = oAuth2_->authorizeRequest(request)) handleNetworkError(*error);
}

void GLWAuthentication::unSignedFetchAuthorizeRequest(platform::URLRequest& request) {
  if (auto error = oAuth2_->authorizeRequest(request)) handleNetworkError(*error);
}

// Dropping the held settings and clearing the controller's cache are both needed; otherwise
// loginSettings() would reload the user from the cache.
void GLWAuthentication::logout() {
  setLoginSettings(std::nullopt);
  userEmailId_.reset();
  oAuth2_->clearCache();
}

// externalAPIEndPoint() is written even when it is only derived, so a rebuilt authentication holds
// it as an explicit value. httpMode_ is not written.
Dict GLWAuthentication::toJSON() const {
  Dict json;
  if (initialEndpoint_) json["initialEndpoint"] = Value(initialEndpoint_->absoluteString());
  if (auto ext = externalAPIEndPoint()) json["externalAPIEndPoint"] = Value(ext->absoluteString());
  json["cobrand"] = Value(cobrand());
  if (campaignName_) json["campaignName"] = Value(*campaignName_);
  if (userEmailId_) json["userEmailId"] = Value(*userEmailId_);
  json["oAuth2"] = Value(oAuth2_->toJSON());
  if (partnerAuthenticated_) json["isPartnerAuthenticated"] = Value(true);
  return json;
}

std::shared_ptr<GLWAuthentication> GLWAuthentication::authenticationFromJSON(const Dict& json) {
  // A missing key and a key holding a non-text value both read as absent.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = json.find(key);
    if (it == json.end() || !it->second.isText()) return std::nullopt;
    return it->second.text();
  };
  auto auth = std::make_shared<GLWAuthentication>();
  if (auto t = text("initialEndpoint")) auth->setInitialEndpoint(platform::URL::parse(*t));
  if (auto t = text("externalAPIEndPoint")) auth->setExternalAPIEndPoint(platform::URL::parse(*t));
  auth->setCobrand(text("cobrand"));
  auth->setCampaignName(text("campaignName"));
  auth->setUserEmailId(text("userEmailId"));
  // Without a usable "oAuth2" dictionary, an empty client is built, so oAuth2_ is never null after
  // a rebuild.
  if (auto it = json.find("oAuth2"); it != json.end() && it->second.isDict())
    auth->setOAuth2(GLWOAuth2::oauth2FromJSON(it->second.dict()));
  else
    auth->setOAuth2(GLWOAuth2::oauth2FromJSON(Dict{}));
  // Only a present key is applied; otherwise the default false stays.
  if (auto it = json.find("isPartnerAuthenticated"); it != json.end()) auth->setIsPartnerAuthenticated(it->second.boolValue());
  return auth;
}
