// The print kit's order models against plain baselines in the same run
// (paired passes, bench/paired_passes.h).
//
// - BM_OrderHistory: an order history of 1,000 orders read from its JSON
//   text into GLWHistoryOrder records (as the history task reads a reply);
//   baseline: JSONSerialization's parse of the same bytes, no model.
// - BM_SaveOrderBody: the save body of an order of 100 line items, built by
//   GLWSaveOrderTask (payment result merged, state 2) and written to JSON
//   bytes; baseline: JSONSerialization's write of the same document, no
//   model.
// - BM_OrderHistoryScreen: the order history screen showing 1,000 orders:
//   the screen pushed in a window (its history request refused at once:
//   nobody is signed in), the 1,000 records handed to it as the history
//   task would, and its table scrolled from top to bottom so that every row
//   is built once (five views each, the date parsed and formatted);
//   baseline: a plain TableViewController whose rows show the same texts in
//   their text label, scrolled the same way.
//
//   cmake --preset release && cmake --build --preset release --target print_orders_bench
//   build/release/bench/print_orders_bench   (PLIMBO_BENCH_PASSES: passes, default 7)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/paired_passes.h"
#include "platform/foundation/json.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/screens/GLWOrderHistoryController.h"
#include "print/Networking/GLWJson.h"
#include "print/orders/GLWOrderTasks.h"

namespace {

using platform::Dict;
using platform::Value;

std::string historyText() {
  std::string orders;
  for (int i = 1; i <= 1000; ++i) {
    const std::string n = std::to_string(100000 + i);
    if (i > 1) orders += ",";
    orders += R"({"typeName": "publisherOrderHistory", "orderId": "PLB_1_)" + n + R"(_7", "displayOrderId": ")" + n +
              R"(", "orderStatus": "Shipped", "invoiceDate": "Dec 16, 2026", "estimateDate": "Dec 23, 2026",
        "currencyCode": "CNY", "formattedCurrency": "¥38.80", "orderDescription": "4x6 Prints x 40",
        "projectId": ")" + std::to_string(900000 + i) + R"("})";
  }
  return R"({"entry": {"typeName": "orderHistory", "orders": [)" + orders + "]}}";
}

void BM_OrderHistory(benchmark::State& state) {
  const std::string text = historyText();
  const platform::Bytes bytes(text.begin(), text.end());
  std::size_t read = 0;
  auto model = bench::timedWhole([&] {
    auto json = GLWJson::JSONObjectWithData(bytes);
    auto orders = GLWOrderHistoryTask::ordersFromEntry((*json)["entry"]);
    read += orders->size();
  });
  auto plain = bench::timedWhole([&] {
    auto json = platform::JSONSerialization::JSONObjectWithData(bytes);
    read += (*json)["entry"]["orders"].size();
  });
  if (auto json = GLWJson::JSONObjectWithData(bytes); GLWOrderHistoryTask::ordersFromEntry((*json)["entry"])->size() != 1000) {
    state.SkipWithError("the history did not read 1,000 orders");
    return;
  }
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), model, plain, "model_ms", "plain_ms");
  benchmark::DoNotOptimize(read);
}

std::shared_ptr<GLWOrder> orderOf100Items() {
  auto order = std::make_shared<GLWOrder>();
  order->orderId = "PLB_1_100001_7";
  order->status = GLWOrderStatus::CONFIRMED;
  order->total = Value(388.0);
  order->subtotal = Value(388.0);
  order->shippingOption = "UFC";
  order->couponCode = "SAVE5";
  order->signature = "partner=\"P\"&seller=\"S\"&out_trade_no=\"PLB_1_100001_7\"";
  for (int i = 0; i < 100; ++i) {
    auto item = std::make_shared<GLWOrderLineItem>();
    item->itemId = Value(i + 1);
    item->type = i == 99 ? GLWOrderLineItemType::DISCOUNT : GLWOrderLineItemType::ITEM_PRICE;
    item->itemDescription = "4x6 Prints, glossy, item " + std::to_string(i + 1);
    item->quantity = Value(4);
    item->projectId = Value(900000 + i);
    item->itemPrice = Value(0.99);
    item->shippingPrice = Value(0.0);
    order->lineItems.push_back(item);
  }
  order->shippingAddress = std::make_shared<GLWOrderAddress>();
  order->shippingAddress->name = "张三 (null)";
  order->shippingAddress->street1 = "科技园南路 1 号";
  order->shippingAddress->city = "深圳市";
  order->shippingAddress->province = "广东省";
  order->shippingAddress->postalCode = "518057";
  order->shippingAddress->country = "CN";
  order->shippingAddress->phone = "13800138000";
  return order;
}

void BM_SaveOrderBody(benchmark::State& state) {
  auto auth = std::make_shared<GLWAuthentication>(platform::URL::parse("http://127.0.0.1:1/"), "bench-key", "secret");
  GLWSaveOrderTask task(auth, orderOf100Items(), nullptr);
  task.setOrderPlaceState(kGLWOrderPlaceStatePaymentService);
  task.setCoinloOrderDic(Dict{{"resultStatus", Value("9000")}, {"result", Value("success=\"true\"")}});
  const Value document(task.saveBody());
  std::size_t written = 0;
  auto model = bench::timedWhole([&] {
    auto out = GLWJson::dataWithJSONObject(Value(task.saveBody()));
    written += out->size();
  });
  auto plain = bench::timedWhole([&] {
    auto out = platform::JSONSerialization::dataWithJSONObject(document);
    written += out->size();
  });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), model, plain, "model_ms", "plain_ms");
  benchmark::DoNotOptimize(written);
}

// The plain side: the same texts in default cells.
class PlainHistory : public platform::TableViewController {
 public:
  explicit PlainHistory(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) override {
    return static_cast<std::int64_t>(texts_.size());
  }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                         platform::IndexPath ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Plain");
    if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "Plain");
    cell->textLabel().setText(texts_[static_cast<std::size_t>(ip.row)]);
    return cell;
  }

 private:
  std::vector<std::string> texts_;
};

void BM_OrderHistoryScreen(benchmark::State& state) {
  platform::UiDriver ui;
  GLWWidgetController::sharedController().setAuth(
      std::make_shared<GLWAuthentication>(platform::URL::parse("http://127.0.0.1:1/"), "bench-key", "secret"));
  const std::string text = historyText();
  auto json = GLWJson::JSONObjectWithData(platform::Bytes(text.begin(), text.end()));
  const auto entries = *GLWOrderHistoryTask::ordersFromEntry((*json)["entry"]);
  std::vector<std::shared_ptr<GLWHistoryOrder>> orders;
  std::vector<std::string> texts;
  for (const auto& e : entries) {
    auto order = e.object<GLWHistoryOrder>();
    orders.push_back(order);
    texts.push_back(order->displayOrderId.value_or("") + " " + GLWOrderHistoryController::displayDate(order->invoiceDate) +
                    " " + order->formattedCurrency.value_or("") + " " + order->orderStatus.value_or(""));
  }
  const auto scrollThrough = [&](platform::TableView& table) {
    ui.settle();
    ui.scrollTo(table, table.maximumContentOffset());
  };
  std::size_t rows = 0;
  auto model = bench::timedWhole([&] {
    auto screen = std::make_shared<GLWOrderHistoryController>();
    ui.window().setRootViewController(std::make_shared<platform::NavigationController>(screen));
    ui.settle();
    screen->fetchOrderHistorySucceededWithData(orders);
    scrollThrough(*screen->orderHistoryTable());
    rows += static_cast<std::size_t>(screen->orderHistoryTable()->numberOfRowsInSection(0));
    ui.window().setRootViewController(nullptr);
  });
  auto plain = bench::timedWhole([&] {
    auto screen = std::make_shared<PlainHistory>(texts);
    ui.window().setRootViewController(std::make_shared<platform::NavigationController>(screen));
    ui.settle();
    screen->tableView().reloadData();
    scrollThrough(screen->tableView());
    rows += static_cast<std::size_t>(screen->tableView().numberOfRowsInSection(0));
    ui.window().setRootViewController(nullptr);
  });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), model, plain, "screen_ms", "plain_ms");
  benchmark::DoNotOptimize(rows);
  ui.settle();
}

}  // namespace

BENCHMARK(BM_OrderHistory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOrderBody)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderHistoryScreen)->Iterations(1)->Unit(benchmark::kMillisecond);
