// Typing on the passcode screen as a person would, through the UI driver:
// each digit a tap of its key (touch-down types it, touch-up completes the
// entry at four digits).
#pragma once

#include <string>

#include "app/Pinlock/PinlockViewController.h"
#include "platform/ui/ui_driver.h"

namespace pinlock_test {

// The key's tag for a digit character.
inline std::int64_t tagOf(char digit) { return digit == '0' ? kPinlockZeroKeyTag : digit - '0'; }

// Taps the keys of `code` and lets the screen settle.
inline void typePasscode(platform::UiDriver& ui, PinlockViewController& lock, const std::string& code) {
  for (char c : code) ui.tap(lock.key(tagOf(c)));
  ui.settle();
}

}  // namespace pinlock_test
