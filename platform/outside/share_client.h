// ShareClient: stand-ins for the share clients of the social applications
// (WeChat, Weibo, QQ) that the application registers at start-up, sends
// shares through and hears answers from by URL; and QQOAuth, the QQ
// client's sign-in object.
//
// No other application exists on this machine: a client records what is
// sent through it, and tests or a simulation say whether its application is
// installed and write the URLs by which it answers.
//
//   - `registerApp(appId, description)`: the application's registration
//     (QQ registers when its OAuth object is made). The client's own URL
//     scheme, on which answers come back, follows from the app id: the app
//     id itself for WeChat, "wb" + app id for Weibo, "tencent" + app id for
//     QQ (compared without regard to case). An empty app id registers
//     nothing and answers false.
//   - `setAppInstalled(true)` marks the other application installed and adds
//     its scheme ("weixin", "sinaweibo", "mqq") to the application's
//     installed schemes (`Application::registerURLScheme`), so that
//     `canOpenURL` sees it; `false` only clears the flag, since the
//     application keeps the schemes it learnt until its reset.
//   - `sendMessage(message)` records the message and answers a send code:
//     0 sent, 1 the application is not installed, 6 the client is not
//     registered (the QQ client's codes, which the share dispatch shows);
//     nothing is recorded unless it answers 0.
//   - `handleOpenURL(url, delegate)` answers whether the URL is this
//     client's: its scheme is the client's own scheme of the registration.
//     When it is, the delegate (when given) hears, before the call returns,
//     a request when the URL's host is "request" (the query's pairs as its
//     fields), else a response whose code is the integer value of the query
//     key "errCode" (WeChat), "statusCode" (Weibo) or "result" (QQ), -1 when
//     that key is missing or not an integer, with every pair of the query in
//     its fields. So "wx0123456789abcdef://response?errCode=0" is a WeChat
//     share that succeeded and "wb3456789012://response?statusCode=-1" a
//     Weibo share that failed.
//
// `QQOAuth(appId, delegate)` registers the QQ client with the app id and
// keeps its delegate weakly. `authorize(permissions)` records the
// permissions asked and answers whether the QQ application could be asked
// (installed and registered). A simulation ends a sign-in with
// `finishLogin(result, accessToken)`: signed in (`tencentDidLogin`, the
// token kept), cancelled or failed (`tencentDidNotLogin(cancelled)`), no
// network (`tencentDidNotNetWork`).
//
// Threads: main thread only. Ownership: the three clients live for the
// process (`weChat()`, `weibo()`, `qq()`); delegates passed to
// `handleOpenURL` are used during the call only. Failure: bad URLs answer
// false; nothing throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/image/image.h"
#include "platform/text/url.h"

namespace platform {

enum class ShareClientKind { WeChat = 0, Weibo = 1, QQ = 2 };

// What a share sends; each client reads the fields that its messages have.
struct ShareMessage {
  enum class Kind { Text = 0, Image = 1, WebPage = 2 };
  Kind kind = Kind::WebPage;
  std::string title;
  std::string description;
  std::string text;
  std::string url;
  ImagePtr thumbnail;  // a web page's preview
  Bytes imageData;     // an image's bytes (JPEG or PNG)
  int scene = 0;       // WeChat: 0 a chat, 1 the moments; QQ: 1 the zone
};

struct ShareClientRequest {
  ShareClientKind client;
  Dict fields;
};

struct ShareClientResponse {
  ShareClientKind client;
  int code = -1;  // 0: success
  Dict fields;
};

class ShareClientDelegate {
 public:
  virtual ~ShareClientDelegate() = default;
  virtual void didReceiveShareRequest(const ShareClientRequest& request) {}
  virtual void didReceiveShareResponse(const ShareClientResponse& response) {}
};

class ShareClient {
 public:
  static ShareClient& weChat();
  static ShareClient& weibo();
  static ShareClient& qq();
  ShareClient(const ShareClient&) = delete;
  ShareClient& operator=(const ShareClient&) = delete;

  ShareClientKind kind() const { return kind_; }
  bool registerApp(const std::string& appId, const std::string& description = {});
  bool isRegistered() const { return !appId_.empty(); }
  const std::string& appId() const { return appId_; }
  const std::string& appDescription() const { return description_; }
  // The scheme on which answers come back; empty until registered.
  std::string ownScheme() const;
  // The other application's scheme ("weixin", "sinaweibo", "mqq").
  const char* appScheme() const;

  bool isAppInstalled() const { return installed_; }
  void setAppInstalled(bool installed);

  int sendMessage(const ShareMessage& message);
  const std::vector<ShareMessage>& sentMessages() const { return sent_; }

  bool handleOpenURL(const URL& url, ShareClientDelegate* delegate);

  // Unregistered, not installed, nothing sent (tests).
  void reset();
  static void resetAll();

 private:
  explicit ShareClient(ShareClientKind kind) : kind_(kind) {}

  ShareClientKind kind_;
  std::string appId_;
  std::string description_;
  bool installed_ = false;
  std::vector<ShareMessage> sent_;
};

inline constexpr int kShareSendOK = 0;
inline constexpr int kShareSendAppNotInstalled = 1;
inline constexpr int kShareSendAppNotRegistered = 6;

class QQOAuthDelegate {
 public:
  virtual ~QQOAuthDelegate() = default;
  virtual void tencentDidLogin() {}
  virtual void tencentDidNotLogin(bool cancelled) {}
  virtual void tencentDidNotNetWork() {}
};

class QQOAuth {
 public:
  enum class LoginResult { SignedIn, Cancelled, Failed, NoNetwork };

  QQOAuth(const std::string& appId, std::weak_ptr<QQOAuthDelegate> delegate);

  const std::string& appId() const { return appId_; }
  std::shared_ptr<QQOAuthDelegate> delegate() const { return delegate_.lock(); }
  bool authorize(const std::vector<std::string>& permissions);
  const std::vector<std::vector<std::string>>& authorizations() const { return asked_; }
  void finishLogin(LoginResult result, const std::string& accessToken = {});
  const std::optional<std::string>& accessToken() const { return token_; }

 private:
  std::string appId_;
  std::weak_ptr<QQOAuthDelegate> delegate_;
  std::vector<std::vector<std::string>> asked_;
  std::optional<std::string> token_;
};

}  // namespace platform
