/*
 * Writes dates to text and reads text back to dates through a per-thread formatter record that
 * holds a pattern and an optional locale. Each call first overwrites the record's pattern and then
 * builds a formatter from the record.
 */
#include "scan/kit/FKDateFormat.h"

#include "platform/text/date_format.h"

namespace {

// The thread's formatter, "VDDateFormater": its pattern and the locale set
// on it, if any.
struct VDDateFormater {
  std::string format = "HH:mm:ss";
  std::optional<std::string> locale;
};

VDDateFormater& threadFormatter(const std::string& format) {
  // The record is made once per thread and lives as long as that thread.
  thread_local VDDateFormater formatter;
  // An empty format falls back to "HH:mm:ss" on every call.
  formatter.format = format.empty() ? "HH:mm:ss" : format;
  return formatter;
}

}  // namespace

std::string stringWithFormat_FK(platform::Date date, const std::string& format) {
  const auto& f = threadFormatter(format);
  return platform::DateFormatter(f.format, f.locale).stringFromDate(date);
}

std::optional<platform::Date> dateFromString_FK(const std::string& text, const std::string& format) {
  const auto& f = threadFormatter(format);
  return platform::DateFormatter(f.format, f.locale).dateFromString(text);
}

std::optional<platform::Date> dateFromString_FK(const std::string& text, const std::string& format,
                                                const std::optional<std::string>& locale) {
  auto& f = threadFormatter(format);
  // An absent locale leaves the stored one in place; once set, it is never cleared.
  if (locale) f.locale = locale;
  return platform::DateFormatter(f.format, f.locale).dateFromString(text);
}
