// AidManager: the aid of an app name, from the store while it is fresh, else
// from the device-id service (AidRequester.h).
//
// A stored aid is up to date while (now - stored time) / 86400 is below the
// allowed age in days; the library always allows 1 day. An empty aid is
// never up to date.
// - `value` (synchronous): "" when the app name, the token or the device id
//   is empty; the stored aid when it is up to date; else the answer of
//   `AidRequester::postRest` with the stored aid as the old aid.
// - `requestAid` (asynchronous): nothing at all when one of the three is
//   empty or there is no delegate; 1001 with the stored aid at once (on the
//   caller's thread) when it is up to date; else
//   `AidRequester::postRestAsync`, which reports 1000 to 1003.
// The app name and the device id are logged, never the token.
//
// Threads: any; see AidRequester.h for where the reports come.
// Ownership: one shared manager for the process (`instance`); it keeps no
// state of its own.
// Failure: see AidRequester.h.
#pragma once

#include <memory>
#include <string>

#include "tracking/DeviceId/AidRequester.h"

class AidManager {
 public:
  static AidManager& instance();

  static bool isUpToDate(double storedTime, double allowedDays);

  std::string value(const std::string& appName, const std::string& token, const std::string& qkdid);
  void requestAid(const std::string& appName, const std::string& token, const std::string& qkdid,
                  std::weak_ptr<AidProtocolDelegate> delegate);
};
