/*
 * Keeps each app's aid and the time it was stored as two user-defaults entries, keyed by a prefix
 * joined to the app name. `setAid` and `cleanAid` share one write path.
 */
#include "tracking/DeviceId/AidStorage.h"

#include "platform/core/clock.h"
#include "platform/foundation/user_defaults.h"

namespace {

void store(const std::string& aid, double time, const std::string& appName) {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.setString(kAidStorageAidPrefix + appName, aid);
  defaults.setDouble(kAidStorageTimePrefix + appName, time);
  // The flush follows both writes so that a later read sees the aid and its time together.
  defaults.synchronize();
}

}  // namespace

AidStorage& AidStorage::instance() {
  static AidStorage shared;
  return shared;
}

void AidStorage::setAid(const std::string& aid, const std::string& appName) {
  store(aid, platform::Clock::now(), appName);
}

void AidStorage::cleanAid(const std::string& appName) { store("", 0, appName); }

std::string AidStorage::aidValue(const std::string& appName) {
  const platform::Value aid = platform::UserDefaults::standard().objectForKey(kAidStorageAidPrefix + appName);
  // A missing value, or one that is not text, reads as "".
  return aid.isText() ? aid.text() : std::string();
}

double AidStorage::aidGenTime(const std::string& appName) {
  return platform::UserDefaults::standard().doubleForKey(kAidStorageTimePrefix + appName);
}
