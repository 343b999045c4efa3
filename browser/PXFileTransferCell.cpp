/*
 * Fills and lays out one row and one section header of the transfer list. A row takes a download
 * or an upload task; `setDownloadTask` and `setUploadTask` pick the state text, speed or size,
 * progress bar and thumbnail from the task's state. The row's button sends the download to the
 * shared download manager. Mode switches store new left and right offsets through
 * `setConstraints`, and `layoutSubviews` turns them into frames; the animated switches reach the
 * view through weak pointers. The header's `layoutSubviews` matches the start/stop-all button and
 * the section tick to what the delegate reports. `operateAllAction` sets a waiting flag that a
 * later layout clears.
 */
#include "browser/PXFileTransferCell.h"

#include <ctime>

#include "album/model/Cache/UIImageViewCACache.h"
#include "app/Categories/UIKitExtensions.h"
#include "browser/QMFileHelper.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/gesture_recognizer.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Utils/FileTypeDetector.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"

using namespace platform;

namespace {

constexpr int kThumbnailSize = 160;
constexpr int kIconSize = 4;
constexpr double kTitleShift = 38;

// A name counts as an image when the shared type detector returns type 3 for it. Only the file
// name is looked at, never the content.
bool isImageName(const std::string& name) { return FileTypeDetector::sharedInstance().typeForFileName(name) == 3; }

// Reads the value as seconds since the epoch and formats it in local time. For example, 0 in a UTC
// zone gives "1970-01-01 00:00:00". The 19 characters fit easily in the 64-byte buffer.
std::string createdTimeText(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Both byte counts go through `formativeDiskSize`, and "%%" prints a literal percent sign, so a
// percentage of 42 ends the text with " 42%".
std::string progressText(std::int64_t partial, std::int64_t total, std::int64_t percentage) {
  return stringWithFormat("%@/%@ %li%%", CommonUtil::formativeDiskSize(partial), CommonUtil::formativeDiskSize(total),
                          static_cast<long>(percentage));
}

// This is the same text as `progressText` with " 暂停下载" appended.
std::string pausedText(std::int64_t partial, std::int64_t total, std::int64_t percentage) {
  return stringWithFormat("%@/%@ %li%% 暂停下载", CommonUtil::formativeDiskSize(partial),
                          CommonUtil::formativeDiskSize(total), static_cast<long>(percentage));
}

}  // namespace

// --- row ---

PXFileTransferCell::PXFileTransferCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  // Both construction paths, the constructor and `prototype`, end here, so every row owns its full
  // set of subviews before it is used.
  initCell();
}

std::shared_ptr<PXFileTransferCell> PXFileTransferCell::prototype(const std::string& reuseIdentifier) {
  return std::make_shared<PXFileTransferCell>(TableViewCellStyle::Default, reuseIdentifier);
}

// Every subview except the check button goes inside `taskView_`. Layout shifts only `taskView_`,
// so the content slides while the check button stays at x 5 in the content view. The check button
// takes no touches, so its tick changes only through `updateSelectState` and the mode methods.
void PXFileTransferCell::initCell() {
  taskView_ = std::make_shared<View>();
  selectButton_ = std::make_shared<PXCheckButton>(Rect::make(5, 17.5, 30, 30));
  fileImageView_ = std::make_shared<ImageView>();
  progessView_ = std::make_shared<ProgressView>();
  fileTitleLabel_ = std::make_shared<Label>();
  fileTitleLabel_->setFont(Font::systemFontOfSize(15));
  progressLabel_ = std::make_shared<Label>();
  progressLabel_->setFont(Font::systemFontOfSize(11));
  speedLabel_ = std::make_shared<Label>();
  speedLabel_->setFont(Font::systemFontOfSize(11));
  speedLabel_->setTextAlignment(TextAlignment::Right);
  operatingButton_ = std::make_shared<Button>(ButtonType::Custom);
  for (const auto& view : std::initializer_list<std::shared_ptr<View>>{
           fileImageView_, fileTitleLabel_, progessView_, progressLabel_, speedLabel_, operatingButton_})
    taskView_->addSubview(view);
  contentView().addSubview(selectButton_);
  contentView().addSubview(taskView_);

  progessView_->setProgressTintColor(colorWithHexValue(0x009CFF));
  progessView_->setTrackTintColor(colorWithHexValue(0xE3E3E3));
  progressLabel_->setTextColor(colorWithHexValue(0x666666));
  speedLabel_->setTextColor(colorWithHexValue(0x666666));
  selectButton_->setUserInteractionEnabled(false);
  selectButton_->setHidden(true);
  setBackgroundColor(colorWithHexValue(0xF6F6F6));
  contentView().setBackgroundColor(colorWithHexValue(0xF6F6F6));
  taskView_->setBackgroundColor(colorWithHexValue(0xF6F6F6));
  // The button lives inside the row, so the row outlives its action.
  operatingButton_->addTarget(ControlAction{"operatingButtonAction:", [this] { operatingButtonAction(); }},
                              kControlEventTouchUpInside);
}

// The upload task is dropped first, so the row holds at most one task. A null task returns before
// any view is touched, leaving the old texts and bar on screen. The bar fraction is the percentage
// over 100; for example, 42 gives 0.42.
void PXFileTransferCell::setDownloadTask(std::shared_ptr<QMDownloadTask> task) {
  uploadTask_.reset();
  downloadTask_ = std::move(task);
  if (!downloadTask_) return;
  const auto& t = *downloadTask_;
  fileTitleLabel_->setText(t.fileName);
  const std::int64_t partial = downloadTask_->partialBytes();
  const double fraction = static_cast<double>(t.percentage) / 100.0;
  // Unknown states skip the switch but still update the title, thumbnail and button below. A
  // paused task shows the paused text on Wi-Fi and the waiting-for-Wi-Fi text otherwise. A
  // completed task puts its total size in the speed label and hides the bar. A failed task shows
  // the bar at zero.
  switch (t.state) {
    case QMDownloadTaskStateWaiting:
      speedLabel_->setHidden(true);
      progressLabel_->setText(kPXTransferWaitingText);
      progessView_->setHidden(false);
      progessView_->setProgress(fraction);
      break;
    case QMDownloadTaskStateRunning:
      speedLabel_->setHidden(false);
      speedLabel_->setText(CommonUtil::humanReadableSpeed(static_cast<double>(t.speed)));
      progressLabel_->setText(progressText(partial, t.totalBytes, t.percentage));
      progessView_->setHidden(false);
      progessView_->setProgress(fraction);
      break;
    case QMDownloadTaskStatePaused:
      speedLabel_->setHidden(true);
      progressLabel_->setText(CommonUtil::isConnectedViaWiFi() ? pausedText(partial, t.totalBytes, t.percentage)
                                                               : std::string(kPXTransferWaitingWiFiText));
      progessView_->setHidden(false);
      progessView_->setProgress(fraction);
      break;
    case QMDownloadTaskStateStopped:
      speedLabel_->setHidden(true);
      progressLabel_->setText(pausedText(partial, t.totalBytes, t.percentage));
      progessView_->setHidden(false);
      progessView_->setProgress(fraction);
      break;
    case QMDownloadTaskStateCompleted:
      speedLabel_->setHidden(false);
      speedLabel_->setText(CommonUtil::formativeDiskSize(t.totalBytes));
      progressLabel_->setText(createdTimeText(t.createdTime));
      progessView_->setHidden(true);
      break;
    case QMDownloadTaskStateFailed:
      speedLabel_->setHidden(true);
      progressLabel_->setText(kPXTransferDownloadFailedText);
      progessView_->setHidden(false);
      progessView_->setProgress(0);
      break;
    default:
      break;
  }
  // Empty `tesselId` and `gcid` are passed to the cache as absent, and downloads never pass a
  // local path. For other names, any load still pending on the image view is cancelled before the
  // type icon is set.
  if (isImageName(t.fileName)) {
    ca_setImageWithAssetURL(*fileImageView_, std::nullopt,
                            t.tesselId.empty() ? std::nullopt : std::optional<std::string>(t.tesselId),
                            t.gcid.empty() ? std::nullopt : std::optional<std::string>(t.gcid),
                            imageNamed("px_default_placeholder_image"), kThumbnailSize);
  } else {
    ca_cancelCurrentImageLoad(*fileImageView_);
    fileImageView_->setImage(QMFileHelper::iconImageWithFileName(t.fileName, kIconSize));
  }
  // The button is unhidden for every download. `setOperatingButtonImage` then picks its image from
  // the state.
  operatingButton_->setHidden(false);
  setOperatingButtonImage();
}

// The download task is dropped first. This makes the button helpers below return early for
// uploads, and the button ends hidden. A missing file name becomes the empty string.
void PXFileTransferCell::setUploadTask(std::shared_ptr<QMUploadTask> task) {
  downloadTask_.reset();
  uploadTask_ = std::move(task);
  if (!uploadTask_) return;
  auto& t = *uploadTask_;
  const std::string name = t.fileName.value_or("");
  fileTitleLabel_->setText(name);
  const auto progress = t.progress.get();
  const double fraction = static_cast<double>(progress.percentage) / 100.0;
  // A waiting upload shows "等待中..." on Wi-Fi and the waiting-for-Wi-Fi text otherwise. Cancelled
  // and stopped uploads share one branch: the bar is hidden and reset to zero.
  switch (t.taskState) {
    case QMUploadTaskStateWaiting:
      speedLabel_->setHidden(true);
      progressLabel_->setText(CommonUtil::isConnectedViaWiFi() ? kPXTransferWaitingText : kPXTransferWaitingWiFiText);
      progessView_->setHidden(false);
      progessView_->setProgress(fraction);
      break;
    case QMUploadTaskStateRunning:
      speedLabel_->setHidden(false);
      speedLabel_->setText(CommonUtil::humanReadableSpeed(static_cast<double>(progress.speed)));
      progressLabel_->setText(progressText(progress.partialBytes, progress.totalBytes, progress.percentage));
      progessView_->setHidden(false);
      progessView_->setProgress(fraction);
      break;
    case QMUploadTaskStateCancelled:
    case QMUploadTaskStateStopped:
      speedLabel_->setHidden(true);
      progressLabel_->setText(kPXTransferUploadStoppedText);
      progessView_->setHidden(true);
      progessView_->setProgress(0);
      break;
    case QMUploadTaskStateCompleted:
      speedLabel_->setHidden(false);
      speedLabel_->setText(CommonUtil::formativeDiskSize(static_cast<std::int64_t>(t.fileSize)));
      progressLabel_->setText(createdTimeText(t.taskCreatedTime));
      progessView_->setHidden(true);
      break;
    case QMUploadTaskStateFailed:
      speedLabel_->setHidden(true);
      progressLabel_->setText(kPXTransferUploadFailedText);
      progessView_->setHidden(false);
      progessView_->setProgress(0);
      break;
    default:
      break;
  }
  // Only an asset task passes its local path to the image cache. Unlike the download path,
  // `tesselId` and `gcid` are passed as they are, with no empty check.
  if (isImageName(name)) {
    ca_setImageWithAssetURL(*fileImageView_, t.isAssetTask() ? t.localPath : std::nullopt, t.tesselId, t.gcid,
                            imageNamed("px_default_placeholder_image"), kThumbnailSize);
  } else {
    ca_cancelCurrentImageLoad(*fileImageView_);
    fileImageView_->setImage(QMFileHelper::iconImageWithFileName(name, kIconSize));
  }
  operatingButton_->setHidden(true);
}

// Waiting and running get the stop image, paused and stopped get the start image, and failed gets
// the retry image. Completed and unknown states return without changing the image.
void PXFileTransferCell::setOperatingButtonImage() {
  if (!downloadTask_) return;
  const char* image = nullptr;
  switch (downloadTask_->state) {
    case QMDownloadTaskStateWaiting:
    case QMDownloadTaskStateRunning:
      image = "file_transfer_icon_button_stop";
      break;
    case QMDownloadTaskStatePaused:
    case QMDownloadTaskStateStopped:
      image = "file_transfer_icon_button_start";
      break;
    case QMDownloadTaskStateFailed:
      image = "file_transfer_icon_button_retry";
      break;
    default:
      return;
  }
  operatingButton_->setImage(imageNamed(image), kControlStateNormal);
}

// A running task is stopped. Paused, stopped and failed tasks are resumed. A waiting task shows
// the stop image, yet a tap on it does nothing. The row itself is not redrawn here.
void PXFileTransferCell::operatingButtonAction() {
  if (!downloadTask_) return;
  auto manager = QMDownloadManager::defaultManager();
  switch (downloadTask_->state) {
    case QMDownloadTaskStateRunning:
      manager->stopTask(downloadTask_);
      break;
    case QMDownloadTaskStatePaused:
    case QMDownloadTaskStateStopped:
    case QMDownloadTaskStateFailed:
      manager->resumeTask(downloadTask_);
      break;
    default:
      break;
  }
}

// Only a download that is not completed shows the button. Upload rows never show it.
bool PXFileTransferCell::showsOperatingButton() const {
  return downloadTask_ && downloadTask_->state != QMDownloadTaskStateCompleted;
}

// This only stores the offsets. Frames change at the next layout, which is why the animation
// blocks call `layoutIfNeeded` inside the animation.
void PXFileTransferCell::setConstraints(double left, double right) {
  left_ = left;
  right_ = right;
  setNeedsLayout();
}

// Unlike `switchToNormalMode`, this applies at once with no animation. It is meant for rows handed
// out by the table.
void PXFileTransferCell::resetCellToNormal() {
  setConstraints(kPXFileTransferNormalLeft, kPXFileTransferNormalRight);
  selectButton_->setHidden(true);
  operatingButton_->setHidden(!showsOperatingButton());
  isSelectingMode_ = false;
}

// The tick is cleared without animation, so a reused row never shows an earlier selection.
void PXFileTransferCell::resetCellToSelecting() {
  selectButton_->setSwitchStateNeedAnimation(false);
  selectButton_->setSelected(false);
  selectButton_->setHidden(false);
  operatingButton_->setHidden(true);
  setConstraints(kPXFileTransferSelectingLeft, kPXFileTransferSelectingRight);
  isSelectingMode_ = true;
}

void PXFileTransferCell::switchToSelectingMode() {
  isSelectingMode_ = true;
  operatingButton_->setHidden(true);
  selectButton_->setSwitchStateNeedAnimation(false);
  selectButton_->setSelected(false);
  std::weak_ptr<View> weak = weakFrom(static_cast<View*>(this));
  View::animateWithDuration(
      kPXFileTransferModeAnimationDuration,
      [weak] {
        if (auto view = weak.lock()) {
          auto& cell = static_cast<PXFileTransferCell&>(*view);
          cell.setConstraints(kPXFileTransferSelectingLeft, kPXFileTransferSelectingRight);
          cell.layoutIfNeeded();
        }
      },
      [weak](bool) {
        auto view = weak.lock();
        if (!view) return;
        auto& cell = static_cast<PXFileTransferCell&>(*view);
        if (cell.isSelectingMode_) cell.selectButton_->setHidden(false);
      });
}

// The check button hides at once. The completion shows the operating button only if the row is
// still in normal mode and `showsOperatingButton` allows it.
void PXFileTransferCell::switchToNormalMode() {
  isSelectingMode_ = false;
  selectButton_->setHidden(true);
  std::weak_ptr<View> weak = weakFrom(static_cast<View*>(this));
  View::animateWithDuration(
      kPXFileTransferModeAnimationDuration,
      [weak] {
        if (auto view = weak.lock()) {
          auto& cell = static_cast<PXFileTransferCell&>(*view);
          cell.setConstraints(kPXFileTransferNormalLeft, kPXFileTransferNormalRight);
          cell.layoutIfNeeded();
        }
      },
      [weak](bool) {
        auto view = weak.lock();
        if (!view) return;
        auto& cell = static_cast<PXFileTransferCell&>(*view);
        cell.operatingButton_->setHidden(cell.isSelectingMode_ || !cell.showsOperatingButton());
      });
}

void PXFileTransferCell::updateSelectState(bool selected) {
  selectButton_->setSwitchStateNeedAnimation(false);
  selectButton_->setSelected(selected);
}

// The task view starts at x = left + 39 and has width = content width + right − x. In normal mode,
// with a width of 320, that gives x 0 and width 320. In selection mode it gives x 30 and width
// 260. At width 260 the text width is 145, the progress label is 75 wide, the speed label sits at
// x 140, and the button sits at x 215. Every width is clamped at zero.
void PXFileTransferCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Size size = contentView().bounds().size;
  const double x = left_ - kPXFileTransferNormalLeft;
  const double w = std::max(0.0, size.width - x + right_);
  taskView_->setFrame(Rect::make(x, 0, w, size.height));
  fileImageView_->setFrame(Rect::make(10, 10, 45, 45));
  const double textWidth = std::max(0.0, w - 65 - 50);
  fileTitleLabel_->setFrame(Rect::make(65, 8, textWidth, 20));
  progessView_->setFrame(Rect::make(65, 33, textWidth, 2));
  progressLabel_->setFrame(Rect::make(65, 40, std::max(0.0, textWidth - 70), 15));
  speedLabel_->setFrame(Rect::make(65 + std::max(0.0, textWidth - 70), 40, 70, 15));
  operatingButton_->setFrame(Rect::make(w - 45, 17.5, 30, 30));
}

// --- section header ---

std::shared_ptr<PXFileTransferSectionHeaderView> PXFileTransferSectionHeaderView::create(const Rect& frame) {
  // The constructor cannot make a weak pointer to the header itself. The check button's delegate
  // is therefore wired here after `make_shared`; the constructor alone leaves it unset.
  auto header = std::make_shared<PXFileTransferSectionHeaderView>(frame);
  header->sectionSelectButton_->setDelegate(std::weak_ptr<PXCheckButtonDelegate>(header));
  return header;
}

// The title and check button are centred vertically. For example, with a height of 40 the title
// sits at y 10 and the check button at y 5. The 60-high all button then sits at y −10, taller than
// the header.
PXFileTransferSectionHeaderView::PXFileTransferSectionHeaderView(const Rect& frame) {
  setFrame(frame);
  const double W = frame.size.width;
  const double H = frame.size.height;
  sectionTitleLabel_ = std::make_shared<Label>(Rect::make(8, (H - 20) / 2, W - 8, 20));
  sectionTitleLabel_->setBackgroundColor(Color::clearColor());
  sectionTitleLabel_->setFont(Font::systemFontOfSize(14));
  sectionTitleLabel_->setTextColor(colorWithHexString("#666666"));
  sectionSelectButton_ = std::make_shared<PXCheckButton>(Rect::make(5, (H - 30) / 2, 30, 30));
  sectionSelectButton_->setHidden(true);
  operateAllButton_ = std::make_shared<Button>(ButtonType::Custom);
  operateAllButton_->setFrame(Rect::make(W - 18 - 40, (H - 60) / 2, 52, 60));
  operateAllButton_->setImage(imageNamed("file_transfer_button_all_on"), kControlStateNormal);
  operateAllButton_->setHidden(true);
  contentView().addSubview(sectionTitleLabel_);
  contentView().addSubview(sectionSelectButton_);
  contentView().addSubview(operateAllButton_);
  // The button and the recogniser live inside the header, so it outlives their actions.
  operateAllButton_->addTarget(ControlAction{"operateAllAction:", [this] { operateAllAction(); }},
                               kControlEventTouchUpInside);
  // The header's tap leaves the buttons their own touches.
  auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { tapAction(); });
  tap->setCancelsTouchesInView(false);
  addGestureRecognizer(tap);
}

// The all button is hidden for section 1, in selection mode, and on the upload list. Any other
// section shows it, including when there is no delegate. When every task is stopped, the pending
// stop is cleared and the off image is shown. Otherwise the pending start is cleared and the on
// image is shown. The tick is read again on every pass; with no delegate it is cleared.
void PXFileTransferSectionHeaderView::layoutSubviews() {
  TableViewHeaderFooterView::layoutSubviews();
  auto d = delegate();
  if (section_ == 1 || isSelectingMode_ || (d && d->isUploadList())) {
    operateAllButton_->setHidden(true);
  } else {
    operateAllButton_->setHidden(false);
    if (d && d->allAllTaskStop()) {
      waitingStop_ = false;
      setAllTaskState(false);
    } else {
      waitingStart_ = false;
      setAllTaskState(true);
    }
  }
  sectionSelectButton_->setSwitchStateNeedAnimation(false);
  sectionSelectButton_->setSelected(d && d->isAllRowsSelected(section_));
}

// `isAllOff_` always follows the requested state. The off image is skipped while `waitingStop_` is
// set, and the on image while `waitingStart_` is set.
void PXFileTransferSectionHeaderView::setAllTaskState(bool running) {
  isAllOff_ = !running;
  if (!running && !waitingStop_) {
    operateAllButton_->setImage(imageNamed("file_transfer_button_all_off"), kControlStateNormal);
  } else if (running && !waitingStart_) {
    operateAllButton_->setImage(imageNamed("file_transfer_button_all_on"), kControlStateNormal);
  }
}

// Taps are ignored while either request is pending. The waiting flag and the greyed image are set
// even without a delegate, and they stay until a layout clears the flag.
void PXFileTransferSectionHeaderView::operateAllAction() {
  if (waitingStart_ || waitingStop_) return;
  auto d = delegate();
  if (isAllOff_) {
    if (d) d->switchAllTasks(true);
    operateAllButton_->setImage(imageNamed("file_transfer_icon_button_start_un"), kControlStateNormal);
    waitingStart_ = true;
  } else {
    if (d) d->switchAllTasks(false);
    operateAllButton_->setImage(imageNamed("file_transfer_icon_button_stop_un"), kControlStateNormal);
    waitingStop_ = true;
  }
}

// Outside selection mode the header's tap does nothing. Inside it, the tap flips the section tick
// and passes the new value to the delegate.
void PXFileTransferSectionHeaderView::tapAction() {
  if (!isSelectingMode_) return;
  const bool selected = !sectionSelectButton_->isSelected();
  sectionSelectButton_->setSwitchStateNeedAnimation(false);
  sectionSelectButton_->setSelected(selected);
  if (auto d = delegate()) d->updateAllRowsSelectionStateInSection(section_, selected);
}

// This is reached only when the check button's delegate was set by `create`.
void PXFileTransferSectionHeaderView::checkButtonValueChanged(PXCheckButton& button) {
  if (auto d = delegate()) d->updateAllRowsSelectionStateInSection(section_, button.isSelected());
}

// The guard keeps the title from being shifted twice. Inside the animation, the title moves right
// by 38 and the tick is preset if the whole section is already selected. The check button is shown
// on completion only if the header is still in selection mode.
void PXFileTransferSectionHeaderView::switchToSelectionMode() {
  if (isSelectingMode_) return;
  isSelectingMode_ = true;
  operateAllButton_->setHidden(true);
  std::weak_ptr<View> weak = weakFrom(static_cast<View*>(this));
  View::animateWithDuration(
      kPXFileTransferModeAnimationDuration,
      [weak] {
        auto view = weak.lock();
        if (!view) return;
        auto& header = static_cast<PXFileTransferSectionHeaderView&>(*view);
        auto center = header.sectionTitleLabel_->center();
        header.sectionTitleLabel_->setCenter(Point{center.x + kTitleShift, center.y});
        auto d = header.delegate();
        if (d && d->isAllRowsSelected(header.section_)) {
          header.sectionSelectButton_->setSwitchStateNeedAnimation(false);
          header.sectionSelectButton_->setSelected(true);
        }
      },
      [weak](bool) {
        auto view = weak.lock();
        if (!view) return;
        auto& header = static_cast<PXFileTransferSectionHeaderView&>(*view);
        if (header.isSelectingMode_) header.sectionSelectButton_->setHidden(false);
      });
}

// The guard pairs this shift with the one in `switchToSelectionMode`, so the title returns to
// where it started. The completion brings back the all button only for section 0 of a download
// list with a live delegate.
void PXFileTransferSectionHeaderView::switchToNormalMode() {
  if (!isSelectingMode_) return;
  isSelectingMode_ = false;
  sectionSelectButton_->setHidden(true);
  sectionSelectButton_->setSwitchStateNeedAnimation(false);
  sectionSelectButton_->setSelected(false);
  std::weak_ptr<View> weak = weakFrom(static_cast<View*>(this));
  View::animateWithDuration(
      kPXFileTransferModeAnimationDuration,
      [weak] {
        auto view = weak.lock();
        if (!view) return;
        auto& header = static_cast<PXFileTransferSectionHeaderView&>(*view);
        auto center = header.sectionTitleLabel_->center();
        header.sectionTitleLabel_->setCenter(Point{center.x - kTitleShift, center.y});
      },
      [weak](bool) {
        auto view = weak.lock();
        if (!view) return;
        auto& header = static_cast<PXFileTransferSectionHeaderView&>(*view);
        auto d = header.delegate();
        if (header.section_ == 0 && d && !d->isUploadList()) header.operateAllButton_->setHidden(false);
      });
}
