// Tests' plain HTTP client of the gateway: one action posted to "/apple1" as
// the client does, answering {ERRNO, DATA}. Used by the tests of the services
// behind the gateway.
// Threads: any; each call opens its own connection. Failure: a request that
// gets no answer gives {"no answer", null}; an answer that is no JSON gives
// {"", null}.
#pragma once

#include <httplib.h>

#include <string>
#include <utility>

#include "platform/core/value.h"
#include "platform/foundation/json.h"

namespace localsvc {

// `host` is the Host header the gateway expects.
inline std::pair<std::string, platform::Value> callGateway(int port, const std::string& action,
                                                           const platform::Value& para,
                                                           const std::string& host = "gw") {
  httplib::Client client("127.0.0.1", port);
  auto body =
      platform::JSONSerialization::stringWithJSONObject(platform::Value{{"ACTION", action}, {"PARA", para}});
  auto r = client.Post("/apple1", httplib::Headers{{"Host", host}}, *body, "application/json");
  if (!r) return {"no answer", {}};
  auto json = platform::JSONSerialization::JSONObjectWithString(r->body).value_or(platform::Value());
  return {json["ERRNO"].stringValue(), json["DATA"]};
}

}  // namespace localsvc
