// QMFileUploadViewController: the screen that offers a file another
// application handed over for upload into the drive's root. The
// application's URL routing presents its navigation controller (storyboard
// "QMFileUploadStoryboard", scene "QMFileUploadNav", made with
// `initNavFromStoryboard`) and then gives it the file with `setFileURL`.
//
// It shows the file through the platform's document preview, whose view it
// lays at y = navigation bar + 20, full width, down to 50 + 20 points less
// than the rest of its view (a file the preview cannot read still shows its
// name as the title and can be uploaded). Bar buttons: "取消" on the left
// (`cancelSelector`), "上传" on the right (`uploadSelector`).
//
// `uploadSelector` moves the file into the inbox of the library's caches
// (QMFileService::moveFileToInboxCache: a file of that name whose upload
// still waits is kept, the new one takes a free name) and hands the moved
// file to the transfer facade's `uploadFile` into "/" with no name, which
// names it "<stem>_<creation yyyyMMdd_HHmmss>.<ext>". A move that fails or
// an upload that cannot be set up enqueues nothing and shows the failure
// message "上传失败" (the file stays where it was when the move failed);
// either way the screen then closes as by cancel. `cancelSelector`
// dismisses the screen with its navigation controller, animated, and once
// it has gone removes the preview's view and drops the preview.
//
// `QMRegisterFileUploadStoryboard` registers the storyboard (called by
// QMRegisterBrowserInterface). `sharedInstance` is one screen made once;
// nothing in the application uses it.
//
// Threads: main thread only. Ownership: the screen owns its preview; the
// preview's data source and delegate (this screen) are held weakly, and so
// is the screen by the dismissal's completion. Failure: as above, shown,
// never thrown.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/text/url.h"
#include "platform/ui/preview_controller.h"

inline constexpr const char* kQMFileUploadStoryboardName = "QMFileUploadStoryboard";
inline constexpr const char* kQMFileUploadNavIdentifier = "QMFileUploadNav";
inline constexpr const char* kQMFileUploadFailedText = "上传失败";

void QMRegisterFileUploadStoryboard();

class QMFileUploadViewController : public QMBaseViewController,
                                   public platform::PreviewControllerDataSource,
                                   public platform::PreviewControllerDelegate {
 public:
  static std::optional<std::string> storyboardName() { return kQMFileUploadStoryboardName; }
  static std::optional<std::string> navStoryboardIdentifier() { return kQMFileUploadNavIdentifier; }
  static std::shared_ptr<QMFileUploadViewController> sharedInstance();

  const std::optional<platform::URL>& fileURL() const { return fileURL_; }
  void setFileURL(const platform::URL& url);
  const std::shared_ptr<platform::PreviewController>& previewController() const { return previewController_; }

  void uploadSelector();
  void cancelSelector();

  void viewDidLoad() override;
  std::size_t numberOfPreviewItemsInPreviewController(platform::PreviewController&) override { return 1; }
  std::optional<platform::URL> previewItemAtIndex(platform::PreviewController&, std::size_t) override {
    return fileURL_;
  }

 private:
  std::weak_ptr<QMFileUploadViewController> weakSelf();

  std::optional<platform::URL> fileURL_;
  std::shared_ptr<platform::PreviewController> previewController_;
};
