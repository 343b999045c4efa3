/*
 * Keeps one user's backup settings in the standard user defaults and moves them into and out of a
 * per-user property list. Each sharedInstance call runs setup, which registers the defaults and,
 * once the user record has an id, copies that user's saved list into the user defaults and deletes
 * the file. reset writes the settings that follow a user to that list, removes the per-user keys
 * and clears the set-up flag, so the next sharedInstance call restores whoever is signed in then.
 * The accessors read and write the user defaults directly, and the two switch setters also notify
 * observers.
 */
#include "service/Models/QMConfig.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Models/QMUserInfo.h"

namespace {

constexpr platform::LogCategory kLog{"config"};

constexpr const char* kLocalAddressBookVersionKey = "kLocalAddressBookVersion";
constexpr const char* kPhotoBackupVersionKey = "kPhotoBackupVersion";
constexpr const char* kHasBackupJobKey = "kHasBackupJob";
constexpr const char* kLastBackupJobCountKey = "kLastBackupJobCount";
constexpr const char* kAutoBackupEnableKey = "photoBackupEnable";
constexpr const char* kEnableBackupVia3GKey = "photoBackUp3GEnable";
constexpr const char* kEnableBackupWithoutChargingKey = "photoBackUpLowPowerEnable";
constexpr const char* kLastCheckAssetTimestampKey = "kLastCheckAssetTimestmap";
constexpr const char* kBackupInBackgroundKey = "kBackupInBackground";
constexpr const char* kPhotoBackupPathKey = "photoBackupPath";

// The settings that follow their user into the property list.
constexpr const char* kSavedPerUser[] = {kLocalAddressBookVersionKey, kPhotoBackupPathKey,  kPhotoBackupVersionKey,
                                         kAutoBackupEnableKey,        kEnableBackupVia3GKey, kEnableBackupWithoutChargingKey};
// What the sign-out removes from the user defaults.
constexpr const char* kRemovedAtReset[] = {kLocalAddressBookVersionKey, kPhotoBackupVersionKey,
                                           kPhotoBackupPathKey,         kAutoBackupEnableKey,
                                           kEnableBackupVia3GKey,       kEnableBackupWithoutChargingKey,
                                           kLastCheckAssetTimestampKey};

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Built once on first use. "photoBackupPath" has no entry, so it stays absent until set, and the
// address-book version is text while the other counters are integers.
const platform::Dict& registeredDefaults() {
  static const platform::Dict values{
      {kLocalAddressBookVersionKey, platform::Value("0")},
      {kPhotoBackupVersionKey, platform::Value(std::int64_t{0})},
      {kHasBackupJobKey, platform::Value(false)},
      {kLastBackupJobCountKey, platform::Value(std::int64_t{0})},
      {kAutoBackupEnableKey, platform::Value(false)},
      {kEnableBackupVia3GKey, platform::Value(false)},
      {kEnableBackupWithoutChargingKey, platform::Value(true)},
      {kLastCheckAssetTimestampKey, platform::Value(std::int64_t{0})},
      {kBackupInBackgroundKey, platform::Value(false)},
  };
  return values;
}

}  // namespace

QMConfig& QMConfig::sharedInstance() {
  // Created on the first call and never deleted; once setup has completed, the setup call here
  // costs one atomic load.
  static QMConfig* instance = new QMConfig();
  instance->setup();
  return *instance;
}

std::optional<std::string> QMConfig::prefFilePathForCurrentUser() {
  const std::string userId = QMUserInfo::getInstance().userID();
  // An id rejected as one file-name component, such as "../escape", gets no list, so settings are
  // neither restored nor saved for it.
  if (!CommonUtil::isSafePathComponent(userId)) return std::nullopt;
  const std::string folder = platform::Paths::preferences();
  platform::Paths::ensureFolder(folder);
  // For user "A" this is "<bundle id>.A.plist" inside the preferences folder.
  return platform::Paths::join(folder, platform::Bundle::main().bundleIdentifier() + "." + userId + ".plist");
}

void QMConfig::setup() {
  if (setUp_.load()) return;
  // Registered before the user check, so the registered values answer even while nobody is signed
  // in.
  defaults().registerDefaults(registeredDefaults());
  if (QMUserInfo::getInstance().userID().empty()) return;  // wait until a user is known
  if (auto path = prefFilePathForCurrentUser()) {
    if (auto saved = platform::PropertyList::dictionaryWithContentsOfFile(*path)) {
      for (const auto& [key, value] : *saved) defaults().setObject(key, value);
      // Deleted after copying so the same list is not applied again; when the path or the file is
      // missing, setup still counts as done with the registered values.
      platform::removeItem(*path);
    }
  }
  setUp_.store(true);
}

void QMConfig::reset() {
  // The representation includes registered values, so a switch never set is saved with its
  // registered default; keys holding null are skipped and get no entry.
  const platform::Dict all = defaults().dictionaryRepresentation();
  platform::Dict saved;
  for (const char* key : kSavedPerUser)
    if (auto it = all.find(key); it != all.end() && !it->second.isNull()) saved.insert_or_assign(key, it->second);
  if (auto path = prefFilePathForCurrentUser()) {
    platform::OptionalError error;
    // Without a path nothing is written, yet the keys below are still removed.
    if (!platform::PropertyList::writeToFile(platform::Value(std::move(saved)), *path, &error))
      platform::logWarning(kLog, "per-user settings not saved: " + (error ? error->localizedDescription() : ""));
  }
  // The last-check timestamp is removed but never saved, so each sign-in starts it from 0; the
  // backup-job keys and the background flag are left for the next user.
  for (const char* key : kRemovedAtReset) defaults().removeObjectForKey(key);
  // Cleared last, so the next sharedInstance call reruns setup for whichever user is known then.
  setUp_.store(false);
}

bool QMConfig::synchronize() { return defaults().synchronize(); }

std::string QMConfig::localAddressBookVersion() const { return defaults().stringForKey(kLocalAddressBookVersionKey); }
void QMConfig::setLocalAddressBookVersion(const std::string& version) {
  defaults().setString(kLocalAddressBookVersionKey, version);
}
std::int64_t QMConfig::photoBackupVersion() const { return defaults().integerForKey(kPhotoBackupVersionKey); }
void QMConfig::setPhotoBackupVersion(std::int64_t version) { defaults().setInteger(kPhotoBackupVersionKey, version); }
bool QMConfig::hasBackupJob() const { return defaults().boolForKey(kHasBackupJobKey); }
void QMConfig::setHasBackupJob(bool value) { defaults().setBool(kHasBackupJobKey, value); }
std::int64_t QMConfig::lastBackupJobCount() const { return defaults().integerForKey(kLastBackupJobCountKey); }
void QMConfig::setLastBackupJobCount(std::int64_t count) { defaults().setInteger(kLastBackupJobCountKey, count); }
bool QMConfig::autoBackupEnable() const { return defaults().boolForKey(kAutoBackupEnableKey); }

void QMConfig::setAutoBackupEnable(bool value) {
  // Compared against the stored or registered value, so setting the current value neither writes
  // nor notifies.
  if (value == autoBackupEnable()) return;
  defaults().setBool(kAutoBackupEnableKey, value);
  // Synchronised before the observers run, so they read the new value from a store that has
  // already been synchronised.
  defaults().synchronize();
  autoBackupEnableChanges_.set(value);
}

// Stored even though enableBackupVia3G always answers false.
void QMConfig::setEnableBackupVia3G(bool value) { defaults().setBool(kEnableBackupVia3GKey, value); }
bool QMConfig::enableBackupWithoutCharging() const { return defaults().boolForKey(kEnableBackupWithoutChargingKey); }

void QMConfig::setEnableBackupWithoutCharging(bool value) {
  if (value == enableBackupWithoutCharging()) return;
  defaults().setBool(kEnableBackupWithoutChargingKey, value);
  enableBackupWithoutChargingChanges_.set(value);
}

std::int64_t QMConfig::lastCheckAssetTimestamp() const { return defaults().integerForKey(kLastCheckAssetTimestampKey); }
void QMConfig::setLastCheckAssetTimestamp(std::int64_t timestamp) {
  defaults().setInteger(kLastCheckAssetTimestampKey, timestamp);
}
bool QMConfig::backupInBackground() const { return defaults().boolForKey(kBackupInBackgroundKey); }
void QMConfig::setBackupInBackground(bool value) { defaults().setBool(kBackupInBackgroundKey, value); }
