// PinlockViewController: the passcode screen, as far as the root container
// uses it until the screen itself is built: its action (fixed at creation),
// the simple mode, the expected passcode, the failed attempts with their
// reset, the keypad lock, and the two answers to its delegate.
//
// This stand-in draws nothing but a plain view. `enterPasscode(code)` is how
// a test types a whole entry: while the keypad is locked it is refused;
// the expected code tells the delegate `PinlockViewControllerDidEnterPasscode`;
// any other code counts one failed attempt and tells the delegate
// `PinlockViewControllerDidFailToEnterPasscode` with the count after this
// failure. `lockKeyboard` refuses input for kPinlockKeyboardLockSeconds of the
// platform clock; then the failed attempts start again from 0.
//
// Threads: main thread only. Ownership: the delegate is weak; the lock's
// timer holds the screen weakly. Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/core/weak_ptr.h"
#include "platform/ui/view_controller.h"

class PinlockViewController;

inline constexpr double kPinlockKeyboardLockSeconds = 60;

// Every operation optional.
class PinlockViewControllerDelegate {
 public:
  virtual ~PinlockViewControllerDelegate() = default;
  virtual void PinlockViewControllerDidEnterPasscode(PinlockViewController& controller) {}
  virtual void PinlockViewControllerDidFailToEnterPasscode(PinlockViewController& controller, long failedAttempts) {}
};

class PinlockViewController : public platform::ViewController {
 public:
  // initForAction: also turns the simple mode on.
  explicit PinlockViewController(long action);

  long action() const { return action_; }
  std::shared_ptr<PinlockViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PinlockViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  bool simple() const { return simple_; }
  void setSimple(bool simple) { simple_ = simple; }
  const std::string& passcode() const { return passcode_; }
  void setPasscode(std::string code) { passcode_ = std::move(code); }
  long failedAttempts() const { return failedAttempts_; }
  void setFailedAttempts(long count) { failedAttempts_ = count; }

  void resetFailedAttempts();
  void lockKeyboard();
  bool isKeyboardLocked() const { return keyboardLocked_; }

  // One whole entry (see above); false when the keypad refused it.
  bool enterPasscode(const std::string& code);

 private:
  void unlockKeyboard();

  const long action_;
  std::weak_ptr<PinlockViewControllerDelegate> delegate_;
  bool simple_ = false;
  std::string passcode_;
  long failedAttempts_ = 0;
  bool keyboardLocked_ = false;
  platform::WeakPtrFactory<PinlockViewController> weakFactory_{this};
};
