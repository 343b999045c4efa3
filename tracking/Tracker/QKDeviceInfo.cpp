#include "tracking/Tracker/QKDeviceInfo.h"

#include <cmath>

#include "platform/core/value.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/telephony.h"
#include "platform/text/locale.h"
#include "platform/text/format.h"
#include "platform/core/random.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/Store/QKPersistentConf.h"
#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKDataSyncHelper.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

constexpr std::uint32_t kCellularFlag = 0x40000;

std::optional<std::string> textOrNone(const platform::Value& v) {
  return v.isText() ? std::optional<std::string>(v.text()) : std::nullopt;
}

// The tracker's own id kept in the device store; none while "a" is empty.
std::optional<std::string> storedOwnId(const QKPersistentConf& store) {
  const auto stored = store.objectForKey(kQKDeviceStoreTrackerIdKey);
  if (stored && stored->isBytes() && !stored->bytes().empty())
    return std::string(stored->bytes().begin(), stored->bytes().end());
  return std::nullopt;
}

// A new own id: the older library's device id, else one of this device's.
std::string newOwnId() {
  const auto legacy = QKDataSyncHelper::syncDeviceInfo();
  if (legacy && legacy->deviceId && !legacy->deviceId->empty() && *legacy->deviceId != "-") return *legacy->deviceId;
  return QKDevice2::uniqueGlobalDeviceIdentifier();
}

}  // namespace

std::shared_ptr<const QKDeviceInfo> QKDevice2::getDevice(const std::shared_ptr<QKPersistentConf>& deviceStore) {
  auto& device = platform::Device::current();
  auto info = std::make_shared<QKDeviceInfo>();
  info->mOsName = device.systemName();
  info->mBrand = "Apple";
  if (deviceStore) {
    info->mImei = storedOwnId(*deviceStore);
    const bool isNew = !info->mImei;
    if (isNew) info->mImei = newOwnId();
    info->mQkdid = QKDevice::qkdid();
    if (isNew) {
      deviceStore->setObject(platform::Bytes(info->mImei->begin(), info->mImei->end()), kQKDeviceStoreTrackerIdKey);
      deviceStore->commit();
    }
  }
  info->mDeviceId = info->mImei;
  info->mResolution = resolution();
  info->mAppVersion = textOrNone(platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString"));
  info->mOsVersion = device.systemVersion();
  info->mDeviceModel = platform();

  auto& telephony = platform::TelephonyNetworkInfo::shared();
  if (auto carrier = telephony.carrierName()) {
    info->mCarrier = carrier;
    info->mCountry = telephony.isoCountryCode();
  }

  switch (QKTelephony::networkStatus()) {
    case 2: info->mAccess = "WiFi"; break;
    case 1: info->mAccess = "2G/3G"; break;
    default: info->mAccess = "Unknown"; break;
  }
  info->mAccessSubType = getNetworkSubType();

  const auto languages = platform::Locale::preferredLanguages();
  if (!languages.empty()) info->mLanguage = languages.front();
  if (auto machine = getMachineInfo()) info->mCpu = machine;
  return info;
}

std::string QKDevice2::resolution() {
  auto& device = platform::Device::current();
  double width = device.screenWidth();
  double height = device.screenHeight();
  const double scale = device.screenScale();
  if (width < height) std::swap(width, height);
  auto pixels = [scale](double points) {
    auto value = static_cast<int>(points);
    if (scale > 0) value = static_cast<int>(value * scale);
    return value;
  };
  return std::to_string(pixels(width)) + "*" + std::to_string(pixels(height));
}

std::optional<std::string> QKDevice2::platform() { return platform::Device::current().machine(); }

std::string QKDevice2::getNetworkSubType() {
  const auto technology = platform::TelephonyNetworkInfo::shared().currentRadioAccessTechnology();
  if (!technology) return "Unknown";
  const std::string prefix = platform::kRadioAccessTechnologyPrefix;
  if (technology->starts_with(prefix) && technology->size() > prefix.size() - 1)
    return technology->substr(prefix.size());
  return *technology;
}

std::optional<std::string> QKDevice2::macAddress() {
  for (const auto& interface : platform::Device::current().networkInterfaces()) {
    if (interface.name != "en0" || !interface.linkLayerAddress) continue;
    const auto& a = *interface.linkLayerAddress;
    return platform::stringWithFormat("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  return std::nullopt;
}

std::string QKDevice2::uniqueGlobalDeviceIdentifier() {
  const auto mac = macAddress();
  const auto digest = mac ? QKStringUtils::sha1ForString(*mac) : std::nullopt;
  return digest ? *digest : getUniqueID();
}

std::string QKDevice2::getUniqueID() {
  platform::Bytes bytes;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t number = platform::Random::uint32() % 4294967295u;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&number);
    bytes.insert(bytes.end(), raw, raw + sizeof number);
  }
  return QKTypeConvert::NSData2Base64(bytes).value_or("");
}

std::uint32_t QKTelephony::reachabilityFlags() {
  return platform::NetworkMonitor::shared().reachabilityFlags().value_or(0);
}

bool QKTelephony::isReachableViaWifi() {
  for (const auto& interface : platform::Device::current().networkInterfaces())
    if (interface.name == "en0" && !interface.loopback && interface.ipv4Address) return true;
  return false;
}

int QKTelephony::networkStatus() {
  const std::uint32_t flags = reachabilityFlags();
  if ((flags & (platform::kReachabilityReachable | platform::kReachabilityConnectionRequired)) !=
      platform::kReachabilityReachable)
    return 0;
  if (flags & kCellularFlag) return 1;
  return isReachableViaWifi() ? 2 : 0;
}
