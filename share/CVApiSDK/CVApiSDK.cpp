/*
 * Builds and reads the key-value envelopes exchanged with the messaging application, and runs the
 * kit's static entry points. A registration kept for the process supplies the leading pairs of
 * outgoing requests and the scheme that incoming URLs must carry. On the way out, sendRequest
 * checks installation and type, parse joins the registration pairs with the request pairs, and
 * CVApiUtils turns them into the URL that is opened. On the way in, handleOpenURL filters by
 * scheme and path, reads the query, rebuilds a request or response through structure, and passes
 * it to the delegate. registerApp, openCVApp, sendRequest and handleOpenURL assert the main
 * thread.
 */
#include "share/CVApiSDK/CVApiSDK.h"

#include <charconv>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"

namespace {

constexpr platform::LogCategory kLog{"share"};

std::optional<CVApiSDK::Registration>& kept() {
  // Allocated once and never deleted, so no destructor runs for it at exit, whatever order other
  // statics are torn down in.
  static auto* registration = new std::optional<CVApiSDK::Registration>();  // lives for the process
  return *registration;
}

std::optional<std::string> readText(const platform::Dict& dictionary, const char* key) {
  auto found = dictionary.find(key);
  // A missing key and a non-text value both read as absent.
  if (found == dictionary.end() || !found->second.isText()) return std::nullopt;
  return found->second.text();
}

std::int32_t readInt(const platform::Dict& dictionary, const char* key) {
  auto text = readText(dictionary, key);
  // Absent or non-text values give 0; text that is present is converted by platform::intValue,
  // with no check here that it is a number.
  return text ? platform::intValue(*text) : 0;
}

// True only when the whole text is a decimal int32. "-2" passes, while "", "ok", "3x" (from_chars
// stops before the end), "+1" and values beyond the int32 range (an out-of-range error) fail.
bool isDecimalInteger(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  std::int32_t value = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  auto [stop, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && stop == end;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Envelopes.

void CVApiConnection::parse(CVApiParams& into) const {
  // Only set values are written; an unset userInfo or sdkVersion leaves no key.
  if (userInfo) into.put("userInfo", platform::Value(*userInfo));
  if (sdkVersion) into.put("sdkVersion", platform::Value(*sdkVersion));
}

CVApiParams CVApiConnection::parse() const {
  CVApiParams out;
  parse(out);
  return out;
}

void CVApiConnection::structure(const platform::Dict& dictionary) {
  userInfo = readText(dictionary, "userInfo");
  sdkVersion = readText(dictionary, "sdkVersion");
}

std::shared_ptr<CVApiBaseRequest> CVApiBaseRequest::request() {
  auto request = std::make_shared<CVApiBaseRequest>();
  // Fresh requests carry the kit version; handleOpenURL clears it again for incoming requests.
  request->sdkVersion = kCVApiVersion;
  return request;
}

void CVApiBaseRequest::parse(CVApiParams& into) const {
  CVApiConnection::parse(into);
  into.put("type", platform::Value(type));
}

void CVApiBaseRequest::structure(const platform::Dict& dictionary) {
  CVApiConnection::structure(dictionary);
  type = readInt(dictionary, "type");
}

std::shared_ptr<CVApiSendMessageRequest> CVApiSendMessageRequest::requestWithMessage(
    std::shared_ptr<CVApiMessage> message) {
  auto request = std::make_shared<CVApiSendMessageRequest>();
  request->sdkVersion = kCVApiVersion;
  request->message = std::move(message);
  request->type = kCVApiSendMessageType;
  return request;
}

void CVApiSendMessageRequest::parse(CVApiParams& into) const {
  CVApiBaseRequest::parse(into);
  if (!message) return;
  // The message's parse gives optional pairs; when it gives none, only the envelope pairs stay.
  if (auto pairs = message->parse()) into.putAll(*pairs);
}

std::shared_ptr<CVApiBaseResponse> CVApiBaseResponse::response() { return std::make_shared<CVApiBaseResponse>(); }

void CVApiBaseResponse::parse(CVApiParams& into) const {
  CVApiConnection::parse(into);
  into.put("errorCode", platform::Value(errorCode));
  if (errorDescription) into.put("errorDescription", platform::Value(*errorDescription));
  into.put("type", platform::Value(type));
}

void CVApiBaseResponse::structure(const platform::Dict& dictionary) {
  CVApiConnection::structure(dictionary);
  errorCode = readInt(dictionary, "errorCode");
  errorDescription = readText(dictionary, "errorDescription");
  type = readInt(dictionary, "type");
}

std::shared_ptr<CVApiSendMessageResponse> CVApiSendMessageResponse::response() {
  auto response = std::make_shared<CVApiSendMessageResponse>();
  // The type is preset, so a response made here matches what handleOpenURL builds for a type-0
  // answer.
  response->type = kCVApiSendMessageType;
  return response;
}

// The kit.

void CVApiSDK::registerApp(const std::string& appId, const std::string& appSecret, const std::string& description) {
  platform::assertOnMain();
  // Replaces any earlier registration whole.
  kept() = Registration{appId, appSecret, description};
}

std::optional<CVApiSDK::Registration> CVApiSDK::registration() { return kept(); }

bool CVApiSDK::isCVAppInstalled() {
  return platform::Application::shared().canOpenURL(*platform::URL::parse(kCVAppOpenURL));
}

bool CVApiSDK::openCVApp() {
  platform::assertOnMain();
  if (!isCVAppInstalled()) return false;
  platform::Application::shared().openURL(*platform::URL::parse(kCVAppOpenURL));
  return true;
}

CVApiParams CVApiSDK::parse(const CVApiBaseRequest& request) {
  CVApiParams out;
  // Registration pairs go in first so that they lead the query; without a registration they are
  // simply missing.
  if (const auto& r = kept()) {
    out.put("appId", platform::Value(r->appId));
    out.put("appSecret", platform::Value(r->appSecret));
    out.put("appDescription", platform::Value(r->appDescription));
  }
  // The call is virtual, so a send-message request appends its message pairs after the envelope
  // pairs.
  request.parse(out);
  return out;
}

bool CVApiSDK::sendRequest(const CVApiBaseRequest& request) {
  platform::assertOnMain();
  auto& application = platform::Application::shared();
  // Installation is checked before the type, so even an unsupported request opens the store page
  // when the messaging application is absent.
  if (!isCVAppInstalled()) {
    platform::logInfo(kLog, "the messaging application is not installed; opening its store page");
    application.openURL(*platform::URL::parse(kCVAppStorePageURL));
    return false;
  }
  if (request.type != kCVApiSendMessageType) return false;
  // urlAddParams gives nothing when a key cannot stand in a query.
  auto url = CVApiUtils::urlAddParams(*platform::URL::parse(kCVAppRequestURL), parse(request));
  if (!url) {
    platform::logInfo(kLog, "the request makes no URL");
    return false;
  }
  // The answer is whether the platform opened the URL, so a failed opening reports false.
  return application.openURL(*url);
}

bool CVApiSDK::handleOpenURL(const platform::URL& url, CVApiSDKDelegate* delegate) {
  platform::assertOnMain();
  const auto& r = kept();
  // The scheme must equal the registered id exactly, so a difference only in letter case is
  // rejected. With no registration, or with an empty id, no URL is handled.
  if (!r || r->appId.empty() || CVApiUtils::urlProtocol(url) != r->appId) return false;
  const std::string& text = url.absoluteString();
  // The request prefix is tried first, and the response prefix only when it fails. Both are
  // prefixes of the full text.
  const bool isRequest = startsWith(text, r->appId + "://api/request");
  const bool isResponse = !isRequest && startsWith(text, r->appId + "://api/response");
  if (!isRequest && !isResponse) return false;
  auto params = CVApiUtils::readableUrlParams(url);
  if (!params) {
    platform::logInfo(kLog, "an answer of the messaging application that cannot be read is ignored");
    return false;
  }
  if (isRequest) {
    auto request = CVApiBaseRequest::request();
    // Undoes the default version, so an incoming request reports only the sdkVersion its URL
    // carries.
    request->sdkVersion.reset();
    request->structure(*params);
    if (delegate) delegate->didReceiveCorvaneRequest(*request);
    return true;
  }
  // Without a whole-number errorCode the answer is dropped, because readInt would turn a missing
  // or unreadable code into 0, which means success.
  if (!isDecimalInteger(readText(*params, "errorCode"))) {
    platform::logInfo(kLog, "an answer of the messaging application without a readable code is ignored");
    return false;
  }
  std::shared_ptr<CVApiBaseResponse> response = CVApiBaseResponse::response();
  response->structure(*params);
  // The answer is read once as a base response to learn its type. A type-0 answer is rebuilt as a
  // send-message response, so the delegate can tell it apart by its dynamic type. Example:
  // "errorCode=3&type=1" stays a base response.
  if (response->type == kCVApiSendMessageType) {
    response = CVApiSendMessageResponse::response();
    response->structure(*params);
  }
  if (delegate) delegate->didReceiveCorvaneResponse(*response);
  return true;
}
