// GLWGuestRegistrationController: the kit's guest checkout step (screen 19
// of the kit's factory, pushed over the checkout). It asks for an e-mail
// address and the acceptance of the terms; with the complete-account switch
// on, also a password. The registration itself goes through
// GLWGuestLoginRegWrapper; a person who has an account signs in instead
// through the kit's login wrapper. On success the screen pops itself and
// tells the checkout below `loginWrapperLoginSucceeded`.
//
// - Set-up: the texts, the host's e-mail ("email" of the user data), the
//   device class's layout (field heights, the offset the switch block
//   moves by, the first keyboard size), the password hidden and the switch
//   block moved up, then the promotions mapping: its "after_upgrade"
//   promotion's description fills the promotion line; the controls stay off
//   (spinner) until the mapping answers, either way.
// - The register switch shows the password at once; switched off, the block
//   moves up in 0.5 s and the typed password is cleared once that animation
//   has finished.
// - Submission checks, in order, each an "Error Hint" alert: e-mail blank,
//   e-mail invalid, terms off, then (switch on) password blank or of five
//   characters or fewer. The first registration of a host that gave a guest
//   e-mail uses that address; after a failure the typed one.
// - A sign-in that the wrapper could not make offers "Sign in" in an alert.
// - `transferOrder` moves the current order of the guest account to the
//   account now signed in (nothing in the kit calls it).
//
// Threads: main thread; task, wrapper and notification answers arrive
// there. Ownership: made shared by the factory; the screen owns its guest
// wrapper; the tasks and the login wrapper it starts hold it weakly (an
// answer after the screen went does nothing); its observations end with it.
// Failure: bad input ends in an alert; a refusal of the service in the
// wrapper's alert with the typed address kept; never a throw.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_field.h"
#include "platform/ui/web_view.h"
#include "print/Utilities/GLWKeyboardWatcher.h"
#include "print/screens/GLWGuestLoginRegWrapper.h"
#include "print/screens/GLWKitScreens.h"

class GLWPromotionsMapping;
class GLWOrder;

class GLWGuestRegistrationController : public GLWKitScreen,
                                       public GLWGuestLoginRegWrapperDelegate,
                                       public platform::TextFieldDelegate,
                                       public platform::AlertViewDelegate,
                                       public platform::WebViewDelegate {
 public:
  // Plain: no title and no back button.
  GLWGuestRegistrationController();
  // The factory's form: the skinned title and the back button; the context
  // is ignored.
  GLWGuestRegistrationController(std::optional<std::string> layoutName, platform::Value context);
  ~GLWGuestRegistrationController() override;

  // The screen has no delegate: the factory's does not reach it.
  bool respondsToSetDelegate() const override { return false; }

  void loadView() override;
  void viewDidLoad() override;

  // Actions.
  void submitRegistration();
  void callRegisterForGuestUser();
  static bool validateEmail(const std::string& email);
  void registerSwitchValueChanged();
  void termsButtonClicked();
  void signIn();
  void enableControls(bool enabled);
  void backButtonClicked();
  void dismissKeyboard();
  void prevOrNextPressed();
  void alertLogin();
  // The terms document of a locale ("en_US_T&C.rtf" for any other).
  static std::string termsDocumentName(const std::string& locale);

  // GLWGuestLoginRegWrapperDelegate
  void guestLoginRegWrapperSucceeded() override;
  void guestLoginRegWrapperFailed(const platform::Error& error) override;
  void startActivityIndicator() override;
  // The login wrapper's answers (through a delegate that holds the screen
  // weakly).
  void loginWrapperLoginSucceeded();
  void loginWrapperLoginFailedWithError(const platform::Error& error);
  void loginWrapperLoginCancelled() { enableControls(true); }
  void loginWrapperLoginSucceededListener();
  // The promotions mapping's answers.
  void promotionsMappingSucceededWithData(const std::shared_ptr<GLWPromotionsMapping>& mapping);
  void promotionsMappingFailedWithError(const platform::Error& error);
  // The order transfer and its answers.
  void transferOrder();
  void transferOrderSucceeded(const std::shared_ptr<GLWOrder>& order);
  void transferOrderFailed(const platform::Error& error);

  // TextFieldDelegate
  void textFieldDidBeginEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  // AlertViewDelegate
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  // WebViewDelegate
  bool shouldStartLoadWithRequest(platform::WebView& webView, const platform::URLRequest& request,
                                  platform::WebViewNavigationType type) override;
  // Keyboard observers.
  void keyboardWillShowNotification(const platform::Value& userInfo);
  void keyboardWillHideNotification(const platform::Value& userInfo);

  bool guestLoginRegErrorOccured() const { return guestLoginRegErrorOccured_; }
  double switchViewYOffset() const { return switchViewYOffset_; }
  platform::Size keyboardSize() const { return mKeyBoardSize_; }
  const std::shared_ptr<GLWGuestLoginRegWrapper>& guestLoginRegWrapper() const { return guestLoginRegWrapper_; }
  // The terms page while it is up.
  std::weak_ptr<platform::WebView> termsWebView;

  // Views.
  std::shared_ptr<platform::ScrollView> mScrollView;
  std::shared_ptr<platform::View> mRegEntryView, switchView;
  std::shared_ptr<platform::TextField> emailTextField, passwordTextField;
  std::shared_ptr<platform::Label> emailInfoLabel, termsInfoLabel, passwordInfoLabel1, passwordInfoLabel2,
      sendOffersLabel, loginLabel;
  std::shared_ptr<platform::Button> termsButton, nextButton, loginButton;
  std::shared_ptr<platform::Switch> termsSwitch, registerSwitch, sendOffersSwitch;
  std::shared_ptr<platform::Toolbar> mKbdToolbar;
  std::shared_ptr<platform::BarButtonItem> mDoneButton;
  std::shared_ptr<platform::SegmentedControl> mPrevNextSegment;

 private:
  std::shared_ptr<GLWGuestRegistrationController> self();
  platform::ControlAction action(const char* name, void (GLWGuestRegistrationController::*method)());
  // The views that move with the switch block on this device.
  std::vector<platform::View*> movingViews() const;
  void moveBy(double dy);
  double loginBottom() const;
  void updateContentSize();
  void leave();

  bool plain_ = false;
  bool guestLoginRegErrorOccured_ = false;
  bool bottomInCode_ = false;
  platform::TextField* mCurrentField_ = nullptr;
  platform::Size mKeyBoardSize_{320, 260};
  double switchViewYOffset_ = 50;
  std::shared_ptr<GLWGuestLoginRegWrapper> guestLoginRegWrapper_;
  GLWKeyboardWatcher keyboard_;
  platform::Observation loginSucceeded_;
};
