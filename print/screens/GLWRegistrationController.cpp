// The sign-up screen.
#include "platform/core/weak_ptr.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/screens/GLWAccountScreens.h"

using platform::Rect;

namespace {

// Routes the replies of the registration and grant-promotion tasks to the screen by selector name.
// It holds the screen weakly, so a reply that arrives after the screen is gone does nothing.
class RegistrationTasks : public GLWTaskDelegate {
 public:
  explicit RegistrationTasks(std::weak_ptr<GLWRegistrationController> screen) : screen_(std::move(screen)) {}
  // The four selectors a task may call here: registration success or failure, and promotion grant
  // success or failure.
  bool respondsTo(std::string_view s) const override {
    return s == "registrationSucceededWithData:" || s == "registrationFailedWithError:" ||
           s == kGLWGrantPromotionsSucceeded || s == kGLWGrantPromotionsFailed;
  }
  // Only two success selectors act: registration success passes on the reply's object as a
  // GLWAuthentication, and grant success takes no payload. Any other selector is dropped.
  void performWithObject(std::string_view s, const platform::Value& object) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == "registrationSucceededWithData:")
      screen->registrationSucceededWithData(object.object<GLWAuthentication>());
    else if (s == kGLWGrantPromotionsSucceeded)
      screen->grantPromotionsSucceeded();
  }
  // Only the grant-failure selector goes to the grant handler. Every other error selector,
  // registration failure among them, is treated as a failed registration.
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == kGLWGrantPromotionsFailed)
      screen->grantPromotionsFailedWithError(error);
    else
      screen->registrationFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWRegistrationController> screen_;
};

// Builds a T with `frame`, adds it to `parent` and returns the shared pointer, so the caller can
// keep a handle on the new subview.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

// Upper-cased localized text of `key`, used for the screen's title.
std::string upper(const std::string& key) { return platform::uppercaseString(GLWUIUtils::text(key)); }

// The screen less the status bar.
platform::Size applicationFrameSize() {
  const platform::Size screen = platform::Screen::main().bounds().size;
  // Example: a 375×667 screen with a 20-point status bar gives 375×647.
  return {screen.width, screen.height - platform::StatusBar::shared().height()};
}

// The page that shows the terms document.
class TermsPage : public platform::ViewController {};

}  // namespace

// Hands the layout name and context to GLWKitScreen and puts the upper-cased localized "SIGN UP"
// title on the navigation item.
GLWRegistrationController::GLWRegistrationController(std::optional<std::string> layoutName, platform::Value context)
    : GLWKitScreen(std::move(layoutName), std::move(context)) {
  GLWUIUtils::initTitle(upper("SIGN UP"), navigationItem());
}

GLWRegistrationController::~GLWRegistrationController() = default;

// Uses shared_from_this, so it needs the screen to be held by a shared_ptr already. Weak handles
// for actions, tasks and the UI queue are all made from it.
std::shared_ptr<GLWRegistrationController> GLWRegistrationController::self() {
  return std::static_pointer_cast<GLWRegistrationController>(shared_from_this());
}

// Each call makes a new delegate that the started task keeps. Every delegate points weakly at this
// screen.
std::shared_ptr<GLWTaskDelegate> GLWRegistrationController::taskDelegate() {
  return std::make_shared<RegistrationTasks>(self());
}

// The order here is name, email, password, confirmation. Placeholders, Previous/Next and the
// return key all step through the fields in this order.
std::vector<platform::TextField*> GLWRegistrationController::fields() const {
  return {mFirstNameTextField.get(), mEmailAddressTextField.get(), mPasswordTextField.get(),
          mPasswordConfTextField.get()};
}

// Tablets get a fixed 540×620 form; other devices use the whole screen. Fields are 50 points tall
// on the larger phone and 40 otherwise. They stack from y = 80 with 10-point gaps.
void GLWRegistrationController::loadView() {
  const bool tablet = GLWUIUtils::isTablet();
  const Rect bounds = platform::Screen::main().bounds();
  const double width = tablet ? 540 : bounds.size.width;
  const double h = GLWUIUtils::isIphone6Plus() ? 50 : 40;
  const double x = 20, w = width - 40;
  auto view = std::make_shared<platform::View>(Rect::make(0, 0, width, tablet ? 620 : bounds.size.height));
  view->setBackgroundColor(platform::Color::whiteColor());
  mScrollView = add<platform::ScrollView>(*view, Rect::make(0, 0, width, view->frame().size.height));
  auto& form = *mScrollView;
  // Example with 40-point fields: fields at 80, 130, 180 and 230; the offers row at 280; the terms
  // row at 321; the error label at 371.
  double y = 80;
  for (auto* slot : {&mFirstNameTextField, &mEmailAddressTextField, &mPasswordTextField, &mPasswordConfTextField}) {
    *slot = add<GLWProtectedTextField>(form, Rect::make(x, y, w, h));
    y += h + 10;
  }
  // The 51-point switch sits right-aligned at x + w − 51, and the label leaves 60 points for it.
  mSendOffersLabel = add<platform::Label>(form, Rect::make(x, y, w - 60, 31));
  mSendOffersSwitch = add<platform::Switch>(form, Rect::make(x + w - 51, y, 51, 31));
  y += 41;
  mTermsLabel = add<platform::Label>(form, Rect::make(x, y, w - 60, 20));
  mShowTermsButton = add<platform::Button>(form, Rect::make(x, y + 20, w - 60, 20));
  mTermsSwitch = add<platform::Switch>(form, Rect::make(x + w - 51, y, 51, 31));
  y += 50;
  mErrorLabel = add<platform::Label>(form, Rect::make(x, y, w, 40));
  // The toolbar is not added to the view. viewDidLoad makes it the input accessory of each field.
  mKbdToolbar = std::make_shared<platform::Toolbar>(Rect::make(0, 0, width, 44));
  mPrevNextSegment = std::make_shared<platform::SegmentedControl>(std::vector<std::string>{"Previous", "Next"});
  mPrevNextSegment->setFrame(Rect::make(0, 0, 150, 30));
  // Created with an empty action. viewDidLoad gives the last toolbar item, this one, the
  // dismiss-keyboard action.
  auto done = std::make_shared<platform::BarButtonItem>("Done", platform::BarButtonItemStyle::Done,
                                                        platform::ControlAction{});
  // Done must stay last, because viewDidLoad reaches it through items().back().
  mKbdToolbar->setItems({std::make_shared<platform::BarButtonItem>(mPrevNextSegment), done});
  setView(view);
}

void GLWRegistrationController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  std::weak_ptr<GLWRegistrationController> weak = self();
  // Wraps a member function in a ControlAction that captures only a weak pointer, so a control
  // firing after the screen is gone calls nothing.
  auto act = [weak](const char* name, void (GLWRegistrationController::*method)()) {
    return platform::ControlAction{name, [weak, method] {
                                     if (auto s = weak.lock()) ((*s).*method)();
                                   }};
  };
  GLWUIUtils::initBackButtonOn(*this, act("backButtonClicked", &GLWRegistrationController::backButtonClicked));
  // The continue button is kept in mRegButton. showOrHideNextButtonForced puts it on the bar only
  // when all four fields have text.
  auto button = GLWUIUtils::createRightContinueNavButtonWithTitle(
      GLWUIUtils::text("Get started"), act("_startRegistration", &GLWRegistrationController::startRegistration));
  mRegButton = std::make_shared<platform::BarButtonItem>(button);
  // The fields are still empty here, so this starts with the button hidden and disabled.
  showOrHideNextButtonForced();

  GLWTrackingHelper::trackRegScreen();
  mShouldNotAnimateScrollView_ = false;
  const double width = view()->frame().size.width;
  // The content is exactly the view's size, so the form does not scroll until a keyboard appears.
  mScrollView->setContentSize({width, view()->frame().size.height});
  // A default keyboard size, used for centering until a keyboard notification supplies the real
  // one.
  mKeyBoardSize_ = GLWKeyboardWatcher::defaultSize();
  // Indexed in step with fields(); both have four entries.
  const std::vector<std::string> placeholders = {"Name", "Email address", "Password", "Re-enter Password"};
  auto all = fields();
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i]->setPlaceholder(GLWUIUtils::text(placeholders[i]));
    all[i]->setDelegate(std::static_pointer_cast<platform::TextFieldDelegate>(self()));
    all[i]->setInputAccessoryView(mKbdToolbar);
    // Every edit re-checks whether the Get started button should show.
    all[i]->addTarget(act("textChanged:", &GLWRegistrationController::showOrHideNextButtonForced),
                      platform::kControlEventEditingChanged);
    GLWUIUtils::formatTextField(*all[i]);
  }
  mPasswordTextField->setSecureTextEntry(true);
  mPasswordConfTextField->setSecureTextEntry(true);
  for (platform::View* v : {static_cast<platform::View*>(mSendOffersLabel.get()),
                            static_cast<platform::View*>(mTermsLabel.get()),
                            static_cast<platform::View*>(mShowTermsButton.get())})
    GLWUIUtils::formatText(*v, 4);
  mSendOffersLabel->setText(GLWUIUtils::text("Yes, send me offers from Glimpera"));
  mTermsLabel->setText(GLWUIUtils::text("I have read and accept the"));
  mShowTermsButton->setTitle(GLWUIUtils::text("Terms & Conditions"), platform::kControlStateNormal);
  GLWUIUtils::colorButtonWithThemeColor(*mShowTermsButton);
  mShowTermsButton->addTarget(act("showTermsAndConditions:", &GLWRegistrationController::showTermsAndConditions),
                              platform::kControlEventTouchUpInside);
  mErrorLabel->setNumberOfLines(2);
  mErrorLabel->setTextColor(glw_colors::kErrorRed);
  GLWUIUtils::formatText(*mErrorLabel, 4);
  mErrorLabel->setHidden(true);
  GLWUIUtils::formatSwitch(*mSendOffersSwitch);
  GLWUIUtils::formatSwitch(*mTermsSwitch);
  mSendOffersSwitch->setAccessibilityLabel("mSendOffersSwitch");
  mTermsSwitch->setAccessibilityLabel("mTermsSwitch");
  const std::string country = platform::uppercaseString(GLWUIUtils::getCountryCode());
  // The offers switch starts off for the country codes AU, NZ, FR and DE, and on for any other
  // code.
  mSendOffersSwitch->setOn(!(country == "AU" || country == "NZ" || country == "FR" || country == "DE"));
  // Terms start unaccepted, so the user must turn this on before the submit checks pass.
  mTermsSwitch->setOn(false);
  // The success and error paths post their UI work through this queue; it calls back into perform.
  uiQueue = std::make_unique<GLWUIQueue>(std::static_pointer_cast<GLWUIQueueTarget>(self()));
  mPrevNextSegment->addTarget(act("PrevOrNextPressed:", &GLWRegistrationController::prevOrNextPressed),
                              platform::kControlEventValueChanged);
  mKbdToolbar->items().back()->setAction(act("dismissKeyboard:", &GLWRegistrationController::dismissKeyboard));
  auto me = platform::weakFrom(this);
  // Keyboard callbacks are bound weakly, so notifications after the screen is gone are ignored.
  keyboard_.start({.willShow = platform::bindWeak(me, &GLWRegistrationController::keyboardWillShow),
                   .didShow = platform::bindWeak(me, &GLWRegistrationController::keyboardDidShow),
                   .didHide = platform::bindWeak(me, &GLWRegistrationController::keyboardDidHide)});
  GLWUIUtils::styleKeyboardToolBar(*mKbdToolbar);
  GLWUIUtils::formatDoneButtonOnKeyboardToolBar(*mKbdToolbar->items().back());
}

void GLWRegistrationController::viewWillDisappear(bool animated) {
  GLWKitScreen::viewWillDisappear(animated);
  // While the screen is leaving, scrollFormToTop jumps without animation.
  mShouldNotAnimateScrollView_ = true;
}

void GLWRegistrationController::setEditing(bool editing, bool animated) {
  GLWKitScreen::setEditing(editing, animated);
  // Leaving edit mode drops the keyboard from the focused field.
  if (!editing && mCurrentField_) mCurrentField_->resignFirstResponder();
}

void GLWRegistrationController::scrollFormToTop() {
  mScrollView->setContentOffset({0, 0}, !mShouldNotAnimateScrollView_);
}

void GLWRegistrationController::showOrHideNextButtonForced() {
  // Returns while the button has not been made yet, since text-change events can come before
  // viewDidLoad sets it.
  if (!mRegButton) return;
  bool complete = true;
  for (auto* field : fields())
    if (!field || field->text().empty()) complete = false;
  if (complete) {
    navigationItem().setRightBarButtonItem(mRegButton);
    mRegButton->setEnabled(true);
  } else {
    navigationItem().setRightBarButtonItem(nullptr);
    mRegButton->setEnabled(false);
  }
}

// Drops the keyboard, then checks the form in order and stops at the first failure with a hint.
// canRegister then repeats the password and terms checks with inline errors before the task
// starts.
void GLWRegistrationController::startRegistration() {
  for (auto* field : fields()) field->resignFirstResponder();
  const std::string name = mFirstNameTextField->text();
  const std::string email = mEmailAddressTextField->text();
  const std::string password = mPasswordTextField->text();
  if (GLWAccountForms::isBlank(name)) return GLWAccountForms::showErrorHint("Please input name");
  if (GLWAccountForms::isBlank(email)) return GLWAccountForms::showErrorHint("Please input email");
  if (!GLWAccountForms::validateEmail(email)) return GLWAccountForms::showErrorHint("Email input incorrectly");
  if (GLWAccountForms::isBlank(password)) return GLWAccountForms::showErrorHint("Please input password");
  // Counts UTF-16 units: "abcde" (5) is rejected, "abcdef" (6) passes.
  if (platform::utf16Length(password) <= 5)
    return GLWAccountForms::showErrorHint("The password needs to have at least six digits");
  if (password != mPasswordConfTextField->text()) return GLWAccountForms::showErrorHint("The passords don't match");
  if (!mTermsSwitch->isOn())
    return GLWAccountForms::showErrorHint("Please confirm that you have read the terms and condition");
  if (canRegister()) doRegistration();
}

// Shows the localized text of `key` in the error label and marks `field` in error when it is
// given.
void GLWRegistrationController::showError(const std::string& key, platform::TextField* field) {
  mErrorLabel->setText(GLWUIUtils::text(key));
  mErrorLabel->setHidden(false);
  if (field) GLWUIUtils::formatTextFieldWithError(*field);
}

// Hides any earlier error and restyles every field as normal before checking again, so only the
// newest problem shows.
bool GLWRegistrationController::canRegister() {
  mErrorLabel->setHidden(true);
  for (auto* field : fields()) GLWUIUtils::formatTextField(*field);
  const std::string password = mPasswordTextField->text();
  // Compares the trimmed length with the full length, so only leading or trailing whitespace trips
  // it. For example, " secret" trims to 6 of its 7 bytes.
  if (platform::trimming(password, platform::CharacterSet::whitespaceAndNewline()).size() != password.size()) {
    showError("Do not use white spaces", mPasswordTextField.get());
    return false;
  }
  if (platform::utf16Length(password) <= 5) {
    showError("Password must be at least 6 characters long", mPasswordTextField.get());
    return false;
  }
  if (password != mPasswordConfTextField->text()) {
    showError("Password does not match", mPasswordConfTextField.get());
    return false;
  }
  if (!mTermsSwitch->isOn()) {
    // A missing terms acceptance is reported by a modal alert, not by the inline label.
    GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Error"),
                                        GLWUIUtils::text("Accept the Glimpera Terms and Conditions and try again."),
                                        GLWUIUtils::text("Ok"));
    return false;
  }
  return true;
}

void GLWRegistrationController::enableTextFields(bool enabled) {
  for (auto* field : fields()) field->setEnabled(enabled);
}

void GLWRegistrationController::enableNavigationItems(bool enabled) {
  if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(enabled);
  if (mRegButton) mRegButton->setEnabled(enabled);
}

// Shows the spinner and locks the fields and bar buttons while the request runs. Last name is sent
// empty. The campaign name is added only when the kit has an authentication object.
void GLWRegistrationController::doRegistration() {
  GLWSpinner::startActivityIndicator(*this);
  enableTextFields(false);
  enableNavigationItems(false);
  auto& controller = GLWWidgetController::sharedController();
  GLWLoginRegisterParams params;
  params.email = mEmailAddressTextField->text();
  params.password = mPasswordTextField->text();
  params.confirmPassword = mPasswordConfTextField->text();
  params.firstName = mFirstNameTextField->text();
  params.lastName = std::string();
  params.acceptedTerms = mTermsSwitch->isOn();
  params.subscribed = mSendOffersSwitch->isOn();
  auto auth = controller.auth();
  if (auth) params.campaignName = auth->campaignName();
  platform::Application::shared().setNetworkActivityIndicatorVisible(true);
  // The task gets the kit's authentication object, which may be null. Its reply comes back through
  // RegistrationTasks.
  std::make_shared<GLWRegistrationTask>(auth, params, taskDelegate())->start();
}

void GLWRegistrationController::registrationSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  auto& controller = GLWWidgetController::sharedController();
  GLWTrackingHelper::eventRegistration();
  // Success is reported to tracking only when no dummy account was stored; the flag is then
  // cleared for good.
  if (!controller.hasStoredDummyAccount()) GLWTrackingHelper::operationSucceeded("RegisterGlimpera");
  controller.setHasStoredDummyAccount(false);
  const std::string email = mEmailAddressTextField->text();
  controller.setEmailAddress(email);
  if (auth) {
    // Login settings are cached only when the reply's authentication carries them.
    if (auto settings = auth->getLoginSettings()) auth->oAuth2()->saveLoginSettingsToCache(*settings);
  }
  if (auto kitAuth = controller.auth()) kitAuth->setUserEmailId(email);
  // Without an outside coupon the flow ends here. The fields stay disabled after success; only the
  // error path turns them back on.
  if (!isFromOutsideCoupon_) {
    GLWAccountForms::setHints(true);
    handOff();
    return;
  }
  std::weak_ptr<GLWRegistrationController> weak = self();
  // Three callbacks, each acting only while the screen lives: start the spinner; hand off; or
  // start the spinner and start the promotion grant, whose reply returns through
  // grantPromotionsSucceeded or grantPromotionsFailedWithError.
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

void GLWRegistrationController::handOff() {
  // Holds the screen so it outlives the delegate callback, even if the delegate releases it.
  auto keep = self();
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  // The queued success work hides the network indicator and disables the Get started button.
  uiQueue->enqueueWithSelector("uiHandleRegistrationSuccess");
  if (auto delegate = delegate_) delegate->registrationControllerSucceeded();
}

void GLWRegistrationController::grantPromotionsSucceeded() {
  // A successful grant clears the kit's stored promotion ids before handing off.
  GLWWidgetController::sharedController().setPromotionIds({});
  handOff();
}

void GLWRegistrationController::grantPromotionsFailedWithError(const platform::Error&) {
  // The account already exists, so a failed grant still hands off and only adds a hint.
  handOff();
  GLWAccountForms::showErrorHint("Grant promotion failed");
}

void GLWRegistrationController::registrationFailedWithError(const platform::Error& error) {
  auto keep = self();
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  // Only the bar buttons are re-enabled here. The fields come back in uiHandleRegistrationError,
  // which runs through the queue.
  enableNavigationItems(true);
  if (!GLWWidgetController::sharedController().hasStoredDummyAccount())
    GLWTrackingHelper::operationFailed("RegisterGlimpera", error);
  uiQueue->enqueueWithSelector("uiHandleRegistrationError:",
                               platform::Value::object(std::make_shared<platform::Error>(error)));
  if (auto delegate = delegate_) delegate->registrationControllerFailedWithError(error);
}

// The selectors the UI queue may dispatch to perform.
bool GLWRegistrationController::respondsTo(std::string_view selector) const {
  return selector == "uiHandleRegistrationSuccess" || selector == "uiHandleRegistrationError:";
}

// Only the first argument is read; the second is ignored.
void GLWRegistrationController::perform(std::string_view selector, const platform::Value& first,
                                        const platform::Value&) {
  if (selector == "uiHandleRegistrationSuccess") {
    platform::Application::shared().setNetworkActivityIndicatorVisible(false);
    if (mRegButton) mRegButton->setEnabled(false);
  } else if (selector == "uiHandleRegistrationError:") {
    if (auto error = first.object<platform::Error>()) uiHandleRegistrationError(*error);
  }
}

void GLWRegistrationController::uiHandleRegistrationError(const platform::Error& error) {
  platform::Application::shared().setNetworkActivityIndicatorVisible(false);
  enableTextFields(true);
  const auto code = GLWAccountForms::kitCode(error);
  auto alert = [](const std::string& message) {
    GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Error"), message, GLWUIUtils::text("Ok"));
  };
  // A known kit code shows its own message and ends. Any other code returns with no message shown.
  if (code) {
    switch (*code) {
      case 2: return showError("Email address already exists", mEmailAddressTextField.get());
      case 3: return alert(GLWUIUtils::text("Accept the Glimpera Terms and Conditions and try again."));
      case 4: return showError("Email address is invalid", mEmailAddressTextField.get());
      case 5: return showError("Invalid password", mPasswordTextField.get());
      case 6: return showError("Invalid confirm password", mPasswordConfTextField.get());
      case 7: return showError("Invalid first name", mFirstNameTextField.get());
      case 9: return showError("Oops! Your passwords don't not match", mPasswordConfTextField.get());
      default: return;
    }
  }
  // With no kit code, an "errorid" in the user info is put in place of the first "%@". For
  // example, errorid 42 gives "Unknown error (42). Please try again later." in a text that keeps
  // "%@". Non-text ids use their string value.
  const platform::Value errorId = error.userInfo["errorid"];
  if (!errorId.isNull()) {
    std::string message = GLWUIUtils::text("Unknown error (%@). Please try again later.");
    if (auto at = message.find("%@"); at != std::string::npos)
      message.replace(at, 2, errorId.isText() ? errorId.text() : errorId.stringValue());
    alert(message);
  } else {
    alert(GLWUIUtils::text("Unknown error. Please try again later."));
  }
}

// Maps five locales to their documents. Any other locale, such as "en_CA", gets the US document.
std::string GLWRegistrationController::termsDocumentName(const std::string& locale) {
  if (locale == "en_GB") return "en_UK_T&C.rtf";
  if (locale == "de_DE") return "de_DE_T&C.rtf";
  if (locale == "fr_FR") return "fr_FR_T&C.rtf";
  if (locale == "en_AU") return "en_AU_T&C.rtf";
  if (locale == "en_NZ") return "en_NZ_T&C.rtf";
  return "en_US_T&C.rtf";
}

void GLWRegistrationController::showTermsAndConditions() {
  const std::string name = termsDocumentName(GLWWidgetController::sharedController().globalLocale());
  // Strips the four-character ".rtf": "en_UK_T&C.rtf" becomes "en_UK_T&C".
  const std::string base = name.substr(0, name.size() - 4);
  // A document the bundle lacks still loads its address, so the page shows
  // the load's error.
  const std::string path = platform::Resources::pathForResource(base, "rtf")
                               .value_or(platform::Resources::root() + "/print/" + name);
  auto page = std::make_shared<TermsPage>();
  const bool tablet = GLWUIUtils::isTablet();
  const Rect bounds = platform::Screen::main().bounds();
  auto root = std::make_shared<platform::View>(Rect::make(0, 0, tablet ? 540 : bounds.size.width,
                                                          tablet ? 620 : bounds.size.height));
  root->setBackgroundColor(platform::Color::whiteColor());
  std::shared_ptr<platform::WebView> web;
  // On tablets, a grey outer web view with the footer frames a 478×434 inner view at (30, 30).
  // Phones get one web view over the whole page.
  if (tablet) {
    auto outer = std::make_shared<platform::WebView>(root->bounds());
    outer->setOpaque(false);
    outer->setBackgroundColor(platform::Color::rgba(243 / 255.0, 243 / 255.0, 243 / 255.0, 1));
    GLWUIUtils::initPoweredByFooterOn(*outer);
    root->addSubview(outer);
    web = std::make_shared<platform::WebView>(Rect::make(30, 30, 478, 434));
    outer->addSubview(web);
  } else {
    web = std::make_shared<platform::WebView>(root->bounds());
    root->addSubview(web);
  }
  web->setScalesPageToFit(true);
  // The screen is the web view's delegate, so link taps and load errors reach
  // shouldStartLoadWithRequest and didFailLoadWithError.
  web->setDelegate(std::static_pointer_cast<platform::WebViewDelegate>(self()));
  // Hidden until a load fails; didFailLoadWithError fills it from a weak handle.
  auto error = std::make_shared<platform::Label>(Rect::make(20, 100, root->bounds().size.width - 40, 60));
  error->setNumberOfLines(3);
  error->setHidden(true);
  root->addSubview(error);
  page->setView(root);
  GLWUIUtils::initTitle(GLWUIUtils::text("Terms & Conditions"), page->navigationItem());
  std::weak_ptr<GLWRegistrationController> weak = self();
  // The page's back button calls this screen's backButtonClicked, which pops whatever is on top,
  // here the page.
  GLWUIUtils::initBackButtonOn(*page, platform::ControlAction{"backButtonClicked", [weak] {
                                                                if (auto s = weak.lock()) s->backButtonClicked();
                                                              }},
                               this);
  termsWebView = web;
  termsError = error;
  // If no file URL can be made from the path, nothing is loaded.
  if (auto url = platform::URL::fileURL(path)) web->loadRequest(platform::URLRequest(url->absoluteString()));
  // Outside a navigation controller the page is built but never shown.
  if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

bool GLWRegistrationController::shouldStartLoadWithRequest(platform::WebView&, const platform::URLRequest& request,
                                                           platform::WebViewNavigationType type) {
  // Tapped links open outside the app and are blocked in the web view. Other loads, the document's
  // own among them, go ahead.
  if (type == platform::WebViewNavigationType::LinkClicked) {
    if (auto url = platform::URL::parse(request.url)) platform::Application::shared().openURL(*url);
    return false;
  }
  return true;
}

void GLWRegistrationController::didFailLoadWithError(platform::WebView&, const platform::Error& error) {
  // Does nothing once the page and its label are gone.
  if (auto label = termsError.lock()) {
    label->setText(error.localizedDescription());
    label->setHidden(false);
  }
}

void GLWRegistrationController::backButtonClicked() {
  dismissKeyboard();
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void GLWRegistrationController::dismissKeyboard() {
  if (mCurrentField_) mCurrentField_->resignFirstResponder();
}

void GLWRegistrationController::prevOrNextPressed() {
  auto all = fields();
  // Returns when no field is current or the current one is not in the form.
  auto it = std::find(all.begin(), all.end(), mCurrentField_);
  if (it == all.end()) return;
  const long index = it - all.begin();
  // Segment 1 moves forward, any other moves back. For example, Next on email (1) goes to password
  // (2), while Previous on name (0) gives −1 and is ignored.
  const long next = mPrevNextSegment->selectedSegmentIndex() == 1 ? index + 1 : index - 1;
  if (next < 0 || next >= static_cast<long>(all.size())) return;
  all[static_cast<std::size_t>(next)]->becomeFirstResponder();
}

void GLWRegistrationController::textFieldDidBeginEditing(platform::TextField& field) {
  mCurrentField_ = &field;
  // Previous is disabled on the first field and Next on the last, matching the bounds
  // prevOrNextPressed keeps.
  mPrevNextSegment->setEnabled(&field != mFirstNameTextField.get(), 0);
  mPrevNextSegment->setEnabled(&field != mPasswordConfTextField.get(), 1);
  GLWUIUtils::formatPrevNextButtons(*mPrevNextSegment);
  // Centers the field using the last known keyboard size.
  GLWUIUtils::centerChildView(field, *mScrollView, mKeyBoardSize_);
}

void GLWRegistrationController::keyboardWillShow(const platform::Value& userInfo) {
  if (GLWUIUtils::isTablet()) {
    // The form alone, from the top, before the size is taken in the screen's view.
    const platform::Rect form = mErrorLabel->frame();
    // On tablets the content shrinks to the error label's bottom plus 8. With 40-point fields that
    // is 371 + 40 + 8 = 419.
    mScrollView->setContentSize({mScrollView->frame().size.width, form.origin.y + form.size.height + 8});
    scrollFormToTop();
  }
  // Keeps the earlier size when the notification has no end frame.
  if (auto size = GLWKeyboardWatcher::endFrameSize(userInfo, *view())) mKeyBoardSize_ = *size;
}

void GLWRegistrationController::keyboardDidShow(const platform::Value&) {
  const platform::Size area = GLWUIUtils::isTablet() ? view()->frame().size : applicationFrameSize();
  // The content grows by the keyboard's height so every field can scroll above it. For example,
  // 647 + 216 = 863 on a phone.
  mScrollView->setContentSize({area.width, area.height + mKeyBoardSize_.height});
  setEditing(true, false);
}

void GLWRegistrationController::keyboardDidHide(const platform::Value&) {
  // A field took the keyboard back while it was going down: its did-show
  // follows, and the form stays as it is.
  if (platform::Keyboard::shared().isVisible()) return;
  // The content is set back to the view's height, as at load.
  mScrollView->setContentSize({mScrollView->frame().size.width, view()->frame().size.height});
  scrollFormToTop();
  setEditing(false, false);
}

void GLWRegistrationController::textFieldDidEndEditing(platform::TextField& field) {
  // The field taking over (if any) is not first yet, so it keeps the focus.
  setEditing(false, false);
  // Clears the current field only if it is still this one, so a field whose begin-editing already
  // ran stays current.
  if (mCurrentField_ == &field) mCurrentField_ = nullptr;
  showOrHideNextButtonForced();
}

bool GLWRegistrationController::textFieldShouldReturn(platform::TextField& field) {
  auto all = fields();
  auto it = std::find(all.begin(), all.end(), &field);
  // A field that is not in the form just returns.
  if (it == all.end()) return true;
  // Return on the confirmation field submits the form. On any other field it moves to the next
  // one, so it + 1 never runs past the end.
  if (&field == mPasswordConfTextField.get()) {
    field.resignFirstResponder();
    startRegistration();
  } else {
    (*(it + 1))->becomeFirstResponder();
  }
  return true;
}
