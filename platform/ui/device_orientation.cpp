/*
 * Holds the device orientation in one main-thread value, portrait at start, which the setter
 * changes.
 */
#include "platform/ui/device_orientation.h"

#include "platform/core/notification_center.h"

namespace platform {

namespace {
DeviceOrientation current = DeviceOrientation::Portrait;  // main thread only
}  // namespace

DeviceOrientation deviceOrientation() { return current; }
void setDeviceOrientation(DeviceOrientation orientation) {
  // Setting the same value returns before posting anything.
  if (orientation == current) return;
  current = orientation;
  NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
}

}  // namespace platform
