/*
 * Converts login settings between parsed URL and date objects and their text forms.
 * setAllUrlObjects parses endpoint texts and "expiration_time", and serializedCopy turns them back
 * to text. convertLoginSettingsForReg renames login-reply keys, and modifyOpenSocialEndPoint can
 * switch endpoints to http.
 */
#include "print/Networking/GLWAuthUtils.h"

#include <memory>

#include "platform/text/date_format.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"

using platform::Dict;
using platform::Value;

int GLWAuthUtils::currentLoggedInState() {
  auto& controller = GLWWidgetController::sharedController();
  if (auto user = controller.auth()) {
    if (auto settings = user->getLoginSettings()) {
      // Only a non-empty text "userId" counts as logged in; otherwise the guest check follows.
      if (auto id = settings->find("userId");
          id != settings->end() && id->second.isText() && !id->second.text().empty())
        return 1;
    }
  }
  // Any guest settings give 2; no "userId" is checked there.
  if (auto guest = controller.dummyAuth(); guest && guest->getLoginSettings()) return 2;
  return 0;
}

Value GLWAuthUtils::urlObject(const platform::URL& url) { return Value::object(std::make_shared<platform::URL>(url)); }

std::optional<platform::URL> GLWAuthUtils::urlIn(const Value& value) {
  if (auto url = value.object<platform::URL>()) return *url;
  return std::nullopt;
}

std::string GLWAuthUtils::dateText(platform::Date date) {
  return platform::DateFormatter(kGLWDatePattern).stringFromDate(date);
}

std::optional<platform::Date> GLWAuthUtils::dateFromText(const std::string& text) {
  return platform::DateFormatter(kGLWDatePattern).dateFromString(text);
}

void GLWAuthUtils::setToHttp(Dict& settings, const std::string& key) {
  auto it = settings.find(key);
  if (it == settings.end()) return;
  auto url = urlIn(it->second);
  // Only URL objects with an "https" scheme change; text values stay.
  if (!url || url->scheme() != "https") return;
  // The scheme only: "https" elsewhere in the address stays.
  const std::string& text = url->absoluteString();
  if (auto http = platform::URL::parse("http" + text.substr(text.find(':')))) it->second = urlObject(*http);
}

Dict GLWAuthUtils::modifyOpenSocialEndPoint(const Dict& settings, bool httpMode) {
  Dict out = settings;
  if (httpMode) {
    setToHttp(out, "rest_end_point");
    setToHttp(out, "extapi_end_point");
  }
  return out;
}

Dict GLWAuthUtils::convertLoginSettingsForReg(const Dict& settings) {
  // Without "oAuth2AccessToken" the settings are returned unchanged.
  if (!settings.count("oAuth2AccessToken")) return settings;
  Dict out = settings;
  // Both openSocialEndPoint keys map to "rest_end_point", so a non-null openSocialEndPoint2, moved
  // later, wins. Null sources are not moved but are still erased.
  const std::pair<const char*, const char*> moves[] = {
      {"oAuth2AccessToken", "access_token"},    {"oAuth2RefreshToken", "refresh_token"},
      {"openSocialEndPoint", "rest_end_point"}, {"openSocialEndPoint2", "rest_end_point"},
      {"externalAPIEndPoint", "extapi_end_point"}, {"uploadEndPoint2", "upload_end_point"},
      {"userId", "userId"}};
  for (const auto& [from, to] : moves) {
    if (auto it = settings.find(from); it != settings.end() && !it->second.isNull()) out[to] = it->second;
  }
  for (const char* key : {"oAuth2AccessToken", "oAuth2RefreshToken", "openSocialEndPoint", "openSocialEndPoint2",
                          "uploadEndPoint2", "externalAPIEndPoint"})
    out.erase(key);
  return out;
}

void GLWAuthUtils::setUrlObject(Dict& settings, const std::string& key) {
  auto it = settings.find(key);
  if (it == settings.end() || !it->second.isText()) return;
  if (auto url = platform::URL::parse(it->second.text())) it->second = urlObject(*url);
}

void GLWAuthUtils::setDateObject(Dict& settings, const std::string& key) {
  auto it = settings.find(key);
  if (it == settings.end() || !it->second.isText()) return;
  if (auto date = dateFromText(it->second.text())) it->second = Value(*date);
}

void GLWAuthUtils::setAllUrlObjects(Dict& settings) {
  for (const char* key : {"extapi_end_point", "upload_end_point", "rest_end_point"}) setUrlObject(settings, key);
  setDateObject(settings, "expiration_time");
}

void GLWAuthUtils::serializeUrlObject(Dict& settings, const std::string& key) {
  auto it = settings.find(key);
  if (it == settings.end()) return;
  if (auto url = urlIn(it->second))
    it->second = Value(url->absoluteString());
  else if (it->second.isDate())
    it->second = Value(dateText(it->second.date()));
}

Dict GLWAuthUtils::serializedCopy(const Dict& settings) {
  Dict out = settings;
  // The loop walks the original while editing the copy; values that are neither URL nor date stay.
  for (auto& [key, value] : settings) serializeUrlObject(out, key);
  return out;
}
