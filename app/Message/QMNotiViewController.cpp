/*
 * Shows the share-folder invitations stored in the user record as a one-section table, and asks
 * the file service for a fresh list at load and at each appearance. A pull on the refresh control
 * asks as well. Accept and reject buttons in each cell send the row's "nsid" to the service. Each
 * reply finds that nsid again in the current list, removes its row in one batch update, renumbers
 * the visible buttons and writes the shortened list back to the user record. Every service
 * completion holds the screen weakly, so a reply that arrives after the screen has gone does
 * nothing.
 */
#include "app/Message/QMNotiViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/Categories/UIKitExtensions.h"
#include "app/Message/QMEventsViewController.h"
#include "app/Message/QMNotificationCell.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/QMLoadingView.h"
#include "app/View/QMProgressController.h"
#include "platform/core/clock.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/Models/QMUserInfo.h"
#include "transfer/Services/QMFileService/QMFileService.h"

using namespace platform;

namespace {

// Turns "createtime" into seconds. Integers and reals pass through; text is parsed with strtod,
// which gives 0 when it cannot parse; any other kind gives 0, and a 0 time reads as many years
// ago.
double secondsOf(const Value& value) {
  if (value.isInteger() || value.isReal()) return value.doubleValue();
  if (value.isText()) return std::strtod(value.text().c_str(), nullptr);
  return 0;
}

// A missing or non-text field, or one that will not decode, becomes an empty string, so the cell
// shows a blank label rather than failing.
std::string decoded(const Value& value) {
  if (!value.isText()) return {};
  return CommonUtil::decBase64Str(value.text()).value_or(std::string());
}

}  // namespace

// Drops every observer registered through QMObservers before the screen is destroyed.
QMNotiViewController::~QMNotiViewController() { qm_removeAllObservers(); }

void QMNotiViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  // The screen must already be held by a shared_ptr here, because shared_from_this is used for the
  // table's weak delegate and data source.
  auto self = std::static_pointer_cast<QMNotiViewController>(shared_from_this());
  table_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::Plain);
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table_->setBackgroundColor(colorWithHexString("#F2F2F2"));
  table_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  table_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  view()->addSubview(table_);

  // Built over the table, so hiding or showing it depends only on whether the list is empty.
  emptyView_ = QMMessageListEmptyView("暂无消息", *table_);

  setTitle("消息");
  setupLeftItem();
  setPageName("msgView");

  refreshControl_ = std::make_shared<RefreshControl>();
  // The refresh action holds the screen weakly, so the control does not keep the screen alive.
  std::weak_ptr<QMNotiViewController> weak = self;
  refreshControl_->addTarget(ControlAction{"refreshControlDidPull:",
                                           [weak] {
                                             if (auto screen = weak.lock()) screen->refreshControlDidPull();
                                           }},
                             kControlEventValueChanged);
  UIHelper::addBackgroundViewForTableView(*table_, refreshControl_);
  // Shows the stored list at once, then replaces it when the service answers successfully.
  reloadNotifications();
  refreshFromService(nullptr);
}

void QMNotiViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  // Paired with viewWillDisappear, which hides the bar again when the screen leaves.
  if (NavigationController* navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  reloadNotifications();
  refreshFromService(nullptr);
}

void QMNotiViewController::viewWillDisappear(bool animated) {
  QMBaseViewController::viewWillDisappear(animated);
  if (NavigationController* navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
}

void QMNotiViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  table_->setFrame(view()->bounds());
  emptyView_->setFrame(view()->bounds());
}

void QMNotiViewController::setupLeftItem() {
  // Weak, so the bar item does not keep the screen alive. The static_cast depends on this method
  // being called only on a QMNotiViewController.
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_cancel", ControlAction{"leftItemSelector", [weak] {
                                            if (auto self = weak.lock())
                                              static_cast<QMNotiViewController&>(*self).leftItemSelector();
                                          }}));
}

void QMNotiViewController::leftItemSelector() { dismissViewControllerAnimated(true, nullptr); }

// Both the table and the empty view may still be null when this runs before viewDidLoad, so each
// is checked before use.
void QMNotiViewController::reloadNotifications() {
  notifications_ = QMUserInfo::getInstance().shareFolderList();
  if (table_) table_->reloadData();
  shouldShowEmptyImage();
}

void QMNotiViewController::shouldShowEmptyImage() {
  if (emptyView_) emptyView_->setHidden(!notifications_.empty());
}

// With a `then` callback, that callback decides what happens on any answer, success or failure.
// Without one, only a successful answer reloads the list from the user record.
void QMNotiViewController::refreshFromService(std::function<void(bool success)> then) {
  std::weak_ptr<QMNotiViewController> weak = std::static_pointer_cast<QMNotiViewController>(shared_from_this());
  QMFileService::sharedService()->refreshShareFolderListWithCompletion(
      [weak, then](const XRAPIResponsePtr&, bool success, const Value&) {
        auto screen = weak.lock();
        if (!screen) return;
        if (then)
          then(success);
        else if (success)
          screen->reloadNotifications();
      });
}

void QMNotiViewController::refreshControlDidPull() {
  // When offline, the spinner is stopped at once so that a pull never stays in the refreshing
  // state.
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage(kQMNoNetworkText);
    refreshControl_->endRefreshing();
    return;
  }
  std::weak_ptr<QMNotiViewController> weak = std::static_pointer_cast<QMNotiViewController>(shared_from_this());
  // The spinner stops and the list reloads whatever the answer, so a failed pull simply shows the
  // stored list again.
  refreshFromService([weak](bool) {
    if (auto screen = weak.lock()) {
      screen->refreshControl_->endRefreshing();
      screen->reloadNotifications();
    }
  });
}

void QMNotiViewController::AcceptShareAtIndex(Button& sender) { answer(sender, Answer::Accept); }

void QMNotiViewController::RejectShareAtIndex(Button& sender) { answer(sender, Answer::Reject); }

void QMNotiViewController::answer(Button& sender, Answer kind) {
  if (!CommonUtil::isConnected()) {
    showErrorMsg(kQMNoNetworkText, 1.5);
    return;
  }
  // The button's tag is its row. It is kept current by setTarget and updateCellTags, and a stale
  // or out-of-range tag sends nothing.
  const std::int64_t index = sender.tag();
  if (index < 0 || index >= static_cast<std::int64_t>(notifications_.size())) return;
  // The nsid is taken now, at send time, so the reply can find its invitation even if rows move
  // while the request is in flight.
  const std::string nsid = notifications_[static_cast<std::size_t>(index)]["nsid"].stringValue();
  std::weak_ptr<QMNotiViewController> weak = std::static_pointer_cast<QMNotiViewController>(shared_from_this());
  XRAPICompletion reply = [weak, nsid](const XRAPIResponsePtr& response, bool success, const Value&) {
    auto screen = weak.lock();
    if (!screen) return;
    OptionalError error;
    if (response && response->error) error = response->error;
    // A failure that comes with no error of its own is given one here, so that
    // didReplyToInviteWithError treats it as a failure and keeps the row.
    if (!success && !error) error = Error("QMNotiViewController", -1);
    screen->didReplyToInviteWithError(nsid, error);
  };
  auto service = QMFileService::sharedService();
  if (kind == Answer::Accept)
    service->acceptShareGroupInvite(nsid, reply);
  else
    service->rejectShareGroupInvite(nsid, reply);
}

void QMNotiViewController::didReplyToInviteWithError(const std::string& nsid, const OptionalError& error) {
  if (error) {
    // Only code 10245 in the server error domain shows a message. Any other error keeps the row
    // and shows nothing.
    if (error->is(QMRPCServerErrorDomain, kQMInviteNeedsActiveMailCode)) showErrorMsg(kQMInviteNeedsActiveMailText, 1.5);
    return;
  }
  auto found = std::find_if(notifications_.begin(), notifications_.end(), [&](const Value& entry) {
    return entry["nsid"].stringValue() == nsid;
  });
  // An nsid that is no longer listed leaves the list and the stored record unchanged.
  if (found == notifications_.end()) return;
  const auto row = static_cast<std::int64_t>(found - notifications_.begin());
  table_->beginUpdates();
  // The data is erased inside the update block so the row count matches the deletion when
  // endUpdates runs. Section 0 is reloaded so the header shows the new count, for example
  // "共收到2个消息" after 3.
  notifications_.erase(found);
  table_->deleteRowsAtIndexPaths({IndexPath::forRow(row, 0)}, TableViewRowAnimation::Left);
  table_->reloadSections({0}, TableViewRowAnimation::None);
  shouldShowEmptyImage();
  table_->endUpdates();
  // Rows below the removed one have moved up but their buttons still carry the old tags. For
  // example, after row 1 of 3 is removed, the former row 2 is retagged 1.
  updateCellTags();
  QMUserInfo& user = QMUserInfo::getInstance();
  user.setShareFolderList(notifications_);
  user.synchronize();
}

void QMNotiViewController::updateCellTags() {
  for (TableViewCell* cell : table_->visibleCells()) {
    auto* row = dynamic_cast<QMNotificationCell*>(cell);
    if (!row) continue;
    if (auto indexPath = table_->indexPathForCell(*row)) row->updateTagIndex(indexPath->row);
  }
}

// Walks the units from largest to smallest and returns at the first one that fits d. For d = 90000
// the result is 90000 / 86400 = 1, giving "1天前". A d of 0.4 or any negative d yields 0 whole
// seconds, which is raised to "1秒前".
std::string QMNotiViewController::calculateDisplayTime(double secondsSince1970, double now) {
  const double d = now - secondsSince1970;
  struct Unit {
    double seconds;
    const char* text;
  };
  static constexpr Unit kUnits[] = {{31536000, "年前"}, {2592000, "个月前"}, {604800, "周前"},
                                    {86400, "天前"},    {3600, "小时前"},   {60, "分钟前"}};
  for (const Unit& unit : kUnits)
    if (d >= unit.seconds) return stringWithFormat("%d%@", static_cast<int>(d / unit.seconds), std::string(unit.text));
  const int seconds = d > 0 ? static_cast<int>(d) : 0;
  return stringWithFormat("%d秒前", std::max(seconds, 1));
}

std::string QMNotiViewController::calculateDisplayTime(double secondsSince1970) const {
  return calculateDisplayTime(secondsSince1970, Clock::now());
}

std::int64_t QMNotiViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  return static_cast<std::int64_t>(notifications_.size());
}

std::shared_ptr<TableViewCell> QMNotiViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                   IndexPath indexPath) {
  // The nib is registered on the first cell request only. createCell covers any dequeue that comes
  // back empty or holds a cell of another type.
  if (!registeredNib_) {
    tableView.registerNibForCellReuseIdentifier(kQMNotificationCellNibName, kQMNotificationCellNibName);
    registeredNib_ = true;
  }
  auto cell = std::dynamic_pointer_cast<QMNotificationCell>(
      tableView.dequeueReusableCellWithIdentifier(kQMNotificationCellNibName));
  if (!cell) cell = QMNotificationCell::createCell();
  const std::int64_t row = indexPath.row;
  const std::int64_t count = static_cast<std::int64_t>(notifications_.size());
  // Rows past the end of the list keep whatever labels the dequeued cell already had.
  if (row < count) {
    const Value& entry = notifications_[static_cast<std::size_t>(row)];
    cell->setShareAccount(decoded(entry["invitename"]), decoded(entry["serverpath"]),
                          calculateDisplayTime(secondsOf(entry["createtime"])));
  }
  std::weak_ptr<QMNotiViewController> weak = std::static_pointer_cast<QMNotiViewController>(shared_from_this());
  // Each button's tag is set to the row. The handler reads the tag at tap time rather than
  // capturing the row here.
  cell->setAcceptTarget(
      [weak](Button& sender) {
        if (auto screen = weak.lock()) screen->AcceptShareAtIndex(sender);
      },
      row);
  cell->setRejectTarget(
      [weak](Button& sender) {
        if (auto screen = weak.lock()) screen->RejectShareAtIndex(sender);
      },
      row);
  // The bottom separator of the last row and the top separator of the first row are drawn
  // differently, as done in setUpSeperators.
  cell->setUpSeperators(row == count - 1, row == 0);
  auto background = std::make_shared<View>();
  background->setBackgroundColor(Color::whiteColor());
  cell->setBackgroundView(background);
  return cell;
}

std::shared_ptr<View> QMNotiViewController::tableViewViewForHeaderInSection(TableView& tableView, std::int64_t) {
  const double width = tableView.bounds().size.width;
  auto header = std::make_shared<View>(Rect::make(0, 0, width, 60));
  // An empty list gets a blank 60-point header, so "共收到0个消息" never appears.
  if (notifications_.empty()) return header;
  auto label = std::make_shared<Label>(Rect::make(12, 28, width, 30));
  label->setFont(Font::systemFontOfSize(14));
  label->setTextColor(colorWithHexString("#666666"));
  label->setText(stringWithFormat("共收到%d个消息", static_cast<int>(notifications_.size())));
  label->setBackgroundColor(colorWithHexString("#F2F2F2"));
  header->setBackgroundColor(colorWithHexString("#F2F2F2"));
  header->addSubview(label);
  return header;
}
