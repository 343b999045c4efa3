/*
 * Finds the device id by unpacking the first slot that holds one, or makes and saves a new one,
 * and caches its Base64 text for the process. `value` drives the flow: cache check, `preInit` for
 * the store, pasteboard and helper, then the slots in order, then generation. `saveQkdid` and
 * `generateQkdidAndSave` take the same named lock and call `preInit` themselves, so they can also
 * be called on their own.
 */
#include "tracking/DeviceId/QKDIDMain.h"

#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/named_lock.h"
#include "platform/core/random.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/Common/QKTrackerSettings.h"
#include "tracking/DeviceId/QKDIDHelper.h"
#include "tracking/DeviceId/QKDIDUtils.h"
#include "tracking/MiniTracker/QKMCUtils.h"
#include "tracking/Store/QKPersistentConf.h"
#include "tracking/Store/QKStoreNames.h"

namespace {

constexpr platform::LogCategory kLog{"qkdid"};

// The layer's value for the process; read and written under kQKDIDLock.
std::optional<std::string>& processCache() {
  // A function-local static: there is one cache for the whole process, shared by every QKDIDMain.
  static std::optional<std::string> cache;
  return cache;
}

std::optional<platform::Bytes> bytesOf(const std::optional<platform::Value>& value) {
  // A value of another kind counts as an empty slot rather than an error.
  if (!value || !value->isBytes()) return std::nullopt;
  return value->bytes();
}

void append(platform::Bytes& out, std::uint32_t value) {
  const platform::Bytes b = QKDIDIntUtils::bytes(value);
  out.insert(out.end(), b.begin(), b.end());
}

}  // namespace

QKDIDMain::QKDIDMain() = default;
QKDIDMain::~QKDIDMain() = default;

void QKDIDMain::clearProcessCache() {
  std::lock_guard hold(platform::namedLock(kQKDIDLock));
  processCache().reset();
}

void QKDIDMain::preInit() {
  std::lock_guard hold(platform::namedLock(kQKDIDLock));
  // `preInit` runs once per object; every later call returns here.
  if (preInitDone_) return;
  preInitDone_ = true;
  mDevicePersistentConfig_ =
      QKPersistentConf::initWithIdentifier(kQKDeviceStoreIdentifier, QKPersistentFile::deviceIdFile());
  mUIPasteBoard_ = platform::Pasteboard::withName(kQKDIDPasteboardName, true);
  if (mUIPasteBoard_) mUIPasteBoard_->setPersistent(true);
  // The helper is always made, even without a constant, so `unpackedSlot` can use it after
  // `preInit`.
  mQkdidHelper_ = std::make_unique<QKDIDHelper>(
      QKRequiredTrackerSetting(kQKSettingQkdidPackConstant, "device ids are neither packed nor unpacked"));
}

std::optional<platform::Bytes> QKDIDMain::unpackedSlot(const std::optional<platform::Bytes>& packed) const {
  if (!packed) return std::nullopt;
  // `mQkdidHelper_` is only set by `preInit`, so this must run after it.
  return mQkdidHelper_->dePack(*packed);
}

std::string QKDIDMain::value() {
  std::lock_guard hold(platform::namedLock(kQKDIDLock));
  // A cached value returns before `preInit`, so objects made after the first lookup never open the
  // slots.
  if (processCache()) return *processCache();
  preInit();

  std::optional<platform::Bytes> id =
      unpackedSlot(bytesOf(platform::UserDefaults::standard().objectForKey(kQKDIDDefaultsPackedKey)));
  if (!id && mDevicePersistentConfig_) {
    id = unpackedSlot(bytesOf(mDevicePersistentConfig_->objectForKey(kQKDeviceStorePackedIdKey)));
  }
  if (!id && mUIPasteBoard_) {
    const std::optional<platform::Bytes> packed = mUIPasteBoard_->dataForPasteboardType(kQKDIDPasteboardType);
    id = unpackedSlot(packed);
    // The blob read from the pasteboard is saved as it was, not packed again.
    if (id) saveQkdid(*packed);
  }
  if (!id) id = generateQkdidAndSave();

  // 18 bytes are six 3-byte groups, so the Base64 text has 24 characters and no padding.
  const std::string text = QKMCUtils::NSData2Base64(*id).value_or("");
  processCache() = text;
  return text;
}

platform::Bytes QKDIDMain::generateQkdidAndSave() {
  std::lock_guard hold(platform::namedLock(kQKDIDLock));
  preInit();
  platform::Bytes id = generateQkdid();
  if (const std::optional<platform::Bytes> packed = mQkdidHelper_->pack(id)) {
    saveQkdid(*packed);
  } else {
    platform::logError(kLog, "a new device id could not be packed; it is not saved");
  }
  return id;
}

platform::Bytes QKDIDMain::generateQkdid() {
  platform::Bytes id;
  // The time is truncated to whole seconds, and only its low 32 bits are kept.
  append(id, static_cast<std::uint32_t>(static_cast<std::uint64_t>(platform::Clock::now())));
  // The result lies between 0 and 4,294,967,294; a draw of 4,294,967,295 becomes 0.
  append(id, platform::Random::uint32() % 4294967295u);
  id.push_back(3);
  id.push_back(0);
  append(id, static_cast<std::uint32_t>(QKDIDStringUtils::hashCode(uniqueGlobalDeviceIdentifier())));
  const std::optional<std::string> key =
      QKRequiredTrackerSetting(kQKSettingQkdidCheckKey, "the device id's check value is made under an empty key");
  // The check is computed over the 14 bytes built so far; an unset key gives an empty key.
  const std::string check = QKDIDBaseUtils::hmacBase64Value(id, key.value_or(""));
  append(id, static_cast<std::uint32_t>(QKDIDStringUtils::hashCode(check)));
  return id;
}

void QKDIDMain::saveQkdid(const platform::Bytes& packed) {
  std::lock_guard hold(platform::namedLock(kQKDIDLock));
  preInit();
  // Without a store, a packed id is not saved anywhere.
  if (!mDevicePersistentConfig_) return;
  mDevicePersistentConfig_->setObject(platform::Value(packed), kQKDeviceStorePackedIdKey);
  mDevicePersistentConfig_->commit();
}

bool QKDIDMain::isQkdidValid(const platform::Bytes& packed) {
  preInit();
  // `preInit` runs first because `unpackedSlot` needs the helper it makes.
  return unpackedSlot(packed).has_value();
}

std::string QKDIDMain::uniqueGlobalDeviceIdentifier() {
  std::string uuid = platform::Random::UUIDString();
  // An empty UUID text falls back to `QKDIDBaseUtils::uniqueID`.
  return uuid.empty() ? QKDIDBaseUtils::uniqueID() : uuid;
}
