/*
 * Drives the directory chooser end to end against the fixture's simulated drive, gateway and
 * screen. Each test fills the drive, presents the chooser in a mode with the entries to operate
 * on, opens folders by tapping rows, taps the action button and then checks the text shown, the
 * delegate's lines, the gateway's recorded calls and the drive's contents. The helpers own the
 * waiting: present returns only once the first listing has settled, open waits for the opened
 * folder's listing, and finishOperation runs the clock past the delegate delay and the dismissal.
 * The backup tests add a recording album module and a signed-in user, so mode 2 has a backup
 * manager to change.
 */
#include "browser/QMChooseDirViewController.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "album/model/Backup/QMBackupManager.h"
#include "browser/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "service/Core/HTTP/ServerError.h"
#include "session/QMAlbumModule.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"

namespace {

using browsertest::ActionsFixture;
using browsertest::Heard;
using browsertest::kUid;
using platform::IndexPath;

// The gateway action of a folder listing; ranges() picks out the recorded calls with this name.
constexpr const char* kList = "getFileListWithSorting";

class QMChooseDirViewControllerTest : public ActionsFixture {
 protected:
  // The chooser over a base screen, its first listing answered.
  QMChooseDirViewController& present(int mode, std::vector<std::shared_ptr<QMFile>> files = {}) {
    auto& nav = showNavigation();
    // The storyboard gives the navigation scene and the chooser is its top screen. Mode, files and
    // delegate are set before presenting, so the chooser's first appearance already sees them.
    auto made = QMBaseViewController::initNavFromStoryboard<QMChooseDirViewController>();
    auto* chooserNav = dynamic_cast<platform::NavigationController*>(made.get());
    EXPECT_TRUE(chooserNav);
    auto* chooser = dynamic_cast<QMChooseDirViewController*>(chooserNav->topViewController());
    chooser->setMode(mode);
    chooser->setOperateFiles(std::move(files));
    chooser->setDelegate(heard_);
    nav.topViewController()->presentViewController(made, true);
    // The fake clock moves past the modal transition so the chooser has appeared and asked for its
    // first page.
    ui_->advance(platform::kModalTransitionDuration);
    waitUntilListed(*chooser);
    return *chooser;
  }
  void waitUntilListed(QMChooseDirViewController& chooser) {
    // hasLoaded alone is not enough, because a next page or a stale-cache reload may still be
    // running; also waiting for !isFetching lets the checks read a settled listing.
    waitFor([&] { return chooser.hasLoaded() && !chooser.isFetching(); }, "the chooser's listing");
  }
  // A controller presented over the base navigation means the chooser is still up.
  bool chooserShown() const { return navigation_->presentedViewController() != nullptr; }
  // Opens the folder of that name among the rows.
  void open(QMChooseDirViewController& chooser, const std::string& name) {
    // Row i shows item i of the fetch result, since the listing keeps only folders; tapping that
    // row opens the folder.
    const auto& items = chooser.fetchResult()->items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i]->fileName == name) {
        ui_->tapRow(*chooser.tableView(), IndexPath{0, static_cast<std::int64_t>(i)});
        waitUntilListed(chooser);
        return;
      }
    FAIL() << "no row " << name << "\n" << ui_->dump();
  }
  void tapAction(QMChooseDirViewController& chooser) {
    // The action button is found by its tag inside editView, whatever title the mode gave it.
    ui_->tap(*chooser.editView()->viewWithTag(kQMChooseDirActionButtonTag));
  }
  // Makes the folder a shared one on the drive.
  void share(const std::string& path) {
    bool done = false;
    // The share's ok flag sets done, so a refused share times out in waitFor instead of passing.
    QMFileService::sharedService()->createShareGroupWithUsers(
        {"friend@example.com"}, path, [&](const XRAPIResponsePtr&, bool ok, const platform::Value&) { done = ok; });
    waitFor([&] { return done; }, "the share of " + path);
  }
  // Lists the folder through the file service, so its entries are stored.
  void list(const std::string& path) {
    bool done = false;
    QMFileService::sharedService()->fetchFilesWithPath(
        path, {0, 50}, [&](const XRAPIResponsePtr&, bool, const platform::Value&) { done = true; });
    // The callback alone is not waited for: the service must also have no listing left in flight
    // before tests read the stored entries.
    waitFor([&] { return done && QMFileService::sharedService()->listingsInFlight() == 0; }, "the listing of " + path);
  }
  std::shared_ptr<QMFile> stored(const std::string& path) {
    // fileWithPath finds entries stored by list(), so tests list the parent folder first; a null
    // fails the test and names the path.
    auto file = QMFile::fileWithPath(path);
    EXPECT_TRUE(file) << path;
    return file;
  }
  std::vector<std::string> ranges(const std::string& path) const {
    std::vector<std::string> out;
    // Paths are sent base64-encoded, so the path is encoded to compare. Each match gives
    // "offset,count", e.g. "0,50" for the first page.
    for (const auto& c : gateway_->calls())
      if (c.action == kList && c.para["path"].stringValue() == CommonUtil::encBase64Str(path))
        out.push_back(c.para["limitOffset"].stringValue() + "," + c.para["limitNum"].stringValue());
    return out;
  }
  // Ends the operation: the success shows, the chooser goes, the delegate hears.
  void finishOperation() {
    // The chooser starts going at the success and the delegate hears 0.2 s later; these two
    // advances cover both.
    ui_->advance(kQMChooseDirDelegateDelay);
    ui_->advance(platform::kModalTransitionDuration);
  }

  // Held strongly here because the chooser keeps only a weak reference; without it the delegate
  // would hear nothing.
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(QMChooseDirViewControllerTest, TheRootIsMyDriveAndAFolderOfThirtyFoldersAndAHundredFilesLoadsOnePage) {
  for (int i = 0; i < 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/Big/d%02d", i);
    ASSERT_TRUE(drive_->addFolder(kUid, name));
  }
  for (int i = 0; i < 100; ++i) addFile("/Big/f" + std::to_string(100 + i) + ".txt", "x" + std::to_string(i));
  // A file at the root checks that the listing shows folders only.
  addFile("/top.txt", "a file is not listed");
  auto& chooser = present(kQMChooseDirModeCopy);
  EXPECT_EQ(chooser.titleLabel()->text(), "我的云舟");
  EXPECT_FALSE(chooser.navigationItem().leftBarButtonItem()) << "no way up from the root";
  EXPECT_TRUE(dumpHas("复制到当前目录") && dumpHas("新建文件夹")) << ui_->dump();
  EXPECT_FALSE(dumpHas("top.txt")) << "folders only";

  open(chooser, "Big");
  EXPECT_EQ(chooser.currentPath(), "/Big");
  EXPECT_EQ(chooser.titleLabel()->text(), "Big");
  // Thirty rows: the hundred files never become rows.
  EXPECT_EQ(chooser.tableView()->numberOfRowsInSection(0), 30);
  EXPECT_TRUE(chooser.fetchResult()->hasAllPages()) << "the first page held files";
  ui_->scrollTo(*chooser.tableView(),
                chooser.tableView()->offsetShowingRow({0, 29}, platform::TableViewScrollPosition::Bottom));
  ui_->settle();
  // Row 29 is within 10 of the loaded total of 30, but the first page held files, so no next range
  // was asked and only "0,50" was recorded.
  EXPECT_EQ(ranges("/Big"), (std::vector<std::string>{"0,50"}));
  EXPECT_TRUE(dumpHas("d29")) << ui_->dump();

  // "上一级" is the left bar button shown everywhere but the root.
  tapBar("上一级");
  waitUntilListed(chooser);
  EXPECT_EQ(chooser.currentPath(), "/");
  EXPECT_EQ(chooser.titleLabel()->text(), "我的云舟");
}

TEST_F(QMChooseDirViewControllerTest, ANewFolderOpensAtOnceEmptyWithNoSubfolders) {
  auto& chooser = present(kQMChooseDirModeMove);
  ui_->tap(*chooser.editView()->viewWithTag(kQMChooseDirCreateButtonTag));
  ui_->advance(platform::kModalTransitionDuration);
  ui_->type("Fresh");
  tapBar("确定");
  // The input tells the chooser, which opens the folder once the input has gone.
  waitFor([&] { return chooser.currentPath() == "/Fresh"; }, "the new folder");
  EXPECT_TRUE(exists("/Fresh"));
  // The folder opens before the progress and the input have gone; moving past both lets its empty
  // listing answer and the empty view show.
  ui_->advance(QMProgressDismissDuration + platform::kModalTransitionDuration);
  waitUntilListed(chooser);
  EXPECT_EQ(chooser.currentPath(), "/Fresh");
  EXPECT_EQ(chooser.titleLabel()->text(), "Fresh");
  ASSERT_TRUE(chooser.emptyView());
  EXPECT_TRUE(dumpHas(kQMChooseDirEmptyText)) << ui_->dump();
}

TEST_F(QMChooseDirViewControllerTest, CopyTellsTheDelegateAfterTheSuccessAndTheChooserGoes) {
  auto file = addFile("/a.txt", "aaa");
  ASSERT_TRUE(drive_->addFolder(kUid, "/Dest"));
  auto& chooser = present(kQMChooseDirModeCopy, {file});
  open(chooser, "Dest");
  // Holding the copy lets the test see the progress text before any answer arrives.
  gateway_->holdAction("copy");
  tapAction(chooser);
  ASSERT_TRUE(gateway_->waitForHeld("copy", 1));
  EXPECT_TRUE(dumpHas("正在复制...")) << ui_->dump();
  gateway_->releaseAction("copy");
  waitForText("复制成功");
  EXPECT_TRUE(heard_->lines.empty()) << "the delegate hears 0.2 s later";
  finishOperation();
  // Heard records "copied " plus the folder shown; a copy leaves the source in place.
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"copied /Dest"}));
  EXPECT_FALSE(chooserShown());
  EXPECT_TRUE(exists("/Dest/a.txt") && exists("/a.txt"));
}

TEST_F(QMChooseDirViewControllerTest, AnOrdinaryFolderMovesIntoAFolderInsideASharedFolderWithoutAQuestion) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Plain"));
  ASSERT_TRUE(drive_->addFolder(kUid, "/Shared/Inner"));
  share("/Shared");
  // Listing the root stores /Plain so stored() can find it. /Plain is neither shared nor inside a
  // shared folder, so its move asks nothing.
  list("/");
  auto& chooser = present(kQMChooseDirModeMove, {stored("/Plain")});
  open(chooser, "Shared");
  open(chooser, "Inner");
  tapAction(chooser);
  // Checked right after the tap, before any answer.
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << "no question";
  waitForText("移动成功");
  finishOperation();
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"moved /Shared/Inner"}));
  EXPECT_TRUE(exists("/Shared/Inner/Plain"));
  EXPECT_FALSE(exists("/Plain"));
}

TEST_F(QMChooseDirViewControllerTest, AFileInsideASharedFolderAsksFirstThenMovesPlainly) {
  addFile("/Shared/notes.txt", "n");
  share("/Shared");
  list("/");
  list("/Shared");
  // notes.txt lies inside a shared folder, so the first tap raises the question under the
  // shared-alert tag and sends no move.
  auto& chooser = present(kQMChooseDirModeMove, {stored("/Shared/notes.txt")});
  tapAction(chooser);
  auto alert = ui_->alert();
  EXPECT_EQ(alert.tag(), kQMChooseDirSharedAlertTag);
  EXPECT_EQ(alert.message(), platform::localizedString("move_shared_file_alert"));
  EXPECT_EQ(gateway_->callCount("move"), 0) << "nothing before the answer";
  // Button 1 confirms; the move goes to the folder shown, the root, so the delegate hears "moved
  // /".
  alert.tap(1);
  waitForText("移动成功");
  finishOperation();
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"moved /"}));
  EXPECT_TRUE(exists("/notes.txt"));
}

TEST_F(QMChooseDirViewControllerTest, ASharedFolderIntoASharedFolderIsCopiedThenDeletedAndReportedOnlyThen) {
  addFile("/S1/one.txt", "1");
  ASSERT_TRUE(drive_->addFolder(kUid, "/S2"));
  share("/S1");
  share("/S2");
  list("/");
  auto& chooser = present(kQMChooseDirModeMove, {stored("/S1")});
  open(chooser, "S2");
  tapAction(chooser);
  // fromPath is "/", the parent folder of /S1.
  EXPECT_EQ(chooser.fromPath(), "/");
  auto alert = ui_->alert();
  EXPECT_EQ(alert.message(), platform::localizedString("move_shared_directory_to_shared_directory_alert"));
  alert.tap(1);
  waitForText("移动成功");
  EXPECT_EQ(gateway_->callCount("copy"), 1);
  // The delete is already counted when the success text shows, so the report came after it.
  EXPECT_EQ(gateway_->callCount("delete"), 1) << "the success came after the delete";
  finishOperation();
  // The shared-folder move reports through copySuccess, not moveSuccess.
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"copied /S2"}));
  EXPECT_TRUE(exists("/S2/S1/one.txt"));
  EXPECT_FALSE(exists("/S1"));
}

TEST_F(QMChooseDirViewControllerTest, ARefusedDeleteOfTheSharedFolderSaysTheCopyWasKeptAndBothStay) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/S1"));
  ASSERT_TRUE(drive_->addFolder(kUid, "/S2"));
  share("/S1");
  share("/S2");
  list("/");
  auto& chooser = present(kQMChooseDirModeMove, {stored("/S1")});
  open(chooser, "S2");
  // The scripted errno fails only the delete, after the copy has succeeded.
  gateway_->scriptErrno("delete", "10500");
  tapAction(chooser);
  ui_->alert().tap(1);
  waitForText(kQMChooseDirCopyKeptText);
  EXPECT_FALSE(dumpHas("移动成功"));
  finishOperation();
  // Even with the delete refused, the delegate hears copySuccess and the chooser goes.
  EXPECT_EQ(heard_->lines, (std::vector<std::string>{"copied /S2"})) << "the folder shown holds the copy";
  EXPECT_TRUE(exists("/S2/S1"));
  EXPECT_TRUE(exists("/S1"));
}

TEST_F(QMChooseDirViewControllerTest, AMoveTheServiceRefusesShowsItsMessageAndTheChooserStays) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/A"));
  list("/");
  auto& chooser = present(kQMChooseDirModeMove, {stored("/A")});
  // The chooser opens /A and the move of /A goes into /A itself; the test expects the message
  // mapped from code 10715.
  open(chooser, "A");
  tapAction(chooser);
  const std::string message = predefinedServerMessageForCode(10715);
  waitForText(message);
  // A full second is past both delays and the chooser still shows: a failed move keeps it open.
  ui_->advance(1);
  EXPECT_TRUE(chooserShown());
  EXPECT_TRUE(heard_->lines.empty());
  EXPECT_TRUE(exists("/A"));
}

// --- the photo backup folder ---

class BackupModule : public session_test::RecordingAlbumModule {
 public:
  explicit BackupModule(session_test::Journal journal) : RecordingAlbumModule(std::move(journal)) {}
  // Called at sign-in; keeping the manager lets tests read and preset its backup folder.
  std::shared_ptr<QMPhotoBackupManager> makeBackupManager() override {
    manager = QMBackupManager::create();
    return manager;
  }
  std::shared_ptr<QMBackupManager> manager;
};

class QMChooseDirBackupTest : public QMChooseDirViewControllerTest {
 protected:
  void SetUp() override {
    QMChooseDirViewControllerTest::SetUp();
    QMAlbumModule::install(module_);
    // Any earlier session is signed out first, so the sign-in asks this module for a fresh backup
    // manager.
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
    QMSessionService::sharedServiceWithUserInfo(QMUserInfo::getInstance()).processUserLogin(QMUserInfo::getInstance());
    ASSERT_TRUE(module_->manager);
    // The sign-in applied a record without a session: the test's session again.
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(kUid);
    credential->setSessionId(sid_);
  }
  void TearDown() override {
    // Releases a held setPhotoPath so no call stays blocked after the test, then signs out and
    // removes the module.
    gateway_->releaseAction("setPhotoPath");
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
    QMAlbumModule::install(nullptr);
    QMChooseDirViewControllerTest::TearDown();
  }
  std::shared_ptr<BackupModule> module_ =
      std::make_shared<BackupModule>(std::make_shared<std::vector<std::string>>());
};

TEST_F(QMChooseDirBackupTest, TheFolderIsSetOffTheMainThreadAndTheChooserClosesAfterTheAnswer) {
  ASSERT_TRUE(drive_->addFolder(kUid, "/Photos"));
  int announced = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kPicBackupServerPathChangedNotification, nullptr, nullptr, [&](const platform::Notification&) { ++announced; });
  auto& chooser = present(kQMChooseDirModePhotoBackup);
  EXPECT_TRUE(dumpHas("选择当前目录"));
  open(chooser, "Photos");
  // Holding setPhotoPath shows the call runs off the main queue: settle can still draw the
  // progress while the call waits.
  gateway_->holdAction("setPhotoPath");
  tapAction(chooser);
  // The main loop is free while the photo service holds the call.
  ASSERT_TRUE(gateway_->waitForHeld("setPhotoPath", 1));
  ui_->settle();
  EXPECT_TRUE(dumpHas("正在设置照片备份目录")) << ui_->dump();
  // The backup path goes out base64-encoded, like listing paths.
  EXPECT_EQ(lastPara("setPhotoPath")["path"].stringValue(), CommonUtil::encBase64Str("/Photos"));
  gateway_->releaseAction("setPhotoPath");
  waitForText("设置目录成功");
  // Exactly one path-changed notification follows the accepted folder.
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(module_->manager->safeGetBackupServerPath(), "/Photos");
  EXPECT_EQ(photos_->backupPath(kUid), "/Photos");
  // Just short of the progress dismissal the chooser still shows; 0.1 s more plus the transition
  // and it is gone.
  ui_->advance(QMProgressDismissDuration - 0.1);
  EXPECT_TRUE(chooserShown());
  ui_->advance(0.1 + platform::kModalTransitionDuration);
  EXPECT_FALSE(chooserShown());
}

TEST_F(QMChooseDirBackupTest, ARefusedFolderLeavesTheManagersFolderAndTheChooserStillCloses) {
  // A folder already set on the manager, which the refused call must leave unchanged.
  module_->manager->setBackupServerPath("/导入的照片");
  auto& chooser = present(kQMChooseDirModePhotoBackup);
  gateway_->scriptErrno("setPhotoPath", "10500");
  tapAction(chooser);
  waitForText("设置目录失败");
  EXPECT_EQ(module_->manager->safeGetBackupServerPath(), "/导入的照片");
  // A refused folder still closes the chooser after the same delay.
  ui_->advance(QMProgressDismissDuration + platform::kModalTransitionDuration);
  EXPECT_FALSE(chooserShown());
}

}  // namespace
