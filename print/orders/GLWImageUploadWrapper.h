// GLWImageUploadWrapper: carries one placed order to its end. It uploads
// the server project's photos one at a time (one automatic retry pass for
// the failed ones), updates the order and compares its total, hands an
// order paid through the payment service to the payment client and checks
// the signed result, confirms the order (or voids a paid one) and deletes
// its processing record (GLWProcessingOrderTasks.h).
//
// - Progress: "glwOrderProcessing" with "glwOrderId" (the order number),
//   "glwProgress" (0.1 at each upload step, 0.1 + 0.8 x uploaded / count
//   after an upload while photos remain, 0.9 when the upload is done) and
//   "glwProgressIndicator"; "glwOrderCompleted", "glwOrderFailed",
//   "glwOrderCancelling", "glwOrderCancelSucceeded", "glwOrderCancelFailed".
//   None is posted by a wrapper rebuilt from a record
//   (`notificationNotNeeded`), which also creates its tasks on `childThread`.
//   Local notifications are presented in every case.
// - The order-update slot (the controller's
//   `isProcessingOrderAfterUploadCompleted`): one wrapper at a time updates,
//   pays and confirms; the others wait (`startOrderProcessingAfterUpload-
//   CompletedNeeded`) and get `updateOrder` in the order they were added.
// - Payment: the order string is built from the order's `signature`
//   (key="value" pairs joined by "&"; a key matches exactly, a pair of
//   another form is missing), the signature of the order as last saved: a
//   total the update changed is the amount paid. A "9000" result is taken only when its
//   signature verifies (RSA over SHA-1) under the deployment's
//   "print_kit.payment_public_key" and it was signed for this order, its
//   id and the amount the order string asked (GLWPaymentResult.h); an
//   unverifiable result, one signed for another order or amount, like any
//   other status, fails the order (payment flag cleared, slot handed on). A
//   result that arrives on another thread is handled on the main thread.
//   `coinloOrderDic` holds the signed pairs and, under "result", the signed
//   result itself, which the confirm carries so the service can check it.
// - Confirm: a failed confirm is sent once more; when that fails too, the
//   order is read back once (its answer may have been lost after the
//   service stored it): an order the service holds as CONFIRMED ends as a
//   confirmed one (success screen, "glwOrderCompleted", record deleted);
//   any other state, or a failed read, is the order failure.
// - An upload step that finds no photo left finishes the upload as a retry
//   does (update, pay, confirm), so the order never stalls.
// - The order number is the third "_" field of the order id, or the whole
//   id when it has fewer fields.
// - A wrapper without an authentication (never made by the checkout or the
//   orders-to-handle flow) sends nothing: its saves are logged and left out.
// - `calls` keeps the operations entered (`startUpload`, `retryOrder`,
//   `cancelOrder`, `updateOrder`, `confirmOrder`, `handleOrderFailed`,
//   `notifyOtherProcessingAfterUploadCompletedStartNeededOrder`,
//   `setCoinloOrderDic:`), oldest first, for logs and tests.
//
// Threads: main thread (the payment completion may come from any thread and
// is moved to main). Ownership: the controller's processing list keeps the
// wrapper; tasks hold it until they report; the delegate (a screen) is held
// weakly, except a success screen the payment hand-off took off the kit's
// stack, which the wrapper keeps until the payment's answer puts it back
// (the order then confirmed or failed). Failure: every failure ends in the order failure (alert, local
// notification, `isFailed`), never in a silent stall.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/value.h"
#include "platform/ui/alert_view.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWImageUploadWrapperDelegate.h"
#include "print/orders/GLWOrder.h"

namespace platform {
class ViewController;
}
class GLWAuthentication;
class GLWProject;
class GLWProjectSpecSurfaceCategory;
class GLWUserPhotoImage;

inline constexpr const char* kGLWOrderProcessingNotification = "glwOrderProcessing";
inline constexpr const char* kGLWOrderCompletedNotification = "glwOrderCompleted";
inline constexpr const char* kGLWOrderFailedNotification = "glwOrderFailed";
inline constexpr const char* kGLWOrderCancellingNotification = "glwOrderCancelling";
inline constexpr const char* kGLWOrderCancelSucceededNotification = "glwOrderCancelSucceeded";
inline constexpr const char* kGLWOrderCancelFailedNotification = "glwOrderCancelFailed";

class GLWImageUploadWrapper : public GLWTaskDelegate,
                              public platform::AlertViewDelegate,
                              public std::enable_shared_from_this<GLWImageUploadWrapper> {
 public:
  GLWImageUploadWrapper() = default;
  GLWImageUploadWrapper(std::shared_ptr<GLWAuthentication> auth, std::int32_t imageCount,
                        std::shared_ptr<GLWProject> serverProject, std::shared_ptr<GLWOrder> order,
                        std::shared_ptr<GLWProjectSpecSurfaceCategory> surfaceSpec);

  // --- settings ---
  const std::shared_ptr<GLWOrder>& serverOrder() const { return serverOrder_; }
  void setServerOrder(std::shared_ptr<GLWOrder> order);
  std::int32_t orderPlaceState() const { return orderPlaceState_; }
  void setOrderPlaceState(std::int32_t state) { orderPlaceState_ = state; }
  const platform::Dict& coinloOrderDic() const { return coinloOrderDic_; }
  void setCoinloOrderDic(platform::Dict result);
  std::string appName, globalWebsite, productDescription, deliveryOption;
  std::uint64_t mediaItemCount = 0;
  std::int64_t projectMrchId = 0;
  std::int32_t productType = 0;
  std::shared_ptr<platform::ViewController> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<platform::ViewController> delegate) { delegate_ = std::move(delegate); }
  bool notificationNotNeeded = false;
  platform::DispatchQueuePtr childThread;
  std::int32_t segmentedNumber = 0;
  bool isFromSDK = false;
  const std::shared_ptr<GLWAuthentication>& auth() const { return auth_; }
  std::int32_t imageCount() const { return imageCount_; }
  const std::shared_ptr<GLWProject>& serverProject() const { return serverProject_; }
  const std::vector<std::string>& coinloSignatureArr() const { return coinloSignatureArr_; }

  // --- state ---
  bool coinloCompleted() const { return coinloCompleted_; }
  void setCoinloCompleted(bool value) { coinloCompleted_ = value; }
  bool startOrderProcessingAfterUploadCompletedNeeded() const { return startNeeded_; }
  void setStartOrderProcessingAfterUploadCompletedNeeded(bool value) { startNeeded_ = value; }
  bool isCoinloProcessing() const { return coinloProcessing_; }
  void setIsCoinloProcessing(bool value) { coinloProcessing_ = value; }
  bool isFailed() const { return failed_; }
  const std::string& progressMessage() const { return progressMessage_; }
  std::int32_t imagesUploaded() const { return imagesUploaded_; }
  std::int32_t failedCount() const { return failedCount_; }
  std::int32_t numberOfRetries() const { return numberOfRetries_; }
  bool isUpdatingOrder() const { return isUpdatingOrder_; }
  bool isCancellingCoinloOrder() const { return isCancellingCoinloOrder_; }
  // The alert on screen for this order (pay, amount changed, failure), if any.
  std::shared_ptr<platform::AlertView> payAlertView() const { return payAlert_; }
  std::shared_ptr<platform::AlertView> continueAlertView() const { return continueAlert_; }
  std::shared_ptr<platform::AlertView> failureAlertView() const { return failureAlert_; }

  // --- operations ---
  void startUpload();
  void retryOrder();
  void cancelOrder();
  void confirmOrder();
  void handleOrderFailed();
  void updateOrder();
  void notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
  // The payment client's answer (any thread).
  void handlePaymentResult(const platform::Value& result);

  // The payment service's order string of this order.
  std::string getOrderInfo() const;
  // The value of `key` in the order's signature, or nothing.
  std::optional<std::string> getCoinloValueWithKey(const std::string& key) const;
  std::string orderNumber() const;

  // Task callbacks.
  void projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& photo);
  void projectImageUploadFailedWithError(const platform::Error& error);
  void saveOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order);
  void saveOrderFailedWithError(const platform::Error& error);

  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  // AlertViewDelegate
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

  std::vector<std::string> calls;

 private:
  void startTask(const std::shared_ptr<GLWTask>& task);
  void createTaskForImg(const std::shared_ptr<GLWUserPhotoImage>& photo);
  int updateImage(const GLWUserPhotoImage* photo, int status);
  void takeActionAfterUploadResponse();
  void uploadCompletedStep();
  void finishUploadAsDone();
  void continueToProcessOrderAfterUpadtingOrder(bool askFirst);
  void enterOndixpaySDK();
  void startSave(bool isVoid);
  void deleteProcessingOrderAppData();
  void notifyOrderToHandleDelegate(const std::string& text);
  void post(const char* name, std::optional<double> progress = std::nullopt);
  std::string progressText() const;
  std::string text(const char* key) const;
  void bringSuccessScreenBack();
  void trackConfirmed(const std::shared_ptr<GLWOrder>& order);
  void confirmSucceeded(const std::shared_ptr<GLWOrder>& order);
  void confirmFailed(const platform::Error& error);
  void readOrderAfterFailedConfirm(const std::shared_ptr<GLWOrder>& order, const platform::OptionalError& readError);

  std::shared_ptr<GLWAuthentication> auth_;
  std::int32_t imageCount_ = 0;
  std::shared_ptr<GLWProject> serverProject_;
  std::shared_ptr<GLWOrder> serverOrder_;
  std::shared_ptr<GLWProjectSpecSurfaceCategory> surfaceSpec_;
  std::int32_t orderPlaceState_ = 0;
  platform::Dict coinloOrderDic_;
  std::weak_ptr<platform::ViewController> delegate_;
  bool coinloCompleted_ = false;
  bool startNeeded_ = false;
  bool coinloProcessing_ = false;
  bool failed_ = false;
  std::string progressMessage_;
  std::int32_t failedCount_ = 0;
  std::int32_t imagesUploaded_ = 0;
  std::vector<std::shared_ptr<GLWTask>> taskList_;
  std::mutex taskLock_;
  std::string currentCatgName_;
  platform::Value currentSurfNum_;
  std::string currentLayoutId_;
  std::int32_t numberOfRetries_ = 0;
  std::int32_t numberOfSaveOrderRetries_ = 0;
  bool isCancellingCoinloOrder_ = false;
  bool isUpdatingOrder_ = false;
  std::vector<std::string> coinloSignatureArr_;
  std::shared_ptr<platform::AlertView> payAlert_, continueAlert_, failureAlert_;
  // The confirm's last error while the order is read back after it.
  platform::OptionalError lostConfirmError_;
  // The success screen while the payment hand-off has it off the kit's stack.
  std::shared_ptr<platform::ViewController> heldSuccessScreen_;
};
