// The client's set-up, path table, requests, token, signatures and envelope.
#include "transfer/Tessel/HttpTesselClient.h"

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/json.h"
#include "platform/foundation/json_model.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/XRFramework/Utilities/XRDevice.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {

// The period of the repeating timer that checks whether the token needs fetching again.
constexpr double kRefreshTokenInterval = 30.0;
constexpr platform::LogCategory kLog{"tessel"};

}  // namespace

// ---- making a client ----

HttpTesselClient::HttpTesselClient(Token) : platform::HTTPClient("") {}

// Uses the online configuration. It is otherwise the same as initWithConfig.
HttpTesselClient::Ptr HttpTesselClient::init() { return initWithConfig(TesselConfig::onlineConfig()); }

HttpTesselClient::Ptr HttpTesselClient::initWithConfig(const TesselConfig& config) {
  // The client is always owned by a shared pointer, which weakFrom and shared_from_this in the
  // upload code rely on.
  auto client = std::make_shared<HttpTesselClient>(Token{});
  client->setupWithConfig(config);
  return client;
}

// Stops the timer so it cannot fire for a client that no longer exists.
HttpTesselClient::~HttpTesselClient() { stopRefreshTokenTimer(); }

void HttpTesselClient::setupWithConfig(const TesselConfig& config) {
  useHTTPS_ = config.useHTTPS;
  // Key and secret both start as the placeholder credential until setAppKey replaces them.
  const std::string placeholder = QMEnvConfig::tesselPlaceholderCredential();
  setAppKey(placeholder, placeholder);

  // Reachability changes are handled one at a time, in the order they came.
  eventQueue_ = platform::OperationQueue::create("com.verdix.t.tessel.sdk.event", 1);
  // The upload queue's width limits how many chunk operations run at once. Downloads go one at a
  // time.
  uploadQueue_ = platform::OperationQueue::create("com.verdix.t.tessel.sdk.upload", config.maxUploadConcurrentCount);
  chunkRetryCount_ = config.chunkRetryCount;
  rangedDownloadLimit_ = config.rangedDownloadLimit;
  downloadQueue_ = platform::OperationQueue::create("com.verdix.t.tessel.sdk.download", 1);
  thumbnailQueue_ =
      platform::OperationQueue::create("com.verdix.t.tessel.sdk.thumbnail", config.maxThumbnailConCurrentCount);

  // These fixed values go into every ACL signature and into the Cookie header that
  // parametersWithACLPrefix sets.
  acl_ = "acl";
  uid_ = "uid";

  const std::string scheme = useHTTPS_ ? "https://" : "http://";
  const std::string api = scheme + config.apiServerHost;
  const std::string download = scheme + config.downloadServerHost;
  const std::string upload = scheme + config.uploadServerHost;
  // Keys are looked up as "version.key". For example, "1_1" plus kTesselUpChunk gives the upload
  // host's /rest/1.1/file/chunk, while the token comes from the API host.
  APIVersionDict_ = platform::Value{
      {"1_0",
       platform::Value{{kTesselTokenPath, api + "/rest/1.0/token"},
                       {kTesselFile, api + "/rest/1.0/file"},
                       {kTesselFileMeta, api + "/rest/1.0/file/meta"},
                       {kTesselFileExt, api + "/rest/1.0/file/ext"},
                       {kTesselChunkMeta, api + "/rest/1.0/chunk/meta"},
                       {kTesselChunkInfo, api + "/rest/1.0/chunkinfo"},
                       {kTesselDlCode, api + "/rest/1.0/code"},
                       {kTesselUpFilePath, upload + "/rest/1.0/file"},
                       {kTesselUpTransaction, upload + "/rest/1.0/file/transaction"},
                       {kTesselUpChunk, upload + "/rest/1.0/file/chunk"},
                       {kTesselDlFile, download + "/rest/1.0/file"},
                       {kTesselDlImage, download + "/rest/1.0/image"},
                       {kTesselDlChunk, download + "/rest/1.0/chunk"}}},
      {"1_1",
       platform::Value{{kTesselTokenPath, api + "/rest/1.1/token"},
                       {kTesselUpChunk, upload + "/rest/1.1/file/chunk"},
                       {kTesselFileHead, upload + "/rest/1.1/file/head"},
                       {kTesselChunkHead, upload + "/rest/1.1/file/chunk/head"}}},
      {"1_2",
       platform::Value{{kTesselDlPackage, download + "/rest/1.2/package"},
                       {kTesselStreamContent, api + "/rest/1.2/stream/content"},
                       {kTesselStreamTask, api + "/rest/1.2/stream/task"}}},
  };

  // Reachability is wired before the timer starts. The timer starts here whatever the network
  // state, and later reports start or stop it.
  setupReachabilityForHost(config.apiServerHost);
  startRefreshTokenTimer();
  // Answers arrive as bytes; the envelope decodes them.
  setResponseSerializer(std::make_shared<platform::HTTPResponseSerializer>());
  // The background session sends its uploads to the upload host.
  backgroundSessionManager_ = createBackgroundSessionManagerWithUpURL(upload);
}

void HttpTesselClient::setupReachabilityForHost(const std::string& host) {
  // Old observers are removed first, so calling this again does not stack handlers.
  deviceWatch_.remove();
  reachObserver_.remove();
  // With an empty host, no observer is installed and the timer is never moved by reachability.
  if (host.empty()) {
    platform::logWarning(kLog, "create reachabilityRef failed for " + host);
    return;
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  XRDevice::currentDevice();  // the device's network watch runs from here on
  // The device reports the network's status; it becomes the API host's flags.
  deviceWatch_ = center.addObserver(XRDeviceNetworkStatusNotification, nullptr, nullptr,
                                    [](const platform::Notification& n) {
                                      // A device status of 1 or 2 maps to the reachable flag. Any
                                      // other status maps to 0.
                                      const auto status = n.userInfo[XRDeviceNetworkStatusKey].intValue();
                                      const std::uint32_t flags =
                                          status == 1 || status == 2 ? kTesselReachabilityFlagReachable : 0;
                                      platform::NotificationCenter::defaultCenter().post(
                                          kTesselApiHostReachabilityChanged, nullptr, platform::Value{{"flags", flags}});
                                    });
  // Any client's report moves every client's timer.
  auto weak = platform::weakFrom(this);
  // Reports are handed to the serial event queue, so starts and stops run one at a time, in the
  // order they arrived.
  reachObserver_ = center.addObserver(kTesselApiHostReachabilityChanged, nullptr, nullptr,
                                      [weak](const platform::Notification& n) {
                                        const auto flags = n.userInfo["flags"].intValue();
                                        auto self = weak.lock();
                                        if (!self) return;
                                        // Each step locks the weak reference again, because the
                                        // queued operation may run after the client is gone.
                                        self->eventQueue_->addOperation([weak, flags] {
                                          auto client = weak.lock();
                                          if (!client) return;
                                          // Reachable restarts the timer, since starting stops any
                                          // running timer first. Unreachable stops it.
                                          if (flags & kTesselReachabilityFlagReachable) {
                                            client->startRefreshTokenTimer();
                                          } else {
                                            client->stopRefreshTokenTimer();
                                          }
                                        });
                                      });
}

void HttpTesselClient::setAppKey(std::string appKey, std::string appSecret) {
  // The key and secret are set under one lock, so a reader never sees a new key with an old
  // secret.
  auto state = state_.lock();
  state->appKey = std::move(appKey);
  state->appSecret = std::move(appSecret);
}

std::string HttpTesselClient::appKey() const { return state_.lock()->appKey; }

std::string HttpTesselClient::appSecret() const { return state_.lock()->appSecret; }

std::string HttpTesselClient::addressForKeyPath(std::string_view keyPath) const {
  const platform::Value* v = platform::valueForKeyPath(APIVersionDict_, keyPath);
  // An unknown key path gives an empty address.
  return v ? v->text() : std::string();
}

void HttpTesselClient::setUploadProcessiveBlock(ProcessiveBlock block) {
  state_.lock()->uploadProcessiveBlock = std::move(block);
}

HttpTesselClient::ProcessiveBlock HttpTesselClient::uploadProcessiveBlock() const {
  return state_.lock()->uploadProcessiveBlock;
}

void HttpTesselClient::setDownloadProcessiveBlock(ProcessiveBlock block) {
  state_.lock()->downloadProcessiveBlock = std::move(block);
}

HttpTesselClient::ProcessiveBlock HttpTesselClient::downloadProcessiveBlock() const {
  return state_.lock()->downloadProcessiveBlock;
}

void HttpTesselClient::setAPIDelegate(std::weak_ptr<TesselAPIDelegate> delegate) {
  state_.lock()->APIDelegate = std::move(delegate);
}

// The delegate is held weakly. Once it is released, callers get null and skip it.
std::shared_ptr<TesselAPIDelegate> HttpTesselClient::APIDelegate() const { return state_.lock()->APIDelegate.lock(); }

// ---- requests ----

HttpTesselClient::OperationPtr HttpTesselClient::operationWithRequest(const platform::URLRequest& request,
                                                                      SuccessBlock success, FailureBlock failure) {
  // Copies the request, then reuses the rvalue overload.
  return operationWithRequest(platform::URLRequest(request), std::move(success), std::move(failure));
}

HttpTesselClient::OperationPtr HttpTesselClient::operationWithRequest(platform::URLRequest&& request,
                                                                      SuccessBlock success, FailureBlock failure) {
  auto op = std::make_shared<TesselHTTPRequestOperation>(std::move(request));
  configureOperation(*op, std::move(success), std::move(failure));
  return op;
}

void HttpTesselClient::cancelAllHTTPOperationsWithMethod(const std::optional<std::string>& method,
                                                         const std::string& address) {
  // A request is built only to turn the address into a URL path. Without a method, "GET" is used
  // just for building it.
  auto request = requestSerializer()->requestWithMethod(method.value_or("GET"), address, platform::Value());
  if (!request) return;
  const std::string path = platform::parseURL(request->url).path;
  for (const auto& op : operations()) {
    const platform::URLRequest r = op->request();
    if (method && r.method != *method) continue;
    // Only the path is compared, not the host or query. Without a method, every method matches.
    if (platform::parseURL(r.url).path == path) op->cancel();
  }
}

// The order is: check the token, build the parameters with it, let `build` add to them or refuse,
// then send.
void HttpTesselClient::signedCall(const std::optional<std::string>& aclPrefix, ParameterBuilder build,
                                  std::function<void(platform::Value parameters)> send, ErrorBlock fail) {
  auto weak = platform::weakFrom(this);
  checkTokenWithSuccess(
      [weak, aclPrefix, build = std::move(build), send = std::move(send), fail](const std::optional<TesselToken>&) {
        auto self = weak.lock();
        // If the client is gone after the token check, neither `send` nor `fail` runs.
        if (!self) return;
        platform::Value parameters = self->parametersWithACLPrefix(aclPrefix);
        if (build) {
          // A refusal calls `fail`, and `send` is never called.
          if (platform::OptionalError refusal = build(parameters)) {
            if (fail) fail(*refusal);
            return;
          }
        }
        send(std::move(parameters));
      },
      fail);
}

HttpTesselClient::OperationPtr HttpTesselClient::sendRequest(const std::string& method,
                                                             std::string_view endpointKeyPath,
                                                             const platform::Value& parameters, BytesBlock success,
                                                             ErrorBlock fail, std::int64_t maximumResponseLength) {
  auto weak = platform::weakFrom(this);
  platform::OptionalError error;
  auto request = requestWithMethod(method, addressForKeyPath(endpointKeyPath), parameters, &error);
  // The response size limit is set only when the request could be built.
  if (request) request->maximumResponseLength = maximumResponseLength;
  return enqueueRequest(
      request, error,
      [weak, success = std::move(success)](const OperationPtr&, const platform::Value& answer) {
        // Callbacks are skipped when the client is gone or the block is null.
        if (success && weak.lock()) success(answer.bytes());
      },
      [weak, fail = std::move(fail)](const OperationPtr&, const platform::Error& error) {
        if (fail && weak.lock()) fail(error);
      });
}

void HttpTesselClient::signedRequest(const std::string& method, std::string_view endpointKeyPath,
                                     const std::optional<std::string>& aclPrefix, ParameterBuilder build,
                                     BytesBlock success, ErrorBlock fail, std::int64_t maximumResponseLength) {
  auto weak = platform::weakFrom(this);
  signedCall(
      aclPrefix, std::move(build),
      [weak, method, endpoint = std::string(endpointKeyPath), success = std::move(success), fail,
       maximumResponseLength](platform::Value parameters) {
        if (auto self = weak.lock())
          self->sendRequest(method, endpoint, parameters, success, fail, maximumResponseLength);
      },
      fail);
}

// ---- token and signatures ----

void HttpTesselClient::getTokenWithAppKey(const std::string& appKey, const std::string& appSecret,
                                          Done<TesselToken> success, Fail fail) {
  const std::uint64_t timestamp = tessel_unixTimestamp();
  // The signature is the MD5 of key, timestamp and secret. For example, key "k", timestamp 100 and
  // secret "s" give the MD5 of "k100s".
  const std::string signature = tessel_MD5String(appKey + std::to_string(timestamp) + appSecret);
  const platform::Value parameters{{"appKey", appKey}, {"timestamp", timestamp}, {"signature", signature}};
  auto reply = Reply<TesselToken>::make(std::move(success), std::move(fail));
  // Sent with sendRequest rather than signedCall. Going through signedCall would check the token
  // from within the token fetch.
  sendRequest(
      "GET", std::string("1_0.") + kTesselTokenPath, parameters,
      [weak = platform::weakFrom(this), reply](const platform::Bytes& answer) {
        auto self = weak.lock();
        if (!self) return;
        platform::OptionalError error;
        auto json = JSONDictWithData(answer, &error);
        std::optional<TesselToken> token;
        if (!error) token = TesselToken::JSONKeyPathsByPropertyKey().model(json.value_or(platform::Value()), &error);
        if (!token) return reply->failWith(*error);
        // Token and expiry are stored together under one lock.
        self->state_.with([&](State& state) {
          state.tesselToken = token->token;
          state.tokenExpireTime = token->expireTime;
        });
        reply->succeed(*token);
      },
      Reply<TesselToken>::failure(reply));
}

void HttpTesselClient::checkTokenWithSuccess(Done<std::optional<TesselToken>> success, Fail fail) {
  if (!needRefreshToken()) {
    // A fresh token passes no token. A fetch passes the new one.
    if (success) std::move(success)(std::nullopt);
    return;
  }
  const auto [key, secret] = state_.with([](const State& s) { return std::make_pair(s.appKey, s.appSecret); });
  getTokenWithAppKey(
      key, secret,
      [success = std::move(success)](const TesselToken& token) mutable {
        if (success) std::move(success)(token);
      },
      std::move(fail));
}

bool HttpTesselClient::needRefreshToken() const {
  const std::uint64_t now = tessel_unixTimestamp();
  return state_.with([now](const State& s) {
    // Checking now < expire first keeps the unsigned subtraction from wrapping. For example, a
    // token expiring exactly kTesselTokenExpireThrottle from now still counts as stale.
    const bool fresh = !s.tesselToken.empty() && now < s.tokenExpireTime &&
                       s.tokenExpireTime - now > kTesselTokenExpireThrottle;
    return !fresh;
  });
}

void HttpTesselClient::startRefreshTokenTimer() {
  // Any running timer is stopped first, so at most one timer belongs to the client.
  stopRefreshTokenTimer();
  auto timer = platform::Timer::scheduled(
      kRefreshTokenInterval, true,
      platform::bindWeak(platform::weakFrom(this),
                         [](HttpTesselClient& client, platform::Timer&) { client.refreshTimerCallback(); }));
  // A start that raced with this one leaves its timer to be stopped here.
  if (auto replaced = std::exchange(state_.lock()->refreshTokeTimer, timer)) replaced->invalidate();
}

void HttpTesselClient::stopRefreshTokenTimer() {
  // The timer is swapped out under the lock, then invalidated.
  if (auto timer = std::exchange(state_.lock()->refreshTokeTimer, nullptr)) timer->invalidate();
}

bool HttpTesselClient::isRefreshTimerRunning() const {
  return state_.with([](const State& s) { return s.refreshTokeTimer && s.refreshTokeTimer->isValid(); });
}

void HttpTesselClient::refreshTimerCallback() {
  // While the token is fresh, the timer does nothing. A failed fetch is only logged.
  if (!needRefreshToken()) return;
  getTokenWithAppKey(appKey(), appSecret(), nullptr, [](const platform::Error& error) {
    platform::logWarning(kLog, "refresh token failed:" + error.localizedDescription());
  });
}

platform::Value HttpTesselClient::parametersWithACLPrefix(const std::optional<std::string>& prefix) {
  // The token is always included, and it is empty until one has been fetched.
  platform::Value parameters{{"token", tesselToken()}};
  if (prefix) {
    const std::uint64_t timestamp = tessel_unixTimestamp();
    parameters["timestamp"] = timestamp;
    // The ACL signature is the MD5 of the prefix, timestamp, uid, acl and secret, with the same
    // timestamp that is sent.
    parameters["acl"] = tessel_MD5String(*prefix + std::to_string(timestamp) + uid_ + acl_ + appSecret());
    // The Cookie header is set on the client's shared request serializer, not on this call's
    // parameters.
    requestSerializer()->setValue("TESSEL_UID=" + uid_ + ";TESSEL_ACL=" + acl_, "Cookie");
  }
  return parameters;
}

std::string HttpTesselClient::tesselToken() const { return state_.lock()->tesselToken; }

std::uint64_t HttpTesselClient::tokenExpireTime() const { return state_.lock()->tokenExpireTime; }

// ---- answers ----

std::optional<platform::Value> HttpTesselClient::JSONDictWithData(const platform::Bytes& data,
                                                                  platform::OptionalError* error) {
  if (error) *error = std::nullopt;
  // Empty data gives no value and no error.
  if (data.empty()) return std::nullopt;
  auto decoded = platform::JSONSerialization::JSONObjectWithData(data, 0, error);
  if (!decoded) return std::nullopt;
  // A missing "code" counts as success. A nonzero code becomes an error in TesselErrorDomain
  // carrying that code and the "msg" text.
  if (const platform::Value* code = decoded->find("code"); code && code->intValue() != 0) {
    const platform::Value* msg = decoded->find("msg");
    if (error) {
      *error = platform::Error(TesselErrorDomain, code->intValue(),
                               platform::Value{{"msg", msg ? msg->stringValue() : std::string()}});
    }
    return std::nullopt;
  }
  return decoded;
}
