/*
 * Drives a progress panel for either an upload group or a single file download, built from a
 * registered nib whose builder makes the labels, bar and cancel button in code. Each factory loads
 * a panel, sets its state, and then calls a load routine that styles the views and subscribes to
 * transfer notifications; subscribing needs the panel already held by a shared pointer. Upload
 * posts update the count and the bar, and when the group completes they tell the delegate after a
 * delay. Download posts are matched by the file's id and end in the completion, which runs at most
 * once. Cancel runs the download block when one is set; otherwise it removes the group and tells
 * the delegate.
 */
#include "share/PXProgressLoadingView.h"

#include <string>

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/text/resources.h"
#include "platform/ui/storyboard.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"

using namespace platform;

namespace {

const LogCategory kShare{"share"};
// The notification the file browser's cells listen to for a queued download.
constexpr const char* kFileDidEnqueueDownload = "UIQMFileDidEnqueueDownload";

// The nib's builder makes a 280 by 130 panel and hands its four views to it directly through
// setOutlets.
std::vector<std::shared_ptr<Responder>> progressLoadingViewNib(Responder*) {
  auto panel = std::make_shared<PXProgressLoadingView>(Rect::make(0, 0, 280, 130));
  auto text = std::make_shared<Label>(Rect::make(10, 12, 260, 20));
  text->setTextAlignment(TextAlignment::Center);
  auto detail = std::make_shared<Label>(Rect::make(10, 36, 260, 18));
  detail->setTextAlignment(TextAlignment::Center);
  auto progress = std::make_shared<ProgressView>(Rect::make(20, 64, 240, 2));
  auto cancel = std::make_shared<Button>(ButtonType::Custom);
  cancel->setFrame(Rect::make(90, 80, 100, 36));
  cancel->setTitle("取消", kControlStateNormal);
  panel->addSubview(text);
  panel->addSubview(detail);
  panel->addSubview(progress);
  panel->addSubview(cancel);
  panel->setOutlets(text, detail, progress, cancel);
  return {panel};
}

// Returns nothing when the nib gives no objects or its last object is not a panel.
std::shared_ptr<PXProgressLoadingView> loadPanel() {
  auto objects = Nib::loadNibNamed(kPXProgressLoadingViewNibName, nullptr);
  if (objects.empty()) return nullptr;
  return std::dynamic_pointer_cast<PXProgressLoadingView>(objects.back());
}

// For example, 3 of 10 gives "(3 / 10)".
std::string countText(std::int64_t completed, std::int64_t total) {
  return "(" + std::to_string(completed) + " / " + std::to_string(total) + ")";
}

}  // namespace

// Both factories load the panel by this name, so this registration has to come first.
void PXRegisterProgressLoadingViewNib() { Nib::registerNib(kPXProgressLoadingViewNibName, progressLoadingViewNib); }

// The standard transfers go to the shared upload manager and transfer service; callers may pass
// other functions in their place.
PXProgressLoadingTransfers PXProgressLoadingTransfers::standard() {
  return PXProgressLoadingTransfers{
      [](std::int64_t groupId) { QMUploadManager::defaultManager()->removeUploadTasksWithGroupId(groupId); },
      [](const QMFile& file) { return QMTransferService::sharedService()->downloadFile(file, "", false); },
      [](const QMFile& file) { QMTransferService::sharedService()->cancelDownloadFile(file); },
  };
}

std::shared_ptr<PXProgressLoadingView> PXProgressLoadingView::instanceWithDelegate(
    std::weak_ptr<PXProgressLoadingViewDelegate> delegate, std::shared_ptr<QMUploadTaskGroup> group,
    PXProgressLoadingTransfers transfers) {
  // State is set before loadComponents, which reads the group's total and subscribes to the
  // notifications.
  auto panel = loadPanel();
  if (!panel) return nullptr;
  panel->delegate_ = std::move(delegate);
  panel->uploadGroup_ = std::move(group);
  panel->transfers_ = std::move(transfers);
  panel->loadComponents();
  return panel;
}

std::shared_ptr<PXProgressLoadingView> PXProgressLoadingView::instanceForDownloadWithFile(
    std::shared_ptr<QMFile> file, Completion completion, PXProgressLoadingTransfers transfers) {
  auto panel = loadPanel();
  if (!panel) return nullptr;
  panel->transfers_ = std::move(transfers);
  // The download routine stores the file and completion itself and starts the download at once.
  panel->loadDownloadComponentsWithFile(std::move(file), std::move(completion));
  return panel;
}

PXProgressLoadingView::PXProgressLoadingView(const Rect& frame) : View(frame) {}

// Drops the delegate and clears the stored observation tokens.
PXProgressLoadingView::~PXProgressLoadingView() {
  delegate_.reset();
  observations_.clear();
}

// The engines post these on the main thread: a post there is handled at once
// (no hop through the main queue for each of thousands of updates); a post
// from another thread is carried to the main queue.
void PXProgressLoadingView::observe(const char* name, void (PXProgressLoadingView::*handler)(const Notification&)) {
  // shared_from_this needs the panel to be held by a shared pointer, as the factories ensure. The
  // observers capture it weakly, and a post for a panel that is gone is skipped on both paths.
  std::weak_ptr<PXProgressLoadingView> weak = std::static_pointer_cast<PXProgressLoadingView>(shared_from_this());
  observations_.push_back(NotificationCenter::defaultCenter().addObserver(
      name, nullptr, nullptr, [weak, handler](const Notification& n) {
        if (isMainThread()) {
          if (auto self = weak.lock()) (self.get()->*handler)(n);
          return;
        }
        // The notification is copied into the queued block, because the one passed by reference is
        // only valid during the post.
        DispatchQueue::main().async([weak, handler, n] {
          if (auto self = weak.lock()) (self.get()->*handler)(n);
        });
      }));
}

void PXProgressLoadingView::setOutlets(std::shared_ptr<Label> text, std::shared_ptr<Label> detail,
                                       std::shared_ptr<ProgressView> progress, std::shared_ptr<Button> cancel) {
  textLabel_ = text;
  detailTextLabel_ = detail;
  progressView_ = progress;
  cancelButton_ = cancel;
}

// Only views that exist are styled. The cancel button gets the panel's own handler, bound weakly,
// and the bar starts at zero.
void PXProgressLoadingView::customizeUI() {
  if (auto label = textLabel()) label->setTextColor(colorWithHexValue(0xBCBCBC));
  if (auto label = detailTextLabel()) label->setTextColor(colorWithHexValue(0xBCBCBC));
  if (auto button = cancelButton()) {
    button->setTitleColor(colorWithHexValue(0x32AFFF), kControlStateNormal);
    button->setBackgroundImage(imageNamed("icon_share_upload_cancel"), kControlStateNormal);
    button->removeTarget("", kControlEventTouchUpInside);
    button->addTarget(ControlAction{"onClickedCancelButton:", bindWeak(weakFrom(this), &PXProgressLoadingView::onClickedCancelButton)},
                      kControlEventTouchUpInside);
  }
  if (auto bar = progressView()) bar->setProgress(0);
}

void PXProgressLoadingView::loadComponents() {
  // Runs on the main thread only, since it changes views and subscribes.
  assertOnMain();
  customizeUI();
  // Without a group the total is zero, so the detail reads "(1 / 0)"; with a group of 5 it reads
  // "(1 / 5)".
  const auto total = uploadGroup_ ? static_cast<std::int64_t>(uploadGroup_->totalTaskCount) : 0;
  if (auto label = detailTextLabel()) label->setText(countText(1, total));
  // The three upload notifications are observed from any sender. groupUpdated and taskFailed
  // compare the group id themselves.
  observe(QMUploadTaskGroupUpdatedNotification, &PXProgressLoadingView::groupUpdated);
  observe(QMUploadTaskUpdatedNotification, &PXProgressLoadingView::taskUpdated);
  observe(QMUploadTaskFailedNotification, &PXProgressLoadingView::taskFailed);
}

void PXProgressLoadingView::groupUpdated(const Notification& n) {
  // Posts for another group are ignored, and so is every post when the panel has no group.
  if (!uploadGroup_ || n.userInfo[QMUploadTaskGroupUpdatedGroupIdKey].intValue() != uploadGroup_->groupId) return;
  const auto completed = n.userInfo[QMUploadTaskGroupUpdatedCompletedTaskCountKey].intValue();
  const auto total = n.userInfo[QMUploadTaskGroupUpdatedTotalTaskCountKey].intValue();
  if (auto label = detailTextLabel()) label->setText(countText(completed, total));
  // Only when completed equals total, for example 10 of 10, does the bar fill. The delegate is
  // then told after the delay, through a call bound weakly to the panel.
  if (completed != total) return;
  if (auto bar = progressView()) bar->setProgress(1.0);
  DispatchQueue::main().after(kPXProgressLoadingFinishDelay,
                              bindWeak(weakFrom(this), &PXProgressLoadingView::finishAllTasks));
}

void PXProgressLoadingView::finishAllTasks() {
  if (auto d = delegate()) d->uploadingShareFileViewDidFinishAllTasks(*this);
}

void PXProgressLoadingView::taskUpdated(const Notification& n) {
  // The progress arrives as a percentage, so 45 shows as 0.45 on the bar.
  if (auto bar = progressView()) bar->setProgress(n.userInfo[QMUploadTaskUpdatedProgressKey].doubleValue() / 100.0);
}

void PXProgressLoadingView::taskFailed(const Notification& n) {
  // The group's upload tasks are removed before the delegate hears of the failure.
  if (!uploadGroup_ || n.userInfo["groupId"].intValue() != uploadGroup_->groupId) return;
  removeFollowedGroup();
  if (auto d = delegate()) d->uploadingShareFileViewDidFailTasks(*this);
}

void PXProgressLoadingView::removeFollowedGroup() {
  // Does nothing without a group or without a remove function.
  if (uploadGroup_ && transfers_.removeUploadGroup) transfers_.removeUploadGroup(uploadGroup_->groupId);
}

void PXProgressLoadingView::loadDownloadComponentsWithFile(std::shared_ptr<QMFile> file, Completion completion) {
  assertOnMain();
  file_ = std::move(file);
  completion_ = std::move(completion);
  customizeUI();
  // In download mode the title label is hidden, and the detail label shows a localized downloading
  // text.
  if (auto label = textLabel()) label->setHidden(true);
  if (auto label = detailTextLabel()) label->setText(localizedString("downloading..."));
  observe(QMDownloadTasksChangedNotification, &PXProgressLoadingView::downloadsChanged);
  // Setting this block puts the cancel button in download mode. Cancelling stops the file's
  // download and reports an unsuccessful, cancelled completion with no task.
  cancelBtnClickBlock_ = [this] {
    if (file_ && transfers_.cancelDownload) transfers_.cancelDownload(*file_);
    complete(false, true, nullptr);
  };
  // Without a file, nothing is started and nothing is posted.
  if (!file_) return;
  // The enqueue post has the file as sender and carries the task. It carries an empty value when
  // no start function is set or the start gave no task.
  std::shared_ptr<QMDownloadTask> task = transfers_.startDownload ? transfers_.startDownload(*file_) : nullptr;
  NotificationCenter::defaultCenter().post(kFileDidEnqueueDownload, file_.get(),
                                           Value(Dict{{"task", task ? Value::object(task) : Value()}}));
}

void PXProgressLoadingView::downloadsChanged(const Notification& n) {
  // Only a file with a non-empty id can be matched to tasks.
  if (!file_ || !file_->tesselId || file_->tesselId->empty()) return;
  const Value tasks = n.userInfo[QMDownloadTasksChangedKey];
  // A post without a task list is ignored.
  if (!tasks.isList()) return;
  for (const Value& item : tasks.list()) {
    auto task = item.object<QMDownloadTask>();
    // Tasks for other files are skipped. Several matching tasks in one post are each handled, but
    // only the first ending reaches the completion.
    if (!task || task->tesselId != *file_->tesselId) continue;
    switch (task->state) {
      case QMDownloadTaskStateRunning:
        // A percentage of 30 shows as 0.3, animated.
        if (auto bar = progressView()) bar->setProgress(static_cast<double>(task->percentage) / 100.0, true);
        break;
      case QMDownloadTaskStateCompleted:
        complete(true, false, task);
        break;
      case QMDownloadTaskStateFailed:
        logWarning(kShare, "donwload failed, ----> FILE:" + file_->fileName);
        complete(false, false, task);
        break;
      case QMDownloadTaskStatePaused:
      case QMDownloadTaskStateStopped:
      case QMDownloadTaskStateCancelled:
        // No transfer runs for the file any more (the network went, or the
        // transfer list halted it): the panel does not wait on it.
        logWarning(kShare, "download halted (state " + std::to_string(task->state) + "): " + file_->fileName);
        complete(false, false, task);
        break;
      default:
        break;
    }
  }
}

// The completion is moved out and cleared before it runs, so a second ending, or a cancel during
// the call, finds nothing and returns. The panel holds a reference to itself until the call ends,
// even if the caller drops it.
void PXProgressLoadingView::complete(bool success, bool cancelled, const std::shared_ptr<QMDownloadTask>& task) {
  if (!completion_) return;
  auto completion = std::move(completion_);
  completion_ = nullptr;
  auto keep = std::static_pointer_cast<PXProgressLoadingView>(shared_from_this());
  completion(*this, success, cancelled, task);
}

void PXProgressLoadingView::onClickedCancelButton() {
  assertOnMain();
  // A set block means download mode. It is copied before it runs, so it stays alive even if the
  // member is replaced during the call.
  if (cancelBtnClickBlock_) {
    auto block = cancelBtnClickBlock_;
    block();
    return;
  }
  // In upload mode the group's tasks are removed, then the delegate is told, but only when both
  // the delegate and the cancel button exist.
  removeFollowedGroup();
  if (auto d = delegate())
    if (auto button = cancelButton()) d->uploadingShareFileViewOnClickedCancelButton(*this, *button);
}
