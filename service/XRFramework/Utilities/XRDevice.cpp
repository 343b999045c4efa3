/*
 * Keeps one process-wide XRDevice that mirrors the shared network monitor. start() hooks didReport
 * into the monitor, so each report on the main thread first stores the status in the atomic field,
 * then queues the status notification on the main loop. Any thread can read the last stored value.
 */
#include "service/XRFramework/Utilities/XRDevice.h"

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"

std::shared_ptr<XRDevice> XRDevice::currentDevice() {
  // Made once and kept for the whole process.
  static const std::shared_ptr<XRDevice> device = [] {
    std::shared_ptr<XRDevice> d(new XRDevice());
    d->start();
    return d;
  }();
  return device;
}

XRDevice::XRDevice() : monitor_(&platform::NetworkMonitor::shared()) {}

void XRDevice::start() {
  // start runs only after currentDevice has made the shared_ptr, because weak_from_this is empty
  // inside the constructor.
  monitor_->setReachabilityStatusChangeBlock(platform::bindWeak(weak_from_this(), &XRDevice::didReport));
  monitor_->startMonitoring();
}

void XRDevice::didReport(platform::NetworkStatus status) {
  platform::assertOnMain();
  const auto value = static_cast<std::int64_t>(status);
  setCurrentNetworkStatus(value);
  postNetworkStatusNotification(value);
}

// Both -1 (undetermined) and 0 count as unreachable, so at -1 isReachable and isNotReachable are
// both false.
bool XRDevice::isReachable() const {
  const auto s = currentNetworkStatus();
  return s != 0 && s != -1;
}
bool XRDevice::isNotReachable() const { return currentNetworkStatus() == 0; }
bool XRDevice::isWIFI() const { return currentNetworkStatus() == 2; }
bool XRDevice::isWWAN() const { return currentNetworkStatus() == 1; }

void XRDevice::postNetworkStatusNotification(std::int64_t status) {
  const void* object = this;
  platform::MainLoop::shared().post([object, status] {
    platform::NotificationCenter::defaultCenter().post(XRDeviceNetworkStatusNotification, object,
                                                       platform::Value{{XRDeviceNetworkStatusKey, status}});
  });
}

namespace {
// The instance exists from the start of the process.
[[maybe_unused]] const bool kCreatedAtStart = (XRDevice::currentDevice(), true);
}  // namespace
