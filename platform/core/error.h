// Error: a failure as the platform reports it: a domain text, an integer code
// and a user-info dictionary. Completions take `std::optional<Error>`; an empty
// optional stands for "no error". The URL-loading codes are in url_error.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/value.h"

namespace platform {

// The user-info key of the readable description.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
// Domains shared by several layers (URL-loading errors: url_error.h).
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
// Data that is not in the expected format (JSON, property lists, archives).
inline constexpr std::int64_t kPropertyListReadCorruptError = 3840;
// A value that has no form in the requested format.
inline constexpr std::int64_t kPropertyListWriteInvalidError = 3852;

struct Error {
  std::string domain;
  std::int64_t code = 0;
  Value userInfo;  // a Dict, or null

  Error() = default;
  Error(std::string d, std::int64_t c, Value info = {}) : domain(std::move(d)), code(c), userInfo(std::move(info)) {}
  Error(std::string d, std::int64_t c, std::string description)
      : domain(std::move(d)), code(c), userInfo(Dict{{kLocalizedDescriptionKey, Value(std::move(description))}}) {}

  // The description under kLocalizedDescriptionKey, or "<domain> error <code>".
  std::string localizedDescription() const {
    if (const Value* d = userInfo.find(kLocalizedDescriptionKey); d && d->isText()) return d->text();
    return domain + " error " + std::to_string(code);
  }
  bool is(std::string_view d, std::int64_t c) const { return domain == d && code == c; }
  friend bool operator==(const Error&, const Error&) = default;
};

using OptionalError = std::optional<Error>;

}  // namespace platform
