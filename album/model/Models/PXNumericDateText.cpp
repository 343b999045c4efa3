#include "album/model/Models/PXNumericDateText.h"

#include <cmath>

#include "platform/text/locale.h"

namespace {

// The fields a numeric pattern may hold, with their one width.
int widthOfField(char letter) {
  switch (letter) {
    case 'y':
      return 4;
    case 'M':
    case 'd':
    case 'H':
    case 'm':
    case 's':
      return 2;
    default:
      return 0;
  }
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 1970-01-01 up to (not including) 2100-01-01, in seconds.
constexpr double kFirstFastSecond = 0;
constexpr double kPastFastSecond = 4'102'444'800;

// Noons (UTC) of the 15th of a month in years that hold every digit between
// them (2014, 2023, 2056, 2089, 1977): in any zone each keeps its year and
// month, so the probes' texts use every digit; the last one adds a time of
// day with odd minutes and seconds.
constexpr double kProbes[] = {1'394'884'800, 1'686'830'400, 2'736'244'800, 3'785'486'400, 237'816'000, 1'394'006'950};

constexpr std::size_t kCheckedSettingsKept = 16;

struct CheckedSetting {
  std::string pattern;
  std::string locale;
  platform::TimeZone zone;
  bool agrees;
};

}  // namespace

PXNumericDateText::PXNumericDateText(std::string pattern) : formatter_(pattern) {
  numeric_ = true;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (isASCIILetter(c)) {
      std::size_t end = i;
      while (end < pattern.size() && pattern[end] == c) ++end;
      const int width = static_cast<int>(end - i);
      if (widthOfField(c) != width) {
        numeric_ = false;
        break;
      }
      pieces_.push_back({c, width, {}});
      i = end;
    } else if (c == '\'') {
      numeric_ = false;
      break;
    } else {
      if (pieces_.empty() || pieces_.back().field != 0) pieces_.push_back({});
      pieces_.back().text.push_back(c);
      ++i;
    }
  }
  if (!numeric_) pieces_.clear();
}

std::string PXNumericDateText::fromComponents(const platform::DateComponents& c) const {
  std::string out;
  out.reserve(32);
  for (const auto& piece : pieces_) {
    if (piece.field == 0) {
      out += piece.text;
      continue;
    }
    int value = 0;
    switch (piece.field) {
      case 'y':
        value = c.year;
        break;
      case 'M':
        value = c.month;
        break;
      case 'd':
        value = c.day;
        break;
      case 'H':
        value = c.hour;
        break;
      case 'm':
        value = c.minute;
        break;
      default:
        value = c.second;
        break;
    }
    // Decimal digits, zero-padded to the width (the fields here are never negative).
    char digits[12];
    int n = 0;
    auto rest = static_cast<unsigned>(value < 0 ? 0 : value);
    do {
      digits[n++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    while (n < piece.width) digits[n++] = '0';
    while (n > 0) out.push_back(digits[--n]);
  }
  return out;
}

bool PXNumericDateText::agreesWithFormatter(const std::string& locale, const platform::TimeZone& zone) const {
  thread_local std::vector<CheckedSetting> checked;
  for (const auto& setting : checked)
    if (setting.zone == zone && setting.locale == locale && setting.pattern == formatter_.pattern())
      return setting.agrees;
  const platform::DateFormatter icu(formatter_.pattern(), locale, zone);
  const platform::Calendar calendar(zone, locale);
  bool agrees = true;
  for (double probe : kProbes)
    agrees = agrees && icu.stringFromDate(platform::Date{probe}) == fromComponents(calendar.components(platform::Date{probe}));
  // A few settings are ever in use; a list grown past that starts again.
  if (checked.size() >= kCheckedSettingsKept) checked.clear();
  checked.push_back({formatter_.pattern(), locale, zone, agrees});
  return agrees;
}

std::string PXNumericDateText::stringFromDate(platform::Date date) const {
  if (!numeric_ || !std::isfinite(date.seconds) || date.seconds < kFirstFastSecond || date.seconds >= kPastFastSecond)
    return formatter_.stringFromDate(date);
  std::string locale = platform::Locale::currentIdentifier();
  platform::TimeZone zone = platform::TimeZone::device();
  if (!agreesWithFormatter(locale, zone)) return formatter_.stringFromDate(date);
  // The formatter works in whole milliseconds, rounded down.
  const double seconds = std::floor(date.seconds * 1000) / 1000;
  return fromComponents(platform::Calendar(std::move(zone), std::move(locale)).components(platform::Date{seconds}));
}
