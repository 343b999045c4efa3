// Orders to handle: the orders whose processing records were read back
// (GLWProcessingOrderTasks.h) offered again for retry or cancellation.
//
// - GLWHandleProcessingOrdersAlertViewDelegate: the start-up alert
//   ("Glimpera Indicator Information" / "You have orders to handle, please
//   handle", buttons "Handle now" and "I have known"; `showAlert` shows it
//   with a new delegate, which the caller keeps). "Handle now", while the
//   user is signed in (login state 1), presents the orders-to-handle screen
//   in a new navigation controller (skinned; a flipping form sheet on a
//   tablet) from the parent controller, its `childThread` the global
//   queue, its orders the records.
// - GLWReadOrderTaskForOrderToHandleDelegate: the current state of one
//   order read from the service decides: BROWSING or PRECONFIRMED rebuild a
//   GLWImageUploadWrapper from the record (no order notifications, tasks on
//   the screen's `childThread`, the screen as delegate; PRECONFIRMED counts
//   as paid) and retry or cancel it; CONFIRMED, PROCESSING and SHIPPED, and
//   VOIDED, tell the screen the order is finished and delete the record;
//   any other state says "Order's status unknown" and keeps it; a failed
//   read says "Order Failed". A rebuilt wrapper and the deletion run under
//   the account signed in now (the controller's `auth`): a record keeps no
//   secret of its own. A record whose order or project cannot be read says
//   "Order Failed" and stays.
// - `handleOrder(screen, record, isForRetry)`: what the screen's retry and
//   cancel buttons do: a live failed wrapper of the order is retried or
//   cancelled; without a live wrapper the row shows "Fetching order status"
//   and the order is read on the screen's `childThread`.
//
// Threads: main thread (tasks are made on `childThread`, they report on
// main). Ownership: the read task holds its delegate; the delegate holds the
// screen weakly. Failure: texts on the screen's rows, never thrown.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/ui/alert_view.h"
#include "print/GLWPartnerCredentials.h"
#include "print/Networking/GLWTask.h"

class GLWOrder;
class GLWOrderToHandleController;
namespace platform {
class ViewController;
}

class GLWHandleProcessingOrdersAlertViewDelegate : public platform::AlertViewDelegate {
 public:
  platform::List ordersToHandle;
  std::weak_ptr<platform::ViewController> orderToHandleParentController;
  // The credentials the host gave with its request; kept, not read.
  std::optional<GLWCredentialsByWebsite> orderToHandleCred;

  static std::shared_ptr<GLWHandleProcessingOrdersAlertViewDelegate> showAlert(
      platform::List records, std::weak_ptr<platform::ViewController> parent,
      std::optional<GLWCredentialsByWebsite> credentials);
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  // The screen "Handle now" presented (none before).
  std::shared_ptr<GLWOrderToHandleController> presented() const { return presented_.lock(); }

 private:
  std::weak_ptr<GLWOrderToHandleController> presented_;
};

class GLWReadOrderTaskForOrderToHandleDelegate : public GLWTaskDelegate {
 public:
  std::weak_ptr<GLWOrderToHandleController> orderToHandleController;
  platform::Dict orderDict;
  bool isForRetry = false;

  static void handleOrder(const std::shared_ptr<GLWOrderToHandleController>& screen, const platform::Dict& record,
                          bool isForRetry);

  void readOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order);
  void readOrderFailedWithError(const platform::Error& error);

  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

 private:
  void tell(const std::string& key, const std::string& orderId);
  void deleteRecord();
};
