// The usage tracker's utility classes: texts, URLs, time, Base64, MD5, JSON
// answers, bytes and CRC-16, lists, application state, the device and a point.
// Wherever the mini tracker's utilities (QKMCUtils.h) do the same thing,
// these answer through them, with the same conventions (lower-case digests,
// Base64 with "\r\n" after every 64 characters when more follows, the same
// URL escaping and query parsing, descriptions in the dictionary's key
// order). Several of them have no caller yet; they are the tracker's toolbox.
//
// Threads: every function from any thread; none keeps state.
// Failure: none throws; empty input answers nothing, 0 or "" as noted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/text/encoding.h"
#include "platform/text/url.h"
#include "platform/ui/view.h"

class QKStringUtils {
 public:
  // True for a null value and for the empty text only.
  static bool isEmpty(const platform::Value& object);
  // A text as it stands; "" for null; otherwise the name of the value's
  // class ("NSNumber", "NSData", "NSDate", "NSArray", "NSDictionary"), and
  // for a live object carried in a Value its own class name, whatever
  // static type carried it (so a view controller or view stands for its
  // page).
  static std::string stringValue(const platform::Value& object);
  // An object's own class name without namespaces (so that a view controller
  // can stand for its page); "" for nothing.
  template <typename T>
  static std::string stringValue(const std::shared_ptr<T>& object) {
    return object ? platform::classNameOf(typeid(*object)) : std::string();
  }
  // "k1=v1,k2=v2" over the entries with non-empty keys; nothing when none.
  static std::optional<std::string> getDictDescribe(const platform::Dict& dict);
  // "k1=v1&k2=v2" with every value escaped as `QKURLUtils::encodeURL` does.
  static std::optional<std::string> getUrlDictDescribe(const platform::Dict& dict);
  // The elements as "%@" writes them, joined by ","; nothing for none.
  static std::optional<std::string> getArrayDescribe(const platform::List& list);
  // Pieces split at ","; a piece with a "=" after its first character gives
  // the text before the first "=" as key and the rest as value; an empty
  // value is skipped.
  static platform::Dict convertCSVToDict(std::string_view text);
  static platform::Dict queryURLDictionaryUsingEncoding(const platform::URL& url,
                                                        platform::TextEncoding encoding = platform::TextEncoding::utf8);
  static std::optional<std::string> sha1ForString(std::string_view text);
  // h := 31 × h + b over the UTF-8 bytes b read as signed 8-bit values, as
  // many bytes as the text has UTF-16 units, in 32-bit arithmetic that
  // wraps; 0 for "".
  static std::int32_t hashCode(std::string_view text);
};

class QKURLUtils {
 public:
  static std::string encodeURL(std::string_view text);
};

class QKUtils {
 public:
  static std::int64_t timestamp();
  static std::int64_t millseconds();
  // Now as "yyyy-MM-dd HH:mm:ss" in the device's time zone.
  static std::string currentFormattedDate();
  static std::uint32_t nextInt();
  // The device's jailbreak answer (platform::Device).
  static bool isJailBroken();
  // The system version compared, ignoring case, with "<major>.<minor>" of a
  // version code (70100 gives "7.1"): -1, 0 or 1.
  static int compareSystemVersion(int versionCode);
};

class QKTypeConvert {
 public:
  static std::string newBase64Encode(const std::uint8_t* data, std::size_t length, bool lineBreaks);
  // With line breaks; nothing for empty data.
  static std::optional<std::string> NSData2Base64(const platform::Bytes& data);
};

class QKMd5 {
 public:
  static std::optional<std::string> md5StrForData(const platform::Bytes& data);
  static std::optional<platform::Bytes> md5ForData(const platform::Bytes& data);
  static std::optional<std::string> md5StrForNSString(std::string_view text);
};

class QKApiUtils {
 public:
  static bool isSuccessResponse(std::string_view answer);
};

class QKShortUtils {
 public:
  // The low 16 bits, big-endian.
  static platform::Bytes bytes(std::int32_t value);
};

class QKIntUtils {
 public:
  // 4 bytes, big-endian.
  static platform::Bytes bytes(std::int32_t value);
  // CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR
  // ("123456789" gives 0xBB3D).
  static std::uint16_t crc16Value(const std::uint8_t* data, std::size_t length);
  // The CRC-16 of the data as 4 big-endian bytes (two zero bytes first),
  // then the data.
  static platform::Bytes insertCrc16ToLeft(const platform::Bytes& data);
  // The absolute value; the smallest value stays as it is (it has no
  // positive twin in 32 bits).
  static std::int32_t positive(std::int32_t value);
};

class QKArrayUtils {
 public:
  static platform::List sortNSArrayForNSString(const platform::List& list, bool ascending);
};

class QKAppUtils {
 public:
  // "IA" inactive, "B" background, nothing while active.
  static std::optional<std::string> getAppState();
};

// A point of whole numbers; `description` is "{x = <x>, y = <y>}".
struct QKPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string description() const;
};

class QKBaseUtils {
 public:
  static std::int64_t microSeconds();
  // The machine identifier ("hw.machine"); "" when unknown.
  static std::string platform();
  // Base64 of 16 random bytes (24 characters).
  static std::string uniqueID();
  // Base64 of the HMAC-SHA1 of the data under the key (28 characters).
  static std::string hmacBase64Value(const platform::Bytes& data, std::string_view key);
};
