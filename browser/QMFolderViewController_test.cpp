#include "browser/QMFolderViewController.h"

#include <gtest/gtest.h>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMAppInterface.h"
#include "platform/foundation/network_monitor.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/ui_driver.h"
#include "platform/foundation/network_monitor.h"
#include "platform/ui/durations.h"
#include "app/View/QMAppInterface.h"
#include "browser/preview/QMLoadingViewController.h"
#include "transfer/Services/QMFileService/test_support.h"

namespace {

using namespace file_service_test;

class QMFolderViewControllerTest : public DriveFixture {
 protected:
  void SetUp() override {
    DriveFixture::SetUp();
    ui_ = std::make_unique<platform::UiDriver>();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    QMRegisterAppInterface();  // the empty view's nib and picture
    QMRegisterBrowserInterface();
  }
  void TearDown() override {
    auto shared = QMFileService::sharedService();
    platform::MainLoop::shared().runUntil([&] { return shared->listingsInFlight() == 0; }, 30);
    ui_.reset();
    DriveFixture::TearDown();
  }
  // The root folder's screen, over the demo tree or an empty drive.
  std::shared_ptr<QMFolderViewController> showRoot(bool demoTree = true) {
    if (demoTree) drive_->seedDemoTreeIfEmpty(kUid);
    auto screen = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
    screen->setCurrentFile(QMFile::rootFile());
    screen->setCurrentPath("/");
    ui_->window().setRootViewController(std::make_shared<QMFolderNav>(screen));
    ui_->settle();
    return screen;
  }
  static std::vector<std::string> names(const QMFolderViewController& screen) {
    std::vector<std::string> out;
    for (const auto& f : screen.files()) out.push_back(f->fileName);
    return out;
  }

  std::unique_ptr<platform::UiDriver> ui_;
};

TEST_F(QMFolderViewControllerTest, TheRootScreenListsTheDrivesRootEntriesByName) {
  auto screen = showRoot();
  EXPECT_EQ(screen->title(), "/");
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return screen->files().size() == 4; }, 30));
  ui_->settle();
  EXPECT_EQ(names(*screen), (std::vector<std::string>{"Documents", "Music", "Photos", "notes.txt"}));
  const std::string dump = ui_->dump();
  for (const char* name : {"Documents", "Music", "Photos", "notes.txt"})
    EXPECT_NE(dump.find(name), std::string::npos) << name << "\n" << dump;
  EXPECT_TRUE(screen->hasLoaded());
  EXPECT_EQ(qm_emptyView(*screen), nullptr) << "entries show no empty view";

  // A fresher page of another folder changes nothing here.
  platform::NotificationCenter::defaultCenter().post(
      QMFileServiceFolderUpdatedNotification, nullptr,
      platform::Value(platform::Dict{{"path", platform::Value("/Music")},
                                     {"fetchResult", platform::Value::object(QMFetchResult::beginResult())}}));
  ui_->settle();
  EXPECT_EQ(screen->files().size(), 4u);
}

TEST_F(QMFolderViewControllerTest, AnEmptyRootIsLoadedAndShowsTheEmptyViewUntilAFresherPageHasEntries) {
  auto screen = showRoot(false);
  EXPECT_FALSE(screen->hasLoaded());
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return screen->hasLoaded() && !screen->isFetching(); }, 30));
  ui_->settle();
  EXPECT_TRUE(screen->files().empty());
  ASSERT_NE(qm_emptyView(*screen), nullptr);
  const std::string dump = ui_->dump();
  EXPECT_NE(dump.find("哎呦，您还没有上传文件呀~"), std::string::npos) << dump;
  EXPECT_NE(dump.find("icon_file_empty"), std::string::npos) << dump;

  const auto fresherPage = [](std::vector<std::shared_ptr<QMFile>> items) {
    platform::NotificationCenter::defaultCenter().post(
        QMFileServiceFolderUpdatedNotification, nullptr,
        platform::Value(platform::Dict{
            {"path", platform::Value("/")},
            {"fetchResult", platform::Value::object(QMFetchResult::resultWithItems(std::move(items), {0, 50}))}}));
  };
  // Without the network the empty view says so.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  ui_->settle();
  fresherPage({});
  ui_->settle();
  EXPECT_NE(ui_->dump().find("没有网络连接"), std::string::npos) << ui_->dump();
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  ui_->settle();

  // A fresher page of the folder with an entry takes the empty view away.
  auto entry = std::make_shared<QMFile>();
  entry->fileName = "arrived.txt";
  fresherPage({entry});
  ui_->settle();
  EXPECT_EQ(names(*screen), (std::vector<std::string>{"arrived.txt"}));
  EXPECT_EQ(qm_emptyView(*screen), nullptr);
}

TEST_F(QMFolderViewControllerTest, AFailedListingLeavesTheRowsAsTheyWere) {
  gateway_->scriptErrno("getFileListWithSorting", "10723");
  auto screen = showRoot();
  auto shared = QMFileService::sharedService();
  // The listing was answered (with the failure) and has ended.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return gateway_->callCount("getFileListWithSorting") == 1 && shared->listingsInFlight() == 0; }, 30));
  ui_->settle();
  EXPECT_TRUE(screen->files().empty());

  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
}

}  // namespace

namespace {

using namespace file_service_test;

class QMFolderViewControllerTapTest : public DriveFixture {
 protected:
  void SetUp() override {
    DriveFixture::SetUp();
    ui_ = std::make_unique<platform::UiDriver>();
    QMRegisterAppInterface();
    QMRegisterBrowserInterface();
    drive_->seedDemoTreeIfEmpty(kUid);
  }
  void TearDown() override {
    auto shared = QMFileService::sharedService();
    platform::MainLoop::shared().runUntil([&] { return shared->listingsInFlight() == 0; }, 30);
    ui_.reset();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    DriveFixture::TearDown();
  }
  std::unique_ptr<platform::UiDriver> ui_;
};

TEST_F(QMFolderViewControllerTapTest, ATappedFileOpensInThePreviewAndAFolderDoesNothingYet) {
  auto screen = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
  screen->setCurrentPath("/");
  auto nav = std::make_shared<QMFolderNav>(screen);
  ui_->window().setRootViewController(nav);
  ui_->settle();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return screen->files().size() == 4; }, 30));
  ui_->settle();
  // No network from here: the preview asks nothing of the file storage.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::NotReachable);
  ui_->tapRow(*screen->tableView(), {0, 1});  // "Music"
  ui_->settle();
  EXPECT_EQ(nav->topViewController(), screen.get());
  ui_->tapRow(*screen->tableView(), {0, 3});  // "notes.txt"
  ui_->advance(platform::kPushTransitionDuration);
  auto* preview = dynamic_cast<QMLoadingViewController*>(nav->topViewController());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->file()->fileName, "notes.txt");
  EXPECT_EQ(preview->type(), kQMLoadingTypeFolder);
  EXPECT_NE(ui_->dump().find("NavigationBarTitleView text=\"notes.txt\""), std::string::npos) << ui_->dump();
}

}  // namespace
