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
//   "qkdid_pack_constant"  the 256 letters and digits behind the key that packs
//                      device ids (tracking/DeviceId/QKDIDHelper.h).
//   "qkdid_check_key"  the 44 lower-case letters and digits that key the
//                      device id's check value (tracking/DeviceId/QKDIDMain.h).
//   "aid_server"       the device-id service, "http://host[:port]"
//                      (tracking/DeviceId/AidRequester.h).
//   "aid_token_constant"  the 32 lower-case hex digits behind the aid
//                      request's token (tracking/MiniTracker/QKMCSession.h).
//   "collection_server"  the mini tracker's collection server,
//                      "http://host[:port]" (QKMCGlobalVariables.h).
//   "package_dictionary_a", "package_dictionary_b"  two tables of 1,024
//                      bytes each, as 2,048 hex digits, whose exclusive-or is
//                      the preset dictionary of the usage tracker's packages
//                      (tracking/Tracker/QKTraceWritter.h).
//
// Threads: any. Each call reads the table in use, so a test's
// `QMEnvConfig::overrideTableText` is seen by the next call.
// Failure: nothing for a missing name or a value that is not a non-empty text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kQKSettingRC4PayloadKey = "rc4_payload_key";
inline constexpr const char* kQKSettingQkdidPackConstant = "qkdid_pack_constant";
inline constexpr const char* kQKSettingQkdidCheckKey = "qkdid_check_key";
inline constexpr const char* kQKSettingAidServer = "aid_server";
inline constexpr const char* kQKSettingAidTokenConstant = "aid_token_constant";
inline constexpr const char* kQKSettingCollectionServer = "collection_server";
inline constexpr const char* kQKSettingPackageDictionaryA = "package_dictionary_a";
inline constexpr const char* kQKSettingPackageDictionaryB = "package_dictionary_b";

std::optional<std::string> QKTrackerSetting(std::string_view name);
// The same; a missing setting is logged as an error: "the deployment setting
// "<name>" is missing: <withoutIt>".
std::optional<std::string> QKRequiredTrackerSetting(std::string_view name, std::string_view withoutIt);
