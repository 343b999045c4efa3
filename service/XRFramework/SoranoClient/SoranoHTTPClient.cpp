#include "service/XRFramework/SoranoClient/SoranoHTTPClient.h"

#include "service/XRFramework/SoranoClient/ProtocolController.h"

SoranoHTTPClient::SoranoHTTPClient(Settings settings)
    : platform::HTTPClient(std::move(settings.baseURL)),
      appKey_(std::move(settings.appKey)),
      appSecret_(std::move(settings.appSecret)),
      deviceId_(std::move(settings.deviceId)),
      deviceModel_(std::move(settings.deviceModel)),
      deviceVersion_(std::move(settings.deviceVersion)),
      clientVersion_(std::move(settings.clientVersion)) {
  setCompletionQueue(ProtocolController::get_custom_Q_NamedQM());
}

platform::Value SoranoHTTPClient::formWithClientFields(const platform::Value& form) const {
  platform::Value out = form.isDict() ? form : platform::Value(platform::Dict{});
  std::lock_guard lock(fieldsMu_);
  out["client_id"] = appKey_.value_or("");
  out["client_secret"] = appSecret_.value_or("");
  out["model"] = deviceModel_.value_or("");
  out["client_version"] = clientVersion_.value_or("");
  out["os_version"] = deviceVersion_.value_or("");
  out["device_id"] = deviceId_.value_or("");
  if (cc_id_) out["cc_id"] = *cc_id_;
  return out;
}

void SoranoHTTPClient::start(const std::optional<platform::URLRequest>& request, const platform::OptionalError& error,
                             SuccessBlock success, FailureBlock failure) {
  if (!request) {
    platform::Error e = error ? *error
                              : platform::Error(platform::kURLErrorDomain, platform::kURLErrorBadURL,
                                                std::string("the request could not be built"));
    ProtocolController::get_custom_Q_NamedQM()->async([failure = std::move(failure), e] {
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
    request = requestSerializer()->requestWithMethod("POST", path, platform::Value(), &error);
    if (request) {
      request->body.assign(parameters.text().begin(), parameters.text().end());
      request->setValue(std::nullopt, "Content-Type");
    }
  } else if (parameters.isDict()) {
    request = requestSerializer()->requestWithMethod("POST", absoluteURL(path), formWithClientFields(parameters),
                                                     &error);
  } else {
    error = platform::Error(platform::kURLErrorDomain, platform::kURLErrorBadURL,
                            std::string("POST parameters must be text or a dictionary"));
  }
  start(request, error, std::move(success), std::move(failure));
}

void SoranoHTTPClient::cancelAllHTTPOperationsWithMethod(const Text& method, const std::string& path,
                                                         const std::string& action) {
  const std::string wantedPath = platform::parseURL(absoluteURL(path)).path;
  for (const auto& op : operations()) {
    const platform::URLRequest request = op->request();
    if (method && *method != request.method) continue;
    if (platform::parseURL(request.url).path != wantedPath) continue;
    const platform::Value* tag = op->userInfo().find("qmAction");
    if (!tag || !tag->isText() || tag->text() != action) continue;
    op->cancel();
  }
}

#define SORANO_HTTP_FIELD(getter, setter, member) \
  SoranoHTTPClient::Text SoranoHTTPClient::getter() const { \
    std::lock_guard lock(fieldsMu_);                         \
    return member;                                           \
  }                                                          \
  void SoranoHTTPClient::setter(Text v) {                    \
    std::lock_guard lock(fieldsMu_);                         \
    member = std::move(v);                                   \
  }

SORANO_HTTP_FIELD(cc_id, setCc_id, cc_id_)
SORANO_HTTP_FIELD(check_code_url, setCheck_code_url, check_code_url_)
SORANO_HTTP_FIELD(appKey, setAppKey, appKey_)
SORANO_HTTP_FIELD(appSecret, setAppSecret, appSecret_)
SORANO_HTTP_FIELD(deviceId, setDeviceId, deviceId_)
SORANO_HTTP_FIELD(deviceModel, setDeviceModel, deviceModel_)
SORANO_HTTP_FIELD(deviceVersion, setDeviceVersion, deviceVersion_)
SORANO_HTTP_FIELD(clientVersion, setClientVersion, clientVersion_)

#undef SORANO_HTTP_FIELD
