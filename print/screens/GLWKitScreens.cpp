#include "print/screens/GLWKitScreens.h"

#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"

namespace {

bool isSignInScreen(const platform::ViewController* screen) {
  return dynamic_cast<const GLWLoginController*>(screen) || dynamic_cast<const GLWRegistrationController*>(screen) ||
         dynamic_cast<const GLWForgotPasswordController*>(screen);
}

// What a person's sign-in or registration leaves in the kit.
void keepSignIn(const std::string& email, const platform::Dict& settings) {
  auto& controller = GLWWidgetController::sharedController();
  controller.setEmailAddress(email);
  auto auth = controller.auth();
  if (!auth) return;
  auth->setLoginSettings(settings);
  auth->oAuth2()->saveLoginSettingsToCache(settings);
}

}  // namespace

void GLWKitScreen::loadView() {
  const platform::Rect bounds = platform::Screen::main().bounds();
  auto view = std::make_shared<platform::View>(bounds);
  auto name = std::make_shared<platform::Label>(platform::Rect::make(20, 80, 280, 30));
  name->setText(className());
  view->addSubview(name);
  setView(view);
}

bool GLWLoginController::hidesBackButton() const { return context_["hideLoginBackButton"].stringValue() == "hide"; }

void GLWLoginController::reportSucceeded(const std::string& email, const platform::Dict& settings) {
  keepSignIn(email, settings);
  if (auto delegate = delegate_) delegate->loginControllerSucceeded();
}

void GLWLoginController::reportFailed(const platform::Error& error) {
  if (auto delegate = delegate_) delegate->loginControllerFailedWithError(error);
}

void GLWLoginController::reportCancelled() {
  if (auto delegate = delegate_; delegate && delegate->respondsToLoginControllerCancelled())
    delegate->loginControllerCancelled();
}

void GLWRegistrationController::reportSucceeded(const std::string& email, const platform::Dict& settings) {
  keepSignIn(email, settings);
  if (auto delegate = delegate_) delegate->registrationControllerSucceeded();
}

void GLWRegistrationController::reportFailed(const platform::Error& error) {
  if (auto delegate = delegate_) delegate->registrationControllerFailedWithError(error);
}

void GLWLoginController::popLoginAndRegControllers(platform::NavigationController& nav) {
  while (!nav.viewControllers().empty() && isSignInScreen(nav.topViewController())) {
    if (nav.viewControllers().size() == 1) {
      // The stack was only sign-in: it goes as a whole.
      nav.dismissViewControllerAnimated(true);
      return;
    }
    nav.popViewControllerAnimated(false);
  }
}

platform::ViewController* GLWLoginController::getTopViewController(const platform::NavigationController& nav) {
  return nav.topViewController();
}
