// PXPrintClient: the small client through which the print glue asks the
// drive's servers about the user's print account: the print-service account
// bound to the drive user ("getGlimPeraInfoById"), the binding of one
// ("bandGlimPera"), both posted to the gateway's "/apple1", and the gifts the
// drive grants the user (GET "/api/v1/gifts?hid=<id>" on the web API, header
// "X-Plimbo-Platform: 3"). The gateway and web API addresses are the
// environment table's ("apple1", "web_api"); "sid" and "uid" are the
// signed-in user record's.
//
// Every call is synchronous: the caller's thread waits while the request
// runs, its callbacks coming on one process-wide concurrent queue (never
// the main queue), so a caller on the main thread cannot block its own
// answer. Each request carries an explicit time limit (`kRequestTimeout`,
// 10 s, changeable for tests), and the wait itself ends a little after it.
// Answers are parsed as JSON, also when labelled "text/plain".
//
// Threads: any; calls are independent and may run side by side.
// Ownership: the shared client lives for the process.
// Failure: every failure (no session, transport error, time-out, a status
// outside 2xx, a body that is not JSON) ends as an absent answer:
// `getGlimperaInfo` and `queryGlimperaGiftsByHID` answer nothing,
// `bindGlimpera` answers -1. A request that lacks "sid" or "uid" (nobody
// signed in) is not built and not sent. Nothing the client sends or
// receives is logged.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/http/http_client.h"

inline constexpr const char* kPXPrintGiftsPath = "/api/v1/gifts";
inline constexpr const char* kPXPrintPlatformHeader = "X-Plimbo-Platform";

class PXPrintClient : public platform::HTTPClient {
 public:
  static constexpr double kRequestTimeout = 10;

  static std::shared_ptr<PXPrintClient> sharedInstance();
  PXPrintClient();

  // The time limit of later requests (seconds).
  void setRequestTimeout(double seconds);
  double requestTimeout() const;

  // A gateway request (not sent): "PARA" is {"sid", "uid"} with `params`
  // laid over it, so a given "sid" or "uid" wins. None when the result has
  // no "sid" or no "uid".
  std::optional<platform::URLRequest> postWithAction(const std::string& action, const platform::Value& params);
  std::optional<platform::URLRequest> createGetGlimperaInfoRequest();
  std::optional<platform::URLRequest> createBindGlimperaRequest(const std::string& value);
  // None for an empty id.
  std::optional<platform::URLRequest> createGLWGiftAPIRequest(const std::string& hid);

  // Sends and waits; the parsed answer, or none after any failure (and for
  // no request).
  std::optional<platform::Value> sendSynchronousRequest(const std::optional<platform::URLRequest>& request);

  // The answer's "DATA" (a dictionary), or none.
  std::optional<platform::Value> getGlimperaInfo();
  // The "gifts" of the user (a list), or none; sends no gifts request when
  // the account info has no "soranoId".
  std::optional<platform::Value> queryGlimperaGiftsByHID();
  // "ERRNO" of the bind answer: 0 bound, 32001 bound to another drive user;
  // -1 without an answer or without "ERRNO".
  long long bindGlimpera(const std::string& value);

  // The queue the request callbacks run on.
  static platform::DispatchQueuePtr callbackQueue();

 private:
  std::optional<platform::URLRequest> build(const std::string& method, const std::string& url,
                                            const platform::Value& parameters, bool json);
};
