// The kit controller's records of placed orders, the list of order
// processings and the payment service's return.
#include <algorithm>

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
#include "print/orders/GLWPaymentResult.h"
#include "print/orders/GLWProject.h"
#include "print/orders/GLWServerProject.h"
#include "print/screens/GLWKitScreens.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// Seconds from 1970-01-01 to the platform's reference date, 2001-01-01.
constexpr double kReferenceDateOffset = 978307200;

// Names the keychain account that holds one order's sealed login settings, e.g. orderId "A_1_xyz"
// gives "processing-order-A_1_xyz"; the same name is used to write it, to point at it from the
// record and to delete it.
std::string tokensAccount(const std::string& orderId) { return "processing-order-" + orderId; }

// Anything stored under the key that is not a list, including nothing at all, reads as an empty
// list, so callers can append or erase without checking.
platform::List processingOrders() {
  const Value stored = platform::UserDefaults::standard().objectForKey(kGLWProcessingOrdersKey);
  return stored.isList() ? stored.list() : platform::List{};
}

// Replaces the whole stored list, then asks the defaults to synchronize right after the write.
void storeProcessingOrders(platform::List orders) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(kGLWProcessingOrdersKey, Value(std::move(orders)));
  defaults.synchronize();
}

// Pushes the wrapper's delegate back without animation, but only when it is an order success
// screen, is not marked as SDK background, and the shared controller has a navigation stack;
// otherwise it does nothing.
void bringScreenBack(GLWImageUploadWrapper& wrapper) {
  auto screen = std::dynamic_pointer_cast<GLWOrderSuccessViewController>(wrapper.delegate());
  auto nav = GLWWidgetController::sharedController().navigationController();
  if (screen && !screen->isSDKBackground() && nav) nav->pushViewController(screen, false);
}

}  // namespace

// --- records ---

Dict GLWWidgetController::getCurrentOrderDict(int orderType) {
  // The server order's own keys (orderId, total, shippingOption) sit at the record's top level;
  // with no server order there is no orderId, so the token step below is skipped.
  Dict record = serverOrder_ ? serverOrder_->toJSON() : Dict{};
  // Seconds since the 2001 reference date: a clock reading of 1,000,000,000 is stored as
  // 21,692,800.
  record["orderPlacedDate"] = Value(platform::Clock::now() - kReferenceDateOffset);
  if (auto current = auth()) {
    Dict json = current->toJSON();
    // The record gets a copy of the oAuth2 part without its client secret and login settings; on
    // restore the secret comes from credentials_ and the settings from the keychain.
    Dict oauth = json["oAuth2"].dict();
    oauth.erase("clientSecret");
    oauth.erase("loginSettings");
    const auto orderId = record.find("orderId");
    // Tokens are sealed into the keychain only when login settings exist and the record's orderId
    // is text.
    if (auto settings = current->getLoginSettings(); settings && orderId != record.end() && orderId->second.isText()) {
      const std::string account = tokensAccount(orderId->second.text());
      // Serializing or sealing can each yield nothing; then no keychain write is tried and the
      // record gets no tokens reference.
      auto text = platform::JSONSerialization::dataWithJSONObject(Value(GLWAuthUtils::serializedCopy(*settings)));
      auto sealed = text ? seal(std::string(text->begin(), text->end())) : std::nullopt;
      platform::OptionalError error;
      // The reference is stored only after a successful keychain write; on failure the error is
      // noted and the restored authentication will have no login settings.
      if (sealed && platform::Keychain::setPassword(kGLWKeychainIdentifier, account, *sealed, &error))
        oauth[kGLWProcessingOrderTokensRef] = Value(account);
      else
        noteKeychainError(error);
    }
    json["oAuth2"] = Value(std::move(oauth));
    // Written back after the edits above, because oauth and json are copies.
    record["kGLWProcessingOrderAuth"] = Value(std::move(json));
  }
  // The order type is stored even when every other value is missing.
  record["kGLWProcessingOrderType"] = Value(orderType);
  // Empty app name or website is left out rather than stored as an empty string.
  if (!appName_.empty()) record["kGLWProcessingOrderAppName"] = Value(appName_);
  if (!globalWebsite_.empty()) record["kGLWProcessingOrderGlobalWebsite"] = Value(globalWebsite_);
  // Project values are stored only with a project; its description and delivery option only when
  // each is set.
  if (project_) {
    record["kGLWProcessingOrderProjectImageCount"] = Value(project_->getImageCount());
    record["kGLWProcessingOrderProjectMediaItemCount"] = Value(project_->getMediaItemCount());
    record["kGLWProcessingOrderProjectMrchId"] = Value(project_->getMrchId());
    record["kGLWProcessingOrderProjectProductType"] = Value(project_->productType());
    if (const auto& text = project_->productDescription())
      record["kGLWProcessingOrderProjectProductDescription"] = Value(*text);
    if (const auto& option = project_->deliveryOption()) record["kGLWProcessingOrderProjectDeliveryOption"] = Value(*option);
  }
  // The server project is stored in its retry form, not the form used for the server order.
  if (serverProject_) record["kGLWProcessingOrderServerProject"] = Value(serverProject_->toJSONForRetry());
  return record;
}

// Appends without looking for an earlier record of the same orderId; removeOrderInfoInCache erases
// only the first match.
void GLWWidgetController::saveOrderInfoToCache(int orderType) {
  platform::List orders = processingOrders();
  orders.push_back(Value(getCurrentOrderDict(orderType)));
  storeProcessingOrders(std::move(orders));
}

// Only the first record whose orderId is text equal to orderId is erased. The list is stored back
// and the keychain item deleted even when no record matched, and a failed delete is only noted.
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
  // Reads the authentication under the key that getCurrentOrderDict writes it to.
  return authenticationFromProcessingOrder(record, "kGLWProcessingOrderAuth");
}

std::shared_ptr<GLWAuthentication> GLWWidgetController::authenticationFromProcessingOrder(const Dict& record,
                                                                                         const std::string& authKey) {
  const auto json = record.find(authKey);
  // A missing or non-dictionary entry gives nullptr.
  if (json == record.end() || !json->second.isDict()) return nullptr;
  auto restored = GLWAuthentication::authenticationFromJSON(json->second.dict());
  const Value& oauth = json->second["oAuth2"];
  // The secret is taken from the partner credentials whose appKey equals the restored client id;
  // the loop does not stop, so with several matches the last one read wins.
  if (auto clientId = restored->appKey()) {
    for (const auto& [website, partner] : credentials_)
      if (partner.appKey == *clientId) restored->setSecret(partner.secret);
  }
  // Login settings come back only when the reference is text, the keychain returns an item, it
  // unseals and parses as a dictionary; any failure leaves them unset while a keychain error is
  // also noted.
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
  // The new list is built apart and assigned whole; the same wrapper can be added twice.
  auto copy = processingWrappers_;
  copy.push_back(wrapper);
  processingWrappers_ = std::move(copy);
}

void GLWWidgetController::removeProcessingImageUploadWrapper(const std::shared_ptr<GLWImageUploadWrapper>& wrapper) {
  // std::remove drops every entry equal to this pointer, not just the first.
  if (processingWrappers_.empty()) return;
  auto copy = processingWrappers_;
  copy.erase(std::remove(copy.begin(), copy.end(), wrapper), copy.end());
  processingWrappers_ = std::move(copy);
}

// Wrappers are searched in the order they were added; one whose server order is missing or has no
// orderId never matches.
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

// Picks the first wrapper in the payment step: place state 2, no pending start after upload, not
// yet completed and still processing.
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
  // A missing host reads as "" and is turned away here like any other host.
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
  // Looked up before the status split; when no wrapper is in payment, both branches end without
  // touching anything.
  auto wrapper = fetchProcessingCoinloImageUploadWrapper();
  // Any readable status other than "9000" fails the order: the screen returns, processing is
  // cleared, orders waiting to start are notified, then the order is failed.
  if (result["resultStatus"].stringValue() != "9000") {
    if (!wrapper) return;
    logInfo(kLog, "payment not made (" + result["resultStatus"].stringValue() + "): the order fails");
    bringScreenBack(*wrapper);
    wrapper->setIsCoinloProcessing(false);
    wrapper->notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
    wrapper->handleOrderFailed();
    return;
  }
  std::string why;
  // The signature is checked before the wrapper test, so an unverified result is logged even with
  // no order in payment; why receives the reason.
  auto pairs = GLWVerifyPaymentResult(result["result"].stringValue(), &why);
  if (!pairs) {
    logWarning(kLog, "payment result not verified (" + why + "): the order stays in processing");
    return;
  }
  if (!wrapper) return;
  // The verified pairs must name this wrapper's order; another order id or amount leaves it
  // processing untouched.
  if (!GLWPaymentResultNamesOrder(*pairs, *wrapper, &why)) {
    const auto& order = wrapper->serverOrder();
    const std::string orderId = order ? order->orderId.value_or("") : std::string();
    logWarning(kLog, "signed payment result not taken for order " + orderId + ": " + why +
                         "; the order stays in processing");
    return;
  }
  bringScreenBack(*wrapper);
  // The pairs are handed over and completion set before processing is cleared and the order
  // confirmed.
  wrapper->setCoinloOrderDic(std::move(*pairs));
  wrapper->setCoinloCompleted(true);
  wrapper->setIsCoinloProcessing(false);
  wrapper->confirmOrder();
}
