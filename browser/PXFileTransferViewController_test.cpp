/*
 * Tests of the transfer list screen: each test saves download and upload tasks through the
 * builders below, opens the screen from its storyboard scene, then drives it through the UI
 * harness (taps, swipes, alerts, advancing time) and checks rows by their cell titles or by text
 * in the UI dump. Engine changes reach the screen through its observer, so the tests poll with
 * waitFor instead of checking right after a save. The fixture changes the upload engine's priority
 * gate for each test and puts the old value back afterwards.
 */
#include "browser/PXFileTransferViewController.h"

#include <gtest/gtest.h>

#include "app/View/QMAppInterface.h"
#include "browser/PXPhotoViewController.h"
#include "browser/preview/QMLoadingViewController.h"
#include "browser/test_support.h"
#include "platform/foundation/file_util.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/storyboard.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

using namespace browsertest;
using platform::IndexPath;

class PXFileTransferViewControllerTest : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    QMRegisterAppInterface();
    // The engines exist before the test's rows do, and the upload engine
    // hands none of them out.
    QMDownloadManager::defaultManager();
    auto uploads = QMUploadManager::defaultManager();
    // The earlier gate goes to gate_ so TearDown can restore it; 1000 is above both priorities
    // upload() gives (1 for store 1, 0 otherwise).
    gate_ = uploads->lowestPriorityAllowed();
    uploads->setLowestPriorityAllowed(1000);
  }
  void TearDown() override {
    QMUploadManager::defaultManager()->setLowestPriorityAllowed(gate_);
    BrowserFixture::TearDown();
  }
  // Each call builds a new navigation scene and makes it the window root; settle() lets it load
  // and appear, so the segment choice and reload have run before the test looks. EXPECT_TRUE is
  // used rather than ASSERT_TRUE because gtest's fatal assertions only compile in functions
  // returning void.
  PXFileTransferViewController& show() {
    navigation_ = std::dynamic_pointer_cast<platform::NavigationController>(
        platform::Storyboard::storyboardWithName(kQMFileTransferStoryboardName)
            ->instantiateViewControllerWithIdentifier(kQMFileTransferNavIdentifier));
    ui_->window().setRootViewController(navigation_);
    ui_->settle();
    screen_ = dynamic_cast<PXFileTransferViewController*>(navigation_->topViewController());
    EXPECT_TRUE(screen_);
    return *screen_;
  }
  // Builds and saves a persisted download. The tessel id defaults to "T" plus the name, so "b.bin"
  // gets "Tb.bin", the id the deletion test looks up. createdTime sets the newest-first order.
  static std::shared_ptr<QMDownloadTask> download(const std::string& name, std::uint64_t state, std::int64_t created,
                                                  const std::string& tesselId = "") {
    auto task = QMDownloadTask::create();
    task->fileName = name;
    task->state = state;
    task->createdTime = created;
    task->tesselId = tesselId.empty() ? "T" + name : tesselId;
    task->remoteURL = "/d/" + name;
    task->options = QMDownloadTaskOptionPersist;
    task->shouldPersist = true;
    EXPECT_TRUE(task->save());
    return task;
  }
  // Store 1 makes a transfer upload with priority 1; any other store makes a backup with priority
  // 0, the kind the list never shows.
  static std::shared_ptr<QMUploadTask> upload(const std::string& name, std::int32_t state, std::int32_t store,
                                              std::int64_t created) {
    auto task = QMUploadTask::create();
    task->fileName = name;
    task->taskState = state;
    task->taskStore = store;
    task->taskSource = store == 1 ? QMUploadTaskSourceTransfer : QMUploadTaskSourceBackup;
    task->taskPriority = store == 1 ? 1 : 0;
    task->taskCreatedTime = created;
    task->localPath = "file:///nowhere/" + name;
    task->serverDirectoryPath = "/up";
    EXPECT_TRUE(task->save());
    return task;
  }
  // cellForRowAtIndexPath gives only cells on screen, so a row with no visible cell comes out as
  // "?" and a failed comparison shows where it is.
  std::vector<std::string> names(std::int64_t section) {
    std::vector<std::string> out;
    const auto rows = screen_->tableView()->numberOfRowsInSection(section);
    for (std::int64_t row = 0; row < rows; ++row) {
      auto* cell = dynamic_cast<PXFileTransferCell*>(screen_->tableView()->cellForRowAtIndexPath({section, row}));
      out.push_back(cell ? cell->fileTitleLabel().text() : "?");
    }
    return out;
  }
  // ASSERT_TRUE works here because the helper returns void; a missing bar item (an empty list has
  // no check button) stops the test.
  void tapBarItem(const std::shared_ptr<platform::BarButtonItem>& item) {
    ASSERT_TRUE(item);
    ui_->tapBarItem(*item);
  }
  // Setting the index alone only moves the control; sending value-changed runs the screen's
  // segment handler the same way a user tap does.
  void selectSegment(long index) {
    screen_->segmentedControl()->setSelectedSegmentIndex(index);
    screen_->segmentedControl()->sendActionsForControlEvents(platform::kControlEventValueChanged);
    ui_->settle();
  }

  // Overwritten in SetUp before any test reads it.
  std::int32_t gate_ = 1;
  PXFileTransferViewController* screen_ = nullptr;
};

// With no tasks at all, the empty text is shown, there is no right bar item, and both segment
// titles are still present.
TEST_F(PXFileTransferViewControllerTest, AnEmptyListSaysSoAndOffersNoCheckButton) {
  auto& screen = show();
  EXPECT_TRUE(dumpHas("text=\"无传输任务\"")) << ui_->dump();
  EXPECT_FALSE(screen.navigationItem().rightBarButtonItem());
  EXPECT_TRUE(dumpHas("text=\"下载列表\"")) << ui_->dump();
  EXPECT_TRUE(dumpHas("text=\"上传列表\""));
}

// No download runs and mine.txt is a running store-1 upload, so appearing picks segment 1. The
// backup is newer (300) but never listed.
TEST_F(PXFileTransferViewControllerTest, TheSegmentFollowsWhatRunsAndBackupsNeverShow) {
  upload("mine.txt", QMUploadTaskStateRunning, 1, 200);
  upload("done.txt", QMUploadTaskStateCompleted, 1, 100);
  upload("IMG_0001.JPG", QMUploadTaskStateWaiting, 0, 300);  // a camera-roll backup
  auto& screen = show();
  EXPECT_EQ(screen.selectedSegment(), 1);
  EXPECT_EQ(names(0), (std::vector<std::string>{"mine.txt"}));
  EXPECT_EQ(names(1), (std::vector<std::string>{"done.txt"}));
  EXPECT_TRUE(dumpHas("text=\"正在上传\"")) << ui_->dump();
  EXPECT_TRUE(dumpHas("text=\"已上传\""));
  EXPECT_FALSE(dumpHas("IMG_0001.JPG"));

  // A running download wins on the next appearance.
  download("movie.mp4", QMDownloadTaskStateRunning, 400);
  // Pushing and popping another controller makes the list appear again, and appearing is when the
  // segment is chosen. The running download now wins over the running upload.
  auto other = std::make_shared<QMBaseViewController>();
  navigation_->pushViewController(other, false);
  ui_->settle();
  navigation_->popViewControllerAnimated(false);
  ui_->settle();
  EXPECT_EQ(screen.selectedSegment(), 0);
  EXPECT_EQ(names(0), (std::vector<std::string>{"movie.mp4"}));
  EXPECT_EQ(screen.tableView()->headerViewForSection(1), nullptr) << "no finished downloads, no header";
}

// a (300) is listed before b (200). After it finishes it goes after c, at the end of the finished
// section, rather than first by date.
TEST_F(PXFileTransferViewControllerTest, AFinishingDownloadMovesToTheEndOfTheFinishedSection) {
  auto a = download("a.bin", QMDownloadTaskStateRunning, 300);
  download("b.bin", QMDownloadTaskStateRunning, 200);
  download("c.bin", QMDownloadTaskStateCompleted, 100);
  auto& screen = show();
  EXPECT_EQ(names(0), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(names(1), (std::vector<std::string>{"c.bin"}));
  a->state = QMDownloadTaskStateCompleted;
  ASSERT_TRUE(a->save());
  // The saved state reaches the screen through the engine's observer, so the test polls until the
  // finished list holds two tasks.
  waitFor([&] { return screen.completedDownloadTasks().size() == 2; }, "the finished download");
  EXPECT_EQ(names(0), (std::vector<std::string>{"b.bin"}));
  EXPECT_EQ(names(1), (std::vector<std::string>{"c.bin", "a.bin"}));
}

TEST_F(PXFileTransferViewControllerTest, AProgressChangeRedrawsItsRowAndAStateChangeTheList) {
  auto a = download("a.bin", QMDownloadTaskStateRunning, 300);
  a->totalBytes = 2048;
  ASSERT_TRUE(a->save());
  download("b.bin", QMDownloadTaskStateWaiting, 200);
  auto& screen = show();
  // The cell object is kept so the test can check that a change of progress alone redraws this row
  // instead of replacing its cell.
  auto* cell = dynamic_cast<PXFileTransferCell*>(screen.tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  // The engine's report: the same task object with its new progress.
  a->percentage = 50;
  a->setPartialBytes(1024);
  a->speed = 512;
  ASSERT_TRUE(a->save());
  waitFor([&] { return dumpHas(" 50%\""); }, "the row's new progress");
  EXPECT_EQ(screen.tableView()->cellForRowAtIndexPath({0, 0}), cell) << "the row redrawn in place";
  EXPECT_EQ(names(0), (std::vector<std::string>{"a.bin", "b.bin"}));
  // A state change lays the list out again: the row shows the pause.
  a->state = QMDownloadTaskStatePaused;
  ASSERT_TRUE(a->save());
  waitFor([&] { return dumpHas(" 50% 暂停下载\""); }, "the paused row");
  EXPECT_EQ(names(0), (std::vector<std::string>{"a.bin", "b.bin"}));

  // An upload's progress on the upload list, handed on as its engine does.
  auto mine = upload("mine.txt", QMUploadTaskStateRunning, 1, 400);
  // mine.txt was saved after the screen appeared, so the list only holds it once the segment
  // switch reloads it.
  selectSegment(1);
  ASSERT_EQ(screen.notCompletedUploadTasks().size(), 1u);
  // held is the list's own task object; updateUploadTask is called directly, and 614 of 2048 bytes
  // matches the 30% the row should show.
  const auto& held = screen.notCompletedUploadTasks().front();
  held->progress.set({.speed = 100, .percentage = 30, .totalBytes = 2048, .partialBytes = 614});
  screen.updateUploadTask(held);
  ui_->settle();
  EXPECT_TRUE(dumpHas(" 30%\"")) << ui_->dump();
}

TEST_F(PXFileTransferViewControllerTest, ChecksBelongToTasksWhenADownloadFinishesDuringSelection) {
  auto a = download("a.bin", QMDownloadTaskStateRunning, 300);
  auto b = download("b.bin", QMDownloadTaskStateRunning, 200);
  auto c = download("c.bin", QMDownloadTaskStateCompleted, 100);
  auto& screen = show();
  // The right bar item in normal mode is the check button; advancing by the mode animation
  // finishes the switch to selection mode.
  tapBarItem(screen.navigationItem().rightBarButtonItem());
  ui_->advance(kPXFileTransferModeAnimationDuration);
  EXPECT_TRUE(screen.isSelectingMode());
  EXPECT_EQ(screen.title(), "请选择文件");
  EXPECT_TRUE(dumpHas("text=\"删除选中的文件\"")) << ui_->dump();
  EXPECT_FALSE(screen.tableView()->dataSource()->tableViewCanEditRowAtIndexPath(*screen.tableView(), {0, 0}))
      << "no swipe while selecting";

  // Row 1 of section 0 is b, because a (300) is newer than b (200).
  ui_->tapRow(*screen.tableView(), {0, 1});  // b
  a->state = QMDownloadTaskStateCompleted;
  ASSERT_TRUE(a->save());
  waitFor([&] { return screen.completedDownloadTasks().size() == 2; }, "the finished download");
  EXPECT_EQ(names(0), (std::vector<std::string>{"b.bin"}));
  auto* cell = dynamic_cast<PXFileTransferCell*>(screen.tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  // Once a has moved out, b sits at row 0 and is still checked, and the set holds b's id alone, so
  // checks follow task ids rather than row positions.
  EXPECT_TRUE(cell->selectButton().isSelected()) << "b stays checked where it is now";

  // "取消" keeps the mode and the check.
  ui_->tap(*screen.removeButton());
  ui_->settle();
  EXPECT_EQ(ui_->alert().title(), "删除提示");
  EXPECT_EQ(ui_->alert().message(), "确定删除选中的内容?");
  ui_->alert().tap("取消");
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_TRUE(screen.isSelectingMode());
  EXPECT_EQ(screen.selectedDownloadTasks(), (std::set<std::int64_t>{b->taskId}));

  ui_->tap(*screen.removeButton());
  ui_->settle();
  ui_->alert().tap("删除");
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_FALSE(screen.isSelectingMode());
  // Only b is removed. After the reload the finished rows run newest first: a (300), then c (100).
  EXPECT_FALSE(QMDownloadTask::taskWithTesselId("Tb.bin"));
  EXPECT_TRUE(QMDownloadTask::taskWithTesselId("Ta.bin"));
  EXPECT_TRUE(QMDownloadTask::taskWithTesselId("Tc.bin"));
  EXPECT_EQ(names(1), (std::vector<std::string>{"a.bin", "c.bin"}));
}

TEST_F(PXFileTransferViewControllerTest, AHeaderSelectsItsSectionAndASwipeDeletesOneTask) {
  upload("u1.txt", QMUploadTaskStateCompleted, 1, 100);
  upload("u2.txt", QMUploadTaskStateCompleted, 1, 200);
  auto& screen = show();
  selectSegment(1);
  // u2 (200) is newer than u1, so it is row 0 of the finished section and is the one the swipe
  // deletes.
  ui_->swipeToDelete(*screen.tableView(), {1, 0});
  ui_->settle();
  ui_->tap(ui_->oneWithText(platform::localizedString("delete")));
  ui_->settle();
  EXPECT_EQ(names(1), (std::vector<std::string>{"u1.txt"}));

  tapBarItem(screen.navigationItem().rightBarButtonItem());
  ui_->advance(kPXFileTransferModeAnimationDuration);
  // In selection mode, tapping the finished section's header checks each of its rows. With one row
  // left, one task id is selected.
  auto* header = dynamic_cast<PXFileTransferSectionHeaderView*>(screen.tableView()->headerViewForSection(1));
  ASSERT_TRUE(header);
  ui_->tap(*header);
  EXPECT_EQ(screen.selectedUploadTasks().size(), 1u);
  ui_->tap(*screen.removeButton());
  ui_->settle();
  // The upload list uses its own message, which adds that the files stay in the cloud; deleting
  // the last task brings back the empty view.
  EXPECT_EQ(ui_->alert().message(), kPXTransferDeleteUploadsMessage);
  ui_->alert().tap("删除");
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_TRUE(dumpHas("text=\"无传输任务\"")) << ui_->dump();
}

TEST_F(PXFileTransferViewControllerTest, AFinishedPhotoOpensTheViewerAtItsRow) {
  download("a.jpg", QMDownloadTaskStateCompleted, 100);
  download("notes.txt", QMDownloadTaskStateCompleted, 150);
  download("b.jpg", QMDownloadTaskStateCompleted, 200);
  auto& screen = show();
  // Newest first: b (200), notes.txt (150), a (100). Row 2 is a.jpg.
  EXPECT_EQ(names(1), (std::vector<std::string>{"b.jpg", "notes.txt", "a.jpg"}));
  ui_->tapRow(*screen.tableView(), {1, 2});
  ui_->advance(platform::kPushTransitionDuration);
  auto* viewer = dynamic_cast<PXPhotoViewController*>(navigation_->topViewController());
  ASSERT_TRUE(viewer);
  // The viewer only gets the finished images (b.jpg and a.jpg, not notes.txt) and opens at the
  // tapped one.
  EXPECT_EQ(viewer->previewType(), PXPhotoPreviewDownloadTasks);
  EXPECT_EQ(viewer->photos().size(), 2u);
  EXPECT_EQ(*viewer->currentPhoto()->name, "a.jpg");
  EXPECT_TRUE(dumpHas("text=\"a.jpg\"")) << ui_->dump();
}

TEST_F(PXFileTransferViewControllerTest, AFinishedPDFOpensThePreviewWhoseDeleteKeepsTheCloudFile) {
  const std::string content = "%PDF-1.4 transfer list";
  // The cloud entry gives the task its tessel id and gcid, and the content is written at the
  // task's local URL so the preview has a file to open.
  auto file = addFile("/d/r.pdf", content);
  auto task = download("r.pdf", QMDownloadTaskStateCompleted, 100, *file->tesselId);
  task->gcid = file->gcid.value_or("");
  task->filePath = "rp/r";
  task->totalBytes = static_cast<std::int64_t>(content.size());
  ASSERT_TRUE(task->save());
  auto path = task->localURL();
  ASSERT_TRUE(path);
  ASSERT_TRUE(platform::writeFileAtomically(*path, content));

  auto& screen = show();
  ui_->tapRow(*screen.tableView(), {1, 0});
  ui_->advance(platform::kPushTransitionDuration);
  auto* preview = dynamic_cast<QMLoadingViewController*>(navigation_->topViewController());
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->isFromDownloadList());
  ASSERT_TRUE(preview->toolbar());
  EXPECT_EQ(preview->toolbar()->type(), 4u);
  // Delete in the preview's toolbar (type 4) removes only the download task: the preview stays on
  // top and the cloud entry is still there.
  ui_->tap(*preview->toolbar()->btnForOperation(PXToolbarOperationDelete));
  ui_->settle();
  EXPECT_FALSE(QMDownloadTask::taskWithTesselId(*file->tesselId));
  EXPECT_EQ(navigation_->topViewController(), preview) << "the preview stays";
  EXPECT_TRUE(drive_->entry(kUid, "/d/r.pdf")) << "the cloud file stays";
}

}  // namespace
