// QMHTTPClient: the older action layer's HTTP client, and its request
// operation QMHTTPRequestOperation, which carries the action name of the
// request it belongs to.
//
// The client has no base URL (callers hand it absolute URL texts). Answers
// are read as JSON, and "text/plain" is accepted beside the JSON content
// types. GET sends the parameters as query; POST sends text parameters as
// the UTF-8 body and a dictionary as a JSON body, with the gateway Host rule
// (QMEnvConfig.h) applied. Every operation is tagged with its action name
// (operation user info "qmAction") when one is given, so that
// `cancelAllHTTPOperationsWithMethod` can find it.
//
// Threads: every call from any thread. Success and failure blocks run on the
// shared concurrent queue "QM" (ProtocolQueue::get_custom_Q_NamedQM), never
// on the main thread.
// Ownership: `defaultClient()` lives for the whole process; operations live
// until they are answered (the HTTP client's network thread holds them).
// Failure: a request that cannot be built (a bad URL, parameters JSON cannot
// hold, parameters that are neither text nor a dictionary for POST) calls the
// failure block on the "QM" queue and answers nullptr.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/http/http_client.h"

class QMHTTPRequestOperation : public platform::HTTPRequestOperation {
 public:
  using platform::HTTPRequestOperation::HTTPRequestOperation;

  // The action name of the request ("qmAction" of the user info), or none.
  std::optional<std::string> qmAction() const;
  void setQmAction(std::optional<std::string> action);

  // Every request can be processed.
  static bool canProcessRequest(const platform::URLRequest&) { return true; }
};

class QMHTTPClient : public platform::HTTPClient {
 public:
  using Text = std::optional<std::string>;

  static std::shared_ptr<QMHTTPClient> defaultClient();
  QMHTTPClient();

  OperationPtr getPath(const std::string& url, const platform::Value& parameters, SuccessBlock success,
                       FailureBlock failure, const Text& action);
  OperationPtr postPath(const std::string& url, const platform::Value& parameters, SuccessBlock success,
                        FailureBlock failure, const Text& action);
  // Cancels the unfinished operations of `method` (any when absent) for the
  // URL's path that carry the action name `action`.
  void cancelAllHTTPOperationsWithMethod(const Text& method, const std::string& url, const std::string& action);
  void enqueueHTTPRequestOperation(const OperationPtr& operation) { enqueue(operation); }

  // Makes QMHTTPRequestOperations.
  OperationPtr operationWithRequest(const platform::URLRequest& request, SuccessBlock success,
                                    FailureBlock failure) override;

 private:
  OperationPtr start(std::optional<platform::URLRequest> request, const platform::OptionalError& error,
                     SuccessBlock success, FailureBlock failure, const Text& action);
};
