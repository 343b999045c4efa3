// DeviceOrientation: how the device is held, which the interface need not
// follow (its own numbering: landscape-left 3 is the interface's
// landscape-right, screen.h). Nothing here watches a device: tests and
// simulations set it; `Screen::reset` puts it back to portrait. A change of
// the value posts kDeviceOrientationDidChangeNotification on the default
// notification centre (no object, no user info), within the call; setting
// the value it already has posts nothing.
//
// Threads: main thread only. Failure: none.
#pragma once

namespace platform {

inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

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
