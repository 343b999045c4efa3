/*
 * Keeps the process-wide status bar state: the hidden flag, the style and the animation of the
 * last change. In view-controller-based mode, only setNeedsAppearanceUpdate changes that state, by
 * asking the key window's appearance source. Otherwise, only setHidden and setStyle change it.
 * frame and height follow from the hidden flag alone.
 */
#include "platform/ui/status_bar.h"

#include "platform/core/check.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform {

StatusBar& StatusBar::shared() {
  // Allocated once and never deleted, so it stays usable during static destruction at exit.
  static StatusBar* bar = new StatusBar();  // lives for the whole process
  return *bar;
}

void StatusBar::setViewControllerBasedAppearance(bool on) {
  assertOnMain();
  viewControllerBased_ = on;
  // Switching on re-reads the source at once; switching off leaves the current hidden state and
  // style as they are.
  if (on) setNeedsAppearanceUpdate();
}

void StatusBar::setHidden(bool hidden, StatusBarAnimation animation) {
  assertOnMain();
  if (viewControllerBased_) return;
  hidden_ = hidden;
  lastAnimation_ = animation;
}

void StatusBar::setStyle(StatusBarStyle style, bool animated) {
  assertOnMain();
  if (viewControllerBased_) return;
  style_ = style;
  lastAnimation_ = animated ? StatusBarAnimation::Fade : StatusBarAnimation::None;
}

void StatusBar::setNeedsAppearanceUpdate() {
  assertOnMain();
  if (!viewControllerBased_) return;
  Window* key = Window::keyWindow();
  auto source = key ? key->statusBarAppearanceSource() : nullptr;
  // No key window, or no source on it, leaves every field unchanged.
  if (!source) return;
  const bool hidden = source->prefersStatusBarHidden();
  const StatusBarStyle style = source->preferredStatusBarStyle();
  if (hidden == hidden_ && style == style_) return;
  // Only a change of hidden state takes the source's animation; a style-only change, e.g. Default
  // to LightContent while shown, records None.
  lastAnimation_ = hidden != hidden_ ? source->preferredStatusBarUpdateAnimation() : StatusBarAnimation::None;
  hidden_ = hidden;
  style_ = style;
}

Rect StatusBar::frame() const {
  if (hidden_) return Rect::make(0, 0, 0, 0);
  return Rect::make(0, 0, Screen::main().bounds().size.width, kStatusBarHeight);
}

void StatusBar::reset() {
  viewControllerBased_ = true;
  hidden_ = false;
  style_ = StatusBarStyle::Default;
  lastAnimation_ = StatusBarAnimation::None;
}

}  // namespace platform
