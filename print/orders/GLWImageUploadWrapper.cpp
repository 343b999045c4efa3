/*
 * Drives one print order from photo upload to a placed or cancelled order. startUpload picks one
 * waiting photo at a time and starts an upload task for it; each task answers by name through
 * respondsTo/performWithObject/performWithError, and takeActionAfterUploadResponse either picks
 * the next photo or ends the pass, where failed photos get one more pass. After the upload,
 * updateOrder takes a slot on the shared kit controller that only one wrapper holds at a time,
 * saves the order, and then either confirms it or first runs the payment. The flags
 * isUpdatingOrder_ and isCancellingCoinloOrder_ tell the save answers which save they belong to;
 * without either, the save was the confirm.
 */
#include "print/orders/GLWImageUploadWrapper.h"

#include <cstdio>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWImageUtilities.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWPaymentResult.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWProjectTasks.h"
#include "print/orders/GLWServerProject.h"
#include "print/screens/GLWKitScreens.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// The tracking event name used both for a confirmed order and for a failed one.
constexpr const char* kTrackOrderConfirmation = "OrderConfirmation";

GLWWidgetController& kit() { return GLWWidgetController::sharedController(); }

std::string numberText(std::int64_t n) { return std::to_string(n); }

// The value of a key="value" pair; nothing for another form.
std::optional<std::pair<std::string, std::string>> quotedPair(const std::string& pair) {
  // Splits at the first '=' and strips the quotes: `total_fee="10.46"` gives ("total_fee",
  // "10.46"), while `a=1`, `=""` and `a="` give nothing.
  const auto eq = pair.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  const std::string value = pair.substr(eq + 1);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  return std::make_pair(pair.substr(0, eq), value.substr(1, value.size() - 2));
}

// Keeps empty parts: "a&&b" gives ["a", "", "b"], "a&" gives ["a", ""], and "" gives one empty
// part.
std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

GLWOrderSuccessViewController* successScreen(const std::shared_ptr<platform::ViewController>& delegate) {
  // Null both when there is no delegate and when the delegate is another kind of screen.
  return dynamic_cast<GLWOrderSuccessViewController*>(delegate.get());
}

GLWOrderErrorController* errorScreenOnTop() {
  // Only an error screen that is the top of the kit's navigation stack counts.
  const auto& nav = kit().navigationController();
  return nav ? dynamic_cast<GLWOrderErrorController*>(nav->topViewController()) : nullptr;
}

}  // namespace

GLWImageUploadWrapper::GLWImageUploadWrapper(std::shared_ptr<GLWAuthentication> auth, std::int32_t imageCount,
                                             std::shared_ptr<GLWProject> serverProject,
                                             std::shared_ptr<GLWOrder> order,
                                             std::shared_ptr<GLWProjectSpecSurfaceCategory> surfaceSpec)
    : auth_(std::move(auth)),
      imageCount_(imageCount),
      serverProject_(std::move(serverProject)),
      surfaceSpec_(std::move(surfaceSpec)) {
  // Goes through setServerOrder so the order's signature is split into pairs at construction too.
  setServerOrder(std::move(order));
}

void GLWImageUploadWrapper::setServerOrder(std::shared_ptr<GLWOrder> order) {
  serverOrder_ = std::move(order);
  // Cleared first so a replaced order never keeps the previous order's pairs; an order with no
  // signature, or an empty one, leaves the list empty and every lookup then gives nothing.
  coinloSignatureArr_.clear();
  if (serverOrder_ && serverOrder_->signature && !serverOrder_->signature->empty())
    coinloSignatureArr_ = splitAt(*serverOrder_->signature, '&');
}

void GLWImageUploadWrapper::setCoinloOrderDic(Dict result) {
  // Each such push_back appends the method's name to `calls`, in the order the calls happen.
  calls.push_back("setCoinloOrderDic:");
  coinloOrderDic_ = std::move(result);
}

std::string GLWImageUploadWrapper::orderNumber() const {
  // Empty text when there is no order or no order id; the result feeds logs, alerts and
  // notification info.
  return serverOrder_ && serverOrder_->orderId ? GLWOrderNumber(*serverOrder_->orderId) : std::string();
}

std::string GLWImageUploadWrapper::text(const char* key) const { return kit().localizedString(key); }

// ---- plumbing ----

void GLWImageUploadWrapper::startTask(const std::shared_ptr<GLWTask>& task) {
  // With notificationNotNeeded and a child thread, the task starts later on that thread; otherwise
  // it starts now on the caller's thread.
  if (notificationNotNeeded && childThread) {
    childThread->async([task] { task->start(); });
  } else {
    task->start();
  }
}

void GLWImageUploadWrapper::post(const char* name, std::optional<double> progress) {
  if (notificationNotNeeded) return;
  // Every notification carries the order number; a progress notification adds the fraction and the
  // message shown with it.
  Dict info{{"glwOrderId", Value(orderNumber())}};
  if (progress) {
    info["glwProgress"] = Value(*progress);
    info["glwProgressIndicator"] = Value(progressMessage_);
  }
  platform::NotificationCenter::defaultCenter().post(name, this, Value(std::move(info)));
}

void GLWImageUploadWrapper::notifyOrderToHandleDelegate(const std::string& message) {
  auto screen = std::dynamic_pointer_cast<GLWOrderToHandleController>(delegate());
  // Only a to-handle screen that has not returned gets the message; the order id is empty text
  // when there is none.
  if (screen && !screen->isReturned())
    screen->updateOrderToHandleWithProgressMessage(message, serverOrder_ ? serverOrder_->orderId.value_or("") : "");
}

std::string GLWImageUploadWrapper::progressText() const {
  // With 3 images and 1 uploaded this gives "Processing 2 of 3 images..."; one image with none
  // uploaded gives "Processing photo...".
  if (imageCount_ > 1 || imagesUploaded_ != 0)
    return GLWFillFormat(text("Processing %d of %d images..."),
                         {numberText(imagesUploaded_ + 1), numberText(imageCount_)});
  return text("Processing photo...");
}

// ---- upload ----

void GLWImageUploadWrapper::startUpload() {
  calls.push_back("startUpload");
  progressMessage_ = progressText();
  notifyOrderToHandleDelegate(progressMessage_);
  // 0.1 is where progress starts; the uploads move it toward 0.9 and finishUploadAsDone posts 0.9.
  post(kGLWOrderProcessingNotification, 0.1);
  // Looks through categories, surfaces and photos in list order for the first photo with
  // uploadStatus 0; the code treats 0 as waiting, 1 as being sent and 2 as done.
  std::shared_ptr<GLWUserPhotoImage> next;
  if (serverProject_ && serverProject_->surfaceCategories) {
    for (const auto& category : *serverProject_->surfaceCategories) {
      if (!category || !category->surfaces) continue;
      for (const auto& surface : *category->surfaces) {
        if (!surface || !surface->userPhotoImages) continue;
        for (const auto& photo : *surface->userPhotoImages) {
          if (!photo) continue;
          const bool atService = photo->img && photo->img->hasGlimperaId();
          // Photos being sent or already done are passed over, so a photo is never picked twice in
          // one pass.
          if (photo->uploadStatus != 0) continue;
          currentCatgName_ = category->name.value_or("");
          currentSurfNum_ = surface->surfaceNumber;
          // A layout id is made only once, as category name, underscore and surface number:
          // category "cover" and surface 1 give "cover_1". updateImage later finds the photo by
          // this id.
          if (!photo->layoutId) photo->layoutId = currentCatgName_ + "_" + surface->surfaceNumber.stringValue();
          currentLayoutId_ = *photo->layoutId;
          // A photo the service already holds is marked done without being sent, and the search
          // goes on.
          if (atService) {
            photo->uploadStatus = 2;
            continue;
          }
          // Marked as being sent before its task exists, so the next call of startUpload skips it.
          photo->uploadStatus = 1;
          next = photo;
          break;
        }
        if (next) break;
      }
      if (next) break;
    }
  }
  if (!next) {
    // Nothing left to send: the order goes on as a retry of an uploaded order does.
    logInfo(kLog, "order " + orderNumber() + ": no photo left to upload");
    finishUploadAsDone();
    return;
  }
  // serverProject_ is non-null here, since the photo was found through it.
  createTaskForImg(next);
}

void GLWImageUploadWrapper::createTaskForImg(const std::shared_ptr<GLWUserPhotoImage>& photo) {
  if (!auth_) {
    logWarning(kLog, "order " + orderNumber() + ": no account, the photo is not sent");
    return;
  }
  std::optional<GLWUploadImage> image;
  // A photo with a URL is sent as that URL, unread; otherwise its bytes, decoded and encoded or
  // read on demand, are resized to the surface spec when one is given.
  if (photo->img && photo->img->hasURL()) {
    image = GLWUploadImage(*photo->img->url());
  } else if (photo->img) {
    auto data = photo->img->getImageData();
    if (data && surfaceSpec_) data = GLWImageUtilities::sizeImageData(*data, *surfaceSpec_);
    if (data) image = GLWUploadImage(std::make_shared<const platform::Bytes>(std::move(*data)));
  }
  // Posting to the main loop lets this call unwind before the failure path runs startUpload again,
  // so a run of unreadable photos does not nest calls; the weak binding drops the step if the
  // wrapper is gone.
  if (!image) {
    // A photo that cannot be read counts as a failed upload, on a later turn.
    platform::MainLoop::shared().post(platform::bindWeak(
        weak_from_this(), [](GLWImageUploadWrapper& self) {
          self.projectImageUploadFailedWithError(
              GLWPublisherError(31, Value(Dict{{"errorDescription", Value("the photo cannot be read")}})));
        }));
    return;
  }
  auto task = std::make_shared<GLWProjectImageUploadTask>(
      std::move(*image), serverProject_->projectId.intValue(), currentCatgName_, currentSurfNum_.intValue(),
      *photo->layoutId, auth_, shared_from_this());
  auto self = shared_from_this();
  // The task is kept in taskList_ under taskLock_ while it runs, added and started in one step, on
  // the child thread when tasks go there; uploadCompletedStep clears the list under the same lock.
  auto add = [self, task] {
    std::lock_guard lock(self->taskLock_);
    self->taskList_.push_back(task);
    task->start();
  };
  if (notificationNotNeeded && childThread) childThread->async(add);
  else add();
}

void GLWImageUploadWrapper::projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& photo) {
  ++imagesUploaded_;
  if (auto* listener = dynamic_cast<GLWImageUploadWrapperDelegate*>(delegate().get()))
    listener->uploadingImageOutOf(imagesUploaded_, imageCount_);
  // Progress is posted only while photos remain; the last answer leaves the message and the 0.9
  // step to finishUploadAsDone.
  if (imagesUploaded_ < imageCount_) {
    progressMessage_ = progressText();
    notifyOrderToHandleDelegate(progressMessage_);
    // With 1 of 4 done, share is 0.25 and progress is 0.1 + 0.8 × 0.25 = 0.3, carried at float
    // precision.
    const float share = static_cast<float>(imagesUploaded_) / static_cast<float>(imageCount_);
    post(kGLWOrderProcessingNotification, static_cast<double>(static_cast<float>(0.1 + 0.8 * share)));
  }
  // Marks the answered photo done by its layout id, within the current category.
  updateImage(photo.get(), 2);
  takeActionAfterUploadResponse();
}

void GLWImageUploadWrapper::projectImageUploadFailedWithError(const platform::Error& error) {
  logInfo(kLog, "order " + orderNumber() + ": a photo upload failed (" + error.localizedDescription() + ")");
  // The failed photo stays marked as being sent until uploadCompletedStep puts it back to waiting.
  ++failedCount_;
  takeActionAfterUploadResponse();
}

void GLWImageUploadWrapper::takeActionAfterUploadResponse() {
  // Counted in 64 bits so the sum and the difference cannot overflow. With imageCount_ 3 and
  // mediaItemCount 0, two answers start the next photo and the third ends the pass.
  const std::int64_t answered = static_cast<std::int64_t>(imagesUploaded_) + failedCount_;
  if (answered < static_cast<std::int64_t>(imageCount_) - static_cast<std::int64_t>(mediaItemCount)) startUpload();
  else uploadCompletedStep();
}

// Looks only in the first category named currentCatgName_ (the final break stops after it). With a
// photo, it sets the status of the first photo on each surface whose layout id equals the photo's;
// a photo without one matches nothing. With status 0 it also puts every photo marked as being sent
// back to waiting. Returns how many photos changed.
int GLWImageUploadWrapper::updateImage(const GLWUserPhotoImage* photo, int status) {
  int changed = 0;
  if (!serverProject_ || !serverProject_->surfaceCategories) return 0;
  for (const auto& category : *serverProject_->surfaceCategories) {
    if (!category || category->name.value_or("") != currentCatgName_ || !category->surfaces) continue;
    for (const auto& surface : *category->surfaces) {
      if (!surface || !surface->userPhotoImages) continue;
      for (const auto& p : *surface->userPhotoImages) {
        if (!p) continue;
        if (photo && photo->layoutId && p->layoutId == photo->layoutId) {
          p->uploadStatus = status;
          ++changed;
          break;
        }
        if (status == 0 && p->uploadStatus == 1) {
          p->uploadStatus = 0;
          ++changed;
        }
      }
    }
    break;
  }
  return changed;
}

void GLWImageUploadWrapper::uploadCompletedStep() {
  // Failed photos go back to waiting. The first failed pass gets one more pass; a second failed
  // pass fails the order and resets the counter, so a later retryOrder again gets its extra pass.
  if (failedCount_ >= 1) {
    failedCount_ = 0;
    updateImage(nullptr, 0);
    if (numberOfRetries_ > 0) {
      numberOfRetries_ = 0;
      handleOrderFailed();
      GLWTrackingHelper::operationFailed(kTrackOrderConfirmation, std::nullopt);
    } else {
      numberOfRetries_ = 1;
      startUpload();
    }
    return;
  }
  // With no failures, any photo still marked as being sent is put back to waiting and another pass
  // starts; only when none is left does the upload end.
  if (updateImage(nullptr, 0) > 0) {
    startUpload();
    return;
  }
  {
    std::lock_guard lock(taskLock_);
    taskList_.clear();
  }
  finishUploadAsDone();
}

void GLWImageUploadWrapper::finishUploadAsDone() {
  if (auto* listener = dynamic_cast<GLWImageUploadWrapperDelegate*>(delegate().get())) listener->uploadCompleted();
  // Set to the full count so retryOrder later goes straight to the order update instead of
  // uploading again.
  imagesUploaded_ = imageCount_;
  progressMessage_ = text("Finalizing order ....");
  post(kGLWOrderProcessingNotification, 0.9);
  notifyOrderToHandleDelegate(progressMessage_);
  updateOrder();
}

// ---- the update slot and the update ----

void GLWImageUploadWrapper::updateOrder() {
  calls.push_back("updateOrder");
  auto& controller = kit();
  // The kit controller lets one wrapper at a time run its update after upload; a wrapper that
  // finds the slot taken records startNeeded_ and waits to be called again through
  // notifyOtherProcessingAfterUploadCompletedStartNeededOrder.
  if (controller.isProcessingOrderAfterUploadCompleted()) {
    startNeeded_ = true;
    return;
  }
  controller.setIsProcessingOrderAfterUploadCompleted(true);
  startNeeded_ = false;
  if (serverOrder_) {
    // A payment-service order that is already paid is saved as PRECONFIRMED; the coupon code is
    // dropped before any update save.
    if (coinloCompleted_ && orderPlaceState_ == kGLWOrderPlaceStatePaymentService)
      serverOrder_->status = GLWOrderStatus::PRECONFIRMED;
    serverOrder_->couponCode.reset();
  }
  isCancellingCoinloOrder_ = false;
  // Routes this save's answer to the update branch of saveOrderSucceededWithData or
  // saveOrderFailedWithError.
  isUpdatingOrder_ = true;
  startSave(false);
}

void GLWImageUploadWrapper::notifyOtherProcessingAfterUploadCompletedStartNeededOrder() {
  calls.push_back("notifyOtherProcessingAfterUploadCompletedStartNeededOrder");
  auto& controller = kit();
  // Frees the slot, then has the next waiting wrapper, if the controller gives one, run its update
  // at once inside this call.
  controller.setIsProcessingOrderAfterUploadCompleted(false);
  if (auto next = controller.fetchImageUploadWrapperForOrderProcessingAfterUploadCompleted()) next->updateOrder();
}

void GLWImageUploadWrapper::startSave(bool isVoid) {
  // Without an account or an order no task is made, so no save answer follows.
  if (!auth_ || !serverOrder_) {
    logWarning(kLog, "order " + orderNumber() + ": no account or order, the save is not sent");
    return;
  }
  // The save sends a copy of the order as it stands now.
  auto task = std::make_shared<GLWSaveOrderTask>(auth_, std::make_shared<GLWOrder>(*serverOrder_), shared_from_this());
  task->setOrderPlaceState(orderPlaceState_);
  task->setCoinloOrderDic(coinloOrderDic_);
  // isVoid marks the save as the cancellation of a paid payment-service order.
  task->setIsCoinloOrderCancelled(isVoid);
  startTask(task);
}

void GLWImageUploadWrapper::saveOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order) {
  if (isUpdatingOrder_) {
    isUpdatingOrder_ = false;
    // Both totals are read before the order is replaced and compared as floats.
    const float before = serverOrder_ ? static_cast<float>(serverOrder_->total.doubleValue()) : 0.0f;
    const float after = order ? static_cast<float>(order->total.doubleValue()) : 0.0f;
    // The order string follows the saved order's signature, so a changed
    // total is the amount paid (a reply without one keeps the order's).
    if (order && order->signature && !order->signature->empty())
      setServerOrder(order);
    else if (order)
      serverOrder_ = order;
    if (before == after) {
      continueToProcessOrderAfterUpadtingOrder(true);
    } else {
      // The amount the payment will ask: the saved order's signed amount,
      // else its total to the cent (as a double: a float would round
      // 10.455 down where the signature rounds it up).
      char amount[64];
      std::snprintf(amount, sizeof amount, "%.2f", order ? order->total.doubleValue() : 0.0);
      // The signed total_fee when the signature has one, else the two-decimal total.
      const std::string asked = getCoinloValueWithKey("total_fee").value_or(amount);
      continueAlert_ = platform::AlertView::create(
          text("Indicator Information"),
          GLWFillFormat(text("Beacuse the discounts of order %@ changed or other reasons, the amount of order is %.2f"),
                        {orderNumber(), asked}),
          weak_from_this(), std::nullopt, {text("Continue to place order"), text("Cancel Order")});
      continueAlert_->show();
    }
    return;
  }
  auto self = shared_from_this();
  auto& controller = kit();
  auto screen = delegate();
  const bool onKitScreen = successScreen(screen) && !successScreen(screen)->isSDKBackground();
  // The cancellation save succeeded: the wrapper leaves the processing list and its
  // processing-order data is deleted at the service; on a foreground kit screen the error screen's
  // controls and spinner are reset before the widget closes.
  if (isCancellingCoinloOrder_) {
    isCancellingCoinloOrder_ = false;
    controller.removeProcessingImageUploadWrapper(self);
    deleteProcessingOrderAppData();
    if (onKitScreen) {
      if (auto* error = errorScreenOnTop()) {
        error->enableControls(true);
        GLWSpinner::stopActivityIndicatorOnSameThread(*error);
      }
      controller.closeWidget();
    }
    notifyOrderToHandleDelegate(text("Order already cancelled"));
    post(kGLWOrderCancelSucceededNotification);
    GLWWidgetController::postLocalNotification(
        GLWFillFormat(text("Order %@ cancelled successfully! Costs will be returned to your coinlo account!"),
                      {orderNumber()}),
        "");
    return;
  }
  // With neither flag set, this answer is the confirm's.
  confirmSucceeded(order);
}

void GLWImageUploadWrapper::confirmSucceeded(const std::shared_ptr<GLWOrder>& order) {
  auto self = shared_from_this();
  // Also reached from a read-back that finds the order confirmed; the save retry counter starts
  // fresh for any later confirm.
  numberOfSaveOrderRetries_ = 0;
  kit().removeProcessingImageUploadWrapper(self);
  deleteProcessingOrderAppData();
  notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
  if (auto* listener = dynamic_cast<GLWImageUploadWrapperDelegate*>(delegate().get())) listener->orderCompleted();
  notifyOrderToHandleDelegate(text("Succeed to submit order"));
  post(kGLWOrderCompletedNotification);
  GLWWidgetController::postLocalNotification(GLWFillFormat(text("Order %@ placed successfully!"), {orderNumber()}), "");
  trackConfirmed(order);
}

void GLWImageUploadWrapper::trackConfirmed(const std::shared_ptr<GLWOrder>& order) {
  const GLWTrackedOrder confirmed = GLWTrackingHelper::trackedOrderOf(order.get());
  // The purchase event uses the order the service returned, with a missing quantity or total
  // counted as 0; the track and revenue events use the wrapper's own order.
  GLWTrackingHelper::eventPurchaseOfProduct(productType, static_cast<std::int32_t>(confirmed.firstItemQuantity.value_or(0)),
                                            static_cast<float>(confirmed.total.value_or(0)));
  const GLWTrackedOrder ours = GLWTrackingHelper::trackedOrderOf(serverOrder_.get());
  GLWTrackingHelper::generateOrderTrackEvent(kTrackOrderConfirmation, productDescription, projectMrchId, productType,
                                             deliveryOption, ours, appName, globalWebsite,
                                             auth_ ? std::optional<std::string>(auth_->cobrand()) : std::nullopt);
  GLWTrackingHelper::trackAndIncrementRevenueWithServerOrder(ours, productDescription);
}

void GLWImageUploadWrapper::saveOrderFailedWithError(const platform::Error& error) {
  logInfo(kLog, "order " + orderNumber() + ": a save failed (" + error.domain + " " +
                    std::to_string(error.code) + ")");
  if (isUpdatingOrder_) {
    isUpdatingOrder_ = false;
    notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
    // A failed update of a paid payment-service order is cancelled (a save with isVoid) unless the
    // error is of the NSURLErrorDomain domain; otherwise the order fails.
    if (orderPlaceState_ == kGLWOrderPlaceStatePaymentService && coinloCompleted_ &&
        error.domain != "NSURLErrorDomain")
      cancelOrder();
    else
      handleOrderFailed();
    return;
  }
  // The cancellation save failed: the order is marked failed and the error screen's controls and
  // spinner are reset if shown.
  if (isCancellingCoinloOrder_) {
    isCancellingCoinloOrder_ = false;
    auto screen = delegate();
    if (successScreen(screen) && !successScreen(screen)->isSDKBackground()) {
      if (auto* errorScreen = errorScreenOnTop()) {
        errorScreen->enableControls(true);
        GLWSpinner::stopActivityIndicatorOnSameThread(*errorScreen);
      }
    }
    failed_ = true;
    notifyOrderToHandleDelegate(text("Order Failed"));
    post(kGLWOrderCancelFailedNotification);
    GLWWidgetController::postLocalNotification(GLWFillFormat(text("Order %@ cancelled unsuccessfully!"), {orderNumber()}),
                                               "");
    return;
  }
  // A failed confirm is sent once more; the second failure leads to the read-back below.
  if (numberOfSaveOrderRetries_ == 0) {
    numberOfSaveOrderRetries_ = 1;
    confirmOrder();
    return;
  }
  numberOfSaveOrderRetries_ = 0;
  // The confirm may have reached the service with only its answer lost (an
  // error page, a body cut short or too long, text that is not JSON): the
  // order is read back once, and only an order the service does not hold
  // as confirmed fails.
  if (auth_ && serverOrder_ && serverOrder_->orderId) {
    // Stored so readOrderAfterFailedConfirm knows a read-back is pending; the failure reported is
    // this confirm error, not the read's.
    lostConfirmError_ = error;
    startTask(std::make_shared<GLWReadOrderTask>(auth_, serverOrder_->orderId, shared_from_this()));
    return;
  }
  confirmFailed(error);
}

void GLWImageUploadWrapper::readOrderAfterFailedConfirm(const std::shared_ptr<GLWOrder>& order,
                                                        const platform::OptionalError& readError) {
  // An answer with no read-back pending is ignored.
  if (!lostConfirmError_) return;
  const platform::Error error = *lostConfirmError_;
  lostConfirmError_.reset();
  // Only the same order id with status CONFIRMED counts as a success; any other status, another id
  // or a failed read fails the order.
  if (order && serverOrder_ && order->orderId == serverOrder_->orderId && order->status == GLWOrderStatus::CONFIRMED) {
    logInfo(kLog, "order " + orderNumber() + ": the confirm's answer was lost, the service holds the order confirmed");
    confirmSucceeded(order);
    return;
  }
  const std::string why = readError ? readError->localizedDescription() : std::string();
  logInfo(kLog, "order " + orderNumber() + ": read back after a failed confirm, " +
                    (order ? "the service holds it as " + order->statusCode() : "the read failed (" + why + ")"));
  confirmFailed(error);
}

void GLWImageUploadWrapper::confirmFailed(const platform::Error& error) {
  // Frees the update slot and records the failure with the confirm's error before the order is
  // failed.
  notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
  GLWTrackingHelper::operationFailed(kTrackOrderConfirmation, error, std::nullopt, appName, globalWebsite,
                                     auth_ ? std::optional<std::string>(auth_->cobrand()) : std::nullopt);
  handleOrderFailed();
}

void GLWImageUploadWrapper::continueToProcessOrderAfterUpadtingOrder(bool askFirst) {
  // Cash on delivery and a paid payment-service order go straight to the confirm; a state that is
  // neither kind fails the order.
  if (orderPlaceState_ == kGLWOrderPlaceStateCashOnDelivery ||
      (orderPlaceState_ == kGLWOrderPlaceStatePaymentService && coinloCompleted_)) {
    confirmOrder();
    return;
  }
  if (orderPlaceState_ != kGLWOrderPlaceStatePaymentService) {
    logWarning(kLog, "order " + orderNumber() + ": no way of payment, the order fails");
    notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
    handleOrderFailed();
    return;
  }
  auto* screen = successScreen(delegate());
  // When no kit success screen is in the foreground the user is asked first; the continue alert
  // passes askFirst false, so it is never asked twice in a row.
  if (askFirst && (!screen || screen->isSDKBackground())) {
    payAlert_ = platform::AlertView::create(
        text("Indicator Information"), GLWFillFormat(text("Photos of order %@ processed, please pay"), {orderNumber()}),
        weak_from_this(), std::nullopt, {text("Pay Coinlo Order"), text("Cancel Order")});
    payAlert_->show();
    return;
  }
  enterOndixpaySDK();
}

// ---- payment ----

std::optional<std::string> GLWImageUploadWrapper::getCoinloValueWithKey(const std::string& key) const {
  for (const auto& element : coinloSignatureArr_) {
    const auto eq = element.find('=');
    // The key must be the whole text before '=': "sign" does not match `sign_type="RSA"`. The
    // first element with that key decides, and one whose value is unquoted gives nothing without
    // looking further.
    if (eq == std::string::npos || element.compare(0, eq, key) != 0 || eq != key.size()) continue;
    auto pair = quotedPair(element);
    if (!pair) return std::nullopt;
    return pair->second;
  }
  return std::nullopt;
}

// Builds the payment text in this fixed key order, each value taken from the signature or else the
// fallback, e.g. `partner="…"&out_trade_no="…"&…`, then the signed sign value and sign_type "RSA".
std::string GLWImageUploadWrapper::getOrderInfo() const {
  static const std::pair<const char*, const char*> kPairs[] = {
      {"partner", ""},       {"out_trade_no", ""},
      {"subject", ""},       {"body", ""},
      {"total_fee", ""},     {"notify_url", ""},
      {"service", "mobile.securitypay.pay"},
      {"_input_charset", "utf-8"},
      {"payment_type", "1"}, {"seller_id", ""},
      {"it_b_pay", "1d"},
  };
  std::string out;
  for (const auto& [key, fallback] : kPairs) {
    if (!out.empty()) out += "&";
    out += std::string(key) + "=\"" + getCoinloValueWithKey(key).value_or(fallback) + "\"";
  }
  out += "&sign=\"" + getCoinloValueWithKey("sign").value_or("") + "\"";
  out += "&sign_type=\"RSA\"";
  return out;
}

void GLWImageUploadWrapper::enterOndixpaySDK() {
  if (auto* screen = successScreen(delegate()); screen && !screen->isSDKBackground()) {
    if (auto* nav = screen->navigationController(); nav && nav->topViewController() == screen) {
      // Off the stack nothing else keeps the screen: the order keeps it
      // until the payment's answer puts it back.
      heldSuccessScreen_ = delegate();
      nav->popViewControllerAnimated(false);
    }
  }
  // Stays true until handlePaymentResult takes the answer.
  coinloProcessing_ = true;
  // The URL scheme comes from the kit's user data under "urlType"; empty text when absent.
  const std::string scheme = kit().userData().count("urlType") ? kit().userData().at("urlType").stringValue() : "";
  platform::PaymentClient::defaultService().pay(getOrderInfo(), scheme, [weak = weak_from_this()](const Value& result) {
    // The callback holds only a weak pointer, so an answer for a wrapper that is gone is dropped.
    if (auto self = weak.lock()) self->handlePaymentResult(result);
  });
}

void GLWImageUploadWrapper::bringSuccessScreenBack() {
  auto screen = std::dynamic_pointer_cast<GLWOrderSuccessViewController>(delegate());
  const auto& nav = kit().navigationController();
  // Pushed back only when it is a foreground kit screen not already on top; the hold is dropped in
  // every case.
  if (screen && !screen->isSDKBackground() && nav && nav->topViewController() != screen.get())
    nav->pushViewController(screen, false);
  heldSuccessScreen_.reset();
}

void GLWImageUploadWrapper::handlePaymentResult(const Value& result) {
  // An answer off the main thread is re-posted to the main loop with the same result and handled
  // there.
  if (!platform::isMainThread()) {
    platform::MainLoop::shared().post(
        platform::bindWeak(weak_from_this(), &GLWImageUploadWrapper::handlePaymentResult, result));
    return;
  }
  if (result.isNull()) return;
  std::optional<Dict> pairs;
  // Only status "9000" with a result that verifies and names this order counts as paid; any other
  // answer fails the order.
  if (result["resultStatus"].stringValue() == "9000") {
    std::string why;
    pairs = GLWVerifyPaymentResult(result["result"].stringValue(), &why);
    // A result signed for another order or amount is no payment of this one.
    if (pairs && !GLWPaymentResultNamesOrder(*pairs, *this, &why)) pairs.reset();
    if (!pairs)
      logWarning(kLog, "order " + orderNumber() + ": the payment result does not verify (" + why +
                           "), the payment failed");
  }
  bringSuccessScreenBack();
  coinloProcessing_ = false;
  if (pairs) {
    // The verified pairs are stored so the confirm save carries them.
    setCoinloOrderDic(std::move(*pairs));
    coinloCompleted_ = true;
    confirmOrder();
    return;
  }
  notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
  handleOrderFailed();
}

// ---- confirm, cancel, failure, retry ----

void GLWImageUploadWrapper::confirmOrder() {
  calls.push_back("confirmOrder");
  // The payment's answer has put the success screen back where it could.
  heldSuccessScreen_.reset();
  if (serverOrder_) {
    serverOrder_->couponCode.reset();
    serverOrder_->status = GLWOrderStatus::CONFIRMED;
  }
  isCancellingCoinloOrder_ = false;
  // Clearing both flags routes the save's answer to the confirm branch.
  isUpdatingOrder_ = false;
  startSave(false);
}

void GLWImageUploadWrapper::cancelOrder() {
  calls.push_back("cancelOrder");
  progressMessage_ = text("Order cancelling");
  notifyOrderToHandleDelegate(progressMessage_);
  auto screen = delegate();
  const bool onKitScreen = successScreen(screen) && !successScreen(screen)->isSDKBackground();
  // A paid payment-service order needs a cancellation save, whose answer arrives in the cancelling
  // branches of the save callbacks; the error screen is locked with a spinner meanwhile. Any other
  // order is cancelled at once, locally.
  if (orderPlaceState_ == kGLWOrderPlaceStatePaymentService && coinloCompleted_) {
    post(kGLWOrderCancellingNotification);
    isCancellingCoinloOrder_ = true;
    isUpdatingOrder_ = false;
    if (onKitScreen) {
      if (auto* error = errorScreenOnTop()) {
        error->enableControls(false);
        GLWSpinner::startActivityIndicator(*error);
      }
    }
    startSave(true);
    return;
  }
  kit().removeProcessingImageUploadWrapper(shared_from_this());
  deleteProcessingOrderAppData();
  if (onKitScreen) kit().closeWidget();
  notifyOrderToHandleDelegate(text("Order already cancelled"));
  post(kGLWOrderCancelSucceededNotification);
  GLWWidgetController::postLocalNotification(GLWFillFormat(text("Order %@ cancelled successfully!"), {orderNumber()}),
                                             "");
}

void GLWImageUploadWrapper::handleOrderFailed() {
  calls.push_back("handleOrderFailed");
  auto screen = delegate();
  if (auto* listener = dynamic_cast<GLWImageUploadWrapperDelegate*>(screen.get())) listener->orderFailed(*this);
  failed_ = true;
  notifyOrderToHandleDelegate(text("Order Failed"));
  post(kGLWOrderFailedNotification);
  auto* success = successScreen(screen);
  // The try-again alert shows whenever the delegate is not a success screen in the foreground.
  if ((isFromSDK && !screen) || !success || success->isSDKBackground()) {
    failureAlert_ = platform::AlertView::create(
        text("Indicator Information"), GLWFillFormat(text("Order %@ failed, try again?"), {orderNumber()}),
        weak_from_this(), std::nullopt, {text("Try again"), text("Cancel Order")});
    failureAlert_->show();
  }
  GLWWidgetController::postLocalNotification(GLWFillFormat(text("Order %@ placed unsuccessfully!"), {orderNumber()}),
                                             "");
  heldSuccessScreen_.reset();
}

void GLWImageUploadWrapper::retryOrder() {
  calls.push_back("retryOrder");
  failed_ = false;
  // A paid order never uploads again; it goes straight to the update and confirm.
  const bool paid = orderPlaceState_ == kGLWOrderPlaceStatePaymentService && coinloCompleted_;
  if (imagesUploaded_ != imageCount_ && !paid) {
    startUpload();
    return;
  }
  finishUploadAsDone();
}

void GLWImageUploadWrapper::deleteProcessingOrderAppData() {
  // Needs an account, an order and its id; otherwise nothing is deleted.
  if (!auth_ || !serverOrder_ || !serverOrder_->orderId) return;
  startTask(std::make_shared<GLWDeleteProcessingOrderTask>(auth_, *serverOrder_->orderId, segmentedNumber,
                                                           shared_from_this()));
}

// ---- callbacks by name ----

bool GLWImageUploadWrapper::respondsTo(std::string_view s) const {
  // The delete-processing-order names are accepted, but the perform methods take no step for them.
  return s == kGLWProjectImageUploadSucceeded || s == kGLWProjectImageUploadFailed || s == kGLWSaveOrderSucceeded ||
         s == kGLWSaveOrderFailed || s == kGLWDeleteProcessingOrderSucceeded || s == kGLWDeleteProcessingOrderFailed ||
         s == kGLWReadOrderSucceeded || s == kGLWReadOrderFailed;
}

void GLWImageUploadWrapper::performWithObject(std::string_view s, const Value& object) {
  // The value carries the uploaded photo, or the order that was saved or read.
  if (s == kGLWProjectImageUploadSucceeded) projectImageUploadSucceededWithData(object.object<GLWUserPhotoImage>());
  else if (s == kGLWSaveOrderSucceeded) saveOrderSucceededWithData(object.object<GLWOrder>());
  else if (s == kGLWReadOrderSucceeded) readOrderAfterFailedConfirm(object.object<GLWOrder>(), std::nullopt);
}

void GLWImageUploadWrapper::performWithError(std::string_view s, const platform::Error& error) {
  if (s == kGLWProjectImageUploadFailed) projectImageUploadFailedWithError(error);
  else if (s == kGLWSaveOrderFailed) saveOrderFailedWithError(error);
  else if (s == kGLWReadOrderFailed) readOrderAfterFailedConfirm(nullptr, error);
}

void GLWImageUploadWrapper::alertViewClickedButtonAtIndex(platform::AlertView& alert, long index) {
  // Each alert's pointer is reset before its choice runs; button 0 is the first button: pay,
  // continue, or try again.
  if (payAlert_.get() == &alert) {
    payAlert_.reset();
    if (index == 0) {
      enterOndixpaySDK();
    } else {
      notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
      cancelOrder();
    }
  } else if (continueAlert_.get() == &alert) {
    continueAlert_.reset();
    if (index == 0) {
      continueToProcessOrderAfterUpadtingOrder(false);
    } else {
      notifyOtherProcessingAfterUploadCompletedStartNeededOrder();
      cancelOrder();
    }
  } else if (failureAlert_.get() == &alert) {
    failureAlert_.reset();
    if (index == 0) retryOrder();
    else cancelOrder();
  }
}
