/*
 * Starts a request as an HTTPRequestOperation subclass that forwards the response head and each
 * body piece to the delegate queue instead of keeping them. `connectionWithRequest` checks the
 * URL, picks the delivery queue, attaches a redirect hook that asks the delegate on that queue,
 * and sets completion blocks that call `finish`. The guarded delegate is the shared state:
 * `cancel` and `finish` each swap it for nullptr, so once either has run, every later delivery
 * finds no delegate and is dropped. The operation points to the connection only weakly, while the
 * completion blocks hold it strongly until the answer.
 */
#include "platform/http/url_connection.h"

#include <utility>

#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/http/request_operation.h"
#include "platform/http/transport.h"

namespace platform {

// The transfer: hands the head and each piece of the body to the delegate
// queue as they arrive, keeping nothing.
class URLConnection::Operation final : public HTTPRequestOperation {
 public:
  // The connection already owns the operation through `operation_`, so a weak pointer back avoids
  // a cycle of strong references.
  Operation(URLRequest request, std::weak_ptr<URLConnection> connection, DispatchQueuePtr queue)
      : HTTPRequestOperation(std::move(request)), connection_(std::move(connection)), queue_(std::move(queue)) {}

 protected:
  void didReceiveResponse(const HTTPURLResponse& response) override {
    // The base class still handles the head first; then a copy of the response is posted to the
    // delegate queue through the weak pointer.
    HTTPRequestOperation::didReceiveResponse(response);
    queue_->async(bindWeak(connection_, &URLConnection::deliverResponse, response));
  }
  bool didReceiveData(const std::uint8_t* data, std::size_t size) override {
    // The piece is copied into Bytes because the delivery runs later on the delegate queue, and
    // the buffer belongs to the caller of this hook.
    queue_->async(bindWeak(connection_, &URLConnection::deliverData, Bytes(data, data + size)));
    return true;
  }
  // The delegate takes the body piece by piece: no limit of a kept body.
  bool keepsBodyInMemory() const override { return false; }

 private:
  const std::weak_ptr<URLConnection> connection_;
  const DispatchQueuePtr queue_;
};

namespace {

// The queue of the calling thread when it delivers in order, else a new one.
DispatchQueuePtr startingQueue() {
  // The main thread delivers on the main queue.
  if (MainLoop::shared().isMainThread()) return DispatchQueue::mainQueue();
  DispatchQueue* current = DispatchQueue::current();
  // A serial queue that is running the caller is reused, so the delegate sees its calls in order
  // on the caller's own queue; a concurrent queue would not keep that order.
  if (current && current->kind() != DispatchQueue::Kind::Concurrent) return current->shared_from_this();
  // With no current queue, or a concurrent one, the connection gets a fresh serial queue.
  return DispatchQueue::serial("URLConnection");
}

}  // namespace

URLConnection::URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate,
                             DispatchQueuePtr queue)
    : request_(std::move(request)), queue_(std::move(queue)), delegate_(std::move(delegate)) {}

URLConnection::~URLConnection() = default;

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(const URLRequest& request,
                                                                    std::shared_ptr<URLConnectionDelegate> delegate) {
  URLParts parts = parseURL(request.url);
  if (!parts.valid || parts.host.empty() || (parts.scheme != "http" && parts.scheme != "https")) return nullptr;
  // make_shared needs the public constructor declared in the header.
  auto connection = std::make_shared<URLConnection>(request, std::move(delegate), startingQueue());
  auto op = std::make_shared<Operation>(request, connection, connection->queue_);
  // Completion posts to the same serial queue as the head and the data, so the finish or failure
  // always lands after the pieces posted before it.
  op->setCompletionQueue(connection->queue_);
  // Accepting every code from 0 to 999 sends a 404 down the success path: response, body, then
  // `didFinishLoading`, not a failure.
  op->setAcceptableStatusCodes(StatusCodeSet(0, 999));
  // Each redirect hop goes to the delegate on its queue, and its answer back.
  HTTPTransport::setRedirectHook(
      *op, [weak = std::weak_ptr<URLConnection>(connection), queue = connection->queue_](
               const URLRequest& next, const HTTPURLResponse& redirectResponse,
               OnceCallback<void(std::optional<URLRequest>)> decide) {
        // `decide` is move-only, so it is held in a shared_ptr to fit inside the copyable task
        // posted to the queue.
        auto answer = std::make_shared<OnceCallback<void(std::optional<URLRequest>)>>(std::move(decide));
        queue->async([weak, next, redirectResponse, answer] {
          auto c = weak.lock();
          // When the connection is already gone, answering nullopt stops at this hop.
          std::move(*answer)(c ? c->offerRedirect(next, redirectResponse) : std::nullopt);
        });
      });
  // The blocks keep the connection until the answer; they are dropped after it.
  op->setCompletionBlockWithSuccess(
      [connection](const HTTPRequestOperation::Ptr&, const Value&) { connection->finish(std::nullopt); },
      [connection](const HTTPRequestOperation::Ptr&, const Error& error) { connection->finish(error); });
  // Kept so that `cancel` can reach the operation.
  connection->operation_ = op;
  op->start();
  return connection;
}

void URLConnection::cancel() {
  // The swap happens under the guard, so a concurrent `finish` sees either the delegate or null.
  // `dropped` releases the delegate only when the method returns, after the guard is gone.
  std::shared_ptr<URLConnectionDelegate> dropped = std::exchange(*delegate_.lock(), nullptr);
  operation_->cancel();
}

std::shared_ptr<URLConnectionDelegate> URLConnection::delegate() const { return delegate_.get(); }

void URLConnection::deliverResponse(const HTTPURLResponse& response) {
  if (auto d = delegate()) d->didReceiveResponse(*this, response);
}

void URLConnection::deliverData(const Bytes& data) {
  if (auto d = delegate()) d->didReceiveData(*this, data);
}

std::optional<URLRequest> URLConnection::offerRedirect(const URLRequest& request,
                                                       const HTTPURLResponse& redirectResponse) {
  auto d = delegate();
  if (!d) return std::nullopt;  // cancelled: the transfer is being stopped
  return d->willSendRequest(*this, request, redirectResponse);
}

void URLConnection::finish(const OptionalError& error) {
  // Same swap as in `cancel`: only the first of `cancel` and `finish` gets a delegate, so at most
  // one final call is ever made.
  std::shared_ptr<URLConnectionDelegate> d = std::exchange(*delegate_.lock(), nullptr);
  if (!d) return;
  if (error) {
    d->didFailWithError(*this, *error);
  } else {
    d->didFinishLoading(*this);
  }
}

}  // namespace platform
