/*
 * Time zones, date formatting and parsing, and calendar arithmetic, all carried out by ICU.
 * TimeZone::system scans the C library's local time for changes of offset from 1900 to 2200. It
 * uses an ICU zone of the environment's name when that zone gives the same offsets; otherwise it
 * builds a rule-based zone from the changes it found, tagged with a fresh serial. Formatters,
 * pattern generators and calendars are cached per thread under keys made of pattern, locale and
 * zone, where the serial keeps two built zones of one identifier apart. The device zone is a
 * process-wide guarded value, computed once from the system and replaceable by setDevice.
 */
#include "platform/text/date_format.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/rbtz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/text/icu_support.h"
#include "platform/text/locale.h"

namespace platform {
namespace {

using text_internal::icuLocale;
using text_internal::ThreadCache;
using text_internal::unicode;
using text_internal::utf8;

constexpr double kMillisecondsPerSecond = 1000.0;

}  // namespace

struct TimeZone::Rules {
  std::unique_ptr<icu::TimeZone> zone;
  // Two built zones can share an identifier such as "localtime". cacheKey appends this serial, so
  // a cached formatter never uses an older zone's rules.
  std::uint64_t serial = 0;  // tells the formatters' caches apart
};

namespace {

// A fresh ICU zone for `zone`: its own rules, or ICU's zone of its name.
std::unique_ptr<icu::TimeZone> icuZone(const TimeZone& zone) {
  // A clone, so each formatter or calendar that adopts the zone owns its own copy.
  if (const auto& rules = zone.rules()) return std::unique_ptr<icu::TimeZone>(rules->zone->clone());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(zone.identifier())));
}

// The key of a zone in the per-thread caches.
std::string cacheKey(const TimeZone& zone) {
  // A built zone's key looks like "localtime", then 0x1E, then the serial, e.g. "3"; a named
  // zone's key is just its identifier.
  if (const auto& rules = zone.rules()) return zone.identifier() + '\x1E' + std::to_string(rules->serial);
  return zone.identifier();
}

// The C library's local time: its offset east of UTC and whether it is
// summer time, at `t`.
struct LocalOffset {
  long seconds = 0;
  bool summer = false;
  friend bool operator==(const LocalOffset&, const LocalOffset&) = default;
};

LocalOffset localOffsetAt(std::time_t t) {
  std::tm tm{};
  // If the C library fails, the result is offset zero, not summer.
  if (!::localtime_r(&t, &tm)) return {};
  return {tm.tm_gmtoff, tm.tm_isdst > 0};
}

struct Transition {
  std::time_t at;  // the first second of the new offset
  LocalOffset offset;
};

constexpr std::time_t kWeek = 7 * 86400;
constexpr std::time_t kScanStart = -2208988800;  // 1900-01-01
constexpr std::time_t kScanEnd = 7258118400;     // 2200-01-01
constexpr std::time_t kCheckStart = 0;           // 1970-01-01
constexpr std::time_t kCheckEnd = 4102444800;    // 2100-01-01

// The C library's changes of offset from 1900 to 2200, found week by week
// (a zone that changes twice within one week shows one change).
std::vector<Transition> localTransitions(LocalOffset& initial) {
  // Steps a week at a time. When the offset at t + kWeek differs from the current one, a binary
  // search finds the first second of the new offset.
  std::vector<Transition> out;
  initial = localOffsetAt(kScanStart);
  LocalOffset current = initial;
  for (std::time_t t = kScanStart; t < kScanEnd; t += kWeek) {
    const LocalOffset next = localOffsetAt(t + kWeek);
    if (next == current) continue;
    // Invariant: the offset at low is current, and the offset at high is next. The search ends
    // when they are one second apart; a change at t + 100 ends with low = t + 99 and high = t +
    // 100.
    std::time_t low = t, high = t + kWeek;  // offset at low is current, at high is next
    while (high - low > 1) {
      const std::time_t mid = low + (high - low) / 2;
      (localOffsetAt(mid) == current ? low : high) = mid;
    }
    out.push_back({high, next});
    current = next;
  }
  return out;
}

int icuOffsetAt(const icu::TimeZone& zone, std::time_t t) {
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone.getOffset(static_cast<UDate>(t) * kMillisecondsPerSecond, false, raw, dst, status);
  // On failure, INT32_MIN matches no real offset, so any comparison against it fails.
  return U_SUCCESS(status) ? (raw + dst) / 1000 : INT32_MIN;
}

// Whether ICU's zone of this name gives the C library's offsets from 1970 to
// 2100: every 30 days and around every change.
bool agreesWithLocalTime(const std::string& name, const std::vector<Transition>& transitions) {
  if (name.empty()) return false;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(name)));
  // ICU returns its Unknown zone for an identifier it does not know rather than null, so that zone
  // is rejected explicitly.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return false;
  // About 1,580 samples, 30 days apart.
  for (std::time_t t = kCheckStart; t < kCheckEnd; t += 30 * 86400) {
    if (icuOffsetAt(*zone, t) != localOffsetAt(t).seconds) return false;
  }
  for (const auto& change : transitions) {
    if (change.at < kCheckStart || change.at >= kCheckEnd) continue;
    if (icuOffsetAt(*zone, change.at) != change.offset.seconds) return false;
    // The second before each change must still show the old offset, which catches a change that
    // ICU places at a different second.
    if (icuOffsetAt(*zone, change.at - 1) != localOffsetAt(change.at - 1).seconds) return false;
  }
  return true;
}

// An ICU zone that follows the C library's changes of offset.
std::unique_ptr<icu::TimeZone> zoneOfTransitions(const std::string& id, LocalOffset initial,
                                                 const std::vector<Transition>& transitions) {
  // Summer time is carried as the difference from the last standard offset.
  long standard = initial.summer ? initial.seconds - 3600 : initial.seconds;
  // Returns the standard and summer parts in milliseconds, and any offset that is not summer
  // becomes the new standard. With standard 3600, a summer offset of 7200 splits into (3600000,
  // 3600000).
  auto split = [&standard](LocalOffset o) {
    if (!o.summer) standard = o.seconds;
    return std::make_pair(static_cast<std::int32_t>(standard * 1000),
                          static_cast<std::int32_t>((o.seconds - standard) * 1000));
  };
  const auto [initialRaw, initialSave] = split(initial);
  auto zone = std::make_unique<icu::RuleBasedTimeZone>(
      unicode(id), new icu::InitialTimeZoneRule(unicode(id), initialRaw, initialSave));
  // Changes are grouped by their (standard, summer) pair, so each pair becomes one rule listing
  // all of its start times.
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<UDate>> starts;
  for (const auto& change : transitions) {
    starts[split(change.offset)].push_back(static_cast<UDate>(change.at) * kMillisecondsPerSecond);
  }
  UErrorCode status = U_ZERO_ERROR;
  for (const auto& [offsets, times] : starts) {
    zone->addTransitionRule(new icu::TimeArrayTimeZoneRule(unicode(id), offsets.first, offsets.second, times.data(),
                                                           static_cast<std::int32_t>(times.size()),
                                                           icu::DateTimeRule::UTC_TIME),
                            status);
  }
  // Must run after every rule has been added; if it fails, system() falls back to UTC.
  zone->complete(status);
  if (U_FAILURE(status)) return nullptr;
  return zone;
}

// The device's zone: the one the process started with, until it is set.
Guarded<TimeZone>& deviceZone() {
  // Built from the system on first use; setDevice replaces the value for all threads.
  static auto* z = new Guarded<TimeZone>(TimeZone::system());  // lives for the whole process
  return *z;
}


}  // namespace

TimeZone TimeZone::device() { return deviceZone().get(); }

void TimeZone::setDevice(const TimeZone& zone) { deviceZone().set(zone); }

TimeZone TimeZone::system() {
  ::tzset();
  LocalOffset initial;
  const std::vector<Transition> transitions = localTransitions(initial);
  // A name ICU knows: the environment's own text, or, without one, what ICU
  // made of the system's setting (/etc/localtime).
  const char* tz = std::getenv("TZ");
  const std::string text = tz ? tz : "";
  std::string name;
  if (!text.empty()) {
    // A leading ':' is dropped, along with everything up to "zoneinfo/" (nine characters):
    // ":/usr/share/zoneinfo/Europe/Paris" becomes "Europe/Paris".
    name = text[0] == ':' ? text.substr(1) : text;
    if (auto at = name.find("zoneinfo/"); at != std::string::npos) name = name.substr(at + 9);
  } else {
    std::unique_ptr<icu::TimeZone> detected(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    detected->getID(id);
    name = utf8(id);
  }
  // The name is used only when it reproduces the scanned offsets; otherwise the zone is built from
  // the changes.
  if (agreesWithLocalTime(name, transitions)) {
    if (auto zone = named(name)) return *zone;
  }
  // With no change at all, the offset is fixed: 0 gives UTC, and 19800 gives "GMT+05:30".
  if (transitions.empty()) {
    if (initial.seconds == 0) return utc();
    if (auto zone = forSecondsFromGMT(static_cast<int>(initial.seconds))) return *zone;
  }
  const std::string id = text.empty() ? std::string("localtime") : text;
  auto zone = zoneOfTransitions(id, initial, transitions);
  if (!zone) return utc();
  // Shared by every call, and atomic so concurrent calls never hand out the same serial.
  static std::atomic<std::uint64_t> serials{0};
  auto rules = std::make_shared<Rules>();
  rules->zone = std::move(zone);
  rules->serial = ++serials;
  return TimeZone(id, std::move(rules));
}

TimeZone TimeZone::utc() { return TimeZone("UTC"); }

std::optional<TimeZone> TimeZone::named(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(name)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  icu::UnicodeString id;
  // The result carries the identifier as ICU's zone reports it, not necessarily the text given.
  zone->getID(id);
  return TimeZone(utf8(id));
}

std::optional<TimeZone> TimeZone::forSecondsFromGMT(int seconds) {
  constexpr int kLimit = 18 * 3600;
  // Offsets beyond 18 hours either way give nothing.
  if (seconds < -kLimit || seconds > kLimit) return std::nullopt;
  if (seconds == 0) return TimeZone("GMT");
  int s = std::abs(seconds);
  char id[32];
  // Seconds appear only when the offset is not a whole number of minutes: -3661 gives
  // "GMT-01:01:01".
  if (s % 60) {
    std::snprintf(id, sizeof id, "GMT%c%02d:%02d:%02d", seconds < 0 ? '-' : '+', s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', s / 3600, s / 60 % 60);
  }
  return named(id);
}

int TimeZone::secondsFromGMT(Date date) const {
  // Builds a fresh ICU zone on each call. If ICU fails, the result is 0.
  auto zone = icuZone(*this);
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
  // Pattern, locale and zone key, separated by 0x1F, so each combination gets its own formatter.
  std::string key = pattern + '\x1F' + locale + '\x1F' + cacheKey(zone);
  return cache.get(key, [&]() -> std::unique_ptr<icu::SimpleDateFormat> {
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icuLocale(locale), status);
    if (U_FAILURE(status)) return nullptr;
    f->adoptTimeZone(icuZone(zone).release());
    // Strict parsing rejects fields out of range instead of rolling them over.
    f->setLenient(false);
    return f;
  });
}

}  // namespace

std::string DateFormatter::stringFromDate(Date date) const {
  // The locale and zone are resolved on every call, so a change of the current locale or the
  // device zone takes effect at once, under a different cache key.
  auto* f = formatterFor(pattern_, locale_ ? *locale_ : Locale::currentIdentifier(), zone_ ? *zone_ : TimeZone::device());
  if (!f || !std::isfinite(date.seconds)) return {};
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  // Rounded down to whole milliseconds: 1.9999 seconds formats as 1999 ms.
  f->format(std::floor(date.seconds * kMillisecondsPerSecond), out, nullptr, status);
  return U_SUCCESS(status) ? utf8(out) : std::string();
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  auto* f = formatterFor(pattern_, locale_ ? *locale_ : Locale::currentIdentifier(), zone_ ? *zone_ : TimeZone::device());
  if (!f || text.empty()) return std::nullopt;
  icu::UnicodeString u = unicode(text);
  icu::ParsePosition position(0);
  UDate ms = f->parse(u, position);  // an unusable pattern parses nothing
  // The whole text must be consumed; trailing characters reject the parse.
  if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return std::nullopt;
  return Date{ms / kMillisecondsPerSecond};
}

std::optional<std::string> dateFormatFromTemplate(std::string_view templateText, std::string_view locale) {
  if (templateText.empty()) return std::nullopt;
  thread_local ThreadCache<icu::DateTimePatternGenerator> cache;
  // One generator per locale on each thread.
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

std::vector<std::string> standaloneMonthNames(const std::optional<std::string>& locale) {
  const std::string id = locale ? *locale : Locale::currentIdentifier();
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(text_internal::knownLocaleOrRoot(id), status);
  if (U_FAILURE(status)) return {};
  int32_t count = 0;
  const icu::UnicodeString* months =
      symbols.getMonths(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
  std::vector<std::string> out;
  // Returns at most twelve names, or none when ICU gives no list.
  for (int32_t i = 0; months && i < count && i < 12; ++i) out.push_back(utf8(months[i]));
  return out;
}

std::string defaultDateText(Date date) {
  // Fixed to en_US_POSIX in UTC, so the text depends on neither the user's locale nor the device
  // zone.
  return DateFormatter("yyyy-MM-dd HH:mm:ss Z", "en_US_POSIX", TimeZone::utc()).stringFromDate(date);
}

Calendar Calendar::current() { return Calendar(TimeZone::device(), Locale::currentIdentifier()); }

Calendar::Calendar(TimeZone zone, std::string locale) : zone_(std::move(zone)), locale_(std::move(locale)) {}

namespace {

icu::GregorianCalendar* calendarFor(const TimeZone& zone, const std::string& locale) {
  thread_local ThreadCache<icu::GregorianCalendar> cache;
  // A calendar is shared per zone and locale on each thread. Each use resets it first, with
  // setTime or clear, so the fields from an earlier call do not leak in.
  return cache.get(cacheKey(zone) + '\x1F' + locale, [&]() -> std::unique_ptr<icu::GregorianCalendar> {
    UErrorCode status = U_ZERO_ERROR;
    auto c = std::make_unique<icu::GregorianCalendar>(icuZone(zone).release(), icuLocale(locale), status);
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
  // Whole seconds only; the fraction becomes the nanoseconds below.
  cal->setTime(whole * kMillisecondsPerSecond, status);
  c.year = cal->get(UCAL_YEAR, status);
  // ICU counts months from 0, so 1 is added to give 1 to 12.
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  c.minute = cal->get(UCAL_MINUTE, status);
  c.second = cal->get(UCAL_SECOND, status);
  c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  // Capped so that a fraction such as 0.9999999999 rounds to 999999999 rather than to a whole
  // second.
  c.nanosecond = static_cast<int>(std::min(999'999'999.0, std::round((date.seconds - whole) * 1e9)));
  // Any failed field makes the whole result default components.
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
  // clear drops the previous fields. Leniency lets values roll over: month 13 becomes January of
  // the next year, and day 0 becomes the last day of the month before.
  cal->clear();
  cal->setLenient(true);
  cal->set(c.year, c.month - 1, c.day, c.hour, c.minute, c.second);
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  // The nanoseconds are added back as a fraction of a second.
  return Date{ms / kMillisecondsPerSecond + c.nanosecond / 1e9};
}

}  // namespace platform
