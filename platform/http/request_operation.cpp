/*
 * Implements the operation's lifecycle and two output streams: a file writer that opens lazily,
 * and a callback writer whose first refusal sticks. All mutable data lives in a shared `State`
 * guarded by `state_->mu`, and `HTTPTransport` reads and writes it as a friend. Each start or
 * resume bumps a generation counter, and `finishAttempt` ignores any attempt whose generation is
 * no longer current. This is how answers for a paused or superseded transfer get dropped.
 * Background-task bookkeeping is kept in `State::background` and ended exactly once, either by
 * `finishAttempt`, by the destructor or on expiration.
 */
#include "platform/http/request_operation.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/foundation/file_system.h"
#include "platform/foundation/network_monitor.h"
#include "platform/http/background_task_option.h"
#include "platform/http/running_requests.h"
#include "platform/http/transport.h"

namespace platform {

// ---------------------------------------------------------------------------
// Output streams

namespace {

class FileOutputStream final : public OutputStream {
 public:
  FileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}
  ~FileOutputStream() override { close(); }

  // Once an error or close has happened, every later write fails without touching the file. The
  // first write also opens it.
  bool write(const std::uint8_t* data, std::size_t size) override {
    std::lock_guard lock(mu_);
    if (error_ || closed_) return false;
    if (!openLocked()) return false;
    OptionalError e;
    if (size && !file_->append(data, size, &e)) {
      fail(e);
      return false;
    }
    return true;
  }
  void close() override {
    std::lock_guard lock(mu_);
    // A stream that was never written to still opens its file here, so an empty body truncates or
    // creates the target. After an error no reopen is tried.
    if (!error_ && !file_ && !closed_) openLocked();
    if (file_) {
      OptionalError e;
      // A close failure is recorded only if no earlier error exists, so the first failure is the
      // one `streamError` reports.
      if (!file_->close(&e) && !error_) fail(e);
      file_.reset();
    }
    closed_ = true;
  }
  OptionalError streamError() const override {
    std::lock_guard lock(mu_);
    return error_;
  }

 private:
  bool openLocked() {
    if (file_) return true;
    OptionalError e;
    // Opening with 0666 leaves the final permission bits to the process umask.
    file_ = fileSystem().openForWriting(path_, append_ ? WriteMode::Append : WriteMode::Truncate, 0666, &e);
    if (!file_) {
      fail(e);
      return false;
    }
    return true;
  }
  // Turns the file layer's error into a POSIX-domain error carrying its errno, the path and the
  // system's message for that errno.
  void fail(const OptionalError& fileError) {
    int e = fileErrorNumber(fileError);
    error_ = Error(kPOSIXErrorDomain, e, "Cannot write " + path_ + ": " + std::strerror(e));
  }

  mutable std::mutex mu_;
  std::string path_;
  bool append_;
  bool closed_ = false;
  std::unique_ptr<WritableFile> file_;
  OptionalError error_;
};

class BlockOutputStream final : public OutputStream {
 public:
  explicit BlockOutputStream(std::function<bool(const std::uint8_t*, std::size_t)> b) : block_(std::move(b)) {}
  // A null block accepts every piece. The first false from the block marks the stream failed for
  // good, and later writes are refused without calling it.
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (failed_) return false;
    if (block_ && !block_(data, size)) {
      failed_ = true;
      return false;
    }
    return true;
  }
  OptionalError streamError() const override {
    if (!failed_) return std::nullopt;
    return Error(kPOSIXErrorDomain, ECANCELED, std::string("The receiver of the download stopped it"));
  }

 private:
  std::function<bool(const std::uint8_t*, std::size_t)> block_;
  std::atomic<bool> failed_{false};
};

}  // namespace

std::shared_ptr<OutputStream> OutputStream::toFile(const std::string& path, bool append) {
  return std::make_shared<FileOutputStream>(path, append);
}

std::shared_ptr<OutputStream> OutputStream::toBlock(std::function<bool(const std::uint8_t*, std::size_t)> block) {
  return std::make_shared<BlockOutputStream>(std::move(block));
}

// ---------------------------------------------------------------------------
// HTTPRequestOperation

namespace {
// Keeps the request in `kept`, its body apart in `body` (shared by the attempts).
void keepRequest(URLRequest& kept, BodyBlocks& body, URLRequest request) {
  // The body is moved out first so each attempt can reattach it, and `request()` can hand back a
  // complete copy.
  body = request.takeBody();
  kept = std::move(request);
}
}  // namespace

HTTPRequestOperation::HTTPRequestOperation(URLRequest request) : state_(std::make_shared<State>()) {
  keepRequest(state_->request, state_->body, std::move(request));
}

// A paused operation that its owner drops still ends its task.
HTTPRequestOperation::~HTTPRequestOperation() { HTTPTransport::endBackgroundTask(*state_); }

URLRequest HTTPRequestOperation::request() const {
  std::lock_guard lock(state_->mu);
  URLRequest r = state_->request;
  // The stored request has no body of its own, so the copy gets the shared body put back before it
  // is returned.
  r.putBody(state_->body);
  return r;
}

void HTTPRequestOperation::setRequest(URLRequest request) {
  std::lock_guard lock(state_->mu);
  keepRequest(state_->request, state_->body, std::move(request));
}

std::shared_ptr<HTTPResponseSerializer> HTTPRequestOperation::responseSerializer() const {
  std::lock_guard lock(state_->mu);
  return state_->serializer;
}

void HTTPRequestOperation::setResponseSerializer(std::shared_ptr<HTTPResponseSerializer> serializer) {
  std::lock_guard lock(state_->mu);
  // A null serializer is replaced by a default one, so `error()` can always call
  // `state_->serializer`.
  state_->serializer = serializer ? std::move(serializer) : std::make_shared<HTTPResponseSerializer>();
}

void HTTPRequestOperation::setAcceptableStatusCodes(std::optional<StatusCodeSet> codes) {
  std::lock_guard lock(state_->mu);
  state_->statusCodes = std::move(codes);
}

SecurityPolicy HTTPRequestOperation::securityPolicy() const {
  std::lock_guard lock(state_->mu);
  return state_->policy;
}

void HTTPRequestOperation::setSecurityPolicy(SecurityPolicy policy) {
  std::lock_guard lock(state_->mu);
  state_->policy = std::move(policy);
}

void HTTPRequestOperation::setCompletionQueue(DispatchQueuePtr queue) {
  std::lock_guard lock(state_->mu);
  state_->completionQueue = std::move(queue);
}

void HTTPRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) {
  std::lock_guard lock(state_->mu);
  state_->success = std::move(success);
  state_->failure = std::move(failure);
}

void HTTPRequestOperation::setUploadProgressBlock(ProgressBlock block) {
  std::lock_guard lock(state_->mu);
  state_->uploadProgress = std::move(block);
}

void HTTPRequestOperation::setDownloadProgressBlock(ProgressBlock block) {
  std::lock_guard lock(state_->mu);
  state_->downloadProgress = std::move(block);
}

void HTTPRequestOperation::setOutputStream(std::shared_ptr<OutputStream> stream) {
  std::lock_guard lock(state_->mu);
  state_->output = std::move(stream);
}

std::shared_ptr<OutputStream> HTTPRequestOperation::outputStream() const {
  std::lock_guard lock(state_->mu);
  return state_->output;
}

void HTTPRequestOperation::setUserInfo(Value info) {
  std::lock_guard lock(state_->mu);
  state_->userInfo = std::move(info);
}

Value HTTPRequestOperation::userInfo() const {
  std::lock_guard lock(state_->mu);
  return state_->userInfo;
}

// ---------------------------------------------------------------------------
// Background tasks

void continueAsBackgroundTask(HTTPRequestOperation& operation, std::function<void()> expirationHandler) {
  HTTPTransport::markForBackground(operation, std::move(expirationHandler));
}

void HTTPTransport::markForBackground(HTTPRequestOperation& op, std::function<void()> expirationHandler) {
  // This only records the wish and the handler. The host task itself is begun later, by
  // `beginBackgroundTask` at start.
  std::lock_guard lock(op.state_->mu);
  op.state_->background.wanted = true;
  op.state_->background.expirationHandler = std::move(expirationHandler);
}

void HTTPTransport::beginBackgroundTask(const std::shared_ptr<HTTPRequestOperation>& op) {
  HTTPRequestOperation::State& s = *op->state_;
  {
    std::lock_guard lock(s.mu);
    // An operation that already finished, or never asked, begins no task. A second start is
    // prevented earlier by the phase check.
    if (!s.background.wanted || s.background.ended) return;
  }
  BackgroundTaskHost* host = backgroundTaskHost();
  if (!host) return;
  std::weak_ptr<HTTPRequestOperation> weak = op;
  // The host is called outside the lock. Its expiry callback holds only a weak pointer, so a
  // pending task never keeps the operation alive.
  const std::uint64_t id = host->beginBackgroundTask("HTTP request", [weak] {
    if (auto alive = weak.lock()) backgroundTimeRanOut(alive);
  });
  bool endNow;
  {
    std::lock_guard lock(s.mu);
    endNow = s.background.ended;  // the operation finished while the task was being begun
    if (!endNow) {
      s.background.host = host;
      s.background.taskId = id;
    }
  }
  // If `endBackgroundTask` ran during the begin, it found no id to end, so the freshly begun task
  // is ended here instead.
  if (endNow && id != kBackgroundTaskIdInvalid) host->endBackgroundTask(id);
}

void HTTPTransport::endBackgroundTask(HTTPRequestOperation::State& s) {
  BackgroundTaskHost* host;
  std::uint64_t id;
  std::function<void()> handler;  // released outside the lock
  {
    std::lock_guard lock(s.mu);
    // Setting `ended` even when no task exists makes any later `beginBackgroundTask` a no-op.
    s.background.ended = true;
    host = s.background.host;
    // Exchanging the id for the invalid value means the host sees at most one end per task, even
    // though both `finishAttempt` and the destructor call this.
    id = std::exchange(s.background.taskId, kBackgroundTaskIdInvalid);
    handler = std::move(s.background.expirationHandler);
    s.background.expirationHandler = nullptr;
  }
  if (host && id != kBackgroundTaskIdInvalid) host->endBackgroundTask(id);
}

void HTTPTransport::backgroundTimeRanOut(const std::shared_ptr<HTTPRequestOperation>& op) {
  HTTPRequestOperation::State& s = *op->state_;
  std::function<void()> handler;
  {
    std::lock_guard lock(s.mu);
    if (s.background.ended) return;
    // The handler is copied rather than moved, so `endBackgroundTask` still clears and releases it
    // afterwards.
    handler = s.background.expirationHandler;
  }
  if (handler) handler();
  // Cancelling first means the operation is marked cancelled before the task ends, and any answer
  // still in flight becomes -999.
  op->cancel();
  // The task ends within its expiration handler, as the host expects; the
  // cancellation's answer follows on the completion queue.
  endBackgroundTask(s);
}

void HTTPRequestOperation::start() {
  auto self = shared_from_this();
  std::uint64_t generation;
  OptionalError refusal;
  {
    std::lock_guard lock(state_->mu);
    // Only a fresh operation starts; repeated calls return here. For example, the first start
    // turns generation 0 into 1.
    if (state_->phase != State::Phase::Ready) return;
    state_->phase = State::Phase::Executing;
    generation = ++state_->generation;
    // Counted under the lock, before anyone can see it executing and end it.
    RunningRequests::increment();
    // When no network is reported, the attempt is still counted and then finished with -1009
    // below. `finishAttempt` sees phase Executing and undoes the count.
    if (NetworkMonitor::shared().status() == NetworkStatus::NotReachable)
      refusal = urlError(kURLErrorNotConnectedToInternet, "The Internet connection appears to be offline.",
                         state_->request.url);
  }
  // The background task is begun before the refusal is delivered, so `finishAttempt` finds and
  // ends it in the normal way.
  HTTPTransport::beginBackgroundTask(self);
  if (refusal) {
    finishAttempt(generation, refusal);
    return;
  }
  HTTPTransport::start(self, generation);
}

void HTTPRequestOperation::cancel() {
  auto self = shared_from_this();
  State::Phase phase;
  std::uint64_t generation;
  {
    std::lock_guard lock(state_->mu);
    // A second cancel, or a cancel after finishing, returns here, so at most one cancellation
    // answer exists.
    if (state_->phase == State::Phase::Finished || state_->cancelled) return;
    state_->cancelled = true;
    phase = state_->phase;
    generation = state_->generation;
  }
  if (phase == State::Phase::Executing) {
    // The network thread stops the transfer and then answers.
    HTTPTransport::stop(self, generation, true);
  } else {
    // From Ready or Paused no transfer runs, so the current generation is finished directly.
    // Paused was already uncounted, and `finishAttempt` skips the decrement because the phase is
    // not Executing.
    finishAttempt(generation, urlError(kURLErrorCancelled, "cancelled", request().url));
  }
}

void HTTPRequestOperation::pause() {
  auto self = shared_from_this();
  std::uint64_t generation;
  {
    std::lock_guard lock(state_->mu);
    if (state_->phase != State::Phase::Executing || state_->cancelled) return;
    state_->phase = State::Phase::Paused;
    // Post-increment: the transfer being stopped keeps the old number while the state moves past
    // it. With generation 1, attempt 1 is stopped and the state becomes 2, so a late
    // `finishAttempt(1)` is ignored.
    generation = state_->generation++;
  }
  RunningRequests::decrement();
  HTTPTransport::stop(self, generation, false);
}

void HTTPRequestOperation::resume() {
  auto self = shared_from_this();
  std::uint64_t generation;
  {
    std::lock_guard lock(state_->mu);
    if (state_->phase != State::Phase::Paused || state_->cancelled) return;
    state_->phase = State::Phase::Executing;
    // Continuing that example, resume makes generation 3. A cancel while paused would finish
    // generation 2.
    generation = ++state_->generation;
    RunningRequests::increment();
  }
  HTTPTransport::start(self, generation);
}

bool HTTPRequestOperation::isReady() const {
  std::lock_guard lock(state_->mu);
  return state_->phase == State::Phase::Ready;
}

bool HTTPRequestOperation::isExecuting() const {
  std::lock_guard lock(state_->mu);
  return state_->phase == State::Phase::Executing;
}

bool HTTPRequestOperation::isPaused() const {
  std::lock_guard lock(state_->mu);
  return state_->phase == State::Phase::Paused;
}

bool HTTPRequestOperation::isCancelled() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled;
}

bool HTTPRequestOperation::isFinished() const {
  std::lock_guard lock(state_->mu);
  return state_->phase == State::Phase::Finished;
}

bool HTTPRequestOperation::waitUntilFinished(double timeoutSeconds) const {
  std::unique_lock lock(state_->mu);
  auto done = [this] { return state_->phase == State::Phase::Finished; };
  if (timeoutSeconds < 0) {
    // `finishAttempt` sets Finished under the lock and then notifies, so the predicate cannot miss
    // the change.
    state_->cv.wait(lock, done);
    return true;
  }
  return state_->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
}

std::shared_ptr<const HTTPURLResponse> HTTPRequestOperation::response() const {
  std::lock_guard lock(state_->mu);
  return state_->response;
}

Bytes HTTPRequestOperation::responseData() const {
  std::lock_guard lock(state_->mu);
  return state_->data;
}

std::string HTTPRequestOperation::responseString() const {
  std::lock_guard lock(state_->mu);
  return std::string(state_->data.begin(), state_->data.end());
}

OptionalError HTTPRequestOperation::error() const {
  std::lock_guard lock(state_->mu);
  // A transport error or cancellation wins, and the serializer is never consulted.
  if (state_->transportError) return state_->transportError;
  if (state_->phase != State::Phase::Finished) return std::nullopt;
  // Serialization runs once, on the first call after finishing, and its object and error are
  // cached for later calls. The `const` method can do this because it writes through the `state_`
  // pointer.
  if (!state_->serialized) {
    state_->serialized = true;
    if (!state_->response) {
      state_->serializationError = urlError(kURLErrorBadServerResponse, "The server sent no answer.", state_->request.url);
    } else {
      state_->object = state_->serializer->responseObjectForResponse(*state_->response, state_->data,
                                                                     &state_->serializationError, state_->statusCodes);
    }
  }
  return state_->serializationError;
}

Value HTTPRequestOperation::responseObject() const {
  // `error()` takes the lock itself and the mutex is not recursive, so it must run before the lock
  // here. Its call also makes sure `object` has been computed.
  if (error()) return Value();
  std::lock_guard lock(state_->mu);
  return state_->object;
}

namespace {

// A negative length leaves the byte count out. For example, length 5000 with limit 1000 gives "The
// answer of 5000 bytes is longer than the 1000 bytes this request may keep in memory."
Error tooLong(std::int64_t length, std::int64_t limit, const std::string& url) {
  return urlError(kURLErrorDataLengthExceedsMaximum,
                  "The answer" + (length >= 0 ? " of " + std::to_string(length) + " bytes" : std::string()) +
                      " is longer than the " + std::to_string(limit) + " bytes this request may keep in memory.",
                  url);
}

}  // namespace

void HTTPRequestOperation::didReceiveResponse(const HTTPURLResponse& response) {
  auto r = std::make_shared<const HTTPURLResponse>(response);
  // Evaluated before locking: the base version calls `outputStream()`, which takes `mu` and would
  // deadlock under the lock.
  const bool inMemory = keepsBodyInMemory();
  std::lock_guard lock(state_->mu);
  state_->response = std::move(r);
  const std::int64_t limit = state_->request.maximumResponseLength;
  // The error is only recorded here. The first body piece then meets `bodyError` in
  // `didReceiveData` and fails the transfer.
  if (inMemory && response.expectedContentLength > limit) {
    state_->bodyError = tooLong(response.expectedContentLength, limit, state_->request.url);
  }
}

bool HTTPRequestOperation::didReceiveData(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<OutputStream> output;
  {
    std::lock_guard lock(state_->mu);
    output = state_->output;
    if (!output) {
      const std::int64_t limit = state_->request.maximumResponseLength;
      if (state_->bodyError) return false;
      // The whole piece is refused if it would cross the limit. For example, 900 kept plus 200
      // arriving against a limit of 1000 gives 1100, so nothing of that piece is kept.
      if (static_cast<std::int64_t>(state_->data.size() + size) > limit) {
        state_->bodyError = tooLong(-1, limit, state_->request.url);
        return false;
      }
      state_->data.insert(state_->data.end(), data, data + size);
      return true;
    }
  }
  // The write runs outside the lock because the stream may block on disk or call user code.
  return output->write(data, size);
}

bool HTTPRequestOperation::keepsBodyInMemory() const { return !outputStream(); }

std::int64_t HTTPRequestOperation::totalBytesRead() const {
  std::lock_guard lock(state_->mu);
  return state_->totalRead;
}

void HTTPRequestOperation::finishAttempt(std::uint64_t generation, OptionalError error) {
  auto& s = *state_;
  std::shared_ptr<OutputStream> output;
  bool answer;
  bool wasRunning;
  {
    std::lock_guard lock(s.mu);
    // Exactly one call wins. Those for a finished operation, or for an older generation such as a
    // paused transfer, return here.
    if (s.phase == State::Phase::Finished || s.generation != generation) return;
    // After a cancel, any outcome, including a successful answer, is replaced by -999.
    if (s.cancelled) error = urlError(kURLErrorCancelled, "cancelled", s.request.url);
    s.transportError = std::move(error);
    wasRunning = s.phase == State::Phase::Executing;
    s.phase = State::Phase::Finished;
    output = s.output;
    answer = s.success || s.failure;
  }
  // Only an Executing attempt was counted; one ending from Ready or Paused was not.
  if (wasRunning) RunningRequests::decrement();
  // The stream is closed outside the lock, so a close error is already recorded before `error()`
  // is read on the completion queue.
  if (output) output->close();
  HTTPTransport::endBackgroundTask(s);
  s.cv.notify_all();
  // Without success or failure blocks nothing is queued; waiters were already woken above.
  if (!answer) return;
  // The captured shared pointer keeps the operation alive until its answer has run, even if the
  // caller has dropped it.
  s.queue().async([op = shared_from_this()] {
    auto& st = *op->state_;
    HTTPRequestOperation::SuccessBlock success;
    HTTPRequestOperation::FailureBlock failure;
    {
      std::lock_guard lock(st.mu);
      // The blocks are taken and cleared under the lock, so each runs at most once. The progress
      // blocks are released too, letting their captures go with the answer.
      success = std::move(st.success);
      failure = std::move(st.failure);
      st.success = nullptr;
      st.failure = nullptr;
      st.uploadProgress = nullptr;
      st.downloadProgress = nullptr;
    }
    // Evaluating `error()` here runs the serializer on the completion queue, not on the network
    // thread.
    if (auto e = op->error()) {
      if (failure) failure(op, *e);
    } else if (success) {
      success(op, op->responseObject());
    }
  });
}

}  // namespace platform
