/*
 * Gathers the device and application facts the mini tracker sends and turns them into a
 * dictionary. The constructor reads most facts once into a `Fields` snapshot behind the object's
 * guard. Afterwards only `setMAppVersion` changes that snapshot. `deviceInfo` combines the
 * snapshot with the network access and subtype, which it queries again on every call. The static
 * helpers each ask the platform layer and fall back to "-" or "Unknown" when a fact is missing.
 * `imei` keeps one install id in user defaults. The network status comes from the reachability
 * flags together with the "en0" interface.
 */
#include "tracking/MiniTracker/QKMCDeviceInfo.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/telephony.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/format.h"
#include "platform/text/locale.h"
#include "tracking/DeviceId/QKDIDUtils.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

// Both an absent text and an empty one give "-", so a field never holds an empty string through
// this path.
std::string orDash(const std::optional<std::string>& text) { return text && !text->empty() ? *text : "-"; }

}  // namespace

QKMCDeviceInfo::QKMCDeviceInfo() {
  const platform::Value version = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  const std::vector<std::string> languages = platform::Locale::preferredLanguages();
  // This is the only place most fields are set; a `languages` list whose first entry is empty
  // still gives "-" through `orDash`.
  fields_.set(Fields{
      .mOsName = "m",
      .mQkdid = qkdid(),
      .mAppVersion = version.isText() && !version.text().empty() ? version.text() : "-",
      .mImei = imei(),
      .mImsi = "-",
      .mBrand = "Apple",
      .mDeviceModel = orDash(platform()),
      .mResolution = resolution(),
      .mLanguage = languages.empty() ? "-" : orDash(languages.front()),
      .mOsVersion = orDash(platform::Device::current().systemVersion()),
      .mCarrier = getCarrier(),
  });
}

platform::Dict QKMCDeviceInfo::deviceInfo() const {
  // `fields()` returns by value, so `f` is a local snapshot and a concurrent `setMAppVersion`
  // cannot change this dictionary halfway through.
  const Fields f = fields();
  // Order here is only the order of insertion; ACCESS and ACCESS_SUBTYPE are the two values read
  // live rather than taken from the snapshot.
  const std::pair<const char*, std::string> entries[] = {
      {"OS", f.mOsName},
      {"QKDID", f.mQkdid},
      {"APPVERSION", f.mAppVersion},
      {"IMEI", f.mImei},
      {"IMSI", f.mImsi},
      {"BRAND", f.mBrand},
      {"DEVICE_MODEL", f.mDeviceModel},
      {"RESOLUTION", f.mResolution},
      {"LANGUAGE", f.mLanguage},
      {"ACCESS", netWorkAccess()},
      {"ACCESS_SUBTYPE", getNetworkSubType()},
      {"CARRIER", f.mCarrier},
      {"OSVERSION", f.mOsVersion},
  };
  platform::Dict info;
  for (const auto& [key, value] : entries) {
    // Empty values are left out, e.g. a radio technology that is exactly the prefix gives an empty
    // subtype and no ACCESS_SUBTYPE key.
    if (!value.empty()) info.emplace(key, platform::Value(value));
  }
  return info;
}

std::string QKMCDeviceInfo::qkdid() {
  const std::string id = QKDevice::qkdid();
  // The fallback keeps the 24-character length that callers and tests expect of the id.
  return id.empty() ? std::string(24, 'b') : id;
}

std::string QKMCDeviceInfo::imei() {
  static std::mutex mu;  // one new install id, however many callers
  std::lock_guard lock(mu);
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  const platform::Value stored = defaults.objectForKey(kQKMCInstallIdKey);
  // Stored bytes are turned back into text unchanged; empty stored bytes count as no id and a new
  // one is made and overwrites them.
  if (stored.isBytes() && !stored.bytes().empty()) return std::string(stored.bytes().begin(), stored.bytes().end());
  const std::string id = uniqueGlobalDeviceIdentifier();
  defaults.setObject(kQKMCInstallIdKey, platform::Value(platform::Bytes(id.begin(), id.end())));
  // Flushing right away lets the id survive a restart; a reload of the defaults then returns the
  // same bytes.
  defaults.synchronize();
  return id;
}

std::optional<std::string> QKMCDeviceInfo::platform() { return platform::Device::current().machine(); }
std::optional<std::string> QKMCDeviceInfo::cpu() { return platform(); }

// Example: 414.7 by 736.9 points at scale 3 truncates to 736 and 414, times 3 gives "2208*1242"; a
// scale of 0 or less leaves the points, so 320 by 480 gives "480*320".
std::string QKMCDeviceInfo::resolution() {
  const platform::Device& device = platform::Device::current();
  const double scale = device.screenScale();
  auto pixels = [scale](double points) {
    double side = std::trunc(points);
    if (scale > 0) side = std::trunc(side * scale);
    return static_cast<int>(side);
  };
  const double width = device.screenWidth(), height = device.screenHeight();
  // Longer side first, so the result does not depend on orientation.
  return platform::stringWithFormat("%d*%d", pixels(std::max(width, height)), pixels(std::min(width, height)));
}

std::string QKMCDeviceInfo::getCarrier() { return orDash(platform::TelephonyNetworkInfo::shared().carrierName()); }

std::string QKMCDeviceInfo::getNetworkSubType() {
  const std::optional<std::string> technology = platform::TelephonyNetworkInfo::shared().currentRadioAccessTechnology();
  if (!technology) return "Unknown";
  const std::string_view prefix = platform::kRadioAccessTechnologyPrefix;
  // A text that is exactly the prefix also passes the length check and yields an empty subtype; a
  // text without the prefix is returned whole.
  if (technology->starts_with(prefix) && technology->size() > 22) return technology->substr(prefix.size());
  return *technology;
}

std::string QKMCDeviceInfo::netWorkAccess() {
  switch (networkStatus()) {
    case 1:
      return "2G/3G";
    case 2:
      return "WiFi";
    default:
      return "Unknown";
  }
}

// Returns 0 (unknown), 1 (mobile network) or 2 (Wi-Fi). Absent flags, a missing reachable flag or
// a connection-required flag all give 0 before the WWAN flag is looked at.
int QKMCDeviceInfo::networkStatus() {
  const std::optional<std::uint32_t> flags = reachabilityFlags();
  if (!flags || !(*flags & platform::kReachabilityReachable) || (*flags & platform::kReachabilityConnectionRequired)) {
    return 0;
  }
  if (*flags & platform::kReachabilityIsWWAN) return 1;
  // Reachable without the WWAN flag still counts as Wi-Fi only when "en0" has an IPv4 address and
  // is no loopback.
  for (const platform::NetworkInterface& i : platform::Device::current().networkInterfaces()) {
    if (i.name == "en0" && i.ipv4Address && !i.loopback) return 2;
  }
  return 0;
}

std::optional<std::uint32_t> QKMCDeviceInfo::reachabilityFlags() {
  return platform::NetworkMonitor::shared().reachabilityFlags();
}

bool QKMCDeviceInfo::isReachableViaWifi() { return networkStatus() == 2; }

std::optional<std::string> QKMCDeviceInfo::macAddress() {
  for (const platform::NetworkInterface& i : platform::Device::current().networkInterfaces()) {
    if (i.name != "en0" || !i.linkLayerAddress) continue;
    const auto& a = *i.linkLayerAddress;
    // Only the first "en0" entry that has a link-layer address is used; its first six bytes become
    // upper-case hex pairs, e.g. "AA:BB:CC:0D:0E:0F".
    return platform::stringWithFormat("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  return std::nullopt;
}

std::string QKMCDeviceInfo::uniqueGlobalDeviceIdentifier() {
  // Without a hardware address, or when hashing gives nothing, the id comes from `getUniqueID`.
  if (const std::optional<std::string> address = macAddress()) {
    if (std::optional<std::string> digest = QKMCUtils::sha1ForString(*address)) return *digest;
  }
  return getUniqueID();
}

std::string QKMCDeviceInfo::getUniqueID() { return QKDIDBaseUtils::uniqueID(); }
