// The kit controller's records of placed orders, the list of order
// processings and the payment service's return.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/user_defaults.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProject.h"
#include "print/orders/GLWServerProject.h"
#include "print/screens/GLWKitScreens.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/RSAAdditions.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// Seconds from 1970-01-01 to the platform's reference date, 2001-01-01.
constexpr double kReferenceDateOffset = 978307200;

std::string tokensAccount(const std::string& orderId) { return "processing-order-" + orderId; }

platform::List processingOrders() {
  const Value stored = platform::UserDefaults::standard().objectForKey(kGLWProcessingOrdersKey);
  return stored.isList() ? stored.list() : platform::List{};
}

void storeProcessingOrders(platform::List orders) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(kGLWProcessingOrdersKey, Value(std::move(orders)));
  defaults.synchronize();
}

// Case-insensitive search of `needle` in `text` from `from`.
std::size_t findIgnoringCase(const std::string& text, const std::string& needle, std::size_t from) {
  if (from > text.size()) return std::string::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

struct SignedResult {
  std::string content;
  std::string signature;
};

// The signed content and the signature of a result text; nothing when a
// marker is missing.
std::optional<SignedResult> splitSignedResult(const std::string& result) {
  const std::string typeMarker = "&sign_type=\"";
  const std::size_t type = result.find(typeMarker);
  if (type == std::string::npos) return std::nullopt;
  const std::size_t typeEnd = findIgnoringCase(result, "\"", type + typeMarker.size());
  if (typeEnd == std::string::npos) return std::nullopt;
  const std::string signMarker = "sign=\"";
  const std::size_t sign = findIgnoringCase(result, signMarker, typeEnd);
  if (sign == std::string::npos) return std::nullopt;
  const std::size_t from = sign + signMarker.size();
  const std::size_t end = result.find('"', from);
  if (end == std::string::npos) return std::nullopt;
  return SignedResult{result.substr(0, type), result.substr(from, end - from)};
}

// key="value" pairs joined by "&": the key before the first "=", the value
// without its quotes. A pair without "=" or without a quoted value is left out.
Dict parsePairs(const std::string& content) {
  Dict pairs;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('&', start);
    if (end == std::string::npos) end = content.size();
    const std::string pair = content.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.size() >= eq + 3 && pair[eq + 1] == '"' && pair.back() == '"')
      pairs[pair.substr(0, eq)] = Value(pair.substr(eq + 2, pair.size() - eq - 3));
    start = end + 1;
  }
  return pairs;
}

// Whether the signed pairs name this order and its total and do not say it failed.
bool pairsMatchOrder(const Dict& pairs, const GLWImageUploadWrapper& wrapper, std::string* why) {
  const auto& order = wrapper.serverOrder();
  if (!order) {
    *why = "the processing order has no order";
    return false;
  }
  const auto tradeNo = pairs.find("out_trade_no");
  if (tradeNo == pairs.end() || !order->orderId || tradeNo->second.text() != *order->orderId) {
    *why = "it names another order";
    return false;
  }
  const auto fee = pairs.find("total_fee");
  char* end = nullptr;
  const std::string feeText = fee == pairs.end() ? "" : fee->second.text();
  const double amount = std::strtod(feeText.c_str(), &end);
  if (feeText.empty() || end != feeText.c_str() + feeText.size() || !order->total.isNumber() ||
      std::fabs(amount - order->total.doubleValue()) >= 0.005) {
    *why = "it names another amount";
    return false;
  }
  if (const auto success = pairs.find("success"); success != pairs.end() && success->second.text() != "true") {
    *why = "it does not say paid";
    return false;
  }
  return true;
}

void bringScreenBack(GLWImageUploadWrapper& wrapper) {
  auto screen = std::dynamic_pointer_cast<GLWOrderSuccessViewController>(wrapper.delegate());
  auto nav = GLWWidgetController::sharedController().navigationController();
  if (screen && !screen->isSDKBackground() && nav) nav->pushViewController(screen, false);
}

}  // namespace

// --- records ---

Dict GLWWidgetController::getCurrentOrderDict(int orderType) {
  Dict record = serverOrder_ ? serverOrder_->toJSON() : Dict{};
  record["orderPlacedDate"] = Value(platform::Clock::now() - kReferenceDateOffset);
  if (auto current = auth()) {
    Dict json = current->toJSON();
    Dict oauth = json["oAuth2"].dict();
    oauth.erase("clientSecret");
    oauth.erase("loginSettings");
    const auto orderId = record.find("orderId");
    if (auto settings = current->getLoginSettings(); settings && orderId != record.end() && orderId->second.isText()) {
      const std::string account = tokensAccount(orderId->second.text());
      auto text = platform::JSONSerialization::dataWithJSONObject(Value(GLWAuthUtils::serializedCopy(*settings)));
      auto sealed = text ? seal(std::string(text->begin(), text->end())) : std::nullopt;
      platform::OptionalError error;
      if (sealed && platform::Keychain::setPassword(kGLWKeychainIdentifier, account, *sealed, &error))
        oauth[kGLWProcessingOrderTokensRef] = Value(account);
      else
        noteKeychainError(error);
    }
    json["oAuth2"] = Value(std::move(oauth));
    record["kGLWProcessingOrderAuth"] = Value(std::move(json));
  }
  record["kGLWProcessingOrderType"] = Value(orderType);
  if (!appName_.empty()) record["kGLWProcessingOrderAppName"] = Value(appName_);
  if (!globalWebsite_.empty()) record["kGLWProcessingOrderGlobalWebsite"] = Value(globalWebsite_);
  if (project_) {
    record["kGLWProcessingOrderProjectImageCount"] = Value(project_->getImageCount());
    record["kGLWProcessingOrderProjectMediaItemCount"] = Value(project_->getMediaItemCount());
    record["kGLWProcessingOrderProjectMrchId"] = Value(project_->getMrchId());
    record["kGLWProcessingOrderProjectProductType"] = Value(project_->productType());
    if (const auto& text = project_->productDescription())
      record["kGLWProcessingOrderProjectProductDescription"] = Value(*text);
    if (const auto& option = project_->deliveryOption()) record["kGLWProcessingOrderProjectDeliveryOption"] = Value(*option);
  }
  if (serverProject_) record["kGLWProcessingOrderServerProject"] = Value(serverProject_->toJSONForRetry());
  return record;
}

void GLWWidgetController::saveOrderInfoToCache(int orderType) {
  platform::List orders = processingOrders();
  orders.push_back(Value(getCurrentOrderDict(orderType)));
  storeProcessingOrders(std::move(orders));
}

void GLWWidgetController::removeOrderInfoInCache(const std::string& orderId) {
  platform::List orders = processingOrders();
  auto found = std::find_if(orders.begin(), orders.end(), [&](const Value& record) {
    const Value* id = record.find("orderId");
    return id && id->isText() && id->text() == orderId;
  });
  if (found != orders.end()) orders.erase(found);
  storeProcessingOrders(std::move(orders));
  platform::OptionalError error;
  if (!platform::Keychain::deleteItem(kGLWKeychainIdentifier, tokensAccount(orderId), &error)) noteKeychainError(error);
}

std::shared_ptr<GLWAuthentication> GLWWidgetController::authenticationFromProcessingOrder(const Dict& record) {
  return authenticationFromProcessingOrder(record, "kGLWProcessingOrderAuth");
}

std::shared_ptr<GLWAuthentication> GLWWidgetController::authenticationFromProcessingOrder(const Dict& record,
                                                                                         const std::string& authKey) {
  const auto json = record.find(authKey);
  if (json == record.end() || !json->second.isDict()) return nullptr;
  auto restored = GLWAuthentication::authenticationFromJSON(json->second.dict());
  const Value& oauth = json->second["oAuth2"];
  if (auto clientId = restored->appKey()) {
    for (const auto& [website, partner] : credentials_)
      if (partner.appKey == *clientId) restored->setSecret(partner.secret);
  }
  if (const Value* ref = oauth.find(kGLWProcessingOrderTokensRef); ref && ref->isText()) {
    platform::OptionalError error;
    auto sealed = platform::Keychain::password(kGLWKeychainIdentifier, ref->text(), &error);
    if (error) noteKeychainError(error);
    auto text = sealed ? unseal(*sealed) : std::nullopt;
    auto settings = text ? platform::JSONSerialization::JSONObjectWithString(*text) : std::nullopt;
    if (settings && settings->isDict()) restored->setLoginSettings(settings->dict());
  }
  return restored;
}

// --- processing wrappers ---

void GLWWidgetController::addProcessingImageUploadWrapper(const std::shared_ptr<GLWImageUploadWrapper>& wrapper) {
  auto copy = processingWrappers_;
  copy.push_back(wrapper);
  processingWrappers_ = std::move(copy);
}

void GLWWidgetController::removeProcessingImageUploadWrapper(const std::shared_ptr<GLWImageUploadWrapper>& wrapper) {
  if (processingWrappers_.empty()) return;
  auto copy = processingWrappers_;
  copy.erase(std::remove(copy.begin(), copy.end(), wrapper), copy.end());
  processingWrappers_ = std::move(copy);
}

std::shared_ptr<GLWImageUploadWrapper> GLWWidgetController::fetchImageUploadWrapperWithOrderId(
    const std::string& orderId) const {
  for (const auto& w : processingWrappers_)
    if (w->serverOrder() && w->serverOrder()->orderId == orderId) return w;
  return nullptr;
}

std::shared_ptr<GLWImageUploadWrapper>
GLWWidgetController::fetchImageUploadWrapperForOrderProcessingAfterUploadCompleted() const {
  for (const auto& w : processingWrappers_)
    if (w->startOrderProcessingAfterUploadCompletedNeeded()) return w;
  return nullptr;
}

std::shared_ptr<GLWImageUploadWrapper> GLWWidgetController::fetchProcessingCoinloImageUploadWrapper() const {
  for (const auto& w : processingWrappers_)
    if (w->orderPlaceState() == 2 && !w->startOrderProcessingAfterUploadCompletedNeeded() && !w->coinloCompleted() &&
        w->isCoinloProcessing())
      return w;
  return nullptr;
}

// --- payment return ---

void GLWWidgetController::parse(const platform::URL& url, platform::Application&) {
  platform::assertOnMain();
  const std::string host = url.host().value_or("");
  if (host != "safepay" && host != "platformapi") {
    logInfo(kLog, "a return of another host is not the payment service's: " + host);
    return;
  }
  platform::PaymentClient::defaultService().processOrderWithPaymentResult(
      url, [](const Value& result) { GLWWidgetController::sharedController().handlePaymentResult(result); });
}

void GLWWidgetController::handlePaymentResult(const Value& result) {
  if (result.isNull()) return;
  // Only a status the payment service gave decides; a return whose query
  // was missing or garbled fails nothing.
  if (result["resultStatus"].stringValue().empty()) {
    logWarning(kLog, "payment return without a readable result status (its query is missing or garbled): "
                     "the order stays in processing");
    return;
  }
  auto wrapper = fetchProcessingCoinloImageUploadWrapper();
  if (result["resultStatus"].stringValue() != "9000") {
    if (!wrapper) return;
    logInfo(kLog, "payment not made (" + result["resultStatus"].stringValue() + "): the order fails");
    bringScreenBack(*wrapper);
    wrapper->setIsCoinloProcessing(false);
    wrapper->notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
    wrapper->handleOrderFailed();
    return;
  }
  const std::string text = result["result"].stringValue();
  auto signedResult = splitSignedResult(text);
  if (!signedResult) {
    logWarning(kLog, "payment result without its signature: left unverified, the order stays in processing");
    return;
  }
  const Value key = QMEnvConfig::defaultConfig()->currentEnvValueForKey("print_kit.payment_public_key");
  platform::OptionalError error;
  if (!key.isText() ||
      !RSASHA1Verify(signedResult->content, signedResult->signature, key.text(), &error)) {
    logWarning(kLog, "payment result not verified (" +
                         (error ? error->localizedDescription() : std::string(key.isText() ? "wrong signature" : "no payment key")) +
                         "): the order stays in processing");
    return;
  }
  Dict pairs = parsePairs(signedResult->content);
  if (!wrapper) return;
  std::string why;
  if (!pairsMatchOrder(pairs, *wrapper, &why)) {
    logWarning(kLog, "signed payment result not taken for order " +
                         (wrapper->serverOrder() ? wrapper->serverOrder()->orderId.value_or("") : std::string()) + ": " + why);
    return;
  }
  bringScreenBack(*wrapper);
  // The signed result goes with the confirm, so the service can check it too.
  pairs["result"] = Value(text);
  wrapper->setCoinloOrderDic(std::move(pairs));
  wrapper->setCoinloCompleted(true);
  wrapper->setIsCoinloProcessing(false);
  wrapper->confirmOrder();
}
