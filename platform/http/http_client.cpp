/*
 * Builds requests from lock-guarded settings and runs them as HTTPRequestOperation objects. A verb
 * call goes through `send`, `requestWithMethod` (base URL resolution and the request serialiser),
 * `enqueueRequest`, `operationWithRequest` and `configureOperation` to `enqueue`. `enqueue`
 * records the operation as a weak pointer and starts it. A request that cannot be built makes no
 * operation; its failure block is posted to the completion queue instead. The synchronous call
 * skips the client's settings and list and blocks until its operation finishes.
 */
#include "platform/http/http_client.h"

#include <algorithm>

namespace platform {

HTTPClient::Ptr HTTPClient::create(std::string baseURL) { return std::make_shared<HTTPClient>(std::move(baseURL)); }

// The defaults are a plain request serialiser, a JSON response serialiser, a default security
// policy and no completion queue. Callers read the empty queue as the main queue.
HTTPClient::HTTPClient(std::string baseURL)
    : baseURL_(std::move(baseURL)),
      settings_(Settings{std::make_shared<HTTPRequestSerializer>(), std::make_shared<JSONResponseSerializer>(), {},
                         nullptr}) {}

HTTPClient::~HTTPClient() = default;

std::string HTTPClient::absoluteURL(const std::string& URLString) const {
  if (baseURL_.empty()) return resolveURL(URLString, "");
  return resolveURL(URLString, baseURL_);
}

// Hands out the shared serialiser itself, so a header set on it reaches every later request this
// client builds.
std::shared_ptr<HTTPRequestSerializer> HTTPClient::requestSerializer() const {
  return settings_.lock()->requestSerializer;
}

// A null serialiser is ignored, so both serialiser slots stay filled. `requestWithMethod` and the
// multipart POST dereference the request serialiser without a check.
void HTTPClient::setRequestSerializer(std::shared_ptr<HTTPRequestSerializer> serializer) {
  if (serializer) settings_.lock()->requestSerializer = std::move(serializer);
}

std::shared_ptr<HTTPResponseSerializer> HTTPClient::responseSerializer() const {
  return settings_.lock()->responseSerializer;
}

void HTTPClient::setResponseSerializer(std::shared_ptr<HTTPResponseSerializer> serializer) {
  if (serializer) settings_.lock()->responseSerializer = std::move(serializer);
}

SecurityPolicy HTTPClient::securityPolicy() const { return settings_.lock()->securityPolicy; }
void HTTPClient::setSecurityPolicy(SecurityPolicy policy) { settings_.lock()->securityPolicy = std::move(policy); }
DispatchQueuePtr HTTPClient::completionQueue() const { return settings_.lock()->completionQueue; }
void HTTPClient::setCompletionQueue(DispatchQueuePtr queue) { settings_.lock()->completionQueue = std::move(queue); }

std::optional<URLRequest> HTTPClient::requestWithMethod(const std::string& method, const std::string& URLString,
                                                        const Value& parameters, OptionalError* error) const {
  // The serialiser receives the already resolved URL and the caller's error slot.
  return requestSerializer()->requestWithMethod(method, absoluteURL(URLString), parameters, error);
}

HTTPClient::OperationPtr HTTPClient::operationWithRequest(const URLRequest& request, SuccessBlock success,
                                                          FailureBlock failure) {
  // `operationWithRequest` is virtual, so `send` reaches a subclass's override too. An override
  // gets the client's settings only by calling `configureOperation`.
  auto op = std::make_shared<HTTPRequestOperation>(request);
  configureOperation(*op, std::move(success), std::move(failure));
  return op;
}

void HTTPClient::configureOperation(HTTPRequestOperation& operation, SuccessBlock success,
                                    FailureBlock failure) const {
  // Copies all settings under one lock, so the serialiser, policy and queue given to the operation
  // come from one snapshot. Setter calls made later never reach this operation.
  Settings settings = settings_.get();
  operation.setResponseSerializer(std::move(settings.responseSerializer));
  operation.setSecurityPolicy(std::move(settings.securityPolicy));
  operation.setCompletionQueue(std::move(settings.completionQueue));
  operation.setCompletionBlockWithSuccess(std::move(success), std::move(failure));
}

void HTTPClient::enqueue(const OperationPtr& operation) {
  if (!operation) return;
  {
    auto ops = operations_.lock();
    // Pruning on each enqueue drops operations that have finished or been destroyed. The list
    // holds weak pointers, so it never keeps an operation alive.
    std::erase_if(*ops, [](const std::weak_ptr<HTTPRequestOperation>& w) {
      auto op = w.lock();
      return !op || op->isFinished();
    });
    ops->push_back(operation);
  }
  // The operation starts after the lock's scope ends, so the list lock is not held while it
  // starts.
  operation->start();
}

std::vector<HTTPClient::OperationPtr> HTTPClient::operations() const {
  std::vector<OperationPtr> out;
  auto ops = operations_.lock();
  // Finished or destroyed entries are skipped here too, because pruning happens only on enqueue.
  for (const auto& w : *ops)
    if (auto op = w.lock(); op && !op->isFinished()) out.push_back(std::move(op));
  return out;
}

void HTTPClient::cancelAllOperations() {
  // Cancels a snapshot taken under the lock. Each cancel runs with the list unlocked, and an
  // operation enqueued meanwhile is not cancelled.
  for (const auto& op : operations()) op->cancel();
}

HTTPClient::OperationPtr HTTPClient::enqueueRequest(const std::optional<URLRequest>& request,
                                                    const OptionalError& error, SuccessBlock success,
                                                    FailureBlock failure) {
  // With no request, the failure block (if any) is posted, never run inline. It gets the
  // serialiser's error, or a bad-URL error when the serialiser gave none. The success block is
  // dropped, and the caller gets nullptr.
  if (!request) {
    if (failure) {
      auto queue = completionQueue();
      DispatchQueue& q = queue ? *queue : DispatchQueue::main();
      // The block is copied into the task, so it stays alive until the queue runs it.
      q.async([failure, e = error.value_or(urlError(kURLErrorBadURL, "bad URL"))] {
        failure(nullptr, e);
      });
    }
    return nullptr;
  }
  auto op = operationWithRequest(*request, std::move(success), std::move(failure));
  enqueue(op);
  return op;
}

HTTPClient::OperationPtr HTTPClient::send(const std::string& method, const std::string& URLString,
                                          const Value& parameters, SuccessBlock success, FailureBlock failure) {
  OptionalError error;
  auto request = requestWithMethod(method, URLString, parameters, &error);
  return enqueueRequest(request, error, std::move(success), std::move(failure));
}

HTTPClient::OperationPtr HTTPClient::GET(const std::string& URLString, const Value& parameters, SuccessBlock success,
                                         FailureBlock failure) {
  return send("GET", URLString, parameters, std::move(success), std::move(failure));
}

HTTPClient::OperationPtr HTTPClient::HEAD(const std::string& URLString, const Value& parameters,
                                          SuccessBlock success, FailureBlock failure) {
  return send("HEAD", URLString, parameters, std::move(success), std::move(failure));
}

HTTPClient::OperationPtr HTTPClient::POST(const std::string& URLString, const Value& parameters,
                                          SuccessBlock success, FailureBlock failure) {
  return send("POST", URLString, parameters, std::move(success), std::move(failure));
}

HTTPClient::OperationPtr HTTPClient::POST(const std::string& URLString, const Value& parameters,
                                          const std::function<void(MultipartFormData&)>& constructingBody,
                                          SuccessBlock success, FailureBlock failure) {
  OptionalError error;
  // Goes straight to the serialiser's multipart builder instead of through `send`, then joins the
  // same enqueue path.
  auto request = requestSerializer()->multipartFormRequestWithMethod("POST", absoluteURL(URLString), parameters,
                                                                     constructingBody, &error);
  return enqueueRequest(request, error, std::move(success), std::move(failure));
}

HTTPClient::OperationPtr HTTPClient::PUT(const std::string& URLString, const Value& parameters, SuccessBlock success,
                                         FailureBlock failure) {
  return send("PUT", URLString, parameters, std::move(success), std::move(failure));
}

HTTPClient::OperationPtr HTTPClient::PATCH(const std::string& URLString, const Value& parameters,
                                           SuccessBlock success, FailureBlock failure) {
  return send("PATCH", URLString, parameters, std::move(success), std::move(failure));
}

HTTPClient::OperationPtr HTTPClient::DELETE(const std::string& URLString, const Value& parameters,
                                            SuccessBlock success, FailureBlock failure) {
  return send("DELETE", URLString, parameters, std::move(success), std::move(failure));
}

std::optional<Bytes> HTTPClient::sendSynchronousRequest(const URLRequest& request,
                                                        std::shared_ptr<const HTTPURLResponse>* response,
                                                        OptionalError* error, const SecurityPolicy& policy) {
  auto op = std::make_shared<HTTPRequestOperation>(request);
  op->setSecurityPolicy(policy);
  // Accepting every status from 0 to 999 means no status code counts as a failure, so an error
  // status still yields its body.
  op->setAcceptableStatusCodes(StatusCodeSet(0, 999));
  op->start();
  // Blocks the calling thread until the operation finishes. No completion blocks are set, so
  // nothing is dispatched to a queue.
  op->waitUntilFinished();
  // The response head is stored before the error check, so it is reported on failure too.
  if (response) *response = op->response();
  if (auto e = op->error()) {
    if (error) *error = e;
    return std::nullopt;
  }
  // Clears whatever the caller's error slot held, so success leaves it empty.
  if (error) *error = std::nullopt;
  return op->responseData();
}

}  // namespace platform
