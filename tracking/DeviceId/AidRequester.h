// AidRequester: one exchange with the device-id service, which hands out the
// aid of an app name and device id, and the scan of its answer.
//
// The request: POST "<aid server>/<app name>/get_aid/?auth[token]=<token>
// &type=qkdid&id=<device id>&aid=<old aid>" with the body "type=focus-c", the
// platform's default cache policy, a time limit of 5 seconds (synchronous)
// or 30 (asynchronous). The aid server's base address is the deployment
// setting "aid_server" ("http://host[:port]", a final "/" optional). Each
// value is percent-escaped (the app name as a path segment, the others as
// query values), so a device id holding "+" or "/" and an aid holding "&" or
// "=" arrive as they are. Neither the token nor the URL that carries it is
// logged.
//
// The answer is scanned as text, not parsed (`aidFromJson`): with every
// double quote removed, the part before "data:{" (else all of it) gives the
// error flag (after "isError:") and the status (after "status:"), each up to
// the next ","; a flag "true" gives "" for the statuses 404 and 401 and the
// old aid otherwise; a flag "false" with a data part (after "data:{") whose
// part from "action" on holds "new" or "changed" gives the text after "aid:"
// in the data part's first field (up to its first ","), unless that is empty.
// Every other answer, and every field that does not fit this layout (a value
// with no "," after it, a first field that is not "aid:", no "action"),
// gives the old aid.
//
// `postRest` sends and waits; the aid of the answer (the old aid when none
// came) is stored with the current time (AidStorage.h) and answered.
// `postRestAsync` reports to its delegate (AidManager.h, codes 1000 to 1003):
// 1000 with the old aid once the connection started, or 1003 when none could
// be made; the answer's pieces are gathered until the connection finishes,
// then scanned once, stored and reported as 1001; a failure reports 1002 with
// the old aid and stores nothing.
//
// Threads: `postRest` blocks its caller (not the network thread) for up to 5
// seconds; the asynchronous calls come on the queue of the thread that
// started the connection (platform/http/url_connection.h).
// Ownership: a started exchange keeps its requester until it ends; the
// requester holds its delegate weakly, so an answer for a delegate that is
// gone is dropped.
// Failure: reported as above; bad answers keep the old aid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/url_connection.h"


inline constexpr std::int64_t kAidEventStarted = 1000;
inline constexpr std::int64_t kAidEventAvailable = 1001;
inline constexpr std::int64_t kAidEventFailed = 1002;
inline constexpr std::int64_t kAidEventNoConnection = 1003;

// Hears the events of an asynchronous aid request.
class AidProtocolDelegate {
 public:
  virtual ~AidProtocolDelegate() = default;
  virtual void onAidEventChanged(std::int64_t eventCode, const std::string& aid) = 0;
};

class AidRequester : public platform::URLConnectionDelegate, public std::enable_shared_from_this<AidRequester> {
 public:
  // The request URL; "" when the aid server is not set.
  static std::string postUrl(const std::string& appName, const std::string& token, const std::string& qkdid,
                             const std::string& oldAid);
  std::string postRest(const std::string& appName, const std::string& token, const std::string& qkdid,
                       const std::string& oldAid);
  void postRestAsync(const std::string& appName, const std::string& token, const std::string& qkdid,
                     const std::string& oldAid, std::weak_ptr<AidProtocolDelegate> delegate);

  static std::string aidFromJson(const std::string& answer, const std::string& oldAid);
  // True when both are present and `text` contains `part`.
  static bool isContainStr(const std::string& text, const std::string& part);

  void didReceiveData(platform::URLConnection& connection, const platform::Bytes& data) override;
  void didFailWithError(platform::URLConnection& connection, const platform::Error& error) override;
  void didFinishLoading(platform::URLConnection& connection) override;

 private:
  void report(std::int64_t code, const std::string& aid) const;

  std::weak_ptr<AidProtocolDelegate> mAidDelegate_;
  std::string mOldAid_;
  std::string mAppName_;
  std::string answer_;  // the pieces of the answer so far
};
