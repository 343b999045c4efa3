// QMPrefsHelper: the preferences mirror and the passcode store.
//
// A handful of small preferences live in the standard user defaults, each
// behind a property of the mirror (the table `keyToDefaultsMap`). Every
// assignment, of a new value or the same one, is written through at once: a
// value is stored under the property's key, nothing removes the key, and the
// defaults are synchronised before the setter returns. A getter answers the
// value in memory: what the defaults held when the mirror was made, or what
// was last assigned. There are no registered defaults: a key the defaults do
// not hold leaves its property empty, which callers read as NO or zero.
// `clearPreferences` removes the keys and the passcode and empties the
// values in memory with them, so the next user of the same process starts
// from nothing (no automatic sign-out inherited from the previous user).
//
// The passcode of the signed-in user (`QMUserInfo` `userID`) lives apart, in
// the keychain item "enterKey" of the keychain's default service (the bundle
// identifier): the compact JSON object {user id: code} as UTF-8, sealed with
// AES-256 (service/Utils/AESAdditions.h) under a random 32-byte key made once
// per installation and kept in the keychain item "enterKeyCipher" of the same
// service (read on every run; the keychain outlives a reinstall, so the code
// stays readable). An item sealed by an earlier version under the key
// derived from the bundle identifier (`AESKeyMaterialFromIdentifier`) is
// still read once and sealed again under the kept key. The item holds one
// user's code: setting a code replaces it, so a code stored for another user
// is gone, and a code stored for another user reads as no code.
//
// Threads: any. The values in memory are guarded; the user defaults and the
// keychain are safe from any thread; the write-through runs on the thread of
// the assignment.
// Ownership: `sharedHelper()` is the process's one mirror, made on the first
// call (once, whichever threads ask) and never released; making it installs
// it as the service side's `QMPreferencesMirror`
// (service/Core/Env/QMPreferencesMirror.h), so the application's start-up
// asks for it before anything signs in or out.
// Failure: nothing is reported. A cipher key that cannot be read or kept
// (a keychain that cannot be used) leaves the passcode absent: reads answer
// nothing and a code is not stored (logged). A passcode item that is missing, cannot be
// decrypted, is not a JSON object or holds no text for the signed-in user
// reads as no passcode; a keychain write or delete that fails is logged and
// the mirror goes on; a stored value of another kind than its property's
// reads as empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "service/Core/Env/QMPreferencesMirror.h"

class QMPrefsHelper : public QMPreferencesMirror {
 public:
  // One row of the mirrored properties: the property's name and its
  // user-defaults key.
  struct Row {
    const char* property;
    const char* key;
  };
  // The eight mirrored properties, in the order of `Pref`.
  static const std::array<Row, 8>& keyToDefaultsMap();
  // The keychain item of the passcode.
  static constexpr const char* kEnterKeyItem = "enterKey";
  // The keychain item of the installation's passcode cipher key.
  static constexpr const char* kEnterKeyCipherItem = "enterKeyCipher";

  // The process's one mirror.
  static QMPrefsHelper& sharedHelper();

  // A mirror as the process makes it at start: loads every key of the table
  // from the standard user defaults (loading writes nothing back). Tests make
  // one to stand for a restart of the application.
  QMPrefsHelper();
  QMPrefsHelper(const QMPrefsHelper&) = delete;
  QMPrefsHelper& operator=(const QMPrefsHelper&) = delete;

  // Sign the user out at the tenth failed passcode entry ("passwordAutoUnlink").
  std::optional<bool> autoLogout() const;
  void setAutoLogout(std::optional<bool> v);
  // "kGuideShow": kept and cleared; nothing reads it.
  std::optional<std::string> guideDidShow() const;
  void setGuideDidShow(std::optional<std::string> v);
  // Local time of the last contacts backup or restore, "yyyy-MM-dd HH:mm:ss"
  // ("contactSycnTime").
  std::optional<std::string> contactLastSyncTime() const;
  void setContactLastSyncTime(std::optional<std::string> v);
  // True when that last contacts operation was a backup, false for a restore
  // ("ContactLastOperation").
  std::optional<bool> contactLastOperation() const;
  void setContactLastOperation(std::optional<bool> v);
  // "kOfflineGuide", "kOfflineGuide1", "kOfflineGuide2": kept and cleared;
  // nothing reads them.
  std::optional<std::int64_t> offlineGuideDidShow() const;
  void setOfflineGuideDidShow(std::optional<std::int64_t> v);
  std::optional<std::int64_t> offlineGuide1DidShow() const;
  void setOfflineGuide1DidShow(std::optional<std::int64_t> v);
  std::optional<std::int64_t> offlineGuide2DidShow() const;
  void setOfflineGuide2DidShow(std::optional<std::int64_t> v);
  // Seconds since 1970 of the last session refresh ("kLastRefreshSessionTime";
  // the user record reads the key itself).
  std::optional<double> lastRefreshSessionTime() const;
  void setLastRefreshSessionTime(std::optional<double> seconds) override;

  // The signed-in user's passcode, or nothing.
  std::optional<std::string> enterKey() const;
  // A non-empty code replaces the item with {signed-in user id: code};
  // nothing or "" deletes the item.
  void setEnterKey(const std::optional<std::string>& code);
  // A passcode is stored for the signed-in user and is not empty.
  bool enterKeyExists() const;

  // Removes every key of the table and the passcode, empties the values in
  // memory, then synchronises the defaults.
  void clearPreferences() override;

 private:
  enum class Pref {
    autoLogout,
    guideDidShow,
    contactLastSyncTime,
    contactLastOperation,
    offlineGuideDidShow,
    offlineGuide1DidShow,
    offlineGuide2DidShow,
    lastRefreshSessionTime,
  };

  platform::Value value(Pref p) const;
  // Keeps the value and writes it through.
  void assign(Pref p, platform::Value v);

  // The installation's cipher key, read from the keychain at each use and
  // made there on the first; nothing when the keychain cannot be used.
  std::optional<platform::Bytes> cipherKey() const;

  platform::Guarded<std::array<platform::Value, 8>> values_;
};
