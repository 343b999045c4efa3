// The order calls over real HTTP against the local print service: the save
// bodies it records and checks, reading, the history, the transfer between
// two accounts and deleting.
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/text/date_format.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/test_support.h"

using platform::Dict;
using platform::Value;

namespace {

// Runs the order tasks against the local service and checks both what was sent (restRequests) and
// what the service stored (print).
class GLWOrderTasksTest : public PrintOrdersTest {
 protected:
  // One line item of quantity 4 at 2.5 each, so the service totals the order at 10 (checked
  // below).
  std::shared_ptr<GLWOrder> newOrder() {
    auto order = std::make_shared<GLWOrder>();
    order->shippingOption = "UFC";
    auto item = std::make_shared<GLWOrderLineItem>();
    item->itemId = Value(1);
    item->quantity = Value(4);
    item->projectId = Value(99);
    item->itemPrice = Value(2.5);
    item->itemDescription = "4x6 prints";
    order->lineItems.push_back(item);
    order->shippingAddress = std::make_shared<GLWOrderAddress>();
    order->shippingAddress->name = "Ann";
    order->shippingAddress->city = "深圳";
    return order;
  }
  // Builds a save task with the given payment state, payment result and void flag, then runs it to
  // its single report.
  std::shared_ptr<HeardTask> save(const std::shared_ptr<GLWOrder>& order, std::int32_t state = 0,
                                  Dict payment = {}, bool voided = false) {
    return run([&](auto h) {
      auto task = std::make_shared<GLWSaveOrderTask>(controller().auth(), order, h);
      task->setOrderPlaceState(state);
      task->setCoinloOrderDic(payment);
      task->setIsCoinloOrderCancelled(voided);
      return task;
    });
  }
  // Expects the success operation and returns the order decoded from the reply, or null.
  std::shared_ptr<GLWOrder> saved(const std::shared_ptr<HeardTask>& heard) {
    EXPECT_FALSE(heard->error) << heard->error->code << " " << text(heard->error->userInfo);
    EXPECT_EQ(heard->selector, kGLWSaveOrderSucceeded);
    return heard->object.object<GLWOrder>();
  }
};

TEST_F(GLWOrderTasksTest, SaveBodiesForEachWayOfPaying) {
  // State 0: a new order is posted with the partner and the ALP payment.
  auto order = saved(save(newOrder()));
  ASSERT_TRUE(order && order->orderId);
  // The service's ids hold at least two underscores; the history test relies on that shape.
  EXPECT_GE(std::count(order->orderId->begin(), order->orderId->end(), '_'), 2);
  EXPECT_EQ(order->total.doubleValue(), 10);
  auto sent = restRequests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, kGLWOrderPath);
  Value b = body(sent);
  // A new order is posted without an id, so the body has no "orderId" key.
  EXPECT_FALSE(b.find("orderId"));
  EXPECT_EQ(b["partnerId"].text(), "Plimbo");
  EXPECT_EQ(text(b["paymentInfo"]), R"([{"paymentType":"ALP","typeName":"publisherOrderPaymentInfo"}])");
  EXPECT_EQ(b["shippingOption"].text(), "UFC");
  EXPECT_EQ(b["status"].text(), "BROWSING");

  // State 1: cash on delivery, whatever the shipping option was.
  order->status = GLWOrderStatus::CONFIRMED;
  // The order now has an id, so this save is a PUT to its own path.
  auto cod = saved(save(order, kGLWOrderPlaceStateCashOnDelivery));
  ASSERT_TRUE(cod);
  EXPECT_EQ(cod->shippingOption, "COD");
  EXPECT_EQ(cod->status, GLWOrderStatus::CONFIRMED);
  sent = restRequests().back();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.path, std::string(kGLWOrderPath) + "/" + *order->orderId);
  EXPECT_EQ(text(body(sent)["paymentInfo"]), R"([{"paymentType":"COD","typeName":"publisherOrderPaymentInfo"}])");
  // The reply carried "COD", but the order object passed in still holds "UFC".
  EXPECT_EQ(order->shippingOption, "UFC") << "the save never changes the order";

  // State 2: the payment result joins the body; it never replaces the order's
  // own fields or its payment info.
  const Dict payment{{"resultStatus", Value("9000")},
                     {"result", Value("partner=\"P\"&out_trade_no=\"X\"")},
                     {"orderId", Value("PLB_9_999999_9")},
                     {"status", Value("SHIPPED")},
                     {"total", Value("0.01")},
                     {"paymentInfo", Value("CARD")}};
  auto paid = saved(save(order, kGLWOrderPlaceStatePaymentService, payment));
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->orderId, order->orderId);
  b = body(restRequests().back());
  EXPECT_EQ(b["orderId"].text(), *order->orderId);
  EXPECT_EQ(b["status"].text(), "CONFIRMED");
  EXPECT_EQ(b["total"].doubleValue(), 10);
  EXPECT_EQ(b["resultStatus"].text(), "9000");
  EXPECT_EQ(text(b["paymentInfo"]), R"([{"paymentType":"ALP","typeName":"publisherOrderPaymentInfo"}])");

  // Void: a CONFIRMED order is sent VOIDED, and the service holds it so.
  auto voided = saved(save(order, 0, {}, true));
  ASSERT_TRUE(voided);
  EXPECT_EQ(voided->status, GLWOrderStatus::VOIDED);
  EXPECT_EQ(body(restRequests().back())["status"].text(), "VOIDED");
  // Every save above updated the same order, so the service holds exactly one.
  ASSERT_EQ(print->ordersOf(kUser).size(), 1u);
  EXPECT_EQ(print->ordersOf(kUser)[0]["status"].text(), "VOIDED");
  // Voided twice: the service refuses, and the order stays as the user had it.
  auto again = save(order, 0, {}, true);
  ASSERT_TRUE(again->error);
  EXPECT_EQ(again->selector, kGLWSaveOrderFailed);
  EXPECT_EQ(again->error->code, 31);
  EXPECT_EQ(order->status, GLWOrderStatus::CONFIRMED);
}

// Shows the suffix rule case by case: only a trailing " (null)" with its space is cut, and the
// order object keeps its name.
TEST_F(GLWOrderTasksTest, TheNullNameRule) {
  struct Case {
    const char* name;
    const char* sent;
  };
  for (const Case& c : {Case{"Ann (null)", "Ann"}, Case{"(null)", "(null)"}, Case{"Ann(null)", "Ann(null)"},
                        Case{" (null)", ""}, Case{"Ann", "Ann"}}) {
    auto order = newOrder();
    order->shippingAddress->name = c.name;
    // saveBody is called directly, with no request sent, so each case checks only the body.
    GLWSaveOrderTask task(controller().auth(), order, std::make_shared<HeardTask>());
    EXPECT_EQ(Value(task.saveBody())["shippingAddress"]["name"].text(), c.sent) << c.name;
    EXPECT_EQ(order->shippingAddress->name, c.name);
  }
  auto order = newOrder();
  order->shippingAddress->name = "Ann (null)";
  ASSERT_TRUE(saved(save(order)));
  // The trimmed name is what the service stores.
  EXPECT_EQ(print->ordersOf(kUser).at(0)["shippingAddress"]["name"].text(), "Ann");
}

TEST_F(GLWOrderTasksTest, ReadAndDeleteAnOrder) {
  auto order = saved(save(newOrder()));
  ASSERT_TRUE(order);
  // Changes the totals on the service's side only.
  print->setOrderTotals(*order->orderId, Dict{{"total", Value(8.8)}, {"tax", Value(0.8)}});
  auto read = run([&](auto h) { return std::make_shared<GLWReadOrderTask>(controller().auth(), order->orderId, h); });
  ASSERT_FALSE(read->error);
  EXPECT_EQ(read->selector, kGLWReadOrderSucceeded);
  auto held = read->object.object<GLWOrder>();
  ASSERT_TRUE(held);
  // The first read still shows 10; the new total and tax (8.8, 0.8) show up only after a save is
  // followed by another read.
  EXPECT_EQ(held->total.doubleValue(), 10) << "totals apply at the next save";
  ASSERT_TRUE(saved(save(held)));
  read = run([&](auto h) { return std::make_shared<GLWReadOrderTask>(controller().auth(), order->orderId, h); });
  held = read->object.object<GLWOrder>();
  EXPECT_EQ(held->total.doubleValue(), 8.8);
  EXPECT_EQ(held->tax.doubleValue(), 0.8);
  ASSERT_EQ(held->lineItems.size(), 1u);
  EXPECT_EQ(held->lineItems[0]->itemDescription, "4x6 prints");

  auto gone = run([&](auto h) { return std::make_shared<GLWDeleteOrderTask>(controller().auth(), order->orderId, h); });
  ASSERT_FALSE(gone->error);
  EXPECT_EQ(gone->selector, kGLWDeleteOrderSucceeded);
  // Delete succeeds with null data, and the order is gone from the service.
  EXPECT_TRUE(gone->object.isNull());
  EXPECT_TRUE(print->ordersOf(kUser).empty());
  EXPECT_EQ(restRequests().back().method, "DELETE");
  EXPECT_EQ(restRequests().back().path, std::string(kGLWOrderPath) + "/" + *order->orderId);
  // Read again: the service's error reaches the failure operation.
  read = run([&](auto h) { return std::make_shared<GLWReadOrderTask>(controller().auth(), order->orderId, h); });
  ASSERT_TRUE(read->error);
  EXPECT_EQ(read->selector, kGLWReadOrderFailed);
}

TEST_F(GLWOrderTasksTest, ATransferMovesAGuestsOrderToTheUser) {
  // The guest's order, saved with the guest's token.
  auto guest = controller().dummyAuth();
  print->addAccount("guest@example.com", "guest");
  signIn(guest, "guest@example.com", "guest");
  auto order = std::make_shared<GLWOrder>();
  auto heard = run([&](auto h) { return std::make_shared<GLWSaveOrderTask>(guest, order, h); });
  ASSERT_FALSE(heard->error);
  const auto orderId = heard->object.object<GLWOrder>()->orderId;
  const auto guestToken = guest->getLoginSettings()->at("access_token").text();

  // The signed-in user asks for the move, and the reply's targetOrder keeps the same id.
  heard = run([&](auto h) {
    return std::make_shared<GLWOrderTransferTask>(controller().auth(), guestToken, orderId, h);
  });
  ASSERT_FALSE(heard->error) << heard->error->code;
  EXPECT_EQ(heard->selector, kGLWTransferOrderSucceeded);
  ASSERT_TRUE(heard->object.object<GLWOrder>());
  EXPECT_EQ(heard->object.object<GLWOrder>()->orderId, orderId);
  EXPECT_TRUE(print->ordersOf("guest@example.com").empty());
  ASSERT_EQ(print->ordersOf(kUser).size(), 1u);
  Value sent = body(restRequests().back());
  // Both sides are compared as JSON text, so the body must hold exactly these three keys.
  EXPECT_EQ(text(sent), text(Value(Dict{{"sourceOrderId", Value(*orderId)},
                                        {"sourceToken", Value(guestToken)},
                                        {"typeName", Value("transferRequestType")}})));

  // A reply of another type fails with 21.
  answerOnce("PUT", kGLWOrderTransferPath, 200, R"({"entry":{"typeName":"publisherOrder","orderId":"X"}})");
  heard = run([&](auto h) {
    return std::make_shared<GLWOrderTransferTask>(controller().auth(), guestToken, orderId, h);
  });
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->selector, kGLWTransferOrderFailed);
  EXPECT_EQ(heard->error->code, kGLWErrorUnexpectedReply);
}

// Transfer is left out because it has no signed-in check; each of the four others fails with 19,
// and no request is sent.
TEST_F(GLWOrderTasksTest, WithoutASignedInUserNothingIsSent) {
  controller().auth()->logout();
  auto order = newOrder();
  using Make = std::function<std::shared_ptr<GLWTask>(std::shared_ptr<HeardTask>)>;
  const std::pair<const char*, Make> cases[] = {
      {kGLWSaveOrderFailed, [&](auto h) { return std::make_shared<GLWSaveOrderTask>(controller().auth(), order, h); }},
      {kGLWReadOrderFailed, [&](auto h) { return std::make_shared<GLWReadOrderTask>(controller().auth(), "O_1_2", h); }},
      {kGLWOrderHistoryFailed, [&](auto h) { return std::make_shared<GLWOrderHistoryTask>(controller().auth(), h); }},
      {kGLWDeleteOrderFailed,
       [&](auto h) { return std::make_shared<GLWDeleteOrderTask>(controller().auth(), "O_1_2", h); }},
  };
  for (const auto& [failure, make] : cases) {
    SCOPED_TRACE(failure);
    auto heard = run(make);
    ASSERT_TRUE(heard->error);
    EXPECT_EQ(heard->selector, failure);
    EXPECT_EQ(heard->error->code, 19);
  }
  EXPECT_TRUE(restRequests().empty());
}

// The history, asked on 31 December at noon in Shanghai.
class GLWOrderHistoryTest : public GLWOrderTasksTest {
 protected:
  // The device zone is set before the base setup, and the clock is then fixed to virtual time, so
  // the dates in the history path are the same on every run.
  void SetUp() override {
    previousZone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    PrintKitTest::SetUp();
    platform::Clock::useVirtualTime(1'798'689'600.0);  // 2026-12-31 12:00 +08:00
    print->addAccount(kUser, "secret");
    signIn(controller().auth(), kUser, "secret");
  }
  // The zone is restored after the base teardown so that later tests see the previous device zone.
  void TearDown() override {
    GLWOrderTasksTest::TearDown();
    platform::TimeZone::setDevice(previousZone_);
  }
  std::shared_ptr<HeardTask> history() {
    return run([&](auto h) { return std::make_shared<GLWOrderHistoryTask>(controller().auth(), h); });
  }
  platform::TimeZone previousZone_ = platform::TimeZone::utc();
};

// 1'798'689'600 + 172'800 is 2027-01-02 12:00 +08:00, so the end date is "01-02-2027" although the
// request is made in 2026; the start is the epoch in Shanghai, "01-01-1970".
TEST_F(GLWOrderHistoryTest, TheEndDateIsTwoDaysAheadInTheNewYear) {
  auto first = saved(save(newOrder()));
  auto second = saved(save(newOrder()));
  ASSERT_TRUE(first && second);
  auto heard = history();
  ASSERT_FALSE(heard->error) << heard->error->code;
  EXPECT_EQ(heard->selector, kGLWOrderHistorySucceeded);
  EXPECT_EQ(restRequests().back().path,
            std::string(kGLWOrderHistoryPath) + "/startDate/01-01-1970/endDate/01-02-2027");
  ASSERT_EQ(heard->object.size(), 2u);
  // Records keep the order in which the orders were saved, so the second save is at index 1.
  auto record = heard->object.at(1).object<GLWHistoryOrder>();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->orderId, second->orderId);
  EXPECT_EQ(record->orderStatus, "Browsing");
  // The display id is the six characters after the first underscore at or past index 4 of the full
  // id.
  EXPECT_EQ(record->displayOrderId, second->orderId->substr(second->orderId->find('_', 4) + 1, 6));
}

TEST_F(GLWOrderHistoryTest, UnreadableElementsAreSkippedWhereverTheyAre) {
  const std::string path = std::string(kGLWOrderHistoryPath) + "/startDate/01-01-1970/endDate/01-02-2027";
  struct Case {
    const char* what;
    int status;
    const char* reply;
    bool fails;
    // SIZE_MAX marks a successful reply with no data (no "orders").
    std::size_t records;  // when it succeeds; SIZE_MAX for no data
  };
  // 7 and null are not objects and are skipped wherever they sit; the last record read is always
  // "B". A 500 reply or a non-JSON body fails.
  const Case cases[] = {
      {"last unreadable", 200, R"({"entry":{"orders":[{"orderId":"A"},{"orderId":"B"},7]}})", false, 2},
      {"first unreadable", 200, R"({"entry":{"orders":[null,{"orderId":"B"}]}})", false, 1},
      {"no orders", 200, R"({"entry":{"typeName":"orderHistory"}})", false, SIZE_MAX},
      {"an error reply", 500, R"({"error":"API_ERROR","error_description":"down","errorid":"E-9"})", true, 0},
      {"not JSON", 200, "<html>", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerOnce("GET", path, c.status, c.reply);
    auto heard = history();
    EXPECT_EQ(bool(heard->error), c.fails);
    if (c.fails) {
      EXPECT_EQ(heard->selector, kGLWOrderHistoryFailed);
      continue;
    }
    if (c.records == SIZE_MAX) {
      EXPECT_TRUE(heard->object.isNull());
      continue;
    }
    ASSERT_EQ(heard->object.size(), c.records);
    // Only the last kept record is checked, which shows that skipping an element does not shift
    // the others out of order.
    EXPECT_EQ(heard->object.at(c.records - 1).object<GLWHistoryOrder>()->orderId, "B");
  }
}

}  // namespace
