// The JSON replies every route of the local print service writes: a body
// with its status, and the REST error form {"error", "error_description",
// "errorid": "E-<error>"} that the print kit reads as a service error.
//
// Threads: any (they only fill the response given). Ownership: none.
// Failure: none; a body that cannot be written goes out as "{}".
#pragma once

#include <string>

#include "platform/core/value.h"
#include "platform/foundation/json.h"
#include "testing/local_service.h"

namespace localsvc::print_reply {

inline void answer(httplib::Response& res, int status, const platform::Value& body) {
  res.status = status;
  res.set_content(platform::JSONSerialization::stringWithJSONObject(body).value_or("{}"), "application/json");
}

inline void refuse(httplib::Response& res, int status, const std::string& error, const std::string& description) {
  answer(res, status,
         platform::Value(platform::Dict{{"error", platform::Value(error)},
                                        {"error_description", platform::Value(description)},
                                        {"errorid", platform::Value("E-" + error)}}));
}

}  // namespace localsvc::print_reply
