// GLWOrderToHandleController: the orders the kit placed whose processing
// (image upload, order update, confirmation, payment) was not seen to end,
// one row per processing record: the order number, the time it was placed
// and either a status text or the buttons "Try again" and "Cancel Order".
// The root of its own navigation controller, presented by the kit (the
// widget's display call, the start-up alert's "Handle now", the login
// delegate); each creator sets `childThread` and may hand the records over.
//
// - Load: with handed-over records the table shows at once (the screen
//   becomes the delegate of each live processing object); else the spinner
//   shows and the records are fetched (GLWGetProcessingOrdersTask) on
//   `childThread`. No records: "There is no order to handle under your
//   account"; a failed fetch: "Fail to fetch orders to handle". A fetch
//   reply after the screen was left is ignored.
// - Rows: six views per order id (number, placed time, status, "Cancel
//   Order", "Try again", arrow), made once and kept in `orderCellControlDic`
//   for the screen's life; a reused cell takes the stored views back. The
//   number is the third "_" field of the id, or the whole id when it has
//   fewer fields. The first state comes from the record ("CONFIRMED",
//   "VOIDED") and the live processing object (working: its progress text;
//   none or failed: the buttons).
// - `updateOrderToHandleWithProgressMessage`: the message table: the
//   confirmed texts and the cancelled texts finish the row (blue text, no
//   buttons) and set the record's "status"; "Order Failed" brings the
//   buttons back; anything else is progress (text, no buttons).
// - Retry and cancel: a failed live object is retried or cancelled; without
//   one the row shows "Fetching order status" and the order is read
//   (GLWReadOrderTaskForOrderToHandleDelegate, GLWOrdersToHandle.h).
// - A tapped row reads the order; an idle row of an order the service has
//   finished (confirmed, processing, shipped, voided) is marked finished and
//   its record deleted (fire and forget, under the record's own account);
//   the detail (GLWOrderSummaryInfoController) opens unless the screen was
//   left.
// - The table and the labels are placed from the top of the area below the
//   navigation bar (the view itself starts at the window's top).
// - Records and tokens are never written to the log.
//
// Threads: main thread; tasks are made and started on `childThread` and
// report on the main thread. Ownership: the screen owns its records and
// views; its tasks hold it weakly; processing objects hold it weakly as
// their delegate. Failure: shown as labels and row texts, never thrown.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class GLWOrder;

class GLWOrderToHandleController : public platform::ViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
 public:
  GLWOrderToHandleController() = default;

  void setChildThread(platform::DispatchQueuePtr queue) { childThread_ = std::move(queue); }
  const platform::DispatchQueuePtr& childThread() const { return childThread_; }
  void setOrdersToHandle(platform::List orders) { ordersToHandle_ = std::move(orders); }
  const platform::List& ordersToHandle() const { return ordersToHandle_; }
  // The screen was left (late replies change no navigation).
  bool isReturned() const { return returned_; }
  void setIsReturned(bool value) { returned_ = value; }

  void viewDidLoad() override;
  void getProcessingOrdersSucceededWithData(const platform::List& records);
  void getProcessingOrdersFailedWithError(const platform::Error& error);
  void readOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order);
  void readOrderFailedWithError(const platform::Error& error);
  void retryButtonClicked(const platform::Button& sender);
  void cancelOrderButtonClicked(const platform::Button& sender);
  // Shows `message` on the row of `orderId` (the full id) and derives the
  // row's state.
  void updateOrderToHandleWithProgressMessage(const std::string& message, const std::string& orderId);
  void enabelControls(bool enabled);
  void backButtonClicked();
  void displayNoOrderToHandleLabel();
  void displayErrorLabel();

  // TableViewDataSource, TableViewDelegate
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& table, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath indexPath) override;

  const std::shared_ptr<platform::TableView>& orderToHandleTable() const { return table_; }
  // Views of each row by order id: number, placed time, status, "Cancel
  // Order", "Try again", arrow.
  const std::map<std::string, std::vector<std::shared_ptr<platform::View>>>& orderCellControlDic() const {
    return cells_;
  }
  // The status label of the row of `orderId`, or nullptr before it was built.
  platform::Label* statusLabelOf(const std::string& orderId) const;
  // Whether the row of `orderId` offers its two buttons.
  bool offersButtons(const std::string& orderId) const;
  // The text "orderPlacedDate" (seconds since 2001-01-01 UTC) shows as.
  static std::string placedDateText(const platform::Value& orderPlacedDate);

 private:
  void showTable();
  void attachProcessingObjects();
  void buildRow(platform::View& content, const platform::Dict& record, const std::string& orderId);
  void retryOrCancel(const platform::Button& sender, bool isForRetry);
  std::shared_ptr<GLWOrderToHandleController> self();
  // The top of the area below the status and navigation bars.
  double contentTop() const;

  platform::DispatchQueuePtr childThread_;
  platform::List ordersToHandle_;
  bool returned_ = false;
  platform::Size screenSize_;
  std::shared_ptr<platform::TableView> table_;
  std::map<std::string, std::vector<std::shared_ptr<platform::View>>> cells_;
  std::shared_ptr<platform::Label> messageLabel_;
};
