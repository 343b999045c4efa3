// URLConnection: an asynchronous request whose answer comes to a delegate
// piece by piece: the response head, the body in the pieces the transport
// delivers, then either the finish or one failure. It runs on the HTTP
// client's one transport (transport.h), like every operation.
//
//   auto connection = platform::URLConnection::connectionWithRequest(request, requester);
//   if (!connection) { /* the request could not be started */ }
//
// - Starting reports at once whether the request could start: no connection
//   (and no delegate call ever) for a request that cannot be made, which is
//   one whose URL is not an absolute "http" or "https" URL with a host.
// - Every status is an answer (404 comes as a response, its body and the
//   finish); transport failures come as one `didFailWithError` with the
//   NSURLErrorDomain errors of request_operation.h. After the finish or the
//   failure, and after `cancel`, the delegate hears nothing more.
// - Redirects: every hop the transport would follow (its rules of
//   request_operation.h applied: at most 16, never from https to http, only
//   the plain header fields to another origin) is first offered to
//   `willSendRequest` with the request it would send and the redirect's
//   answer; the delegate answers the request to send (the one offered, or
//   another http or https request, which meets the same rules) or none to
//   stop there: the stopped hop's address is never requested, and the
//   redirect's own answer (its head, its body, the finish) comes as the
//   connection's answer. A redirect body beyond 1 MiB is not kept: stopping
//   there fails with -1011. The default follows every hop.
// - The delegate's calls come on the queue of the thread that started the
//   connection, in order: the main queue on the main thread, the serial queue
//   whose block started it, else a serial queue of the connection's own.
//
// Threads: start and cancel from any thread; the delegate's calls on the
// queue above.
// Ownership: a started connection lives, and holds its delegate, until it
// finishes, fails or is cancelled, even when the caller lets it go; then it
// drops the delegate.
// Failure: see above; nothing is thrown.
#pragma once

#include <memory>
#include <optional>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/http/url_request.h"

namespace platform {

class URLConnection;

// Every method is optional.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;
  // A redirect hop: the request to send next, or none to stop (see above).
  virtual std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                                    const HTTPURLResponse& redirectResponse) {
    return request;
  }
  virtual void didReceiveResponse(URLConnection& connection, const HTTPURLResponse& response) {}
  virtual void didReceiveData(URLConnection& connection, const Bytes& data) {}
  virtual void didFailWithError(URLConnection& connection, const Error& error) {}
  virtual void didFinishLoading(URLConnection& connection) {}
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  // Starts loading `request`; nullptr when it cannot be made (see above).
  static std::shared_ptr<URLConnection> connectionWithRequest(const URLRequest& request,
                                                             std::shared_ptr<URLConnectionDelegate> delegate);
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // Stops loading; the delegate hears nothing more.
  void cancel();
  const URLRequest& originalRequest() const { return request_; }

  URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate, DispatchQueuePtr queue);

 private:
  class Operation;
  // On the delegate queue.
  void deliverResponse(const HTTPURLResponse& response);
  void deliverData(const Bytes& data);
  std::optional<URLRequest> offerRedirect(const URLRequest& request, const HTTPURLResponse& redirectResponse);
  void finish(const OptionalError& error);
  // The delegate while the connection still talks to it.
  std::shared_ptr<URLConnectionDelegate> delegate() const;

  const URLRequest request_;
  const DispatchQueuePtr queue_;
  Guarded<std::shared_ptr<URLConnectionDelegate>> delegate_;
  std::shared_ptr<Operation> operation_;
};

}  // namespace platform
