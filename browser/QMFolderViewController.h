// QMFolderViewController: the folder browser, the application's main
// screen: one folder of the user's drive (`currentFile`, `currentPath`, set
// before the view loads; "/" is the root), its entries one row each
// (QMFolderCell.h), loaded page by page from the file service, with a pull
// header (TavoRefreshTableHeaderView.h) and a search bar over the list.
//
// Listing. Every request carries a load state that decides its indicator:
// 0 first load (the base screen's loading view "正在读取..."), 1 next page
// (the paging footer's spinner), 2 refresh (the pull header, ended on the
// next main-loop pass). The first page (0, 50) is asked when the view loads;
// a row within kQMFolderNextPageDistance of the loaded total asks the next
// range (offset = loaded offset + loaded limit, 50) unless the listing has
// all its pages or a request is in flight (`isFetching`). An appended page
// inserts exactly the rows it added (none for an empty last page); a page
// that does not continue the listing shows "服务器异常，加载失败" in the
// footer. A reload (the pull, (0, 50); the folder-updated notification for
// this path, the whole loaded range) drops the service's cached listing
// first and replaces the listing. A stale cache (QMFileListErrorDomain
// −1000) reloads the loaded range silently on the next pass. Other failures
// keep what shows and say, by load state and network
// (`CommonUtil::isConnected`): state 0 the HUD "服务器无响应，加载失败"
// (nothing offline), state 1 the footer "服务器无响应，加载失败" or
// "网络异常，请稍后再试", state 2 the HUD "服务器无响应，加载失败" or
// "网络异常，请稍后再试". After every answer an empty listing shows the
// empty view ("哎呦，您还没有上传文件呀~", offline "没有网络连接", picture
// "icon_file_empty") over the list. A pull offline shows "网络不可用哦~" and
// ends the header 1 s later; a pull while a request is in flight sends
// nothing and ends the header when that request has answered.
//
// Taps: a folder pushes a browser of the path joined with its name; an
// entry not uploaded opens nothing; an image (by its name) opens the photo
// viewer (PXPhotoViewController.h) at its index among the rows shown; any
// other file the preview (browser/preview/QMLoadingViewController.h). The
// row is deselected either way.
//
// Search (outside batch mode): typing asks the web search of the folder
// (offset 0, limit 100, mode 0, scope 21) kQMFolderSearchDelay after the
// last change, cancelling the earlier pending one; an answer for other
// keywords than the current text is dropped; while it runs the search list
// shows only the "LoadingCell" row ("正在搜索..."). Without network nothing
// is asked and the search list's labels read "无网络" (also when a search is
// committed offline: its loading row ends). In batch mode the loaded
// entries whose names contain the text in any case are listed, nothing is
// sent. Result titles colour the match.
//
// Titles: at "/" the localised "myplimbo" and the side-menu button (while
// the navigation stack holds at most two screens), elsewhere the folder's
// name and the back button. Observers (from loading until destruction):
// QMFileServiceFolderUpdatedNotification for this path reloads;
// QMDownloadTasksChangedNotification re-renders the marks of the visible
// rows. The folder's download tasks are kept in the file service's
// extra-info cache while the screen lives. When it loads, the screen asks
// the print module to offer the print orders still to be handled.
//
// Made from the storyboard "QMFile" (scene "QMFolderViewController"), which
// also holds the directory chooser's and the upload screen's navigation
// scenes; the storyboard "FileTransfer" holds the transfer list's
// navigation scene "kFileTransferNav" (a QMFolderNav whose screen is the
// transfer list, PXFileTransferViewController.h). All are registered by
// `QMRegisterBrowserInterface`, with the preview's storyboard and the
// resources folder "browser". Batch mode, the operation overlay ("更多"
// button "icon_navbar_more"), the row actions and the uploads are not built
// yet: their entry points do nothing.
//
// Threads: main thread only. Ownership: the screen owns its lists, header,
// footer, empty view and search display; the file service's completions,
// the delayed calls and the observers hold it weakly.
// Failure: listing and search failures are shown as above, never thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/View/QMLoadingView.h"
#include "app/ViewController/QMBaseViewController.h"
#include "browser/PXPhotoViewController.h"
#include "browser/TavoRefreshTableHeaderView.h"
#include "platform/core/notification_center.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/search_display_controller.h"
#include "platform/ui/table_view.h"
#include "service/XRFramework/APIClient/XRAPIResponse.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"
#include "transfer/Services/QMFileService/QMFile.h"

inline constexpr const char* kQMFileStoryboardName = "QMFile";
inline constexpr const char* kQMFileTransferStoryboardName = "FileTransfer";
inline constexpr const char* kQMFileTransferNavIdentifier = "kFileTransferNav";
inline constexpr const char* kQMFileTransferTitle = "传输列表";
inline constexpr const char* kQMFolderLoadingCellIdentifier = "LoadingCell";
inline constexpr std::uint64_t kQMFolderNextPageDistance = 10;
inline constexpr double kQMFolderSearchDelay = 0.2;
inline constexpr double kQMFolderNoNetworkLabelDelay = 0.01;
inline constexpr double kQMFolderOfflinePullEndDelay = 1.0;
inline constexpr std::uint64_t kQMFolderSearchLimit = 100;
inline constexpr std::uint64_t kQMFolderSearchMode = 0;
inline constexpr std::uint64_t kQMFolderSearchScope = 21;

inline constexpr const char* kQMFolderEmptyText = "哎呦，您还没有上传文件呀~";
inline constexpr const char* kQMFolderNoNetworkText = "没有网络连接";
inline constexpr const char* kQMFolderServerNoAnswerText = "服务器无响应，加载失败";
inline constexpr const char* kQMFolderServerFailedText = "服务器异常，加载失败";
inline constexpr const char* kQMFolderNetworkFailedText = "网络异常，请稍后再试";
inline constexpr const char* kQMFolderNetworkUnavailableText = "网络不可用哦~";
inline constexpr const char* kQMFolderSearchingText = "正在搜索...";
inline constexpr const char* kQMFolderSearchOfflineText = "无网络";
inline constexpr const char* kQMFolderSearchHereOnlyText = "仅搜索当前目录";

void QMRegisterBrowserInterface();

enum QMFolderLoadState : int { QMFolderLoadFirst = 0, QMFolderLoadNextPage = 1, QMFolderLoadRefresh = 2 };

class QMFolderViewController : public QMBaseViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate,
                               public TavoRefreshTableHeaderDelegate,
                               public platform::SearchDisplayDelegate,
                               public platform::SearchBarDelegate,
                               public PXPhotoViewControllerDelegate {
 public:
  static std::optional<std::string> storyboardName() { return kQMFileStoryboardName; }
  ~QMFolderViewController() override;

  const std::shared_ptr<QMFile>& currentFile() const { return currentFile_; }
  void setCurrentFile(std::shared_ptr<QMFile> file) { currentFile_ = std::move(file); }
  const std::string& currentPath() const { return currentPath_; }
  void setCurrentPath(std::string path) { currentPath_ = std::move(path); }

  // --- state read by tests and the main job ---
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<QMFetchResult>& fetchResult() const { return fetchResult_; }
  // The entries loaded so far.
  const std::vector<std::shared_ptr<QMFile>>& files() const { return fetchResult_->items(); }
  bool isFetching() const { return isFetching_; }
  // Whether a listing has answered (failed or not) since the view loaded.
  bool hasLoaded() const { return hasLoaded_; }
  bool reloading() const { return reloading_; }
  // The last failure's message as shown (HUD or footer), or "".
  const std::string& lastErrorMessage() const { return lastErrorMessage_; }
  const std::shared_ptr<TavoRefreshTableHeaderView>& refreshHeaderView() const { return refreshHeaderView_; }
  const std::shared_ptr<platform::View>& footerView() const { return footerView_; }
  const std::shared_ptr<platform::Label>& footerLabel() const { return footerLabel_; }
  const std::shared_ptr<QMEmptyView>& emptyView() const { return emptyView_; }
  const std::shared_ptr<platform::SearchBar>& searchBar() const { return searchBar_; }
  const std::shared_ptr<platform::SearchDisplayController>& searchDisplay() const { return searchDisplay_; }
  platform::TableView* searchTableView() const { return searchTableView_; }
  platform::TableView* currentTableView() const { return currentTableView_; }
  bool isSearchResult() const { return isSearchResult_; }
  bool isSearching() const { return searching_; }
  const std::optional<std::string>& searchString() const { return searchString_; }
  const std::vector<std::shared_ptr<QMFile>>& searchResults() const { return searchResults_; }
  bool showsSearchDoneButton() const { return showSearchDoneButton_; }
  // Search answers received, shown or dropped (diagnostics and tests).
  std::size_t searchAnswers() const { return searchAnswers_; }
  bool isBatchEditing() const { return batchEditing_; }
  // Batch mode itself comes with the batch actions; the local filter uses it.
  void setBatchEditing(bool editing) { batchEditing_ = editing; }

  // --- listing ---
  void loadFirstPage();
  void loadNextPageIfIndexPathReached(platform::IndexPath indexPath);
  void reloadPagesWithPullRefresh(bool pull);
  void showEmptyView();
  void hideEmptyView();
  void refreshTitle();

  // --- search ---
  void commitSearch();
  void searchInBatchEditingModeWithString(const std::string& text);
  void showSearchLoading();
  void hideSearchLoading();
  void setShowSearchDoneButton(bool shows);

  // --- view controller ---
  bool registersOwnObservers() const override { return true; }
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  // --- lists ---
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  void tableViewWillDisplayCell(platform::TableView& tableView, platform::TableViewCell& cell,
                                platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;

  // --- pull header ---
  void tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView& view) override;
  bool tavoRefreshTableHeaderDataSourceIsLoading(TavoRefreshTableHeaderView& view) override { return reloading_; }

  // --- search display and bar ---
  void searchDisplayControllerWillBeginSearch(platform::SearchDisplayController& controller) override;
  void searchDisplayControllerDidBeginSearch(platform::SearchDisplayController& controller) override;
  void searchDisplayControllerWillEndSearch(platform::SearchDisplayController& controller) override;
  void searchDisplayControllerDidEndSearch(platform::SearchDisplayController& controller) override;
  void willShowSearchResultsTableView(platform::SearchDisplayController& controller,
                                      platform::TableView& table) override;
  void willHideSearchResultsTableView(platform::SearchDisplayController& controller,
                                      platform::TableView& table) override;
  bool shouldReloadTableForSearchString(platform::SearchDisplayController& controller,
                                        const std::string& text) override;
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  void searchBarCancelButtonClicked(platform::SearchBar& bar) override;

 private:
  std::shared_ptr<QMFolderViewController> self();
  std::weak_ptr<QMFolderViewController> weakSelf();
  void setUpSearch();
  void setUpFooter();
  using PageCompletion = std::function<void(const std::shared_ptr<QMFetchResult>&)>;
  void loadPageInRange(QMFetchRange range, int loadState, PageCompletion completion);
  void pageAnswered(int loadState, const PageCompletion& completion, const XRAPIResponsePtr& response, bool success,
                    const platform::Value& data);
  void showIndicator(int loadState);
  void hideIndicator(int loadState);
  void showNetworkErrorWithLoadState(int loadState);
  void appendPage(const std::shared_ptr<QMFetchResult>& page);
  void replaceListing(const std::shared_ptr<QMFetchResult>& page);
  void showFooterView();
  void hideFooterView();
  void showFooterLoadView();
  void showFooterMessage(const std::string& message);
  void reloadTableViewDataSource();
  void doneLoadingTableViewData();
  void showErrorMessage(const std::string& message);
  void scheduleSearch();
  void showNoNetworkInSearchList();
  void actionPop();
  void folderUpdated(const platform::Notification& n);
  void downloadTasksChanged(const platform::Notification& n);
  // The entries of the list shown.
  const std::vector<std::shared_ptr<QMFile>>& entriesOf(const platform::TableView& tableView) const;

  std::shared_ptr<QMFile> currentFile_;
  std::string currentPath_ = "/";
  std::shared_ptr<QMFetchResult> fetchResult_ = QMFetchResult::beginResult();
  bool isFetching_ = false;
  bool hasLoaded_ = false;
  bool reloading_ = false;
  // A pull came while a request was in flight: the header ends with it.
  bool pullWaitsForFetch_ = false;
  // A stale cache answered a page: the loaded range is reloaded next pass.
  bool staleReloadPending_ = false;
  bool extraInfoRetained_ = false;
  std::string lastErrorMessage_;

  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<TavoRefreshTableHeaderView> refreshHeaderView_;
  std::shared_ptr<platform::View> footerView_;
  std::shared_ptr<platform::ActivityIndicatorView> footerLoadView_;
  std::shared_ptr<platform::Label> footerLabel_;
  std::shared_ptr<QMEmptyView> emptyView_;

  std::shared_ptr<platform::SearchBar> searchBar_;
  std::shared_ptr<platform::SearchDisplayController> searchDisplay_;
  platform::TableView* searchTableView_ = nullptr;
  platform::TableView* currentTableView_ = nullptr;
  // The search list's message label (the platform's "no results" label).
  std::shared_ptr<platform::Label> searchMessageLabel_;
  bool isSearchResult_ = false;
  bool searching_ = false;
  std::optional<std::string> searchString_;
  std::vector<std::shared_ptr<QMFile>> searchResults_;
  bool showSearchDoneButton_ = false;
  // Bumped to cancel the pending delayed searches.
  std::uint64_t searchGeneration_ = 0;
  std::size_t searchAnswers_ = 0;

  std::vector<std::shared_ptr<QMFile>> selects_;
  bool batchEditing_ = false;
  std::shared_ptr<QMFile> editFile_;
  std::optional<platform::IndexPath> editIndex_;
  bool isInputNewFolder_ = false;

  platform::Observation folderUpdated_;
  platform::Observation tasksChanged_;
};
