// HTTPFetcher: one HTTP exchange whose end comes to a delegate on the main
// thread as the whole body and an error or none; the fetcher the print kit's
// tasks run their calls through.
//
//   auto fetcher = platform::HTTPFetcher::fetcherWithRequest(request);  // URL, method, header fields, body
//   fetcher->beginFetchWithDelegate(delegate);
//   ...  // delegate->fetcherFinished(*fetcher, data, error) on the main thread
//
// - Statuses: an answer of 300 or more (after the redirects the transport
//   follows) ends with an error of kHTTPFetcherStatusDomain whose code is the
//   status and whose user info holds the body under kHTTPFetcherStatusDataKey;
//   the body is also handed over as the data. Transport failures end with the
//   NSURLErrorDomain errors of platform/core/url_error.h; a URL that is not
//   absolute "http" or "https" ends with -1002 (unsupported URL), nothing sent.
// - Stopping: `stopFetching` cancels the exchange, drops the delegate (its
//   finish never comes) and posts kHTTPFetcherStoppedNotification once, with
//   the fetcher as its object; a fetch that already ended, or stopped, posts
//   nothing.
// - Progress: the body sent (bytes of this step, total sent, total expected)
//   and the body received so far, each asked only of a delegate that says it
//   wants it (`wantsUploadProgress`, `wantsReceivedData`); on the main thread.
// - `setShouldFetchInBackground` is kept for callers and changes nothing.
// - While a fetch runs, its answer is owed to the main loop
//   (platform/core/awaited_answers.h), so a nested wait for it waits.
// - `readWholeURL` reads a whole http or https URL synchronously on the
//   calling thread, within a time limit (real seconds: the transport's).
//
// Threads: `beginFetchWithDelegate` and `stopFetching` on the main thread;
// `readWholeURL` on any thread but the main one while it must answer within
// its limit (it blocks the caller; the main loop does not turn meanwhile).
// Ownership: a running fetch keeps itself and holds its delegate until it
// ends or stops; the caller may let go of it.
// Failure: as above; nothing is thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/awaited_answers.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/http/request_operation.h"
#include "platform/http/url_request.h"

namespace platform {

inline constexpr const char* kHTTPFetcherStoppedNotification = "HTTPFetcherStoppedNotification";
inline constexpr const char* kHTTPFetcherStatusDomain = "HTTPFetcherStatusErrorDomain";
inline constexpr const char* kHTTPFetcherStatusDataKey = "data";

class HTTPFetcher;

class HTTPFetcherDelegate {
 public:
  virtual ~HTTPFetcherDelegate() = default;
  // The end of the fetch: the body (of an error status too) and the error or none.
  virtual void fetcherFinished(HTTPFetcher& fetcher, const Bytes& data, const OptionalError& error) = 0;
  virtual bool wantsUploadProgress() const { return false; }
  virtual void fetcherDidSendBytes(HTTPFetcher& fetcher, std::int64_t bytesSent, std::int64_t totalBytesSent,
                                   std::int64_t totalBytesExpectedToSend) {}
  virtual bool wantsReceivedData() const { return false; }
  virtual void fetcherReceivedData(HTTPFetcher& fetcher, const Bytes& dataReceivedSoFar) {}
};

class HTTPFetcher : public std::enable_shared_from_this<HTTPFetcher> {
 public:
  static std::shared_ptr<HTTPFetcher> fetcherWithRequest(URLRequest request);
  explicit HTTPFetcher(URLRequest request) : request_(std::move(request)) {}
  HTTPFetcher(const HTTPFetcher&) = delete;
  HTTPFetcher& operator=(const HTTPFetcher&) = delete;

  // The request; changes count until the fetch begins.
  URLRequest& mutableRequest() { return request_; }
  const URLRequest& request() const { return request_; }
  void setSecurityPolicy(SecurityPolicy policy) { policy_ = std::move(policy); }
  void setShouldFetchInBackground(bool value) { background_ = value; }
  bool shouldFetchInBackground() const { return background_; }

  // Starts the exchange (once); false when it cannot start (a URL of another
  // scheme: the delegate then hears -1002 on a later turn) or already began.
  bool beginFetchWithDelegate(std::shared_ptr<HTTPFetcherDelegate> delegate);
  void stopFetching();
  bool isFetching() const { return fetching_; }
  // The answer's head, once it came.
  std::shared_ptr<const HTTPURLResponse> response() const;
  // The answer's status, or 0 before a head came.
  long statusCode() const;

  struct WholeRead {
    Bytes data;
    OptionalError error;
    long statusCode = 0;
  };
  // Reads the whole body at `url` (http or https only) within `timeLimitSeconds`.
  static WholeRead readWholeURL(const std::string& url, double timeLimitSeconds,
                                const SecurityPolicy& policy = {});

 private:
  void finished(const Bytes& data, const OptionalError& error);

  URLRequest request_;
  SecurityPolicy policy_;
  bool background_ = false;
  bool began_ = false;
  bool fetching_ = false;
  std::shared_ptr<HTTPFetcherDelegate> delegate_;
  std::shared_ptr<HTTPRequestOperation> operation_;
  AwaitedAnswers::Token owed_;
};

}  // namespace platform
