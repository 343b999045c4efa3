// PXFileTransferViewController: the transfer list, the root of the
// navigation scene "kFileTransferNav" of the storyboard "FileTransfer"
// (opened by the side menu). A segmented control in the navigation bar
// chooses the download list ("下载列表", every download task, newest first)
// or the upload list ("上传列表", the user's own uploads, store 1, newest
// first; camera-roll backups never show). Each list has two sections of
// rows (PXFileTransferCell.h): in progress ("正在下载" / "正在上传") and
// finished ("已下载" / "已上传"); a section without rows has no header.
//
// Appearing picks the download list when a download runs, else the upload
// list when an upload of store 1 runs, else keeps the segment; then the
// current list is reloaded. While the screen lives it is the change
// observer of both engines: a changed task held in progress takes the
// change, or moves to the end of the finished section once it finished (a
// change of its progress alone redraws only its row when on screen; a change
// of its state lays the list out again); a
// task the list does not hold yet shows at the next reload (appearing, a
// segment switch, a delete). No task in the current list shows the empty
// view "无传输任务" and no check button.
//
// Normal mode: the side-menu button, the segmented control, the check
// button ("file_transfer_icon_button_check"), swipe to delete one task, the
// start/stop-all button of the download list's first header, and a tap on
// a finished download opens it: an image in the photo viewer over the
// finished downloads, any other file in the preview (button set 4) whose
// delete removes only the download task. Selection mode ("请选择文件", the
// cancel button "file_transfer_icon_button_cancel", the bottom bar
// "删除选中的文件"): taps and header taps check rows; the bar asks "删除提示"
// ("确定删除选中的内容?", on the upload list with the note that the files stay
// in the cloud) with "取消" (nothing changes) and "删除" (the checked tasks
// are deleted, back to normal mode). Checks belong to tasks, not to row
// positions: a task that moves while the person selects (a download
// finishing) stays checked, and no other task becomes checked in its place.
//
// Threads: main thread only; the engines call their observers on the main
// thread. Ownership: the screen owns its lists, selections and bars; the
// engines' observer callbacks hold it weakly. Failure: none of its own;
// failed transfers show in their rows.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "browser/PXFileTransferCell.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/table_view.h"

inline constexpr const char* kPXTransferDownloadListTitle = "下载列表";
inline constexpr const char* kPXTransferUploadListTitle = "上传列表";
inline constexpr const char* kPXTransferEmptyText = "无传输任务";
inline constexpr const char* kPXTransferSelectTitle = "请选择文件";
inline constexpr const char* kPXTransferRemoveTitle = "删除选中的文件";
inline constexpr const char* kPXTransferDeleteAlertTitle = "删除提示";
inline constexpr const char* kPXTransferDeleteDownloadsMessage = "确定删除选中的内容?";
inline constexpr const char* kPXTransferDeleteUploadsMessage =
    "确定删除选中的内容?(最近上传纪录删除后,文件仍会保留在云舟)";
inline constexpr double kPXTransferRemoveBarHeight = 48;

class PXFileTransferViewController : public QMBaseViewController,
                                     public platform::TableViewDataSource,
                                     public platform::TableViewDelegate,
                                     public PXFileTransferSectionHeaderViewDelegate,
                                     public platform::AlertViewDelegate {
 public:
  ~PXFileTransferViewController() override;

  // --- state read by tests and the main job ---
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<platform::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
  const std::shared_ptr<platform::Button>& removeButton() const { return removeButton_; }
  const std::vector<std::shared_ptr<QMDownloadTask>>& notCompletedDownloadTasks() const { return notCompletedDownloads_; }
  const std::vector<std::shared_ptr<QMDownloadTask>>& completedDownloadTasks() const { return completedDownloads_; }
  const std::vector<std::shared_ptr<QMUploadTask>>& notCompletedUploadTasks() const { return notCompletedUploads_; }
  const std::vector<std::shared_ptr<QMUploadTask>>& completedUploadTasks() const { return completedUploads_; }
  // The checked tasks of each list, by task id.
  const std::set<std::int64_t>& selectedDownloadTasks() const { return selectedDownloads_; }
  const std::set<std::int64_t>& selectedUploadTasks() const { return selectedUploads_; }
  bool isSelectingMode() const;
  long selectedSegment() const;

  void reloadData();
  void switchToNormalMode();
  void switchToSelectingMode();
  void removeTasksAction();
  void updateDownloadTask(const std::shared_ptr<QMDownloadTask>& task);
  void updateUploadTask(const std::shared_ptr<QMUploadTask>& task);

  // --- view controller ---
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  // --- table ---
  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override { return 2; }
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  bool commitsEditingStyle() const override { return true; }
  void tableViewCommitEditingStyle(platform::TableView& tableView, platform::TableViewCellEditingStyle style,
                                   platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return kPXFileTransferRowHeight;
  }
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                          std::int64_t section) override;
  std::optional<double> tableViewHeightForFooterInSection(platform::TableView&, std::int64_t) override { return 0; }
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                  std::int64_t section) override;
  std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      platform::TableView& tableView, platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

  // --- section headers ---
  void updateAllRowsSelectionStateInSection(std::int64_t section, bool selected) override;
  bool isAllRowsSelected(std::int64_t section) override;
  void switchAllTasks(bool start) override;
  bool allAllTaskStop() override;
  bool isUploadList() override;

  // --- alert ---
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

 private:
  std::shared_ptr<PXFileTransferViewController> self();
  void loadComponents();
  void reloadDownloadData();
  void reloadUploadData();
  void showEmptyViewIfNeed();
  void doChangeSegment();
  std::shared_ptr<platform::BarButtonItem> createCheckButtonItem();
  std::shared_ptr<platform::BarButtonItem> createCancelButtonItem();
  void makeSegmentedControl();
  void makeRemoveButton();
  void deleteCellAtIndexPath(platform::IndexPath indexPath);
  void nonSelectionModeDidSelectRowAtIndexPath(platform::IndexPath indexPath);
  std::set<std::int64_t>& currentSelection();
  // The id of the task at the row of the current list, if any.
  std::optional<std::int64_t> taskIdAt(platform::IndexPath indexPath) const;
  std::size_t currentTaskCount() const;
  void refreshVisibleSelection();
  // Shows the in-progress task of the current list again in its row's
  // cell, when that row is on screen.
  void refreshInProgressRow(const void* task);

  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::SegmentedControl> segmentedControl_;
  std::shared_ptr<platform::Button> removeButton_;
  std::vector<std::shared_ptr<QMDownloadTask>> notCompletedDownloads_;
  std::vector<std::shared_ptr<QMDownloadTask>> completedDownloads_;
  std::vector<std::shared_ptr<QMUploadTask>> notCompletedUploads_;
  std::vector<std::shared_ptr<QMUploadTask>> completedUploads_;
  std::set<std::int64_t> selectedDownloads_;
  std::set<std::int64_t> selectedUploads_;
  // The in-progress tasks of each list by task id, with the state the list
  // was last laid out with: a change that keeps it moves only that task's
  // progress.
  template <typename Task>
  struct InProgress {
    std::shared_ptr<Task> task;
    std::int64_t state = 0;
  };
  std::unordered_map<std::int64_t, InProgress<QMDownloadTask>> inProgressDownloads_;
  std::unordered_map<std::int64_t, InProgress<QMUploadTask>> inProgressUploads_;
};
