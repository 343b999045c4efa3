/*
 * Registers a guest-checkout account for an e-mail through the kit's registration task. When the
 * service says the address already exists, it signs in instead, trying a queue of candidate
 * passwords. createLoginRegParamsForDummyAccountWithEmail builds the parameters and fills
 * loginPasswords_. registerGuestUserWithEmail puts the parameters in a process-wide slot and
 * starts the task, whose answers return through performWithObject and performWithError. loginUser
 * takes the next password from the queue for each attempt, and loginFailedWithError retries only
 * while passwords remain and the kit code is 1. Both success paths end in succeeded, which marks
 * the settings as guest checkout, clears the queue and tells the delegate.
 */
#include "print/screens/GLWGuestLoginRegWrapper.h"

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/foundation/keychain.h"
#include "platform/text/string_ops.h"
#include "platform/ui/button.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/recipients/GLWAddress.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/screens/GLWGuestRegistrationController.h"
#include "service/Utils/DigestAdditions.h"

namespace {

// Log category for the keychain warnings in guestSecretFor; only error descriptions are logged,
// never the secret.
constexpr platform::LogCategory kLog{"print-kit"};
// Kit code of a refused sign-in; only this code lets loginFailedWithError move on to the next
// candidate password.
constexpr std::int64_t kInvalidLoginCredentials = 1;

// A function-local static, so every wrapper shares this one slot, created on first use.
// registerGuestUserWithEmail writes it and loginUser and succeeded read it, so a second wrapper's
// registration overwrites the first one's parameters.
std::optional<GLWLoginRegisterParams>& paramsSlot() {
  static std::optional<GLWLoginRegisterParams> params;
  return params;
}

// The keychain account of the secret of `email` (an address in any case
// keeps one secret).
std::string secretAccount(const std::string& email) {
  return "guest-secret-" + GLWCommonUtilities::generateMD5(platform::lowercaseString(email));
}

// Case-insensitive substring test: the text is uppercased and then searched, so `name` must be
// given in uppercase. A code that is not text (missing key, number) never matches.
bool holds(const platform::Value& code, std::string_view name) {
  if (!code.isText()) return false;
  return platform::uppercaseString(code.text()).find(name) != std::string::npos;
}

// A secret for `email`: the one kept, else a new one, kept.
std::string guestSecretFor(const std::string& email) {
  platform::OptionalError error;
  // A kept, non-empty secret is reused, so a later guest checkout with the same address can sign
  // in to the account the first one created.
  auto kept = platform::Keychain::password(kGLWKeychainIdentifier, secretAccount(email), &error);
  if (kept && !kept->empty()) return *kept;
  // An empty result without an error just means nothing is kept yet, and that case is not logged.
  if (error)
    logWarning(kLog, "the keychain could not be read, the guest gets a fresh secret: " +
                         error->localizedDescription());
  // 24 random bytes written as hex give a 48-character secret.
  const std::string secret = hexDescription(platform::Random::bytes(24));
  platform::OptionalError stored;
  // A failed store is only logged and the secret is still returned, so this registration goes
  // ahead; a later checkout then finds nothing kept and makes another secret.
  if (!platform::Keychain::setPassword(kGLWKeychainIdentifier, secretAccount(email), secret, &stored))
    logWarning(kLog, "the guest secret could not be kept: " + (stored ? stored->localizedDescription() : ""));
  return secret;
}

}  // namespace

// The constructor is private, so a wrapper only exists inside a shared_ptr; the shared_from_this
// calls in the task paths depend on that.
std::shared_ptr<GLWGuestLoginRegWrapper> GLWGuestLoginRegWrapper::init(
    std::weak_ptr<GLWGuestLoginRegWrapperDelegate> delegate) {
  std::shared_ptr<GLWGuestLoginRegWrapper> wrapper(new GLWGuestLoginRegWrapper());
  wrapper->setDelegate(std::move(delegate));
  return wrapper;
}

const std::optional<GLWLoginRegisterParams>& GLWGuestLoginRegWrapper::params() { return paramsSlot(); }

// Unlike secretAccount, the e-mail is not lowercased here, so the result depends on the address
// exactly as passed.
std::string GLWGuestLoginRegWrapper::formedPassword(const std::string& email) {
  return GLWCommonUtilities::generateMD5(email) + kGLWGuestPasswordSuffix;
}

// Reads without an error out-parameter; an empty kept value is treated the same as none.
std::optional<std::string> GLWGuestLoginRegWrapper::storedGuestSecret(const std::string& email) {
  auto kept = platform::Keychain::password(kGLWKeychainIdentifier, secretAccount(email));
  if (kept && kept->empty()) return std::nullopt;
  return kept;
}

GLWLoginRegisterParams GLWGuestLoginRegWrapper::createLoginRegParamsForDummyAccountWithEmail(
    const std::string& email, const std::optional<std::string>& password) {
  // A password made only of blanks counts as not typed, so the guest gets the kept or new secret
  // instead.
  const bool typed = password && !GLWAccountForms::isBlank(*password);
  GLWLoginRegisterParams params;
  params.email = email;
  // guestSecretFor may write a new secret to the keychain as a side effect of building the
  // parameters.
  params.password = typed ? *password : guestSecretFor(email);
  params.confirmPassword = params.password;
  auto address = GLWWidgetController::sharedController().orderAddress();
  // The first name comes from the order's address when there is one; the last name is always
  // empty.
  params.firstName = address ? address->firstName : std::nullopt;
  params.lastName = std::string();
  params.acceptedTerms = true;
  params.registrationContext = "guest";
  params.typeCode = "0";
  params.subscribed = subscribed_;
  // A sign-in after an "exists" answer: a typed password alone; a guest's
  // kept secret, then the password of accounts made before secrets were kept.
  loginPasswords_ = {*params.password};
  // Example: with no typed password the queue is [secret, formedPassword(email)]; with a typed one
  // it is just [password]. Each loginUser call consumes the front entry.
  if (!typed) loginPasswords_.push_back(formedPassword(email));
  return params;
}

void GLWGuestLoginRegWrapper::registerGuestUserWithEmail(const std::string& email,
                                                         const std::optional<std::string>& password) {
  // Stored before the task starts, so loginUser can rebuild the sign-in parameters from it after
  // an "exists" answer.
  paramsSlot() = createLoginRegParamsForDummyAccountWithEmail(email, password);
  auto auth = GLWWidgetController::sharedController().auth();
  std::make_shared<GLWRegistrationTask>(auth, *paramsSlot(), shared_from_this())->start();
}

void GLWGuestLoginRegWrapper::loginUser() {
  auto delegate = delegate_.lock();
  // Only the guest registration screen exposes nextButton; any other delegate type skips the
  // disabling.
  if (auto* screen = dynamic_cast<GLWGuestRegistrationController*>(delegate.get()); screen && screen->nextButton) {
    GLWUIUtils::enableButton(*screen->nextButton, false);
    screen->nextButton->setEnabled(false);
  }
  // With no stored parameters an empty set is sent. An empty queue leaves the stored password as
  // it is.
  GLWLoginRegisterParams params = paramsSlot().value_or(GLWLoginRegisterParams{});
  if (!loginPasswords_.empty()) {
    params.password = loginPasswords_.front();
    params.confirmPassword = params.password;
    loginPasswords_.erase(loginPasswords_.begin());
  }
  auto auth = GLWWidgetController::sharedController().auth();
  auto task = std::make_shared<GLWLoginTask>(auth, params, shared_from_this());
  if (delegate) delegate->startActivityIndicator();
  task->start();
}

void GLWGuestLoginRegWrapper::succeeded(const std::shared_ptr<GLWAuthentication>& auth) {
  auto& controller = GLWWidgetController::sharedController();
  if (paramsSlot() && paramsSlot()->email) controller.setEmailAddress(paramsSlot()->email);
  // When the task's authentication differs from the kit's own, its settings are copied onto the
  // kit's first; then the guest-checkout flag is set.
  if (auto kit = controller.auth()) {
    if (auth && auth != kit) kit->oAuth2()->setLoginSettings(auth->getLoginSettings());
    kit->oAuth2()->setLoginSettings(platform::Dict{{kGLWGuestCheckoutKey, platform::Value(true)}});
  }
  // The task's authentication also gets the flag in its own settings, written to its cache;
  // without settings nothing is cached.
  if (auth) {
    if (auto settings = auth->getLoginSettings()) {
      (*settings)[kGLWGuestCheckoutKey] = platform::Value(true);
      auth->oAuth2()->saveLoginSettingsToCache(*settings);
    }
  }
  // Clears any untried candidates so a later sign-in does not reuse them.
  loginPasswords_.clear();
  if (auto delegate = delegate_.lock()) delegate->guestLoginRegWrapperSucceeded();
}

void GLWGuestLoginRegWrapper::registrationSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  succeeded(auth);
}

void GLWGuestLoginRegWrapper::loginSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth) {
  succeeded(auth);
}

void GLWGuestLoginRegWrapper::registrationFailedWithError(const platform::Error& error) {
  const platform::Value code = error.userInfo["errorCode"];
  // An existing address switches to the sign-in fallback; no alert is shown and the delegate hears
  // of no failure yet.
  if (holds(code, "EMAIL_ADDRESS_EXISTS")) return loginUser();
  if (holds(code, "INVALID_EMAIL_ADDRESS")) {
    GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Invalid email"),
                                        GLWUIUtils::text("Please enter a valid email."), GLWUIUtils::text("OK"));
  } else {
    GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Error"),
                                        GLWUIUtils::text("Updating email failed, please try again."),
                                        GLWUIUtils::text("OK"));
  }
  reportFailed(error);
}

void GLWGuestLoginRegWrapper::loginFailedWithError(const platform::Error& error) {
  // Only a refused-credentials answer with candidates left tries the next one. Example: the secret
  // is refused with code 1, so formedPassword is tried; if that is refused with the queue empty,
  // the attempt fails.
  if (!loginPasswords_.empty() && GLWAccountForms::kitCode(error) == kInvalidLoginCredentials) return loginUser();
  loginPasswords_.clear();
  reportFailed(error);
  // For the guest screen, alertLogin runs after the delegate's failure callback, so its controls
  // are already re-enabled when the alert offers a sign-in.
  if (auto* screen = dynamic_cast<GLWGuestRegistrationController*>(delegate_.lock().get())) screen->alertLogin();
}

void GLWGuestLoginRegWrapper::reportFailed(const platform::Error& error) {
  if (auto delegate = delegate_.lock()) delegate->guestLoginRegWrapperFailed(error);
}

void GLWGuestLoginRegWrapper::loginControllerSucceeded() {
  if (auto delegate = delegate_.lock()) delegate->guestLoginRegWrapperSucceeded();
}

void GLWGuestLoginRegWrapper::loginControllerFailedWithError(const platform::Error& error) { reportFailed(error); }

// Only these four selectors are accepted; performWithObject and performWithError dispatch on the
// same strings.
bool GLWGuestLoginRegWrapper::respondsTo(std::string_view s) const {
  return s == "registrationSucceededWithData:" || s == "registrationFailedWithError:" ||
         s == "loginSucceededWithData:" || s == "loginFailedWithError:";
}

void GLWGuestLoginRegWrapper::performWithObject(std::string_view s, const platform::Value& object) {
  // Holds a strong reference during the dispatch, so the wrapper outlives a callback in which its
  // owner lets it go.
  auto keep = shared_from_this();
  if (s == "registrationSucceededWithData:")
    registrationSucceededWithData(object.object<GLWAuthentication>());
  else if (s == "loginSucceededWithData:")
    loginSucceededWithData(object.object<GLWAuthentication>());
}

void GLWGuestLoginRegWrapper::performWithError(std::string_view s, const platform::Error& error) {
  auto keep = shared_from_this();
  if (s == "registrationFailedWithError:")
    registrationFailedWithError(error);
  else if (s == "loginFailedWithError:")
    loginFailedWithError(error);
}
