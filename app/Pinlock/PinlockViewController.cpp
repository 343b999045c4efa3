#include "app/Pinlock/PinlockViewController.h"

#include "platform/core/check.h"
#include "platform/core/dispatch.h"

PinlockViewController::PinlockViewController(long action) : action_(action) { setSimple(true); }

void PinlockViewController::resetFailedAttempts() { failedAttempts_ = 0; }

void PinlockViewController::lockKeyboard() {
  platform::assertOnMain();
  if (keyboardLocked_) return;
  keyboardLocked_ = true;
  platform::DispatchQueue::main().after(kPinlockKeyboardLockSeconds,
                                        platform::bindWeak(weakFactory_.weakPtr(), &PinlockViewController::unlockKeyboard));
}

void PinlockViewController::unlockKeyboard() {
  keyboardLocked_ = false;
  failedAttempts_ = 0;
}

bool PinlockViewController::enterPasscode(const std::string& code) {
  platform::assertOnMain();
  if (keyboardLocked_) return false;
  auto delegate = delegate_.lock();
  if (code == passcode_) {
    if (delegate) delegate->PinlockViewControllerDidEnterPasscode(*this);
    return true;
  }
  ++failedAttempts_;
  if (delegate) delegate->PinlockViewControllerDidFailToEnterPasscode(*this, failedAttempts_);
  return true;
}
