/*
 * Sends the print kit's usage events to an analytics client and, through GLWTrackingHelper's class
 * operations, to an optional measurement client. GLWTracker filters events through trackList_,
 * which maps event names to a service type. Only names mapped to kGLWAnalyticsType reach the
 * client. The once-variants record a name in usedEvents_, and a second call sends nothing until
 * reset(). The helper operations fetch the tracker from the shared controller at each call and
 * build property dictionaries from results, errors, orders and projects. App name, website and
 * cobrand are read from the controller or passed in by the caller.
 */
#include "print/GLWTracker.h"

#include <mutex>

#include "platform/core/clock.h"
#include "platform/text/date_format.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProjectBase.h"

using platform::Dict;
using platform::Value;

namespace {

// Maps an empty controller text to absent, so addProperty leaves that property out instead of
// sending an empty value.
std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

struct ControllerValues {
  std::optional<std::string> appName, website, cobrand;
};

// Read afresh at each call, so an event sent after the controller's reset carries no website or
// cobrand. The cobrand is taken only when an authentication exists.
ControllerValues controllerValues() {
  auto& controller = GLWWidgetController::sharedController();
  ControllerValues v;
  v.appName = nonEmpty(controller.appName());
  v.website = nonEmpty(controller.globalWebsite());
  if (const auto& auth = controller.existingAuth()) v.cobrand = auth->cobrand();
  return v;
}

// Pairs with clientName(): every read and write of the stored name in this file takes this lock.
std::mutex& clientNameLock() {
  static std::mutex mu;
  return mu;
}

std::string& clientName() {
  static std::string name;
  return name;
}

}  // namespace

// Fills the list with fifteen event names, each under the analytics type; addTrackEvent and
// removeTrackEvent can change it later.
GLWTracker::GLWTracker()
    : analyticsClient_(std::make_shared<platform::AnalyticsClient>(kGLWAnalyticsToken, 2)) {
  for (const char* event : {"SDKStart", "GlimperaLogin", "RegisterGlimpera", "Coupons", "OrderReviewed",
                            "DeliveryOptionSelected", "OrderConfirmation", "SavedShippingInfo", "SavedBillingInfo",
                            "ForgotPassword", "UpdatePassword", "ConvertGuestAccount", "OrderError", "DeviceContacts",
                            "OrderReviewTabClicked"})
    trackList_[event] = kGLWAnalyticsType;
}

// Delegates to the default constructor first so the enabled list is filled, then replaces that
// client with the given one. A null client makes trackEvent send nothing.
GLWTracker::GLWTracker(std::shared_ptr<platform::AnalyticsClient> client) : GLWTracker() {
  analyticsClient_ = std::move(client);
}

// A name listed under another type, as after addTrackEvent("Custom", "other-service"), counts as
// disabled just like an unlisted one.
bool GLWTracker::isAnalyticsEventEnabled(const std::string& event) const {
  auto it = trackList_.find(event);
  return it != trackList_.end() && it->second == kGLWAnalyticsType;
}

void GLWTracker::trackEvent(const std::string& event, std::optional<Dict> props,
                            const std::optional<std::string>& appName, const std::optional<std::string>& globalWebsite,
                            const std::optional<std::string>& cobrand) {
  if (!isAnalyticsEventEnabled(event) || !analyticsClient_) return;
  // The context properties are written after the caller's. A caller's own "AppName", "Website" or
  // "Cobrand" is therefore replaced when the context value is present and kept when it is absent.
  Dict properties = props.value_or(Dict{});
  GLWTrackingHelper::addProperty(properties, "AppName", appName);
  GLWTrackingHelper::addProperty(properties, "Website", globalWebsite);
  GLWTrackingHelper::addProperty(properties, "Cobrand", cobrand);
  analyticsClient_->track(event, Value(properties));
}

void GLWTracker::trackEvent(const std::string& event, std::optional<Dict> props) {
  const auto v = controllerValues();
  trackEvent(event, std::move(props), v.appName, v.website, v.cobrand);
}

void GLWTracker::trackEventOnce(const std::string& event, std::optional<Dict> props,
                                const std::optional<std::string>& appName,
                                const std::optional<std::string>& globalWebsite,
                                const std::optional<std::string>& cobrand) {
  // emplace reports false in .second when the name is already recorded, which ends the call. The
  // name is recorded before trackEvent checks whether the event is enabled, so a disabled event
  // still counts as used.
  if (!usedEvents_.lock()->emplace(event, "yes").second) return;
  trackEvent(event, std::move(props), appName, globalWebsite, cobrand);
}

void GLWTracker::trackEventOnce(const std::string& event, std::optional<Dict> props) {
  const auto v = controllerValues();
  trackEventOnce(event, std::move(props), v.appName, v.website, v.cobrand);
}

// Returns false and leaves props unchanged for an empty name or an absent value. An existing entry
// with the same name is overwritten.
bool GLWTrackingHelper::addProperty(Dict& props, const std::string& name, const std::optional<std::string>& value) {
  if (name.empty() || !value) return false;
  props[name] = Value(*value);
  return true;
}

void GLWTrackingHelper::operationSucceeded(const std::string& event, std::optional<Dict> props) {
  Dict properties = props.value_or(Dict{});
  properties["Result"] = Value("success");
  // Goes through the once form, so a second success of the same event before reset sends nothing.
  // With no tracker on the controller nothing is sent.
  if (auto tracker = GLWWidgetController::sharedController().tracker()) tracker->trackEventOnce(event, properties);
}

namespace {

// Example: error code 19 with userInfo errorDescription "not logged in" gives Result "failure",
// ErrorCode "19" and Error "not logged in". An absent error gives only Result, and a non-text
// description is left out.
Dict failureProperties(const platform::OptionalError& error, std::optional<Dict> props) {
  Dict properties = props.value_or(Dict{});
  properties["Result"] = Value("failure");
  if (error) {
    properties["ErrorCode"] = Value(std::to_string(error->code));
    if (const Value* d = error->userInfo.find("errorDescription"); d && d->isText())
      properties["Error"] = Value(d->text());
  }
  return properties;
}

}  // namespace

// Failures use trackEvent, not the once form, so every failure is sent.
void GLWTrackingHelper::operationFailed(const std::string& event, const platform::OptionalError& error,
                                        std::optional<Dict> props) {
  if (auto tracker = GLWWidgetController::sharedController().tracker())
    tracker->trackEvent(event, failureProperties(error, std::move(props)));
}

void GLWTrackingHelper::operationFailed(const std::string& event, const platform::OptionalError& error,
                                        std::optional<Dict> props, const std::optional<std::string>& appName,
                                        const std::optional<std::string>& globalWebsite,
                                        const std::optional<std::string>& cobrand) {
  if (auto tracker = GLWWidgetController::sharedController().tracker())
    tracker->trackEvent(event, failureProperties(error, std::move(props)), appName, globalWebsite, cobrand);
}

// Only the first line item's quantity is read. Total and quantity are taken only when the stored
// values are numbers, so a text total leaves total absent.
GLWTrackedOrder GLWTrackingHelper::trackedOrderOf(const GLWOrder* order) {
  GLWTrackedOrder out;
  if (!order) return out;
  if (order->total.isNumber()) out.total = order->total.doubleValue();
  if (!order->lineItems.empty() && order->lineItems.front() && order->lineItems.front()->quantity.isNumber())
    out.firstItemQuantity = order->lineItems.front()->quantity.intValue();
  out.shippingOption = order->shippingOption;
  out.couponCode = order->couponCode;
  return out;
}

void GLWTrackingHelper::generateOrderTrackEvent(const std::string& event) {
  auto& controller = GLWWidgetController::sharedController();
  const auto v = controllerValues();
  generateOrderTrackEvent(event, controller.project().get(), controller.serverOrder().get(), v.appName, v.website,
                          v.cobrand);
}

void GLWTrackingHelper::generateOrderTrackEvent(const std::string& event, const GLWProjectBase* project,
                                                const GLWOrder* serverOrder, const std::optional<std::string>& appName,
                                                const std::optional<std::string>& globalWebsite,
                                                const std::optional<std::string>& cobrand) {
  // A null project leaves description, MrchId, product type and delivery option absent. A null
  // order gives an empty GLWTrackedOrder through trackedOrderOf.
  generateOrderTrackEvent(event, project ? project->productDescription() : std::nullopt,
                          project ? std::optional<std::int64_t>(project->getMrchId()) : std::nullopt,
                          project ? std::optional<std::int32_t>(project->productType()) : std::nullopt,
                          project ? project->deliveryOption() : std::nullopt, trackedOrderOf(serverOrder), appName,
                          globalWebsite, cobrand);
}

void GLWTrackingHelper::generateOrderTrackEvent(const std::string& event,
                                                const std::optional<std::string>& productDescription,
                                                std::optional<std::int64_t> mrchId,
                                                std::optional<std::int32_t> productType,
                                                const std::optional<std::string>& deliveryOption,
                                                const GLWTrackedOrder& order, const std::optional<std::string>& appName,
                                                const std::optional<std::string>& globalWebsite,
                                                const std::optional<std::string>& cobrand) {
  auto tracker = GLWWidgetController::sharedController().tracker();
  if (!tracker) return;
  Dict props;
  if (order.total) {
    char amount[64];
    // %f prints six decimals, so a total of 12.5 becomes "12.500000".
    std::snprintf(amount, sizeof amount, "%f", *order.total);
    props["Amount"] = Value(std::string(amount));
  }
  if (order.firstItemQuantity) props["Quantity"] = Value(std::to_string(*order.firstItemQuantity));
  addProperty(props, "ProductName", productDescription);
  // Numbers become decimal text, so an mrchId of 1001 gives "1001" and a product type of 1 gives
  // "1".
  if (mrchId) props["MrchId"] = Value(std::to_string(*mrchId));
  if (productType) props["ProductCategory"] = Value(std::to_string(*productType));
  addProperty(props, "ShippingOption", order.shippingOption);
  addProperty(props, "DeliveryOption", deliveryOption);
  addProperty(props, "Coupon", order.couponCode);
  // Sent once per order with the given context; unlike the operation results, no "Result" property
  // is added.
  tracker->trackEventOnce(event, props, appName, globalWebsite, cobrand);
}

void GLWTrackingHelper::trackAndIncrementRevenue() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& project = controller.project();
  // Reads the controller's current project and order. With no order, the revenue still counts one
  // order with a total of 0, provided a tracker and client exist.
  trackAndIncrementRevenueWithServerOrder(trackedOrderOf(controller.serverOrder().get()),
                                          project ? project->productDescription() : std::nullopt);
}

void GLWTrackingHelper::trackAndIncrementRevenueWithServerOrder(const GLWTrackedOrder& order,
                                                                const std::optional<std::string>& productDescription) {
  auto tracker = GLWWidgetController::sharedController().tracker();
  if (!tracker || !tracker->analyticsClient()) return;
  auto& client = *tracker->analyticsClient();
  // identify with the client's own distinct id comes before the people updates. The calls go in
  // the order the test expects: identify, two increments, set, then trackCharge.
  client.identify(client.distinctId());
  // An order without a numeric total counts as 0 dollars but still adds one to "Number of Orders".
  const double total = order.total.value_or(0);
  client.people().increment("Dollars Spent", total);
  client.people().increment("Number of Orders", 1);
  // One formatted string serves both the profile's "Last Order Time" and the charge's "$time", so
  // the two match exactly. The pattern always yields 19 characters.
  const platform::DateFormatter format("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", platform::TimeZone::named("PST"));
  const std::string now = format.stringFromDate(platform::Date{platform::Clock::now()});
  Dict props;
  if (order.firstItemQuantity) props["Quantity"] = Value(std::to_string(*order.firstItemQuantity));
  addProperty(props, "ProductName", productDescription);
  addProperty(props, "Coupon", order.couponCode);
  props["$time"] = Value(now);
  client.people().set("Last Order Time", Value(now));
  client.people().trackCharge(total, Value(props));
}

// Example: "Login" gives "US:en:iPhonePubSDK:Login".
std::string GLWTrackingHelper::pageName(const std::string& page) { return "US:en:iPhonePubSDK:" + page; }

// Returns null when no measurement client is registered, and every page and conversion operation
// checks this first. The stored name is copied under the lock, then set as eVar6 only if the
// client answers that operation.
std::shared_ptr<platform::Component> GLWTrackingHelper::getMeasurementClient() {
  auto client = platform::MeasurementClient::shared();
  if (!client) return nullptr;
  std::string name;
  {
    std::lock_guard lock(clientNameLock());
    name = clientName();
  }
  if (client->respondsTo("setEVar6:")) client->perform("setEVar6:", {Value(name)});
  return client;
}

// The name is stored even when no measurement client exists, so a client registered later still
// gets it at the next getMeasurementClient. The legacy flag picks one of two report-suite names.
void GLWTrackingHelper::configureAppMeasurement(bool legacy, const std::string& name) {
  {
    std::lock_guard lock(clientNameLock());
    clientName() = name;
  }
  platform::MeasurementClient::call("configureWithReportSuite:trackingServer:",
                                    {Value(legacy ? "zentraglimperamobileprod" : "zentraglimperapublishers"),
                                     Value("metrics.print.plimbo.test")});
  platform::MeasurementClient::call("setDebugLogging:", {Value(true)});
}

void GLWTrackingHelper::trackPage(const std::string& page) {
  if (!getMeasurementClient()) return;
  platform::MeasurementClient::call("trackState:", {Value(pageName(page))});
}

void GLWTrackingHelper::conversion(const std::string& event, const std::string& page) {
  if (!getMeasurementClient()) return;
  // The page state and the event go out together, then the variables are cleared so they do not
  // carry into the next call.
  platform::MeasurementClient::call("setAppState:", {Value(pageName(page))});
  platform::MeasurementClient::call("trackEvent:", {Value(event)});
  platform::MeasurementClient::call("clearVars");
}

void GLWTrackingHelper::eventPurchaseOfProduct(std::int64_t productType, std::int32_t quantity, float totalPrice) {
  if (!getMeasurementClient()) return;
  std::string product;
  // Five product types have fixed names; any other becomes "product_<type>", so type 7 gives
  // "product_7".
  switch (productType) {
    case 1: product = "reprint_4x6"; break;
    case 2: product = "reprint_5x7"; break;
    case 3: product = "reprint_4x4"; break;
    case 1000: product = "slimline_5x7"; break;
    case 2000: product = "customCoverBook_5x7"; break;
    default: product = "product_" + std::to_string(productType); break;
  }
  char products[256];
  // The products string has the form ";name;quantity;price" with two decimals. Type 2, quantity 2
  // and price 3.5 give ";reprint_5x7;2;3.50".
  std::snprintf(products, sizeof products, ";%s;%d;%.2f", product.c_str(), quantity, static_cast<double>(totalPrice));
  platform::MeasurementClient::call("setAppState:", {Value(pageName("OrderSuccess"))});
  platform::MeasurementClient::call("setProducts:", {Value(std::string(products))});
  platform::MeasurementClient::call("trackEvent:", {Value("purchase")});
  platform::MeasurementClient::call("clearVars");
}
