/*
 * Offers processing records read back at start-up for retry or cancellation. An alert leads, on
 * its first button and while signed in, to a screen listing the records, and each row's action
 * goes through handleOrder. handleOrder either reuses a wrapper the kit already holds for that
 * order or reads the order's current state with a GLWReadOrderTask whose delegate carries the
 * record. The delegate's answer does one of three things: it rebuilds a GLWImageUploadWrapper from
 * the record, registers it with the kit and retries or cancels it; or it reports a finished order
 * and deletes the stored record; or it only reports. The screen is held weakly throughout, so
 * messages to a closed screen are dropped.
 */
#include "print/orders/GLWOrdersToHandle.h"

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWUISkinItems.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWServerProject.h"
#include "print/screens/GLWKitScreens.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

// Every call reaches the one shared controller, which supplies the auth, the localised strings and
// the lookup of live upload wrappers.
GLWWidgetController& kit() { return GLWWidgetController::sharedController(); }

// Missing or non-text members read as the empty string, so a record without orderId yields ""
// rather than failing.
std::string textOf(const Dict& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->second.isText() ? it->second.text() : "";
}

// Missing or non-number members read as 0; for segmentedNumber this makes a delete name only the
// count member.
std::int64_t numberOf(const Dict& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->second.isNumber() ? it->second.intValue() : 0;
}

// Runs `block` on the queue, or at once without one.
void onQueue(const platform::DispatchQueuePtr& queue, platform::Block block) {
  // Without a queue the block runs synchronously on the caller's thread.
  if (queue) queue->async(std::move(block));
  else block();
}

}  // namespace

// ---- the start-up alert ----

std::shared_ptr<GLWHandleProcessingOrdersAlertViewDelegate> GLWHandleProcessingOrdersAlertViewDelegate::showAlert(
    platform::List records, std::weak_ptr<platform::ViewController> parent,
    std::optional<GLWCredentialsByWebsite> credentials) {
  // A new delegate is made per alert and returned, so the caller can keep it alive while the alert
  // is up.
  auto delegate = std::make_shared<GLWHandleProcessingOrdersAlertViewDelegate>();
  delegate->ordersToHandle = std::move(records);
  delegate->orderToHandleParentController = std::move(parent);
  delegate->orderToHandleCred = std::move(credentials);
  auto& c = kit();
  // Button order matters: index 0 is "Handle now", the only one alertViewClickedButtonAtIndex acts
  // on.
  platform::AlertView::create(c.localizedString("Glimpera Indicator Information"),
                              c.localizedString("You have orders to handle, please handle"), delegate, std::nullopt,
                              {c.localizedString("Handle now"), c.localizedString("I have known")})
      ->show();
  return delegate;
}

void GLWHandleProcessingOrdersAlertViewDelegate::alertViewClickedButtonAtIndex(platform::AlertView&, long index) {
  // Any other button, or a login state other than 1, does nothing, so the screen is not shown
  // unless signed in.
  if (index != 0 || GLWAuthUtils::currentLoggedInState() != 1) return;
  // The parent is held weakly; if it is gone by the time the user taps, there is nothing to
  // present over.
  auto parent = orderToHandleParentController.lock();
  if (!parent) {
    logWarning(kLog, "the orders to handle have no screen to open over");
    return;
  }
  auto screen = std::make_shared<GLWOrderToHandleController>();
  // Tasks the screen starts are built on the global queue rather than the main thread.
  screen->setChildThread(platform::DispatchQueue::globalQueue());
  screen->setOrdersToHandle(ordersToHandle);
  auto nav = std::make_shared<platform::NavigationController>(screen);
  const auto& skins = kit().uiSkinItems();
  // With no skin items the navigation bar is styled with an empty value.
  GLWUIUtils::styleNavBar(*screen, skins ? Value(skins->uiSkins) : Value());
  if (GLWUIUtils::isTablet()) {
    nav->setModalTransitionStyle(platform::ModalTransitionStyle::FlipHorizontal);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
  }
  parent->presentViewController(nav, true);
  // Kept weakly so this delegate does not keep a dismissed screen alive; presented() reports it
  // while it lives.
  presented_ = screen;
}

// ---- one order's current state ----

void GLWReadOrderTaskForOrderToHandleDelegate::handleOrder(const std::shared_ptr<GLWOrderToHandleController>& screen,
                                                           const Dict& record, bool isForRetry) {
  const std::string orderId = textOf(record, "orderId");
  // A wrapper the kit still holds for this order takes precedence over a fresh read. A failed one
  // is retried or cancelled at once; one that has not failed is left alone and the tap does
  // nothing.
  if (auto live = kit().fetchImageUploadWrapperWithOrderId(orderId)) {
    if (live->isFailed()) {
      if (isForRetry) live->retryOrder();
      else live->cancelOrder();
    }
    return;
  }
  // The row shows the fetching message at once; the delegate's answer replaces it through tell.
  screen->updateOrderToHandleWithProgressMessage(kit().localizedString("Fetching order status"), orderId);
  // The auth is taken now and captured, so the task runs under the account signed in when the row
  // was tapped.
  auto auth = kit().auth();
  // Each read gets its own delegate carrying the record and the retry choice, since
  // readOrderSucceededWithData needs both to decide.
  auto delegate = std::make_shared<GLWReadOrderTaskForOrderToHandleDelegate>();
  delegate->orderToHandleController = screen;
  delegate->orderDict = record;
  delegate->isForRetry = isForRetry;
  // A null childThread makes the task start immediately here.
  onQueue(screen->childThread(), [auth, orderId, delegate] {
    std::make_shared<GLWReadOrderTask>(auth, orderId, delegate)->start();
  });
}

void GLWReadOrderTaskForOrderToHandleDelegate::tell(const std::string& key, const std::string& orderId) {
  // Messages for a screen that has closed are dropped.
  if (auto screen = orderToHandleController.lock())
    screen->updateOrderToHandleWithProgressMessage(kit().localizedString(key), orderId);
}

void GLWReadOrderTaskForOrderToHandleDelegate::deleteRecord() {
  auto auth = kit().auth();
  const std::string orderId = textOf(orderDict, "orderId");
  // segmentedNumber was added when the record was rejoined from app data; it tells the delete how
  // many segment members to name.
  const auto segments = static_cast<std::int32_t>(numberOf(orderDict, "segmentedNumber"));
  auto screen = orderToHandleController.lock();
  // The delete has no delegate, so its outcome is not reported anywhere.
  onQueue(screen ? screen->childThread() : nullptr, [auth, orderId, segments] {
    std::make_shared<GLWDeleteProcessingOrderTask>(auth, orderId, segments, nullptr)->start();
  });
}

void GLWReadOrderTaskForOrderToHandleDelegate::readOrderSucceededWithData(const std::shared_ptr<GLWOrder>& current) {
  const std::string recordId = textOf(orderDict, "orderId");
  // A null order is treated as UNKNOWN and falls to the default branch.
  const GLWOrderStatus status = current ? current->status : GLWOrderStatus::UNKNOWN;
  // The service's id is preferred for the row messages, with the record's id as the fallback.
  const std::string currentId = current && current->orderId ? *current->orderId : recordId;
  switch (status) {
    case GLWOrderStatus::BROWSING:
    case GLWOrderStatus::PRECONFIRMED: {
      platform::OptionalError error;
      // The project is stored as a nested member of the record, while the record itself is read as
      // the order's JSON.
      auto project = GLWProject::projectFromJSONForRetry(Value(orderDict)["kGLWProcessingOrderServerProject"], &error);
      auto order = GLWOrder::orderFromJSON(Value(orderDict), &error);
      auto screen = orderToHandleController.lock();
      // If either part is unreadable, the record stays in place and its row shows "Order Failed".
      if (!project || !order) {
        logWarning(kLog, "processing record of " + recordId + " cannot be rebuilt");
        tell("Order Failed", recordId);
        return;
      }
      // Image count, project and order come from the record. The fields below restore what the
      // record saved, each reading 0 or "" when absent.
      auto wrapper = std::make_shared<GLWImageUploadWrapper>(
          kit().auth(), static_cast<std::int32_t>(numberOf(orderDict, "kGLWProcessingOrderProjectImageCount")), project,
          order, nullptr);
      wrapper->setDelegate(screen);
      wrapper->setOrderPlaceState(static_cast<std::int32_t>(numberOf(orderDict, "kGLWProcessingOrderType")));
      wrapper->appName = textOf(orderDict, "kGLWProcessingOrderAppName");
      wrapper->globalWebsite = textOf(orderDict, "kGLWProcessingOrderGlobalWebsite");
      wrapper->mediaItemCount = static_cast<std::uint64_t>(numberOf(orderDict, "kGLWProcessingOrderProjectMediaItemCount"));
      wrapper->productDescription = textOf(orderDict, "kGLWProcessingOrderProjectProductDescription");
      wrapper->projectMrchId = numberOf(orderDict, "kGLWProcessingOrderProjectMrchId");
      wrapper->productType = static_cast<std::int32_t>(numberOf(orderDict, "kGLWProcessingOrderProjectProductType"));
      wrapper->deliveryOption = textOf(orderDict, "kGLWProcessingOrderProjectDeliveryOption");
      wrapper->notificationNotNeeded = true;
      wrapper->childThread = screen ? screen->childThread() : nullptr;
      wrapper->segmentedNumber = static_cast<std::int32_t>(numberOf(orderDict, "segmentedNumber"));
      // The wrapper is registered before retry or cancel, so a later handleOrder for the same
      // order finds it instead of reading again.
      kit().addProcessingImageUploadWrapper(wrapper);
      if (status == GLWOrderStatus::PRECONFIRMED) wrapper->setCoinloCompleted(true);
      if (isForRetry) wrapper->retryOrder();
      else wrapper->cancelOrder();
      return;
    }
    // These states cannot be retried or cancelled: the row says so in the retry or cancel wording,
    // and the stored record is deleted.
    case GLWOrderStatus::CONFIRMED:
    case GLWOrderStatus::PROCESSING:
    case GLWOrderStatus::SHIPPED:
      tell(isForRetry ? "Order has been confirmed and can't be submitted again"
                      : "Order has been confirmed and can't be cancelled",
           currentId);
      deleteRecord();
      return;
    case GLWOrderStatus::VOIDED:
      tell(isForRetry ? "Order has been cancelled and can't be submitted again"
                      : "Order has been cancelled and can't be cancelled again",
           currentId);
      deleteRecord();
      return;
    // Any other state keeps the record, so it is offered again.
    default:
      tell("Order's status unknown", currentId);
      return;
  }
}

void GLWReadOrderTaskForOrderToHandleDelegate::readOrderFailedWithError(const platform::Error&) {
  // A failed read keeps the record; only the row changes.
  tell("Order Failed", textOf(orderDict, "orderId"));
}

// Only the read task's two selectors are answered.
bool GLWReadOrderTaskForOrderToHandleDelegate::respondsTo(std::string_view s) const {
  return s == kGLWReadOrderSucceeded || s == kGLWReadOrderFailed;
}
void GLWReadOrderTaskForOrderToHandleDelegate::performWithObject(std::string_view s, const Value& object) {
  if (s == kGLWReadOrderSucceeded) readOrderSucceededWithData(object.object<GLWOrder>());
}
void GLWReadOrderTaskForOrderToHandleDelegate::performWithError(std::string_view s, const platform::Error& error) {
  if (s == kGLWReadOrderFailed) readOrderFailedWithError(error);
}
