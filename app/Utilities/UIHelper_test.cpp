/*
 * Checks UIHelper on UiDriver's virtual clock: the download decision, server-error alerts,
 * pull-to-refresh views, action-sheet placement, images and swipe-gesture ordering. The fixture
 * installs a window delegate and a file-system seam whose free space each case sets. Its
 * destructor resets the progress overlay and the shared network status, so one test's state does
 * not reach the next. The download table walks every threshold, taps button 0 of any alert and
 * checks the handler's single answer. The swipe tests install a side-menu container whose pan is
 * gated by a delegate, so closing the gate makes that pan fail.
 */
#include "app/Utilities/UIHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/network_monitor.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/VelourViewController/VelourViewController.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/durations.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Protocol/QMNotification.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The file seam with a chosen free space.
class FixedSpaceFileSystem : public FaultInjectingFileSystem {
 public:
  // Ignores the path and the error out-parameter and answers the chosen space. The default of 0
  // makes any checked size fail the space rule.
  std::optional<std::int64_t> freeSpace(const std::string&, OptionalError*) override { return space; }
  std::int64_t space = 0;
};

class UIHelperTest : public ::testing::Test {
 protected:
  // Runs after every test. Five seconds let the overlay's dismissal finish, and Wi-Fi is restored
  // because the network monitor is shared.
  ~UIHelperTest() override {
    QMProgressController::dismiss();
    ui.advance(5);
    NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
    ui.settle();
  }
  // Settles so observers of the status change have run before the helper reads the network state.
  void network(NetworkStatus status) {
    NetworkMonitor::shared().setStatus(status);
    ui.settle();
  }

  UiDriver ui;
  // Declared after ui because it is built from the driver, and members are constructed in
  // declaration order.
  ScopedWindowDelegate delegate{ui};
  FixedSpaceFileSystem disk;
  // Routes the helper's free-space query to disk for the fixture's lifetime.
  ScopedFileSystem useDisk{disk};
};

struct Answer {
  int calls = 0;
  // Starts at -1 so a handler that was never called is told apart from code 0.
  int code = -1;
  bool withAlert = false;
};

// Captures the Answer by reference, so the Answer must outlive any alert still holding the
// handler.
UIHelper::DownloadHandler recordInto(Answer& answer) {
  return [&answer](std::shared_ptr<AlertView> alert, int code) {
    ++answer.calls;
    answer.code = code;
    answer.withAlert = alert != nullptr;
  };
}

}  // namespace

TEST_F(UIHelperTest, TheDownloadDecisionAtEveryThreshold) {
  // 2^40 bytes is far above any tested size, so the space rule passes whenever it runs.
  const std::int64_t lots = 1LL << 40;
  const struct {
    const char* name;
    NetworkStatus status;
    std::int64_t size;
    std::int64_t space;
    const char* alert;  // the alert's message, or "" for none
    int code;           // answered at once, or -1 while the alert stands
  } cases[] = {
      {"just below 2G", NetworkStatus::ReachableViaWiFi, 2147483646, lots, "", 0},
      {"2G", NetworkStatus::ReachableViaWiFi, 2147483647, lots, "手机端暂不支持下载大于2G的文件，请到PC端下载", -1},
      {"10 MiB, free space equal", NetworkStatus::ReachableViaWiFi, 10485760, 10485760, "手机本地空间不足", -1},
      {"10 MiB, a byte more free", NetworkStatus::ReachableViaWiFi, 10485760, 10485761, "", 0},
      {"below 10 MiB is not checked", NetworkStatus::ReachableViaWiFi, 10485759, 0, "", 0},
      {"small on cellular", NetworkStatus::ReachableViaWWAN, 511999, lots, "", 0},
      {"512,000 on cellular", NetworkStatus::ReachableViaWWAN, 512000, lots,
       "你正处于2G/3G网络，下载会产生额外的流量费用，是否继续下载？", -1},
      {"no size on cellular", NetworkStatus::ReachableViaWWAN, 0, lots,
       "你正处于2G/3G网络，下载会产生额外的流量费用，是否继续下载？", -1},
      {"no size on Wi-Fi", NetworkStatus::ReachableViaWiFi, 0, lots, "", 0},
      {"offline", NetworkStatus::NotReachable, 100, lots, "", 1},
      {"offline, too large all the same", NetworkStatus::NotReachable, 2147483647, lots,
       "手机端暂不支持下载大于2G的文件，请到PC端下载", -1},
  };
  // Every alert case taps index 0. For the two-button cellular alert that index is "取消", so each
  // alert case expects code 2.
  for (const auto& c : cases) {
    network(c.status);
    disk.space = c.space;
    Answer answer;
    std::shared_ptr<AlertView> alert = UIHelper::confirmDownloadInHandler(recordInto(answer), c.size);
    // Settles so the alert is presented before ui.alert() looks for it.
    ui.settle();
    if (*c.alert) {
      ASSERT_TRUE(alert) << c.name;
      EXPECT_EQ(alert->message(), c.alert) << c.name;
      EXPECT_EQ(ui.alert().message(), c.alert) << c.name;
      EXPECT_EQ(answer.calls, 0) << c.name;
      ui.alert().tap(0L);
      // Waits out the dismissal animation, after which the completion has run exactly once.
      ui.advance(kAlertAnimationDuration);
      EXPECT_EQ(answer.calls, 1) << c.name;
      EXPECT_EQ(answer.code, 2) << c.name;
      EXPECT_TRUE(answer.withAlert) << c.name;
    } else {
      EXPECT_EQ(alert, nullptr) << c.name;
      EXPECT_TRUE(AlertView::visibleAlerts().empty()) << c.name;
      EXPECT_EQ(answer.calls, 1) << c.name;
      EXPECT_EQ(answer.code, c.code) << c.name;
      EXPECT_FALSE(answer.withAlert) << c.name;
    }
    // Clears the failure overlay from the offline rows before the next row.
    QMProgressController::dismiss();
    ui.advance(5);
  }
}

TEST_F(UIHelperTest, OfflineTheOverlayShowsTheFailure) {
  network(NetworkStatus::NotReachable);
  Answer answer;
  // With no size, the default 0 applies, and being offline answers code 1 at once with no alert.
  EXPECT_EQ(UIHelper::confirmDownloadInHandler(recordInto(answer)), nullptr);
  ui.settle();
  EXPECT_EQ(answer.code, 1);
  ASSERT_TRUE(QMProgressController::hasProgressShowing());
  EXPECT_EQ(QMProgressController::sharedController().progressView()->messageLabel()->text(), "网络不可用哦~");
  EXPECT_EQ(QMProgressController::sharedController().progressView()->progressType(), 2);
}

TEST_F(UIHelperTest, TheCellularAlertAnswersOnceByItsButtons) {
  network(NetworkStatus::ReachableViaWWAN);
  const struct {
    const char* button;
    int code;
  } cases[] = {{"继续", 0}, {"取消", 2}};
  for (const auto& c : cases) {
    Answer answer;
    // 1 MiB is above the small limit and below the space check, so only the network decides.
    auto alert = UIHelper::confirmDownloadInHandler(recordInto(answer), 1 << 20);
    ui.settle();
    EXPECT_EQ(ui.alert().title(), "流量保护提醒");
    EXPECT_THAT(ui.alert().buttons(), ElementsAre("取消", "继续"));
    // Taps by title rather than index to check each button's own code.
    ui.alert().tap(std::string(c.button));
    ui.advance(kAlertAnimationDuration);
    EXPECT_EQ(answer.calls, 1) << c.button;
    EXPECT_EQ(answer.code, c.code) << c.button;
    // The one-shot wrapper is already empty, so this cancel cannot reach the handler again.
    alert->cancel();  // a late cancellation of an answered alert calls nothing more
    EXPECT_EQ(answer.calls, 1) << c.button;
  }
  Answer cancelled;
  auto alert = UIHelper::confirmDownloadInHandler(recordInto(cancelled), 1 << 20);
  // Cancelling without any tap still goes through the completion and answers code 2.
  alert->cancel();
  EXPECT_EQ(cancelled.calls, 1);
  EXPECT_EQ(cancelled.code, 2) << "the system's cancellation refuses";
}

TEST_F(UIHelperTest, ServerErrorsWithinTheDelayShowOneAlertForTheLast) {
  // The second error, 0.1 s later, replaces the first timer, so the alert is due at 0.4 s: at 0.39
  // s nothing shows, and at 0.41 s one alert shows.
  EXPECT_TRUE(UIHelper::presentAlertViewForServerError(Error(kURLErrorDomain, -1001)));
  ui.advance(0.1);
  EXPECT_TRUE(UIHelper::presentAlertViewForServerError(Error(kPicHttpErrorDomain, 1001)));
  ui.advance(0.29);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  ui.advance(0.02);
  ui.settle();
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(ui.alert().title(), "网络故障");
  // The album service's text for 1001, not the no-network text, shows that the later error won.
  EXPECT_EQ(ui.alert().message(), QMNotification::errorMessageWithCode(1001));
  EXPECT_THAT(ui.alert().buttons(), ElementsAre("确定"));
  // A second later there is still one alert, because the first timer never fired.
  ui.advance(1);
  EXPECT_EQ(AlertView::visibleAlerts().size(), 1u) << "only the one";
  ui.alert().tap(0L);
  ui.advance(kAlertAnimationDuration);

  const struct {
    Error error;
    bool reported;
    const char* message;
  } cases[] = {
      {Error(kURLErrorDomain, -1009), true, "当前没有网络连接，请确认网络没有问题后重试"},
      {Error(kPicHttpErrorDomain, 0), true, "当前没有网络连接，请确认网络没有问题后重试"},
      {Error(kPicHttpErrorDomain, -3), true, "当前没有网络连接，请确认网络没有问题后重试"},
      {Error("NSCocoaErrorDomain", 260), false, ""},
  };
  // Each row waits 0.31 s, just past the delay, then closes its alert, so the next row starts with
  // none.
  for (const auto& c : cases) {
    EXPECT_EQ(UIHelper::presentAlertViewForServerError(c.error), c.reported) << c.error.domain;
    ui.advance(0.31);
    ui.settle();
    if (!c.reported) {
      EXPECT_TRUE(AlertView::visibleAlerts().empty()) << c.error.domain;
      continue;
    }
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u) << c.error.domain;
    EXPECT_EQ(ui.alert().message(), c.message) << c.error.domain << " " << c.error.code;
    ui.alert().tap(0L);
    ui.advance(kAlertAnimationDuration);
  }
}

TEST_F(UIHelperTest, TheServerErrorAlertGoesWhenTheApplicationResignsActive) {
  Application::shared().setApplicationState(ApplicationState::Active);
  std::atomic<bool> returned{false};
  // The error is raised off the main thread while this thread pumps the main loop, so the
  // synchronous hop has a loop to run on.
  std::thread worker([&] {
    EXPECT_TRUE(UIHelper::presentAlertViewForServerError(Error(kURLErrorDomain, -1009)));
    returned = true;
  });
  // Pumps the main loop on this thread until the worker's call has returned.
  EXPECT_TRUE(MainLoop::shared().runUntil([&] { return returned.load(); })) << "the main loop took the work";
  worker.join();
  ui.advance(0.31);
  ui.settle();
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  // Resigning active posts the notification the wrapper observes, which dismisses the alert as a
  // tap on button 0.
  Application::shared().setApplicationState(ApplicationState::Inactive);
  ui.advance(kAlertAnimationDuration);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  // Restores the shared application state for later tests.
  Application::shared().setApplicationState(ApplicationState::Active);
}

TEST_F(UIHelperTest, PullToRefreshBackgroundAndFrame) {
  auto table = std::make_shared<TableView>(Rect::make(0, 0, 375, 600));
  // An existing subview shows the grey view goes in front of the list at index 0, behind existing
  // content.
  table->addSubview(std::make_shared<View>());
  auto refresh = std::make_shared<View>();
  UIHelper::addBackgroundViewForTableView(*table, refresh);
  ASSERT_GE(table->subviews().size(), 3u);
  View& grey = *table->subviews()[0];
  EXPECT_EQ(grey.tag(), 1688999);
  // The width 375 comes from the main screen, since the helper reads the screen and not the table.
  EXPECT_EQ(grey.frame(), Rect::make(0, -500, 375, 500));
  EXPECT_EQ(grey.backgroundColor(), Color::rgba(0xDD / 255.0, 0xDD / 255.0, 0xDD / 255.0));
  // The refresh view sits directly above the grey one.
  EXPECT_EQ(table->subviews()[1], refresh);
  EXPECT_EQ(refresh->tag(), 1688888);

  fixPullRefreshFrame(*table, *refresh);
  EXPECT_EQ(refresh->frame(), Rect::make(0, -200, 375, 200));

  UIHelper::removeBackgroundViewForTableView(*table);
  // Both tagged views are gone, and the refresh view is detached from the table.
  EXPECT_EQ(table->viewWithTag(1688999), nullptr);
  EXPECT_EQ(table->viewWithTag(1688888), nullptr);
  EXPECT_EQ(refresh->superview(), nullptr);
}

TEST_F(UIHelperTest, AnActionSheetOpensFromItsSenderOnATablet) {
  // Each profile gets its own driver, so the device idiom differs between the two passes.
  for (const ScreenProfile* profile : {&ScreenProfile::tablet768x1024, &ScreenProfile::phone375x667}) {
    UiDriver device(*profile);
    auto view = std::make_shared<View>(Rect::make(0, 0, 300, 300));
    device.window().addSubview(view);
    auto holder = std::make_shared<View>(Rect::make(100, 50, 100, 100));
    view->addSubview(holder);
    auto sender = std::make_shared<Button>(Rect::make(10, 20, 44, 30));
    holder->addSubview(sender);
    auto sheet = ActionSheet::create("", {}, "取消", std::nullopt, {"删除"});
    long tapped = -1;
    qm_showInView(*sheet, *view, sender.get(), [&](ActionSheet&, long index) { tapped = index; });
    device.settle();
    if (profile == &ScreenProfile::tablet768x1024) {
      ASSERT_TRUE(sheet->shownFromRect());
      // The sender at (10,20) inside a holder at (100,50), inside a view at the origin, gives
      // (110,70) with the sender's 44×30 size.
      EXPECT_EQ(*sheet->shownFromRect(), Rect::make(110, 70, 44, 30));
    } else {
      EXPECT_FALSE(sheet->shownFromRect());
    }
    // On both profiles the handler hears index 0 for "删除", so it is installed on either path.
    device.alert().tap(std::string("删除"));
    device.advance(1);
    EXPECT_EQ(tapped, 0) << profile->name;
  }
}

TEST(UIHelperImageTest, ImagesByNameAndTheBlue) {
  UiDriver ui;
  QMRegisterAppInterface();
  ImagePtr icon = PXImage("QMProgressSuccess");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), (Size{37, 37}));
  // An unknown name answers nullptr rather than a placeholder image.
  EXPECT_EQ(PXImage("no such picture"), nullptr);
  // Written as fractions: red 0, green 156/255 and blue 255/255.
  EXPECT_EQ(QMBlueColor(), Color::rgba(0, 156 / 255.0, 1));
}

namespace {

// One row: a swipeable cell with a button.
class OneSwipeRow : public TableViewDataSource {
 public:
  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override { return 1; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, IndexPath) override {
    auto cell = std::make_shared<SwipeableTableViewCell>(TableViewCellStyle::Default, "swipe");
    cell->setRightUtilityButtons(SwipeableTableViewCell::utilityButtons({{"删除", Color::redColor()}}));
    return cell;
  }
};

struct MenuDelegate : VelourViewControllerDelegate {
  void startShowMenuViewController(VelourViewController&, ViewController*) override {}
};

struct Gate : GestureRecognizerDelegate {
  bool open = true;
  // Answering false makes the container's pan fail at once, which releases a cell swipe that waits
  // on it.
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return open; }
};

// The side-menu container as the root of the delegate's window, its pan
// watching `watched` behind a gate; undone when it goes.
struct ContainerWatching {
  // Makes the container the root of a separate window and exposes that window through the
  // application delegate, where fixSwipeCellGesture looks. It then attaches the container's pan to
  // the watched window so the pan competes with the cell.
  explicit ContainerWatching(Window& watched) : watched(watched) {
    velour->setDelegate(menuDelegate);
    menuWindow->setRootViewController(velour);
    Application::shared().setDelegate(std::make_shared<WindowDelegate>(menuWindow));
    velour->panGestureRecognizer()->setDelegate(gate);
    watched.addGestureRecognizer(velour->panGestureRecognizer());
  }
  // Detaches the pan and clears the application delegate, so later tests see no container.
  ~ContainerWatching() {
    watched.removeGestureRecognizer(velour->panGestureRecognizer().get());
    Application::shared().setDelegate(nullptr);
  }
  Window& watched;
  std::shared_ptr<VelourViewController> velour = std::make_shared<VelourViewController>();
  std::shared_ptr<MenuDelegate> menuDelegate = std::make_shared<MenuDelegate>();
  std::shared_ptr<Window> menuWindow = std::make_shared<Window>(Rect::make(0, 0, 375, 667));
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

// A sideways swipe of `distance` points in six steps, resting at its end.
std::vector<PanSample> sidewaysSwipe(double distance) {
  std::vector<PanSample> samples;
  // Six even steps to the distance, then a final sample at rest: -120 gives -20, -40, and so on to
  // -120, then -120 again.
  for (int i = 1; i <= 6; ++i) samples.push_back(PanSample{Point{distance * i / 6, 0}});
  samples.push_back(PanSample{Point{distance, 0}});
  return samples;
}

}  // namespace

TEST(UIHelperSwipeTest, TheCellsSwipeWaitsForTheContainersPan) {
  UiDriver ui;
  auto rows = std::make_shared<OneSwipeRow>();
  auto table = std::make_shared<TableView>(Rect::make(0, 0, 375, 600));
  table->setDataSource(rows);
  ui.window().addSubview(table);
  ui.settle();
  auto& cell = dynamic_cast<SwipeableTableViewCell&>(*table->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));

  // The side-menu container is the root of the delegate's window; its pan
  // watches the screen, behind a gate.
  ContainerWatching container(ui.window());
  auto& gate = container.gate;

  auto screen = std::make_shared<ViewController>();
  auto navigation = std::make_shared<NavigationController>(screen);
  UIHelper::fixSwipeCellGesture(cell, *screen);

  auto swipe = [&] {
    ui.pan(cell, sidewaysSwipe(-120));
    ui.advance(kScrollDecelerationDuration);
  };
  // With the gate open, the container's pan succeeds, and the cell's swipe, which waits for it to
  // fail, never starts.
  swipe();
  EXPECT_EQ(cell.cellState(), SwipeableCellState::Center) << "the container's pan took the swipe";
  gate->open = false;
  // With the gate closed, the container's pan fails and the cell opens to its right buttons.
  swipe();
  EXPECT_EQ(cell.cellState(), SwipeableCellState::Right) << "once the container's pan fails the cell swipes";

  // Closes the open cell, so the next check starts centred.
  hideSwipeCellUtilityButton(*table, true);
  EXPECT_EQ(cell.cellState(), SwipeableCellState::Center);

  // Missing recognisers are skipped.
  Application::shared().setDelegate(nullptr);
  ViewController alone;
  // With no application delegate and no navigation controller, both branches are skipped and the
  // call simply returns.
  UIHelper::fixSwipeCellGesture(cell, alone);
}

TEST(UIHelperSwipeTest, TheCellsSwipeWaitsForTheContainersPanAndTheBackSwipe) {
  UiDriver ui;
  // A pushed list screen in a navigation controller: its back swipe is the
  // screen-edge pan from the left edge.
  auto navigation = std::make_shared<NavigationController>(std::make_shared<ViewController>());
  ui.window().setRootViewController(navigation);
  ui.settle();
  // Each call pushes a fresh screen with a one-row table. It answers the objects that must stay
  // alive and the cell by reference.
  auto pushList = [&] {
    auto screen = std::make_shared<ViewController>();
    navigation->pushViewController(screen, false);
    ui.settle();
    auto rows = std::make_shared<OneSwipeRow>();
    auto table = std::make_shared<TableView>(Rect::make(0, 200, 375, 300));  // clear of the bars
    table->setDataSource(rows);
    screen->view()->addSubview(table);
    ui.settle();
    auto& cell = dynamic_cast<SwipeableTableViewCell&>(*table->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    return std::tuple{screen, table, rows, std::ref(cell)};
  };
  const std::vector<PanSample> backSwipe = sidewaysSwipe(200), leftSwipe = sidewaysSwipe(-120);
  // A start point near the left edge, where the back swipe can begin.
  const Point atTheEdge{5, 22};

  // Unfixed, the cell's own pan takes a back swipe that starts on it.
  {
    auto [screen, table, rows, cell] = pushList();
    ASSERT_TRUE(hasInteractivePopGestureRecognizer(*navigation));
    // Without fixSwipeCellGesture, the two recognisers compete and the cell's pan wins, so the
    // screen stays pushed.
    ui.pan(cell.get(), backSwipe, atTheEdge);
    ui.advance(kPushTransitionDuration);
    EXPECT_EQ(navigation->viewControllers().size(), 2u) << "the cell took the swipe";
    // Pops without animation, back to one screen, before the container is installed.
    navigation->popViewControllerAnimated(false);
    ui.settle();
  }

  // The side-menu container is the root of the delegate's window; its pan
  // watches the screen behind a gate, closed here, so it fails.
  ContainerWatching container(ui.window());
  auto& gate = container.gate;
  gate->open = false;

  auto [screen, table, rows, cell] = pushList();
  // After this call the cell's swipe waits both for the container's pan and for the back swipe.
  UIHelper::fixSwipeCellGesture(cell.get(), *screen);

  // Away from the edge the back swipe fails at once and so does the gated
  // container's pan: the cell opens.
  ui.pan(cell.get(), leftSwipe, Point{300, 22});
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(cell.get().cellState(), SwipeableCellState::Right);
  hideSwipeCellUtilityButton(*table, true);
  ASSERT_EQ(cell.get().cellState(), SwipeableCellState::Center);

  // With the container's pan let through, it takes the swipe.
  gate->open = true;
  ui.pan(cell.get(), leftSwipe, Point{300, 22});
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(cell.get().cellState(), SwipeableCellState::Center) << "the container's pan took the swipe";
  gate->open = false;

  // From the edge the back swipe recognises: the cell's pan fails and the
  // screen is popped.
  ui.pan(cell.get(), backSwipe, atTheEdge);
  ui.advance(kPushTransitionDuration);
  EXPECT_EQ(cell.get().cellState(), SwipeableCellState::Center);
  EXPECT_EQ(navigation->viewControllers().size(), 1u) << ui.dump();
}
