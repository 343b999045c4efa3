// The mini tracker's own page tracking in a stand-alone start: screens shown
// and hidden in the headless UI model (platform::UiDriver on the virtual
// clock) with the page hooks installed, the application object's state moved,
// and the records as the log cache keeps them.
#include "tracking/MiniTracker/QKIViewControllerHitHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/identity.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "tracking/MiniTracker/QKMCUtils.h"
#include "tracking/MiniTracker/api_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using platform::ApplicationState;
using platform::Dict;
using qkmc_wire_test::kAppKey;

// Names chosen for the name cut: "Controller" at the end, "Controller" at the start, and a second
// class ending in the suffix.
class FilesViewController : public platform::ViewController {};
class ControllerList : public platform::ViewController {};
class DetailViewController : public platform::ViewController {};

std::string field(const Dict& record, const char* name) { return QKMCLogFieldsSchema::fieldText(record, name); }

// "<PAGE> <ARG1> <ARG3>" of a record.
std::string shown(const Dict& record) {
  return field(record, "PAGE") + " " + field(record, "ARG1") + " " + field(record, "ARG3");
}

class QKIPageTrackingTest : public qkmc_api_test::ApiFixture {
 protected:
  void SetUp() override {
    ui.emplace();  // the UI model first: the fixture then sets its own clock
    ApiFixture::SetUp();
    // Both singletons outlive a test; without clearing, kept controllers would still be counted
    // and hookRegister would return early in the next test.
    forget();
  }
  void TearDown() override {
    nav.reset();
    ApiFixture::TearDown();
    forget();
    ui.reset();
  }
  static void forget() {
    QKViewControllersManager::clearProcessCache();
    QKIHookRegister::clearProcessCache();
  }

  // The stand-alone start, its page hooks, and `root` on screen (inside a
  // navigation controller, itself a page, when asked).
  void start(const std::shared_ptr<platform::ViewController>& root, bool inNavigation = false) {
    // Authentication creates the default tracker and runs the stand-alone start on workers, which
    // must finish before hooks and screens.
    QKAnalytics::getInstance().setRequestAuthentication(qkmc_api_test::authWithKey(kAppKey));
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    QKIHookRegister::hookRegister();
    QKIHookRegister::hookRegister();  // once per process however often
    if (inNavigation) {
      nav = std::make_shared<platform::NavigationController>(root);
      ui->window().setRootViewController(nav);
    } else {
      ui->window().setRootViewController(root);
    }
    ui->settle();
    moveTo(ApplicationState::Active);  // the UI model starts inactive
  }
  void moveTo(ApplicationState state) {
    platform::Application::shared().setApplicationState(state);
    ui->settle();
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    // The system hook's background pass starts after its short delay.
    if (state == ApplicationState::Background) ui->advance(QKMCSystemHook::kBackgroundStartDelaySeconds);
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
  }
  // The records the cache took since the previous call (in the cache's key
  // order, not the order they came in).
  std::vector<Dict> fresh() {
    ui->settle();
    EXPECT_TRUE(platform::waitUntilWorkersIdle());
    std::vector<Dict> out;
    for (const auto& [key, cached] : QKMCLogCacheManager::getInstance()->getLogsCache()) {
      // seen_ remembers every cache key already returned, so each record comes out of exactly one
      // fresh call while the cache still holds it.
      if (!seen_.insert(key).second) continue;
      // A record the assembler cannot read becomes an empty Dict rather than being skipped, so
      // counts still include it.
      out.push_back(QKMCLogAssemble::trans2WhiteLogDict(cached.bytes()).value_or(Dict{}));
    }
    return out;
  }
  static std::vector<Dict> only(const std::vector<Dict>& records, const std::string& eventId) {
    std::vector<Dict> out;
    for (const Dict& r : records)
      if (field(r, "EVENTID") == eventId) out.push_back(r);
    return out;
  }
  static std::vector<std::string> pages(const std::vector<Dict>& records) {
    std::vector<std::string> out;
    // Only EVENTID 2001 records are page records; each is shown as "<PAGE> <ARG1> <ARG3>".
    for (const Dict& r : only(records, "2001")) out.push_back(shown(r));
    return out;
  }
  std::vector<Dict> fresh(const std::string& eventId) { return only(fresh(), eventId); }
  std::vector<std::string> freshPages() { return pages(fresh()); }

  std::optional<platform::UiDriver> ui;
  std::shared_ptr<platform::NavigationController> nav;

 private:
  std::set<std::string> seen_;
};

TEST_F(QKIPageTrackingTest, APageIsNamedByItsClassCutBeforeController) {
  struct Case {
    std::shared_ptr<platform::ViewController> controller;
    std::optional<std::string> name;
  };
  const Case cases[] = {{std::make_shared<FilesViewController>(), "FilesView"},
                        {std::make_shared<ControllerList>(), "ControllerList"},
                        {nullptr, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(QKIViewControllerHitHelper::getSimplePageName(c.controller), c.name);
}

TEST_F(QKIPageTrackingTest, APageSendsItsTimeInViewAndWhereTheUserCameFrom) {
  auto files = std::make_shared<FilesViewController>();
  start(files, true);
  // Showing the root sends no page record, because pages are sent only when they disappear.
  EXPECT_THAT(fresh("2001"), IsEmpty());
  auto list = std::make_shared<ControllerList>();
  nav->pushViewController(list, false);
  ui->settle();
  // 1.5 s on the virtual clock becomes 1500 ms in ARG3.
  ui->advance(1.5);
  nav->popViewControllerAnimated(false);
  ui->settle();
  // No virtual time passed between the start and the push, so FilesView shows 0. As the page sent
  // last, FilesView then becomes ControllerList's referrer.
  EXPECT_THAT(freshPages(), UnorderedElementsAre("FilesView - 0", "ControllerList FilesView 1500"));
  EXPECT_EQ(QKIGlobalVar::getInstance().mCurrentPageName.get(), "ControllerList");
  EXPECT_EQ(QKViewControllersManager::getInstance()->count(), 2u) << "the screens in view stay (and the navigation)";

  // A page that never came into view.
  QKIViewControllerHitHelper::pageDisAppear(std::make_shared<DetailViewController>());
  // The page never appeared, so it has no stamp and its duration is 0.
  EXPECT_THAT(freshPages(), ElementsAre("DetailView - 0"));
}

TEST_F(QKIPageTrackingTest, AfterAWebPageReportedItselfOneDisappearanceSendsNothing) {
  auto files = std::make_shared<FilesViewController>();
  start(files);
  auto detail = std::make_shared<DetailViewController>();
  QKIViewControllerHitHelper::pageAppear(detail);
  QKIGlobalVar::getInstance().mIsH5MethodCalled = true;  // what a web page's report sets
  {
    platform::LogCapture capture;
    QKIViewControllerHitHelper::pageDisAppear(detail);
    EXPECT_THAT(qkmc_api_test::messages(capture),
                ::testing::Contains(::testing::HasSubstr("h5page has been called,so native do not send page,return!")));
  }
  EXPECT_THAT(fresh("2001"), IsEmpty());
  // The skipped disappearance cleared the flag and still dropped the controller from the manager.
  EXPECT_FALSE(QKIGlobalVar::getInstance().mIsH5MethodCalled);
  EXPECT_FALSE(QKViewControllersManager::getInstance()->getViewController(*detail));

  QKIViewControllerHitHelper::pageAppear(detail);
  ui->advance(1);
  QKIViewControllerHitHelper::pageDisAppear(detail);
  // The flag was used up, so the next appearance and disappearance send normally; one virtual
  // second gives 1000.
  EXPECT_THAT(freshPages(), ElementsAre("DetailView - 1000"));
}

TEST_F(QKIPageTrackingTest, AWebPagesSpmBecomesThePagesPropertyUntilItLeaves) {
  auto files = std::make_shared<FilesViewController>();
  start(files, true);
  // Set before the push, so the pushed page's pageAppear takes this URL's spm.
  QKIGlobalVar::getInstance().mH5Url.set("https://m.example.com/a?spm=1.2.3.4");
  auto detail = std::make_shared<DetailViewController>();
  nav->pushViewController(detail, false);
  ui->settle();
  EXPECT_EQ(QKIGlobalVar::getInstance().mH5Url.get(), std::nullopt) << "taken once";
  nav->popViewControllerAnimated(false);
  const auto records = fresh("2001");
  ASSERT_EQ(records.size(), 2u);
  for (const Dict& r : records) {
    const bool detailPage = field(r, "PAGE") == "DetailView";
    // FilesView appeared before the URL was set, so only DetailView's ARGS carry the spm.
    EXPECT_EQ(field(r, "ARGS").find("spm=1.2.3.4") != std::string::npos, detailPage) << field(r, "PAGE");
  }
  // Leaving erased spm, which leaves an empty but present properties dictionary.
  EXPECT_EQ(QKIViewControllerHitHelper::pageProperties(*detail), Dict{}) << "spm goes with the leave";

  QKIGlobalVar::getInstance().mH5Url.set("https://m.example.com/a");
  QKIViewControllerHitHelper::pageAppear(detail);
  // A URL without spm still writes the default value.
  EXPECT_EQ(QKIViewControllerHitHelper::pageProperties(*detail), (Dict{{"spm", "0.0.0.0"}}));
}

TEST_F(QKIPageTrackingTest, TwoInstancesOfOneClassAreTrackedApart) {
  auto files = std::make_shared<FilesViewController>();
  start(files);
  auto first = std::make_shared<DetailViewController>();
  auto second = std::make_shared<DetailViewController>();
  EXPECT_NE(QKViewControllersManager::getViewControllerEventItemKey(*first),
            QKViewControllersManager::getViewControllerEventItemKey(*second));
  // The key uses the full class name, not the cut page name.
  EXPECT_EQ(QKViewControllersManager::getViewControllerEventItemKey(*first),
            "DetailViewController" + std::to_string(platform::identityHash(*first)));
  QKIViewControllerHitHelper::pageAppear(first);
  ui->advance(1);
  QKIViewControllerHitHelper::pageAppear(second);
  ui->advance(1);
  // Three entries: the root and both detail instances.
  EXPECT_EQ(QKViewControllersManager::getInstance()->count(), 3u);
  QKIViewControllerHitHelper::pageDisAppear(first);
  QKIViewControllerHitHelper::pageDisAppear(second);
  auto pages = freshPages();
  // first was in view across both advances and second across one.
  EXPECT_THAT(pages, UnorderedElementsAre("DetailView - 2000", "DetailView - 1000")) << "each its own clock";
}

TEST_F(QKIPageTrackingTest, TheBackgroundSendsEveryScreenInViewAndKeepsThem) {
  auto files = std::make_shared<FilesViewController>();
  start(files);
  auto detail = std::make_shared<DetailViewController>();
  const std::int64_t appeared = QKMCUtils::millseconds();  // the start's foreground restarted the root too
  QKIViewControllerHitHelper::pageAppear(detail);
  ui->advance(2);
  fresh();

  moveTo(ApplicationState::Background);  // the pass runs after the system hook's short delay
  // Both pages were stamped at the same virtual time and sent in the same background pass, so they
  // share this duration.
  const std::string inView = std::to_string(QKMCUtils::millseconds() - appeared);
  auto records = fresh();
  auto shownPages = pages(records);
  // Sorted, because records arrive in the cache's key order.
  std::sort(shownPages.begin(), shownPages.end());
  EXPECT_THAT(shownPages, ElementsAre("DetailView - " + inView, "FilesView - " + inView));
  EXPECT_EQ(QKViewControllersManager::getInstance()->count(), 2u) << "both kept";
  const auto away = only(records, "1010");
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(field(away[0], "PAGE"), "QK");
  // The background record carries _as because the application is not active.
  EXPECT_THAT(field(away[0], "ARGS"), ::testing::HasSubstr("_as=B"));

  ui->advance(10);
  moveTo(ApplicationState::Active);
  const std::int64_t returned = QKMCUtils::millseconds();
  records = fresh();
  const auto back = only(records, "1009");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(field(back[0], "PAGE"), "QK");
  // Back in the active state, the foreground record has no _as.
  EXPECT_THAT(field(back[0], "ARGS"), ::testing::Not(::testing::HasSubstr("_as=")));
  // Returning to the foreground only restamps the kept pages; it sends none.
  EXPECT_THAT(pages(records), IsEmpty());
  ui->advance(3);
  QKIViewControllerHitHelper::pageDisAppear(detail);
  QKIViewControllerHitHelper::pageDisAppear(files);
  shownPages = freshPages();
  ASSERT_EQ(shownPages.size(), 2u);
  // Both pages were restamped at the return, so three virtual seconds give 3000 for each.
  for (const std::string& p : shownPages) EXPECT_THAT(p, ::testing::EndsWith(" 3000")) << "the clocks restarted";

  moveTo(ApplicationState::Background);
  records = fresh();
  const auto again = only(records, "1010");
  ASSERT_EQ(again.size(), 1u);
  // ARG1 counts from the last foreground switch, not from when the self-statistics manager was
  // made.
  EXPECT_EQ(field(again[0], "ARG1"), std::to_string(QKMCUtils::millseconds() - returned)) << "counted from the return";
  // Both pages were removed from the manager by their own disappearances, so the background pass
  // had nothing to send.
  EXPECT_THAT(pages(records), IsEmpty()) << "no screen left in view";
}

TEST_F(QKIPageTrackingTest, TheTrackersPageOperationsReachThePageTrackingOnItsQueue) {
  auto files = std::make_shared<FilesViewController>();
  start(files);
  EXPECT_TRUE(std::dynamic_pointer_cast<QKIStandalonePageTracking>(QKIPageTracking::shared()))
      << "installed by the stand-alone start";
  auto tracker = QKAnalytics::getInstance().getDefaultTracker();
  ASSERT_TRUE(tracker);
  auto detail = std::make_shared<DetailViewController>();
  tracker->updatePageProperties(detail, Dict{{"from", "menu"}});
  tracker->pageAppear(detail);
  // The tracker's operations run on its queue; waiting here lets the appearance be stamped before
  // the clock moves.
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  ui->advance(1);
  tracker->pageDisAppear(detail);
  const auto records = fresh("2001");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(shown(records[0]), "DetailView - 1000");
  // Properties given through the tracker before the appearance reach the record's ARGS.
  EXPECT_THAT(field(records[0], "ARGS"), ::testing::HasSubstr("from=menu"));
}

TEST_F(QKIPageTrackingTest, InSubmoduleModeNothingOfItRuns) {
  // With the submodule switch on, the start installs no page tracking, so the tracker's page calls
  // reach nothing.
  QKISubmoduleHelper::getInstance().turnOnSubmodule();
  QKAnalytics::getInstance().setRequestAuthentication(qkmc_api_test::authWithKey(kAppKey));
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  moveTo(ApplicationState::Active);
  EXPECT_EQ(QKIPageTracking::shared(), nullptr);
  auto detail = std::make_shared<DetailViewController>();
  QKAnalytics::getInstance().getDefaultTracker()->pageAppear(detail);
  QKAnalytics::getInstance().getDefaultTracker()->pageDisAppear(detail);
  moveTo(ApplicationState::Background);
  moveTo(ApplicationState::Active);
  const auto records = fresh();
  // Neither page records nor the self-statistics foreground and background records appear.
  for (const char* id : {"2001", "1009", "1010"}) EXPECT_THAT(only(records, id), IsEmpty()) << id;
}

}  // namespace
