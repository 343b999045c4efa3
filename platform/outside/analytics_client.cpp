/*
 * Implements the recording analytics client and the lookup of the measurement client by name.
 * Every call of AnalyticsClient and People ends in record, which appends one AnalyticsCall under
 * the guarded state, so calls from any thread keep a single order. identify also replaces the
 * distinct id. MeasurementClient looks up its class on each call and returns null when the class,
 * its sharedInstance or the operation is absent.
 */
#include "platform/outside/analytics_client.h"

#include "platform/core/random.h"

namespace platform {

AnalyticsClient::AnalyticsClient(std::string token, double flushInterval)
    : token_(std::move(token)), flushInterval_(flushInterval) {
  state_.lock()->distinctId = Random::UUIDString();
}

void AnalyticsClient::record(AnalyticsCall call) { state_.lock()->calls.push_back(std::move(call)); }

void AnalyticsClient::track(const std::string& event, Value properties) {
  record({"track", event, Value(), std::move(properties)});
}

void AnalyticsClient::identify(const std::string& distinctId) {
  state_.lock()->distinctId = distinctId;
  record({"identify", distinctId, Value(), Value()});
}

void AnalyticsClient::People::increment(const std::string& property, double by) {
  client_.record({"people.increment", property, Value(by), Value()});
}

void AnalyticsClient::People::set(const std::string& property, Value value) {
  client_.record({"people.set", property, std::move(value), Value()});
}

void AnalyticsClient::People::trackCharge(double amount, Value properties) {
  client_.record({"people.trackCharge", "", Value(amount), std::move(properties)});
}

std::shared_ptr<Component> MeasurementClient::shared() {
  auto cls = OptionalComponents::classNamed(kMeasurementClassName);
  // Both checks come before perform, so an absent class gives nullptr instead of a call it cannot
  // answer.
  if (!cls || !cls->respondsTo("sharedInstance")) return nullptr;
  return componentIn(cls->perform("sharedInstance"));
}

Value MeasurementClient::call(std::string_view operation, const List& arguments) {
  auto instance = shared();
  if (!instance || !instance->respondsTo(operation)) return Value();
  return instance->perform(operation, arguments);
}

}  // namespace platform
