// The kit controller's screen factory and its navigation stack.
#include "platform/ui/navigation_controller.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWTask.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUISkinItems.h"
#include "print/recipients/GLWKitContactEditController.h"
#include "print/recipients/GLWKitContactListController.h"
#include "print/screens/GLWKitScreens.h"

namespace {

// The layout of a screen that has one per phone class.
std::string phoneLayout(const std::string& plainName) {
  // "GLWLoginController" -> "GLWIphone6LoginController"
  const std::string rest = plainName.substr(3);
  if (GLWUIUtils::isIphone6()) return "GLWIphone6" + rest;
  if (GLWUIUtils::isIphone6Plus()) return "GLWIphone6Plus" + rest;
  return plainName;
}

}  // namespace

// Builds the controller for a numbered screen, pushes it onto the kit's navigation stack, then
// hands it the delegate and styles its bar. Pushing comes before the delegate and styling, so
// these act on a controller that is already on the stack.
void GLWWidgetController::showUIScreen(int screen, std::shared_ptr<GLWKitScreenDelegate> delegate,
                                       const platform::Value& context) {
  std::shared_ptr<GLWKitScreen> made;
  bool animated = true;
  // A per-phone name goes through phoneLayout first, and either name then goes through
  // deviceNibName. Contacts (10, 12) pass false and keep one layout on every phone.
  auto layout = [](const std::string& plainName, bool perPhone) {
    return GLWUIUtils::deviceNibName(perPhone ? phoneLayout(plainName) : plainName);
  };
  switch (screen) {
    case 1: {
      // The login screen gets an empty context rather than the caller's, and copies the
      // guest-checkout switch before it is shown.
      auto login = std::make_shared<GLWLoginController>(layout("GLWLoginController", true), platform::Value());
      login->setAllowGuestCheckout(enableGuestCheckout_);
      made = login;
      // Login, forgot-password and registration (1, 2, 3) are pushed without animation; every
      // other pushed screen animates.
      animated = false;
      break;
    }
    case 2:
      made = std::make_shared<GLWForgotPasswordController>(layout("GLWForgotPasswordController", true),
                                                           platform::Value());
      animated = false;
      break;
    case 3:
      made = std::make_shared<GLWRegistrationController>(layout("GLWRegistrationController", true), platform::Value());
      animated = false;
      break;
    // With a stack already up, screen 5 builds nothing. It pops back to the first order summary
    // found from the bottom of the stack and returns before any delegate or styling is applied. If
    // no summary is on the stack, nothing changes.
    case 5:
      if (navigation_) {
        for (const auto& shown : navigation_->viewControllers()) {
          if (dynamic_cast<GLWOrderSummaryViewController*>(shown.get())) {
            navigation_->popToViewController(shown.get(), true);
            break;
          }
        }
        return;
      }
      made = std::make_shared<GLWOrderSummaryViewController>();
      initializeNavController(made);
      break;
    case 8:
      // Screens 8, 10, 12 and 19 receive the caller's context; screens 1 to 3 ignore it.
      made = std::make_shared<GLWOrderErrorController>(layout("GLWOrderErrorController", true), context);
      break;
    case 10:
      made = std::make_shared<GLWKitContactListController>(layout("GLWKitContactListController", false), context);
      break;
    case 12:
      made = std::make_shared<GLWKitContactEditController>(layout("GLWKitContactEditController", false), context);
      break;
    case 19:
      made = std::make_shared<GLWGuestRegistrationController>(layout("GLWGuestRegistrationController", true),
                                                              context);
      break;
    default:
      // Any number without a case, such as 4 or 6, throws before any controller is built or
      // pushed.
      throw GLWException("UIException", "Bad programmer: trying to show screen that doesn't exist!");
  }
  // When there is no stack, screens other than 5 are still built and given a delegate and styling,
  // but they appear nowhere.
  if (screen != 5 && navigation_) navigation_->pushViewController(made, animated);
  if (made->respondsToSetDelegate()) made->setDelegate(std::move(delegate));
  // Without loaded skins, the bar is styled with an empty Value.
  GLWUIUtils::styleNavBar(*made, uiSkinItems_ ? platform::Value(uiSkinItems_->uiSkins) : platform::Value());
}

void GLWWidgetController::initializeNavController(std::shared_ptr<platform::ViewController> root) {
  // The old stack is released before the new one is built, so the two never coexist in
  // navigation_.
  navigation_.reset();
  auto nav = std::make_shared<GLWNavigationController>(std::move(root));
  // Only tablets get the flip transition and form-sheet presentation; phones keep the navigation
  // controller's defaults.
  if (GLWUIUtils::isTablet()) {
    nav->setModalTransitionStyle(platform::ModalTransitionStyle::FlipHorizontal);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
  }
  navigation_ = std::move(nav);
}

platform::ViewController* GLWWidgetController::getTopViewController() const {
  // Returns null when no stack exists; otherwise the login controller's helper picks the top.
  return navigation_ ? GLWLoginController::getTopViewController(*navigation_) : nullptr;
}

void GLWWidgetController::popTopViewController() {
  // Pops without animation and does nothing when there is no stack.
  if (navigation_) navigation_->popViewControllerAnimated(false);
}

void GLWWidgetController::popLoginRegAndPasswordControllers(platform::NavigationController& nav) {
  GLWLoginController::popLoginAndRegControllers(nav);
}

void GLWWidgetController::popLoginAndRegControllers() {
  // The shared pointer is copied, so the stack stays alive for the whole pop even if navigation_
  // changes meanwhile.
  if (auto nav = navigation_) popLoginRegAndPasswordControllers(*nav);
}

bool GLWWidgetController::hasViewInTheStack(
    const std::function<bool(const platform::ViewController&)>& isOfClass) const {
  if (!navigation_) return false;
  for (const auto& shown : navigation_->viewControllers())
    if (isOfClass(*shown)) return true;
  return false;
}

bool GLWWidgetController::popToScreen(const std::function<bool(const platform::ViewController&)>& isOfClass) {
  if (!hasViewInTheStack(isOfClass)) return false;
  popLoginAndRegControllers();
  // Login and registration screens go first, then screens are popped until the predicate matches
  // the top. For example, [Summary, Address, Payment] pops Payment, then Address, and stops at
  // Summary. The size check never pops the root, and navigation_ is re-read on every pass.
  while (navigation_ && navigation_->viewControllers().size() > 1 && !isOfClass(*navigation_->topViewController()))
    navigation_->popViewControllerAnimated(true);
  return true;
}

bool GLWWidgetController::popToOrderSummaryController() {
  // The dynamic_cast pointer converts to bool, so any controller derived from the summary also
  // matches.
  return popToScreen(
      [](const platform::ViewController& c) { return dynamic_cast<const GLWOrderSummaryViewController*>(&c); });
}
