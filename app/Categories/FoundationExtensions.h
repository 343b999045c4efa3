// Extensions of the platform's texts, notifications, dictionaries and arrays
// that code all over the application relies on:
//
//   - day texts: `dateWithTime` ("yyyy-MM-dd") and `monthDateWithTime`
//     ("MM-dd") of seconds since 1970 in the device's time zone; `time` reads
//     a day text of the album module's pattern "yyyy年MM月dd日" back to the
//     seconds of that day's start (0 for a text that does not parse);
//   - `characterCount`: the non-zero bytes of the text's UTF-16 code units
//     (little-endian, two bytes a unit): a Latin letter counts 1, most Chinese
//     characters 2 (U+4E00 counts 1), an empty text 0;
//   - shortcuts to the older layer's result object (`QMNotification`) under
//     "notifi_key" of a notification's user info: `isResultOK` (false without
//     one), `errorMessage` and `shareKey` (the "shareKey" of its extra data);
//   - type-checked getters of dictionaries (`safeGet...`): a missing key or a
//     value of another kind gives 0, false or nothing; the key-path getters
//     follow a dotted path (nothing when it runs into a missing key);
//   - `safeSetObject`: sets a value, or removes the key for nothing;
//   - arrays: `hashBykey` (key value to element, the last one wins; elements
//     without a value are left out), `groupBykey` (key value to the elements
//     that have it, in order; elements without a value under nothing),
//     `binarySearch` (the index of an element the comparator finds equal in a
//     sorted array, or kNotFound; a comparator answering -1 means the object
//     lies before the element), and `shuffled` (each element inserted at a
//     uniformly random position of the result so far).
//
// Threads: every function from any thread; values are the caller's.
// Failure: none raise; see each rule above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/text/utf16.h"

// --- day texts --------------------------------------------------------------
std::string dateWithTime(double secondsSince1970);
std::string monthDateWithTime(double secondsSince1970);
double time(std::string_view dayText);

// --- character count --------------------------------------------------------
std::size_t characterCount(std::string_view text);

// --- the result object of a notification ------------------------------------
bool isResultOK(const platform::Notification& notification);
std::optional<std::string> errorMessage(const platform::Notification& notification);
std::optional<std::string> shareKey(const platform::Notification& notification);

// --- type-checked getters ----------------------------------------------------
std::int32_t safeGetInt(const platform::Value& dictionary, std::string_view key);
bool safeGetBool(const platform::Value& dictionary, std::string_view key);
std::optional<platform::Date> safeGetDate(const platform::Value& dictionary, std::string_view key);
std::optional<std::string> safeGetString(const platform::Value& dictionary, std::string_view key);
// The dictionary or list itself, or nullptr.
const platform::Value* safeGetDictionary(const platform::Value& dictionary, std::string_view key);
const platform::Value* safeGetArray(const platform::Value& dictionary, std::string_view key);
std::optional<std::string> safeGetStringForKeyPath(const platform::Value& dictionary, std::string_view keyPath);
const platform::Value* safeGetDictionaryForKeyPath(const platform::Value& dictionary, std::string_view keyPath);
const platform::Value* safeGetArrayForKeyPath(const platform::Value& dictionary, std::string_view keyPath);

void safeSetObject(platform::Value& dictionary, const std::string& key, std::optional<platform::Value> value);

// --- arrays -----------------------------------------------------------------
// `key(element)` answers the element's value for the key, or nothing.
template <typename T, typename KeyOf>
auto hashBykey(const std::vector<T>& array, KeyOf key) {
  std::map<typename decltype(key(array.front()))::value_type, T> out;
  for (const T& element : array) {
    if (auto k = key(element)) out.insert_or_assign(std::move(*k), element);
  }
  return out;
}

template <typename T, typename KeyOf>
auto groupBykey(const std::vector<T>& array, KeyOf key) {
  std::map<decltype(key(array.front())), std::vector<T>> out;
  for (const T& element : array) out[key(element)].push_back(element);
  return out;
}

// `compare(object, element)` answers -1, 0 or 1.
template <typename T, typename U, typename Compare>
std::size_t _binarySearch(const std::vector<T>& array, const U& object, std::ptrdiff_t minIndex,
                          std::ptrdiff_t maxIndex, Compare compare) {
  while (maxIndex >= minIndex) {
    const std::ptrdiff_t middle = (minIndex + maxIndex) / 2;
    const int order = compare(object, array[static_cast<std::size_t>(middle)]);
    if (order == 0) return static_cast<std::size_t>(middle);
    if (order == -1) {
      maxIndex = middle - 1;
    } else {
      minIndex = middle + 1;
    }
  }
  return platform::kNotFound;
}

template <typename T, typename U, typename Compare>
std::size_t binarySearch(const std::vector<T>& array, const U* object, Compare compare) {
  if (!object) return platform::kNotFound;
  return _binarySearch(array, *object, 0, static_cast<std::ptrdiff_t>(array.size()) - 1, compare);
}

template <typename T>
std::vector<T> shuffled(const std::vector<T>& array) {
  std::vector<T> out;
  out.reserve(array.size());
  for (const T& element : array) {
    const std::size_t position = ::arc4random() % (out.size() + 1);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(position), element);
  }
  return out;
}
