/*
 * Runs a local HTTP imitation of a photo-printing service's OAuth token endpoint, account REST
 * calls and catalogue calls, with all its state held in members guarded by mu_. install remembers
 * the host and routes requests to token(), rest() and catalogue(). token() and rest() mint tokens
 * through issueTokens, and rest() and catalogue() accept only access tokens found in accessTokens_
 * and not yet past their expiry. Tests configure clients, accounts, products, cobrand, expiry,
 * scripted replies and refusals through setters before the requests, then read back grants, mailed
 * temporary passwords and user ids. issueTokens and userIdLocked take no lock themselves and are
 * called only while mu_ is held.
 */
#include "testing/print_service.h"
#include "testing/print_service_replies.h"

#include "platform/foundation/json.h"
#include "platform/text/percent_encoding.h"

#include <stdexcept>

namespace localsvc {
namespace {

// Splits an url-encoded body on '&' and '=', keeping duplicates and their order. For example,
// "a=1&b" gives ("a","1") and ("b",""), and a trailing '&' adds no empty field.
std::vector<std::pair<std::string, std::string>> formFields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const auto eq = pair.find('=');
    auto key = platform::percentDecode(pair.substr(0, eq), true);
    // A pair with no '=' gets an empty value. A key or value that fails to decode becomes an empty
    // string rather than ending the parse.
    auto value = platform::percentDecode(eq == std::string::npos ? "" : pair.substr(eq + 1), true);
    fields.emplace_back(key.value_or(""), value.value_or(""));
    start = end + 1;
  }
  return fields;
}

void fail(httplib::Response& res, int status, const std::string& error, const std::string& description) {
  res.status = status;
  // The error and description are spliced into the JSON text as they are, so callers pass plain
  // literals.
  res.set_content("{\"error\":\"" + error + "\",\"error_description\":\"" + description + "\"}", "application/json");
}

void answerJSON(httplib::Response& res, int status, const platform::Dict& body) {
  print_reply::answer(res, status, platform::Value(body));
}

constexpr auto& restError = print_reply::refuse;

constexpr const char* kRest = "/services/rest/v2/";

}  // namespace

namespace {

// Malformed fixture JSON becomes a null Value, which catalogue() then answers with 404, as if the
// item were absent.
platform::Value fixture(const char* json) {
  auto value = platform::JSONSerialization::JSONObjectWithString(json);
  return value ? *value : platform::Value();
}

}  // namespace

// Each instance starts with the built-in catalogue and stores; tests then change them through the
// setters.
PrintService::PrintService() : catalogue_(defaultCatalogue()), stores_(defaultStores()) {}

PrintService::Catalogue PrintService::defaultCatalogue() {
  Catalogue c;
  c.products[1001] = {
      fixture(R"({"typeName": "genericProjectDetailSpec", "dpi": 300,
        "projectAttributes": [{"typeName": "attributeSpec", "attrName": "renderingType", "isRequired": "true",
          "includeInOrderManifest": "false",
          "enumeratedValue": [{"typeName": "enumeratedValue", "value": "glimpera_rendering"},
                              {"typeName": "enumeratedValue", "value": "NO_RENDERING"}]}],
        "surfaceCategories": [{"typeName": "surfaceCategorySpec", "categoryName": "Prints",
          "heightInPixels": 1200, "widthInPixels": 1800, "minSurfaces": 1, "maxSurfaces": 100,
          "surfaceTypeOrder": 1, "supplementalMrchIdChoice": [9001],
          "surfaceAttribute": [{"typeName": "attributeSpec", "attrName": "finish",
            "enumeratedValue": [{"typeName": "enumeratedValue", "value": "GLOSSY"},
                                {"typeName": "enumeratedValue", "value": "MATTE"}]},
            {"typeName": "attributeSpec", "attrName": "border",
             "numericRange": [{"typeName": "numericRange", "lowerBound": 0, "upperBound": 0.25}]}],
          "additionalSurfacesConfig": [{"typeName": "additionalSurfacesConfig", "supplementalMrchId": 9001,
            "additionalSurfacesStepSize": 1}]}],
        "allow": [{"typeName": "restrictionRule",
          "surfaceCategory": [{"categoryName": "Prints", "supplementalMrchId": 9001}],
          "projectAttribute": [{"attrName": "finish", "attrValue": 1}]}],
        "forbid": []})"),
      fixture(R"({"typeName": "mrchPrice", "currencyCode": "CNY", "fulfillers": [
        {"typeName": "fulfillerType", "retailer": "MAILORDER", "prices": {"typeName": "tagValueRateTierPrice",
          "priceTier": [{"typeName": "priceTier", "low": 1, "high": 49, "price": 0.99, "units": 1},
                        {"typeName": "priceTier", "low": 50, "high": -1, "price": 0.79, "units": 1}]}},
        {"typeName": "fulfillerType", "retailer": "STORE-1",
          "prices": {"typeName": "tagValueRateSimplePrice", "price": 1.09}}]})"),
      fixture(R"({"typeName": "mrchType", "mrchCharacterCode": "LEAD", "retailPrice": 0.99,
        "shortDescription": "4x6 Prints", "description": "Classic 4x6 inch photo prints"})")};
  c.products[1002] = {
      fixture(R"({"typeName": "genericProjectDetailSpec", "dpi": 300,
        "surfaceCategories": [{"typeName": "surfaceCategorySpec", "categoryName": "Prints",
          "heightInPixels": 1500, "widthInPixels": 2100, "minSurfaces": 1, "maxSurfaces": 50,
          "surfaceTypeOrder": 1}]})"),
      fixture(R"({"typeName": "mrchPrice", "currencyCode": "CNY", "fulfillers": [
        {"typeName": "fulfillerType", "retailer": "MAILORDER", "prices": {"typeName": "tagValueRateBracketsPrice",
          "priceTier": [{"typeName": "priceTier", "low": 1, "high": 10, "price": 2.5, "units": 1},
                        {"typeName": "priceTier", "low": 11, "high": -1, "price": 1.5, "units": 5}]}}]})"),
      fixture(R"({"typeName": "mrchType", "mrchCharacterCode": "LEAD", "retailPrice": 2.5,
        "shortDescription": "5x7 Prints", "description": "Large 5x7 inch photo prints"})")};
  // This supplemental item has a null first slot, so a projectSpec request for 9001 answers 404
  // while its price and info are still served.
  c.products[9001] = {
      platform::Value(),
      fixture(R"({"typeName": "mrchPrice", "currencyCode": "CNY", "fulfillers": [
        {"typeName": "fulfillerType", "retailer": "MAILORDER", "prices": {"typeName": "tagValueFlatTierPrice",
          "priceTier": [{"typeName": "priceTier", "low": 1, "high": 10, "price": 4.0, "units": 1},
                        {"typeName": "priceTier", "low": 11, "high": -1, "price": 0.25, "units": 1,
                         "isAdditional": "true"}]}}]})"),
      fixture(R"({"typeName": "mrchType", "mrchCharacterCode": "SUPPL", "retailPrice": 4.0,
        "shortDescription": "Gift box", "description": "A gift box for the prints"})")};
  c.appInfo = fixture(R"({"typeName": "appMrchInfoType", "appName": "Plimbo", "mrchInfo": [
    {"typeName": "mrchInfoType", "mrchId": 1001, "mrchDescription": "Classic 4x6 inch photo prints",
     "mrchShortDescription": "4x6 Prints", "fulfillmentChannels": ["MAIL_ORDER", "RETAIL_PICKUP"],
     "retailers": [{"typeName": "retailerType", "retailerCode": "STORE-1", "retailerName": "Plimbo Photo Shop"}]},
    {"typeName": "mrchInfoType", "mrchId": 1002, "mrchDescription": "Large 5x7 inch photo prints",
     "mrchShortDescription": "5x7 Prints", "fulfillmentChannels": ["MAIL_ORDER"], "retailers": []}]})");
  return c;
}

void PrintService::setProduct(long long mrchId, Product product) {
  std::lock_guard lock(mu_);
  // The whole product entry is replaced; removeProduct on an id that is not present does nothing.
  catalogue_.products[mrchId] = std::move(product);
}

void PrintService::removeProduct(long long mrchId) {
  std::lock_guard lock(mu_);
  catalogue_.products.erase(mrchId);
}

void PrintService::setAppInfo(platform::Value appInfo) {
  std::lock_guard lock(mu_);
  catalogue_.appInfo = std::move(appInfo);
}

// Once a cobrand is set, glw_cobrand must equal it. Before that, any non-empty value passes.
void PrintService::expectCobrand(const std::string& cobrand) {
  std::lock_guard lock(mu_);
  cobrand_ = cobrand;
}

bool PrintService::isLiveAccessToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = accessTokens_.find(token);
  // The expiry is fixed when the token is issued, so setExpiresIn only affects tokens issued after
  // it is called.
  return it != accessTokens_.end() && std::chrono::steady_clock::now() < it->second;
}

std::string PrintService::forgotPasswordXML(bool success) {
  if (success) return "<?xml version=\"1.0\"?>\n<Response><Success> true</Success></Response>\n";
  return "<?xml version=\"1.0\"?>\n<Response><Success>false</Success><FaultCode>12</FaultCode>"
         "<FaultString>com.glimpera.ForgotPassword</FaultString><ErrorMessage>No such account</ErrorMessage>"
         "<ErrorId>FP-1</ErrorId></Response>\n";
}

// Takes no lock, so every caller holds mu_. The first call gives "AT-1" and "RT-1". Refresh tokens
// carry no expiry and die only when used.
std::pair<std::string, std::string> PrintService::issueTokens() {
  ++issued_;
  const std::string access = "AT-" + std::to_string(issued_);
  const std::string refresh = "RT-" + std::to_string(issued_);
  refreshTokens_.insert(refresh);
  accessTokens_[access] = std::chrono::steady_clock::now() + std::chrono::milliseconds(expiresIn_);
  return {access, refresh};
}

void PrintService::addClient(const std::string& id, const std::string& secret) {
  std::lock_guard lock(mu_);
  clients_[id] = secret;
}

void PrintService::addAccount(const std::string& email, const std::string& password) {
  std::lock_guard lock(mu_);
  accounts_[email] = password;
}

std::vector<std::pair<std::string, std::string>> PrintService::mailedTemporaryPasswords() const {
  std::lock_guard lock(mu_);
  return mailed_;
}

void PrintService::refuseNext(const std::string& call, const std::string& errorName) {
  std::lock_guard lock(mu_);
  // Refusals queue per call name and are consumed first in, first out, one per request.
  refusals_[call].push_back(errorName);
}

std::optional<std::string> PrintService::accountPassword(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(email);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

void PrintService::setExpiresIn(long long milliseconds) {
  std::lock_guard lock(mu_);
  expiresIn_ = milliseconds;
}

// Replaces any reply still pending. The reply applies to the next token request only.
void PrintService::scriptNextReply(Reply reply, int status) {
  std::lock_guard lock(mu_);
  next_ = std::make_pair(reply, status);
}

std::string PrintService::issueRefreshToken() {
  std::lock_guard lock(mu_);
  // Shares the counter with issueTokens, so after one issue this gives "RT-user-2". It has no
  // owner and no access token.
  const std::string token = "RT-user-" + std::to_string(++issued_);
  refreshTokens_.insert(token);
  return token;
}

std::vector<PrintService::Grant> PrintService::grants() const {
  std::lock_guard lock(mu_);
  return grants_;
}

bool PrintService::isLiveRefreshToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  return refreshTokens_.count(token) > 0;
}

void PrintService::install(LocalService& host) {
  host_ = &host;
  // The "*" method lets token() answer a wrong method itself, with a 400 invalid_request.
  host.route("*", kTokenPath, [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
  for (const char* call : {"projectSpec", "mrchInfo"}) {
    const std::string name = call;
    host.route("GET", std::string(kRest) + call + "/([^/]+)",
               [this, name](const httplib::Request& req, httplib::Response& res) { catalogue(name, req, res); });
  }
  for (const char* call : {"appMrchInfo", "mrchPrice"}) {
    const std::string name = call;
    host.route("GET", std::string(kRest) + call,
               [this, name](const httplib::Request& req, httplib::Response& res) { catalogue(name, req, res); });
  }
  // These routes also accept any method, and rest() enforces PUT, or GET for account.
  for (const char* call : {"loginrestricted", "registrationrestricted", "resetPassword", "guestAccount", "account"}) {
    const std::string name = call;
    host.route("*", std::string(kRest) + call,
               [this, name](const httplib::Request& req, httplib::Response& res) { rest(name, req, res); });
  }
  installOrders(host);
  installShipping(host);
  installPromotions(host);
  installProjects(host);
  installAppData(host);
}

void PrintService::token(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  Grant grant;
  grant.fields = formFields(req.body);
  // Reads res.status only when it is called, so every path must set the status before calling
  // record().
  const auto record = [&] {
    grant.status = res.status;
    grants_.push_back(grant);
  };
  // The scripted reply is copied and cleared first. It is then spent on exactly one token request,
  // even one that later fails validation.
  const auto scripted = next_;
  next_.reset();
  if (scripted) {
    const auto [reply, status] = *scripted;
    if (reply == Reply::NotJSON) {
      res.status = 200;
      res.set_content("<html>not a token</html>", "text/html");
      return record();
    }
    if (reply == Reply::ErrorWithJSON) {
      fail(res, status, "server_error", "scripted failure");
      return record();
    }
    if (reply == Reply::ErrorWithoutJSON) {
      res.status = status;
      res.set_content("scripted failure", "text/plain");
      return record();
    }
  }
  const std::string contentType = req.get_header_value("Content-Type");
  if (req.method != "POST" || contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
    fail(res, 400, "invalid_request", "a POST of a url-encoded form is expected");
    return record();
  }
  // Client credentials must come only in the form body, so any Authorization header is refused.
  if (req.has_header("Authorization")) {
    fail(res, 400, "invalid_request", "the token request carries no Authorization header");
    return record();
  }
  const auto& f = grant.fields;
  // grant_type must be the first field; otherwise grantType stays empty and the request fails
  // below.
  const std::string grantType = f.empty() ? "" : f[0].first == "grant_type" ? f[0].second : "";
  const std::vector<std::string> expected =
      grantType == "refresh_token"
          ? std::vector<std::string>{"grant_type", "client_id", "client_secret", "refresh_token"}
          : std::vector<std::string>{"grant_type", "client_id", "client_secret"};
  // For example, "grant_type=client_credentials&client_id=c&client_secret=s" gives three fields in
  // the expected order and passes. Swapping client_id and client_secret fails.
  bool inOrder = f.size() == expected.size();
  for (std::size_t i = 0; inOrder && i < f.size(); ++i) inOrder = f[i].first == expected[i];
  if ((grantType != "client_credentials" && grantType != "refresh_token") || !inOrder) {
    fail(res, 400, "invalid_request", "the fields are grant_type, client_id, client_secret[, refresh_token]");
    return record();
  }
  // Indexing f[1] and f[2] is sound here because inOrder has fixed the field count at three or
  // four.
  const auto client = clients_.find(f[1].second);
  if (client == clients_.end() || client->second != f[2].second) {
    fail(res, 401, "invalid_client", "unknown client or wrong secret");
    return record();
  }
  std::optional<std::string> owner;
  if (grantType == "refresh_token") {
    // Refresh tokens are single-use: erasing one is what makes it no longer live, and a second use
    // gets invalid_grant.
    if (refreshTokens_.erase(f[3].second) == 0) {
      fail(res, 400, "invalid_grant", "the refresh token is not live");
      return record();
    }
    if (auto it = tokenOwners_.find(f[3].second); it != tokenOwners_.end()) owner = it->second;
  }
  const auto [access, refresh] = issueTokens();
  // The old token's owner moves to the new pair, so a refreshed user session stays tied to its
  // e-mail. Client-credential tokens have no owner.
  if (owner) tokenOwners_[access] = tokenOwners_[refresh] = *owner;
  tokenClients_[access] = f[1].second;
  grant.accessToken = access;
  std::string body = "{\"access_token\":\"" + grant.accessToken + "\",\"refresh_token\":\"" + refresh +
                     "\",\"token_type\":\"bearer\"";
  // NoExpiry only drops expires_in from the reply; the token still expires after expiresIn_ in
  // accessTokens_.
  const bool expiry = !(scripted && scripted->first == Reply::NoExpiry);
  if (expiry) body += ",\"expires_in\":" + std::to_string(expiresIn_);
  // The REST base comes with every token, as with a guest account's: a
  // client that holds a partner token before any sign-in resolves its
  // catalogue and shipping calls against it.
  if (host_) body += ",\"rest_end_point\":\"" + host_->baseURL() + kRest + "\"";
  body += "}";
  res.status = 200;
  res.set_content(body, "application/json");
  // Logged last, so the recorded grant carries status 200 and the new access token.
  record();
}

std::string PrintService::userIdLocked(const std::string& email) {
  auto& id = userIds_[email];
  // operator[] inserts the e-mail before size() is read, so the first new e-mail gets "U-1" and
  // the next "U-2". An e-mail seen before keeps its id.
  if (id.empty()) id = "U-" + std::to_string(userIds_.size());
  return id;
}

std::string PrintService::userIdOf(const std::string& email) {
  std::lock_guard lock(mu_);
  return userIdLocked(email);
}

void PrintService::rest(const std::string& call, const httplib::Request& req, httplib::Response& res) {
  using platform::Dict;
  using platform::Value;
  std::lock_guard lock(mu_);
  const bool servlet = call == "loginrestricted" || call == "registrationrestricted";
  const bool get = call == "account" && req.method == "GET";
  // For example, a GET of loginrestricted is refused with 405 before any token check.
  if (!get && req.method != "PUT") return restError(res, 405, "API_ERROR", "a PUT is expected");
  if (servlet) {
    if (!req.has_param("glw_cobrand") || req.get_param_value("glw_cobrand").empty() ||
        (cobrand_ && req.get_param_value("glw_cobrand") != *cobrand_))
      return restError(res, 400, "INVALID_INPUT", "glw_cobrand is missing or unknown");
  }
  // The token.
  const std::string authorization = req.get_header_value("Authorization");
  const std::string prefix = "OAuth ";
  const std::string token = authorization.rfind(prefix, 0) == 0 ? authorization.substr(prefix.size()) : "";
  auto live = accessTokens_.find(token);
  if (live == accessTokens_.end() || std::chrono::steady_clock::now() >= live->second)
    return restError(res, 401, "invalid_token", "an issued, live access token is required");
  // A refusal is spent only after the token check passes, so a request refused for its token
  // leaves the queue untouched.
  if (auto refusal = refusals_.find(call); refusal != refusals_.end() && !refusal->second.empty()) {
    const std::string name = refusal->second.front();
    refusal->second.erase(refusal->second.begin());
    return restError(res, 400, name, "refused as the test asked");
  }
  // The body.
  Dict body;
  if (!get) {
    auto parsed = platform::JSONSerialization::JSONObjectWithString(req.body);
    if (!parsed || !parsed->isDict()) return restError(res, 400, "INVALID_INPUT", "the body is not a JSON object");
    body = parsed->dict();
  }
  // A missing key or a non-text value both read as "", so typeName checks fail on either.
  const auto text = [&](const char* key) -> std::string {
    auto it = body.find(key);
    return it != body.end() && it->second.isText() ? it->second.text() : "";
  };
  // Every body key must be in allowed, and each value must be text unless textOnly is false. Every
  // required key must be present.
  const auto keysWithin = [&](std::set<std::string> allowed, std::set<std::string> required, bool textOnly = true) {
    for (const auto& [key, value] : body)
      if (!allowed.count(key) || (textOnly && !value.isText())) return false;
    for (const auto& key : required)
      if (!body.count(key)) return false;
    return true;
  };
  const std::string restBase = host_ ? host_->baseURL() + kRest : std::string(kRest);
  const auto loggedIn = [&](const std::string& email, const char* typeName) {
    const auto [access, refresh] = issueTokens();
    tokenOwners_[access] = tokenOwners_[refresh] = email;
    // The client of the caller's token is copied to the new user token, so the session stays
    // linked to the client that got it.
    if (auto client = tokenClients_.find(token); client != tokenClients_.end()) tokenClients_[access] = client->second;
    userIdLocked(email);
    answerJSON(res, 200,
               {{"typeName", Value(typeName)},
                {"oAuth2AccessToken", Value(access)},
                {"oAuth2RefreshToken", Value(refresh)},
                {"openSocialEndPoint", Value(restBase)},
                {"uploadEndPoint2", Value(host_ ? host_->baseURL() + "/" : std::string("/"))},
                {"userId", Value(userIds_[email])}});
  };
  if (call == "loginrestricted") {
    if (text("typeName") != "loginRestrictedRequest" ||
        !keysWithin({"typeName", "email", "password"}, {"typeName", "email", "password"}))
      return restError(res, 400, "INVALID_INPUT", "typeName, email and password are expected");
    auto account = accounts_.find(text("email"));
    if (account == accounts_.end() || account->second != text("password"))
      return restError(res, 400, "INVALID_LOGIN_CREDENTIALS", "wrong e-mail or password");
    return loggedIn(text("email"), "loginRegisterRestrictedResponse");
  }
  if (call == "registrationrestricted") {
    if (text("typeName") != "registrationRestrictedRequest" ||
        !keysWithin({"typeName", "email", "password", "confirmPassword", "firstName", "lastName", "subscriptionFlag",
                     "termsConditionsFlag", "campaignName", "registrationContext", "typeCode"},
                    {"typeName", "email", "password", "subscriptionFlag", "termsConditionsFlag"}))
      return restError(res, 400, "INVALID_INPUT", "the registration body is not as expected");
    // Registration stops here whenever refusedGuestRegistration returns true.
    if (refusedGuestRegistration(body, token, res)) return;
    if (accounts_.count(text("email")))
      return restError(res, 400, "user_exception", "Customer already exists: " + text("email"));
    // confirmPassword is optional, and it is compared with the password only when it is present.
    if (body.count("confirmPassword") && text("confirmPassword") != text("password"))
      return restError(res, 400, "user_exception", "Password and Confirm Password don't match");
    accounts_[text("email")] = text("password");
    return loggedIn(text("email"), "loginRegisterRestrictedResponse");
  }
  if (call == "resetPassword") {
    if (text("typeName") != "resetPasswordRequest")
      return restError(res, 400, "INVALID_INPUT", "typeName resetPasswordRequest is expected");
    if (body.count("tempPassword")) {
      if (!keysWithin({"typeName", "email", "tempPassword", "password", "confirmPassword"},
                      {"typeName", "email", "tempPassword", "password"}))
        return restError(res, 400, "INVALID_INPUT", "the password update body is not as expected");
      if (!accounts_.count(text("email")))
        return restError(res, 400, "INVALID_EMAIL_ADDRESS", "no such account");
      // A mailed temporary password must match and is then used up. If none was mailed for the
      // e-mail, any tempPassword is accepted.
      if (auto sent = temporaryPasswords_.find(text("email")); sent != temporaryPasswords_.end()) {
        if (sent->second != text("tempPassword"))
          return restError(res, 400, "INVALID_LOGIN_CREDENTIALS", "wrong temporary password");
        temporaryPasswords_.erase(sent);
      }
      accounts_[text("email")] = text("password");
      return loggedIn(text("email"), "resetPasswordResponse");
    }
    if (!keysWithin({"typeName", "email"}, {"typeName", "email"}))
      return restError(res, 400, "INVALID_INPUT", "typeName and email are expected");
    if (!accounts_.count(text("email"))) return restError(res, 400, "INVALID_EMAIL_ADDRESS", "no such account");
    // Numbered from the mail count, so the first mailed password is "Temp-100001" and the second
    // "Temp-100002".
    const std::string temporary = "Temp-" + std::to_string(100001 + mailed_.size());
    temporaryPasswords_[text("email")] = temporary;
    mailed_.emplace_back(text("email"), temporary);
    return answerJSON(res, 200, {{"status", Value("ok")}});
  }
  if (call == "guestAccount") {
    if (text("typeName") != "exprAccountRequest" ||
        !keysWithin({"typeName", "identity", "firstName", "lastName", "password", "termsAndConditions", "subscription"},
                    {"typeName", "identity"}) ||
        text("identity").empty())
      return restError(res, 400, "INVALID_INPUT", "typeName and identity are expected");
    const auto [access, refresh] = issueTokens();
    // Guest tokens are owned by "guest:" plus the identity. No account or user id is created for
    // them.
    tokenOwners_[access] = tokenOwners_[refresh] = "guest:" + text("identity");
    return answerJSON(res, 200,
                      {{"access_token", Value(access)},
                       {"refresh_token", Value(refresh)},
                       {"expires_in", Value(expiresIn_)},
                       {"rest_end_point", Value(restBase)},
                       {"upload_end_point", Value(host_ ? host_->baseURL() + "/" : std::string("/"))},
                       {"guestId", Value("G-" + text("identity"))}});
  }
  // The account.
  if (!get) {
    // No key is required, and values may be of any JSON kind, since textOnly is false.
    if (!keysWithin({"accountdata", "country", "created", "customersegment", "firstname", "homecontext", "identities",
                     "language", "lastlogin", "lastname", "oid", "phone", "salutation", "typeName"},
                    {}, false))
      return restError(res, 400, "INVALID_INPUT", "unknown account fields");
    // Fields are merged, so earlier fields stay unless this body overwrites them.
    for (const auto& [key, value] : body) account_[key] = value;
  }
  Dict reply = account_;
  reply["typeName"] = Value("accountType");
  // The account answers with oid "A-1" until a PUT sets its own oid.
  if (!reply.count("oid")) reply["oid"] = Value("A-1");
  answerJSON(res, 200, reply);
}

}  // namespace localsvc

namespace localsvc {

void PrintService::catalogue(const std::string& call, const httplib::Request& req, httplib::Response& res) {
  using platform::Value;
  std::lock_guard lock(mu_);
  const std::string authorization = req.get_header_value("Authorization");
  const std::string prefix = "OAuth ";
  const std::string token = authorization.rfind(prefix, 0) == 0 ? authorization.substr(prefix.size()) : "";
  auto live = accessTokens_.find(token);
  if (live == accessTokens_.end() || std::chrono::steady_clock::now() >= live->second)
    return restError(res, 401, "invalid_token", "an issued, live access token is required");
  // Handling stops here whenever answeredFailure returns true.
  if (answeredFailure(call, res)) return;
  // mrchPrice is the one catalogue call that needs no glw_cobrand.
  if (call != "mrchPrice") {
    const std::string cobrand = req.has_param("glw_cobrand") ? req.get_param_value("glw_cobrand") : "";
    if (cobrand.empty() || (cobrand_ && cobrand != *cobrand_))
      return restError(res, 400, "INVALID_INPUT", "glw_cobrand is missing or unknown");
  }
  if (call == "appMrchInfo") {
    if (catalogue_.appInfo.isNull()) return restError(res, 404, "API_ERROR", "no application info");
    return answerJSON(res, 200, {{"entry", catalogue_.appInfo}});
  }
  // mrchPrice takes the id from its mrchId query parameter, and the other calls take it from the
  // path segment.
  const std::string idText = call == "mrchPrice" ? req.get_param_value("mrchId") : req.matches[1].str();
  long long id = 0;
  try {
    std::size_t used = 0;
    // The id must be consumed whole. For example, "1001x" stops after 4 of 5 characters and is
    // refused, and an empty id makes stoll throw.
    id = std::stoll(idText, &used);
    if (used != idText.size()) throw std::invalid_argument(idText);
  } catch (const std::exception&) {
    return restError(res, 400, "INVALID_INPUT", "the merchandise id is no number");
  }
  auto product = catalogue_.products.find(id);
  const Value* reply = nullptr;
  // projectSpec serves spec, mrchPrice serves price, and mrchInfo serves info.
  if (product != catalogue_.products.end())
    reply = call == "projectSpec" ? &product->second.spec
            : call == "mrchPrice" ? &product->second.price
                                  : &product->second.info;
  // An unknown id and a null slot both answer 404 MRCH_ID_NOT_SUPPORTED.
  if (!reply || reply->isNull())
    return restError(res, 404, "MRCH_ID_NOT_SUPPORTED", "unknown merchandise id " + idText);
  answerJSON(res, 200, {{"entry", *reply}});
}

}  // namespace localsvc
