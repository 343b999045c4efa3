/*
 * Keeps eight small preferences in a guarded in-memory array, loaded from the standard user
 * defaults when a mirror is made and written back on every assignment, and keeps the signed-in
 * user's passcode sealed in the keychain. Each typed getter and setter goes through `value` or
 * `assign`, which index the array and the key table by the same `Pref` position, so the enum, the
 * table and the array must stay in one order. Every passcode path first obtains the cipher key
 * from `cipherKey`, then seals or opens the item with AES-256.
 */
#include "app/Utilities/QMPrefsHelper.h"

#include <memory>
#include <mutex>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/user_defaults.h"
#include "service/Models/QMUserInfo.h"
#include "service/Utils/AESAdditions.h"

namespace {

constexpr platform::LogCategory kLog{"prefs"};
// The keychain's answer for a store file that cannot be parsed.
constexpr long kKeychainDamagedStoreCode = -26275;

// The keychain wrapper's default service, for items stored without one.
std::string keychainService() { return platform::Bundle::main().bundleIdentifier(); }

// The four readers answer nothing when the stored value has another kind, so a text "1" kept under
// a bool key reads as empty, not as true.
std::optional<bool> boolOf(const platform::Value& v) {
  if (!v.isNumber()) return std::nullopt;
  return v.boolValue();
}
std::optional<std::string> textOf(const platform::Value& v) {
  if (!v.isText()) return std::nullopt;
  return v.text();
}
std::optional<std::int64_t> integerOf(const platform::Value& v) {
  if (!v.isNumber()) return std::nullopt;
  return v.intValue();
}
std::optional<double> doubleOf(const platform::Value& v) {
  if (!v.isNumber()) return std::nullopt;
  return v.doubleValue();
}
// An empty optional becomes a null Value, which `assign` hands to setObject and so removes the
// key.
template <typename T>
platform::Value valueOf(const std::optional<T>& v) {
  return v ? platform::Value(*v) : platform::Value();
}

}  // namespace

// Row i belongs to the Pref whose underlying value is i: Pref::contactLastOperation is 3, so its
// value lives in values_[3] and is written under "ContactLastOperation". Reordering either side
// silently swaps keys.
const std::array<QMPrefsHelper::Row, 8>& QMPrefsHelper::keyToDefaultsMap() {
  static constexpr std::array<Row, 8> map{{
      {"autoLogout", "passwordAutoUnlink"},
      {"guideDidShow", "kGuideShow"},
      {"contactLastSyncTime", "contactSycnTime"},
      {"contactLastOperation", "ContactLastOperation"},
      {"offlineGuideDidShow", "kOfflineGuide"},
      {"offlineGuide1DidShow", "kOfflineGuide1"},
      {"offlineGuide2DidShow", "kOfflineGuide2"},
      {"lastRefreshSessionTime", "kLastRefreshSessionTime"},
  }};
  return map;
}

QMPrefsHelper& QMPrefsHelper::sharedHelper() {
  // The lambda runs once under the function-local static's initialisation guard, so concurrent
  // first callers get the same mirror and it is installed as the service-side mirror only once.
  static const std::shared_ptr<QMPrefsHelper> helper = [] {
    auto made = std::make_shared<QMPrefsHelper>();
    QMPreferencesMirror::install(made);
    return made;
  }();
  return *helper;
}

QMPrefsHelper::QMPrefsHelper() {
  const auto& defaults = platform::UserDefaults::standard();
  // The guard is held for the whole load, so no reader sees a half-filled array; a key the
  // defaults lack loads as a null Value, which every getter reads as empty.
  auto values = values_.lock();
  for (std::size_t i = 0; i < keyToDefaultsMap().size(); ++i)
    (*values)[i] = defaults.objectForKey(keyToDefaultsMap()[i].key);
}

// Answers a copy taken under the guard, so the lock is released before the caller converts it.
platform::Value QMPrefsHelper::value(Pref p) const { return (*values_.lock())[static_cast<std::size_t>(p)]; }

void QMPrefsHelper::assign(Pref p, platform::Value v) {
  const auto i = static_cast<std::size_t>(p);
  (*values_.lock())[i] = v;
  // Memory is updated first, and the guard is released at the end of that statement, so a
  // concurrent reader may see the new value before the file does; synchronize makes the write
  // durable before the setter returns.
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(keyToDefaultsMap()[i].key, std::move(v));  // a null value removes the key
  defaults.synchronize();
}

std::optional<bool> QMPrefsHelper::autoLogout() const { return boolOf(value(Pref::autoLogout)); }
void QMPrefsHelper::setAutoLogout(std::optional<bool> v) { assign(Pref::autoLogout, valueOf(v)); }
std::optional<std::string> QMPrefsHelper::guideDidShow() const { return textOf(value(Pref::guideDidShow)); }
void QMPrefsHelper::setGuideDidShow(std::optional<std::string> v) { assign(Pref::guideDidShow, valueOf(v)); }
std::optional<std::string> QMPrefsHelper::contactLastSyncTime() const {
  return textOf(value(Pref::contactLastSyncTime));
}
void QMPrefsHelper::setContactLastSyncTime(std::optional<std::string> v) {
  assign(Pref::contactLastSyncTime, valueOf(v));
}
std::optional<bool> QMPrefsHelper::contactLastOperation() const { return boolOf(value(Pref::contactLastOperation)); }
void QMPrefsHelper::setContactLastOperation(std::optional<bool> v) { assign(Pref::contactLastOperation, valueOf(v)); }
std::optional<std::int64_t> QMPrefsHelper::offlineGuideDidShow() const {
  return integerOf(value(Pref::offlineGuideDidShow));
}
void QMPrefsHelper::setOfflineGuideDidShow(std::optional<std::int64_t> v) {
  assign(Pref::offlineGuideDidShow, valueOf(v));
}
std::optional<std::int64_t> QMPrefsHelper::offlineGuide1DidShow() const {
  return integerOf(value(Pref::offlineGuide1DidShow));
}
void QMPrefsHelper::setOfflineGuide1DidShow(std::optional<std::int64_t> v) {
  assign(Pref::offlineGuide1DidShow, valueOf(v));
}
std::optional<std::int64_t> QMPrefsHelper::offlineGuide2DidShow() const {
  return integerOf(value(Pref::offlineGuide2DidShow));
}
void QMPrefsHelper::setOfflineGuide2DidShow(std::optional<std::int64_t> v) {
  assign(Pref::offlineGuide2DidShow, valueOf(v));
}
std::optional<double> QMPrefsHelper::lastRefreshSessionTime() const {
  return doubleOf(value(Pref::lastRefreshSessionTime));
}
void QMPrefsHelper::setLastRefreshSessionTime(std::optional<double> seconds) {
  assign(Pref::lastRefreshSessionTime, valueOf(seconds));
}

// The key is read from the keychain on every call rather than cached, so a key replaced there is
// used at once.
std::optional<platform::Bytes> QMPrefsHelper::cipherKey() const {
  // One maker at a time, so two first uses cannot keep different keys.
  static std::mutex making;
  std::lock_guard<std::mutex> hold(making);
  platform::OptionalError error;
  auto stored = platform::Keychain::passwordData(keychainService(), kEnterKeyCipherItem, &error);
  // A damaged store has lost the key with the passcode: a new key is made
  // (the next change moves the damaged file aside). Any other failure keeps
  // the kept key out of reach, and no other one is made in its place.
  if (error && error->code != kKeychainDamagedStoreCode) {
    platform::logWarning(kLog, "passcode key not read: " + error->localizedDescription());
    return std::nullopt;
  }
  // Only a 32-byte item is accepted: a 16-byte item, for example, is logged and overwritten with
  // 32 fresh random bytes, so an item sealed under the old key no longer opens.
  if (stored && stored->size() == 32) return stored;
  if (stored) platform::logWarning(kLog, "passcode key of a wrong size replaced");
  auto made = platform::Random::bytes(32);
  // A key that cannot be stored is not returned either, so nothing is sealed under a key that a
  // later run could not read back.
  if (!platform::Keychain::setPasswordData(keychainService(), kEnterKeyCipherItem, made, &error)) {
    platform::logWarning(kLog, "passcode key not kept" + (error ? ": " + error->localizedDescription() : ""));
    return std::nullopt;
  }
  return made;
}

namespace {

// Answers the text stored under the signed-in user's id; another user's entry, a non-object or a
// non-text value all give nothing.
std::optional<std::string> codeOfUser(const platform::Bytes& plain) {
  auto codes = platform::JSONSerialization::JSONObjectWithData(plain);
  if (!codes || !codes->isDict()) return std::nullopt;
  const platform::Value* code = codes->find(QMUserInfo::getInstance().userID());
  if (!code || !code->isText()) return std::nullopt;
  return code->text();
}

}  // namespace

// Though const, a read can write: an item that opens only under the derived key is resealed under
// the kept key.
std::optional<std::string> QMPrefsHelper::enterKey() const {
  auto key = cipherKey();
  if (!key) return std::nullopt;
  auto sealed = platform::Keychain::passwordData(keychainService(), kEnterKeyItem);
  if (!sealed) return std::nullopt;
  // An item that decrypts under the kept key but holds no code for this user still falls through
  // to the derived-key attempt, which gives nothing unless the bytes also open under that key.
  if (auto plain = AES256DecryptWithKey(*sealed, *key)) {
    if (auto code = codeOfUser(*plain)) return code;
  }
  // An item sealed by an earlier version under the derived key: read it
  // once and seal it again under the kept key.
  auto legacy = AES256DecryptWithKey(*sealed, AESKeyMaterialFromIdentifier(keychainService()));
  if (!legacy) return std::nullopt;
  auto code = codeOfUser(*legacy);
  if (!code) return std::nullopt;
  // The reseal is best effort: a failed encrypt or keychain write is ignored and the code is still
  // returned, so the same fallback is simply taken again on the next read.
  if (auto resealed = AES256EncryptWithKey(*legacy, *key))
    platform::Keychain::setPasswordData(keychainService(), kEnterKeyItem, *resealed);
  return code;
}

void QMPrefsHelper::setEnterKey(const std::optional<std::string>& code) {
  platform::OptionalError error;
  // An empty code deletes instead of storing, so enterKeyExists is never true for ""; a failed
  // delete that reports no error is not logged.
  if (!code || code->empty()) {
    if (!platform::Keychain::deleteItem(keychainService(), kEnterKeyItem, &error) && error)
      platform::logWarning(kLog, "passcode not deleted: " + error->localizedDescription());
    return;
  }
  // The plaintext holds only this user's entry, so storing a code drops any other user's code.
  auto plain = platform::JSONSerialization::dataWithJSONObject(
      platform::Value{{QMUserInfo::getInstance().userID(), *code}}, 0, &error);
  auto key = cipherKey();
  // A failed serialisation or a missing cipher key leaves nothing to write, and any earlier item
  // stays as it was.
  auto sealed = plain && key ? AES256EncryptWithKey(*plain, *key) : std::nullopt;
  if (!sealed) {
    platform::logWarning(kLog, "passcode not sealed" + (error ? ": " + error->localizedDescription() : ""));
    return;
  }
  if (!platform::Keychain::setPasswordData(keychainService(), kEnterKeyItem, *sealed, &error) && error)
    platform::logWarning(kLog, "passcode not stored: " + error->localizedDescription());
}

// Runs the full keychain read and decrypt on each call; no flag is cached.
bool QMPrefsHelper::enterKeyExists() const {
  auto code = enterKey();
  return code && !code->empty();
}

// Keys are removed directly rather than through `assign`, and the defaults are synchronised once
// at the end, after the passcode item has been deleted.
void QMPrefsHelper::clearPreferences() {
  auto& defaults = platform::UserDefaults::standard();
  for (const Row& row : keyToDefaultsMap()) defaults.removeObjectForKey(row.key);
  values_.lock()->fill(platform::Value());
  setEnterKey(std::nullopt);
  defaults.synchronize();
}
