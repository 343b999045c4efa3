#include "service/XRFramework/APIClient/XRAPIClient.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/foundation/json.h"
#include "service/Utils/DigestAdditions.h"

// --- XRAPIRequestItem ---

const XRAPIRequestItemClass& XRAPIRequestItem::itemClass() {
  static const XRAPIRequestItemClass cls = XRAPIRequestItemClass::of<XRAPIRequestItem>("XRAPIRequestItem");
  return cls;
}

std::string XRAPIRequestItem::identifier() const {
  std::string paramsText = "{}";
  if (params.isDict() && !params.dict().empty()) {
    if (auto t = platform::JSONSerialization::stringWithJSONObject(params)) paramsText = *t;
  }
  return md5HashString(method + path + paramsText);
}

bool XRAPIRequestItem::isCancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool XRAPIRequestItem::isFinished() const {
  auto op = operation();
  return op && op->isFinished();
}

platform::HTTPRequestOperation::Ptr XRAPIRequestItem::operation() const {
  std::lock_guard lock(mu_);
  return operation_;
}

void XRAPIRequestItem::deliver(const XRAPIResponsePtr& response, bool success, const platform::Value& object,
                               bool dropIfCancelled) {
  XRAPICompletion cb;
  {
    std::lock_guard lock(mu_);
    if (dropIfCancelled && cancelled_) return;
    cb = callback;
  }
  if (cb) cb(response, success, object);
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
  static std::recursive_mutex mu;
  return mu;
}

std::map<std::type_index, std::shared_ptr<XRAPIClient>>& XRAPIClient::sharedTable() {
  static auto* table = new std::map<std::type_index, std::shared_ptr<XRAPIClient>>();
  return *table;
}

std::shared_ptr<XRAPIClient> XRAPIClient::sharedClient() { return sharedClientOf<XRAPIClient>(); }

XRAPIClient::XRAPIClient()
    : credentialProvider_(std::make_shared<XRAPICredentialProvider>()), httpClient_(platform::HTTPClient::create("")) {
  auto serializer = std::make_shared<platform::JSONResponseSerializer>();
  serializer->setAcceptableContentTypes(
      std::set<std::string>{"application/json", "text/json", "text/javascript", "text/plain", "text/html"});
  httpClient_->setResponseSerializer(serializer);
}

XRAPIClient::~XRAPIClient() = default;

void XRAPIClient::didCreate() {
  std::lock_guard lock(mu_);
  if (credentialProvider_) credentialProvider_->apiClient = weak_from_this();
}

std::shared_ptr<XRAPICredentialProvider> XRAPIClient::credentialProvider() const {
  std::lock_guard lock(mu_);
  return credentialProvider_;
}

void XRAPIClient::setCredentialProvider(std::shared_ptr<XRAPICredentialProvider> provider) {
  if (provider) provider->apiClient = weak_from_this();
  std::lock_guard lock(mu_);
  credentialProvider_ = std::move(provider);
}

std::string XRAPIClient::basePath() const {
  std::lock_guard lock(mu_);
  return basePath_;
}

void XRAPIClient::setBasePath(std::string basePath) {
  std::lock_guard lock(mu_);
  basePath_ = std::move(basePath);
}

const XRAPIRequestItemClass* XRAPIClient::requestItemClass() const {
  std::lock_guard lock(mu_);
  return requestItemClass_;
}

void XRAPIClient::setRequestItemClass(const XRAPIRequestItemClass* cls) {
  std::lock_guard lock(mu_);
  requestItemClass_ = cls;
}

std::vector<XRAPIRequestItemPtr> XRAPIClient::pendingRequests() const {
  std::lock_guard lock(mu_);
  return pendingRequests_;
}

// --- sending ---

namespace {

std::string appendPathComponent(const std::string& base, const std::string& component) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  std::size_t start = component.find_first_not_of('/');
  if (start == std::string::npos) return b;
  return b + "/" + component.substr(start);
}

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
                                                          XRAPICompletion completion) {
  const XRAPIRequestItemClass* cls = userInfo.itemClass;
  std::string base;
  {
    std::lock_guard lock(mu_);
    if (!cls) cls = requestItemClass_;
    base = basePath_;
  }
  if (!cls) cls = &XRAPIRequestItem::itemClass();

  auto item = cls->create();
  item->method = method;
  item->path = base.empty() ? path : appendPathComponent(base, path);
  item->params = params.isDict() ? params : platform::Value();
  item->userInfo = userInfo;
  item->callback = std::move(completion);
  if (item->userInfo.typeClass && !item->userInfo.parser) item->userInfo.parser = XRAPIResponseJSON2ObjectParser::parser();
  item->requireCredential = item->userInfo.requireCredential;

  sendAPIRequest(item);
  return item;
}

XRAPIRequestItemPtr XRAPIClient::sendAPIPostRequestWithPath(const std::string& path, const platform::Value& params,
                                                            const XRAPIRequestOptions& userInfo,
                                                            XRAPICompletion completion) {
  return sendAPIRequestWithMethod("POST", path, params, userInfo, std::move(completion));
}

XRAPIRequestItemPtr XRAPIClient::sendAPIGetRequestWithPath(const std::string& path, const platform::Value& params,
                                                           const XRAPIRequestOptions& userInfo,
                                                           XRAPICompletion completion) {
  return sendAPIRequestWithMethod("GET", path, params, userInfo, std::move(completion));
}

void XRAPIClient::sendAPIRequest(const XRAPIRequestItemPtr& item) {
  if (!item) return;
  if (shouldHoldRequest(*item)) {
    {
      std::lock_guard lock(mu_);
      pendingRequests_.push_back(item);
    }
    bool expected = false;
    if (refreshingCredential_.compare_exchange_strong(expected, true)) {
      std::weak_ptr<XRAPIClient> weak = weak_from_this();
      refreshCredentialWithCompletion([weak](const XRAPIResponsePtr&, bool success, const platform::Value&) {
        std::fprintf(stderr, "Refresh Token success:%d\n", success ? 1 : 0);
        if (auto self = weak.lock()) self->refreshingCredential_ = false;
      });
    }
    return;
  }
  enqueueRequest(item);
}

void XRAPIClient::enqueueRequest(const XRAPIRequestItemPtr& item) {
  platform::OptionalError buildError;
  auto request = item->buildRequestWithCredentialProvider(credentialProvider(), &buildError);
  if (!request) {
    failWithoutSending(item, buildError ? *buildError
                                        : platform::Error(platform::kURLErrorDomain, platform::kURLErrorBadURL,
                                                          std::string("the request could not be built")));
    return;
  }

  // The transport's blocks run on the main queue (its default completion
  // queue): the answer is parsed and delivered there, in one step.
  std::weak_ptr<XRAPIClient> weak = weak_from_this();
  auto success = [weak, item](const platform::HTTPRequestOperation::Ptr& op, const platform::Value&) {
    auto self = weak.lock();
    if (!self) return;
    auto response = responseFromOperation(op, item, op->error());
    const platform::Value object = self->parseObjectFromResponse(*response, *item);
    item->deliver(response, self->checkAPIResponseIsSuccess(*response), object, true);
  };
  auto failure = [weak, item](const platform::HTTPRequestOperation::Ptr& op, const platform::Error& error) {
    if (!weak.lock()) return;
    auto response = responseFromOperation(op, item, error);
    item->deliver(response, false, platform::Value());
  };

  auto op = httpClient_->operationWithRequest(*request, std::move(success), std::move(failure));
  bool cancelled;
  {
    std::lock_guard lock(item->mu_);
    item->operation_ = op;
    cancelled = item->cancelled_;
    httpClient_->enqueue(op);
  }
  if (cancelled) op->cancel();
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

void XRAPIClient::refreshCredentialWithCompletion(XRAPICompletion) {}

void XRAPIClient::flushPendingRequests(bool resend) {
  std::vector<XRAPIRequestItemPtr> items;
  {
    std::lock_guard lock(mu_);
    items.swap(pendingRequests_);
  }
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

void XRAPIClient::clearPendingRequests() {
  std::lock_guard lock(mu_);
  pendingRequests_.clear();
}

void XRAPIClient::cancelRequestItem(const XRAPIRequestItemPtr& item) {
  if (!item) return;
  platform::HTTPRequestOperation::Ptr op;
  {
    std::lock_guard lock(item->mu_);
    item->cancelled_ = true;
    op = item->operation_;
  }
  if (op) op->cancel();
}

platform::Value XRAPIClient::parseObjectFromResponse(const XRAPIResponse& response, const XRAPIRequestItem& item) {
  if (const auto& parser = item.userInfo.parser) {
    if (!response.success) return {};
    return parser->parseObjectFromResponse(response, item.userInfo.typeClass);
  }
  return response.json();
}

bool XRAPIClient::checkAPIResponseIsSuccess(const XRAPIResponse& response) { return !response.error; }

platform::Value XRAPIClient::signedParametersForRequest(const XRAPIRequestItem& item) { return item.params; }

void XRAPIClient::setAllowInvalidCertificates(bool allow) {
  if (allow) std::fprintf(stderr, "XRAPIClient: invalid certificates are never accepted\n");
}

void XRAPIClient::enabledNetworkActivityIndicator(bool) {}
