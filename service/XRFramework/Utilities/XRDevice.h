// XRDevice: whether the network is reachable and over which link.
//
// One instance per process (`currentDevice()`), made at process start. It
// watches platform::NetworkMonitor::shared(), keeps the last reported status
// and posts "XRDeviceNetworkStatusNotification" (object: the instance, user
// info {"XRDeviceNetworkStatusKey": status}) asynchronously on the main loop
// after every report, also when the status did not change.
//
// Status: -1 undetermined, 0 not reachable, 1 cellular, 2 Wi-Fi; 0 until the
// monitor's first report (which arrives on the main loop).
//
// Threads: reports arrive on the main thread; the status may be read from any
// thread. Failure: none.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/foundation/network_monitor.h"

inline constexpr const char* XRDeviceNetworkStatusNotification = "XRDeviceNetworkStatusNotification";
inline constexpr const char* XRDeviceNetworkStatusKey = "XRDeviceNetworkStatusKey";

class XRDevice : public std::enable_shared_from_this<XRDevice> {
 public:
  static std::shared_ptr<XRDevice> currentDevice();

  std::int64_t currentNetworkStatus() const { return status_.load(); }
  void setCurrentNetworkStatus(std::int64_t status) { status_.store(status); }
  platform::NetworkMonitor& reachabilityManager() const { return *monitor_; }

  bool isReachable() const;     // neither 0 nor -1
  bool isNotReachable() const;  // 0
  bool isWIFI() const;          // 2
  bool isWWAN() const;          // 1

  // Posts the status notification on the main loop.
  void postNetworkStatusNotification(std::int64_t status);

  XRDevice(const XRDevice&) = delete;
  XRDevice& operator=(const XRDevice&) = delete;

 private:
  XRDevice();
  void start();
  // A report of the monitor (main thread).
  void didReport(platform::NetworkStatus status);
  std::atomic<std::int64_t> status_{0};
  platform::NetworkMonitor* monitor_;
};
