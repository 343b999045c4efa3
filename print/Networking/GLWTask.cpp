/*
 * Carries a task from its request to one report to its delegate. start or restart calls main,
 * which builds the request on the calling thread and begins the fetch on the main thread. The
 * fetcher's callbacks forward progress to the delegate and end in finished, which a subclass
 * overrides to read the reply before calling reportSuccess or reportFailure. GLWPublisherTask
 * derives the REST base from the login settings and picks the model out of the reply's envelope.
 */
#include "print/Networking/GLWTask.h"

#include "platform/core/main_loop.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWJson.h"

using platform::Dict;
using platform::Value;

GLWTask::GLWTask(std::shared_ptr<GLWTaskDelegate> delegate) : delegate_(std::move(delegate)) {}

GLWTask::~GLWTask() = default;

void GLWTask::start() { main(); }

void GLWTask::restart() {
  // Only a task that reported or expired may run again; a task still running throws instead of
  // starting a second fetch.
  if (!completed_ && !expired_) throw GLWException("GLWException", "Cannot restart");
  started_ = completed_ = expired_ = false;
  main();
}

void GLWTask::main() {
  // The request is built before any thread hop, so a subclass's signing may wait on the calling
  // thread rather than on the main loop.
  auto request = createURLRequest();
  if (!platform::isMainThread()) {
    // The task keeps itself until its fetch begins on the main thread, as a
    // running fetch keeps it until it ends.
    auto self = shared_from_this();
    // The posted closure holds the shared pointer, so a task the caller already dropped lives
    // until beginFetch runs.
    platform::MainLoop::shared().post([self, request = std::move(request)]() mutable {
      self->beginFetch(std::move(request));
    });
    return;
  }
  beginFetch(std::move(request));
}

void GLWTask::beginFetch(std::optional<platform::URLRequest> request) {
  // A request that could not be built, or an error set while building it, ends the task without
  // any fetch.
  if (error_ || !request) {
    reportFailure();
    return;
  }
  fetcher_ = platform::HTTPFetcher::fetcherWithRequest(std::move(*request));
  fetcher_->setShouldFetchInBackground(true);
  fetcher_->beginFetchWithDelegate(shared_from_this());
}

void GLWTask::stop() {
  if (!fetcher_) return;
  // Only this task's own fetch tells it that it stopped.
  stopObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kHTTPFetcherStoppedNotification, fetcher_.get(), nullptr,
      [this](const platform::Notification&) { operationStopped(); });
  // A strong local reference keeps the task alive while stopFetching runs, even if the fetch
  // releases its reference to the task there.
  auto keep = shared_from_this();
  fetcher_->stopFetching();
}

void GLWTask::operationStopped() {
  stopObservation_.remove();
  if (delegate_ && !stoppedSel_.empty() && delegate_->respondsTo(stoppedSel_)) delegate_->perform(stoppedSel_);
}

std::optional<platform::URLRequest> GLWTask::createURLRequest() {
  throw GLWException("GLWExcception", "Must be implemented by sub classes");
}

std::optional<Value> GLWTask::responseFromJSON(const Value&, platform::OptionalError*) {
  throw GLWException("GLWExcception", "Must be implemented by sub classes");
}

void GLWTask::finished(const platform::Bytes&, const platform::OptionalError&) {
  throw GLWException("GLWExcception", "Must be implemented by sub classes");
}

void GLWTask::fetcherFinished(platform::HTTPFetcher& fetcher, const platform::Bytes& data,
                              const platform::OptionalError& error) {
  auto keep = shared_from_this();
  finished(data, error);
}

bool GLWTask::wantsUploadProgress() const {
  return delegate_ && !uploadProgressSel_.empty() && delegate_->respondsTo(uploadProgressSel_);
}

void GLWTask::fetcherDidSendBytes(platform::HTTPFetcher&, std::int64_t bytesSent, std::int64_t totalBytesSent,
                                  std::int64_t totalBytesExpectedToSend) {
  if (wantsUploadProgress())
    delegate_->performWithIntegers(uploadProgressSel_, bytesSent, totalBytesSent, totalBytesExpectedToSend);
}

bool GLWTask::wantsReceivedData() const {
  return delegate_ && !downloadProgressSel_.empty() && delegate_->respondsTo(downloadProgressSel_);
}

void GLWTask::fetcherReceivedData(platform::HTTPFetcher&, const platform::Bytes& dataReceivedSoFar) {
  if (wantsReceivedData()) delegate_->performWithObject(downloadProgressSel_, Value(dataReceivedSoFar));
}

void GLWTask::callWithObject(const std::string& selector, const Value& object) {
  if (delegate_ && !selector.empty() && delegate_->respondsTo(selector)) delegate_->performWithObject(selector, object);
}

void GLWTask::callWithError(const std::string& selector, const platform::Error& error) {
  if (delegate_ && !selector.empty() && delegate_->respondsTo(selector)) delegate_->performWithError(selector, error);
}

void GLWTask::reportSuccess() {
  // completed_ is set before the delegate call, so a delegate may call restart from inside its
  // success handler without a throw.
  completed_ = true;
  callWithObject(successSel_, jsonData_);
}

void GLWTask::reportFailure() {
  completed_ = true;
  // A failure never reaches the delegate without an error: a request that failed to build silently
  // gets error 17.
  if (!error_)
    error_ = GLWPublisherError(kGLWErrorNoRequest,
                               Value(Dict{{"errorDescription", Value("The request could not be built")}}));
  callWithError(failedSel_, *error_);
}

std::optional<platform::URL> GLWPublisherTask::openSocialEndpoint() const {
  if (auto settings = auth_->getLoginSettings()) {
    // Once login settings exist, there is no fallback to the initial endpoint. A missing or
    // unreadable rest_end_point gives nothing, and the value may be a URL value or text to parse.
    if (auto it = settings->find("rest_end_point"); it != settings->end()) {
      if (auto url = GLWAuthUtils::urlIn(it->second)) return url;
      if (it->second.isText()) return platform::URL::parse(it->second.text());
    }
    return std::nullopt;
  }
  return auth_->initialEndpoint();
}

std::optional<std::string> GLWPublisherTask::restURL(const std::string& path) const {
  auto base = openSocialEndpoint();
  if (!base) return std::nullopt;
  auto url = platform::URL::parse(path, *base);
  if (!url) return std::nullopt;
  return url->absoluteString();
}

bool GLWPublisherTask::validateUserLoggedIn() {
  if (auto settings = auth_->getLoginSettings(); settings && settings->count("userId")) return true;
  setError(GLWPublisherError(kGLWErrorNotLoggedIn));
  return false;
}

void GLWPublisherTask::finished(const platform::Bytes& data, const platform::OptionalError& fetchError) {
  // A reply never leaves an earlier reply's model behind.
  setJsonData(Value());
  auto& helper = GLWProtocolBodyHelper::instance();
  if (fetchError) {
    // An empty body keeps the transport error. A body is read as a service error in this task's
    // context, so field errors get that context's codes.
    setError(data.empty() ? *fetchError : helper.errorFromErrorResponse(data, *fetchError, errorContext_));
  } else {
    platform::OptionalError parseError;
    auto reply = GLWJson::JSONObjectWithData(data, &parseError);
    if (!reply) {
      setError(parseError);
    } else {
      const Value* picked = nullptr;
      // "entry" wins over "status", and only without both does a typeName of "accountType" make
      // the whole reply the model's input.
      if (reply->isDict()) {
        if (const Value* entry = reply->find("entry"))
          picked = entry;
        else if (const Value* status = reply->find("status"))
          picked = status;
        else if (const Value* type = reply->find("typeName"); type && type->isText() && type->text() == "accountType")
          picked = &*reply;
      }
      if (picked) {
        platform::OptionalError modelError;
        auto model = responseFromJSON(*picked, &modelError);
        if (modelError)
          setError(modelError);
        else
          setJsonData(model.value_or(Value()));
      } else {
        // A reply of none of these forms, including one that is not a dictionary, clears the error
        // and reports success with null jsonData.
        setError(std::nullopt);
      }
    }
  }
  if (error())
    reportFailure();
  else
    reportSuccess();
}
