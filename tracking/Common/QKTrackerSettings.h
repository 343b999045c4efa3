// Deployment settings of the trackers: the fixed values that must agree with
// the servers a deployment talks to (the mini tracker's payload key, the
// device id's keys and constants), read from the environment table
// (service/Core/Env/QMEnvConfig.h) under its top-level dictionary "trackers":
//
//   {'trackers': {'rc4_payload_key': '...256 letters and digits...'}, ...}
//
// The source holds no value of its own for any of them: a deployment that
// leaves one out gets no value, and the operation that needs it fails (and
// says so in the log) instead of speaking with a key the server does not know.
//
// Names in use:
//   "rc4_payload_key"  the 256 key bytes of the mini tracker's upload payload
//                      cipher (QKMCUtils::rc4).
//
// Threads: any. Each call reads the table in use, so a test's
// `QMEnvConfig::overrideTableText` is seen by the next call.
// Failure: nothing for a missing name or a value that is not a non-empty text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kQKSettingRC4PayloadKey = "rc4_payload_key";

std::optional<std::string> QKTrackerSetting(std::string_view name);
