// PinlockViewController: the four-digit passcode screen. One controller,
// its action fixed at creation, serves three jobs:
//
//   action   job      phases (prompt of each)
//   0        set      0 `enterPrompt`, 1 `confirmPrompt`
//   1, 2, 3  enter    0 `enterPrompt`
//   4        change   0 `changePrompt`, 1 `enterPrompt`, 2 `confirmPrompt`
//   other    none     no title, no prompts, completing does nothing
//
// Titles and prompts are keys of the application's string table
// (platform::localizedString: the key shows where the table has none). The
// controller stores nothing: it compares what is typed with `passcode` (set
// by the creator for enter and change) and tells its delegate every outcome
// (after a set or change the new code is in `passcode`). It counts failures
// and sets no limit: what a count means is the delegate's decision (it may
// call `lockKeyboard`).
//
// Look: a title bar of its own across the top (64 points, 44 before system
// version 7; with action 3 translucent and fully transparent, the content
// covering the screen with the picture "password_bg"; otherwise opaque,
// with a white content view below it); in the content the prompt line (top
// at (content height - 285) / 2), four dot slots (45 below the prompt's top,
// the first 100 points inside a 307-point band centred in the content, each
// next one the dot's width + 21 further), the message line (50 below the
// prompt's top, 74 high, red, showing `message`), the failed-attempts line
// (74 below the prompt's top, sized to its text, hidden until a failure) and
// the keypad: a 230-point band at the content's bottom with twelve 107 x 57
// keys, 108 and 58 apart, the grid's left edge at max(0, (screen width -
// 323) / 2), tagged 1 to 12 in reading order: "1" to "9", a blank key (10),
// "0" (11) and delete (12). A key acts on touch-down (a digit is appended and
// the dots redrawn; delete removes the last digit) and completes the entry
// on touch-up, inside or outside, when four digits are typed. The bar's
// right item is a "cancel" button only when the delegate handles cancel.
//
// Between phases the content slides (0.3 s) over a snapshot of what it
// showed: in from the right going forward, from the left going back. Phase
// 0, unanimated, at every appearance.
//
// `lockKeyboard` turns the content's touches off (the bar stays active),
// hides the failed-attempts line, shows "请1分钟后再试" and, on a 1-second
// repeating timer, "请%d秒后再试" from 59 down to 1; at the 60th tick the
// keypad works again, the prompt reads "请输入密码" and the count is 0.
//
// Portrait and upside down only; light status bar, shown.
//
// Threads: main thread only. Ownership: the delegate is weak; the timer,
// the slide's completion and the queued lock step hold the controller
// weakly; the controller owns its views and its timer (stopped when it
// goes). Failure: none; a missing picture leaves its image view empty.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

class PinlockViewController;

inline constexpr long kPinlockActionSet = 0;
inline constexpr long kPinlockActionEnter = 1;
inline constexpr long kPinlockActionTurnOff = 2;
inline constexpr long kPinlockActionUnlock = 3;
inline constexpr long kPinlockActionChange = 4;

inline constexpr double kPinlockKeyboardLockSeconds = 60;
inline constexpr double kPinlockSlideDuration = 0.3;
inline constexpr std::int64_t kPinlockBlankKeyTag = 10;
inline constexpr std::int64_t kPinlockZeroKeyTag = 11;
inline constexpr std::int64_t kPinlockDeleteKeyTag = 12;

// Every operation optional. The cancel button exists only for a delegate
// whose `handlesCancel` answers true.
class PinlockViewControllerDelegate {
 public:
  virtual ~PinlockViewControllerDelegate() = default;
  virtual bool handlesCancel() const { return false; }
  virtual void PinlockViewControllerDidCancel(PinlockViewController& controller) {}
  virtual void PinlockViewControllerDidSetPasscode(PinlockViewController& controller) {}
  virtual void PinlockViewControllerDidEnterPasscode(PinlockViewController& controller) {}
  virtual void PinlockViewControllerDidChangePasscode(PinlockViewController& controller) {}
  virtual void PinlockViewControllerDidFailToEnterPasscode(PinlockViewController& controller, long failedAttempts) {}
};

class PinlockViewController : public platform::ViewController {
 public:
  // initForAction: the title and prompts of the action, simple on.
  explicit PinlockViewController(long action);
  ~PinlockViewController() override;

  long action() const { return action_; }
  std::shared_ptr<PinlockViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PinlockViewControllerDelegate> delegate);
  bool simple() const { return simple_; }
  void setSimple(bool simple) { simple_ = simple; }
  const std::string& passcode() const { return passcode_; }
  void setPasscode(std::string code) { passcode_ = std::move(code); }
  long failedAttempts() const { return failedAttempts_; }
  void setFailedAttempts(long count) { failedAttempts_ = count; }
  const std::string& enterPrompt() const { return enterPrompt_; }
  const std::string& confirmPrompt() const { return confirmPrompt_; }
  const std::string& changePrompt() const { return changePrompt_; }
  const std::string& message() const { return message_; }
  void setMessage(std::string message) { message_ = std::move(message); }

  void resetFailedAttempts();
  void lockKeyboard();
  // The keypad takes no touches (the lock's minute).
  bool isKeyboardLocked() const;

  // What the screen shows (tests and the owners).
  int phase() const { return phase_; }
  const std::string& currentInput() const { return currentInput_; }
  platform::NavigationBar& titleBar() const { return *bar_; }
  platform::View& contentView() const { return *content_; }
  platform::Label& promptLabel() const { return *prompt_; }
  platform::Label& messageLabel() const { return *messageLabel_; }
  platform::Label& failedAttemptsLabel() const { return *failedLabel_; }
  platform::View& keyboardView() const { return *keyboard_; }
  platform::ImageView& filledDot(int index) const { return *filled_[index]; }
  platform::ImageView& emptyDot(int index) const { return *empty_[index]; }
  // The key of `tag` (1 to 12).
  platform::Button& key(std::int64_t tag) const { return *keys_[tag - 1]; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
  platform::StatusBarStyle preferredStatusBarStyle() const override;
  bool prefersStatusBarHidden() const override { return false; }

 private:
  bool isFullScreenLock() const { return action_ == kPinlockActionUnlock; }
  void keyboardTouchDown(std::int64_t tag);
  void keyboardTouchUpInside();
  void passcodeChanged();
  void handleCompleteField();
  void handleFailedAttempt();
  void showFailedAttempts();
  void showScreenForPhase(int phase, bool animated);
  void startCountDown();
  void refreshCountDownLabel();
  void cancel();
  void updateCancelButton();
  void layoutPromptDependents();

  const long action_;
  std::weak_ptr<PinlockViewControllerDelegate> delegate_;
  bool simple_ = false;
  std::string passcode_;
  long failedAttempts_ = 0;
  std::string enterPrompt_;
  std::string confirmPrompt_;
  std::string changePrompt_;
  std::string message_;

  int phase_ = 0;
  std::string currentInput_;
  int countDown_ = 0;
  std::shared_ptr<platform::Timer> countDownTimer_;

  std::shared_ptr<platform::NavigationItem> barItem_;
  std::shared_ptr<platform::NavigationBar> bar_;
  std::shared_ptr<platform::View> content_;
  std::shared_ptr<platform::Label> prompt_;
  std::shared_ptr<platform::Label> messageLabel_;
  std::shared_ptr<platform::Label> failedLabel_;
  std::array<std::shared_ptr<platform::ImageView>, 4> empty_;
  std::array<std::shared_ptr<platform::ImageView>, 4> filled_;
  std::shared_ptr<platform::View> keyboard_;
  std::array<std::shared_ptr<platform::Button>, 12> keys_;
  std::shared_ptr<platform::ImageView> snapshot_;
  platform::WeakPtrFactory<PinlockViewController> weakFactory_{this};
};
