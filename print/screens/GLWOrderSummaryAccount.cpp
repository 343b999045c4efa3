// The checkout's account: the signed-in user's menu (my account with the
// way to the coupons, the order history, changing account), the answers to
// every alert of the checkout, the change of account through the kit's
// login wrapper and what the checkout drops and saves again after a new
// sign-in, the guest e-mail step, and the MD5 text of the binding check.
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/user_defaults.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWCouponViewControllers.h"
#include "print/screens/GLWOrderHistoryController.h"
#include "print/recipients/GLWAddressBookTasks.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/screens/GLWOrderSummaryParts.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using glw_checkout::tx;

namespace {

constexpr long kNotBoundHintTag = 1000;
constexpr long kBoundToAnotherHintTag = 1001;
constexpr long kChangeAccountTag = 1003;
constexpr int kGuestRegistrationScreen = 19;

bool signedIn() { return GLWAuthUtils::currentLoggedInState() == 1; }

void storeNo(const char* key) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool(key, false);
  defaults.synchronize();
}

}  // namespace

// Carries the login wrapper's answers to the checkout, held weakly.
using GLWOrderSummaryAccountListener = GLWWeakLoginWrapperDelegate<GLWOrderSummaryViewController>;

// --- the user menu ---

void GLWOrderSummaryViewController::displayUserOperationSheet() {
  if (!signedIn()) return;
  userOperationSheet =
      platform::ActionSheet::create("", std::weak_ptr<platform::ActionSheetDelegate>(self()), tx("Cancel"),
                                    std::nullopt, {tx("My Account"), tx("Order History"), tx("Change Account")});
  userOperationSheet->showInView(*view());
}

void GLWOrderSummaryViewController::userOperationSheetClickedButtonAtIndex(long index) {
  if (!signedIn()) return;
  if (index == 0) {
    myAccountAlertView = platform::AlertView::create(
        tx("My Account"), GLWWidgetController::sharedController().getEmailAddress().value_or(""),
        std::weak_ptr<platform::AlertViewDelegate>(self()), tx("View Coupons"), {tx("Confirm")});
    myAccountAlertView->show();
  } else if (index == 1) {
    auto history = std::make_shared<GLWOrderHistoryController>();
    if (!GLWUIUtils::isTablet()) {
      presentKitStack(std::move(history));
    } else if (presentedViewController()) {
      // Whatever the checkout presents goes first; the history follows.
      std::weak_ptr<GLWOrderSummaryViewController> weak = self();
      dismissViewControllerAnimated(false, [weak, history] {
        if (auto s = weak.lock()) s->presentKitStack(history);
      });
    } else {
      // Dismissing here would take the kit itself away: the checkout
      // presents nothing, so the call would reach the kit's presenter.
      presentKitStack(std::move(history));
    }
  } else if (index == 2) {
    auto alert = platform::AlertView::create(tx("Change account hint"), tx("Change account indicator"),
                                             std::weak_ptr<platform::AlertViewDelegate>(self()), tx("Cancel"),
                                             {tx("Change Account")});
    alert->setTag(kChangeAccountTag);
    alert->show();
  }
}

void GLWOrderSummaryViewController::presentKitStack(std::shared_ptr<platform::ViewController> root) {
  presentViewController(GLWStyledKitStack(std::move(root)), true);
}

// --- alerts ---

void GLWOrderSummaryViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert, long index) {
  if (&alert == myAccountAlertView.get()) {
    if (index == 0) presentKitStack(std::make_shared<GLWCouponListViewController>());
    return;
  }
  switch (alert.tag()) {
    case kNotBoundHintTag:
      if (index == 0) storeNo(kGLWAccountNotBindedHintKey);
      if (index == 1) changeAccount();
      return;
    case kBoundToAnotherHintTag:
      if (index == 0) storeNo(kGLWAccountBindAnotherHintKey);
      if (index == 1) showGuestEmailTextDialog();
      return;
    case kChangeAccountTag:
      if (index == 1) changeAccount();
      return;
    default:
      // The start-up failure messages: their only button closes the kit.
      cancelOrder();
  }
}

// --- changing account ---

void GLWOrderSummaryViewController::changeAccount() {
  enableControls(false);
  auto wrapper = GLWLoginWrapper::create(std::make_shared<GLWOrderSummaryAccountListener>(self()), false);
  wrapper->loginAndAllowUI(true, std::weak_ptr<platform::ViewController>(self()), true);
}

void GLWOrderSummaryViewController::loginWrapperLoginFailedWithError(const platform::Error&) {
  enableControls(true);
}

void GLWOrderSummaryViewController::loginWrapperLoginCancelled() { enableControls(true); }

void GLWOrderSummaryViewController::loginWrapperLoginSucceeded() {
  auto& controller = GLWWidgetController::sharedController();
  // Another user may be signed in now: nothing priced for the previous one
  // stays.
  controller.setServerProject(nullptr);
  controller.setServerOrder(nullptr);
  showPlaceholders();
  const auto address = controller.orderAddress();
  if (!address) {
    onGetContacts();
    return;
  }
  // The order address becomes a new contact of the new user; a failed save
  // keeps the address as it was.
  auto copy = GLWAddressBook::withAddressBook(*address);
  copy->contactId.reset();
  GLWSpinner::startActivityIndicator(*this);
  enableControls(false);
  std::make_shared<GLWSaveAddressBookTask>(controller.auth(), copy, fillListener())->start();
}

// --- the guest step and the MD5 text ---

void GLWOrderSummaryViewController::showGuestEmailTextDialog() {
  GLWWidgetController::sharedController().showUIScreen(kGuestRegistrationScreen, nullptr);
}

std::optional<std::string> GLWOrderSummaryViewController::md5(const std::optional<std::string>& text) {
  return GLWWidgetController::md5(text);
}
