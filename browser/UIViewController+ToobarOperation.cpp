/*
 * Free functions that a screen's toolbar calls: handing a file to another app, deleting photos and
 * files, downloading, saving images to the photo library, setting an album's cover, printing and
 * adding photos to albums. Each takes the calling screen but keeps only a weak pointer to it
 * across asynchronous answers. withScreen drops an overlay once the screen is gone, while
 * completions still run. Sharing, printing and the album picker go through installed modules
 * fetched by sharedOrLog, which logs and yields null when none is installed. A screen's hand-off
 * controller and its delegate are kept in the screen's attributes.
 */
#include "browser/UIViewController+ToobarOperation.h"

#include "album/model/Assets/ALAssetsLibrarySavedPhotos.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Startup/QMAlbumScreensModule.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/QMProgressController.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/file_util.h"
#include "platform/text/resources.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/window.h"
#include "service/Core/Common/CommonUtil.h"
#include "session/QMSessionService.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFile+Download.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"browser"};

std::string L(const char* key) { return localizedString(key); }

// Calls shared_from_this, so the controller must already be owned by a shared_ptr; otherwise the
// standard library throws bad_weak_ptr.
std::weak_ptr<ViewController> weakOf(ViewController& controller) {
  return std::static_pointer_cast<ViewController>(controller.shared_from_this());
}

// Runs `f` with the screen when it is still there.
template <typename F>
void withScreen(const std::weak_ptr<ViewController>& weak, F&& f) {
  if (auto screen = weak.lock()) f(*screen);
}

bool isTablet() { return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

// The delegate of a hand-off: answers the screen for the preview.
class DocDelegate : public DocumentInteractionControllerDelegate {
 public:
  explicit DocDelegate(std::weak_ptr<ViewController> screen) : screen_(std::move(screen)) {}
  // Answers null once the screen is gone.
  ViewController* documentInteractionControllerViewControllerForPreview(DocumentInteractionController&) override {
    return screen_.lock().get();
  }

 private:
  std::weak_ptr<ViewController> screen_;
};

// Replaces any hand-off stored earlier on the screen, along with its delegate.
std::shared_ptr<DocumentInteractionController> makeDocController(ViewController& controller, const URL& url) {
  auto doc = DocumentInteractionController::interactionControllerWithURL(url);
  auto delegate = std::make_shared<DocDelegate>(weakOf(controller));
  // The delegate lives as long as the screen's hand-off.
  controller.attributes().set("docControllerDelegate", Value::object(delegate));
  doc->setDelegate(delegate);
  setDocController(controller, doc);
  return doc;
}

// The photo deletions' common shape: sheet, overlay, deletion, result.
using Deletion = std::function<void(std::function<void(bool success)> answered)>;

// Builds a sheet with only cancel and a destructive delete. Only the delete goes on: it shows the
// "deleting" tip, runs the deletion, then shows success or failure and calls the completion. A
// cancel never calls the completion.
void confirmPhotoDeletion(ViewController& controller, const char* titleKey, const View* sender, Deletion deletion,
                          QMToolbarCompletion completion) {
  auto sheet = ActionSheet::create(L(titleKey), {}, L("cancel"), L("delete"));
  auto weak = weakOf(controller);
  qm_showInView(*sheet, *controller.view(), sender,
                [weak, deletion = std::move(deletion), completion = std::move(completion)](ActionSheet& s, long index) {
                  // Cancel and any other index end here silently.
                  if (index != s.destructiveButtonIndex()) return;
                  withScreen(weak, [](ViewController& screen) { showLoadingTip(screen, L("deleting")); });
                  deletion([weak, completion](bool success) {
                    withScreen(weak, [success](ViewController& screen) {
                      if (success) showFinishMsg(screen, L("delete_success"));
                      else showErrorMsg(screen, L("delete_failed"));
                    });
                    // The completion runs even when the screen is gone and no overlay could be
                    // shown.
                    if (completion) completion(success);
                  });
                });
}

std::vector<std::string> printIdsOf(const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  std::vector<std::string> ids;
  for (const auto& p : photos) {
    if (auto id = p->remoteID.get()) ids.push_back(*id);
    else if (p->assetURL) ids.push_back(*p->assetURL);
  }
  return ids;
}

}  // namespace

std::shared_ptr<DocumentInteractionController> docController(ViewController& controller) {
  return controller.attributes().get(kQMDocControllerAttribute).object<DocumentInteractionController>();
}

void setDocController(ViewController& controller, std::shared_ptr<DocumentInteractionController> doc) {
  // A null hand-off stores an empty value, clearing the attribute.
  controller.attributes().set(kQMDocControllerAttribute, doc ? Value::object(std::move(doc)) : Value());
}

void openInOtherAppWithLocalURL(ViewController& controller, const std::optional<URL>& url,
                                const std::optional<Rect>& sourceRect) {
  // A missing URL shows an error and opens no hand-off.
  if (!url) {
    showErrorMsg(controller, "文件路径为空!");
    return;
  }
  // Stored on the screen so the hand-off and its delegate outlive this call.
  auto doc = makeDocController(controller, *url);
  View& view = *controller.view();
  // On a tablet the menu points at what the person tapped.
  const Rect from = isTablet() && sourceRect ? *sourceRect : view.bounds();
  doc->presentOptionsMenuFromRect(from, view, true);
}

// This overload ignores the rect. It anchors the open-in menu to the left bar button when there is
// one, else to the view's bounds.
void openInOtherAppWithLocalURL(ViewController& controller, const URL& url, const Rect&) {
  auto doc = makeDocController(controller, url);
  if (auto item = controller.navigationItem().leftBarButtonItem()) {
    doc->presentOpenInMenuFromBarButtonItem(*item, true);
  } else {
    doc->presentOpenInMenuFromRect(controller.view()->bounds(), *controller.view(), true);
  }
}

// Removes the download task of each ID in turn; the screen is not used.
void deleteDownloadTaskWithTesselIds(ViewController&, const std::vector<std::string>& ids) {
  auto manager = QMDownloadManager::defaultManager();
  for (const auto& id : ids) manager->deleteTaskWithTesselId(id);
}

void deletePhotos(ViewController& controller, const std::vector<std::shared_ptr<PXPhoto>>& photos,
                  const std::shared_ptr<QMAlbum>& album, const View* sender, QMToolbarCompletion completion) {
  confirmPhotoDeletion(
      controller, "delete_album_picture_alert", sender,
      [photos, album](std::function<void(bool)> answered) {
        // Counts as success only when the manager reports success and no error.
        QMAlbumManager::sharedInstance().removePhotos(
            photos, album, kQMDelPhotosAlbumFinishNotification,
            [answered](bool success, const OptionalError& error) { answered(success && !error); });
      },
      std::move(completion));
}

void deleteMomentPhotos(ViewController& controller, const std::vector<std::shared_ptr<PXPhoto>>& photos,
                        const View* sender, QMToolbarCompletion completion) {
  confirmPhotoDeletion(
      controller, "delete_moment_picture_alert", sender,
      [photos](std::function<void(bool)> answered) {
        auto* session = QMSessionService::sharedService();
        // With no session, the deletion answers NO at once, so the sheet's flow shows "delete
        // failed" and the completion gets NO.
        if (!session) {
          logWarning(kLog, "no session: photos not deleted");
          answered(false);
          return;
        }
        std::vector<QMDeletedPhoto> deleted;
        // The session takes each photo in its deleted-photo form.
        for (const auto& p : photos) deleted.push_back(p->deletedPhoto());
        session->deletePhotoArray(deleted, [answered](bool success, const OptionalError& error) {
          answered(success && !error);
        });
      },
      std::move(completion));
}

void deleteFilePhotos(ViewController& controller, const std::vector<std::shared_ptr<QMFile>>& files,
                      const View* sender, QMToolbarCompletion completion) {
  confirmPhotoDeletion(
      controller, "delete_file_picture_alert", sender,
      [files](std::function<void(bool)> answered) {
        // Only the success flag reaches the answer; the response and payload are not read.
        QMFileService::sharedService()->deleteFiles(
            files, [answered](const XRAPIResponsePtr&, bool success, const Value&) { answered(success); });
      },
      std::move(completion));
}

void deleteUploadTaskWithAssertUrls(ViewController&, const std::vector<std::string>& assetURLs) {
  QMUploadManager::defaultManager()->removeUploadTasksWithAssetUrls(assetURLs);
}

// Queues the download and confirms it at once, without waiting for the transfer.
void downloadWithQMFile(ViewController& controller, const QMFile& file) {
  QMDownloadManager::defaultManager()->downloadWithQMFile(file);
  showFinishMsg(controller, "已添加到下载列表");
}

void shareWithQMFile(ViewController& controller, const std::shared_ptr<QMFile>& file) {
  // Without a sharing module, nothing is shared and only a log line is left.
  if (auto sharing = QMSharingModule::sharedOrLog("shareObject")) {
    QMShareObject object;
    object.file = file;
    // A file is shared with the file source kind and an asset size of 0.
    sharing->shareObject(controller, object, kQMShareSourceFile, 0);
  }
}

void deleteFiles(ViewController& controller, const std::vector<std::shared_ptr<QMFile>>& files,
                 QMToolbarCompletion completion) {
  auto alert = AlertView::create("", L("are_you_sure_delete_file_from_Plimbo"), {}, L("cancel"), {L("ok")});
  auto weak = weakOf(controller);
  showWithCompletion(alert, [weak, files, completion](AlertView& a, long index) {
    // Cancel answers NO at once and sends nothing.
    if (index == a.cancelButtonIndex()) {
      if (completion) completion(false);
      return;
    }
    // The tip goes up before the request, on the screen if it still exists.
    withScreen(weak, [](ViewController& screen) { showLoadingTip(screen, L("deleting")); });
    QMFileService::sharedService()->deleteFiles(
        files, [weak, completion](const XRAPIResponsePtr& response, bool success, const Value&) {
          withScreen(weak, [&](ViewController& screen) {
            if (success) {
              showFinishMsg(screen, L("delete_success"));
            } else {
              std::string text;
              // The answer's ERRNO as text ("" without an answer).
              if (response) text = response->ERRNO().stringValue();
              showErrorMsg(screen, text);
            }
          });
          // The completion runs even when the screen is gone.
          if (completion) completion(success);
        });
  });
}

// Uses the photo's linked cloud file when there is one. Otherwise it fills a new file from the
// photo's picture, and with no picture the file stays empty. The Base64 path is decoded and split,
// so "/p/sea.jpg" gives the name "sea.jpg" and the parent "/p".
std::shared_ptr<QMFile> cloudFileOfPhoto(const PXPhoto& photo) {
  if (photo.relatedQMFile) return photo.relatedQMFile;
  auto file = std::make_shared<QMFile>();
  auto picture = photo.convertToPicture();
  if (!picture) return file;
  file->gcid = picture->gcid;
  file->tesselId = picture->tesselId;
  if (picture->pathBase64) {
    const std::string path = CommonUtil::decBase64Str(*picture->pathBase64).value_or("");
    file->fileName = lastPathComponent(path);
    file->parentPath = deletingLastPathComponent(path);
  }
  file->fileSize = picture->fileSize;
  file->lastModifyDate = picture->lastModifyTime;
  file->fileType = 0;
  return file;
}

void downloadPictureInPreviewWithPXPhoto(ViewController& controller, const std::shared_ptr<PXPhoto>& photo) {
  // A photo without a remote ID is only on the device, so there is nothing to download or save.
  if (!photo->remoteID.get()) {
    QMProgressController::showSuccessMessage(L("photo_already_exist_in_system_album"));
    return;
  }
  // The sheet has cancel, then "download to my cloud" as the first other button and "save to
  // album" after it.
  auto sheet = ActionSheet::create("", {}, L("cancel"), std::nullopt, {L("download_to_my_Plimbo"), L("save_to_album")});
  auto file = cloudFileOfPhoto(*photo);
  auto weak = weakOf(controller);
  sheet->setClickedHandler([weak, file](ActionSheet& s, long index) {
    if (index == s.cancelButtonIndex()) return;
    if (index == s.firstOtherButtonIndex()) {
      // The download waits for the confirmation handler and goes ahead only on QMDownloadGoAhead.
      UIHelper::confirmDownloadInHandler([file](std::shared_ptr<AlertView>, int decision) {
        if (decision != QMDownloadGoAhead) return;
        // The enqueue notification carries the task, or an empty value when the manager returns
        // none.
        auto task = QMDownloadManager::defaultManager()->downloadWithQMFile(*file);
        NotificationCenter::defaultCenter().post(
            kUIQMFileDidEnqueueDownload, file.get(),
            Value(Dict{{"task", task ? Value::object(task) : Value()}}));
        QMProgressController::showSuccessMessage(L("already_added_to_download_queue"));
      });
      return;
    }
    // Saving uses the stored copy when the file is already downloaded, else downloads it to the
    // cache first.
    withScreen(weak, [&](ViewController& screen) {
      if (isDownloaded(*file)) {
        // A downloaded file without a store path is not saved.
        if (auto path = storePath(*file)) saveImageToAlbumWithCachePath(screen, *path);
      } else {
        downloadFileToCacheAndSaveToLocalAlbum(screen, file);
      }
    });
  });
  sheet->showInView(*controller.view());
}

void downloadFileToCacheAndSaveToLocalAlbum(ViewController& controller, const std::shared_ptr<QMFile>& file) {
  auto weak = weakOf(controller);
  UIHelper::confirmDownloadInHandler([weak, file](std::shared_ptr<AlertView>, int decision) {
    // Only a confirmed download shows the progress view, and only if the screen still exists.
    if (decision != QMDownloadGoAhead) return;
    withScreen(weak, [&](ViewController& screen) { showProgressDownloadingWithFile(screen, file); });
  });
}

void showProgressDownloadingWithFile(ViewController& controller, const std::shared_ptr<QMFile>& file) {
  auto sharing = QMSharingModule::sharedOrLog("progressLoadingViewForDownload");
  if (!sharing) return;
  auto weak = weakOf(controller);
  // The completion first removes the progress view. It then saves the task's local file on
  // success, or shows "download failed" when the download failed or left no local path.
  auto view = sharing->progressLoadingViewForDownload(
      file, [weak](View& v, bool success, bool, const std::shared_ptr<QMDownloadTask>& task) {
        v.removeFromSuperview();
        withScreen(weak, [&](ViewController& screen) {
          std::optional<std::string> local = task ? task->localURL() : std::nullopt;
          if (success && local) saveImageToAlbumWithCachePath(screen, *local);
          else showErrorMsg(screen, L("download_failed"));
        });
      });
  // The module may return no view; then nothing is shown.
  if (!view) return;
  // The view goes over the navigation controller's view when there is one, so it covers the bars
  // too, and fills that host's bounds.
  View* host = controller.navigationController() ? controller.navigationController()->view().get()
                                                 : controller.view().get();
  view->setFrame(host->bounds());
  host->addSubview(view);
}

void saveImageToAlbumWithCachePath(ViewController& controller, const std::string& path) {
  // The tip comes first, so a failure below replaces it with the error.
  showLoadingTip(controller, L("saving..."));
  auto weak = weakOf(controller);
  auto bytes = readFile(path);
  ImagePtr image = bytes ? Image::imageWithData(*bytes) : nullptr;
  // An unreadable file, or bytes that are not an image, fail here before the library is touched.
  if (!image) {
    logWarning(kLog, "no image to save at " + path);
    showErrorMsg(controller, L("save_failed"));
    return;
  }
  auto library = defaultAssetsLibrary();
  // Both outcomes go through this callback, which moves back to the main queue before touching the
  // screen.
  auto finished = [weak](bool saved) {
    // The library answers on its own queue.
    DispatchQueue::main().async([weak, saved] {
      withScreen(weak, [saved](ViewController& screen) {
        if (saved) showFinishMsg(screen, L("save_success"));
        else showErrorMsg(screen, L("save_failed"));
      });
    });
  };
  // Writes the image with empty metadata. The result block is given the library, the saved-photos
  // album name and the two outcomes; either outcome ends in finished.
  library->writeImageToSavedPhotosAlbum(
      image, Value(), _resultBlockOfAddingToAlbum(library, L(kQMSavedPhotosAlbumKey), [finished] { finished(true); },
                                                  [finished](const Error& error) {
                                                    logWarning(kLog, "saving the photo failed: " +
                                                                         error.localizedDescription());
                                                    finished(false);
                                                  }));
}

void setCoverForAlbum(ViewController& controller, const std::shared_ptr<QMAlbum>& album,
                      const std::shared_ptr<PXPhoto>& photo, QMToolbarCompletion completion) {
  // The photo already is the cover when both tessel IDs exist and match, or both content IDs exist
  // and match. Then the completion gets YES synchronously and no request is sent.
  const bool sameStorage = album->coverTesselID && photo->tesselId && *album->coverTesselID == *photo->tesselId;
  const bool sameContent = album->coverGCID && photo->gcid && *album->coverGCID == *photo->gcid;
  if (sameStorage || sameContent) {
    showFinishMsg(controller, L("cover_have_been_set"));
    if (completion) completion(true);
    return;
  }
  showLoadingTip(controller, L("setting_cover"));
  auto weak = weakOf(controller);
  QMAlbumManager::sharedInstance().setCoverForAlbum(
      album, photo, std::string("QM_NOTIFICATION_SET_ALBUM_COVER_FINISH"),
      [weak, completion](bool success, const OptionalError& error) {
        // Success needs both the manager's flag and no error.
        const bool ok = success && !error;
        withScreen(weak, [ok](ViewController& screen) {
          if (ok) showFinishMsg(screen, L("set_cover_success"));
          else showErrorMsg(screen, L("set_cover_failed"));
        });
        if (completion) completion(ok);
      });
}

void printPhotoInPreviewWithPXPhoto(ViewController& controller, const std::shared_ptr<PXPhoto>& photo,
                                    const ImagePtr& image) {
  // Without a print module nothing happens beyond the log line.
  auto print = QMPrintModule::sharedOrLog("addPhotosToPrint");
  if (!print) return;
  auto ids = printIdsOf({photo});
  if (ids.empty()) return;
  // Only the first ID is checked; a photo already listed is refused with an error.
  if (print->isPhotoIDSaved(ids.front())) {
    showErrorMsg(controller, L("photo_already_exist_in_print"));
    return;
  }
  print->addPhotosToPrint(ids);
  // The badge is refreshed with NO now, and with YES when the flight ends.
  print->showPrintListButtonAndRefreshBadge(false);
  // With no image there is no flight animation.
  if (!image) return;
  // The flight's completion holds the module weakly, so a module released by then gets no refresh.
  auto flying = print->animationControllerWithImage(image, [weak = std::weak_ptr<QMPrintModule>(print)] {
    if (auto module = weak.lock()) module->showPrintListButtonAndRefreshBadge(true);
  });
  // The application delegate's window is used when there is one, else the key window.
  Window* window = Window::keyWindow();
  if (auto delegate = Application::shared().delegate()) {
    if (auto w = delegate->window()) window = w.get();
  }
  if (flying && window) window->addSubview(flying->view());
}

void setAlbumPhotos(ViewController& controller, const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  // The first photo without a remote ID decides. With auto backup on, it asks the user to wait for
  // the upload. With auto backup off, it offers the backup settings. Either way no picker opens.
  for (const auto& photo : photos) {
    if (photo->remoteID.get()) continue;
    auto backup = QMBackupManager::current();
    if (backup && backup->autoBackupEnabled()) {
      AlertView::create("", "部分照片未上传时不能添加到相册哦，请等待上传后再进行添加~", {}, "好的")->show();
      return;
    }
    auto alert = AlertView::create("", "部分照片未上传时不能添加到相册哦，请你开启自动备份后，再进行添加~", {}, "好的",
                                   {"开启备份"});
    auto weak = weakOf(controller);
    showWithCompletion(alert, [weak](AlertView& a, long index) {
      if (index == a.cancelButtonIndex()) return;
      // The settings are pushed only if the screen still exists and is in a navigation controller.
      withScreen(weak, [](ViewController& screen) {
        auto* navigation = screen.navigationController();
        if (!navigation) return;
        auto settings = Storyboard::storyboardWithName(kQMSetPhotoUploadStoryboard)
                            ->instantiateViewControllerWithIdentifier(kQMSetPhotoUploadScene);
        if (settings) navigation->pushViewController(settings, true);
      });
    });
    return;
  }
  // Only when every photo is stored does the album picker open, wrapped in its own navigation
  // controller and presented modally.
  auto screens = QMAlbumScreensModule::sharedOrLog("albumPickerForAddPhotos");
  if (!screens) return;
  auto picker = screens->albumPickerForAddPhotos(photos);
  if (!picker) return;
  controller.presentViewController(std::make_shared<NavigationController>(picker), true);
}
