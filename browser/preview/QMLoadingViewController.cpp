/*
 * Shows a cloud file that may not be on the device yet: after the user confirms, it downloads the
 * file and follows the download queue's change notifications to show progress. It then links the
 * stored copy under a local address and either embeds a document preview, offers a play button for
 * media, or shows the unsupported text with an open-in button. For a video with a storage id it
 * first asks the streaming service about transcoding, and when transcoding succeeded it plays the
 * stream named in a play-list. setStatus decides which placeholder views show, and a toolbar, made
 * only for folder and download-list previews, forwards share, download, open-in and delete to the
 * toolbar operations.
 */
#include "browser/preview/QMLoadingViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/ViewUtil.h"
#include "browser/QMFileHelper.h"
#include "browser/UIViewController+ToobarOperation.h"
#include "browser/preview/QMPreviewText.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/ui/font.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFile+Download.h"
#include "transfer/Tessel/HttpTesselClient.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"preview"};
// This stream type is passed to every streaming request here.
constexpr std::uint64_t kStreamTypeMTS = 0;

// These are answer codes of the transcoding status request; any other code, including 0 for no
// answer, leads to a transcoding commit.
enum : unsigned {
  kStreamTranscodingStarted = 526,
  kStreamTranscoded = 527,
  kStreamTranscodingFailed = 528,
  kStreamTranscodingQueued = 529,
};

bool isDocumentType(int type) { return type == 3 || type == 6 || type == 8 || type == 10 || type == 13; }
bool isMediaType(int type) { return type == 1 || type == 11 || type == 19; }
// The video types are a subset of the media types, so a video that reaches pushToShowDetail gets
// the play button.
bool isVideoType(int type) { return type == 11 || type == 19; }

// A transfer runs or is about to (a task completed at once announces it).
bool isUnderWay(const QMDownloadTask& task) {
  // Any other state (failed even after the resume attempt, paused, stopped or cancelled) makes the
  // caller show the failure text.
  return task.state == QMDownloadTaskStateWaiting || task.state == QMDownloadTaskStateRunning ||
         task.state == QMDownloadTaskStateCompleted;
}

// The system's major version is below 7 (the older bar layout).
bool isBeforeSeven() {
  const std::string version = Device::current().systemVersion();
  return intValue(version) < 7;
}

// The 1-point insets keep the edges fixed while the middle stretches to the button's size.
ImagePtr stretchable(const char* name) { return ViewUtil::resizeableImage(imageNamed(name), EdgeInsets{1, 1, 1, 1}); }

}  // namespace

void QMRegisterLoadingStoryboard() {
  // Registers a single scene under the loading storyboard name; the scene is built in code with no
  // further setup.
  Storyboard::Definition loading;
  loading.scenes["QMLoadingViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMLoadingViewController>(); }, {}};
  Storyboard::registerStoryboard(kQMLoadingStoryboardName, std::move(loading));
}

QMLoadingViewController::QMLoadingViewController() = default;

QMLoadingViewController::~QMLoadingViewController() {
  // Only the link this preview made; another file's link (even of the same name) stays.
  if (file_ && fileUrl_) removeDocumentLink(*file_);
  // Drops the download-task observer added in viewDidLoad, so no notification reaches a destroyed
  // screen.
  qm_removeAllObservers();
}

// Without a file the type is 5, the same value that checkAndDownload sends to pushToShowDetail
// without downloading.
int QMLoadingViewController::openType() const { return file_ ? file_->getOpenType() : 5; }

void QMLoadingViewController::loadView() {
  // Everything except the toolbar and the document preview lives on decorationBgView_, so hiding
  // that one view (Start, Document) clears the whole placeholder.
  auto root = std::make_shared<View>(Rect::make(0, 0, 320, 480));
  root->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  decorationBgView_ = std::make_shared<View>(root->bounds());
  decorationBgView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  root->addSubview(decorationBgView_);
  defaultImage_ = std::make_shared<ImageView>(Rect::make(120, 110, 80, 80));
  defaultImage_->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  decorationBgView_->addSubview(defaultImage_);
  loadinfo_ = std::make_shared<Label>(Rect::make(20, 205, 280, 20));
  loadinfo_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  loadinfo_->setTextAlignment(TextAlignment::Center);
  loadinfo_->setFont(Font::systemFontOfSize(14));
  decorationBgView_->addSubview(loadinfo_);
  progress_ = std::make_shared<ProgressView>(Rect::make(40, 240, 240, 2));
  progress_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  decorationBgView_->addSubview(progress_);
  mediaOpenButton_ = std::make_shared<Button>(Rect::make(90, 260, 140, 40));
  mediaOpenButton_->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  decorationBgView_->addSubview(mediaOpenButton_);
  // Both buttons share one frame; setStatus never shows them together.
  btnOpenInExternal_ = std::make_shared<Button>(Rect::make(90, 260, 140, 40));
  btnOpenInExternal_->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  btnOpenInExternal_->setTitle(std::string(kQMLoadingOpenInTitle), kControlStateNormal);
  decorationBgView_->addSubview(btnOpenInExternal_);
  // Button targets hold the screen weakly, so a tap that arrives after the screen is gone does
  // nothing.
  auto weak = weakFrom(this);
  mediaOpenButton_->addTarget(ControlAction{"mediaOpen:", bindWeak(weak, &QMLoadingViewController::mediaOpen)},
                              kControlEventTouchUpInside);
  btnOpenInExternal_->addTarget(
      ControlAction{"btnOpenExternalClicked:", bindWeak(weak, &QMLoadingViewController::btnOpenExternalClicked)},
      kControlEventTouchUpInside);
  setView(root);
}

void QMLoadingViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  // Observation starts before checkAndDownload, so changes to a task that checkAndDownload queues
  // are seen.
  qm_observe(QMDownloadTasksChangedNotification,
             bindWeak(weakFrom(this), &QMLoadingViewController::tasksChanged));
  initView();
  checkAndDownload();
}

void QMLoadingViewController::initView() {
  view()->setBackgroundColor(colorWithHexString("#F3F3F3"));
  if (file_) setTitle(file_->fileName);
  addBackButton(*this);
  if (file_) defaultImage_->setImage(QMFileHelper::iconImageWithFile(*file_, 4));
  progress_->setProgress(0);
  loadinfo_->setText(std::string(kQMLoadingPreparingText));
  loadinfo_->setTextColor(colorWithHexString("#666666"));
  btnOpenInExternal_->setBackgroundImage(stretchable("btn_02_blue_normal"), kControlStateNormal);
  btnOpenInExternal_->setBackgroundImage(stretchable("btn_02_blue_pressed"), kControlStateHighlighted);
  btnOpenInExternal_->setBackgroundImage(stretchable("btn_02_blue_pressed"), kControlStateSelected);
  btnOpenInExternal_->setHidden(true);
  mediaOpenButton_->setHidden(true);
  // Media types get the play-button styling here; showVideoTransformStatus may replace its title
  // later.
  const int type = openType();
  if (isMediaType(type)) {
    mediaOpenButton_->setTitle(std::string(type == 1 ? "点击播放" : "点击观看"), kControlStateNormal);
    mediaOpenButton_->setBackgroundImage(stretchable("btn_02_gray_normal"), kControlStateNormal);
    mediaOpenButton_->setBackgroundImage(stretchable("btn_02_gray_pressed"), kControlStateHighlighted);
    mediaOpenButton_->setTitleColor(colorWithHexString("#666666"), kControlStateNormal);
  }
  auto self = std::dynamic_pointer_cast<QMLoadingViewController>(shared_from_this());
  // Folder previews get toolbar type 3, with open-in enabled only once the file is stored;
  // download-list previews get type 4; any other preview has no toolbar, and layout then skips it.
  if (type_ == kQMLoadingTypeFolder) {
    toolbar_ = PXToolbar::instanceWithType(3, std::weak_ptr<PXToobarDelegate>(self));
    toolbar_->setOperationEnabled(PXToolbarOperationOpenInOtherApp, file_ && isDownloaded(*file_));
  } else if (type_ == kQMLoadingTypeDownloadList) {
    toolbar_ = PXToolbar::instanceWithType(4, std::weak_ptr<PXToobarDelegate>(self));
  }
  if (toolbar_) view()->addSubview(toolbar_);
  view()->setNeedsLayout();
}

void QMLoadingViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  if (!toolbar_) return;
  const Size size = view()->bounds().size;
  double y = size.height - kToolbarDefaultHeight;
  // Older systems lift the bar another 44 points: a 480-high view puts the bar's top at 480 minus
  // the default height, minus 44 more.
  if (isBeforeSeven()) y -= 44;
  toolbar_->setFrame(Rect::make(0, y, size.width, kToolbarDefaultHeight));
}

void QMLoadingViewController::setStatus(unsigned status) {
  // Repeating the current status changes nothing, so text set since then, for example by
  // showVideoTransformStatus, is not reset.
  if (status == status_) return;
  status_ = status;
  switch (status) {
    case QMLoadingStatusDownloading:
      decorationBgView_->setHidden(false);
      progress_->setHidden(false);
      mediaOpenButton_->setHidden(true);
      btnOpenInExternal_->setHidden(true);
      loadinfo_->setHidden(true);
      break;
    case QMLoadingStatusFailed:
      decorationBgView_->setHidden(false);
      loadinfo_->setHidden(false);
      progress_->setHidden(true);
      btnOpenInExternal_->setHidden(true);
      mediaOpenButton_->setHidden(true);
      loadinfo_->setText(std::string(kQMLoadingFailedText));
      break;
    case QMLoadingStatusStart:
    case QMLoadingStatusDocument:
      // Start and Document hide the whole placeholder, leaving room for the document preview.
      decorationBgView_->setHidden(true);
      break;
    case QMLoadingStatusMedia:
      decorationBgView_->setHidden(false);
      mediaOpenButton_->setHidden(false);
      progress_->setHidden(true);
      btnOpenInExternal_->setHidden(true);
      loadinfo_->setHidden(true);
      break;
    case QMLoadingStatusUnsupported:
      decorationBgView_->setHidden(false);
      loadinfo_->setHidden(false);
      // Open-in is offered only when a local link exists.
      btnOpenInExternal_->setHidden(!fileUrl_);
      progress_->setHidden(true);
      mediaOpenButton_->setHidden(true);
      loadinfo_->setText(std::string(kQMLoadingUnsupportedText));
      break;
    default:
      break;
  }
}

void QMLoadingViewController::linkLocalCopy() {
  auto link = createDocumentLink(*file_);
  // On failure fileUrl_ is cleared, and callers read an empty fileUrl_ as the failure and show the
  // unsupported text.
  if (!link) {
    logWarning(kLog, "no local copy to show for \"" + file_->fileName +
                         "\": its document link could not be made (the name cannot name a local file, or the "
                         "stored file is missing)");
    fileUrl_.reset();
    return;
  }
  fileUrl_ = URL::fileURL(*link);
}

// Checks run in this order: a stored copy is shown at once; type 5 skips downloading; a video with
// a storage id asks about transcoding once; anything else asks the user to confirm a download of
// fileSize bytes.
void QMLoadingViewController::checkAndDownload() {
  if (!file_) return;
  if (isDownloaded(*file_)) {
    linkLocalCopy();
    if (!fileUrl_) {
      setStatus(QMLoadingStatusUnsupported);
      return;
    }
    pushToShowDetail();
    return;
  }
  const int type = openType();
  if (type == 5) {
    pushToShowDetail();
    return;
  }
  // Either answer of the status request sets videoStreamTaskStatusChecked_, so re-entering from
  // those paths falls through to the download confirmation instead of asking again.
  if (isVideoType(type) && file_->tesselId && !file_->tesselId->empty() && !videoStreamTaskStatusChecked_) {
    checkVideoStreamStatus();
    return;
  }
  UIHelper::confirmDownloadInHandler(
      bindWeak(weakFrom(this),
               [](QMLoadingViewController& screen, std::shared_ptr<AlertView>, int decision) {
                 // Only an explicit go-ahead downloads; any other decision leaves the screen as it
                 // is.
                 if (decision != QMDownloadGoAhead) return;
                 auto manager = QMDownloadManager::defaultManager();
                 auto task = manager->downloadWithQMFile(*screen.file_);
                 // A null task means nothing was queued, and the screen keeps its current status.
                 if (!task) return;
                 // The failure text sends the user back here: a failed download
                 // starts again, from the bytes it holds.
                 if (task->state == QMDownloadTaskStateFailed) manager->resumeTask(task);
                 // The queue announcement carries the task under "task", with the file as its
                 // sender.
                 NotificationCenter::defaultCenter().post(kUIQMFileDidEnqueueDownload, screen.file_.get(),
                                                          Value(Dict{{"task", Value::object(task)}}));
                 // A task stopped or cancelled in the transfer list is not
                 // restarted here, nor shown as downloading.
                 screen.setStatus(isUnderWay(*task) ? QMLoadingStatusDownloading : QMLoadingStatusFailed);
               }),
      static_cast<std::int64_t>(file_->fileSize));
}

// Handles the download queue's batch of changed tasks: only the first task matching this file is
// acted on, and then the loop stops.
void QMLoadingViewController::tasksChanged(const Notification& notification) {
  if (!file_) return;
  const Value tasks = notification.userInfo[QMDownloadTasksChangedKey];
  if (!tasks.isList()) return;
  // A file with neither a storage id nor a content id matches no task.
  const bool byStorageId = file_->tesselId && !file_->tesselId->empty();
  for (const Value& item : tasks.list()) {
    auto task = item.object<QMDownloadTask>();
    if (!task) continue;
    // A file known only by its content id is matched by that id.
    const bool mine = byStorageId ? task->tesselId == *file_->tesselId
                                  : (file_->gcid && !file_->gcid->empty() && task->gcid == *file_->gcid);
    if (!mine) continue;
    switch (task->state) {
      case QMDownloadTaskStateRunning:
        if (status_ == QMLoadingStatusDownloading)
          progress_->setProgress(static_cast<double>(task->percentage) / 100.0, true);
        break;
      case QMDownloadTaskStateFailed:
        setStatus(QMLoadingStatusFailed);
        break;
      case QMDownloadTaskStatePaused:
      case QMDownloadTaskStateStopped:
      case QMDownloadTaskStateCancelled:
        // No transfer runs for the file any more.
        if (status_ == QMLoadingStatusDownloading) setStatus(QMLoadingStatusFailed);
        break;
      case QMDownloadTaskStateCompleted:
        // A completed task is handled whatever the current status: the stored copy is linked and
        // shown.
        downloadCompleted();
        break;
      default:
        break;
    }
    return;
  }
}

void QMLoadingViewController::downloadCompleted() {
  linkLocalCopy();
  if (!fileUrl_) {
    setStatus(QMLoadingStatusUnsupported);
    return;
  }
  // Open-in becomes available now that a local copy exists.
  if (toolbar_) toolbar_->setOperationEnabled(PXToolbarOperationOpenInOtherApp, true);
  pushToShowDetail();
}

// Document types get an embedded preview, media types get the play button, and anything else gets
// the unsupported text.
void QMLoadingViewController::pushToShowDetail() {
  const int type = openType();
  if (isDocumentType(type)) {
    setStatus(QMLoadingStatusDocument);
    // Text that needs repair is rewritten before the preview reads it.
    if (file_) checkEncode(file_->fileName);
    // A repeated call replaces the earlier preview rather than stacking a second one.
    if (previewVC_) previewVC_->view()->removeFromSuperview();
    previewVC_ = std::make_shared<PreviewController>();
    auto self = std::dynamic_pointer_cast<QMLoadingViewController>(shared_from_this());
    previewVC_->setDelegate(std::weak_ptr<PreviewControllerDelegate>(self));
    previewVC_->setDataSource(std::weak_ptr<PreviewControllerDataSource>(self));
    previewVC_->setCurrentPreviewItemIndex(0);
    const Size size = view()->bounds().size;
    double barHeight = 44;
    if (auto* navigation = navigationController()) barHeight = navigation->navigationBar().frame().size.height;
    // Older systems fill from the top; newer ones start below the navigation bar plus 20 points.
    // For example, a 44-point bar on a 568-high view with toolbar height h gives y 64 and height
    // 568 − 44 − h − 20 = 504 − h.
    const Rect frame = isBeforeSeven()
                           ? Rect::make(0, 0, size.width, size.height - kToolbarDefaultHeight)
                           : Rect::make(0, barHeight + 20, size.width,
                                        size.height - barHeight - kToolbarDefaultHeight - 20);
    auto& previewView = previewVC_->view();
    previewView->setFrame(frame);
    // The preview goes below the toolbar, so the toolbar stays tappable over it.
    view()->insertSubviewBelow(previewView, toolbar_.get());
    return;
  }
  setStatus(isMediaType(type) ? QMLoadingStatusMedia : QMLoadingStatusUnsupported);
}

void QMLoadingViewController::checkEncode(const std::string& fileName) {
  // Runs only with a local link and for names that need repair; a rewrite that fails without
  // returning an error is not logged.
  if (!fileUrl_ || !QMPreviewTextNeedsRepair(fileName)) return;
  // A new file replaces the link; the downloaded file keeps its bytes.
  OptionalError error;
  if (!QMRewriteTextForPreview(fileUrl_->path(), &error) && error)
    logWarning(kLog, "re-encoding \"" + fileName + "\" failed: " + error->localizedDescription());
}

// The preview always has exactly one item, the local link, which may be empty.
std::size_t QMLoadingViewController::numberOfPreviewItemsInPreviewController(PreviewController&) { return 1; }

std::optional<URL> QMLoadingViewController::previewItemAtIndex(PreviewController&, std::size_t) { return fileUrl_; }

// --- streaming ---

void QMLoadingViewController::checkVideoStreamStatus() {
  auto weak = weakFrom(this);
  HttpTesselClient::sharedPlimboClient()->getStreamTaskInfoWithId(
      file_->tesselId.value_or(""), kStreamTypeMTS,
      bindWeak(weak,
               [](QMLoadingViewController& screen, const std::optional<TesselTaskStatus>& answer) {
                 // The flag is set before acting, so a later checkAndDownload goes straight to the
                 // download confirmation.
                 screen.videoStreamTaskStatusChecked_ = true;
                 // An empty answer counts as status 0, which leads to a transcoding commit.
                 screen.didReceiveStreamStatus(answer ? static_cast<unsigned>(answer->status) : 0);
               }),
      bindWeak(weak, [](QMLoadingViewController& screen, const Error& error) {
        logInfo(kLog, "transcoding status not known (" + error.localizedDescription() + "): the file downloads");
        screen.videoStreamTaskStatusChecked_ = true;
        // On error the screen falls back to the normal download path.
        screen.checkAndDownload();
      }));
}

void QMLoadingViewController::didReceiveStreamStatus(unsigned status) {
  // Started, failed and queued show a text with a download button; transcoded shows the play path;
  // any other code commits the video for transcoding.
  switch (status) {
    case kStreamTranscodingStarted:
      showVideoTransformStatus("视频已经开始转码，需要稍候片刻。过一会再来试试吧！");
      break;
    case kStreamTranscoded:
      // After this, playMovie may fetch the stream play-list instead of downloading.
      videoStreamTransformSuccess_ = true;
      pushToShowDetail();
      break;
    case kStreamTranscodingFailed:
      showVideoTransformStatus("视频转码失败，请尝试下载观看");
      break;
    case kStreamTranscodingQueued:
      showVideoTransformStatus("视频正在排队等候转码中。");
      break;
    default:
      commitVideoToMTS();
      break;
  }
}

void QMLoadingViewController::commitVideoToMTS() {
  auto weak = weakFrom(this);
  HttpTesselClient::sharedPlimboClient()->commitStreamTaskWithId(
      file_->tesselId.value_or(""), kStreamTypeMTS, 0,
      bindWeak(weak,
               [](QMLoadingViewController& screen, const Value& answer) {
                 // Only a code of 0 shows the submitted text; other codes leave the screen
                 // unchanged, and a request error falls back to downloading.
                 if (answer["code"].intValue() == 0) screen.showVideoTransformStatus("已经提交转码，请稍候尝试");
               }),
      bindWeak(weak, [](QMLoadingViewController& screen, const Error&) { screen.checkAndDownload(); }));
}

void QMLoadingViewController::showVideoTransformStatus(const std::string& text) {
  loadinfo_->setText(text);
  loadinfo_->setHidden(false);
  progress_->setHidden(true);
  // The play button serves as the download button here: with no local copy and no successful
  // transcode, playMovie goes on to checkAndDownload.
  mediaOpenButton_->setHidden(false);
  mediaOpenButton_->setTitle(std::string(openType() == 11 ? "下载观看" : "下载文件"), kControlStateNormal);
}

void QMLoadingViewController::mediaOpen() { playMovie(); }

void QMLoadingViewController::playURL(const URL& url) {
  player_ = std::make_shared<MoviePlayerViewController>(url);
  presentViewController(player_, true);
}

// Prefers the local copy; without one and without a successful transcode it returns to
// checkAndDownload; otherwise it plays the last line of the stream play-list.
void QMLoadingViewController::playMovie() {
  if (fileUrl_) {
    playURL(*fileUrl_);
    return;
  }
  if (!videoStreamTransformSuccess_) {
    checkAndDownload();
    return;
  }
  auto client = HttpTesselClient::sharedPlimboClient();
  const std::string base = client->addressForKeyPath(std::string("1_2.") + kTesselStreamContent);
  client->getStreamContentWithId(
      file_->tesselId.value_or(""), kStreamTypeMTS,
      bindWeak(weakFrom(this),
               [base](QMLoadingViewController& screen, const Value& answer) {
                 // The play-list is trimmed first, so a trailing newline leaves no empty last
                 // line; that last line names the stream to play.
                 const std::string playlist = trimming(answer.stringValue(), CharacterSet::whitespaceAndNewline());
                 const auto lines = componentsSeparatedByString(playlist, "\n");
                 if (lines.empty() || lines.back().empty()) return;
                 const std::string last = trimming(lines.back(), CharacterSet::whitespaceAndNewline());
                 auto baseURL = URL::parse(base);
                 // A relative last line is resolved against the stream-content address; if that
                 // address does not parse, the line must be a full address by itself.
                 auto url = baseURL ? URL::parse(last, *baseURL) : URL::parse(last);
                 if (!url) {
                   logWarning(kLog, "the play-list's stream is no address: " + last);
                   return;
                 }
                 screen.playURL(*url);
               }),
      [](const Error& error) {
        // The failure callback only logs and does not touch the screen.
        logInfo(kLog, "no play-list (" + error.domain + " " + std::to_string(error.code) + "): " +
                          error.localizedDescription());
      });
}

void QMLoadingViewController::btnOpenExternalClicked() {
  // The button's frame is the source rectangle for the options menu; with no local copy, fileUrl_
  // is passed empty.
  openInOtherAppWithLocalURL(*this, fileUrl_, btnOpenInExternal_->frame());
}

void QMLoadingViewController::toolbarOnClickedButtonWithOperation(PXToolbar& toolbar, int operation,
                                                                  PXToolbarButton&) {
  switch (operation) {
    case PXToolbarOperationShare:
      shareWithQMFile(*this, file_);
      break;
    case PXToolbarOperationDownload:
      downloadWithQMFile(*this, *file_);
      break;
    case PXToolbarOperationOpenInOtherApp: {
      if (!fileUrl_) {
        // Without a local copy the call gets no address.
        openInOtherAppWithLocalURL(*this, std::nullopt);
        break;
      }
      Rect rect = view()->bounds();
      // On a tablet the menu points at the open-in button, converted into the screen view's
      // coordinates; elsewhere it uses the view's bounds.
      if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad) {
        if (auto button = toolbar.btnForOperation(PXToolbarOperationOpenInOtherApp))
          rect = button->convertRectToView(button->bounds(), view().get());
      }
      openInOtherAppWithLocalURL(*this, *fileUrl_, rect);
      break;
    }
    case PXToolbarOperationDelete:
      // From the download list only the download task is removed, by storage id; otherwise the
      // cloud file is deleted after confirmation.
      if (isFromDownloadList_) {
        deleteDownloadTaskWithTesselIds(*this, {file_->tesselId.value_or("")});
        break;
      }
      deleteFiles(*this, {file_}, bindWeak(weakFrom(this), [](QMLoadingViewController& screen, bool success) {
                    // The screen leaves only after a successful deletion; a cancel or a failure
                    // keeps it.
                    if (!success) return;
                    if (auto* navigation = screen.navigationController()) navigation->popViewControllerAnimated(true);
                  }));
      break;
    default:
      break;
  }
}
