// The print kit's sign-in calls through the service's authentication
// servlet: GLWLoginTask (PUT "/services/rest/v2/loginrestricted"),
// GLWRegistrationTask (PUT ".../registrationrestricted"), both with the query
// "glw_cobrand=<cobrand>" as the cobrand stands, and GLWUpdatePasswordTask
// (PUT ".../resetPassword" with a temporary password). The path is resolved
// against the authentication's initial endpoint; the request is signed with
// the authentication's OAuth 2 client (a token wait of at most 60 s).
//
// A reply of "typeName" "loginRegisterRestrictedResponse" or
// "resetPasswordResponse" becomes the authentication's login settings (keys
// converted; "expiration_time" the moment of the reply, so the next signing
// renews the token first) and the success callback gets the authentication;
// any other reply clears the settings and fails with its error (21 for a
// wrong type). Service error bodies give the codes of GLWProtocolBodyHelper.
//
// Threads, ownership and failure: those of GLWTask. The bodies hold the
// password: they are never logged.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "print/Networking/GLWLoginRegisterParams.h"
#include "print/Networking/GLWTask.h"

// A new password set with a temporary one.
struct GLWUpdatePassword {
  std::optional<std::string> email;
  std::optional<std::string> tempPassword;
  std::optional<std::string> password;
  std::optional<std::string> confirmPassword;
  // {"typeName": "resetPasswordRequest", ...}; absent values left out.
  platform::Dict toJSON() const;
};

class GLWLoginRegTask : public GLWAuthenticationTask {
 public:
  using GLWAuthenticationTask::GLWAuthenticationTask;
  const std::optional<platform::Bytes>& bodyJSON() const { return bodyJSON_; }
  const std::string& authenticationServletPath() const { return authenticationServletPath_; }
  bool isDummyAccount() const { return dummyAccount_; }
  void setDummyAccount(bool value) { dummyAccount_ = value; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  void finished(const platform::Bytes& data, const platform::OptionalError& error) override;

  std::optional<platform::Bytes> bodyJSON_;
  std::string authenticationServletPath_;
  bool dummyAccount_ = false;
};

class GLWLoginTask : public GLWLoginRegTask {
 public:
  GLWLoginTask(std::shared_ptr<GLWAuthentication> auth, const GLWLoginRegisterParams& params,
               std::shared_ptr<GLWTaskDelegate> delegate);
  GLWLoginTask(std::shared_ptr<GLWAuthentication> auth, const std::string& email, const std::string& password,
               std::shared_ptr<GLWTaskDelegate> delegate)
      : GLWLoginTask(std::move(auth), GLWLoginRegisterParams::initWithEmail(email, password), std::move(delegate)) {}
};

class GLWRegistrationTask : public GLWLoginRegTask {
 public:
  GLWRegistrationTask(std::shared_ptr<GLWAuthentication> auth, const GLWLoginRegisterParams& params,
                      std::shared_ptr<GLWTaskDelegate> delegate);
};

class GLWUpdatePasswordTask : public GLWLoginRegTask {
 public:
  GLWUpdatePasswordTask(std::shared_ptr<GLWAuthentication> auth, GLWUpdatePassword updatePass,
                        std::shared_ptr<GLWTaskDelegate> delegate);
  const GLWUpdatePassword& updatePass() const { return updatePass_; }

 private:
  GLWUpdatePassword updatePass_;
};
