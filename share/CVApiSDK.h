// CVApiSDK: the messaging share kit, as far as the application's start-up
// uses it until the sharing subsystem is built: `registerApp` remembers the
// app key, the app secret and the description for later requests to the
// messaging application (the app key is also the scheme of the kit's
// answers). This stand-in records every registration; the last one is the
// kit's.
//
// Answers come back as URLs in the kit's scheme (the registered app key,
// compared without regard to case): `isCorvaneURL` tells whether a URL is
// one; `handleOpenURL(url, delegate)` answers the same and, for one of its
// URLs, tells the delegate before it returns: a request
// (`didReceiveCorvaneRequest`) when the host is "request", else a response
// (`didReceiveCorvaneResponse`) whose `errorCode` is the integer value of
// the query key "errorCode" (-1 when missing or not an integer); the
// query's pairs are the object's fields. So "<app key>://response?errorCode=0"
// is a share that succeeded.
//
// Threads: main thread only. Ownership: the registrations live for the
// process; the delegate is used during the call only. Failure: none; an
// empty key is recorded as it came, and takes no URL.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/text/url.h"

struct CVApiBaseReq {
  platform::Dict fields;
};

struct CVApiBaseResponse {
  int errorCode = -1;  // 0: success
  platform::Dict fields;
};

class CVApiDelegate {
 public:
  virtual ~CVApiDelegate() = default;
  virtual void didReceiveCorvaneRequest(const CVApiBaseReq& request) {}
  virtual void didReceiveCorvaneResponse(const CVApiBaseResponse& response) {}
};

class CVApiSDK {
 public:
  struct Registration {
    std::string appKey;
    std::string appSecret;
    std::string description;
    friend bool operator==(const Registration&, const Registration&) = default;
  };

  CVApiSDK() = delete;

  static void registerApp(const std::string& appKey, const std::string& appSecret, const std::string& description);
  // Every registration of the run, oldest first.
  static std::vector<Registration> registrations();
  // The app key in use (the last registration's), or "".
  static std::string registeredAppKey();

  // Whether the URL is in the kit's scheme (never without a key).
  static bool isCorvaneURL(const platform::URL& url);
  static bool handleOpenURL(const platform::URL& url, CVApiDelegate* delegate);
};
