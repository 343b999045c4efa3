/*
 * Checks that the client keeps its token and interval, draws a fresh distinct id, and records each
 * call in order with its kind, name, value and properties. It also checks that the measurement
 * client does nothing until a scripted class is registered and then forwards calls to the shared
 * instance. The component registry is process-wide, so the second test resets it on entry and on
 * exit.
 */
#include "platform/outside/analytics_client.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AnalyticsClientTest, EventsPropertiesAndPeopleCallsAreRecordedInOrder) {
  AnalyticsClient client("0123456789abcdef0123456789abcdef", 2);
  EXPECT_EQ(client.token(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(client.flushInterval(), 2);
  const std::string drawn = client.distinctId();
  // 36 is the length of a UUID in its usual hyphenated text form.
  EXPECT_EQ(drawn.size(), 36u);
  // A second client draws its own id, so the two ids differ.
  EXPECT_NE(AnalyticsClient("t", 1).distinctId(), drawn);

  const Value order(Dict{{"Amount", Value("12.500000")}, {"Quantity", Value("2")}});
  const Value charge(Dict{{"ProductName", Value("prints")}, {"$time", Value("2024-01-01 00:00:00")}});
  client.track("OrderReviewed", order);
  // Identifying with the drawn id changes nothing but is still recorded as an identify call named
  // with that id.
  client.identify(client.distinctId());
  client.people().increment("Dollars Spent", 12.5);
  client.people().increment("Number of Orders", 1);
  client.people().set("Last Order Time", Value("2024-01-01 00:00:00"));
  client.people().trackCharge(12.5, charge);
  client.track("SDKStart");
  client.identify("customer-7");

  const std::vector<AnalyticsCall> expected = {
      {"track", "OrderReviewed", Value(), order},
      {"identify", drawn, Value(), Value()},
      {"people.increment", "Dollars Spent", Value(12.5), Value()},
      {"people.increment", "Number of Orders", Value(1.0), Value()},
      {"people.set", "Last Order Time", Value("2024-01-01 00:00:00"), Value()},
      {"people.trackCharge", "", Value(12.5), charge},
      {"track", "SDKStart", Value(), Value()},
      {"identify", "customer-7", Value(), Value()},
  };
  EXPECT_EQ(client.recordedCalls(), expected);
  EXPECT_EQ(client.distinctId(), "customer-7");
}

TEST(AnalyticsClientTest, WithoutTheMeasurementClassACallByNameHasNoEffect) {
  OptionalComponents::reset();
  EXPECT_EQ(MeasurementClient::shared(), nullptr);
  EXPECT_TRUE(MeasurementClient::call("trackState:data:", {Value("US:en:iPhonePubSDK:Login"), Value()}).isNull());

  // Present (a scripted class), the same call reaches its shared instance.
  auto instance = std::make_shared<ScriptedComponent>();
  instance->answer("trackState:data:", Value(true));
  auto cls = std::make_shared<ScriptedComponent>();
  cls->answer("sharedInstance", componentValue(instance));
  OptionalComponents::registerClass(kMeasurementClassName, cls);
  EXPECT_EQ(MeasurementClient::call("trackState:data:", {Value("US:en:iPhonePubSDK:Login"), Value()}), Value(true));
  // The instance was not scripted for this operation, so the call returns null. The assertion
  // below expects the instance to hold only the earlier call.
  EXPECT_TRUE(MeasurementClient::call("clearVars").isNull()) << "an operation it does not answer";
  ASSERT_EQ(instance->calls().size(), 1u);
  EXPECT_EQ(instance->calls()[0].arguments[0], Value("US:en:iPhonePubSDK:Login"));
  OptionalComponents::reset();
}

}  // namespace
}  // namespace platform
