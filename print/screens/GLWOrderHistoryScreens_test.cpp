// The order detail, orders-to-handle and order history screens through the
// UI driver against the local print service, a user signed in to the kit:
// what each shows (dumps and row views), what reached the service, and the
// mended faults (short order ids, no copies without an items total, dates
// that do not read).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/date_format.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/test_support.h"
#include "print/screens/GLWKitScreens.h"
#include "print/screens/GLWOrderSummaryUtils.h"

namespace {

using platform::Dict;
using platform::List;
using platform::MainLoop;
using platform::Value;

// Shorthand so expected texts go through the same localized lookup that the screens use.
std::string t(const char* key) { return GLWUIUtils::text(key); }
// Expected currency text, formatted by the kit's own formatter from a float.
std::string money(double amount) { return GLWUIUtils::localizeCurrency(static_cast<float>(amount)); }

// Base fixture for all three screens; it adds a UI driver and a fixed device time zone on top of
// the signed-in service fixture.
class OrderScreensTest : public PrintOrdersTest {
 protected:
  // The device zone is saved, then forced to Asia/Shanghai so that formatted dates and times come
  // out the same on any machine.
  void SetUp() override {
    PrintOrdersTest::SetUp();
    zone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    driver_.emplace();
  }
  // The root is detached and the driver settled before the driver is dropped, and the saved zone
  // is restored last so later tests see the original device zone.
  void TearDown() override {
    driver_->window().setRootViewController(nullptr);
    driver_->settle();
    driver_.reset();
    platform::TimeZone::setDevice(*zone_);
    PrintOrdersTest::TearDown();
  }
  platform::UiDriver& driver() { return *driver_; }

  // Shows `screen` as the root of a navigation controller.
  std::shared_ptr<platform::NavigationController> show(std::shared_ptr<platform::ViewController> screen) {
    auto nav = std::make_shared<platform::NavigationController>(screen);
    driver().window().setRootViewController(nav);
    driver().settle();
    return nav;
  }
  // Matches a whole text attribute in the driver's dump, so a substring of a longer label does not
  // count.
  bool has(const std::string& text) { return driver().dump().find("text=\"" + text + "\"") != std::string::npos; }
  // True when the local service recorded any request with exactly this method and path.
  bool requested(const std::string& method, const std::string& path) {
    for (const auto& r : service.requests())
      if (r.method == method && r.path == path) return true;
    return false;
  }
  // Optional, so the zone can be saved in SetUp and restored in TearDown.
  std::optional<platform::TimeZone> zone_;
  std::optional<platform::UiDriver> driver_;
};

// ---------------- the order detail ----------------

std::shared_ptr<GLWOrderLineItem> item(GLWOrderLineItemType type, double price, long long quantity,
                                       std::optional<std::string> description = std::nullopt) {
  // Builds a line item; price and quantity are wrapped as Values the way the service would send
  // them.
  auto i = std::make_shared<GLWOrderLineItem>();
  i->type = type;
  i->itemPrice = Value(price);
  i->quantity = Value(quantity);
  i->itemDescription = std::move(description);
  return i;
}

// Ten prints of 1.00 twice over (two copies), shipping 6, tax 1.5.
std::shared_ptr<GLWOrder> sampleOrder() {
  // The total of 27.5 is chosen so that subtracting shipping and tax leaves 20, twice the item
  // total of 10.
  auto o = std::make_shared<GLWOrder>();
  o->orderId = "PLB_1_100001_1";
  o->status = GLWOrderStatus::SHIPPED;
  o->lineItems = {item(GLWOrderLineItemType::ITEM_PRICE, 1.0, 10)};
  o->total = Value(27.5);
  o->shipping = Value(6.0);
  o->tax = Value(1.5);
  o->shippingOption = "UFC";
  o->invoiceDate = "2015-03-06";
  o->shippingAddress = std::make_shared<GLWOrderAddress>();
  o->shippingAddress->name = "ann lee";
  o->shippingAddress->province = "上海";
  o->shippingAddress->city = "上海市";
  o->shippingAddress->street1 = "南京路1号";
  o->shippingAddress->phone = "13800138000";
  o->shippingAddress->postalCode = "200001";
  return o;
}

class OrderDetailTest : public OrderScreensTest {
 protected:
  // Sets the order, status text and origin flag before show(), since the screen lays itself out
  // when it loads.
  std::shared_ptr<GLWOrderSummaryInfoController> open(std::shared_ptr<GLWOrder> order, std::string status = "",
                                                      bool fromOrdersToHandle = false) {
    auto detail = GLWOrderSummaryInfoController::initWithNibName(GLWOrderSummaryInfoController::deviceNibName());
    detail->order = std::move(order);
    detail->orderStatusString = std::move(status);
    detail->isFromOrderToHandleController = fromOrdersToHandle;
    show(detail);
    return detail;
  }
  // Frame helpers so the layout checks can compare one label's top with another's bottom.
  static double y(const std::shared_ptr<platform::Label>& l) { return l->frame().origin.y; }
  static double bottom(const std::shared_ptr<platform::Label>& l) { return l->frame().origin.y + l->frame().size.height; }
};

// Checks the text of every field on a 375-point phone, then the stacking of the address block,
// then that the key values appear in the dump.
TEST_F(OrderDetailTest, AFullOrderShowsEveryLineInTheDump) {
  auto d = open(sampleOrder());
  EXPECT_EQ(d->nibName(), "GLWIphone6OrderSummaryInfoController");  // the 375-point phone
  EXPECT_EQ(d->userNameLabel->text(), t("Received Name:") + "ANN LEE");
  EXPECT_EQ(d->streetLabel->text(), t("Ship Address:china") + "上海上海市南京路1号");
  EXPECT_EQ(d->phoneNumber->text(), t("Phone Number:") + "13800138000");
  EXPECT_EQ(d->zipCodeLabel->text(), t("Zip Code:") + "200001");
  // The block is centred above the address line, stacked without gaps.
  const double block = d->userNameLabel->frame().size.height + d->streetLabel->frame().size.height +
                       d->phoneNumber->frame().size.height + d->zipCodeLabel->frame().size.height;
  EXPECT_EQ(y(d->userNameLabel), (d->addressLine->frame().origin.y - block) / 2);
  EXPECT_EQ(y(d->streetLabel), bottom(d->userNameLabel));
  EXPECT_EQ(y(d->phoneNumber), bottom(d->streetLabel));
  EXPECT_EQ(y(d->zipCodeLabel), bottom(d->phoneNumber));
  // (27.5 - 6 - 1.5) / 10 = 2 copies.
  EXPECT_EQ(d->productDescriptionLabel->text(), t("Photo size: 4X6") + "（2" + t("piece") + "）");
  // The price is 10 prints at 1.00 times 2 copies.
  EXPECT_EQ(d->priceLabel->text(), money(20));
  EXPECT_EQ(d->shippingPrice->text(), money(6));
  EXPECT_EQ(d->taxAmount->text(), money(1.5));
  EXPECT_EQ(d->totalAmount->text(), money(27.5));
  EXPECT_EQ(d->orderStatus->text(), t("Shipped"));
  EXPECT_EQ(d->paymentWay->text(), t("CNL"));
  EXPECT_EQ(d->createDateTitle->text(), t("Create Date:"));
  EXPECT_EQ(d->createDateValue->text(), "2015-03-06");
  const std::string dump = driver().dump();
  for (const std::string& shown : {t("Order Info"), t("ORDER TOTAL:"), money(27.5), std::string("2015-03-06")})
    EXPECT_NE(dump.find("text=\"" + shown + "\""), std::string::npos) << shown << "\n" << dump;
}

// Each case starts from a fresh sampleOrder, changes one thing, opens the screen and checks only
// what that change should move.
TEST_F(OrderDetailTest, TheLayoutFollowsTheContent) {
  struct Case {
    const char* what;
    std::function<void(GLWOrder&)> change;
    std::string status;
    bool fromOrdersToHandle;
    std::function<void(GLWOrderSummaryInfoController&)> check;
  };
  const std::vector<Case> cases = {
      {"no phone", [](GLWOrder& o) { o.shippingAddress->phone.reset(); }, "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_FALSE(d.phoneNumber->superview());
         EXPECT_EQ(d.zipCodeLabel->frame().origin.y, bottom(d.streetLabel));
       }},
      {"a phone of spaces", [](GLWOrder& o) { o.shippingAddress->phone = "   "; }, "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_FALSE(d.phoneNumber->superview());
         EXPECT_EQ(d.zipCodeLabel->frame().origin.y, bottom(d.streetLabel));
       }},
      {"no discount: product lines 10 down", [](GLWOrder&) {}, "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_TRUE(d.discountLabel->isHidden());
         EXPECT_TRUE(d.discountValueLabel->isHidden());
         // With no discount row, the product lines sit at 130 and 152; the discount case below
         // moves them up to 120.
         EXPECT_EQ(y(d.productDescriptionLabel), 130);
         EXPECT_EQ(y(d.numberOfPhotos), 152);
       }},
      {"a discount and a cash balance",
       [](GLWOrder& o) {
         o.lineItems.push_back(item(GLWOrderLineItemType::DISCOUNT, -1.0, 2));
         o.orderCashBalance = Value(0.5);
         o.total = Value(25.0);
       },
       "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_FALSE(d.discountLabel->isHidden());
         // The shown discount is the -2 line (-1 × 2) plus the 0.5 cash balance, expected as -2.5.
         EXPECT_EQ(d.discountValueLabel->text(), GLWOrderSummaryUtils::formatPromoDiscount(money(-2.5)));
         EXPECT_EQ(y(d.productDescriptionLabel), 120);
       }},
      {"a coupon line item",
       [](GLWOrder& o) {
         o.lineItems.push_back(item(GLWOrderLineItemType::DISCOUNT, -5.0, 1, t("Coupon Discount(s)")));
         o.total = Value(22.5);
       },
       "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_EQ(d.couponCode->text(), t("Coupon Discount(s)"));
         EXPECT_EQ(d.order->couponCode, t("Coupon Discount(s)"));
         EXPECT_EQ(d.couponAmount->text(), GLWOrderSummaryUtils::formatPromoDiscount(money(-5)));
         EXPECT_EQ(y(d.taxTitle), 400);
       }},
      {"a code without coupon items", [](GLWOrder& o) { o.couponCode = "SPRING"; }, "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_EQ(d.couponCodeTitle->text(), t("Coupon Code:"));
         EXPECT_EQ(d.couponCode->text(), "SPRING");
         EXPECT_EQ(d.couponAmount->text(), "");
       }},
      {"neither: tax and total up by the coupon row", [](GLWOrder& o) { o.couponCode = "  "; }, "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_TRUE(d.couponCodeTitle->isHidden());
         EXPECT_TRUE(d.couponCodeLine->isHidden());
         // With a blank code and no coupon items, the coupon row is hidden and the tax rises from
         // 400 to 360.
         EXPECT_EQ(y(d.taxTitle), 360);
         EXPECT_EQ(y(d.totalAmount), 386);
         EXPECT_EQ(d.totalLine->frame().origin.y, 412);
       }},
      {"zero tax: total 13 up",
       [](GLWOrder& o) {
         o.tax = Value(0.0);
         o.total = Value(26.0);
         o.couponCode = "SPRING";
       },
       "", false,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_TRUE(d.taxTitle->isHidden());
         EXPECT_TRUE(d.taxAmount->isHidden());
         // With zero tax the tax row is hidden and the total title moves up.
         EXPECT_EQ(y(d.totalTitle), 413);
       }},
      {"from the orders to handle", [](GLWOrder&) {}, "Voided", true,
       [](GLWOrderSummaryInfoController& d) {
         EXPECT_EQ(d.createDateTitle->text(), t("Order placed date:"));
         EXPECT_EQ(d.orderStatus->text(), "Voided");
       }},
      {"a status the kit does not know", [](GLWOrder& o) { o.status = GLWOrderStatus::UNKNOWN; }, "", false,
       [](GLWOrderSummaryInfoController& d) { EXPECT_EQ(d.orderStatus->text(), t("Unknown")); }},
      {"cash on delivery", [](GLWOrder& o) { o.shippingOption = "COD"; }, "", false,
       [](GLWOrderSummaryInfoController& d) { EXPECT_EQ(d.paymentWay->text(), t("COD")); }},
      {"an items total of 0: no copies",
       [](GLWOrder& o) {
         o.lineItems = {item(GLWOrderLineItemType::ITEM_PRICE, 0.0, 10)};
       },
       "", false,
       [](GLWOrderSummaryInfoController& d) {
         // An item total of 0 gives 0 copies and a price of 0.
         EXPECT_EQ(d.productDescriptionLabel->text(), t("Photo size: 4X6") + "（0" + t("piece") + "）");
         EXPECT_EQ(d.priceLabel->text(), money(0));
       }},
  };
  // SCOPED_TRACE tags each failure with the case's name, since all cases share one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto order = sampleOrder();
    c.change(*order);
    auto d = open(order, c.status, c.fromOrdersToHandle);
    c.check(*d);
  }
}

// copiesOf is static, so its arithmetic is checked without any UI.
TEST(OrderDetailCopies, TheFormulaAndItsEdges) {
  struct Row {
    double coupon, total, shipping, tax, discount, items;
    int copies;
  };
  // Rows run coupon, total, shipping, tax, discount, items, expected copies. 14.4 over 10 gives 1
  // and 15 over 10 gives 2, so the quotient is rounded to the nearest whole number rather than cut
  // off. An item total of zero or below gives 0, and so does a quotient too large to represent.
  const Row rows[] = {
      {0, 27.5, 6, 1.5, 0, 10, 2},   {5, 22.5, 6, 1.5, -5, 10, 3},  {0, 14.4, 0, 0, 0, 10, 1},
      {0, 15, 0, 0, 0, 10, 2},       {0, 10, 0, 0, 0, 0, 0},        {0, 10, 0, 0, 0, -3, 0},
      {0, 1e300, 0, 0, 0, 1e-300, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(GLWOrderSummaryInfoController::copiesOf(r.coupon, r.total, r.shipping, r.tax, r.discount, r.items),
              r.copies)
        << r.total << " / " << r.items;
}

// ---------------- the orders to handle ----------------

Dict record(const std::string& orderId, const char* status, double placed = 800000000) {
  // A minimal processing-order record; placed is in seconds, and the default is the date the dumps
  // below expect.
  return Dict{{"orderId", Value(orderId)},
              {"status", Value(status)},
              {"orderPlacedDate", Value(placed)},
              {"segmentedNumber", Value(1)},
              {"total", Value(27.5)}};
}

class OrdersToHandleScreenTest : public OrderScreensTest {
 protected:
  // Handing over records means the screen shows them without fetching; with nullopt it fetches
  // from the service.
  std::shared_ptr<GLWOrderToHandleController> open(std::optional<List> records) {
    screen = std::make_shared<GLWOrderToHandleController>();
    screen->setChildThread(platform::DispatchQueue::globalQueue());
    if (records) screen->setOrdersToHandle(*records);
    nav = show(screen);
    return screen;
  }
  // A missing or hidden status label reads as "", which is what a row showing buttons has.
  std::string rowText(const std::string& orderId) {
    auto* label = screen->statusLabelOf(orderId);
    return label && !label->isHidden() ? label->text() : "";
  }
  // The spinner counts as shown while any view carries its tag.
  bool spinning() { return !driver().withTag(kGLWSpinnerIndicatorTag).empty(); }
  // Looks up a row's view by its index in the screen's per-order view list and requires it to be a
  // Button.
  platform::Button& button(const std::string& orderId, std::size_t index) {
    return dynamic_cast<platform::Button&>(*screen->orderCellControlDic().at(orderId).at(index));
  }
  std::shared_ptr<GLWOrderToHandleController> screen;
  std::shared_ptr<platform::NavigationController> nav;
};

// A handed-over list must show at once, with no spinner and no fetch, and each status decides
// between a status text and buttons.
TEST_F(OrdersToHandleScreenTest, AHandedOverListShowsAtOnceWithEachRowsState) {
  // 800000000 s after 2001-01-01 UTC is 2026-05-09 14:13:20 in Shanghai.
  open(List{Value(record("PLB_1_100001_1", "CONFIRMED")), Value(record("PLB_1_100002_2", "VOIDED")),
            Value(record("PLB_1_100003_3", "BROWSING")), Value(record("A_B", "BROWSING")), Value(record("X", "BROWSING"))});
  EXPECT_FALSE(spinning());
  EXPECT_FALSE(requested("GET", kGLWAppDataPath));
  ASSERT_TRUE(screen->orderToHandleTable());
  EXPECT_EQ(rowText("PLB_1_100001_1"), t("Succeed to submit order"));
  EXPECT_FALSE(screen->offersButtons("PLB_1_100001_1"));
  EXPECT_EQ(rowText("PLB_1_100002_2"), t("Order already cancelled"));
  EXPECT_FALSE(screen->offersButtons("PLB_1_100002_2"));
  EXPECT_EQ(rowText("PLB_1_100003_3"), "");
  EXPECT_TRUE(screen->offersButtons("PLB_1_100003_3"));
  const std::string dump = driver().dump();
  for (const std::string& shown : {std::string("100001"), std::string("2026-05-09 14:13:20"), t("Try again"),
                                   t("Cancel Order"), t("Orders to handle")})
    EXPECT_NE(dump.find("text=\"" + shown + "\""), std::string::npos) << shown << "\n" << dump;
  // Ids of fewer than three fields show whole.
  for (const char* shortId : {"A_B", "X"}) {
    auto* number = dynamic_cast<platform::Label*>(screen->orderCellControlDic().at(shortId).at(0).get());
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text(), shortId);
  }
}

// The first open meets an empty service and expects the no-orders label; the second is scripted to
// get a 503 and expects the failure label. Neither case creates a table.
TEST_F(OrdersToHandleScreenTest, NoOrdersAndAFailedFetchShowTheirLabels) {
  open(std::nullopt);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return has(t("There is no order to handle under your account")); }, 10))
      << driver().dump();
  EXPECT_FALSE(screen->orderToHandleTable());
  EXPECT_FALSE(spinning());

  localsvc::ScriptedAnswer failure;
  failure.status = 503;
  service.script("GET", kGLWAppDataPath, failure);
  open(std::nullopt);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return has(t("Fail to fetch orders to handle")); }, 10))
      << driver().dump();
  EXPECT_FALSE(screen->orderToHandleTable());
}

// Two records saved through the service with placed times 100 and 200; newest first puts the 200
// record at index 0.
TEST_F(OrdersToHandleScreenTest, FetchedRecordsShowNewestFirstAndAnUnreadableOneIsSkipped) {
  auto heard = run([&](auto d) {
    return std::make_shared<GLWSaveProcessingOrderTask>(controller().auth(), record("PLB_1_100007_7", "BROWSING", 100), d);
  });
  run([&](auto d) {
    return std::make_shared<GLWSaveProcessingOrderTask>(controller().auth(), record("PLB_1_100008_8", "BROWSING", 200), d);
  });
  open(std::nullopt);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return screen->orderToHandleTable() != nullptr; }, 10));
  ASSERT_EQ(screen->ordersToHandle().size(), 2u);
  EXPECT_EQ(screen->ordersToHandle()[0]["orderId"].text(), "PLB_1_100008_8");
  driver().settle();
  EXPECT_TRUE(screen->offersButtons("PLB_1_100007_7"));
  // A reply element that is no record is left out, never acted on.
  screen->getProcessingOrdersSucceededWithData(List{Value("not a record"), Value(record("PLB_1_100009_9", "VOIDED"))});
  driver().settle();
  ASSERT_EQ(screen->ordersToHandle().size(), 1u);
  EXPECT_EQ(rowText("PLB_1_100009_9"), t("Order already cancelled"));
  MainLoop::shared().runUntilIdle();
  // Neither the skipped element nor the voided record may trigger a deletion of the stored data.
  EXPECT_FALSE(requested("DELETE", kGLWAppDataPath));
}

// The order's GET is scripted to stall once, so the test can see the in-between "Fetching" state
// before releasing the reply.
TEST_F(OrdersToHandleScreenTest, TryAgainWithoutALiveOrderFetchesItsStatusThenShowsUnknown) {
  const std::string id = print->addOrder(kUser, Dict{{"status", Value("UNKNOWN")}, {"total", Value(3.0)}});
  const std::string path = std::string(kGLWOrderPath) + "/" + id;
  localsvc::ScriptedAnswer stalled;
  stalled.fault = localsvc::Fault::Stall;
  stalled.body = text(Value(Dict{{"entry", Value(Dict{{"typeName", Value("publisherOrder")},
                                                      {"orderId", Value(id)},
                                                      {"status", Value("UNKNOWN")}})}}));
  stalled.times = 1;
  service.script("GET", path, stalled);
  open(List{Value(record(id, "BROWSING"))});
  driver().tap(button(id, 4));  // "Try again"
  // The status text and the loss of the buttons must come at once on the tap, before any reply.
  EXPECT_EQ(rowText(id), t("Fetching order status"));
  EXPECT_FALSE(screen->offersButtons(id));
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return requested("GET", path); }, 10));
  driver().settle();
  EXPECT_TRUE(has(t("Fetching order status"))) << driver().dump();
  service.releaseStalls();
  // An UNKNOWN status from the service ends on the unknown text, with no buttons and no deletion.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return rowText(id) == t("Order's status unknown"); }, 10));
  EXPECT_FALSE(screen->offersButtons(id));
  EXPECT_FALSE(requested("DELETE", kGLWAppDataPath));
}

// Each message is applied to the same row in turn; the table gives the expected buttons, the
// expected text, and the record status the message leaves behind.
TEST_F(OrdersToHandleScreenTest, TheMessageTableMovesTheRowAndItsRecord) {
  const std::string id = "PLB_1_100004_4";
  open(List{Value(record(id, "BROWSING"))});
  struct Step {
    const char* message;
    bool buttons;
    const char* status;  // of the record afterwards
  };
  const Step steps[] = {
      {"Processing 1 of 2 images...", false, "BROWSING"},
      {"Order Failed", true, "BROWSING"},
      {"Order has been confirmed and can't be cancelled", false, "CONFIRMED"},
      {"Order has been cancelled and can't be submitted again", false, "VOIDED"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.message);
    screen->updateOrderToHandleWithProgressMessage(t(s.message), id);
    EXPECT_EQ(screen->offersButtons(id), s.buttons);
    // A row that offers buttons hides its status label, so rowText reads "" for it.
    EXPECT_EQ(rowText(id), s.buttons ? "" : t(s.message));
    EXPECT_EQ(screen->ordersToHandle()[0]["status"].text(), s.status);
  }
  // The status text uses the same rgba values as the history screen's blue numbers.
  EXPECT_EQ(screen->statusLabelOf(id)->textColor(), platform::Color::rgba(107 / 255.0, 161 / 255.0, 178 / 255.0, 1));
  // A message for an order without a row changes nothing.
  screen->updateOrderToHandleWithProgressMessage(t("Succeed to submit order"), "PLB_9_9_9");
  EXPECT_EQ(screen->ordersToHandle().size(), 1u);
}

// Tapping a row offering buttons for an order the service reports as SHIPPED opens the detail,
// marks the record CONFIRMED and deletes its stored fields once.
TEST_F(OrdersToHandleScreenTest, TappingAnIdleShippedOrderSettlesItAndOpensTheDetail) {
  const std::string id = print->addOrder(
      kUser, Dict{{"status", Value("SHIPPED")}, {"total", Value(3.0)}, {"shipping", Value(0.0)}, {"tax", Value(0.0)}});
  open(List{Value(record(id, "BROWSING"))});
  ASSERT_TRUE(screen->offersButtons(id));
  driver().tapRow(*screen->orderToHandleTable(), platform::IndexPath{0, 0});
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return dynamic_cast<GLWOrderSummaryInfoController*>(nav->topViewController()) != nullptr; }, 10));
  driver().advance(platform::kPushTransitionDuration);
  auto* detail = dynamic_cast<GLWOrderSummaryInfoController*>(nav->topViewController());
  EXPECT_EQ(detail->orderStatus->text(), t("Shipped"));
  EXPECT_EQ(detail->createDateTitle->text(), t("Order placed date:"));
  EXPECT_EQ(detail->createDateValue->text(), "2026-05-09 14:13:20");
  EXPECT_TRUE(has(t("Shipped"))) << driver().dump();
  EXPECT_EQ(rowText(id), t("Order has been confirmed"));
  EXPECT_EQ(screen->ordersToHandle()[0]["status"].text(), "CONFIRMED");
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return requested("DELETE", kGLWAppDataPath); }, 10));
  for (const auto& r : service.requests()) {
    if (r.method == "DELETE") {
      // The deletion names the segment-count field and the first segment field of this order.
      EXPECT_EQ(r.queryParams.find("fields")->second,
                id + kGLWSegmentedNumberSuffix + "," + id + kGLWSegmentInfix + "0");
    }
  }

  // Back, and a tap on the now confirmed row opens the detail again and
  // deletes nothing more.
  nav->popViewControllerAnimated(false);
  driver().settle();
  driver().tapRow(*screen->orderToHandleTable(), platform::IndexPath{0, 0});
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return dynamic_cast<GLWOrderSummaryInfoController*>(nav->topViewController()) != nullptr; }, 10));
  int deleteCount = 0;
  for (const auto& r : service.requests()) deleteCount += r.method == "DELETE";
  EXPECT_EQ(deleteCount, 1);
}

// Thirty rows, with ids PLB_1_200010_1 to PLB_1_200039_1, are enough that scrolling to the bottom
// takes row 0's cell off screen.
TEST_F(OrdersToHandleScreenTest, ARowScrolledAwayAndBackKeepsItsViews) {
  List records;
  for (int i = 0; i < 30; ++i) records.push_back(Value(record("PLB_1_2000" + std::to_string(10 + i) + "_1", "BROWSING")));
  open(records);
  const std::string first = "PLB_1_200010_1";
  screen->updateOrderToHandleWithProgressMessage(t("Finalizing order ...."), first);
  // The row's views are copied before scrolling so the check can compare the same objects
  // afterwards.
  const auto views = screen->orderCellControlDic().at(first);
  auto& table = *screen->orderToHandleTable();
  driver().scrollTo(table, {0, table.contentSize().height - table.bounds().size.height});
  EXPECT_FALSE(table.cellForRowAtIndexPath(platform::IndexPath{0, 0}));
  driver().scrollTo(table, {0, 0});
  auto* cell = table.cellForRowAtIndexPath(platform::IndexPath{0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(screen->orderCellControlDic().at(first), views);
  // The same status label must be placed into the new cell's content view, with the message kept.
  EXPECT_EQ(views[2]->superview(), &cell->contentView());
  EXPECT_EQ(rowText(first), t("Finalizing order ...."));
  EXPECT_EQ(screen->orderCellControlDic().size(), 30u);
}

// The fetch stalls, the user leaves, and then the reply is released; the departed screen must
// build neither a table nor any label.
TEST_F(OrdersToHandleScreenTest, AFetchReplyAfterLeavingIsIgnored) {
  localsvc::ScriptedAnswer stalled;
  stalled.fault = localsvc::Fault::Stall;
  stalled.body = text(Value(Dict{{"entry", Value(Dict{})}}));
  service.script("GET", kGLWAppDataPath, stalled);
  auto host = std::make_shared<platform::ViewController>();
  driver().window().setRootViewController(host);
  driver().settle();
  screen = std::make_shared<GLWOrderToHandleController>();
  screen->setChildThread(platform::DispatchQueue::globalQueue());
  host->presentViewController(std::make_shared<platform::NavigationController>(screen), false);
  driver().settle();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return requested("GET", kGLWAppDataPath); }, 10));
  screen->backButtonClicked();
  driver().advance(platform::kModalTransitionDuration);
  EXPECT_TRUE(screen->isReturned());
  EXPECT_FALSE(host->presentedViewController());
  service.releaseStalls();
  // Waits until no answers are still owed, so the released reply has certainly been delivered
  // before the checks.
  MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
  driver().settle();
  EXPECT_FALSE(screen->orderToHandleTable());
  for (const auto& v : screen->view()->subviews())
    if (auto* l = dynamic_cast<platform::Label*>(v.get())) ADD_FAILURE() << "a label after leaving: " << l->text();
}

// ---------------- the order history ----------------

// Python's datetime: the day after `invoiceDate` read as "MMM dd, yyyy".
std::string pythonDayAfter(const std::string& invoiceDate) {
  const std::string command = "python3 -c \"import datetime,sys; print((datetime.datetime.strptime(sys.argv[1], "
                              "'%b %d, %Y') + datetime.timedelta(days=1)).strftime('%Y-%m-%d'))\" '" +
                              invoiceDate + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class OrderHistoryScreenTest : public OrderScreensTest {
 protected:
  // Waits until the table takes touches again, which happens after either outcome of the history
  // fetch.
  std::shared_ptr<GLWOrderHistoryController> open() {
    history = std::make_shared<GLWOrderHistoryController>();
    nav = show(history);
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return history->orderHistoryTable()->isUserInteractionEnabled(); }, 10));
    driver().settle();
    return history;
  }
  // Returns "<no cell>" or "<no label>" rather than "", so a missing view cannot pass as an empty
  // text.
  std::string tagText(std::size_t row, std::int64_t tag) {
    auto* cell = history->orderHistoryTable()->cellForRowAtIndexPath(platform::IndexPath{0, static_cast<std::int64_t>(row)});
    if (!cell) return "<no cell>";
    auto* label = dynamic_cast<platform::Label*>(cell->contentView().viewWithTag(tag));
    return label ? label->text() : "<no label>";
  }
  std::shared_ptr<GLWOrderHistoryController> history;
  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(OrderHistoryScreenTest, RowsShowTheServicesEntriesWithTheDayAfterTheInvoiceDate) {
  struct Row {
    const char* invoiceDate;
    const char* status;
    const char* amount;
    std::string shown;  // the date
  };
  // The dates include a year end and the last day of February 2016; an empty status should show
  // "Unknown"; and the last date cannot be parsed, so it shows as sent.
  std::vector<Row> rows = {
      {"Mar 05, 2015", "Shipped", "¥27.50", pythonDayAfter("Mar 05, 2015")},
      {"Dec 31, 2015", "", "CNY 3.00 (incl. tax)", pythonDayAfter("Dec 31, 2015")},
      {"Feb 28, 2016", "Voided", "¥0.00", pythonDayAfter("Feb 28, 2016")},
      {"2015/03/05", "Confirmed", "¥1.00", "2015/03/05"},  // does not read: as sent
  };
  // Pins the reference to a literal, so a missing python3 fails here rather than on every row.
  ASSERT_EQ(rows[0].shown, "2015-03-06");
  for (const auto& r : rows) {
    // Every order is CONFIRMED with a total of 1; the history fields set next decide the date,
    // status and amount that the rows show.
    const std::string id = print->addOrder(kUser, Dict{{"status", Value("CONFIRMED")}, {"total", Value(1.0)}});
    print->setHistoryFields(id, Dict{{"invoiceDate", Value(r.invoiceDate)},
                                     {"orderStatus", Value(r.status)},
                                     {"formattedCurrency", Value(r.amount)}});
  }
  open();
  ASSERT_EQ(history->historyOrders().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].invoiceDate);
    EXPECT_EQ(tagText(i, kGLWHistoryDateTag), rows[i].shown);
    EXPECT_EQ(tagText(i, kGLWHistoryAmountTag), rows[i].amount);
    EXPECT_EQ(tagText(i, kGLWHistoryStatusTag), *rows[i].status ? rows[i].status : t("Unknown"));
    EXPECT_EQ(tagText(i, kGLWHistoryOrderIdTag), history->historyOrders()[i]->displayOrderId.value_or("?"));
  }
  EXPECT_TRUE(has("2015-03-06")) << driver().dump();
  EXPECT_TRUE(has("2015/03/05"));
}

// An empty history gives zero rows and no spinner; then the same request, scripted to fail, must
// also leave the list empty.
TEST_F(OrderHistoryScreenTest, AnEmptyReplyOrAFailureShowsAnEmptyTable) {
  open();
  EXPECT_TRUE(history->historyOrders().empty());
  EXPECT_EQ(history->orderHistoryTable()->numberOfRowsInSection(0), 0);
  EXPECT_FALSE(!driver().withTag(kGLWSpinnerIndicatorTag).empty());

  // The same request failing (the path holds today's dates).
  std::string path;
  // The history request path carries dates, so it is read back from the recorded requests rather
  // than built by the test.
  for (const auto& r : service.requests())
    if (r.path.rfind(kGLWOrderHistoryPath, 0) == 0) path = r.path;
  ASSERT_FALSE(path.empty());
  localsvc::ScriptedAnswer failure;
  failure.status = 500;
  service.script("GET", path, failure);
  open();
  EXPECT_TRUE(history->historyOrders().empty());
}

// The history status is empty, so the detail falls back as its own comment notes, while its date
// must match the row's shifted date.
TEST_F(OrderHistoryScreenTest, ATapOpensTheDetailWithTheSameDate) {
  const std::string id = print->addOrder(
      kUser, Dict{{"status", Value("SHIPPED")}, {"total", Value(3.0)}, {"shipping", Value(0.0)}, {"tax", Value(0.0)}});
  print->setHistoryFields(id, Dict{{"invoiceDate", Value("Mar 05, 2015")}, {"orderStatus", Value("")}});
  open();
  driver().tapRow(*history->orderHistoryTable(), platform::IndexPath{0, 0});
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return dynamic_cast<GLWOrderSummaryInfoController*>(nav->topViewController()) != nullptr; }, 10));
  driver().advance(platform::kPushTransitionDuration);
  auto* detail = dynamic_cast<GLWOrderSummaryInfoController*>(nav->topViewController());
  EXPECT_EQ(detail->createDateTitle->text(), t("Create Date:"));
  EXPECT_EQ(detail->createDateValue->text(), "2015-03-06");
  EXPECT_EQ(detail->orderStatus->text(), t("Shipped"));  // the order's own status
  EXPECT_TRUE(has("2015-03-06")) << driver().dump();
  // The controls must be unlocked again once the read has finished and the detail has been pushed.
  EXPECT_TRUE(history->orderHistoryTable()->isUserInteractionEnabled());
}

}  // namespace
