/*
 * Turns each order call into a signed REST request and reads the reply back into order models.
 * Each task's constructor rejects a missing authentication and picks its delegate operations.
 * createURLRequest builds the request, and most tasks first check for a signed-in user.
 * responseFromJSON, or finished for the history, turns the reply into the Value passed to the
 * delegate. Save, read and transfer share orderModel, so a reply that fails
 * GLWOrder::orderFromJSON gives no model and leaves the error that reader set.
 */
#include "print/orders/GLWOrderTasks.h"

#include "platform/core/clock.h"
#include "platform/text/date_format.h"
#include "print/Networking/GLWJson.h"
#include "print/orders/GLWModelReading.h"

using platform::Dict;
using platform::List;
using platform::OptionalError;
using platform::Value;

namespace {

// Misuse is thrown rather than reported, and the message names the initialiser to call, e.g.
// "Please use initWithAuth:delegate:".
void requireAuth(const std::shared_ptr<GLWAuthentication>& auth, const char* initialiser) {
  if (!auth) throw GLWException("GLWException", std::string("Please use ") + initialiser);
}

// Always a one-element list, so the save body's "paymentInfo" is an array holding one object whose
// paymentType is "ALP" or "COD".
Value paymentInfo(const char* type) {
  return Value(List{Value(Dict{{"paymentType", Value(type)}, {"typeName", Value("publisherOrderPaymentInfo")}})});
}

// Seven characters with a leading space, so "Ann (null)" is trimmed but "Ann(null)" and "(null)"
// are not.
constexpr std::string_view kNullSuffix = " (null)";
// In seconds (2 × 86400), added to Clock::now() for the history's end date.
constexpr double kHistoryDaysAhead = 172800;  // two days

// With no id the path ends in a bare "/" after "@self".
std::string orderPath(const std::optional<std::string>& orderId) {
  return std::string(kGLWOrderPath) + "/" + orderId.value_or("");
}

// Wraps the parsed order for the delegate; on a parse failure it returns nothing and leaves the
// error that orderFromJSON set.
std::optional<Value> orderModel(const Value& json, OptionalError* error) {
  auto order = GLWOrder::orderFromJSON(json, error);
  if (!order) return std::nullopt;
  return Value::object(order);
}

}  // namespace

// ---- save ----

GLWSaveOrderTask::GLWSaveOrderTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWOrder> order,
                                   std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), order_(std::move(order)) {
  requireAuth(auth_, "initWithAuth:order:delegate:");
  successSel_ = kGLWSaveOrderSucceeded;
  failedSel_ = kGLWSaveOrderFailed;
}

Dict GLWSaveOrderTask::saveBody() const {
  // Built from a copy of the order's JSON form, so trimming the name below never changes the
  // caller's order.
  Dict body = order_ ? order_->toJSON() : GLWOrder().toJSON();
  if (auto it = body.find("shippingAddress"); it != body.end()) {
    // Trimming needs a text name ending in the suffix: " (null)" becomes "", while a non-text name
    // is sent as it is.
    if (const Value* name = it->second.find("name"); name && name->isText() && name->text().ends_with(kNullSuffix)) {
      std::string shortened = name->text();
      shortened.resize(shortened.size() - kNullSuffix.size());
      it->second["name"] = Value(std::move(shortened));
    }
  }
  body["partnerId"] = Value(kGLWPartnerId);
  body["paymentInfo"] = paymentInfo("ALP");
  // State 0 (none) keeps the plain ALP body, while any other unknown state behaves the same way.
  if (orderPlaceState_ == kGLWOrderPlaceStatePaymentService) {
    // The payment result joins the order's fields; it never replaces one
    // (an "orderId", "status" or "total" of the result is left out).
    for (const auto& [key, value] : coinloOrderDic_) body.try_emplace(key, value);
    // The body already held "paymentInfo", so try_emplace skipped any that the payment result
    // carried; this sets ALP again explicitly.
    body["paymentInfo"] = paymentInfo("ALP");
  } else if (orderPlaceState_ == kGLWOrderPlaceStateCashOnDelivery) {
    body["shippingOption"] = Value("COD");
    body["paymentInfo"] = paymentInfo("COD");
  }
  // The void is applied last, so it wins over any "status" that the order's fields carried.
  if (isCoinloOrderCancelled_) body["status"] = Value("VOIDED");
  return body;
}

std::optional<platform::URLRequest> GLWSaveOrderTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  OptionalError writeError;
  auto data = GLWJson::dataWithJSONObject(Value(saveBody()), &writeError);
  if (!data) {
    setError(writeError);
    return std::nullopt;
  }
  // An order that already has an id is updated with PUT at .../@self/<id>; one without an id is
  // created with POST at the base path.
  const bool saved = order_ && order_->orderId;
  auto url = restURL(saved ? orderPath(order_->orderId) : std::string(kGLWOrderPath));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, saved ? "PUT" : "POST");
  request.setValue("application/json", "Content-Type");
  request.body = std::move(*data);
  // Signing comes after the body is set, so the signature is computed over the finished request.
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWSaveOrderTask::responseFromJSON(const Value& json, OptionalError* error) {
  return orderModel(json, error);
}

// ---- read ----

GLWReadOrderTask::GLWReadOrderTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> orderId,
                                   std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), orderId_(std::move(orderId)) {
  requireAuth(auth_, "initWithAuth:orderId:delegate:");
  successSel_ = kGLWReadOrderSucceeded;
  failedSel_ = kGLWReadOrderFailed;
}

std::optional<platform::URLRequest> GLWReadOrderTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  auto url = restURL(orderPath(orderId_));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWReadOrderTask::responseFromJSON(const Value& json, OptionalError* error) {
  return orderModel(json, error);
}

// ---- history ----

GLWOrderHistoryTask::GLWOrderHistoryTask(std::shared_ptr<GLWAuthentication> auth,
                                         std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  requireAuth(auth_, "initWithAuth:delegate:");
  successSel_ = kGLWOrderHistorySucceeded;
  failedSel_ = kGLWOrderHistoryFailed;
}

std::optional<platform::URLRequest> GLWOrderHistoryTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  // The POSIX locale keeps the digits and the month order fixed, and the device zone decides the
  // day. Date 0 is "01-01-1970" in a zone east of UTC but "12-31-1969" in one west of it.
  const platform::DateFormatter format("MM-dd-yyyy", std::string("en_US_POSIX"), platform::TimeZone::device());
  const std::string start = format.stringFromDate(platform::Date{0});
  const std::string end = format.stringFromDate(platform::Date{platform::Clock::now() + kHistoryDaysAhead});
  auto base = restURL(kGLWOrderHistoryPath);
  if (!base) return std::nullopt;
  platform::URLRequest request(*base + "/startDate/" + start + "/endDate/" + end, "GET");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<List> GLWOrderHistoryTask::ordersFromEntry(const Value& entry) {
  const Value* orders = entry.find("orders");
  if (!orders) return std::nullopt;
  List out;
  // Each element goes through GLWHistoryOrder::orderFromJSON; its error is dropped, and the
  // records that survive keep their reply order.
  for (const auto& element : orders->list()) {
    // An element that cannot be read is left out; the rest is the history.
    OptionalError skipped;
    if (auto order = GLWHistoryOrder::orderFromJSON(element, &skipped)) out.push_back(Value::object(order));
  }
  return out;
}

// Overrides the usual reply handling because the history reply is a list of records, not one
// model.
void GLWOrderHistoryTask::finished(const platform::Bytes& data, const OptionalError& fetchError) {
  // Clearing the data and the error first means a report never carries leftovers from an earlier
  // run.
  setJsonData(Value());
  setError(std::nullopt);
  if (fetchError) {
    // An empty body gives the transport error unchanged; otherwise the helper builds the error
    // from the service's error reply.
    setError(data.empty() ? *fetchError
                          : GLWProtocolBodyHelper::instance().errorFromErrorResponse(data, *fetchError, errorContext_));
    reportFailure();
    return;
  }
  OptionalError parseError;
  auto reply = GLWJson::JSONObjectWithData(data, &parseError);
  if (!reply) {
    setError(parseError);
    reportFailure();
    return;
  }
  // A missing "orders" leaves the data null but still reports success.
  if (auto orders = ordersFromEntry((*reply)["entry"])) setJsonData(Value(std::move(*orders)));
  reportSuccess();
}

// ---- transfer ----

GLWOrderTransferTask::GLWOrderTransferTask(std::shared_ptr<GLWAuthentication> auth,
                                           std::optional<std::string> sourceToken, std::optional<std::string> orderId,
                                           std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)),
      sourceOrderId_(std::move(orderId)),
      sourceToken_(std::move(sourceToken)) {
  requireAuth(auth_, "initWithAuth:sourceToken:orderId:delegate:");
  successSel_ = kGLWTransferOrderSucceeded;
  failedSel_ = kGLWTransferOrderFailed;
}

// There is no signed-in check here; the source token in the body identifies the order's owner.
std::optional<platform::URLRequest> GLWOrderTransferTask::createURLRequest() {
  Dict body{{"typeName", Value("transferRequestType")}};
  // Without a token the body is only {"typeName": "transferRequestType"}, even when an order id
  // was given.
  if (sourceToken_) {
    body["sourceToken"] = Value(*sourceToken_);
    if (sourceOrderId_) body["sourceOrderId"] = Value(*sourceOrderId_);
  }
  OptionalError writeError;
  auto data = GLWJson::dataWithJSONObject(Value(std::move(body)), &writeError);
  if (!data) {
    setError(writeError);
    return std::nullopt;
  }
  auto url = restURL(kGLWOrderTransferPath);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "PUT");
  request.setValue("application/json", "Content-Type");
  request.body = std::move(*data);
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWOrderTransferTask::responseFromJSON(const Value& json, OptionalError* error) {
  // The type is checked before "targetOrder" is read; a reply of another type sets the error
  // through typeIs.
  if (!glw_model::typeIs(json, "transferResponseType", error)) return std::nullopt;
  const Value* target = json.find("targetOrder");
  if (!target) return std::nullopt;
  return orderModel(*target, error);
}

// ---- delete ----

GLWDeleteOrderTask::GLWDeleteOrderTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> orderId,
                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), orderId_(std::move(orderId)) {
  requireAuth(auth_, "initWithAuth:orderId:delegate:");
  successSel_ = kGLWDeleteOrderSucceeded;
  failedSel_ = kGLWDeleteOrderFailed;
}

std::optional<platform::URLRequest> GLWDeleteOrderTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  auto url = restURL(orderPath(orderId_));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "DELETE");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

// Delete reports success with no data, so the reply body is never parsed.
std::optional<Value> GLWDeleteOrderTask::responseFromJSON(const Value&, OptionalError*) { return std::nullopt; }
