/*
 * Implements the keyboard watcher: start turns each non-empty handler into a notification-centre
 * observation, and the static helpers read a notification's end frame, pick a fallback keyboard
 * size per phone class and set a scroll view's bottom insets.
 */
#include "print/Utilities/GLWKeyboardWatcher.h"

#include "platform/ui/keyboard.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "print/Utilities/GLWUIUtils.h"

// Old observations are dropped first, so a second start replaces the first; empty handlers are
// skipped, and each kept handler is moved into its observer, which passes on only the user info.
void GLWKeyboardWatcher::start(Handlers handlers) {
  observations_.clear();
  auto& center = platform::NotificationCenter::defaultCenter();
  const std::pair<const char*, Handler*> heard[] = {{platform::kKeyboardWillShowNotification, &handlers.willShow},
                                                    {platform::kKeyboardDidShowNotification, &handlers.didShow},
                                                    {platform::kKeyboardWillHideNotification, &handlers.willHide},
                                                    {platform::kKeyboardDidHideNotification, &handlers.didHide}};
  for (const auto& [name, handler] : heard) {
    if (!*handler) continue;
    observations_.push_back(center.addObserver(
        name, nullptr, nullptr,
        [handle = std::move(*handler)](const platform::Notification& n) { handle(n.userInfo); }));
  }
}

std::optional<platform::Size> GLWKeyboardWatcher::endFrameSize(const platform::Value& userInfo,
                                                               const platform::View& view) {
  const platform::Value* end = userInfo.find(platform::kKeyboardFrameEndUserInfoKey);
  auto frame = end ? platform::rectFromValue(*end) : std::nullopt;
  if (!frame) return std::nullopt;
  // On phones the frame is used as given; on a tablet it is converted only when a first window
  // exists.
  if (GLWUIUtils::isTablet())
    if (auto windows = platform::Window::windows(); !windows.empty() && windows.front())
      frame = view.convertRectFromView(*frame, windows.front());
  return frame->size;
}

platform::Size GLWKeyboardWatcher::defaultSize() {
  if (GLWUIUtils::isIphone6()) return {375, 305};
  if (GLWUIUtils::isIphone6Plus()) return {414, 337};
  return {320, 260};
}

void GLWKeyboardWatcher::setBottomInsets(platform::ScrollView& scrollView, double height) {
  const platform::EdgeInsets insets{0, 0, height, 0};
  scrollView.setContentInset(insets);
  scrollView.setScrollIndicatorInsets(insets);
}
