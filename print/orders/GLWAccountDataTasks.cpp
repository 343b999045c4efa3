#include "print/orders/GLWAccountDataTasks.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/string_ops.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWJson.h"
#include "print/Utilities/GLWExtensions.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

std::optional<platform::URLRequest> jsonRequest(const std::string& url, const char* method, const Value& body,
                                                platform::OptionalError* error) {
  auto data = GLWJson::dataWithJSONObject(body, error);
  if (!data) return std::nullopt;
  platform::URLRequest request(url, method);
  request.body = std::move(*data);
  return request;
}

// `text` (a localised format) with its first "%@" replaced by `value`; the
// rest of the text is taken as it stands, never as a format.
std::string fillFirstObject(const std::string& text, const std::string& value) {
  const std::size_t at = text.find("%@");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + value + text.substr(at + 2);
}

// A grant of promotion codes: the reply's promotions are not read further.
class GLWGrantPromotionsTask : public GLWPublisherTask {
 public:
  GLWGrantPromotionsTask(std::shared_ptr<GLWAuthentication> auth, std::vector<std::string> codes,
                         std::shared_ptr<GLWTaskDelegate> delegate)
      : GLWPublisherTask(std::move(auth), std::move(delegate)), codes_(std::move(codes)) {
    successSel_ = "grantPromotionsSucceededWithData:";
    failedSel_ = "grantPromotionsFailedWithError:";
  }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override {
    auto url = restURL("/services/rest/v2/grantPromotion");
    if (!url) return std::nullopt;
    platform::List codes;
    for (const auto& code : codes_) codes.push_back(Value(code));
    platform::OptionalError error;
    auto request = jsonRequest(*url, "PUT", Value(std::move(codes)), &error);
    if (!request) {
      setError(error);
      return std::nullopt;
    }
    auth_->oAuth1AuthorizeRequest(*request);
    return request;
  }
  std::optional<Value> responseFromJSON(const Value& json, platform::OptionalError*) override {
    const Value* promotions = json.find("promotion");
    return promotions ? *promotions : Value();
  }

 private:
  std::vector<std::string> codes_;
};

}  // namespace

std::optional<std::string> GLWOrderNumberOfOrderId(const std::string& orderId) {
  const std::size_t first = orderId.find('_');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = orderId.find('_', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::size_t third = orderId.find('_', second + 1);
  return orderId.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

std::shared_ptr<GLWOrder> GLWOrder::orderFromJSON(const Value& json, platform::OptionalError* error) {
  const Value* id = json.isDict() ? json.find("orderId") : nullptr;
  const Value* total = json.isDict() ? json.find("total") : nullptr;
  if (!id || !id->isText() || (total && !total->isNumber())) {
    if (error) *error = GLWPublisherError(kGLWErrorUnexpectedReply, Value(Dict{{"description", json}}));
    return nullptr;
  }
  auto order = std::make_shared<GLWOrder>();
  order->orderId = id->text();
  if (total) order->total = total->doubleValue();
  for (const auto& [key, value] : json.dict())
    if (key != "orderId" && key != "total") order->fields[key] = value;
  return order;
}

// --- promotions ---

GLWPromotionsWrapper::GLWPromotionsWrapper(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> appKey,
                                           std::vector<std::string> events,
                                           std::shared_ptr<GLWPromotionsWrapperDelegate> delegate)
    : auth_(std::move(auth)), appKey_(std::move(appKey)), events_(std::move(events)), delegate_(std::move(delegate)) {}

void GLWPromotionsWrapper::start() {
  std::make_shared<GLWGrantPromotionsTask>(auth_, events_, shared_from_this())->start();
}

bool GLWPromotionsWrapper::respondsTo(std::string_view selector) const {
  return selector == "grantPromotionsSucceededWithData:" || selector == "grantPromotionsFailedWithError:";
}

void GLWPromotionsWrapper::performWithObject(std::string_view, const Value&) {
  if (auto delegate = std::move(delegate_)) delegate->grantPromotionsToAppSucceeded();
}

void GLWPromotionsWrapper::performWithError(std::string_view, const platform::Error& error) {
  if (auto delegate = std::move(delegate_)) delegate->grantPromotionsToAppFailedWithError(error);
}

GLWAccountPromotionTask::GLWAccountPromotionTask(std::shared_ptr<GLWAuthentication> auth,
                                                 std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  successSel_ = "fetchAccountPromotionSucceededWithData:";
  failedSel_ = "fetchAccountPromotionFailedWithError:";
}

std::optional<platform::URLRequest> GLWAccountPromotionTask::createURLRequest() {
  auto url = restURL("/services/rest/v2/accountPromotion");
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWAccountPromotionTask::responseFromJSON(const Value& json, platform::OptionalError*) {
  const Value* promotions = json.find("accountPromotion");
  return promotions && promotions->isList() ? *promotions : Value();
}

// --- processing orders ---

GLWGetProcessingOrdersTask::GLWGetProcessingOrdersTask(std::shared_ptr<GLWAuthentication> auth,
                                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  successSel_ = "getProcessingOrdersSucceededWithData:";
  failedSel_ = "getProcessingOrdersFailedWithError:";
}

std::optional<platform::URLRequest> GLWGetProcessingOrdersTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  auto url = restURL("/services/rest/v2/appData/@me/@self/@app");
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWGetProcessingOrdersTask::responseFromJSON(const Value& json, platform::OptionalError* error) {
  if (!json.isDict()) {
    if (error) *error = GLWPublisherError(kGLWErrorUnexpectedReply, Value(Dict{{"description", json}}));
    return std::nullopt;
  }
  platform::List records;
  for (const auto& [name, record] : json.dict())
    if (record.isDict()) records.push_back(record);
  return Value(std::move(records));
}

// --- saving an order ---

GLWSaveOrderTask::GLWSaveOrderTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWOrder> order,
                                   std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), order_(std::move(order)) {
  successSel_ = "saveOrderSucceededWithData:";
  failedSel_ = "saveOrderFailedWithError:";
}

std::optional<platform::URLRequest> GLWSaveOrderTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  if (!order_ || order_->orderId.empty()) return std::nullopt;
  Dict body = order_->toJSON();
  body["partnerId"] = Value("Plimbo");
  const auto paymentInfo = [](const char* type) {
    return Value(platform::List{
        Value(Dict{{"paymentType", Value(type)}, {"typeName", Value("publisherOrderPaymentInfo")}})});
  };
  body["paymentInfo"] = paymentInfo("ALP");
  if (orderPlaceState_ == 2) {
    if (coinloOrderDic_)
      for (const auto& [key, value] : *coinloOrderDic_) body[key] = value;
    body["paymentInfo"] = paymentInfo("ALP");
  } else if (orderPlaceState_ == 1) {
    body["shippingOption"] = Value("COD");
    body["paymentInfo"] = paymentInfo("COD");
  }
  if (cancelled_) body["status"] = Value("VOIDED");
  auto url = restURL("/services/rest/v2/order/@me/@self/" + order_->orderId);
  if (!url) return std::nullopt;
  platform::OptionalError error;
  auto request = jsonRequest(*url, "PUT", Value(std::move(body)), &error);
  if (!request) {
    setError(error);
    return std::nullopt;
  }
  auth_->oAuth1AuthorizeRequest(*request);
  return request;
}

std::optional<Value> GLWSaveOrderTask::responseFromJSON(const Value& json, platform::OptionalError* error) {
  auto order = GLWOrder::orderFromJSON(json, error);
  if (!order) return std::nullopt;
  return Value::object(order);
}

// --- answers ---

bool GLWCancelOrdersInCacheDelegate::respondsTo(std::string_view selector) const {
  return selector == "saveOrderSucceededWithData:" || selector == "saveOrderFailedWithError:";
}

void GLWCancelOrdersInCacheDelegate::performWithObject(std::string_view, const Value&) {
  platform::assertOnMain();
  auto& defaults = platform::UserDefaults::standard();
  const Value stored = defaults.objectForKey(kGLWProcessingCoinloOrdersKey);
  platform::List entries = stored.isList() ? stored.list() : platform::List{};
  auto found = std::find_if(entries.begin(), entries.end(), [&](const Value& entry) {
    const Value* id = entry.find("orderId");
    return id && id->isText() && id->text() == orderId_;
  });
  if (found != entries.end()) entries.erase(found);
  defaults.setObject(kGLWProcessingCoinloOrdersKey, Value(std::move(entries)));
  defaults.synchronize();
  const std::string text = GLWWidgetController::sharedController().localizedString(
      "Order %@ cancelled successfully! Costs will be returned to your coinlo account!");
  GLWWidgetController::postLocalNotification(fillFirstObject(text, GLWOrderNumberOfOrderId(orderId_).value_or(orderId_)),
                                              "");
}

void GLWCancelOrdersInCacheDelegate::performWithError(std::string_view, const platform::Error& error) {
  logInfo(kLog, "a cached order of the payment service was not voided: " + error.localizedDescription());
  const std::string text =
      GLWWidgetController::sharedController().localizedString("Order %@ cancelled unsuccessfully!");
  GLWWidgetController::postLocalNotification(fillFirstObject(text, GLWOrderNumberOfOrderId(orderId_).value_or(orderId_)),
                                              "");
}

void GLWHandleProcessingOrdersAlertViewDelegate::alertViewClickedButtonAtIndex(platform::AlertView&, long buttonIndex) {
  if (buttonIndex != 0 || GLWAuthUtils::currentLoggedInState() != 1) return;
  auto parent = parent_.lock();
  if (!parent) return;
  auto screen = std::make_shared<GLWOrderToHandleController>();
  screen->setChildThread(platform::DispatchQueue::globalQueue());
  screen->setOrdersToHandle(orders_);
  parent->presentViewController(GLWStyledKitStack(screen), true);
}
