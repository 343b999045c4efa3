// SoranoHTTPClient: a plain HTTP client on the account service's base URL
// that adds the client and device fields to every form it posts. The login
// screens post password grants through it and keep the check-code session id
// (`cc_id`) and image URL in it; the older action layer runs its token flows
// and the token invalidation through it.
//
// Form POSTs carry "client_id", "client_secret", "model", "client_version",
// "os_version" and "device_id" (empty text for an absent value) and "cc_id"
// only while one is set. The client reads no application setting: its base
// URL, credentials and device fields come from its creator.
//
// Threads: every call from any thread (fields guarded). Success and failure
// blocks run on the shared concurrent queue "QM"
// (ProtocolQueue::get_custom_Q_NamedQM), never on the main thread, so a
// caller may block its own thread until the answer was handled.
// Failure: transport and HTTP failures go to the failure block; nothing is
// retried. Parameters that are neither text nor a dictionary fail at once
// with NSURLErrorDomain -1000.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/http/http_client.h"

class SoranoHTTPClient : public platform::HTTPClient {
 public:
  using Text = std::optional<std::string>;
  using SuccessBlock = platform::HTTPClient::SuccessBlock;
  using FailureBlock = platform::HTTPClient::FailureBlock;

  // What the creator hands the client: the account service's base URL, the
  // application's client credentials and this device's fields (the
  // application's own instance is made by defaultSoranoHTTPClient(), in
  // service/Core/Env/DefaultClients.h).
  struct Settings {
    std::string baseURL;
    Text appKey, appSecret, deviceId, deviceModel, deviceVersion, clientVersion;
  };
  explicit SoranoHTTPClient(Settings settings);

  // GET for `path` as it stands (not resolved), with `parameters` as query; no client fields.
  void getPath(const std::string& path, const platform::Value& parameters, SuccessBlock success,
               FailureBlock failure);
  // POST. Text parameters: the text is the body, the path an absolute URL, no
  // client fields. Dictionary parameters: a form with the client fields added,
  // to the path resolved against the base URL.
  void postPath(const std::string& path, const platform::Value& parameters, SuccessBlock success,
                FailureBlock failure);
  // Cancels queued operations of `method` (any when absent) whose URL path is
  // that of `path` and whose operation carries the action name `action`
  // (operation user info "qmAction").
  void cancelAllHTTPOperationsWithMethod(const Text& method, const std::string& path, const std::string& action);

  Text cc_id() const { return fields_.lock()->cc_id; }
  void setCc_id(Text v) { fields_.lock()->cc_id = std::move(v); }
  Text check_code_url() const { return fields_.lock()->check_code_url; }
  void setCheck_code_url(Text v) { fields_.lock()->check_code_url = std::move(v); }
  Text appKey() const { return fields_.lock()->appKey; }
  void setAppKey(Text v) { fields_.lock()->appKey = std::move(v); }
  Text appSecret() const { return fields_.lock()->appSecret; }
  void setAppSecret(Text v) { fields_.lock()->appSecret = std::move(v); }
  Text deviceId() const { return fields_.lock()->deviceId; }
  void setDeviceId(Text v) { fields_.lock()->deviceId = std::move(v); }
  Text deviceModel() const { return fields_.lock()->deviceModel; }
  void setDeviceModel(Text v) { fields_.lock()->deviceModel = std::move(v); }
  Text deviceVersion() const { return fields_.lock()->deviceVersion; }
  void setDeviceVersion(Text v) { fields_.lock()->deviceVersion = std::move(v); }
  Text clientVersion() const { return fields_.lock()->clientVersion; }
  void setClientVersion(Text v) { fields_.lock()->clientVersion = std::move(v); }

  // The client and device fields added to `form` (a Dict).
  platform::Value formWithClientFields(const platform::Value& form) const;

 private:
  void start(const std::optional<platform::URLRequest>& request, const platform::OptionalError& error,
             SuccessBlock success, FailureBlock failure);

  struct Fields {
    Text cc_id, check_code_url, appKey, appSecret, deviceId, deviceModel, deviceVersion, clientVersion;
  };
  platform::Guarded<Fields> fields_;
};
