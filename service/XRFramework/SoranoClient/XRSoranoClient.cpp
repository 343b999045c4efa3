#include "service/XRFramework/SoranoClient/XRSoranoClient.h"

#include <algorithm>

#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"

namespace {

std::optional<std::string> textOf(const platform::Value& json, std::string_view key) {
  const platform::Value* v = json.find(key);
  if (!v || v->isNull() || v->isList() || v->isDict()) return std::nullopt;
  return v->stringValue();
}

std::int64_t integerOf(const platform::Value& json, std::string_view key) {
  const platform::Value* v = json.find(key);
  return v ? v->intValue() : 0;
}

bool carriesCheckCodeSession(std::int64_t errorCode) {
  return std::find(std::begin(kSoranoCheckCodeErrorCodes), std::end(kSoranoCheckCodeErrorCodes), errorCode) !=
         std::end(kSoranoCheckCodeErrorCodes);
}

}  // namespace

// --- XRSoranoCredentialProvider ----------------------------------------------

void XRSoranoCredentialProvider::updateWithLoginResultJSON(const platform::Value& json) {
  std::lock_guard lock(fieldsMu_);
  accessToken_ = textOf(json, "access_token");
  refreshToken_ = textOf(json, "refresh_token");
  realUsername_ = textOf(json, "username");
  checkCodeId_ = textOf(json, "cc_id");
  checkCodeURL_ = textOf(json, "check_code_url");
  expiredIn_ = integerOf(json, "expire_in");
  refreshTokenExpiredIn_ = integerOf(json, "re_expire_in");
  const platform::Value* member = json.find("member_id");
  memberId_ = member ? *member : platform::Value();
  errorCode_ = integerOf(json, "error_code");
  errorMessage_ = textOf(json, "error_description");
}

void XRSoranoCredentialProvider::resetCredenntialInfo() { updateWithLoginResultJSON(platform::Value()); }

#define SORANO_FIELD(Type, getter, setter, member)         \
  Type XRSoranoCredentialProvider::getter() const {         \
    std::lock_guard lock(fieldsMu_);                        \
    return member;                                          \
  }                                                         \
  void XRSoranoCredentialProvider::setter(Type v) {         \
    std::lock_guard lock(fieldsMu_);                        \
    member = std::move(v);                                  \
  }

SORANO_FIELD(XRSoranoCredentialProvider::Text, accessToken, setAccessToken, accessToken_)
SORANO_FIELD(XRSoranoCredentialProvider::Text, refreshToken, setRefreshToken, refreshToken_)
SORANO_FIELD(XRSoranoCredentialProvider::Text, realUsername, setRealUsername, realUsername_)
SORANO_FIELD(XRSoranoCredentialProvider::Text, checkCodeId, setCheckCodeId, checkCodeId_)
SORANO_FIELD(XRSoranoCredentialProvider::Text, checkCodeURL, setCheckCodeURL, checkCodeURL_)
SORANO_FIELD(std::int64_t, expiredIn, setExpiredIn, expiredIn_)
SORANO_FIELD(std::int64_t, refreshTokenExpiredIn, setRefreshTokenExpiredIn, refreshTokenExpiredIn_)
SORANO_FIELD(platform::Value, memberId, setMemberId, memberId_)
SORANO_FIELD(std::int64_t, errorCode, setErrorCode, errorCode_)
SORANO_FIELD(XRSoranoCredentialProvider::Text, errorMessage, setErrorMessage, errorMessage_)
SORANO_FIELD(XRSoranoCredentialProvider::Text, username, setUsername, username_)
SORANO_FIELD(XRSoranoCredentialProvider::Text, password, setPassword, password_)

#undef SORANO_FIELD

// --- XRSoranoClient ----------------------------------------------------------

void XRSoranoClient::didCreate() {
  setCredentialProvider(std::make_shared<XRSoranoCredentialProvider>());
  XRAPIClient::didCreate();
}

std::shared_ptr<XRSoranoCredentialProvider> XRSoranoClient::soranoCredentialProvider() const {
  return std::dynamic_pointer_cast<XRSoranoCredentialProvider>(credentialProvider());
}

XRSoranoClient::Text XRSoranoClient::appKey() const {
  std::lock_guard lock(configMu_);
  return appKey_;
}
void XRSoranoClient::setAppKey(Text v) {
  std::lock_guard lock(configMu_);
  appKey_ = std::move(v);
}
XRSoranoClient::Text XRSoranoClient::appSecret() const {
  std::lock_guard lock(configMu_);
  return appSecret_;
}
void XRSoranoClient::setAppSecret(Text v) {
  std::lock_guard lock(configMu_);
  appSecret_ = std::move(v);
}
std::string XRSoranoClient::OAuthURL() const {
  std::lock_guard lock(configMu_);
  return OAuthURL_;
}
void XRSoranoClient::setOAuthURL(std::string v) {
  std::lock_guard lock(configMu_);
  OAuthURL_ = std::move(v);
}
std::uint64_t XRSoranoClient::siteType() const {
  std::lock_guard lock(configMu_);
  return siteType_;
}
void XRSoranoClient::setSiteType(std::uint64_t v) {
  std::lock_guard lock(configMu_);
  siteType_ = v;
}

platform::Value XRSoranoClient::formWithClientFields(const platform::Value& form) const {
  platform::Value out = form.isDict() ? form : platform::Value(platform::Dict{});
  auto put = [&out](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = platform::Value(*v);
  };
  put("client_id", appKey());
  put("client_secret", appSecret());
  put("model", platform::Device::current().model());
  const platform::Value version = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  if (!version.isNull()) put("client_version", "iOS" + version.stringValue());
  put("os_version", platform::Device::current().systemName() + " " + platform::Device::current().systemVersion());
  put("device_id", platform::Device::current().identifierForVendor());
  if (auto provider = soranoCredentialProvider()) put("cc_id", provider->checkCodeId());
  return out;
}

XRAPIRequestItemPtr XRSoranoClient::sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                               const XRAPIRequestOptions& userInfo,
                                                               XRAPICompletion completion) {
  return XRAPIClient::sendAPIPostRequestWithPath(path, formWithClientFields(params), userInfo, std::move(completion));
}

XRAPIRequestItemPtr XRSoranoClient::getSoranoTokenWithUsername(const Text& username, const Text& password,
                                                               const Text& checkCode, XRAPICompletion completion) {
  platform::Value form(platform::Dict{});
  if (username) form["username"] = *username;
  if (password) form["password"] = *password;
  form["grant_type"] = "password";
  if (checkCode) {
    form["check_code"] = *checkCode;
    if (auto provider = soranoCredentialProvider(); provider && provider->checkCodeId())
      form["cc_id"] = *provider->checkCodeId();
  }
  std::weak_ptr<XRSoranoClient> weak = std::static_pointer_cast<XRSoranoClient>(shared_from_this());
  return sendAPIPostRequestWithPath(
      OAuthURL(), form, {},
      [weak, completion = std::move(completion)](const XRAPIResponsePtr& response, bool success,
                                                 const platform::Value&) {
        const platform::Value json = response ? response->json() : platform::Value();
        platform::Value result{{"error_code", "0"}};
        if (const platform::Value* code = json.find("error_code")) {
          result["error_code"] = *code;
          if (const platform::Value* d = json.find("error_description")) result["error_description"] = *d;
          if (const platform::Value* url = json.find("check_code_url")) result["check_code_url"] = *url;
          if (const platform::Value* cc = json.find("cc_id"); cc && carriesCheckCodeSession(code->intValue()))
            result["cc_id"] = *cc;
        }
        if (auto self = weak.lock())
          if (auto provider = self->soranoCredentialProvider()) provider->updateWithLoginResultJSON(json);
        if (completion) completion(response, success, result);
      });
}

XRAPIRequestItemPtr XRSoranoClient::refreshSoranoToken(const Text& refreshToken, XRAPICompletion completion) {
  Text token = refreshToken;
  auto provider = soranoCredentialProvider();
  if (!token && provider) token = provider->refreshToken();
  if (!token) {
    if (completion) completion(nullptr, false, platform::Value());
    return nullptr;
  }
  platform::Value form{{"grant_type", "refresh_token"}, {"refresh_token", *token}};
  auto options = std::make_shared<const XRAPIRequestOptions>(
      XRAPIRequestOptions{.requireCredential = false, .parser = XRAPIResponseJSON2ObjectParser::parser()});
  std::weak_ptr<XRSoranoClient> weak = std::static_pointer_cast<XRSoranoClient>(shared_from_this());
  return sendAPIPostRequestWithPath(
      OAuthURL(), form, *options,
      [weak, options, completion = std::move(completion)](const XRAPIResponsePtr& response, bool success,
                                                          const platform::Value&) {
        const platform::Value json = response ? response->json() : platform::Value();
        if (!json.isNull())
          if (auto self = weak.lock())
            if (auto p = self->soranoCredentialProvider()) p->updateWithLoginResultJSON(json);
        if (completion) completion(response, success, platform::Value::object(options));
      });
}
