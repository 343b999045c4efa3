// QKMCLogAssemble: a mini-tracker log record (a dictionary keyed by the field
// names of QKMCLogFieldsSchema.h, control keys and extra keys) turned into
// the one line of text that the log cache keeps and the uploader sends, the
// line split back into fields, and the line's enciphered cached form.
//
// Assembly (`logAssemble`) fills what the record leaves open from the
// tracker's state (`QKMCLogContext`: by default the globals and the session
// of QKMCGlobalVariables.h, read when the record is assembled):
//   - USERNICK, USERID, LL_USERID, CHANNEL and SDKVERSION: the tracker's
//     value when it has one, else the record's (SDKVERSION: never the
//     record's); LL_USERNICK, APPKEY: the record's, else the tracker's;
//   - RECORD_TIMESTAMP: the record's, else the time of assembly;
//     START_SESSION_TIMESTAMP: the record's, else the session's start
//     (milliseconds since 1970, decimal);
//   - RESERVE1 is always "mini"; RESERVES gets "_aid=<aid>" (own text: ",_aid=
//     <aid>" after it), and ",_io=1" after that on a device counted as old;
//   - the device fields fill what the record leaves open, except BRAND,
//     DEVICE_MODEL, RESOLUTION, ACCESS, ACCESS_SUBTYPE, OS, OSVERSION and
//     SDKVERSION, which a record cannot change.
// The line is the 34 cleaned values in schema order joined by "||". The last
// one, ARGS, holds the record's "ARGS" (a text as it stands; a dictionary as
// "key=value" pairs) followed by every extra key as a pair, joined by ","
// (pairs in ascending key order). Cleaning writes an empty value as "-" and
// removes every tab, carriage return, line feed and "|" from the others, so
// no value holds "||" and every line splits back into 34 parts. Control keys
// are left to the caller (the log cache removes the priority and AB-test
// keys first); any other key that is no field is an extra key.
//
// The cached form is the line's UTF-8 bytes under the payload cipher
// (QKMCUtils::rc4); deciphering is the same operation.
//
// Threads: any; nothing here keeps state.
// Failure: an empty record, a context without device fields, or a payload
// cipher without its key give nothing. `logDisassemble` gives nothing for a
// line that does not split into exactly 34 parts; `trans2WhiteLogStr`
// nothing for bytes that do not decipher into UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

struct QKMCLogContext {
  std::optional<std::string> nick, longNick, userId, longUserId;
  std::optional<std::string> appKey, channel, sdkVersion;
  bool isOldDevice = false;
  std::optional<std::int64_t> sessionStartMillis;  // none: no session yet
  std::string aid;
  std::optional<platform::Dict> device;  // the device fields; none: not known yet
  std::int64_t nowMillis = 0;

  // The globals' state now.
  static QKMCLogContext fromGlobals();
};

class QKMCLogAssemble {
 public:
  static std::optional<std::string> logAssemble(const platform::Dict& record);
  static std::optional<std::string> logAssemble(const platform::Dict& record, const QKMCLogContext& context);
  static std::optional<platform::Dict> logDisassemble(std::string_view line);

  static std::optional<platform::Bytes> trans2CacheLog(const platform::Dict& record);
  static std::optional<platform::Bytes> trans2CacheLog(const platform::Dict& record, const QKMCLogContext& context);
  static std::optional<std::string> trans2WhiteLogStr(const platform::Bytes& cached);
  static std::optional<platform::Dict> trans2WhiteLogDict(const platform::Bytes& cached);

  // "-" for an empty value, else the value without tabs, CR, LF and "|".
  static std::string checkFieldValueIllegal(std::string_view value);
  // The prefix (when not empty), then "key=value" of every entry, joined by ",".
  static std::string getDictDescribe(const platform::Dict& dict, std::string_view prefix);
};
