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
// up its frame is the bottom of the screen, as high as Screen::keyboardHeight
// plus the height of the first responder's input accessory view (it rides
// on top); down, the same rectangle just below the screen. When the first
// responder changes to one whose accessory has another height while the
// keyboard stays up, will-show and did-show are posted again, from the old
// frame to the new one; between responders of equal heights nothing is
// posted.
//
// Threads: main thread only (notifications are posted there). Failure: none.
#pragma once

#include "platform/ui/geometry.h"

namespace platform {

class Responder;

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

  // The height of the accessory on top of it while it is up.
  double accessoryHeight() const { return accessory_; }

  // The first responder changed (responder.cpp); nullptr: there is none.
  void firstResponderChanged(const Responder* firstResponder);
  // Down at once, without notifications (between tests).
  void reset();

 private:
  Keyboard() = default;
  Rect frameWhen(bool up, double accessory) const;

  bool visible_ = false;
  double accessory_ = 0;
};

}  // namespace platform
