/*
 * Builds the JSON bodies of the login and registration requests, turns a login reply into
 * settings, and turns error replies into errors of kGLWPublisherAuthDomain. One shared instance
 * holds two tables filled in the constructor: reply keys to setting names, and upper-case error
 * strings to codes. dictionaryForLoginResponse parses a reply, checks its typeName, keeps only
 * keys that settingsKeyFromJSONKey maps and turns URL-valued text into URL objects.
 * errorFromErrorResponse hands a JSON error body to parseErrorJSON. That function takes the code
 * from "cause" first, then from the top level. When the error text is unknown, it falls back to
 * the fields convertUserInfo rewrites.
 */
#include "print/Networking/GLWProtocolBodyHelper.h"

#include <algorithm>
#include <cctype>

#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWJson.h"
#include "print/Networking/GLWOAuth2.h"

using platform::Dict;
using platform::Value;

namespace {

// The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Gives absent fields a visible placeholder in description().
const char* orNull(const std::optional<std::string>& text) { return text ? text->c_str() : "(null)"; }

// An absent optional writes nothing, so the key stays missing rather than holding null.
void putIfPresent(Dict& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = Value(*value);
}

// A null Value is skipped the same way.
void putIfPresent(Dict& out, const char* key, const Value& value) {
  if (!value.isNull()) out[key] = value;
}

// Returns a pointer only when the value is text; a non-text value counts as absent.
const Value* textIn(const Dict& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->second.isText() ? &it->second : nullptr;
}

}  // namespace

platform::Error GLWPublisherError(std::int64_t code, Value userInfo) {
  return platform::Error(kGLWPublisherAuthDomain, code, std::move(userInfo));
}

// A present password or confirmation is shown only as kGLWMaskedPassword, so its text never enters
// the description; the other fields appear as given.
std::string GLWLoginRegisterParams::description() const {
  const std::optional<std::string> masked = password ? std::optional<std::string>(kGLWMaskedPassword) : std::nullopt;
  const std::optional<std::string> maskedConfirm =
      confirmPassword ? std::optional<std::string>(kGLWMaskedPassword) : std::nullopt;
  return std::string("GLWLoginRegisterParams{email=") + orNull(email) + ",password=" + orNull(masked) +
         ",confirmPassword=" + orNull(maskedConfirm) + ",firstName=" + orNull(firstName) +
         ",lastName=" + orNull(lastName) + ",subscribed=" + (subscribed ? "YES" : "NO") +
         ",acceptedTerms=" + (acceptedTerms ? "YES" : "NO") + ",typeCode=" + orNull(typeCode) +
         ", campaignName=" + orNull(campaignName);
}

// A function-local static, built once on the first call; C++ makes that first initialisation
// thread-safe.
GLWProtocolBodyHelper& GLWProtocolBodyHelper::instance() {
  static GLWProtocolBodyHelper helper;
  return helper;
}

// Several reply keys can feed one setting: extapi_end_point and externalAPIEndPoint both land in
// externalAPIEndPoint. Context-specific codes are not in errorCodes_; codeForErrorString applies
// them before the table.
GLWProtocolBodyHelper::GLWProtocolBodyHelper() {
  settingKeys_ = {{"extapi_end_point", "externalAPIEndPoint"},
                  {"externalAPIEndPoint", "externalAPIEndPoint"},
                  {"rest_end_point", "openSocialEndPoint"},
                  {"upload_end_point", "uploadEndPoint"},
                  {"oAuthToken", "oAuthToken"},
                  {"externalAPIToken", "externalAPIToken"},
                  {"oAuthTokenSecret", "oAuthTokenSecret"},
                  {"oAuth2AccessToken", "oAuth2AccessToken"},
                  {"oAuth2RefreshToken", "oAuth2RefreshToken"},
                  {"uploadEndPoint2", "uploadEndPoint2"},
                  {"openSocialEndPoint2", "openSocialEndPoint2"},
                  {"userId", "userId"},
                  {"originalCountryCode", "originalCountryCode"}};
  errorCodes_ = {{"INVALID_EMAIL_ADRESS", 0},
                 {"INVALID_LOGIN_CREDENTIALS", 1},
                 {"EMAIL_ADDRESS_EXISTS", 2},
                 {"AGREEMENT_DENIED", 3},
                 {"INVALID_EMAIL_ADDRESS", 4},
                 {"INVALID_PASSWORD", 5},
                 {"INVALID_CONFIRM_PASSWORD", 6},
                 {"INVALID_FIRST_NAME", 7},
                 {"INVALID_LAST_NAME", 8},
                 {"MISMATCH_PASSWORD", 9},
                 {"PASSWORDS_DO_NOT_MATCH", 10},
                 {"MRCH_OID_NOT_SUPPORTED", 14},
                 {"INPUT_PARAMETER_NULL", 15},
                 {"NO_STORES_FOUND", 16},
                 {"API_ERROR", 22},
                 {"INVALID_POSTAL_ADDRESS", 24},
                 {"CONTACT_ALREADY_EXISTS", 29},
                 {"ADDED_NEW_CONTACT", 30},
                 {"INVALID_INPUT", 31},
                 {"INVALID_BILLING_ADDRESS", 32},
                 {"INVALID_PAYMENT_INFO", 33},
                 {"CRITICAL_PAYMENT_ERROR", 34},
                 {"INVALID_CARD_NUMBER", 35},
                 {"CARD_PROCESSING_SERVER_ERROR", 36},
                 {"CARD_DECLINED", 37},
                 {"INVALID_PAYMENT_CREDENTIALS", 38},
                 {"CARD_EXPIRED", 39},
                 {"INSUFFICIENT_FUNDS_AVAILABLE", 40},
                 {"CREDIT_CARD_TYPE_NOT_SUPPORTED", 41},
                 {"INVALID_NO_OF_IMAGES", 42},
                 {"INVALID_STORE_ID", 43},
                 {"PROJECT_STATUS_NOT_VALID_FOR_ORDER", 44},
                 {"INVALID_SHIPPING_MRCH_ID", 45},
                 {"MRCH_ID_NOT_SUPPORTED", 46},
                 {"ADDRESS_GROUP_ERROR", 47},
                 {"INVALID_COUPON", 48},
                 {"NO_SUCH_COUPON", 49},
                 {"INACTIVE_COUPON", 50},
                 {"EXPIRED_COUPON", 51},
                 {"INSUFFICIENT_ORDER_AMOUNT", 52},
                 {"INSUFFICIENT_BUY_QUANTITY", 53},
                 {"COUPON_NOT_VALID_STANDARD_SHIPPING", 54},
                 {"COUPON_NOT_APPLICABLE_FOR_ORDER", 55},
                 {"COUPON_ALREADY_USED", 56},
                 {"SYSTEM_EXCEPTION", 57}};
}

// An exact reply key wins: "rest_end_point" gives "openSocialEndPoint". A key that already is a
// setting name maps to itself through the loop. An unknown key gives nullopt, and the caller then
// drops it.
std::optional<std::string> GLWProtocolBodyHelper::settingsKeyFromJSONKey(const std::string& key) const {
  if (auto it = settingKeys_.find(key); it != settingKeys_.end()) return it->second;
  // A reply may already use the name the setting is kept under.
  for (const auto& [from, to] : settingKeys_)
    if (to == key) return to;
  return std::nullopt;
}

// The list names both reply keys and setting names, so the check answers for either form.
bool GLWProtocolBodyHelper::doesSettingHaveURLValue(const std::string& settingKey) const {
  static const char* const kURLValued[] = {"extapi_end_point", "externalAPIEndPoint", "rest_end_point",
                                           "openSocialEndPoint", "upload_end_point", "uploadEndPoint",
                                           "uploadEndPoint2", "openSocialEndPoint2"};
  return std::any_of(std::begin(kURLValued), std::end(kURLValued), [&](const char* k) { return settingKey == k; });
}

// Matching ignores case because the text is upper-cased first. The context overrides come before
// the table: INVALID_PASSWORD gives 11 in PasswordUpdate but 5 elsewhere, and
// INVALID_EMAIL_ADDRESS gives 25 in Contact but 4 elsewhere. Unknown text gives nullopt.
std::optional<std::int64_t> GLWProtocolBodyHelper::codeForErrorString(const std::string& text,
                                                                      GLWErrorContext context) const {
  const std::string key = upper(text);
  if (context == GLWErrorContext::PasswordUpdate && key == "INVALID_PASSWORD") return 11;
  if (context == GLWErrorContext::Contact) {
    if (key == "INVALID_EMAIL_ADDRESS") return 25;
    if (key == "INVALID_FIRST_NAME") return 27;
    if (key == "INVALID_LAST_NAME") return 28;
  }
  if (auto it = errorCodes_.find(key); it != errorCodes_.end()) return it->second;
  return std::nullopt;
}

std::optional<platform::Bytes> GLWProtocolBodyHelper::loginBodyDataForLoginParams(const GLWLoginRegisterParams& params,
                                                                                  platform::OptionalError* error) const {
  // email and password go in only when present; typeName names the request kind.
  Dict body{{"typeName", Value("loginRestrictedRequest")}};
  putIfPresent(body, "email", params.email);
  putIfPresent(body, "password", params.password);
  return GLWJson::dataWithJSONObject(Value(body), error);
}

std::optional<platform::Bytes> GLWProtocolBodyHelper::registrationBodyDataForRegistrationParams(
    const GLWLoginRegisterParams& params, platform::OptionalError* error) const {
  // Only an absent field is left out; the rest go as they are.
  Dict body{{"typeName", Value("registrationRestrictedRequest")}};
  putIfPresent(body, "email", params.email);
  putIfPresent(body, "password", params.password);
  putIfPresent(body, "confirmPassword", params.confirmPassword);
  putIfPresent(body, "firstName", params.firstName);
  putIfPresent(body, "lastName", params.lastName);
  // The two flags are always sent, as text, whatever the other fields hold.
  body["subscriptionFlag"] = Value(params.subscribed ? "ALL" : "NON");
  body["termsConditionsFlag"] = Value(params.acceptedTerms ? "1" : "0");
  putIfPresent(body, "campaignName", params.campaignName);
  putIfPresent(body, "registrationContext", params.registrationContext);
  putIfPresent(body, "typeCode", params.typeCode);
  return GLWJson::dataWithJSONObject(Value(body), error);
}

std::optional<Value> GLWProtocolBodyHelper::dictionaryFromJSONData(const platform::Bytes& data,
                                                                  platform::OptionalError* error) const {
  return GLWJson::JSONObjectWithData(data, error);
}

std::optional<Dict> GLWProtocolBodyHelper::dictionaryForLoginResponse(const platform::Bytes& data,
                                                                     platform::OptionalError* error) const {
  // A parse error reaches the caller only through a non-null error pointer. A reply that parses
  // but is not a dict, or whose typeName is neither accepted value, yields
  // kGLWErrorUnexpectedReply with user info built from the whole reply.
  platform::OptionalError parseError;
  auto reply = dictionaryFromJSONData(data, &parseError);
  if (!reply) {
    if (error) *error = parseError;
    return std::nullopt;
  }
  const Value* type = reply->isDict() ? reply->find("typeName") : nullptr;
  const bool accepted = type && type->isText() &&
                        (type->text() == "loginRegisterRestrictedResponse" || type->text() == "resetPasswordResponse");
  if (!accepted) {
    if (error) *error = GLWPublisherError(kGLWErrorUnexpectedReply, errorUserInfoForDescription(*reply));
    return std::nullopt;
  }
  Dict settings;
  for (const auto& [key, value] : reply->dict()) {
    auto settingKey = settingsKeyFromJSONKey(key);
    // Keys with no setting and values that are null are skipped.
    if (!settingKey || value.isNull()) continue;
    // URL-valued text that parses becomes a URL object. Text that does not parse falls through and
    // is kept unchanged.
    if (doesSettingHaveURLValue(*settingKey) && value.isText()) {
      if (auto url = platform::URL::parse(value.text())) {
        settings[*settingKey] = GLWAuthUtils::urlObject(*url);
        continue;
      }
    }
    settings[*settingKey] = value;
  }
  return settings;
}

std::optional<std::int64_t> GLWProtocolBodyHelper::errorCodeFromResponse(const Dict& object,
                                                                         GLWErrorContext context) const {
  // "errorCode" is preferred over "error", and a list contributes its first element. A missing key
  // or non-text value gives kGLWErrorNotText. Only text absent from the tables gives nullopt,
  // which is what sends parseErrorJSON to its fallback.
  auto it = object.find("errorCode");
  if (it == object.end()) it = object.find("error");
  if (it == object.end()) return kGLWErrorNotText;
  const Value* value = &it->second;
  if (value->isList() && value->size() > 0) value = &value->at(0);
  if (value->isText()) return codeForErrorString(value->text(), context);
  return kGLWErrorNotText;
}

std::optional<std::string> GLWProtocolBodyHelper::errorIDFromResponse(const Dict& object) const {
  if (const Value* id = textIn(object, "errorid")) return id->text();
  return std::nullopt;
}

// exceptionTrace wins, as its first element or its text. Next comes errorMessage; if that is
// present but not text, the result is nullopt without looking further. error_description comes
// last.
std::optional<std::string> GLWProtocolBodyHelper::errorMessageFromResponse(const Dict& object) const {
  if (auto it = object.find("exceptionTrace"); it != object.end()) {
    const Value& trace = it->second;
    if (trace.isList() && trace.size() > 0) return trace.at(0).stringValue();
    if (trace.isText()) return trace.text();
  }
  if (auto it = object.find("errorMessage"); it != object.end()) {
    if (it->second.isText()) return it->second.text();
    return std::nullopt;
  }
  if (const Value* d = textIn(object, "error_description")) return d->text();
  return std::nullopt;
}

// The rewrite happens only when error, error_description and errorid are all text; otherwise the
// object comes back unchanged. A user_exception takes a known code from its description: one
// containing "Customer already exists" becomes EMAIL_ADDRESS_EXISTS, which the table maps to 2.
Dict GLWProtocolBodyHelper::convertUserInfo(const Dict& object) const {
  const Value* error = textIn(object, "error");
  const Value* description = textIn(object, "error_description");
  const Value* id = textIn(object, "errorid");
  if (!error || !description || !id) return object;
  std::string code = error->text();
  if (code == "user_exception") {
    const std::string& d = description->text();
    if (d.find("Customer already exists") != std::string::npos)
      code = "EMAIL_ADDRESS_EXISTS";
    else if (d == "Terms and Conditions Agreement Denied")
      code = "AGREEMENT_DENIED";
    else if (d == "Password and Confirm Password don't match")
      code = "MISMATCH_PASSWORD";
  }
  return Dict{{"errorDescription", *description}, {"errorCode", Value(code)}, {"errorid", *id}};
}

// Example: {"cause":{"errorCode":"CARD_DECLINED"}} gives 37 from the cause. A top-level object
// without errorCode or error gives kGLWErrorNotText, not nullopt, so the fallback runs only for
// unrecognised error text.
platform::Error GLWProtocolBodyHelper::parseErrorJSON(const Dict& object, GLWErrorContext context) const {
  std::optional<std::int64_t> code;
  if (auto cause = object.find("cause"); cause != object.end() && cause->second.isDict())
    code = errorCodeFromResponse(cause->second.dict(), context);
  if (!code) code = errorCodeFromResponse(object, context);
  if (code) {
    Dict info;
    if (auto m = errorMessageFromResponse(object)) info["errorDescription"] = Value(*m);
    if (auto id = errorIDFromResponse(object)) info["errorid"] = Value(*id);
    // The raw "error" value is copied as errorCode whatever its type.
    if (auto e = object.find("error"); e != object.end() && !e->second.isNull()) info["errorCode"] = e->second;
    return GLWPublisherError(*code, Value(info));
  }
  Dict info = convertUserInfo(object);
  // The fallback rereads the code from the rewritten info; text still unknown ends as code 0.
  return GLWPublisherError(errorCodeFromResponse(info, context).value_or(0), Value(info));
}

// A body that is not a JSON object leaves the HTTP error as it was.
platform::Error GLWProtocolBodyHelper::errorFromErrorResponse(const platform::Bytes& data,
                                                              const platform::Error& httpError,
                                                              GLWErrorContext context) const {
  auto object = GLWJson::JSONObjectWithData(data);
  if (!object || !object->isDict()) return httpError;
  return parseErrorJSON(object->dict(), context);
}

// A dict description is rewritten by convertUserInfo; otherwise only the non-null parts are copied
// in.
Value GLWProtocolBodyHelper::errorUserInfoForDescription(const Value& description, const Value& cause,
                                                         const Value& errorID) const {
  if (description.isDict()) return Value(convertUserInfo(description.dict()));
  Dict info;
  putIfPresent(info, "errorDescription", description);
  putIfPresent(info, "errorCause", cause);
  putIfPresent(info, "errorid", errorID);
  return Value(info);
}

// Same as the overload above, but returns a Dict and also copies a non-null code string under
// errorCode.
Dict GLWProtocolBodyHelper::errorUserInfoForDescription(const Value& description, const Value& cause,
                                                        const Value& errorID, const Value& codeString) const {
  Dict info;
  putIfPresent(info, "errorDescription", description);
  putIfPresent(info, "errorCause", cause);
  putIfPresent(info, "errorid", errorID);
  putIfPresent(info, "errorCode", codeString);
  return info;
}

// Accepts the plain text "ok", or a dict whose typeName equals the expected one. With no typeName
// given, only "ok" passes. Anything else becomes kGLWErrorUnexpectedReply.
bool GLWProtocolBodyHelper::verifyAPIResponse(const Value& response, const std::optional<std::string>& typeName,
                                              platform::OptionalError* error) const {
  if (response.isText() && response.text() == "ok") return true;
  if (response.isDict() && typeName) {
    if (const Value* t = response.find("typeName"); t && t->isText() && t->text() == *typeName) return true;
  }
  if (error) *error = GLWPublisherError(kGLWErrorUnexpectedReply, errorUserInfoForDescription(response));
  return false;
}
