// Device: the phone's hardware and system facts, its network interfaces and
// current Wi-Fi network, and its battery.
//
// The values describe the device the application runs on; here they have
// fixed defaults (a typical phone on Wi-Fi) that tests change with the
// setters. The machine identifier is the kernel's "hw.machine" value; the
// network interfaces are what the system's interface list reports (name,
// IPv4 address, loopback flag, link-layer address), "en0" being Wi-Fi; the
// current Wi-Fi network of "en0" has a BSSID and an SSID, each of which may
// be missing.
// Battery changes post "UIDeviceBatteryStateDidChangeNotification" and
// "UIDeviceBatteryLevelDidChangeNotification" on the main loop while
// monitoring is enabled.
//
// Threads: any (guarded). Failure: none; an unknown level is -1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kBatteryStateDidChangeNotification = "UIDeviceBatteryStateDidChangeNotification";
inline constexpr const char* kBatteryLevelDidChangeNotification = "UIDeviceBatteryLevelDidChangeNotification";

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };
enum class BatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

struct NetworkInterface {
  std::string name;                      // "en0", "lo0", "pdp_ip0"
  std::optional<std::string> ipv4Address;  // dotted text; none without one
  bool loopback = false;
  std::optional<std::array<std::uint8_t, 6>> linkLayerAddress;
};

class Device {
 public:
  static Device& current();

  std::string model() const;          // "Phone"
  std::string systemName() const;     // "PhoneOS"
  std::string systemVersion() const;  // "8.1"
  UserInterfaceIdiom userInterfaceIdiom() const;
  // Identifier for vendor as upper-case UUID text; none when the platform has none.
  std::optional<std::string> identifierForVendor() const;
  double screenScale() const;  // 2.0
  double screenWidth() const;  // points
  double screenHeight() const;
  // "hw.machine" ("Phone8,1"); none when it cannot be read.
  std::optional<std::string> machine() const;
  bool isMultitaskingSupported() const;  // true
  // The answer of the jailbreak test: false.
  bool isJailbroken() const;
  // "lo0" (127.0.0.1) and "en0" (an IPv4 address and a link-layer address).
  std::vector<NetworkInterface> networkInterfaces() const;
  // The current Wi-Fi network of "en0"; none when the phone is on none.
  std::optional<std::string> wifiBSSID() const;
  std::optional<std::string> wifiSSID() const;

  bool isBatteryMonitoringEnabled() const;
  void setBatteryMonitoringEnabled(bool enabled);
  // Unknown / -1 while monitoring is off, as on the phone.
  BatteryState batteryState() const;
  float batteryLevel() const;

  // Test and simulation setters.
  void setModel(std::string);
  void setSystem(std::string name, std::string version);
  void setUserInterfaceIdiom(UserInterfaceIdiom);
  void setIdentifierForVendor(std::optional<std::string>);
  void setScreen(double width, double height, double scale);
  void setMachine(std::optional<std::string> machine);
  void setMultitaskingSupported(bool supported);
  void setJailbroken(bool jailbroken);
  void setNetworkInterfaces(std::vector<NetworkInterface> interfaces);
  void setWiFiNetwork(std::optional<std::string> bssid, std::optional<std::string> ssid);
  void setBattery(BatteryState state, float level);
  // Back to the defaults.
  void reset();

 private:
  Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
