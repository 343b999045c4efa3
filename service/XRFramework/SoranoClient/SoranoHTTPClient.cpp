/*
 * Wraps the platform HTTP client so that dictionary POSTs carry the client and device fields,
 * which are held under a lock. getPath and postPath build a request through the serializer and
 * hand it to start. start either enqueues the request or, when building failed, reports the error
 * on the "QM" queue. The constructor makes that same queue the completion queue, so every outcome
 * reaches the caller's blocks there.
 */
#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"

#include "platform/core/url_error.h"
#include "service/XRFramework/SoranoClient/ProtocolQueue.h"

SoranoHTTPClient::SoranoHTTPClient(Settings settings)
    : platform::HTTPClient(std::move(settings.baseURL)),
      fields_(Fields{.appKey = std::move(settings.appKey),
                     .appSecret = std::move(settings.appSecret),
                     .deviceId = std::move(settings.deviceId),
                     .deviceModel = std::move(settings.deviceModel),
                     .deviceVersion = std::move(settings.deviceVersion),
                     .clientVersion = std::move(settings.clientVersion)}) {
  // Enqueued operations deliver their success and failure blocks on this queue.
  setCompletionQueue(ProtocolQueue::get_custom_Q_NamedQM());
}

platform::Value SoranoHTTPClient::formWithClientFields(const platform::Value& form) const {
  platform::Value out = form.isDict() ? form : platform::Value(platform::Dict{});
  // Copies all fields under one lock, so a concurrent setter cannot change them halfway through
  // building the form.
  const Fields f = fields_.get();
  out["client_id"] = f.appKey.value_or("");
  out["client_secret"] = f.appSecret.value_or("");
  out["model"] = f.deviceModel.value_or("");
  out["client_version"] = f.clientVersion.value_or("");
  out["os_version"] = f.deviceVersion.value_or("");
  out["device_id"] = f.deviceId.value_or("");
  // cc_id is added only while set, whereas the other fields fall back to empty text.
  if (f.cc_id) out["cc_id"] = *f.cc_id;
  return out;
}

void SoranoHTTPClient::start(const std::optional<platform::URLRequest>& request, const platform::OptionalError& error,
                             SuccessBlock success, FailureBlock failure) {
  if (!request) {
    // Prefers the serializer's own error and otherwise reports a bad-URL error.
    platform::Error e = error ? *error : platform::urlError(platform::kURLErrorBadURL, "the request could not be built");
    // The failure is delivered asynchronously on "QM", just like an operation's failure, so the
    // caller's block is never called from inside getPath or postPath.
    ProtocolQueue::get_custom_Q_NamedQM()->async([failure = std::move(failure), e] {
      if (failure) failure(nullptr, e);
    });
    return;
  }
  enqueue(operationWithRequest(*request, std::move(success), std::move(failure)));
}

void SoranoHTTPClient::getPath(const std::string& path, const platform::Value& parameters, SuccessBlock success,
                               FailureBlock failure) {
  platform::OptionalError error;
  auto request = requestSerializer()->requestWithMethod("GET", path, parameters, &error);
  start(request, error, std::move(success), std::move(failure));
}

void SoranoHTTPClient::postPath(const std::string& path, const platform::Value& parameters, SuccessBlock success,
                                FailureBlock failure) {
  platform::OptionalError error;
  std::optional<platform::URLRequest> request;
  if (parameters.isText()) {
    // The path is passed as it stands, unlike the dictionary branch, which resolves it with
    // absoluteURL.
    request = requestSerializer()->requestWithMethod("POST", path, platform::Value(), &error);
    if (request) {
      // The text becomes the raw body and Content-Type is cleared, so no client fields or form
      // encoding apply.
      request->body.assign(parameters.text().begin(), parameters.text().end());
      request->setValue(std::nullopt, "Content-Type");
    }
  } else if (parameters.isDict()) {
    request = requestSerializer()->requestWithMethod("POST", absoluteURL(path), formWithClientFields(parameters),
                                                     &error);
  } else {
    error = platform::urlError(platform::kURLErrorBadURL, "POST parameters must be text or a dictionary");
  }
  start(request, error, std::move(success), std::move(failure));
}

void SoranoHTTPClient::cancelAllHTTPOperationsWithMethod(const Text& method, const std::string& path,
                                                         const std::string& action) {
  ProtocolQueue::cancelOperationsOfAction(*this, method, path, action);
}
