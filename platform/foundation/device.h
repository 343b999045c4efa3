// Device: the phone's hardware and system facts, and its battery.
//
// The values describe the device the application runs on; here they have
// fixed defaults (a typical phone) that tests change with the setters.
// Battery changes post "UIDeviceBatteryStateDidChangeNotification" and
// "UIDeviceBatteryLevelDidChangeNotification" on the main loop while
// monitoring is enabled.
//
// Threads: any (guarded). Failure: none; an unknown level is -1.
#pragma once

#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kBatteryStateDidChangeNotification = "UIDeviceBatteryStateDidChangeNotification";
inline constexpr const char* kBatteryLevelDidChangeNotification = "UIDeviceBatteryLevelDidChangeNotification";

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };
enum class BatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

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
