// The print kit's usage events on the analytics client's record.
#include "print/GLWTracker.h"

#include <gtest/gtest.h>

#include "platform/core/optional_components.h"
#include "print/Networking/GLWProtocolBodyHelper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProjectBase.h"
#include "print/test_support.h"

using platform::Dict;
using platform::Value;

namespace {

// Each test resets the registered optional components, gives the controller's authentication the
// cobrand "plimbo" and installs a tracker on a recording client. Every event the helpers send
// through the controller therefore lands in calls().
class GLWTrackerTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    platform::OptionalComponents::reset();
    controller().auth()->setCobrand("plimbo");
    controller().setTracker(tracker);
  }
  // Reads the recording afresh at each call, so counts reflect everything sent up to that point.
  std::vector<platform::AnalyticsCall> calls() { return client->recordedCalls(); }
  std::shared_ptr<platform::AnalyticsClient> client = std::make_shared<platform::AnalyticsClient>("t", 2);
  std::shared_ptr<GLWTracker> tracker = std::make_shared<GLWTracker>(client);
};

TEST_F(GLWTrackerTest, OnceEventsGoOncePerOrderAndOnlyEnabledEventsGo) {
  tracker->trackEventOnce("OrderConfirmation");
  // The name is already recorded, so this call sends nothing.
  tracker->trackEventOnce("OrderConfirmation");
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].kind, "track");
  EXPECT_EQ(calls()[0].name, "OrderConfirmation");
  // No AppName appears, so the controller's app name reads as empty here and nonEmpty dropped it.
  EXPECT_EQ(calls()[0].properties, Value(Dict{{"Website", Value("glimpera_cn")}, {"Cobrand", Value("plimbo")}}));

  // The order's end forgets it (the controller's reset, which also forgets the website).
  controller().resetCommonElements();
  // The reset cleared the used names, so the same event is sent again, making two calls.
  tracker->trackEventOnce("OrderConfirmation");
  EXPECT_EQ(calls().size(), 2u);

  tracker->removeTrackEvent("Coupons");
  // "Coupons" is no longer listed, yet it is marked used: the once check records the name before
  // trackEvent filters it.
  tracker->trackEventOnce("Coupons");
  EXPECT_TRUE(tracker->wasUsed("Coupons"));
  tracker->addTrackEvent("Custom", "other-service");
  tracker->trackEvent("Custom");
  // A name listed under another type and an unlisted name are both filtered, so the count stays at
  // two.
  tracker->trackEvent("NotListed");
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(GLWTrackerTest, OperationResultsOrderEventsAndRevenue) {
  // Error 19 with a text description. The following failure has no error; both are sent because
  // failures are not once-only.
  GLWTrackingHelper::operationFailed("GlimperaLogin",
                                     GLWPublisherError(19, Value(Dict{{"errorDescription", Value("not logged in")}})));
  GLWTrackingHelper::operationFailed("GlimperaLogin", std::nullopt);
  GLWTrackingHelper::operationSucceeded("RegisterGlimpera", Dict{{"Kind", Value("email")}});
  // The second success of the same event is dropped, leaving three calls.
  GLWTrackingHelper::operationSucceeded("RegisterGlimpera");
  const auto c = calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].properties["ErrorCode"], Value("19"));
  EXPECT_EQ(c[0].properties["Error"], Value("not logged in"));
  EXPECT_EQ(c[0].properties["Result"], Value("failure"));
  // A failure without an error carries only Result plus the controller's context.
  EXPECT_EQ(c[1].properties, Value(Dict{{"Result", Value("failure")}, {"Website", Value("glimpera_cn")},
                                        {"Cobrand", Value("plimbo")}}));
  EXPECT_EQ(c[2].properties["Kind"], Value("email"));
  EXPECT_EQ(c[2].properties["Result"], Value("success"));

  // Total 12.5, first quantity 3, shipping "Standard" and no coupon, so no Coupon property is
  // expected.
  GLWTrackedOrder order{12.5, 3, "Standard", std::nullopt};
  GLWTrackingHelper::generateOrderTrackEvent("OrderConfirmation", "4x6 prints", 1001, 1, "MailOrder", order, "Plimbo",
                                             "glimpera_us", "partner");
  // The event name was used by the line above, so this call sends nothing and the count stays at
  // four.
  GLWTrackingHelper::generateOrderTrackEvent("OrderConfirmation", "again", 1, 1, "x", order, "a", "b", "c");
  ASSERT_EQ(calls().size(), 4u);
  EXPECT_EQ(calls()[3].properties, Value(Dict{{"Amount", Value("12.500000")},
                                              {"Quantity", Value("3")},
                                              {"ProductName", Value("4x6 prints")},
                                              {"MrchId", Value("1001")},
                                              {"ProductCategory", Value("1")},
                                              {"ShippingOption", Value("Standard")},
                                              {"DeliveryOption", Value("MailOrder")},
                                              {"AppName", Value("Plimbo")},
                                              {"Website", Value("glimpera_us")},
                                              {"Cobrand", Value("partner")}}));

  GLWTrackingHelper::trackAndIncrementRevenueWithServerOrder(order, "4x6 prints");
  const auto r = calls();
  // Five new calls: identify, the two increments, the profile set and the charge.
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[4].kind, "identify");
  EXPECT_EQ(r[5].name, "Dollars Spent");
  EXPECT_EQ(r[5].value.doubleValue(), 12.5);
  EXPECT_EQ(r[6].name, "Number of Orders");
  EXPECT_EQ(r[7].kind, "people.set");
  EXPECT_EQ(r[7].name, "Last Order Time");
  EXPECT_EQ(r[8].kind, "people.trackCharge");
  EXPECT_EQ(r[8].properties["$time"], r[7].value);
  EXPECT_EQ(r[8].properties["Quantity"], Value("3"));
  // Only the length is compared, since the value is the current time.
  EXPECT_EQ(r[7].value.text().size(), std::string("2001-01-01 00:00:00").size());
}

// The order event and the revenue of the controller's order and project
// (the checkout's), and of an order and project given with their own app
// name, website and cobrand (the order processing's).
TEST_F(GLWTrackerTest, OrderEventsAndRevenueOfTheControllersOrderOrOfOneGiven) {
  controller().setAppName("PrintoApp");
  auto project = GLWProjectBase::create<GLWProjectPrints>(1);
  project->setProductDescription("4x6 prints");
  project->setDeliveryOption("mailOrder");
  controller().setProject(project);
  auto order = std::make_shared<GLWOrder>();
  order->total = Value(27.5);
  auto line = std::make_shared<GLWOrderLineItem>();
  line->quantity = Value(2);
  order->lineItems.push_back(line);
  order->shippingOption = "UFC";
  order->couponCode = "SPRING";
  controller().setServerOrder(order);
  const std::string mrchId = std::to_string(project->getMrchId());
  const std::string productType = std::to_string(project->productType());

  GLWTrackingHelper::generateOrderTrackEvent("OrderReviewed");
  // Same order, same event: dropped.
  GLWTrackingHelper::generateOrderTrackEvent("OrderReviewed");
  ASSERT_EQ(calls().size(), 1u) << "once per order";
  EXPECT_EQ(calls()[0].name, "OrderReviewed");
  EXPECT_EQ(calls()[0].properties, Value(Dict{{"Amount", Value("27.500000")},
                                              {"Quantity", Value("2")},
                                              {"ProductName", Value("4x6 prints")},
                                              {"MrchId", Value(mrchId)},
                                              {"ProductCategory", Value(productType)},
                                              {"ShippingOption", Value("UFC")},
                                              {"DeliveryOption", Value("mailOrder")},
                                              {"Coupon", Value("SPRING")},
                                              {"AppName", Value("PrintoApp")},
                                              {"Website", Value("glimpera_cn")},
                                              {"Cobrand", Value("plimbo")}}));

  // Given ones, after the kit forgot its order: nothing of the controller's.
  controller().resetCommonElements();
  GLWTrackingHelper::generateOrderTrackEvent("OrderConfirmation", project.get(), order.get(), "Plimbo",
                                             "glimpera_us", "partner");
  // The reset cleared the used names, so OrderReviewed is sent again. With no project, order,
  // website or cobrand left, only the app name remains.
  GLWTrackingHelper::generateOrderTrackEvent("OrderReviewed");
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[1].properties["AppName"], Value("Plimbo"));
  EXPECT_EQ(calls()[1].properties["Website"], Value("glimpera_us"));
  EXPECT_EQ(calls()[1].properties["Coupon"], Value("SPRING"));
  EXPECT_EQ(calls()[2].properties, Value(Dict{{"AppName", Value("PrintoApp")}}))
      << "no order, no project, no website nor authentication after the reset";

  // The revenue of the controller's order.
  controller().setProject(project);
  controller().setServerOrder(order);
  GLWTrackingHelper::trackAndIncrementRevenue();
  const auto r = calls();
  // Calls 3 to 7 are the revenue sequence: identify, Dollars Spent, Number of Orders, Last Order
  // Time and the charge.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[4].name, "Dollars Spent");
  EXPECT_EQ(r[4].value.doubleValue(), 27.5);
  EXPECT_EQ(r[7].kind, "people.trackCharge");
  EXPECT_EQ(r[7].value.doubleValue(), 27.5);
  EXPECT_EQ(r[7].properties["ProductName"], Value("4x6 prints"));
  EXPECT_EQ(r[7].properties["Coupon"], Value("SPRING"));
}

TEST_F(GLWTrackerTest, WithoutAMeasurementClassNothingHappensAndWithOneThePagesReachIt) {
  // With no measurement class registered (SetUp reset them), configuration, conversion and
  // purchase do nothing, and none of them reach the analytics client.
  GLWTrackingHelper::configureAppMeasurement();
  GLWTrackingHelper::eventRegistration();
  GLWTrackingHelper::eventPurchaseOfProduct(2, 2, 3.5f);
  EXPECT_FALSE(GLWTrackingHelper::getMeasurementClient());
  EXPECT_TRUE(calls().empty());

  auto instance = std::make_shared<platform::ScriptedComponent>();
  auto cls = std::make_shared<platform::ScriptedComponent>();
  cls->answer("sharedInstance", platform::componentValue(instance));
  platform::OptionalComponents::registerClass(platform::kMeasurementClassName, cls);
  // Registers an answer for each operation the helpers call on the instance.
  for (const char* op : {"setEVar6:", "trackState:", "setAppState:", "trackEvent:", "clearVars", "setProducts:"})
    instance->answer(op, Value());
  GLWTrackingHelper::configureAppMeasurement(false, "plimbo-client");
  GLWTrackingHelper::trackLoginScreen();
  GLWTrackingHelper::eventPurchaseOfProduct(2, 2, 3.5f);
  const auto asked = instance->calls();
  const auto find = [&](const std::string& op) {
    for (const auto& call : asked)
      if (call.operation == op) return call.arguments;
    return platform::List{};
  };
  // The client name given to configureAppMeasurement reaches eVar6 when getMeasurementClient runs.
  EXPECT_EQ(find("setEVar6:"), platform::List{Value("plimbo-client")});
  EXPECT_EQ(find("trackState:"), platform::List{Value("US:en:iPhonePubSDK:Login")});
  EXPECT_EQ(find("setProducts:"), platform::List{Value(";reprint_5x7;2;3.50")});
  // Unregisters the class so later tests see no measurement client.
  platform::OptionalComponents::reset();
}

}  // namespace
