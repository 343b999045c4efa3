// The guest checkout step.
#include "print/screens/GLWGuestRegistrationController.h"

#include <algorithm>

#include "platform/foundation/user_defaults.h"
#include "platform/image/geometry.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/text/utf16.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/screens/GLWOrderSummaryViewController.h"

using platform::Rect;

namespace {

// Duration of the block's move when the password field shows or hides.
constexpr double kSwitchAnimationDuration = 0.5;
// Points the switches move left on systems before 7.0.
constexpr double kOldSystemSwitchShift = 40;

// The answers of the screen's tasks, passed on while the screen lives.
class GuestTasks : public GLWTaskDelegate {
 public:
  // Holds the screen weakly, so a task that outlives the screen delivers its answer to nothing.
  explicit GuestTasks(std::weak_ptr<GLWGuestRegistrationController> screen) : screen_(std::move(screen)) {}
  bool respondsTo(std::string_view s) const override {
    return s == kGLWPromotionsMappingSucceeded || s == kGLWPromotionsMappingFailed ||
           s == kGLWTransferOrderSucceeded || s == kGLWTransferOrderFailed;
  }
  // Successful promotion answers are unpacked by the task's own mappingIn; a transfer answer
  // carries the order object.
  void performWithObject(std::string_view s, const platform::Value& object) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == kGLWPromotionsMappingSucceeded)
      screen->promotionsMappingSucceededWithData(GLWPromotionsMappingTask::mappingIn(object));
    else if (s == kGLWTransferOrderSucceeded)
      screen->transferOrderSucceeded(object.object<GLWOrder>());
  }
  // Failed answers are passed to the screen only while it still exists.
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == kGLWPromotionsMappingFailed)
      screen->promotionsMappingFailedWithError(error);
    else if (s == kGLWTransferOrderFailed)
      screen->transferOrderFailed(error);
  }

 private:
  std::weak_ptr<GLWGuestRegistrationController> screen_;
};

// The login wrapper's delegate: the wrapper holds it strongly, it holds the
// screen weakly.
using GuestSignIn = GLWWeakLoginWrapperDelegate<GLWGuestRegistrationController>;

// Creates a view of type T, adds it to `parent` and returns it so the caller can keep it in a
// member.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// Blank: nothing left once every space is removed.
bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Moves a view vertically by dy points, keeping its x and size.
void offset(platform::View& view, double dy) {
  Rect frame = view.frame();
  frame.origin.y += dy;
  view.setFrame(frame);
}

// An empty controller used only to host the terms web view.
class TermsPage : public platform::ViewController {};

}  // namespace

// plain_ is set true here, which makes viewDidLoad skip the custom back button.
GLWGuestRegistrationController::GLWGuestRegistrationController() : plain_(true) {}

// The context is kept as made (the kit's screens all keep theirs); nothing here reads it.
GLWGuestRegistrationController::GLWGuestRegistrationController(std::optional<std::string> layoutName,
                                                               platform::Value context)
    : GLWKitScreen(std::move(layoutName), std::move(context)) {
  GLWUIUtils::initTitle(tx("Guest Registration"), navigationItem());
}

GLWGuestRegistrationController::~GLWGuestRegistrationController() = default;

// shared_from_this comes from a base class and yields that base type. The downcast needs the
// screen to be owned by a shared_ptr.
std::shared_ptr<GLWGuestRegistrationController> GLWGuestRegistrationController::self() {
  return std::static_pointer_cast<GLWGuestRegistrationController>(shared_from_this());
}

// Wraps a member function in a control action that holds the screen weakly. Controls therefore
// never keep the screen alive, and a tap after it is gone does nothing.
platform::ControlAction GLWGuestRegistrationController::action(const char* name,
                                                               void (GLWGuestRegistrationController::*method)()) {
  std::weak_ptr<GLWGuestRegistrationController> weak = self();
  return platform::ControlAction{name, [weak, method] {
                                   if (auto s = weak.lock()) ((*s).*method)();
                                 }};
}

void GLWGuestRegistrationController::loadView() {
  const bool tablet = GLWUIUtils::isTablet();
  // Tablets share the layout of the middle phone class.
  const bool six = GLWUIUtils::isIphone6() || tablet;
  const bool sixPlus = GLWUIUtils::isIphone6Plus();
  // On the smallest phones the bottom buttons are not put in the switch block. viewDidLoad adds
  // them to the scroll view, and movingViews moves them along with the block.
  bottomInCode_ = !six && !sixPlus;
  const Rect bounds = platform::Screen::main().bounds();
  // Example: on a tablet, width 540 gives fields 504 wide at x 18.
  const double width = tablet ? 540 : bounds.size.width;
  const double fieldHeight = sixPlus ? 50 : 40;
  const double x = 18, w = width - 36;
  auto view = std::make_shared<platform::View>(Rect::make(0, 0, width, tablet ? 620 : bounds.size.height));
  view->setBackgroundColor(platform::Color::whiteColor());
  mScrollView = add<platform::ScrollView>(*view, view->bounds());
  auto& form = *mScrollView;
  // The e-mail's part of the form; the password field and the switch block
  // lie below it.
  mRegEntryView = add<platform::View>(form, Rect::make(0, 0, width, 60 + fieldHeight));
  emailInfoLabel = add<platform::Label>(*mRegEntryView, Rect::make(x, 15, w, 40));
  emailTextField = add<platform::TextField>(*mRegEntryView, Rect::make(x, 60, w, fieldHeight));
  // The password field is a child of the scroll view, not of mRegEntryView. With fieldHeight 40 it
  // sits at y 110.
  passwordTextField = add<platform::TextField>(form, Rect::make(x, 70 + fieldHeight, w, fieldHeight));
  // The switch block sits below the password field as laid out.
  const double blockHeight = bottomInCode_ ? 150 : 290;
  // Example: fieldHeight 40 puts the block at y 160, 10 points under the password field's bottom
  // at 150.
  switchView = add<platform::View>(form, Rect::make(x, 80 + 2 * fieldHeight, w, blockHeight));
  auto& block = *switchView;
  termsInfoLabel = add<platform::Label>(block, Rect::make(0, 0, w - 60, 20));
  termsButton = add<platform::Button>(block, Rect::make(0, 20, w - 60, 20));
  // Switches are 51 wide and right-aligned at w−51, with their labels w−60 wide to the left.
  termsSwitch = add<platform::Switch>(block, Rect::make(w - 51, 4, 51, 31));
  passwordInfoLabel1 = add<platform::Label>(block, Rect::make(0, 50, w - 60, 31));
  registerSwitch = add<platform::Switch>(block, Rect::make(w - 51, 50, 51, 31));
  passwordInfoLabel2 = add<platform::Label>(block, Rect::make(0, 83, w, 22));
  sendOffersLabel = add<platform::Label>(block, Rect::make(0, 110, w - 60, 31));
  sendOffersSwitch = add<platform::Switch>(block, Rect::make(w - 51, 110, 51, 31));
  if (!bottomInCode_) {
    nextButton = add<platform::Button>(block, Rect::make(0, 160, w, 44));
    loginLabel = add<platform::Label>(block, Rect::make(0, 214, w, 20));
    loginButton = add<platform::Button>(block, Rect::make(0, 239, w, 44));
  }
  // The toolbar is only parked in the view here; viewDidLoad removes it and gives it to both text
  // fields as their keyboard accessory.
  mKbdToolbar = add<platform::Toolbar>(*view, Rect::make(0, 0, width, 44));
  mPrevNextSegment = std::make_shared<platform::SegmentedControl>(std::vector<std::string>{"Previous", "Next"});
  mPrevNextSegment->setFrame(Rect::make(0, 0, 150, 30));
  // The Done action is empty at creation; viewDidLoad sets dismissKeyboard on it.
  mDoneButton = std::make_shared<platform::BarButtonItem>("Done", platform::BarButtonItemStyle::Done,
                                                          platform::ControlAction{});
  mKbdToolbar->setItems({std::make_shared<platform::BarButtonItem>(mPrevNextSegment), mDoneButton});
  setView(view);
}

void GLWGuestRegistrationController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  auto& controller = GLWWidgetController::sharedController();
  // Only screens made through the layout constructor get the custom back button.
  if (!plain_) GLWUIUtils::initBackButtonOn(*this, action("backButtonClicked", &GLWGuestRegistrationController::backButtonClicked));
  // 1. Texts.
  emailTextField->setPlaceholder(tx("Email address"));
  passwordTextField->setPlaceholder(tx("Password"));
  passwordTextField->setSecureTextEntry(true);
  emailTextField->setKeyboardType(platform::KeyboardType::EmailAddress);
  emailTextField->setAutocapitalizationType(platform::AutocapitalizationType::None);
  emailInfoLabel->setNumberOfLines(2);
  emailInfoLabel->setText(tx("Please enter your email and then finish your registration"));
  termsInfoLabel->setText(tx("I have read and accept the"));
  termsButton->setTitle(tx("Terms & Conditions"), platform::kControlStateNormal);
  passwordInfoLabel1->setText(tx("Register complete account"));
  passwordInfoLabel2->setText("");
  sendOffersLabel->setText(tx("Yes, send me offers from Glimpera"));
  // Prefills the e-mail when the controller's user data has a text "email" entry.
  if (const platform::Value* email = platform::Value(controller.userData()).find("email"); email && email->isText())
    emailTextField->setText(email->text());
  termsSwitch->setAccessibilityLabel("termsSwitch");
  registerSwitch->setAccessibilityLabel("registerSwitch");
  sendOffersSwitch->setAccessibilityLabel("sendOffersSwitch");

  // 2. The device class's layout.
  if (GLWUIUtils::isIphone6() || GLWUIUtils::isTablet()) {
    // switchViewYOffset_ is how far the block moves when the password field shows or hides.
    // mKeyBoardSize_ is a starting keyboard size until a keyboard notification gives the real one.
    switchViewYOffset_ = 60;
    mKeyBoardSize_ = {375, 305};
  } else if (GLWUIUtils::isIphone6Plus()) {
    switchViewYOffset_ = 70;
    mKeyBoardSize_ = {414, 337};
  } else {
    switchViewYOffset_ = 50;
    mKeyBoardSize_ = {320, 260};
    // On the smallest phones the buttons go straight into the scroll view: the next button at y
    // 427, 284 wide (320 minus 2×18). The label sits 15 below it and the sign-in button 5 below
    // the label.
    nextButton = add<platform::Button>(*mScrollView, Rect::make(18, 427, 284, 44));
    const Rect info = emailInfoLabel->frame();
    loginLabel = add<platform::Label>(
        *mScrollView, Rect::make(info.origin.x, nextButton->frame().maxY() + 15, info.size.width, info.size.height));
    loginLabel->setFont(emailInfoLabel->font());
    loginLabel->setNumberOfLines(0);
    loginLabel->setLineBreakMode(platform::LineBreakMode::CharWrap);
    loginButton = add<platform::Button>(*mScrollView, Rect::make(18, loginLabel->frame().maxY() + 5, 284, 44));
  }
  // 3. The bottom controls.
  nextButton->setTitle(tx("Finish Registration"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*nextButton, "Primary");
  nextButton->layer().setBorderColor(platform::Color::clearColor());
  // Enabled here, but viewDidLoad's last step disables every control again until the promotion
  // task answers.
  GLWUIUtils::enableButton(*nextButton, true);
  nextButton->addTarget(action("submitRegistration", &GLWGuestRegistrationController::submitRegistration),
                        platform::kControlEventTouchUpInside);
  loginLabel->setText(tx("Have account?"));
  loginButton->setTitle(tx("SIGN IN"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*loginButton, "Primary");
  loginButton->layer().setBorderColor(platform::Color::clearColor());
  GLWUIUtils::enableButton(*loginButton, true);
  loginButton->addTarget(action("signIn", &GLWGuestRegistrationController::signIn),
                         platform::kControlEventTouchUpInside);
  termsButton->addTarget(action("termsButtonClicked:", &GLWGuestRegistrationController::termsButtonClicked),
                         platform::kControlEventTouchUpInside);
  registerSwitch->addTarget(
      action("registerSwitchValueChanged:", &GLWGuestRegistrationController::registerSwitchValueChanged),
      platform::kControlEventValueChanged);
  // 4. Visibility and the switches.
  passwordInfoLabel1->setHidden(false);
  passwordInfoLabel2->setHidden(false);
  passwordTextField->setHidden(false);
  // Terms start unaccepted, so submitRegistration refuses until the user turns them on; offers
  // start on.
  termsSwitch->setOn(false);
  sendOffersSwitch->setOn(true);
  // 5. The keyboard's toolbar rides on both fields.
  mKbdToolbar->removeFromSuperview();
  for (auto* field : {emailTextField.get(), passwordTextField.get()}) {
    field->setInputAccessoryView(mKbdToolbar);
    // The screen is the fields' delegate, so textFieldDidBeginEditing keeps mCurrentField_ up to
    // date.
    field->setDelegate(std::static_pointer_cast<platform::TextFieldDelegate>(self()));
  }
  mPrevNextSegment->addTarget(action("PrevOrNextPressed:", &GLWGuestRegistrationController::prevOrNextPressed),
                              platform::kControlEventValueChanged);
  mDoneButton->setAction(action("dismissKeyboard:", &GLWGuestRegistrationController::dismissKeyboard));
  // 6. The keyboard's notifications, for as long as the screen lives.
  std::weak_ptr<GLWGuestRegistrationController> weak = self();
  // The handlers hold the screen weakly, so keyboard notifications after it is gone do nothing.
  keyboard_.start(
      {.willShow = platform::bindWeak(weak, &GLWGuestRegistrationController::keyboardWillShowNotification),
       .willHide = platform::bindWeak(weak, &GLWGuestRegistrationController::keyboardWillHideNotification)});
  // 7. Styling.
  GLWUIUtils::formatTextField(*emailTextField);
  GLWUIUtils::formatTextField(*passwordTextField);
  for (auto* s : {termsSwitch.get(), registerSwitch.get(), sendOffersSwitch.get()}) GLWUIUtils::formatSwitch(*s);
  GLWUIUtils::styleKeyboardToolBar(*mKbdToolbar);
  GLWUIUtils::formatDoneButtonOnKeyboardToolBar(*mDoneButton);
  // 8. Older systems place the switches further left.
  if (!GLWUIUtils::isSystemVersionAtLeast(7.0)) {
    for (auto* s : {termsSwitch.get(), registerSwitch.get(), sendOffersSwitch.get()}) {
      Rect frame = s->frame();
      frame.origin.x -= kOldSystemSwitchShift;
      s->setFrame(frame);
    }
  }
  // 9. The password hidden, the block up.
  registerSwitch->setOn(false);
  moveBy(-switchViewYOffset_);
  passwordTextField->setHidden(true);
  // 10. The scroll view.
  mScrollView->sendSubviewToBack(passwordTextField.get());
  mScrollView->setScrollEnabled(true);
  // Tablets use a fixed height of 620 and phones the screen height less 20. The navigation bar's
  // height (44 without a bar) is then subtracted.
  const double height = GLWUIUtils::isTablet() ? 620 : platform::Screen::main().bounds().size.height - 20;
  double barHeight = 44;
  if (auto* nav = navigationController()) barHeight = nav->navigationBar().frame().size.height;
  mScrollView->setFrame(Rect::make(0, 0, mScrollView->frame().size.width, height - barHeight));
  // Content height follows the sign-in button's bottom, so the form can scroll down to it.
  updateContentSize();
  // 11. The promotion of a complete account.
  auto auth = controller.auth();
  // Without an authentication or app key, an empty key is sent.
  const std::string appKey = auth ? auth->appKey().value_or("") : "";
  std::make_shared<GLWPromotionsMappingTask>(auth, appKey, std::make_shared<GuestTasks>(weak))->start();
  GLWSpinner::startActivityIndicator(*this);
  // Controls stay off until the promotion task answers; its success and failure both turn them
  // back on.
  enableControls(false);
}

std::vector<platform::View*> GLWGuestRegistrationController::movingViews() const {
  // The block always moves. On the smallest phones the bottom controls sit in the scroll view, not
  // in the block, so they are added to move with it.
  std::vector<platform::View*> views{switchView.get()};
  if (bottomInCode_) {
    for (platform::View* v : {static_cast<platform::View*>(nextButton.get()),
                              static_cast<platform::View*>(loginLabel.get()),
                              static_cast<platform::View*>(loginButton.get())})
      if (v) views.push_back(v);
  }
  return views;
}

void GLWGuestRegistrationController::moveBy(double dy) {
  for (auto* v : movingViews()) offset(*v, dy);
}

double GLWGuestRegistrationController::loginBottom() const {
  // Gives 0 before the sign-in button exists.
  if (!loginButton) return 0;
  // Converted to scroll-view coordinates because the button may sit inside the switch block or
  // directly in the scroll view.
  return loginButton->convertRectToView(loginButton->bounds(), mScrollView.get()).maxY();
}

void GLWGuestRegistrationController::updateContentSize() {
  // 10 points of margin under the sign-in button.
  mScrollView->setContentSize({mScrollView->frame().size.width, loginBottom() + 10});
}

// --- form actions ---

void GLWGuestRegistrationController::registerSwitchValueChanged() {
  // Ends editing before the layout moves.
  if (mCurrentField_) mCurrentField_->resignFirstResponder();
  std::weak_ptr<GLWGuestRegistrationController> weak = self();
  // Turning on shows the field before the block slides down. Turning off slides the block up
  // first, then clears and hides the field.
  if (registerSwitch->isOn()) {
    passwordTextField->setHidden(false);
    emailTextField->setReturnKeyType(platform::ReturnKeyType::Next);
    platform::View::animateWithDuration(
        kSwitchAnimationDuration, [weak] { if (auto s = weak.lock()) s->moveBy(s->switchViewYOffset_); },
        [weak](bool) {
          if (auto s = weak.lock()) s->updateContentSize();
        });
  } else {
    emailTextField->setReturnKeyType(platform::ReturnKeyType::Go);
    platform::View::animateWithDuration(
        kSwitchAnimationDuration, [weak] { if (auto s = weak.lock()) s->moveBy(-s->switchViewYOffset_); },
        [weak](bool finished) {
          auto s = weak.lock();
          // An interrupted hide animation leaves the field visible with its text.
          if (!s || !finished) return;
          s->passwordTextField->setText("");
          s->passwordTextField->setHidden(true);
          s->updateContentSize();
        });
  }
}

bool GLWGuestRegistrationController::validateEmail(const std::string& email) {
  return GLWAccountForms::validateEmail(email);
}

void GLWGuestRegistrationController::submitRegistration() {
  if (mCurrentField_) mCurrentField_->resignFirstResponder();
  const std::string email = emailTextField->text();
  // Checks run in order and stop at the first failure: blank e-mail, bad format, terms not
  // accepted, then the password only when the register switch is on.
  if (blank(email)) return GLWAccountForms::showErrorHint("Please input email");
  if (!validateEmail(email)) return GLWAccountForms::showErrorHint("Email input incorrectly");
  if (!termsSwitch->isOn())
    return GLWAccountForms::showErrorHint("Please confirm that you have read the terms and condition");
  if (registerSwitch->isOn()) {
    const std::string password = passwordTextField->text();
    if (blank(password)) return GLWAccountForms::showErrorHint("Please input password");
    // Length is counted in UTF-16 units, and 5 or fewer fails: "abcde" is refused and "abcdef"
    // passes.
    if (platform::utf16Length(password) <= 5)
      return GLWAccountForms::showErrorHint("The password needs to have at least six digits");
  }
  // Stored before registering, and callRegisterForGuestUser reads it back as its first choice.
  GLWWidgetController::sharedController().setEmailAddress(email);
  callRegisterForGuestUser();
}

void GLWGuestRegistrationController::callRegisterForGuestUser() {
  auto& controller = GLWWidgetController::sharedController();
  // One wrapper is made and reused for later attempts, so its password queue and subscription
  // setting persist across submits.
  if (!guestLoginRegWrapper_)
    guestLoginRegWrapper_ =
        GLWGuestLoginRegWrapper::init(std::static_pointer_cast<GLWGuestLoginRegWrapperDelegate>(self()));
  guestLoginRegWrapper_->setSubscribed(sendOffersSwitch->isOn());
  // Prefers the controller's stored address over the field. When guest checkout is on and no guest
  // registration has failed, the controller's guest e-mail wins; after a failure the stored
  // address is used instead.
  std::string email = controller.getEmailAddress().value_or(emailTextField->text());
  if (controller.isGuestCheckoutEnabled(true) && !guestLoginRegErrorOccured_)
    email = controller.getGuestEmail().value_or(email);
  GLWSpinner::startActivityIndicator(*this);
  enableControls(false);
  // The field's text is passed even when hidden. Turning the switch off empties it, and blank text
  // makes the wrapper use the guest secret.
  guestLoginRegWrapper_->registerGuestUserWithEmail(email, passwordTextField->text());
}

void GLWGuestRegistrationController::enableControls(bool enabled) {
  // Also covers the navigation back item, so the user cannot leave mid-request.
  if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(enabled);
  for (auto* button : {nextButton.get(), loginButton.get()}) {
    if (!button) continue;
    button->setEnabled(enabled);
    GLWUIUtils::enableButton(*button, enabled);
  }
}

void GLWGuestRegistrationController::backButtonClicked() {
  dismissKeyboard();
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void GLWGuestRegistrationController::dismissKeyboard() {
  if (mCurrentField_) mCurrentField_->resignFirstResponder();
}

// --- the wrapper's answers ---

void GLWGuestRegistrationController::startActivityIndicator() { GLWSpinner::startActivityIndicator(*this); }

void GLWGuestRegistrationController::guestLoginRegWrapperSucceeded() {
  // Clearing the flag lets the next registration use the controller's guest e-mail again.
  guestLoginRegErrorOccured_ = false;
  auto& defaults = platform::UserDefaults::standard();
  // Sets both account-hint flags and flushes them before leaving.
  defaults.setBool(kGLWAccountNotBindedHintKey, true);
  defaults.setBool(kGLWAccountBindAnotherHintKey, true);
  defaults.synchronize();
  leave();
}

// Turns the spinner off and re-enables the controls. Sets the flag that makes the next attempt
// skip the controller's guest e-mail.
void GLWGuestRegistrationController::guestLoginRegWrapperFailed(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  guestLoginRegErrorOccured_ = true;
  enableControls(true);
}

void GLWGuestRegistrationController::leave() {
  // Keeps the screen alive through the pop below, which can drop the navigation stack's reference
  // to it.
  auto keep = self();
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  auto* nav = navigationController();
  if (!nav) return;
  // The checkout below hears the guest's sign-in as it hears a login: it
  // drops what it priced for the signed-out session and prices again.
  auto tell = [](platform::ViewController* screen) {
    if (auto* heard = dynamic_cast<GLWLoginWrapperDelegate*>(screen))
      heard->loginWrapperLoginSucceeded();
    else if (auto* checkout = dynamic_cast<GLWOrderSummaryViewController*>(screen))
      checkout->loginWrapperLoginSucceeded();
  };
  // Before 7.0, every screen in the stack except this one is told, then the pop happens. From 7.0
  // on, only the screen on top after the pop is told.
  if (!GLWUIUtils::isSystemVersionAtLeast(7.0)) {
    // Every screen of the stack that hears logins (the checkouts) first.
    for (const auto& screen : nav->viewControllers())
      if (screen.get() != this) tell(screen.get());
    nav->popViewControllerAnimated(true);
    return;
  }
  nav->popViewControllerAnimated(true);
  tell(nav->topViewController());
}

void GLWGuestRegistrationController::alertLogin() {
  GLWUIUtils::showModalAlertWithTitle(
      tx("Error Hint"), tx("Enter a different email or sign in with your glimpera acccount or reset your password"),
      tx("OK"), tx("Sign in"), std::static_pointer_cast<platform::AlertViewDelegate>(self()));
}

void GLWGuestRegistrationController::alertViewClickedButtonAtIndex(platform::AlertView&, long buttonIndex) {
  // Index 1 is alertLogin's "Sign in" button; "OK" at 0 just closes the alert.
  if (buttonIndex == 1) signIn();
}

// --- sign-in with an account ---

void GLWGuestRegistrationController::signIn() {
  enableControls(false);
  // GuestSignIn is owned by the login wrapper and refers to the screen weakly.
  auto wrapper = GLWLoginWrapper::create(std::make_shared<GuestSignIn>(self()), false);
  wrapper->loginAndAllowUI(true, self(), true);
}

void GLWGuestRegistrationController::loginWrapperLoginSucceeded() {
  std::weak_ptr<GLWGuestRegistrationController> weak = self();
  // Success waits for the login-succeeded notification before leaving; the token in
  // loginSucceeded_ keeps the observer until it fires.
  loginSucceeded_ = platform::NotificationCenter::defaultCenter().addObserver(
      kGLWLoginSucceededNotification, nullptr, nullptr, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->loginWrapperLoginSucceededListener();
      });
  GLWSpinner::startActivityIndicator(*this);
  guestLoginRegErrorOccured_ = false;
}

void GLWGuestRegistrationController::loginWrapperLoginSucceededListener() {
  // Replacing the token ends the observation, so a second notification does not call leave again.
  loginSucceeded_ = platform::Observation();
  leave();
}

void GLWGuestRegistrationController::loginWrapperLoginFailedWithError(const platform::Error& error) {
  // A failed account sign-in is handled like a failed guest registration: the spinner stops and
  // the controls come back.
  guestLoginRegWrapperFailed(error);
}

// --- the terms page ---

std::string GLWGuestRegistrationController::termsDocumentName(const std::string& locale) {
  return GLWRegistrationController::termsDocumentName(locale);
}

void GLWGuestRegistrationController::termsButtonClicked() {
  const std::string name = termsDocumentName(GLWWidgetController::sharedController().globalLocale());
  // Drops the last four characters of the file name (its extension) to look the resource up by
  // base name and "rtf". If none is found, it falls back to a path under the resource root's print
  // folder.
  const std::string base = name.substr(0, name.size() - 4);
  const std::string path = platform::Resources::pathForResource(base, "rtf")
                               .value_or(platform::Resources::root() + "/print/" + name);
  auto page = std::make_shared<TermsPage>();
  const bool tablet = GLWUIUtils::isTablet();
  const Rect bounds = platform::Screen::main().bounds();
  const Rect frame = Rect::make(0, 0, tablet ? 540 : bounds.size.width, tablet ? 620 : bounds.size.height);
  auto outer = std::make_shared<platform::WebView>(frame);
  std::shared_ptr<platform::WebView> web = outer;
  // On tablets the page is an outer view with a grey background and a footer, and the document
  // loads in an inner web view inset by 30 points.
  if (tablet) {
    outer->setOpaque(false);
    outer->setBackgroundColor(platform::Color::rgba(243 / 255.0, 243 / 255.0, 243 / 255.0, 1));
    GLWUIUtils::initPoweredByFooterOn(*outer);
    web = std::make_shared<platform::WebView>(Rect::make(30, 30, 478, 434));
    outer->addSubview(web);
  }
  web->setScalesPageToFit(true);
  web->setDelegate(std::static_pointer_cast<platform::WebViewDelegate>(self()));
  page->setView(outer);
  GLWUIUtils::initTitle(tx("Terms & Conditions"), page->navigationItem());
  GLWUIUtils::initBackButtonOn(*page, action("backButtonClicked", &GLWGuestRegistrationController::backButtonClicked),
                               this);
  // termsWebView is the view that loads the document and has the screen as its delegate: the inner
  // one on tablets.
  termsWebView = web;
  if (auto url = platform::URL::fileURL(path)) web->loadRequest(platform::URLRequest(url->absoluteString()));
  if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

bool GLWGuestRegistrationController::shouldStartLoadWithRequest(platform::WebView&,
                                                                const platform::URLRequest& request,
                                                                platform::WebViewNavigationType type) {
  // Tapped links open outside the app; the document's own load and other loads go ahead in the web
  // view.
  if (type == platform::WebViewNavigationType::LinkClicked) {
    if (auto url = platform::URL::parse(request.url)) platform::Application::shared().openURL(*url);
    return false;
  }
  return true;
}

// --- the promotion of a complete account ---

void GLWGuestRegistrationController::promotionsMappingSucceededWithData(
    const std::shared_ptr<GLWPromotionsMapping>& mapping) {
  if (mapping && mapping->eventPromoMapping()) {
    const auto& events = *mapping->eventPromoMapping();
    // Uses only the first "after_upgrade" promotion, whose description replaces the first "%@" of
    // the localized text. Example: description "10% off" turns "Get %@" into "Get 10% off".
    if (auto it = events.find("after_upgrade"); it != events.end() && !it->second.empty()) {
      const std::string description = it->second.front().description.value_or("");
      // A blank description leaves passwordInfoLabel2 as the empty text set in viewDidLoad.
      if (!blank(description)) {
        std::string text = tx("Complete Account Indicator");
        if (auto at = text.find("%@"); at != std::string::npos)
          text.replace(at, 2, description);
        passwordInfoLabel2->setText(text);
      }
    }
  }
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
}

void GLWGuestRegistrationController::promotionsMappingFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
}

// --- the order transfer ---

void GLWGuestRegistrationController::transferOrder() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& order = controller.serverOrder();
  // Does nothing without a server order that has an id, or without a text access token in the
  // dummy authentication's settings.
  if (!order || !order->orderId) return;
  auto guest = controller.dummyAuth();
  auto settings = guest ? guest->getLoginSettings() : std::nullopt;
  if (!settings || !settings->count("access_token") || !settings->at("access_token").isText()) return;
  const std::string access = settings->at("access_token").text();
  // Runs against the kit's authentication with the guest's token and the order id; answers reach
  // the screen through GuestTasks.
  std::make_shared<GLWOrderTransferTask>(controller.auth(), access, order->orderId,
                                         std::make_shared<GuestTasks>(self()))
      ->start();
  // The spinner goes on whatever screen is current, which may not be this one.
  if (auto* top = GLWSpinner::getCurrentViewController()) GLWSpinner::startActivityIndicator(*top);
  enableControls(false);
}

void GLWGuestRegistrationController::transferOrderSucceeded(const std::shared_ptr<GLWOrder>& order) {
  auto& controller = GLWWidgetController::sharedController();
  if (auto* top = GLWSpinner::getCurrentViewController()) GLWSpinner::stopActivityIndicatorOnSameThread(*top);
  enableControls(true);
  if (!order) return;
  const auto& current = controller.serverOrder();
  // A transferred order with no payment infos keeps those of the order it replaces.
  if (order->paymentInfos.empty() && current && !current->paymentInfos.empty())
    order->paymentInfos = current->paymentInfos;
  controller.setServerOrder(order);
}

void GLWGuestRegistrationController::transferOrderFailed(const platform::Error&) {
  if (auto* top = GLWSpinner::getCurrentViewController()) GLWSpinner::stopActivityIndicatorOnSameThread(*top);
  enableControls(true);
}

// --- keyboard and fields ---

void GLWGuestRegistrationController::textFieldDidBeginEditing(platform::TextField& field) {
  mCurrentField_ = &field;
  // Scrolls the field clear of a keyboard of mKeyBoardSize_.
  GLWUIUtils::centerChildView(field, *mScrollView, mKeyBoardSize_);
  // Previous is off on the e-mail field and Next is off on the password field. Next on the e-mail
  // field works only while the password field is shown.
  if (&field == emailTextField.get()) {
    mPrevNextSegment->setEnabled(false, 0);
    mPrevNextSegment->setEnabled(!passwordTextField->isHidden(), 1);
  } else {
    mPrevNextSegment->setEnabled(true, 0);
    mPrevNextSegment->setEnabled(false, 1);
  }
  GLWUIUtils::formatPrevNextButtons(*mPrevNextSegment);
}

bool GLWGuestRegistrationController::textFieldShouldReturn(platform::TextField& field) {
  // Return on the e-mail field moves to the password field when it is shown; otherwise it submits.
  if (&field == emailTextField.get() && !passwordTextField->isHidden()) {
    passwordTextField->becomeFirstResponder();
  } else {
    field.resignFirstResponder();
    submitRegistration();
  }
  return false;
}

void GLWGuestRegistrationController::prevOrNextPressed() {
  const long segment = mPrevNextSegment->selectedSegmentIndex();
  if (mCurrentField_ == emailTextField.get() && segment == 1)
    passwordTextField->becomeFirstResponder();
  else if (mCurrentField_ == passwordTextField.get() && segment == 0)
    emailTextField->becomeFirstResponder();
}

void GLWGuestRegistrationController::keyboardWillShowNotification(const platform::Value& userInfo) {
  // Tablets reset the scroll offset first.
  if (GLWUIUtils::isTablet()) mScrollView->setContentOffset({0, 0});
  auto size = GLWKeyboardWatcher::endFrameSize(userInfo, *view());
  if (!size) return;
  mKeyBoardSize_ = *size;
  // Adds the keyboard's height to the content, so the sign-in button can scroll above the
  // keyboard.
  mScrollView->setContentSize({mScrollView->frame().size.width, mKeyBoardSize_.height + loginBottom() + 10});
}

void GLWGuestRegistrationController::keyboardWillHideNotification(const platform::Value&) {
  // Returns to the keyboard-less content height and scrolls back to the top.
  updateContentSize();
  mScrollView->setContentOffset({0, 0});
}
