/*
 * Shows one remote folder as a table that fills page by page, with pull-to-refresh, a footer that
 * shows next-page loading or errors, an empty view, and a search list. In batch editing the search
 * list filters the entries already loaded; otherwise it asks the file service. Every listing
 * request goes through loadPageInRange to the file service and comes back in pageAnswered. From
 * there a completion either replaces the listing or appends a page to fetchResult_, which backs
 * the main table. The flags isFetching_, staleReloadPending_, pullWaitsForFetch_ and
 * updateWaitsForFetch_ keep a single listing request out at a time and replay pulls or folder
 * updates that came during it. Search text is delayed and checked against searchGeneration_, so
 * only the last text typed is searched. The file also registers the browser storyboards and nibs.
 */
#include "browser/QMFolderViewController.h"

#include <algorithm>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/ViewUtil.h"
#include "browser/PXFileTransferViewController.h"
#include "browser/QMChooseDirViewController.h"
#include "browser/QMFileOperationView.h"
#include "browser/QMFileUploadViewController.h"
#include "browser/QMInputViewController.h"
#include "browser/QMFolderCell.h"
#include "browser/preview/QMCXBars.h"
#include "browser/preview/QMLoadingViewController.h"
#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMFileService/QMSearchFileResult.h"

using namespace platform;

namespace {

// The pull header sits this far above the table's content (its origin y is the negative of this),
// so it stays out of sight until the list is pulled down.
constexpr double kPullHeaderHeight = 200;
// The footer's open height; hideFooterView collapses it to 0 instead of removing it.
constexpr double kFooterHeight = 44;

// Examples: "/" and "a" give "/a"; "/docs" and "a" give "/docs/a"; an empty folder and "a" give
// "a".
std::string joinedPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

// Each scene factory builds a new controller per request. The transfers storyboard's initial scene
// wraps a PXFileTransferViewController in a QMFolderNav.
void QMRegisterBrowserInterface() {
  Storyboard::Definition files;
  files.scenes["QMFolderViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMFolderViewController>(); }, {}};
  Storyboard::registerStoryboard(kQMFileStoryboardName, std::move(files));
  QMRegisterChooseDirStoryboard();
  QMRegisterFileUploadStoryboard();
  QMRegisterInputStoryboard();
  QMRegisterPopupViewNib();
  QMRegisterFolderBatchViewNib();

  Storyboard::Definition transfers;
  transfers.initialScene = kQMFileTransferNavIdentifier;
  transfers.scenes[kQMFileTransferNavIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<QMFolderNav>(std::make_shared<PXFileTransferViewController>()); }, {}};
  Storyboard::registerStoryboard(kQMFileTransferStoryboardName, std::move(transfers));

  QMRegisterLoadingStoryboard();
  QMRegisterCXBarNibs();
  Resources::registerFolder("browser");
}

// Clearing the tables' data source and delegate stops callbacks into a controller being destroyed.
// The extra info is released only if viewDidLoad fetched it, so each fetch for currentPath_ gets
// exactly one release.
QMFolderViewController::~QMFolderViewController() {
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
  if (searchTableView_) {
    searchTableView_->setDataSource({});
    searchTableView_->setDelegate({});
  }
  unRegisterObservers();
  if (extraInfoRetained_) QMFileService::sharedService()->releaseExtraInfoFromCacheWithParentPath(currentPath_);
}

std::shared_ptr<QMFolderViewController> QMFolderViewController::self() {
  // shared_from_this requires this controller to be owned by a std::shared_ptr; otherwise it
  // throws std::bad_weak_ptr.
  return std::static_pointer_cast<QMFolderViewController>(shared_from_this());
}

std::weak_ptr<QMFolderViewController> QMFolderViewController::weakSelf() { return self(); }

// --- set-up ---

void QMFolderViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  setPageName("fileList");
  view()->setBackgroundColor(colorWithHexString("F8F8F8"));

  tableView_ = std::make_shared<TableView>(view()->bounds());
  tableView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  tableView_->setSeparatorColor(colorWithHexValue(0xDFDFDD));
  auto clear = std::make_shared<View>();
  clear->setBackgroundColor(Color::clearColor());
  tableView_->setBackgroundView(clear);
  tableView_->setBackgroundColor(Color::clearColor());
  tableView_->setSeparatorInset({});
  tableView_->setRowHeight(kQMFolderCellHeight);
  tableView_->setAlwaysBounceVertical(true);
  tableView_->registerClassForCellReuseIdentifier(
      [](const std::string& identifier) { return QMFolderCell::prototype(identifier); }, kQMFolderCellIdentifier);
  // The tables and the header hold the controller only through weak pointers, so they do not keep
  // it alive.
  auto me = self();
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(me));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(me));
  view()->addSubview(tableView_);

  // Starts the per-load state empty, in case the view is loaded again.
  selects_.clear();
  searchResults_.clear();
  editIndex_.reset();
  isInputNewFolder_ = false;

  setUpSearch();
  // Download-status refreshes go to whichever table is current; the search callbacks switch this
  // to the results table and back.
  currentTableView_ = tableView_.get();

  refreshHeaderView_ = std::make_shared<TavoRefreshTableHeaderView>(
      Rect::make(0, -kPullHeaderHeight, Screen::main().bounds().size.width, kPullHeaderHeight));
  refreshHeaderView_->setDelegate(std::weak_ptr<TavoRefreshTableHeaderDelegate>(me));
  tableView_->addSubview(refreshHeaderView_);

  refreshTitle();
  // The bar button and observers are bound weakly; a closed screen makes them do nothing.
  std::weak_ptr<QMFolderViewController> weak = me;
  navigationItem().setRightBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_more", ControlAction{"actionPop", bindWeak(weak, &QMFolderViewController::actionPop)}));

  auto& center = NotificationCenter::defaultCenter();
  // Both observers deliver on the main queue. The tokens are kept so unRegisterObservers can
  // remove them in the destructor.
  folderUpdated_ = center.addObserver(QMFileServiceFolderUpdatedNotification, nullptr, DispatchQueue::mainQueue(),
                                      bindWeak(weak, &QMFolderViewController::folderUpdated));
  tasksChanged_ = center.addObserver(QMDownloadTasksChangedNotification, nullptr, DispatchQueue::mainQueue(),
                                     bindWeak(weak, &QMFolderViewController::downloadTasksChanged));
  setUpFooter();
  // setUpFooter leaves the footer 44 high. Hiding it here collapses it to 0 and installs it,
  // because the table has no footer yet.
  hideFooterView();

  // currentPath_ must already be set here; tableViewDidSelectRowAtIndexPath sets it before the
  // push. The flag pairs this fetch with the release in the destructor.
  QMFileService::sharedService()->fetchExtraInfoToCacheWithParentPath(currentPath_);
  extraInfoRetained_ = true;
  loadFirstPage();

  if (auto print = QMPrintModule::shared()) print->cancelFailedPayedOrderInCache();
}

void QMFolderViewController::setUpSearch() {
  const double width = Screen::main().bounds().size.width;
  // The search bar becomes the main table's header, so it scrolls with the list.
  searchBar_ = std::make_shared<SearchBar>(Rect::make(0, 0, width, 44));
  searchBar_->setBackgroundImage(ViewUtil::resizeableImage(imageNamed("myplimbo_search_bg"), EdgeInsets{3, 22, 3, 22}));
  searchBar_->setSearchFieldBackgroundImage(imageNamed("icon_search_field_bg"));
  searchBar_->setBackgroundColor(colorWithHexString("F8F8F8"));
  searchBar_->setPlaceholder("搜索");
  auto me = self();
  searchBar_->setDelegate(std::weak_ptr<SearchBarDelegate>(me));
  tableView_->setTableHeaderView(searchBar_);

  searchDisplay_ = SearchDisplayController::create(searchBar_, std::weak_ptr<ViewController>(me));
  searchDisplay_->setDelegate(std::weak_ptr<SearchDisplayDelegate>(me));
  searchDisplay_->setSearchResultsDataSource(std::weak_ptr<TableViewDataSource>(me));
  searchDisplay_->setSearchResultsDelegate(std::weak_ptr<TableViewDelegate>(me));
  // The results table belongs to searchDisplay_ and is kept as a raw pointer. Table callbacks tell
  // the two lists apart by comparing addresses with it.
  searchTableView_ = &searchDisplay_->searchResultsTableView();
  searchTableView_->setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);
  searchTableView_->setBounces(false);
  searchTableView_->setTableFooterView(std::make_shared<View>());
  // Stays hidden until the offline message is shown; showSearchLoading hides it again.
  searchMessageLabel_ = std::make_shared<Label>(Rect::make(0, 60, width, 30));
  searchMessageLabel_->setTextAlignment(TextAlignment::Center);
  searchMessageLabel_->setHidden(true);
  searchTableView_->addSubview(searchMessageLabel_);
}

void QMFolderViewController::setUpFooter() {
  const double width = Screen::main().bounds().size.width;
  footerView_ = std::make_shared<View>(Rect::make(0, 0, width, kFooterHeight));
  // The spinner and the label share the footer; showFooterLoadView and showFooterMessage show only
  // one of them at a time.
  footerLoadView_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  footerLoadView_->setCenter({width / 2, kFooterHeight / 2});
  footerView_->addSubview(footerLoadView_);
  footerLabel_ = std::make_shared<Label>(Rect::make(0, 0, width, kFooterHeight));
  footerLabel_->setTextAlignment(TextAlignment::Center);
  footerLabel_->setFont(Font::systemFontOfSize(13));
  footerLabel_->setTextColor(colorWithHexString("999999"));
  footerView_->addSubview(footerLabel_);
}

void QMFolderViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  if (!tableView_) return;
  // The screen's edges are not extended under the navigation bar.
  Rect frame = view()->bounds();
  auto* navigation = navigationController();
  if (navigation && !navigation->isNavigationBarHidden()) {
    // Example: with a navigation bar ending at y 64 and bounds 667 high, the table gets y 64 and
    // height 603. The max keeps the height from going negative.
    const double top = navigation->navigationBar().frame().maxY();
    frame.origin.y = top;
    frame.size.height = std::max(0.0, frame.size.height - top);
  }
  tableView_->setFrame(frame);
  view()->layoutSubviews();
  // The pull header's frame is fixed only after the table has its new frame.
  fixPullRefreshFrame(*tableView_, *refreshHeaderView_);
}

void QMFolderViewController::showAlertViewWithMessage(const std::optional<std::string>& message) {
  // An absent message shows no alert at all.
  if (!message) return;
  AlertView::create("", *message, {}, std::string(kQMFolderAlertButtonTitle))->show();
}

void QMFolderViewController::refreshTitle() {
  auto* navigation = navigationController();
  const std::size_t screens = navigation ? navigation->viewControllers().size() : 1;
  // At the root path, a stack of at most two controllers gets the drawer menu button, and a deeper
  // stack gets a back button.
  if (currentPath_ == "/") {
    if (screens <= 2)
      addDrawerMenuButton(*this);
    else
      addBackButton(*this);
    setTitle(localizedString("myplimbo"));
    return;
  }
  addBackButton(*this);
  // Below the root, the title is the entry's own name when there is one, else the last component
  // of the path.
  setTitle(currentFile_ ? currentFile_->fileName : lastPathComponent(currentPath_));
}

// --- listing ---

void QMFolderViewController::showIndicator(int loadState) {
  // A refresh shows nothing here because the pull header shows its own progress.
  if (loadState == QMFolderLoadFirst)
    showLoadingView();
  else if (loadState == QMFolderLoadNextPage)
    showFooterLoadView();
}

void QMFolderViewController::hideIndicator(int loadState) {
  if (loadState == QMFolderLoadFirst) {
    hideLoadingView();
  } else if (loadState == QMFolderLoadNextPage) {
    hideFooterView();
  } else {
    DispatchQueue::main().async(bindWeak(weakSelf(), &QMFolderViewController::doneLoadingTableViewData));
  }
}

void QMFolderViewController::loadPageInRange(QMFetchRange range, int loadState, PageCompletion completion) {
  // Set before the request goes out and cleared at the end of pageAnswered. Other requests check
  // it and wait.
  isFetching_ = true;
  showIndicator(loadState);
  // The answer is bound weakly: if the screen is gone, the answer is dropped and the completion
  // never runs.
  QMFileService::sharedService()->fetchFilesWithPath(
      currentPath_, range,
      bindWeak(weakSelf(), [loadState, completion = std::move(completion)](
                               QMFolderViewController& screen, const XRAPIResponsePtr& response, bool success,
                               const Value& data) { screen.pageAnswered(loadState, completion, response, success, data); }));
}

void QMFolderViewController::pageAnswered(int loadState, const PageCompletion& completion,
                                          const XRAPIResponsePtr& response, bool success, const Value& data) {
  hasLoaded_ = true;
  // Success needs both the success flag and a QMFetchResult in data. A successful answer without a
  // page takes the error path.
  auto page = data.object<QMFetchResult>();
  const OptionalError error = response ? response->error : OptionalError();
  if (success && page) {
    lastErrorMessage_.clear();
    hideIndicator(loadState);
    completion(page);
  } else if (error && error->is(QMFileListErrorDomain, QMFileListLocalCacheIsDirtyError)) {
    hideIndicator(loadState);
    // No further page until the loaded range has come back fresh.
    staleReloadPending_ = true;
    DispatchQueue::main().async(bindWeak(weakSelf(), [](QMFolderViewController& screen) {
      screen.staleReloadPending_ = false;
      screen.reloadPagesWithPullRefresh(false);
    }));
  } else {
    // After a failure, the first load drops its loading view and a refresh ends its header. A
    // next-page failure keeps the footer open for the message that follows.
    if (loadState == QMFolderLoadFirst)
      hideLoadingView();
    else if (loadState == QMFolderLoadRefresh)
      hideIndicator(loadState);
    showNetworkErrorWithLoadState(loadState);
  }
  hideEmptyView();
  // Checked after the completion, so it sees the listing the completion may just have replaced.
  if (fetchResult_->isEmptyResult()) showEmptyView();
  isFetching_ = false;
  // A pull that came while this request was out ends with it.
  if (pullWaitsForFetch_) {
    pullWaitsForFetch_ = false;
    // If the answered request was itself a refresh, hideIndicator has already closed the header.
    // Otherwise the waiting pull's header is closed here without a reload of its own.
    if (loadState != QMFolderLoadRefresh)
      DispatchQueue::main().async(bindWeak(weakSelf(), &QMFolderViewController::doneLoadingTableViewData));
  }
  // A change of the folder that came while this request was out may be
  // missing from its answer: the folder is listed again.
  if (updateWaitsForFetch_) {
    updateWaitsForFetch_ = false;
    // Runs after isFetching_ was cleared, so this reload is not skipped.
    reloadPagesWithPullRefresh(false);
  }
}

void QMFolderViewController::showNetworkErrorWithLoadState(int loadState) {
  const bool connected = CommonUtil::isConnected();
  switch (loadState) {
    case QMFolderLoadFirst:
      // An offline first load shows no message here; only the server case is reported.
      if (connected) showErrorMessage(kQMFolderServerNoAnswerText);
      break;
    case QMFolderLoadNextPage:
      showFooterMessage(connected ? kQMFolderServerNoAnswerText : kQMFolderNetworkFailedText);
      break;
    default:
      showErrorMessage(connected ? kQMFolderServerNoAnswerText : kQMFolderNetworkFailedText);
  }
}

void QMFolderViewController::showErrorMessage(const std::string& message) {
  // Kept until a later page answer succeeds and clears it.
  lastErrorMessage_ = message;
  showErrorMsg(message);
}

void QMFolderViewController::loadFirstPage() {
  // The listing starts over from the begin result, and that result's next range asks the first
  // page.
  fetchResult_ = QMFetchResult::beginResult();
  loadPageInRange(fetchResult_->nextResultRange(), QMFolderLoadFirst,
                  bindWeak(weakSelf(), &QMFolderViewController::replaceListing));
  // The share folder list is refreshed alongside, with no completion.
  QMFileService::sharedService()->refreshShareFolderListWithCompletion(nullptr);
}

void QMFolderViewController::replaceListing(const std::shared_ptr<QMFetchResult>& page) {
  // The answer replaces the whole listing, so it fits both first loads and reloads.
  fetchResult_ = page;
  tableView_->reloadData();
}

void QMFolderViewController::loadNextPageIfIndexPathReached(IndexPath indexPath) {
  // No page is asked while another request is out or while a stale-cache reload is pending.
  if (isFetching_ || staleReloadPending_) return;
  const auto total = fetchResult_->numberOfTotalEntries();
  // A page is asked once the shown row plus kQMFolderNextPageDistance reaches the total. Example:
  // with 40 entries, row 30 triggers only if that distance is at least 10. Nothing is asked once
  // all pages are in.
  if (static_cast<std::uint64_t>(indexPath.row) + kQMFolderNextPageDistance < total || fetchResult_->hasAllPages())
    return;
  loadPageInRange(fetchResult_->nextResultRange(), QMFolderLoadNextPage,
                  bindWeak(weakSelf(), &QMFolderViewController::appendPage));
}

void QMFolderViewController::appendPage(const std::shared_ptr<QMFetchResult>& page) {
  // The rows the table holds now (counted first, should a reload be due).
  const std::int64_t shown = tableView_->numberOfRowsInSection(0);
  const std::uint64_t before = fetchResult_->numberOfTotalEntries();
  // A missing page, or one that appendResult refuses, leaves the listing as it was and shows a
  // failure in the footer.
  if (!page || !fetchResult_->appendResult(*page)) {
    showFooterMessage(kQMFolderServerFailedText);
    return;
  }
  const std::uint64_t added = fetchResult_->numberOfTotalEntries() - before;
  // A page at offset 0 is a full reload. If the table's row count no longer matches the count
  // before the append, inserting rows would leave the table out of step, so it reloads instead.
  if (page->range().offset == 0 || shown != static_cast<std::int64_t>(before)) {
    tableView_->reloadData();
    return;
  }
  if (added == 0) return;
  std::vector<IndexPath> rows;
  rows.reserve(added);
  // New rows follow the old ones. Example: 30 entries before and 20 added gives rows 30 to 49 in
  // section 0.
  for (std::uint64_t i = 0; i < added; ++i) rows.push_back(IndexPath{0, static_cast<std::int64_t>(before + i)});
  tableView_->beginUpdates();
  tableView_->insertRowsAtIndexPaths(rows, TableViewRowAnimation::Automatic);
  tableView_->endUpdates();
}

void QMFolderViewController::reloadPagesWithPullRefresh(bool pull) {
  // Skipped while a request is out; callers that must not lose the reload set a wait flag first.
  if (isFetching_) return;
  // A pull starts over from the first range. Other reloads ask again for the whole range loaded so
  // far, and the answer replaces the listing.
  QMFetchRange range = pull ? QMFetchResult::beginResult()->nextResultRange() : fetchResult_->range();
  // Nothing loaded yet: the reload asks the first page.
  if (range.limit == 0) range = QMFetchResult::beginResult()->nextResultRange();
  // The path's cached files are cleaned before the request, so the answer does not come from them.
  QMFileService::sharedService()->cleanFilesWithPath(currentPath_);
  loadPageInRange(range, QMFolderLoadRefresh, bindWeak(weakSelf(), &QMFolderViewController::replaceListing));
}

// --- footer ---

// The footer is set again only when its height changed: setting it makes
// the list take its geometry anew (and show its rows again).
void QMFolderViewController::showFooterView() {
  // Only a collapsed footer is opened, so repeated calls do not set the footer again.
  if (footerView_->frame().size.height == 0) {
    Rect frame = footerView_->frame();
    frame.size.height = kFooterHeight;
    footerView_->setFrame(frame);
    footerView_->setHidden(false);
    tableView_->setTableFooterView(footerView_);
  }
}

void QMFolderViewController::hideFooterView() {
  footerLoadView_->stopAnimating();
  // Also counts as a change when the footer is not installed yet, so the first call installs it.
  const bool changed = footerView_->frame().size.height != 0 || tableView_->tableFooterView() != footerView_;
  Rect frame = footerView_->frame();
  frame.size.height = 0;
  footerView_->setFrame(frame);
  footerView_->setHidden(true);
  if (changed) tableView_->setTableFooterView(footerView_);
}

void QMFolderViewController::showFooterLoadView() {
  showFooterView();
  footerLabel_->setHidden(true);
  footerLoadView_->setHidden(false);
  footerLoadView_->startAnimating();
}

void QMFolderViewController::showFooterMessage(const std::string& message) {
  // Footer messages also count as the last error.
  lastErrorMessage_ = message;
  showFooterView();
  footerLoadView_->stopAnimating();
  footerLoadView_->setHidden(true);
  footerLabel_->setHidden(false);
  footerLabel_->setText(message);
}

// --- empty view ---

void QMFolderViewController::showEmptyView() {
  // The empty view is built once per showing, and its text follows the connection at build time.
  // hideEmptyView drops it, so the next showing picks the text again. If no instance comes back,
  // nothing is shown.
  if (!emptyView_) {
    emptyView_ = QMEmptyView::getInstanceWithInfo(CommonUtil::isConnected() ? kQMFolderEmptyText : kQMFolderNoNetworkText);
    if (!emptyView_) return;
    emptyView_->setBackgroundColor(colorWithHexString("F8F8F8"));
    emptyView_->setFrame(tableView_->bounds());
    if (auto* image = emptyView_->imageView()) {
      image->setImage(imageNamed("icon_file_empty"));
      image->setContentMode(ContentMode::Center);
    }
  }
  // pageAnswered hides the view before it shows it again, so the view is not added twice.
  tableView_->addSubview(emptyView_);
}

void QMFolderViewController::hideEmptyView() {
  if (emptyView_) emptyView_->removeFromSuperview();
  emptyView_.reset();
}

// --- pull to refresh ---

void QMFolderViewController::tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView&) {
  reloadTableViewDataSource();
}

void QMFolderViewController::reloadTableViewDataSource() {
  // Offline, no request is made: the message shows and the header closes after
  // kQMFolderOfflinePullEndDelay.
  reloading_ = true;
  if (!CommonUtil::isConnected()) {
    showErrorMessage(kQMFolderNetworkUnavailableText);
    DispatchQueue::main().after(kQMFolderOfflinePullEndDelay,
                                bindWeak(weakSelf(), &QMFolderViewController::doneLoadingTableViewData));
    return;
  }
  // A pull drops any edit in progress, since its rows may change.
  editIndex_.reset();
  editFile_.reset();
  if (isFetching_)
    pullWaitsForFetch_ = true;
  else
    reloadPagesWithPullRefresh(true);
  QMFileService::sharedService()->refreshShareFolderListWithCompletion(nullptr);
}

void QMFolderViewController::doneLoadingTableViewData() {
  reloading_ = false;
  // Closes the pull header and lets the table scroll back.
  refreshHeaderView_->tavoRefreshScrollViewDataSourceDidFinishedLoading(*tableView_);
}

void QMFolderViewController::scrollViewWillBeginDragging(ScrollView& scrollView) {
  // Only the main table drives the pull header; scrolling the search list leaves it alone.
  if (&scrollView == tableView_.get()) refreshHeaderView_->tavoRefreshScrollViewWillBeginScroll(scrollView);
}

void QMFolderViewController::scrollViewDidScroll(ScrollView& scrollView) {
  if (&scrollView == tableView_.get() && refreshHeaderView_)
    refreshHeaderView_->tavoRefreshScrollViewDidScroll(scrollView);
}

void QMFolderViewController::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
  if (&scrollView == tableView_.get()) refreshHeaderView_->tavoRefreshScrollViewDidEndDragging(scrollView);
}

// --- lists ---

const std::vector<std::shared_ptr<QMFile>>& QMFolderViewController::entriesOf(const TableView& tableView) const {
  // The results table lists searchResults_; every other table lists the loaded items.
  return &tableView == searchTableView_ ? searchResults_ : fetchResult_->items();
}

std::int64_t QMFolderViewController::tableViewNumberOfRowsInSection(TableView& tableView, std::int64_t) {
  // While a search is running, the results table has one row, the loading cell.
  if (&tableView == searchTableView_) return searching_ ? 1 : static_cast<std::int64_t>(searchResults_.size());
  return static_cast<std::int64_t>(fetchResult_->numberOfTotalEntries());
}

std::optional<double> QMFolderViewController::tableViewHeightForRowAtIndexPath(TableView& tableView, IndexPath) {
  if (&tableView == searchTableView_ && searching_)
    return tableView.bounds().size.height - (searchBar_->frame().size.height + 20);
  return kQMFolderCellHeight;
}

std::shared_ptr<TableViewCell> QMFolderViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                     IndexPath indexPath) {
  if (&tableView == searchTableView_ && searching_) {
    // The loading cell is built once and then reused through its identifier.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kQMFolderLoadingCellIdentifier);
    if (!cell) {
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kQMFolderLoadingCellIdentifier);
      cell->setSelectionStyle(TableViewCellSelectionStyle::None);
      auto loading = QMLoadingView::getInstanceWithInfo(kQMFolderSearchingText);
      loading->setFrame(cell->contentView().bounds());
      loading->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
      cell->contentView().addSubview(loading);
    }
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<QMFolderCell>(tableView_->dequeueReusableCellWithIdentifier(kQMFolderCellIdentifier));
  if (!cell) cell = QMFolderCell::prototype(kQMFolderCellIdentifier);
  // The side menu's pan and the back swipe go first.
  UIHelper::fixSwipeCellGesture(*cell, *this);
  const auto& entries = entriesOf(tableView);
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A row outside the entries, or a null entry, gets the cell as dequeued, unfilled.
  if (row < entries.size() && entries[row]) {
    cell->setFile(entries[row]);
    const bool search = &tableView == searchTableView_;
    // The search text is passed only for the results list; the main list gets none.
    cell->title().setText(entries[row]->fileName,
                          search ? searchString_ : std::optional<std::string>());
    configureRowCell(*cell, *entries[row]);
  }
  return cell;
}

void QMFolderViewController::tableViewWillDisplayCell(TableView&, TableViewCell&, IndexPath indexPath) {
  loadNextPageIfIndexPathReached(indexPath);
}

// The loading row does nothing when tapped. In batch editing, a tap toggles the selection instead
// of opening the entry.
void QMFolderViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (&tableView == searchTableView_ && searching_) return;
  if (searchBar_->searchField().isFirstResponder()) searchBar_->searchField().resignFirstResponder();
  if (isBatchEditing()) {
    toggleSelectionAtIndexPath(tableView, indexPath);
    return;
  }
  const auto& entries = entriesOf(tableView);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= entries.size() || !entries[row]) return;
  const auto file = entries[row];
  std::shared_ptr<ViewController> next;
  // A folder opens a new screen whose path is this path joined with the folder's name. An entry
  // not yet uploaded does nothing. Images open the photo viewer at this row within the same list,
  // and any other file opens the loading preview.
  if (file->isDir()) {
    auto folder = initControllerFromStoryboard<QMFolderViewController>();
    if (folder) {
      folder->setCurrentFile(file);
      folder->setCurrentPath(joinedPath(currentPath_, file->fileName));
    }
    next = folder;
  } else if (!file->uploaded) {
    return;
  } else if (file->isImage()) {
    auto viewer = PXPhotoViewController::controllerWithFileIndex(row, entries);
    viewer->setControllerDelegate(std::weak_ptr<PXPhotoViewControllerDelegate>(self()));
    next = viewer;
  } else {
    auto preview = initControllerFromStoryboard<QMLoadingViewController>();
    if (preview) preview->setFile(file);
    next = preview;
  }
  // Nothing is pushed without a navigation controller.
  if (next && navigationController()) navigationController()->pushViewController(next, true);
}

// --- notifications ---

void QMFolderViewController::folderUpdated(const Notification& n) {
  // Updates for other paths are ignored. During a request, the reload waits until pageAnswered.
  if (n.userInfo[QMFileServiceFetchPathKey].stringValue() != currentPath_) return;
  if (isFetching_) {
    updateWaitsForFetch_ = true;
    return;
  }
  reloadPagesWithPullRefresh(false);
}

void QMFolderViewController::downloadTasksChanged(const Notification&) {
  if (!currentTableView_) return;
  // Only visible cells that have a download task are refreshed; other cells are updated when they
  // are configured.
  for (TableViewCell* visible : currentTableView_->visibleCells()) {
    auto* cell = dynamic_cast<QMFolderCell*>(visible);
    if (cell && cell->fileDownloadTask()) cell->refreshDownloadStatusWithTask(cell->fileDownloadTask());
  }
}

// --- search ---

void QMFolderViewController::searchDisplayControllerWillBeginSearch(SearchDisplayController&) {
  // The search bar stays where it is. Our search display keeps the
  // navigation bar shown and lays the results list right below the bar, so
  // moving the bar down by the status bar's height would only open a gap
  // under the navigation bar and push the results down with it.
  searchBar_->setShowsCancelButton(true, true);
  // In batch editing, the cancel button shows its done title and the search is limited to this
  // folder.
  setShowSearchDoneButton(isBatchEditing());
  if (isBatchEditing()) searchBar_->setPlaceholder(kQMFolderSearchHereOnlyText);
  searchResults_.clear();
  editIndex_.reset();
}

void QMFolderViewController::searchDisplayControllerDidBeginSearch(SearchDisplayController&) {
  isSearchResult_ = true;
  currentTableView_ = searchTableView_;
  // The batch toolbar stays above the results list so a selection can still be acted on.
  bringBatchViewToFront();
}

void QMFolderViewController::willShowSearchResultsTableView(SearchDisplayController&, TableView&) {
  showSearchLoading();
}

// The search list enters the screen's view over everything when the first
// text is typed, after the search began: the batch toolbar comes forward
// again, so the selection made in the results can be acted on.
void QMFolderViewController::didShowSearchResultsTableView(SearchDisplayController&, TableView&) {
  bringBatchViewToFront();
}

void QMFolderViewController::bringBatchViewToFront() {
  // Only a batch view placed directly in this screen's view is moved forward.
  if (batchEditView_ && batchEditView_->superview() == view().get()) view()->bringSubviewToFront(batchEditView_.get());
}

void QMFolderViewController::willHideSearchResultsTableView(SearchDisplayController&, TableView&) {
  // Results and the edit index are cleared when the list leaves, so stale rows are not shown next
  // time.
  searchResults_.clear();
  editIndex_.reset();
}

void QMFolderViewController::searchDisplayControllerWillEndSearch(SearchDisplayController&) {
  searchBar_->setPlaceholder("搜索");
}

void QMFolderViewController::searchDisplayControllerDidEndSearch(SearchDisplayController&) {
  // Bumping the generation makes any search scheduled before this point do nothing when its delay
  // ends.
  ++searchGeneration_;
  isSearchResult_ = false;
  searchString_.reset();
  searchResults_.clear();
  searchMessageLabel_->setHidden(true);
  searchTableView_->reloadData();
  editIndex_.reset();
  currentTableView_ = tableView_.get();
  // Both tables reload, and the main table becomes current again.
  tableView_->reloadData();
}

bool QMFolderViewController::shouldReloadTableForSearchString(SearchDisplayController&, const std::string& text) {
  // In batch editing, the loaded entries are filtered after the delay. Returning false leaves the
  // reload to that filtering.
  if (isBatchEditing()) {
    searchString_ = text;
    scheduleSearch();
    return false;
  }
  // Offline, returning true reloads the results table empty at once. The no-network text follows
  // after kQMFolderNoNetworkLabelDelay.
  if (!CommonUtil::isConnected()) {
    // Nothing will be asked: the list is empty, not loading.
    searchResults_.clear();
    searching_ = false;
    DispatchQueue::main().after(kQMFolderNoNetworkLabelDelay,
                                bindWeak(weakSelf(), &QMFolderViewController::showNoNetworkInSearchList));
    return true;
  }
  ++searchGeneration_;  // only the last text of a quick sequence is searched
  editIndex_.reset();
  searchString_ = text;
  scheduleSearch();
  return false;
}

void QMFolderViewController::scheduleSearch() {
  const std::uint64_t generation = searchGeneration_;
  // Example: typing "a" and then "ab" within the delay moves the generation from 1 to 2. The
  // callback captured for "a" sees 2, not 1, and does nothing, so only "ab" is searched.
  DispatchQueue::main().after(kQMFolderSearchDelay,
                              bindWeak(weakSelf(), [generation](QMFolderViewController& screen) {
                                if (generation == screen.searchGeneration_) screen.commitSearch();
                              }));
}

void QMFolderViewController::searchBarSearchButtonClicked(SearchBar& bar) {
  // The search button searches again only when the bar's text differs from the stored search text;
  // an absent stored text compares as empty.
  if (bar.text() != searchString_.value_or("")) commitSearch();
}

void QMFolderViewController::searchBarCancelButtonClicked(SearchBar&) {
  // Clears the loading state and the results at once, before the search display ends.
  searching_ = false;
  isSearchResult_ = false;
  searchResults_.clear();
  editIndex_.reset();
}

void QMFolderViewController::commitSearch() {
  // No stored search text, or an empty one, searches nothing.
  if (!searchString_ || searchString_->empty()) return;
  showSearchLoading();
  searchResults_.clear();
  if (isBatchEditing()) {
    searchInBatchEditingModeWithString(*searchString_);
    return;
  }
  if (!CommonUtil::isConnected()) {
    // Nothing is asked: the loading row ends and the list says why.
    hideSearchLoading();
    showNoNetworkInSearchList();
    return;
  }
  // The first kQMFolderSearchLimit results from offset 0 are asked under the current path.
  QMFileService::sharedService()->searchFileAtPath(
      currentPath_, *searchString_, 0, kQMFolderSearchLimit, kQMFolderSearchMode, kQMFolderSearchScope,
      bindWeak(weakSelf(), [](QMFolderViewController& screen, const XRAPIResponsePtr&, bool, const Value& data) {
        // Counted for every answer, including ones dropped below.
        ++screen.searchAnswers_;
        auto result = data.object<QMSearchFileResult>();
        // An answer for older keywords is dropped unseen.
        if (!result || result->keywords != screen.searchString_.value_or("")) return;
        screen.searching_ = false;
        // The loading row ends only for a matching answer. A failed match leaves the list empty
        // but still reloads it.
        if (result->searchSuccess)
          screen.searchResults_.insert(screen.searchResults_.end(), result->items.begin(), result->items.end());
        screen.searchTableView_->reloadData();
      }));
}

void QMFolderViewController::searchInBatchEditingModeWithString(const std::string& text) {
  // A case-insensitive substring match over loaded entries only. Example: "Doc" matches "my
  // document.pdf".
  const std::string needle = lowercaseString(text);
  for (const auto& file : fetchResult_->items())
    if (file && lowercaseString(file->fileName).find(needle) != std::string::npos) searchResults_.push_back(file);
  searchTableView_->reloadData();
  hideSearchLoading();
}

void QMFolderViewController::showSearchLoading() {
  searching_ = true;
  searchMessageLabel_->setHidden(true);
  searchTableView_->reloadData();
}

void QMFolderViewController::hideSearchLoading() {
  searching_ = false;
  searchTableView_->reloadData();
}

void QMFolderViewController::showNoNetworkInSearchList() {
  if (!searchTableView_) return;
  // Every label directly in the results table gets the offline text, searchMessageLabel_ included.
  for (const auto& subview : searchTableView_->subviews())
    if (auto* label = dynamic_cast<Label*>(subview.get())) label->setText(kQMFolderSearchOfflineText);
  searchMessageLabel_->setHidden(false);
}

void QMFolderViewController::setShowSearchDoneButton(bool shows) {
  showSearchDoneButton_ = shows;
  // The cancel button reads "done" in batch editing and "cancel" otherwise, from localized
  // strings.
  searchBar_->cancelButton().setTitle(localizedString(shows ? "search_done" : "search_cancel"), kControlStateNormal);
}
