/*
 * Formats and parses day texts, counts characters by the bytes of their UTF-16 units, reads the
 * result object a notification carries, and reads and writes platform dictionaries with kind
 * checks. The getters share two helpers: one gives a value only when it is of the asked kind, the
 * other only when it is text. So a missing key and a wrong kind both end in nothing. The
 * notification shortcuts rebuild the result object from the user info on each call.
 */
#include "app/Categories/FoundationExtensions.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/foundation/json_model.h"
#include "platform/text/date_format.h"
#include "platform/text/string_ops.h"
#include "service/Core/Protocol/QMNotification.h"

namespace {

// The album module's day pattern, read in the device's time zone.
const platform::DateFormatter& momentDayFormatter() {
  // Built on first use and shared by every later call to time.
  static const platform::DateFormatter formatter("yyyy年MM月dd日");
  return formatter;
}

// A null result means the user info holds no result object; the shortcuts below turn that into
// false or nothing.
std::shared_ptr<QMNotification> resultOf(const platform::Notification& notification) {
  return QMNotification::fromUserInfo(notification.userInfo);
}

// A null input stays null, so callers can pass a lookup's result straight in.
const platform::Value* ofKind(const platform::Value* value, platform::Value::Kind kind) {
  return value && value->kind() == kind ? value : nullptr;
}

std::optional<std::string> textOf(const platform::Value* value) {
  if (!value || !value->isText()) return std::nullopt;
  return value->text();
}

}  // namespace

std::string dateWithTime(double secondsSince1970) {
  return platform::DateFormatter("yyyy-MM-dd").stringFromDate(platform::Date{secondsSince1970});
}

std::string monthDateWithTime(double secondsSince1970) {
  return platform::DateFormatter("MM-dd").stringFromDate(platform::Date{secondsSince1970});
}

double time(std::string_view dayText) {
  const auto date = momentDayFormatter().dateFromString(dayText);
  // A text that does not match the pattern gives 0 rather than an error.
  return date ? date->seconds : 0;
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  // Each unit adds its non-zero bytes: 'a' (0x0061) adds 1 and U+4E2D adds 2. An emoji outside the
  // basic plane is two units, e.g. U+1F600 as 0xD83D and 0xDE00, adding 2 + 1 = 3.
  for (char16_t unit : platform::toUTF16(text)) count += ((unit & 0xFF) != 0) + ((unit >> 8) != 0);
  return count;
}

bool isResultOK(const platform::Notification& notification) {
  auto result = resultOf(notification);
  return result && result->isResultOK();
}

std::optional<std::string> errorMessage(const platform::Notification& notification) {
  auto result = resultOf(notification);
  if (!result) return std::nullopt;
  return result->msgFromErrorCode();
}

std::optional<std::string> shareKey(const platform::Notification& notification) {
  auto result = resultOf(notification);
  if (!result) return std::nullopt;
  return textOf(result->extraData.find("shareKey"));
}

std::int32_t safeGetInt(const platform::Value& dictionary, std::string_view key) {
  const platform::Value* value = dictionary.find(key);
  if (!value) return 0;
  // Text is parsed as a number; the tests expect "12ab" to give 12 and " -3" to give -3.
  if (value->isText()) return platform::intValue(value->text());
  if (value->isReal()) {
    // A real is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Only NaN fails d == d, so it
    // gives 0. The value is clamped into the int32 range before the cast, so a huge real ends at
    // INT32_MAX or INT32_MIN.
    const double d = std::trunc(value->doubleValue());
    if (!(d == d)) return 0;
    return static_cast<std::int32_t>(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
  }
  // Other numbers are narrowed to 32 bits; the tests expect 4294967297 (2^32 + 1) to give 1.
  if (value->isNumber()) return static_cast<std::int32_t>(value->intValue());
  return 0;
}

// Any value that reads as a non-zero integer is true, so the text "12ab" is true and a dictionary,
// read as 0, is false.
bool safeGetBool(const platform::Value& dictionary, std::string_view key) { return safeGetInt(dictionary, key) != 0; }

std::optional<platform::Date> safeGetDate(const platform::Value& dictionary, std::string_view key) {
  const platform::Value* value = ofKind(dictionary.find(key), platform::Value::Kind::Date);
  if (!value) return std::nullopt;
  return value->date();
}

std::optional<std::string> safeGetString(const platform::Value& dictionary, std::string_view key) {
  return textOf(dictionary.find(key));
}

const platform::Value* safeGetDictionary(const platform::Value& dictionary, std::string_view key) {
  return ofKind(dictionary.find(key), platform::Value::Kind::Dict);
}

const platform::Value* safeGetArray(const platform::Value& dictionary, std::string_view key) {
  return ofKind(dictionary.find(key), platform::Value::Kind::List);
}

std::optional<std::string> safeGetStringForKeyPath(const platform::Value& dictionary, std::string_view keyPath) {
  return textOf(platform::valueForKeyPath(dictionary, keyPath));
}

const platform::Value* safeGetDictionaryForKeyPath(const platform::Value& dictionary, std::string_view keyPath) {
  return ofKind(platform::valueForKeyPath(dictionary, keyPath), platform::Value::Kind::Dict);
}

const platform::Value* safeGetArrayForKeyPath(const platform::Value& dictionary, std::string_view keyPath) {
  return ofKind(platform::valueForKeyPath(dictionary, keyPath), platform::Value::Kind::List);
}

void safeSetObject(platform::Value& dictionary, const std::string& key, std::optional<platform::Value> value) {
  if (value) {
    // Assigning through operator[] adds the key or replaces its old value.
    dictionary[key] = std::move(*value);
  } else {
    // Erasing a key that is absent changes nothing, as the tests check.
    dictionary.mutableDict().erase(key);
  }
}
