// The sign-in screen.
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAccountTasks.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/screens/GLWAccountScreens.h"

using platform::Rect;

namespace {

// True for the login, registration and forgot-password screens; a null screen fails every cast and
// gives false. popLoginAndRegControllers uses it to decide what to pop.
bool isSignInScreen(const platform::ViewController* screen) {
  return dynamic_cast<const GLWLoginController*>(screen) || dynamic_cast<const GLWRegistrationController*>(screen) ||
         dynamic_cast<const GLWForgotPasswordController*>(screen);
}

// What a sign-in leaves in the kit when the settings are at hand.
void keepSignIn(const std::string& email, const platform::Dict& settings) {
  // The e-mail is always stored on the shared controller; the settings are set on the auth object
  // and saved to the OAuth2 cache only when an auth object exists.
  auto& controller = GLWWidgetController::sharedController();
  controller.setEmailAddress(email);
  auto auth = controller.auth();
  if (!auth) return;
  auth->setLoginSettings(settings);
  auth->oAuth2()->saveLoginSettingsToCache(settings);
}

// Passes the tasks' answers on while the screen lives.
class LoginTasks : public GLWTaskDelegate {
 public:
  // Holds the screen weakly so a running network task does not keep a closed screen alive; answers
  // that arrive after the screen is gone are dropped.
  explicit LoginTasks(std::weak_ptr<GLWLoginController> screen) : screen_(std::move(screen)) {}
  bool respondsTo(std::string_view s) const override {
    return s == "loginSucceededWithData:" || s == "loginFailedWithError:" || s == "guestAccountSucceededWithData:" ||
           s == "guestAccountFailedWithError:" || s == kGLWGrantPromotionsSucceeded || s == kGLWGrantPromotionsFailed;
  }
  // Only the success selectors are handled here; the failure selectors arrive through
  // performWithError, and any other selector is ignored.
  void performWithObject(std::string_view s, const platform::Value& object) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == "loginSucceededWithData:")
      screen->loginSucceededWithData(object.object<GLWAuthentication>());
    else if (s == "guestAccountSucceededWithData:")
      screen->guestAccountSucceededWithData(object.object<GLWAuthentication>());
    else if (s == kGLWGrantPromotionsSucceeded)
      screen->grantPromotionsSucceeded();
  }
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    // Every error except the promotion-grant failure, including a failed guest account, ends in
    // loginFailedWithError.
    if (s == kGLWGrantPromotionsFailed)
      screen->grantPromotionsFailedWithError(error);
    else
      screen->loginFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWLoginController> screen_;
};

// Creates a view of type T with the frame, attaches it to the parent and returns it, so the caller
// can keep it as an outlet.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

// "GLWRegistrationController" -> "GLWIphone6RegistrationController" ... by
// the device.
std::string layoutFor(const std::string& className) {
  std::string name = className;
  // The iPhone 6 check comes first. On other devices the class name is passed on unchanged, and
  // deviceNibName then adapts it.
  if (GLWUIUtils::isIphone6())
    name = "GLWIphone6" + className.substr(3);
  else if (GLWUIUtils::isIphone6Plus())
    name = "GLWIphone6Plus" + className.substr(3);
  return GLWUIUtils::deviceNibName(name);
}

// Returns the localized text for the key, in upper case.
std::string upper(const std::string& key) { return platform::uppercaseString(GLWUIUtils::text(key)); }

// Both text fields use this height: 50 points on the 6 Plus and 40 elsewhere.
double fieldHeight() { return GLWUIUtils::isIphone6Plus() ? 50 : 40; }

}  // namespace

GLWLoginController::GLWLoginController(std::optional<std::string> layoutName, platform::Value context)
    : GLWKitScreen(std::move(layoutName), std::move(context)) {
  const platform::Value* hide = context_.find("hideLoginBackButton");
  // The back button is hidden only when the context holds "hideLoginBackButton" as text exactly
  // "hide". A missing key or any other value keeps it; viewWillAppear reads the flag.
  hideBackButton_ = hide && hide->isText() && hide->text() == "hide";
  GLWUIUtils::initTitle(upper("SIGN IN"), navigationItem());
}

GLWLoginController::~GLWLoginController() = default;

std::shared_ptr<GLWLoginController> GLWLoginController::self() {
  // shared_from_this requires that a shared_ptr already owns the screen, so taskDelegate and
  // viewDidLoad can only run after the screen is held that way.
  return std::static_pointer_cast<GLWLoginController>(shared_from_this());
}

// Each call makes a fresh LoginTasks that reaches this screen weakly; every task gets its own.
std::shared_ptr<GLWTaskDelegate> GLWLoginController::taskDelegate() { return std::make_shared<LoginTasks>(self()); }

void GLWLoginController::loadView() {
  const bool tablet = GLWUIUtils::isTablet();
  const Rect bounds = platform::Screen::main().bounds();
  // A tablet uses a fixed 540 by 620 area; a phone uses the screen bounds. Controls are 280 wide
  // and centred, so on a 320-wide phone x = (320 - 280) / 2 = 20.
  const double width = tablet ? 540 : bounds.size.width;
  const double h = fieldHeight();
  const double x = (width - 280) / 2, w = 280;
  rootView = std::make_shared<platform::ScrollView>(Rect::make(0, 0, width, tablet ? 620 : bounds.size.height));
  rootView->setBackgroundColor(platform::Color::whiteColor());
  auto& root = *rootView;
  // y runs down the layout. With 40-point fields: icon at 80, e-mail field at 140, password at
  // 200, sign-in at 264, registration at 318, forgot-password at 372 and the guest view at 412.
  double y = 80;
  splashIcon = add<platform::ImageView>(root, Rect::make((width - 120) / 2, y, 120, 40));
  y += 60;
  userNameField = add<GLWProtectedTextField>(root, Rect::make(x, y, w, h));
  userNameError = add<platform::Label>(root, Rect::make(x, y + h, w, 18));
  y += h + 20;
  passwordField = add<GLWProtectedTextField>(root, Rect::make(x, y, w, h));
  passwordError = add<platform::Label>(root, Rect::make(x, y + h, w, 18));
  y += h + 24;
  signInButton = add<platform::Button>(root, Rect::make(x, y, w, 44));
  // The guest button shares the sign-in button's frame; setComponentStates shows exactly one of
  // the two, depending on guest mode.
  guestCheckout = add<platform::Button>(root, Rect::make(x, y, w, 44));
  y += 54;
  registrationButton = add<platform::Button>(root, Rect::make(x, y, w, 44));
  y += 54;
  forgotPasswordButton = add<platform::Button>(root, Rect::make(x, y, w, 30));
  guestCheckoutView = add<platform::View>(root, Rect::make(x, y + 40, w, 30));
  guestCheckBox = add<platform::ImageView>(*guestCheckoutView, Rect::make(0, 5, 20, 20));
  // The toolbar is not added to the root view; viewDidLoad makes it the input accessory view of
  // both fields.
  kbdToolbar = std::make_shared<platform::Toolbar>(Rect::make(0, 0, width, 44));
  prevNext = std::make_shared<platform::SegmentedControl>(std::vector<std::string>{"Previous", "Next"});
  prevNext->setFrame(Rect::make(0, 0, 150, 30));
  auto done = std::make_shared<platform::BarButtonItem>("Done", platform::BarButtonItemStyle::Done,
                                                        platform::ControlAction{});
  // Done must stay the last item, because viewDidLoad reaches it through items().back() to set its
  // action and format it.
  kbdToolbar->setItems({std::make_shared<platform::BarButtonItem>(prevNext), done});
  setView(rootView);
}

void GLWLoginController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  guestMode_ = false;
  GLWTrackingHelper::trackLoginScreen();
  // The keyboard callbacks are bound weakly, so a notification that arrives after the screen is
  // gone does nothing.
  keyboard_.start({.didShow = platform::bindWeak(platform::weakFrom(this), &GLWLoginController::keyboardDidShow),
                   .willHide = platform::bindWeak(platform::weakFrom(this), &GLWLoginController::keyboardWillHide)});
  std::weak_ptr<GLWLoginController> weak = self();
  // Wraps a member function in a control action that locks the weak pointer on each event.
  // Controls therefore never own the screen, and a press after it is gone does nothing.
  auto act = [weak](const char* name, void (GLWLoginController::*method)()) {
    return platform::ControlAction{name, [weak, method] {
                                     if (auto s = weak.lock()) ((*s).*method)();
                                   }};
  };
  GLWUIUtils::initBackButtonOn(*this, act("backButtonClicked", &GLWLoginController::backButtonClicked));
  const bool tablet = GLWUIUtils::isTablet();
  rootView->setContentSize(tablet ? platform::Size{480, 560} : platform::Size{320, 416});
  splashIcon->setImage(GLWUIUtils::getSkinImageFromKey("SplashIcon", "glw_logo_cn.png"));
  // Both fields get the same setup. Every edit re-runs the button checks through
  // setComponentStatesForTyping.
  for (auto* field : {userNameField.get(), passwordField.get()}) {
    field->setInputAccessoryView(kbdToolbar);
    field->setText("");
    field->setDelegate(std::static_pointer_cast<platform::TextFieldDelegate>(self()));
    field->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    field->setEnablesReturnKeyAutomatically(true);
    field->addTarget(act("textChanged:", &GLWLoginController::setComponentStatesForTyping),
                     platform::kControlEventEditingChanged);
  }
  userNameField->setPlaceholder(GLWUIUtils::text("E-mail address"));
  passwordField->setPlaceholder(GLWUIUtils::text("Password"));
  passwordField->setSecureTextEntry(true);
  forgotPasswordButton->setTitle(GLWUIUtils::text("Forgot password?"), platform::kControlStateNormal);
  GLWUIUtils::formatText(*forgotPasswordButton, 4);
  GLWUIUtils::colorButtonWithThemeColor(*forgotPasswordButton);
  forgotPasswordButton->addTarget(act("forgotPassword:", &GLWLoginController::forgotPassword),
                                  platform::kControlEventTouchUpInside);
  // Both error labels start hidden with the same text; uiLoginFailedWithError may replace the
  // e-mail label's text.
  for (auto* label : {userNameError.get(), passwordError.get()}) {
    label->setText(GLWUIUtils::text("Does not match an existing account"));
    label->setTextColor(glw_colors::kErrorRed);
    GLWUIUtils::formatText(*label, 4);
    label->setHidden(true);
  }
  signInButton->setTitle(upper("SIGN IN"), platform::kControlStateNormal);
  guestCheckout->setTitle(upper("ENTER AS GUEST"), platform::kControlStateNormal);
  guestCheckout->setHidden(true);
  registrationButton->setTitle(upper("CREATE AN ACCOUNT"), platform::kControlStateNormal);
  for (auto* button : {signInButton.get(), guestCheckout.get(), registrationButton.get()})
    GLWUIUtils::skinButton(*button, "Primary");
  signInButton->addTarget(act("signIn:", &GLWLoginController::signIn), platform::kControlEventTouchUpInside);
  // Both buttons trigger signIn; doLogin chooses the guest path from guestMode_ and
  // allowGuestCheckout_.
  guestCheckout->addTarget(act("signIn:", &GLWLoginController::signIn), platform::kControlEventTouchUpInside);
  registrationButton->addTarget(act("createNewUser:", &GLWLoginController::createNewUser),
                                platform::kControlEventTouchUpInside);
  prevNext->addTarget(act("prevOrNextPressed:", &GLWLoginController::prevOrNextPressed),
                      platform::kControlEventValueChanged);
  kbdToolbar->items().back()->setAction(act("dismissKeyboard:", &GLWLoginController::dismissKeyboard));

  // Selectors enqueued here by handOff and the failure path come back to this screen through
  // respondsTo and perform.
  uiQueue = std::make_unique<GLWUIQueue>(std::static_pointer_cast<GLWUIQueueTarget>(self()));
  GLWUIUtils::enableButton(*signInButton, validateEntry());
  GLWUIUtils::enableButton(*guestCheckout, false);
  GLWUIUtils::formatTextField(*userNameField);
  GLWUIUtils::formatTextField(*passwordField);
  GLWUIUtils::styleKeyboardToolBar(*kbdToolbar);
  GLWUIUtils::formatDoneButtonOnKeyboardToolBar(*kbdToolbar->items().back());

  guestCheckoutView->setHidden(true);
  // This refreshes the guest controls when guest checkout is allowed and sets the sign-in button
  // from validateEntry.
  setGuestMode(false);
  signInButton->setTag(1);
  registrationButton->setTag(2);
  userNameField->setTag(4);
  passwordField->setTag(5);

  // The hint under the forgot-password button.
  const Rect forgot = forgotPasswordButton->frame();
  // Larger phones leave 30 points under the forgot-password button, others 15. With the button at
  // 372 and 30 high, the hint starts at 432 or 417.
  const bool roomy = GLWUIUtils::isIphone6() || GLWUIUtils::isIphone6Plus() || GLWUIUtils::isFourInchPhone();
  const Rect field = passwordField->frame();
  hintLabel = add<platform::Label>(*rootView, Rect::make(field.origin.x, forgot.origin.y + forgot.size.height +
                                                                               (roomy ? 30 : 15),
                                                          field.size.width, 60));
  // The hint wraps by character to at most three right-aligned lines, then sizeToFit shrinks the
  // frame to the text.
  hintLabel->setNumberOfLines(3);
  hintLabel->setLineBreakMode(platform::LineBreakMode::CharWrap);
  hintLabel->setTextAlignment(platform::TextAlignment::Right);
  GLWUIUtils::formatText(*hintLabel, 4);
  hintLabel->setTextColor(glw_colors::kLabelGrey);
  hintLabel->setText(GLWUIUtils::text("Hint to guest account"));
  GLWUIUtils::sizeToFit(*hintLabel);

  // The e-mail bound to the host's user, when the keychain knows it.
  auto& controller = GLWWidgetController::sharedController();
  // The e-mail is prefilled only when the host's "userId" is non-blank text and the bound e-mails
  // map it to text. Sign-in stays disabled while the password is still empty.
  const platform::Value host = platform::Value(controller.userData())["userId"];
  if (host.isText() && !GLWAccountForms::isBlank(host.text())) {
    if (auto bound = controller.bindedEmails()) {
      auto it = bound->find(host.text());
      if (it != bound->end() && it->second.isText()) {
        userNameField->setText(it->second.text());
        GLWUIUtils::enableButton(*signInButton, validateEntry());
      }
    }
  }
}

void GLWLoginController::viewWillAppear(bool animated) {
  GLWKitScreen::viewWillAppear(animated);
  // Runs on every appearance: a bar item wrapping an empty 1x1 view takes the back button's place.
  if (hideBackButton_)
    navigationItem().setLeftBarButtonItem(
        std::make_shared<platform::BarButtonItem>(std::make_shared<platform::View>(Rect::make(0, 0, 1, 1))));
}

bool GLWLoginController::validateEntry() const {
  // Only checks that both fields exist and are non-empty; it is false before loadView. The format
  // and length checks are in doLogin.
  return userNameField && passwordField && !userNameField->text().empty() && !passwordField->text().empty();
}

void GLWLoginController::setGuestMode(bool on) {
  guestMode_ = on;
  showOrHideNextButtonForced(true);
}

bool GLWLoginController::showOrHideNextButtonForced(bool forced) {
  // Without forced nothing changes and false is returned. In guest mode the hidden sign-in button
  // is left as it is; otherwise the result tells whether sign-in is now enabled.
  if (!forced) return false;
  if (allowGuestCheckout_) setComponentStates();
  if (guestMode_) return false;
  const bool ready = validateEntry();
  GLWUIUtils::enableButton(*signInButton, ready);
  return ready;
}

void GLWLoginController::setComponentStatesForTyping() { showOrHideNextButtonForced(true); }

// Guest mode hides the password field, sign-in and forgot-password and shows the guest button,
// which is enabled once an e-mail is typed.
void GLWLoginController::setComponentStates() {
  guestCheckBox->setImage(platform::imageNamed(guestMode_ ? "check_select_on.png" : "check_select_off.png"));
  passwordField->setHidden(guestMode_);
  signInButton->setHidden(guestMode_);
  forgotPasswordButton->setHidden(guestMode_);
  guestCheckout->setHidden(!guestMode_);
  GLWUIUtils::enableButton(*guestCheckout, !userNameField->text().empty());
}

// The guest button and the text fields are not touched here. The back item is only changed if a
// left item exists.
void GLWLoginController::setBusy(bool busy) {
  for (auto* button : {registrationButton.get(), signInButton.get()}) GLWUIUtils::enableButton(*button, !busy);
  if (auto back = navigationItem().leftBarButtonItem()) back->setEnabled(!busy);
  forgotPasswordButton->setEnabled(!busy);
  if (busy)
    GLWSpinner::startActivityIndicator(*this);
  else
    GLWSpinner::stopActivityIndicatorOnSameThread(*this);
}

void GLWLoginController::doLogin() {
  // The guest path needs both flags; otherwise a normal sign-in runs even when guest mode is on.
  if (guestMode_ && allowGuestCheckout_) {
    runGuestLogin();
    return;
  }
  const std::string email = userNameField->text();
  const std::string password = passwordField->text();
  // Checks run in order, and the first failure shows one hint and returns before anything turns
  // busy. The length test counts UTF-16 units: "abcde" (5) is refused, "abcdef" passes.
  if (GLWAccountForms::isBlank(email)) return GLWAccountForms::showErrorHint("Please input email");
  if (!GLWAccountForms::validateEmail(email)) return GLWAccountForms::showErrorHint("Email input incorrectly");
  if (GLWAccountForms::isBlank(password)) return GLWAccountForms::showErrorHint("Please input password");
  if (platform::utf16Length(password) <= 5)
    return GLWAccountForms::showErrorHint("The password needs to have at least six digits");

  // Goes busy before the request and clears the error marks left by an earlier attempt.
  setBusy(true);
  userNameError->setHidden(true);
  passwordError->setHidden(true);
  GLWUIUtils::formatTextField(*userNameField);
  GLWUIUtils::formatTextField(*passwordField);
  userNameField->resignFirstResponder();
  passwordField->resignFirstResponder();
  // canLogin re-checks that both fields are non-empty; if it fails, the busy state is undone and
  // no request starts.
  if (!canLogin()) {
    setBusy(false);
    return;
  }
  auto& controller = GLWWidgetController::sharedController();
  // The network indicator is turned off again in uiLoginSucceeded or uiLoginFailedWithError.
  platform::Application::shared().setNetworkActivityIndicatorVisible(true);
  std::make_shared<GLWLoginTask>(controller.auth(), GLWLoginRegisterParams::initWithEmail(email, password),
                                 taskDelegate())
      ->start();
}

bool GLWLoginController::canLogin() {
  // Only the first empty field, e-mail before password, is marked: its label shows, the field gets
  // the error style and takes focus.
  for (auto& [field, label] : {std::pair{userNameField.get(), userNameError.get()},
                               std::pair{passwordField.get(), passwordError.get()}}) {
    if (!field->text().empty()) continue;
    label->setHidden(false);
    GLWUIUtils::formatTextFieldWithError(*field);
    field->becomeFirstResponder();
    return false;
  }
  return true;
}

void GLWLoginController::runGuestLogin() {
  auto& controller = GLWWidgetController::sharedController();
  // Only the e-mail is sent, and only the spinner starts; setBusy is not used on this path. The
  // answer arrives in guestAccountSucceededWithData or loginFailedWithError.
  GLWSpinner::startActivityIndicator(*this);
  std::make_shared<GLWGuestAccountTask>(controller.auth(), userNameField->text(), taskDelegate())->start();
}

void GLWLoginController::loginSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  auto& controller = GLWWidgetController::sharedController();
  // Success is tracked only when the dummy-account flag was not set, and the flag is cleared
  // afterwards.
  if (!controller.hasStoredDummyAccount()) GLWTrackingHelper::operationSucceeded("GlimperaLogin");
  controller.setHasStoredDummyAccount(false);
  controller.setEmailAddress(userNameField->text());
  if (auth) {
    if (auto settings = auth->getLoginSettings()) auth->oAuth2()->saveLoginSettingsToCache(*settings);
  }
  // handOff later sends this auth object, so it must be stored before either branch.
  currentAuth_ = auth;
  if (!isFromOutsideCoupon_) {
    GLWAccountForms::setHints(true);
    handOff();
    return;
  }
  std::weak_ptr<GLWLoginController> weak = self();
  // From the coupon flow a binding step runs with three callbacks, each locking the screen weakly.
  // The third starts the promotion grant, whose answer comes back through LoginTasks.
  GLWAccountForms::runBindingStep({[weak] {
                                     if (auto s = weak.lock()) GLWSpinner::startActivityIndicator(*s);
                                   },
                                   [weak] {
                                     if (auto s = weak.lock()) s->handOff();
                                   },
                                   [weak] {
                                     if (auto s = weak.lock()) {
                                       GLWSpinner::startActivityIndicator(*s);
                                       GLWAccountForms::startGrant(s->taskDelegate());
                                     }
                                   }});
}

void GLWLoginController::handOff() {
  // The auth goes through uiQueue to perform, which calls uiLoginSucceeded to tell the delegate;
  // the auth object itself is not read there.
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  uiQueue->enqueueWithSelector("uiLoginSucceededWithData:", platform::Value::object(currentAuth_));
}

void GLWLoginController::grantPromotionsSucceeded() {
  // The stored promotion ids are cleared only after a successful grant.
  GLWWidgetController::sharedController().setPromotionIds({});
  handOff();
}

void GLWLoginController::grantPromotionsFailedWithError(const platform::Error&) {
  // A failed grant still completes the sign-in; the hint is shown after the hand-off.
  handOff();
  GLWAccountForms::showErrorHint("Grant promotion failed");
}

// A guest sign-in skips tracking, the hints and the binding step, and enqueues the success at
// once.
void GLWLoginController::guestAccountSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  auto& controller = GLWWidgetController::sharedController();
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  controller.setHasStoredDummyAccount(false);
  controller.setEmailAddress(userNameField->text());
  if (auth) {
    if (auto settings = auth->getLoginSettings()) auth->oAuth2()->saveLoginSettingsToCache(*settings);
  }
  currentAuth_ = auth;
  uiQueue->enqueueWithSelector("uiLoginSucceededWithData:", platform::Value::object(auth));
}

void GLWLoginController::loginFailedWithError(const platform::Error& error) {
  setBusy(false);
  // The error is copied into a shared object for the queue. The delegate is told directly here,
  // not through uiQueue.
  uiQueue->enqueueWithSelector("uiLoginFailedWithError:", platform::Value::object(std::make_shared<platform::Error>(error)));
  if (auto delegate = delegate_) delegate->loginControllerFailedWithError(error);
}

bool GLWLoginController::respondsTo(std::string_view selector) const {
  return selector == "uiLoginSucceededWithData:" || selector == "uiLoginFailedWithError:";
}

// The second argument is ignored, and a failure selector without an Error object does nothing.
void GLWLoginController::perform(std::string_view selector, const platform::Value& first, const platform::Value&) {
  if (selector == "uiLoginSucceededWithData:") {
    uiLoginSucceeded();
  } else if (selector == "uiLoginFailedWithError:") {
    if (auto error = first.object<platform::Error>()) uiLoginFailedWithError(*error);
  }
}

void GLWLoginController::uiLoginSucceeded() {
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  if (auto delegate = delegate_) delegate->loginControllerSucceeded();
}

void GLWLoginController::uiLoginFailedWithError(const platform::Error& error) {
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  // The fields are re-enabled first, whichever error display follows.
  userNameField->setEnabled(true);
  passwordField->setEnabled(true);
  if (!GLWWidgetController::sharedController().hasStoredDummyAccount())
    GLWTrackingHelper::operationFailed("GlimperaLogin", error);
  const auto code = GLWAccountForms::kitCode(error);
  // Code 1 marks the fields like code 0 and also replaces the e-mail label's text; any other code
  // shows an alert instead.
  if (code == 1) {
    displayErrorField();
    userNameError->setText(GLWUIUtils::text("Account doesn't exist or the password is incorrect"));
    return;
  }
  if (code == 0) {
    displayErrorField();
    return;
  }
  std::string message;
  const platform::Value errorId = error.userInfo["errorid"];
  if (!errorId.isNull()) {
    // The id may be text or another value. Only the first "%@" in the localized message is
    // replaced, so with id 42 the alert reads "Unknown error (42)...".
    std::string id = errorId.isText() ? errorId.text() : errorId.stringValue();
    message = GLWUIUtils::text("Unknown error (%@). Please try again later.");
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, id);
  } else if (error.userInfo["errorCode"].isText() && error.userInfo["errorCode"].text() == "guest_acct_id_nil") {
    message = GLWUIUtils::text("Guest account requires an Email address");
  } else {
    message = GLWUIUtils::text("Unknown error. Please try again later.");
  }
  errorPopup = platform::AlertView::create(GLWUIUtils::text("Sign in failed"), message,
                                           std::static_pointer_cast<platform::AlertViewDelegate>(self()),
                                           GLWUIUtils::text("OK"));
  errorPopup->show();
}

void GLWLoginController::alertViewClickedButtonAtIndex(platform::AlertView& alert, long) {
  // Other alerts are ignored. Dropping errorPopup here lets a later failure create a fresh one.
  if (&alert != errorPopup.get()) return;
  userNameField->setEnabled(true);
  passwordField->setEnabled(true);
  errorPopup.reset();
}

// Both fields get the error style, but only the e-mail label is shown.
void GLWLoginController::displayErrorField() {
  GLWUIUtils::formatTextFieldWithError(*userNameField);
  GLWUIUtils::formatTextFieldWithError(*passwordField);
  userNameError->setHidden(false);
}

void GLWLoginController::createNewUser() {
  // Ends editing so the keyboard closes before the next screen is pushed.
  setEditing(false, true);
  gotoRegisterScreen();
}

void GLWLoginController::gotoRegisterScreen() {
  auto screen = std::make_shared<GLWRegistrationController>(layoutFor("GLWRegistrationController"),
                                                            platform::Value());
  // The registration screen reports to the same delegate, so its results reach whoever opened
  // sign-in. Without a navigation controller it is created and then dropped.
  screen->setDelegate(delegate_);
  if (isFromOutsideCoupon_) screen->setIsFromOutsideCoupon(true);
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void GLWLoginController::gotoForgotScreen() {
  auto screen = std::make_shared<GLWForgotPasswordController>(
      layoutFor("GLWForgotPasswordController"), platform::Value());
  // The forgot-password screen reports to this screen, which passes its success on to its own
  // delegate as a sign-in success.
  screen->setForgotDelegate(std::static_pointer_cast<GLWForgotPasswordControllerDelegate>(self()));
  if (isFromOutsideCoupon_) screen->setIsFromOutsideCoupon(true);
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void GLWLoginController::forgotPasswordControllerSucceeded() {
  if (auto delegate = delegate_) delegate->loginControllerSucceeded();
}

void GLWLoginController::backButtonClicked() {
  // The strong reference keeps the screen alive while it is popped, because kbdToolbar is used
  // afterwards.
  auto keep = self();
  reportCancelled();
  if (auto* nav = navigationController()) popLoginAndRegControllers(*nav);
  kbdToolbar->setHidden(true);
}

void GLWLoginController::prevOrNextPressed() {
  // From the e-mail field focus moves to the password field; from any other field, or none, it
  // moves to the e-mail field.
  if (currentTextField_ == userNameField.get())
    passwordField->becomeFirstResponder();
  else
    userNameField->becomeFirstResponder();
}

void GLWLoginController::dismissKeyboard() {
  if (currentTextField_) currentTextField_->resignFirstResponder();
}

void GLWLoginController::setEditing(bool editing, bool animated) {
  GLWKitScreen::setEditing(editing, animated);
  // Only ending an edit resigns the fields; starting one leaves focus as it is.
  if (editing) return;
  if (userNameField) userNameField->resignFirstResponder();
  if (passwordField) passwordField->resignFirstResponder();
}

void GLWLoginController::textFieldDidBeginEditing(platform::TextField& field) {
  currentTextField_ = &field;
  setEditing(true, false);
  const bool tablet = GLWUIUtils::isTablet();
  const bool landscape = platform::Screen::main().isLandscape();
  const bool largePhone = GLWUIUtils::isIphone6() || GLWUIUtils::isIphone6Plus();
  // Used until a keyboard notification measures the real size: 260 on phones, 396 on a landscape
  // tablet, 0 on a portrait tablet. The 6 and 6 Plus override this with 305 and 337.
  if (keyboardSize_.height == 0) {
    if (!tablet)
      keyboardSize_.height = 260;
    else if (landscape)
      keyboardSize_.height = 396;
    if (GLWUIUtils::isIphone6()) keyboardSize_.height = 305;
    if (GLWUIUtils::isIphone6Plus()) keyboardSize_.height = 337;
  }
  // On a tablet the button is centred only in landscape; on a phone only when it is neither a 6
  // nor a 6 Plus.
  if (tablet ? landscape : !largePhone) GLWUIUtils::centerChildView(*forgotPasswordButton, *rootView, keyboardSize_);
  const bool email = &field == userNameField.get();
  // Segment 0 (Previous) is enabled only on the password field and segment 1 (Next) only on the
  // e-mail field.
  prevNext->setEnabled(!email, 0);
  prevNext->setEnabled(email, 1);
  GLWUIUtils::formatPrevNextButtons(*prevNext);
}

void GLWLoginController::keyboardDidShow(const platform::Value& userInfo) {
  // The measured size replaces the default only when endFrameSize returns one. The bottom inset is
  // changed only off the 6 and 6 Plus, matching keyboardWillHide.
  if (auto size = GLWKeyboardWatcher::endFrameSize(userInfo, *rootView)) keyboardSize_ = *size;
  if (!GLWUIUtils::isIphone6() && !GLWUIUtils::isIphone6Plus())
    GLWKeyboardWatcher::setBottomInsets(*rootView, keyboardSize_.height);
}

void GLWLoginController::keyboardWillHide(const platform::Value&) {
  if (!GLWUIUtils::isIphone6() && !GLWUIUtils::isIphone6Plus()) GLWKeyboardWatcher::setBottomInsets(*rootView, 0);
}

void GLWLoginController::textFieldDidEndEditing(platform::TextField& field) {
  // Clears the focus record only when it belongs to this field, then re-checks the sign-in button.
  if (currentTextField_ == &field) currentTextField_ = nullptr;
  // The field taking over (if any) is not first yet, so it keeps the focus.
  setEditing(false, false);
  showOrHideNextButtonForced(true);
}

bool GLWLoginController::textFieldShouldReturn(platform::TextField& field) {
  // Return on the e-mail field moves to the password field; on the password field it closes the
  // keyboard and signs in. It always returns false.
  if (&field == userNameField.get()) {
    passwordField->becomeFirstResponder();
  } else if (&field == passwordField.get()) {
    field.resignFirstResponder();
    doLogin();
  }
  return false;
}

void GLWLoginController::reportSucceeded(const std::string& email, const platform::Dict& settings) {
  // The sign-in is stored before the delegate hears of it.
  keepSignIn(email, settings);
  if (auto delegate = delegate_) delegate->loginControllerSucceeded();
}

void GLWLoginController::reportFailed(const platform::Error& error) {
  if (auto delegate = delegate_) delegate->loginControllerFailedWithError(error);
}

void GLWLoginController::reportCancelled() {
  // The cancel call is made only when the delegate says it responds; by default it does not.
  if (auto delegate = delegate_; delegate && delegate->respondsToLoginControllerCancelled())
    delegate->loginControllerCancelled();
}

void GLWLoginController::popLoginAndRegControllers(platform::NavigationController& nav) {
  // Pops sign-in screens off the top without animation until another screen is on top. [Cart,
  // Login, Registration] ends at Cart; [Login, Registration] pops Registration, and the lone Login
  // makes the whole stack dismiss.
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
