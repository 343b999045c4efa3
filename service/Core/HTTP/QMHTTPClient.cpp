/*
 * Sets up the older action layer's HTTP client with JSON requests and JSON answers, also accepting
 * "text/plain", and completion on the shared "QM" queue. getPath and postPath build a request, and
 * postPath also applies the gateway Host rule. Both then go through start. start either reports a
 * failed build on the "QM" queue or wraps the request in a QMHTTPRequestOperation tagged with the
 * action name and enqueues it. The tag is stored in the operation's user info under kQMActionKey,
 * where cancellation through ProtocolQueue can match it.
 */
#include "service/Core/HTTP/QMHTTPClient.h"

#include "service/Core/Env/QMEnvConfig.h"
#include "service/XRFramework/SoranoClient/ProtocolQueue.h"

std::optional<std::string> QMHTTPRequestOperation::qmAction() const {
  const platform::Value info = userInfo();
  const platform::Value* tag = info.find(kQMActionKey);
  // A missing tag, or one that is not text, counts as no action.
  if (!tag || !tag->isText()) return std::nullopt;
  return tag->text();
}

void QMHTTPRequestOperation::setQmAction(std::optional<std::string> action) {
  platform::Value info = userInfo();
  // User info that is not a dictionary is replaced by an empty one, losing what it held, so the
  // tag has somewhere to go.
  if (!info.isDict()) info = platform::Dict{};
  if (action) {
    info[kQMActionKey] = *action;
  } else {
    info.mutableDict().erase(kQMActionKey);
  }
  // The edited dictionary is a local value, so it must be written back for the operation to see
  // the change; clearing the action erases only its key.
  setUserInfo(std::move(info));
}

std::shared_ptr<QMHTTPClient> QMHTTPClient::defaultClient() {
  static const std::shared_ptr<QMHTTPClient> client = std::make_shared<QMHTTPClient>();
  return client;
}

// The empty base URL means every path handed to this client must be an absolute URL.
QMHTTPClient::QMHTTPClient() : platform::HTTPClient(std::string()) {
  setRequestSerializer(std::make_shared<platform::JSONRequestSerializer>());
  auto answers = std::make_shared<platform::JSONResponseSerializer>();
  // Starts from the serializer's accepted types, or an empty set if it reports none, and adds
  // "text/plain" so plain-text answers are not rejected.
  auto types = answers->acceptableContentTypes().value_or(std::set<std::string>{});
  types.insert("text/plain");
  answers->setAcceptableContentTypes(std::move(types));
  setResponseSerializer(std::move(answers));
  setCompletionQueue(ProtocolQueue::get_custom_Q_NamedQM());
}

QMHTTPClient::OperationPtr QMHTTPClient::operationWithRequest(const platform::URLRequest& request,
                                                              SuccessBlock success, FailureBlock failure) {
  auto op = std::make_shared<QMHTTPRequestOperation>(request);
  configureOperation(*op, std::move(success), std::move(failure));
  return op;
}

QMHTTPClient::OperationPtr QMHTTPClient::start(std::optional<platform::URLRequest> request,
                                               const platform::OptionalError& error, SuccessBlock success,
                                               FailureBlock failure, const Text& action) {
  // Uses the builder's error when it gave one, otherwise a generic bad-URL error. The failure
  // block is posted to the "QM" queue, so it runs later and on the same queue as normal
  // completions, never inside this call; callers get nullptr.
  if (!request) {
    platform::Error e = error ? *error
                              : platform::Error(platform::kURLErrorDomain, platform::kURLErrorBadURL,
                                                std::string("the request could not be built"));
    ProtocolQueue::get_custom_Q_NamedQM()->async([failure = std::move(failure), e] {
      if (failure) failure(nullptr, e);
    });
    return nullptr;
  }
  auto op = operationWithRequest(*request, std::move(success), std::move(failure));
  // Tags the operation only when an action is given; the cast holds because operationWithRequest
  // makes QMHTTPRequestOperations.
  if (action) std::static_pointer_cast<QMHTTPRequestOperation>(op)->setQmAction(action);
  enqueue(op);
  return op;
}

QMHTTPClient::OperationPtr QMHTTPClient::getPath(const std::string& url, const platform::Value& parameters,
                                                 SuccessBlock success, FailureBlock failure, const Text& action) {
  platform::OptionalError error;
  auto request = requestWithMethod("GET", url, parameters, &error);
  return start(std::move(request), error, std::move(success), std::move(failure), action);
}

QMHTTPClient::OperationPtr QMHTTPClient::postPath(const std::string& url, const platform::Value& parameters,
                                                  SuccessBlock success, FailureBlock failure, const Text& action) {
  platform::OptionalError error;
  std::optional<platform::URLRequest> request;
  if (parameters.isText()) {
    request = requestWithMethod("POST", url, platform::Value(), &error);
    // Text parameters are not serialised: the request is built without params and its body is the
    // raw bytes of the text, so "a=1" is sent as exactly those three bytes.
    if (request) request->body.assign(parameters.text().begin(), parameters.text().end());
  } else if (parameters.isDict()) {
    request = requestWithMethod("POST", url, parameters, &error);
  } else {
    error = platform::Error(platform::kURLErrorDomain, platform::kURLErrorBadURL,
                            std::string("POST parameters must be text or a dictionary"));
  }
  // The Host rule is applied only to built POST requests; getPath sends its requests as built.
  if (request) qm_add_gateway_host_header_if_need(*request);
  return start(std::move(request), error, std::move(success), std::move(failure), action);
}

void QMHTTPClient::cancelAllHTTPOperationsWithMethod(const Text& method, const std::string& url,
                                                     const std::string& action) {
  // The matching of method, URL path and action against running operations is left to
  // ProtocolQueue.
  ProtocolQueue::cancelOperationsOfAction(*this, method, url, action);
}
