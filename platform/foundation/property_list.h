// PropertyList: the platform's XML property-list format, for Values and files.
//
// The elements: <dict> (with <key> before each value), <array>, <string>,
// <integer>, <real>, <true/>, <false/>, <date> (ISO 8601 in UTC,
// "2024-01-31T12:00:00Z", whole seconds, from 0000-01-01T00:00:00Z to
// 9999-12-31T23:59:59Z: a date outside, also one read with an offset or a
// leap second, is malformed input to the reader and refused by the writer) and
// <data> (Base64). A property list
// has no null and no live objects: writing a Value that holds one fails, as
// the platform refuses them. Reals are written in their shortest exact form
// (NaN and infinities as "nan", "+infinity", "-infinity"); integers beyond the
// signed 64-bit range read as the nearest Real.
//
// Reading accepts the XML declaration, a DOCTYPE, comments, CDATA sections,
// character references and the five named entities, and white space between
// elements; anything else malformed, or nesting deeper than 512 levels, fails.
//
// Files are written atomically: a temporary file in the same folder is renamed
// over the target, so a reader never sees half a file.
//
// Threads: any; no shared state.
// Failure: never throws or crashes on input; answers nothing / false and fills
// `error`: malformed input "NSCocoaErrorDomain" 3840 (with the line in the
// description), a value without form 3852, file errors as in file_util.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

class PropertyList {
 public:
  static std::optional<std::string> xmlString(const Value& value, OptionalError* error = nullptr);
  static std::optional<Value> parseXML(std::string_view text, OptionalError* error = nullptr);

  static std::optional<Value> readFromFile(const std::string& path, OptionalError* error = nullptr);
  static bool writeToFile(const Value& value, const std::string& path, OptionalError* error = nullptr);

  // The platform's dictionary-from-file reading: nothing unless the file holds
  // a property list whose root is a dictionary.
  static std::optional<Dict> dictionaryWithContentsOfFile(const std::string& path, OptionalError* error = nullptr);
  // True when the value (and all it holds) has a property-list form.
  static bool isValid(const Value& value);
};

// Dates in the property-list form "YYYY-MM-DDTHH:MM:SSZ" (UTC).
std::string formatISO8601(Date date);
// Also accepts a fraction of seconds and a "+hh:mm"/"-hh:mm" offset in place of "Z".
std::optional<Date> parseISO8601(std::string_view text);

}  // namespace platform
