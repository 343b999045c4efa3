#include "browser/QMFolderViewController.h"

#include <gtest/gtest.h>

#include "app/Navigation/QMBaseNav.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/ui_driver.h"
#include "transfer/Services/QMFileService/test_support.h"

namespace {

using namespace file_service_test;

class QMFolderViewControllerTest : public DriveFixture {
 protected:
  void SetUp() override {
    DriveFixture::SetUp();
    ui_ = std::make_unique<platform::UiDriver>();
    QMRegisterBrowserInterface();
    drive_->seedDemoTreeIfEmpty(kUid);
  }
  void TearDown() override {
    auto shared = QMFileService::sharedService();
    platform::MainLoop::shared().runUntil([&] { return shared->listingsInFlight() == 0; }, 30);
    ui_.reset();
    DriveFixture::TearDown();
  }
  std::shared_ptr<QMFolderViewController> showRoot() {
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

  // A fresher page of another folder changes nothing here.
  platform::NotificationCenter::defaultCenter().post(
      QMFileServiceFolderUpdatedNotification, nullptr,
      platform::Value(platform::Dict{{"path", platform::Value("/Music")},
                                     {"fetchResult", platform::Value::object(QMFetchResult::beginResult())}}));
  ui_->settle();
  EXPECT_EQ(screen->files().size(), 4u);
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
