/*
 * Extracts order numbers from order ids, fetches the user's processing orders as a publisher task,
 * and reacts to order cancellations and to the processing-orders alert. The fetch task signs a GET
 * with OAuth1 and turns the reply's dictionary into a list of its dictionary values. The cancel
 * delegate rewrites the cached order list in user defaults on the main thread, then posts a
 * localized notice built from the order number.
 */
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

// `text` (a localised format) with its first "%@" replaced by `value`; the
// rest of the text is taken as it stands, never as a format.
std::string fillFirstObject(const std::string& text, const std::string& value) {
  // Only the first "%@" is filled: "Order %@ done %@" with "7" gives "Order 7 done %@".
  const std::size_t at = text.find("%@");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + value + text.substr(at + 2);
}

}  // namespace

// Takes the third '_'-separated field: "A_B_123_X" gives "123", "A_B_123" also gives "123", "A__"
// gives an empty string, and fewer than two underscores give no value.
std::optional<std::string> GLWOrderNumberOfOrderId(const std::string& orderId) {
  const std::size_t first = orderId.find('_');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = orderId.find('_', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::size_t third = orderId.find('_', second + 1);
  return orderId.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

// --- processing orders ---

GLWGetProcessingOrdersTask::GLWGetProcessingOrdersTask(std::shared_ptr<GLWAuthentication> auth,
                                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  successSel_ = "getProcessingOrdersSucceededWithData:";
  failedSel_ = "getProcessingOrdersFailedWithError:";
}

std::optional<platform::URLRequest> GLWGetProcessingOrdersTask::createURLRequest() {
  // A missing login or an unbuildable URL yields no request; otherwise the GET is OAuth1-signed in
  // place before it is returned.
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
  // Keys are dropped and values that are not dictionaries are skipped, and the list follows the
  // dictionary's iteration order.
  for (const auto& [name, record] : json.dict())
    if (record.isDict()) records.push_back(record);
  return Value(std::move(records));
}

// --- answers ---

bool GLWCancelOrdersInCacheDelegate::respondsTo(std::string_view selector) const {
  return selector == "saveOrderSucceededWithData:" || selector == "saveOrderFailedWithError:";
}

void GLWCancelOrdersInCacheDelegate::performWithObject(std::string_view, const Value&) {
  platform::assertOnMain();
  auto& defaults = platform::UserDefaults::standard();
  const Value stored = defaults.objectForKey(kGLWProcessingCoinloOrdersKey);
  // A missing entry, or one that is not a list, is treated as an empty list.
  platform::List entries = stored.isList() ? stored.list() : platform::List{};
  auto found = std::find_if(entries.begin(), entries.end(), [&](const Value& entry) {
    const Value* id = entry.find("orderId");
    return id && id->isText() && id->text() == orderId_;
  });
  // Only the first entry with a matching text orderId is removed, and the list is written back and
  // synchronized even when nothing matched.
  if (found != entries.end()) entries.erase(found);
  defaults.setObject(kGLWProcessingCoinloOrdersKey, Value(std::move(entries)));
  defaults.synchronize();
  const std::string text = GLWWidgetController::sharedController().localizedString(
      "Order %@ cancelled successfully! Costs will be returned to your coinlo account!");
  // Falls back to the whole id when it holds no order number.
  GLWWidgetController::postLocalNotification(fillFirstObject(text, GLWOrderNumberOfOrderId(orderId_).value_or(orderId_)),
                                              "");
}

void GLWCancelOrdersInCacheDelegate::performWithError(std::string_view, const platform::Error& error) {
  // On failure the cached list is left as it is, and only a log line and a notice follow.
  logInfo(kLog, "a cached order of the payment service was not voided: " + error.localizedDescription());
  const std::string text =
      GLWWidgetController::sharedController().localizedString("Order %@ cancelled unsuccessfully!");
  GLWWidgetController::postLocalNotification(fillFirstObject(text, GLWOrderNumberOfOrderId(orderId_).value_or(orderId_)),
                                              "");
}

void GLWHandleProcessingOrdersAlertViewDelegate::alertViewClickedButtonAtIndex(platform::AlertView&, long buttonIndex) {
  // Acts only on the first button while the login state is 1, and a released parent also stops it.
  if (buttonIndex != 0 || GLWAuthUtils::currentLoggedInState() != 1) return;
  auto parent = parent_.lock();
  if (!parent) return;
  auto screen = std::make_shared<GLWOrderToHandleController>();
  // The screen gets the global dispatch queue as its child thread and the orders held by this
  // delegate.
  screen->setChildThread(platform::DispatchQueue::globalQueue());
  screen->setOrdersToHandle(orders_);
  parent->presentViewController(GLWStyledKitStack(screen), true);
}
