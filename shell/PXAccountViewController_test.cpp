// The account screen presented over the real root container as the side
// menu presents it (inside a navigation controller), driven through the UI
// driver, against the local account service, gateway with the drive, the
// contact store and the push-token store, and the data-collection service.
#include "shell/PXAccountViewController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/Navigation/QMBaseNav.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "contacts/QMAddressBookManager.h"
#include "platform/core/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/durations.h"
#include "platform/ui/ui_driver.h"
#include "print/PXMyPrintViewController.h"
#include "print/PXPrintPhotoService.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMPushTokenManager.h"
#include "shell/QMRootViewController.h"
#include "shell/test_support.h"
#include "testing/contacts_service.h"
#include "testing/drive_service.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

using namespace shell_test;
using platform::Value;

constexpr const char* kTotal = "10737418240";  // the local drive's space of every account

class PXAccountViewControllerTest : public ::testing::Test {
 protected:
  // The order matters here. Defaults are reloaded and the previous user is forgotten first. The
  // local services start before the environment table is pointed at them. The signed-in user is
  // stored before the per-user database is opened for kUid. The shell and queues are installed
  // before the root is created.
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    forgetUser();
    QMRegisterApplicationInterfaces();
    drive_ = std::make_shared<localsvc::DriveService>(services_.gateway, root_.path() + "/drive");
    contacts_ = std::make_shared<localsvc::ContactsService>(services_.gateway, root_.path() + "/contacts");
    services_.service.addService(drive_);
    services_.service.addService(contacts_);
    // An ASSERT in SetUp ends the test at once if the local services fail to start.
    ASSERT_TRUE(services_.start());
    QMEnvConfig::overrideTableText("{" + services_.tableEntries() + "}");
    storeSignedInUser(*services_.gateway);
    QMDBManager::reInitializeSharedInstanceWithUserId(kUid);
    // The tracker sends to the local data-collection service, so the tests can read back what it
    // received.
    tracker_ = trackerAtLocalServices(services_);
    ASSERT_TRUE(tracker_);
    QMApplicationShell::install(shell_);
    QMTransferQueues::install(queues_);
    platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
    shell_->root = QMRootViewController::create(true);
    ui_.window().setRootViewController(shell_->root);
    ui_.settle();
  }
  void TearDown() override {
    platform::AlertView::resetRegistry();
    // This waits up to 30 for file listings started by the root to finish, so none of them outlive
    // the services torn down below.
    if (auto files = QMFileService::sharedService()) {
      EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 30));
    }
    // A test that holds the user-info action and ends early must not leave the request hanging.
    services_.gateway->releaseAction("getUserInfoById");
    services_.service.releaseStalls();
    // This lets pending timers and callbacks run before the shell and root are removed.
    ui_.advance(1);
    QMApplicationShell::install(nullptr);
    QMTransferQueues::install(nullptr);
    ui_.window().setRootViewController(nullptr);
    ui_.settle();
    shell_->root = nullptr;
    QMPrefsHelper::sharedHelper().clearPreferences();
    // The per-user database, the record store and the user are released after the preferences are
    // cleared, so the next test opens them from scratch.
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    forgetUser();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // The screen in a navigation controller presented over the container, as
  // the menu's avatar presents it.
  std::shared_ptr<PXAccountViewController> present() {
    auto screen = std::make_shared<PXAccountViewController>();
    shell_->root->presentViewController(std::make_shared<QMBaseNav>(screen), true);
    // Advancing by the modal duration finishes the presentation, so viewDidLoad and viewWillAppear
    // have run when the screen is returned.
    ui_.advance(platform::kModalTransitionDuration);
    return screen;
  }
  // The extensions are matched regardless of case. Example: the two pictures give a photo count of
  // 2 and 3000 photo bytes, and with the 500-byte text the used space is 3500.
  void seedDrive() {
    drive_->addFolder(kUid, "/pics");
    drive_->addFile(kUid, "/pics/a.jpg", "g1", "t1", 1000);
    drive_->addFile(kUid, "/pics/b.PNG", "g2", "t2", 2000);
    drive_->addFile(kUid, "/notes.txt", "g3", "t3", 500);
  }
  static void cache(std::optional<std::string> total, std::optional<std::string> used,
                    std::optional<std::string> photos) {
    auto db = QMDBManager::sharedInstance();
    const std::pair<const char*, std::optional<std::string>> values[] = {
        {kPXUserInfoTotalSpaceKey, total}, {kPXUserInfoUsedSpaceKey, used}, {kPXUserInfoSavedImageCountKey, photos}};
    // An empty optional writes an empty value, so the key counts as missing and the header does
    // not seed the record from it.
    for (const auto& [key, value] : values) db->setMetaValue(value ? Value(*value) : Value(), key);
  }
  static std::string usage(const std::string& used, const std::string& total) {
    // This builds the expected text with the same formatter as the header. std::stoll throws on an
    // empty or non-numeric text, so callers pass digits only.
    return CommonUtil::formativeDiskSize(std::stoll(used)) + "/" + CommonUtil::formativeDiskSize(std::stoll(total));
  }
  // Posts a user-info answer as the gateway client posts it.
  static void postUserInfo(Value answer, const std::string& errNo = "0") {
    auto result = std::make_shared<QMNotification>();
    result->errNo = errNo;
    result->extraData = std::move(answer);
    platform::NotificationCenter::defaultCenter().post(kNotifiGetUserInfoFinish, nullptr,
                                                       QMNotification::userInfoWith(result));
    // Running until idle lets the header's observer handle the answer before the caller asserts.
    platform::MainLoop::shared().runUntilIdle();
  }
  // The events of a name the data-collection service took, after a flush.
  std::vector<Value> taken(const std::string& name) {
    tracker_->flush();
    // Syncing the serial queue waits until the flush's work has been queued, before polling.
    tracker_->serialQueue()->sync([] {});
    std::vector<Value> out;
    // This polls for up to 10; on a timeout the result is empty and the caller's size check fails.
    platform::MainLoop::shared().runUntil([&] {
      out.clear();
      for (const Value& record : services_.track->events())
        if (record["event"].stringValue() == name) out.push_back(record);
      return !out.empty();
    }, 10);
    return out;
  }
  // The welcome screen is recognised by its text in the UI dump.
  bool welcomeShown() const { return ui_.dump().find("一键冲印") != std::string::npos; }

  platform::TemporaryRoot root_;
  LocalServices services_;
  std::shared_ptr<localsvc::DriveService> drive_;
  std::shared_ptr<localsvc::ContactsService> contacts_;
  platform::UiDriver ui_;
  FDAnalytics::Ptr tracker_;
  std::shared_ptr<ContainerShell> shell_ = std::make_shared<ContainerShell>();
  std::shared_ptr<QuietTransferQueues> queues_ = std::make_shared<QuietTransferQueues>();
};

TEST_F(PXAccountViewControllerTest, TheCachedFiguresShowAtOnceThenTheDrives) {
  seedDrive();
  cache("2000000", "500000", "7");
  // Holding the answer keeps the cached numbers on screen long enough to check them. Example:
  // 500000 / 2000000 gives a bar of 0.25.
  services_.gateway->holdAction("getUserInfoById");
  auto screen = present();
  auto& header = *screen->accountInfoView();
  // Before the drive answers: the cached numbers, copied into the record.
  EXPECT_EQ(header.userNameTextLabel()->text(), kUser);
  EXPECT_EQ(header.usageTextLabel()->text(), usage("500000", "2000000"));
  EXPECT_DOUBLE_EQ(header.usageProgressView()->progress(), 0.25);
  EXPECT_EQ(header.photosCountTextLabel()->text(), "7");
  EXPECT_EQ(QMUserInfo::getInstance().totalSpace(), "2000000");
  EXPECT_TRUE(screen->navigationController()->isNavigationBarHidden());
  const std::string dump = ui_.dump();
  for (const char* text : {"我的冲印", "退出当前账号", "icon_account_bg", "icon_navbar_cancel_white"})
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;

  // The drive's figures: 3500 bytes used, two photos of 3000 bytes.
  ASSERT_TRUE(services_.gateway->waitForHeld("getUserInfoById", 1));
  services_.gateway->releaseAction("getUserInfoById");
  // The photo count turning 2 signals that the drive's answer has been handled.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return header.photosCountTextLabel()->text() == "2"; }));
  EXPECT_EQ(header.usageTextLabel()->text(), usage("3500", kTotal));
  EXPECT_DOUBLE_EQ(header.usageProgressView()->progress(), 3500.0 / 10737418240.0);
  EXPECT_EQ(QMUserInfo::getInstance().savedSpaceSize(), "3000");
  auto db = QMDBManager::sharedInstance();
  EXPECT_EQ(db->metaValueForKey(kPXUserInfoTotalSpaceKey), kTotal);
  EXPECT_EQ(db->metaValueForKey(kPXUserInfoUsedSpaceKey), "3500");
  EXPECT_EQ(db->metaValueForKey(kPXUserInfoSavedImageCountKey), "2");
  // The contact store's count (empty here) answered too.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return services_.gateway->callCount("conPing") == 1; }));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(header.contactsCountTextLabel()->text(), "0");
}

TEST_F(PXAccountViewControllerTest, TwoOfTheThreeCachedValuesLeaveTheRecordAlone) {
  QMUserInfo::getInstance().setTotalSpace(std::string("100"));
  QMUserInfo::getInstance().setUsedSpace(std::string("10"));
  // With the photo count missing, nothing is seeded, so the record keeps 100 and 10. Example: 10 /
  // 100 gives a bar of 0.1.
  cache("2000000", "500000", std::nullopt);
  auto view = PXAccountInfoView::instance();
  ASSERT_TRUE(view);
  EXPECT_EQ(QMUserInfo::getInstance().totalSpace(), "100");
  EXPECT_EQ(view->usageTextLabel()->text(), usage("10", "100"));
  EXPECT_DOUBLE_EQ(view->usageProgressView()->progress(), 0.1);
}

TEST_F(PXAccountViewControllerTest, AnswersOfTheUserInfoAsATable) {
  struct Case {
    const char* name;
    Value answer;
    const char* errNo;
    const char* photos;      // shown
    const char* usageText;   // used/total shown ("" : unchanged)
    double bar;
  };
  const Case cases[] = {
      {"full answer", Value{{"ERRNO", "0"}, {"DATA", Value{{"total", "1000"}, {"used", "250"},
                                                          {"pictureInfo", platform::List{"3", "120"}}}}},
       "0", "3", "250/1000", 0.25},
      {"no pictureInfo shows 0", Value{{"ERRNO", "0"}, {"DATA", Value{{"total", "1000"}, {"used", "500"}}}}, "0", "0",
       "500/1000", 0.5},
      {"numbers instead of texts", Value{{"ERRNO", "0"}, {"DATA", Value{{"total", 1000}, {"used", 100},
                                                                        {"pictureInfo", platform::List{4, 99}}}}},
       "0", "4", "100/1000", 0.1},
      {"a total of 0 shows an empty bar", Value{{"ERRNO", "0"}, {"DATA", Value{{"total", "0"}, {"used", "500"}}}}, "0",
       "0", "500/0", 0},
      {"no total", Value{{"ERRNO", "0"}, {"DATA", Value{{"used", "500"}}}}, "0", "0", "500/0", 0},
      {"a failed answer changes nothing", Value{{"ERRNO", "10001"}}, "10001", "5", "", 0.5},
      {"DATA that is no dictionary changes nothing", Value{{"ERRNO", "0"}, {"DATA", "oops"}}, "0", "5", "", 0.5},
  };
  // Every case starts from total 2, used 1 and 5 photos, so an unchanged header shows 5 photos and
  // a bar of 1 / 2 = 0.5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No cached numbers: the header starts from the record as set here.
    cache(std::nullopt, std::nullopt, std::nullopt);
    QMUserInfo& user = QMUserInfo::getInstance();
    user.setTotalSpace(std::string("2"));
    user.setUsedSpace(std::string("1"));
    user.setSavedImageCount("5");
    // Each case's view is destroyed at the end of the loop body, and its observers with it, so
    // only one view hears each posted answer.
    auto view = PXAccountInfoView::instance();
    ASSERT_TRUE(view);
    const std::string before = view->usageTextLabel()->text();
    postUserInfo(c.answer, c.errNo);
    EXPECT_EQ(view->photosCountTextLabel()->text(), c.photos);
    // An empty expected text means the usage text must stay as it was before the answer.
    if (std::string(c.usageText).empty()) {
      EXPECT_EQ(view->usageTextLabel()->text(), before);
    } else {
      const std::string text = c.usageText;
      const auto slash = text.find('/');
      EXPECT_EQ(view->usageTextLabel()->text(), usage(text.substr(0, slash), text.substr(slash + 1)));
    }
    EXPECT_DOUBLE_EQ(view->usageProgressView()->progress(), c.bar);
  }
}

TEST_F(PXAccountViewControllerTest, TheBarIsEmptyForATotalThatIsNoPositiveNumber) {
  struct Case {
    const char* used;
    const char* total;
    double fraction;
  };
  // The cases show the rules. An empty used counts as 0. A total of 0, empty, non-numeric or
  // negative gives 0. A used larger than the total gives 2, so the value is not clamped to 1.
  for (const Case& c : {Case{"50", "100", 0.5}, Case{"1", "0", 0}, Case{"1", "", 0}, Case{"1", "abc", 0},
                        Case{"1", "-5", 0}, Case{"", "100", 0}, Case{"200", "100", 2}}) {
    SCOPED_TRACE(std::string(c.used) + "/" + c.total);
    EXPECT_DOUBLE_EQ(PXAccountInfoView::usageFraction(c.used, c.total), c.fraction);
  }
}

TEST_F(PXAccountViewControllerTest, TheMyPrintsRowPushesThePrintsScreenAndCloseDismisses) {
  auto screen = present();
  // The row is tapped through the UI driver, so selection goes through the delegate, which pushes
  // the prints screen.
  ui_.tapRow(*screen->tableView(), platform::IndexPath{0, 0});
  ui_.advance(platform::kPushTransitionDuration);
  auto* nav = screen->navigationController();
  ASSERT_TRUE(nav);
  EXPECT_TRUE(dynamic_cast<PXMyPrintViewController*>(nav->topViewController()));
  nav->popViewControllerAnimated(false);
  ui_.settle();
  // After popping back, the close button dismisses the whole presented navigation controller from
  // the root.
  ui_.tap(*screen->cancelButton());
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(shell_->root->presentedViewController());
}

TEST_F(PXAccountViewControllerTest, CancellingTheQuestionChangesAndRecordsNothing) {
  auto screen = present();
  // The counter is shared across tests, so the test compares it with the value before the tap
  // rather than with 0.
  const int printLogouts = PXPrintPhotoService::sharedInstance().logoutCount();
  ui_.tap(*screen->logoutButton());
  auto alert = ui_.alert();
  EXPECT_EQ(alert.message(), "确认退出当前账号？");
  EXPECT_EQ(alert.buttons(), (std::vector<std::string>{"取消", "退出"}));
  alert.tap("取消");
  ui_.settle();
  EXPECT_EQ(shell_->logouts, 0);
  EXPECT_EQ(queues_->pauses, 0);
  EXPECT_EQ(QMUserInfo::getInstance().userID(), kUid);
  EXPECT_EQ(PXPrintPhotoService::sharedInstance().logoutCount(), printLogouts);
  EXPECT_TRUE(shell_->root->presentedViewController());
  // Nothing queued in the tracker, nothing taken by the service.
  tracker_->serialQueue()->sync([] {});
  for (const Value& event : tracker_->eventsQueue()) EXPECT_NE(event["event"].stringValue(), "E3020");
  for (const Value& event : services_.track->events()) EXPECT_NE(event["event"].stringValue(), "E3020");
}

TEST_F(PXAccountViewControllerTest, SigningOutEndsTheSessionOnTheDeviceAndShowsTheWelcomeScreen) {
  platform::LogCapture log;
  auto tokens = QMPushTokenManager::sharedTokenManager();
  // A token is uploaded and its success logged first, so the sign-out has a token to delete from
  // the push store.
  tokens->uploadDeviceToken(std::string("0aff"));
  ASSERT_TRUE(waitForLog(log, "更新deviceToken成功"));
  QMPrefsHelper::sharedHelper().setEnterKey(std::string("1234"));
  platform::Application::shared().setApplicationIconBadgeNumber(4);
  // The caches directory is created, so its removal after the sign-out can be observed.
  ASSERT_TRUE(std::filesystem::create_directories(platform::Paths::caches() + "/images"));
  const int printLogouts = PXPrintPhotoService::sharedInstance().logoutCount();
  auto screen = present();

  ui_.tap(*screen->logoutButton());
  ui_.alert().tap("退出");
  ui_.advance(platform::kModalTransitionDuration);

  EXPECT_EQ(shell_->logouts, 1);
  EXPECT_TRUE(welcomeShown()) << ui_.dump();
  EXPECT_EQ(queues_->pauses, 1);
  // After the sign-out, the caches directory no longer exists.
  EXPECT_FALSE(std::filesystem::exists(platform::Paths::caches()));
  EXPECT_FALSE(QMPrefsHelper::sharedHelper().enterKeyExists());
  EXPECT_EQ(PXPrintPhotoService::sharedInstance().logoutCount(), printLogouts + 1);
  EXPECT_EQ(platform::Application::shared().applicationIconBadgeNumber(), 0);
  EXPECT_EQ(QMUserInfo::getInstance().userID(), "");
  // No token item is left: a record read afresh, as after a restart, has none.
  QMUserInfo fresh;
  EXPECT_FALSE(fresh.accessToken());
  EXPECT_FALSE(fresh.refreshToken());
  // The token went from the push store, and the event reached the service.
  ASSERT_TRUE(waitForLog(log, "删除deviceToken成功"));
  EXPECT_TRUE(services_.tokens->tokens(kUid).empty());
  // The event goes through the tracker's flush to the local service; the test expects exactly one.
  const auto events = taken("E3020");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["properties"], (Value{{"P300", "V3000"}}));
}

TEST_F(PXAccountViewControllerTest, SigningOutWithTheServiceStoppedEndsOnTheWelcomeScreenToo) {
  auto screen = present();
  // The service is stopped before the tap, so every step that needs it fails, yet the device still
  // ends signed out on the welcome screen.
  services_.service.stop();
  ui_.tap(*screen->logoutButton());
  ui_.alert().tap("退出");
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_EQ(shell_->logouts, 1);
  EXPECT_TRUE(welcomeShown());
  EXPECT_EQ(QMUserInfo::getInstance().userID(), "");
}

}  // namespace
