/*
 * Drives the root container through a UI driver with a real window, timed animations and the
 * application's foreground notifications. The fixture resets the user defaults, the preferences
 * and the user, points the service table at shared local services, and installs a shell and
 * transfer queues that count sign-outs and pauses. launch builds a container, makes it the
 * window's root and settles, so viewDidLoad and the after-login checks have run before a test
 * looks. TearDown waits for any file listings the main screens started, then undoes SetUp so no
 * state leaks into the next test.
 */
#include "shell/QMRootViewController.h"

#include <gtest/gtest.h>

#include "app/Pinlock/test_support.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "login/QMLoginStoryboard.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/durations.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_animation.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMMenuViewController.h"
#include "shell/test_support.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

using namespace shell_test;
using pinlock_test::typePasscode;

class QMRootViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    forgetUser();
    QMRegisterApplicationInterfaces();
    // The main screens need a signed-in user id to build their content.
    QMUserInfo::getInstance().setUserID(std::string(kUid));
    // The main screens' file browser lists the root folder at the local
    // gateway, which answers at once (never a host that cannot be reached).
    QMEnvConfig::overrideTableText("{" + services_.tableEntries() + "}");
    QMApplicationShell::install(shell_);
    QMTransferQueues::install(queues_);
  }
  void TearDown() override {
    // Every listing the test started (counted from its call) has its answer
    // delivered before the next test, or the process's end.
    if (auto files = QMFileService::sharedService()) {
      // Waits at most 30 for every listing to be answered and fails the test if some are still
      // open.
      EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 30));
    }
    platform::MainLoop::shared().runUntilIdle();
    QMApplicationShell::install(nullptr);
    QMTransferQueues::install(nullptr);
    // The container is released only after the shell is uninstalled, so nothing reaches it through
    // the shell during teardown.
    shell_->root = nullptr;
    QMPrefsHelper::sharedHelper().clearPreferences();
    forgetUser();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  std::shared_ptr<QMRootViewController> launch(bool loggedIn) {
    shell_->root = QMRootViewController::create(loggedIn);
    ui_.window().setRootViewController(shell_->root);
    // Settling lets the view load, so viewDidLoad's after-login checks have run by the time launch
    // returns.
    ui_.settle();
    return shell_->root;
  }
  void foreground() {
    auto& app = platform::Application::shared();
    // Passing through Background to Active is how these tests produce the will-enter-foreground
    // notification the container observes.
    app.setApplicationState(platform::ApplicationState::Background);
    app.setApplicationState(platform::ApplicationState::Active);
    ui_.settle();
  }
  // Tests about other behaviour set this so that no guide carrier lies over the content.
  static void installationSawTheGuide() {
    platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  }
  static void storePasscode(const std::string& code) { QMPrefsHelper::sharedHelper().setEnterKey(code); }
  static bool lockShown(QMRootViewController& root) {
    const auto& lock = root.currentPasscodeViewController();
    // The lock must hang directly on the container's view; a lock view placed anywhere else does
    // not count.
    return lock && lock->isViewLoaded() && lock->view()->superview() == root.view().get();
  }
  bool guideShown() const { return !ui_.withTag(kQMGuideCarrierTag).empty(); }
  // The welcome screen is recognised by a text it shows in the UI dump.
  bool welcomeShown() const { return ui_.dump().find("一键冲印") != std::string::npos; }

  platform::TemporaryRoot root_;
  LocalServices& services_ = sharedLocalServices();
  platform::UiDriver ui_;
  std::shared_ptr<ContainerShell> shell_ = std::make_shared<ContainerShell>();
  std::shared_ptr<QuietTransferQueues> queues_ = std::make_shared<QuietTransferQueues>();
};

TEST_F(QMRootViewControllerTest, TheContainerIsMadeWithItsSettingsAndTheContentOfTheSignInState) {
  installationSawTheGuide();
  auto root = launch(true);
  EXPECT_EQ(root->direction(), VelourDirection::Left);
  EXPECT_TRUE(root->limitMenuViewSize());
  EXPECT_EQ(root->animationDuration(), 0.35);
  // The driver's screen is 375 by 667, and the panel expected from menuViewSize is 50 narrower at
  // full height.
  EXPECT_EQ(root->menuViewSize(), (platform::Size{375 - 50, 667}));
  auto menu = std::dynamic_pointer_cast<QMMenuViewController>(root->menuViewController());
  ASSERT_TRUE(menu);
  EXPECT_EQ(root->contentViewController(), menu->defaultContentViewController());
  EXPECT_TRUE(root->isMainWindowPresented());

  root->showLoginView();
  ui_.settle();
  EXPECT_FALSE(root->menuViewController());
  EXPECT_TRUE(std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController()));
  EXPECT_FALSE(root->isMainWindowPresented());
  EXPECT_TRUE(welcomeShown());

  // Every sign-in gets a new menu.
  root->showMainView();
  ui_.settle();
  EXPECT_TRUE(root->menuViewController());
  // A different menu object proves showMainView builds a new one rather than restoring the old.
  EXPECT_NE(root->menuViewController(), menu);
}

TEST_F(QMRootViewControllerTest, ShowLoginViewDismissesAPresentedScreenWithoutAnimation) {
  installationSawTheGuide();
  auto root = launch(true);
  root->presentViewController(std::make_shared<platform::ViewController>(), false);
  ui_.settle();
  ASSERT_TRUE(root->presentedViewController());
  root->showLoginView();
  // Only a settle happens, without advancing animation time, so the dismissal must have been
  // unanimated.
  ui_.settle();  // no animation time passes
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_TRUE(welcomeShown());
}

TEST_F(QMRootViewControllerTest, TheGuideShowsOncePerInstallationAlsoAcrossASignOutAndSignIn) {
  auto root = launch(true);
  ASSERT_TRUE(guideShown());
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kQMBackupGuideShownKey));
  platform::View& carrier = ui_.oneWithTag(kQMGuideCarrierTag);
  auto* scroll = dynamic_cast<platform::ScrollView*>(&carrier);
  ASSERT_TRUE(scroll);
  EXPECT_TRUE(scroll->isPagingEnabled());
  EXPECT_FALSE(scroll->bounces());
  // The content size is the main screen's size, 375 by 667, independent of the carrier's frame.
  EXPECT_EQ(scroll->contentSize(), (platform::Size{375, 667}));
  EXPECT_EQ(carrier.superview(), root->view().get());

  ui_.tap(*ui_.one<QMAfterLoginGuideView>().cancelButton());
  ui_.settle();
  EXPECT_FALSE(guideShown());

  root->showLoginView();
  ui_.settle();
  root->showMainView();
  ui_.settle();
  // The default set on first showing keeps the guide away after a sign-out and sign-in.
  EXPECT_FALSE(guideShown());

  // A relaunch on the same installation.
  launch(true);
  EXPECT_FALSE(guideShown());
}

TEST_F(QMRootViewControllerTest, ConfirmTurnsAutomaticBackupOnCancelLeavesItBothRemoveTheCarrier) {
  struct Case {
    const char* button;
    bool backupAfter;
  };
  for (const Case& c : {Case{"confirm", true}, Case{"cancel", false}}) {
    SCOPED_TRACE(c.button);
    // Each case clears the default and turns backup off first, so the guide shows and only the
    // button decides the outcome.
    platform::UserDefaults::standard().removeObjectForKey(kQMBackupGuideShownKey);
    QMConfig::sharedInstance().setAutoBackupEnable(false);
    launch(true);
    auto& guide = ui_.one<QMAfterLoginGuideView>();
    ui_.tap(std::string(c.button) == "confirm" ? *guide.confirmButton() : *guide.cancelButton());
    ui_.settle();
    EXPECT_EQ(QMConfig::sharedInstance().autoBackupEnable(), c.backupAfter);
    EXPECT_FALSE(guideShown());
  }
}

TEST_F(QMRootViewControllerTest, AGuideMovedOutOfItsCarrierLeavesOtherViewsInPlace) {
  auto root = launch(true);
  auto& guide = ui_.one<QMAfterLoginGuideView>();
  auto other = std::make_shared<platform::View>(platform::Rect{0, 0, 10, 10});
  root->view()->addSubview(other);
  // The guide now hangs in a plain view without the carrier tag, so cancel must leave that view
  // alone.
  other->addSubview(guide.shared_from_this());
  guide.cancelButton()->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
  ui_.settle();
  EXPECT_EQ(other->superview(), root->view().get());
}

TEST_F(QMRootViewControllerTest, ASignedInLaunchWithAPasscodeIsCoveredByTheLock) {
  installationSawTheGuide();
  storePasscode("1234");
  auto root = launch(true);
  ASSERT_TRUE(lockShown(*root));
  const auto& lock = root->currentPasscodeViewController();
  EXPECT_EQ(lock->action(), 3);
  EXPECT_TRUE(lock->simple());
  EXPECT_EQ(lock->passcode(), "1234");
  // The lock lies on top of everything in the container, the main screens
  // beneath it.
  EXPECT_EQ(root->view()->subviews().back(), lock->view());
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("Enter your passcode"), std::string::npos) << dump;
  EXPECT_NE(dump.find("password_bg"), std::string::npos) << dump;
}

TEST_F(QMRootViewControllerTest, ForegroundingDismissesAPresentedScreenAndIsNeverStacked) {
  installationSawTheGuide();
  auto root = launch(true);
  EXPECT_FALSE(lockShown(*root));  // no passcode yet
  storePasscode("1234");
  root->presentViewController(std::make_shared<platform::ViewController>(), true);
  // Advancing past the modal transition finishes the animated presentation before foregrounding.
  ui_.advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(root->presentedViewController());

  foreground();
  EXPECT_FALSE(root->presentedViewController());
  ASSERT_TRUE(lockShown(*root));
  auto lock = root->currentPasscodeViewController();
  typePasscode(ui_, *lock, "0000");
  // One wrong entry is counted, so a later reset of the count can be seen.
  EXPECT_EQ(lock->failedAttempts(), 1);

  // A second foregrounding changes nothing: the same lock, its failures kept.
  const auto subviews = root->view()->subviews().size();
  foreground();
  EXPECT_EQ(root->currentPasscodeViewController(), lock);
  EXPECT_EQ(lock->failedAttempts(), 1);
  // No second lock view was added, and the count of one failure shows the lock was not set up
  // again.
  EXPECT_EQ(root->view()->subviews().size(), subviews);
}

TEST_F(QMRootViewControllerTest, ACorrectEntryFadesTheLockOutAfterADelay) {
  installationSawTheGuide();
  storePasscode("1234");
  auto root = launch(true);
  ASSERT_TRUE(lockShown(*root));
  auto lockView = root->currentPasscodeViewController()->view();
  typePasscode(ui_, *root->currentPasscodeViewController(), "1234");
  // The final alpha is set at once even though the view stays until the completion runs.
  EXPECT_EQ(lockView->alpha(), 0);  // the animation's final value, journaled at once
  // At 0.55 seconds the 0.3 delay plus 0.3 fade is not yet over; after another 0.1, at 0.65, it
  // is.
  ui_.advance(kQMPasscodeFadeDelay + kQMPasscodeFadeDuration - 0.05);
  EXPECT_TRUE(lockView->superview());
  ui_.advance(0.1);
  EXPECT_FALSE(lockView->superview());
  EXPECT_FALSE(root->currentPasscodeViewController());
}

TEST_F(QMRootViewControllerTest, ForegroundingWithoutAPasscodeTakesTheLockAway) {
  installationSawTheGuide();
  storePasscode("1234");
  auto root = launch(true);
  ASSERT_TRUE(lockShown(*root));
  // Storing an empty code makes the passcode count as absent, so the next foregrounding fades the
  // lock away.
  storePasscode("");
  foreground();
  ui_.advance(kQMPasscodeFadeDelay + kQMPasscodeFadeDuration + 0.01);
  EXPECT_FALSE(root->currentPasscodeViewController());
}

TEST_F(QMRootViewControllerTest, TheTenthFailureWithAutoSignOutEndsTheSession) {
  installationSawTheGuide();
  storePasscode("1234");
  QMPrefsHelper::sharedHelper().setAutoLogout(true);
  QMUserInfo::getInstance().setUserName(kUser);
  auto root = launch(true);
  auto lock = root->currentPasscodeViewController();
  ASSERT_TRUE(lock);
  // Nine failures change nothing: no sign-out, the lock stays and the keypad is free.
  for (int i = 0; i < 9; ++i) typePasscode(ui_, *lock, "0000");
  EXPECT_EQ(shell_->logouts, 0);
  EXPECT_TRUE(lockShown(*root));
  EXPECT_FALSE(lock->isKeyboardLocked());

  typePasscode(ui_, *lock, "0000");
  ui_.advance(kQMPasscodeFadeDelay + kQMPasscodeFadeDuration + 0.01);
  EXPECT_EQ(shell_->logouts, 1);
  // The sign-out path also pauses the transfer queues exactly once.
  EXPECT_EQ(queues_->pauses, 1);
  EXPECT_FALSE(root->currentPasscodeViewController());
  EXPECT_TRUE(welcomeShown());
  EXPECT_FALSE(root->menuViewController());
  // The session ended: a relaunch starts signed out, without a passcode.
  EXPECT_EQ(QMUserInfo::getInstance().userID(), "");
  EXPECT_FALSE(QMUserInfo::getInstance().isLogin());
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("passwordAutoUnlink").isNull());
  // With the same user id set again, the passcode is shown to be gone for that user, not just out
  // of reach.
  QMUserInfo::getInstance().setUserID(std::string(kUid));
  EXPECT_FALSE(QMPrefsHelper::sharedHelper().enterKeyExists());
}

TEST_F(QMRootViewControllerTest, TheTenthFailureWithoutAutoSignOutLocksTheKeypadForAMinute) {
  installationSawTheGuide();
  storePasscode("1234");
  QMPrefsHelper::sharedHelper().setAutoLogout(false);
  auto root = launch(true);
  auto lock = root->currentPasscodeViewController();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 10; ++i) typePasscode(ui_, *lock, "0000");
    EXPECT_TRUE(lock->isKeyboardLocked());
    // The lock's content stops taking touches, so no key can be pressed while the keypad is
    // locked.
    EXPECT_FALSE(lock->contentView().isUserInteractionEnabled());  // no key can be reached
    EXPECT_EQ(shell_->logouts, 0);
    EXPECT_TRUE(lockShown(*root));
    EXPECT_TRUE(root->menuViewController());
    // Once the lock time passes, the keypad frees and the count returns to zero, so the second
    // round reaches ten anew.
    ui_.advance(kPinlockKeyboardLockSeconds);
    EXPECT_FALSE(lock->isKeyboardLocked());
    EXPECT_EQ(lock->failedAttempts(), 0);
  }
}

TEST_F(QMRootViewControllerTest, SignedOutNeitherTheGuideNorTheLockShows) {
  storePasscode("1234");
  auto root = launch(false);
  EXPECT_FALSE(root->isMainWindowPresented());
  EXPECT_FALSE(guideShown());
  // A foregrounding while signed out does not lay the lock, since no menu exists.
  foreground();
  EXPECT_FALSE(lockShown(*root));
  EXPECT_TRUE(welcomeShown());
}

}  // namespace
