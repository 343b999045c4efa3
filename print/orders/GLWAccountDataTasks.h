// The catalogue and orders part of the kit as its entry object (GLWWidget)
// reaches it, in their working form until that part is built out: the
// promotion grant and the account's promotions, the partner application's
// record of orders still processing, the save of an order, and the two
// helpers that act on their answers.
//
// - GLWPromotionsWrapper: grants the host's promotion codes to the account
//   (PUT "/services/rest/v2/grantPromotion", the body the JSON array of the
//   codes, in the order given) and answers `grantPromotionsToAppSucceeded`
//   or `grantPromotionsToAppFailedWithError`.
// - GLWAccountPromotionTask: GET ".../accountPromotion"; success
//   "fetchAccountPromotionSucceededWithData:" with the reply's
//   "accountPromotion" list (null when the reply has none), failure
//   "fetchAccountPromotionFailedWithError:".
// - GLWGetProcessingOrdersTask: GET ".../appData/@me/@self/@app"; success
//   "getProcessingOrdersSucceededWithData:" with the list of the records
//   (dictionaries) the entry holds, failure
//   "getProcessingOrdersFailedWithError:".
// - GLWSaveOrderTask: PUT ".../order/@me/@self/<order id>" of the order's
//   JSON with "partnerId" "Plimbo" and the payment info (payment service
//   "ALP", or "COD" for cash on delivery; a payment result copied to the
//   top, the payment info kept), "status" "VOIDED" when it voids the order;
//   success "saveOrderSucceededWithData:" with the saved GLWOrder, failure
//   "saveOrderFailedWithError:". Not signed in: error 19 and no request.
// - GLWCancelOrdersInCacheDelegate: the answer of voiding one cached order
//   of the payment service: on success its entry leaves the user-defaults
//   list "kGLWProcessingCoinloOrders" and the local notification "Order %@
//   cancelled successfully! Costs will be returned to your coinlo
//   account!" is posted, else "Order %@ cancelled unsuccessfully!" (the
//   order number: the third "_"-separated part of the id, else the id).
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
#include <vector>

#include "platform/core/value.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/view_controller.h"
#include "print/GLWPartnerCredentials.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWOrder.h"

inline constexpr const char* kGLWProcessingCODOrdersKey = "kGLWProcessingCODOrders";
inline constexpr const char* kGLWProcessingCoinloOrdersKey = "kGLWProcessingCoinloOrders";
inline constexpr const char* kGLWProcessingCoinloOrderAuthKey = "kGLWProcessingCoinloOrderAuth";

// The order number a person knows an order by: the third "_"-separated part
// of the service's order id; nothing when the id has fewer parts.
std::optional<std::string> GLWOrderNumberOfOrderId(const std::string& orderId);

class GLWPromotionsWrapperDelegate {
 public:
  virtual ~GLWPromotionsWrapperDelegate() = default;
  virtual void grantPromotionsToAppSucceeded() = 0;
  virtual void grantPromotionsToAppFailedWithError(const platform::Error& error) = 0;
};

class GLWPromotionsWrapper : public GLWTaskDelegate, public std::enable_shared_from_this<GLWPromotionsWrapper> {
 public:
  GLWPromotionsWrapper(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> appKey,
                       std::vector<std::string> events, std::shared_ptr<GLWPromotionsWrapperDelegate> delegate);
  void start();
  const std::vector<std::string>& events() const { return events_; }
  const std::optional<std::string>& appKey() const { return appKey_; }

  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

 private:
  std::shared_ptr<GLWAuthentication> auth_;
  std::optional<std::string> appKey_;
  std::vector<std::string> events_;
  std::shared_ptr<GLWPromotionsWrapperDelegate> delegate_;
};

class GLWAccountPromotionTask : public GLWPublisherTask {
 public:
  GLWAccountPromotionTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
};

class GLWGetProcessingOrdersTask : public GLWPublisherTask {
 public:
  GLWGetProcessingOrdersTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
};

class GLWSaveOrderTask : public GLWPublisherTask {
 public:
  GLWSaveOrderTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWOrder> order,
                   std::shared_ptr<GLWTaskDelegate> delegate);
  const std::shared_ptr<GLWOrder>& order() const { return order_; }
  int orderPlaceState() const { return orderPlaceState_; }
  void setOrderPlaceState(int state) { orderPlaceState_ = state; }
  const std::optional<platform::Dict>& coinloOrderDic() const { return coinloOrderDic_; }
  void setCoinloOrderDic(std::optional<platform::Dict> result) { coinloOrderDic_ = std::move(result); }
  bool isCoinloOrderCancelled() const { return cancelled_; }
  void setIsCoinloOrderCancelled(bool value) { cancelled_ = value; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::shared_ptr<GLWOrder> order_;
  int orderPlaceState_ = 0;
  std::optional<platform::Dict> coinloOrderDic_;
  bool cancelled_ = false;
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
