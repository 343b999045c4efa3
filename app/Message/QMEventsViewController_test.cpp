// The messages screen and its events list, driven through the UI driver
// against the local update service.
#include "app/Message/QMEventsViewController.h"

#include <gtest/gtest.h>

#include "app/Message/QMEventTableViewCell.h"
#include "app/Message/QMMessageViewController.h"
#include "app/Message/QMNotiViewController.h"
#include "app/Message/test_support.h"
#include "app/Tundro/Event/QMEvent.h"
#include "app/View/QMLoadingView.h"
#include "app/ViewController/QMWebViewController.h"
#include "platform/core/clock.h"
#include "platform/core/notification_center.h"
#include "platform/text/date_format.h"
#include "platform/ui/navigation_controller.h"

namespace {

using platform::Value;

// Opens the messages screen in a navigation controller set as the window's root, and settles the
// UI so lists are loaded and laid out before any assertion.
class EventsTest : public message_test::MessagesFixture {
 protected:
  // The messages screen presented as the side menu presents it: inside a
  // plain navigation controller, here the window's root.
  std::shared_ptr<QMMessageViewController> open(long selectedIndex = 0) {
    auto screen = std::make_shared<QMMessageViewController>();
    screen->setSelectedIndex(selectedIndex);
    // Kept in nav_ so tests can count the screens pushed.
    nav_ = std::make_shared<platform::NavigationController>(screen);
    ui_.window().setRootViewController(nav_);
    ui_.settle();
    return screen;
  }

  // A list counts as on screen only when its view is loaded and sits directly in the messages
  // screen's view, which is how show() presents it.
  static bool onScreen(platform::ViewController& list, QMMessageViewController& screen) {
    return list.isViewLoaded() && list.view()->superview() == screen.view().get();
  }

  std::shared_ptr<platform::NavigationController> nav_;
};

// One event as the update service returns it; when sent is empty, sended_at is left out entirely,
// making the event undated.
Value event(std::int64_t id, const std::string& title, const std::string& page, std::optional<double> sent,
            double created) {
  Value e{{"id", static_cast<long long>(id)}, {"title", title},          {"h5_url", page},
          {"type", "activity"},               {"img_url", ""},          {"created_at", created}};
  if (sent) e["sended_at"] = *sent;
  return e;
}

TEST_F(EventsTest, OpensOnTheInvitationsAndSwitchingSegmentsSwapsTheViews) {
  int freshLists = 0;
  // Counts share-folder-list notifications to detect that the first list fetched and stored a
  // fresh list.
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kShareFolderListDidChangedNotification, nullptr, nullptr, [&](const platform::Notification&) { ++freshLists; });
  auto screen = open();
  auto& notify = *screen->notifyControllerIfMade();
  // The list asks the drive for a fresh list as it appears, and stores it.
  ASSERT_TRUE(waitUntil([&] { return freshLists >= 1; }));
  // Removed because the observer captures freshLists by reference and must not outlive it.
  observation.remove();
  EXPECT_TRUE(onScreen(notify, *screen));
  // The events list is created only when its segment is first shown.
  EXPECT_FALSE(screen->eventsControllerIfMade());
  // In a 375 by 667 window, the list starts 64 points down and fills the remaining 603.
  EXPECT_EQ(notify.view()->frame(), platform::Rect::make(0, 64, 375, 667 - 64));
  // viewDidLayoutSubviews sizes the control to the width less 120 by 28.
  EXPECT_EQ(screen->segmentedControl()->frame().size, (platform::Size{375 - 120, 28}));

  ui_.tap(ui_.oneWithText("热门活动"));
  ui_.settle();
  auto& events = *screen->eventsControllerIfMade();
  EXPECT_TRUE(onScreen(events, *screen));
  EXPECT_FALSE(onScreen(notify, *screen));
  EXPECT_TRUE(screen->childViewControllers().empty());  // views only, no child screens
  EXPECT_EQ(events.containerController().get(), screen.get());

  ui_.tap(ui_.oneWithText("我的消息"));
  ui_.settle();
  EXPECT_TRUE(onScreen(notify, *screen));
  EXPECT_FALSE(onScreen(events, *screen));
}

TEST_F(EventsTest, EmptyStoreShowsNoEventsUntilAPullBringsThemUndatedFirst) {
  auto screen = open(1);
  auto& list = *screen->eventsControllerIfMade();
  EXPECT_FALSE(list.emptyView()->isHidden());
  EXPECT_EQ(list.emptyView()->infoLabel()->text(), "暂无活动");
  EXPECT_EQ(update_.host.requestCount(), 0u);  // opening sends nothing

  const double now = platform::Clock::now();
  // Event 1 was sent 100 s ago, event 2 has no sent date, and event 3 was sent 7200 s ago with a
  // non-web address, so the store orders them 2, 1, 3.
  update_.update->setEvents({event(1, "一个很长的标题一个很长的标题一个很长的标题一个很长的标题一个很长的标题一个很长的标题",
                                   "https://events.example/1", now - 100, now - 200),
                             event(2, "没有发送时间", update_.host.baseURL() + "/event-page", std::nullopt, now - 7200),
                             event(3, "", "javascript:alert(1)", now - 7200, now - 9000)});
  // Started by hand because the test calls the pull handler directly; the pull must end it.
  list.refreshControl()->beginRefreshing();
  list.refreshControlDidPull();
  ASSERT_TRUE(waitUntil([&] { return list.dataList().size() == 3; }));
  EXPECT_FALSE(list.refreshControl()->isRefreshing());
  EXPECT_TRUE(list.emptyView()->isHidden());
  auto request = update_.host.lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->queryValue("uid"), message_test::kBob);
  EXPECT_EQ(request->queryValue("fetch_more"), "new");
  EXPECT_EQ(request->queryValue("size"), "1000");
  EXPECT_EQ(request->queryValue("type"), "activity");
  EXPECT_EQ(request->queryValue("fetch_type"), "activity");
  EXPECT_EQ(request->queryValue("id"), "");  // the store was empty
  EXPECT_EQ(list.dataList()[0]->eventId, 2);  // undated first, then newest sent
  EXPECT_EQ(list.dataList()[1]->eventId, 1);
  EXPECT_EQ(list.dataList()[2]->eventId, 3);

  auto& table = *list.tableView();
  ui_.settle();
  // Row 0 holds the undated event 2.
  auto* undated = dynamic_cast<QMEventTableViewCell*>(table.cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(undated);
  // Both sides use the device zone, so the comparison holds in any zone.
  const std::string created = platform::DateFormatter("yyyy-MM-dd HH:mm", std::nullopt, platform::TimeZone::device())
                                  .stringFromDate(platform::Date{now - 7200});
  EXPECT_EQ(undated->detailTextLabel()->text(), created);
  // Titles range from capped to empty, yet every row stays between 227 and 261.
  for (std::int64_t row = 0; row < 3; ++row) {
    const double height = table.rectForRowAtIndexPath({0, row}).size.height;
    EXPECT_GE(height, 227);
    EXPECT_LE(height, 261);
  }

  // The next pull names the newest dated event.
  list.refreshControlDidPull();
  ASSERT_TRUE(waitUntil([&] { return update_.host.requestCount() == 2; }));
  // Event 1, sent 100 s ago, is the newest dated event in the store.
  EXPECT_EQ(update_.host.lastRequest()->queryValue("id"), "1");
  ui_.settle();

  // A web page is pushed; any other address is not.
  ui_.tapRow(table, {0, 2});
  // Waits out the push animation before counting screens.
  ui_.advance(platform::kPushTransitionDuration);
  // Row 2 is event 3, whose javascript address pushes nothing.
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  // Row 0 is event 2, pointing at the local service's page.
  ui_.tapRow(table, {0, 0});
  ui_.advance(platform::kPushTransitionDuration);
  ASSERT_EQ(nav_->viewControllers().size(), 2u);
  // The application's own web screen, not the platform's plain one.
  auto web = std::dynamic_pointer_cast<QMWebViewController>(nav_->viewControllers().back());
  ASSERT_TRUE(web);
  EXPECT_FALSE(web->navigationItem().leftBarButtonItem()) << "pushed: the back navigation, no cancel button";
  // The page was asked for and answered, and the request that reached the
  // service names the application.
  ASSERT_TRUE(waitUntil([&] { return web->webView().request() && !web->webView().isLoading(); }));
  // Searches all recorded requests, since the page fetch need not be the last one.
  std::optional<localsvc::RecordedRequest> page;
  for (const auto& request : update_.host.requests())
    if (request.path == "/event-page") page = request;
  ASSERT_TRUE(page);
  EXPECT_EQ(page->header("User-Agent"), QMWebUserAgent());
}

TEST_F(EventsTest, AFailedPullOnlyEndsTheRefreshing) {
  auto screen = open(1);
  auto& list = *screen->eventsControllerIfMade();
  // The service answers the events request with status 500.
  update_.update->setEventsCode(500);
  list.refreshControl()->beginRefreshing();
  list.refreshControlDidPull();
  ASSERT_TRUE(waitUntil([&] { return !list.refreshControl()->isRefreshing(); }));
  // Nothing is stored, and the empty view stays visible.
  EXPECT_TRUE(list.dataList().empty());
  EXPECT_FALSE(list.emptyView()->isHidden());
}

TEST(QMEventTableViewCellTest, TimeSinceSentInAPinnedZone) {
  const platform::TimeZone saved = platform::TimeZone::device();
  // Pinning the zone fixes the formatted creation time; EXPECT continues after a failure, so the
  // restore at the end is always reached.
  platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
  const double created = 1398907800;  // 2014-05-01 09:30 in Shanghai
  const double now = 1500000000;
  struct Case {
    std::optional<double> sentAgo;
    std::optional<double> created;
    const char* shown;
  };
  // 100 s is 1.67 min and rounds to 2; 59 s is 0.98 and rounds to 1; 86399 s is 23.9997 h and
  // rounds to 24; three days passes both limits.
  const Case cases[] = {
      {100, created, "2分钟前"},          {59, created, "1分钟前"},          {7200, created, "2小时前"},
      {86399, created, "24小时前"},       {3 * 86400, created, "2014-05-01 09:30"},
      {std::nullopt, created, "2014-05-01 09:30"},  // no sent date: its creation time
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    QMEvent e;
    if (c.sentAgo) e.sended_date = platform::Date{now - *c.sentAgo};
    if (c.created) e.create_date = platform::Date{*c.created};
    EXPECT_EQ(QMEventTableViewCell::displayTimeOfEvent(e, platform::Date{now}), c.shown);
  }
  platform::TimeZone::setDevice(saved);
}

TEST(QMEventTableViewCellTest, CardHeightFollowsTheTitleUpToTwoLines) {
  // 12-point lines of 15 points within 375 - 30 points (28 wide characters).
  struct Case {
    std::string title;
    double height;
  };
  std::string wide28, wide29;
  for (int i = 0; i < 28; ++i) wide28 += "字";
  wide29 = wide28 + "字";
  // 191 + 36 + title: one line (15) gives 242, two lines (30) give 257, and three lines are capped
  // at 34, giving 261.
  const Case cases[] = {{"短", 242}, {wide28, 242}, {wide29, 257}, {wide29 + wide28 + wide28, 261}};
  for (const Case& c : cases) EXPECT_EQ(QMEventTableViewCell::needsHeightWithText(c.title, 375), c.height) << c.title;
  // An empty title's height is left to the text system, so only the bounds are checked.
  const double empty = QMEventTableViewCell::needsHeightWithText("", 375);
  EXPECT_GE(empty, 227);
  EXPECT_LE(empty, 261);
}

}  // namespace
