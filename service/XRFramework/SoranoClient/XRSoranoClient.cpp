/*
 * Extends the API client for the account service. A credential provider keeps the token fields
 * parsed from each login or refresh answer, and every POST form gets client and device fields. The
 * password grant and the refresh grant post to OAuthURL(). Weakly bound handlers update the
 * provider and then call the caller's completion; these handlers assert that they run on the main
 * thread.
 */
#include "service/XRFramework/SoranoClient/XRSoranoClient.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"

namespace {

std::optional<std::string> textOf(const platform::Value& json, std::string_view key) {
  const platform::Value* v = json.find(key);
  // Null values and containers yield no text, and any other value is converted by stringValue.
  if (!v || v->isNull() || v->isList() || v->isDict()) return std::nullopt;
  return v->stringValue();
}

std::int64_t integerOf(const platform::Value& json, std::string_view key) {
  const platform::Value* v = json.find(key);
  // A missing key reads as 0.
  return v ? v->intValue() : 0;
}

// True only for codes listed in kSoranoCheckCodeErrorCodes; the password-grant result keeps cc_id
// only in that case.
bool carriesCheckCodeSession(std::int64_t errorCode) {
  return std::find(std::begin(kSoranoCheckCodeErrorCodes), std::end(kSoranoCheckCodeErrorCodes), errorCode) !=
         std::end(kSoranoCheckCodeErrorCodes);
}

}  // namespace

// --- XRSoranoCredentialProvider ----------------------------------------------

void XRSoranoCredentialProvider::updateWithLoginResultJSON(const platform::Value& json) {
  // Starts from a fresh set of fields, so any key missing from the answer clears the value held
  // before, except username and password, which are carried over.
  Fields f;
  f.accessToken = textOf(json, "access_token");
  f.refreshToken = textOf(json, "refresh_token");
  f.realUsername = textOf(json, "username");
  f.checkCodeId = textOf(json, "cc_id");
  f.checkCodeURL = textOf(json, "check_code_url");
  f.expiredIn = integerOf(json, "expire_in");
  f.refreshTokenExpiredIn = integerOf(json, "re_expire_in");
  const platform::Value* member = json.find("member_id");
  f.memberId = member ? *member : platform::Value();
  f.errorCode = integerOf(json, "error_code");
  f.errorMessage = textOf(json, "error_description");
  // Swapped in under the lock, so a reader sees either the old set or the new set, never a mix.
  fields_.with([&](Fields& kept) {
    f.username = std::move(kept.username);
    f.password = std::move(kept.password);
    kept = std::move(f);
  });
}

// An empty Value has no keys, so every parsed field is cleared and the numbers become 0, while
// username and password stay.
void XRSoranoCredentialProvider::resetCredenntialInfo() { updateWithLoginResultJSON(platform::Value()); }


// --- XRSoranoClient ----------------------------------------------------------

void XRSoranoClient::didCreate() {
  setCredentialProvider(std::make_shared<XRSoranoCredentialProvider>());
  XRAPIClient::didCreate();
}

std::shared_ptr<XRSoranoCredentialProvider> XRSoranoClient::soranoCredentialProvider() const {
  // Returns null when no provider is set or when it is of another type; every caller below checks
  // for that.
  return std::dynamic_pointer_cast<XRSoranoCredentialProvider>(credentialProvider());
}

platform::Value XRSoranoClient::formWithClientFields(const platform::Value& form) const {
  platform::Value out = form.isDict() ? form : platform::Value(platform::Dict{});
  // Unlike SoranoHTTPClient, absent values are left out rather than sent as empty text, and the
  // device fields come from the platform instead of stored settings.
  auto put = [&out](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = platform::Value(*v);
  };
  put("client_id", appKey());
  put("client_secret", appSecret());
  put("model", platform::Device::current().model());
  const platform::Value version = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  // Omitted when the bundle has no short version; for example, version 3.2 gives "iOS3.2".
  if (!version.isNull()) put("client_version", "iOS" + version.stringValue());
  put("os_version", platform::Device::current().systemName() + " " + platform::Device::current().systemVersion());
  put("device_id", platform::Device::current().identifierForVendor());
  // cc_id goes into every form while the provider holds a check-code id.
  if (auto provider = soranoCredentialProvider()) put("cc_id", provider->checkCodeId());
  return out;
}

XRAPIRequestItemPtr XRSoranoClient::sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                               const XRAPIRequestOptions& userInfo,
                                                               XRAPIOnceCompletion completion) {
  return XRAPIClient::sendAPIPostRequestWithPath(path, formWithClientFields(params), userInfo, std::move(completion));
}

XRAPIRequestItemPtr XRSoranoClient::getSoranoTokenWithUsername(const Text& username, const Text& password,
                                                               const Text& checkCode, XRAPIOnceCompletion completion) {
  platform::Value form(platform::Dict{});
  if (username) form["username"] = *username;
  if (password) form["password"] = *password;
  form["grant_type"] = "password";
  // Adds cc_id here only alongside a check code, although formWithClientFields also puts the
  // provider's id in whenever one is held.
  if (checkCode) {
    form["check_code"] = *checkCode;
    if (auto provider = soranoCredentialProvider(); provider && provider->checkCodeId())
      form["cc_id"] = *provider->checkCodeId();
  }
  return sendAPIPostRequestWithPath(
      OAuthURL(), form, {},
      platform::bindWeak(platform::weakFrom(this), &XRSoranoClient::didAnswerPasswordGrant, std::move(completion)));
}

void XRSoranoClient::didAnswerPasswordGrant(XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response,
                                            bool success, const platform::Value&) {
  platform::assertOnMain();
  const platform::Value json = response ? response->json() : platform::Value();
  // The result starts with the text "0" as its error code. When the server sends a code, that code
  // replaces it, and the description, check-code URL and cc_id are copied only in that case.
  platform::Value result{{"error_code", "0"}};
  if (const platform::Value* code = json.find("error_code")) {
    result["error_code"] = *code;
    if (const platform::Value* d = json.find("error_description")) result["error_description"] = *d;
    if (const platform::Value* url = json.find("check_code_url")) result["check_code_url"] = *url;
    // For example, a listed code that comes with a cc_id keeps cc_id in the result, while any
    // other code drops it.
    if (const platform::Value* cc = json.find("cc_id"); cc && carriesCheckCodeSession(code->intValue()))
      result["cc_id"] = *cc;
  }
  // Runs even on failure; with no response the json is null, so the provider's parsed fields are
  // cleared.
  if (auto provider = soranoCredentialProvider()) provider->updateWithLoginResultJSON(json);
  if (completion) std::move(completion)(response, success, result);
}

XRAPIRequestItemPtr XRSoranoClient::refreshSoranoToken(const Text& refreshToken, XRAPIOnceCompletion completion) {
  Text token = refreshToken;
  auto provider = soranoCredentialProvider();
  // An explicit token wins; otherwise the stored refresh token is used.
  if (!token && provider) token = provider->refreshToken();
  if (!token) {
    // With no token at all, the completion runs at once with a null response and no request is
    // made.
    if (completion) std::move(completion)(nullptr, false, platform::Value());
    return nullptr;
  }
  platform::Value form{{"grant_type", "refresh_token"}, {"refresh_token", *token}};
  // Options are shared so that the handler can hand the same object back to the caller.
  auto options = std::make_shared<const XRAPIRequestOptions>(
      XRAPIRequestOptions{.requireCredential = false, .parser = XRAPIResponseJSON2ObjectParser::parser()});
  return sendAPIPostRequestWithPath(OAuthURL(), form, *options,
                                    platform::bindWeak(platform::weakFrom(this), &XRSoranoClient::didAnswerRefreshGrant,
                                                       options, std::move(completion)));
}

void XRSoranoClient::didAnswerRefreshGrant(const std::shared_ptr<const XRAPIRequestOptions>& options,
                                           XRAPIOnceCompletion& completion, const XRAPIResponsePtr& response,
                                           bool success, const platform::Value&) {
  platform::assertOnMain();
  const platform::Value json = response ? response->json() : platform::Value();
  // Unlike the password grant, a null answer leaves the stored tokens untouched.
  if (!json.isNull())
    if (auto provider = soranoCredentialProvider()) provider->updateWithLoginResultJSON(json);
  // The caller receives the request options wrapped as a Value, not the parsed answer.
  if (completion) std::move(completion)(response, success, platform::Value::object(options));
}
