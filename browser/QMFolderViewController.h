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
// The search bar keeps its place under the navigation bar while a search
// runs (the navigation bar stays shown): the results list lies right below
// it.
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
// also holds the directory chooser's navigation scene; the storyboard "FileTransfer" holds the transfer list's
// navigation scene "kFileTransferNav" (a QMFolderNav whose screen is the
// transfer list, PXFileTransferViewController.h). All are registered by
// `QMRegisterBrowserInterface`, with the preview's storyboard and the
// resources folder "browser".
//
// The "more" button ("icon_navbar_more") lays the operation overlay
// (QMFileOperationView.h) over the screen, or takes it away when shown
// (`operationView` is the overlay while shown, none once it went, also when
// it closed itself on a tap beside its buttons); a turn of the screen lays
// its buttons out again. "新建文件夹" opens the name input
// (QMInputViewController.h) for this folder and reloads once it reports
// the new folder; "选择文件" enters batch mode; "上传" asks "上传照片" or
// "上传视频" (sheet tag 4, offline "网络不可用哦~") and presents the
// multi-picker (LumoImagePickerController.h) on the next pass; of the
// assets picked, those whose upload name (CommonUtil::fileNameFromAsset) is
// the name of a loaded entry are dropped, the others go to the transfer
// facade's `uploadAssets` into this folder; once the picker is dismissed
// the HUD says "上传任务已添加", or "已上传的照片不会重复上传" when nothing
// was left. The new rows come with the folder-updated notification when the
// engine commits them.
//
// Batch mode (`popEdit` ... `cancel`): "全选" / "全不选" and "取消" in the
// bar, both lists in editing mode, the toolbar of the nib
// "QMCustomViewForFolder" (copy, move, delete; titled "%@(%i)" with the
// count of the selection when it is above 0; copy and move enabled while
// every selected entry is uploaded, delete while anything is selected;
// disabled titles "#BFBFBF") slid up from the bottom, and a 44-point footer
// under the lists. A row tap toggles its entry in `selects`. While a search
// runs in batch mode the toolbar stays in front of the search list.
//
// Row actions: the swipe buttons "更多" (index 0, #C6C6CB) and delete
// (index 1), each kQMFolderSwipeButtonWidth wide; the
// more sheets (tag 0 a folder: "communize", "rename", "move", "copy"; tag 1
// a file: "share", "download" or "cancel_download", "rename", "move",
// "copy"), the delete confirmation (tag 2, its title by the shared type of
// the selection), kept as the application's `actionSheet`
// (QMApplicationShell). Share goes through QMSharingModule (`shareObject`
// for a file, `shareFolder` for a folder), rename through the name input
// (mode 1), move and copy through the directory chooser
// (QMChooseDirViewController.h), whose answers reload every browser on the
// navigation stack (a move also removes the moved rows at once). Delete
// sends the selection to the file service ("正在删除...", "删除成功",
// "删除失败"); the rows removed are always those of the entries found, by
// path, in the listing and in the search results, so the lists' row counts
// stay in step with their entries. The photo viewer's delete report
// removes its photo's row in the same way. Usage events 3028 to 3041 are
// recorded as the actions run.
//
// `showAlertViewWithMessage` shows an alert without title with the message
// and the one button "确定" (kQMFolderAlertButtonTitle); no message, no
// alert.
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
#include "browser/LumoImagePickerController.h"
#include "browser/PXPhotoViewController.h"
#include "browser/QMChooseDirViewController.h"
#include "browser/QMFileOperationView.h"
#include "browser/QMInputViewController.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/button.h"
#include "platform/ui/swipeable_table_view_cell.h"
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
inline constexpr const char* kQMFolderBatchViewNibName = "QMCustomViewForFolder";
inline constexpr double kQMFolderBatchViewHeight = 50;
inline constexpr double kQMFolderBatchFooterHeight = 44;
inline constexpr double kQMFolderBatchViewDuration = 0.3;
inline constexpr double kQMFolderRemoveReloadDelay = 0.02;
inline constexpr double kQMFolderDeleteReloadDelay = 0.1;
inline constexpr std::int64_t kQMFolderBatchDividerTag = 20;
inline constexpr long kQMFolderSheetMoreFolder = 0;
inline constexpr long kQMFolderSheetMoreFile = 1;
inline constexpr long kQMFolderSheetDelete = 2;
inline constexpr long kQMFolderSheetUpload = 4;
inline constexpr const char* kQMFolderUploadAddedText = "上传任务已添加";
inline constexpr const char* kQMFolderUploadKnownText = "已上传的照片不会重复上传";
inline constexpr const char* kQMFolderAlertButtonTitle = "确定";
inline constexpr unsigned long kQMFolderEventPage = 3001;
// The width of each of a row's swipe buttons ("更多" and delete).
inline constexpr double kQMFolderSwipeButtonWidth = 70;

void QMRegisterBrowserInterface();
// Registers the batch toolbar's nib "QMCustomViewForFolder" (called by
// `QMRegisterBrowserInterface`).
void QMRegisterFolderBatchViewNib();

enum QMFolderLoadState : int { QMFolderLoadFirst = 0, QMFolderLoadNextPage = 1, QMFolderLoadRefresh = 2 };

class QMFolderCell;

class QMFolderViewController : public QMBaseViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate,
                               public TavoRefreshTableHeaderDelegate,
                               public platform::SearchDisplayDelegate,
                               public platform::SearchBarDelegate,
                               public PXPhotoViewControllerDelegate,
                               public QMChooseDirDelegate,
                               public QMInputVCDelegate,
                               public QMFileOperationViewDelegate,
                               public QMPopupViewDelegate,
                               public platform::ActionSheetDelegate,
                               public platform::SwipeableTableViewCellDelegate,
                               public LumoImagePickerControllerDelegate {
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
  void setBatchEditing(bool editing);
  const std::vector<std::shared_ptr<QMFile>>& selects() const { return selects_; }
  const std::shared_ptr<QMFile>& editFile() const { return editFile_; }
  const std::optional<platform::IndexPath>& editIndex() const { return editIndex_; }
  const std::shared_ptr<platform::View>& batchEditView() const { return batchEditView_; }
  platform::Button* batchCopyButton() const { return batchCopyButton_.lock().get(); }
  platform::Button* batchMoveButton() const { return batchMoveButton_.lock().get(); }
  platform::Button* batchRemoveButton() const { return batchRemoveButton_.lock().get(); }
  const std::shared_ptr<QMFileOperationView>& operationView() const { return operationView_; }
  // Sets the toolbar's outlets (the nib "QMCustomViewForFolder" calls it).
  void setBatchButtons(const std::shared_ptr<platform::Button>& copy, const std::shared_ptr<platform::Button>& move,
                       const std::shared_ptr<platform::Button>& remove);

  // --- the operation overlay and the name input ---
  void actionPop();
  void popUpload() override;
  void popNew() override;
  void popEdit() override;
  void operationUploadFile() override { popUpload(); }
  void operationCreateNewFolder() override { popNew(); }
  void operationSelectFiles() override { popEdit(); }
  // The overlay closed itself (a tap beside its buttons): it is forgotten.
  void operationViewDissmissed() override;
  void showMoreView();
  // Removes the overlay, if shown, and forgets it.
  void hideMoreView();
  void presentInputViewControllerWithMode(int mode);
  void inputFinish(const std::string& name) override;
  void inputCancel() override;
  // The names of the loaded entries, in listing order.
  std::vector<std::string> getExistNames() const;
  void lumoImagePickerController(LumoImagePickerController& picker,
                                 const std::vector<std::shared_ptr<platform::ALAsset>>& info) override;
  void lumoImagePickerControllerDidCancel(LumoImagePickerController& picker) override;

  // --- batch mode ---
  void cancel();
  void selectAll();
  void unselectAll();
  void updateToolbarButtonsStatus();
  void showSelectNumberWithCount(std::size_t count);
  void changeBarButton();
  void showBatchView();
  void hideBatchView();
  void batchCopyClicked();
  void batchMoveClicked();
  void batchDeleteClicked();
  // The rows (section 0) of the selected entries in the list shown.
  std::vector<platform::IndexPath> getSelectIndexes() const;
  QMFolderCell* currentEditingCell() const;

  // --- row actions ---
  void tapMoreButtonOnCell(QMFolderCell& cell);
  void tapDeleteButtonOnCell(QMFolderCell& cell);
  void share();
  void rename();
  void moveInActionSheet();
  void copyInActionSheet();
  void moveInBatch();
  void copyInBatch();
  void moveFolder();
  void copyFolder();
  void willDeleteSelectedFiles();
  void deleteSelectedFiles();
  void processDeleteFilesResult(bool success);
  void downloadFileAction();
  void cancelOrDeleteDownloadFileAction();
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, long buttonIndex) override;
  void didTriggerRightUtilityButtonWithIndex(platform::SwipeableTableViewCell& cell, std::size_t index) override;
  void moveSuccess(const std::string& path) override;
  void copySuccess(const std::string& path) override;
  void photoViewController(PXPhotoViewController& viewer, bool deleted) override;

  // --- listing ---
  void loadFirstPage();
  void loadNextPageIfIndexPathReached(platform::IndexPath indexPath);
  void reloadPagesWithPullRefresh(bool pull);
  void showEmptyView();
  void hideEmptyView();
  void refreshTitle();
  // An alert without title with `message` and the one button "确定"; nothing
  // when there is no message.
  void showAlertViewWithMessage(const std::optional<std::string>& message);

  // --- search ---
  void commitSearch();
  void searchInBatchEditingModeWithString(const std::string& text);
  void showSearchLoading();
  void hideSearchLoading();
  void setShowSearchDoneButton(bool shows);

  // --- view controller ---
  bool registersOwnObservers() const override { return true; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  // The overlay, if shown, lays its buttons out for the turned screen.
  void didRotateFromInterfaceOrientation(platform::InterfaceOrientation from) override;

  // --- lists ---
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForFooterInSection(platform::TableView& tableView,
                                                          std::int64_t section) override;
  std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& tableView,
                                                                  std::int64_t section) override;
  platform::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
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
  void didShowSearchResultsTableView(platform::SearchDisplayController& controller,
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
  // The batch toolbar, if shown, in front of the screen's other views.
  void bringBatchViewToFront();
  void showNoNetworkInSearchList();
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
  // The folder changed while a request was out: listed again once it ends.
  bool updateWaitsForFetch_ = false;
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

  // Batch mode and row actions.
  void configureRowCell(QMFolderCell& cell, const QMFile& file);
  void toggleSelectionAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath);
  bool isSelected(const QMFile& file) const;
  void showSheet(const std::shared_ptr<platform::ActionSheet>& sheet);
  void presentChooserWithMode(int mode);
  // Removes the entries (by path) from the search results and the listing,
  // deleting exactly the rows they held; answers whether any row of the
  // main list went.
  bool removeEntries(const std::vector<std::shared_ptr<QMFile>>& files);
  void markShouldRefreshInNavStack();
  void presentPickerForVideos(bool videos);

  std::vector<std::shared_ptr<QMFile>> selects_;
  bool batchEditing_ = false;
  std::shared_ptr<QMFile> editFile_;
  std::optional<platform::IndexPath> editIndex_;
  bool isInputNewFolder_ = false;
  std::optional<std::string> folderNameAfterCreated_;
  std::shared_ptr<QMFileOperationView> operationView_;
  std::shared_ptr<platform::View> batchEditView_;
  std::weak_ptr<platform::Button> batchCopyButton_;
  std::weak_ptr<platform::Button> batchMoveButton_;
  std::weak_ptr<platform::Button> batchRemoveButton_;

  platform::Observation folderUpdated_;
  platform::Observation tasksChanged_;
};
