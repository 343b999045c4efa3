// The passcode settings pushed on the main screens under the real root
// container, driven through the UI driver, with the data-collection service
// on loopback taking the events.
#include "shell/QMSetPasswordViewController.h"

#include <gtest/gtest.h>

#include "app/Pinlock/test_support.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "shell/QMRootViewController.h"
#include "shell/test_support.h"

namespace {

using namespace shell_test;
using pinlock_test::typePasscode;
using platform::IndexPath;
using platform::Value;

// The fixture base supplies the signed-in shell, the UI driver ui_, the work queues and taken(),
// which returns the recorded events under a name.
class QMSetPasswordViewControllerTest : public SignedInContainerTest {
 protected:
  // The screen from its storyboard, pushed on the main screens.
  std::shared_ptr<QMSetPasswordViewController> push() {
    auto screen = QMBaseViewController::initControllerFromStoryboard<QMSetPasswordViewController>();
    EXPECT_TRUE(screen);
    auto nav = std::dynamic_pointer_cast<platform::NavigationController>(shell_->root->contentViewController());
    EXPECT_TRUE(nav);
    // The model lays a screen's view out under the navigation bar, which
    // would cover the first rows; the bar is not what these tests look at.
    nav->setNavigationBarHidden(true, false);
    nav->pushViewController(screen, true);
    // Advancing by the push duration lets the screen load, appear and lay out before any cell is
    // read.
    ui_.advance(platform::kPushTransitionDuration);
    return screen;
  }
  platform::Switch& switchOf(QMSetPasswordViewController& screen, std::int64_t section) {
    // Returns only cells that are laid out, which is why the bar is hidden in push().
    auto* cell = screen.tableView()->cellForRowAtIndexPath(IndexPath{section, 0});
    EXPECT_TRUE(cell);
    // The reference dynamic_cast throws std::bad_cast if the accessory is not a Switch, for
    // example on the change row.
    return dynamic_cast<platform::Switch&>(*cell->accessoryView());
  }
  // Flips a switch with a tap and lets the passcode screen come up.
  std::shared_ptr<PinlockViewController> flip(QMSetPasswordViewController& screen, std::int64_t section) {
    ui_.tap(switchOf(screen, section));
    ui_.advance(platform::kModalTransitionDuration);
    // passcodeVC() keeps returning the last passcode screen even after it is dismissed.
    return screen.passcodeVC();
  }
  void dismissed() { ui_.advance(platform::kModalTransitionDuration); }
  static QMPrefsHelper& prefs() { return QMPrefsHelper::sharedHelper(); }
};

TEST_F(QMSetPasswordViewControllerTest, TheScreenShowsOneSectionWithoutAPasscodeAndThreeWithOne) {
  auto screen = push();
  EXPECT_EQ(screen->title(), "密码锁");
  EXPECT_EQ(screen->pageName(), "setPassView");
  EXPECT_TRUE(screen->navigationItem().leftBarButtonItem());
  auto& table = *screen->tableView();
  EXPECT_EQ(table.numberOfSections(), 1);
  EXPECT_FALSE(switchOf(*screen, 0).isOn());
  EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath{0, 0}).size.height, kQMSetPasswordRowHeight);

  prefs().setEnterKey("1234");
  prefs().setAutoLogout(true);
  // The table reads the store only on reload, so the new code and flag show only after this.
  table.reloadData();
  ui_.settle();
  ASSERT_EQ(table.numberOfSections(), 3);
  EXPECT_TRUE(switchOf(*screen, 0).isOn());
  EXPECT_TRUE(switchOf(*screen, 1).isOn());
  EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath{1, 0})->textLabel().text(), "自动登出");
  EXPECT_EQ(screen->tableViewTitleForFooterInSection(table, 1), "若连续十次输入错误密码，云舟将自动登出");
  auto* change = table.cellForRowAtIndexPath(IndexPath{2, 0});
  EXPECT_EQ(change->textLabel().text(), "更改密码");
  EXPECT_FALSE(change->accessoryView());
}

TEST_F(QMSetPasswordViewControllerTest, TurningTheLockOnStoresTheCodeAndOffRemovesIt) {
  auto screen = push();
  auto lock = flip(*screen, 0);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->action(), kPinlockActionSet);
  EXPECT_TRUE(lock->titleBar().topItem()->rightBarButtonItem());  // this screen handles cancel
  // Set asks for the code twice, as new code and confirmation.
  typePasscode(ui_, *lock, "2468");
  typePasscode(ui_, *lock, "2468");
  dismissed();
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(prefs().enterKey(), "2468");
  EXPECT_EQ(screen->tableView()->numberOfSections(), 3);

  // Off asks for the code (action 2); the right one removes it.
  int toggled = 0;
  screen->setTogglePasscodeBlock([&] { ++toggled; });
  lock = flip(*screen, 0);
  EXPECT_EQ(lock->action(), kPinlockActionTurnOff);
  // TurnOff is preloaded with the stored code, so typing it matches. The entry then clears the
  // store and runs the block once.
  EXPECT_EQ(lock->passcode(), "2468");
  typePasscode(ui_, *lock, "2468");
  dismissed();
  EXPECT_FALSE(prefs().enterKeyExists());
  EXPECT_EQ(toggled, 1);
  EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
}

TEST_F(QMSetPasswordViewControllerTest, CancellingSpringsTheSwitchBackAndKeepsTheStore) {
  // Cancelling the set (no passcode) and the entry that turns the lock off.
  for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>("1234")}) {
    SCOPED_TRACE(stored.value_or("none"));
    prefs().setEnterKey(stored);
    auto screen = push();
    auto lock = flip(*screen, 0);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->action(), stored ? kPinlockActionTurnOff : kPinlockActionSet);
    // The cancel button exists because the screen reports handlesCancel as true.
    lock->titleBar().topItem()->rightBarButtonItem()->sendAction();
    dismissed();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(switchOf(*screen, 0).isOn(), stored.has_value());
    EXPECT_EQ(prefs().enterKey(), stored);
    // A non-animated pop and a settle leave the stack clean for the next round's push.
    screen->navigationController()->popViewControllerAnimated(false);
    ui_.settle();
  }
}

TEST_F(QMSetPasswordViewControllerTest, TheAutoSignOutSwitchWritesAtOnceAndOutlivesOffAndOn) {
  prefs().setEnterKey("1234");
  auto screen = push();
  ui_.tap(switchOf(*screen, 1));
  ui_.settle();
  EXPECT_FALSE(screen->presentedViewController());  // no passcode asked
  EXPECT_EQ(prefs().autoLogout(), true);
  // Reloading the defaults from storage shows that the flag was persisted, not just cached.
  platform::UserDefaults::standard().reload();
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey("passwordAutoUnlink"), Value(true));

  // The lock off and on again: the switch shows the earlier state.
  auto lock = flip(*screen, 0);
  typePasscode(ui_, *lock, "1234");
  dismissed();
  EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
  lock = flip(*screen, 0);
  typePasscode(ui_, *lock, "1357");
  typePasscode(ui_, *lock, "1357");
  dismissed();
  ASSERT_EQ(screen->tableView()->numberOfSections(), 3);
  EXPECT_TRUE(switchOf(*screen, 1).isOn());

  // The event of each flip reached the data-collection service.
  const auto events = taken("E3074");
  // Flips in order: auto sign-out on (V3014), lock off (V3015), lock on. Only the first two are
  // checked.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0]["properties"], (Value{{"P300", "V3006"}, {"P304", "V3014"}}));
  EXPECT_EQ(events[1]["properties"], (Value{{"P300", "V3006"}, {"P304", "V3015"}}));
}

TEST_F(QMSetPasswordViewControllerTest, ChangingThePasscodeStoresTheNewOne) {
  prefs().setEnterKey("1234");
  auto screen = push();
  ui_.tapRow(*screen->tableView(), IndexPath{2, 0});
  ui_.advance(platform::kModalTransitionDuration);
  auto lock = screen->passcodeVC();
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->action(), kPinlockActionChange);
  typePasscode(ui_, *lock, "1234");
  // Change runs three entries (old code, new code, confirmation), each followed by a slide.
  ui_.advance(kPinlockSlideDuration);
  typePasscode(ui_, *lock, "8642");
  ui_.advance(kPinlockSlideDuration);
  typePasscode(ui_, *lock, "8642");
  dismissed();
  EXPECT_EQ(prefs().enterKey(), "8642");
}

TEST_F(QMSetPasswordViewControllerTest, TheTenthFailureWithoutAutoSignOutLocksTheKeypad) {
  prefs().setEnterKey("1234");
  prefs().setAutoLogout(false);
  auto screen = push();
  auto lock = flip(*screen, 0);
  // Two rounds show the counter resets to 0 after the lock ends. Because the limit is an equality
  // check, the tenth failure of round two locks the keypad again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 10; ++i) typePasscode(ui_, *lock, "0000");
    EXPECT_TRUE(lock->isKeyboardLocked());
    EXPECT_EQ(shell_->logouts, 0);
    ui_.advance(kPinlockKeyboardLockSeconds);
    EXPECT_FALSE(lock->isKeyboardLocked());
    EXPECT_EQ(lock->failedAttempts(), 0);
  }
}

TEST_F(QMSetPasswordViewControllerTest, TheTenthFailureWithAutoSignOutEndsTheSessionAndShowsTheWelcomeScreen) {
  prefs().setEnterKey("1234");
  prefs().setAutoLogout(true);
  auto screen = push();
  auto lock = flip(*screen, 0);
  const std::weak_ptr<QMSetPasswordViewController> weak = screen;
  // Only the local lock keeps the passcode screen reachable; the screen itself may be destroyed.
  screen.reset();  // the sign-out ends also when the screen is gone
  for (int i = 0; i < 9; ++i) typePasscode(ui_, *lock, "0000");
  EXPECT_EQ(shell_->logouts, 0);
  typePasscode(ui_, *lock, "0000");
  // Waits on the main loop, with a bound of 10, for the shell's logout count to reach one.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return shell_->logouts == 1; }, 10));
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_NE(ui_.dump().find("一键冲印"), std::string::npos);
  EXPECT_FALSE(shell_->root->menuViewController());
  // The session ended here: the record, the gateway client's session, the
  // preferences and the passcode.
  EXPECT_FALSE(QMUserInfo::getInstance().isLogin());
  EXPECT_EQ(QMRPCClient::sharedClient()->rpcCredentialProvider()->sessionId(), "");
  EXPECT_EQ(queues_->pauses, 1);
  EXPECT_FALSE(prefs().autoLogout());
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("passwordAutoUnlink").isNull());
  // The session record was cleared, so the user ID is set back before the passcode store is read.
  QMUserInfo::getInstance().setUserID(std::string(kUid));
  EXPECT_FALSE(prefs().enterKeyExists());
  // Exactly one event from the sign-out's middle step.
  EXPECT_EQ(taken("E3020").size(), 1u);
}

}  // namespace
