// PXProgressLoadingView: the panel that covers a screen while files move: a
// headline (`textLabel`), a count or status line (`detailTextLabel`), a
// progress bar and a cancel button, laid out by the nib
// "PXProgressLoadingView" (registered by `QMRegisterShareInterface`).
//
// Upload mode (`instanceWithDelegate(delegate, group)`): follows one upload
// task group. It starts at "(1 / <total>)"; a group update of its own group
// ("QMUploadTaskGroupUpdatedNotification", "groupId") shows
// "(<completed> / <total>)", and when the two are equal fills the bar and,
// 0.01 s later on the main queue, tells the delegate
// `uploadingShareFileViewDidFinishAllTasks`; updates of other groups change
// nothing. "QMUploadTaskUpdatedNotification" moves the bar to its "progress"
// / 100 (that notification names no group). A failed task of its group
// ("QMUploadTaskFailedNotification") removes the followed group from the
// upload engine, and only it (other shares' and print orders' groups go on),
// and tells the delegate `uploadingShareFileViewDidFailTasks`.
//
// Download mode (`instanceForDownloadWithFile(file, completion)`): hides the
// headline, shows the text of "downloading...", starts a download of the
// file (not persisted) and posts "UIQMFileDidEnqueueDownload" (object the
// file, {"task": the task}). Of "QMDownloadTasksChangedNotification", the
// tasks of the file's storage id: state 2 moves the bar to percentage / 100
// (animated), 6 calls the completion (panel, true, false, task), 7 logs and
// calls it (panel, false, false, task), and so do 3, 4 and 5: the queue
// paused the task (the network failed, or its transfers kept ending early)
// or the transfer list stopped or cancelled it, so no transfer runs that
// the panel could wait on.
//
// Cancel: in download mode the download is cancelled (the transfer facade's
// `cancelDownloadFile`) and the completion hears (panel, false, true, no
// task); in upload mode the followed group is removed and the delegate hears
// `uploadingShareFileViewOnClickedCancelButton`.
//
// The panel never removes itself: the delegate or the completion does. The
// completion runs at most once; later states are ignored.
//
// Threads: main thread only. The notifications are handled on the main
// thread: at once when posted there (as the engines post them), else carried
// to the main queue.
// Ownership: made with std::make_shared (the nib); its superview owns it; the
// delegate is held weakly; the panel holds its group, file and completion;
// its observers end with it, and a notification carried to the main queue
// for a panel gone since is dropped. Failure: a failed download reaches the
// completion; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/view.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"

class QMFile;
class QMUploadTaskGroup;
class PXProgressLoadingView;

inline constexpr const char* kPXProgressLoadingViewNibName = "PXProgressLoadingView";
inline constexpr double kPXProgressLoadingFinishDelay = 0.01;

class PXProgressLoadingViewDelegate {
 public:
  virtual ~PXProgressLoadingViewDelegate() = default;
  virtual void uploadingShareFileViewOnClickedCancelButton(PXProgressLoadingView& view, platform::Button& button) {}
  virtual void uploadingShareFileViewDidFinishAllTasks(PXProgressLoadingView& view) {}
  virtual void uploadingShareFileViewDidFailTasks(PXProgressLoadingView& view) {}
};

// What the panel does to the transfer queues; the standard form goes to the
// application's upload engine and transfer facade.
struct PXProgressLoadingTransfers {
  std::function<void(std::int64_t groupId)> removeUploadGroup;
  std::function<std::shared_ptr<QMDownloadTask>(const QMFile& file)> startDownload;
  std::function<void(const QMFile& file)> cancelDownload;
  static PXProgressLoadingTransfers standard();
};

class PXProgressLoadingView : public platform::View {
 public:
  // (the panel, success, cancelled by the person, the task or none)
  using Completion = std::function<void(PXProgressLoadingView& view, bool success, bool cancelled,
                                        const std::shared_ptr<QMDownloadTask>& task)>;

  static std::shared_ptr<PXProgressLoadingView> instanceWithDelegate(
      std::weak_ptr<PXProgressLoadingViewDelegate> delegate, std::shared_ptr<QMUploadTaskGroup> group,
      PXProgressLoadingTransfers transfers = PXProgressLoadingTransfers::standard());
  static std::shared_ptr<PXProgressLoadingView> instanceForDownloadWithFile(
      std::shared_ptr<QMFile> file, Completion completion,
      PXProgressLoadingTransfers transfers = PXProgressLoadingTransfers::standard());

  explicit PXProgressLoadingView(const platform::Rect& frame);
  ~PXProgressLoadingView() override;

  // Nib outlets.
  void setOutlets(std::shared_ptr<platform::Label> text, std::shared_ptr<platform::Label> detail,
                  std::shared_ptr<platform::ProgressView> progress, std::shared_ptr<platform::Button> cancel);
  std::shared_ptr<platform::Label> textLabel() const { return textLabel_.lock(); }
  std::shared_ptr<platform::Label> detailTextLabel() const { return detailTextLabel_.lock(); }
  std::shared_ptr<platform::ProgressView> progressView() const { return progressView_.lock(); }
  std::shared_ptr<platform::Button> cancelButton() const { return cancelButton_.lock(); }

  const std::shared_ptr<QMUploadTaskGroup>& uploadGroup() const { return uploadGroup_; }
  std::shared_ptr<PXProgressLoadingViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXProgressLoadingViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void setCancelBtnClickBlock(std::function<void()> block) { cancelBtnClickBlock_ = std::move(block); }

  void customizeUI();
  void loadComponents();
  void loadDownloadComponentsWithFile(std::shared_ptr<QMFile> file, Completion completion);
  void onClickedCancelButton();

 private:
  void groupUpdated(const platform::Notification& n);
  void taskUpdated(const platform::Notification& n);
  void taskFailed(const platform::Notification& n);
  void downloadsChanged(const platform::Notification& n);
  void finishAllTasks();
  void complete(bool success, bool cancelled, const std::shared_ptr<QMDownloadTask>& task);
  void removeFollowedGroup();
  void observe(const char* name, void (PXProgressLoadingView::*handler)(const platform::Notification&));

  std::weak_ptr<platform::Label> textLabel_, detailTextLabel_;
  std::weak_ptr<platform::ProgressView> progressView_;
  std::weak_ptr<platform::Button> cancelButton_;
  std::shared_ptr<QMUploadTaskGroup> uploadGroup_;
  std::weak_ptr<PXProgressLoadingViewDelegate> delegate_;
  std::function<void()> cancelBtnClickBlock_;
  PXProgressLoadingTransfers transfers_;
  std::shared_ptr<QMFile> file_;
  Completion completion_;
  std::vector<platform::Observation> observations_;
};

void PXRegisterProgressLoadingViewNib();
