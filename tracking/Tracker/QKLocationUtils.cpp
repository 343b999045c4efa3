/*
 * Builds the tracker's device and network text, using fixed fallbacks when a fact cannot be read.
 */
#include "tracking/Tracker/QKLocationUtils.h"

#include "platform/foundation/device.h"
#include "tracking/MiniTracker/QKMCDeviceInfo.h"

std::string QKLocationUtils::getMacAddress() const { return QKMCDeviceInfo::macAddress().value_or("-"); }

std::string QKLocationUtils::getMetaInfo() const { return platform::Device::current().machine().value_or(""); }

std::string QKLocationUtils::getGPSInfo() const { return "lot=0.0&lat=0.0"; }

std::string QKLocationUtils::getBSSID() const { return platform::Device::current().wifiBSSID().value_or("-"); }

std::string QKLocationUtils::getSSID() const { return platform::Device::current().wifiSSID().value_or("-"); }

bool QKLocationUtils::isWifi() const { return getBSSID() != "-" && getSSID() != "-"; }

std::string QKLocationUtils::getLocationInfo() const {
  // With no MAC and no Wi-Fi this gives "mac=-&lot=0.0&lat=0.0&bssid=-&ssid=-&is_wifi=false"; the
  // BSSID and SSID are read twice, once here and once inside isWifi.
  return "mac=" + getMacAddress() + "&" + getGPSInfo() + "&bssid=" + getBSSID() + "&ssid=" + getSSID() +
         "&is_wifi=" + (isWifi() ? "true" : "false");
}
