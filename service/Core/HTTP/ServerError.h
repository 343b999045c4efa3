// Server errors of the gateway: an error number turned into an error object
// in one fixed domain, and any error turned into the text the screens show.
//
// Threads: any. Failure: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

// Domain of gateway answers whose error number is not 0; the code is that number.
inline constexpr const char* QMRPCServerErrorDomain = "QMRPCServerErrorDomain";
// User-info key of the server's own message text.
inline constexpr const char* QMRPCServerErrorMessageKey = "QMRPCServerErrorMessageKey";

// An error in QMRPCServerErrorDomain: code = the integer value of `code` (1
// when it is null); user info {QMRPCServerErrorMessageKey: message} when a
// message is given, none otherwise.
platform::Error serverErrorWithCode(const platform::Value& code, const std::optional<std::string>& message);
// The fixed message for a gateway error number ("服务器开小差了，请重试" for
// numbers the table lacks).
std::string predefinedServerMessageForCode(std::int64_t code);
// The table's message for a server-domain error, "网络不可用哦~" for any
// NSURLErrorDomain error, nothing for other domains.
std::optional<std::string> predefinedServerMessage(const platform::Error& error);
