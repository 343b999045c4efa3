// GLWTracker: the print kit's usage events on an analytics client. Only
// events on the list of enabled events whose type is kGLWAnalyticsType are
// sent; "once" events are sent once per order (the controller forgets the
// used events at each order's end, `reset`). Every event gets "AppName",
// "Website" and "Cobrand" when they are known.
//
// GLWTrackingHelper: class operations the kit's screens and order
// processing use: operation results, order events, revenue on the client's
// people profile ("$time" as "yyyy-MM-dd HH:mm:ss" in PST) and the optional
// measurement client (platform::MeasurementClient, looked up by name; when
// absent, as in this application, its operations do nothing). An order
// event and the revenue read the controller's current order and project, or
// the order and project given (the order processing, which runs on after
// the kit's screens have closed, passes its own with the app name, website
// and cobrand it keeps).
//
// Threads: the caller's (in practice the main thread); the used events are
// guarded. Ownership: the tracker shares its client. Failure: nothing is
// reported back; a missing client or value sends nothing or leaves the
// property out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/outside/analytics_client.h"

inline constexpr const char* kGLWAnalyticsType = "analytics";
// The kit's project token on the analytics service.
inline constexpr const char* kGLWAnalyticsToken = "5f0c2d9a41e87b36c0d4a7e19b2f6c83";

class GLWTracker {
 public:
  GLWTracker();
  explicit GLWTracker(std::shared_ptr<platform::AnalyticsClient> client);

  const std::shared_ptr<platform::AnalyticsClient>& analyticsClient() const { return analyticsClient_; }
  void addTrackEvent(const std::string& event, const std::string& type) { trackList_[event] = type; }
  void removeTrackEvent(const std::string& event) { trackList_.erase(event); }
  bool isAnalyticsEventEnabled(const std::string& event) const;

  // Sends when enabled; absent texts add no property.
  void trackEvent(const std::string& event, std::optional<platform::Dict> props, const std::optional<std::string>& appName,
                  const std::optional<std::string>& globalWebsite, const std::optional<std::string>& cobrand);
  // With the controller's app name, website and cobrand.
  void trackEvent(const std::string& event, std::optional<platform::Dict> props = std::nullopt);
  void trackEventOnce(const std::string& event, std::optional<platform::Dict> props,
                      const std::optional<std::string>& appName, const std::optional<std::string>& globalWebsite,
                      const std::optional<std::string>& cobrand);
  void trackEventOnce(const std::string& event, std::optional<platform::Dict> props = std::nullopt);
  bool wasUsed(const std::string& event) const { return usedEvents_.lock()->count(event) > 0; }
  void reset() { usedEvents_.lock()->clear(); }

 private:
  std::shared_ptr<platform::AnalyticsClient> analyticsClient_;
  std::map<std::string, std::string> trackList_;
  mutable platform::Guarded<std::map<std::string, std::string>> usedEvents_;
};

// What an order event and the revenue read of a placed order.
struct GLWTrackedOrder {
  std::optional<double> total;
  std::optional<std::int64_t> firstItemQuantity;
  std::optional<std::string> shippingOption;
  std::optional<std::string> couponCode;
};

class GLWOrder;
struct GLWProjectBase;

class GLWTrackingHelper {
 public:
  // What the events read of an order (nothing for none).
  static GLWTrackedOrder trackedOrderOf(const GLWOrder* order);

  static bool addProperty(platform::Dict& props, const std::string& name, const std::optional<std::string>& value);

  static void operationSucceeded(const std::string& event, std::optional<platform::Dict> props = std::nullopt);
  static void operationFailed(const std::string& event, const platform::OptionalError& error,
                              std::optional<platform::Dict> props = std::nullopt);
  static void operationFailed(const std::string& event, const platform::OptionalError& error,
                              std::optional<platform::Dict> props, const std::optional<std::string>& appName,
                              const std::optional<std::string>& globalWebsite, const std::optional<std::string>& cobrand);

  // Once per order, through the controller's tracker: of the controller's
  // order and project with its app name, website and cobrand; of the given
  // order and project; of the given values.
  static void generateOrderTrackEvent(const std::string& event);
  static void generateOrderTrackEvent(const std::string& event, const GLWProjectBase* project,
                                      const GLWOrder* serverOrder, const std::optional<std::string>& appName,
                                      const std::optional<std::string>& globalWebsite,
                                      const std::optional<std::string>& cobrand);
  static void generateOrderTrackEvent(const std::string& event, const std::optional<std::string>& productDescription,
                                      std::optional<std::int64_t> mrchId, std::optional<std::int32_t> productType,
                                      const std::optional<std::string>& deliveryOption, const GLWTrackedOrder& order,
                                      const std::optional<std::string>& appName,
                                      const std::optional<std::string>& globalWebsite,
                                      const std::optional<std::string>& cobrand);
  // The revenue of the controller's order (its project's description).
  static void trackAndIncrementRevenue();
  static void trackAndIncrementRevenueWithServerOrder(const GLWTrackedOrder& order,
                                                      const std::optional<std::string>& productDescription);

  // The measurement client.
  static std::shared_ptr<platform::Component> getMeasurementClient();
  static void configureAppMeasurement() { configureAppMeasurement(true, "legacy"); }
  static void configureAppMeasurement(bool legacy, const std::string& clientName);
  static void configureMediaMeasurement() {}
  static void trackLoginScreen() { trackPage("Login"); }
  static void trackRegScreen() { trackPage("Registration"); }
  static void trackForgotPasswordDialog() { trackPage("ForgotPass"); }
  static void trackInfoScreen() { trackPage("InfoScreen"); }
  static void trackSelectStoreScreen() { trackPage("SelectStore"); }
  static void trackOrderSummaryScreen(bool retail) { trackPage(retail ? "RetailOrderSummary" : "MailOrderOrderSummary"); }
  static void trackOrderProcessingScreen() { trackPage("OrderProcessing"); }
  static void trackOrderSuccessScreen() { trackPage("OrderSuccess"); }
  static void trackOrderErrorScreen() { trackPage("OrderError"); }
  static void trackBillingInfoScreen() { trackPage("BillingInfo"); }
  static void trackEditContactScreen(bool isNew) { trackPage(isNew ? "NewContactScreen" : "EditContactScreen"); }
  static void trackContactListScreen(bool ours) { trackPage(ours ? "GlimperaContactListScreen" : "iOSContactListScreen"); }
  static void eventUpload() { conversion("event3", "OrderProcessing"); }
  static void eventRegistration() { conversion("event1", "Registration"); }
  static void eventPurchaseOfProduct(std::int64_t productType, std::int32_t quantity, float totalPrice);
  // "US:en:iPhonePubSDK:<page>".
  static std::string pageName(const std::string& page);

 private:
  static void trackPage(const std::string& page);
  static void conversion(const std::string& event, const std::string& page);
};
