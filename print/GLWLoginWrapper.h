// GLWLoginWrapper: makes sure somebody is signed in to the photo-printing
// service before the kit places an order, reads promotions, lists contacts
// or opens the order history, and tells its delegate once. It reuses a
// stored login (renewing its token when fewer than 120 s are left), signs
// the guest account in (or registers it) in guest mode, or shows the kit's
// sign-in screen (on a parent screen, or in the kit's own stack) and waits
// for it. `logout` signs the kit out and forgets the guest identity.
//
// GLWDummyAccountUtilities keeps the guest identity: a UUID under the user
// defaults' "GLWDummyAccountUUID" and a random password of its own in the
// keychain beside it (never the UUID, so the e-mail alone does not sign in);
// an identity whose password is missing is replaced by a fresh one. The
// guest e-mail's domain is the deployment setting
// "print_kit.guest_mail_domain".
//
// After a sign-in through screens presented on a parent, once those screens
// are dismissed and when the kit holds a stored e-mail, the notification
// kGLWLoginSucceededNotification is posted (object: the wrapper). The three
// delegate classes open the order history, the orders to handle or the
// coupon list on their parent when they hear it.
//
// Threads: main thread. Ownership: made shared (`create`); the wrapper holds
// its delegate strongly and its parent weakly; a task or screen it started
// holds it until it answers; a renewal or a dismissal that ends after the
// wrapper is gone does nothing. Failure: every failure reaches the delegate
// as an error value (the kit's domain or the transport's), guest mode
// included; code 19 "user_not_loggedin" without UI, 59
// "token_refresh_failed" without an OAuth 2 client.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "print/GLWPartnerCredentials.h"
#include "print/Networking/GLWLoginRegisterParams.h"
#include "print/Networking/GLWTask.h"
#include "print/screens/GLWKitScreens.h"

class GLWAuthentication;
class GLWNavigationController;
namespace platform {
class ViewController;
}

inline constexpr const char* kGLWLoginSucceededNotification =
    "com.glimpera.GLWLib.GLWLoginWrapperDelegate.LoginSucceded";
inline constexpr const char* kGLWDummyAccountUUIDKey = "GLWDummyAccountUUID";
inline constexpr std::int64_t kGLWErrorTokenRefreshFailed = 59;

class GLWLoginWrapperDelegate {
 public:
  virtual ~GLWLoginWrapperDelegate() = default;
  virtual void loginWrapperLoginSucceeded() = 0;
  virtual void loginWrapperLoginFailedWithError(const platform::Error& error) = 0;
  // Offered: called instead of `loginWrapperLoginSucceeded`.
  virtual bool respondsToLoginWrapperSuccededWithLoginSettings() const { return false; }
  virtual void loginWrapperSuccededWithLoginSettings(const platform::Dict& settings) {}
  virtual bool respondsToLoginWrapperLoginCancelled() const { return false; }
  virtual void loginWrapperLoginCancelled() {}
};

// Carries the login wrapper's answers (success, failure, cancel) to a
// screen it holds weakly: the wrapper holds its delegate strongly, so an
// answer after the screen has gone is dropped. `Screen` has the three
// `loginWrapperLogin...` calls.
template <typename Screen>
class GLWWeakLoginWrapperDelegate final : public GLWLoginWrapperDelegate {
 public:
  explicit GLWWeakLoginWrapperDelegate(std::weak_ptr<Screen> screen) : screen_(std::move(screen)) {}
  void loginWrapperLoginSucceeded() override {
    if (auto s = screen_.lock()) s->loginWrapperLoginSucceeded();
  }
  void loginWrapperLoginFailedWithError(const platform::Error& error) override {
    if (auto s = screen_.lock()) s->loginWrapperLoginFailedWithError(error);
  }
  bool respondsToLoginWrapperLoginCancelled() const override { return true; }
  void loginWrapperLoginCancelled() override {
    if (auto s = screen_.lock()) s->loginWrapperLoginCancelled();
  }

 private:
  std::weak_ptr<Screen> screen_;
};

class GLWDummyAccountUtilities {
 public:
  static std::string uuid();
  static std::string _generateUUID();
  static void resetDummyAccountUUID();
  static GLWLoginRegisterParams createLoginRegParamsForDummyAccount();
  // The guest password of `uuid`, if one is kept.
  static std::optional<std::string> passwordForUUID(const std::string& uuid);
  // Forgets the identity and its password.
  static void forget();
};

class GLWLoginWrapper : public GLWTaskDelegate,
                        public GLWKitScreenDelegate,
                        public std::enable_shared_from_this<GLWLoginWrapper> {
 public:
  static std::shared_ptr<GLWLoginWrapper> create(
      std::shared_ptr<GLWLoginWrapperDelegate> delegate, bool useDummyAccount,
      std::optional<std::map<std::string, GLWPartnerCredentials>> credentials = std::nullopt);

  void loginAndAllowUI(bool allowUI, std::weak_ptr<platform::ViewController> parent = {}, bool forceLoginAgain = false);
  void refreshTokenWithAuth(const std::shared_ptr<GLWAuthentication>& auth, bool forceRefresh = false);
  void newUserLogin(std::weak_ptr<platform::ViewController> parent = {});
  void changeUserToNewCountry();
  void popLoginAndRegControllers();
  void callSuccessDelegateMethodWithLoginSettings(const platform::Dict& settings);
  void dismissExternalController() {}
  static void logout();

  // Task answers.
  void loginSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void loginFailedWithError(const platform::Error& error);
  void registrationSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void registrationFailedWithError(const platform::Error& error);
  void grantPromotionsToAppSucceeded();
  void grantPromotionsToAppFailedWithError(const platform::Error& error);
  // Screen answers (GLWKitScreenDelegate).
  void loginControllerSucceeded() override;
  void loginControllerFailedWithError(const platform::Error& error) override;
  bool respondsToLoginControllerCancelled() const override { return true; }
  void loginControllerCancelled() override;
  void registrationControllerSucceeded() override;
  void registrationControllerFailedWithError(const platform::Error& error) override {}
  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  void perform(std::string_view selector) override {}

  // Fields.
  bool dummy() const { return dummy_; }
  void setDummy(bool value) { dummy_ = value; }
  bool hideBackButton() const { return hideBackButton_; }
  void setHideBackButton(bool value) { hideBackButton_ = value; }
  bool styleNavigationBar() const { return styleNavigationBar_; }
  bool hasNavigationController() const { return hasNavigationController_; }
  bool shouldPostSuccessNotification() const { return shouldPostSuccessNotification_; }
  bool allowGuestAccount() const { return allowGuestAccount_; }
  void setAllowGuestAccount(bool value) { allowGuestAccount_ = value; }
  bool allowUIFlag() const { return allowUIFlag_; }
  bool isFromOutsideCoupon() const { return isFromOutsideCoupon_; }
  void setIsFromOutsideCoupon(bool value) { isFromOutsideCoupon_ = value; }
  const std::shared_ptr<GLWLoginWrapperDelegate>& delegate() const { return delegate_; }
  std::shared_ptr<platform::ViewController> parentController() const { return parent_.lock(); }
  const std::shared_ptr<GLWAuthentication>& currentAuth() const { return currentAuth_; }
  void setCurrentAuth(std::shared_ptr<GLWAuthentication> auth) { currentAuth_ = std::move(auth); }
  const std::optional<GLWLoginRegisterParams>& params() const { return params_; }

 private:
  GLWLoginWrapper() = default;
  void reportFailure(const platform::Error& error);
  void renewalEnded(std::shared_ptr<GLWAuthentication> auth, const platform::OptionalError& error);
  void dismissalEnded();

  bool dummy_ = false;
  bool hideBackButton_ = false;
  bool styleNavigationBar_ = true;
  bool hasNavigationController_ = true;
  bool shouldPostSuccessNotification_ = false;
  bool allowGuestAccount_ = false;
  bool allowUIFlag_ = false;
  bool isFromOutsideCoupon_ = false;
  std::shared_ptr<GLWLoginWrapperDelegate> delegate_;
  std::weak_ptr<platform::ViewController> parent_;
  std::shared_ptr<GLWAuthentication> currentAuth_;
  std::optional<GLWLoginRegisterParams> params_;
};

// Opens a screen on `parent` once a login through screens has ended.
class GLWScreenAfterLoginDelegate : public GLWLoginWrapperDelegate,
                                    public std::enable_shared_from_this<GLWScreenAfterLoginDelegate> {
 public:
  void loginWrapperLoginSucceeded() override;
  void loginWrapperLoginFailedWithError(const platform::Error& error) override {}
  void loginListener();
  // The screen it presents.
  virtual std::shared_ptr<platform::ViewController> makeScreen() = 0;

 protected:
  std::weak_ptr<platform::ViewController> parent_;
  platform::Observation observation_;
};

class GLWOrderHistoryLoginWrapperDelegate : public GLWScreenAfterLoginDelegate {
 public:
  std::shared_ptr<platform::ViewController> orderHistoryParentController() const { return parent_.lock(); }
  void setOrderHistoryParentController(std::weak_ptr<platform::ViewController> parent) { parent_ = std::move(parent); }
  std::shared_ptr<platform::ViewController> makeScreen() override;
};

class GLWOrderToHandleLoginWrapperDelegate : public GLWScreenAfterLoginDelegate {
 public:
  std::shared_ptr<platform::ViewController> orderToHandleParentController() const { return parent_.lock(); }
  void setOrderToHandleParentController(std::weak_ptr<platform::ViewController> parent) { parent_ = std::move(parent); }
  platform::List& ordersToHandle() { return ordersToHandle_; }
  std::shared_ptr<platform::ViewController> makeScreen() override;

 private:
  platform::List ordersToHandle_;
};

class GLWAccountCouponLoginWrapperDelegate : public GLWScreenAfterLoginDelegate {
 public:
  std::shared_ptr<platform::ViewController> accountCouponParentController() const { return parent_.lock(); }
  void setAccountCouponParentController(std::weak_ptr<platform::ViewController> parent) { parent_ = std::move(parent); }
  std::shared_ptr<platform::ViewController> makeScreen() override;
};

// The kit's stack around `root`: its navigation bar styled with the kit's
// skin, a flip-horizontal form sheet on a tablet.
std::shared_ptr<GLWNavigationController> GLWStyledKitStack(std::shared_ptr<platform::ViewController> root);
