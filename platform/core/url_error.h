// The platform's URL-loading errors: the domain "NSURLErrorDomain", the codes
// the system uses of it, and the user-info key of the failing URL. Every layer
// that reports or recognises a transport failure (the HTTP client, the gateway
// and account-service clients) takes the codes from here.
//
// Threads: constants and a pure function. Failure: none.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/error.h"

namespace platform {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
// The user-info key of the URL a request failed for.
inline constexpr const char* kErrorFailingURLKey = "NSErrorFailingURLKey";

inline constexpr std::int64_t kURLErrorUnknown = -1;
inline constexpr std::int64_t kURLErrorCancelled = -999;
inline constexpr std::int64_t kURLErrorBadURL = -1000;
inline constexpr std::int64_t kURLErrorTimedOut = -1001;
inline constexpr std::int64_t kURLErrorUnsupportedURL = -1002;
inline constexpr std::int64_t kURLErrorCannotFindHost = -1003;
inline constexpr std::int64_t kURLErrorCannotConnectToHost = -1004;
inline constexpr std::int64_t kURLErrorNetworkConnectionLost = -1005;
inline constexpr std::int64_t kURLErrorHTTPTooManyRedirects = -1007;
inline constexpr std::int64_t kURLErrorNotConnectedToInternet = -1009;
inline constexpr std::int64_t kURLErrorBadServerResponse = -1011;
inline constexpr std::int64_t kURLErrorUserCancelledAuthentication = -1012;
inline constexpr std::int64_t kURLErrorUserAuthenticationRequired = -1013;
inline constexpr std::int64_t kURLErrorCannotDecodeContentData = -1016;
// A secure request led to an insecure address (a redirect from https to http).
inline constexpr std::int64_t kURLErrorAppTransportSecurityRequiresSecureConnection = -1022;
// An answer longer than the request may keep in memory.
inline constexpr std::int64_t kURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr std::int64_t kURLErrorSecureConnectionFailed = -1200;
inline constexpr std::int64_t kURLErrorServerCertificateUntrusted = -1202;

// An NSURLErrorDomain error with its description and, when given, the failing URL.
inline Error urlError(std::int64_t code, std::string description, const std::string& failingURL = {}) {
  Dict info{{kLocalizedDescriptionKey, Value(std::move(description))}};
  if (!failingURL.empty()) info.emplace(kErrorFailingURLKey, Value(failingURL));
  return Error(kURLErrorDomain, code, Value(std::move(info)));
}

}  // namespace platform
