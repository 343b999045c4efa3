/*
 * Keeps one client per kind for the whole process, each holding its registration, an installed
 * flag and a record of sent messages, and hands incoming URLs back to a delegate. A static table
 * indexed by the kind supplies each client's scheme prefix, the other application's scheme and the
 * query key that holds the result code. A client accepts neither sends nor URLs until it is
 * registered, and sends also need setAppInstalled(true). QQOAuth registers the QQ client when it
 * is made and later checks that same client's state.
 */
#include "platform/outside/share_client.h"

#include <charconv>

#include "platform/core/check.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"

namespace platform {

namespace {

// Constants for each kind; the rows in facts() must stay in the enum's order.
struct KindFacts {
  const char* ownSchemePrefix;  // before the app id
  const char* appScheme;
  const char* codeKey;
};

const KindFacts& facts(ShareClientKind kind) {
  static const KindFacts table[] = {
      {"", "weixin", "errCode"},
      {"wb", "sinaweibo", "statusCode"},
      {"tencent", "mqq", "result"},
  };
  // Indexed by the enum's value (WeChat 0, Weibo 1, QQ 2), so the kind must be one of those three.
  return table[static_cast<int>(kind)];
}

// Accepts only a text value that is wholly a base-10 int: "0" gives 0 and "-1" gives -1, while "",
// "12a" or a number beyond int's range give none.
std::optional<int> strictInt(const Value* value) {
  if (!value || !value->isText()) return std::nullopt;
  const std::string& s = value->text();
  int out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return out;
}

}  // namespace

ShareClient& ShareClient::weChat() {
  static ShareClient client(ShareClientKind::WeChat);
  return client;
}

ShareClient& ShareClient::weibo() {
  static ShareClient client(ShareClientKind::Weibo);
  return client;
}

ShareClient& ShareClient::qq() {
  static ShareClient client(ShareClientKind::QQ);
  return client;
}

bool ShareClient::registerApp(const std::string& appId, const std::string& description) {
  assertOnMain();
  if (appId.empty()) return false;
  appId_ = appId;
  description_ = description;
  return true;
}

std::string ShareClient::ownScheme() const {
  // A Weibo app id "3456789012" gives "wb3456789012"; WeChat's empty prefix makes the scheme the
  // app id itself.
  return appId_.empty() ? std::string() : facts(kind_).ownSchemePrefix + appId_;
}

const char* ShareClient::appScheme() const { return facts(kind_).appScheme; }

void ShareClient::setAppInstalled(bool installed) {
  assertOnMain();
  installed_ = installed;
  // Only installing adds the scheme; clearing the flag leaves the scheme with the application.
  if (installed) Application::shared().registerURLScheme(appScheme());
}

int ShareClient::sendMessage(const ShareMessage& message) {
  assertOnMain();
  if (!installed_) return kShareSendAppNotInstalled;
  if (!isRegistered()) return kShareSendAppNotRegistered;
  // Recorded only after both checks pass, so a failed send leaves sentMessages unchanged.
  sent_.push_back(message);
  return kShareSendOK;
}

bool ShareClient::handleOpenURL(const URL& url, ShareClientDelegate* delegate) {
  assertOnMain();
  // Both sides are lowercased, so an uppercased scheme still matches; an unregistered client
  // claims no URL.
  if (!isRegistered() || lowercaseString(url.scheme()) != lowercaseString(ownScheme())) return false;
  Dict fields;
  if (url.query()) {
    // A query that does not parse leaves the fields empty instead of rejecting the URL.
    if (auto parsed = queryDictionary(*url.query())) fields = std::move(*parsed);
  }
  // Without a delegate the URL is still claimed, just not reported.
  if (!delegate) return true;
  if (url.host() && *url.host() == "request") {
    delegate->didReceiveShareRequest(ShareClientRequest{kind_, std::move(fields)});
    return true;
  }
  auto found = fields.find(std::string(facts(kind_).codeKey));
  // A missing or non-integer code gives -1, the same value as the response's default.
  const int code = strictInt(found == fields.end() ? nullptr : &found->second).value_or(-1);
  delegate->didReceiveShareResponse(ShareClientResponse{kind_, code, std::move(fields)});
  return true;
}

void ShareClient::reset() {
  appId_.clear();
  description_.clear();
  installed_ = false;
  sent_.clear();
}

void ShareClient::resetAll() {
  weChat().reset();
  weibo().reset();
  qq().reset();
}

QQOAuth::QQOAuth(const std::string& appId, std::weak_ptr<QQOAuthDelegate> delegate)
    : appId_(appId), delegate_(std::move(delegate)) {
  // Registration happens here, so a later registerApp with another id on the QQ client makes
  // authorize fail for this object.
  ShareClient::qq().registerApp(appId);
}

bool QQOAuth::authorize(const std::vector<std::string>& permissions) {
  assertOnMain();
  const ShareClient& client = ShareClient::qq();
  if (!client.isAppInstalled() || client.appId() != appId_) return false;
  // Permissions are recorded only when the request could be made.
  asked_.push_back(permissions);
  return true;
}

void QQOAuth::finishLogin(LoginResult result, const std::string& accessToken) {
  assertOnMain();
  auto d = delegate();
  // The token is stored even when the delegate is gone; other results leave any earlier token in
  // place.
  if (result == LoginResult::SignedIn) token_ = accessToken;
  if (!d) return;
  switch (result) {
    case LoginResult::SignedIn: d->tencentDidLogin(); break;
    case LoginResult::Cancelled: d->tencentDidNotLogin(true); break;
    case LoginResult::Failed: d->tencentDidNotLogin(false); break;
    case LoginResult::NoNetwork: d->tencentDidNotNetWork(); break;
  }
}

}  // namespace platform
