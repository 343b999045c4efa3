/*
 * Tests the file-transfer row cell and its section header inside a BrowserFixture window. The cell
 * tests build download or upload tasks that share fixed sizes, progress and creation time, set the
 * shared network monitor, give the task to the cell, reset the cell to normal mode, and compare
 * its labels, bar, button image and file icon with a per-state table. The header tests give the
 * header a recording delegate and check which calls its taps make and which image its button
 * shows. Each cell test puts the network back to Wi-Fi at the end so a cellular case cannot leak
 * into the next test.
 */
#include "browser/PXFileTransferCell.h"

#include <gtest/gtest.h>

#include <ctime>

#include "browser/test_support.h"
#include "platform/foundation/network_monitor.h"
#include "platform/ui/durations.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"

namespace {

using namespace browsertest;
using platform::NetworkStatus;

// Returns the image's name, or "none" when there is no image or it has no name, so one string
// comparison also covers a missing image.
std::string imageName(const platform::ImagePtr& image) { return image && image->name() ? *image->name() : "none"; }

// Every task is created at this time. Completed rows show it as text, so createdText builds the
// expected text from the same value.
constexpr std::int64_t kCreated = 1420070400;

// "yyyy-MM-dd HH:mm:ss" of the creation time, in the local time zone.
std::string createdText() {
  std::time_t t = kCreated;
  std::tm tm{};
  localtime_r(&t, &tm);
  // The formatted text is 19 characters, so 64 bytes leaves ample room for strftime.
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Each test starts with a fresh cell from the prototype, 375 wide and one row high.
class PXFileTransferCellTest : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    cell_ = PXFileTransferCell::prototype(kPXFileTransferCellIdentifier);
    cell_->setFrame(platform::Rect::make(0, 0, 375, kPXFileTransferRowHeight));
    // The cell is put in the fixture window so that settle, advance and tap act on it.
    ui_->window().addSubview(cell_);
  }
  void TearDown() override {
    // The monitor is shared across tests and some cases switch it to cellular, so Wi-Fi is
    // restored before the base teardown.
    platform::NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
    BrowserFixture::TearDown();
  }
  // Only state and name vary between download tasks. All of them hold 1024 of 4096 bytes at 25
  // percent and speed 2048, so an active row expects "1024/4096 25%" in formatted units and a bar
  // at 0.25.
  static std::shared_ptr<QMDownloadTask> download(std::uint64_t state, const std::string& name = "movie.mp4") {
    auto task = QMDownloadTask::create();
    task->fileName = name;
    task->state = state;
    task->percentage = 25;
    task->totalBytes = 4096;
    task->setPartialBytes(1024);
    task->speed = 2048;
    task->createdTime = kCreated;
    return task;
  }
  // The file size of 3000 differs from the 4096 in the progress record. A completed row that shows
  // the formatted 3000 therefore proves that it reads the file size. The progress record carries
  // the 2048/4096, 50 percent and 2048 speed that the running case expects.
  static std::shared_ptr<QMUploadTask> upload(std::int32_t state, const std::string& name = "notes.txt") {
    auto task = QMUploadTask::create();
    task->fileName = name;
    task->taskState = state;
    task->fileSize = 3000;
    task->taskCreatedTime = kCreated;
    task->progress.set({2048, 50, 4096, 2048, 0});
    return task;
  }
  std::shared_ptr<PXFileTransferCell> cell_;
};

TEST_F(PXFileTransferCellTest, DownloadRowsShowTheirStateOnWiFiAndOnCellular) {
  // Built with the same CommonUtil formatters the cell uses, so the expectations do not depend on
  // how the units are written.
  const std::string sizes = CommonUtil::formativeDiskSize(1024) + "/" + CommonUtil::formativeDiskSize(4096) + " 25%";
  const std::string speed = CommonUtil::humanReadableSpeed(2048);
  const std::string total = CommonUtil::formativeDiskSize(4096);
  // Each case feeds a state and a network status and names the expected texts and visibility. The
  // bar value is checked only when the bar is shown.
  const struct Case {
    std::uint64_t state;
    NetworkStatus network;
    std::string progress;
    std::optional<std::string> speed;  // none: hidden
    bool bar;
    double value;
    std::string button;  // "hidden" in normal mode
  } cases[] = {
      {QMDownloadTaskStateWaiting, NetworkStatus::ReachableViaWiFi, "等待中...", std::nullopt, true, 0.25,
       "file_transfer_icon_button_stop"},
      {QMDownloadTaskStateRunning, NetworkStatus::ReachableViaWiFi, sizes, speed, true, 0.25,
       "file_transfer_icon_button_stop"},
      {QMDownloadTaskStatePaused, NetworkStatus::ReachableViaWiFi, sizes + " 暂停下载", std::nullopt, true, 0.25,
       "file_transfer_icon_button_start"},
      {QMDownloadTaskStatePaused, NetworkStatus::ReachableViaWWAN, "正在等待 Wi-Fi 连接", std::nullopt, true, 0.25,
       "file_transfer_icon_button_start"},
      {QMDownloadTaskStateStopped, NetworkStatus::ReachableViaWWAN, sizes + " 暂停下载", std::nullopt, true, 0.25,
       "file_transfer_icon_button_start"},
      {QMDownloadTaskStateCompleted, NetworkStatus::ReachableViaWiFi, createdText(), total, false, 0,
       "hidden"},
      {QMDownloadTaskStateFailed, NetworkStatus::ReachableViaWWAN, "下载失败，请点击重试", std::nullopt, true, 0,
       "file_transfer_icon_button_retry"},
  };
  // Paused switches to the wait-for-Wi-Fi text on cellular, but Stopped on cellular still shows
  // the paused text. Completed hides the bar and button and puts the total size in the speed
  // label. Failed keeps the bar but expects 0 even though the task holds 25 percent.
  for (const Case& c : cases) {
    // Failures are labelled with the numeric state and the network, since several states appear
    // twice.
    SCOPED_TRACE(std::to_string(c.state) + (c.network == NetworkStatus::ReachableViaWiFi ? " wifi" : " cellular"));
    // The network is set and settled before the task is given, so the cell formats its row against
    // the new status.
    platform::NetworkMonitor::shared().setStatus(c.network);
    ui_->settle();
    cell_->setDownloadTask(download(c.state));
    cell_->resetCellToNormal();
    // Settling after resetCellToNormal lets the row lay out before its views are read.
    ui_->settle();
    EXPECT_EQ(cell_->fileTitleLabel().text(), "movie.mp4");
    EXPECT_EQ(cell_->progressLabel().text(), c.progress);
    EXPECT_EQ(cell_->speedLabel().isHidden(), !c.speed);
    if (c.speed) {
      EXPECT_EQ(cell_->speedLabel().text(), *c.speed);
    }
    EXPECT_EQ(cell_->progessView().isHidden(), !c.bar);
    if (c.bar) {
      EXPECT_EQ(cell_->progessView().progress(), c.value);
    }
    // Folding visibility and image into one string lets a single column cover both a hidden button
    // and a shown one.
    EXPECT_EQ(cell_->operatingButton().isHidden() ? std::string("hidden")
                                                  : imageName(cell_->operatingButton().imageForState(
                                                        platform::kControlStateNormal)),
              c.button);
    // The file icon follows the ".mp4" name in every state.
    EXPECT_EQ(imageName(cell_->fileImageView().image()), "icon_file_type_mp4_160");
  }
}

// Among uploads, only Waiting switches to the Wi-Fi text on cellular. Cancelled and Stopped share
// one text with the bar hidden, while Failed keeps the bar.
TEST_F(PXFileTransferCellTest, UploadRowsShowTheirStateAndNeverAButton) {
  const std::string sizes = CommonUtil::formativeDiskSize(2048) + "/" + CommonUtil::formativeDiskSize(4096) + " 50%";
  const struct Case {
    std::int32_t state;
    NetworkStatus network;
    std::string progress;
    std::optional<std::string> speed;
    bool bar;
  } cases[] = {
      {QMUploadTaskStateWaiting, NetworkStatus::ReachableViaWiFi, "等待中...", std::nullopt, true},
      {QMUploadTaskStateWaiting, NetworkStatus::ReachableViaWWAN, "正在等待 Wi-Fi 连接", std::nullopt, true},
      {QMUploadTaskStateRunning, NetworkStatus::ReachableViaWiFi, sizes, CommonUtil::humanReadableSpeed(2048), true},
      {QMUploadTaskStateCancelled, NetworkStatus::ReachableViaWiFi, "已停止上传", std::nullopt, false},
      {QMUploadTaskStateStopped, NetworkStatus::ReachableViaWiFi, "已停止上传", std::nullopt, false},
      {QMUploadTaskStateCompleted, NetworkStatus::ReachableViaWiFi, createdText(),
       CommonUtil::formativeDiskSize(3000), false},
      {QMUploadTaskStateFailed, NetworkStatus::ReachableViaWiFi, "上传失败，请点击重试", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    platform::NetworkMonitor::shared().setStatus(c.network);
    ui_->settle();
    cell_->setUploadTask(upload(c.state));
    cell_->resetCellToNormal();
    EXPECT_EQ(cell_->progressLabel().text(), c.progress);
    EXPECT_EQ(cell_->speedLabel().isHidden(), !c.speed);
    if (c.speed) {
      EXPECT_EQ(cell_->speedLabel().text(), *c.speed);
    }
    EXPECT_EQ(cell_->progessView().isHidden(), !c.bar);
    // Upload rows hide the operating button in every state.
    EXPECT_TRUE(cell_->operatingButton().isHidden());
    // Setting an upload task leaves the cell with no download task.
    EXPECT_FALSE(cell_->downloadTask());
  }
}

// The check comes right after setDownloadTask, with no settle, so the ".jpg" row is read before
// any thumbnail could arrive.
TEST_F(PXFileTransferCellTest, AnImageRowShowsThePlaceholderUntilItsThumbnailComes) {
  cell_->setDownloadTask(download(QMDownloadTaskStateCompleted, "photo.jpg"));
  EXPECT_EQ(imageName(cell_->fileImageView().image()), "px_default_placeholder_image");
}

// A Waiting row shows the stop image, yet a tap on it leaves the task Waiting. A Stopped row's tap
// only has to leave the Stopped state; no particular new state is required.
TEST_F(PXFileTransferCellTest, TheButtonStopsResumesOrDoesNothingByState) {
  auto waiting = download(QMDownloadTaskStateWaiting);
  cell_->setDownloadTask(waiting);
  cell_->resetCellToNormal();
  ui_->settle();
  ui_->tap(cell_->operatingButton());
  EXPECT_EQ(waiting->state, QMDownloadTaskStateWaiting);

  auto stopped = download(QMDownloadTaskStateStopped);
  stopped->tesselId = "no-such-file";
  cell_->setDownloadTask(stopped);
  cell_->resetCellToNormal();
  ui_->settle();
  ui_->tap(cell_->operatingButton());
  EXPECT_NE(stopped->state, QMDownloadTaskStateStopped) << "resumed";
  // The resumed task reached the default manager, so it is deleted to keep it out of later tests.
  QMDownloadManager::defaultManager()->deleteTask(stopped);
}

// Normal mode gives the task view the full 375 width.
TEST_F(PXFileTransferCellTest, ModesMoveTheContentAndShowTheCheckButton) {
  cell_->setDownloadTask(download(QMDownloadTaskStateRunning));
  cell_->resetCellToNormal();
  ui_->settle();
  EXPECT_EQ(cell_->taskView().frame(), platform::Rect::make(0, 0, 375, kPXFileTransferRowHeight));
  EXPECT_TRUE(cell_->selectButton().isHidden());

  // Entering selection hides the operating button at once, but the select button appears only
  // after the animation time.
  cell_->switchToSelectingMode();
  EXPECT_TRUE(cell_->operatingButton().isHidden());
  ui_->advance(kPXFileTransferModeAnimationDuration);
  EXPECT_FALSE(cell_->selectButton().isHidden());
  EXPECT_EQ(cell_->leftConstraint(), kPXFileTransferSelectingLeft);
  // The task view moves 30 right and loses 60 in width, so 375 becomes 315.
  EXPECT_EQ(cell_->taskView().frame(), platform::Rect::make(30, 0, 375 - 60, kPXFileTransferRowHeight));
  cell_->updateSelectState(true);
  EXPECT_TRUE(cell_->selectButton().isSelected());

  // Leaving selection hides the select button at once and brings back the operating button after
  // the animation.
  cell_->switchToNormalMode();
  EXPECT_TRUE(cell_->selectButton().isHidden());
  ui_->advance(kPXFileTransferModeAnimationDuration);
  EXPECT_FALSE(cell_->operatingButton().isHidden());
  EXPECT_EQ(cell_->rightConstraint(), kPXFileTransferNormalRight);
}

// The header's delegate: answers what the test sets, records the calls.
class HeaderDelegate : public PXFileTransferSectionHeaderViewDelegate {
 public:
  void updateAllRowsSelectionStateInSection(std::int64_t section, bool selected) override {
    selections.push_back({section, selected});
  }
  bool isAllRowsSelected(std::int64_t) override { return allSelected; }
  void switchAllTasks(bool start) override { switches.push_back(start); }
  // Reports every task stopped while `running` is false, which is what the header's button image
  // follows.
  bool allAllTaskStop() override { return !running; }
  bool isUploadList() override { return uploads; }
  std::vector<std::pair<std::int64_t, bool>> selections;
  std::vector<bool> switches;
  bool allSelected = false;
  bool running = false;
  bool uploads = false;
};

class PXFileTransferHeaderTest : public BrowserFixture {
 protected:
  // The section and delegate are set before the header joins the window and settles, so its first
  // layout already asks the delegate.
  std::shared_ptr<PXFileTransferSectionHeaderView> show(std::int64_t section) {
    auto header = PXFileTransferSectionHeaderView::create(platform::Rect::make(0, 100, 375, 40));
    header->setSection(section);
    header->setDelegate(delegate_);
    ui_->window().addSubview(header);
    ui_->settle();
    return header;
  }
  std::string image(const PXFileTransferSectionHeaderView& header) const {
    return imageName(header.operateAllButton().imageForState(platform::kControlStateNormal));
  }
  std::shared_ptr<HeaderDelegate> delegate_ = std::make_shared<HeaderDelegate>();
};

// The first tap asks the delegate to start everything. Further taps are ignored while the header
// waits for a task to run, and the button shows the dimmed start image in the meantime.
TEST_F(PXFileTransferHeaderTest, StartAndStopAllWaitForTheTasksToFollow) {
  auto header = show(0);
  ASSERT_FALSE(header->operateAllButton().isHidden());
  EXPECT_EQ(image(*header), "file_transfer_button_all_off");

  // Two taps: one start; the button waits until something runs.
  ui_->tap(header->operateAllButton());
  ui_->tap(header->operateAllButton());
  EXPECT_EQ(delegate_->switches, (std::vector<bool>{true}));
  EXPECT_EQ(image(*header), "file_transfer_icon_button_start_un");
  // Layout is forced so the header asks the delegate again; with nothing running, it keeps
  // waiting.
  header->setNeedsLayout();
  ui_->settle();
  EXPECT_TRUE(header->isWaitingAllStartOperating()) << "nothing runs yet";
  ui_->tap(header->operateAllButton());
  EXPECT_EQ(delegate_->switches, (std::vector<bool>{true}));
  delegate_->running = true;
  header->setNeedsLayout();
  ui_->settle();
  EXPECT_EQ(image(*header), "file_transfer_button_all_on");

  // Stopping follows the same pattern: one stop call, the dimmed stop image, then the off image
  // once the delegate reports everything stopped.
  ui_->tap(header->operateAllButton());
  EXPECT_EQ(delegate_->switches, (std::vector<bool>{true, false}));
  EXPECT_EQ(image(*header), "file_transfer_icon_button_stop_un");
  delegate_->running = false;
  header->setNeedsLayout();
  ui_->settle();
  EXPECT_EQ(image(*header), "file_transfer_button_all_off");
}

// Each of the three headers is built fresh, and the button stays hidden for section 1, for an
// upload list and for a header put into selection mode.
TEST_F(PXFileTransferHeaderTest, TheButtonNeverShowsOnUploadsTheSecondSectionOrInSelection) {
  EXPECT_TRUE(show(1)->operateAllButton().isHidden());
  delegate_->uploads = true;
  EXPECT_TRUE(show(0)->operateAllButton().isHidden());
  delegate_->uploads = false;
  auto header = show(0);
  header->switchToSelectionMode();
  header->setNeedsLayout();
  ui_->settle();
  EXPECT_TRUE(header->operateAllButton().isHidden());
}

// On section 1, a tap before selection mode makes no call.
TEST_F(PXFileTransferHeaderTest, ATapSelectsTheSectionOnlyInSelectionMode) {
  auto header = show(1);
  ui_->tap(*header);
  EXPECT_TRUE(delegate_->selections.empty());
  header->switchToSelectionMode();
  ui_->advance(kPXFileTransferModeAnimationDuration);
  EXPECT_FALSE(header->sectionSelectButton().isHidden());
  // The two taps give true and then false, although the delegate keeps answering that not all rows
  // are selected.
  ui_->tap(*header);
  ui_->tap(*header);
  using Calls = std::vector<std::pair<std::int64_t, bool>>;
  EXPECT_EQ(delegate_->selections, (Calls{{1, true}, {1, false}}));
}

}  // namespace
