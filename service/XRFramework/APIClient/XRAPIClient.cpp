/*
 * Implements the JSON API client and its request items. A send builds an item from the client's
 * settings. The client then either holds the item while credentials are refreshed, or builds its
 * URL request and queues an operation on the HTTP client. The transport's answer or failure comes
 * back through the item's once-only callback. Settings, the provider and the held list share one
 * guarded `State`. Each item keeps its operation, cancel flag and callback in a guarded
 * `Transfer`, so cancel, enqueue and delivery may run on different threads. Transport completions
 * bind the client weakly.
 */
#include "service/XRFramework/APIClient/XRAPIClient.h"

#include <algorithm>
#include <sstream>

#include "platform/core/log.h"
#include "platform/core/url_error.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/json.h"
#include "platform/ui/network_activity_indicator_manager.h"
#include "service/Utils/DigestAdditions.h"

namespace {
constexpr platform::LogCategory kLog{"api"};
}  // namespace

// --- XRAPIRequestItem ---

const XRAPIRequestItemClass& XRAPIRequestItem::itemClass() {
  // Function-local static: it is built once on first use and lives for the whole process, which
  // the `itemClass` pointers held in options rely on.
  static const XRAPIRequestItemClass cls = XRAPIRequestItemClass::of<XRAPIRequestItem>("XRAPIRequestItem");
  return cls;
}

std::string XRAPIRequestItem::identifier() const {
  // Null, non-dict and empty-dict params all hash as "{}". For example, "GET" with "/a" and no
  // params hashes "GET/a{}".
  std::string paramsText = "{}";
  if (params.isDict() && !params.dict().empty()) {
    if (auto t = platform::JSONSerialization::stringWithJSONObject(params)) paramsText = *t;
  }
  return md5HashString(method + path + paramsText);
}

bool XRAPIRequestItem::isCancelled() const { return transfer_.lock()->cancelled; }

bool XRAPIRequestItem::isFinished() const {
  auto op = operation();
  return op && op->isFinished();
}

platform::HTTPRequestOperation::Ptr XRAPIRequestItem::operation() const { return transfer_.lock()->operation; }

void XRAPIRequestItem::setCallback(XRAPIOnceCompletion callback) { transfer_.lock()->callback = std::move(callback); }

void XRAPIRequestItem::deliver(const XRAPIResponsePtr& response, bool success, const platform::Value& object,
                               bool dropIfCancelled) {
  // The callback is taken out under the lock and called after the lock is released. A callback
  // that sends, cancels or sets this item's callback again therefore does not re-enter the
  // transfer lock. A dropped answer leaves the callback in place.
  XRAPIOnceCompletion cb = transfer_.with([&](Transfer& t) {
    return dropIfCancelled && t.cancelled ? XRAPIOnceCompletion() : std::move(t.callback);
  });
  if (cb) std::move(cb)(response, success, object);
}

std::string XRAPIRequestItem::description() const {
  std::ostringstream out;
  auto paramsText = platform::JSONSerialization::stringWithJSONObject(params);
  out << "<" << className() << ":" << static_cast<const void*>(this) << "> path:" << path << " method:" << method
      << " params:" << (paramsText ? *paramsText : std::string("(null)"));
  return out.str();
}

std::optional<platform::URLRequest> XRAPIRequestItem::buildRequestWithCredentialProvider(
    const std::shared_ptr<XRAPICredentialProvider>&, platform::OptionalError* error) {
  static const platform::HTTPRequestSerializer serializer;
  return serializer.requestWithMethod(method, path, params, error);
}

// --- XRAPIClient: shared instances ---

std::recursive_mutex& XRAPIClient::sharedTableMutex() {
  // Recursive because `create<T>()` runs under this lock. A constructor or `didCreate` that asks
  // for another shared client then locks it again on the same thread.
  static std::recursive_mutex mu;
  return mu;
}

std::map<std::type_index, std::shared_ptr<XRAPIClient>>& XRAPIClient::sharedTable() {
  // Allocated and never freed, so the table still exists for callers that run during static
  // destruction.
  static auto* table = new std::map<std::type_index, std::shared_ptr<XRAPIClient>>();
  return *table;
}

std::shared_ptr<XRAPIClient> XRAPIClient::sharedClient() { return sharedClientOf<XRAPIClient>(); }

// The transport gets an empty base string, so each item's path is the full URL text. The listed
// content types are the only ones its serializer accepts.
XRAPIClient::XRAPIClient() : httpClient_(platform::HTTPClient::create("")) {
  auto serializer = std::make_shared<platform::JSONResponseSerializer>();
  serializer->setAcceptableContentTypes(
      std::set<std::string>{"application/json", "text/json", "text/javascript", "text/plain", "text/html"});
  httpClient_->setResponseSerializer(serializer);
}

XRAPIClient::~XRAPIClient() = default;

// Called by `create<T>()` once a shared pointer owns the client; in the constructor
// `weak_from_this` would still be empty.
void XRAPIClient::didCreate() {
  if (auto provider = credentialProvider()) provider->apiClient = weak_from_this();
}

std::shared_ptr<XRAPICredentialProvider> XRAPIClient::credentialProvider() const {
  return state_.lock()->credentialProvider;
}

void XRAPIClient::setCredentialProvider(std::shared_ptr<XRAPICredentialProvider> provider) {
  if (provider) provider->apiClient = weak_from_this();
  state_.lock()->credentialProvider = std::move(provider);
}

std::string XRAPIClient::basePath() const { return state_.lock()->basePath; }

void XRAPIClient::setBasePath(std::string basePath) { state_.lock()->basePath = std::move(basePath); }

const XRAPIRequestItemClass* XRAPIClient::requestItemClass() const { return state_.lock()->requestItemClass; }

void XRAPIClient::setRequestItemClass(const XRAPIRequestItemClass* cls) { state_.lock()->requestItemClass = cls; }

std::vector<XRAPIRequestItemPtr> XRAPIClient::pendingRequests() const { return state_.lock()->pendingRequests; }

// --- sending ---

namespace {

// Joins with exactly one slash: "api/" and "/v1/x" give "api/v1/x". A component made only of
// slashes returns the trimmed base.
std::string appendPathComponent(const std::string& base, const std::string& component) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  std::size_t start = component.find_first_not_of('/');
  if (start == std::string::npos) return b;
  return b + "/" + component.substr(start);
}

// Success means only that no error was given, and the parsed JSON is kept only then. Status,
// headers, raw data and text are copied in both cases, when the operation has them.
XRAPIResponsePtr responseFromOperation(const platform::HTTPRequestOperation::Ptr& op, const XRAPIRequestItemPtr& item,
                                       platform::OptionalError error) {
  auto response = std::make_shared<XRAPIResponse>();
  response->requestItem = item;
  response->success = !error;
  // The transport parsed the body of a successful answer: keep its value.
  if (response->success) response->setJSON(op->responseObject());
  if (auto head = op->response()) {
    response->statusCode = head->statusCode;
    response->headers = head->headers;
  }
  response->data = op->responseData();
  response->string = op->responseString();
  response->error = std::move(error);
  return response;
}

}  // namespace

XRAPIRequestItemPtr XRAPIClient::sendAPIRequestWithMethod(const std::string& method, const std::string& path,
                                                          const platform::Value& params,
                                                          const XRAPIRequestOptions& userInfo,
                                                          XRAPIOnceCompletion completion) {
  const XRAPIRequestItemClass* cls = userInfo.itemClass;
  std::string base;
  // Default class and base path are read in one locked step, so they come from the same settings.
  // A class named in the options takes precedence.
  state_.with([&](const State& st) {
    if (!cls) cls = st.requestItemClass;
    base = st.basePath;
  });
  if (!cls) cls = &XRAPIRequestItem::itemClass();

  auto item = cls->create();
  item->method = method;
  item->path = base.empty() ? path : appendPathComponent(base, path);
  // Params that are not a dict become null, so the identifier and the serializer see no params.
  item->params = params.isDict() ? params : platform::Value();
  item->userInfo = userInfo;
  item->setCallback(std::move(completion));
  // Naming only a type class picks the JSON-to-object parser; a parser given explicitly is kept.
  if (item->userInfo.typeClass && !item->userInfo.parser) item->userInfo.parser = XRAPIResponseJSON2ObjectParser::parser();
  item->requireCredential = item->userInfo.requireCredential;

  sendAPIRequest(item);
  return item;
}

XRAPIRequestItemPtr XRAPIClient::sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                            const XRAPIRequestOptions& userInfo,
                                                            XRAPIOnceCompletion completion) {
  return sendAPIRequestWithMethod("POST", path, params, userInfo, std::move(completion));
}

XRAPIRequestItemPtr XRAPIClient::sendAPIGetRequestWithPath(const std::string& path, const platform::Value& params,
                                                           const XRAPIRequestOptions& userInfo,
                                                           XRAPIOnceCompletion completion) {
  return sendAPIRequestWithMethod("GET", path, params, userInfo, std::move(completion));
}

void XRAPIClient::sendAPIRequest(const XRAPIRequestItemPtr& item) {
  if (!item) return;
  // Only the first held request starts a refresh: the compare-exchange turns the flag from false
  // to true once. Later held requests just join the list until `didRefreshCredential` clears the
  // flag.
  if (shouldHoldRequest(*item)) {
    state_.lock()->pendingRequests.push_back(item);
    bool expected = false;
    if (refreshingCredential_.compare_exchange_strong(expected, true))
      refreshCredentialWithCompletion(platform::bindWeak(weak_from_this(), &XRAPIClient::didRefreshCredential));
    return;
  }
  enqueueRequest(item);
}

void XRAPIClient::enqueueRequest(const XRAPIRequestItemPtr& item) {
  platform::OptionalError buildError;
  auto request = item->buildRequestWithCredentialProvider(credentialProvider(), &buildError);
  if (!request) {
    // Build failures are answered later on the callback queue, so the completion never runs inside
    // the send call. When the builder gives no error, a bad-URL error is used.
    failWithoutSending(item, buildError ? *buildError
                                        : platform::urlError(platform::kURLErrorBadURL, "the request could not be built"));
    return;
  }
  if (item->userInfo.maximumResponseLength > 0) request->maximumResponseLength = item->userInfo.maximumResponseLength;

  // The transport's blocks run on the main queue (its default completion
  // queue): the answer is parsed and delivered there, in one step.
  auto op = httpClient_->operationWithRequest(*request,
                                              platform::bindWeak(weak_from_this(), &XRAPIClient::didAnswer, item),
                                              platform::bindWeak(weak_from_this(), &XRAPIClient::didFail, item));
  // Enqueued under the item's lock, so that a cancel sees the operation only
  // once it is queued.
  const bool cancelled = item->transfer_.with([&](XRAPIRequestItem::Transfer& t) {
    t.operation = op;
    httpClient_->enqueue(op);
    return t.cancelled;
  });
  // Storing the operation, enqueueing it and reading the flag share one lock. Either a cancel came
  // first and is applied here, or it comes later and finds the operation to cancel.
  if (cancelled) op->cancel();
}

void XRAPIClient::didAnswer(const XRAPIRequestItemPtr& item, const platform::HTTPRequestOperation::Ptr& op,
                            const platform::Value&) {
  // The response object is read from `op` by `responseFromOperation`, not from the third argument.
  // A cancelled item drops this answer.
  platform::assertOnMain();
  auto response = responseFromOperation(op, item, op->error());
  const platform::Value object = parseObjectFromResponse(*response, *item);
  item->deliver(response, checkAPIResponseIsSuccess(*response), object, true);
}

void XRAPIClient::didFail(const XRAPIRequestItemPtr& item, const platform::HTTPRequestOperation::Ptr& op,
                          const platform::Error& error) {
  platform::assertOnMain();
  // Failures are delivered even to cancelled items. This is how a transfer stopped by
  // `cancelRequestItem` gets its cancellation error.
  item->deliver(responseFromOperation(op, item, error), false, platform::Value());
}

void XRAPIClient::didRefreshCredential(const XRAPIResponsePtr&, bool success, const platform::Value&) {
  platform::logInfo(kLog, std::string("Refresh Token success:") + (success ? "1" : "0"));
  // Clearing the flag lets the next held request start a new refresh; held items are not flushed
  // here.
  refreshingCredential_ = false;
}

void XRAPIClient::failWithoutSending(const XRAPIRequestItemPtr& item, const platform::Error& error) {
  auto response = std::make_shared<XRAPIResponse>();
  response->requestItem = item;
  response->error = error;
  callbackDispatchQueue().async([item, response] { item->deliver(response, false, platform::Value()); });
}

bool XRAPIClient::shouldHoldRequest(const XRAPIRequestItem& item) {
  if (!item.requireCredential) return false;
  auto provider = credentialProvider();
  return provider && !provider->isCredentialValidForRequest(item);
}

void XRAPIClient::refreshCredentialWithCompletion(XRAPIOnceCompletion) {}

void XRAPIClient::flushPendingRequests(bool resend) {
  std::vector<XRAPIRequestItemPtr> items;
  // The list is swapped out under the lock and handled afterwards. Items held again on resend land
  // in a fresh list, and callbacks run without the lock.
  state_.lock()->pendingRequests.swap(items);
  for (const auto& item : items) {
    if (resend) {
      sendAPIRequest(item);
      continue;
    }
    auto response = std::make_shared<XRAPIResponse>();
    response->requestItem = item;
    response->error = platform::Error(platform::kURLErrorDomain, platform::kURLErrorUserAuthenticationRequired);
    item->deliver(response, false, platform::Value());
  }
}

void XRAPIClient::clearPendingRequests() { state_.lock()->pendingRequests.clear(); }

void XRAPIClient::cancelRequestItem(const XRAPIRequestItemPtr& item) {
  if (!item) return;
  // Flag and operation are read together under the item lock, matching `enqueueRequest`. The
  // operation is cancelled outside the lock.
  auto op = item->transfer_.with([](XRAPIRequestItem::Transfer& t) {
    t.cancelled = true;
    return t.operation;
  });
  if (op) op->cancel();
}

platform::Value XRAPIClient::parseObjectFromResponse(const XRAPIResponse& response, const XRAPIRequestItem& item) {
  if (const auto& parser = item.userInfo.parser) {
    // With a parser, a failed answer gives null instead of being parsed; without a parser, the
    // stored JSON is returned as it stands.
    if (!response.success) return {};
    return parser->parseObjectFromResponse(response, item.userInfo.typeClass);
  }
  return response.json();
}

bool XRAPIClient::checkAPIResponseIsSuccess(const XRAPIResponse& response) { return !response.error; }

platform::Value XRAPIClient::signedParametersForRequest(const XRAPIRequestItem& item) { return item.params; }

void XRAPIClient::setAllowInvalidCertificates(bool allow) {
  // The transport's setting is not changed either way; only a request to allow is logged.
  if (allow) platform::logWarning(kLog, "invalid certificates are never accepted");
}

void XRAPIClient::enabledNetworkActivityIndicator(bool enabled) {
  // The indicator's manager lives on the main thread.
  auto apply = [enabled] { platform::NetworkActivityIndicatorManager::shared().setEnabled(enabled); };
  if (platform::DispatchQueue::main().isCurrent()) {
    apply();
  } else {
    platform::DispatchQueue::main().async(apply);
  }
}
