/*
 * Drives the album list screen. It copies the stored albums into albums_, shows one table section
 * per album, and acts as data source and delegate for its own table, cells and pull header.
 * loadComponents builds the table, the pull header, the style switch and the placeholder.
 * loadDatas asks the album manager for the service's list and, on success, refreshList rereads the
 * store. Every asynchronous callback captures a weak self and returns if the screen is gone.
 * Actions from a cell's more sheet call the manager, then patch albums_ and the table in place,
 * finding the album's section by pointer identity.
 */
#include "album/screens/PXAlbumListViewController.h"

#include "album/model/Client/QMAlbumManager.h"
#include "album/screens/PXAlbumKitResources.h"
#include "album/screens/PXPictureListViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Startup/QMPrintModule.h"
#include "app/Startup/QMSharingModule.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/QMProgressController.h"
#include "platform/core/dispatch.h"
#include "platform/foundation/device.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_field.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

constexpr unsigned long kEventRename = 3062;
constexpr unsigned long kEventCover = 3063;
constexpr unsigned long kEventDelete = 3064;
constexpr unsigned long kEventPrintPhotosFetched = 3085;

// Records the event against the list page only when the analytics singleton exists.
void track(unsigned long event) {
  if (auto analytics = FDAnalytics::sharedInstance()) trackEvent(*analytics, event, kPXAlbumListPage);
}

// The rule delegate is also stored on the alert under "ruledAlert" as an associated object, so its
// lifetime follows the alert rather than this function.
void showRuled(const std::shared_ptr<AlertView>& alert, FirstOtherButtonRule rule, AlertCompletion completion) {
  auto delegate = std::make_shared<QMRuledAlertDelegate>(std::move(rule), std::move(completion));
  alert->setAssociatedObject("ruledAlert", delegate);
  alert->setDelegate(delegate);
  alert->show();
}

// A failure that brings no error counts as no answer from the service.
Error orNetworkError(const OptionalError& error) {
  return error ? *error : Error("NSURLErrorDomain", -1, std::string("no answer"));
}

void showServerError(const OptionalError& error) { UIHelper::presentAlertViewForServerError(orNetworkError(error)); }

bool isPad() { return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

}  // namespace

PXAlbumListViewController::PXAlbumListViewController() { setTitle("相册"); }

// Removes the observers registered through qm_observe in viewDidLoad.
PXAlbumListViewController::~PXAlbumListViewController() { qm_removeAllObservers(); }

// Needs the controller to be owned by a shared_ptr already; otherwise shared_from_this throws
// std::bad_weak_ptr.
std::weak_ptr<PXAlbumListViewController> PXAlbumListViewController::weakSelf() {
  return std::static_pointer_cast<PXAlbumListViewController>(shared_from_this());
}

double PXAlbumListViewController::rowHeight() const {
  // Index 1 means list style. Index 0, or no switch yet because loadComponents has not run, gives
  // the cover height: 220, or 500 on a pad.
  if (segmentedControl_ && segmentedControl_->selectedSegmentIndex() == 1) return kPXAlbumListRowHeight;
  return isPad() ? kPXAlbumCoverRowHeightPad : kPXAlbumCoverRowHeight;
}

void PXAlbumListViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Components are built before loading starts, so the completion finds the table and the
  // placeholder ready to update.
  loadComponents();
  qm_showLoadingView(*this);
  loadDatas();
  auto weak = weakSelf();
  // The observer holds self weakly, so a notification that arrives after the screen is gone is
  // ignored; each notification refetches the service's list.
  qm_observe(kAlbumMembershipDidUpdateNotification, [weak](const Notification&) {
    if (auto self = weak.lock()) self->loadDatas();
  });
}

void PXAlbumListViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Rereads the store on every appearance, showing whatever it holds now without a network
  // request.
  refreshList();
}

void PXAlbumListViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // Returns early until loadComponents has created the table; none of the subviews exist before
  // that.
  if (!tableView_) return;
  tableView_->setFrame(view()->bounds());
  fixPullRefreshFrame(*tableView_, *refreshHeaderView_);
  if (placeholderView_) placeholderView_->setFrame(view()->bounds());
}

void PXAlbumListViewController::loadComponents() {
  registerAlbumScreensResources();
  // Each delegate setter below receives self cast to the specific interface it expects; the
  // control actions further down capture a weak self instead.
  auto self = std::static_pointer_cast<PXAlbumListViewController>(shared_from_this());
  view()->setBackgroundColor(qm_backgroundGrayColor());

  tableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::Grouped);
  tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView_->setRowHeight(rowHeight());
  tableView_->setAllowsMultipleSelection(false);
  tableView_->setBackgroundColor(Color::clearColor());
  view()->addSubview(tableView_);

  // The header sits 200 points above the table's content origin, so it stays out of view until the
  // table is pulled down past its top.
  refreshHeaderView_ = std::make_shared<TavoRefreshTableHeaderView>(Rect::make(0, -200, tableView_->bounds().width(), 200));
  refreshHeaderView_->setDelegate(std::static_pointer_cast<TavoRefreshTableHeaderDelegate>(self));
  tableView_->addSubview(refreshHeaderView_);

  addDrawerMenuButton(*this);
  auto weak = weakSelf();
  navigationItem().setRightBarButtonItem(
      qm_barButtonItemWithImage("icon_navbar_add", ControlAction{"onClickedAddAlbumBtn:", [weak] {
                                  if (auto s = weak.lock()) s->onClickedAddAlbumBtn();
                                }}));

  // The switch's title colours are the application's for every switch.
  TextAttributes normal;
  normal.foregroundColor = QMBlueColor();
  normal.font = Font::systemFontOfSize(13);
  TextAttributes selected = normal;
  selected.foregroundColor = Color::whiteColor();
  SegmentedControl::appearance().setTitleTextAttributes(normal, kControlStateNormal);
  SegmentedControl::appearance().setTitleTextAttributes(selected, kControlStateSelected);
  segmentedControl_ = std::make_shared<SegmentedControl>(std::vector<std::string>{"封面", "列表"});
  segmentedControl_->setSelectedSegmentIndex(0);
  segmentedControl_->setFrame(Rect::make(0, 0, 182, 28));
  segmentedControl_->setTitleTextAttributes(normal, kControlStateNormal);
  segmentedControl_->setTitleTextAttributes(selected, kControlStateSelected);
  segmentedControl_->addTarget(ControlAction{"doChangeSegment:", [weak] {
                                 if (auto s = weak.lock()) s->doChangeSegment();
                               }},
                               kControlEventValueChanged);
  navigationItem().setTitleView(segmentedControl_);

  // Tapping the placeholder runs the same create flow as the add button.
  placeholderView_ = std::make_shared<PXPlaceholderView>(view()->bounds(), "点击添加相册", [weak] {
    if (auto s = weak.lock()) s->onClickedAddAlbumBtn();
  });
  // Stays hidden until refreshList finds the stored list empty.
  placeholderView_->setHidden(true);
  view()->addSubview(placeholderView_);
}

void PXAlbumListViewController::loadDatas() {
  auto weak = weakSelf();
  // On success refreshList rereads the updated store; on failure the alert shows and the stored
  // list stays on screen.
  QMAlbumManager::sharedInstance().getAlbumListCompletion([weak](bool success, const OptionalError& error) {
    auto self = weak.lock();
    if (!self) return;
    qm_hideLoadingView(*self);
    if (!success) {
      showServerError(error);
    } else {
      self->refreshList();
    }
    // Ending the pull waits kPXAlbumListPullEndDelay (1.0 s) on both paths, and it also runs after
    // the first load, when no pull was active.
    DispatchQueue::main().after(kPXAlbumListPullEndDelay, [weak] {
      if (auto s = weak.lock()) s->doneLoadingTableViewData();
    });
  });
}

void PXAlbumListViewController::refreshList() {
  // Replaces albums_ wholesale with every stored album, newest modification first; the table and
  // the placeholder are then brought in line with it.
  albums_ = QMAlbum::instancesWhere("ORDER BY lastModifyTime desc");
  if (tableView_) tableView_->reloadData();
  // The placeholder shows exactly when there are zero albums.
  if (placeholderView_) placeholderView_->setHidden(!albums_.empty());
}

void PXAlbumListViewController::doChangeSegment() {
  if (!tableView_) return;
  // The height must be set before the reload, because the reload dequeues cells of the other
  // identifier.
  tableView_->setRowHeight(rowHeight());
  tableView_->reloadData();
}

// Matches by pointer identity, not by value, so an album object replaced by a later refreshList is
// not found and callers skip their table update.
std::optional<std::int64_t> PXAlbumListViewController::sectionOf(const QMAlbum& album) const {
  for (std::size_t i = 0; i < albums_.size(); ++i)
    if (albums_[i].get() == &album) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// ---------------------------------------------------------------- create

void PXAlbumListViewController::onClickedAddAlbumBtn() {
  auto alert = AlertView::create("新建相簿", "请为此相簿输入名称", {}, "取消", {"存储"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  // The rule gates the save button inside the delegate and is checked again in the completion, so
  // this path never sends an empty name.
  auto rule = [](AlertView& a) { return !textFieldSafeText(a).empty(); };
  auto weak = weakSelf();
  showRuled(alert, rule, [weak, rule](AlertView& a, long index) {
    // Only the save button with a name that passes the rule goes on; cancel, or any other index,
    // returns.
    if (index != a.firstOtherButtonIndex() || !rule(a)) return;
    auto self = weak.lock();
    if (!self) return;
    showLoadingTip(*self, "正在创建");
    QMAlbumManager::sharedInstance().addAlbum(
        textFieldSafeText(a), [weak](const std::shared_ptr<QMAlbum>& album, const OptionalError& error) {
          auto self = weak.lock();
          if (!self) return;
          // A null album means failure; error may be empty, in which case orNetworkError supplies
          // a default.
          if (!album) {
            hideLoadingTip(*self);
            showServerError(error);
            return;
          }
          showFinishMsg(*self, "创建成功");
          auto* navigation = self->navigationController();
          auto* tabs = self->tabBarController();
          // The grid is pushed only if this list tops its navigation stack and, inside a tab bar,
          // that stack is the selected tab; if the person switched tabs while waiting, nothing is
          // pushed.
          const bool onTop = navigation && navigation->topViewController() == self.get() &&
                             (!tabs || tabs->selectedViewController() == navigation);
          if (onTop) navigation->pushViewController(PXPictureListViewController::initWithAlbum(album), true);
        });
  });
}

// ---------------------------------------------------------------- the table

std::int64_t PXAlbumListViewController::numberOfSectionsInTableView(TableView&) {
  // One section per album, so a section index is also an index into albums_.
  return static_cast<std::int64_t>(albums_.size());
}

std::int64_t PXAlbumListViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) { return 1; }

std::shared_ptr<TableViewCell> PXAlbumListViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                        IndexPath indexPath) {
  // The identifier follows the switch, index 1 giving the compact row and anything else the cover
  // card, so cells of the two styles are never reused for each other.
  const char* identifier = segmentedControl_ && segmentedControl_->selectedSegmentIndex() == 1
                               ? kPXAlbumListCellIdentifier
                               : kPXAlbumCoverCellIdentifier;
  auto cell = std::dynamic_pointer_cast<PXAlbumListCell>(table.dequeueReusableCellWithIdentifier(identifier));
  // Delegates are attached only to newly made cells; a reused cell already carries them.
  if (!cell) {
    cell = PXAlbumListCell::cellWithReuseId(identifier);
    auto self = std::static_pointer_cast<PXAlbumListViewController>(shared_from_this());
    cell->setDelegate(std::static_pointer_cast<SwipeableTableViewCellDelegate>(self));
    cell->setTapDelegate(std::static_pointer_cast<PXAlbumCellDelegate>(self));
  }
  const auto section = static_cast<std::size_t>(indexPath.section);
  // Guards against an index path that no longer fits a shrunken albums_; such a cell keeps the
  // album it last showed.
  if (section < albums_.size()) cell->setAlbum(albums_[section]);
  return cell;
}

std::optional<double> PXAlbumListViewController::tableViewHeightForHeaderInSection(TableView&, std::int64_t) {
  return 5;
}

std::optional<double> PXAlbumListViewController::tableViewHeightForFooterInSection(TableView&, std::int64_t) {
  return 5;
}

std::shared_ptr<View> PXAlbumListViewController::grayGap() const {
  // A height of 5 matches the header and footer heights returned above; the width is 0 only if the
  // table has not been built yet.
  auto gap = std::make_shared<View>(Rect::make(0, 0, tableView_ ? tableView_->bounds().width() : 0, 5));
  gap->setBackgroundColor(qm_backgroundGrayColor());
  return gap;
}

std::shared_ptr<View> PXAlbumListViewController::tableViewViewForHeaderInSection(TableView&, std::int64_t) {
  return grayGap();
}

std::shared_ptr<View> PXAlbumListViewController::tableViewViewForFooterInSection(TableView&, std::int64_t) {
  return grayGap();
}

void PXAlbumListViewController::tableViewDidSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
  const auto section = static_cast<std::size_t>(indexPath.section);
  // An out-of-range section is ignored, and without a navigation controller the tap does nothing.
  if (section >= albums_.size()) return;
  if (auto* navigation = navigationController())
    navigation->pushViewController(PXPictureListViewController::initWithAlbum(albums_[section]), true);
}

void PXAlbumListViewController::scrollViewWillBeginDragging(ScrollView& scrollView) {
  // Forwards only the table's own scroll events to the pull header.
  if (refreshHeaderView_ && &scrollView == tableView_.get())
    refreshHeaderView_->tavoRefreshScrollViewWillBeginScroll(scrollView);
}

void PXAlbumListViewController::scrollViewDidScroll(ScrollView& scrollView) {
  if (refreshHeaderView_ && &scrollView == tableView_.get())
    refreshHeaderView_->tavoRefreshScrollViewDidScroll(scrollView);
}

void PXAlbumListViewController::scrollViewDidEndDragging(ScrollView& scrollView, bool) {
  if (refreshHeaderView_ && &scrollView == tableView_.get())
    refreshHeaderView_->tavoRefreshScrollViewDidEndDragging(scrollView);
}

// ---------------------------------------------------------------- pull to refresh

void PXAlbumListViewController::tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView&) {
  reloadTableViewDataSource();
}

void PXAlbumListViewController::reloadTableViewDataSource() {
  // The header reads reloading_ through tavoRefreshTableHeaderDataSourceIsLoading until
  // doneLoadingTableViewData clears it.
  reloading_ = true;
  loadDatas();
}

void PXAlbumListViewController::doneLoadingTableViewData() {
  reloading_ = false;
  // Tells the header that loading has finished; it is reached from loadDatas' delayed block after
  // every answer.
  if (refreshHeaderView_ && tableView_) refreshHeaderView_->tavoRefreshScrollViewDataSourceDidFinishedLoading(*tableView_);
}

// ---------------------------------------------------------------- the cells' buttons

void PXAlbumListViewController::onClickedShareButton(PXAlbumListCell& cell, Button&) {
  // A missing sharing module, or a cell without an album, makes the tap do nothing.
  auto sharing = QMSharingModule::sharedOrLog("shareObject");
  if (!sharing || !cell.album()) return;
  QMShareObject object;
  object.album = cell.album();
  sharing->shareObject(*this, object, kQMShareSourceAlbum, 2);
}

void PXAlbumListViewController::onClickedMoreButton(PXAlbumListCell& cell, Button& sender) {
  if (!cell.album()) return;
  std::vector<std::string> others{"修改相册名称"};
  // Print and change cover are offered only when pictureCount is non-zero.
  if (cell.album()->pictureCount != 0) {
    others.push_back("冲印相册");
    others.push_back("更换封面");
  }
  auto sheet = ActionSheet::create("", {}, "取消", "删除相册", others);
  auto weak = weakSelf();
  // The cell is held weakly; if it is freed before the sheet answers, the choice is dropped.
  std::weak_ptr<View> weakCell = cell.weak_from_this();
  qm_showInView(*sheet, *view(), &sender, [weak, weakCell](ActionSheet& s, long index) {
    auto self = weak.lock();
    auto cellView = std::static_pointer_cast<PXAlbumListCell>(weakCell.lock());
    if (!self || !cellView) return;
    // A negative index gives an empty title, so no titled option can match it.
    const std::string title = index >= 0 ? s.buttonTitleAtIndex(index) : std::string();
    // Delete is matched by its index and the other options by title, so each title compared below
    // must equal the string added to others above.
    if (index == s.destructiveButtonIndex()) {
      track(kEventDelete);
      self->onActionDelAlbumForCell(*cellView);
    } else if (title == "修改相册名称") {
      track(kEventRename);
      self->onActionRenameForCell(*cellView);
    } else if (title == "冲印相册") {
      track(kEventCover);
      self->onActionPrintForCell(*cellView);
    } else if (title == "更换封面") {
      track(kEventCover);
      self->onActionChangeCoverForCell(*cellView);
    }
    // Runs after every choice, cancel included.
    cellView->hideUtilityButtonsAnimated(true);
  });
}

void PXAlbumListViewController::onActionDelAlbumForCell(PXAlbumListCell& cell) {
  auto album = cell.album();
  if (!album) return;
  showLoadingTip(*this, "正在删除");
  auto weak = weakSelf();
  // album is captured strongly, so its section can still be found after the cell has moved on to
  // another album.
  QMAlbumManager::sharedInstance().delAlbum(album, [weak, album](bool success, const OptionalError& error) {
    auto self = weak.lock();
    if (!self) return;
    if (!success) {
      hideLoadingTip(*self);
      showServerError(error);
      return;
    }
    showFinishMsg(*self, "删除成功");
    // The section is looked up again after the answer because albums_ may have been refreshed
    // meanwhile; if the album is no longer present, only the placeholder is updated.
    if (auto section = self->sectionOf(*album)) {
      // albums_ shrinks before deleteSections runs, so numberOfSectionsInTableView already reports
      // the new count when the table asks.
      self->albums_.erase(self->albums_.begin() + *section);
      if (self->tableView_) self->tableView_->deleteSections({*section}, TableViewRowAnimation::Automatic);
    }
    if (self->placeholderView_) self->placeholderView_->setHidden(!self->albums_.empty());
  });
}

void PXAlbumListViewController::onActionRenameForCell(PXAlbumListCell& cell) {
  auto album = cell.album();
  if (!album) return;
  auto alert = AlertView::create("修改相册名", "请输入新的相册名称", {}, "取消", {"确定"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  // current is copied, so the rule compares against the name the album had when the alert opened.
  const std::string current = album->name;
  // As at creation, the name must hold something once its spaces are gone.
  auto rule = [current](AlertView& a) {
    const std::string name = textFieldSafeText(a);
    // With current "Trip", for example, an unchanged "Trip" or an empty field keeps the confirm
    // button off.
    return !name.empty() && name != current;
  };
  auto weak = weakSelf();
  showRuled(alert, rule, [weak, rule, album](AlertView& a, long index) {
    // Unlike creation, any button other than cancel passes here, still subject to the rule.
    if (index == a.cancelButtonIndex() || !rule(a)) return;
    auto self = weak.lock();
    if (!self) return;
    showLoadingTip(*self, "正在重命名");
    QMAlbumManager::sharedInstance().renameAlbum(
        album, textFieldSafeText(a), [weak, album](bool success, const OptionalError& error) {
          auto self = weak.lock();
          if (!self) return;
          if (!success) {
            hideLoadingTip(*self);
            showServerError(error);
            return;
          }
          showFinishMsg(*self, "重命名成功");
          auto section = self->sectionOf(*album);
          // Reloads only row 0 of the album's section, its single row.
          if (section && self->tableView_)
            self->tableView_->reloadRowsAtIndexPaths({IndexPath::forRow(0, *section)}, TableViewRowAnimation::Automatic);
        });
  });
  // Fills the field with the current name and selects all of it; the range counts UTF-16 units, so
  // a name made of one emoji outside the Basic Multilingual Plane gives Range{0, 2}.
  if (auto* field = alert->textFieldAtIndex(0)) {
    field->setText(current);
    field->setSelectedRange(Range{0, utf16Length(current)});
  }
}

void PXAlbumListViewController::onActionPrintForCell(PXAlbumListCell& cell) {
  auto album = cell.album();
  if (!album) return;
  QMProgressController::showProgressMessage("正在获取相册照片列表");
  auto weak = weakSelf();
  // The fetch's error is not used; a failure shows a fixed progress message instead of the
  // server-error alert.
  QMAlbumManager::sharedInstance().getPhotosInAlbum(album, [weak, album](bool success, const OptionalError&) {
    auto self = weak.lock();
    if (!self) return;
    // The progress message is dismissed before either outcome is shown.
    QMProgressController::dismiss();
    if (!success) {
      QMProgressController::showFailMessage("获取相册照片列表失败");
      return;
    }
    if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kEventPrintPhotosFetched);
    auto print = QMPrintModule::sharedOrLog("printControllerWithPhotos");
    if (!print) return;
    // The photos are read from the album once the fetch has succeeded; if the module returns a
    // null screen, nothing is presented.
    auto screen = print->printControllerWithPhotos(album->fetchAllPhotos());
    if (screen) self->presentViewController(std::make_shared<NavigationController>(screen), true);
  });
}

void PXAlbumListViewController::onActionChangeCoverForCell(PXAlbumListCell& cell) {
  if (!cell.album()) return;
  // The change-cover grid is presented modally inside its own navigation controller rather than
  // pushed onto this one.
  presentViewController(
      std::make_shared<NavigationController>(PXPictureListViewController::initForChangeCoverWithAlbum(cell.album())),
      true);
}
