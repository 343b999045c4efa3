// GLWAuthentication: what the print kit passes around to reach the
// photo-printing service as one account: the service endpoint, the
// partner's cobrand and campaign, the user's e-mail and the OAuth 2 client
// (GLWOAuth2). The kit holds two: the user's and the guest account's
// (GLWWidgetController `auth` and `dummyAuth`).
//
// - The token URL is "services/access_token/v2" resolved against the
//   endpoint (its last path segment replaced unless it ends with "/").
// - `externalAPIEndPoint`: the one set, else derived from the endpoint's
//   host: from its first "." on, after "us" for a host holding ".qa.", else
//   "www"; "http" in `httpMode`, else "https"; the path "/externalapi/v2". A
//   host without "." derives nothing.
// - Signing (`oAuth1AuthorizeRequest`, `signedFetchAuthorizeRequest`,
//   `unSignedFetchAuthorizeRequest`): the client's synchronous signing.
// - `logout`: no settings, no e-mail, and the client's keychain cache cleared.
// - The JSON form (`toJSON`, `authenticationFromJSON`) keeps URLs and dates
//   as text and leaves out absent values; `httpMode` is not part of it.
//
// Threads: main thread, but the signing (see GLWOAuth2). Ownership: shared;
// the authentication owns its client. Failure: none thrown.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/http/url_request.h"
#include "platform/text/url.h"
#include "print/Networking/GLWOAuth2.h"

class GLWAuthentication {
 public:
  GLWAuthentication();
  GLWAuthentication(std::optional<platform::URL> endpoint, std::optional<std::string> clientKey,
                    std::optional<std::string> clientSecret);

  bool httpMode() const { return httpMode_; }
  void setHttpMode(bool value) { httpMode_ = value; }
  bool isPartnerAuthenticated() const { return partnerAuthenticated_; }
  void setIsPartnerAuthenticated(bool value) { partnerAuthenticated_ = value; }
  const std::shared_ptr<GLWOAuth2>& oAuth2() const { return oAuth2_; }
  void setOAuth2(std::shared_ptr<GLWOAuth2> client) { oAuth2_ = std::move(client); }
  const std::optional<platform::URL>& initialEndpoint() const { return initialEndpoint_; }
  void setInitialEndpoint(std::optional<platform::URL> url) { initialEndpoint_ = std::move(url); }
  std::optional<platform::URL> externalAPIEndPoint() const;
  void setExternalAPIEndPoint(std::optional<platform::URL> url) { externalAPIEndPoint_ = std::move(url); }
  const std::optional<std::string>& userEmailId() const { return userEmailId_; }
  void setUserEmailId(std::optional<std::string> email) { userEmailId_ = std::move(email); }
  // "glimpera" when not set.
  std::string cobrand() const { return cobrand_.value_or("glimpera"); }
  void setCobrand(std::optional<std::string> cobrand) { cobrand_ = std::move(cobrand); }
  const std::optional<std::string>& campaignName() const { return campaignName_; }
  void setCampaignName(std::optional<std::string> name) { campaignName_ = std::move(name); }

  std::optional<std::string> appKey() const { return oAuth2_->client_id(); }
  void setAppKey(std::optional<std::string> key) { oAuth2_->setClient_id(std::move(key)); }
  std::optional<std::string> secret() const { return oAuth2_->client_secret(); }
  void setSecret(std::optional<std::string> secret) { oAuth2_->setClient_secret(std::move(secret)); }
  std::optional<platform::Dict> getLoginSettings() { return oAuth2_->loginSettings(); }
  void setLoginSettings(std::optional<platform::Dict> settings) { oAuth2_->setLoginSettings(std::move(settings)); }

  bool oAuth1AuthorizeRequest(platform::URLRequest& request);
  void signedFetchAuthorizeRequest(platform::URLRequest& request);
  void unSignedFetchAuthorizeRequest(platform::URLRequest& request);
  void logout();

  platform::Dict toJSON() const;
  static std::shared_ptr<GLWAuthentication> authenticationFromJSON(const platform::Dict& json);

 private:
  void handleNetworkError(const platform::Error& error) {}

  bool httpMode_ = false;
  bool partnerAuthenticated_ = false;
  std::shared_ptr<GLWOAuth2> oAuth2_;
  std::optional<platform::URL> initialEndpoint_;
  std::optional<platform::URL> externalAPIEndPoint_;
  std::optional<std::string> userEmailId_;
  std::optional<std::string> cobrand_;
  std::optional<std::string> campaignName_;
};
