// GLWGuestLoginRegWrapper: turns the e-mail (and the optional password) of a
// guest checkout into a print-service account, without a screen of its own.
// It registers the account through the kit's registration task; when the
// service answers that the address exists (an "errorCode" holding
// "EMAIL_ADDRESS_EXISTS" in any case, also inside a longer text) it signs in
// with the same e-mail instead. Either way the login settings it installs on
// the kit's authentication are marked "kGuestCheckout" YES and cached.
//
// - Password: a typed password (not blank) is used as it stands (a complete
//   account). Without one the guest gets a random secret of its own, kept in
//   the kit's keychain item beside the e-mail it belongs to, never a
//   password that anybody could form from the e-mail. A secret already kept
//   for the address is used again. A keychain that cannot be read gives a
//   fresh secret (a log line says so).
// - Sign-in fallback of a guest: the kept secret first, then, only for
//   guest accounts registered before secrets were kept, the password the
//   kit formed from the e-mail (`formedPassword`); the next is tried only
//   when the service refuses the credentials (code 1). A typed password is
//   the only one tried.
// - Other registration errors show one alert ("Invalid email" for
//   "INVALID_EMAIL_ADDRESS", else "Error"), then the delegate hears
//   `guestLoginRegWrapperFailed`. A failed sign-in tells the delegate, then
//   the guest registration screen's `alertLogin`.
// - The last parameters are kept in one process-wide slot (`params`): two
//   wrappers must not run at once.
// Neither the secret nor a password is ever written to the log.
//
// Threads: main thread; the tasks answer there. Ownership: made shared; the
// screen that made it owns it; it holds its delegate weakly (the screen owns
// the wrapper), and a task it started holds it until the task answers.
// Failure: every failure reaches the delegate as an error value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWLoginRegisterParams.h"
#include "print/Networking/GLWTask.h"

class GLWAuthentication;

// The login-settings key that marks a guest checkout's account.
inline constexpr const char* kGLWGuestCheckoutKey = "kGuestCheckout";
// The kit's fixed end of the password formed from a guest's e-mail.
inline constexpr const char* kGLWGuestPasswordSuffix = "glwgst";

// What the wrapper tells the one that started it.
class GLWGuestLoginRegWrapperDelegate {
 public:
  virtual ~GLWGuestLoginRegWrapperDelegate() = default;
  virtual void guestLoginRegWrapperSucceeded() {}
  virtual void guestLoginRegWrapperFailed(const platform::Error& error) {}
  // Before a sign-in.
  virtual void startActivityIndicator() {}
};

class GLWGuestLoginRegWrapper : public GLWTaskDelegate, public std::enable_shared_from_this<GLWGuestLoginRegWrapper> {
 public:
  static std::shared_ptr<GLWGuestLoginRegWrapper> init(std::weak_ptr<GLWGuestLoginRegWrapperDelegate> delegate);

  void registerGuestUser(const std::string& email) { registerGuestUserWithEmail(email, std::nullopt); }
  void registerGuestUserWithEmail(const std::string& email, const std::optional<std::string>& password);
  // Signs in with the kept parameters (the next password to try).
  void loginUser();

  // The parameters of a registration of `email` (the password as above).
  GLWLoginRegisterParams createLoginRegParamsForDummyAccountWithEmail(const std::string& email,
                                                                      const std::optional<std::string>& password);
  // The password the kit once formed from an e-mail: its MD5 and the suffix.
  static std::string formedPassword(const std::string& email);
  // The secret kept for `email`, if any.
  static std::optional<std::string> storedGuestSecret(const std::string& email);
  // The last parameters built by any wrapper.
  static const std::optional<GLWLoginRegisterParams>& params();

  // Task answers.
  void registrationSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void registrationFailedWithError(const platform::Error& error);
  void loginSucceededWithData(const std::shared_ptr<GLWAuthentication>& auth);
  void loginFailedWithError(const platform::Error& error);
  // A sign-in screen's answers (nothing in the kit makes the wrapper one's delegate).
  void loginControllerSucceeded();
  void loginControllerFailedWithError(const platform::Error& error);

  std::shared_ptr<GLWGuestLoginRegWrapperDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GLWGuestLoginRegWrapperDelegate> delegate) { delegate_ = std::move(delegate); }
  bool subscribed() const { return subscribed_; }
  void setSubscribed(bool value) { subscribed_ = value; }

  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

 private:
  GLWGuestLoginRegWrapper() = default;
  void succeeded(const std::shared_ptr<GLWAuthentication>& auth);
  void reportFailed(const platform::Error& error);

  std::weak_ptr<GLWGuestLoginRegWrapperDelegate> delegate_;
  bool subscribed_ = false;
  // The passwords the sign-in fallback still has to try, in order.
  std::vector<std::string> loginPasswords_;
};
