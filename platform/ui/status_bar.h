// StatusBar: the bar at the top of the screen, as the screens ask and set it.
//
// With view-controller-based appearance (the platform's default) the bar
// takes its style and hidden state from the key window's appearance source
// (the root view controller, see Window::setStatusBarAppearanceSource) when
// `setNeedsAppearanceUpdate` is called or the key window changes; the
// application-level setters (`setHidden`, `setStyle`) then change nothing, as
// on the platform. Without it, those setters decide.
//
// The bar is 20 points high, or 0 while hidden; `frame` spans the screen's
// width at the top. Each change is recorded with its animation
// (`lastAnimation`: none, fade or slide), which tests read.
//
// Threads: main thread only. Failure: none.
#pragma once

#include "platform/ui/geometry.h"

namespace platform {

enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

inline constexpr double kStatusBarHeight = 20;

// What the root view controller answers about the status bar.
class StatusBarAppearanceSource {
 public:
  virtual ~StatusBarAppearanceSource() = default;
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual StatusBarAnimation preferredStatusBarUpdateAnimation() const { return StatusBarAnimation::Fade; }
};

class StatusBar {
 public:
  static StatusBar& shared();
  StatusBar(const StatusBar&) = delete;
  StatusBar& operator=(const StatusBar&) = delete;

  bool isViewControllerBasedAppearance() const { return viewControllerBased_; }
  void setViewControllerBasedAppearance(bool on);

  bool isHidden() const { return hidden_; }
  StatusBarStyle style() const { return style_; }
  void setHidden(bool hidden, StatusBarAnimation animation);
  void setStyle(StatusBarStyle style, bool animated);
  // View-controller-based appearance: asks the key window's source again.
  void setNeedsAppearanceUpdate();

  double height() const { return hidden_ ? 0 : kStatusBarHeight; }
  Rect frame() const;
  StatusBarAnimation lastAnimation() const { return lastAnimation_; }

  // Back to shown, default style, view-controller based.
  void reset();

 private:
  StatusBar() = default;

  bool viewControllerBased_ = true;
  bool hidden_ = false;
  StatusBarStyle style_ = StatusBarStyle::Default;
  StatusBarAnimation lastAnimation_ = StatusBarAnimation::None;
};

}  // namespace platform
