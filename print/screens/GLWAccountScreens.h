// The print kit's account screens: sign-in (GLWLoginController),
// registration (GLWRegistrationController) and forgotten password
// (GLWForgotPasswordController), with what they share (GLWAccountForms).
//
// - Sign-in: e-mail and password checked locally ("Error Hint" alerts), then
//   the kit's login task; a success stores the e-mail (encrypted keychain),
//   caches the login settings and, for a sign-in the kit started, arms the
//   checkout's two account hints; a sign-in the host started runs the
//   account binding instead (below). Failures: code 1 and 0 of the kit's
//   domain inline under the e-mail, anything else a "Sign in failed" alert.
//   The back button tells the delegate and pops every sign-in screen.
//   A screen made with the context {"hideLoginBackButton": "hide"} shows no
//   back button (that screen only: later sign-in screens are not touched).
// - Registration: name, e-mail, password twice, the offers and terms
//   switches; "Get started" shows in the navigation bar once the four
//   fields hold text; seven local checks, re-checks in the error label, the
//   registration task; the terms document of the kit's locale opens in a web
//   view whose tapped links go to the system.
// - Forgotten password: the reset request (a temporary password by mail),
//   then the update that signs the user in. A reset the service refuses
//   shows "Sorry, that email doesn’t match our records."; one that fails in
//   transport shows the kit's network alert text instead.
// - The keyboard (GLWKeyboardWatcher): each screen keeps the keyboard's
//   last size and scrolls what the person edits clear of it. Sign-in: the
//   size from the keyboard's did-show (a default when a field begins
//   editing before that: 260 points high on phones, 396 on a tablet in
//   landscape, 305 and 337 on the 375 and 414-point phones); the
//   forgot-password button is scrolled clear (not on the 375 and 414-point
//   phones, nor on a tablet in portrait) and, while the keyboard is up,
//   the scroll view's bottom insets are as high as the keyboard (not on
//   those two phones). Leaving the editing state (a field's end of
//   editing, a tap on "CREATE AN ACCOUNT") makes both fields resign, so
//   that tap takes the keyboard away before the registration screen is
//   pushed; a field taking over from the other keeps the focus. The
//   return key of a sign-in field works only while the field holds text.
//   Registration: the size by device until the keyboard's will-show; the
//   edited field is scrolled clear and the content grows by the keyboard's
//   height while it is up, and is back to the view's height once it went
//   down, scrolled to the top: animated, at once when the screen is
//   leaving (from its viewWillDisappear on); a did-hide that comes once a
//   field took the keyboard back changes nothing; leaving the editing
//   state makes the edited field resign. Forgotten password: the size by
//   device until the keyboard's did-show; the edited field is scrolled
//   clear, with bottom insets as high as the keyboard while it is up.
// - The account binding (`GLWAccountForms::runBindingStep`): after a sign-in
//   the host started, asks the host to bind the print account (only when
//   the host has none and a user is signed in), records a binding in the
//   host's user data and the keychain's bound-e-mail map, grants pending
//   promotions, sets both hints NO, and explains failures in alerts. It
//   never undoes the sign-in.
//
// The e-mails, passwords and login settings these screens handle are never
// written to the log.
//
// Threads: main thread; task answers arrive there; each screen's `ui...`
// steps run through its GLWUIQueue, only while the application is in the
// foreground. Ownership: screens are shared (made with make_shared); each
// holds its delegate strongly; the tasks and text fields it starts hold it
// weakly (a task answering after the screen went does nothing). The host's
// `bindUserIdWithPlimbo` is called synchronously.
// Failure: bad input from the person or the service ends in an alert or an
// inline error, never in a throw.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_field.h"
#include "platform/ui/web_view.h"
#include "print/Networking/GLWTask.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWKeyboardWatcher.h"
#include "print/Utilities/GLWUIQueue.h"
#include "print/screens/GLWKitScreens.h"

class GLWAuthentication;

// User-defaults booleans that arm the checkout's two account hints.
inline constexpr const char* kGLWAccountNotBindedHintKey = "kGLWIsAccountNotBindedHintNeeded";
inline constexpr const char* kGLWAccountBindAnotherHintKey = "kGLWIsAccountBindAnotherHintNeeded";
// The host's bind answers the screens test.
inline constexpr int kGLWBindBound = 0;
inline constexpr int kGLWBindBoundToAnother = 32001;
inline constexpr int kGLWBindNotAttempted = -5;
// The e-mail check of the account screens (the dot before the last part
// matches any character).
inline constexpr const char* kGLWEmailPattern = R"(^\w+([-+.]\w+)*@\w+([-.]\w+)*.\w+([-.]\w+)*$)";

class GLWAccountForms {
 public:
  // The whole text matches kGLWEmailPattern.
  static bool validateEmail(std::string_view email);
  // Nothing for an empty text, else the lower-case hexadecimal MD5.
  static std::optional<std::string> md5(const std::string& text);
  // Empty once every blank (space, tab, line break) is removed.
  static bool isBlank(const std::string& text);
  // The code of an error of the kit's domain, or nothing.
  static std::optional<std::int64_t> kitCode(const platform::Error& error);
  // An "Error Hint" alert with the message key's text and "OK".
  static void showErrorHint(const std::string& messageKey);
  static void setHints(bool value);

  // What a binding step asks of its screen.
  struct BindingScreen {
    std::function<void()> startSpinner;
    // The screen's success report (after an optional grant).
    std::function<void()> handOff;
    // Grants the pending promotions; the screen reports when it ends.
    std::function<void()> grant;
  };
  // Runs the binding after a sign-in the host started. Returns the bind
  // result (kGLWBindNotAttempted when the host was not asked).
  static int runBindingStep(const BindingScreen& screen);
  // Starts the grant of the controller's pending promotions for `delegate`.
  static void startGrant(std::shared_ptr<GLWTaskDelegate> delegate);
};

class GLWForgotPasswordControllerDelegate {
 public:
  virtual ~GLWForgotPasswordControllerDelegate() = default;
  virtual void forgotPasswordControllerSucceeded() = 0;
  virtual void forgotPasswordControllerFailedWithError(const platform::Error& error) {}
};

// The sign-in screen.
class GLWLoginController : public GLWKitScreen,
                           public GLWUIQueueTarget,
                           public GLWForgotPasswordControllerDelegate,
                           public platform::TextFieldDelegate,
                           public platform::AlertViewDelegate {
 public:
  GLWLoginController() : GLWLoginController(std::nullopt, platform::Value()) {}
  GLWLoginController(std::optional<std::string> layoutName, platform::Value context);
  ~GLWLoginController() override;

  bool allowGuestCheckout() const { return allowGuestCheckout_; }
  void setAllowGuestCheckout(bool value) { allowGuestCheckout_ = value; }
  bool isFromOutsideCoupon() const { return isFromOutsideCoupon_; }
  void setIsFromOutsideCoupon(bool value) { isFromOutsideCoupon_ = value; }
  // Made with the context's "hideLoginBackButton" "hide".
  bool hidesBackButton() const { return hideBackButton_; }
  const std::shared_ptr<GLWAuthentication>& currentAuth() const { return currentAuth_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Leaving the editing state takes the keyboard away: both fields resign.
  void setEditing(bool editing, bool animated) override;

  // Actions.
  void signIn() { doLogin(); }
  void doLogin();
  void createNewUser();
  void forgotPassword() { gotoForgotScreen(); }
  void toggleGuestMode() { setGuestMode(!guestMode_); }
  void prevOrNextPressed();
  void dismissKeyboard();
  void backButtonClicked();

  // Task answers.
  void loginSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void loginFailedWithError(const platform::Error& error);
  void guestAccountSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void grantPromotionsSucceeded();
  void grantPromotionsFailedWithError(const platform::Error& error);

  // The end of a sign-in whose settings the kit already holds (flows that
  // do not go through the form): the e-mail stored, the settings cached,
  // then `loginControllerSucceeded`.
  void reportSucceeded(const std::string& email, const platform::Dict& settings);
  void reportFailed(const platform::Error& error);
  void reportCancelled();

  bool getGuestMode() const { return guestMode_; }
  void setGuestMode(bool on);
  bool validateEntry() const;
  bool canLogin();

  static void popLoginAndRegControllers(platform::NavigationController& nav);
  static platform::ViewController* getTopViewController(const platform::NavigationController& nav);

  // GLWForgotPasswordControllerDelegate
  void forgotPasswordControllerSucceeded() override;
  // GLWUIQueueTarget
  bool respondsTo(std::string_view selector) const override;
  void perform(std::string_view selector, const platform::Value& first, const platform::Value& second) override;
  // TextFieldDelegate
  void textFieldDidBeginEditing(platform::TextField& field) override;
  void textFieldDidEndEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  // AlertViewDelegate
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

  // Views.
  std::shared_ptr<platform::ScrollView> rootView;
  std::shared_ptr<GLWProtectedTextField> userNameField, passwordField;
  std::shared_ptr<platform::Button> signInButton, registrationButton, guestCheckout, forgotPasswordButton;
  std::shared_ptr<platform::Label> userNameError, passwordError, hintLabel;
  std::shared_ptr<platform::ImageView> splashIcon, guestCheckBox;
  std::shared_ptr<platform::View> guestCheckoutView;
  std::shared_ptr<platform::Toolbar> kbdToolbar;
  std::shared_ptr<platform::SegmentedControl> prevNext;
  std::shared_ptr<platform::AlertView> errorPopup;
  std::unique_ptr<GLWUIQueue> uiQueue;

 private:
  std::shared_ptr<GLWLoginController> self();
  std::shared_ptr<GLWTaskDelegate> taskDelegate();
  void setBusy(bool busy);
  void handOff();
  void displayErrorField();
  void setComponentStates();
  void setComponentStatesForTyping();
  bool showOrHideNextButtonForced(bool forced);
  void gotoForgotScreen();
  void gotoRegisterScreen();
  void runGuestLogin();
  void uiLoginSucceeded();
  void uiLoginFailedWithError(const platform::Error& error);
  void keyboardDidShow(const platform::Value& userInfo);
  void keyboardWillHide(const platform::Value& userInfo);

  bool allowGuestCheckout_ = false;
  bool isFromOutsideCoupon_ = false;
  bool hideBackButton_ = false;
  bool guestMode_ = false;
  platform::TextField* currentTextField_ = nullptr;
  std::shared_ptr<GLWAuthentication> currentAuth_;
  // Height 0 until the keyboard was seen or a field took the default.
  platform::Size keyboardSize_{0, 0};
  GLWKeyboardWatcher keyboard_;
};

// The sign-up screen.
class GLWRegistrationController : public GLWKitScreen,
                                  public GLWUIQueueTarget,
                                  public platform::TextFieldDelegate,
                                  public platform::WebViewDelegate {
 public:
  GLWRegistrationController() : GLWRegistrationController(std::nullopt, platform::Value()) {}
  GLWRegistrationController(std::optional<std::string> layoutName, platform::Value context);
  ~GLWRegistrationController() override;

  bool isFromOutsideCoupon() const { return isFromOutsideCoupon_; }
  void setIsFromOutsideCoupon(bool value) { isFromOutsideCoupon_ = value; }

  void loadView() override;
  void viewDidLoad() override;
  // From here on the form's scroll resets are no longer animated.
  void viewWillDisappear(bool animated) override;
  // Leaving the editing state takes the keyboard away: the field being
  // edited resigns.
  void setEditing(bool editing, bool animated) override;

  void startRegistration();
  bool canRegister();
  void showTermsAndConditions();
  void prevOrNextPressed();
  void dismissKeyboard();
  void backButtonClicked();
  // The terms document of the kit's locale ("en_US_T&C.rtf" ...).
  static std::string termsDocumentName(const std::string& locale);

  void registrationSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void registrationFailedWithError(const platform::Error& error);
  void grantPromotionsSucceeded();
  void grantPromotionsFailedWithError(const platform::Error& error);

  bool respondsTo(std::string_view selector) const override;
  void perform(std::string_view selector, const platform::Value& first, const platform::Value& second) override;
  void textFieldDidBeginEditing(platform::TextField& field) override;
  void textFieldDidEndEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  bool shouldStartLoadWithRequest(platform::WebView& webView, const platform::URLRequest& request,
                                  platform::WebViewNavigationType type) override;
  void didFailLoadWithError(platform::WebView& webView, const platform::Error& error) override;

  std::shared_ptr<platform::ScrollView> mScrollView;
  std::shared_ptr<GLWProtectedTextField> mFirstNameTextField, mEmailAddressTextField, mPasswordTextField,
      mPasswordConfTextField;
  std::shared_ptr<platform::Label> mSendOffersLabel, mTermsLabel, mErrorLabel;
  std::shared_ptr<platform::Switch> mSendOffersSwitch, mTermsSwitch;
  std::shared_ptr<platform::Button> mShowTermsButton;
  std::shared_ptr<platform::Toolbar> mKbdToolbar;
  std::shared_ptr<platform::SegmentedControl> mPrevNextSegment;
  std::shared_ptr<platform::BarButtonItem> mRegButton;
  // The terms page while it is up (its web view and its load error line).
  std::weak_ptr<platform::WebView> termsWebView;
  std::weak_ptr<platform::Label> termsError;
  std::unique_ptr<GLWUIQueue> uiQueue;

 private:
  std::shared_ptr<GLWRegistrationController> self();
  std::shared_ptr<GLWTaskDelegate> taskDelegate();
  std::vector<platform::TextField*> fields() const;
  void showOrHideNextButtonForced();
  void enableTextFields(bool enabled);
  void enableNavigationItems(bool enabled);
  void showError(const std::string& key, platform::TextField* field);
  void doRegistration();
  void handOff();
  void uiHandleRegistrationError(const platform::Error& error);
  void keyboardWillShow(const platform::Value& userInfo);
  void keyboardDidShow(const platform::Value& userInfo);
  void keyboardDidHide(const platform::Value& userInfo);

  // Resets the form's scroll offset to the top, animated while the screen
  // is not leaving.
  void scrollFormToTop();

  bool isFromOutsideCoupon_ = false;
  platform::TextField* mCurrentField_ = nullptr;
  platform::Size mKeyBoardSize_;
  // Set once the screen is about to disappear: a scroll that animates while
  // the screen slides away would only be seen half-way.
  bool mShouldNotAnimateScrollView_ = false;
  GLWKeyboardWatcher keyboard_;
};

// The forgotten-password screen.
class GLWForgotPasswordController : public GLWKitScreen,
                                    public GLWUIQueueTarget,
                                    public platform::TextFieldDelegate {
 public:
  GLWForgotPasswordController() : GLWForgotPasswordController(std::nullopt, platform::Value()) {}
  GLWForgotPasswordController(std::optional<std::string> layoutName, platform::Value context);
  ~GLWForgotPasswordController() override;

  bool isFromOutsideCoupon() const { return isFromOutsideCoupon_; }
  void setIsFromOutsideCoupon(bool value) { isFromOutsideCoupon_ = value; }
  // The screen that hears the update's success (the sign-in screen).
  void setForgotDelegate(std::weak_ptr<GLWForgotPasswordControllerDelegate> delegate) {
    forgotDelegate_ = std::move(delegate);
  }

  void loadView() override;
  void viewDidLoad() override;

  void requestPassword();
  void passwordTypingStarted();
  void directToUpdatePassword();
  void updatePassword();
  void showWarning(bool on, const std::optional<std::string>& message);
  void prevOrNextPressed();
  void dismissKeyboard();
  void backButtonClicked();

  void resetPasswordSucceeded();
  void resetPasswordFailedWithError(const platform::Error& error);
  void updatePasswordSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void updatePasswordFailedWithError(const platform::Error& error);
  void grantPromotionsSucceeded();
  void grantPromotionsFailedWithError(const platform::Error& error);

  bool respondsTo(std::string_view selector) const override;
  void perform(std::string_view selector, const platform::Value& first, const platform::Value& second) override;
  void textFieldDidBeginEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;

  std::shared_ptr<platform::ScrollView> rootView;
  std::shared_ptr<platform::View> resetPassView, updatePassView;
  std::shared_ptr<GLWProtectedTextField> emailAddress, disabledEmailTextField, temporaryPassword, password,
      confirmPassword;
  std::shared_ptr<platform::Button> requestPasswordBtn, continueButton, directButton;
  std::shared_ptr<platform::Label> errorText, header, descriptionLabel, infoTextLabel, errorLabel;
  std::shared_ptr<platform::Toolbar> kbdToolbar;
  std::shared_ptr<platform::SegmentedControl> prevNext;
  std::unique_ptr<GLWUIQueue> uiQueue;

 private:
  std::shared_ptr<GLWForgotPasswordController> self();
  std::shared_ptr<GLWTaskDelegate> taskDelegate();
  std::vector<platform::TextField*> chain() const;
  void tellSucceeded();
  void enableUpdateControls(bool enabled);
  void uiResetPasswordSucceeded();
  void uiResetPasswordFailedWithError(const platform::Error& error);
  void keyboardWasShown(const platform::Value& userInfo);
  void keyboardWillBeHidden(const platform::Value& userInfo);

  bool isFromOutsideCoupon_ = false;
  bool lastBtnEnabled_ = false;
  platform::TextField* mCurrentField_ = nullptr;
  platform::Size keyboardSize_;
  GLWKeyboardWatcher keyboard_;
  std::weak_ptr<GLWForgotPasswordControllerDelegate> forgotDelegate_;
};
