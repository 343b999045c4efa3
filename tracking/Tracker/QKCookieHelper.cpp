/*
 * Mirrors the tracker's session id, a merged key-value map and a user id into the shared cookie
 * store. Every write goes through the URL form of applayCookie. That form fans out to the URL's
 * host and to each deployment cookie domain, then calls the domain form, which builds and stores
 * one cookie expiring `life` seconds after the platform clock's now. The session id is read
 * through the runtime's session on every call, so the helper holds nothing itself. onStart clears
 * stale cookies before its first write.
 */
#include "tracking/Tracker/QKCookieHelper.h"

#include "platform/core/clock.h"
#include "platform/text/url.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTrackerDeployment.h"
#include "tracking/Tracker/QKUtils.h"

// Removes stale "qkkey" and "qksid" cookies of any domain and path, so only the fresh session
// cookie written below remains.
void QKCookieHelper::onStart() {
  auto& storage = platform::HTTPCookieStorage::sharedStorage();
  for (const auto& cookie : storage.cookies())
    if (cookie.name == "qkkey" || cookie.name == "qksid") storage.deleteCookie(cookie);
  applyDefaultDomainsCookie();
}

// Empty when the helper sits in no runtime, the runtime has no session, or the session has no id
// yet; callers treat empty as "write nothing".
std::string QKCookieHelper::sessionId() const {
  auto runtime = mRuntime();
  auto session = runtime ? runtime->mSession() : nullptr;
  return session ? session->mSessionId().value_or("") : std::string();
}

bool QKCookieHelper::applyDefaultDomainsCookie() {
  const std::string id = sessionId();
  if (id.empty()) {
    QKLogger::i(2, "ApplyDefaultDomainsCookie", "Fail");
    return false;
  }
  applayCookie(QKTrackerDeployment::cookiePlaceholderURL(), id, "qksid", kCookieLife);
  QKLogger::i(2, "ApplyDefaultDomainsCookie", "Success");
  return true;
}

void QKCookieHelper::updateQKSIDToCookie(const std::string& url) {
  const std::string id = sessionId();
  if (id.empty()) return;
  applayCookie(url, id, "qksid", kCookieLife);
  QKLogger::i(1, "updateQKSIDToCookie", "%@", id);
}

void QKCookieHelper::saveUNBToCookie(const std::string& userId) {
  if (userId.empty()) return;
  applayCookie(QKTrackerDeployment::cookiePlaceholderURL(), userId, "unb", kCookieLife);
}

// A single blank rather than an empty value, because the domain form of applayCookie writes
// nothing for an empty value.
void QKCookieHelper::clearUNBFromCookie() {
  applayCookie(QKTrackerDeployment::cookiePlaceholderURL(), " ", "unb", kCookieLife);
}

void QKCookieHelper::updateQKCookie(const std::string& url, const platform::Dict& pairs) {
  // Keys and values are escaped first. An empty result means no pairs were given, and the stored
  // cookie is left as it is.
  const platform::Dict encoded = urlEncodedDict(pairs);
  if (encoded.empty()) return;
  platform::Dict merged = encoded;
  // An existing non-empty "qkkey" is parsed back into pairs and the new ones overwrite same-named
  // keys: old "a=1,b=2" plus new b=3, c=4 gives "a=1,b=3,c=4".
  if (auto old = oldCookie(url, "qkkey"); old && !old->value.empty()) {
    merged = QKStringUtils::convertCSVToDict(old->value);
    for (const auto& [key, value] : encoded) merged[key] = value;
  }
  const std::string text = QKStringUtils::getDictDescribe(merged).value_or("");
  applayCookie(url, text, "qkkey", kCookieLife);
  QKLogger::i(1, "UpdateQKCookie", "%@", text);
}

std::optional<platform::HTTPCookie> QKCookieHelper::oldCookie(const std::string& url, const std::string& name) {
  for (const auto& cookie : platform::HTTPCookieStorage::sharedStorage().cookiesForURL(url))
    if (cookie.name == "qkkey") return cookie;
  return std::nullopt;
}

platform::Dict QKCookieHelper::urlEncodedDict(const platform::Dict& dict) {
  platform::Dict encoded;
  for (const auto& [key, value] : dict)
    encoded[QKURLUtils::encodeURL(key)] = QKURLUtils::encodeURL(value.stringValue());
  return encoded;
}

void QKCookieHelper::applayCookie(const std::string& url, const std::string& value, const std::string& name,
                                  double life) {
  if (url.empty()) return;
  const auto parsed = platform::URL::parse(url);
  // The URL's own host gets a copy only when the URL parses and has a host; the deployment domains
  // get one regardless.
  if (parsed && parsed->host()) applayCookie(*parsed->host(), value, name, "/", url, life);
  for (const std::string& domain : QKTrackerDeployment::cookieDomains())
    applayCookie(domain, value, name, "/", url, life);
}

void QKCookieHelper::applayCookie(const std::string& domain, const std::string& value, const std::string& name,
                                  const std::string& path, const std::string& originURL, double life) {
  // This check also keeps the URL form's loop from writing for an empty configured domain.
  if (domain.empty() || name.empty() || value.empty()) return;
  auto cookie = platform::HTTPCookie::make(name, value, domain, path, life,
                                           platform::Date{platform::Clock::now() + life}, originURL);
  if (cookie) platform::HTTPCookieStorage::sharedStorage().setCookie(*cookie);
}
