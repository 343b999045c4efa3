#include "service/XRFramework/APIClient/XRAPIResponse.h"

#include <cstdio>

#include "platform/foundation/json.h"

const platform::Value& XRAPIResponse::json() const {
  std::lock_guard lock(jsonMu_);
  if (json_) return *json_;
  if (data.empty()) return platform::nullValue();
  platform::OptionalError parseError;
  auto parsed = platform::JSONSerialization::JSONObjectWithData(data, platform::kJSONReadingFragmentsAllowed,
                                                                &parseError);
  if (!parsed) {
    // The body may hold tokens: log its size and the parser's complaint only.
    std::fprintf(stderr, "Parse JSON failed (%zu bytes): %s\n", data.size(),
                 parseError ? parseError->localizedDescription().c_str() : "(null)");
    return platform::nullValue();
  }
  json_ = std::move(*parsed);
  return *json_;
}

void XRAPIResponse::setJSON(platform::Value json) {
  std::lock_guard lock(jsonMu_);
  json_ = std::move(json);
}

platform::Value XRAPIResponse::ERRNO() const { return json()["ERRNO"]; }

