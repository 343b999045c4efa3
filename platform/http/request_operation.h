// HTTPRequestOperation: one HTTP request and its answer, run by the HTTP
// client's network thread.
//
// An operation is made for a `URLRequest`, started once (`start`, or the
// client's `enqueue`), and finishes exactly once: with an answer that its
// response serialiser accepts (success block, with the serialised object), or
// with an error (failure block): a transport failure mapped to NSURLErrorDomain
// (see below), a validation or parsing failure of the serialiser, or
// cancellation (NSURLErrorDomain -999). A cancel that comes after the answer
// changes nothing; an answer that comes after a cancel is dropped. So every
// operation calls exactly one of its blocks, exactly once.
//
// Transfers of every operation run on one process-wide network thread that
// drives all connections (one curl multi handle); no thread per request.
// Certificates are always verified (peer and host name); the only knob is
// `SecurityPolicy::caFile`, a PEM file of extra trusted roots (tests). There is
// no way to accept an invalid certificate. A request that names the
// encodings it accepts ("Accept-Encoding: gzip") gets the body decoded; the
// response head still tells the encoding the server used.
//
// Redirects (301, 302, 303, 307, 308 with a "Location") are followed, at
// most 16: 303, and 301 or 302 after a POST, as a GET without body, the
// others with the same method and body. A redirect from https to http is
// never followed (-1022), and to another origin (scheme, host or port) the
// request's own header fields do not go along (cookies, authorisation,
// tokens, "Host"): only "Accept", "Accept-Encoding", "Accept-Language",
// "Content-Type", "Range" and "User-Agent" do. The response's `url` is the
// last address.
//
// Limits (see URLRequest): an answer's body kept in memory is at most the
// request's `maximumResponseLength` (-1103 at the head when its
// Content-Length is longer, else at the first byte beyond; a body streamed
// to an output stream or taken by a subclass is not limited), and a transfer
// slower than the request's floor (`minimumTransferBytes` within
// `minimumTransferInterval`) times out.
//
// Transport errors (NSURLErrorDomain): -1001 timed out (no progress for the
// request's `timeoutInterval`, or slower than its floor), -1003 host not found, -1004 cannot connect,
// -1005 connection lost (closed before the whole answer came), -1009 not
// connected (the network monitor reports no network), -1202 untrusted server
// certificate, -1200 other TLS failures, -1000 bad URL, -1002 unsupported URL
// (also a redirect to one), -1007 too many redirects, -1022 a redirect from
// https to http, -1011 malformed answer, -1103 an answer longer than the request keeps in
// memory, -999 cancelled. Errors of the output stream use
// "NSPOSIXErrorDomain" with the errno.
//
// Pause stops the transfer and keeps what arrived; resume sends the request
// again, asking with "Range: bytes=<n>-" for the bytes after the n already
// received; when the server answers 206 the body continues, when it answers in
// full (200) the n bytes already received are skipped. Subclasses that manage
// ranges themselves override `pause` and set their own request.
//
// Threads: every public call from any thread. The success, failure and progress
// blocks run on the completion queue (default: the main queue). The hooks
// `didReceiveResponse` and `didReceiveData` and the output stream run on the
// network thread and must not block.
// Ownership: operations are made with std::make_shared (start, cancel, pause
// and resume need a shared owner); the network thread holds a started
// operation until it finishes;
// the caller may drop its reference at any time. Blocks are released after the
// answer (so captures do not outlive it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/url_error.h"
#include "platform/core/value.h"
#include "platform/http/serialization.h"
#include "platform/http/url_request.h"

namespace platform {

// Trust settings for TLS. Peer and host verification are always on.
struct SecurityPolicy {
  // PEM file with root certificates trusted in place of the system's (empty:
  // the system's roots).
  std::string caFile;
};

// Where a streamed body goes. `write` answers false on failure; the transfer
// then fails with `streamError()`.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
  virtual void close() {}
  virtual OptionalError streamError() const { return std::nullopt; }

  // Writes to a file, from its start (truncating) or appending.
  static std::shared_ptr<OutputStream> toFile(const std::string& path, bool append = false);
  // Hands each piece to `block` (on the network thread); the block answers
  // false to fail the transfer.
  static std::shared_ptr<OutputStream> toBlock(std::function<bool(const std::uint8_t*, std::size_t)> block);
};

class HTTPRequestOperation : public std::enable_shared_from_this<HTTPRequestOperation> {
 public:
  using Ptr = std::shared_ptr<HTTPRequestOperation>;
  using SuccessBlock = std::function<void(const Ptr& operation, const Value& responseObject)>;
  using FailureBlock = std::function<void(const Ptr& operation, const Error& error)>;
  // (bytes of this step, bytes so far, bytes expected or -1)
  using ProgressBlock = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

  explicit HTTPRequestOperation(URLRequest request);
  virtual ~HTTPRequestOperation();
  HTTPRequestOperation(const HTTPRequestOperation&) = delete;
  HTTPRequestOperation& operator=(const HTTPRequestOperation&) = delete;

  // The request as it is (or will be) sent. `setRequest` takes effect at the
  // next start or resume.
  URLRequest request() const;
  void setRequest(URLRequest request);

  // Settings, made before `start`.
  std::shared_ptr<HTTPResponseSerializer> responseSerializer() const;
  void setResponseSerializer(std::shared_ptr<HTTPResponseSerializer> serializer);
  // Status codes of this operation in place of its serialiser's.
  void setAcceptableStatusCodes(std::optional<StatusCodeSet> codes);
  SecurityPolicy securityPolicy() const;
  void setSecurityPolicy(SecurityPolicy policy);
  // nullptr: the main queue.
  void setCompletionQueue(DispatchQueuePtr queue);
  virtual void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure);
  // Progress of the body sent / received. One call may cover several pieces
  // (those that came while the last call waited on the completion queue):
  // the steps add up to the bytes moved, the last call has the final count.
  void setUploadProgressBlock(ProgressBlock block);
  void setDownloadProgressBlock(ProgressBlock block);
  // Streams the body to `stream` instead of keeping it (`responseData` then stays empty).
  void setOutputStream(std::shared_ptr<OutputStream> stream);
  std::shared_ptr<OutputStream> outputStream() const;
  // Free-form tag for callers (for instance the action name of a request).
  void setUserInfo(Value info);
  Value userInfo() const;

  void start();
  void cancel();
  virtual void pause();
  void resume();

  bool isReady() const;      // made, not started
  bool isExecuting() const;  // started, not paused, not finished
  bool isPaused() const;
  bool isCancelled() const;
  bool isFinished() const;
  // Waits (real time; negative: forever) until the operation has finished;
  // its block may still be queued on the completion queue. False on timeout.
  bool waitUntilFinished(double timeoutSeconds = -1) const;

  // The answer; null until the response head arrived.
  std::shared_ptr<const HTTPURLResponse> response() const;
  Bytes responseData() const;
  std::string responseString() const;
  // The error of the finished operation (transport, cancellation, then the
  // serialiser's), or none.
  virtual OptionalError error() const;
  // The serialised object of a finished, successful operation (null otherwise).
  virtual Value responseObject() const;

 protected:
  // Network thread: the response head, before the first body byte (also for
  // an answer without body). The base keeps it for `response()`.
  virtual void didReceiveResponse(const HTTPURLResponse& response);
  // Network thread: a piece of body. The base writes it to the output stream,
  // or keeps it in memory (up to the request's `maximumResponseLength`);
  // answer false to fail the transfer.
  virtual bool didReceiveData(const std::uint8_t* data, std::size_t size);
  // Whether the body is kept in memory, and so limited: without an output
  // stream, unless a subclass takes the body itself.
  virtual bool keepsBodyInMemory() const;
  // Body bytes received by this operation (kept or streamed), over resumes.
  std::int64_t totalBytesRead() const;

 private:
  friend class HTTPTransport;
  struct State;  // transport.h
  // Ends attempt `generation` (a later or finished one is left alone): with
  // `error`, or with the answer received; closes the output stream and queues
  // the one answer on the completion queue.
  void finishAttempt(std::uint64_t generation, OptionalError error);
  std::shared_ptr<State> state_;
};

}  // namespace platform
