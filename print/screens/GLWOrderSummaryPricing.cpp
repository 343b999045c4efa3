// The checkout's priced order: the quantity picker, the order update through
// the order wrapper (the saved order's quantity, an order for the saved
// project, or both from scratch), its replies and errors with the one silent
// retry, and the rows the priced order fills in. Also the listener that
// brings the checkout's task and wrapper replies back to the screen.
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/string_picker_sheet.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/recipients/GLWAddressBookTasks.h"
#include "print/screens/GLWOrderSummaryParts.h"
#include "print/screens/GLWOrderSummaryUtils.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using glw_checkout::bottomOf;
using glw_checkout::setY;
using glw_checkout::tx;
using glw_checkout::txWith;
using platform::Value;

namespace {

// The picker offers the rows "1" through this count, and a picked index i becomes quantity i + 1:
// index 0 is quantity 1 and index 999 is quantity 1000.
constexpr std::int32_t kMaxQuantity = 1000;
// An error whose code equals this value makes handleError drop the retail store and its cache and
// cancel the order, with no silent retry.
constexpr std::int64_t kInvalidStoreId = 43;
// Matched as a substring of the error's "errorDescription". On a first failure it drops only the
// saved order, so the retry asks for a new order for the saved project.
constexpr const char* kProjectMismatch =
    "Bad data from client, project_id passed does not matched with created project.";
// Matched the same way. On a first failure it drops both the saved order and the saved project, so
// the retry builds both from scratch.
constexpr const char* kNoCart = "cannot be updated because it's already in NOCART state";

// Turned on when an order update starts and off when a reply or the final error arrives.
void showNetworkActivity(bool visible) { platform::Application::shared().setNetworkActivityIndicatorVisible(visible); }

// An amount of the reply as a currency text; "--" (and a log line) for one
// that is missing, not a number or negative.
std::string amountText(const Value& amount, const char* what) {
  // The sign test is not met by NaN, so isfinite catches NaN as well as infinity. A tax of -1, a
  // NaN total or a shipping field that is not a number each show "--".
  if (!amount.isNumber() || amount.doubleValue() < 0 || !std::isfinite(amount.doubleValue())) {
    platform::logWarning(glw_checkout::kLog, std::string("checkout: the order's ") + what +
                                                 " is missing or not a usable amount");
    return "--";
  }
  return GLWUIUtils::localizeCurrency(static_cast<float>(amount.doubleValue()));
}

// Whether every product line item carries a usable price.
bool productPricesUsable(const GLWOrder& order) {
  // Null items and items of other types are skipped. One ITEM_PRICE item with a bad price makes
  // the whole product price show "--", and an order with no line items counts as usable.
  for (const auto& item : order.lineItems)
    if (item && item->type == GLWOrderLineItemType::ITEM_PRICE &&
        (!item->itemPrice.isNumber() || item->itemPrice.doubleValue() < 0 ||
         !std::isfinite(item->itemPrice.doubleValue())))
      return false;
  return true;
}

std::string errorDescriptionOf(const platform::Error& error) {
  // The result is empty when the key is missing or not text, and then neither substring check in
  // handleError matches.
  const Value* d = error.userInfo.find("errorDescription");
  return d && d->isText() ? d->text() : "";
}

}  // namespace

// --- the listener ---

bool GLWOrderSummaryFillListener::respondsTo(std::string_view s) const {
  // Of these names, the succeeded ones arrive through performWithObject and the failed ones
  // through performWithError.
  return s == kGLWSaveAddressBookSucceeded || s == kGLWSaveAddressBookFailed || s == kGLWSaveOrderSucceeded ||
         s == kGLWSaveOrderFailed || s == kGLWGrantPromotionsSucceeded || s == kGLWGrantPromotionsFailed;
}

void GLWOrderSummaryFillListener::performWithObject(std::string_view s, const Value& object) {
  // The listener holds the screen weakly, so replies that arrive after the screen is gone are
  // dropped.
  auto screen = screen_.lock();
  if (!screen) return;
  // Used when a success reply carries no object of the expected type, so the screen's failure path
  // runs instead of its success path.
  const platform::Error unusable(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply);
  if (s == kGLWSaveAddressBookSucceeded) {
    if (auto contact = object.object<GLWAddressBook>()) return screen->saveAddressBookSuccededWithData(contact);
    return screen->saveAddressBookFailedWithError(unusable);
  }
  if (s == kGLWSaveOrderSucceeded) {
    if (auto order = object.object<GLWOrder>()) return screen->saveOrderSucceededWithData(order);
    return screen->saveOrderFailedWithError(unusable);
  }
  // The promotion reply is passed on unchecked, and any other name does nothing here.
  if (s == kGLWGrantPromotionsSucceeded) return screen->grantPromotionsSucceededWithData(object);
}

void GLWOrderSummaryFillListener::performWithError(std::string_view s, const platform::Error& error) {
  auto screen = screen_.lock();
  if (!screen) return;
  // Each name is compared in turn, and a name outside the three failures does nothing.
  if (s == kGLWSaveAddressBookFailed) screen->saveAddressBookFailedWithError(error);
  if (s == kGLWSaveOrderFailed) screen->saveOrderFailedWithError(error);
  if (s == kGLWGrantPromotionsFailed) screen->grantPromotionsFailedWithError(error);
}

// A login failure of the order wrapper takes the same path as a failed retrieval, so it also gets
// handleError's one silent retry.
void GLWOrderSummaryFillListener::orderWrapperLoginFailedWithError(const platform::Error& error) {
  if (auto screen = screen_.lock()) screen->orderRetrievalFailedWithError(error);
}

void GLWOrderSummaryFillListener::uploadFailed(const platform::OptionalError& error) {
  // An upload failure that carries no error still reaches the error path, with the
  // unexpected-reply error in its place.
  if (auto screen = screen_.lock())
    screen->orderRetrievalFailedWithError(error ? *error
                                                : platform::Error(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply));
}

void GLWOrderSummaryFillListener::orderPlaced(const std::shared_ptr<GLWOrder>& order) {
  if (auto screen = screen_.lock()) screen->orderPlaced(order);
}

void GLWOrderSummaryFillListener::orderRetrieved(const std::shared_ptr<GLWOrder>& order) {
  if (auto screen = screen_.lock()) screen->orderRetrieved(order);
}

void GLWOrderSummaryFillListener::orderRetrievalFailedWithError(const platform::Error& error) {
  if (auto screen = screen_.lock()) screen->orderRetrievalFailedWithError(error);
}

void GLWOrderSummaryFillListener::contactCollectionSuccessful(const std::optional<GLWPeopleList>& list) {
  if (auto screen = screen_.lock()) screen->contactCollectionSuccessful(list);
}

void GLWOrderSummaryFillListener::contactCollectionFailed(const platform::Error& error) {
  if (auto screen = screen_.lock()) screen->contactCollectionFailed(error);
}

std::shared_ptr<GLWOrderSummaryFillListener> GLWOrderSummaryViewController::fillListener() {
  // The listener is created once and kept, so every wrapper call in updateOrderWithQuantity shares
  // it. It holds self only weakly, so this field does not keep the screen alive through it.
  if (!fillListener_) fillListener_ = std::make_shared<GLWOrderSummaryFillListener>(self());
  return fillListener_;
}

Value GLWOrderSummaryViewController::errorValue(const platform::Error& error) {
  // Wraps the error in a shared object so it can travel through the UI queue as a Value.
  return Value::object(std::make_shared<platform::Error>(error));
}

// --- quantity ---

void GLWOrderSummaryViewController::photoValueButtonClicked() {
  // The keyboard and the coupon editor are closed before the sheet opens.
  couponCodeText->resignFirstResponder();
  restoreCouponInfoView();
  std::vector<std::string> rows;
  rows.reserve(kMaxQuantity);
  for (int i = 1; i <= kMaxQuantity; ++i) rows.push_back(std::to_string(i));
  std::weak_ptr<GLWOrderSummaryViewController> weak = self();
  // The starting row is the current quantity minus one, which follows the index-to-quantity rule.
  platform::StringPickerSheet::showPickerWithTitle(
      tx("Select Quantity"), std::move(rows), GLWWidgetController::sharedController().quantity() - 1,
      [weak](platform::StringPickerSheet&, long index, const std::optional<std::string>&) {
        auto screen = weak.lock();
        // A negative index leaves the order untouched.
        if (!screen || index < 0) return;
        screen->setIsFromQuantityUpdate(true);
        screen->updateOrderWithQuantity(static_cast<std::int32_t>(index + 1));
      },
      nullptr, photoValueButton);
}

std::string GLWOrderSummaryViewController::shippingCode() {
  // The first option's code is used. With no options, a null first option or an empty code, the
  // fallback code is returned.
  const auto options = GLWShippingOptionUtils::getShippingOptionsArray();
  if (!options.empty() && options.front() && options.front()->shippingCode && !options.front()->shippingCode->empty())
    return *options.front()->shippingCode;
  return "UFC";
}

void GLWOrderSummaryViewController::updateOrderWithQuantity(std::int32_t quantity) {
  auto& controller = GLWWidgetController::sharedController();
  // The quantity is set on the shared controller before the wrapper is built, so the wrapper and
  // the later price rows read the new value.
  controller.setQuantity(quantity);
  showNetworkActivity(true);
  GLWSpinner::startActivityIndicator(*this);
  // Controls stay disabled until orderRetrieved runs or handleError gives up.
  enableControls(false);
  const bool signedIn = GLWAuthUtils::currentLoggedInState() == 1;
  auto wrapper = GLWOrderWrapper::create(controller.project(), controller.quantity(), fillListener(), !signedIn);
  const std::string code = shippingCode();
  wrapper->shippingOption = code;
  // The path depends on what the controller holds. A saved order only gets its quantity, shipping
  // code and address updated. A saved project gets a new order. With neither, the project is
  // uploaded and ordered in the background. handleError clears these fields so that its retry
  // takes a later path.
  if (const auto& order = controller.serverOrder()) {
    order->shippingOption = code;
    if (const auto& address = controller.orderAddress()) order->shippingAddress = GLWOrderAddress::withAddressBook(*address);
    wrapper->updateQuantity(quantity, order, 0, fillListener());
  } else if (const auto& project = controller.serverProject()) {
    wrapper->createOrderForProject(project, fillListener());
  } else {
    wrapper->processOrderWithUploadInBackground();
  }
}

void GLWOrderSummaryViewController::orderRetrieved(const std::shared_ptr<GLWOrder>& order) {
  showNetworkActivity(false);
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
  // The order reaches orderUpdated through the UI queue, not directly. With no queue the rows are
  // not filled in.
  if (uiQueue_) uiQueue_->enqueueWithSelector("orderUpdated:", Value::object(order));
}

void GLWOrderSummaryViewController::orderRetrievalFailedWithError(const platform::Error& error) {
  // handleError runs from the UI queue, on the same route as a successful reply.
  if (uiQueue_) uiQueue_->enqueueWithSelector("handleError:", errorValue(error));
}

void GLWOrderSummaryViewController::handleError(const platform::Error& error) {
  auto& controller = GLWWidgetController::sharedController();
  // This check comes before the retry, so this error code never retries.
  if (error.code == kInvalidStoreId) {
    controller.setRetailStore(nullptr);
    controller.clearStoreCache();
    cancelOrder();
    return;
  }
  // failureCount_ allows one silent retry. The first failure resets the dummy account id, may
  // clear saved state by the error text, and repeats the update with the same quantity while the
  // spinner keeps running. A second failure shows the alert.
  if (failureCount_ == 0) {
    failureCount_ = 1;
    GLWDummyAccountUtilities::resetDummyAccountUUID();
    const std::string description = errorDescriptionOf(error);
    if (description.find(kProjectMismatch) != std::string::npos) {
      controller.setServerOrder(nullptr);
    } else if (description.find(kNoCart) != std::string::npos) {
      controller.setServerOrder(nullptr);
      controller.setServerProject(nullptr);
    }
    updateOrderWithQuantity(controller.quantity());
    return;
  }
  showNetworkActivity(false);
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
  // Reset here so that a later update gets its own retry.
  failureCount_ = 0;
  GLWUIUtils::showModalAlertWithTitle(tx("Error!"), tx("Failed to retrieve pricing information!"), tx("Ok"));
  cancelOrder();
}

// --- prices ---

float GLWOrderSummaryViewController::currentPricePerItem() const {
  const auto& order = GLWWidgetController::sharedController().serverOrder();
  // The sum covers every ITEM_PRICE item whose price is a number, and other items add nothing.
  // With no order the result is 0.
  float sum = 0;
  if (!order) return sum;
  for (const auto& item : order->lineItems)
    if (item && item->type == GLWOrderLineItemType::ITEM_PRICE && item->itemPrice.isNumber())
      sum += static_cast<float>(item->itemPrice.doubleValue());
  return sum;
}

void GLWOrderSummaryViewController::orderUpdated(const std::shared_ptr<GLWOrder>& order) {
  if (!order || !view()) return;
  const auto& project = GLWWidgetController::sharedController().project();
  const std::int64_t n = project ? project->getSoldInSetsOf() : 0;
  float price = currentPricePerItem();
  // The sum is divided by the set size, except for GLWProjectPrints projects or a set size of 0.
  // For example, a sum of 12.0 with sets of 4 gives 3.0.
  if (n != 0 && !std::dynamic_pointer_cast<GLWProjectPrints>(project)) price /= static_cast<float>(n);
  updateForShipTo(order, price);
}

void GLWOrderSummaryViewController::updateForShipTo(const std::shared_ptr<GLWOrder>& order, float price) {
  if (!order) return;
  auto& controller = GLWWidgetController::sharedController();
  const std::int64_t q = controller.quantity();
  const auto& project = controller.project();
  const std::int64_t n = project ? project->getSoldInSetsOf() : 0;

  quantityLabel->setText(txWith("QTY: %d", q));
  photoType->setText(tx("Photo size: 4X6") + "（" + std::to_string(n) + tx("piece") + "）");
  // The total photos are quantity times set size, for example QTY 3 in sets of 20 gives 60.
  quantitySummaryLabel->setText(txWith("%ld photos totally", q * n));
  if (productPricesUsable(*order)) {
    // Continuing the example, 3.0 per photo with quantity 2 and sets of 4 shows 3.0 × 8 = 24.0.
    // For prints the undivided sum is multiplied instead.
    photoPriceLabel->setText(nullGuard(GLWUIUtils::localizeCurrency(price * static_cast<float>(q * n))));
  } else {
    platform::logWarning(glw_checkout::kLog, "checkout: a product line item of the order has no usable price");
    photoPriceLabel->setText("--");
  }

  const float discount = GLWOrderSummaryUtils::discountOnOrder();
  // A discount shows only when it is negative. A zero or positive value hides both discount
  // labels.
  const bool withDiscount = discount < 0;
  discountLabel->setHidden(!withDiscount);
  discountPriceLabel->setHidden(!withDiscount);
  if (withDiscount) {
    discountLabel->setText(tx("Discount"));
    discountPriceLabel->setText(GLWOrderSummaryUtils::formatPromoDiscount(GLWUIUtils::localizeCurrency(discount)));
  }
  layOutProductRow(withDiscount);

  shippingMethodLabel->setText(GLWUIUtils::getShippingTitleTextFromCode(shippingCode()));
  shippingArrowImageView->setHidden(true);
  shippingPriceLabel->setText(amountText(order->shipping, "shipping"));

  orderTotalLabel->setText(amountText(order->total, "total"));
  taxLabel->setText(amountText(order->tax, "tax"));
  // The tax row is hidden only when tax is a number equal to zero. A missing tax shows "--" and
  // keeps the row visible.
  const bool noTax = order->tax.isNumber() && static_cast<float>(order->tax.doubleValue()) == 0;
  taxTitle->setHidden(noTax);
  taxLabel->setHidden(noTax);
  // With the tax row hidden, the total title is centred vertically in the total button. Otherwise
  // it sits below the tax title.
  if (noTax)
    setY(*orderTotalTitle, (orderTotalButton->frame().size.height - orderTotalTitle->frame().size.height) * 0.5);
  else
    setY(*orderTotalTitle, bottomOf(*taxTitle) + m_.vPhotoValueTwoLabelsGap);
  // The total amount follows the title onto the same row.
  setY(*orderTotalLabel, orderTotalTitle->frame().origin.y);

  // The payment row's rules (whether the address may pay on delivery, a free order).
  applyPaymentRules(*order);
}

void GLWOrderSummaryViewController::layOutProductRow(bool withDiscount) {
  // With a discount, three rows stack using the three-label gap, and each amount shares a row with
  // its label.
  if (withDiscount) {
    const double gap = m_.vPhotoValueThreeLabelsGap;
    setY(*photoType, gap);
    setY(*quantityLabel, photoType->frame().origin.y);
    setY(*quantitySummaryLabel, bottomOf(*photoType) + gap);
    setY(*photoPriceLabel, quantitySummaryLabel->frame().origin.y);
    setY(*discountLabel, bottomOf(*quantitySummaryLabel) + gap);
    setY(*discountPriceLabel, discountLabel->frame().origin.y);
    return;
  }
  // Without a discount, photoType takes shippingTitle's whole frame, which lines the product row
  // up with the shipping row. The two rows below it use the two-label gap.
  photoType->setFrame(shippingTitle->frame());
  setY(*quantityLabel, photoType->frame().origin.y);
  setY(*quantitySummaryLabel, bottomOf(*photoType) + m_.vPhotoValueTwoLabelsGap);
  setY(*photoPriceLabel, quantitySummaryLabel->frame().origin.y);
}
