// QKMCLogFieldsSchema: the 34 field names of a mini-tracker log record, in
// the order in which an assembled line holds them (QKMCLogAssemble.h), and
// the control keys a record may carry besides them:
//   "_log_priority_key_"  the record's cache priority, one digit ("3" when
//                         absent); the log cache keys the record with it
//   "__qkmc_abtest"       "1" on the record of an AB-test result
//   "_miniqk_direct_flag" "1" on a record handed over whole by the usage
//                         tracker
//   "_miniqk_sync_flag"   the record is to be added on the caller's thread
// Every other key that is not a field name is an extra key.
//
// Field values are texts; an empty text counts as absent. `fieldText` reads
// one as text: a text as it stands, a number in its plain printed form, and
// anything else (a list, a dictionary, bytes, a date) as absent.
//
// Threads: any; the schema is constant.
// Failure: none.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/value.h"

inline constexpr const char* kQKMCLogPriorityKey = "_log_priority_key_";
inline constexpr const char* kQKMCAbtestKey = "__qkmc_abtest";
inline constexpr const char* kQKMCDirectFlagKey = "_miniqk_direct_flag";
inline constexpr const char* kQKMCSyncFlagKey = "_miniqk_sync_flag";

class QKMCLogFieldsSchema {
 public:
  static constexpr std::size_t kFieldCount = 34;
  static constexpr std::array<std::string_view, kFieldCount> kFields = {
      "IMEI",      "IMSI",          "BRAND",      "DEVICE_MODEL",
      "RESOLUTION", "CARRIER",      "ACCESS",     "ACCESS_SUBTYPE",
      "CHANNEL",   "APPKEY",        "APPVERSION", "LL_USERNICK",
      "USERNICK",  "LL_USERID",     "USERID",     "LANGUAGE",
      "OS",        "OSVERSION",     "SDKVERSION", "START_SESSION_TIMESTAMP",
      "QKDID",     "RESERVE1",      "RESERVE2",   "RESERVE3",
      "RESERVE4",  "RESERVE5",      "RESERVES",   "RECORD_TIMESTAMP",
      "PAGE",      "EVENTID",       "ARG1",       "ARG2",
      "ARG3",      "ARGS"};

  // The field name at `index` (below kFieldCount).
  static std::string_view nameAt(std::size_t index) { return kFields.at(index); }
  static bool isField(std::string_view key);

  // The record's value under `key` as text ("" when absent or not text).
  static std::string fieldText(const platform::Dict& record, std::string_view key);
  static std::string fieldText(const platform::Value& value);
};
