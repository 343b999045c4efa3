#include "platform/text/date_format.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>

#include "platform/core/guarded.h"
#include "platform/text/icu_support.h"
#include "platform/text/locale.h"

namespace platform {
namespace {

using text_internal::icuLocale;
using text_internal::ThreadCache;
using text_internal::unicode;
using text_internal::utf8;

// The device's zone: the process environment's until it is set.
Guarded<std::string>& deviceZone() {
  static auto* z = new Guarded<std::string>([] {  // lives for the whole process
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString name;
    zone->getID(name);
    return *zone == icu::TimeZone::getUnknown() ? std::string("UTC") : utf8(name);
  }());
  return *z;
}

std::unique_ptr<icu::TimeZone> icuZone(const std::string& id) {
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(id)));
}

constexpr double kMillisecondsPerSecond = 1000.0;

}  // namespace

TimeZone TimeZone::device() { return TimeZone(deviceZone().get()); }

void TimeZone::setDevice(const TimeZone& zone) { deviceZone().set(zone.id_); }

TimeZone TimeZone::utc() { return TimeZone("UTC"); }

std::optional<TimeZone> TimeZone::named(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto zone = icuZone(std::string(name));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  icu::UnicodeString id;
  zone->getID(id);
  return TimeZone(utf8(id));
}

std::optional<TimeZone> TimeZone::forSecondsFromGMT(int seconds) {
  constexpr int kLimit = 18 * 3600;
  if (seconds < -kLimit || seconds > kLimit) return std::nullopt;
  if (seconds == 0) return TimeZone("GMT");
  int s = std::abs(seconds);
  char id[32];
  if (s % 60) {
    std::snprintf(id, sizeof id, "GMT%c%02d:%02d:%02d", seconds < 0 ? '-' : '+', s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', s / 3600, s / 60 % 60);
  }
  return named(id);
}

int TimeZone::secondsFromGMT(Date date) const {
  auto zone = icuZone(id_);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(date.seconds * kMillisecondsPerSecond, false, raw, dst, status);
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

DateFormatter::DateFormatter(std::string pattern, std::optional<std::string> locale, std::optional<TimeZone> zone)
    : pattern_(std::move(pattern)), locale_(std::move(locale)), zone_(std::move(zone)) {}

namespace {

// The ICU formatter of this thread for a pattern, locale and zone.
icu::SimpleDateFormat* formatterFor(const std::string& pattern, const std::string& locale, const TimeZone& zone) {
  thread_local ThreadCache<icu::SimpleDateFormat> cache;
  std::string key = pattern + '\x1F' + locale + '\x1F' + zone.identifier();
  return cache.get(key, [&]() -> std::unique_ptr<icu::SimpleDateFormat> {
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icuLocale(locale), status);
    if (U_FAILURE(status)) return nullptr;
    f->adoptTimeZone(icuZone(zone.identifier()).release());
    f->setLenient(false);
    return f;
  });
}

}  // namespace

std::string DateFormatter::stringFromDate(Date date) const {
  auto* f = formatterFor(pattern_, locale_ ? *locale_ : Locale::currentIdentifier(), zone_ ? *zone_ : TimeZone::device());
  if (!f || !std::isfinite(date.seconds)) return {};
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  f->format(std::floor(date.seconds * kMillisecondsPerSecond), out, nullptr, status);
  return U_SUCCESS(status) ? utf8(out) : std::string();
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  auto* f = formatterFor(pattern_, locale_ ? *locale_ : Locale::currentIdentifier(), zone_ ? *zone_ : TimeZone::device());
  if (!f || text.empty()) return std::nullopt;
  icu::UnicodeString u = unicode(text);
  icu::ParsePosition position(0);
  UDate ms = f->parse(u, position);  // an unusable pattern parses nothing
  if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return std::nullopt;
  return Date{ms / kMillisecondsPerSecond};
}

std::optional<std::string> dateFormatFromTemplate(std::string_view templateText, std::string_view locale) {
  if (templateText.empty()) return std::nullopt;
  thread_local ThreadCache<icu::DateTimePatternGenerator> cache;
  auto* generator = cache.get(std::string(locale), [&]() -> std::unique_ptr<icu::DateTimePatternGenerator> {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> g(
        icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
    return U_SUCCESS(status) ? std::move(g) : nullptr;
  });
  if (!generator) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString pattern = generator->getBestPattern(unicode(templateText), status);
  if (U_FAILURE(status) || pattern.isEmpty()) return std::nullopt;
  return utf8(pattern);
}

std::string defaultDateText(Date date) {
  return DateFormatter("yyyy-MM-dd HH:mm:ss Z", "en_US_POSIX", TimeZone::utc()).stringFromDate(date);
}

Calendar Calendar::current() { return Calendar(TimeZone::device(), Locale::currentIdentifier()); }

Calendar::Calendar(TimeZone zone, std::string locale) : zone_(std::move(zone)), locale_(std::move(locale)) {}

namespace {

icu::GregorianCalendar* calendarFor(const TimeZone& zone, const std::string& locale) {
  thread_local ThreadCache<icu::GregorianCalendar> cache;
  return cache.get(zone.identifier() + '\x1F' + locale, [&]() -> std::unique_ptr<icu::GregorianCalendar> {
    UErrorCode status = U_ZERO_ERROR;
    auto c = std::make_unique<icu::GregorianCalendar>(icuZone(zone.identifier()).release(), icuLocale(locale), status);
    return U_SUCCESS(status) ? std::move(c) : nullptr;
  });
}

}  // namespace

DateComponents Calendar::components(Date date) const {
  DateComponents c;
  auto* cal = calendarFor(zone_, locale_);
  if (!cal || !std::isfinite(date.seconds)) return c;
  double whole = std::floor(date.seconds);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(whole * kMillisecondsPerSecond, status);
  c.year = cal->get(UCAL_YEAR, status);
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  c.minute = cal->get(UCAL_MINUTE, status);
  c.second = cal->get(UCAL_SECOND, status);
  c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  c.nanosecond = static_cast<int>(std::min(999'999'999.0, std::round((date.seconds - whole) * 1e9)));
  if (U_FAILURE(status)) return DateComponents{};
  return c;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const {
  // Components beyond any calendar's reach; the rest roll over.
  constexpr int kReach = 100'000'000;
  for (int v : {c.year, c.month, c.day, c.hour, c.minute, c.second}) {
    if (v < -kReach || v > kReach) return std::nullopt;
  }
  auto* cal = calendarFor(zone_, locale_);
  if (!cal) return std::nullopt;
  cal->clear();
  cal->setLenient(true);
  cal->set(c.year, c.month - 1, c.day, c.hour, c.minute, c.second);
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Date{ms / kMillisecondsPerSecond + c.nanosecond / 1e9};
}

}  // namespace platform
