// JSONSerialization: JSON text to Value and back, as the platform's JSON
// reader and writer do it.
//
// Reading: objects become Dicts, arrays Lists, strings Text, true/false Bool,
// null Null; a number without fraction or exponent that fits a signed 64-bit
// integer becomes an Integer, any other number a Real (so an unsigned number
// beyond the signed range arrives as the nearest Real). By default the top
// level must be an object or an array; `kJSONReadingFragmentsAllowed` also
// accepts a single scalar. Nesting deeper than 512 levels is refused.
//
// Writing: Dict, List, Text, Bool, Integer, Real and Null have a JSON form;
// Bytes, Dates and Objects do not, nor do NaN and infinite reals, nor text that
// is not valid UTF-8: writing them fails, as the platform refuses them. Keys
// come out sorted; "/" is not escaped; integers are written as integers and
// reals with a fraction or exponent, so they read back as the same kind.
// Compact by default; `kJSONWritingPrettyPrinted` indents by two spaces.
//
// Threads: any; no shared state.
// Failure: never throws or crashes on input; answers nothing and fills
// `error`: reading: domain "NSCocoaErrorDomain", code 3840 with the position in
// the description; writing: the same domain, code 3852.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

enum : unsigned {
  kJSONReadingFragmentsAllowed = 4,
  kJSONWritingPrettyPrinted = 1,
  kJSONWritingFragmentsAllowed = 4,
};

class JSONSerialization {
 public:
  static std::optional<Value> JSONObjectWithData(const Bytes& data, unsigned options = 0,
                                                 OptionalError* error = nullptr);
  static std::optional<Value> JSONObjectWithString(std::string_view text, unsigned options = 0,
                                                   OptionalError* error = nullptr);

  static std::optional<Bytes> dataWithJSONObject(const Value& value, unsigned options = 0,
                                                 OptionalError* error = nullptr);
  static std::optional<std::string> stringWithJSONObject(const Value& value, unsigned options = 0,
                                                         OptionalError* error = nullptr);

  // True when `value` (a Dict or List at the top) can be written.
  static bool isValidJSONObject(const Value& value);
};

}  // namespace platform
