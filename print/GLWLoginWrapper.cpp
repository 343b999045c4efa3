/*
 * Runs the kit's sign-in through GLWLoginWrapper, with a guest-identity helper and delegates that
 * open a screen after login. The guest helper keeps a UUID in user defaults and its password in
 * the keychain, and builds login and registration params from them. The wrapper refreshes a stored
 * token, logs a guest in (registering a fresh guest after some kit errors), or presents a login
 * screen. Task answers arrive through respondsTo and the performWith methods, screen answers
 * through the login controller callbacks; results reach the delegate through
 * callSuccessDelegateMethodWithLoginSettings or reportFailure. parent_, allowUIFlag_, dummy_ and
 * params_ carry state between calls, beside the shared GLWWidgetController.
 */
#include "print/GLWLoginWrapper.h"

#include <cctype>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/user_defaults.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUISkinItems.h"
#include "print/orders/GLWCouponViewControllers.h"
#include "service/Core/Env/QMEnvConfig.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

// Keychain account name for one guest UUID's password.
std::string guestPasswordAccount(const std::string& uuid) { return "guest-password-" + uuid; }

std::string storedUUID() { return platform::UserDefaults::standard().stringForKey(kGLWDummyAccountUUIDKey); }

// A UUID text in upper-case hexadecimal.
std::string newUUID() {
  // Upper-cases the platform UUID text; the unsigned char cast keeps toupper defined for every
  // byte.
  std::string uuid = platform::Random::UUIDString();
  for (char& c : uuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return uuid;
}

// A new identity with its password, stored.
std::string makeIdentity() {
  // The password is two UUID strings joined. A keychain failure is only logged and the UUID is
  // still stored, so passwordForUUID later finds nothing for it and uuid() makes another identity.
  const std::string uuid = newUUID();
  const std::string password = platform::Random::UUIDString() + platform::Random::UUIDString();
  platform::OptionalError error;
  if (!platform::Keychain::setPassword(kGLWKeychainIdentifier, guestPasswordAccount(uuid), password, &error))
    logWarning(kLog, "the guest password could not be kept: " + (error ? error->localizedDescription() : ""));
  auto& defaults = platform::UserDefaults::standard();
  defaults.setString(kGLWDummyAccountUUIDKey, uuid);
  defaults.synchronize();
  return uuid;
}

// No auth and no stored settings both give an empty dict.
Dict settingsOf(const std::shared_ptr<GLWAuthentication>& auth) {
  if (!auth) return {};
  return auth->getLoginSettings().value_or(Dict{});
}

// Kit errors carry the kit domain and errorCode/errorDescription in userInfo; loginFailedWithError
// reads that domain and errorCode to choose between retrying and failing.
platform::Error kitError(std::int64_t code, const char* errorCode, const char* description) {
  return platform::Error(kGLWPublisherAuthDomain, code,
                         Value(Dict{{"errorCode", Value(errorCode)}, {"errorDescription", Value(description)}}));
}

// True when the controller is a registration screen (registration set) or a login screen; a null
// controller gives false.
bool isScreen(const platform::ViewController* screen, bool registration) {
  return registration ? dynamic_cast<const GLWRegistrationController*>(screen) != nullptr
                      : dynamic_cast<const GLWLoginController*>(screen) != nullptr;
}

std::shared_ptr<GLWNavigationController> kitStack(std::shared_ptr<platform::ViewController> root) {
  return GLWStyledKitStack(std::move(root));
}

}  // namespace

// Wraps root in a kit navigation controller and styles the root's bar with the current skins, or
// an empty Value when none are loaded; on tablets it is presented as a flipped form sheet.
std::shared_ptr<GLWNavigationController> GLWStyledKitStack(std::shared_ptr<platform::ViewController> root) {
  auto nav = std::make_shared<GLWNavigationController>(root);
  const auto& skins = GLWWidgetController::sharedController().uiSkinItems();
  GLWUIUtils::styleNavBar(*root, skins ? Value(skins->uiSkins) : Value());
  if (GLWUIUtils::isTablet()) {
    nav->setModalTransitionStyle(platform::ModalTransitionStyle::FlipHorizontal);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
  }
  return nav;
}


// --- guest identity ---

std::optional<std::string> GLWDummyAccountUtilities::passwordForUUID(const std::string& uuid) {
  // An empty UUID returns nothing without a keychain lookup.
  if (uuid.empty()) return std::nullopt;
  return platform::Keychain::password(kGLWKeychainIdentifier, guestPasswordAccount(uuid));
}

std::string GLWDummyAccountUtilities::_generateUUID() {
  const std::string stored = storedUUID();
  // A stored identity stays while its password is kept.
  if (!stored.empty() && passwordForUUID(stored)) return newUUID();
  return makeIdentity();
}

// Reuses the stored UUID only while its keychain password exists; otherwise a new identity
// replaces it.
std::string GLWDummyAccountUtilities::uuid() {
  const std::string stored = storedUUID();
  if (!stored.empty() && passwordForUUID(stored)) return stored;
  return makeIdentity();
}

void GLWDummyAccountUtilities::resetDummyAccountUUID() { (void)_generateUUID(); }

// The guest email is uuid@domain, with the domain read from the current environment config; the
// password comes from the keychain and may be empty if it could not be stored.
GLWLoginRegisterParams GLWDummyAccountUtilities::createLoginRegParamsForDummyAccount() {
  const std::string id = uuid();
  const Value domain = QMEnvConfig::defaultConfig()->currentEnvValueForKey("print_kit.guest_mail_domain");
  GLWLoginRegisterParams params;
  params.email = id + "@" + domain.stringValue();
  params.password = passwordForUUID(id);
  params.confirmPassword = params.password;
  params.firstName = "Dummy";
  params.lastName = "Account";
  params.subscribed = false;
  params.acceptedTerms = true;
  return params;
}

// The keychain item is deleted before the UUID key is removed, because its account name is derived
// from the stored UUID.
void GLWDummyAccountUtilities::forget() {
  const std::string stored = storedUUID();
  if (!stored.empty()) platform::Keychain::deleteItem(kGLWKeychainIdentifier, guestPasswordAccount(stored));
  auto& defaults = platform::UserDefaults::standard();
  defaults.removeObjectForKey(kGLWDummyAccountUUIDKey);
  defaults.synchronize();
}

// --- the wrapper ---

std::shared_ptr<GLWLoginWrapper> GLWLoginWrapper::create(
    std::shared_ptr<GLWLoginWrapperDelegate> delegate, bool useDummyAccount,
    std::optional<std::map<std::string, GLWPartnerCredentials>> credentials) {
  // Owned by a shared_ptr from the start, which the later shared_from_this calls require. Given
  // credentials replace the shared controller's and set locale and website.
  std::shared_ptr<GLWLoginWrapper> wrapper(new GLWLoginWrapper());
  wrapper->delegate_ = std::move(delegate);
  wrapper->dummy_ = useDummyAccount;
  auto& controller = GLWWidgetController::sharedController();
  if (credentials) {
    controller.setCredentials(std::move(*credentials));
    controller.setLocaleAndWebsite();
  }
  GLWUIUtils::logVersionInfo();
  return wrapper;
}

void GLWLoginWrapper::loginAndAllowUI(bool allowUI, std::weak_ptr<platform::ViewController> parent,
                                      bool forceLoginAgain) {
  // Kept for later fallbacks: loginFailedWithError reads allowUIFlag_ and parent_.
  allowUIFlag_ = allowUI;
  parent_ = parent;
  auto& controller = GLWWidgetController::sharedController();
  // A forced login shows the login UI regardless of the logged-in state and of allowUI.
  if (forceLoginAgain) {
    newUserLogin(parent);
    return;
  }
  const int state = GLWAuthUtils::currentLoggedInState();
  // Guest mode: state 1 refreshes the user auth and state 2 the guest auth; any other state logs
  // in with guest params, or fails when there is no guest auth.
  if (dummy_) {
    auto guest = controller.dummyAuth();
    if (state == 1) {
      refreshTokenWithAuth(controller.auth());
    } else if (state == 2) {
      refreshTokenWithAuth(guest);
    } else if (!guest) {
      reportFailure(kitError(kGLWErrorTokenRefreshFailed, "token_refresh_failed",
                             "Login Wrapper: OAuth2 object was not set"));
    } else {
      params_ = GLWDummyAccountUtilities::createLoginRegParamsForDummyAccount();
      params_->campaignName = guest->campaignName();
      // The task keeps this wrapper as its delegate and answers through performWithObject or
      // performWithError.
      std::make_shared<GLWLoginTask>(guest, *params_, shared_from_this())->start();
    }
    return;
  }
  // Non-guest: state 1 refreshes; otherwise it fails with not-logged-in when UI is not allowed, or
  // shows the login screen.
  if (state == 1) {
    refreshTokenWithAuth(controller.auth());
  } else if (!allowUI) {
    loginFailedWithError(kitError(kGLWErrorNotLoggedIn, "user_not_loggedin",
                                  "Login Wrapper: User not logged in, allowUI is false"));
  } else {
    newUserLogin(parent);
  }
}

void GLWLoginWrapper::refreshTokenWithAuth(const std::shared_ptr<GLWAuthentication>& auth, bool forceRefresh) {
  // Missing auth or OAuth2 goes through loginFailedWithError, which may retry or show UI, rather
  // than straight to reportFailure.
  if (!auth || !auth->oAuth2()) {
    loginFailedWithError(
        kitError(kGLWErrorTokenRefreshFailed, "token_refresh_failed", "Login Wrapper: OAuth2 object was not set"));
    return;
  }
  // Refreshes when forced or expired, with the stored refresh_token; otherwise the stored settings
  // are reported as success at once.
  if (forceRefresh || auth->oAuth2()->isAccessTokenExpired()) {
    const std::string refreshToken = settingsOf(auth)["refresh_token"].stringValue();
    // Bound through a weak reference to this wrapper, carrying auth to renewalEnded.
    auth->oAuth2()->refreshAccessToken(
        refreshToken, platform::bindWeak(platform::weakFrom(this), &GLWLoginWrapper::renewalEnded, auth));
    return;
  }
  callSuccessDelegateMethodWithLoginSettings(settingsOf(auth));
}

void GLWLoginWrapper::renewalEnded(std::shared_ptr<GLWAuthentication> auth, const platform::OptionalError& error) {
  if (error)
    loginFailedWithError(*error);
  else
    loginSucceededWithData(auth);
}

// Loads default skins if none are set. With no live parent the shared controller shows its own
// screen; otherwise a layout is picked by device size and the login controller is presented in a
// kit stack.
void GLWLoginWrapper::newUserLogin(std::weak_ptr<platform::ViewController> parent) {
  auto& controller = GLWWidgetController::sharedController();
  if (!controller.uiSkinItems()) controller.setUISkins(std::nullopt);
  parent_ = parent;
  Value context;
  if (hideBackButton_) context = Value(Dict{{"hideLoginBackButton", Value("hide")}});
  auto shownOn = parent.lock();
  if (!shownOn) {
    controller.showUIScreen(1, shared_from_this());
    return;
  }
  std::string layout = "GLWLoginController";
  if (GLWUIUtils::isIphone6())
    layout = "GLWIphone6LoginController";
  else if (GLWUIUtils::isIphone6Plus())
    layout = "GLWIphone6PlusLoginController";
  auto login = std::make_shared<GLWLoginController>(GLWUIUtils::deviceNibName(layout), context);
  login->setAllowGuestCheckout(allowGuestAccount_);
  login->setIsFromOutsideCoupon(isFromOutsideCoupon_);
  // Marks the modal path, so popLoginAndRegControllers dismisses instead of popping.
  hasNavigationController_ = false;
  auto nav = kitStack(login);
  shownOn->presentViewController(nav, true);
  login->setDelegate(shared_from_this());
}

void GLWLoginWrapper::changeUserToNewCountry() {
  auto& controller = GLWWidgetController::sharedController();
  // Guest: with no guest auth, no settings or no refresh_token, starts a login without UI;
  // otherwise forces a refresh. A signed-in user gets a forced refresh only if a refresh_token is
  // stored.
  if (dummy_) {
    auto guest = controller.dummyAuth();
    const Dict settings = settingsOf(guest);
    if (!guest || settings.empty() || !settings.count("refresh_token"))
      loginAndAllowUI(false);
    else
      refreshTokenWithAuth(guest, true);
    return;
  }
  auto user = controller.auth();
  if (settingsOf(user).count("refresh_token")) refreshTokenWithAuth(user, true);
}

// Three ways out: the shared controller pops when the parent is gone, the parent's navigation
// controller pops when one was used, and otherwise the modal is dismissed and the success
// notification may follow.
void GLWLoginWrapper::popLoginAndRegControllers() {
  auto& controller = GLWWidgetController::sharedController();
  auto parent = parent_.lock();
  if (!parent) {
    controller.popLoginAndRegControllers();
  } else if (hasNavigationController_) {
    if (auto* nav = parent->navigationController()) GLWLoginController::popLoginAndRegControllers(*nav);
  } else {
    parent->dismissViewControllerAnimated(true,
                                          platform::bindWeak(platform::weakFrom(this), &GLWLoginWrapper::dismissalEnded));
  }
}

void GLWLoginWrapper::dismissalEnded() {
  // The flag is cleared before posting, so one request posts once.
  if (!shouldPostSuccessNotification_) return;
  shouldPostSuccessNotification_ = false;
  platform::NotificationCenter::defaultCenter().post(kGLWLoginSucceededNotification, this);
}

void GLWLoginWrapper::callSuccessDelegateMethodWithLoginSettings(const Dict& settings) {
  // Dismisses any external controller first, then prefers the settings-taking callback when the
  // delegate answers to it.
  dismissExternalController();
  if (!delegate_) return;
  if (delegate_->respondsToLoginWrapperSuccededWithLoginSettings())
    delegate_->loginWrapperSuccededWithLoginSettings(settings);
  else
    delegate_->loginWrapperLoginSucceeded();
}

void GLWLoginWrapper::reportFailure(const platform::Error& error) {
  if (delegate_) delegate_->loginWrapperLoginFailedWithError(error);
}

// Clears user and guest state in the shared controller and forgets the guest identity, so the next
// guest login builds a new UUID and password.
void GLWLoginWrapper::logout() {
  auto& controller = GLWWidgetController::sharedController();
  if (auto user = controller.auth()) user->logout();
  controller.setEmailAddress(std::string());
  controller.setAuth(nullptr);
  controller.resetCommonElements();
  controller.setDummyAuth(nullptr);
  controller.setDummyEmailAddress(std::nullopt);
  GLWDummyAccountUtilities::forget();
}

// --- answers of tasks ---

void GLWLoginWrapper::loginSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  auto& controller = GLWWidgetController::sharedController();
  // A guest login records the guest email; a user login records the email and caches the settings.
  // Both report the auth's current settings.
  if (dummy_) {
    if (params_) controller.setDummyEmailAddress(params_->email);
  } else {
    if (params_ && params_->email) controller.setEmailAddress(params_->email);
    if (auth) auth->oAuth2()->saveLoginSettingsToCache(settingsOf(auth));
  }
  callSuccessDelegateMethodWithLoginSettings(settingsOf(auth));
}

void GLWLoginWrapper::loginFailedWithError(const platform::Error& error) {
  auto& controller = GLWWidgetController::sharedController();
  if (dummy_) {
    // A failure outside the kit's own errors (a transport error) ends the flow.
    if (error.domain != kGLWPublisherAuthDomain || error.userInfo["errorCode"].stringValue() == "INVALID_INPUT") {
      reportFailure(error);
      return;
    }
    // Any other kit error discards the guest identity and its settings and registers a new guest,
    // whose answer comes back through the registration callbacks.
    GLWDummyAccountUtilities::resetDummyAccountUUID();
    params_ = GLWDummyAccountUtilities::createLoginRegParamsForDummyAccount();
    auto guest = controller.dummyAuth();
    if (!guest) {
      reportFailure(error);
      return;
    }
    params_->campaignName = guest->campaignName();
    guest->setLoginSettings(std::nullopt);
    std::make_shared<GLWRegistrationTask>(guest, *params_, shared_from_this())->start();
    return;
  }
  // Non-guest: reports the error when a login screen is already on top, UI is not allowed, or the
  // network is unreachable; otherwise presents login again on the saved parent.
  if (isScreen(controller.getTopViewController(), false) || !allowUIFlag_ ||
      !platform::NetworkMonitor::shared().isReachable()) {
    reportFailure(error);
    return;
  }
  newUserLogin(parent_);
}

void GLWLoginWrapper::registrationSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  if (params_) GLWWidgetController::sharedController().setDummyEmailAddress(params_->email);
  callSuccessDelegateMethodWithLoginSettings(settingsOf(auth));
}

void GLWLoginWrapper::registrationFailedWithError(const platform::Error& error) {
  // Guest registration failure is final; for a user, the shared controller shows screen 3 unless a
  // registration screen is already on top.
  if (dummy_) {
    reportFailure(error);
    return;
  }
  auto& controller = GLWWidgetController::sharedController();
  if (!isScreen(controller.getTopViewController(), true)) controller.showUIScreen(3, shared_from_this());
}

// Success and failure of the promotion grant both report login success with currentAuth_'s
// settings.
void GLWLoginWrapper::grantPromotionsToAppSucceeded() { callSuccessDelegateMethodWithLoginSettings(settingsOf(currentAuth_)); }

void GLWLoginWrapper::grantPromotionsToAppFailedWithError(const platform::Error&) {
  callSuccessDelegateMethodWithLoginSettings(settingsOf(currentAuth_));
}

// --- answers of screens ---

void GLWLoginWrapper::loginControllerSucceeded() {
  auto& controller = GLWWidgetController::sharedController();
  const auto email = controller.getEmailAddress();
  // A non-empty email arms the success notification, which dismissalEnded posts after the modal
  // closes; screens are popped and success is reported at once.
  if (email && !email->empty()) shouldPostSuccessNotification_ = true;
  popLoginAndRegControllers();
  callSuccessDelegateMethodWithLoginSettings(settingsOf(controller.auth()));
}

void GLWLoginWrapper::registrationControllerSucceeded() { loginControllerSucceeded(); }

void GLWLoginWrapper::loginControllerFailedWithError(const platform::Error& error) { reportFailure(error); }

void GLWLoginWrapper::loginControllerCancelled() {
  if (delegate_ && delegate_->respondsToLoginWrapperLoginCancelled()) delegate_->loginWrapperLoginCancelled();
}

// --- GLWTaskDelegate ---

bool GLWLoginWrapper::respondsTo(std::string_view selector) const {
  return selector == "loginSucceededWithData:" || selector == "loginFailedWithError:" ||
         selector == "registrationSucceededWithData:" || selector == "registrationFailedWithError:" ||
         selector == kGLWTaskDidStopped;
}

void GLWLoginWrapper::performWithObject(std::string_view selector, const Value& object) {
  // The task's object is read as a GLWAuthentication; other selectors are ignored.
  auto auth = object.object<GLWAuthentication>();
  if (selector == "loginSucceededWithData:")
    loginSucceededWithData(auth);
  else if (selector == "registrationSucceededWithData:")
    registrationSucceededWithData(auth);
}

void GLWLoginWrapper::performWithError(std::string_view selector, const platform::Error& error) {
  if (selector == "loginFailedWithError:")
    loginFailedWithError(error);
  else if (selector == "registrationFailedWithError:")
    registrationFailedWithError(error);
}

// --- screens after a login ---

void GLWScreenAfterLoginDelegate::loginWrapperLoginSucceeded() {
  // Rather than presenting now, waits for the login-succeeded notification; the weak capture keeps
  // the observer from extending the delegate's life.
  observation_ = platform::NotificationCenter::defaultCenter().addObserver(
      kGLWLoginSucceededNotification, nullptr, nullptr,
      [weak = std::weak_ptr<GLWScreenAfterLoginDelegate>(shared_from_this())](const platform::Notification&) {
        if (auto self = weak.lock()) self->loginListener();
      });
}

void GLWScreenAfterLoginDelegate::loginListener() {
  // Removes the observer first so a repeated notification cannot present twice, then presents only
  // if the parent still exists.
  observation_.remove();
  auto parent = parent_.lock();
  if (!parent) return;
  parent->presentViewController(kitStack(makeScreen()), true);
}

std::shared_ptr<platform::ViewController> GLWOrderHistoryLoginWrapperDelegate::makeScreen() {
  return std::make_shared<GLWOrderHistoryController>();
}

std::shared_ptr<platform::ViewController> GLWOrderToHandleLoginWrapperDelegate::makeScreen() {
  auto screen = std::make_shared<GLWOrderToHandleController>();
  // The order screen does its work on the global queue and is given the delegate's stored orders.
  screen->setChildThread(platform::DispatchQueue::globalQueue());
  screen->setOrdersToHandle(ordersToHandle_);
  return screen;
}

std::shared_ptr<platform::ViewController> GLWAccountCouponLoginWrapperDelegate::makeScreen() {
  return std::make_shared<GLWCouponListViewController>();
}
