/*
 * Defines the screen profiles and the single Screen. The size, scale and idiom are read from
 * Device on every call; only the interface orientation is kept here. Both `useProfile` and
 * `setInterfaceOrientation` take the bounds before the change. They then give the new bounds to
 * every window whose frame equalled the old ones, and leave other windows alone.
 */
#include "platform/ui/screen.h"

#include <utility>

#include "platform/core/check.h"
#include "platform/ui/device_orientation.h"
#include "platform/ui/window.h"

namespace platform {

// Each profile holds a name, the portrait size in points, the scale and the idiom.
const ScreenProfile ScreenProfile::phone320x480{"phone 320x480", {320, 480}, 2, UserInterfaceIdiom::Phone};
const ScreenProfile ScreenProfile::phone320x568{"phone 320x568", {320, 568}, 2, UserInterfaceIdiom::Phone};
const ScreenProfile ScreenProfile::phone375x667{"phone 375x667", {375, 667}, 2, UserInterfaceIdiom::Phone};
const ScreenProfile ScreenProfile::phone414x736{"phone 414x736", {414, 736}, 3, UserInterfaceIdiom::Phone};
const ScreenProfile ScreenProfile::tablet768x1024{"tablet 768x1024", {768, 1024}, 2, UserInterfaceIdiom::Pad};

Screen& Screen::main() {
  static Screen* screen = new Screen();  // lives for the whole process
  return *screen;
}

void Screen::useProfile(const ScreenProfile& profile) {
  assertOnMain();
  // Taken before the device changes. Moving from 375×667 to 414×736 resizes only the windows
  // framed exactly {0, 0, 375, 667}.
  const Rect old = bounds();
  Device& device = Device::current();
  device.setScreen(profile.portraitSize.width, profile.portraitSize.height, profile.scale);
  device.setUserInterfaceIdiom(profile.idiom);
  for (Window* w : Window::allWindows()) {
    if (w->frame() == old) w->setFrame(bounds());
  }
}

Rect Screen::bounds() const {
  const Device& device = Device::current();
  double w = device.screenWidth(), h = device.screenHeight();
  // The device keeps the portrait size. In landscape, 375×667 answers {0, 0, 667, 375}.
  if (isLandscape()) std::swap(w, h);
  return Rect::make(0, 0, w, h);
}

double Screen::scale() const { return Device::current().screenScale(); }

bool Screen::isLandscape() const {
  return orientation_ == InterfaceOrientation::LandscapeLeft || orientation_ == InterfaceOrientation::LandscapeRight;
}

void Screen::setInterfaceOrientation(InterfaceOrientation orientation) {
  assertOnMain();
  // Captured under the old orientation, so the windows that filled the screen can be told apart
  // from the others.
  const Rect old = bounds();
  orientation_ = orientation;
  for (Window* w : Window::allWindows()) {
    if (w->frame() == old) w->setFrame(bounds());
  }
}

double Screen::keyboardHeight() const {
  const Device& device = Device::current();
  // The tablet is checked first: 264 in portrait, 352 in landscape.
  if (device.userInterfaceIdiom() == UserInterfaceIdiom::Pad) return isLandscape() ? 352 : 264;
  if (isLandscape()) return 162;
  // The device's width is the portrait width, so the 414-point phone gets 226 and narrower phones
  // get 216.
  return device.screenWidth() >= 414 ? 226 : 216;
}

void Screen::reset() {
  // Assigned directly, which does not resize windows the way `setInterfaceOrientation` does.
  orientation_ = InterfaceOrientation::Portrait;
  setDeviceOrientation(DeviceOrientation::Portrait);
  useProfile(ScreenProfile::phone375x667);
}

}  // namespace platform
