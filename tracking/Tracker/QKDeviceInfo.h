// QKDeviceInfo and QKDevice2: the usage tracker's description of the device
// and the application, made once when the runtime pre-initialises and read
// by the tracer for every record. The device facts (screen, radio, network
// status, MAC, generated ids) are those of the mini tracker's device fields
// (tracking/MiniTracker/QKMCDeviceInfo.h), which read them the same way.
//
// Fields (none where the device cannot say): operating system name and
// version, the device id (`mQkdid`, tracking/DeviceId/QKDevice.h, which
// answers 24 "f" when it has none), the application's short version, the
// tracker's own device id (`mImei`, the same in `mDeviceId`), the brand
// "Apple", the machine identifier (`mCpu`, `mDeviceModel`), the screen size
// in pixels ("%d*%d", longer side first), the SIM's carrier and country, the
// access ("WiFi", "2G/3G" or "Unknown") and its radio technology without
// the "CTRadioAccessTechnology" prefix ("Unknown" without one), and the
// first preferred language. The record is never refreshed.
//
// The own id lives in the device store "Zerph" under "a" (UTF-8 bytes) and
// is kept there for good: while "a" is empty it is the device id an older
// library left behind (tracking/Tracker/QKDataSyncHelper.h) unless that is
// missing or "-", else the SHA-1 (lower-case hex) of "en0"'s MAC text, else
// (no MAC) 24 Base64 characters of 16 random bytes; the new id is stored
// and the store committed. Without a device store there is no own id and no
// device id.
//
// Threads: any (the platform facts it reads are guarded).
// Ownership: the record is a value, shared read-only by the runtime.
// Failure: none; missing facts leave their fields none.
#pragma once

#include <memory>
#include <optional>
#include <string>

class QKPersistentConf;

struct QKDeviceInfo {
  std::optional<std::string> mOsName;
  std::optional<std::string> mQkdid;
  std::optional<std::string> mAppVersion;
  std::optional<std::string> mImei;
  std::optional<std::string> mImsi;
  std::optional<std::string> mBrand;
  std::optional<std::string> mCpu;
  std::optional<std::string> mDeviceId;
  std::optional<std::string> mDeviceModel;
  std::optional<std::string> mResolution;
  std::optional<std::string> mCarrier;
  std::optional<std::string> mAccess;
  std::optional<std::string> mAccessSubType;
  std::optional<std::string> mCountry;
  std::optional<std::string> mLanguage;
  std::optional<std::string> mOsVersion;
};

class QKDevice2 {
 public:
  // A new record; `deviceStore` is the device store "Zerph" (or none).
  static std::shared_ptr<const QKDeviceInfo> getDevice(const std::shared_ptr<QKPersistentConf>& deviceStore);
};
