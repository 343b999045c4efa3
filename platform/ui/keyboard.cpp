#include "platform/ui/keyboard.h"

#include "platform/core/notification_center.h"
#include "platform/ui/durations.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_internal.h"

namespace platform {

namespace {
constexpr int kKeyboardAnimationCurve = 7;
}

Keyboard& Keyboard::shared() {
  static Keyboard* keyboard = new Keyboard();  // lives for the whole process
  return *keyboard;
}

Rect Keyboard::frameWhen(bool up) const {
  const Rect screen = Screen::main().bounds();
  const double h = Screen::main().keyboardHeight();
  return Rect::make(0, up ? screen.size.height - h : screen.size.height, screen.size.width, h);
}

Rect Keyboard::frame() const { return frameWhen(visible_); }

void Keyboard::firstResponderChanged(bool wantsKeyboard) {
  if (wantsKeyboard == visible_) return;
  visible_ = wantsKeyboard;
  Dict info{{kKeyboardFrameBeginUserInfoKey, rectValue(frameWhen(!visible_))},
            {kKeyboardFrameEndUserInfoKey, rectValue(frameWhen(visible_))},
            {kKeyboardAnimationDurationUserInfoKey, kKeyboardAnimationDuration},
            {kKeyboardAnimationCurveUserInfoKey, kKeyboardAnimationCurve}};
  auto& center = NotificationCenter::defaultCenter();
  center.post(visible_ ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr, info);
  ui_internal::runOnMainAfter(kKeyboardAnimationDuration, [up = visible_, info] {
    NotificationCenter::defaultCenter().post(up ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr,
                                             info);
  });
}

void Keyboard::reset() { visible_ = false; }

}  // namespace platform
