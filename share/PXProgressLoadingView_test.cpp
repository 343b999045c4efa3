// The share progress panel: upload mode following its own group among the
// upload engine's notifications, download mode following the download of
// its file; what it does to the queues recorded.
#include "share/PXProgressLoadingView.h"

#include <gtest/gtest.h>

#include "app/View/test_support.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "share/QMShareInterface.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

using namespace platform;

namespace {

// Counts each delegate callback so a test can check that finishing, failing and cancelling are
// each reported once, or not at all.
struct RecordingDelegate : PXProgressLoadingViewDelegate {
  void uploadingShareFileViewOnClickedCancelButton(PXProgressLoadingView&, Button&) override { ++cancels; }
  void uploadingShareFileViewDidFinishAllTasks(PXProgressLoadingView&) override { ++finishes; }
  void uploadingShareFileViewDidFailTasks(PXProgressLoadingView&) override { ++failures; }
  int cancels = 0, finishes = 0, failures = 0;
};

// Takes the place of the upload engine and transfer facade. It records each removed group id and
// each started or cancelled file name, and every start returns the same task so tests can compare
// it by pointer with what the panel reports.
struct RecordingTransfers {
  std::vector<std::int64_t> removedGroups;
  std::vector<std::string> started, cancelled;
  std::shared_ptr<QMDownloadTask> task = std::make_shared<QMDownloadTask>();
  // The lambdas capture this, so the returned transfers must not be called after this fixture
  // member is destroyed.
  PXProgressLoadingTransfers transfers() {
    return {[this](std::int64_t id) { removedGroups.push_back(id); },
            [this](const QMFile& f) {
              started.push_back(f.fileName);
              return task;
            },
            [this](const QMFile& f) { cancelled.push_back(f.fileName); }};
  }
};

class PXProgressLoadingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Virtual time lets the 0.01 s finish delay be stepped exactly with advanceTime instead of
    // real waits; TearDown switches back.
    Clock::useVirtualTime();
    QMRegisterAppInterface();
    // Registers the nib so both factory methods can build the panel with its outlets.
    PXRegisterProgressLoadingViewNib();
  }
  void TearDown() override {
    // Settles pending UI work while virtual time still holds, before real time returns.
    ui.settle();
    Clock::useRealTime();
  }
  // Sets only the id and total that the panel reads; the total gives the first "(1 / total)" line.
  std::shared_ptr<QMUploadTaskGroup> group(std::int64_t id, std::uint64_t total) {
    auto g = QMUploadTaskGroup::create();
    g->groupId = id;
    g->totalTaskCount = total;
    return g;
  }
  // Builds an upload-mode panel over the whole window and settles layout, so the outlets are
  // loaded before the caller reads the labels or the bar.
  std::shared_ptr<PXProgressLoadingView> uploadPanel(std::int64_t id, std::uint64_t total) {
    auto panel = PXProgressLoadingView::instanceWithDelegate(delegate, group(id, total), queues.transfers());
    EXPECT_TRUE(panel);
    panel->setFrame(ui.window().bounds());
    ui.window().addSubview(panel);
    ui.settle();
    return panel;
  }
  // Posts with no object, then drains the main loop, so handlers carried to the main queue have
  // run before the next expectation.
  static void post(const char* name, Value userInfo) {
    NotificationCenter::defaultCenter().post(name, nullptr, std::move(userInfo));
    MainLoop::shared().runUntilIdle();
  }
  // The panel compares "groupId" with its own group and shows completedCount over totalCount.
  static void groupUpdate(std::int64_t id, std::int64_t completed, std::int64_t total) {
    post(QMUploadTaskGroupUpdatedNotification,
         Value(Dict{{"groupId", id}, {"completedCount", completed}, {"totalCount", total}}));
  }
  // The count line lives in the detail label.
  static std::string count(const PXProgressLoadingView& panel) { return panel.detailTextLabel()->text(); }

  UiDriver ui;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  RecordingTransfers queues;
};

TEST_F(PXProgressLoadingViewTest, UploadModeFollowsItsOwnGroupAndFinishesAHundredthLater) {
  auto panel = uploadPanel(7, 5);
  EXPECT_EQ(count(*panel), "(1 / 5)");
  EXPECT_EQ(panel->progressView()->progress(), 0);

  // Another group's update changes nothing; the bar follows any running task.
  groupUpdate(8, 5, 5);
  // Group 8 reported 5 of 5, but the line still reads "(1 / 5)"; the one-second advance below also
  // shows that no finish was scheduled.
  EXPECT_EQ(count(*panel), "(1 / 5)");
  // The task update names no group, so the bar moves for any running upload: progress 40 becomes
  // 40 / 100 = 0.4.
  post(QMUploadTaskUpdatedNotification, Value(Dict{{"progress", 40}, {"speed", 100}}));
  EXPECT_DOUBLE_EQ(panel->progressView()->progress(), 0.4);
  MainLoop::shared().advanceTime(1);
  EXPECT_EQ(delegate->finishes, 0);

  groupUpdate(7, 3, 5);
  EXPECT_EQ(count(*panel), "(3 / 5)");
  // Completed equals total (5 = 5), so the bar fills to 1.0 and the finish call is scheduled 0.01
  // s later.
  groupUpdate(7, 5, 5);
  EXPECT_EQ(count(*panel), "(5 / 5)");
  EXPECT_DOUBLE_EQ(panel->progressView()->progress(), 1.0);
  EXPECT_EQ(delegate->finishes, 0) << "not before 0.01 s";
  // 0.005 s is short of the 0.01 s delay; the next 0.006 s brings the total to 0.011 s, past it,
  // so exactly one finish arrives.
  MainLoop::shared().advanceTime(0.005);
  EXPECT_EQ(delegate->finishes, 0);
  MainLoop::shared().advanceTime(0.006);
  EXPECT_EQ(delegate->finishes, 1);
  EXPECT_TRUE(panel->superview()) << "the panel never removes itself";
}

TEST_F(PXProgressLoadingViewTest, AFailedTaskRemovesOnlyItsOwnGroup) {
  auto panel = uploadPanel(7, 2);
  // A failure in group 9 is ignored: no delegate call and no removal.
  post(QMUploadTaskFailedNotification, Value(Dict{{"groupId", 9}, {"localPath", "/x"}}));
  EXPECT_EQ(delegate->failures, 0);
  EXPECT_TRUE(queues.removedGroups.empty()) << "another share's or a print order's group goes on";
  // Only a failure in the followed group 7 removes that group and reports one failure.
  post(QMUploadTaskFailedNotification, Value(Dict{{"groupId", 7}, {"localPath", "/y"}}));
  EXPECT_EQ(delegate->failures, 1);
  EXPECT_EQ(queues.removedGroups, std::vector<std::int64_t>{7});

  // Cancel: the followed group removed, the delegate told.
  ui.tap(*panel->cancelButton());
  // Cancel removes the followed group again, so the list holds 7 twice: removal on failure does
  // not stop a later cancel from removing it.
  EXPECT_EQ(delegate->cancels, 1);
  EXPECT_EQ(queues.removedGroups, (std::vector<std::int64_t>{7, 7}));
}

TEST_F(PXProgressLoadingViewTest, AGonePanelHearsNothing) {
  auto panel = uploadPanel(7, 1);
  // 1 of 1 schedules the delayed finish; the panel is then dropped before that finish fires.
  groupUpdate(7, 1, 1);
  panel->removeFromSuperview();
  panel.reset();
  // 0.02 s is past the 0.01 s delay, so a finish would have arrived by now if the gone panel still
  // heard it.
  MainLoop::shared().advanceTime(0.02);
  EXPECT_EQ(delegate->finishes, 0);
  // The observers ended with the panel, so a failure in its group is not reported either.
  post(QMUploadTaskFailedNotification, Value(Dict{{"groupId", 7}}));
  EXPECT_EQ(delegate->failures, 0);
}

class DownloadPanelTest : public PXProgressLoadingViewTest {
 protected:
  std::shared_ptr<PXProgressLoadingView> downloadPanel() {
    file->fileName = "a.jpg";
    file->tesselId = "T1";
    // The recorder's task gets the file's storage id, so changes posted for "T1" reach the panel
    // through this very task object.
    queues.task->tesselId = "T1";
    auto panel = PXProgressLoadingView::instanceForDownloadWithFile(
        file,
        [this](PXProgressLoadingView& v, bool success, bool cancelled, const std::shared_ptr<QMDownloadTask>& task) {
          // Records the panel pointer, flags and task of every completion call, so tests can check
          // that it runs at most once.
          answers.push_back({&v, success, cancelled, task});
        },
        queues.transfers());
    EXPECT_TRUE(panel);
    ui.window().addSubview(panel);
    ui.settle();
    return panel;
  }
  void change(const std::string& tesselId, std::uint64_t state, std::int64_t percentage = 0) {
    // Changing "T1" mutates the recorded task itself, so the completion's task can be compared by
    // pointer. Any other id gets a fresh task, which the panel should ignore.
    auto task = tesselId == "T1" ? queues.task : std::make_shared<QMDownloadTask>();
    task->tesselId = tesselId;
    task->state = state;
    task->percentage = percentage;
    // A one-task list under QMDownloadTasksChangedKey; post drains the main loop afterwards.
    post(QMDownloadTasksChangedNotification, Value(Dict{{QMDownloadTasksChangedKey, List{Value::object(task)}}}));
  }
  struct Answer {
    PXProgressLoadingView* view;
    bool success, cancelled;
    std::shared_ptr<QMDownloadTask> task;
  };
  std::shared_ptr<QMFile> file = std::make_shared<QMFile>();
  std::vector<Answer> answers;
};

TEST_F(DownloadPanelTest, StartsTheDownloadAndFollowsItsStates) {
  std::vector<Value> enqueued;
  // The observer is added before the panel exists, because the panel posts the enqueue
  // notification while it is being built.
  auto observation = NotificationCenter::defaultCenter().addObserver(
      "UIQMFileDidEnqueueDownload", nullptr, nullptr, [&](const Notification& n) {
        EXPECT_EQ(n.object, file.get());
        enqueued.push_back(n.userInfo);
      });
  auto panel = downloadPanel();
  EXPECT_EQ(queues.started, std::vector<std::string>{"a.jpg"});
  ASSERT_EQ(enqueued.size(), 1u);
  EXPECT_EQ(enqueued[0]["task"].object<QMDownloadTask>(), queues.task);
  EXPECT_TRUE(panel->textLabel()->isHidden());
  EXPECT_EQ(panel->detailTextLabel()->text(), "downloading...");

  // A completed task for "T2" belongs to another file and must not reach the completion.
  change("T2", QMDownloadTaskStateCompleted);
  EXPECT_TRUE(answers.empty()) << "another file's download";
  change("T1", QMDownloadTaskStateRunning, 30);
  // The running state moves the bar with animation; settling lets it reach 30 / 100 = 0.3 before
  // the check.
  ui.settle();
  EXPECT_DOUBLE_EQ(panel->progressView()->progress(), 0.3);
  EXPECT_TRUE(answers.empty());
  change("T1", QMDownloadTaskStateCompleted);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].view, panel.get());
  EXPECT_TRUE(answers[0].success);
  EXPECT_FALSE(answers[0].cancelled);
  EXPECT_EQ(answers[0].task, queues.task);
  // A failure after completion is ignored, because the completion runs at most once.
  change("T1", QMDownloadTaskStateFailed);
  EXPECT_EQ(answers.size(), 1u) << "the completion answers once";
}

// A download that failed, or that the queue paused or the transfer list
// stopped or cancelled, has no transfer left to wait on.
TEST_F(DownloadPanelTest, AFailedOrHaltedDownloadReportsNoSuccess) {
  // Each halting state gets a fresh panel. The waiting state in between must not answer; the
  // halting state answers once, with neither success nor cancel.
  for (const auto state : {QMDownloadTaskStateFailed, QMDownloadTaskStatePaused, QMDownloadTaskStateStopped,
                           QMDownloadTaskStateCancelled}) {
    SCOPED_TRACE(state);
    // Clearing the answers each round limits the size check to this round's panel.
    answers.clear();
    auto panel = downloadPanel();
    change("T1", QMDownloadTaskStateWaiting);
    EXPECT_TRUE(answers.empty()) << "a waiting task goes on";
    change("T1", state);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].success);
    EXPECT_FALSE(answers[0].cancelled);
    EXPECT_EQ(answers[0].task, queues.task);
  }
}

TEST_F(DownloadPanelTest, CancelStopsTheDownloadAndReportsTheCancel) {
  auto panel = downloadPanel();
  // The tap goes through the button's action. The download is cancelled by file, and the
  // completion hears a cancel with no task.
  ui.tap(*panel->cancelButton());
  EXPECT_EQ(queues.cancelled, std::vector<std::string>{"a.jpg"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].success);
  EXPECT_TRUE(answers[0].cancelled);
  EXPECT_FALSE(answers[0].task);
}

}  // namespace
