// Dates as texts and as calendar components, through ICU.
//
// `TimeZone` names a zone: a named one ("Asia/Shanghai"), a fixed offset
// ("GMT+08:00"), UTC, or the device's zone, which starts as the zone the
// process started with (`system()`) and is set by the application or by
// tests (tests pin Asia/Shanghai).
//
// `system()` is the C library's local time as the environment sets it (TZ,
// else /etc/localtime), so that every TZ the C library honours ("CST-8",
// "EST5EDT,M3.2.0,M11.1.0", ":Asia/Tokyo", a zoneinfo path) gives the local
// times `date` prints: an ICU zone by name when one agrees with the C
// library's offsets from 1970 to 2100; else, without transitions, the fixed
// offset ("GMT+08:00", UTC); else the C library's own transitions from 1900
// to 2200 under the TZ text as its identifier. Such a zone keeps its rules
// (`rules()`), not only its name, wherever it is copied.
//
// `DateFormatter` formats and parses with a pattern of the platform's date
// symbols ("yyyyMMdd_HHmmss", "yyyy年MM月dd日", "MMM dd, yyyy", "H:mm"), in a
// locale (default: the current locale at each call) and a zone (default: the
// device's zone at each call). Parsing takes the whole text or nothing: "2014-
// 03-05" does not parse with "yyyy年MM月dd日". The ICU formatter behind a
// pattern, locale and zone is made once per thread and kept (a small
// per-thread cache), so formatting in a loop costs no set-up.
//
// `dateFormatFromTemplate("yMMMd", "en_US")` gives the locale's own pattern
// for the fields of a template ("MMM d, y"; "y年M月d日" in zh_Hans_CN).
// `standaloneMonthNames(locale)` gives the locale's twelve stand-alone month
// names, January first ("January" ... in "en_US", "一月" ... in "zh_Hans_CN"),
// for the current locale when none is given; an empty, unknown or malformed
// identifier gives the root locale's ("M01" ... "M12").
// `defaultDateText` is the platform's default text of a date,
// "2014-03-05 00:00:00 +0000" (UTC, always).
//
// `Calendar` is the Gregorian calendar in a zone: the components of a date
// (year, month 1-12, day, hour, minute, second, nanosecond, weekday 1 = Sunday)
// and the date of components (out-of-range components roll over: month 13 is
// January of the next year). `Calendar::current()` is a snapshot of the device
// zone and current locale.
//
// Threads: every call from any thread (formatters are per thread; settings are
// guarded). Ownership: plain values; ICU objects stay inside the .cpp.
// Failure: an unknown zone name gives nothing; a pattern or template ICU
// rejects formats to "" and parses nothing; a text that does not match gives
// nothing. Never throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace platform {

class TimeZone {
 public:
  // Rules of a zone that ICU cannot name (opaque outside date_format.cpp).
  struct Rules;

  static TimeZone device();
  static void setDevice(const TimeZone& zone);
  static TimeZone utc();
  // The C library's local time as the environment sets it now (see above).
  static TimeZone system();
  // A zone by its name ("Asia/Shanghai", "UTC", "GMT+08:00"); nothing when ICU
  // does not know it.
  static std::optional<TimeZone> named(std::string_view name);
  // A fixed offset east of UTC, at most 18 hours either way; nothing beyond.
  static std::optional<TimeZone> forSecondsFromGMT(int seconds);

  const std::string& identifier() const { return id_; }
  // The zone's own rules when ICU has no name for it; null otherwise.
  const std::shared_ptr<const Rules>& rules() const { return rules_; }
  // The zone's offset from UTC at `date`, daylight saving included.
  int secondsFromGMT(Date date) const;

  friend bool operator==(const TimeZone&, const TimeZone&) = default;

 private:
  explicit TimeZone(std::string id, std::shared_ptr<const Rules> rules = nullptr)
      : id_(std::move(id)), rules_(std::move(rules)) {}
  std::string id_;
  std::shared_ptr<const Rules> rules_;
};

class DateFormatter {
 public:
  explicit DateFormatter(std::string pattern, std::optional<std::string> locale = std::nullopt,
                         std::optional<TimeZone> zone = std::nullopt);

  std::string stringFromDate(Date date) const;
  std::optional<Date> dateFromString(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
  std::optional<std::string> locale_;
  std::optional<TimeZone> zone_;
};

std::optional<std::string> dateFormatFromTemplate(std::string_view templateText, std::string_view locale);

std::vector<std::string> standaloneMonthNames(const std::optional<std::string>& locale = std::nullopt);

std::string defaultDateText(Date date);

struct DateComponents {
  int year = 1;
  int month = 1;  // 1-12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int weekday = 0;  // 1 = Sunday ... 7 = Saturday; read only
  friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

class Calendar {
 public:
  static Calendar current();
  explicit Calendar(TimeZone zone, std::string locale = "");

  const TimeZone& timeZone() const { return zone_; }
  const std::string& locale() const { return locale_; }

  DateComponents components(Date date) const;
  // Nothing only when ICU cannot compute the date (components far out of range).
  std::optional<Date> dateFromComponents(const DateComponents& components) const;

 private:
  TimeZone zone_;
  std::string locale_;
};

}  // namespace platform
