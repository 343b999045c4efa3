/*
 * Builds and completes the sign-in, registration and password-reset PUT requests. Each constructor
 * fills bodyJSON_, the servlet path and the delegate's callback names. createURLRequest resolves
 * and signs the request. finished stores the reply's converted login settings on the
 * authentication, or records an error, and reports the outcome. The subclasses differ only in what
 * their constructors set.
 */
#include "print/Networking/GLWLoginRegTask.h"

#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWJson.h"

using platform::Dict;
using platform::Value;

namespace {

// For cobrand "glimpera" and the login path this gives
// "/services/rest/v2/loginrestricted?glw_cobrand=glimpera"; the cobrand is appended as is.
std::string servletPath(const char* path, const std::string& cobrand) { return std::string(path) + "?glw_cobrand=" + cobrand; }

}  // namespace

Dict GLWUpdatePassword::toJSON() const {
  Dict out{{"typeName", Value("resetPasswordRequest")}};
  if (email) out["email"] = Value(*email);
  if (tempPassword) out["tempPassword"] = Value(*tempPassword);
  if (password) out["password"] = Value(*password);
  if (confirmPassword) out["confirmPassword"] = Value(*confirmPassword);
  return out;
}

std::optional<platform::URLRequest> GLWLoginRegTask::createURLRequest() {
  // No request is built without a body.
  if (!bodyJSON_) return std::nullopt;
  setError(std::nullopt);
  const auto& base = auth_->initialEndpoint();
  // The servlet paths begin with "/", so resolving them replaces the endpoint's whole path.
  // Without an initial endpoint there is no request.
  auto url = base ? platform::URL::parse(authenticationServletPath_, *base) : std::nullopt;
  if (!url) return std::nullopt;
  platform::URLRequest request(url->absoluteString(), "PUT");
  request.body = *bodyJSON_;
  // Logging the guest out first leaves no access token, so signing runs a fresh client-credentials
  // grant.
  if (dummyAccount_) auth_->logout();
  auth_->oAuth2()->authorizeRequest(request);
  return request;
}

void GLWLoginRegTask::finished(const platform::Bytes& data, const platform::OptionalError& fetchError) {
  auto& helper = GLWProtocolBodyHelper::instance();
  if (!fetchError) {
    platform::OptionalError replyError;
    // Any reply that is not a login dictionary leaves the settings cleared and the helper's error
    // recorded.
    auto settings = helper.dictionaryForLoginResponse(data, &replyError);
    if (settings)
      auth_->setLoginSettings(GLWAuthUtils::convertLoginSettingsForReg(*settings));
    else
      auth_->setLoginSettings(std::nullopt);
    setError(replyError);
  } else {
    // When an error comes with a body, the helper reads the service's error from it in this task's
    // context. An empty body keeps the fetch error.
    setError(data.empty() ? *fetchError : helper.errorFromErrorResponse(data, *fetchError, errorContext_));
  }
  if (error()) {
    reportFailure();
  } else {
    // On success the delegate receives the authentication itself, now holding the new settings.
    setJsonData(Value::object(auth_));
    reportSuccess();
  }
}

GLWLoginTask::GLWLoginTask(std::shared_ptr<GLWAuthentication> auth, const GLWLoginRegisterParams& params,
                           std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWLoginRegTask(std::move(auth), std::move(delegate)) {
  // These are the names of the delegate callbacks for success and failure.
  successSel_ = "loginSucceededWithData:";
  failedSel_ = "loginFailedWithError:";
  platform::OptionalError bodyError;
  bodyJSON_ = GLWProtocolBodyHelper::instance().loginBodyDataForLoginParams(params, &bodyError);
  if (bodyError) setError(bodyError);
  authenticationServletPath_ = servletPath("/services/rest/v2/loginrestricted", auth_->cobrand());
}

GLWRegistrationTask::GLWRegistrationTask(std::shared_ptr<GLWAuthentication> auth,
                                         const GLWLoginRegisterParams& params,
                                         std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWLoginRegTask(std::move(auth), std::move(delegate)) {
  successSel_ = "registrationSucceededWithData:";
  failedSel_ = "registrationFailedWithError:";
  platform::OptionalError bodyError;
  bodyJSON_ = GLWProtocolBodyHelper::instance().registrationBodyDataForRegistrationParams(params, &bodyError);
  if (bodyError) setError(bodyError);
  authenticationServletPath_ = servletPath("/services/rest/v2/registrationrestricted", auth_->cobrand());
}

GLWUpdatePasswordTask::GLWUpdatePasswordTask(std::shared_ptr<GLWAuthentication> auth, GLWUpdatePassword updatePass,
                                             std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWLoginRegTask(std::move(auth), std::move(delegate)), updatePass_(std::move(updatePass)) {
  successSel_ = "updatePasswordSucceededWithData:";
  failedSel_ = "updatePasswordFailedWithError:";
  // Service error bodies are read in the password-update context.
  errorContext_ = GLWErrorContext::PasswordUpdate;
  bodyJSON_ = GLWJson::dataWithJSONObject(Value(updatePass_.toJSON()));
  // Unlike login and registration, this path carries no cobrand query.
  authenticationServletPath_ = "/services/rest/v2/resetPassword";
}
