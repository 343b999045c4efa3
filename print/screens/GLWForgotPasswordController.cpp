// The forgotten-password screen: the reset request, then the update that
// signs the user in.
#include "platform/core/weak_ptr.h"
#include "platform/text/string_ops.h"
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

// Receives the networking tasks' named callbacks and forwards them to the screen. It holds the
// screen weakly, so a result that arrives after the screen is gone does nothing. respondsTo lists
// the six names it accepts.
class ForgotTasks : public GLWTaskDelegate {
 public:
  explicit ForgotTasks(std::weak_ptr<GLWForgotPasswordController> screen) : screen_(std::move(screen)) {}
  bool respondsTo(std::string_view s) const override {
    return s == "resetPasswordSucceededWithData:" || s == "resetPasswordFailedWithError:" ||
           s == "updatePasswordSucceededWithData:" || s == "updatePasswordFailedWithError:" ||
           s == kGLWGrantPromotionsSucceeded || s == kGLWGrantPromotionsFailed;
  }
  // Only the three success names act; the update result reaches the screen as a GLWAuthentication
  // pointer taken from the value.
  void performWithObject(std::string_view s, const platform::Value& object) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == "resetPasswordSucceededWithData:")
      screen->resetPasswordSucceeded();
    else if (s == "updatePasswordSucceededWithData:")
      screen->updatePasswordSucceededWithData(object.object<GLWAuthentication>());
    else if (s == kGLWGrantPromotionsSucceeded)
      screen->grantPromotionsSucceeded();
  }
  // Any name other than the two password failures goes to grantPromotionsFailedWithError, so the
  // grant-failure name lands there.
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == "resetPasswordFailedWithError:")
      screen->resetPasswordFailedWithError(error);
    else if (s == "updatePasswordFailedWithError:")
      screen->updatePasswordFailedWithError(error);
    else
      screen->grantPromotionsFailedWithError(error);
  }

 private:
  // Weak so that a pending task never keeps the screen alive.
  std::weak_ptr<GLWForgotPasswordController> screen_;
};

// Creates a T with the frame, adds it under parent and returns it so the screen can keep it as a
// member.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

// Looks up the localized text for key and uppercases it; used for the title and the button labels.
std::string upper(const std::string& key) { return platform::uppercaseString(GLWUIUtils::text(key)); }

// Blank: nothing, or nothing once every space is removed.
bool blank(const std::string& text) { return platform::replacingOccurrences(text, " ", "").empty(); }

}  // namespace

GLWForgotPasswordController::GLWForgotPasswordController(std::optional<std::string> layoutName,
                                                         platform::Value context)
    : GLWKitScreen(std::move(layoutName), std::move(context)) {
  // The title is set at construction, before any view exists.
  GLWUIUtils::initTitle(upper("RESET PASSWORD"), navigationItem());
}

GLWForgotPasswordController::~GLWForgotPasswordController() = default;

// The screen must already be owned by a shared_ptr: shared_from_this throws std::bad_weak_ptr
// otherwise, and viewDidLoad and every task request go through this.
std::shared_ptr<GLWForgotPasswordController> GLWForgotPasswordController::self() {
  return std::static_pointer_cast<GLWForgotPasswordController>(shared_from_this());
}

// A fresh ForgotTasks for each request, each holding the screen weakly.
std::shared_ptr<GLWTaskDelegate> GLWForgotPasswordController::taskDelegate() {
  return std::make_shared<ForgotTasks>(self());
}

// The update form's fields in Previous/Next order: index 0 is the email, 3 the confirmation. The
// placeholder loop, prevOrNextPressed and textFieldShouldReturn all rely on this order; the reset
// panel's email field is not in it.
std::vector<platform::TextField*> GLWForgotPasswordController::chain() const {
  return {disabledEmailTextField.get(), temporaryPassword.get(), password.get(), confirmPassword.get()};
}

// Builds both forms in code inside one scroll view, each panel at y 70, so only one is visible at
// a time. Fields are inset 20 on each side: on a 375-wide phone w is 335.
void GLWForgotPasswordController::loadView() {
  const bool tablet = GLWUIUtils::isTablet();
  const Rect bounds = platform::Screen::main().bounds();
  const double width = tablet ? 540 : bounds.size.width;
  const double x = 20, w = width - 40, h = 40;
  // Tablets get a fixed 540 by 620 frame; other devices fill the screen.
  rootView = std::make_shared<platform::ScrollView>(Rect::make(0, 0, width, tablet ? 620 : bounds.size.height));
  rootView->setBackgroundColor(platform::Color::whiteColor());
  resetPassView = add<platform::View>(*rootView, Rect::make(0, 70, width, 330));
  header = add<platform::Label>(*resetPassView, Rect::make(x, 10, w, 24));
  descriptionLabel = add<platform::Label>(*resetPassView, Rect::make(x, 40, w, 60));
  emailAddress = add<GLWProtectedTextField>(*resetPassView, Rect::make(x, 110, w, h));
  // Just under the email field: 112 + 40 = 152.
  errorText = add<platform::Label>(*resetPassView, Rect::make(x, 112 + h, w, 20));
  requestPasswordBtn = add<platform::Button>(*resetPassView, Rect::make(x, 180, w, 44));
  directButton = add<platform::Button>(*resetPassView, Rect::make(x, 234, w, 44));
  // Same origin as the reset panel; viewDidLoad hides it until a reset succeeds or the user asks
  // for it.
  updatePassView = add<platform::View>(*rootView, Rect::make(0, 70, width, 400));
  infoTextLabel = add<platform::Label>(*updatePassView, Rect::make(x, 10, w, 24));
  // Four fields stacked in steps of 50: 40, 90, 140, 190, which leaves y at 240 for the error
  // label and 290 for the continue button, inside the 400-high panel.
  double y = 40;
  // Slot order matches chain(), so the fields and the placeholders pair up by index.
  for (auto* slot : {&disabledEmailTextField, &temporaryPassword, &password, &confirmPassword}) {
    *slot = add<GLWProtectedTextField>(*updatePassView, Rect::make(x, y, w, h));
    y += h + 10;
  }
  errorLabel = add<platform::Label>(*updatePassView, Rect::make(x, y, w, 40));
  continueButton = add<platform::Button>(*updatePassView, Rect::make(x, y + 50, w, 44));
  // One toolbar serves as the input accessory of all five fields.
  kbdToolbar = std::make_shared<platform::Toolbar>(Rect::make(0, 0, width, 44));
  prevNext = std::make_shared<platform::SegmentedControl>(std::vector<std::string>{"Previous", "Next"});
  prevNext->setFrame(Rect::make(0, 0, 150, 30));
  // Given an empty action here; viewDidLoad sets its action through items().back(), so Done must
  // stay the last item.
  auto done = std::make_shared<platform::BarButtonItem>("Done", platform::BarButtonItemStyle::Done,
                                                        platform::ControlAction{});
  kbdToolbar->setItems({std::make_shared<platform::BarButtonItem>(prevNext), done});
  setView(rootView);
}

// Wires actions, text, delegates and keyboard handling onto the views loadView made, and leaves
// the reset panel showing with the update panel hidden.
void GLWForgotPasswordController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  std::weak_ptr<GLWForgotPasswordController> weak = self();
  // Wraps a member function in a named control action that captures the screen weakly, so controls
  // holding the action don't keep it alive and a tap after teardown does nothing.
  auto act = [weak](const char* name, void (GLWForgotPasswordController::*method)()) {
    return platform::ControlAction{name, [weak, method] {
                                     if (auto s = weak.lock()) ((*s).*method)();
                                   }};
  };
  GLWUIUtils::initBackButtonOn(*this, act("backButtonClicked", &GLWForgotPasswordController::backButtonClicked));
  resetPassView->setHidden(false);
  auto me = platform::weakFrom(this);
  // The keyboard callbacks are bound weakly too.
  keyboard_.start({.didShow = platform::bindWeak(me, &GLWForgotPasswordController::keyboardWasShown),
                   .willHide = platform::bindWeak(me, &GLWForgotPasswordController::keyboardWillBeHidden)});
  const bool tablet = GLWUIUtils::isTablet();
  const Rect direct = directButton->frame();
  // Content height ends 20 below the direct button: 70 + 234 + 44 + 20 = 368.
  rootView->setContentSize(
      {rootView->frame().size.width, resetPassView->frame().origin.y + direct.origin.y + direct.size.height + 20});
  // The screen is the delegate for all five fields, which drives textFieldDidBeginEditing and
  // textFieldShouldReturn.
  const auto delegate = std::static_pointer_cast<platform::TextFieldDelegate>(self());
  emailAddress->setDelegate(delegate);
  emailAddress->setText("");
  emailAddress->setInputAccessoryView(kbdToolbar);
  emailAddress->setPlaceholder(GLWUIUtils::text("E-mail address"));
  // Every edit of the email field runs passwordTypingStarted, which decides whether the reset
  // button is enabled.
  emailAddress->addTarget(act("passwordTypingStarted:", &GLWForgotPasswordController::passwordTypingStarted),
                          platform::kControlEventEditingChanged);
  // Starts disabled, and lastBtnEnabled_ mirrors that so passwordTypingStarted only calls
  // enableButton when the state flips.
  GLWUIUtils::enableButton(*requestPasswordBtn, false);
  lastBtnEnabled_ = false;
  // Reset results are posted through this queue by selector name, and respondsTo and perform below
  // handle them.
  uiQueue = std::make_unique<GLWUIQueue>(std::static_pointer_cast<GLWUIQueueTarget>(self()));

  header->setText(GLWUIUtils::text("FORGOT YOUR PASSWORD?"));
  GLWUIUtils::formatText(*header, 8);
  descriptionLabel->setNumberOfLines(0);
  descriptionLabel->setText(GLWUIUtils::text(
      "Please enter the e-mail address you use to sign in. We will send a temporary password to the e-mail address."));
  GLWUIUtils::formatText(*descriptionLabel, 4);
  GLWUIUtils::sizeToFit(*descriptionLabel);
  requestPasswordBtn->setTitle(upper("RESET PASSWORD"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*requestPasswordBtn, "Primary");
  requestPasswordBtn->addTarget(act("requestPassword:", &GLWForgotPasswordController::requestPassword),
                                platform::kControlEventTouchUpInside);
  directButton->setTitle(upper("Enter Temp Password"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*directButton, "Primary");
  directButton->addTarget(act("directToUpdatePassword:", &GLWForgotPasswordController::directToUpdatePassword),
                          platform::kControlEventTouchUpInside);
  infoTextLabel->setText(GLWUIUtils::text("Please enter the blank fields:"));
  GLWUIUtils::formatText(*infoTextLabel, 4);
  errorText->setTextColor(glw_colors::kErrorRed);
  errorText->setHidden(true);
  if (tablet) GLWUIUtils::formatText(*errorText, 4);
  GLWUIUtils::formatTextField(*emailAddress);
  // Paired with chain() by index, so both lists must keep the same four-entry order.
  const std::vector<std::string> placeholders = {"Email", "Temporary password - case sensitive",
                                                 "New password - case sensitive", "Re-type new password"};
  auto fields = chain();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i]->setDelegate(delegate);
    fields[i]->setInputAccessoryView(kbdToolbar);
    fields[i]->setPlaceholder(GLWUIUtils::text(placeholders[i]));
    GLWUIUtils::formatTextField(*fields[i]);
  }
  // The three password fields hide their text; the email fields stay readable.
  for (auto* secret : {temporaryPassword.get(), password.get(), confirmPassword.get()})
    secret->setSecureTextEntry(true);
  // Disabled by default because a successful reset copies the address in; directToUpdatePassword
  // enables it so the user can type one.
  disabledEmailTextField->setEnabled(false);
  errorLabel->setNumberOfLines(2);
  errorLabel->setTextColor(glw_colors::kErrorRed);
  GLWUIUtils::formatText(*errorLabel, 4);
  errorLabel->setHidden(true);
  continueButton->setTitle(upper("CONTINUE"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*continueButton, "Primary");
  continueButton->addTarget(act("updatePassword:", &GLWForgotPasswordController::updatePassword),
                            platform::kControlEventTouchUpInside);
  updatePassView->setHidden(true);
  prevNext->addTarget(act("prevOrNextPressed:", &GLWForgotPasswordController::prevOrNextPressed),
                      platform::kControlEventValueChanged);
  // The Done item is the last toolbar item, as placed in loadView.
  kbdToolbar->items().back()->setAction(act("dismissKeyboard:", &GLWForgotPasswordController::dismissKeyboard));
  GLWUIUtils::styleKeyboardToolBar(*kbdToolbar);
  GLWUIUtils::formatDoneButtonOnKeyboardToolBar(*kbdToolbar->items().back());
  // Used for centering and insets until a keyboard notification supplies a real size.
  keyboardSize_ = GLWKeyboardWatcher::defaultSize();
  // Only the heights grow to 50; origins stay as loadView set them.
  if (GLWUIUtils::isIphone6Plus()) {
    for (auto* field : {emailAddress.get(), disabledEmailTextField.get(), temporaryPassword.get(), password.get(),
                        confirmPassword.get()}) {
      Rect f = field->frame();
      f.size.height = 50;
      field->setFrame(f);
    }
  }
}

// On marks the email border red and shows the label; off hides it and restores the field's normal
// style. The text is set either way, and nullopt clears it.
void GLWForgotPasswordController::showWarning(bool on, const std::optional<std::string>& message) {
  if (on) {
    emailAddress->layer().setBorderColor(glw_colors::kErrorRed);
    errorText->setHidden(false);
  } else {
    errorText->setHidden(true);
    GLWUIUtils::formatTextField(*emailAddress);
  }
  errorText->setText(message.value_or(""));
}

// Any text clears a shown warning, and the button is enabled only while the field is non-empty.
// Typing a first letter enables it once; later letters skip the call. A field of spaces counts as
// filled here, though requestPassword then refuses it as blank.
void GLWForgotPasswordController::passwordTypingStarted() {
  const bool filled = !emailAddress->text().empty();
  if (filled) showWarning(false, std::nullopt);
  if (filled != lastBtnEnabled_) {
    GLWUIUtils::enableButton(*requestPasswordBtn, filled);
    lastBtnEnabled_ = filled;
  }
}

// Checks the address first: blank or invalid shows a hint and sends nothing. Otherwise the button
// stays disabled until a result arrives, and the reset task starts with a fresh delegate.
void GLWForgotPasswordController::requestPassword() {
  const std::string email = emailAddress->text();
  if (blank(email)) return GLWAccountForms::showErrorHint("Please input email");
  if (!GLWAccountForms::validateEmail(email)) return GLWAccountForms::showErrorHint("Email input incorrectly");
  GLWUIUtils::enableButton(*requestPasswordBtn, false);
  std::make_shared<GLWResetPasswordTask>(GLWWidgetController::sharedController().auth(), email, taskDelegate())
      ->start();
  GLWSpinner::startActivityIndicator(*this);
}

// Stops the spinner, re-enables the button, queues the alert, stores the address for the kit,
// copies it into the locked email field and swaps to the update panel.
void GLWForgotPasswordController::resetPasswordSucceeded() {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  GLWUIUtils::enableButton(*requestPasswordBtn, true);
  uiQueue->enqueueWithSelector("uiResetPasswordSucceeded");
  GLWWidgetController::sharedController().setEmailAddress(emailAddress->text());
  disabledEmailTextField->setText(emailAddress->text());
  updatePassView->setHidden(false);
  resetPassView->setHidden(true);
  GLWTrackingHelper::operationSucceeded("ForgotPassword");
}

// The error is copied into a shared object so it can travel through the queue to perform.
void GLWForgotPasswordController::resetPasswordFailedWithError(const platform::Error& error) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  GLWUIUtils::enableButton(*requestPasswordBtn, true);
  uiQueue->enqueueWithSelector("uiResetPasswordFailedWithError:",
                               platform::Value::object(std::make_shared<platform::Error>(error)));
  GLWTrackingHelper::operationFailed("ForgotPassword", error);
}

void GLWForgotPasswordController::uiResetPasswordSucceeded() {
  GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Email Sent"),
                                      GLWUIUtils::text("Please check your email for instructions to reset your "
                                                       "password."),
                                      GLWUIUtils::text("Ok"));
}

void GLWForgotPasswordController::uiResetPasswordFailedWithError(const platform::Error& error) {
  // The service's refusal (an error the service named) is about the
  // address; a request that did not reach the service says so instead.
  const platform::Value* named = error.userInfo.find("errorCode");
  // Both are needed: the auth domain and a non-null errorCode. A failure from another domain, or
  // one with no code, shows the network message.
  if (error.domain == kGLWPublisherAuthDomain && named && !named->isNull())
    showWarning(true, GLWUIUtils::text("Sorry, that email doesn\u2019t match our records."));
  else
    showWarning(true, GLWUIUtils::text("Network Error"));
}

// For a user who already holds a temporary password: enables the email field and shows the update
// form without sending a reset request.
void GLWForgotPasswordController::directToUpdatePassword() {
  disabledEmailTextField->setEnabled(true);
  updatePassView->setHidden(false);
  resetPassView->setHidden(true);
}

// Locks or unlocks Continue and the back item together, so the user can neither resubmit nor leave
// while an update is pending.
void GLWForgotPasswordController::enableUpdateControls(bool enabled) {
  continueButton->setEnabled(enabled);
  GLWUIUtils::enableButton(*continueButton, enabled);
  if (auto back = navigationItem().leftBarButtonItem()) back->setEnabled(enabled);
}

// Validates in order and stops at the first failure: email blank or invalid, temporary password
// blank, new password blank, new password too short, confirmation different. Each failure shows a
// hint and sends nothing.
void GLWForgotPasswordController::updatePassword() {
  const std::string email = disabledEmailTextField->text();
  if (blank(email)) return GLWAccountForms::showErrorHint("Please input email");
  if (!GLWAccountForms::validateEmail(email)) return GLWAccountForms::showErrorHint("Email input incorrectly");
  if (blank(temporaryPassword->text())) return GLWAccountForms::showErrorHint("Please input temp password");
  if (blank(password->text())) return GLWAccountForms::showErrorHint("Please input password");
  // Counted in UTF-16 units: 'abc12' (5) is refused and 'abc123' (6) passes; a character outside
  // the basic plane counts as two.
  if (platform::utf16Length(password->text()) <= 5)
    return GLWAccountForms::showErrorHint("The password needs to have at least six digits");
  if (password->text() != confirmPassword->text()) return GLWAccountForms::showErrorHint("The passords don't match");
  // Clears the error styling a previous failed attempt may have left.
  for (auto* field : {temporaryPassword.get(), password.get(), confirmPassword.get()})
    GLWUIUtils::formatTextField(*field);
  errorLabel->setHidden(true);
  // Controls stay locked until updatePasswordFailedWithError re-enables them; the success path
  // leaves them locked.
  enableUpdateControls(false);
  GLWUpdatePassword record;
  record.email = email;
  record.tempPassword = temporaryPassword->text();
  record.password = password->text();
  record.confirmPassword = confirmPassword->text();
  GLWSpinner::startActivityIndicator(*this);
  std::make_shared<GLWUpdatePasswordTask>(GLWWidgetController::sharedController().auth(), std::move(record),
                                          taskDelegate())
      ->start();
}

// keep holds a strong reference so the screen outlives the delegate callback even if that callback
// releases it.
void GLWForgotPasswordController::tellSucceeded() {
  auto keep = self();
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  if (auto delegate = forgotDelegate_.lock()) delegate->forgotPasswordControllerSucceeded();
}

// Records the sign-in: tracks it unless a dummy account is stored, stores the email, caches the
// login settings when present and sets the kit's user email. Without an outside coupon it finishes
// at once; otherwise it runs the binding step.
void GLWForgotPasswordController::updatePasswordSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  auto& controller = GLWWidgetController::sharedController();
  if (!controller.hasStoredDummyAccount()) GLWTrackingHelper::operationSucceeded("UpdatePassword");
  const std::string email = disabledEmailTextField->text();
  controller.setEmailAddress(email);
  if (auth) {
    if (auto settings = auth->getLoginSettings()) auth->oAuth2()->saveLoginSettingsToCache(*settings);
  }
  if (auto kitAuth = controller.auth()) kitAuth->setUserEmailId(email);
  if (!isFromOutsideCoupon_) {
    GLWAccountForms::setHints(true);
    tellSucceeded();
    return;
  }
  std::weak_ptr<GLWForgotPasswordController> weak = self();
  // All three callbacks capture the screen weakly. The first starts the spinner; the second
  // finishes directly; the third also starts the promotion grant, whose result returns through a
  // new ForgotTasks to grantPromotionsSucceeded or grantPromotionsFailedWithError, both of which
  // end in tellSucceeded.
  GLWAccountForms::runBindingStep({[weak] {
                                     if (auto s = weak.lock()) GLWSpinner::startActivityIndicator(*s);
                                   },
                                   [weak] {
                                     if (auto s = weak.lock()) s->tellSucceeded();
                                   },
                                   [weak] {
                                     if (auto s = weak.lock()) {
                                       GLWSpinner::startActivityIndicator(*s);
                                       GLWAccountForms::startGrant(s->taskDelegate());
                                     }
                                   }});
}

void GLWForgotPasswordController::grantPromotionsSucceeded() {
  // Clears the stored promotion ids once they have been granted.
  GLWWidgetController::sharedController().setPromotionIds({});
  tellSucceeded();
}

void GLWForgotPasswordController::grantPromotionsFailedWithError(const platform::Error&) {
  // A failed grant still reports the password update as succeeded, then shows a hint.
  tellSucceeded();
  GLWAccountForms::showErrorHint("Grant promotion failed");
}

// Unlocks the form and maps the kit error code to a field highlight and message: 1 marks the
// temporary password, 11 the new password, 10 both new fields; any other code keeps the general
// message.
void GLWForgotPasswordController::updatePasswordFailedWithError(const platform::Error& error) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableUpdateControls(true);
  errorLabel->setHidden(false);
  std::string key = "Sorry, could not update password";
  const auto code = GLWAccountForms::kitCode(error);
  if (code == 1) {
    GLWUIUtils::formatTextFieldWithError(*temporaryPassword);
    key = "Invalid temporary password";
  } else if (code == 11) {
    GLWUIUtils::formatTextFieldWithError(*password);
    key = "Invalid password";
  } else if (code == 10) {
    GLWUIUtils::formatTextFieldWithError(*confirmPassword);
    GLWUIUtils::formatTextFieldWithError(*password);
    key = "Password does not match";
  }
  errorLabel->setText(GLWUIUtils::text(key));
  // Tracking is skipped for a stored dummy account, as on the success path.
  if (!GLWWidgetController::sharedController().hasStoredDummyAccount())
    GLWTrackingHelper::operationFailed("UpdatePassword", error);
}

// The selectors uiQueue may deliver; they must match the names enqueued in the reset handlers.
bool GLWForgotPasswordController::respondsTo(std::string_view selector) const {
  return selector == "uiResetPasswordSucceeded" || selector == "uiResetPasswordFailedWithError:";
}

void GLWForgotPasswordController::perform(std::string_view selector, const platform::Value& first,
                                          const platform::Value&) {
  if (selector == "uiResetPasswordSucceeded") {
    uiResetPasswordSucceeded();
  } else if (selector == "uiResetPasswordFailedWithError:") {
    // If the value holds no Error object, nothing is shown.
    if (auto error = first.object<platform::Error>()) uiResetPasswordFailedWithError(*error);
  }
}

void GLWForgotPasswordController::backButtonClicked() {
  // Held strongly so the screen survives the pop for the rest of this method.
  auto keep = self();
  emailAddress->resignFirstResponder();
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
  kbdToolbar->setHidden(true);
}

// Resigns whichever of the five fields has focus.
void GLWForgotPasswordController::dismissKeyboard() {
  for (auto* field : {emailAddress.get(), disabledEmailTextField.get(), temporaryPassword.get(), password.get(),
                      confirmPassword.get()})
    if (field->isFirstResponder()) field->resignFirstResponder();
}

// Moves focus along chain() from the field being edited; if that field is the reset panel's email,
// nothing happens. Next goes forward up to index 3. Previous from index 1 goes to the email only
// when it is enabled, from 2 or 3 steps back one, and from 0 does nothing; from password (2) it
// moves to the temporary password (1).
void GLWForgotPasswordController::prevOrNextPressed() {
  auto fields = chain();
  auto it = std::find(fields.begin(), fields.end(), mCurrentField_);
  if (it == fields.end()) return;
  const long index = it - fields.begin();
  if (prevNext->selectedSegmentIndex() == 1) {
    if (index < 3) fields[static_cast<std::size_t>(index + 1)]->becomeFirstResponder();
  } else if (index == 1) {
    if (disabledEmailTextField->isEnabled()) fields[0]->becomeFirstResponder();
  } else if (index > 1) {
    fields[static_cast<std::size_t>(index - 1)]->becomeFirstResponder();
  }
}

// Remembers the field for prevOrNextPressed and enables only the segments that can move from it,
// then scrolls it clear of the keyboard using the last known keyboard size.
void GLWForgotPasswordController::textFieldDidBeginEditing(platform::TextField& field) {
  showWarning(false, std::nullopt);
  mCurrentField_ = &field;
  bool previous = true, next = true;
  if (&field == emailAddress.get()) {
    previous = next = false;
  } else if (&field == disabledEmailTextField.get()) {
    previous = false;
  } else if (&field == temporaryPassword.get()) {
    // Previous from the temporary password leads to the email only when that field can be edited.
    previous = disabledEmailTextField->isEnabled();
  } else if (&field == confirmPassword.get()) {
    next = false;
  }
  prevNext->setEnabled(previous, 0);
  prevNext->setEnabled(next, 1);
  GLWUIUtils::formatPrevNextButtons(*prevNext);
  GLWUIUtils::centerChildView(field, *rootView, keyboardSize_);
}

void GLWForgotPasswordController::keyboardWasShown(const platform::Value& userInfo) {
  // If the end frame can't be read, the previous size is kept.
  if (auto size = GLWKeyboardWatcher::endFrameSize(userInfo, *rootView)) keyboardSize_ = *size;
  GLWKeyboardWatcher::setBottomInsets(*rootView, keyboardSize_.height);
}

void GLWForgotPasswordController::keyboardWillBeHidden(const platform::Value&) {
  GLWKeyboardWatcher::setBottomInsets(*rootView, 0);
}

// Return on the reset email sends the reset request, and Return on the confirmation submits the
// update. On any other field it moves to the next field in chain() and returns false.
bool GLWForgotPasswordController::textFieldShouldReturn(platform::TextField& field) {
  if (&field == emailAddress.get()) {
    field.resignFirstResponder();
    requestPassword();
    return true;
  }
  if (&field == confirmPassword.get()) {
    field.resignFirstResponder();
    updatePassword();
    return true;
  }
  auto fields = chain();
  auto it = std::find(fields.begin(), fields.end(), &field);
  // The last field has no next field, so nothing takes focus.
  if (it != fields.end() && it + 1 != fields.end()) (*(it + 1))->becomeFirstResponder();
  return false;
}
