/*
 * Builds the account REST requests for four publisher tasks and turns their JSON replies into
 * model values. Each constructor sets the delegate success and failure names. createURLRequest
 * gets a URL from restURL, serialises any JSON body through jsonPut and signs the request. Replies
 * pass through responseFromJSON, which parses with GLWResetPassword or GLWUserAccount and stores
 * any error on the task. The guest task instead overrides finished, saving the reply dictionary as
 * the authentication's login settings.
 */
#include "print/Networking/GLWAccountTasks.h"

#include "print/Networking/GLWJson.h"

using platform::Dict;
using platform::Value;

namespace {

// Gives text only: a missing key and a value of another type both yield nullopt, so a non-text
// field is silently dropped.
std::optional<std::string> textAt(const Value& json, const char* key) {
  if (const Value* v = json.find(key); v && v->isText()) return v->text();
  return std::nullopt;
}

// `request` as a PUT of `body` (JSON) to `url`; a body that does not
// serialise leaves the error and no request.
std::optional<platform::URLRequest> jsonPut(const std::string& url, const Value& body, platform::OptionalError* error) {
  // Serialising first means a failing body leaves the error set and no request is built.
  auto data = GLWJson::dataWithJSONObject(body, error);
  if (!data) return std::nullopt;
  platform::URLRequest request(url, "PUT");
  request.body = std::move(*data);
  return request;
}

}  // namespace

std::optional<GLWResetPassword> GLWResetPassword::resetPasswordFromJson(const Value& json,
                                                                        platform::OptionalError* error) {
  // The helper's check alone decides; no fields are read, so success is an empty record.
  if (GLWProtocolBodyHelper::instance().verifyAPIResponse(json, std::nullopt, error)) return GLWResetPassword{};
  return std::nullopt;
}

std::optional<GLWUserAccount> GLWUserAccount::createUserAccountFromJSON(const Value& json,
                                                                       platform::OptionalError* error) {
  // Fails when the helper rejects the reply against "accountType" or the reply is not a
  // dictionary. kGLWErrorUnexpectedReply is filled in only if no error was already set, so the
  // helper's own error is kept.
  if (!GLWProtocolBodyHelper::instance().verifyAPIResponse(json, "accountType", error) || !json.isDict()) {
    if (error && !*error) *error = GLWPublisherError(kGLWErrorUnexpectedReply);
    return std::nullopt;
  }
  GLWUserAccount a;
  // Wrong container types leave these fields empty instead of failing the parse.
  if (const Value* d = json.find("accountdata"); d && d->isDict()) a.accountData = d->dict();
  if (const Value* i = json.find("identities"); i && i->isList()) a.identities = i->list();
  // These key spellings match those written by toDictionary, so fields of the expected type
  // round-trip through an update.
  a.country = textAt(json, "country");
  a.created = textAt(json, "created");
  a.customerSegment = textAt(json, "customersegment");
  a.firstName = textAt(json, "firstname");
  a.homeContext = textAt(json, "homecontext");
  a.language = textAt(json, "language");
  a.lastLogin = textAt(json, "lastlogin");
  a.lastName = textAt(json, "lastname");
  a.oid = textAt(json, "oid");
  a.phone = textAt(json, "phone");
  a.salutation = textAt(json, "salutation");
  a.typeName = textAt(json, "typeName");
  return a;
}

// An absent account gives nullopt, and the update task then builds no request. Absent fields are
// omitted, not written as nulls.
std::optional<Dict> GLWUserAccount::toDictionary(const std::optional<GLWUserAccount>& account) {
  if (!account) return std::nullopt;
  Dict out;
  const auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = Value(*v);
  };
  if (account->accountData) out["accountdata"] = Value(*account->accountData);
  put("country", account->country);
  put("created", account->created);
  put("customersegment", account->customerSegment);
  put("firstname", account->firstName);
  put("homecontext", account->homeContext);
  if (account->identities) out["identities"] = Value(*account->identities);
  put("language", account->language);
  put("lastlogin", account->lastLogin);
  put("lastname", account->lastName);
  put("oid", account->oid);
  put("phone", account->phone);
  put("salutation", account->salutation);
  put("typeName", account->typeName);
  return out;
}

GLWResetPasswordTask::GLWResetPasswordTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> email,
                                           std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), email_(std::move(email)) {
  successSel_ = "resetPasswordSucceededWithData:";
  failedSel_ = "resetPasswordFailedWithError:";
}

std::optional<platform::URLRequest> GLWResetPasswordTask::createURLRequest() {
  // Without a REST URL no request is made and no error is set here.
  auto url = restURL("/services/rest/v2/resetPassword");
  if (!url) return std::nullopt;
  // Only an absent e-mail is left out.
  Dict body{{"typeName", Value("resetPasswordRequest")}};
  if (email_) body["email"] = Value(*email_);
  platform::OptionalError bodyError;
  auto request = jsonPut(*url, Value(body), &bodyError);
  if (!request) {
    // The serialisation cause is stored on the task so the failure is reported with it.
    setError(bodyError);
    return std::nullopt;
  }
  auth_->oAuth1AuthorizeRequest(*request);
  return request;
}

std::optional<Value> GLWResetPasswordTask::responseFromJSON(const Value& json, platform::OptionalError* error) {
  // The parsed record carries no data, so a fresh empty one is wrapped. The error reaches the task
  // only when an error pointer was given.
  if (!GLWResetPassword::resetPasswordFromJson(json, error)) {
    if (error) setError(*error);
    return std::nullopt;
  }
  return Value::object(std::make_shared<GLWResetPassword>());
}

GLWGuestAccountTask::GLWGuestAccountTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> id,
                                         std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), identity(std::move(id)) {
  successSel_ = "guestAccountSucceededWithData:";
  failedSel_ = "guestAccountFailedWithError:";
}

std::optional<platform::URLRequest> GLWGuestAccountTask::createURLRequest() {
  // An absent or empty identity fails before any URL or body is built.
  if (!identity || identity->empty()) {
    setError(GLWPublisherError(
        kGLWErrorGuestIdentityMissing,
        Value(Dict{{"errorDescription",
                    Value(Dict{{"error", Value("guest_acct_id_nil")},
                               {"error_description", Value("The guest account identifier must be specified")}})}})));
    return std::nullopt;
  }
  // The optional fields are added only when set, so an empty string is sent but an absent value is
  // not.
  Dict body{{"identity", Value(*identity)}, {"typeName", Value("exprAccountRequest")}};
  const auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) body[key] = Value(*v);
  };
  put("firstName", firstName);
  put("lastName", lastName);
  put("password", password);
  put("termsAndConditions", termsAndConditions);
  put("subscription", subscription);
  auto url = restURL("/services/rest/v2/guestAccount");
  if (!url) return std::nullopt;
  platform::OptionalError bodyError;
  auto request = jsonPut(*url, Value(body), &bodyError);
  if (!request) {
    setError(bodyError);
    return std::nullopt;
  }
  auth_->oAuth1AuthorizeRequest(*request);
  return request;
}

void GLWGuestAccountTask::finished(const platform::Bytes& data, const platform::OptionalError& fetchError) {
  if (!fetchError) {
    platform::OptionalError parseError;
    auto reply = GLWJson::JSONObjectWithData(data, &parseError);
    // Any dictionary reply is taken whole as login settings with no status check. A parse failure
    // or a non-dictionary reply clears the settings.
    if (reply && reply->isDict()) {
      auth_->setLoginSettings(reply->dict());
      // Clearing matters because error() below chooses between the failure and success reports.
      setError(std::nullopt);
    } else {
      auth_->setLoginSettings(std::nullopt);
      setError(reply ? GLWPublisherError(kGLWErrorUnexpectedReply,
                                         GLWProtocolBodyHelper::instance().errorUserInfoForDescription(*reply))
                     : parseError);
    }
  } else {
    // A transport failure leaves the login settings untouched. An empty body keeps the fetch
    // error; otherwise the helper builds the error from the body.
    setError(data.empty() ? *fetchError
                          : GLWProtocolBodyHelper::instance().errorFromErrorResponse(data, *fetchError, errorContext_));
  }
  if (error()) {
    reportFailure();
  } else {
    // The result is the authentication object itself, now holding the new settings.
    setJsonData(Value::object(auth_));
    reportSuccess();
  }
}

GLWGetUserAccountTask::GLWGetUserAccountTask(std::shared_ptr<GLWAuthentication> auth,
                                             std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  successSel_ = "getUserAccountSucceededWithData:";
  failedSel_ = "getUserAccountFailedWithError:";
}

std::optional<platform::URLRequest> GLWGetUserAccountTask::createURLRequest() {
  auto url = restURL("/services/rest/v2/account");
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  // The account calls sign through the OAuth2 object, whereas reset and guest use OAuth1.
  auth_->oAuth2()->authorizeRequest(request);
  return request;
}

namespace {

// Shared by the read and update tasks, whose replies are both "accountType" records. It copies the
// error to the task only when given a pointer.
std::optional<Value> accountModel(GLWTask& task, const Value& json, platform::OptionalError* error) {
  auto account = GLWUserAccount::createUserAccountFromJSON(json, error);
  if (!account) {
    if (error) task.setError(*error);
    return std::nullopt;
  }
  return Value::object(std::make_shared<GLWUserAccount>(std::move(*account)));
}

}  // namespace

std::optional<Value> GLWGetUserAccountTask::responseFromJSON(const Value& json, platform::OptionalError* error) {
  return accountModel(*this, json, error);
}

GLWUpdateUserAccountTask::GLWUpdateUserAccountTask(std::shared_ptr<GLWAuthentication> auth,
                                                   std::optional<GLWUserAccount> account,
                                                   std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), account_(std::move(account)) {
  successSel_ = "phoneNumberUpdateSucceededWithData:";
  failedSel_ = "phoneNumberUpdateFailedWithError:";
}

std::optional<platform::URLRequest> GLWUpdateUserAccountTask::createURLRequest() {
  auto body = GLWUserAccount::toDictionary(account_);
  auto url = restURL("/services/rest/v2/account");
  // Both lookups run first; a missing account or URL returns no request without setting an error
  // here.
  if (!body || !url) return std::nullopt;
  platform::OptionalError bodyError;
  auto request = jsonPut(*url, Value(*body), &bodyError);
  if (!request) {
    setError(bodyError);
    return std::nullopt;
  }
  auth_->oAuth2()->authorizeRequest(*request);
  return request;
}

std::optional<Value> GLWUpdateUserAccountTask::responseFromJSON(const Value& json, platform::OptionalError* error) {
  return accountModel(*this, json, error);
}
