// HTTPTransport: the HTTP client's network thread, shared by every request
// operation: one curl multi handle drives all transfers (no thread per
// request). Internal to platform/http: request_operation.cpp starts and stops
// attempts, transport.cpp runs them.
//
// An operation's attempt is numbered (`State::generation`); the network thread
// only acts for the operation's current attempt, so the data and answer of an
// attempt that was paused or cancelled meanwhile are dropped. When a transfer
// ends, the network thread finishes the operation
// (`HTTPRequestOperation::finishAttempt`), which queues its one answer.
//
// Time limits (a request's `timeoutInterval` without progress, its floor of
// speed, and the connect limit) are measured on the steady clock, in real time, on purpose: a
// loopback exchange in a test must not be overtaken by a jump of virtual time.
// Everything else asks `platform::Clock`.
//
// Threads: `start` and `stop` from any thread; the transfers, the operation's
// hooks (`didReceiveResponse`, `didReceiveData`) and its output stream run on
// the network thread.
// Ownership: the network thread holds a started operation until its attempt
// ends. Failure: transport errors become NSURLErrorDomain errors (see
// request_operation.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/background_task.h"
#include "platform/core/callback.h"
#include "platform/http/request_operation.h"

namespace platform {

// What an operation holds, shared with the network thread (guarded by `mu`).
class HTTPTransport {
 public:
  // Offered a redirect hop before it is followed: `next` is the request the
  // hop rules (request_operation.h) make of it. The hook answers `decide`,
  // at once or later and from any thread, with the request to send (which
  // meets the same rules) or none to stop: the redirect's own answer (head
  // and body, kept up to 1 MiB) is then the operation's answer. The transfer
  // waits for the answer within the request's time limit; an answer after a
  // cancel or pause is dropped. Without a hook every hop is followed at once.
  using RedirectHook = std::function<void(const URLRequest& next, const HTTPURLResponse& redirectResponse,
                                          OnceCallback<void(std::optional<URLRequest>)> decide)>;

  // Runs attempt `generation` of the operation, when that attempt is still
  // the operation's current one and executing.
  static void start(std::shared_ptr<HTTPRequestOperation> op, std::uint64_t generation);
  // Stops the attempt; with `cancel` the operation then finishes as cancelled.
  static void stop(std::shared_ptr<HTTPRequestOperation> op, std::uint64_t generation, bool cancel);
  // Set before the operation starts.
  static void setRedirectHook(HTTPRequestOperation& op, RedirectHook hook);

  // The background task of a marked operation (request_operation.cpp):
  // marked before the start, begun at the start, ended once at the finish
  // or when its time ran out (the operation is then cancelled).
  static void markForBackground(HTTPRequestOperation& op, std::function<void()> expirationHandler);
  static void beginBackgroundTask(const std::shared_ptr<HTTPRequestOperation>& op);
  static void endBackgroundTask(HTTPRequestOperation::State& state);
  static void backgroundTimeRanOut(const std::shared_ptr<HTTPRequestOperation>& op);

 private:
  class Network;  // the curl side (transport.cpp)
};

struct HTTPRequestOperation::State {
  enum class Phase { Ready, Executing, Paused, Finished };

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  // The request, its body kept apart in `body` (none when empty), so that an
  // attempt shares the bytes rather than copying them (request_operation.cpp
  // puts the two together for `request()`).
  URLRequest request;
  BodyBlocks body;
  std::shared_ptr<HTTPResponseSerializer> serializer = std::make_shared<HTTPResponseSerializer>();
  std::optional<StatusCodeSet> statusCodes;
  SecurityPolicy policy;
  DispatchQueuePtr completionQueue;
  SuccessBlock success;
  FailureBlock failure;
  ProgressBlock uploadProgress;
  ProgressBlock downloadProgress;
  // Progress not yet handed to its block: the network thread adds each piece
  // and posts one report at a time to the completion queue, which takes the
  // sum of the pieces since the last report (so a fast transfer does not post
  // a task per piece; the steps still add up to the bytes moved).
  struct PendingProgress {
    std::int64_t step = 0;
    std::int64_t sofar = 0;
    std::int64_t expected = -1;
    bool posted = false;
  };
  PendingProgress pendingUpload;
  PendingProgress pendingDownload;
  std::shared_ptr<OutputStream> output;
  Value userInfo;

  Phase phase = Phase::Ready;
  bool cancelled = false;
  std::uint64_t generation = 0;  // attempt number; results of older attempts are dropped
  std::shared_ptr<const HTTPURLResponse> response;
  Bytes data;
  std::int64_t totalRead = 0;
  OptionalError bodyError;  // the body broke the request's limit
  HTTPTransport::RedirectHook redirectHook;
  OptionalError transportError;
  bool serialized = false;
  Value object;
  OptionalError serializationError;

  // The background task of an operation marked to go on as one
  // (background_task_option.h): begun at the start, ended once.
  struct Background {
    bool wanted = false;
    bool ended = false;  // finished, or its time ran out: no task from now on
    std::function<void()> expirationHandler;
    BackgroundTaskHost* host = nullptr;
    std::uint64_t taskId = 0;
  };
  Background background;  // under `mu`

  DispatchQueue& queue() const { return completionQueue ? *completionQueue : DispatchQueue::main(); }
};

}  // namespace platform
