// The store-version check over real HTTP against the local update service,
// with the alert model and the application's exit hook.
#include "app/Tundro/AppVersionHelper.h"

#include <gtest/gtest.h>

#include "app/Tundro/test_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json.h"
#include "platform/ui/application.h"

namespace {

using platform::Value;

// Builds a version entry from its name, build and force flag, in TundroVersionInfo's field order.
TundroVersionInfo version(const char* name, const char* build, bool force) { return {name, build, force}; }

// Each row gives the running version, the listed versions and the expected answer and forced flag.
// Only a newer version may set forced, so a forced older or equal one leaves it false.
TEST(AppVersionComparison, RunsOfDigitsCompareAsNumbers) {
  const struct {
    const char* running;
    std::vector<TundroVersionInfo> versions;
    bool update;
    bool forced;
  } cases[] = {
      {"3.2.0.100", {version("3.2.0", "99", true), version("3.2.0", "101", false)}, true, false},
      {"3.2.0.100", {version("3.2.0", "99", false), version("3.2.0", "101", true)}, true, true},
      {"3.2.0.100", {version("3.1.0", "5", true), version("3.2.0", "101", false)}, true, false},
      {"3.2.0.100", {version("3.2.0", "100", true)}, false, false},
      {"3.2.0.100", {}, false, false},
      {"2.9.0.1", {version("2.10.0", "1", false)}, true, false},
      {"2.10.0.1", {version("2.9.0", "7", true)}, false, false},
      {"3.2.0.100", {version("3.2.0.100", "0", false)}, true, false},  // "3.2.0.100.0" begins with the running text
  };
  // The bundle version is set for each row because the running version is read from it.
  for (const auto& c : cases) {
    platform::Bundle::main().setInfo("CFBundleVersion", Value(c.running));
    TundroUpdateInfo info;
    info.versions = c.versions;
    bool forced = false;
    EXPECT_EQ(AppVersionHelper::_currentVersionShouldUpdate(&info, forced), c.update) << c.running;
    EXPECT_EQ(forced, c.forced) << c.running;
  }
  bool forced = false;
  // A null info answers false and leaves forced untouched.
  EXPECT_FALSE(AppVersionHelper::_currentVersionShouldUpdate(nullptr, forced));
}

class AppVersionHelperTest : public tundro_test::UpdateServiceTest {
 protected:
  void SetUp() override {
    UpdateServiceTest::SetUp();
    platform::AlertView::resetRegistry();
    platform::Application::shared().reset();
    // The exit hook records each status instead of ending the process.
    platform::Application::shared().setExitHook([this](int status) { exits.push_back(status); });
    platform::Bundle::main().setInfo("CFBundleVersion", Value("3.2.0.100"));
    // The helper is owned by a shared_ptr, which `checkVersion` needs for `shared_from_this`.
    helper = std::make_shared<AppVersionHelper>(Tundro::create(kTundroProjectSlug));
  }
  void TearDown() override {
    platform::AlertView::resetRegistry();
    platform::Application::shared().reset();
    UpdateServiceTest::TearDown();
  }

  // Offers a newer 3.2.0 build 101 and an older, forced 3.1.0 build 7. The older one cannot make
  // the update forced, so only `forcedNewer` decides it.
  void offer(bool forcedNewer) {
    service->setUpdates(Value{{"app_store_url", "https://store.example/app/1"},
                              {"versions", platform::List{Value{{"name", "3.2.0"}, {"build", 101}, {"force_update", forcedNewer}},
                                                          Value{{"name", "3.1.0"}, {"build", 7}, {"force_update", true}}}}});
  }

  // Starts the check and waits for an alert to become visible. It answers the last visible alert,
  // or nullptr when the wait gives up.
  std::shared_ptr<platform::AlertView> alertShown() {
    helper->checkVersion();
    EXPECT_TRUE(wait([] { return !platform::AlertView::visibleAlerts().empty(); }));
    auto alerts = platform::AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }

  std::vector<int> exits;
  std::shared_ptr<AppVersionHelper> helper;
};

TEST_F(AppVersionHelperTest, OptionalUpdateOffersTheStoreLink) {
  offer(false);
  auto alert = alertShown();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "升级提醒");
  EXPECT_EQ(alert->message(), "已经有新版本:3.2.0 可用，立即更新?");
  EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "取消");
  EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), "确定");
  EXPECT_FALSE(helper->forcedUpdate());
  ASSERT_TRUE(helper->tundroUpdateInfo());
  // The request went to the configured Tundro host.
  EXPECT_EQ(host.lastRequest()->header("Host"), QMEnvConfig::tundroHostName());

  ASSERT_TRUE(alert->tapButtonAtIndex(alert->firstOtherButtonIndex()));
  ASSERT_EQ(platform::Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(platform::Application::shared().openedURLs()[0].absoluteString(), "https://store.example/app/1");
  // Draining the main loop shows that an optional update schedules no exit.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(exits.empty());
}

TEST_F(AppVersionHelperTest, CancelOnlyClosesTheAlert) {
  offer(false);
  auto alert = alertShown();
  ASSERT_TRUE(alert);
  // Cancel is not the first other button, so the handler returns before opening any link.
  ASSERT_TRUE(alert->tapButtonAtIndex(alert->cancelButtonIndex()));
  EXPECT_TRUE(platform::Application::shared().openedURLs().empty());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(AppVersionHelperTest, ForcedUpdateAsksForTheExitAfterItsDelay) {
  offer(true);
  auto alert = alertShown();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "你当前的版本太低，需要升级到新版本:3.2.0 才可以继续使用");
  // A forced alert has no cancel button, reported as index -1, and only one button.
  EXPECT_EQ(alert->cancelButtonIndex(), -1);
  EXPECT_EQ(alert->numberOfButtons(), 1);
  EXPECT_TRUE(helper->forcedUpdate());

  // Virtual time makes the 0.5 second delay exact: nothing happens at 0.49 seconds, and one exit
  // with status 0 comes at 0.5.
  platform::Clock::useVirtualTime();
  ASSERT_TRUE(alert->tapButtonAtIndex(alert->firstOtherButtonIndex()));
  EXPECT_EQ(platform::Application::shared().openedURLs().size(), 1u);
  platform::MainLoop::shared().advanceTime(0.49);
  EXPECT_TRUE(exits.empty());
  platform::MainLoop::shared().advanceTime(0.01);
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(AppVersionHelperTest, NothingNewerOffersNothing) {
  // The only listed version equals the running one, with its build given as text, so no alert
  // appears.
  service->setUpdates(Value{{"versions", platform::List{Value{{"name", "3.2.0"}, {"build", "100"}, {"force_update", true}}}}});
  helper->checkVersion();
  // With no alert to wait for, the test waits until Tundro holds the answer. It then drains the
  // main loop so that the helper's completion has run.
  ASSERT_TRUE(wait([&] { return helper->tundro()->updateInfo() != nullptr; }));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());

  // The helper keeps no update info when nothing is newer.
  EXPECT_FALSE(helper->tundroUpdateInfo());
}

}  // namespace
