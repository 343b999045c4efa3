/*
 * Lets the user walk a server folder tree, listing only directories page by page, and then act on
 * the folder shown. Depending on mode_, the action copies or moves the chosen files into that
 * folder, or makes it the backup folder. Navigation changes currentPath_ and calls refreshDirList,
 * which bumps generation_, clears the listing and starts loadPageInRange. The answer goes to
 * pageAnswered, which drops answers from an older generation and hands fresh pages to a completion
 * that either replaces or extends fetchResult_; scrolling near the end asks for more pages, and a
 * dirty-cache error reloads the whole loaded range. Moves that touch shared folders first ask for
 * confirmation through an alert, and each completed action ends in finish, which dismisses the
 * screen and tells the delegate later.
 */
#include "browser/QMChooseDirViewController.h"

#include <algorithm>

#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Client/QMPictureClient.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "browser/QMFileHelper.h"
#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/text/url.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/HTTP/ServerError.h"
#include "session/QMSessionService.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using namespace platform;

namespace {

// The footer is collapsed to zero height when hidden and restored to this height when shown;
// showFooterView checks for zero to know the footer is collapsed.
constexpr double kFooterHeight = 44;
constexpr double kEditViewHeight = 50;
// The load state chooses the indicator and which errors are shown: the loading view for a first
// page, the footer spinner for a next page, and no indicator for a refresh.
constexpr int kLoadFirst = 0;
constexpr int kLoadNextPage = 1;
constexpr int kLoadRefresh = 2;

// Adds a slash only when needed: "/" and "a" give "/a", "/a" and "b" give "/a/b", and an empty
// folder gives the bare name.
std::string joinedPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// An empty parent is mapped to "/", so going up never leaves currentPath_ empty.
std::string parentPathOf(const std::string& path) {
  std::string parent = deletingLastPathComponent(path);
  return parent.empty() ? "/" : parent;
}

// One pressed image serves both the highlighted and the selected states, and one-point caps let
// each image stretch to any frame.
std::shared_ptr<Button> barButton(std::int64_t tag, const std::string& title, const std::string& normal,
                                  const std::string& pressed, ControlAction action) {
  auto button = std::make_shared<Button>(ButtonType::Custom);
  button->setTag(tag);
  button->setTitle(title, kControlStateNormal);
  const EdgeInsets caps{1, 1, 1, 1};
  button->setBackgroundImage(ViewUtil::resizeableImage(imageNamed(normal), caps), kControlStateNormal);
  button->setBackgroundImage(ViewUtil::resizeableImage(imageNamed(pressed), caps), kControlStateHighlighted);
  button->setBackgroundImage(ViewUtil::resizeableImage(imageNamed(pressed), caps), kControlStateSelected);
  button->addTarget(std::move(action), kControlEventTouchUpInside);
  return button;
}

}  // namespace

// Registers two scenes, the bare chooser and the chooser wrapped in a QMBaseNav; each builds a new
// controller per request.
void QMRegisterChooseDirStoryboard() {
  Storyboard::Definition chooser;
  chooser.scenes["QMChooseDirViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMChooseDirViewController>(); }, {}};
  chooser.scenes[kQMChooseDirNavIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<QMBaseNav>(std::make_shared<QMChooseDirViewController>()); }, {}};
  Storyboard::registerStoryboard(kQMChooseDirStoryboardName, std::move(chooser));
}

// --- the row ---

QMChooseDirCell::QMChooseDirCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  // Sized to the screen width. The title starts at 65, right of the 42-point thumbnail, and is 80
  // points narrower than the row, leaving 15 on the right.
  const double width = Screen::main().bounds().size.width;
  setFrame(Rect::make(0, 0, width, kQMChooseDirRowHeight));
  thumbnil_ = std::make_shared<ImageView>(Rect::make(15, 10, 42, 42));
  title_ = std::make_shared<Label>(Rect::make(65, 21, width - 80, 20));
  contentView().addSubview(thumbnil_);
  contentView().addSubview(title_);
}

// --- the screen ---

QMChooseDirViewController::QMChooseDirViewController() = default;

// Detaches the table's data source and delegate before the screen is destroyed.
QMChooseDirViewController::~QMChooseDirViewController() {
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
}

// Requires the screen to be owned by a shared_ptr, as shared_from_this does.
std::weak_ptr<QMChooseDirViewController> QMChooseDirViewController::weakSelf() {
  return std::static_pointer_cast<QMChooseDirViewController>(shared_from_this());
}

void QMChooseDirViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  view()->setBackgroundColor(colorWithHexString("F8F8F8"));
  auto me = std::static_pointer_cast<QMChooseDirViewController>(shared_from_this());
  std::weak_ptr<QMChooseDirViewController> weak = me;
  const double width = view()->bounds().size.width;

  // The table starts at the full bounds; viewDidLayoutSubviews later moves it under the navigation
  // bar and above the edit bar.
  tableView_ = std::make_shared<TableView>(view()->bounds());
  tableView_->setRowHeight(kQMChooseDirRowHeight);
  tableView_->setBackgroundColor(Color::clearColor());
  tableView_->registerClassForCellReuseIdentifier(
      [](const std::string& identifier) { return std::make_shared<QMChooseDirCell>(identifier); },
      kQMChooseDirCellIdentifier);
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(me));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(me));
  view()->addSubview(tableView_);

  // The footer is built here but attached, collapsed, by hideFooterView at the end of this method.
  footerView_ = std::make_shared<View>(Rect::make(0, 0, width, kFooterHeight));
  footerLoadView_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  footerLoadView_->setCenter({width / 2, kFooterHeight / 2});
  footerView_->addSubview(footerLoadView_);
  footerLabel_ = std::make_shared<Label>(Rect::make(0, 0, width, kFooterHeight));
  footerLabel_->setTextAlignment(TextAlignment::Center);
  footerLabel_->setFont(Font::systemFontOfSize(13));
  footerView_->addSubview(footerLabel_);

  editView_ = std::make_shared<View>(Rect::make(0, 0, width, kEditViewHeight));
  editView_->setBackgroundColor(colorWithHexString("F0F0F0"));
  // The action title is fixed at load time, so mode_ must be set before the view loads.
  const char* action = mode_ == kQMChooseDirModeCopy   ? "复制到当前目录"
                       : mode_ == kQMChooseDirModeMove ? "移动到当前目录"
                                                       : "选择当前目录";
  auto create = barButton(kQMChooseDirCreateButtonTag, "新建文件夹", "btn_02_gray_normal", "btn_02_gray_pressed",
                          ControlAction{"createClicked:", bindWeak(weak, &QMChooseDirViewController::createClicked)});
  auto act = barButton(kQMChooseDirActionButtonTag, action, "btn_02_blue_normal", "btn_02_blue_pressed",
                       ControlAction{"moveClicked:", bindWeak(weak, &QMChooseDirViewController::moveClicked)});
  // Two buttons with 10-point margins and a 10-point gap: on a 375-wide view each is 172.5 wide,
  // at x 10 and x 182.5.
  const double buttonWidth = (width - 30) / 2;
  create->setFrame(Rect::make(10, 7, buttonWidth, 36));
  act->setFrame(Rect::make(20 + buttonWidth, 7, buttonWidth, 36));
  editView_->addSubview(create);
  editView_->addSubview(act);
  view()->addSubview(editView_);

  navigationItem().setRightBarButtonItem(ViewUtil::barButtonWith(
      "取消", ControlAction{"cancel", bindWeak(weak, [](QMChooseDirViewController& screen) {
                              screen.dismissViewControllerAnimated(true);
                            })}));
  // The back button is hidden; going up uses the left button that refreshDirList installs.
  navigationItem().setHidesBackButton(true);
  // Each load starts at the root; the listing itself is fetched in viewDidAppear.
  currentPath_ = "/";
  currentFileName_.clear();
  setPageName("choseDir");

  titleLabel_ = std::make_shared<Label>(Rect::make(0, 0, 150, 40));
  titleLabel_->setBackgroundColor(Color::clearColor());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setFont(Font::fontWithName("Helvetica-Bold", 17));
  navigationItem().setTitleView(titleLabel_);

  // Folder-update notifications arrive on the main queue and reach folderUpdated only while the
  // screen exists.
  folderUpdated_ = NotificationCenter::defaultCenter().addObserver(
      QMFileServiceFolderUpdatedNotification, nullptr, DispatchQueue::mainQueue(),
      bindWeak(weak, &QMChooseDirViewController::folderUpdated));
  hideEmptyView();
  hideFooterView();
}

void QMChooseDirViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  if (!tableView_) return;
  // For example, bounds 667 high under a navigation bar ending at 64 give a frame at y 64 with
  // height 603; the table takes 553 and the edit bar sits at y 617. Heights clamp at zero.
  Rect frame = view()->bounds();
  auto* navigation = navigationController();
  if (navigation && !navigation->isNavigationBarHidden()) {
    const double top = navigation->navigationBar().frame().maxY();
    frame.origin.y = top;
    frame.size.height = std::max(0.0, frame.size.height - top);
  }
  Rect table = frame;
  table.size.height = std::max(0.0, frame.size.height - kEditViewHeight);
  tableView_->setFrame(table);
  editView_->setFrame(Rect::make(0, table.maxY(), frame.size.width, kEditViewHeight));
  // The empty view is sized to the full bounds inset by 60 at top and bottom, independent of the
  // table frame.
  if (emptyView_) emptyView_->setFrame(view()->bounds().insetBy(0, 60));
}

void QMChooseDirViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  // fromPath_ marks a pending shared-folder move. Clearing it on appear and on disappear keeps a
  // stale mark from routing a later confirmation to moveSharedFiles.
  fromPath_.clear();
}

void QMChooseDirViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // Reloads on every appearance, not only the first, so a path changed while another screen was on
  // top gets listed.
  refreshDirList();
}

void QMChooseDirViewController::viewDidDisappear(bool animated) {
  QMBaseViewController::viewDidDisappear(animated);
  fromPath_.clear();
}

// --- folders ---

void QMChooseDirViewController::refreshDirList() {
  auto weak = weakSelf();
  // The root has no up button and a fixed title; any other folder gets an up button and its own
  // name as the title.
  if (currentPath_ == "/") {
    navigationItem().setLeftBarButtonItem(nullptr);
    titleLabel_->setText(kQMChooseDirRootTitle);
  } else {
    navigationItem().setLeftBarButtonItem(qm_barButtonItemWithTitle(
        "上一级", ControlAction{"actionUpper", bindWeak(weak, &QMChooseDirViewController::actionUpper)}));
    titleLabel_->setText(currentFileName_);
  }
  // Raising generation_ makes pageAnswered drop answers to requests made before this refresh.
  // Clearing isFetching_ lets the new first page start even if an older request is still pending.
  ++generation_;
  isFetching_ = false;
  hasLoaded_ = false;
  hideFooterView();
  // The old folder's rows are cleared at once, before the new page arrives.
  fetchResult_ = QMFetchResult::beginResult();
  tableView_->reloadData();
  loadPageInRange(QMFetchRange{0, QMFetchResult::kDefaultPageSize}, kLoadFirst,
                  bindWeak(weak, [](QMChooseDirViewController& screen, const std::shared_ptr<QMFetchResult>& page) {
                    // Only the directories from the page are kept, and they replace the listing.
                    screen.replaceListing(page->onlyDirResult());
                  }));
  // Also asks the service to refresh its shared-folder list, without waiting for the result.
  QMFileService::sharedService()->refreshShareFolderListWithCompletion(nullptr);
}

void QMChooseDirViewController::actionUpper() {
  hideEmptyView();
  // From "/a/b" this moves to the parent; the title name becomes that parent's last component, or
  // empty at the root.
  currentPath_ = parentPathOf(currentPath_);
  currentFileName_ = currentPath_ == "/" ? std::string() : lastPathComponent(currentPath_);
  refreshDirList();
}

void QMChooseDirViewController::replaceListing(const std::shared_ptr<QMFetchResult>& page) {
  fetchResult_ = page;
  tableView_->reloadData();
}

void QMChooseDirViewController::loadPageInRange(QMFetchRange range, int loadState, PageCompletion completion) {
  isFetching_ = true;
  // A refresh shows no indicator.
  if (loadState == kLoadFirst)
    showLoadingView();
  else if (loadState == kLoadNextPage) {
    showFooterView();
    footerLabel_->setHidden(true);
    footerLoadView_->setHidden(false);
    footerLoadView_->startAnimating();
  }
  // Captured so the answer can be compared with the generation that is current when it arrives.
  const std::uint64_t generation = generation_;
  QMFileService::sharedService()->fetchFilesWithPath(
      currentPath_, range,
      bindWeak(weakSelf(), [generation, loadState, completion = std::move(completion)](
                               QMChooseDirViewController& screen, const XRAPIResponsePtr& response, bool success,
                               const Value& data) {
        screen.pageAnswered(generation, loadState, completion, response, success, data);
      }));
}

void QMChooseDirViewController::pageAnswered(std::uint64_t generation, int loadState,
                                             const PageCompletion& completion, const XRAPIResponsePtr& response,
                                             bool success, const Value& data) {
  if (generation != generation_) return;  // a folder left meanwhile
  // hasLoaded_ is set by any current answer, whether it succeeded or not.
  hasLoaded_ = true;
  if (loadState == kLoadFirst)
    hideLoadingView();
  else if (loadState == kLoadNextPage)
    hideFooterView();
  // Success needs both the success flag and a page object in data.
  auto page = data.object<QMFetchResult>();
  const OptionalError error = response ? response->error : OptionalError();
  if (success && page) {
    completion(page);
  } else if (error && error->is(QMFileListErrorDomain, QMFileListLocalCacheIsDirtyError)) {
    // Deferred to a later turn of the main queue so that isFetching_ is cleared below first;
    // reloadLoadedRange returns at once while a fetch is marked in progress.
    DispatchQueue::main().async(bindWeak(weakSelf(), &QMChooseDirViewController::reloadLoadedRange));
  } else {
    // A failed next page always writes to the footer, choosing the message by connectivity. A
    // failed first page or refresh shows the connected message when online; offline, only a
    // refresh shows the offline message, and a first page is left to the empty view.
    const bool connected = CommonUtil::isConnected();
    if (loadState == kLoadNextPage)
      showFooterMessage(connected ? "服务器无响应，加载失败" : "网络异常，请稍后再试");
    else if (connected)
      showErrorMsg("服务器无响应，加载失败");
    else if (loadState == kLoadRefresh)
      showErrorMsg("网络异常，请稍后再试");
  }
  // The empty view is rebuilt from the listing now held, so a failed first load over an empty
  // listing shows it, with the offline text when disconnected.
  hideEmptyView();
  if (fetchResult_->isEmptyResult()) showEmptyView();
  isFetching_ = false;
}

void QMChooseDirViewController::reloadLoadedRange() {
  // Skips while another fetch is marked in progress.
  if (isFetching_) return;
  // Drops the service's cached listing of this folder before asking again.
  QMFileService::sharedService()->cleanFilesWithPath(currentPath_);
  QMFetchRange range = fetchResult_->range();
  // Reloads everything loaded so far in one request; a limit of zero, meaning nothing is loaded
  // yet, falls back to the first page.
  if (range.limit == 0) range = QMFetchRange{0, QMFetchResult::kDefaultPageSize};
  loadPageInRange(range, kLoadRefresh,
                  bindWeak(weakSelf(), [](QMChooseDirViewController& screen, const std::shared_ptr<QMFetchResult>& page) {
                    screen.replaceListing(page->onlyDirResult());
                  }));
}

void QMChooseDirViewController::loadNextPageIfIndexPathReached(IndexPath indexPath) {
  if (isFetching_ || fetchResult_->hasAllPages()) return;
  // Prefetches once the displayed row is within 10 of the loaded total. With 50 entries, row 40
  // starts a load (40 + 10 is not below 50), while row 39 does not.
  if (static_cast<std::uint64_t>(indexPath.row) + 10 < fetchResult_->numberOfTotalEntries()) return;
  loadPageInRange(fetchResult_->nextResultRange(), kLoadNextPage,
                  bindWeak(weakSelf(), &QMChooseDirViewController::appendPage));
}

void QMChooseDirViewController::appendPage(const std::shared_ptr<QMFetchResult>& page) {
  // Compares the rows the table shows with the entries held before appending; if they differ, the
  // table is out of step and a full reload replaces the insertion.
  const std::int64_t shown = tableView_->numberOfRowsInSection(0);
  const std::uint64_t before = fetchResult_->numberOfTotalEntries();
  // A missing page or a refused append shows the footer message and inserts nothing.
  if (!page || !fetchResult_->appendResult(*page->onlyDirResult())) {
    showFooterMessage("服务器异常，加载失败");
    return;
  }
  const std::uint64_t added = fetchResult_->numberOfTotalEntries() - before;
  if (shown != static_cast<std::int64_t>(before)) {
    tableView_->reloadData();
    return;
  }
  if (added == 0) return;
  std::vector<IndexPath> rows;
  // New rows take the indices after the old end: with 50 held and 20 added, rows 50 to 69 are
  // inserted.
  for (std::uint64_t i = 0; i < added; ++i) rows.push_back(IndexPath{0, static_cast<std::int64_t>(before + i)});
  tableView_->beginUpdates();
  tableView_->insertRowsAtIndexPaths(rows, TableViewRowAnimation::Automatic);
  tableView_->endUpdates();
}

void QMChooseDirViewController::folderUpdated(const Notification& n) {
  // Only an update to the folder now shown triggers a refresh.
  if (n.userInfo[QMFileServiceFetchPathKey].stringValue() == currentPath_) refreshDirList();
}

// --- footer and empty view ---

void QMChooseDirViewController::showFooterView() {
  // Acts only when the footer is collapsed, so repeated calls keep its current height and
  // contents.
  if (footerView_->frame().size.height == 0) {
    Rect frame = footerView_->frame();
    frame.size.height = kFooterHeight;
    footerView_->setFrame(frame);
    footerView_->setHidden(false);
    // Reassigning the footer lets the table take its changed height.
    tableView_->setTableFooterView(footerView_);
  }
}

void QMChooseDirViewController::hideFooterView() {
  // Collapses the footer to zero height instead of removing it, so showFooterView can restore it.
  footerLoadView_->stopAnimating();
  Rect frame = footerView_->frame();
  frame.size.height = 0;
  footerView_->setFrame(frame);
  footerView_->setHidden(true);
  tableView_->setTableFooterView(footerView_);
}

void QMChooseDirViewController::showFooterMessage(const std::string& message) {
  showFooterView();
  // Switches the footer from the spinner to text.
  footerLoadView_->stopAnimating();
  footerLoadView_->setHidden(true);
  footerLabel_->setHidden(false);
  footerLabel_->setText(message);
}

void QMChooseDirViewController::showEmptyView() {
  // Any previous empty view is removed first, so at most one is shown.
  hideEmptyView();
  // The text depends on connectivity at the moment the view is shown.
  emptyView_ = QMEmptyView::getInstanceWithInfo(CommonUtil::isConnected() ? kQMChooseDirEmptyText : "没有网络连接");
  if (!emptyView_) return;
  emptyView_->setBackgroundColor(colorWithHexString("F8F8F8"));
  emptyView_->setFrame(view()->bounds().insetBy(0, 60));
  if (auto* image = emptyView_->imageView()) {
    image->setImage(imageNamed("icon_file_empty"));
    image->setContentMode(ContentMode::Center);
  }
  // Placed directly above the table in subview order, so it covers the list but not views added
  // after the table, such as the edit bar.
  view()->insertSubviewAbove(emptyView_, tableView_.get());
}

void QMChooseDirViewController::hideEmptyView() {
  if (emptyView_) emptyView_->removeFromSuperview();
  emptyView_.reset();
}

// --- list ---

std::int64_t QMChooseDirViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  // The row count follows the loaded total of the current listing, which is empty right after
  // refreshDirList.
  return static_cast<std::int64_t>(fetchResult_->numberOfTotalEntries());
}

std::optional<double> QMChooseDirViewController::tableViewHeightForRowAtIndexPath(TableView&, IndexPath) {
  return kQMChooseDirRowHeight;
}

std::shared_ptr<TableViewCell> QMChooseDirViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                        IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<QMChooseDirCell>(
      tableView.dequeueReusableCellWithIdentifier(kQMChooseDirCellIdentifier));
  // Falls back to a new cell when dequeuing yields nothing or a cell of another type.
  if (!cell) cell = std::make_shared<QMChooseDirCell>();
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A row past the loaded items is returned without being filled.
  if (row < fetchResult_->items().size()) {
    const auto& file = fetchResult_->items()[row];
    cell->title().setText(file->fileName);
    cell->thumbnil().setImage(QMFileHelper::iconImageWithFile(*file));
  }
  return cell;
}

void QMChooseDirViewController::tableViewWillDisplayCell(TableView&, TableViewCell&, IndexPath indexPath) {
  // Each displayed row may trigger the next page.
  loadNextPageIfIndexPathReached(indexPath);
}

void QMChooseDirViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A selection past the loaded items is ignored.
  if (row >= fetchResult_->items().size()) return;
  const auto file = fetchResult_->items()[row];
  currentFileName_ = file->fileName;
  // Descends into the tapped folder: its name is appended to the path and the listing reloads.
  currentPath_ = joinedPath(currentPath_, file->fileName);
  refreshDirList();
}

// --- new folder ---

void QMChooseDirViewController::createClicked() {
  // The input screen comes inside a navigation controller; without one, nothing is presented.
  auto nav = initNavFromStoryboard<QMInputViewController>();
  auto* navigation = dynamic_cast<NavigationController*>(nav.get());
  if (!navigation) return;
  if (auto* input = dynamic_cast<QMInputViewController*>(navigation->topViewController())) {
    // The input screen gets the folder to create in, and this screen as its weakly held delegate.
    input->setPath(currentPath_);
    input->setDelegate(std::weak_ptr<QMInputVCDelegate>(
        std::static_pointer_cast<QMChooseDirViewController>(shared_from_this())));
  }
  presentViewController(nav, true);
}

void QMChooseDirViewController::inputFinish(const std::string& name) {
  // The new folder shows once the input has gone and the chooser appears.
  currentPath_ = joinedPath(currentPath_, name);
  currentFileName_ = name;
}

// --- the action ---

void QMChooseDirViewController::moveClicked() {
  // mode_ picks the action: copy, move, or, for any other value, setting the backup folder.
  if (mode_ == kQMChooseDirModeCopy) {
    copyFiles();
    return;
  }
  if (mode_ != kQMChooseDirModeMove) {
    setBackupFolder();
    return;
  }
  auto& helper = QMFileHelper::sharedInstance();
  auto destination = QMFile::fileWithPath(currentPath_);
  // A destination that cannot be resolved counts as not shared.
  const int target = destination ? helper.sharedTypeOfFile(*destination) : QMFileSharedTypeNone;
  // The first file that needs confirmation opens one alert and stops the scan; no file is moved
  // until the alert is confirmed.
  for (const auto& file : operateFiles_) {
    const int type = helper.sharedTypeOfFile(*file);
    if (type == QMFileSharedTypeFileInShared) {
      confirmMove("move_shared_file_alert");
      return;
    }
    if (type == QMFileSharedTypeFolderInShared) {
      confirmMove("move_shared_sub_directory_alert");
      return;
    }
    if (type == QMFileSharedTypeSharedFolder &&
        (target == QMFileSharedTypeSharedFolder || target == QMFileSharedTypeFolderInShared)) {
      // Only this case records fromPath_, which later routes the confirmation to moveSharedFiles
      // instead of moveFiles.
      fromPath_ = file->parentPath;
      confirmMove("move_shared_directory_to_shared_directory_alert");
      return;
    }
  }
  // Reached only when no file needed confirmation.
  moveFiles();
}

void QMChooseDirViewController::confirmMove(const std::string& key) {
  auto alert = AlertView::create(
      "", localizedString(key), std::weak_ptr<AlertViewDelegate>(
                                    std::static_pointer_cast<QMChooseDirViewController>(shared_from_this())),
      localizedString("move_shared_alert_cancel"), {localizedString("move_shared_alert_confirm")});
  // The tag lets alertViewClickedButtonAtIndex tell this alert apart from others.
  alert->setTag(kQMChooseDirSharedAlertTag);
  alert->show();
}

void QMChooseDirViewController::alertViewClickedButtonAtIndex(AlertView& alert, long buttonIndex) {
  // Index 1 is the confirm button, the only button after cancel; cancel, and buttons on other
  // alerts, do nothing.
  if (alert.tag() != kQMChooseDirSharedAlertTag || buttonIndex != 1) return;
  if (!fromPath_.empty())
    moveSharedFiles();
  else
    moveFiles();
}

void QMChooseDirViewController::finish(std::function<void(QMChooseDirDelegate&)> told) {
  // A weak copy of the delegate is taken so the delayed call reaches it only if it still exists
  // after the screen has gone.
  std::weak_ptr<QMChooseDirDelegate> delegate = delegate_;
  if (told)
    DispatchQueue::main().after(kQMChooseDirDelegateDelay, [delegate, told = std::move(told)] {
      if (auto d = delegate.lock()) told(*d);
    });
  dismissViewControllerAnimated(true);
}

void QMChooseDirViewController::copyFiles() {
  QMProgressController::showProgressMessage("正在复制...");
  // The destination is copied now so the reported path is the one the files went to, even if
  // currentPath_ changes meanwhile.
  const std::string path = currentPath_;
  QMFileService::sharedService()->copyFiles(
      operateFiles_, path,
      bindWeak(weakSelf(), [path](QMChooseDirViewController& screen, const XRAPIResponsePtr&, bool success,
                                  const Value&) {
        // On failure the screen stays open.
        if (!success) {
          QMProgressController::dismissWithFailMessage("复制失败");
          return;
        }
        QMProgressController::dismissWithSuccessMessage("复制成功");
        screen.finish([path](QMChooseDirDelegate& d) { d.copySuccess(path); });
      }));
}

void QMChooseDirViewController::moveFiles() {
  QMProgressController::showProgressMessage("正在移动...");
  const std::string path = currentPath_;
  QMFileService::sharedService()->moveFiles(
      operateFiles_, path,
      bindWeak(weakSelf(), [path](QMChooseDirViewController& screen, const XRAPIResponsePtr& response, bool success,
                                  const Value&) {
        if (!success) {
          std::optional<std::string> message;
          // A predefined message for the server's error replaces the default failure text.
          if (response && response->error) message = predefinedServerMessage(*response->error);
          QMProgressController::dismissWithFailMessage(message.value_or("移动失败"));
          return;
        }
        QMProgressController::dismissWithSuccessMessage("移动成功");
        screen.finish([path](QMChooseDirDelegate& d) { d.moveSuccess(path); });
      }));
}

// A shared folder goes into a shared folder as a copy and the delete of the
// original; success is reported only once both happened.
void QMChooseDirViewController::moveSharedFiles() {
  QMProgressController::showProgressMessage("正在移动...");
  const std::string path = currentPath_;
  // The file list is copied so the copy and the later delete act on the same files.
  const auto files = operateFiles_;
  QMFileService::sharedService()->copyFiles(
      files, path,
      bindWeak(weakSelf(), [path, files](QMChooseDirViewController& screen, const XRAPIResponsePtr&, bool success,
                                         const Value&) {
        if (!success) {
          QMProgressController::dismissWithFailMessage("移动失败");
          return;
        }
        // The originals are deleted only after the copy has succeeded.
        QMFileService::sharedService()->deleteFiles(
            files, bindWeak(screen.weakSelf(), [path](QMChooseDirViewController& s, const XRAPIResponsePtr&,
                                                      bool deleted, const Value&) {
              if (deleted)
                QMProgressController::dismissWithSuccessMessage("移动成功");
              else
                QMProgressController::dismissWithFailMessage(kQMChooseDirCopyKeptText);
              // Reported as a copy whether or not the delete succeeded, because the copy exists
              // either way.
              s.finish([path](QMChooseDirDelegate& d) { d.copySuccess(path); });
            }));
      }));
}

void QMChooseDirViewController::setBackupFolder() {
  QMProgressController::showProgressMessage("正在设置照片备份目录");
  const std::string path = currentPath_;
  auto weak = weakSelf();
  // setBackupPath runs on a global queue, and its answer is brought back to the main queue,
  // reaching the screen only if it still exists.
  DispatchQueue::global().async([path, weak] {
    OptionalError error;
    const bool success = QMPictureClient::sharedClient()->setBackupPath(path, &error);
    DispatchQueue::main().async([weak, success] {
      if (auto screen = weak.lock()) screen->backupFolderAnswered(success);
    });
  });
}

void QMChooseDirViewController::backupFolderAnswered(bool success) {
  if (success) {
    auto* session = QMSessionService::sharedService();
    // The backup manager is told the new path only when a session exists and its manager is a
    // QMBackupManager.
    if (auto manager = std::dynamic_pointer_cast<QMBackupManager>(session ? session->backupManager() : nullptr))
      manager->setBackupServerPath(currentPath_);
    QMProgressController::showSuccessMessage("设置目录成功");
  } else {
    QMProgressController::showFailMessage("设置目录失败");
  }
  // The screen closes after QMProgressDismissDuration whether or not setting the folder succeeded.
  DispatchQueue::main().after(QMProgressDismissDuration, bindWeak(weakSelf(), [](QMChooseDirViewController& screen) {
                                screen.dismissViewControllerAnimated(true);
                              }));
}
