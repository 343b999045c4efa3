/*
 * Runs one HTTP exchange through an HTTPRequestOperation and reports its end to a delegate.
 * beginFetchWithDelegate checks the URL, builds the operation with every status accepted and wires
 * the progress and completion blocks. The completion turns a status of 300 or more into an error
 * and calls finished, which clears the running state and hands the body and error to the delegate.
 * stopFetching clears the same state without calling the delegate, so whichever of the two sees
 * fetching_ true first decides the end. readWholeURL uses the same URL check and status mapping
 * but waits on its operation synchronously.
 */
#include "platform/http/http_fetcher.h"

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/core/url_error.h"

namespace platform {
namespace {

bool isWebURL(const std::string& url) {
  const URLParts parts = parseURL(url);
  return parts.valid && !parts.host.empty() && (parts.scheme == "http" || parts.scheme == "https");
}

// Every status reaches the fetcher as an answer; it makes the errors itself.
StatusCodeSet everyStatus() { return StatusCodeSet(100, 999); }

// A status below 300, including 0 when no head came, gives no error; 404 gives an error of
// kHTTPFetcherStatusDomain with code 404, its localized text and the body under
// kHTTPFetcherStatusDataKey.
OptionalError statusError(long status, const Bytes& data) {
  OptionalError error;
  if (status < 300) return error;
  error.emplace(kHTTPFetcherStatusDomain, status);
  error->userInfo = Value(Dict{{kLocalizedDescriptionKey, Value(HTTPURLResponse::localizedStringForStatusCode(status))},
                               {kHTTPFetcherStatusDataKey, Value(data)}});
  return error;
}

Error unsupported(const std::string& url) {
  return urlError(kURLErrorUnsupportedURL, "unsupported URL", url);
}

}  // namespace

std::shared_ptr<HTTPFetcher> HTTPFetcher::fetcherWithRequest(URLRequest request) {
  return std::make_shared<HTTPFetcher>(std::move(request));
}

bool HTTPFetcher::beginFetchWithDelegate(std::shared_ptr<HTTPFetcherDelegate> delegate) {
  assertOnMain();
  // A second begin or a null delegate changes nothing and returns false.
  if (began_ || !delegate) return false;
  began_ = true;
  fetching_ = true;
  delegate_ = std::move(delegate);
  // The answer stays owed to the main loop until finished or stopFetching resets this token, on
  // the unsupported-URL path as well.
  owed_ = AwaitedAnswers::expect();
  auto self = shared_from_this();
  if (!isWebURL(request_.url)) {
    // The -1002 error arrives on a later main-loop turn, never inside this call; self keeps the
    // fetcher alive until then, and a stop before that turn makes finished a no-op.
    MainLoop::shared().post([self] { self->finished({}, unsupported(self->request_.url)); });
    return false;
  }
  operation_ = std::make_shared<HTTPRequestOperation>(request_);
  // Accepting every status keeps a 4xx or 5xx answer on the success path, so its body reaches
  // statusError, which builds the fetcher's own error.
  operation_->setAcceptableStatusCodes(everyStatus());
  operation_->setSecurityPolicy(policy_);
  if (delegate_->wantsUploadProgress()) {
    // Weak capture, so these blocks never keep the fetcher alive; they stay silent once fetching_
    // is false or the delegate is gone.
    operation_->setUploadProgressBlock([weak = weak_from_this()](std::int64_t step, std::int64_t sofar,
                                                                 std::int64_t expected) {
      auto fetcher = weak.lock();
      if (!fetcher || !fetcher->fetching_ || !fetcher->delegate_) return;
      // The local copy keeps the delegate alive through the call even if it stops the fetch, which
      // resets delegate_.
      auto delegate = fetcher->delegate_;
      delegate->fetcherDidSendBytes(*fetcher, step, sofar, expected);
    });
  }
  if (delegate_->wantsReceivedData()) {
    operation_->setDownloadProgressBlock([weak = weak_from_this()](std::int64_t, std::int64_t, std::int64_t) {
      auto fetcher = weak.lock();
      if (!fetcher || !fetcher->fetching_ || !fetcher->delegate_ || !fetcher->operation_) return;
      auto delegate = fetcher->delegate_;
      delegate->fetcherReceivedData(*fetcher, fetcher->operation_->responseData());
    });
  }
  // The blocks hold the fetcher until the answer (they are released after it).
  operation_->setCompletionBlockWithSuccess(
      [self](const HTTPRequestOperation::Ptr& op, const Value&) {
        const Bytes data = op->responseData();
        // With no head the status is 0, which statusError reports as no error.
        const long status = op->response() ? op->response()->statusCode : 0;
        self->finished(data, statusError(status, data));
      },
      [self](const HTTPRequestOperation::Ptr& op, const Error& error) { self->finished(op->responseData(), error); });
  operation_->start();
  return true;
}

void HTTPFetcher::finished(const Bytes& data, const OptionalError& error) {
  if (!fetching_) return;  // stopped meanwhile
  fetching_ = false;
  // Moving the delegate out before the call means a delegate that calls stopFetching from
  // fetcherFinished finds the fetch already ended.
  auto delegate = std::move(delegate_);
  delegate_.reset();
  owed_.reset();
  if (delegate) delegate->fetcherFinished(*this, data, error);
}

void HTTPFetcher::stopFetching() {
  assertOnMain();
  if (!fetching_) return;
  fetching_ = false;
  delegate_.reset();
  if (operation_) operation_->cancel();
  owed_.reset();
  // Posted only on the change from fetching, so a second stop, or a stop after the finish, posts
  // nothing.
  NotificationCenter::defaultCenter().post(kHTTPFetcherStoppedNotification, this);
}

std::shared_ptr<const HTTPURLResponse> HTTPFetcher::response() const {
  return operation_ ? operation_->response() : nullptr;
}

long HTTPFetcher::statusCode() const {
  auto head = response();
  return head ? head->statusCode : 0;
}

HTTPFetcher::WholeRead HTTPFetcher::readWholeURL(const std::string& url, double timeLimitSeconds,
                                                 const SecurityPolicy& policy) {
  WholeRead out;
  if (!isWebURL(url)) {
    out.error = unsupported(url);
    return out;
  }
  URLRequest request(url);
  request.timeoutInterval = timeLimitSeconds;
  auto op = std::make_shared<HTTPRequestOperation>(request);
  op->setAcceptableStatusCodes(everyStatus());
  op->setSecurityPolicy(policy);
  op->start();
  // On timeout the operation is cancelled, and the read returns only kURLErrorTimedOut, with no
  // data and a status of 0.
  if (!op->waitUntilFinished(timeLimitSeconds)) {
    op->cancel();
    out.error = urlError(kURLErrorTimedOut, "The request timed out.", url);
    return out;
  }
  out.data = op->responseData();
  out.statusCode = op->response() ? op->response()->statusCode : 0;
  // A transport error from the operation takes precedence over the status mapping.
  if (auto e = op->error())
    out.error = e;
  else
    out.error = statusError(out.statusCode, out.data);
  return out;
}

}  // namespace platform
