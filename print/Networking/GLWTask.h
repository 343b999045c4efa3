// GLWTask: one call of the print kit to the photo-printing service: the task
// builds its request (`createURLRequest`, on the thread that calls `start`,
// where the signing may wait for a token), runs it through
// platform::HTTPFetcher on the main thread and reports once to its delegate
// through the two operations its class names (`successSel` with the model,
// `failedSel` with the error). GLWAuthenticationTask adds the
// authentication that signs the request; GLWPublisherTask adds the REST
// reply envelope ({"entry": ...}, {"status": ...} or an "accountType"
// record), the REST endpoint and the logged-in check.
//
// - Delegates answer operations by name (GLWTaskDelegate): an operation the
//   delegate does not offer is not called, without error.
// - A failure always hands the delegate an error value: a request that could
//   not be built and set no error of its own gives kGLWErrorNoRequest.
// - `stop` stops the task's own fetch and then tells `stoppedSel`
//   ("taskDidStopped"); another fetch's stop is not taken for it.
// - A task marks itself `completed` when it reports, so `restart` may run it
//   again; `restart` of a task that did not end throws GLWException
//   "Cannot restart".
// - `jsonData` is cleared before each reply is read: a reply of none of the
//   envelope's forms is a success without a model.
//
// Threads: `start` from any thread; the fetch, its progress, the reply and
// every delegate call on the main thread; `stop` on the main thread.
// Ownership: tasks are shared; a started task keeps itself (through its
// fetch) until it reports or stops, and holds its delegate strongly.
// Failure: errors reach the delegate as values; programming errors (an
// abstract operation called, a bad restart) throw GLWException.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/http/http_fetcher.h"
#include "platform/http/url_request.h"
#include "platform/text/url.h"
#include "platform/ui/exception.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWProtocolBodyHelper.h"

// A named raise of the kit (a programming error; nothing catches it): the
// platform's exception with the name and reason, plus the user info some
// raises carry (the offending element of a list, ...).
struct GLWException : platform::Exception {
  GLWException(std::string name, std::string reason, platform::Value userInfo = {})
      : platform::Exception(std::move(name), std::move(reason)), userInfo_(std::move(userInfo)) {}
  const platform::Value& userInfo() const { return userInfo_; }

 private:
  platform::Value userInfo_;
};

inline constexpr const char* kGLWTaskDidStopped = "taskDidStopped";

// The receiver of a task's callbacks, answering operations by name.
class GLWTaskDelegate {
 public:
  virtual ~GLWTaskDelegate() = default;
  virtual bool respondsTo(std::string_view selector) const = 0;
  // A success (the model) or a download progress (the data so far).
  virtual void performWithObject(std::string_view selector, const platform::Value& object) {}
  virtual void performWithError(std::string_view selector, const platform::Error& error) {}
  virtual void performWithIntegers(std::string_view selector, std::int64_t a, std::int64_t b, std::int64_t c) {}
  virtual void perform(std::string_view selector) {}
};

class GLWTask : public platform::HTTPFetcherDelegate, public std::enable_shared_from_this<GLWTask> {
 public:
  explicit GLWTask(std::shared_ptr<GLWTaskDelegate> delegate);
  ~GLWTask() override;

  void start();
  void stop();
  void restart();
  void aboutToExpire() {}

  const std::shared_ptr<platform::HTTPFetcher>& fetcher() const { return fetcher_; }
  const std::shared_ptr<GLWTaskDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<GLWTaskDelegate> d) { delegate_ = std::move(d); }
  const platform::OptionalError& error() const { return error_; }
  void setError(platform::OptionalError e) { error_ = std::move(e); }
  const platform::Value& jsonData() const { return jsonData_; }
  void setJsonData(platform::Value v) { jsonData_ = std::move(v); }
  bool started() const { return started_; }
  bool completed() const { return completed_; }
  bool expired() const { return expired_; }

  const std::string& successSel() const { return successSel_; }
  const std::string& failedSel() const { return failedSel_; }
  const std::string& stoppedSel() const { return stoppedSel_; }

  // HTTPFetcherDelegate
  void fetcherFinished(platform::HTTPFetcher& fetcher, const platform::Bytes& data,
                       const platform::OptionalError& error) override;
  bool wantsUploadProgress() const override;
  void fetcherDidSendBytes(platform::HTTPFetcher& fetcher, std::int64_t bytesSent, std::int64_t totalBytesSent,
                           std::int64_t totalBytesExpectedToSend) override;
  bool wantsReceivedData() const override;
  void fetcherReceivedData(platform::HTTPFetcher& fetcher, const platform::Bytes& dataReceivedSoFar) override;

 protected:
  // The request, or nothing (then `error` may tell why).
  virtual std::optional<platform::URLRequest> createURLRequest();
  virtual std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error);
  // The fetch's end; subclasses read the reply and report.
  virtual void finished(const platform::Bytes& data, const platform::OptionalError& error);

  void reportSuccess();
  void reportFailure();
  // Calls the delegate's operations by name, when it offers them.
  void callWithObject(const std::string& selector, const platform::Value& object);
  void callWithError(const std::string& selector, const platform::Error& error);

  void main();
  void beginFetch(std::optional<platform::URLRequest> request);

  std::string successSel_;
  std::string failedSel_;
  std::string stoppedSel_ = kGLWTaskDidStopped;
  std::string uploadProgressSel_;
  std::string downloadProgressSel_;
  // Which of the service's field errors the call can meet.
  GLWErrorContext errorContext_ = GLWErrorContext::Account;

 private:
  void operationStopped();

  platform::OptionalError error_;
  platform::Value jsonData_;
  std::shared_ptr<platform::HTTPFetcher> fetcher_;
  std::shared_ptr<GLWTaskDelegate> delegate_;
  platform::Observation stopObservation_;
  bool started_ = false;
  bool completed_ = false;
  bool expired_ = false;
};

class GLWAuthenticationTask : public GLWTask {
 public:
  GLWAuthenticationTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate)
      : GLWTask(std::move(delegate)), auth_(std::move(auth)) {}
  const std::shared_ptr<GLWAuthentication>& auth() const { return auth_; }

 protected:
  std::shared_ptr<GLWAuthentication> auth_;
};

class GLWPublisherTask : public GLWAuthenticationTask {
 public:
  using GLWAuthenticationTask::GLWAuthenticationTask;

  // The base of the REST paths: the login settings' "rest_end_point" when
  // there are settings (possibly nothing), else the initial endpoint.
  std::optional<platform::URL> openSocialEndpoint() const;
  // True when the login settings hold a "userId"; else sets error 19.
  bool validateUserLoggedIn();

 protected:
  void finished(const platform::Bytes& data, const platform::OptionalError& error) override;
  // `path` (starting with "/") against the REST endpoint.
  std::optional<std::string> restURL(const std::string& path) const;
};
