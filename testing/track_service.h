// TrackService: the local stand-in of the data-collection service's
// "POST /track".
//
// The body is read raw, as the client sends it: "t=<decimal seconds>&data=
// <Base64 of a JSON array of event records>&sign=<32 lower-case hexadecimal
// digits>", the three fields in that order and nothing percent-encoded (a
// form decoder would turn the "+" of Base64 into a space). Every record of a
// batch names one app key under "app_key", which must be accepted here:
//   - a security-box key (`acceptBoxKey`): sign = HMAC-MD5 keyed with the
//     bundle identifier followed by the app key, over t, data and four zero
//     bytes (the client's XRSecurityBox);
//   - a key with a secret (`acceptSecret`): sign = MD5 of t, data and the
//     secret.
// Answers: 200 {"code": 0} when the batch is taken; 400 {"code": 400} for a
// body, Base64 or JSON that does not fit; 403 {"code": 403} for an unknown or
// mixed app key or a wrong signature. Taken batches are kept in order of
// arrival for tests (`batches`, `events`).
//
// This service checks signatures with OpenSSL itself, apart from the
// client's code, so that both sides must agree on the bytes.
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads. Failure: requests never crash the service.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "testing/local_service.h"

namespace localsvc {

class TrackService : public Service {
 public:
  // `bundleId` empty: the application bundle's identifier.
  explicit TrackService(std::string bundleId = {});

  std::string name() const override { return "track"; }
  void install(LocalService& host) override;

  void acceptBoxKey(const std::string& appKey);
  void acceptSecret(const std::string& appKey, const std::string& secret);

  // Batches taken, oldest first, and their records in order.
  std::vector<platform::List> batches() const;
  platform::List events() const;
  // Posts answered 400 or 403.
  int refusedCount() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  // The status for the body, and the records of a batch that is taken.
  int check(const std::string& body, platform::List& records) const;

  std::string bundleId_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> boxKeys_;  // app key -> HMAC key
  std::map<std::string, std::string> secrets_;  // app key -> secret
  std::vector<platform::List> batches_;
  int refused_ = 0;
};

}  // namespace localsvc
