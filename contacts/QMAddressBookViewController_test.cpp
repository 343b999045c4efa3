// The contacts backup screen, headless through the UI driver, over real HTTP
// against the local contact store and data-collection service, with the
// device address book and its test surface.
#include "contacts/QMAddressBookViewController.h"

#include <gtest/gtest.h>

#include "app/Utilities/QMPrefsHelper.h"
#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "contacts/test_support.h"
#include "platform/foundation/network_monitor.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"

namespace contacts_test {
namespace {

using platform::ABAddressBookTesting;
using platform::Dict;
using platform::MainLoop;
using platform::NetworkMonitor;
using platform::NetworkStatus;
using platform::Value;

// Three device persons, the third with only a nickname; the tests still expect the screen's device
// count to read "3", so that person is counted too.
const char* const kThree = R"([{"id": 1, "firstName": "雷"}, {"id": 2, "firstName": "Mei"}, {"id": 3, "nickname": "Tao"}])";
// Two different persons, seeded over the device book so that its count (2) differs from a service
// that holds the three of kThree.
const char* const kScreenTwoOthers = R"([{"id": 1, "firstName": "Old"}, {"id": 2, "firstName": "Older"}])";

// Every test starts with reloaded preferences, a reset and authorized address book, Chinese texts,
// WiFi reachability, a running local service with a signed-in user and a reset tracker aimed at
// that service. It also records the names of the manager's notifications in seen_, so a test can
// wait for the end of a run.
class ScreenTest : public ::testing::Test, public ContactsRig {
 protected:
  void SetUp() override {
    // Reloading drops preferences an earlier test wrote, such as the stored last operation.
    platform::UserDefaults::standard().reload();
    ABAddressBookTesting::reset();
    ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
    // Every expected text below is the simplified Chinese one, so the preferred language is fixed
    // before any screen loads.
    platform::Locale::setPreferredLanguages({"zh-Hans"});
    NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
    // ASSERT_TRUE inside SetUp ends the test at once if the local service does not start.
    ASSERT_TRUE(startService());
    signIn();
    // The storyboard must be registered before show() instantiates the screen from it.
    QMRegisterContactsInterface();
    auto box = XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv);
    // The tracker is tied to the box. It is reset, pointed at the local service, and the service's
    // track_ side accepts the box's app key, so trackedEvents() can read what was uploaded.
    tracker_ = FDAnalytics::sharedInstanceWithSecurityBox(box);
    ASSERT_TRUE(tracker_);
    tracker_->reset();  // records of earlier tests are dropped
    tracker_->setServerURL(service_->baseURL());
    track_->acceptBoxKey(*box->appKey());
    // Both last-operation preferences are cleared, so a new screen shows "尚未成功进行通讯录操作" until a run
    // succeeds.
    QMPrefsHelper::sharedHelper().setContactLastSyncTime(std::nullopt);
    QMPrefsHelper::sharedHelper().setContactLastOperation(std::nullopt);
    // The finish and error notifications of both runs, and the commit start, are all watched.
    for (const char* name : {kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification,
                             kQMAddressBookRestoreFinishNotification, kQMAddressBookRestoreErrorNotification,
                             kQMAddressBookBeginCommitingNotification}) {
      // Each observation token is kept in observations_, and TearDown clears it first.
      observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const platform::Notification& n) {
            seen_.push_back(n.name);
            // The snapshot is taken at the commit start because the finish turns the idle timer
            // back on and rewrites the overlay's first line before the test can look.
            if (n.name == kQMAddressBookBeginCommitingNotification && screen_ && screen_->activityView()) {
              idleTimerAtCommit_ = platform::Application::shared().isIdleTimerDisabled();
              firstLineAtCommit_ = screen_->activityView()->firstLabel()->text();
            }
          }));
    }
  }

  // The order here matters. Observers go first, stalled requests are released, and the manager
  // must be idle (status 0) before the book, window and preferences are reset, so no run carries
  // into the next test.
  void TearDown() override {
    observations_.clear();
    if (service_) service_->releaseStalls();
    MainLoop::shared().runUntil([] { return QMAddressBookManager::sharedInstance().addressbookStatus() == 0; });
    // The message is dismissed and one second is advanced so that its removal completes.
    QMProgressController::dismiss();
    ui.advance(1);
    // Taking the navigation controller off the window makes the screen disappear before it is
    // released.
    ui.window().setRootViewController(nullptr);
    ui.settle();
    screen_.reset();
    ABAddressBookTesting::reset();
    NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
    signOut();
    platform::Locale::setPreferredLanguages({});
    // Resetting the device undoes the idiom set by the overlay-size test.
    platform::Device::current().reset();
    platform::UserDefaults::standard().reload();
  }

  // The screen from its storyboard in a navigation controller, shown, and
  // the service count answered.
  void show() {
    // The screen comes from the registered storyboard, so its outlets are set and can be checked.
    screen_ = QMBaseViewController::initControllerFromStoryboard<QMAddressBookViewController>();
    ASSERT_TRUE(screen_);
    nav_ = std::make_shared<platform::NavigationController>(screen_);
    // The model lays a screen's view out under the navigation bar, which
    // would cover the buttons at the view's top; the bar is not what these
    // tests look at.
    nav_->setNavigationBarHidden(true, false);
    // Installing the controller and settling runs the screen's loading and appearing, and
    // appearing starts the request for the service count.
    ui.window().setRootViewController(nav_);
    ui.settle();
    // show() returns only after the service count is answered, with either a number or "读取失败".
    ASSERT_TRUE(waitForServiceCount());
  }
  // Waits until the service count label leaves "正在读取...", either way, and returns what runUntil
  // reports.
  bool waitForServiceCount() {
    return MainLoop::shared().runUntil([&] { return screen_->serverNumber()->text() != "正在读取..."; });
  }
  // The finish and the error of one run are passed together, so the wait ends however the run ends
  // and the test then checks which one came.
  bool waitFor(const char* name, const char* other) {
    return MainLoop::shared().runUntil([&] {
      for (const auto& s : seen_)
        if (s == name || s == other) return true;
      return false;
    });
  }
  // The events the data-collection service took, after a flush.
  std::vector<std::string> trackedEvents() {
    // The flush is queued, and a no-op sync on the tracker's serial queue waits for it before the
    // service's records are read.
    tracker_->flush();
    tracker_->serialQueue()->sync([] {});
    std::vector<std::string> out;
    for (const Value& record : track_->events()) {
      const std::string& name = record["event"].stringValue();
      // Only the screen's two usage events are kept. Event 3068 arrives named "E3068", so events
      // from other code do not disturb the comparisons.
      if (name == "E3068" || name == "E3069") out.push_back(name);
    }
    return out;
  }
  static std::string hudText() {
    // Returns an empty string when no message is showing, which lets tests assert that no message
    // has appeared yet.
    if (!QMProgressController::hasProgressShowing()) return "";
    return QMProgressController::sharedController().progressView()->messageLabel()->text();
  }
  static int hudType() { return QMProgressController::sharedController().progressView()->progressType(); }
  // The overlay object survives its removal, so being shown means it is currently a subview of the
  // screen's view.
  bool overlayShown() const {
    auto overlay = screen_->activityView();
    return overlay && overlay->superview() == screen_->view().get();
  }
  // Taps a button and answers its sheet with `button`.
  void confirm(UITwoLabelButton& button, const std::string& choice) {
    ui.tap(button);
    ui.alert().tap(choice);
  }

  // Members are built in declaration order, so ui exists before delegate_ takes it.
  platform::TemporaryRoot root_;
  platform::UiDriver ui;
  ScopedWindowDelegate delegate_{ui};
  FDAnalytics::Ptr tracker_;
  std::shared_ptr<QMAddressBookViewController> screen_;
  std::shared_ptr<platform::NavigationController> nav_;
  std::vector<platform::Observation> observations_;
  std::vector<std::string> seen_;
  bool idleTimerAtCommit_ = false;
  std::string firstLineAtCommit_;
};

TEST_F(ScreenTest, LoadingBuildsTheButtonsTextsAndTitle) {
  ASSERT_TRUE(seedDevice(kThree));
  show();
  QMAddressBookViewController& s = *screen_;
  EXPECT_EQ(s.title(), "通讯录");
  EXPECT_EQ(s.pageName(), "addressbookView");
  EXPECT_TRUE(s.navigationItem().leftBarButtonItem()) << "the side-menu button";
  EXPECT_EQ(s.view()->backgroundColor(), platform::Color::white(242.0 / 255));
  const double width = s.view()->bounds().size.width - 24;
  EXPECT_EQ(s.buttonPush()->frame(), platform::Rect::make(12, 20, width, 60));
  EXPECT_EQ(s.buttonPull()->frame(), platform::Rect::make(12, 90, width, 60));
  EXPECT_EQ(s.buttonPush()->titleForState(platform::kControlStateNormal), "备份通讯录");
  EXPECT_EQ(s.buttonPush()->secondLabel()->text(), "将联系人从手机备份到云端");
  EXPECT_EQ(s.buttonPull()->titleForState(platform::kControlStateNormal), "恢复通讯录");
  EXPECT_EQ(s.buttonPull()->secondLabel()->text(), "将联系人从云端恢复到手机");
  EXPECT_EQ(s.buttonPush()->autoresizingMask(), platform::kViewAutoresizingFlexibleWidth);
  ASSERT_TRUE(s.lastSycnLabel() && s.reStoreButton() && s.backupButton() && s.infoBackgroundView());
  EXPECT_EQ(s.actionType(), 0);
  // The outlets are held weakly, so once the screen lets go of the storyboard's views they read
  // back as null.
  s.viewDidUnload();
  EXPECT_EQ(s.localNumber(), nullptr);
  EXPECT_EQ(s.lastSycnLabel(), nullptr);
}

// Each case seeds the device and the store, then calls show(), which builds a new screen. Backup
// follows a non-empty device book, and restore follows a service count above zero.
TEST_F(ScreenTest, CountsAndButtonsOnAppearing) {
  struct Case {
    const char* what;
    const char* device;
    int stored;
    const char* local;
    const char* server;
    bool push;
    bool pull;
  };
  const Case cases[] = {
      {"three on the device, none stored", kThree, 0, "3", "0", true, false},
      {"an empty device, two stored", "[]", 2, "0", "2", false, true},
      {"three and three", kThree, 3, "3", "3", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(seedDevice(c.device));
    // Builds c.stored identical records, each holding just a nickname. For example, 2 gives the
    // second case its "2".
    std::vector<Dict> stored(static_cast<std::size_t>(c.stored), Dict{{"nickname", field(R"(["x"])")}});
    ASSERT_TRUE(store_->seed(kUid, stored));
    show();
    EXPECT_EQ(screen_->localNumber()->text(), c.local);
    EXPECT_EQ(screen_->serverNumber()->text(), c.server);
    EXPECT_EQ(screen_->buttonPush()->isEnabled(), c.push);
    EXPECT_EQ(screen_->buttonPull()->isEnabled(), c.pull);
    EXPECT_EQ(screen_->lastSycnLabel()->text(), "尚未成功进行通讯录操作");
  }

  // A stored last operation.
  QMPrefsHelper::sharedHelper().setContactLastSyncTime("2026-01-02 03:04:05");
  // False is the stored kind for a restore, so the label reads the stored time followed by " 恢复".
  QMPrefsHelper::sharedHelper().setContactLastOperation(false);
  show();
  EXPECT_EQ(screen_->lastSycnLabel()->text(), "2026-01-02 03:04:05 恢复");

  // An unreadable service count.
  gateway_->scriptErrno("conPing", "10001", 1, "refused");
  show();
  EXPECT_EQ(screen_->serverNumber()->text(), "读取失败");
  EXPECT_FALSE(screen_->buttonPull()->isEnabled());
}

// A denied book yields the device count -1. The alert appears and both buttons are turned off,
// while the service is still asked.
TEST_F(ScreenTest, WithoutAccessTheAlertAndBothButtonsOff) {
  ASSERT_TRUE(seedDevice(kThree));
  ASSERT_TRUE(store_->seed(kUid, {Dict{{"nickname", field(R"(["x"])")}}}));
  ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusDenied);
  show();
  auto alert = ui.alert();
  EXPECT_EQ(alert.title(), "出错了");
  EXPECT_EQ(alert.message(), "访问通讯录失败，请在【设置】-【隐私】-【通讯录】中允许云舟访问");
  EXPECT_EQ(alert.buttons(), std::vector<std::string>{"确定"});
  EXPECT_FALSE(screen_->buttonPush()->isEnabled());
  EXPECT_FALSE(screen_->buttonPull()->isEnabled()) << "the service's count does not enable it without a book";
  EXPECT_EQ(screen_->localNumber()->text(), "读取失败");
  EXPECT_EQ(screen_->serverNumber()->text(), "1") << "asked all the same";
  EXPECT_EQ(screen_->lastSycnLabel()->text(), "尚未成功进行通讯录操作");
  // The alert is answered so no modal item is left for TearDown.
  alert.tap("确定");
}

TEST_F(ScreenTest, TheSheetsAndTheirCancelStartNothing) {
  ASSERT_TRUE(seedDevice(kThree));
  ASSERT_TRUE(store_->seed(kUid, {Dict{{"nickname", field(R"(["x"])")}}}));
  show();
  // Calls made while loading are cleared, so only calls caused by the sheets could show up.
  gateway_->clearCalls();
  struct Case {
    UITwoLabelButton* button;
    const char* title;
    const char* start;
    long tag;
  };
  for (const Case& c : {Case{screen_->buttonPush().get(), "将上传本机通讯录至网络,并覆盖网络当前通讯录,确认开始吗?", "开始备份", 3},
                        Case{screen_->buttonPull().get(), "将下载网络通讯录至本机,并覆盖本机当前通讯录,确认开始吗?", "开始恢复", 4}}) {
    SCOPED_TRACE(c.start);
    ui.tap(*c.button);
    auto sheet = ui.alert();
    EXPECT_EQ(sheet.title(), c.title);
    EXPECT_EQ(sheet.tag(), c.tag);
    EXPECT_EQ(sheet.buttons(), (std::vector<std::string>{c.start, "取消"}));
    // The sheet the driver sees must be the one the screen kept as current, because a later backup
    // tap dismisses it.
    EXPECT_EQ(screen_->currentActionSheet().get(), dynamic_cast<platform::ActionSheet*>(&sheet.item()));
    sheet.tap("取消");
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(screen_->actionType(), 0);
  }
  // Cancel must reach neither the gateway nor the tracker, and it must leave the idle timer
  // enabled.
  EXPECT_TRUE(gateway_->calls().empty());
  EXPECT_TRUE(trackedEvents().empty()) << "nothing tracked";
  EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());

  // A backup sheet still shown is dismissed by the next backup tap.
  ui.tap(*screen_->buttonPush());
  // A second backupAddress while the first sheet is still up hides that sheet and keeps a new one
  // as current.
  auto first = screen_->currentActionSheet();
  screen_->backupAddress();
  ui.settle();
  EXPECT_FALSE(first->isVisible());
  EXPECT_NE(screen_->currentActionSheet(), first);
  ui.alert().tap("取消");
}

TEST_F(ScreenTest, WithoutNetworkBeforeOrAfterTheSheet) {
  ASSERT_TRUE(seedDevice(kThree));
  ASSERT_TRUE(store_->seed(kUid, {Dict{{"nickname", field(R"(["x"])")}}}));
  show();
  gateway_->clearCalls();
  // With the network lost before the tap, only the failure message appears, and no sheet is
  // created or kept.
  NetworkMonitor::shared().setStatus(NetworkStatus::NotReachable);
  ui.settle();
  for (UITwoLabelButton* button : {screen_->buttonPush().get(), screen_->buttonPull().get()}) {
    ui.tap(*button);
    EXPECT_EQ(hudText(), "网络不可用哦~");
    EXPECT_EQ(hudType(), QMProgressTypeFail);
    EXPECT_EQ(screen_->currentActionSheet(), nullptr) << "no sheet";
    // The message is dismissed and time advanced, so the next check reads a fresh message.
    QMProgressController::dismiss();
    ui.advance(1);
  }

  NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
  ui.settle();
  struct Case {
    UITwoLabelButton* button;
    const char* start;
    const char* text;
  };
  // Here the network drops while the sheet is up. Confirming checks again, shows the failure text
  // chosen by the sheet's tag, and leaves the action type at 0 with no overlay.
  for (const Case& c : {Case{screen_->buttonPush().get(), "开始备份", "通讯录备份失败,请稍后重试"},
                        Case{screen_->buttonPull().get(), "开始恢复", "通讯录恢复失败,请稍后重试"}}) {
    ui.tap(*c.button);
    NetworkMonitor::shared().setStatus(NetworkStatus::NotReachable);
    ui.settle();
    ui.alert().tap(c.start);
    EXPECT_EQ(hudText(), c.text);
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(screen_->actionType(), 0);
    NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
    QMProgressController::dismiss();
    ui.advance(1);
  }
  EXPECT_TRUE(gateway_->calls().empty()) << "nothing started";
  EXPECT_TRUE(trackedEvents().empty());
}

// A device with three persons and an empty store. The backup sends all three and the service count
// follows.
TEST_F(ScreenTest, ABackupShowsItsProgressAndFinishes) {
  ASSERT_TRUE(seedDevice(kThree));
  show();
  confirm(*screen_->buttonPush(), "开始备份");
  // Read from the commit-start snapshot, because the finish turns the idle timer back on.
  EXPECT_TRUE(idleTimerAtCommit_) << "the device kept awake while it runs";
  EXPECT_EQ(firstLineAtCommit_, "正在准备备份通讯录");
  EXPECT_EQ(screen_->actionType(), 3);
  ASSERT_TRUE(overlayShown());
  // By the time confirm returns, progress has already replaced the preparing text with a
  // percentage.
  EXPECT_EQ(screen_->activityView()->firstLabel()->text(), "当前备份已完成 66%");
  EXPECT_EQ(screen_->activityView()->secondLabel()->text(), "备份过程中请勿退出");

  ASSERT_TRUE(waitFor(kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification));
  ui.settle();
  EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
  // The fade sets alpha 0 at once, and the overlay stays in the view until the 0.5 s animation
  // ends.
  EXPECT_EQ(screen_->activityView()->alpha(), 0) << "fading";
  // At 0.49 s the overlay is still in the view, and at 0.51 s it is gone with alpha back at 1,
  // ready to be shown again.
  ui.advance(kQMAddressBookFadeDuration - 0.01);
  EXPECT_TRUE(overlayShown());
  ui.advance(0.02);
  EXPECT_FALSE(overlayShown()) << "removed at the end of the fade";
  EXPECT_EQ(screen_->activityView()->alpha(), 1);
  const auto time = QMPrefsHelper::sharedHelper().contactLastSyncTime();
  ASSERT_TRUE(time);
  // 19 characters is the length of "yyyy-MM-dd HH:mm:ss": 4+2+2+2+2+2 digits plus 5 separators.
  EXPECT_EQ(time->size(), 19u);
  EXPECT_EQ(QMPrefsHelper::sharedHelper().contactLastOperation(), std::optional<bool>(true));
  EXPECT_EQ(screen_->lastSycnLabel()->text(), *time + " 备份");
  EXPECT_EQ(hudText(), "");
  // The counts are copied only with the message, 0.2 s after the fade, so the service still reads
  // its old "0".
  EXPECT_EQ(screen_->serverNumber()->text(), "0") << "not yet";

  ui.advance(kQMAddressBookMessageDelay);
  // A backup reports success with the sync text "通讯录同步成功".
  EXPECT_EQ(hudText(), "通讯录同步成功");
  EXPECT_EQ(hudType(), QMProgressTypeSuccess);
  // A backup gives the service label the device's count, which turns restore on.
  EXPECT_EQ(screen_->serverNumber()->text(), "3") << "the device's count";
  EXPECT_TRUE(screen_->buttonPull()->isEnabled());
  EXPECT_EQ(screen_->actionType(), 0);
  EXPECT_EQ(store_->contacts(kUid).size(), 3u);
  EXPECT_EQ(trackedEvents(), std::vector<std::string>{"E3068"});
}

TEST_F(ScreenTest, ARestoreFinishesWithTheServiceCount) {
  ASSERT_TRUE(seedDevice(kThree));
  // The store is filled by calling the manager directly rather than through the screen, so this
  // backup is not tracked and the test expects only E3069.
  QMAddressBookManager::sharedInstance().backupAddressToServer();
  ASSERT_TRUE(waitFor(kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification));
  // Clearing seen_ keeps the earlier backup's finish from satisfying the restore's wait.
  seen_.clear();
  ASSERT_TRUE(seedDevice(kScreenTwoOthers));
  show();
  EXPECT_EQ(screen_->localNumber()->text(), "2");
  EXPECT_EQ(screen_->serverNumber()->text(), "3");
  confirm(*screen_->buttonPull(), "开始恢复");
  EXPECT_EQ(screen_->actionType(), 4);
  ASSERT_TRUE(waitFor(kQMAddressBookRestoreFinishNotification, kQMAddressBookRestoreErrorNotification));
  ui.settle();
  EXPECT_EQ(screen_->activityView()->firstLabel()->text(), "当前恢复已完成 66%");
  EXPECT_EQ(screen_->activityView()->secondLabel()->text(), "恢复过程中请勿退出");
  ui.advance(kQMAddressBookFadeDuration + 0.01);
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(QMPrefsHelper::sharedHelper().contactLastOperation(), std::optional<bool>(false));
  EXPECT_TRUE(screen_->lastSycnLabel()->text().ends_with(" 恢复"));
  ui.advance(kQMAddressBookMessageDelay);
  EXPECT_EQ(hudText(), "通讯录恢复成功");
  // A restore copies the service's 3 to the device label, and the device book really holds three
  // persons.
  EXPECT_EQ(screen_->localNumber()->text(), "3") << "the service's count";
  EXPECT_TRUE(screen_->buttonPush()->isEnabled());
  EXPECT_EQ((*ABAddressBookTesting::stored())["persons"].size(), 3u);
  EXPECT_EQ(trackedEvents(), std::vector<std::string>{"E3069"});
}

TEST_F(ScreenTest, AFailureRemovesTheOverlayAndShowsItsMessage) {
  ASSERT_TRUE(seedDevice(kThree));
  ASSERT_TRUE(store_->seed(kUid, {Dict{{"nickname", field(R"(["x"])")}}}));
  struct Case {
    const char* what;
    const char* action;
    const char* start;
    const char* message;
  };
  // Each case fails a different gateway action: conCommit for the backup and conUpdate for the
  // restore. Each run gets a new screen through show().
  for (const Case& c : {Case{"backup", "conCommit", "开始备份", "备份失败"},
                        Case{"restore", "conUpdate", "开始恢复", "恢复失败"}}) {
    SCOPED_TRACE(c.what);
    seen_.clear();
    show();
    const std::string local = screen_->localNumber()->text();
    const std::string server = screen_->serverNumber()->text();
    gateway_->scriptErrno(c.action, "10001", 1, "refused");
    confirm(std::string(c.what) == "backup" ? *screen_->buttonPush() : *screen_->buttonPull(), c.start);
    ASSERT_TRUE(waitFor(kQMAddressBookBackupErrorNotification, kQMAddressBookRestoreErrorNotification));
    ui.settle();
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(hudText(), c.message);
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
    // The error path leaves both counts and the last-operation text as they were before the run.
    EXPECT_EQ(screen_->localNumber()->text(), local);
    EXPECT_EQ(screen_->serverNumber()->text(), server);
    EXPECT_EQ(screen_->lastSycnLabel()->text(), "尚未成功进行通讯录操作");
    QMProgressController::dismiss();
    ui.advance(1);
  }
  // After the failed backup the store still holds only its one seeded record.
  EXPECT_EQ(store_->contacts(kUid).size(), 1u);
}

TEST_F(ScreenTest, TheOverlayTakesTheScreenSizeOfTheDevice) {
  ASSERT_TRUE(seedDevice(kThree));
  show();
  struct Case {
    platform::UserInterfaceIdiom idiom;
    bool landscape;
    platform::Size size;
  };
  using platform::UserInterfaceIdiom;
  // An unspecified idiom takes the phone size, and a landscape status bar swaps width and height.
  const Case cases[] = {
      {UserInterfaceIdiom::Phone, false, {320, 480}},       {UserInterfaceIdiom::Phone, true, {480, 320}},
      {UserInterfaceIdiom::Pad, false, {768, 1024}},        {UserInterfaceIdiom::Pad, true, {1024, 768}},
      {UserInterfaceIdiom::Unspecified, false, {320, 480}}, {UserInterfaceIdiom::Unspecified, true, {480, 320}},
  };
  for (const Case& c : cases) {
    // The trace tag is idiom times 10 plus 1 for landscape, so each case is told apart.
    SCOPED_TRACE(static_cast<int>(c.idiom) * 10 + c.landscape);
    platform::Device::current().setUserInterfaceIdiom(c.idiom);
    platform::Screen::main().setInterfaceOrientation(c.landscape ? platform::InterfaceOrientation::LandscapeLeft
                                                                 : platform::InterfaceOrientation::Portrait);
    screen_->showloadingView();
    ASSERT_TRUE(overlayShown());
    // Calling showloadingView again still leaves exactly one overlay, frontmost, as the count
    // below confirms.
    EXPECT_EQ(screen_->view()->subviews().back(), screen_->activityView()) << "only one overlay, in front";
    EXPECT_EQ(screen_->activityView()->bounds().size, c.size);
    const platform::Rect bounds = screen_->view()->bounds();
    EXPECT_EQ(screen_->activityView()->center(), (platform::Point{bounds.size.width / 2, bounds.size.height / 2}));
    // Action type 0 gives the overlay its reading text.
    EXPECT_EQ(screen_->activityView()->firstLabel()->text(), "正在读取通讯录");
    EXPECT_EQ(screen_->activityView()->secondLabel()->text(), "请稍候......");
  }
  std::size_t overlays = 0;
  for (const auto& v : screen_->view()->subviews()) overlays += dynamic_cast<QMActivityView*>(v.get()) != nullptr;
  EXPECT_EQ(overlays, 1u);
  platform::Screen::main().setInterfaceOrientation(platform::InterfaceOrientation::Portrait);
}

TEST_F(ScreenTest, ProgressTextsByActionType) {
  ASSERT_TRUE(seedDevice(kThree));
  show();
  screen_->showloadingView();
  // With action type 0, progress changes no text.
  screen_->addressSyscnProgressing(40);
  ui.settle();
  EXPECT_EQ(screen_->activityView()->firstLabel()->text(), "正在读取通讯录") << "type 0 changes nothing";
  // The sync sheet, tag 2, sets action type 2 and starts a run that ends with the backup
  // notifications.
  screen_->sycnAddress();
  ui.alert().tap("开始同步");
  EXPECT_EQ(screen_->actionType(), 2);
  ASSERT_TRUE(waitFor(kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification));
  screen_->addressSyscnProgressing(50);
  // Progress is re-queued on the main queue, so the label changes only after settle.
  EXPECT_NE(screen_->activityView()->firstLabel()->text(), "当前同步已完成 50%") << "re-queued on the main queue";
  ui.settle();
  EXPECT_EQ(screen_->activityView()->firstLabel()->text(), "当前同步已完成 50%");
  EXPECT_EQ(screen_->activityView()->secondLabel()->text(), "同步过程中请勿退出");
  ui.advance(kQMAddressBookFadeDuration + kQMAddressBookMessageDelay + 0.01);
  EXPECT_EQ(hudText(), "通讯录同步成功");
  // A sync copies the service's count to the device label.
  EXPECT_EQ(screen_->localNumber()->text(), screen_->serverNumber()->text());
  EXPECT_EQ(screen_->actionType(), 0);
  // A sync is tracked with the backup event.
  EXPECT_EQ(trackedEvents(), std::vector<std::string>{"E3068"});
}

TEST_F(ScreenTest, ReturningDuringABackupShowsItsOverlay) {
  ASSERT_TRUE(seedDevice(kThree));
  show();
  service_->clearRequests();
  // Stalling the first upload once keeps the backup running while the screen leaves and returns.
  service_->script("POST", "/apple1", {.body = R"({"ERRNO": "0", "DATA": {}})", .fault = localsvc::Fault::Stall, .times = 1});
  confirm(*screen_->buttonPush(), "开始备份");
  ASSERT_TRUE(service_->waitForRequests(1));
  nav_->pushViewController(std::make_shared<platform::ViewController>(), false);
  ui.settle();
  // On returning, appearing finds the manager still running and shows the overlay with the backup
  // text and action type 3.
  nav_->popViewControllerAnimated(false);
  ui.settle();
  ASSERT_TRUE(overlayShown());
  EXPECT_EQ(screen_->activityView()->firstLabel()->text(), "正在备份通讯录");
  EXPECT_EQ(screen_->activityView()->secondLabel()->text(), "请稍候......");
  EXPECT_EQ(screen_->actionType(), 3);
  service_->releaseStalls();
  ASSERT_TRUE(waitFor(kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification));
  // One second covers the 0.5 s fade plus the 0.2 s message delay.
  ui.advance(1);
  EXPECT_EQ(hudText(), "通讯录同步成功");
  EXPECT_FALSE(overlayShown());
}

TEST_F(ScreenTest, TheForegroundRefreshesTheCounts) {
  ASSERT_TRUE(seedDevice(kThree));
  show();
  ASSERT_TRUE(seedDevice(kScreenTwoOthers));
  ASSERT_TRUE(store_->seed(kUid, {Dict{{"nickname", field(R"(["x"])")}}}));
  // Going to the background and back to active re-reads the device count (2) and asks the service
  // again (1).
  platform::Application::shared().setApplicationState(platform::ApplicationState::Background);
  ui.settle();
  platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
  ui.settle();
  EXPECT_EQ(screen_->localNumber()->text(), "2");
  ASSERT_TRUE(waitForServiceCount());
  EXPECT_EQ(screen_->serverNumber()->text(), "1");
}

TEST_F(ScreenTest, TheNoCallerOperations) {
  ASSERT_TRUE(seedDevice(kThree));
  show();
  screen_->showloadingView();
  // backUpErr fades the overlay out and resets the action type to 0.
  screen_->backUpErr();
  EXPECT_EQ(screen_->actionType(), 0);
  ui.advance(kQMAddressBookFadeDuration + 0.01);
  EXPECT_FALSE(overlayShown());
  screen_->begainCommitAddressInfo();
  screen_->test();
  // This answer sets action type 2, shows the overlay, keeps the device awake and starts a
  // restore.
  screen_->alertViewClickedButtonAtIndex(0);
  EXPECT_EQ(screen_->actionType(), 2);
  EXPECT_TRUE(overlayShown());
  EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled());
  ASSERT_TRUE(waitFor(kQMAddressBookRestoreFinishNotification, kQMAddressBookRestoreErrorNotification));
  ui.settle();
  EXPECT_EQ(seen_.back(), kQMAddressBookRestoreErrorNotification) << "the store holds nothing to restore";
  EXPECT_FALSE(overlayShown());
}

}  // namespace
}  // namespace contacts_test
