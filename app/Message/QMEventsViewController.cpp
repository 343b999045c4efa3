/*
 * Drives the events list. loadView builds the table and its hidden empty view; viewDidLoad reads
 * the stored events and wires up the data source, delegate and pull-to-refresh. A pull fetches
 * newer events through QMEvent, saves them and rereads the whole store. dataList_ feeds the row
 * count, cells, heights and selection, and only reloadDataList replaces it, so rows follow the
 * store's order rather than the order of an answer. Callbacks hold the controller weakly, so a
 * list closed mid-fetch drops the result.
 */
#include "app/Message/QMEventsViewController.h"

#include "app/Categories/UIKitExtensions.h"
#include "app/Message/QMEventTableViewCell.h"
#include "app/Tundro/Event/QMEvent.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/QMLoadingView.h"
#include "app/ViewController/QMWebViewController.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/ui/navigation_controller.h"

using namespace platform;

namespace {

// One identifier serves every row, since all rows are the same card type.
constexpr const char* kEventCellIdentifier = "identifier";

// Only pages of the web open in the web screen.
bool isWebPage(const std::string& address) {
  // An address that fails to parse, uses a scheme other than http or https (compared
  // case-insensitively) or has no host, such as "javascript:alert(1)", is refused.
  auto url = URL::parse(address);
  if (!url) return false;
  const std::string scheme = lowercaseString(url->scheme());
  return (scheme == "http" || scheme == "https") && url->host() && !url->host()->empty();
}

}  // namespace

void QMEventsViewController::loadView() {
  QMBaseViewController::loadView();
  const Rect bounds = view()->bounds();
  tableView_ = std::make_shared<TableView>(bounds, TableViewStyle::Plain);
  tableView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  tableView_->setSeparatorColor(Color::clearColor());
  tableView_->setBackgroundView(nullptr);
  tableView_->setBackgroundColor(colorWithHexString("#EAE7E3"));
  view()->addSubview(tableView_);

  // Needs tableView_ to be built already: the empty view takes its bounds and sits beneath its
  // rows. It starts hidden, and viewDidLoad decides whether it shows.
  emptyView_ = QMMessageListEmptyView("暂无活动", *tableView_);
  emptyView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  emptyView_->setHidden(true);
}

// The picture is set only when the empty view provides an image view; the frame is the table's
// bounds at the moment of the call.
std::shared_ptr<QMEmptyView> QMMessageListEmptyView(const std::string& info, TableView& table) {
  auto empty = QMEmptyView::getInstanceWithInfo(info);
  if (ImageView* image = empty->imageView()) {
    image->setImage(imageNamed("icon_message_empty"));
    image->setContentMode(ContentMode::Center);
  }
  empty->setFrame(table.bounds());
  table.insertSubviewAtIndex(empty, 0);
  return empty;
}

void QMEventsViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  // Rows are read before the table gets its data source, so its first query already sees the
  // stored events.
  reloadDataList();
  // shared_from_this requires the controller to be owned by a shared_ptr by the time viewDidLoad
  // runs.
  auto self = std::static_pointer_cast<QMEventsViewController>(shared_from_this());
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  emptyView_->setHidden(!dataList_.empty());
  refreshControl_ = std::make_shared<RefreshControl>();
  std::weak_ptr<QMEventsViewController> weak = self;
  // Captured weakly because the list owns the refresh control; a strong capture would keep the
  // list alive through its own control.
  refreshControl_->addTarget(ControlAction{"refreshControlDidPull:",
                                           [weak] {
                                             if (auto list = weak.lock()) list->refreshControlDidPull();
                                           }},
                             kControlEventValueChanged);
  UIHelper::addBackgroundViewForTableView(*tableView_, refreshControl_);
}

// Replaces the list with a fresh read of the store; nothing else assigns dataList_.
void QMEventsViewController::reloadDataList() { dataList_ = QMEvent::allEventsNewestFirst(); }

void QMEventsViewController::refreshControlDidPull() {
  std::weak_ptr<RefreshControl> control = refreshControl_;
  // The control is held weakly, so ending the spinner after the list is gone does nothing.
  loadLatestEvents(true, [control] {
    if (auto c = control.lock()) c->endRefreshing();
  });
}

void QMEventsViewController::loadLatestEvents(bool newer, std::function<void()> completionHandler) {
  std::weak_ptr<QMEventsViewController> weak = std::static_pointer_cast<QMEventsViewController>(shared_from_this());
  // The flag and error are ignored. The completion runs before the result is applied, so the
  // spinner ends even when the list was released or the answer is empty.
  QMEvent::loadLatestEvents(newer, [weak, completionHandler](const std::vector<std::shared_ptr<QMEvent>>& events, bool,
                                                             const OptionalError&) {
    if (completionHandler) completionHandler();
    if (auto list = weak.lock()) list->didLoadEvents(events);
  });
}

// An empty answer leaves the store and table untouched, but the empty view is still brought in
// line with dataList_.
void QMEventsViewController::didLoadEvents(const std::vector<std::shared_ptr<QMEvent>>& events) {
  if (!events.empty()) {
    // Each event is saved before the reread, so new rows take the store's order: undated first,
    // then newest sent.
    for (const auto& event : events) event->save();
    reloadDataList();
    tableView_->reloadData();
  }
  emptyView_->setHidden(!dataList_.empty());
}

std::int64_t QMEventsViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  return static_cast<std::int64_t>(dataList_.size());
}

std::shared_ptr<TableViewCell> QMEventsViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                     IndexPath indexPath) {
  // A dequeued cell of another type fails the cast, and a new card is made.
  auto cell = std::dynamic_pointer_cast<QMEventTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(kEventCellIdentifier));
  if (!cell) cell = std::make_shared<QMEventTableViewCell>(kEventCellIdentifier);
  const auto row = static_cast<std::size_t>(indexPath.row);
  // For a row beyond the list, the cell keeps whatever it showed before.
  if (row < dataList_.size()) cell->setEvent(*dataList_[row]);
  return cell;
}

std::optional<double> QMEventsViewController::tableViewHeightForRowAtIndexPath(TableView&, IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  // 44 points for a row with no event behind it.
  if (row >= dataList_.size()) return 44;
  return QMEventTableViewCell::needsHeightWithText(dataList_[row]->title, view()->bounds().size.width);
}

void QMEventsViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  // Deselected first, so the highlight clears even when nothing is pushed.
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= dataList_.size()) return;
  const std::string& address = dataList_[row]->url;
  if (!isWebPage(address)) return;
  // The container is held weakly; if it is gone or has no navigation controller, a tap only
  // deselects.
  auto container = container_.lock();
  NavigationController* navigation = container ? container->navigationController() : nullptr;
  if (!navigation) return;
  navigation->pushViewController(std::make_shared<QMWebViewController>(address), true);
}
