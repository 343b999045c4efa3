// Automatic pages end to end: the usage tracker started through its public
// interface against the local usage-tracking service, screens shown and
// hidden in the headless UI model (platform::UiDriver on the virtual clock),
// and the page events (2001) as the service took them from the mini
// tracker's upload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/identity.h"
#include "platform/text/string_ops.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKHashUtils.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTraceConfig.h"
#include "tracking/Tracker/QKTraceStack.h"
#include "tracking/Tracker/QKTrackHook.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/screen_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Names come from the class: DetailViewController is expected as page "DetailView", while
// ControllerOfThings stays whole.
class DetailViewController : public platform::ViewController {};
class ControllerOfThings : public platform::ViewController {};

using Line = qktest::SentLine;
using qktest::pagesOf;

class QKEasyTracePagesTest : public qktest::ScreenFixture {};

TEST_F(QKEasyTracePagesTest, APushedAndPoppedControllerIsOnePageEventWithItsStayAndWhereTheUserCameFrom) {
  start();
  auto session = runtime()->mSession();
  // These current page and control names become arg1 and arg2 of the detail page's event.
  session->setMEasyTraceCurrentPageName("Settings");
  session->setMEasyTraceCurrentControlName("menuTapped");
  auto detail = std::make_shared<DetailViewController>();
  push(detail);
  // Five seconds on the virtual clock appear as the stay "5000" in arg3.
  ui->advance(5);
  pop();

  const auto lines = sent("2001");
  EXPECT_THAT(pagesOf(lines), ElementsAre("HomeView", "DetailView"));
  ASSERT_EQ(lines.size(), 2u);
  const Line& page = lines[1];
  EXPECT_EQ(page.arg1, "Settings");
  EXPECT_EQ(page.arg2, "menuTapped");
  EXPECT_EQ(page.arg3, "5000");
  EXPECT_EQ(page.arg("_spm"), "0-0-0");
  EXPECT_EQ(page.arg("_xp"), QKHashUtils::QKStrHash("DetailView"));
  EXPECT_EQ(page.arg("_easy_trace_vc_object_hash_value"), "<none>");
  EXPECT_EQ(usage_->refusedCount(), 0);
  // The last two trace entries are the detail's push, then home's return after the pop, each
  // prefixed "P:".
  const auto trail = QKTraceStack::defaultInstance().getTraceStack();
  ASSERT_GE(trail.size(), 2u);
  EXPECT_THAT(std::vector<std::string>(trail.end() - 2, trail.end()),
              ElementsAre("P:DetailViewController", "P:HomeViewController"));
}

TEST_F(QKEasyTracePagesTest, ANameBeginningWithControllerIsKeptWhole) {
  start();
  push(std::make_shared<ControllerOfThings>());
  pop();
  EXPECT_THAT(pagesOf(sent("2001")), ElementsAre("HomeView", "ControllerOfThings"));
}

// Each controller is keyed by its own identity hash, so two of one class are two pages; both stay
// 2 seconds, hence "2000" each.
TEST_F(QKEasyTracePagesTest, TwoControllersOfOneClassOpenAtOnceAreTwoPages) {
  start();
  auto first = std::make_shared<DetailViewController>();
  auto second = std::make_shared<DetailViewController>();
  for (const auto& child : {first, second}) {
    home->addChildViewController(child);
    home->view()->addSubview(child->view());
    child->didMoveToParentViewController(home.get());
  }
  ui->settle();
  ui->advance(2);
  for (const auto& child : {first, second}) {
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
  }
  ui->settle();
  const auto lines = sent("2001");
  EXPECT_THAT(pagesOf(lines), ElementsAre("DetailView", "DetailView"));
  for (const Line& l : lines) EXPECT_EQ(l.arg3, "2000");
}

TEST_F(QKEasyTracePagesTest, APageEnteredInTheBackgroundNamesItselfAsWhereTheUserCameFrom) {
  start();
  runtime()->mVariables()->setMIsRunningBackground(true);
  push(std::make_shared<DetailViewController>());
  settle();  // the enter has run while the variables said background
  runtime()->mVariables()->setMIsRunningBackground(false);
  pop();
  const auto lines = sent("2001");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].page, "DetailView");
  // Entered in the background, the page names itself as arg1, and _spm starts with its own name
  // hash instead of 0.
  EXPECT_EQ(lines[1].arg1, "DetailView");
  EXPECT_EQ(lines[1].arg("_spm"), QKHashUtils::QKStrHash("DetailView") + "-0-0");
}

TEST_F(QKEasyTracePagesTest, ALeaveAfterAWebPagesEnterCommitsNothingAndDropsThePage) {
  start();
  auto detail = std::make_shared<DetailViewController>();
  push(detail);
  // With the web-page flag set, the leave commits nothing and the stored item is removed.
  setQkH5HasCalled(*detail, "1");
  pop();
  settle();
  // Page items are keyed by page name plus the controller's identity hash.
  const std::string key = QKExec::getEasyTracePageKey("DetailView", std::to_string(platform::identityHash(*detail)));
  EXPECT_FALSE(exec()->easyTracePageItem(key));
  EXPECT_THAT(pagesOf(sent("2001")), ElementsAre("HomeView"));
}

TEST_F(QKEasyTracePagesTest, RealTimeDebugSendsTheArgumentsFirstAndThePathWithThePage) {
  start();
  runtime()->mVariables()->setMRealTimeDebug(true);
  auto detail = std::make_shared<DetailViewController>();
  setQkArgs(*detail, platform::Dict{{"from", "menu"}});
  push(detail);
  pop();
  uploadNow();
  // Keeps only the 6666 lines and the detail's 2001 line to check their order in the upload.
  std::vector<std::string> order;
  for (const auto& fields : sentLines()) {
    const std::string& id = fields.at(qktest::kLineEventId);
    if (id == "6666") order.push_back("6666 " + fields.at(qktest::kLinePage) + " " + fields.at(qktest::kLineArg1) +
                                      " " + fields.at(qktest::kLineArg2) + " " + fields.at(qktest::kLineArg3));
    if (id == "2001" && fields.at(qktest::kLinePage) == "DetailView") order.push_back("2001 DetailView");
  }
  // The debug line comes before the page event, which carries the path in _xPath and the
  // controller's arguments as fields.
  EXPECT_THAT(order, ElementsAre("6666 EasyTrace page(2) DetailView from=menu", "2001 DetailView"));
  const auto pages = sent("2001");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].arg("_xPath"), "DetailView");
  EXPECT_EQ(pages[1].arg("from"), "menu");
}

TEST_F(QKEasyTracePagesTest, ADisabledTraceConfigurationRecordsNoPage) {
  // The "disable" configuration stops page events only: event 1009 still passes and no page item
  // is kept.
  start(R"("disable")");
  push(std::make_shared<DetailViewController>());
  pop();
  uploadNow();
  EXPECT_THAT(sentEventIds(), ::testing::Contains("1009")) << "other events pass";
  EXPECT_THAT(sent("2001"), IsEmpty());
  EXPECT_EQ(exec()->easyTracePageCount(), 0u);
}

TEST_F(QKEasyTracePagesTest, APageConfiguredAsNotCollectedRecordsNothing) {
  // Entries match pages by name hash in "x": with "ic":"n" DetailView is dropped, and with "em"
  // HomeView is sent as "Home".
  start(R"([{"x":")" + QKHashUtils::QKStrHash("DetailView") + R"(","ic":"n"},{"x":")" +
        QKHashUtils::QKStrHash("HomeView") + R"(","em":"Home"}])");
  push(std::make_shared<DetailViewController>());
  pop();
  EXPECT_THAT(pagesOf(sent("2001")), ElementsAre("Home"));
}

TEST_F(QKEasyTracePagesTest, PropertiesAndANameSetBeforeTheEnterSurviveIt) {
  start();
  auto detail = std::make_shared<DetailViewController>();
  const std::string hash = std::to_string(platform::identityHash(*detail));
  // Registered before the enter under this controller's identity hash; the enter must keep them,
  // so the event is named "Detail" and carries tab=2.
  exec()->updatePageProperties(
      "DetailViewController",
      platform::Dict{{"_easy_trace_flag", "yes"}, {"_easy_trace_vc_object_hash_value", hash}, {"tab", "2"}});
  QK::getExecProxy()->et_updateViewControllerPageName("DetailViewController", "Detail",
                                                      platform::Dict{{"_easy_trace_vc_object_hash_value", hash}});
  push(detail);
  pop();
  const auto lines = sent("2001");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].page, "Detail");
  EXPECT_EQ(lines[1].arg("tab"), "2");
}

TEST_F(QKEasyTracePagesTest, ALeaveWithoutAnEnterCommitsNothing) {
  start();
  // A leave with no earlier enter finds no item, so no event is sent.
  QK::getExecProxy()->easyTracePageLeave("GhostViewController",
                                         platform::Dict{{"_easy_trace_vc_object_hash_value", "7"}});
  EXPECT_THAT(sent("2001"), IsEmpty());
}

}  // namespace
