/*
 * Drives XROstrelUpgradeChecker against a local build-platform service registered under the
 * segment "ostrel", whose latest build per task and key each test sets. Each check waits on the
 * main loop until an alert is visible or one of the two log lines appears. It then inspects the
 * recorded request, the alert, the stored download link and the URLs the application opened.
 */
#include "service/XRFramework/Utilities/XROstrelUpgradeChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "testing/build_platform_service.h"
#include "testing/local_service.h"

namespace {

using Build = localsvc::BuildPlatformService::Build;

// Two files, so that the second, the install page, is the one the checker must offer.
const std::vector<std::string> kFiles = {"https://builds.example/7230/app.dSYM.zip",
                                         "https://builds.example/7230/install.html"};

class XROstrelUpgradeCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builds_ = std::make_shared<localsvc::BuildPlatformService>("ostrel");
    service_.addService(builds_);
    ASSERT_TRUE(service_.start());
    // The base URL ends in a slash, and the request path must still come out as
    // /ostrel/rpc/package/latestBuild.json.
    XROstrelUpgradeChecker::setSettings({service_.baseURL() + "/", "ostrel"});
  }

  // Runs a check of task "7230" with key "k" from build `current`, and waits
  // until its answer has been handled: an alert stands or a log line says
  // why there is none.
  void check(std::uint64_t current, const std::string& key = "k") {
    // Cleared so that a log line from an earlier check cannot end this wait.
    logs_.clear();
    XROstrelUpgradeChecker::checkUpgradeWithTaskId(std::string("7230"), key, current);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] {
      return !platform::AlertView::visibleAlerts().empty() || logs_.contains("No Ostrel update to offer") ||
             logs_.contains("Fetch Ostrel update info failed");
    }));
  }

  platform::UiDriver driver_;
  platform::LogCapture logs_;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::BuildPlatformService> builds_;
};

TEST_F(XROstrelUpgradeCheckerTest, NewerBuildOffersItsDownloadLink) {
  // The service answers build 1234 only for task 7230 with key k.
  builds_->setLatestBuild("7230", "k", Build{1234, "SUCCESS", kFiles});
  check(98);
  const auto request = service_.lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/ostrel/rpc/package/latestBuild.json");
  EXPECT_EQ(request->queryValue("projectTaskId"), "7230");
  EXPECT_EQ(request->queryValue("rpcKey"), "k");

  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "检测到新版本");
  // Both numbers are zero-padded to six digits, latest first.
  EXPECT_EQ(alerts[0]->message(), "最新的构建号:001234\n当前的构建号:000098");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()), "知道了");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "马上升级");
  EXPECT_EQ(XROstrelUpgradeChecker::downloadLink(), kFiles[1]);

  // Index 1 is the first other button; advancing past the animation lets the dismissal reach the
  // delegate.
  alerts[0]->tapButtonAtIndex(1);
  driver_.advance(platform::kAlertAnimationDuration);
  const auto opened = platform::Application::shared().openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].absoluteString(), kFiles[1]);
}

TEST_F(XROstrelUpgradeCheckerTest, UnderstoodOpensNothing) {
  builds_->setLatestBuild("7230", "k", Build{1234, "SUCCESS", kFiles});
  check(1);
  ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  // Index 0 is the cancel button: the alert goes and nothing is opened.
  platform::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);
  driver_.advance(platform::kAlertAnimationDuration);
  EXPECT_TRUE(platform::Application::shared().openedURLs().empty());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(XROstrelUpgradeCheckerTest, NothingIsShownWithoutANewerSuccessfulBuildWithALink) {
  struct Case {
    const char* name;
    Build latest;
    std::uint64_t current;
    std::string key;
  };
  const Case cases[] = {
      {"the same build", Build{1234, "SUCCESS", kFiles}, 1234, "k"},
      {"an older build", Build{1000, "SUCCESS", kFiles}, 1234, "k"},
      {"a failed build", Build{2000, "FAILURE", kFiles}, 1234, "k"},
      {"a refused key", Build{2000, "SUCCESS", kFiles}, 1234, "wrong"},
      {"one file only", Build{2000, "SUCCESS", {kFiles[0]}}, 1234, "k"},
      {"no files", Build{2000, "SUCCESS", {}}, 1234, "k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The build is always set for key k, so the case sent with "wrong" does not match what the
    // service holds.
    builds_->setLatestBuild("7230", "k", c.latest);
    // check returns once a log line explains why nothing is shown, so each case ends before the
    // next sets its build.
    check(c.current, c.key);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  }
}

TEST_F(XROstrelUpgradeCheckerTest, AbsentTaskIdAndKeyAreSentEmpty) {
  // The build is registered under the empty task and key, the values that absent ones are sent as.
  builds_->setLatestBuild("", "", Build{5, "SUCCESS", kFiles});
  XROstrelUpgradeChecker::checkUpgradeWithTaskId(std::nullopt, std::nullopt, 4);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  const auto request = service_.lastRequest();
  ASSERT_TRUE(request);
  // Both parameters stay in the query, each with an empty value.
  EXPECT_EQ(request->query, "projectTaskId=&rpcKey=");
}

TEST_F(XROstrelUpgradeCheckerTest, FailedQueryIsLoggedWithoutTheKey) {
  // A 500 answer drives the failure branch, which logs instead of showing an alert.
  service_.script("GET", "/ostrel/rpc/package/latestBuild.json", localsvc::ScriptedAnswer{.status = 500});
  check(1, "very-private-key");
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  // No captured line may contain the key.
  for (const auto& line : logs_.lines()) EXPECT_EQ(line.message.find("very-private-key"), std::string::npos);
}

}  // namespace
