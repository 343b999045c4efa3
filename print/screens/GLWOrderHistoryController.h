// GLWOrderHistoryController: the orders the signed-in print account placed,
// one row per order (number, date, amount, status), as the service's
// history answers them (GLWOrderHistoryTask, the whole history in one
// request). The root of its own navigation controller, presented by the
// kit's widget. A tap reads the order (GLWReadOrderTask) and pushes its
// detail (GLWOrderSummaryInfoController).
//
// - While a task runs the spinner shows and the back button and table take
//   no touch; a failed history leaves the list empty, a failed read the
//   list as it was.
// - Row views carry the tags 500 to 504 (number, date, amount, status,
//   arrow); a reused cell loses the old ones first. The amount is the
//   service's own formatted text. An empty status shows the kit's
//   "Unknown".
// - The date: "invoiceDate" read as "MMM dd, yyyy" (en_US, device zone)
//   plus one day, shown "yyyy-MM-dd"; a text that does not read shows as
//   the service sent it (with a log line). The detail shows the same date.
//
// Threads: main thread; tasks report there. Ownership: the screen owns its
// rows and views; tasks hold it weakly. Failure: never thrown; see above.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "print/orders/GLWOrder.h"

inline constexpr std::int64_t kGLWHistoryOrderIdTag = 500;
inline constexpr std::int64_t kGLWHistoryDateTag = 501;
inline constexpr std::int64_t kGLWHistoryAmountTag = 502;
inline constexpr std::int64_t kGLWHistoryStatusTag = 503;
inline constexpr std::int64_t kGLWHistoryArrowTag = 504;

class GLWOrderHistoryController : public platform::ViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  GLWOrderHistoryController() = default;

  void viewDidLoad() override;
  void fetchOrderHistorySucceededWithData(std::vector<std::shared_ptr<GLWHistoryOrder>> orders);
  void fetchOrderHistoryFailedWithError(const platform::Error& error);
  void readOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order);
  void readOrderFailedWithError(const platform::Error& error);
  void enabelControls(bool enabled);
  void backButtonClicked();

  // TableViewDataSource, TableViewDelegate
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& table, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath indexPath) override;

  const std::vector<std::shared_ptr<GLWHistoryOrder>>& historyOrders() const { return historyOrders_; }
  void setHistoryOrders(std::vector<std::shared_ptr<GLWHistoryOrder>> orders) { historyOrders_ = std::move(orders); }
  const std::shared_ptr<platform::TableView>& orderHistoryTable() const { return table_; }
  void setOrderHistoryTable(std::shared_ptr<platform::TableView> table) { table_ = std::move(table); }

  // The date a history entry shows (see above).
  static std::string displayDate(const std::optional<std::string>& invoiceDate);

 private:
  std::shared_ptr<GLWOrderHistoryController> self();

  std::vector<std::shared_ptr<GLWHistoryOrder>> historyOrders_;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<GLWHistoryOrder> currentHistoryOrder_;
  platform::Size screenSize_;
};
