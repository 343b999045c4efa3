// The checkout's refresh whenever it comes back to the front: the shipping
// address laid out in the address row (the rows under it moved by as much),
// every amount back to a placeholder, then the account binding and
// promotion grant decision that ends in the order update.
#include "platform/core/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/font.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/orders/GLWPromotionsWrapper.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/screens/GLWOrderSummaryParts.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using glw_checkout::bottomOf;
using glw_checkout::setY;
using glw_checkout::tx;
using glw_checkout::txWith;

namespace {

// Refreshes the order screen each time it comes back. If a promotion grant is running elsewhere,
// it waits for that grant's completion notification first. The refresh rebuilds the navigation
// items, lays out the address row and moves the rows beneath it, and resets every amount to "--".
// It then decides on account binding and promotion grant, and every branch of that decision ends
// in updateOrderWithQuantity, directly or after the grant task. The binding is kept in the
// controller's userData as the MD5 of the signed-in user id, and promotion ids are cleared only
// after a successful grant.
constexpr int kBindingResultBound = 0;
constexpr int kBindingResultBoundToAnother = 32001;
constexpr int kBindingResultNotAttempted = -5;
constexpr std::int64_t kNotBoundHintTag = 1000;
constexpr std::int64_t kBoundToAnotherHintTag = 1001;

// An unset text becomes "".
std::string nonEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

// The print user id the kit is signed in with ("" when none).
std::string signedInUserId() {
  auto auth = GLWWidgetController::sharedController().auth();
  if (!auth) return "";
  const auto settings = auth->getLoginSettings();
  if (!settings) return "";
  auto id = settings->find("userId");
  // A userId that is not text counts as none.
  return id != settings->end() && id->second.isText() ? id->second.text() : "";
}

void alertWithoutDelegate(const std::string& title, const std::string& message, const std::string& button) {
  GLWUIUtils::showModalAlertWithTitle(title, message, button);
}

}  // namespace

void GLWOrderSummaryViewController::orderViewWillAppear() {
  // The count goes up on every call, including those that stop early for testing.
  ++orderViewWillAppearCount_;
  if (restsAfterStartUpForTesting()) return;
  auto& controller = GLWWidgetController::sharedController();
  // Any earlier observer is removed before adding one, so only a single refresh waits. The weak
  // reference keeps the notification from holding the controller alive.
  if (controller.isGrantingPromotionOutside()) {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kGLWPromotionGrantCompleteOutsideNotification);
    std::weak_ptr<GLWOrderSummaryViewController> weak = self();
    center.addObserver(this, kGLWPromotionGrantCompleteOutsideNotification, nullptr, nullptr,
                       [weak](const platform::Notification&) {
                         if (auto s = weak.lock()) s->refreshOrderView();
                       });
    return;
  }
  refreshOrderView();
}

void GLWOrderSummaryViewController::refreshOrderView() {
  // Removing the observer here also cancels a pending wait when the refresh comes by another path.
  platform::NotificationCenter::defaultCenter().removeObserver(this, kGLWPromotionGrantCompleteOutsideNotification);
  if (!view()) return;
  buildNavigationItems();
  // The address row is laid out only when there is an order address.
  if (GLWWidgetController::sharedController().orderAddress()) layOutAddressRow();
  showPlaceholders();
  decideBindingAndGrant();
}

void GLWOrderSummaryViewController::layOutAddressRow() {
  const auto& contact = GLWWidgetController::sharedController().orderAddress();
  const GLWAddressBookAddress empty;
  // A contact without an address uses an empty one, so every address part shows blank or its
  // placeholder.
  const GLWAddressBookAddress& address = contact->address ? *contact->address : empty;
  // The text width is the button width minus the right gap, the arrow's width and the gap to the
  // arrow.
  const double textWidth = addressButton->frame().size.width - m_.arrowGapToRightEdge -
                           addressArrowImageView->frame().size.width - m_.hAddressLabelsToArrow;

  nameLabel->setText(tx("Received Name:") + nonEmpty(contact->firstName));
  addressLabel->setText(tx("Ship Address:china") + nonEmpty(address.province) + nonEmpty(address.city) +
                        nonEmpty(address.street1) + nonEmpty(address.street2) + nonEmpty(address.street3));
  std::string phone = tx("No Phone");
  // The address's phone is preferred, then the contact's phone, then "No Phone".
  if (address.phone && !address.phone->empty())
    phone = *address.phone;
  else if (contact->phoneNumber && !contact->phoneNumber->empty())
    phone = *contact->phoneNumber;
  phoneLabel->setText(tx("Phone Number:") + phone);
  zipCodeLabel->setText(tx("Zip Code:") +
                        (address.postalCode && !address.postalCode->empty() ? *address.postalCode : tx("No Zip Code")));

  const std::shared_ptr<platform::Label> labels[] = {nameLabel, addressLabel, phoneLabel, zipCodeLabel};
  double heights[4];
  // Four labels have three gaps between them.
  double total = 3 * m_.vAddressLabelsGap;
  for (int i = 0; i < 4; ++i) {
    heights[i] = platform::sizeWithFont(labels[i]->text(), labels[i]->font(), {textWidth, 1e6},
                                        platform::LineBreakMode::CharWrap)
                     .height;
    total += heights[i];
  }
  const double origH = m_.originalAddressButtonHeight;
  // The labels are centred when they fit with gapToTopEdge above and below; otherwise they start
  // at gapToTopEdge. Example: button 100, total 60, gap 10 gives 100 > 80 and a top of 20; a total
  // of 90 gives a top of 10 and a taller button.
  const double top = origH > total + 2 * m_.gapToTopEdge ? (origH - total) / 2 : m_.gapToTopEdge;
  double y = top;
  for (int i = 0; i < 4; ++i) {
    labels[i]->setFrame(platform::Rect::make(0, y, textWidth, heights[i]));
    y += heights[i] + m_.vAddressLabelsGap;
  }
  // The bottom margin equals the top one, so the button grows or shrinks to fit the labels.
  const double buttonHeight = bottomOf(*zipCodeLabel) + top;
  platform::Rect b = addressButton->frame();
  b.size.height = buttonHeight;
  addressButton->setFrame(b);
  setY(*addressArrowImageView, (buttonHeight - addressArrowImageView->frame().size.height) / 2);
  setY(*coverImageView, (buttonHeight - coverImageView->frame().size.height) / 2);
  setY(*addressLine, buttonHeight);
  glw_checkout::setHeight(*addressView, buttonHeight + addressLine->frame().size.height);
  double rowY = bottomOf(*addressView);
  // The rows are stacked in this order directly under the address view, with no gaps.
  for (const auto& row : {photoValueView, shippingView, payMethodView, couponCodeView, orderTotalView}) {
    setY(*row, rowY);
    rowY = bottomOf(*row);
  }
  // The scroll height covers the order total, its gap and the place-order button.
  mainScrollView->setContentSize({mainScrollView->frame().size.width, bottomOf(*orderTotalView) +
                                                                          m_.orderTotalToPlaceButtonView +
                                                                          placeOrderButtonView->frame().size.height});
  pleaseAddAddressLabel->setHidden(true);
}

void GLWOrderSummaryViewController::showPlaceholders() {
  // Fixed placeholder texts remain until the order update fills in the real values.
  photoType->setText(tx("Photo size: 4X6"));
  quantityLabel->setText(txWith("QTY: %d", 1));
  for (const auto& l : {quantitySummaryLabel, photoPriceLabel, discountLabel, discountPriceLabel, shippingMethodLabel,
                        shippingPriceLabel, payMethodLabel, taxLabel, orderTotalLabel})
    l->setText("--");
  shippingArrowImageView->setHidden(false);
  // The code row's idle look.
  couponCodeTitle->setText(tx("ENTER PROMOTION CODE"));
  couponCodeTitle->setHidden(false);
  setY(*couponCodeTitle, (couponCodeButton->frame().size.height - couponCodeTitle->frame().size.height) / 2);
  couponCodeLabel->setHidden(true);
  couponCodeText->setHidden(true);
  couponCodePriceLabel->setHidden(true);
  couponCodeArrowImageView->setHidden(false);
}

// Decides whether to bind the account, grant promotions or just update the order; every path ends
// in an order update, directly or after the grant task.
void GLWOrderSummaryViewController::decideBindingAndGrant() {
  auto keep = self();  // the host's binding call may close the kit
  auto& controller = GLWWidgetController::sharedController();
  const bool loggedIn = GLWAuthUtils::currentLoggedInState() == 1;
  const bool havePromotions = !controller.promotionIds().empty();
  // The bound value is the text under "userId" in userData, or "" when it is missing or not text.
  const platform::Value* boundValue = controller.userData().count("userId") ? &controller.userData().at("userId")
                                                                             : nullptr;
  const std::string bound = boundValue && boundValue->isText() ? boundValue->text() : "";
  const std::string userId = signedInUserId();
  const std::string md5 = GLWWidgetController::md5(userId).value_or("");
  const bool boundToThisUser = !bound.empty() && bound == md5;
  // Captures by reference, so it is called only within this method.
  auto update = [&] { updateOrderWithQuantity(controller.quantity()); };

  // With a server order already held, no binding is tried; promotions are granted only when the
  // user is logged in, has promotions and is bound to this user.
  if (controller.serverOrder()) {
    if (loggedIn && havePromotions && boundToThisUser)
      grantPromotions();
    else
      update();
    return;
  }

  // Without a server order, the coupon fields and the "MailOrder" coupon entry are cleared first.
  couponCodeText->setText("");
  couponCodeLabel->setText("");
  couponCodePriceLabel->setText("");
  controller.couponDic()["MailOrder"] = "";

  std::optional<int> result;
  // Binding is asked only when nothing is bound, the user is logged in and a delegate exists;
  // otherwise result stays empty and is handled as not attempted.
  if (bound.empty() && loggedIn && controller.delegate()) {
    enableControls(false);
    GLWSpinner::startActivityIndicator(*this);
    result = controller.delegate()->bindUserIdWithPlimbo(md5);
  }
  if (result == kBindingResultBound) {
    platform::Dict data = controller.userData();
    // The MD5 is stored only when a user id is signed in.
    if (!userId.empty()) data["userId"] = platform::Value(md5);
    controller.setUserData(std::move(data));
    controller.writeToKeychainWithBindedEmail(controller.getEmailAddress().value_or(""), md5);
    if (havePromotions)
      grantPromotions();
    else
      update();
    // The success alert shows right after the grant task starts, not after it finishes.
    alertWithoutDelegate(tx("Account binding hint"),
                         txWith("Binding successfully indicator", controller.getCurrentEmail().value_or("")),
                         tx("I know"));
    return;
  }
  // The hint is shown only when the defaults flag is set; the order is updated either way. The tag
  // lets the alert delegate tell the two hints apart.
  if (result == kBindingResultBoundToAnother) {
    if (platform::UserDefaults::standard().boolForKey(kGLWAccountBindAnotherHintKey)) {
      auto alert = platform::AlertView::create(
          tx("Login Hint"), tx("Current glimpera account has been binded with another Plimbo account"),
          std::weak_ptr<platform::AlertViewDelegate>(self()), tx("Continue to use"), {tx("Guest Account Register")});
      alert->setTag(kBoundToAnotherHintTag);
      alert->show();
    }
    update();
    return;
  }
  // Any other returned code except kBindingResultNotAttempted updates the order and reports the
  // failure.
  if (result && *result != kBindingResultNotAttempted) {
    update();
    alertWithoutDelegate(tx("Error Hint"), tx("Binding failed"), tx("OK"));
    return;
  }
  // No binding attempted (or the host declined to try).
  if (loggedIn && havePromotions && boundToThisUser) {
    grantPromotions();
    return;
  }
  // Logged in but bound to a different id: the hint is shown only when the defaults flag is set.
  if (loggedIn && !bound.empty() && !boundToThisUser &&
      platform::UserDefaults::standard().boolForKey(kGLWAccountNotBindedHintKey)) {
    auto alert = platform::AlertView::create(
        tx("Login Hint"), tx("Your current account is not align with the account binded with your Plimbo account"),
        std::weak_ptr<platform::AlertViewDelegate>(self()), tx("Continue to use"), {tx("Change Account")});
    alert->setTag(kNotBoundHintTag);
    alert->show();
  }
  update();
}

// Runs the grant task with the spinner on and controls off; its outcome arrives in the two grant
// callbacks.
void GLWOrderSummaryViewController::grantPromotions() {
  auto& controller = GLWWidgetController::sharedController();
  enableControls(false);
  GLWSpinner::startActivityIndicator(*this);
  std::make_shared<GLWGrantPromotionsTask>(controller.auth(), GLWGrantPromotionsTask::listOf(controller.promotionIds()),
                                           fillListener())
      ->start();
}

void GLWOrderSummaryViewController::grantPromotionsSucceededWithData(const platform::Value&) {
  auto& controller = GLWWidgetController::sharedController();
  updateOrderWithQuantity(controller.quantity());
  // Promotion ids are cleared only on success, so after a failure a later refresh may grant them
  // again.
  controller.setPromotionIds({});
}

void GLWOrderSummaryViewController::grantPromotionsFailedWithError(const platform::Error&) {
  // The order is updated despite the failure, then the alert shows.
  updateOrderWithQuantity(GLWWidgetController::sharedController().quantity());
  alertWithoutDelegate(tx("Error Hint"), tx("Grant promotion failed"), tx("OK"));
}
