// QKCookieHelper: mirrors the usage tracker's session id ("qksid"), a
// key-value map ("qkkey") and the signed-in user's id ("unb") into the
// application's shared cookie store, where web content the application
// loads finds them.
//
// Every cookie is written with path "/", a maximum age and an expiry of
// one year (31,536,000 s, on the platform clock) and the given URL as its
// origin, once for the host of that URL and once for each of the four
// cookie domains of the deployment (QKTrackerDeployment). "qksid" and "unb"
// go to the deployment's placeholder URL. When the module starts, every
// "qkkey" and "qksid" cookie (of any domain) is removed and "qksid" is
// written afresh with the session id.
//
// "qkkey" holds key=value pairs joined by "," (keys and values
// percent-escaped, tracking/Tracker/QKUtils.h); `updateQKCookie` merges the
// given pairs into those the URL's "qkkey" already holds (the new values
// win) and writes the result back.
//
// Threads: every call from any thread (the cookie store locks itself).
// Ownership: the helper keeps no state of its own.
// Failure: a call with an empty URL, name, domain or value writes nothing;
// an empty session id writes no "qksid".
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/http/cookie_storage.h"
#include "tracking/Tracker/QKModule.h"

class QKCookieHelper : public QKRuntimeModule {
 public:
  static constexpr double kCookieLife = 31536000;

  // Writes "qksid" for the placeholder URL; false when there is no session id.
  bool applyDefaultDomainsCookie();
  // Writes "qksid" with the current session id for `url` (nothing without one).
  void updateQKSIDToCookie(const std::string& url);
  void saveUNBToCookie(const std::string& userId);
  // "unb" becomes a single blank.
  void clearUNBFromCookie();
  // Merges the pairs into the URL's "qkkey"; nothing for no pairs.
  void updateQKCookie(const std::string& url, const platform::Dict& pairs);

  // The first cookie for the URL named "qkkey" (whatever `name` says).
  static std::optional<platform::HTTPCookie> oldCookie(const std::string& url, const std::string& name);
  // Every key and value percent-escaped.
  static platform::Dict urlEncodedDict(const platform::Dict& dict);

  // Writes the cookie for the URL's host and for each cookie domain.
  static void applayCookie(const std::string& url, const std::string& value, const std::string& name, double life);
  static void applayCookie(const std::string& domain, const std::string& value, const std::string& name,
                           const std::string& path, const std::string& originURL, double life);

 protected:
  void onStart() override;

 private:
  std::string sessionId() const;
};
