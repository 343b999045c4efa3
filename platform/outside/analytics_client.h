// AnalyticsClient: the stand-in of an analytics service's client library (the
// print kit reports its events and its customers' revenue to one). Nothing
// leaves the device: every call is recorded, in order, for tests and for a
// simulation to read back.
//
//   platform::AnalyticsClient client("0123456789abcdef0123456789abcdef", 2);
//   client.track("OrderReviewed", platform::Dict{{"Amount", platform::Value("12.500000")}});
//   client.identify(client.distinctId());
//   client.people().increment("Number of Orders", 1);
//   client.people().set("Last Order Time", platform::Value("2024-01-01 00:00:00"));
//   client.people().trackCharge(12.5, properties);
//
// The client is made with the project's token and a flush interval (seconds;
// kept, nothing is flushed anywhere). Its distinct id is a UUID drawn when
// it is made (platform::Random), until `identify` names another.
//
// MeasurementClient: the optional measurement client, found by class name at
// run time (platform::OptionalComponents, the name kMeasurementClassName) and
// used through its shared instance. On this system no such class is
// registered, so every call by name has no effect; a test that registers a
// scripted component sees the calls.
//
// Threads: any; the record is guarded. Ownership: plain objects; the
// measurement client is shared with the registry.
// Failure: none; calls are only recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/optional_components.h"
#include "platform/core/value.h"

namespace platform {

struct AnalyticsCall {
  // "track", "identify", "people.increment", "people.set", "people.trackCharge".
  std::string kind;
  std::string name;  // the event, the distinct id or the people property ("" for a charge)
  Value value;       // the amount of an increment or charge, the value set
  Value properties;  // a Dict, or null
  friend bool operator==(const AnalyticsCall&, const AnalyticsCall&) = default;
};

class AnalyticsClient {
 public:
  class People {
   public:
    void increment(const std::string& property, double by);
    void set(const std::string& property, Value value);
    void trackCharge(double amount, Value properties = {});

   private:
    friend class AnalyticsClient;
    explicit People(AnalyticsClient& client) : client_(client) {}
    AnalyticsClient& client_;
  };

  AnalyticsClient(std::string token, double flushInterval);
  AnalyticsClient(const AnalyticsClient&) = delete;
  AnalyticsClient& operator=(const AnalyticsClient&) = delete;

  const std::string& token() const { return token_; }
  double flushInterval() const { return flushInterval_; }
  std::string distinctId() const { return state_.lock()->distinctId; }

  void track(const std::string& event, Value properties = {});
  void identify(const std::string& distinctId);
  People& people() { return people_; }

  // Every call so far, oldest first.
  std::vector<AnalyticsCall> recordedCalls() const { return state_.lock()->calls; }

 private:
  void record(AnalyticsCall call);

  struct State {
    std::string distinctId;
    std::vector<AnalyticsCall> calls;
  };
  const std::string token_;
  const double flushInterval_;
  Guarded<State> state_;
  People people_{*this};
};

inline constexpr const char* kMeasurementClassName = "MeasurementClient";

class MeasurementClient {
 public:
  // The measurement client's shared instance (its class's "sharedInstance"),
  // or nullptr when the class is absent.
  static std::shared_ptr<Component> shared();
  // Performs `operation` on the shared instance when it answers it; null otherwise.
  static Value call(std::string_view operation, const List& arguments = {});
};

}  // namespace platform
