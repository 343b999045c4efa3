// CVApiSDK: the messaging share kit. It hands a message to the messaging
// application on the same device by opening a URL of that application's
// scheme ("corvanesso://api/request?..."), images passing through the
// general pasteboard (CVApiMessage.h), and hears its answer as a URL of the
// application's own registered scheme ("<app id>://api/response?...").
//
// Registration (`registerApp`): the app id (also the scheme of the answers),
// the app secret and a description, kept for the run; a new registration
// replaces the old one. Before one, no URL is handled and requests carry no
// registration keys.
//
// Sending (`sendRequest`):
//   - the messaging application not installed (`isCVAppInstalled`: the
//     platform can open "corvanesso://"): its store page is opened and the
//     answer is false; nothing else happens (the pasteboard is left alone);
//   - a request of a type other than 0: false, nothing opened;
//   - otherwise the request's pairs (`parse`): "appId", "appSecret",
//     "appDescription", then "userInfo", "sdkVersion", "type" and the
//     message's pairs, in that order; unset values absent, empty texts
//     skipped, numbers in decimal (CVApiUtils.h). The URL
//     "corvanesso://api/request?<pairs>" is opened and the answer is whether
//     it opened. The URL carries the app secret, as the messaging
//     application's protocol wants: it is never logged.
// `sendResponse` always answers false (the kit sends no responses).
//
// Handling a URL (`handleOpenURL(url, delegate)`): the URL's text before
// "://" must be the registered app id (as written), and the text must begin
// with "<app id>://api/request" or "<app id>://api/response"; anything else
// answers false and tells nobody. A query that cannot be read (a piece whose
// escapes do not decode) is not handled either. A request is made from the
// query (`CVApiBaseRequest::structure`, the envelope fields only) and goes
// to `didReceiveCorvaneRequest`; a response needs an "errorCode" that is a
// decimal integer (an answer without a readable code is not handled, so it
// can never pass for a success), is made from the query, as a
// `CVApiSendMessageResponse` when its type is 0, and goes to
// `didReceiveCorvaneResponse`. Handled URLs answer true; the delegate may be
// null.
//
// Envelopes: each writes its pairs (`parse`) and fills itself from a
// dictionary of texts (`structure`: texts as they are, integers by the
// platform's integer value of their text, 0 when missing).
//
// Threads: main thread only (checked). Ownership: the registration lives
// for the run; requests and responses are plain values; the delegate is
// used during the call only. Failure: as above, by answers; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/text/url.h"
#include "share/CVApiSDK/CVApiMessage.h"
#include "share/CVApiSDK/CVApiUtils.h"

inline constexpr const char* kCVApiVersion = "2.0";
inline constexpr const char* kCVAppScheme = "corvanesso";
inline constexpr const char* kCVAppOpenURL = "corvanesso://";
inline constexpr const char* kCVAppRequestURL = "corvanesso://api/request";
// The messaging application's page in the application store.
inline constexpr const char* kCVAppStorePageURL = "https://apps.corvane.com/messenger/download";

inline constexpr std::int32_t kCVApiSendMessageType = 0;

class CVApiConnection {
 public:
  virtual ~CVApiConnection() = default;
  std::optional<std::string> userInfo;
  std::optional<std::string> sdkVersion;

  virtual void parse(CVApiParams& into) const;
  CVApiParams parse() const;
  virtual void structure(const platform::Dict& dictionary);
};

class CVApiBaseRequest : public CVApiConnection {
 public:
  static std::shared_ptr<CVApiBaseRequest> request();
  std::int32_t type = 0;

  using CVApiConnection::parse;
  void parse(CVApiParams& into) const override;
  void structure(const platform::Dict& dictionary) override;
};

class CVApiSendMessageRequest : public CVApiBaseRequest {
 public:
  static std::shared_ptr<CVApiSendMessageRequest> requestWithMessage(std::shared_ptr<CVApiMessage> message);
  std::shared_ptr<CVApiMessage> message;

  using CVApiConnection::parse;
  // The envelope's pairs, then the message's (none when it writes none).
  void parse(CVApiParams& into) const override;
  // Reads the envelope only, not the message.
};

class CVApiBaseResponse : public CVApiConnection {
 public:
  static std::shared_ptr<CVApiBaseResponse> response();
  std::int32_t errorCode = 0;  // 0: success
  std::optional<std::string> errorDescription;
  std::int32_t type = 0;

  using CVApiConnection::parse;
  void parse(CVApiParams& into) const override;
  void structure(const platform::Dict& dictionary) override;
};

class CVApiSendMessageResponse : public CVApiBaseResponse {
 public:
  static std::shared_ptr<CVApiSendMessageResponse> response();
};

class CVApiSDKDelegate {
 public:
  virtual ~CVApiSDKDelegate() = default;
  virtual void didReceiveCorvaneRequest(const CVApiBaseRequest& request) = 0;
  virtual void didReceiveCorvaneResponse(const CVApiBaseResponse& response) = 0;
};

class CVApiSDK {
 public:
  struct Registration {
    std::string appId;
    std::string appSecret;
    std::string appDescription;
    friend bool operator==(const Registration&, const Registration&) = default;
  };

  CVApiSDK() = delete;

  static void registerApp(const std::string& appId, const std::string& appSecret, const std::string& description);
  // The registration in use; nothing before the first.
  static std::optional<Registration> registration();

  static std::string getApiVersion() { return kCVApiVersion; }
  static bool isCVAppInstalled();
  static bool openCVApp();
  static void enableDebugMode(bool) {}

  static bool sendRequest(const CVApiBaseRequest& request);
  static bool sendResponse(const CVApiBaseResponse&) { return false; }
  static bool handleOpenURL(const platform::URL& url, CVApiSDKDelegate* delegate);
  // The request's pairs with the registration's first.
  static CVApiParams parse(const CVApiBaseRequest& request);
};
