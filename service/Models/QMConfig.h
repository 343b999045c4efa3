// QMConfig: the settings that belong to one user: the photo-backup switches,
// the backup bookkeeping and the contacts-backup version.
//
// While a user is signed in the settings live in the standard user defaults
// under fixed keys, with registered defaults (the table in QMConfig.cpp).
// When the user signs out (`reset`), the settings that follow the user are
// written to a property list named after the user id, "<bundle id>.<user
// id>.plist" in the Library's "Preferences" folder, and removed from the user
// defaults; the next `setup` for that user reads the list back into the user
// defaults and deletes it. So several users of one device each find their own
// backup choices again. "kHasBackupJob", "kLastBackupJobCount" and
// "kBackupInBackground" stay for the next user of the device.
//
// `setup` waits until the user record (QMUserInfo) knows a user id: asked
// while nobody is signed in, it registers the defaults but does not count as
// done, so the next user's list is still read back when that user is known
// (a setup that counted as done with no user would leave that list unread and
// let the user's next sign-out overwrite it). A user id that cannot be one
// file-name component gets no property list.
//
// Threads: any; the instance relies on the user defaults, which are safe from
// any thread. `setup` and `reset` are meant to run on one thread at a time
// (the sign-out and the first use after it). Observers of the two backup
// switches run synchronously on the thread that changed the switch.
// Ownership: one instance per process, never released.
// Failure: a missing or unreadable property list is ignored at setup (the
// registered defaults apply); a failed write at reset is logged and the
// settings are then lost for that user.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/observable.h"

class QMConfig {
 public:
  // The instance; every call also runs `setup`.
  static QMConfig& sharedInstance();
  QMConfig(const QMConfig&) = delete;
  QMConfig& operator=(const QMConfig&) = delete;

  // Registers the defaults and, once a user id is known, restores that
  // user's property list (only the first time after creation or `reset`).
  void setup();
  // Saves the user's settings to the property list and clears them from the
  // user defaults; the next `setup` runs for whoever is signed in then.
  void reset();
  bool isSetUp() const { return setUp_.load(); }
  bool synchronize();
  // The property list of the user record's current user, its folder made
  // when missing; nothing without a user id fit for a file name.
  static std::optional<std::string> prefFilePathForCurrentUser();

  std::string localAddressBookVersion() const;
  void setLocalAddressBookVersion(const std::string& version);
  std::int64_t photoBackupVersion() const;
  void setPhotoBackupVersion(std::int64_t version);
  bool hasBackupJob() const;
  void setHasBackupJob(bool value);
  std::int64_t lastBackupJobCount() const;
  void setLastBackupJobCount(std::int64_t count);
  bool autoBackupEnable() const;
  // Stores, synchronises and tells the observers, only when the value changes.
  void setAutoBackupEnable(bool value);
  // Always false: backup never runs over cellular, whatever is stored.
  bool enableBackupVia3G() const { return false; }
  void setEnableBackupVia3G(bool value);
  bool enableBackupWithoutCharging() const;
  // Stores and tells the observers, only when the value changes (no synchronisation).
  void setEnableBackupWithoutCharging(bool value);
  std::int64_t lastCheckAssetTimestamp() const;
  void setLastCheckAssetTimestamp(std::int64_t timestamp);
  bool backupInBackground() const;
  void setBackupInBackground(bool value);

  // Observation of the two switches ("autoBackupEnable",
  // "enableBackupWithoutCharging"): an observer is told the new value after
  // each change made through the setters above.
  platform::Observable<bool>& autoBackupEnableChanges() { return autoBackupEnableChanges_; }
  platform::Observable<bool>& enableBackupWithoutChargingChanges() { return enableBackupWithoutChargingChanges_; }

 private:
  QMConfig() = default;

  std::atomic<bool> setUp_{false};
  platform::Observable<bool> autoBackupEnableChanges_;
  platform::Observable<bool> enableBackupWithoutChargingChanges_;
};
