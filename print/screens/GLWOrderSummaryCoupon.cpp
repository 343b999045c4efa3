// The checkout's promotion-code row: entry (signed-in users only), the order
// saved with the code, code errors told apart from order errors, the row's
// two looks with the applied discount or the reason a code was refused or
// dropped, and the scroll area kept clear of the keyboard.
#include "platform/text/string_ops.h"
#include "platform/image/geometry.h"
#include "platform/ui/application.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/screens/GLWOrderSummaryParts.h"
#include "print/screens/GLWOrderSummaryUtils.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using glw_checkout::bottomOf;
using glw_checkout::setY;
using glw_checkout::tx;
using platform::Value;

namespace {

// Inclusive bounds of the error codes that isCouponError treats as promotion-code refusals, and
// only in the kit's publisher auth domain. For example, 48 and 56 are code errors, while 47 and 57
// go the order-error way.
constexpr std::int64_t kFirstCouponError = 48;
constexpr std::int64_t kLastCouponError = 56;
// Key in the controller's couponDic for the applied code. updateCouponInfoWithErrorText writes the
// field's code here when a discount shows, and writes an empty string when the service drops the
// code.
constexpr const char* kMailOrderKey = "MailOrder";

// Removes only spaces, so "   " counts as empty and is never sent. "spring 10" is still sent, and
// its inner space is kept.
std::string withoutBlanks(const std::string& text) { return platform::replacingOccurrences(text, " ", ""); }

}  // namespace

// Switches the row from its display look to the text field. When the logged-in state is anything
// but 1, a hint alert shows and the row stays as it is.
void GLWOrderSummaryViewController::couponCodeButtonClicked() {
  if (GLWAuthUtils::currentLoggedInState() != 1) {
    GLWUIUtils::showModalAlertWithTitle(tx("Hint"), tx("You can input coupon code after logining or registering"),
                                        tx("OK"));
    return;
  }
  // The field is already showing: a second tap returns here, so focus and any typed text stay.
  if (!couponCodeText->isHidden()) return;
  // The title, code, price and arrow views are hidden so the field alone fills the row.
  for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           couponCodeTitle, couponCodeLabel, couponCodePriceLabel, couponCodeArrowImageView})
    v->setHidden(true);
  couponCodeText->setHidden(false);
  couponCodeText->becomeFirstResponder();
}

// Runs when editing ends. The field loses focus first. The upper-cased text is written back, so
// the field shows exactly what is sent; for example, "spring 10" becomes "SPRING 10".
void GLWOrderSummaryViewController::updateCouponCode() {
  couponCodeText->resignFirstResponder();
  const std::string code = platform::uppercaseString(couponCodeText->text());
  couponCodeText->setText(code);
  auto& controller = GLWWidgetController::sharedController();
  // A code is sent only if it has a non-space character and the controller holds a server order.
  // The code is set on the object from GLWOrder::withOrder. The controller's server order is
  // replaced only in saveOrderSucceededWithData.
  if (!withoutBlanks(code).empty() && controller.serverOrder()) {
    auto copy = GLWOrder::withOrder(*controller.serverOrder());
    copy->couponCode = code;
    // The spinner and disabled controls last until the save answers. Both
    // saveOrderSucceededWithData and saveOrderFailedWithError turn them back.
    GLWSpinner::startActivityIndicator(*this);
    enableControls(false);
    std::make_shared<GLWSaveOrderTask>(controller.auth(), copy, fillListener())->start();
    return;
  }
  // Without a server order, a real code gets only this log line and the row falls back as if
  // nothing were typed.
  if (!withoutBlanks(code).empty())
    platform::logWarning(glw_checkout::kLog, "checkout: a promotion code without a priced order is not sent");
  // Nothing was sent, so the display look returns and the typed text is thrown away. The field
  // takes the label's code again; for example, typing "   " while "SPRING 10" is applied leaves
  // "SPRING 10".
  for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           couponCodeTitle, couponCodeLabel, couponCodePriceLabel, couponCodeArrowImageView})
    v->setHidden(false);
  couponCodeText->setHidden(true);
  couponCodeText->setText(couponCodeLabel->text());
}

// The flag is cleared so that a later code error is not handled as the answer to a quantity
// change.
void GLWOrderSummaryViewController::saveOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order) {
  isFromQuantityUpdate_ = false;
  // The answered order becomes the shared server order before the row and the price refresh read
  // it.
  GLWWidgetController::sharedController().setServerOrder(order);
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
  // An empty error text means no alert. The row's look is chosen from the new order's discount
  // lines alone.
  updateCouponInfoWithErrorText("", order);
  // The price refresh is queued on uiQueue_ and is skipped when there is no queue.
  if (uiQueue_) uiQueue_->enqueueWithSelector("orderUpdated:", Value::object(order));
}

// Both the domain and the range must match. Code 49 from another domain is therefore an order
// error.
bool GLWOrderSummaryViewController::isCouponError(const platform::Error& error) {
  return error.domain == kGLWPublisherAuthDomain && error.code >= kFirstCouponError && error.code <= kLastCouponError;
}

// Errors that are not code errors stop the spinner, re-enable the controls and go to handleError:.
// Code errors then branch on whether a quantity change caused the save.
void GLWOrderSummaryViewController::saveOrderFailedWithError(const platform::Error& error) {
  auto& controller = GLWWidgetController::sharedController();
  if (!isCouponError(error)) {
    GLWSpinner::stopActivityIndicatorOnSameThread(*this);
    enableControls(true);
    if (uiQueue_) uiQueue_->enqueueWithSelector("handleError:", errorValue(error));
    return;
  }
  // A code refused during a quantity change: the server order is untouched by the failure, so the
  // order as last saved is saved again. The spinner is left running for that save's answer. With
  // no saved order, only the alert shows.
  if (isFromQuantityUpdate_) {
    isFromQuantityUpdate_ = false;
    if (const auto& saved = controller.serverOrder())
      std::make_shared<GLWSaveOrderTask>(controller.auth(), saved, fillListener())->start();
    GLWUIUtils::showModalAlertWithTitle(tx("Error Hint"), GLWOrderSummaryUtils::errorStringFromError(error), tx("OK"));
    return;
  }
  // A code refused on its own: the row is redrawn from the unchanged server order with the
  // service's text. The earlier code and discount stay; for example, "SPRING 10" survives a
  // refused "NOTHING".
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
  updateCouponInfoWithErrorText(GLWOrderSummaryUtils::errorStringFromError(error), controller.serverOrder());
  if (uiQueue_ && controller.serverOrder())
    uiQueue_->enqueueWithSelector("orderUpdated:", Value::object(controller.serverOrder()));
}

// The applied discount is the sum of the numeric prices of lines described as the localized
// "Coupon Discount(s)". Those prices are negative, so c is positive when a discount applies; for
// example, lines of -1.0 and -0.5 give applied -1.5 and c 1.5.
void GLWOrderSummaryViewController::updateCouponInfoWithErrorText(const std::string& errorText,
                                                                  const std::shared_ptr<GLWOrder>& order) {
  auto& controller = GLWWidgetController::sharedController();
  couponCodeArrowImageView->setHidden(false);
  float applied = 0;
  const std::string couponLine = tx("Coupon Discount(s)");
  // A null order, null items and non-numeric prices add nothing, so c stays 0 and the idle look
  // follows.
  if (order)
    for (const auto& item : order->lineItems)
      if (item && item->itemDescription == couponLine && item->itemPrice.isNumber())
        applied += static_cast<float>(item->itemPrice.doubleValue());
  const float c = -applied;

  // Exactly one of three things happens here: an error alert; a discount, which records the code;
  // or a code in the field with no discount, which means the service dropped it. The look chosen
  // below depends only on c.
  if (!errorText.empty()) {
    GLWUIUtils::showModalAlertWithTitle(tx("Error Hint"), errorText, tx("OK"));
  } else if (c > 0) {
    // The field holds the upper-cased code that was sent. It is stored on the order and in
    // couponDic, and the display look reads it back from couponDic.
    if (order) order->couponCode = couponCodeText->text();
    controller.couponDic()[kMailOrderKey] = couponCodeText->text();
  } else if (!couponCodeText->text().empty()) {
    // The service dropped the code.
    if (order) order->couponCode.reset();
    controller.couponDic()[kMailOrderKey] = "";
    // What is left of the order without tax and shipping decides the message. For example, 20 - 1
    // - 8 = 11 > 0 gives "drained", and 9 - 1 - 8 = 0 gives "insufficient". A null order counts as
    // 0.
    const float amount = order ? static_cast<float>(order->total.doubleValue() - order->tax.doubleValue() -
                                                    order->shipping.doubleValue())
                               : 0;
    if (amount > 0)
      GLWUIUtils::showModalAlertWithTitle(tx("Error Hint"), tx("The amount of the coupon code has been drained"),
                                          tx("OK"));
    else
      GLWUIUtils::showModalAlertWithTitle(tx("Hint"), tx("The order amount is insufficient. Your coupon code has been cancelled."),
                                          tx("OK"));
  }

  // In both looks the field is hidden and the title shows, ending any editing look.
  couponCodeTitle->setHidden(false);
  couponCodeText->setHidden(true);
  if (c > 0) {
    // The code comes from couponDic rather than the field, and the price label shows the formatted
    // negative sum.
    const std::string code = controller.couponDic()[kMailOrderKey];
    couponCodeTitle->setText(tx("PROMOTION CODE"));
    // The title takes the shipping title's frame, so the two rows line up.
    couponCodeTitle->setFrame(shippingTitle->frame());
    couponCodeLabel->setText(code);
    couponCodeText->setText(code);
    couponCodePriceLabel->setText(GLWOrderSummaryUtils::formatPromoDiscount(GLWUIUtils::localizeCurrency(applied)));
    couponCodeLabel->setHidden(false);
    couponCodePriceLabel->setHidden(false);
    // Under the title, as the shipping row's method stands under its title.
    setY(*couponCodeLabel, bottomOf(*couponCodeTitle) + m_.vPhotoValueTwoLabelsGap);
  } else {
    couponCodeTitle->setText(tx("ENTER PROMOTION CODE"));
    // The title is centred vertically in the button; for example, a button 60 high and a title 20
    // high give y = 20.
    setY(*couponCodeTitle, (couponCodeButton->frame().size.height - couponCodeTitle->frame().size.height) * 0.5);
    couponCodeLabel->setText("");
    couponCodeText->setText("");
    couponCodePriceLabel->setText("");
    couponCodeLabel->setHidden(true);
    couponCodePriceLabel->setHidden(true);
  }
}

// Leaves editing without sending anything. This does nothing when the field is null or already
// hidden.
void GLWOrderSummaryViewController::restoreCouponInfoView() {
  if (!couponCodeText || couponCodeText->isHidden()) return;
  couponCodeTitle->setHidden(false);
  couponCodeArrowImageView->setHidden(false);
  couponCodeText->setHidden(true);
  couponCodeText->setText(couponCodeLabel->text());
  // The idle title means no code is applied, so the code and price labels stay hidden in that case
  // only.
  const bool idle = couponCodeTitle->text() == tx("ENTER PROMOTION CODE");
  couponCodeLabel->setHidden(idle);
  couponCodePriceLabel->setHidden(idle);
}

// --- the keyboard ---

void GLWOrderSummaryViewController::textFieldDidBeginEditing(platform::TextField& field) {
  // Only the code field moves the scroll view; other text fields leave it alone.
  if (&field != couponCodeText.get()) return;
  // Uses the height that keyboardWillShow stored. The content grows by the gap under the total
  // view plus the keyboard.
  const double h = m_.mKeyBoardSize.height;
  mainScrollView->setContentSize(
      {mainScrollView->frame().size.width, bottomOf(*orderTotalView) + m_.scrollViewLastViewToKeyboard + h});
  // Scrolls so the code view's bottom sits the gap above the keyboard; for example, bottom 700,
  // gap 10, keyboard 300 and view 800 give offset 210.
  mainScrollView->setContentOffset(
      {0, bottomOf(*couponCodeView) + m_.scrollViewLastViewToKeyboard + h - mainScrollView->frame().size.height}, true);
}

void GLWOrderSummaryViewController::keyboardWillShow(const Value& userInfo) {
  // The size is updated only when the end frame can be read; otherwise the last known size stays.
  if (auto size = GLWKeyboardWatcher::endFrameSize(userInfo, *view())) m_.mKeyBoardSize = *size;
}

// Sets the content height again with the stored keyboard height. This also covers an entry where
// textFieldDidBeginEditing ran before keyboardWillShow had stored the height.
void GLWOrderSummaryViewController::keyboardDidShow(const Value&) {
  mainScrollView->setContentSize({mainScrollView->frame().size.width,
                                  bottomOf(*orderTotalView) + m_.scrollViewLastViewToKeyboard + m_.mKeyBoardSize.height});
}

// The resting height is the total view's bottom plus its gap and the place-order button. Resetting
// the offset puts the rows back at the top.
void GLWOrderSummaryViewController::keyboardWillHide(const Value&) {
  mainScrollView->setContentSize(
      {mainScrollView->frame().size.width,
       bottomOf(*orderTotalView) + m_.orderTotalToPlaceButtonView + placeOrderButtonView->frame().size.height});
  mainScrollView->setContentOffset({0, 0});
}
