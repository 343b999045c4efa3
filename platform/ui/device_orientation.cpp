#include "platform/ui/device_orientation.h"

namespace platform {

namespace {
DeviceOrientation current = DeviceOrientation::Portrait;  // main thread only
}  // namespace

DeviceOrientation deviceOrientation() { return current; }
void setDeviceOrientation(DeviceOrientation orientation) { current = orientation; }

}  // namespace platform
