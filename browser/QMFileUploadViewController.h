// QMFileUploadViewController: the upload screen for a file that another
// application hands over, as far as the application's URL routing uses it
// until the browser is built: a base screen that keeps the file URL given
// with `setFileURL` (the file is offered for upload, nothing is sent) and
// shows the file's name as its title.
//
// Made as the first screen of a plain navigation controller by
// `initNavFromStoryboard` (storyboard "QMFile", navigation scene
// "QMFileUploadNav"); `QMAddFileUploadScenes` adds that scene to the
// storyboard's definition (QMRegisterBrowserInterface calls it).
//
// Threads: main thread only. Ownership: plain. Failure: none.
#pragma once

#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/text/url.h"
#include "platform/ui/storyboard.h"

inline constexpr const char* kQMFileUploadNavIdentifier = "QMFileUploadNav";

void QMAddFileUploadScenes(platform::Storyboard::Definition& definition);

class QMFileUploadViewController : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName() { return "QMFile"; }
  static std::optional<std::string> navStoryboardIdentifier() { return kQMFileUploadNavIdentifier; }

  const std::optional<platform::URL>& fileURL() const { return fileURL_; }
  void setFileURL(const platform::URL& url);

 private:
  std::optional<platform::URL> fileURL_;
};
