/*
 * Keeps the app registrations in one process-wide list and routes incoming URLs in the newest
 * registration's scheme to a delegate. `registerApp` appends to the list, while
 * `registeredAppKey`, `isCorvaneURL` and `handleOpenURL` read only its last entry. So no URL is
 * recognised before a registration with a non-empty key. `handleOpenURL` checks the scheme, turns
 * the query into fields and reports them as a request or a response, depending on the host.
 */
#include "share/CVApiSDK.h"

#include <charconv>

#include "platform/core/check.h"
#include "platform/text/string_ops.h"

namespace {

// The list is created on first use and never deleted, so no static destructor can run before a
// late caller at exit.
std::vector<CVApiSDK::Registration>& kept() {
  static auto* registrations = new std::vector<CVApiSDK::Registration>();  // lives for the process
  return *registrations;
}

}  // namespace

void CVApiSDK::registerApp(const std::string& appKey, const std::string& appSecret, const std::string& description) {
  platform::assertOnMain();
  kept().push_back({appKey, appSecret, description});
}

// Returns a copy, so callers cannot change the kept list through it.
std::vector<CVApiSDK::Registration> CVApiSDK::registrations() { return kept(); }

std::string CVApiSDK::registeredAppKey() { return kept().empty() ? std::string() : kept().back().appKey; }

bool CVApiSDK::isCorvaneURL(const platform::URL& url) {
  const std::string key = registeredAppKey();
  return !key.empty() && platform::lowercaseString(url.scheme()) == platform::lowercaseString(key);
}

bool CVApiSDK::handleOpenURL(const platform::URL& url, CVApiDelegate* delegate) {
  platform::assertOnMain();
  if (!isCorvaneURL(url)) return false;
  platform::Dict fields;
  if (url.query()) {
    if (auto parsed = platform::queryDictionary(*url.query())) fields = std::move(*parsed);
  }
  // A matching URL is claimed even without a delegate; its parsed fields are then dropped.
  if (!delegate) return true;
  if (url.host() && *url.host() == "request") {
    delegate->didReceiveCorvaneRequest(CVApiBaseReq{std::move(fields)});
    return true;
  }
  int code = -1;
  auto found = fields.find("errorCode");
  if (found != fields.end() && found->second.isText()) {
    const std::string& text = found->second.text();
    int parsed = 0;
    // Only a whole decimal text is taken. "0" gives 0, while "12x", "" or a value outside int
    // range leave -1.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec == std::errc() && !text.empty() && end == text.data() + text.size()) code = parsed;
  }
  delegate->didReceiveCorvaneResponse(CVApiBaseResponse{code, std::move(fields)});
  return true;
}
