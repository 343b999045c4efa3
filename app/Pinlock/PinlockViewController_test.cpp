// The passcode screen, driven through the UI driver on the virtual clock.
#include "app/Pinlock/PinlockViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/Pinlock/test_support.h"
#include "app/View/QMAppInterface.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

namespace {

using pinlock_test::tagOf;
using pinlock_test::typePasscode;

// Records each delegate call as a string, in order, so a test compares the whole history in one
// vector. The set and change entries carry the new passcode, read back from the controller.
class RecordingDelegate : public PinlockViewControllerDelegate {
 public:
  // cancels decides handlesCancel, so it is fixed at construction, before show hands the delegate
  // to the controller.
  explicit RecordingDelegate(bool cancels = false) : cancels_(cancels) {}
  bool handlesCancel() const override { return cancels_; }
  void PinlockViewControllerDidCancel(PinlockViewController&) override { calls.push_back("cancel"); }
  void PinlockViewControllerDidSetPasscode(PinlockViewController& c) override { calls.push_back("set " + c.passcode()); }
  void PinlockViewControllerDidEnterPasscode(PinlockViewController&) override { calls.push_back("enter"); }
  void PinlockViewControllerDidChangePasscode(PinlockViewController& c) override {
    calls.push_back("change " + c.passcode());
  }
  void PinlockViewControllerDidFailToEnterPasscode(PinlockViewController& c, long count) override {
    calls.push_back("fail " + std::to_string(count));
    // Locking from inside the failure callback is how the lock test puts a limit on failures. A
    // lockAt of 0 never matches, since the reported counts start at 1.
    if (count == lockAt) c.lockKeyboard();
  }
  std::vector<std::string> calls;
  long lockAt = 0;

 private:
  bool cancels_;
};

class PinlockTest : public ::testing::Test {
 protected:
  void SetUp() override { QMRegisterAppInterface(); }

  // Each call makes a fresh delegate and controller and sets the controller as the window's root,
  // so a second show in one test replaces both. Settling lets loading and appearance finish before
  // the test touches anything.
  std::shared_ptr<PinlockViewController> show(long action, const std::string& passcode = "",
                                              bool cancels = false) {
    delegate_ = std::make_shared<RecordingDelegate>(cancels);
    lock_ = std::make_shared<PinlockViewController>(action);
    lock_->setDelegate(delegate_);
    lock_->setPasscode(passcode);
    ui_.window().setRootViewController(lock_);
    ui_.settle();
    return lock_;
  }
  // Counts the visible filled dots, which is how many digits the screen shows as typed.
  int filledDots() const {
    int n = 0;
    for (int i = 0; i < 4; ++i) n += lock_->filledDot(i).isHidden() ? 0 : 1;
    return n;
  }
  // A finger down on the key, not yet lifted.
  int press(std::int64_t tag) {
    // Touches the key's centre, converted out of the key's own coordinates with a null view. It
    // returns the finger so a test can move or lift it later.
    platform::Button& key = lock_->key(tag);
    const platform::Point centre =
        key.convertPointToView(platform::Point{key.bounds().size.width / 2, key.bounds().size.height / 2}, nullptr);
    const int finger = ui_.touches().touchDown(centre);
    ui_.settle();
    return finger;
  }
  void lift(int finger) {
    ui_.touches().touchUp(finger);
    ui_.settle();
  }

  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<PinlockViewController> lock_;
};

// Builds each controller without showing it, so only the constructor's work is checked. Action 7
// stands for any action outside 0 to 4 and gets an empty title and empty prompts. Every action
// starts simple, with no failures.
TEST_F(PinlockTest, EachActionHasItsTitleAndPromptsKeysShowingWhereTheTableHasNone) {
  struct Case {
    long action;
    const char* title;
    const char* enter;
    const char* confirm;
    const char* change;
  };
  const Case cases[] = {
      {0, "Set Passcode", "Enter a passcode", "Re-enter your passcode", ""},
      {1, "Enter Passcode", "Enter your passcode", "", ""},
      {2, "Enter Passcode", "Enter your passcode", "", ""},
      {3, "Enter Passcode", "Enter your passcode", "", ""},
      {4, "Change Passcode", "Enter your new passcode", "Re-enter your new passcode", "Enter your old passcode"},
      {7, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    PinlockViewController lock(c.action);
    EXPECT_EQ(lock.title(), c.title);
    EXPECT_EQ(lock.enterPrompt(), c.enter);
    EXPECT_EQ(lock.confirmPrompt(), c.confirm);
    EXPECT_EQ(lock.changePrompt(), c.change);
    EXPECT_TRUE(lock.simple());
    EXPECT_EQ(lock.failedAttempts(), 0);
  }
}

// On a 375 x 667 screen the message line is at 159 + 50 = 209 and the keypad at 603 - 230 = 373 in
// the content. The grid's left edge is (375 - 323) / 2 = 26, and the dots start at (375 - 307) / 2
// + 100 = 134.
TEST_F(PinlockTest, TheKeypadAndTheLinesLieWhereTheScreenPutsThem) {
  auto lock = show(1, "1234");
  // 375-point phone: bar 64, content 603 high, prompt at (603 - 285) / 2.
  EXPECT_EQ(lock->titleBar().frame(), (platform::Rect{0, 0, 375, 64}));
  EXPECT_EQ(lock->contentView().frame(), (platform::Rect{0, 64, 375, 603}));
  EXPECT_EQ(lock->promptLabel().frame().origin.y, 159);
  EXPECT_EQ(lock->promptLabel().text(), "Enter your passcode");
  EXPECT_EQ(lock->messageLabel().frame(), (platform::Rect{0, 209, 375, 74}));
  EXPECT_TRUE(lock->failedAttemptsLabel().isHidden());
  EXPECT_EQ(lock->keyboardView().frame(), (platform::Rect{0, 373, 375, 230}));
  const double left = (375 - 323) / 2.0;
  for (std::int64_t tag = 1; tag <= 12; ++tag) {
    SCOPED_TRACE(tag);
    // Keys run in reading order: tag 5 is index 4, column 1, row 1, so its frame sits at x 26 +
    // 108 = 134, y 58.
    const auto i = tag - 1;
    EXPECT_EQ(lock->key(tag).tag(), tag);
    EXPECT_EQ(lock->key(tag).frame(), (platform::Rect{left + (i % 3) * 108.0, (i / 3) * 58.0, 107, 57}));
  }
  EXPECT_EQ(lock->key(5).displayedText(), "5");
  EXPECT_EQ(lock->key(11).displayedText(), "0");
  // Dots: 100 inside the 307-point band, the dot's width + 21 apart, 45 below the prompt.
  const double dot = lock->emptyDot(0).frame().size.width;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lock->emptyDot(i).frame().origin.x, (375 - 307) / 2.0 + 100 + i * (dot + 21));
    EXPECT_EQ(lock->emptyDot(i).frame().origin.y, 159 + 45);
  }
  EXPECT_EQ(lock->supportedInterfaceOrientations(),
            platform::kInterfaceOrientationMaskPortrait | platform::kInterfaceOrientationMaskPortraitUpsideDown);
  EXPECT_EQ(lock->preferredStatusBarStyle(), platform::StatusBarStyle::LightContent);
}

TEST_F(PinlockTest, TheUnlockLookIsTransparentBarOverThePicture) {
  // With action 3 the content fills the whole 667-point screen, so the prompt top is (667 - 285) /
  // 2 = 191.
  auto lock = show(3, "1234");
  EXPECT_EQ(lock->titleBar().alpha(), 0);
  EXPECT_EQ(lock->contentView().frame(), (platform::Rect{0, 0, 375, 667}));
  // The picture is found by its name in the driver's dump of the view tree.
  EXPECT_NE(ui_.dump().find("password_bg"), std::string::npos);
  EXPECT_EQ(lock->promptLabel().frame().origin.y, (667 - 285) / 2.0);
}

TEST_F(PinlockTest, TheFourthDotFillsOnTouchDownAndTheEntryCompletesOnTouchUpInsideOrOutside) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside);
    auto lock = show(1, "1234");
    typePasscode(ui_, *lock, "123");
    EXPECT_EQ(filledDots(), 3);
    // The fourth digit's touch-down already fills the dots but reports nothing; only the lift
    // completes the entry.
    const int finger = press(4);
    EXPECT_EQ(filledDots(), 4);
    EXPECT_TRUE(delegate_->calls.empty());
    if (outside) {
      platform::Button& key = lock->key(4);
      // The point (-150, -150) in the key's own coordinates lies outside the key, so the lift that
      // follows is a touch-up outside.
      const platform::Point far = key.convertPointToView(platform::Point{-150, -150}, nullptr);
      ui_.touches().touchMove(finger, far);
    }
    lift(finger);
    EXPECT_EQ(delegate_->calls, std::vector<std::string>{"enter"});
  }
}

TEST_F(PinlockTest, DeleteWithNothingTypedAndTheBlankKeyChangeNothing) {
  auto lock = show(1, "1234");
  // Delete on empty input and the blank key are both no-ops, and the blank key also leaves typed
  // digits alone.
  ui_.tap(lock->key(kPinlockDeleteKeyTag));
  ui_.tap(lock->key(kPinlockBlankKeyTag));
  EXPECT_EQ(lock->currentInput(), "");
  typePasscode(ui_, *lock, "12");
  ui_.tap(lock->key(kPinlockBlankKeyTag));
  EXPECT_EQ(lock->currentInput(), "12");
  ui_.tap(lock->key(kPinlockDeleteKeyTag));
  EXPECT_EQ(lock->currentInput(), "1");
  EXPECT_EQ(filledDots(), 1);
  typePasscode(ui_, *lock, "234");
  EXPECT_EQ(delegate_->calls, std::vector<std::string>{"enter"});
}

TEST_F(PinlockTest, AWrongEntryClearsTheDotsAtOnceAndCountsTheFailures) {
  auto lock = show(2, "1234");
  // A non-empty message makes it visible that a failure hides the message line and a right entry
  // shows it again.
  lock->setMessage("x");
  struct Step {
    long count;
    const char* line;
  };
  // The texts are compared whole, so both the number and the singular or plural form are pinned
  // for each count.
  const Step steps[] = {{1, "1 Failed Passcode Attempt"}, {2, "8 Failed Passcode Attempts"}};
  for (const Step& s : steps) {
    typePasscode(ui_, *lock, "0000");
    EXPECT_EQ(lock->failedAttempts(), s.count);
    // The dots are cleared as soon as the wrong entry is judged, with no delay, and the phase
    // stays 0.
    EXPECT_EQ(filledDots(), 0);
    EXPECT_EQ(lock->phase(), 0);
    EXPECT_TRUE(lock->messageLabel().isHidden());
    EXPECT_FALSE(lock->failedAttemptsLabel().isHidden());
    EXPECT_EQ(lock->failedAttemptsLabel().text(), s.line);
    // Sized to its text and centred.
    const platform::Rect f = lock->failedAttemptsLabel().frame();
    EXPECT_EQ(f.origin.x, (375 - f.size.width) / 2);
    EXPECT_EQ(f.origin.y, lock->promptLabel().frame().origin.y + 74);
  }
  // These are failures 3 to 10: ten entries give ten fail calls and no lock, since lockAt is 0.
  for (int i = 3; i <= 10; ++i) typePasscode(ui_, *lock, "0000");
  EXPECT_EQ(lock->failedAttemptsLabel().text(), "0 Failed Passcode Attempts");
  EXPECT_EQ(delegate_->calls.back(), "fail 10");
  EXPECT_EQ(delegate_->calls.size(), 10u);

  // A right entry resets the count and brings the message line back.
  typePasscode(ui_, *lock, "1234");
  EXPECT_EQ(lock->failedAttempts(), 0);
  EXPECT_FALSE(lock->messageLabel().isHidden());
  EXPECT_TRUE(lock->failedAttemptsLabel().isHidden());
  EXPECT_EQ(delegate_->calls.back(), "enter");
}

// Calling view() loads the views without showing the controller, so the failed-attempts line
// reflects a count set before loading.
TEST_F(PinlockTest, AScreenBuiltWithFailuresShowsThemAtOnce) {
  auto lock = std::make_shared<PinlockViewController>(1);
  lock->setFailedAttempts(3);
  lock->view();
  EXPECT_FALSE(lock->failedAttemptsLabel().isHidden());
  EXPECT_EQ(lock->failedAttemptsLabel().text(), "7 Failed Passcode Attempts");
}

// A mismatch is not a failure. The count stays 0, phase 0 comes back with the mismatch text, and
// the next completed entry clears that text.
TEST_F(PinlockTest, ASetWhoseConfirmationDiffersStartsAgainWithTheMismatchText) {
  auto lock = show(0);
  EXPECT_EQ(lock->promptLabel().text(), "Enter a passcode");
  typePasscode(ui_, *lock, "1111");
  EXPECT_EQ(lock->phase(), 1);
  EXPECT_EQ(lock->promptLabel().text(), "Re-enter your passcode");
  typePasscode(ui_, *lock, "2222");
  EXPECT_EQ(lock->phase(), 0);
  EXPECT_EQ(lock->promptLabel().text(), "Enter a passcode");
  EXPECT_EQ(lock->messageLabel().text(), "Passcodes did not match. Try again.");
  EXPECT_EQ(lock->failedAttempts(), 0);
  typePasscode(ui_, *lock, "3333");
  EXPECT_EQ(lock->messageLabel().text(), "");
  typePasscode(ui_, *lock, "3333");
  EXPECT_EQ(delegate_->calls, std::vector<std::string>{"set 3333"});
}

// Only the old-code phase compares with passcode and counts failures. A right old code resets the
// count to 0, and the new code is in passcode before the change call.
TEST_F(PinlockTest, AChangeCountsAWrongOldCodeButNotAMismatchedNewOne) {
  auto lock = show(4, "1234");
  EXPECT_EQ(lock->promptLabel().text(), "Enter your old passcode");
  typePasscode(ui_, *lock, "9999");
  EXPECT_EQ(lock->phase(), 0);
  EXPECT_EQ(lock->failedAttempts(), 1);
  EXPECT_EQ(delegate_->calls, std::vector<std::string>{"fail 1"});
  typePasscode(ui_, *lock, "1234");
  EXPECT_EQ(lock->phase(), 1);
  EXPECT_EQ(lock->failedAttempts(), 0);
  EXPECT_EQ(lock->promptLabel().text(), "Enter your new passcode");
  typePasscode(ui_, *lock, "5678");
  EXPECT_EQ(lock->phase(), 2);
  EXPECT_EQ(lock->promptLabel().text(), "Re-enter your new passcode");
  typePasscode(ui_, *lock, "5670");
  EXPECT_EQ(lock->phase(), 1);
  EXPECT_EQ(lock->messageLabel().text(), "Passcodes did not match. Try again.");
  EXPECT_EQ(lock->failedAttempts(), 0);
  typePasscode(ui_, *lock, "4321");
  typePasscode(ui_, *lock, "4321");
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"fail 1", "change 4321"}));
}

// The snapshot sits inside the moving content at minus the direction times the width, so it stays
// where the old screen was while the content slides. It is removed when the 0.3 s slide ends,
// checked just before (0.29 s) and just after (0.31 s).
TEST_F(PinlockTest, ThePhasesSlideOverASnapshotForwardFromTheRightBackFromTheLeft) {
  auto lock = show(0);
  platform::View& content = lock->contentView();
  // The old picture: a snapshot inside the content, at minus the direction
  // times the width (the content itself moves in from the other side).
  auto snapshotX = [&]() -> std::optional<double> {
    for (const auto& sub : content.subviews())
      if (auto* image = dynamic_cast<platform::ImageView*>(sub.get());
          image && image->frame().size.width == 375 && std::abs(image->frame().origin.x) == 375)
        return image->frame().origin.x;
    return std::nullopt;
  };
  typePasscode(ui_, *lock, "1111");
  EXPECT_EQ(snapshotX(), -375);  // forward: the new screen comes from the right
  // The content's layer carries the slide animation right after the phase change.
  EXPECT_FALSE(content.layer().animationKeys().empty());
  ui_.advance(kPinlockSlideDuration - 0.01);
  EXPECT_TRUE(snapshotX());
  ui_.advance(0.02);
  EXPECT_FALSE(snapshotX());
  EXPECT_EQ(content.frame().origin.x, 0);

  typePasscode(ui_, *lock, "2222");  // a mismatch goes back
  EXPECT_EQ(snapshotX(), 375);       // back: from the left
  ui_.advance(kPinlockSlideDuration + 0.01);
  EXPECT_FALSE(snapshotX());
  EXPECT_EQ(content.frame().origin.x, 0);
}

// Walks the whole minute on the virtual clock: the lock at the tenth failure, 59 ticks counting
// down, and the 60th tick unlocking and zeroing the count. A second lock then again needs ten
// failures, because the count restarted.
TEST_F(PinlockTest, TheLockTakesAMinuteCountingDownAndTenMoreFailuresLockAgain) {
  auto lock = show(1, "1234");
  delegate_->lockAt = 10;
  for (int i = 0; i < 10; ++i) typePasscode(ui_, *lock, "0000");
  EXPECT_TRUE(lock->isKeyboardLocked());
  EXPECT_TRUE(lock->failedAttemptsLabel().isHidden());
  EXPECT_EQ(lock->promptLabel().text(), "请1分钟后再试");
  // A finger on a key while locked types nothing.
  lift(press(1));
  EXPECT_EQ(lock->currentInput(), "");
  // ASSERT stops at the first wrong second instead of reporting the rest of the 59.
  for (int second = 59; second >= 1; --second) {
    ui_.advance(1);
    ASSERT_EQ(lock->promptLabel().text(), "请" + std::to_string(second) + "秒后再试");
    ASSERT_TRUE(lock->isKeyboardLocked());
  }
  ui_.advance(1);
  EXPECT_FALSE(lock->isKeyboardLocked());
  EXPECT_EQ(lock->promptLabel().text(), "请输入密码");
  EXPECT_EQ(lock->failedAttempts(), 0);
  // Nine failures do not lock; the tenth does.
  for (int i = 0; i < 9; ++i) typePasscode(ui_, *lock, "0000");
  EXPECT_FALSE(lock->isKeyboardLocked());
  typePasscode(ui_, *lock, "0000");
  EXPECT_TRUE(lock->isKeyboardLocked());
  EXPECT_EQ(delegate_->calls.back(), "fail 10");
}

// The second show replaces the controller and the delegate, so the bar is built for a delegate
// that handles cancel. sendAction fires the button as a tap would.
TEST_F(PinlockTest, TheCancelButtonExistsOnlyForADelegateThatHandlesCancel) {
  auto lock = show(1, "1234", false);
  EXPECT_FALSE(lock->titleBar().topItem()->rightBarButtonItem());
  lock = show(1, "1234", true);
  auto cancel = lock->titleBar().topItem()->rightBarButtonItem();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->title(), "cancel");
  cancel->sendAction();
  ui_.settle();
  EXPECT_EQ(delegate_->calls, std::vector<std::string>{"cancel"});
}

// Taking the controller out of the window and putting it back runs viewWillAppear again, which
// returns to phase 0 and clears half-typed input.
TEST_F(PinlockTest, EveryAppearanceStartsAtTheFirstPhase) {
  auto lock = show(0);
  typePasscode(ui_, *lock, "1111");
  ASSERT_EQ(lock->phase(), 1);
  ui_.window().setRootViewController(nullptr);
  ui_.settle();
  ui_.window().setRootViewController(lock);
  ui_.settle();
  EXPECT_EQ(lock->phase(), 0);
  EXPECT_EQ(lock->promptLabel().text(), "Enter a passcode");
  EXPECT_EQ(lock->currentInput(), "");
}

}  // namespace
