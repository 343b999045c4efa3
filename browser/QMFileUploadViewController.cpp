/*
 * Registers the upload screen's storyboard scenes, shows a handed-over file in a document preview,
 * and on upload moves the file into the inbox cache and queues its upload before the screen
 * closes. The bar buttons and the preview's delegate and data source reach the screen only through
 * weak references taken from `weakSelf`, so the screen has to be owned by a shared_ptr.
 * `uploadSelector` always ends in `cancelSelector`, which dismisses the screen and only then drops
 * the preview.
 */
#include "browser/QMFileUploadViewController.h"

#include <memory>

#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"upload"};

}  // namespace

// Two scenes are registered: the bare screen, and a navigation controller wrapping a new screen
// under the identifier the URL routing asks for.
void QMRegisterFileUploadStoryboard() {
  Storyboard::Definition upload;
  upload.scenes["QMFileUploadViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMFileUploadViewController>(); }, {}};
  upload.scenes[kQMFileUploadNavIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<NavigationController>(std::make_shared<QMFileUploadViewController>()); }, {}};
  Storyboard::registerStoryboard(kQMFileUploadStoryboardName, std::move(upload));
}

std::shared_ptr<QMFileUploadViewController> QMFileUploadViewController::sharedInstance() {
  assertOnMain();
  // The holder is allocated once and never deleted, so the shared screen is not destroyed during
  // static teardown.
  static auto* instance = new std::shared_ptr<QMFileUploadViewController>(std::make_shared<QMFileUploadViewController>());
  return *instance;
}

std::weak_ptr<QMFileUploadViewController> QMFileUploadViewController::weakSelf() {
  // shared_from_this throws std::bad_weak_ptr unless the screen is already owned by a shared_ptr;
  // both storyboard scenes create it with make_shared.
  return std::static_pointer_cast<QMFileUploadViewController>(shared_from_this());
}

void QMFileUploadViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  auto weak = weakSelf();
  navigationItem().setLeftBarButtonItem(
      ViewUtil::barButtonWith("取消", ControlAction{"cancelSelector", bindWeak(weak, &QMFileUploadViewController::cancelSelector)}));
  navigationItem().setRightBarButtonItem(
      ViewUtil::barButtonWith("上传", ControlAction{"uploadSelector", bindWeak(weak, &QMFileUploadViewController::uploadSelector)}));
}

void QMFileUploadViewController::setFileURL(const URL& url) {
  assertOnMain();
  fileURL_ = url;
  if (!previewController_) {
    previewController_ = std::make_shared<PreviewController>();
    previewController_->setDelegate(std::weak_ptr<PreviewControllerDelegate>(weakSelf().lock()));
    previewController_->setDataSource(std::weak_ptr<PreviewControllerDataSource>(weakSelf().lock()));
    previewController_->setCurrentPreviewItemIndex(0);
    // With no navigation controller, 44 points stands in for the bar. Example: bar 44 and bounds
    // 320×568 give a frame of (0, 64, 320, 454), because 568 − 44 − 50 − 20 = 454.
    const double barHeight = navigationController() ? navigationController()->navigationBar().frame().size.height : 44;
    const Rect bounds = view()->bounds();
    previewController_->view()->setFrame(
        Rect::make(0, barHeight + 20, bounds.size.width, bounds.size.height - barHeight - 50 - 20));
  } else {
    // A second file reuses the preview, which asks the data source again and now gets the new
    // `fileURL_`.
    previewController_->reloadData();
  }
  view()->addSubview(previewController_->view());
  setTitle(url.lastPathComponent());
}

void QMFileUploadViewController::uploadSelector() {
  if (!fileURL_) {
    cancelSelector();
    return;
  }
  OptionalError error;
  auto moved = QMFileService::moveFileToInboxCache(fileURL_->absoluteString(), &error);
  std::shared_ptr<QMUploadTask> task;
  // The upload is queued only when the move reported no error and returned a path.
  if (!error && moved) task = QMTransferService::sharedService()->uploadFile(*moved, std::string("/"), std::nullopt);
  if (!task) {
    logWarning(kLog, "the file handed over could not be set up for upload: " +
                         (error ? error->localizedDescription() : std::string("no task")));
    QMProgressController::showFailMessage(kQMFileUploadFailedText);
  }
  // Reached on both success and failure, so the screen always closes.
  cancelSelector();
}

void QMFileUploadViewController::cancelSelector() {
  auto weak = weakSelf();
  // Holds the screen weakly, so a screen that is freed before the dismissal completes is left
  // alone.
  auto gone = [weak] {
    auto screen = weak.lock();
    if (!screen || !screen->previewController_) return;
    screen->previewController_->view()->removeFromSuperview();
    screen->previewController_.reset();
  };
  // When the screen sits in a navigation controller, that controller is the one presented, so it
  // is the one asked to dismiss.
  ViewController* shown = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
  // A screen that was never presented has nothing to dismiss, so the preview is dropped at once.
  if (shown->presentingViewController())
    shown->dismissViewControllerAnimated(true, gone);
  else
    gone();
}
