// Keyboard: the on-screen keyboard as the screens observe it.
//
// The keyboard comes up when a responder that takes text (requiresKeyboard,
// responder.h) becomes the first responder, and goes down when no such
// responder is first. Each move posts the platform's notifications on the
// default notification center (object nullptr): "UIKeyboardWillShowNotification"
// (or "...WillHide...") at once, inside the call that moved the first
// responder, and "UIKeyboardDidShowNotification" (or "...DidHide...") after
// kKeyboardAnimationDuration on the platform clock. Their user info holds the
// begin and end frames in screen coordinates (rectangles in Values, see
// geometry.h rectValue), the duration and the curve (7). While the keyboard is
// up its frame is the bottom of the screen, as high as Screen::keyboardHeight;
// down, the same rectangle just below the screen.
//
// Threads: main thread only (notifications are posted there). Failure: none.
#pragma once

#include "platform/ui/geometry.h"

namespace platform {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

class Keyboard {
 public:
  static Keyboard& shared();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool isVisible() const { return visible_; }
  // In screen coordinates (see above).
  Rect frame() const;

  // The first responder changed (responder.cpp).
  void firstResponderChanged(bool wantsKeyboard);
  // Down at once, without notifications (between tests).
  void reset();

 private:
  Keyboard() = default;
  Rect frameWhen(bool up) const;

  bool visible_ = false;
};

}  // namespace platform
