// HTTPClient: the platform's HTTP client (request-operation manager).
//
// A client has a base URL (may be empty), a request serialiser (plain by
// default), a response serialiser (JSON by default), a security policy, a
// completion queue (the main queue by default) and the list of its operations
// not yet finished. Relative URL texts are resolved against the base URL (see
// `resolveURL`); absolute ones are used as they stand. Header fields set on the
// request serialiser go with every later request of the client.
//
//   auto client = platform::HTTPClient::create("https://api.example/");
//   client->requestSerializer()->setValue("sid=1", "Cookie");
//   client->GET("v1/items", {{"page", 2}}, onSuccess, onFailure);
//
// `operationWithRequest` makes an operation with the client's settings
// (subclasses override it to make their own operation class) and `enqueue`
// starts it; the verb calls do both. `sendSynchronousRequest` sends one request
// and waits for the whole answer, accepting any status.
//
// Reachability: `reachabilityManager()` is the shared network monitor
// (platform/foundation/network_monitor.h); while it reports no network, every
// request fails at once with NSURLErrorDomain -1009.
//
// Threads: every call from any thread. Blocks run on the completion queue.
// `sendSynchronousRequest` and `waitUntilFinished` must not be called from a
// block running on the network thread (output streams, operation hooks).
// Ownership: clients are shared (`create`); operations hold the serialisers
// they were made with, so changing a client's serialiser later does not touch
// operations already made. An operation outlives its client when needed.
// Failure: a request that cannot be built (bad URL, bad parameters) gives no
// operation: the verb calls then answer nullptr and call the failure block on
// the completion queue with the serialiser's error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/foundation/network_monitor.h"
#include "platform/http/request_operation.h"
#include "platform/http/serialization.h"
#include "platform/http/url_request.h"

namespace platform {

class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
 public:
  using Ptr = std::shared_ptr<HTTPClient>;
  using OperationPtr = HTTPRequestOperation::Ptr;
  using SuccessBlock = HTTPRequestOperation::SuccessBlock;
  using FailureBlock = HTTPRequestOperation::FailureBlock;

  static Ptr create(std::string baseURL = {});
  explicit HTTPClient(std::string baseURL = {});
  virtual ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  const std::string& baseURL() const { return baseURL_; }
  // `URLString` resolved against the base URL.
  std::string absoluteURL(const std::string& URLString) const;

  std::shared_ptr<HTTPRequestSerializer> requestSerializer() const;
  void setRequestSerializer(std::shared_ptr<HTTPRequestSerializer> serializer);
  std::shared_ptr<HTTPResponseSerializer> responseSerializer() const;
  void setResponseSerializer(std::shared_ptr<HTTPResponseSerializer> serializer);
  SecurityPolicy securityPolicy() const;
  void setSecurityPolicy(SecurityPolicy policy);
  // nullptr: the main queue.
  DispatchQueuePtr completionQueue() const;
  void setCompletionQueue(DispatchQueuePtr queue);
  static NetworkMonitor& reachabilityManager() { return NetworkMonitor::shared(); }

  // A request for `URLString` (resolved) made by the request serialiser.
  std::optional<URLRequest> requestWithMethod(const std::string& method, const std::string& URLString,
                                              const Value& parameters, OptionalError* error = nullptr) const;

  // An operation for `request` with the client's response serialiser, security
  // policy and completion queue, and the two blocks. Not started.
  virtual OperationPtr operationWithRequest(const URLRequest& request, SuccessBlock success, FailureBlock failure);
  // Starts the operation and lists it among the client's operations until it finishes.
  void enqueue(const OperationPtr& operation);
  // The client's operations that have not finished, in order of enqueueing.
  std::vector<OperationPtr> operations() const;
  void cancelAllOperations();

  OperationPtr GET(const std::string& URLString, const Value& parameters, SuccessBlock success,
                   FailureBlock failure);
  OperationPtr HEAD(const std::string& URLString, const Value& parameters, SuccessBlock success,
                    FailureBlock failure);
  OperationPtr POST(const std::string& URLString, const Value& parameters, SuccessBlock success,
                    FailureBlock failure);
  // A multipart POST: the parameters as form fields, then the parts the block appends.
  OperationPtr POST(const std::string& URLString, const Value& parameters,
                    const std::function<void(MultipartFormData&)>& constructingBody, SuccessBlock success,
                    FailureBlock failure);
  OperationPtr PUT(const std::string& URLString, const Value& parameters, SuccessBlock success,
                   FailureBlock failure);
  OperationPtr PATCH(const std::string& URLString, const Value& parameters, SuccessBlock success,
                     FailureBlock failure);
  OperationPtr DELETE(const std::string& URLString, const Value& parameters, SuccessBlock success,
                      FailureBlock failure);
  // Any method.
  OperationPtr send(const std::string& method, const std::string& URLString, const Value& parameters,
                    SuccessBlock success, FailureBlock failure);

  // Sends `request` and waits for the whole answer: the body, with the
  // response head in `response` (when given); none, with `error`, on a
  // transport failure. Every status is accepted.
  static std::optional<Bytes> sendSynchronousRequest(const URLRequest& request,
                                                     std::shared_ptr<const HTTPURLResponse>* response = nullptr,
                                                     OptionalError* error = nullptr,
                                                     const SecurityPolicy& policy = {});

 protected:
  // Gives `operation` the client's response serialiser, security policy,
  // completion queue and the two blocks (for overrides of `operationWithRequest`).
  void configureOperation(HTTPRequestOperation& operation, SuccessBlock success, FailureBlock failure) const;
  // Enqueues an operation for the request, or answers `failure` (later, on
  // the completion queue) with `error` when there is no request (for
  // subclasses that adjust a request before it is sent).
  OperationPtr enqueueRequest(const std::optional<URLRequest>& request, const OptionalError& error,
                              SuccessBlock success, FailureBlock failure);

 private:

  struct Settings {
    std::shared_ptr<HTTPRequestSerializer> requestSerializer;
    std::shared_ptr<HTTPResponseSerializer> responseSerializer;
    SecurityPolicy securityPolicy;
    DispatchQueuePtr completionQueue;
  };

  const std::string baseURL_;
  Guarded<Settings> settings_;
  Guarded<std::vector<std::weak_ptr<HTTPRequestOperation>>> operations_;
};

}  // namespace platform
