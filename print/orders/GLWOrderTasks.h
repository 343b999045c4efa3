// The order calls of the print service, as tasks of the kit's task layer
// (GLWPublisherTask: start, one report to the delegate on the main thread),
// each signed by its authentication:
// - GLWSaveOrderTask: POST "/services/rest/v2/order/@me/@self" for an order
//   without id, PUT ".../@self/<orderId>" for one with an id. The body is
//   the order's JSON form with "partnerId" "Plimbo" and the payment info
//   [{"paymentType": "ALP"}]; a shipping-address name ending in " (null)"
//   loses those seven characters. `orderPlaceState` 2 (payment service)
//   adds the payment result's keys at the top level, never over a key the
//   body already holds, and "paymentInfo" stays the ALP one; state 1 (cash
//   on delivery) sends "shippingOption" "COD" and the COD payment info; a
//   void sends "status" "VOIDED". The order itself is never changed by the
//   save. The reply is read back as the saved order.
// - GLWReadOrderTask: GET ".../@self/<orderId>", read as an order.
// - GLWOrderHistoryTask: GET "/services/rest/v2/orderHist/startDate/<start>/
//   endDate/<end>", both "MM-dd-yyyy" in the device's time zone, from the
//   epoch to now plus two days. The reply's "entry" "orders" are read in
//   order as GLWHistoryOrder; an element that cannot be read (not an
//   object) is skipped. A list of the records goes to the delegate (no data
//   when "orders" is missing); an error reply or a body that is not JSON
//   fails.
// - GLWOrderTransferTask: PUT "/services/rest/v2/transfer" with
//   {"typeName": "transferRequestType", "sourceToken", "sourceOrderId"} (a
//   missing token also leaves the order id out); the reply must be a
//   "transferResponseType" (else error 21); its "targetOrder", when present,
//   is the moved order. No signed-in check.
// - GLWDeleteOrderTask: DELETE ".../@self/<orderId>"; success without data.
// Save, read, history and delete fail at once with error 19 and send
// nothing without a signed-in user. Models go to the delegate as
// Value::object (the history as a list of them).
//
// Threads: start from any thread; reports on the main thread. Ownership:
// tasks hold their order and delegate until they report. Failure: error
// values to the delegate; a task made without authentication throws
// GLWException (misuse).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "print/Networking/GLWTask.h"
#include "print/orders/GLWOrder.h"

inline constexpr const char* kGLWSaveOrderSucceeded = "saveOrderSucceededWithData:";
inline constexpr const char* kGLWSaveOrderFailed = "saveOrderFailedWithError:";
inline constexpr const char* kGLWReadOrderSucceeded = "readOrderSucceededWithData:";
inline constexpr const char* kGLWReadOrderFailed = "readOrderFailedWithError:";
inline constexpr const char* kGLWOrderHistorySucceeded = "fetchOrderHistorySucceededWithData:";
inline constexpr const char* kGLWOrderHistoryFailed = "fetchOrderHistoryFailedWithError:";
inline constexpr const char* kGLWTransferOrderSucceeded = "transferOrderSucceeded:";
inline constexpr const char* kGLWTransferOrderFailed = "transferOrderFailed:";
inline constexpr const char* kGLWDeleteOrderSucceeded = "deleteOrderSucceededWithData:";
inline constexpr const char* kGLWDeleteOrderFailed = "deleteOrderFailedWithError:";

inline constexpr const char* kGLWOrderPath = "/services/rest/v2/order/@me/@self";
inline constexpr const char* kGLWOrderHistoryPath = "/services/rest/v2/orderHist";
inline constexpr const char* kGLWOrderTransferPath = "/services/rest/v2/transfer";
inline constexpr const char* kGLWPartnerId = "Plimbo";

// How a saved order is paid.
inline constexpr std::int32_t kGLWOrderPlaceStateNone = 0;
inline constexpr std::int32_t kGLWOrderPlaceStateCashOnDelivery = 1;
inline constexpr std::int32_t kGLWOrderPlaceStatePaymentService = 2;

class GLWSaveOrderTask : public GLWPublisherTask {
 public:
  GLWSaveOrderTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWOrder> order,
                   std::shared_ptr<GLWTaskDelegate> delegate);

  const std::shared_ptr<GLWOrder>& order() const { return order_; }
  std::int32_t orderPlaceState() const { return orderPlaceState_; }
  void setOrderPlaceState(std::int32_t state) { orderPlaceState_ = state; }
  const platform::Dict& coinloOrderDic() const { return coinloOrderDic_; }
  void setCoinloOrderDic(platform::Dict result) { coinloOrderDic_ = std::move(result); }
  bool isCoinloOrderCancelled() const { return isCoinloOrderCancelled_; }
  void setIsCoinloOrderCancelled(bool cancelled) { isCoinloOrderCancelled_ = cancelled; }

  // The body the save sends.
  platform::Dict saveBody() const;

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::shared_ptr<GLWOrder> order_;
  std::int32_t orderPlaceState_ = kGLWOrderPlaceStateNone;
  platform::Dict coinloOrderDic_;
  bool isCoinloOrderCancelled_ = false;
};

class GLWReadOrderTask : public GLWPublisherTask {
 public:
  GLWReadOrderTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> orderId,
                   std::shared_ptr<GLWTaskDelegate> delegate);
  const std::optional<std::string>& orderId() const { return orderId_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::optional<std::string> orderId_;
};

class GLWOrderHistoryTask : public GLWPublisherTask {
 public:
  GLWOrderHistoryTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);
  // The records of a history reply's "entry" (skipping what cannot be
  // read); nothing when it has no "orders".
  static std::optional<platform::List> ordersFromEntry(const platform::Value& entry);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  void finished(const platform::Bytes& data, const platform::OptionalError& error) override;
};

class GLWOrderTransferTask : public GLWPublisherTask {
 public:
  GLWOrderTransferTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> sourceToken,
                       std::optional<std::string> orderId, std::shared_ptr<GLWTaskDelegate> delegate);
  const std::optional<std::string>& sourceOrderId() const { return sourceOrderId_; }
  const std::optional<std::string>& sourceToken() const { return sourceToken_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::optional<std::string> sourceOrderId_;
  std::optional<std::string> sourceToken_;
};

class GLWDeleteOrderTask : public GLWPublisherTask {
 public:
  GLWDeleteOrderTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> orderId,
                     std::shared_ptr<GLWTaskDelegate> delegate);
  const std::optional<std::string>& orderId() const { return orderId_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::optional<std::string> orderId_;
};
