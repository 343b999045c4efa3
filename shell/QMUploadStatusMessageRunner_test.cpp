// The backup report in the status bar, from a backup-manager double, on the
// virtual clock.
#include "shell/QMUploadStatusMessageRunner.h"

#include <gtest/gtest.h>

#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMStatusBarHelper.h"
#include "app/VelourViewController/VelourViewController.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/status_bar_message.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "session/test_support.h"
#include "shell/test_support.h"

namespace {

using platform::StatusBarMessage;

// A shell whose drawer controller is a bare VelourViewController, so the runner's check of the
// menu's view can look at a menu this test controls; the other shell actions do nothing.
class MenuShell : public QMApplicationShell {
 public:
  std::shared_ptr<platform::ViewController> drawerController() override { return root; }
  void showMainView() override {}
  void showLoginView() override {}
  void logoutCurrentUser() override {}
  std::shared_ptr<VelourViewController> root = std::make_shared<VelourViewController>();
};

class QMUploadStatusMessageRunnerTest : public ::testing::Test {
 protected:
  // Order matters: defaults and the user record start fresh, a user is signed in, the shell is
  // installed, and its root gets a menu controller so the menu's view exists to be added to or
  // removed from the window. Backup is allowed by default, so any silence comes from the case
  // under test.
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    shell_test::forgetUser();
    signIn();
    QMApplicationShell::install(shell_);
    shell_->root->setMenuViewController(std::make_shared<platform::ViewController>());
    manager_->canBackUp = true;
  }
  void TearDown() override {
    // The shell is uninstalled before the user is forgotten, so no later test finds this fixture's
    // root.
    QMApplicationShell::install(nullptr);
    shell_test::forgetUser();
    platform::UserDefaults::standard().reload();
  }
  static void signIn() {
    QMUserInfo& user = QMUserInfo::getInstance();
    user.setUserName(shell_test::kUser);
    user.setUserID(shell_test::kUid);
    user.setAccessToken(std::string("access"));
    user.setRefreshToken(std::string("refresh"));
  }
  std::unique_ptr<QMUploadStatusMessageRunner> makeRunner() {
    // The lambda captures the shared manager, so the runner sees every later change the test makes
    // to `waiting` or `canBackUp`.
    return std::make_unique<QMUploadStatusMessageRunner>([m = manager_] { return m; });
  }
  // The text shown once the display's delay has passed.
  std::string shownAfterDelay() {
    // The clock moves just past the display's delay; an empty string means no message is showing.
    ui_.advance(kQMStatusMessageDelay + 0.01);
    return StatusBarMessage::shared().isShowing() ? StatusBarMessage::shared().text() : "";
  }

  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
  std::shared_ptr<MenuShell> shell_ = std::make_shared<MenuShell>();
  std::shared_ptr<session_test::RecordingBackupManager> manager_ =
      std::make_shared<session_test::RecordingBackupManager>(std::make_shared<std::vector<std::string>>());
};

// `waiting` changes between reports, so the reports show 3, then 1, and at 0 the finished text,
// which also stops the timer.
TEST_F(QMUploadStatusMessageRunnerTest, ReportsTheWaitingCountEveryFiveSecondsAndStopsWhenAllIsBackedUp) {
  manager_->waiting = 3;
  auto runner = makeRunner();
  runner->startOrStopTimer();
  EXPECT_TRUE(runner->isTimerRunning());
  EXPECT_EQ(shownAfterDelay(), "正在备份照片 (还剩 3 张)...");
  manager_->waiting = 1;
  ui_.advance(kQMUploadStatusInterval - 0.31);
  EXPECT_EQ(shownAfterDelay(), "正在备份照片 (还剩 1 张)...");
  manager_->waiting = 0;
  ui_.advance(kQMUploadStatusInterval - 0.31);
  EXPECT_EQ(shownAfterDelay(), "照片已备份完毕!");
  EXPECT_FALSE(runner->isTimerRunning());
  // Nothing more after the last report.
  ui_.advance(kQMStatusMessageDuration + 1);
  EXPECT_FALSE(StatusBarMessage::shared().isShowing());
  // Three more intervals go by with nothing shown, which proves no timer is left to report.
  ui_.advance(3 * kQMUploadStatusInterval);
  EXPECT_FALSE(StatusBarMessage::shared().isShowing());
}

TEST_F(QMUploadStatusMessageRunnerTest, TheTimerRunsOnlyWhileBackupMayRunWithPhotosWaiting) {
  auto runner = makeRunner();
  runner->startOrStopTimer();  // nothing waiting
  EXPECT_FALSE(runner->isTimerRunning());
  manager_->waiting = 2;
  runner->startOrStopTimer();
  EXPECT_TRUE(runner->isTimerRunning());
  manager_->canBackUp = false;
  runner->startOrStopTimer();
  EXPECT_FALSE(runner->isTimerRunning());
}

// A single upload notification reports once without starting the timer.
TEST_F(QMUploadStatusMessageRunnerTest, EachUploadedPhotoReportsOnce) {
  manager_->waiting = 5;
  auto runner = makeRunner();
  platform::NotificationCenter::defaultCenter().post(kBackupManagerLocalPhotoUploaded, nullptr);
  EXPECT_EQ(shownAfterDelay(), "正在备份照片 (还剩 5 张)...");
  EXPECT_FALSE(runner->isTimerRunning());
  runner.reset();  // a gone runner hears nothing
  // The clock moves past the message's duration so the earlier report is gone before the second
  // post.
  ui_.advance(kQMStatusMessageDuration + 1);
  platform::NotificationCenter::defaultCenter().post(kBackupManagerLocalPhotoUploaded, nullptr);
  EXPECT_EQ(shownAfterDelay(), "");
}

TEST_F(QMUploadStatusMessageRunnerTest, SilentWhileBackupMayNotRunSignedOutOrWithTheMenuOnScreen) {
  manager_->waiting = 4;
  const struct {
    const char* why;
    std::function<void()> arrange;
  } cases[] = {
      {"backup may not run", [this] { manager_->canBackUp = false; }},
      {"signed out", [] { shell_test::forgetUser(); }},
      {"the menu on screen", [this] { ui_.window().addSubview(shell_->root->menuViewController()->view()); }},
  };
  // Each case sets up one reason to stay silent, and the case's end undoes all three, so no
  // earlier case leaks into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.arrange();
    // The runner is made after `arrange`, so its first report already meets the silencing
    // condition.
    auto runner = makeRunner();
    platform::NotificationCenter::defaultCenter().post(kBackupManagerLocalPhotoUploaded, nullptr);
    EXPECT_EQ(shownAfterDelay(), "");
    // Put back for the next case.
    manager_->canBackUp = true;
    signIn();
    // Removing the menu's view is harmless in the cases that never added it.
    shell_->root->menuViewController()->view()->removeFromSuperview();
  }
}

}  // namespace
