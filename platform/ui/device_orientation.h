// DeviceOrientation: how the device is held, which the interface need not
// follow (its own numbering: landscape-left 3 is the interface's
// landscape-right, screen.h). Nothing here watches a device: tests and
// simulations set it; `Screen::reset` puts it back to portrait.
//
// Threads: main thread only. Failure: none.
#pragma once

namespace platform {

enum class DeviceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6
};

DeviceOrientation deviceOrientation();
void setDeviceOrientation(DeviceOrientation orientation);

}  // namespace platform
