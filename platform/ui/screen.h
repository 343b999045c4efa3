// Screen: the main screen of the device the model runs as: its size and
// scale (one of the profiles of the phones and the tablet the screens were
// made for), and the interface orientation.
//
// The size, scale and idiom are the device's facts (platform::Device, the
// one store of them): `useProfile` writes them there. `bounds` follow the
// interface orientation (width and height swap in landscape, as on system 8);
// turning the orientation resizes every window that filled the screen.
// `interfaceOrientation` is also the status bar's orientation.
//
// The keyboard's height by profile: 216 points in portrait on phones 320 and
// 375 points wide, 226 on the 414-point phone, 162 in landscape on phones;
// 264 in portrait and 352 in landscape on the tablet.
//
// Threads: main thread only. Failure: none.
#pragma once

#include <string>

#include "platform/foundation/device.h"
#include "platform/ui/geometry.h"

namespace platform {

enum class InterfaceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4
};

// The orientations a view controller or the application supports, as a mask
// of bits (1 << orientation): portrait 2, upside down 4, landscape right 8,
// landscape left 16.
using InterfaceOrientationMask = unsigned;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortrait = 1u << 1;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscape =
    kInterfaceOrientationMaskLandscapeLeft | kInterfaceOrientationMaskLandscapeRight;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskAll =
    kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskPortraitUpsideDown | kInterfaceOrientationMaskLandscape;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskAllButUpsideDown =
    kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskLandscape;

inline constexpr InterfaceOrientationMask maskOf(InterfaceOrientation orientation) {
  return 1u << static_cast<unsigned>(orientation);
}

struct ScreenProfile {
  const char* name;
  Size portraitSize;
  double scale;
  UserInterfaceIdiom idiom;

  static const ScreenProfile phone320x480;
  static const ScreenProfile phone320x568;
  static const ScreenProfile phone375x667;
  static const ScreenProfile phone414x736;
  static const ScreenProfile tablet768x1024;
};

class Screen {
 public:
  static Screen& main();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void useProfile(const ScreenProfile& profile);
  Rect bounds() const;
  double scale() const;
  InterfaceOrientation interfaceOrientation() const { return orientation_; }
  void setInterfaceOrientation(InterfaceOrientation orientation);
  bool isLandscape() const;
  // The keyboard's height for this screen in the current orientation.
  double keyboardHeight() const;

  // Back to the device's default profile (phone375x667) in portrait.
  void reset();

 private:
  Screen() = default;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

}  // namespace platform
