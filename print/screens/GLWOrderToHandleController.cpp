/*
 * Shows the signed-in account's orders that still need handling as a table, and lets the user
 * retry or cancel a failed one or open its summary. On load it fetches the processing-order
 * records on a child queue; `OrderToHandleTasks` carries the result back into
 * `getProcessingOrdersSucceededWithData`, which keeps the dictionary records in `ordersToHandle_`
 * and builds the table. Each row's views are built once per order id and cached in `cells_`, so
 * progress messages can later update the status label and buttons in place. Selecting a row reads
 * the full order and pushes a summary screen. `returned_`, set by the back button, stops late
 * callbacks from touching the UI.
 */
#include "print/screens/GLWOrderToHandleController.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/date_format.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/table_view_cell.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWOrdersToHandle.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/screens/GLWOrderSummaryInfoController.h"

using platform::Dict;
using platform::Rect;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
constexpr double kReferenceDateOffset = 978307200;  // 2001-01-01 00:00:00 UTC in Unix seconds
constexpr const char* kCellIdentifier = "OrderToHandleCellIdentifier";
// Indices into each `cells_` entry, whose views `buildRow` stores in the order number, placed,
// status, cancel, retry, arrow; so index 2 is the status label, 3 the Cancel button and 4 the Try
// again button.
constexpr std::size_t kStatus = 2, kCancel = 3, kRetry = 4;

const platform::Color kNumberBlue = platform::Color::rgba(107 / 255.0, 161 / 255.0, 178 / 255.0, 1);

GLWWidgetController& kit() { return GLWWidgetController::sharedController(); }
// Every user-facing string and every message comparison goes through this lookup, so messages
// compared later must already be in this form.
std::string t(const std::string& key) { return GLWUIUtils::text(key); }

// Gives "" when the key is absent or its value is not text, so callers treat a missing order id or
// status like an empty one.
std::string textOf(const Dict& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->second.isText() ? it->second.text() : "";
}

// With no queue set, the block runs at once on the caller's thread instead of asynchronously.
void onQueue(const platform::DispatchQueuePtr& queue, platform::Block block) {
  if (queue) queue->async(std::move(block));
  else block();
}

// Hears the screen's tasks while the screen lives.
class OrderToHandleTasks : public GLWTaskDelegate {
 public:
  // Holds the screen only weakly, so a task that finishes after the screen is gone neither keeps
  // it alive nor calls into it.
  explicit OrderToHandleTasks(std::weak_ptr<GLWOrderToHandleController> screen) : screen_(std::move(screen)) {}
  bool respondsTo(std::string_view s) const override {
    return s == kGLWGetProcessingOrdersSucceeded || s == kGLWGetProcessingOrdersFailed ||
           s == kGLWReadOrderSucceeded || s == kGLWReadOrderFailed;
  }
  void performWithObject(std::string_view s, const Value& object) override {
    auto screen = screen_.lock();
    if (!screen) return;
    // A success payload that is not a list becomes an empty list, which ends in the no-order label
    // rather than a failure.
    if (s == kGLWGetProcessingOrdersSucceeded)
      screen->getProcessingOrdersSucceededWithData(object.isList() ? object.list() : platform::List{});
    else if (s == kGLWReadOrderSucceeded)
      screen->readOrderSucceededWithData(object.object<GLWOrder>());
  }
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == kGLWGetProcessingOrdersFailed) screen->getProcessingOrdersFailedWithError(error);
    else if (s == kGLWReadOrderFailed) screen->readOrderFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWOrderToHandleController> screen_;
};

// True when `message` equals the looked-up text of any key; `t` runs for each key on each call.
bool isIn(const std::string& message, std::initializer_list<const char*> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return message == t(key); });
}

}  // namespace

double GLWOrderToHandleController::contentTop() const {
  // The view starts at the window's top; the list starts below the bars.
  auto* nav = navigationController();
  // With no navigation controller or a hidden bar, content starts at 0.
  if (!nav || nav->isNavigationBarHidden()) return 0;
  const Rect bar = nav->navigationBar().frame();
  return bar.origin.y + bar.size.height;
}

std::shared_ptr<GLWOrderToHandleController> GLWOrderToHandleController::self() {
  // Needs the controller to be owned by a `shared_ptr`; `shared_from_this` throws otherwise.
  return std::static_pointer_cast<GLWOrderToHandleController>(shared_from_this());
}

std::string GLWOrderToHandleController::placedDateText(const Value& orderPlacedDate) {
  const platform::DateFormatter format("yyyy-MM-dd HH:mm:ss", std::string("en_US"), platform::TimeZone::device());
  // Record dates count seconds from the reference date, so adding the offset gives Unix time; a
  // value of 0 shows the reference moment in the device's time zone, formatted with a fixed
  // pattern and `en_US` locale.
  return format.stringFromDate(platform::Date{orderPlacedDate.doubleValue() + kReferenceDateOffset});
}

void GLWOrderToHandleController::viewDidLoad() {
  view()->setBackgroundColor(platform::Color::whiteColor());
  GLWUIUtils::initTitle(t("Orders to handle"), navigationItem());
  GLWUIUtils::initBackButtonOn(
      *this, platform::ControlAction{"backButtonClicked",
                                     platform::bindWeak(platform::weakFrom(this),
                                                        &GLWOrderToHandleController::backButtonClicked)});
  // Tablets get a fixed 540 by 620 area; phones use the whole screen less the status bar.
  if (GLWUIUtils::isTablet()) {
    screenSize_ = {540, 620};
  } else {
    const Rect bounds = platform::Screen::main().bounds();
    screenSize_ = {bounds.size.width, bounds.size.height - platform::StatusBar::shared().height()};
  }
  // Records set before the view loads are shown straight away and no fetch is started.
  if (!ordersToHandle_.empty()) {
    attachProcessingObjects();
    showTable();
    return;
  }
  GLWSpinner::startActivityIndicator(*this);
  auto auth = kit().auth();
  auto tasks = std::make_shared<OrderToHandleTasks>(self());
  // The spinner started above is stopped by whichever of the success or failure handlers runs.
  onQueue(childThread_, [auth, tasks] { std::make_shared<GLWGetProcessingOrdersTask>(auth, tasks)->start(); });
}

void GLWOrderToHandleController::attachProcessingObjects() {
  for (const auto& record : ordersToHandle_) {
    if (!record.isDict()) continue;
    // Only orders with a live upload wrapper are hooked up; each such wrapper gets this screen as
    // its delegate.
    if (auto live = kit().fetchImageUploadWrapperWithOrderId(textOf(record.dict(), "orderId")))
      live->setDelegate(self());
  }
}

void GLWOrderToHandleController::showTable() {
  // A second call only reloads, so a fresh fetch never adds a second table.
  if (table_) {
    table_->reloadData();
    return;
  }
  // The table's height is the screen area less one bar height, 44 when there is no navigation
  // controller.
  const double barHeight = navigationController() ? navigationController()->navigationBar().frame().size.height : 44;
  table_ = std::make_shared<platform::TableView>(
      Rect::make(0, contentTop(), screenSize_.width, screenSize_.height - barHeight), platform::TableViewStyle::Plain);
  table_->setDataSource(self());
  table_->setDelegate(self());
  view()->addSubview(table_);
  table_->reloadData();
}

void GLWOrderToHandleController::getProcessingOrdersSucceededWithData(const platform::List& records) {
  // After the user has gone back, the fetched records are dropped and the UI is left alone.
  if (returned_) return;
  platform::List kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Records that are not dictionaries are dropped, so rows map one to one onto readable records.
    if (records[i].isDict()) kept.push_back(records[i]);
    else logWarning(kLog, "processing record " + std::to_string(i) + " cannot be read; skipped");
  }
  if (!kept.empty()) {
    ordersToHandle_ = std::move(kept);
    attachProcessingObjects();
    showTable();
  } else {
    displayNoOrderToHandleLabel();
  }
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
}

void GLWOrderToHandleController::getProcessingOrdersFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  // The spinner is stopped before this check, so it never stays on after a failure.
  if (returned_) return;
  displayErrorLabel();
}

void GLWOrderToHandleController::displayNoOrderToHandleLabel() {
  // Only one message label exists at a time; a new one replaces the old.
  if (messageLabel_) messageLabel_->removeFromSuperview();
  messageLabel_ = std::make_shared<platform::Label>(Rect::make(20, contentTop() + 50, screenSize_.width - 40, 30));
  messageLabel_->setText(t("There is no order to handle under your account"));
  GLWUIUtils::formatText(*messageLabel_, 8);
  GLWUIUtils::formatLabelTextColor(*messageLabel_, 0);
  view()->addSubview(messageLabel_);
}

void GLWOrderToHandleController::displayErrorLabel() {
  if (messageLabel_) messageLabel_->removeFromSuperview();
  messageLabel_ = std::make_shared<platform::Label>(Rect::make(20, contentTop() + 50, screenSize_.width - 40, 30));
  messageLabel_->setText(t("Fail to fetch orders to handle"));
  GLWUIUtils::formatText(*messageLabel_, 8);
  GLWUIUtils::formatLabelTextColor(*messageLabel_, 0);
  view()->addSubview(messageLabel_);
}

std::int64_t GLWOrderToHandleController::tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(ordersToHandle_.size());
}

std::shared_ptr<platform::TableViewCell> GLWOrderToHandleController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) {
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  }
  platform::View& content = cell->contentView();
  // Reused cells still hold another row's views; the subview list is copied first so removing
  // views does not change the list being walked.
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>(content.subviews())) v->removeFromSuperview();
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= ordersToHandle_.size() || !ordersToHandle_[row].isDict()) return cell;
  const Dict& record = ordersToHandle_[row].dict();
  const std::string orderId = textOf(record, "orderId");
  // Cached views are moved into whichever cell shows this order, so status changes made while the
  // row was off screen are kept.
  if (auto it = cells_.find(orderId); it != cells_.end() && !it->second.empty()) {
    for (const auto& v : it->second) content.addSubview(v);
    return cell;
  }
  buildRow(content, record, orderId);
  return cell;
}

void GLWOrderToHandleController::buildRow(platform::View& content, const Dict& record, const std::string& orderId) {
  // Centres a 320-wide layout. At width 540, x0 is 110: labels are 260 wide, status spans 255 to
  // 515, buttons are 104 wide, Cancel sits at 411 and Try again at 300. At width 320, x0 is 0:
  // status spans 145 to 295, buttons are 60 wide at 235 and 168.
  const double x0 = (screenSize_.width - 320) / 2;
  const double h = table_ ? table_->rowHeight() : platform::kTableViewDefaultRowHeight;
  const platform::Font font = platform::Font::boldSystemFontOfSize(14);

  auto number = std::make_shared<platform::Label>(Rect::make(15, 5, x0 + 150, 14));
  number->setText(GLWOrderNumber(orderId));
  number->setTextAlignment(platform::TextAlignment::Left);
  number->setTextColor(kNumberBlue);
  number->setFont(font);

  auto placed = std::make_shared<platform::Label>(Rect::make(15, 24, x0 + 150, 14));
  auto at = record.find("orderPlacedDate");
  placed->setText(at != record.end() && at->second.isNumber() ? placedDateText(at->second) : "");
  placed->setTextAlignment(platform::TextAlignment::Left);
  placed->setTextColor(kNumberBlue);
  placed->setFont(font);

  auto status = std::make_shared<platform::Label>(Rect::make(x0 + 145, 0, x0 + 150, h));
  status->setTextAlignment(platform::TextAlignment::Right);
  status->setNumberOfLines(0);
  status->setLineBreakMode(platform::LineBreakMode::WordWrap);
  GLWUIUtils::formatLabelTextColor(*status, 0);
  status->setFont(font);

  const double statusRight = status->frame().origin.x + status->frame().size.width;
  const double buttonWidth = 0.4 * (x0 + 150);
  const auto makeButton = [&](double x, const char* title, void (GLWOrderToHandleController::*action)(const platform::Button&),
                              const char* selector) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    // Buttons are 28 tall and centred in the row; with a 44 row height they start at 8.
    button->setFrame(Rect::make(x, (h - 28) / 2, buttonWidth, 28));
    button->setTitle(t(title), platform::kControlStateNormal);
    button->setTitleColor(kNumberBlue, platform::kControlStateNormal);
    button->titleLabel().setFont(platform::Font::boldSystemFontOfSize(12));
    button->layer().setCornerRadius(10);
    button->layer().setMasksToBounds(true);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(kNumberBlue);
    // The action holds the screen weakly and the button by raw pointer; the button is in `cells_`,
    // so it lives as long as the screen's cache.
    const std::weak_ptr<GLWOrderToHandleController> weak = self();
    platform::Button* raw = button.get();
    button->addTarget(platform::ControlAction{selector, [weak, raw, action] {
                        if (auto screen = weak.lock()) ((*screen).*action)(*raw);
                      }},
                      platform::kControlEventTouchUpInside);
    return button;
  };
  auto cancel = makeButton(statusRight - buttonWidth, "Cancel Order", &GLWOrderToHandleController::cancelOrderButtonClicked,
                           "cancelOrderButtonClicked:");
  auto retry = makeButton(cancel->frame().origin.x - 7 - buttonWidth, "Try again",
                          &GLWOrderToHandleController::retryButtonClicked, "retryButtonClicked:");

  auto image = platform::imageNamed("icon_arrow_right.png");
  const platform::Size imageSize = image ? image->size() : platform::Size{0, 0};
  auto arrow = std::make_shared<platform::ImageView>(
      Rect::make(statusRight + 5, (h - imageSize.height) / 2, imageSize.width, imageSize.height));
  arrow->setImage(image);

  // The first state: the record's own, else the live processing object's.
  const std::string recordStatus = textOf(record, "status");
  // A final record status wins; it shows a fixed message and hides both buttons.
  if (recordStatus == "CONFIRMED" || recordStatus == "VOIDED") {
    status->setText(t(recordStatus == "CONFIRMED" ? "Succeed to submit order" : "Order already cancelled"));
    cancel->setHidden(true);
    retry->setHidden(true);
  } else if (auto live = kit().fetchImageUploadWrapperWithOrderId(orderId); live && !live->isFailed()) {
    status->setText(live->progressMessage());
    cancel->setHidden(true);
    retry->setHidden(true);
  } else {
    // Otherwise the order is taken as failed: the status stays hidden and both buttons stay
    // visible.
    status->setText("");
    status->setHidden(true);
  }

  std::vector<std::shared_ptr<platform::View>> views{number, placed, status, cancel, retry, arrow};
  for (const auto& v : views) content.addSubview(v);
  // Later views for the same id replace earlier ones in the cache.
  cells_[orderId] = std::move(views);
}

platform::Label* GLWOrderToHandleController::statusLabelOf(const std::string& orderId) const {
  auto it = cells_.find(orderId);
  // Gives null when the order has no cached row, the row has too few views, or the view at
  // `kStatus` is not a label.
  if (it == cells_.end() || it->second.size() <= kStatus) return nullptr;
  return dynamic_cast<platform::Label*>(it->second[kStatus].get());
}

bool GLWOrderToHandleController::offersButtons(const std::string& orderId) const {
  auto it = cells_.find(orderId);
  if (it == cells_.end() || it->second.size() <= kRetry) return false;
  // True only when both buttons show, which is the failed state set by `buildRow` or by an "Order
  // Failed" message.
  return !it->second[kCancel]->isHidden() && !it->second[kRetry]->isHidden();
}

void GLWOrderToHandleController::updateOrderToHandleWithProgressMessage(const std::string& message,
                                                                       const std::string& orderId) {
  std::optional<std::string> newStatus;
  // Confirmed messages are checked first, so a message matching both sets counts only as
  // confirmed; "Order Failed" counts only when it is neither.
  const bool confirmed = isIn(message, {"Succeed to submit order", "Order has been confirmed and can't be submitted again",
                                        "Order has been confirmed and can't be cancelled", "Order has been confirmed"});
  const bool cancelled =
      !confirmed && isIn(message, {"Order already cancelled", "Order has been cancelled and can't be submitted again",
                                   "Order has been cancelled and can't be cancelled again"});
  const bool failed = !confirmed && !cancelled && message == t("Order Failed");
  if (confirmed) newStatus = "CONFIRMED";
  if (cancelled) newStatus = "VOIDED";

  if (auto it = cells_.find(orderId); it != cells_.end() && it->second.size() > kRetry) {
    auto* status = dynamic_cast<platform::Label*>(it->second[kStatus].get());
    if (status) status->setText(message);
    // On failure the status text is cleared and hidden and both buttons appear; any other message
    // shows the status and hides the buttons.
    if (failed) {
      if (status) {
        status->setHidden(true);
        status->setText("");
      }
      it->second[kCancel]->setHidden(false);
      it->second[kRetry]->setHidden(false);
    } else {
      if (status) {
        status->setHidden(false);
        // Only final states switch the status to the blue colour.
        if (confirmed || cancelled) status->setTextColor(kNumberBlue);
      }
      it->second[kCancel]->setHidden(true);
      it->second[kRetry]->setHidden(true);
    }
  }
  // Progress and failure messages change only the views; final states also rewrite the record, so
  // a row rebuilt later starts in that state.
  if (!newStatus) return;
  for (auto& record : ordersToHandle_) {
    if (!record.isDict() || textOf(record.dict(), "orderId") != orderId) continue;
    // The dictionary is copied, changed and stored back as a new value in place of the record.
    Dict copy = record.dict();
    copy["status"] = Value(*newStatus);
    record = Value(std::move(copy));
    break;
  }
}

void GLWOrderToHandleController::retryButtonClicked(const platform::Button& sender) { retryOrCancel(sender, true); }
void GLWOrderToHandleController::cancelOrderButtonClicked(const platform::Button& sender) {
  retryOrCancel(sender, false);
}

void GLWOrderToHandleController::retryOrCancel(const platform::Button& sender, bool isForRetry) {
  std::string orderId;
  // The order is found by matching the sender against every cached view; when several entries hold
  // it, the last match wins.
  for (const auto& [id, views] : cells_)
    if (std::any_of(views.begin(), views.end(), [&](const auto& v) { return v.get() == &sender; })) orderId = id;
  if (orderId.empty()) return;
  const Dict* found = nullptr;
  for (const auto& record : ordersToHandle_)
    if (record.isDict() && textOf(record.dict(), "orderId") == orderId) found = &record.dict();
  // Clicks on a row whose record is gone or empty do nothing.
  if (!found || found->empty()) return;
  GLWReadOrderTaskForOrderToHandleDelegate::handleOrder(self(), *found, isForRetry);
}

void GLWOrderToHandleController::tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= ordersToHandle_.size() || !ordersToHandle_[row].isDict()) return;
  const std::string orderId = textOf(ordersToHandle_[row].dict(), "orderId");
  if (orderId.empty()) return;
  GLWSpinner::startActivityIndicator(*this);
  // The table is disabled while the order is read, so a second row cannot be selected; both read
  // handlers enable it again.
  enabelControls(false);
  auto auth = kit().auth();
  auto tasks = std::make_shared<OrderToHandleTasks>(self());
  onQueue(childThread_, [auth, orderId, tasks] { std::make_shared<GLWReadOrderTask>(auth, orderId, tasks)->start(); });
}

void GLWOrderToHandleController::readOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enabelControls(true);
  if (!order) return;
  const std::string orderId = order->orderId.value_or("");
  Dict record;
  for (const auto& r : ordersToHandle_)
    if (r.isDict() && textOf(r.dict(), "orderId") == orderId) {
      record = r.dict();
      break;
    }
  const auto s = order->status;
  // Confirmed, processing, shipped and voided all count as finished on the server side.
  const bool finished = s == GLWOrderStatus::CONFIRMED || s == GLWOrderStatus::PROCESSING ||
                        s == GLWOrderStatus::SHIPPED || s == GLWOrderStatus::VOIDED;
  // Only a row still offering Retry and Cancel is corrected: its status becomes cancelled or
  // confirmed and its processing record is deleted on the child queue.
  if (offersButtons(orderId) && !record.empty() && finished) {
    updateOrderToHandleWithProgressMessage(
        t(s == GLWOrderStatus::VOIDED ? "Order already cancelled" : "Order has been confirmed"), orderId);
    // The record goes under the account that placed the order; without one
    // that can be rebuilt, the account signed in now.
    auto auth = kit().authenticationFromProcessingOrder(record);
    if (!auth) auth = kit().auth();
    auto segments = record.find("segmentedNumber");
    const auto count =
        static_cast<std::int32_t>(segments != record.end() && segments->second.isNumber() ? segments->second.intValue() : 0);
    onQueue(childThread_, [auth, orderId, count] {
      // No delegate is passed, so the delete's result is not handled here.
      std::make_shared<GLWDeleteProcessingOrderTask>(auth, orderId, count, nullptr)->start();
    });
  }
  // The status update and deletion above still run after going back; only the summary screen is
  // skipped.
  if (returned_) return;
  auto detail = GLWOrderSummaryInfoController::initWithNibName(GLWOrderSummaryInfoController::deviceNibName());
  auto placed = record.find("orderPlacedDate");
  // The invoice date is taken from the list record, not the fetched order; it is empty when the
  // record has no number date.
  order->invoiceDate = placed != record.end() && placed->second.isNumber() ? placedDateText(placed->second) : "";
  detail->order = order;
  // A voided list record overrides the order's own status text.
  detail->orderStatusString = textOf(record, "status") == "VOIDED" ? t("Voided") : t(order->statusString());
  detail->isFromOrderToHandleController = true;
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
}

void GLWOrderToHandleController::readOrderFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enabelControls(true);
}

void GLWOrderToHandleController::enabelControls(bool enabled) {
  if (table_) table_->setUserInteractionEnabled(enabled);
}

void GLWOrderToHandleController::backButtonClicked() {
  // Marks the screen as left before dismissing, so fetch and read results that arrive later make
  // no UI changes.
  returned_ = true;
  if (auto* nav = navigationController()) nav->dismissViewControllerAnimated(true);
  else dismissViewControllerAnimated(true);
}
