// The checkout's last step: PLACE ORDER, the processing record, the hand-off
// of the order to its upload wrapper under the success screen, the cover
// picture, closing the kit, and the way of payment with its two rules.
#include <cstdio>

#include "platform/core/log.h"
#include "platform/image/codec.h"
#include "platform/image/graphics_context.h"
#include "platform/image/image.h"
#include "platform/image/named_images.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/screens/GLWOrderSuccessViewController.h"
#include "print/screens/GLWOrderSummaryParts.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using glw_checkout::kLog;
using glw_checkout::tx;

namespace {

// Tracker event sent by reportOrderReviewed; the tests check for it by this same name.
constexpr const char* kOrderReviewed = "OrderReviewed";

// The way of payment and what it becomes downstream.
constexpr std::int32_t kPayOnline = 0;
// paymentOption_ holds one of these two values; processingKindOf treats every value other than
// kPayOnDelivery as online.
constexpr std::int32_t kPayOnDelivery = 1;

// Maps the way of payment to the place state used both in the processing record's dict and in the
// upload wrapper, so both always agree. The placing tests expect kind 1 for cash on delivery and 2
// for online.
std::int32_t processingKindOf(std::int32_t paymentOption) {
  return paymentOption == kPayOnDelivery ? kGLWOrderPlaceStateCashOnDelivery : kGLWOrderPlaceStatePaymentService;
}

// Gives 0 both for a null order and for a total that is not a number, so callers that must tell
// "free" from "unknown" check isNumber() first, as applyPaymentRules does. The double is narrowed
// to float.
float totalOf(const GLWOrder* order) {
  if (!order || !order->total.isNumber()) return 0;
  return static_cast<float>(order->total.doubleValue());
}

// Sent on the guest route and after the save task starts; never sent when the address is missing.
void reportOrderReviewed() { GLWTrackingHelper::generateOrderTrackEvent(kOrderReviewed); }

}  // namespace

// Hears the processing-order save (its segment count first) and the
// payment sheet for the screen while it lives.
class GLWOrderSummaryPlacingListener : public GLWTaskDelegate, public platform::ActionSheetDelegate {
 public:
  // Holds the screen weakly: a save reply or sheet tap that arrives after the screen has gone does
  // nothing.
  explicit GLWOrderSummaryPlacingListener(std::weak_ptr<GLWOrderSummaryViewController> screen)
      : screen_(std::move(screen)) {}

  bool respondsTo(std::string_view s) const override {
    // The task sends the segment count through performWithIntegers before the save's own reply, so
    // setSegmentedNumber runs before startImageUpload reads segmentedNumber_.
    return s == kGLWSaveProcessingOrderSucceeded || s == kGLWSaveProcessingOrderFailed || s == kGLWSetSegmentedNumber;
  }
  // Only the success selector is forwarded here; any other selector is ignored, even one that
  // respondsTo accepts.
  void performWithObject(std::string_view s, const platform::Value& object) override {
    if (auto screen = screen_.lock(); screen && s == kGLWSaveProcessingOrderSucceeded)
      screen->saveProcessingOrderSucceededWithData(object);
  }
  void performWithError(std::string_view s, const platform::Error& error) override {
    if (auto screen = screen_.lock(); screen && s == kGLWSaveProcessingOrderFailed)
      screen->saveProcessingOrderFailedWithError(error);
  }
  // Only the first integer is used, narrowed to int32. The screen keeps it so the wrapper can
  // later delete every segment of the record.
  void performWithIntegers(std::string_view s, std::int64_t count, std::int64_t, std::int64_t) override {
    if (auto screen = screen_.lock(); screen && s == kGLWSetSegmentedNumber)
      screen->setSegmentedNumber(static_cast<std::int32_t>(count));
  }

  // Compared by identity, so only the screen's current payOptionSheet is acted on; a sheet that
  // payOptionSheet no longer points to is ignored.
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, long index) override {
    auto screen = screen_.lock();
    if (screen && &sheet == screen->payOptionSheet.get()) screen->payOptionSheetClickedButtonAtIndex(index);
  }

 private:
  std::weak_ptr<GLWOrderSummaryViewController> screen_;
};

// Made on first use and kept by the screen. The save task gets a shared pointer, but the action
// sheet only gets a weak one, so this member is what keeps the listener alive for the sheet.
std::shared_ptr<GLWOrderSummaryPlacingListener> GLWOrderSummaryViewController::placingListener() {
  if (!placingListener_) placingListener_ = std::make_shared<GLWOrderSummaryPlacingListener>(self());
  return placingListener_;
}

// --- placing the order ---

void GLWOrderSummaryViewController::placeOrder() {
  auto& controller = GLWWidgetController::sharedController();
  // Without an address only the hint shows: no tracking event, no record saved, and nothing is
  // pushed.
  if (!controller.orderAddress()) {
    GLWUIUtils::showModalAlertWithTitle(tx("Hint"), tx("Please fill in your address"), tx("OK"), std::nullopt,
                                        std::weak_ptr<platform::AlertViewDelegate>());
    return;
  }
  // A guest who is not logged in (state other than 1) goes to the guest e-mail step instead; no
  // processing record is saved and no wrapper is made.
  if (controller.isGuestCheckoutEnabled(false) && GLWAuthUtils::currentLoggedInState() != 1) {
    showGuestEmailTextDialog();
    reportOrderReviewed();
    return;
  }
  // Set before getCurrentOrderDict so the record carries the chosen shipping code. The tests see
  // "UFC" when there are no shipping options.
  if (const auto& order = controller.serverOrder()) order->shippingOption = shippingCode();
  GLWContactUtils::writeRecentAddressToCache(*controller.orderAddress());
  // The record's kind follows the current way of payment; the reply comes back through the placing
  // listener.
  auto task = std::make_shared<GLWSaveProcessingOrderTask>(
      controller.auth(), controller.getCurrentOrderDict(processingKindOf(paymentOption_)), placingListener());
  // Controls stay off and the spinner stays up until the save answers; the success and failure
  // handlers both turn them back on.
  enableControls(false);
  GLWSpinner::startActivityIndicator(*this);
  task->start();
  reportOrderReviewed();
}

void GLWOrderSummaryViewController::saveProcessingOrderSucceededWithData(const platform::Value&) {
  enableControls(true);
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  startImageUpload();
}

// Handled the same as a success, so a refused save never blocks the order; only the record is
// missing.
void GLWOrderSummaryViewController::saveProcessingOrderFailedWithError(const platform::Error& error) {
  // The order goes on: the record only lets an unfinished order be offered again.
  platform::logWarning(kLog, "checkout: the processing record was not saved (" + error.domain + " " +
                                 std::to_string(error.code) + "), the order goes on");
  enableControls(true);
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  startImageUpload();
}

// The success screen is pushed first so it already exists when it becomes the wrapper's delegate.
// Without a project the image count is 0.
void GLWOrderSummaryViewController::startImageUpload() {
  auto& controller = GLWWidgetController::sharedController();
  auto success = std::make_shared<GLWOrderSuccessViewController>();
  if (const auto& nav = controller.navigationController()) nav->pushViewController(success, true);

  const auto& project = controller.project();
  const auto& spec = controller.projectSpec();
  std::shared_ptr<GLWProjectSpecSurfaceCategory> surface;
  // Only the first surface category is used; an empty or absent list leaves surface null, and the
  // order is failed below.
  if (spec && spec->surfaceCategories && !spec->surfaceCategories->empty())
    surface = spec->surfaceCategories->front();
  auto wrapper = std::make_shared<GLWImageUploadWrapper>(controller.auth(), project ? project->getImageCount() : 0,
                                                         controller.serverProject(), controller.serverOrder(),
                                                         surface);
  // In this order; the names go to the log (values may be personal).
  std::string configured;
  // Collects the setter names in the order they are called, for one log line. The tests match that
  // exact sequence, so adding or reordering a setter changes the expected text.
  auto note = [&configured](const char* setter) {
    if (!configured.empty()) configured += ", ";
    configured += setter;
  };
  wrapper->setOrderPlaceState(processingKindOf(paymentOption_));
  note("setOrderPlaceState:");
  wrapper->setDelegate(success);
  note("setDelegate:");
  wrapper->appName = controller.appName();
  note("setAppName:");
  wrapper->globalWebsite = controller.globalWebsite();
  note("setGlobalWebsite:");
  wrapper->mediaItemCount = project ? project->getMediaItemCount() : 0;
  note("setMediaItemCount:");
  wrapper->productDescription = project ? project->productDescription().value_or("") : "";
  note("setProductDescription:");
  // -1 stands for "no project" in both the merchant id and the product type.
  wrapper->projectMrchId = project ? project->getMrchId() : -1;
  note("setProjectMrchId:");
  wrapper->productType = project ? project->productType() : -1;
  note("setProductType:");
  wrapper->deliveryOption = project ? project->deliveryOption().value_or("") : "";
  note("setDeliveryOption:");
  // The save's segment count, so the record's later delete removes every segment.
  wrapper->segmentedNumber = segmentedNumber_;
  note("setSegmentedNumber:");
  wrapper->isFromSDK = true;
  note("setIsFromSDK:");
  platform::logDebug(kLog, "order " + wrapper->orderNumber() + ": upload wrapper configured: " + configured);

  // Registered with the controller before it is started or failed, so the controller holds the
  // wrapper in both branches; the tests find it as the last entry.
  controller.addProcessingImageUploadWrapper(wrapper);
  if (!surface) {
    // No surface to size the photos for: the order stops on its error
    // screen (retry, cancel) rather than uploading photos of no known size.
    platform::logWarning(kLog, "order " + wrapper->orderNumber() +
                                   ": the detail sheet lists no surface category, the order fails");
    wrapper->handleOrderFailed();
    return;
  }
  wrapper->startUpload();
}

// --- cancelling ---

void GLWOrderSummaryViewController::cancelOrder() {
  // Cleared before the kit closes. closeWidget drops the navigation controller and the project, as
  // the tests check.
  isFromQuantityUpdate_ = false;
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  GLWWidgetController::sharedController().closeWidget();
  if (couponCodeText) couponCodeText->resignFirstResponder();
  restoreCouponInfoView();
}

// --- the cover ---

std::optional<platform::Bytes> GLWOrderSummaryViewController::sizeImageData(const platform::Bytes& data) const {
  // Decodes at scale 1, then draws the picture stretched (aspect ratio not kept) into
  // m_.coverWidth × m_.coverHeight and re-encodes it as JPEG at quality 1.0. For example, a
  // 300×100 picture becomes 70×82 on the 375-point phone. Returns nullopt if the picture does not
  // decode or the draw yields no image.
  platform::OptionalError error;
  auto image = platform::Image::imageWithData(data, 1, &error);
  if (!image) return std::nullopt;
  const platform::Size size{m_.coverWidth, m_.coverHeight};
  platform::beginImageContext(size);
  if (auto context = platform::currentContext()) context->drawImage(*image, platform::Rect::make(0, 0, size.width, size.height));
  auto drawn = platform::imageFromCurrentImageContext();
  platform::endImageContext();
  if (!drawn) return std::nullopt;
  return platform::imageJPEGRepresentation(*drawn, 1.0);
}

void GLWOrderSummaryViewController::setCoverImage() {
  // With no cover view nothing is set. Without image data the default picture is used silently;
  // undecodable data logs a warning first.
  if (!coverImageView) return;
  const auto& data = GLWWidgetController::sharedController().getImageData();
  if (data) {
    if (auto sized = sizeImageData(*data)) {
      if (auto image = platform::Image::imageWithData(*sized)) {
        coverImageView->setImage(image);
        return;
      }
    }
    platform::logWarning(kLog, "checkout: the product picture does not decode, the cover keeps its default");
  }
  coverImageView->setImage(platform::imageNamed("plimboPicture.png"));
}

// --- the way of payment ---

void GLWOrderSummaryViewController::payMethodButtonClicked() {
  // The sheet opens only when cash on delivery is allowed and the total is above 0; a zero or
  // missing total makes the tap do nothing.
  if (!isCodSupported_ || totalOf(GLWWidgetController::sharedController().serverOrder().get()) <= 0) return;
  if (couponCodeText) couponCodeText->resignFirstResponder();
  restoreCouponInfoView();
  // The other buttons are in the order that payOptionSheetClickedButtonAtIndex maps: 0 is online,
  // 1 is cash on delivery.
  payOptionSheet = platform::ActionSheet::create(tx("Choose Way of Payment"),
                                                 std::weak_ptr<platform::ActionSheetDelegate>(placingListener()),
                                                 tx("Cancel"), std::nullopt, {tx("Coinlo"), tx("Cash on Delivery")});
  payOptionSheet->showInView(*view());
}

void GLWOrderSummaryViewController::payOptionSheetClickedButtonAtIndex(long index) {
  // Checked again because the address may have changed while the sheet was open. Any index other
  // than 0 or 1, such as Cancel, keeps the current choice.
  if (!isCodSupported_) return;
  if (index == 0) coinloSheetButtonClicked();
  if (index == 1) codSheetButtonClicked();
}

void GLWOrderSummaryViewController::coinloSheetButtonClicked() {
  if (payMethodLabel) payMethodLabel->setText(tx("Coinlo"));
  paymentOption_ = kPayOnline;
}

void GLWOrderSummaryViewController::codSheetButtonClicked() {
  if (payMethodLabel) payMethodLabel->setText(tx("Cash on Delivery"));
  paymentOption_ = kPayOnDelivery;
}

// The rules run in order. First the label is set from the current choice. Next, an address without
// cash on delivery forces online and hides the arrow. Last, a numeric total of exactly 0 forces
// cash on delivery and hides the arrow, overriding the second rule. For example, a free order at
// an address without cash on delivery ends as cash on delivery.
void GLWOrderSummaryViewController::applyPaymentRules(const GLWOrder& order) {
  if (payMethodLabel) payMethodLabel->setText(tx(paymentOption_ == kPayOnDelivery ? "Cash on Delivery" : "Coinlo"));
  judgeIsCodSupported(GLWWidgetController::sharedController().orderAddress().get());
  if (isCodSupported_) {
    payMethodArrowImageView->setHidden(false);
  } else {
    payMethodArrowImageView->setHidden(true);
    coinloSheetButtonClicked();
  }
  // A missing total is not a free order.
  if (order.total.isNumber() && totalOf(&order) == 0) {
    payMethodArrowImageView->setHidden(true);
    codSheetButtonClicked();
  }
}
