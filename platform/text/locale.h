// Locale: the device's current locale and preferred languages.
//
// The phone has one current locale ("zh_Hans_CN", "en_US") that date and
// number formats follow unless given another, and a list of preferred
// languages ("zh-Hans-CN", "en") from which localized resources are chosen.
// Here both start from the process environment (ICU's default locale) and are
// set by the application or by tests; the preferred languages follow the
// current locale until they are set themselves.
//
// `countryDisplayName(code, locale)` is the name a locale gives a country:
// "中国" for "CN" in "zh_Hans", "United Kingdom" for "GB" in "en". The code is
// a country code ("CN", "cn") or a whole locale identifier, whose country is
// taken ("en_US" names the United States). Nothing when the code names no
// country or the locale has no name for it (a code such as "QQ"); an empty,
// unknown or malformed locale identifier asks the root locale, which names
// no country.
//
// Threads: any (guarded); a change is seen by calls that start after it.
// Ownership: values.
// Failure: none; an identifier ICU does not know still sets the locale, and
// formats then use ICU's root data (a country code may be "").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Locale {
 public:
  // Identifier of the current locale, with "_" ("zh_Hans_CN").
  static std::string currentIdentifier();
  // Accepts "_" or "-" forms ("zh-Hans-CN" is kept as "zh_Hans_CN").
  static void setCurrent(std::string_view identifier);
  // The country (region) code of the current locale ("CN"), or "".
  static std::string countryCode();
  static std::string countryCode(std::string_view identifier);

  // Language tags, most preferred first ("zh-Hans-CN"); by default the
  // current locale's language, script and region.
  static std::vector<std::string> preferredLanguages();
  // An empty list goes back to following the current locale.
  static void setPreferredLanguages(std::vector<std::string> languages);
};

std::optional<std::string> countryDisplayName(std::string_view code, std::string_view locale);

}  // namespace platform
