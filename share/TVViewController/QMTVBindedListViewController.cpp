/*
 * Shows the stored TV box records as a table and, when built with an album, moves that album from
 * one box to another. viewDidLoad builds the header and bar button, subscribes to the list, remove
 * and share notifications, and asks the TV manager for the list. Each appearance and each
 * successful list rereads the rows from the database. A row tap either pushes the album picker (no
 * album), shares straight away, or first asks in a dialog whose accept starts a remove. pending_
 * records the one remove or share this screen waits for, so didRemoveAlbum chains into showAlbumOn
 * and didShareAlbum ends the flow.
 */
#include "share/TVViewController/QMTVBindedListViewController.h"

#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/QMAlbum.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "share/TVModule/QMTVManager.h"
#include "share/TVViewController/QMTVNumberInputViewController.h"
#include "share/TVViewController/QMTVUserGuideViewController.h"

using namespace platform;

namespace {

// Used for the height returned for every row, the cell's icon and label heights, and the header
// view's height.
constexpr double kRowHeight = 50;

// Picks the text for a failed result: a null result gives errorMessageWithCode(0), a non-empty
// status string wins next, and otherwise the message derived from the result's error code is used.
std::string messageOf(const std::shared_ptr<QMNotification>& result) {
  if (!result) return QMNotification::errorMessageWithCode(0);
  if (result->status && !result->status->empty()) return *result->status;
  return result->msgFromErrorCode();
}

// A null result counts as failure, so the handlers never dereference an absent notification.
bool succeeded(const std::shared_ptr<QMNotification>& result) { return result && result->isResultOK(); }

}  // namespace

// ----------------------------------------------------------------- the row

QMTVCell::QMTVCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  // The icon takes the left 50 points and the label starts at x 50, so the two never overlap.
  iconView_ = std::make_shared<ImageView>(Rect::make(0, 0, 50, kRowHeight));
  iconView_->setContentMode(ContentMode::Center);
  iconView_->setImage(PXImage("icon_list_tv"));
  nameLabel_ = std::make_shared<Label>(Rect::make(50, 0, 200, kRowHeight));
  nameLabel_->setFont(Font::systemFontOfSize(15));
  nameLabel_->setTextColor(colorWithHexValue(0x777777));
  contentView().addSubview(iconView_);
  contentView().addSubview(nameLabel_);
}

void QMTVCell::setTv(std::shared_ptr<QMTV> tv) {
  tv_ = std::move(tv);
  // A null box, or a box without a name, gives an empty label, so a reused cell never keeps the
  // previous row's name.
  nameLabel_->setText(tv_ ? tv_->deviceName.value_or("") : std::string());
}

void QMTVCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  // cellForRow only ever sets the checkmark and never clears it, so without this reset a reused
  // cell would keep the mark of the row it last showed.
  setAccessoryType(TableViewCellAccessoryType::None);
}

// ----------------------------------------------------------------- the list

QMTVBindedListViewController::QMTVBindedListViewController() : QMBaseTableViewController(TableViewStyle::Plain) {
  setTitle("绑定的电视");
}

// The stored album turns on the checkmark, the replace dialog and the share flow; with the plain
// constructor a tap opens the album picker instead.
std::shared_ptr<QMTVBindedListViewController> QMTVBindedListViewController::initWithAlbum(
    std::shared_ptr<QMAlbum> album) {
  auto list = std::make_shared<QMTVBindedListViewController>();
  list->album_ = std::move(album);
  list->setHidesBottomBarWhenPushed(true);
  return list;
}

// Components and observers are set up before the first list request goes out.
void QMTVBindedListViewController::viewDidLoad() {
  QMBaseTableViewController::viewDidLoad();
  loadComponents();
  observeNotifications();
  loadDatas();
}

void QMTVBindedListViewController::viewWillAppear(bool animated) {
  QMBaseTableViewController::viewWillAppear(animated);
  // Rereads the stored records on each appearance, so boxes bound on a pushed screen show up when
  // that screen is popped.
  refreshList();
}

void QMTVBindedListViewController::viewDidLayoutSubviews() {
  QMBaseTableViewController::viewDidLayoutSubviews();
  // The rows start below the navigation bar.
  auto* navigation = navigationController();
  // The inset is the bottom edge of a visible navigation bar, or 0 when there is no bar or it is
  // hidden.
  const double top =
      navigation && !navigation->isNavigationBarHidden() ? navigation->navigationBar().frame().maxY() : 0;
  TableView& table = tableView();
  // Returning when the inset already matches keeps repeated layout passes from moving the offset.
  if (table.contentInset().top == top) return;
  // This is checked against the old inset: a list resting at its top stays at the top of the new
  // inset. For example, old inset 0 and offset 0 with a bar ending at 64 gives offset -64. A
  // scrolled list keeps its offset.
  const bool atTop = table.contentOffset().y == -table.contentInset().top;
  table.setContentInset(EdgeInsets{top, 0, 0, 0});
  if (atTop) table.setContentOffset({table.contentOffset().x, -top});
}

void QMTVBindedListViewController::loadComponents() {
  // The actions hold the screen weakly, so the buttons do not keep it alive.
  auto weak = weakFrom(this);
  setTitle("绑定的电视");
  navigationItem().setRightBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_info",
      ControlAction{"onClickedInfoButton:", bindWeak(weak, &QMTVBindedListViewController::onClickedInfoButton)}));

  TableView& table = tableView();
  table.setSeparatorInset(EdgeInsets{});
  table.setSeparatorColor(px_grayLineColor());
  table.setAllowsMultipleSelection(false);
  table.setTableFooterView(std::make_shared<View>());

  // The width is read once at load; the line and the button follow later width changes through
  // their flexible-width masks, while the icon and label keep fixed frames.
  const double width = view()->bounds().size.width;
  tableHeaderView_ = std::make_shared<View>(Rect::make(0, 0, width, kRowHeight));
  tableHeaderView_->setBackgroundColor(Color::whiteColor());
  auto icon = std::make_shared<ImageView>(Rect::make(0, 0, 50, 50));
  icon->setContentMode(ContentMode::Center);
  icon->setBackgroundColor(Color::clearColor());
  icon->setImage(PXImage("icon_addTV"));
  auto label = std::make_shared<Label>(Rect::make(50, 0, 200, 50));
  label->setBackgroundColor(Color::clearColor());
  label->setFont(Font::systemFontOfSize(15));
  label->setTextColor(colorWithHexValue(0x777777));
  label->setText("添加新电视");
  // A half-point line on the bottom edge of the 50-high header: 49.5 + 0.5 = 50.
  auto line = std::make_shared<View>(Rect::make(0, 49.5, width, 0.5));
  line->setBackgroundColor(px_grayLineColor());
  line->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  // This clear button covers the whole header and is added last, so it lies above the icon, label
  // and line and receives the taps.
  auto button = std::make_shared<Button>(ButtonType::Custom);
  button->setFrame(tableHeaderView_->bounds());
  button->setBackgroundColor(Color::clearColor());
  button->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  button->addTarget(
      ControlAction{"onClickedAddTVButton:", bindWeak(weak, &QMTVBindedListViewController::onClickedAddTVButton)},
      kControlEventTouchUpInside);
  tableHeaderView_->addSubview(icon);
  tableHeaderView_->addSubview(label);
  tableHeaderView_->addSubview(line);
  tableHeaderView_->addSubview(button);
  table.setTableHeaderView(tableHeaderView_);
}

void QMTVBindedListViewController::observeNotifications() {
  auto weak = weakFrom(this);
  // Each handler is a member pointer that is called only while the screen is alive; the
  // notification's userInfo is turned into a QMNotification first.
  const auto observe = [&](const char* name, void (QMTVBindedListViewController::*handler)(
                                                 const std::shared_ptr<QMNotification>&)) {
    observers_.qm_observe(name, bindWeak(weak, [handler](QMTVBindedListViewController& self, const Notification& n) {
                            (self.*handler)(QMNotification::fromUserInfo(n.userInfo));
                          }));
  };
  observe(kQMListTVFinishedNotification, &QMTVBindedListViewController::didListTVs);
  observe(kQMRemoveAlbumTVFinishedNotification, &QMTVBindedListViewController::didRemoveAlbum);
  observe(kQMShareAlbumTVFinishedNotification, &QMTVBindedListViewController::didShareAlbum);
}

void QMTVBindedListViewController::loadDatas() {
  // On success the rows are reread from the database, not taken from the answer.
  QMTVManager::sharedInstance()->listBindedTVsCompletion(
      bindWeak(weakFrom(this), [](QMTVBindedListViewController& self, bool success, const OptionalError&) {
        if (success) {
          self.refreshList();
        } else {
          self.showErrorMsg("获取绑定电视列表失败");
        }
      }));
}

void QMTVBindedListViewController::refreshList() {
  // The database is the only source of the rows; the guard lets this run before the view has
  // loaded.
  dataList_ = QMTV::readTVsFromDB();
  if (isViewLoaded()) tableView().reloadData();
}

void QMTVBindedListViewController::didListTVs(const std::shared_ptr<QMNotification>& result) {
  if (succeeded(result)) {
    refreshList();
  } else {
    showErrorMsg(messageOf(result));
  }
}

void QMTVBindedListViewController::didRemoveAlbum(const std::shared_ptr<QMNotification>& result) {
  // Removes this screen did not start are ignored, so other screens' operations never trigger a
  // share here.
  if (pending_ != Pending::Remove) return;
  pending_ = Pending::None;
  // The chosen box is taken out before any early return, so a failed remove leaves no stale choice
  // behind.
  auto box = std::move(selectedTV_);
  selectedTV_.reset();
  if (!succeeded(result)) {
    showErrorMsg(messageOf(result));
    return;
  }
  // Only a successful remove leads on to the share; showAlbumOn sets pending_ to Share, so the
  // chain continues in didShareAlbum.
  if (box && album_) showAlbumOn(box);
}

void QMTVBindedListViewController::didShareAlbum(const std::shared_ptr<QMNotification>& result) {
  if (pending_ != Pending::Share) return;
  pending_ = Pending::None;
  if (succeeded(result)) {
    showFinishMsg("分享到相册成功");
  } else {
    showErrorMsg(messageOf(result));
  }
  // Success and failure both end the flow by popping the screen.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void QMTVBindedListViewController::showAlbumOn(const std::shared_ptr<QMTV>& tv) {
  // Set before the request so that its result, which arrives only as a share notification, is
  // recognised.
  pending_ = Pending::Share;
  QMPictureClient::sharedClient()->shareAlbum(album_, tv);
}

void QMTVBindedListViewController::onClickedAddTVButton() {
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kQMTVEventAddTV);
  if (auto* nav = navigationController()) nav->pushViewController(QMTVNumberInputViewController::init(), true);
}

void QMTVBindedListViewController::onClickedInfoButton() {
  if (auto* nav = navigationController()) nav->pushViewController(std::make_shared<QMTVUserGuideViewController>(), true);
}

std::int64_t QMTVBindedListViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  return static_cast<std::int64_t>(dataList_.size());
}

std::shared_ptr<TableViewCell> QMTVBindedListViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                           IndexPath indexPath) {
  // A dequeued cell is reused only if it is a QMTVCell; otherwise a new one is made with the same
  // identifier.
  auto cell = std::dynamic_pointer_cast<QMTVCell>(table.dequeueReusableCellWithIdentifier(kQMTVCellIdentifier));
  if (!cell) cell = std::make_shared<QMTVCell>(TableViewCellStyle::Default, kQMTVCellIdentifier);
  const auto& tv = dataList_.at(static_cast<std::size_t>(indexPath.row));
  cell->setTv(tv);
  // The checkmark appears only in album mode, and only on the row whose deviceUserId matches the
  // album's bound box.
  if (album_) {
    auto current = album_->bindedTV();
    if (current && tv && current->deviceUserId == tv->deviceUserId)
      cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
  }
  return cell;
}

std::optional<double> QMTVBindedListViewController::tableViewHeightForRowAtIndexPath(TableView&, IndexPath) {
  return kRowHeight;
}

void QMTVBindedListViewController::tableViewDidSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
  // Rows outside the current list are ignored, for example row 3 when the list holds 3 boxes.
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= dataList_.size()) return;
  auto tapped = dataList_[static_cast<std::size_t>(indexPath.row)];
  if (!tapped) return;
  if (!album_) {
    if (auto* nav = navigationController())
      nav->pushViewController(PXSelectAlbumViewController::initForListBindedAlbumsWithTV(tapped), true);
    return;
  }
  auto current = album_->bindedTV();
  // Tapping the box that already shows the album does nothing.
  if (current && current->deviceUserId == tapped->deviceUserId) return;
  if (album_->remoteID == 0) {
    // Not known at the service: there is nothing to show on a box.
    showErrorMsg("分享到电视失败");
    return;
  }
  // One operation at a time: taps made while a remove or share is pending are dropped.
  if (pending_ != Pending::None) return;
  // The album is on another box, so the tapped box waits in tappedTV_ while the user confirms; the
  // answer comes to alertViewClickedButtonAtIndex.
  if (current) {
    tappedTV_ = tapped;
    const std::string message =
        "该相册正在被分享到电视\"" + current->deviceName.value_or("") + "\"，确定要停止当前分享并将该相册分享到其它电视吗？";
    // The dialog's delegate is a weak pointer made from shared_from_this, so the screen must be
    // owned by a shared_ptr when a row is tapped.
    AlertView::create("提示", message, std::weak_ptr<AlertViewDelegate>(
                                            std::dynamic_pointer_cast<QMTVBindedListViewController>(shared_from_this())),
                      std::string("取消"), {"确定"})
        ->show();
    return;
  }
  showAlbumOn(tapped);
}

void QMTVBindedListViewController::alertViewClickedButtonAtIndex(AlertView&, long buttonIndex) {
  // The stored box is taken out first, so it is cleared whichever button was pressed.
  auto tapped = std::move(tappedTV_);
  tappedTV_.reset();
  // Button 0 is "取消"; it pops this screen as well as closing the dialog.
  if (buttonIndex == 0) {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  if (!tapped || !album_) return;
  // The album comes off its current box first; the tapped box waits in selectedTV_ until
  // didRemoveAlbum shares to it.
  selectedTV_ = tapped;
  pending_ = Pending::Remove;
  QMPictureClient::sharedClient()->removeAlbum(album_, album_->bindedTV());
}
