/*
 * Serves the stored aid for an app name while it is less than a day old. Otherwise it starts a new
 * AidRequester and passes the stored aid along as the old aid. The synchronous and asynchronous
 * forms check their inputs and freshness the same way, and differ only in how the answer comes
 * back.
 */
#include "tracking/DeviceId/AidManager.h"

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/text/format.h"
#include "tracking/DeviceId/AidStorage.h"

namespace {

constexpr platform::LogCategory kLog{"qkdid"};
// The comparison is strict, so an aid stored 23 hours ago is fresh and one stored exactly 24 hours
// ago is not.
constexpr double kAllowedDays = 1;
constexpr double kSecondsPerDay = 86400;

void logRequest(const std::string& appName, const std::string& qkdid) {
  platform::logDebug(kLog, platform::stringWithFormat("appName: %@, qkdid: %@", appName, qkdid));
}

}  // namespace

AidManager& AidManager::instance() {
  static AidManager manager;
  return manager;
}

bool AidManager::isUpToDate(double storedTime, double allowedDays) {
  const double now = platform::Clock::now();
  // Example: stored at 1000 with now at 87400 gives 86400 / 86400 = 1, which is not below 1, so
  // the aid is stale.
  const bool upToDate = (now - storedTime) / kSecondsPerDay < allowedDays;
  platform::logDebug(kLog, platform::stringWithFormat("isUpToDate: %d, timestamp: %f, now: %f", upToDate ? 1 : 0,
                                                      storedTime, now));
  return upToDate;
}

std::string AidManager::value(const std::string& appName, const std::string& token, const std::string& qkdid) {
  logRequest(appName, qkdid);
  // The request is logged before the inputs are checked, so a rejected call still leaves a log
  // line.
  if (appName.empty() || token.empty() || qkdid.empty()) return {};
  const std::string stored = AidStorage::aidValue(appName);
  if (!stored.empty() && isUpToDate(AidStorage::aidGenTime(appName), kAllowedDays)) return stored;
  // A new requester is made for each call. The stored aid goes with it as the fallback for answers
  // that keep the old aid or fail.
  return std::make_shared<AidRequester>()->postRest(appName, token, qkdid, stored);
}

void AidManager::requestAid(const std::string& appName, const std::string& token, const std::string& qkdid,
                            std::weak_ptr<AidProtocolDelegate> delegate) {
  logRequest(appName, qkdid);
  // The delegate is locked once, at the start. If it has already been destroyed, the call returns
  // without any report.
  const std::shared_ptr<AidProtocolDelegate> listener = delegate.lock();
  if (appName.empty() || token.empty() || qkdid.empty() || !listener) return;
  const std::string stored = AidStorage::aidValue(appName);
  if (!stored.empty() && isUpToDate(AidStorage::aidGenTime(appName), kAllowedDays)) {
    listener->onAidEventChanged(kAidEventAvailable, stored);
    return;
  }
  // The requester gets the weak reference, not the locked listener, so this call keeps no strong
  // hold on the delegate once it returns.
  std::make_shared<AidRequester>()->postRestAsync(appName, token, qkdid, stored, std::move(delegate));
}
