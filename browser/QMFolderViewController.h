// QMFolderViewController: the folder browser as far as the side menu uses it
// until the browser is built: a base screen titled with its folder's path
// that lists the folder's entries, one row per entry showing its name, in
// the order the file service answers them.
//
// The folder is chosen before the screen is shown (`setCurrentFile`,
// `setCurrentPath`; the path "/" is the root). Each appearance asks
// `QMFileService::fetchFilesWithPath` for the first page; the answer (the
// cached page, or the server's) replaces the rows, and a fresher page of the
// same folder, posted as QMFileServiceFolderUpdatedNotification, replaces
// them again. The screen keeps its own observer (`registersOwnObservers`).
// A failed listing leaves the rows as they were. While its listing request
// is out the screen is fetching (`isFetching`); once the first answer came,
// failed or not, it has loaded (`hasLoaded`). After every answer and every
// fresher page, a folder without entries shows the empty view (qm_showEmptyView,
// picture "icon_file_empty") on the list: "哎呦，您还没有上传文件呀~" while
// the network is reachable, "没有网络连接" when not; entries take it away.
// A tapped file that is no photo (nor a placeholder of an upload) opens in
// the preview (browser/preview/QMLoadingViewController.h); folders and
// photos do nothing yet.
//
// Made from the storyboard "QMFileStoryboard" (scene
// "QMFolderViewController"); the storyboard "FileTransfer" holds the
// transfer list's navigation scene "kFileTransferNav" (a QMFolderNav whose
// screen is a plain base screen titled "传输列表"). Both are registered by
// `QMRegisterBrowserInterface`, with the upload screen's navigation scene
// (QMFileUploadViewController.h), the preview's storyboard
// "QMLoadingStoryboard" and the resources folder "browser".
//
// Threads: main thread only. Ownership: the screen owns its rows; the
// listing's completion and the observer hold it weakly.
// Failure: none of its own (see above).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/table_view.h"
#include "transfer/Services/QMFileService/QMFile.h"

inline constexpr const char* kQMFileStoryboardName = "QMFileStoryboard";
inline constexpr const char* kQMFileTransferStoryboardName = "FileTransfer";
inline constexpr const char* kQMFileTransferNavIdentifier = "kFileTransferNav";
inline constexpr const char* kQMFileTransferTitle = "传输列表";

void QMRegisterBrowserInterface();

class QMFolderViewController : public QMBaseViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
 public:
  static std::optional<std::string> storyboardName() { return kQMFileStoryboardName; }

  const std::shared_ptr<QMFile>& currentFile() const { return currentFile_; }
  void setCurrentFile(std::shared_ptr<QMFile> file) { currentFile_ = std::move(file); }
  const std::string& currentPath() const { return currentPath_; }
  void setCurrentPath(std::string path);
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::vector<std::shared_ptr<QMFile>>& files() const { return files_; }
  bool isFetching() const { return fetching_; }
  bool hasLoaded() const { return loaded_; }

  bool registersOwnObservers() const override { return true; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  // A file that is no photo opens in the preview.
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

 private:
  void showFiles(const platform::Value& data);
  void updateEmptyView();

  std::shared_ptr<QMFile> currentFile_;
  std::string currentPath_ = "/";
  std::shared_ptr<platform::TableView> tableView_;
  std::vector<std::shared_ptr<QMFile>> files_;
  bool fetching_ = false;
  bool loaded_ = false;
  platform::Observation folderUpdated_;
};
