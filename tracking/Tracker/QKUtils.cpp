/*
 * Static utilities for the usage tracker. Most of them forward to the mini tracker's QKMCUtils or
 * to the device-id QKDIDUtils helpers. A few compute their answer here: the kind names of a Value,
 * array and CSV handling, the formatted date, the version comparison, the 16-bit byte form, the
 * CRC-16 and the absolute value. The only state kept is a date formatter per thread and a CRC
 * table built once.
 */
#include "tracking/Tracker/QKUtils.h"

#include <algorithm>
#include <array>

#include "platform/core/clock.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "tracking/DeviceId/QKDIDUtils.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Bytes;
using platform::Dict;
using platform::Value;

bool QKStringUtils::isEmpty(const Value& object) { return QKMCUtils::isEmpty(object); }

// Only text passes through as content. Numbers and bools give the class name "NSNumber", not their
// digits, so true and 42 both give "NSNumber".
std::string QKStringUtils::stringValue(const Value& object) {
  switch (object.kind()) {
    case Value::Kind::Null:
      return "";
    case Value::Kind::Text:
      return object.text();
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real:
      return "NSNumber";
    case Value::Kind::Bytes:
      return "NSData";
    case Value::Kind::Date:
      return "NSDate";
    case Value::Kind::List:
      return "NSArray";
    case Value::Kind::Dict:
      return "NSDictionary";
    case Value::Kind::Object:
      return object.objectClassName();
  }
  // Reached only for a kind outside the cases listed above.
  return "";
}

std::optional<std::string> QKStringUtils::getDictDescribe(const Dict& dict) { return QKMCUtils::getDictDescribe(dict); }

std::optional<std::string> QKStringUtils::getUrlDictDescribe(const Dict& dict) {
  return QKMCUtils::describeDict(dict, "&", true);
}

std::optional<std::string> QKStringUtils::getArrayDescribe(const platform::List& list) {
  if (list.empty()) return std::nullopt;
  std::string out;
  for (const Value& v : list) {
    // Comparing addresses with the front element keeps a comma out of the first position. For
    // example [1, "a"] gives "1" + "," + "a".
    if (&v != &list.front()) out += ",";
    out += v.stringValue();
  }
  return out;
}

Dict QKStringUtils::convertCSVToDict(std::string_view text) {
  Dict out;
  for (const std::string& piece : platform::componentsSeparatedByString(text, ",")) {
    const std::size_t equals = piece.find('=');
    // Skips a piece with no "=", with an empty key, or with an empty value. For "a=1,=x,b=,c=d=e"
    // this yields a→"1" and c→"d=e". A repeated key keeps its last value.
    if (equals == std::string::npos || equals == 0 || equals + 1 == piece.size()) continue;
    out[piece.substr(0, equals)] = piece.substr(equals + 1);
  }
  return out;
}

Dict QKStringUtils::queryURLDictionaryUsingEncoding(const platform::URL& url, platform::TextEncoding encoding) {
  return QKMCUtils::queryURLDictionaryUsingEncoding(url, encoding);
}

std::optional<std::string> QKStringUtils::sha1ForString(std::string_view text) { return QKMCUtils::sha1ForString(text); }

std::int32_t QKStringUtils::hashCode(std::string_view text) {
  // As many bytes as the text has UTF-16 units.
  return QKDIDStringUtils::hashCode(text.substr(0, std::min(platform::utf16Length(text), text.size())));
}

std::string QKURLUtils::encodeURL(std::string_view text) { return QKMCUtils::encodeURL(text); }

std::int64_t QKUtils::timestamp() { return QKMCUtils::timestamp(); }
std::int64_t QKUtils::millseconds() { return QKMCUtils::millseconds(); }

std::string QKUtils::currentFormattedDate() {
  // Each thread builds its own formatter on its first call and reuses it afterwards, so threads
  // never share one instance.
  thread_local const platform::DateFormatter formatter("yyyy-MM-dd HH:mm:ss");
  return formatter.stringFromDate(platform::Date{platform::Clock::now()});
}

std::uint32_t QKUtils::nextInt() { return QKMCUtils::nextInt(); }
bool QKUtils::isJailBroken() { return platform::Device::current().isJailbroken(); }

int QKUtils::compareSystemVersion(int versionCode) {
  // 70100 gives 70100/10000 = 7 and 70100/100 % 100 = 1, so "7.1". 100203 gives "10.2", and the
  // patch part is dropped. The comparison is on text, not on numbers.
  const std::string version = std::to_string(versionCode / 10000) + "." + std::to_string(versionCode / 100 % 100);
  return platform::caseInsensitiveCompare(platform::Device::current().systemVersion(), version);
}

std::string QKTypeConvert::newBase64Encode(const std::uint8_t* data, std::size_t length, bool lineBreaks) {
  return QKMCUtils::newBase64Encode(data, length, lineBreaks);
}
std::optional<std::string> QKTypeConvert::NSData2Base64(const Bytes& data) { return QKMCUtils::NSData2Base64(data); }

std::optional<std::string> QKMd5::md5StrForData(const Bytes& data) { return QKMCUtils::md5StrForData(data); }
std::optional<Bytes> QKMd5::md5ForData(const Bytes& data) { return QKMCUtils::md5ForData(data); }
std::optional<std::string> QKMd5::md5StrForNSString(std::string_view text) { return QKMCUtils::md5StrForNSString(text); }

bool QKApiUtils::isSuccessResponse(std::string_view answer) { return QKMCUtils::isSuccessResponse(answer); }

Bytes QKShortUtils::bytes(std::int32_t value) {
  // Only the low two bytes are kept. For example 0x12345 gives v>>8 = 0x123, truncated to 0x23,
  // then 0x45, so {0x23, 0x45}.
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// The cast keeps the bit pattern, so -1 gives four 0xFF bytes.
Bytes QKIntUtils::bytes(std::int32_t value) { return QKDIDIntUtils::bytes(static_cast<std::uint32_t>(value)); }

std::uint16_t QKIntUtils::crc16Value(const std::uint8_t* data, std::size_t length) {
  // The 256-entry table is built once, on the first call. Entry n is n shifted right eight times,
  // with 0xA001 XORed in whenever the bit shifted out is 1.
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
      unsigned c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xA001 : c >> 1;
      t[n] = static_cast<std::uint16_t>(c);
    }
    return t;
  }();
  std::uint16_t crc = 0;
  // Each byte is XORed with the CRC's low byte to pick a table entry, and the entry is XORed with
  // the CRC shifted right by 8. Empty data returns the initial value 0.
  for (std::size_t i = 0; i < length; ++i) crc = table[(data[i] ^ crc) & 0xFF] ^ (crc >> 8);
  return crc;
}

Bytes QKIntUtils::insertCrc16ToLeft(const Bytes& data) {
  // Inside QKIntUtils, `bytes` resolves to the 4-byte form. The 16-bit CRC is widened to int32, so
  // the result starts with two zero bytes.
  Bytes out = bytes(crc16Value(data.data(), data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::int32_t QKIntUtils::positive(std::int32_t value) {
  // Negating in unsigned arithmetic avoids signed overflow. For example -5 gives 0u - 0xFFFFFFFB =
  // 5. INT32_MIN gives back 0x80000000, which is INT32_MIN again.
  return value < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value)) : value;
}

platform::List QKArrayUtils::sortNSArrayForNSString(const platform::List& list, bool ascending) {
  return QKMCUtils::sortNSArrayForNSString(list, ascending);
}

std::optional<std::string> QKAppUtils::getAppState() { return QKMCUtils::getAppState(); }

std::int64_t QKBaseUtils::microSeconds() { return QKMCUtils::millseconds(); }
std::string QKBaseUtils::platform() { return QKDIDBaseUtils::platform().value_or(""); }
std::string QKPoint::description() const {
  // The casts to long long make the values match %lld whatever type int64_t is on the platform.
  return platform::stringWithFormat("{x = %lld, y = %lld}", static_cast<long long>(x), static_cast<long long>(y));
}

std::string QKBaseUtils::uniqueID() { return QKDIDBaseUtils::uniqueID(); }

std::string QKBaseUtils::hmacBase64Value(const Bytes& data, std::string_view key) {
  return QKDIDBaseUtils::hmacBase64Value(data, key);
}
