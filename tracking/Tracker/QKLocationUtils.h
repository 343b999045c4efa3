// QKLocationUtils: the device's network and place facts as the usage tracker
// words them. The runtime keeps one; nothing queries it yet.
//
//   getMacAddress  "en0"'s link-layer address, "%02X:%02X:%02X:%02X:%02X:%02X", or "-"
//   getMetaInfo    the machine identifier ("" when it cannot be read)
//   getGPSInfo     "lot=%f&lat=%f"; this platform has no location service, so
//                  always "lot=0.0&lat=0.0", the answer on failure
//   getBSSID, getSSID   the current Wi-Fi network of "en0", or "-"
//   isWifi         both of those known
//   getLocationInfo     "mac=..&<gps>&bssid=..&ssid=..&is_wifi=true|false"
//
// Threads: any. Ownership: values. Failure: the fallbacks above.
#pragma once

#include <string>

class QKLocationUtils {
 public:
  std::string getMacAddress() const;
  std::string getMetaInfo() const;
  std::string getGPSInfo() const;
  std::string getBSSID() const;
  std::string getSSID() const;
  bool isWifi() const;
  std::string getLocationInfo() const;
};
