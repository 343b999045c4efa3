// The actions behind the action toolbar, as free functions on any screen:
// deleting photos (from an album, from the timeline, from the cloud) and
// download tasks, downloading, saving a photo into the photo library,
// sharing a cloud file, opening a file in another application, adding
// photos to an album, setting an album's cover, putting a photo on the print
// list. Each asks for confirmation where deleting is involved, shows its
// progress and result in the screen's progress overlay (`showLoadingTip`,
// `showFinishMsg`, `showErrorMsg`) and reports back through an optional
// completion. Texts in lower case with underscores are keys of the
// localized string table.
//
//   - Photo deletions (`deletePhotos` from an album, `deleteMomentPhotos`,
//     `deleteFilePhotos`): an action sheet ("cancel", destructive "delete")
//     pointing at the sender on a tablet; a cancel calls nothing; "delete"
//     shows "deleting", then "delete_success" or "delete_failed", then the
//     completion with the success flag.
//   - `deleteFiles`: an alert "are_you_sure_delete_file_from_Plimbo"
//     ("cancel", "ok"); a cancel answers NO; a confirmed deletion shows
//     "deleting", then "delete_success", or the service's ERRNO as text.
//   - `downloadPictureInPreviewWithPXPhoto`: a photo only in the photo
//     library shows "photo_already_exist_in_system_album"; otherwise a sheet
//     "download_to_my_Plimbo" (the download queue, announced with
//     "UIQMFileDidEnqueueDownload") or "save_to_album" (the stored copy, or a
//     download through the sharing module's progress view first).
//   - `saveImageToAlbumWithCachePath`: "saving...", the image written into
//     the saved photos and the album named by "myplimbo" ("云舟"), the new
//     asset remembered in the saved-from-cloud set (backup skips it); then
//     "save_success", or "save_failed" when the file does not decode or the
//     library refuses the write or the album step. A refused write
//     remembers nothing; a photo written whose album step failed stays
//     remembered (it is in the library, and backup must skip it).
//   - `openInOtherAppWithLocalURL`: the hand-off object is kept on the screen
//     (`docController`, in its attributes) with the screen as its delegate,
//     and its options menu is shown from the screen view's bounds, on a
//     tablet from the rectangle the caller gives (else the view's bounds).
//     The variant with `popRect` shows the open-in menu from the screen's
//     left bar button item (the view's bounds when it has none).
//   - Share, add to album and print go to the modules of app/Startup
//     (QMSharingModule, QMAlbumScreensModule, QMPrintModule); without an
//     installed module they log and do nothing.
//
// Threads: main thread only; the services answer on the main thread.
// Ownership: callbacks hold the screen weakly: a screen gone before the
// answer gets no overlay, while the completion is still called. The screen's
// attributes hold `docController`.
// Failure: shown to the person as above; nothing throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/geometry.h"
#include "platform/image/image.h"
#include "platform/outside/document_interaction.h"
#include "platform/text/url.h"
#include "platform/ui/view_controller.h"
#include "transfer/Services/QMFileService/QMFile.h"

class PXPhoto;
class QMAlbum;

inline constexpr const char* kUIQMFileDidEnqueueDownload = "UIQMFileDidEnqueueDownload";
inline constexpr const char* kQMDocControllerAttribute = "docController";
// The key of the photo-library album the application saves into.
inline constexpr const char* kQMSavedPhotosAlbumKey = "myplimbo";
inline constexpr const char* kQMSetPhotoUploadStoryboard = "QMSettingStoryboard";
inline constexpr const char* kQMSetPhotoUploadScene = "QMSetPhotoUploadViewController";

using QMToolbarCompletion = std::function<void(bool success)>;

std::shared_ptr<platform::DocumentInteractionController> docController(platform::ViewController& controller);
void setDocController(platform::ViewController& controller,
                      std::shared_ptr<platform::DocumentInteractionController> docController);

void openInOtherAppWithLocalURL(platform::ViewController& controller, const std::optional<platform::URL>& url,
                                const std::optional<platform::Rect>& sourceRect = std::nullopt);
void openInOtherAppWithLocalURL(platform::ViewController& controller, const platform::URL& url,
                                const platform::Rect& popRect);

void deleteDownloadTaskWithTesselIds(platform::ViewController& controller, const std::vector<std::string>& ids);
void deletePhotos(platform::ViewController& controller, const std::vector<std::shared_ptr<PXPhoto>>& photos,
                  const std::shared_ptr<QMAlbum>& album, const platform::View* sender, QMToolbarCompletion completion);
void deleteMomentPhotos(platform::ViewController& controller, const std::vector<std::shared_ptr<PXPhoto>>& photos,
                        const platform::View* sender, QMToolbarCompletion completion);
void deleteFilePhotos(platform::ViewController& controller, const std::vector<std::shared_ptr<QMFile>>& files,
                      const platform::View* sender, QMToolbarCompletion completion);
void deleteUploadTaskWithAssertUrls(platform::ViewController& controller, const std::vector<std::string>& assetURLs);
void downloadWithQMFile(platform::ViewController& controller, const QMFile& file);
void shareWithQMFile(platform::ViewController& controller, const std::shared_ptr<QMFile>& file);
void deleteFiles(platform::ViewController& controller, const std::vector<std::shared_ptr<QMFile>>& files,
                 QMToolbarCompletion completion);
void downloadPictureInPreviewWithPXPhoto(platform::ViewController& controller, const std::shared_ptr<PXPhoto>& photo);
void downloadFileToCacheAndSaveToLocalAlbum(platform::ViewController& controller, const std::shared_ptr<QMFile>& file);
void showProgressDownloadingWithFile(platform::ViewController& controller, const std::shared_ptr<QMFile>& file);
void saveImageToAlbumWithCachePath(platform::ViewController& controller, const std::string& path);
void setCoverForAlbum(platform::ViewController& controller, const std::shared_ptr<QMAlbum>& album,
                      const std::shared_ptr<PXPhoto>& photo, QMToolbarCompletion completion);
void printPhotoInPreviewWithPXPhoto(platform::ViewController& controller, const std::shared_ptr<PXPhoto>& photo,
                                    const platform::ImagePtr& image);
void setAlbumPhotos(platform::ViewController& controller, const std::vector<std::shared_ptr<PXPhoto>>& photos);

// The cloud file of a display photo: its related entry, else one made from
// its stored picture (gcid, storage id, name and folder from the decoded
// path, size, last modification; a file).
std::shared_ptr<QMFile> cloudFileOfPhoto(const PXPhoto& photo);
