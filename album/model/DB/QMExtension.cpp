#include "album/model/DB/QMExtension.h"

#include "platform/text/string_ops.h"

std::string qmBuildInSQLFromArray(const platform::List& values) {
  if (values.empty()) return {};
  // A list that starts with a number is a list of numbers; anything else is
  // quoted, its own quotes doubled, so that no element leaves its literal.
  const bool numbers = values.front().isNumber();
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ",";
    const platform::Value& value = values[i];
    if (numbers && value.isNumber()) {
      text += value.stringValue();
    } else {
      text += "'" + platform::replacingOccurrences(value.stringValue(), "'", "''") + "'";
    }
  }
  return text;
}
