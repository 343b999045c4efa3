// AidService: the local stand-in of the device-id service, which hands out
// one aid per app name and device id at "POST /<app>/get_aid/".
//
// A request carries, in its query (decoded as a form would be, so a "+"
// sent unescaped arrives as a space): "auth[token]", the lower-case
// hexadecimal MD5 of the service's token constant followed by the app name
// without its leading "stepwatch_"; "type" = "qkdid"; "id", the device id;
// "aid", the aid the client holds (may be empty); and the body "type=focus-c".
//
// Answers, JSON with every value a text:
//   - 200 {"isError":"false","status":"200","data":{"aid":A,"action":X}}:
//     X is "new" when the pair had no aid (one is made, 32 lower-case
//     hexadecimal digits), "changed" when the client's aid is not the one
//     kept, "same" when it is;
//   - 401 {"isError":"true","status":"401","message":...} for a wrong token;
//   - 404 the same with "404" for an app name without "stepwatch_";
//   - 400 the same with "400" for a wrong "type", an empty "id" or another
//     body.
// Each error object has a field after "status", as the client's scan wants.
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads. Failure: requests never crash the service.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "testing/local_service.h"

namespace localsvc {

inline constexpr const char* kAidAppPrefix = "stepwatch_";

class AidService : public Service {
 public:
  explicit AidService(std::string tokenConstant);

  std::string name() const override { return "aid"; }
  void install(LocalService& host) override;

  // The aid kept for the pair; "" when none.
  std::string aidFor(const std::string& appName, const std::string& deviceId) const;
  // The token a client of `appName` must send.
  std::string tokenFor(const std::string& appName) const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  const std::string tokenConstant_;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> aids_;
};

}  // namespace localsvc
