// Error: a failure as the platform reports it: a domain text, an integer code
// and a user-info dictionary. Completions take `std::optional<Error>`; an empty
// optional stands for "no error".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/value.h"

namespace platform {

// The user-info key of the readable description.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
// The URL-loading domain and the codes the system uses of it.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t kURLErrorCancelled = -999;
inline constexpr std::int64_t kURLErrorTimedOut = -1001;
inline constexpr std::int64_t kURLErrorBadServerResponse = -1011;
inline constexpr std::int64_t kURLErrorUserCancelledAuthentication = -1012;
inline constexpr std::int64_t kURLErrorUserAuthenticationRequired = -1013;
inline constexpr std::int64_t kURLErrorCannotConnectToHost = -1004;
inline constexpr std::int64_t kURLErrorNotConnectedToInternet = -1009;
inline constexpr std::int64_t kURLErrorCannotDecodeContentData = -1016;
inline constexpr std::int64_t kURLErrorServerCertificateUntrusted = -1202;
inline constexpr std::int64_t kURLErrorSecureConnectionFailed = -1200;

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
