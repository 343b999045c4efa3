// QMChooseDirViewController: the modal directory chooser. A person walks
// the drive's folder tree (folders only) and picks the folder shown as the
// target of a copy (mode 0), a move (mode 1) or the photo backup folder
// (mode 2; any other mode acts as 2). Made from the storyboard
// "QMChooseDirStoryboard": `initNavFromStoryboard` gives the navigation
// scene "ChooseDirNav" whose top screen is a new chooser; callers set
// `mode` and, for copy and move, `operateFiles` and `delegate`.
//
// Showing a folder (each time the screen appears and after every change of
// folder): at "/" the title "我的云舟" and no left button, elsewhere the
// folder's name and "上一级". The first page (0, 50) is asked in load state
// 0 and its folders kept; a row within 10 of the loaded total asks the next
// range (state 1) until a page holds fewer folders than the page size, so
// paging stops at the first page that holds a file. A stale cache
// (QMFileListErrorDomain −1000) reloads the loaded range on the next pass
// (state 2). Failures: state 0 and 2 the overlay error
// "服务器无响应，加载失败" (state 2 offline "网络异常，请稍后再试"), state 1
// the footer's "服务器无响应，加载失败" or "网络异常，请稍后再试"; a page
// that does not continue the listing "服务器异常，加载失败". After every
// answer an empty listing shows the empty view "没有子目录" (offline
// "没有网络连接"). A folder-updated notification of the folder shown shows
// it again. "新建文件夹" opens the name input in mode 0 for the folder
// shown; the new folder opens at once when the input is gone.
//
// The action button ("复制到当前目录", "移动到当前目录", "选择当前目录"):
//   copy: "正在复制..."; success "复制成功", the chooser goes and 0.2 s
//     later the delegate hears `copySuccess`; failure "复制失败", it stays.
//   move: the first entry inside a shared folder asks first
//     ("move_shared_file_alert", "move_shared_sub_directory_alert"), as
//     does a shared folder moved into a shared folder or a folder inside
//     one ("move_shared_directory_to_shared_directory_alert"); confirmed,
//     or without a question, "正在移动...": a plain move ("移动成功" and
//     `moveSuccess` 0.2 s later; failure the server's mapped message or
//     "移动失败"), and for the shared folder a copy followed by the delete
//     of the original. That move reports "移动成功" and `copySuccess` only
//     once the delete succeeded; a failed copy shows "移动失败" and deletes
//     nothing; a failed delete shows kQMChooseDirCopyKeptText (the copy
//     stays in the folder shown, the original where it was), the delegate
//     still hears `copySuccess` and the chooser goes.
//   backup folder: "正在设置照片备份目录"; the photo service's
//     `setBackupPath` on a global queue; back on the main queue the
//     signed-in user's backup manager takes the folder ("设置目录成功") or
//     keeps its own ("设置目录失败"); the chooser goes 0.8 s after the answer.
//
// Threads: main thread only, but for the photo-service call of mode 2.
// Ownership: the screen owns its list, footer and empty view; the delegate
// is held weakly; completions, delayed calls and observers hold the screen
// weakly. Failure: listing and operation failures are shown as above.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/View/QMLoadingView.h"
#include "app/ViewController/QMBaseViewController.h"
#include "browser/QMInputViewController.h"
#include "platform/core/notification_center.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "service/XRFramework/APIClient/XRAPIResponse.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"
#include "transfer/Services/QMFileService/QMFile.h"

inline constexpr const char* kQMChooseDirStoryboardName = "QMChooseDirStoryboard";
inline constexpr const char* kQMChooseDirNavIdentifier = "ChooseDirNav";
inline constexpr const char* kQMChooseDirCellIdentifier = "QMChooseDirCell";
inline constexpr int kQMChooseDirModeCopy = 0;
inline constexpr int kQMChooseDirModeMove = 1;
// The chooser's mode that picks the photo backup folder.
inline constexpr int kQMChooseDirModePhotoBackup = 2;
inline constexpr std::int64_t kQMChooseDirCreateButtonTag = 20;
inline constexpr std::int64_t kQMChooseDirActionButtonTag = 21;
inline constexpr long kQMChooseDirSharedAlertTag = 1000;
inline constexpr double kQMChooseDirDelegateDelay = 0.2;
inline constexpr double kQMChooseDirRowHeight = 62;
inline constexpr const char* kQMChooseDirRootTitle = "我的云舟";
inline constexpr const char* kQMChooseDirEmptyText = "没有子目录";
inline constexpr const char* kQMChooseDirCopyKeptText = "移动未完成：已复制到当前目录，原位置的文件未能删除";

class QMChooseDirDelegate {
 public:
  virtual ~QMChooseDirDelegate() = default;
  virtual void moveSuccess(const std::string& path) = 0;
  virtual void copySuccess(const std::string& path) = 0;
};

class QMChooseDirCell : public platform::TableViewCell {
 public:
  explicit QMChooseDirCell(std::string reuseIdentifier = kQMChooseDirCellIdentifier);
  platform::ImageView& thumbnil() const { return *thumbnil_; }
  platform::Label& title() const { return *title_; }

 private:
  std::shared_ptr<platform::ImageView> thumbnil_;
  std::shared_ptr<platform::Label> title_;
};

class QMChooseDirViewController : public QMBaseViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate,
                                  public platform::AlertViewDelegate,
                                  public QMInputVCDelegate {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMChooseDirStoryboardName); }
  static std::optional<std::string> navStoryboardIdentifier() { return std::string(kQMChooseDirNavIdentifier); }

  QMChooseDirViewController();
  ~QMChooseDirViewController() override;

  int mode() const { return mode_; }
  void setMode(int mode) { mode_ = mode; }
  const std::vector<std::shared_ptr<QMFile>>& operateFiles() const { return operateFiles_; }
  void setOperateFiles(std::vector<std::shared_ptr<QMFile>> files) { operateFiles_ = std::move(files); }
  std::shared_ptr<QMChooseDirDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QMChooseDirDelegate> delegate) { delegate_ = std::move(delegate); }

  // --- state read by tests ---
  const std::string& currentPath() const { return currentPath_; }
  const std::string& currentFileName() const { return currentFileName_; }
  const std::shared_ptr<QMFetchResult>& fetchResult() const { return fetchResult_; }
  bool isFetching() const { return isFetching_; }
  // Whether a listing has answered since the folder shown was opened.
  bool hasLoaded() const { return hasLoaded_; }
  const std::string& fromPath() const { return fromPath_; }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<platform::View>& editView() const { return editView_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<platform::Label>& footerLabel() const { return footerLabel_; }
  const std::shared_ptr<QMEmptyView>& emptyView() const { return emptyView_; }

  // --- actions ---
  void createClicked();
  void moveClicked();
  void actionUpper();
  void refreshDirList();
  void loadNextPageIfIndexPathReached(platform::IndexPath indexPath);

  // --- view controller ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

  // --- list ---
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  void tableViewWillDisplayCell(platform::TableView& tableView, platform::TableViewCell& cell,
                                platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

  // --- alert and input ---
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  void inputFinish(const std::string& name) override;
  void inputCancel() override {}

 private:
  std::weak_ptr<QMChooseDirViewController> weakSelf();
  using PageCompletion = std::function<void(const std::shared_ptr<QMFetchResult>&)>;
  void loadPageInRange(QMFetchRange range, int loadState, PageCompletion completion);
  void pageAnswered(std::uint64_t generation, int loadState, const PageCompletion& completion,
                    const XRAPIResponsePtr& response, bool success, const platform::Value& data);
  void reloadLoadedRange();
  void appendPage(const std::shared_ptr<QMFetchResult>& page);
  void replaceListing(const std::shared_ptr<QMFetchResult>& page);
  void showFooterView();
  void hideFooterView();
  void showFooterMessage(const std::string& message);
  void showEmptyView();
  void hideEmptyView();
  void folderUpdated(const platform::Notification& n);
  void confirmMove(const std::string& key);
  void moveFiles();
  void moveSharedFiles();
  void copyFiles();
  void setBackupFolder();
  void backupFolderAnswered(bool success);
  // The chooser goes; `told` (when set) runs 0.2 s later.
  void finish(std::function<void(QMChooseDirDelegate&)> told);

  int mode_ = kQMChooseDirModeCopy;
  std::vector<std::shared_ptr<QMFile>> operateFiles_;
  std::weak_ptr<QMChooseDirDelegate> delegate_;
  std::string currentPath_ = "/";
  std::string currentFileName_;
  std::shared_ptr<QMFetchResult> fetchResult_ = QMFetchResult::beginResult();
  bool isFetching_ = false;
  bool hasLoaded_ = false;
  // Bumped at each change of folder: answers for an earlier folder are dropped.
  std::uint64_t generation_ = 0;
  std::string fromPath_;

  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::View> editView_;
  std::shared_ptr<platform::View> footerView_;
  std::shared_ptr<platform::ActivityIndicatorView> footerLoadView_;
  std::shared_ptr<platform::Label> footerLabel_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<QMEmptyView> emptyView_;
  platform::Observation folderUpdated_;
};

// Registers the storyboard "QMChooseDirStoryboard" (called by the browser's
// registering call).
void QMRegisterChooseDirStoryboard();
