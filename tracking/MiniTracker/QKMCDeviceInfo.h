// QKMCDeviceInfo: the device and application fields that go into every log
// record of the mini tracker and into its signed URLs.
//
// Eleven texts, read once when the object is made (`Fields`):
//   mOsName "m"; mQkdid the device id (QKDevice::qkdid, else 24 times "b");
//   mAppVersion the bundle's "CFBundleShortVersionString" (else "-"); mImei
//   the install id (below); mImsi "-"; mBrand "Apple"; mDeviceModel the
//   machine model (else "-"); mResolution the screen in pixels, "%d*%d" with
//   the longer side first (each side truncated, times the scale when it is
//   positive, truncated again); mLanguage the first preferred language (else
//   "-"); mOsVersion the system version (else "-"); mCarrier the SIM
//   provider's carrier name (else "-").
// `deviceInfo` gives them keyed by the record's field names ("OS", "QKDID",
// "APPVERSION", "IMEI", "IMSI", "BRAND", "DEVICE_MODEL", "RESOLUTION",
// "LANGUAGE", "CARRIER", "OSVERSION") with "ACCESS" and "ACCESS_SUBTYPE"
// computed at each call; an absent or empty value leaves its key out.
//
// Install id (`imei`): the user-defaults bytes under "_qkmc_imei_" read as
// UTF-8 when there are some; else a new one, stored there as UTF-8 bytes and
// flushed: the lower-case hex SHA-1 of the Wi-Fi ("en0") hardware address
// written "%02X:%02X:%02X:%02X:%02X:%02X", or, without one, the Base64 text
// of 16 random bytes (24 characters).
// Network access (`netWorkAccess`): "2G/3G" for status 1, "WiFi" for 2,
// "Unknown" otherwise, where `networkStatus` reads the reachability flags of
// the zero address: not reachable without a connection required gives 0,
// the mobile-network flag 1, otherwise 2 when "en0" has an IPv4 address and
// is no loopback, else 0. The subtype (`getNetworkSubType`) is the radio
// access technology without its "CTRadioAccessTechnology" prefix, "Unknown"
// when there is none.
//
// Threads: any; the fields are read and written under the object's lock.
// Failure: none; missing facts give the fallbacks above.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/value.h"

inline constexpr const char* kQKMCInstallIdKey = "_qkmc_imei_";

class QKMCDeviceInfo {
 public:
  struct Fields {
    std::string mOsName;
    std::string mQkdid;
    std::string mAppVersion;
    std::string mImei;
    std::string mImsi;
    std::string mBrand;
    std::string mDeviceModel;
    std::string mResolution;
    std::string mLanguage;
    std::string mOsVersion;
    std::string mCarrier;
  };

  QKMCDeviceInfo();

  Fields fields() const { return fields_.get(); }
  // The mini tracker's app-version setter writes here.
  void setMAppVersion(std::string version) { fields_.lock()->mAppVersion = std::move(version); }
  platform::Dict deviceInfo() const;

  static std::string qkdid();
  static std::string imei();
  static std::optional<std::string> platform();
  // The machine model, as `platform`.
  static std::optional<std::string> cpu();
  static std::string resolution();
  static std::string getCarrier();
  static std::string getNetworkSubType();
  static std::string netWorkAccess();
  static int networkStatus();
  static std::optional<std::uint32_t> reachabilityFlags();
  static bool isReachableViaWifi();
  static std::optional<std::string> macAddress();
  static std::string uniqueGlobalDeviceIdentifier();
  static std::string getUniqueID();

 private:
  platform::Guarded<Fields> fields_;
};
