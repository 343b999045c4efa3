/*
 * Builds the HTTP requests for five address-book calls and turns their JSON replies into models
 * for the task layer. Each constructor first checks that authentication was given, then sets the
 * success and failure operation names that the base task reports with. Four of them also set the
 * contact error context. When a task runs, createURLRequest yields the request, or nothing when it
 * cannot be built, and responseFromJSON maps the reply into a Value holding the model. Read, save,
 * delete and group check the login and sign with oAuth1AuthorizeRequest, while people skips the
 * login check and uses signed-fetch authorisation.
 */
#include "print/recipients/GLWAddressBookTasks.h"

#include "print/Networking/GLWJson.h"

using platform::OptionalError;
using platform::Value;

namespace {

// Throws rather than returning, so no task is ever built with a null authentication. The message
// names the initialiser signature that each constructor passes in as its own.
void requireAuth(const std::shared_ptr<GLWAuthentication>& auth, const char* initialiser) {
  if (!auth) throw GLWException("GLWException", std::string("Please use ") + initialiser);
}

// Takes the id by value so the caller's id keeps its dashes, e.g. "A-1-2" becomes "A12". Only the
// PUT path uses this form; the JSON body still carries the dashed id.
std::string withoutDashes(std::string id) {
  std::erase(id, '-');
  return id;
}

}  // namespace

// ---- read ----

GLWReadAddressBookTask::GLWReadAddressBookTask(std::shared_ptr<GLWAuthentication> auth, GLWText contactId,
                                               std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), contactId_(std::move(contactId)) {
  // Tests auth_ and not the parameter, because the parameter was moved into the base in the
  // initialiser list and is empty by now.
  requireAuth(auth_, "initWithAuth:contactId:delegate:");
  successSel_ = kGLWReadAddressBookSucceeded;
  failedSel_ = kGLWReadAddressBookFailed;
  // All four address-book tasks share the contact error context; the people task leaves it as the
  // base sets it.
  errorContext_ = GLWErrorContext::Contact;
}

std::optional<platform::URLRequest> GLWReadAddressBookTask::createURLRequest() {
  // Returning nothing here means no request is built; the logout test expects each such task to
  // fail with code 19 and send nothing.
  if (!validateUserLoggedIn()) return std::nullopt;
  // A missing id becomes an empty segment, giving ".../addressBook/". Unlike the save path, the id
  // is used with its dashes, as the read-then-delete test checks.
  auto url = restURL(std::string(kGLWAddressBookPath) + "/" + contactId_.value_or(""));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  // Signing is the last step, after the URL and method are fixed.
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWReadAddressBookTask::responseFromJSON(const Value& json, OptionalError* error) {
  // The reader can return a contact and set error together, as a contact without an address does,
  // and that error still fails the task. So only a null contact is handled here.
  auto contact = GLWAddressBook::addressFromJSON(json, error);
  if (!contact) return std::nullopt;
  // Wrapping the shared model lets the delegate get it back with object<GLWAddressBook>().
  return Value::object(contact);
}

// ---- save ----

GLWSaveAddressBookTask::GLWSaveAddressBookTask(std::shared_ptr<GLWAuthentication> auth,
                                               std::shared_ptr<GLWAddressBook> contact,
                                               std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), contact_(std::move(contact)) {
  requireAuth(auth_, "initWithAuth:contact:delegate:");
  successSel_ = kGLWSaveAddressBookSucceeded;
  failedSel_ = kGLWSaveAddressBookFailed;
  errorContext_ = GLWErrorContext::Contact;
}

std::optional<platform::URLRequest> GLWSaveAddressBookTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  OptionalError writeError;
  // A null contact serialises as an empty Value. Any writer error is stored on the task through
  // setError before the body is tested.
  auto body = GLWJson::dataWithJSONObject(contact_ ? contact_->toJSON() : Value(), &writeError);
  setError(writeError);
  if (!body) return std::nullopt;
  // A contact holding an id is treated as already saved. For example, id "A-1-2" gives PUT
  // ".../addressBook/A12", while a contact without an id gives POST ".../addressBook".
  const bool saved = contact_ && contact_->contactId;
  auto url = restURL(saved ? std::string(kGLWAddressBookPath) + "/" + withoutDashes(*contact_->contactId)
                           : std::string(kGLWAddressBookPath));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, saved ? "PUT" : "POST");
  // Only the two body-carrying tasks set this header; read and delete send no body.
  request.setValue("application/json", "Content-Type");
  // Moving out of the optional is fine because body is not used again below.
  request.body = std::move(*body);
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWSaveAddressBookTask::responseFromJSON(const Value& json, OptionalError* error) {
  auto contact = GLWAddressBook::addressFromJSON(json, error);
  if (!contact) return std::nullopt;
  return Value::object(contact);
}

// ---- delete ----

GLWDeleteAddressBookTask::GLWDeleteAddressBookTask(std::shared_ptr<GLWAuthentication> auth, GLWText contactId,
                                                   std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), contactId_(std::move(contactId)) {
  requireAuth(auth_, "initWithAuth:contactId:delegate:");
  successSel_ = kGLWDeleteAddressBookSucceeded;
  failedSel_ = kGLWDeleteAddressBookFailed;
  errorContext_ = GLWErrorContext::Contact;
}

std::optional<platform::URLRequest> GLWDeleteAddressBookTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  auto url = restURL(std::string(kGLWAddressBookPath) + "/" + contactId_.value_or(""));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "DELETE");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

// Delete's success carries no model, so the delegate receives a null object, as the
// read-then-delete test checks.
std::optional<Value> GLWDeleteAddressBookTask::responseFromJSON(const Value&, OptionalError*) { return std::nullopt; }

// ---- group ----

GLWSaveAddressGroupTask::GLWSaveAddressGroupTask(std::shared_ptr<GLWAuthentication> auth,
                                                 std::shared_ptr<GLWAddressGroup> group,
                                                 std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), group_(std::move(group)) {
  requireAuth(auth_, "initWithAuth:addressGroup:delegate:");
  successSel_ = kGLWSaveAddressGroupSucceeded;
  failedSel_ = kGLWSaveAddressGroupFailed;
  errorContext_ = GLWErrorContext::Contact;
}

std::optional<platform::URLRequest> GLWSaveAddressGroupTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  OptionalError writeError;
  // A null group is sent as an empty JSON array, so the body keeps the bare-array form of a real
  // group.
  auto body = GLWJson::dataWithJSONObject(group_ ? group_->toJSON() : Value(platform::List{}), &writeError);
  setError(writeError);
  if (!body) return std::nullopt;
  // Groups always go to the one path with POST; there is no per-id form.
  auto url = restURL(kGLWAddressGroupPath);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "POST");
  request.setValue("application/json", "Content-Type");
  request.body = std::move(*body);
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWSaveAddressGroupTask::responseFromJSON(const Value& json, OptionalError* error) {
  // The group is wrapped without a null check. In the tests, a refused element gives a group whose
  // contactsArray is absent and sets error, which fails the task.
  return Value::object(GLWAddressGroup::addressGroupFromJSON(json, error));
}

// ---- people ----

GLWPeopleTask::GLWPeopleTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  // People sets no error context, unlike the four address-book tasks.
  requireAuth(auth_, "initWithAuth:delegate:");
  successSel_ = kGLWPeopleSucceeded;
  failedSel_ = kGLWPeopleFailed;
}

std::optional<platform::URLRequest> GLWPeopleTask::createURLRequest() {
  // There is no login check here. The cobrand is the only query parameter, so cobrand "plimbo"
  // gives the query "glw_cobrand=plimbo".
  auto url = restURL(std::string(kGLWPeoplePath) + "?glw_cobrand=" + auth_->cobrand());
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  // Signed-fetch authorisation, unlike the OAuth 1 signing of the other four tasks.
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWPeopleTask::responseFromJSON(const Value& json, OptionalError* error) {
  platform::List people;
  // Each person becomes its own Value::object, so the delegate gets a list even for one person.
  // Elements the reader skips are simply absent, and its error stays set.
  for (auto& p : GLWPeople::contactsFromJSON(json, error)) people.push_back(Value::object(p));
  return Value(std::move(people));
}
