// QMChooseDirViewController: the directory chooser, as far as the photo
// backup settings open it until the browser builds it: a plain base screen
// titled "选择目录" that keeps its mode (`setMode`; 2 picks the photo backup
// folder). `initNavFromStoryboard` makes the navigation scene
// "QMChooseDirNav" of the storyboard "QMFile" (registered by
// `QMRegisterBrowserInterface`), a QMBaseNav whose top screen is a new
// chooser.
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"
#include "browser/QMFolderViewController.h"

inline constexpr const char* kQMChooseDirNavIdentifier = "QMChooseDirNav";
// The chooser's mode that picks the photo backup folder.
inline constexpr int kQMChooseDirModePhotoBackup = 2;

class QMChooseDirViewController : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMFileStoryboardName); }
  static std::optional<std::string> navStoryboardIdentifier() { return std::string(kQMChooseDirNavIdentifier); }

  QMChooseDirViewController() { setTitle("选择目录"); }
  int mode() const { return mode_; }
  void setMode(int mode) { mode_ = mode; }

 private:
  int mode_ = 0;
};
