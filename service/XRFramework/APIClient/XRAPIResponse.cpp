/*
 * Reads a response body as JSON on demand and keeps the first successful parse under a mutex;
 * setJSON stores a value parsed elsewhere, and ERRNO reads one key of that JSON.
 */
#include "service/XRFramework/APIClient/XRAPIResponse.h"

#include "platform/core/log.h"
#include "platform/foundation/json.h"

namespace {
constexpr platform::LogCategory kLog{"api"};
}  // namespace

const platform::Value& XRAPIResponse::json() const {
  std::lock_guard lock(jsonMu_);
  if (json_) return *json_;
  // An empty body answers null without storing anything.
  if (data.empty()) return platform::nullValue();
  platform::OptionalError parseError;
  auto parsed = platform::JSONSerialization::JSONObjectWithData(data, platform::kJSONReadingFragmentsAllowed,
                                                                &parseError);
  // A failed parse is not stored, so every later read parses the body again and logs again.
  if (!parsed) {
    // The body may hold tokens: log its size and the parser's complaint only.
    platform::logWarning(kLog, "Parse JSON failed (" + std::to_string(data.size()) + " bytes): " +
                                   (parseError ? parseError->localizedDescription() : std::string("(null)")));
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

