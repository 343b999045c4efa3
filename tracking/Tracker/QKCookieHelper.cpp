#include "tracking/Tracker/QKCookieHelper.h"

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/http/cookie_storage.h"
#include "platform/text/url.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTrackerDeployment.h"

namespace {

constexpr platform::LogCategory kLog{"tracker"};

}  // namespace

void QKCookieHelper::onStart() {
  auto& storage = platform::HTTPCookieStorage::sharedStorage();
  for (const auto& cookie : storage.cookies())
    if (cookie.name == "qkkey" || cookie.name == "qksid") storage.deleteCookie(cookie);
  applyDefaultDomainsCookie();
}

std::string QKCookieHelper::sessionId() const {
  auto runtime = mRuntime();
  auto session = runtime ? runtime->mSession() : nullptr;
  return session ? session->mSessionId().value_or("") : std::string();
}

bool QKCookieHelper::applyDefaultDomainsCookie() {
  const std::string id = sessionId();
  if (id.empty()) {
    platform::logDebug(kLog, "ApplyDefaultDomainsCookie: Fail");
    return false;
  }
  applayCookie(QKTrackerDeployment::cookiePlaceholderURL(), id, "qksid", kCookieLife);
  platform::logDebug(kLog, "ApplyDefaultDomainsCookie: Success");
  return true;
}

void QKCookieHelper::updateQKSIDToCookie(const std::string& url) {
  const std::string id = sessionId();
  if (id.empty()) return;
  applayCookie(url, id, "qksid", kCookieLife);
  platform::logDebug(kLog, "updateQKSIDToCookie: " + id);
}

void QKCookieHelper::saveUNBToCookie(const std::string& userId) {
  if (userId.empty()) return;
  applayCookie(QKTrackerDeployment::cookiePlaceholderURL(), userId, "unb", kCookieLife);
}

void QKCookieHelper::clearUNBFromCookie() {
  applayCookie(QKTrackerDeployment::cookiePlaceholderURL(), " ", "unb", kCookieLife);
}

void QKCookieHelper::applayCookie(const std::string& url, const std::string& value, const std::string& name,
                                  double life) {
  if (url.empty()) return;
  const auto parsed = platform::URL::parse(url);
  if (parsed && parsed->host()) applayCookie(*parsed->host(), value, name, "/", url, life);
  for (const std::string& domain : QKTrackerDeployment::cookieDomains())
    applayCookie(domain, value, name, "/", url, life);
}

void QKCookieHelper::applayCookie(const std::string& domain, const std::string& value, const std::string& name,
                                  const std::string& path, const std::string& originURL, double life) {
  if (domain.empty() || name.empty() || value.empty()) return;
  auto cookie = platform::HTTPCookie::make(name, value, domain, path, life,
                                           platform::Date{platform::Clock::now() + life}, originURL);
  if (cookie) platform::HTTPCookieStorage::sharedStorage().setCookie(*cookie);
}
