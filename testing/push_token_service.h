// PushTokenService: the local stand-in of the gateway's push-token store,
// behind the gateway (gateway_service.h; the gateway has already checked
// the session, and "uid" of "PARA" names the user). It keeps, in memory, the
// tokens registered for each user and every call as it arrived.
//
//   "addDeviceToken" {"uid", "token", "version", "sid"} → {}: the token is
//                    registered for the user (again, when it already was);
//   "delDeviceToken" {"uid", "token", "version", "sid"} → {}: the token is
//                    no longer registered for the user (a token that was not
//                    registered answers the same).
// A "token" that is not a non-empty text of lower-case hexadecimal digits,
// or a missing "version", answers ERRNO "10001" with a "msg".
//
// Faults for the client's tests: error numbers through
// GatewayService::scriptErrno (with or without a message), a refused or
// dropped connection through the local service itself.
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads. The service must outlive the gateway's handling of
// requests (the gateway calls into it).
// Failure: see above; nothing is stored for a refused call.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace localsvc {

class PushTokenService : public Service {
 public:
  // One call as it arrived (kept also when it was refused).
  struct Call {
    std::string action;
    std::string uid;
    std::string token;
    std::string version;
  };

  explicit PushTokenService(std::shared_ptr<GatewayService> gateway);

  std::string name() const override { return "push-token"; }
  void install(LocalService& host) override;

  std::set<std::string> tokens(const std::string& uid) const;
  std::vector<Call> calls() const;
  void clear();

 private:
  GatewayService::Reply handle(const std::string& action, const platform::Value& para);

  const std::shared_ptr<GatewayService> gateway_;
  mutable std::mutex mu_;
  std::map<std::string, std::set<std::string>> tokens_;
  std::vector<Call> calls_;
};

}  // namespace localsvc
