// What the kit's entry object (GLWWidget) needs beside the order and
// promotion calls (GLWOrderTasks.h, GLWPromotionsWrapper.h,
// GLWPromotionTasks.h): the partner application's record of orders still
// processing, and the two helpers that act on answers.
//
// - GLWGetProcessingOrdersTask: GET "/services/rest/v2/appData/@me/@self/@app";
//   success "getProcessingOrdersSucceededWithData:" with the list of the
//   records (dictionaries) the reply's entry holds, failure
//   "getProcessingOrdersFailedWithError:" (an entry that is not an object:
//   error 21). Not signed in: error 19 and no request.
// - GLWCancelOrdersInCacheDelegate: the answer of voiding one cached order
//   of the payment service (a GLWSaveOrderTask): on success its entry leaves
//   the user-defaults list "kGLWProcessingCoinloOrders" and the local
//   notification "Order %@ cancelled successfully! Costs will be returned to
//   your coinlo account!" is posted, else "Order %@ cancelled unsuccessfully!"
//   and the entry stays (the order number: the third "_"-separated part of
//   the id, else the id).
// - GLWHandleProcessingOrdersAlertViewDelegate: the delegate of the alert
//   offering the orders still to handle: "Handle now" (button 0) while the
//   user is signed in presents the orders-to-handle screen in the kit's
//   styled stack over the parent, animated; any other button does nothing.
//
// Threads: tasks start from any thread and answer on the main thread; the
// rest on the main thread. Ownership: a started task keeps itself and its
// delegate until it answers (GLWTask); the alert delegate holds its parent
// weakly. Failure: errors reach the delegates as values.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/view_controller.h"
#include "print/GLWPartnerCredentials.h"
#include "print/Networking/GLWTask.h"

inline constexpr const char* kGLWProcessingCODOrdersKey = "kGLWProcessingCODOrders";
inline constexpr const char* kGLWProcessingCoinloOrdersKey = "kGLWProcessingCoinloOrders";
inline constexpr const char* kGLWProcessingCoinloOrderAuthKey = "kGLWProcessingCoinloOrderAuth";

// The order number a person knows an order by: the third "_"-separated part
// of the service's order id; nothing when the id has fewer parts.
std::optional<std::string> GLWOrderNumberOfOrderId(const std::string& orderId);

class GLWGetProcessingOrdersTask : public GLWPublisherTask {
 public:
  GLWGetProcessingOrdersTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
};

class GLWCancelOrdersInCacheDelegate : public GLWTaskDelegate {
 public:
  const std::string& orderId() const { return orderId_; }
  void setOrderId(std::string orderId) { orderId_ = std::move(orderId); }

  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

 private:
  std::string orderId_;
};

class GLWHandleProcessingOrdersAlertViewDelegate : public platform::AlertViewDelegate {
 public:
  const platform::List& ordersToHandle() const { return orders_; }
  void setOrdersToHandle(platform::List orders) { orders_ = std::move(orders); }
  std::shared_ptr<platform::ViewController> orderToHandleParentController() const { return parent_.lock(); }
  void setOrderToHandleParentController(std::weak_ptr<platform::ViewController> parent) { parent_ = std::move(parent); }
  const std::optional<std::map<std::string, GLWPartnerCredentials>>& orderToHandleCred() const { return cred_; }
  void setOrderToHandleCred(std::optional<std::map<std::string, GLWPartnerCredentials>> cred) {
    cred_ = std::move(cred);
  }

  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

 private:
  platform::List orders_;
  std::weak_ptr<platform::ViewController> parent_;
  std::optional<std::map<std::string, GLWPartnerCredentials>> cred_;
};
