/*
 * Builds a fresh device record each call: QKDevice2::getDevice fills a QKDeviceInfo from the
 * current device, the main bundle, telephony, locale and the mini tracker's device helpers. Only
 * when a device store is given are the own id and mQkdid set: the own id is read from the store
 * or, if absent, chosen by newOwnId and then written and committed. The record is returned shared
 * and const, and nothing here keeps it.
 */
#include "tracking/Tracker/QKDeviceInfo.h"

#include "platform/core/value.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/telephony.h"
#include "platform/text/locale.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/MiniTracker/QKMCDeviceInfo.h"
#include "tracking/Store/QKPersistentConf.h"
#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKDataSyncHelper.h"

namespace {

// Only a text value counts, so a missing or non-text bundle entry leaves the field none.
std::optional<std::string> textOrNone(const platform::Value& v) {
  return v.isText() ? std::optional<std::string>(v.text()) : std::nullopt;
}

// The tracker's own id kept in the device store; none while "a" is empty.
std::optional<std::string> storedOwnId(const QKPersistentConf& store) {
  const auto stored = store.objectForKey(kQKDeviceStoreTrackerIdKey);
  // Empty bytes count as absent, so an emptied "a" gets a new id on the next call.
  if (stored && stored->isBytes() && !stored->bytes().empty())
    return std::string(stored->bytes().begin(), stored->bytes().end());
  return std::nullopt;
}

// A new own id: the older library's device id, else one of this device's.
std::string newOwnId() {
  const auto legacy = QKDataSyncHelper::syncDeviceInfo();
  // An empty or "-" legacy id counts as none and falls through to the device's own identifier.
  if (legacy && legacy->deviceId && !legacy->deviceId->empty() && *legacy->deviceId != "-") return *legacy->deviceId;
  return QKMCDeviceInfo::uniqueGlobalDeviceIdentifier();
}

}  // namespace

std::shared_ptr<const QKDeviceInfo> QKDevice2::getDevice(const std::shared_ptr<QKPersistentConf>& deviceStore) {
  auto& device = platform::Device::current();
  auto info = std::make_shared<QKDeviceInfo>();
  info->mOsName = device.systemName();
  info->mBrand = "Apple";
  if (deviceStore) {
    info->mImei = storedOwnId(*deviceStore);
    // Taken before newOwnId fills mImei, so only a newly chosen id is written; a stored id leaves
    // the store file untouched.
    const bool isNew = !info->mImei;
    if (isNew) info->mImei = newOwnId();
    info->mQkdid = QKDevice::qkdid();
    if (isNew) {
      deviceStore->setObject(platform::Bytes(info->mImei->begin(), info->mImei->end()), kQKDeviceStoreTrackerIdKey);
      deviceStore->commit();
    }
  }
  // Copied after the store branch, so without a store both ids stay none.
  info->mDeviceId = info->mImei;
  info->mResolution = QKMCDeviceInfo::resolution();
  info->mAppVersion = textOrNone(platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString"));
  info->mOsVersion = device.systemVersion();
  info->mDeviceModel = QKMCDeviceInfo::platform();

  auto& telephony = platform::TelephonyNetworkInfo::shared();
  // Country is read only when a carrier name exists, so without a carrier both stay none.
  if (auto carrier = telephony.carrierName()) {
    info->mCarrier = carrier;
    info->mCountry = telephony.isoCountryCode();
  }

  info->mAccess = QKMCDeviceInfo::netWorkAccess();
  info->mAccessSubType = QKMCDeviceInfo::getNetworkSubType();

  const auto languages = platform::Locale::preferredLanguages();
  if (!languages.empty()) info->mLanguage = languages.front();
  // mDeviceModel takes platform() as it comes, while mCpu is assigned only when platform() yields
  // a value.
  if (auto machine = QKMCDeviceInfo::platform()) info->mCpu = machine;
  return info;
}
