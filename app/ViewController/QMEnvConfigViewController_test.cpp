// The environment switch presented from its storyboard, driven through the
// UI driver on the virtual clock, with the application's exit hook standing
// in for the end of the process.
#include "app/ViewController/QMEnvConfigViewController.h"

#include <gtest/gtest.h>

#include "app/Utilities/QMPrefsHelper.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

using platform::Paths;

// Each test starts with the screen presented inside a navigation controller, on the virtual clock.
class QMEnvConfigViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    QMRegisterEnvConfigStoryboard();
    // The hook records each exit status instead of ending the process, so one test can run several
    // exits.
    platform::Application::shared().setExitHook([this](int status) { exits.push_back(status); });
    root_ = std::make_shared<platform::ViewController>();
    ui_.window().setRootViewController(root_);
    ui_.settle();
    // Must follow the registration just above, since it looks the controller up by the storyboard
    // name.
    screen_ = QMBaseViewController::initControllerFromStoryboard<QMEnvConfigViewController>();
    ASSERT_TRUE(screen_);
    // The navigation controller is what shows the screen's right item. Advancing by the transition
    // lets the presentation finish.
    root_->presentViewController(std::make_shared<platform::NavigationController>(screen_), true);
    ui_.advance(platform::kModalTransitionDuration);
    // A marker preference: sign-out clears preferences, so seeing this value reset to nullopt
    // shows that a sign-out happened.
    QMPrefsHelper::sharedHelper().setAutoLogout(true);
  }
  void TearDown() override {
    QMPrefsHelper::sharedHelper().clearPreferences();
    // Removing the stored type makes the next test start at type 0 ("线上").
    platform::UserDefaults::standard().removeObjectForKey(QMEnvConfig::kEnvTypeKey);
  }

  // Taps the control, waits for the sheet to appear, taps the named button, then waits for the
  // sheet to go.
  void choose(platform::Button& button, const std::string& title) {
    ui_.tap(button);
    ui_.advance(platform::kAlertAnimationDuration);
    ui_.alert().tap(title);
    ui_.advance(platform::kAlertAnimationDuration);
  }
  // The exit hook's calls once `seconds` passed.
  std::vector<int> exitsAfter(double seconds) {
    ui_.advance(seconds);
    return exits;
  }
  static std::optional<std::int64_t> storedType() {
    const auto value = platform::UserDefaults::standard().objectForKey(QMEnvConfig::kEnvTypeKey);
    // A missing key reads as nullopt, which tells "never stored" apart from a stored 0.
    if (value.isNull()) return std::nullopt;
    return value.intValue();
  }

  // As the first member it is constructed before, and destroyed after, the driver and controllers.
  platform::TemporaryRoot root_folder_;
  platform::UiDriver ui_;
  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<QMEnvConfigViewController> screen_;
  std::vector<int> exits;
};

TEST_F(QMEnvConfigViewControllerTest, TheScreenNamesTheCurrentEnvironmentAndCloses) {
  EXPECT_EQ(screen_->title(), "调试");
  // With nothing stored the type is 0.
  EXPECT_EQ(screen_->envButton()->displayedText(), "当前环境：线上");
  auto cancel = screen_->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->title(), "Cancel");
  cancel->sendAction();
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(root_->presentedViewController());

  // Presented again without animation, so settle is enough instead of advancing the clock.
  root_->presentViewController(std::make_shared<platform::NavigationController>(screen_), false);
  ui_.settle();
  ui_.tap(*screen_->closeButton());
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(root_->presentedViewController());
  // Neither closing path exits.
  EXPECT_TRUE(exits.empty());
}

TEST_F(QMEnvConfigViewControllerTest, TheTypesNames) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "线上"}, {1, "日常"}, {2, "预发"}, {3, "Error"}, {-1, "Error"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(QMEnvTypeName(type), name) << type;
}

TEST_F(QMEnvConfigViewControllerTest, TheCurrentTypeAndCancelDoNothing) {
  ui_.tap(*screen_->envButton());
  ui_.advance(platform::kAlertAnimationDuration);
  auto sheet = ui_.alert();
  EXPECT_EQ(sheet.title(), "请选择要切换的环境,环境变化后APP将退出，请重新打开！");
  EXPECT_EQ(sheet.buttons(), (std::vector<std::string>{"线上", "日常", "预发", "取消"}));
  // This is the current type, so the handler returns without storing anything.
  sheet.tap("线上");
  ui_.advance(platform::kAlertAnimationDuration);
  choose(*screen_->envButton(), "取消");
  // 1 s is well past the 0.3 s delay of an exit.
  EXPECT_TRUE(exitsAfter(1).empty());
  EXPECT_EQ(storedType(), std::nullopt);
  EXPECT_EQ(QMPrefsHelper::sharedHelper().autoLogout(), true) << "no sign-out";
}

TEST_F(QMEnvConfigViewControllerTest, AnotherTypeIsStoredAndTheApplicationExits0Point3sLater) {
  // The process is not ended by the hook, so the same screen handles both switches. exits and the
  // marker are reset because the previous sign-out cleared them.
  for (const auto& [title, type] : {std::pair{"日常", 1}, std::pair{"预发", 2}}) {
    SCOPED_TRACE(title);
    exits.clear();
    QMPrefsHelper::sharedHelper().setAutoLogout(true);
    choose(*screen_->envButton(), title);
    EXPECT_EQ(storedType(), type);
    // A cleared preference shows that the sign-out ran before the exit.
    EXPECT_EQ(QMPrefsHelper::sharedHelper().autoLogout(), std::nullopt) << "the preferences are cleared";
    // choose already advanced one alert animation after the tap, so this lands 0.29 s after it,
    // just before the exit. The next 0.02 s brings the clock to 0.31 s.
    EXPECT_TRUE(exitsAfter(0.29 - platform::kAlertAnimationDuration).empty());
    EXPECT_EQ(exitsAfter(0.02), std::vector<int>{0});
  }
}

TEST_F(QMEnvConfigViewControllerTest, ClearingDeletesTheUserFoldersAndExits) {
  auto& fs = platform::fileSystem();
  const std::string support = Paths::applicationSupport();
  // Two per-user folders and one other folder, each holding a file, so the test also covers
  // deleting folders that are not empty.
  for (const char* name : {"u_alice", "u_bob", "shared"}) {
    ASSERT_TRUE(fs.makeFolder(Paths::join(support, name)));
    ASSERT_TRUE(platform::writeFileAtomically(Paths::join(Paths::join(support, name), "data.db"), "db"));
  }
  ui_.tap(*screen_->clearButton());
  ui_.advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(ui_.alert().buttons(), (std::vector<std::string>{"清空", "取消"}));
  // Cancelling leaves the folders in place and does not exit.
  ui_.alert().tap("取消");
  ui_.advance(platform::kAlertAnimationDuration);
  EXPECT_TRUE(fs.info(Paths::join(support, "u_alice")));
  EXPECT_TRUE(exitsAfter(1).empty());

  choose(*screen_->clearButton(), "清空");
  EXPECT_FALSE(fs.info(Paths::join(support, "u_alice")));
  EXPECT_FALSE(fs.info(Paths::join(support, "u_bob")));
  // Only "u_" folders are deleted.
  EXPECT_TRUE(fs.info(Paths::join(support, "shared")));
  // The 0.3 s counts after choose's own alert wait, so the exit has come by then.
  EXPECT_EQ(exitsAfter(0.3), std::vector<int>{0});
}

}  // namespace
