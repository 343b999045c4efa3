/*
 * Tracks whether the on-screen keyboard is up and how tall its accessory is, and turns each
 * first-responder change into the platform's keyboard notifications. frameWhen computes the
 * rectangle from the main screen; firstResponderChanged compares the wanted state with the stored
 * one, posts will-show or will-hide at once and schedules did-show or did-hide after the animation
 * duration; reset clears the state without posting.
 */
#include "platform/ui/keyboard.h"

#include "platform/core/notification_center.h"
#include "platform/ui/durations.h"
#include "platform/ui/responder.h"
#include "platform/ui/view.h"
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

Rect Keyboard::frameWhen(bool up, double accessory) const {
  const Rect screen = Screen::main().bounds();
  const double h = Screen::main().keyboardHeight() + accessory;
  // With a screen height of 800, a keyboard of 300 and an accessory of 44, the height is 344: up
  // at y 456, down at y 800, just below the screen.
  return Rect::make(0, up ? screen.size.height - h : screen.size.height, screen.size.width, h);
}

Rect Keyboard::frame() const { return frameWhen(visible_, accessory_); }

void Keyboard::firstResponderChanged(const Responder* firstResponder) {
  const bool wantsKeyboard = firstResponder && firstResponder->requiresKeyboard();
  double accessory = 0;
  if (wantsKeyboard) {
    if (auto view = firstResponder->inputAccessoryView()) accessory = view->bounds().size.height;
  }
  // Nothing is posted when the keyboard stays down, or stays up at the same accessory height.
  if (wantsKeyboard == visible_ && (!wantsKeyboard || accessory == accessory_)) return;
  // Showing comes up from below the screen at the new height, a change of
  // height moves from the old frame, hiding goes down at the old height.
  const Rect begin = visible_ ? frame() : frameWhen(false, accessory);
  const Rect end = wantsKeyboard ? frameWhen(true, accessory) : frameWhen(false, accessory_);
  visible_ = wantsKeyboard;
  accessory_ = accessory;
  Dict info{{kKeyboardFrameBeginUserInfoKey, rectValue(begin)},
            {kKeyboardFrameEndUserInfoKey, rectValue(end)},
            {kKeyboardAnimationDurationUserInfoKey, kKeyboardAnimationDuration},
            {kKeyboardAnimationCurveUserInfoKey, kKeyboardAnimationCurve}};
  auto& center = NotificationCenter::defaultCenter();
  center.post(visible_ ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr, info);
  // The direction and user info are captured now, so the later post reports this move.
  ui_internal::runOnMainAfter(kKeyboardAnimationDuration, [up = visible_, info] {
    NotificationCenter::defaultCenter().post(up ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr,
                                             info);
  });
}

void Keyboard::reset() {
  visible_ = false;
  accessory_ = 0;
}

}  // namespace platform
