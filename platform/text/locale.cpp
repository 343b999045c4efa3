/*
 * Holds the current locale and the preferred languages in one guarded Settings, and names
 * countries through ICU's locale display names. Setters write under the lock. `preferredLanguages`
 * works on a copy.
 */
#include "platform/text/locale.h"

#include <unicode/locdspnm.h>
#include <unicode/locid.h>

#include "platform/core/guarded.h"
#include "platform/text/icu_support.h"
#include "platform/text/string_ops.h"

namespace platform {
namespace {

using text_internal::icuLocale;
using text_internal::knownLocaleOrRoot;
using text_internal::ThreadCache;
using text_internal::utf8;

struct Settings {
  // This starts from ICU's default locale at the first call to `settings()`.
  std::string current = icu::Locale::getDefault().getName();
  std::vector<std::string> preferred;  // empty: follow the current locale
};

Guarded<Settings>& settings() {
  static auto* s = new Guarded<Settings>();  // lives for the whole process
  return *s;
}

}  // namespace

std::string Locale::currentIdentifier() { return settings().lock()->current; }

void Locale::setCurrent(std::string_view identifier) {
  // "_" is stored, so "zh-Hans-CN" and "zh_Hans_CN" give the same identifier.
  settings().lock()->current = replacingOccurrences(identifier, "-", "_");
}

std::string Locale::countryCode() { return countryCode(currentIdentifier()); }

std::string Locale::countryCode(std::string_view identifier) { return icuLocale(identifier).getCountry(); }

std::vector<std::string> Locale::preferredLanguages() {
  Settings s = settings().get();
  if (!s.preferred.empty()) return s.preferred;
  icu::Locale l = icuLocale(s.current);
  std::string tag = l.getLanguage();
  // Empty parts are skipped: "zh_Hans_CN" gives "zh-Hans-CN", and "en_US" gives "en-US".
  for (const char* part : {l.getScript(), l.getCountry()}) {
    if (*part) tag = tag + "-" + part;
  }
  // A locale with no language, such as the root locale, falls back to "en".
  return {tag.empty() ? std::string("en") : tag};
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
  settings().lock()->preferred = std::move(languages);
}

std::optional<std::string> countryDisplayName(std::string_view code, std::string_view locale) {
  if (code.empty()) return std::nullopt;
  const bool identifier = code.find_first_of("_-") != std::string_view::npos;
  // A bare code such as "CN" becomes "und_CN" so that it is parsed as a region. "en_US" and
  // "zh-Hans-CN" are parsed as identifiers.
  const icu::Locale named = icuLocale(identifier ? std::string(code) : "und_" + std::string(code));
  const std::string region = named.isBogus() ? std::string() : named.getCountry();
  // An identifier without a country, such as "en" or "zh_Hans", names no region.
  if (region.empty()) return std::nullopt;
  // The cache is keyed by the locale text as given, so "zh_Hans" and "zh-Hans" are cached as
  // separate entries.
  thread_local ThreadCache<icu::LocaleDisplayNames> cache;
  auto* names = cache.get(std::string(locale), [&]() -> std::unique_ptr<icu::LocaleDisplayNames> {
    // Without substitution, an unknown region such as "QQ" gives an empty name, which is then
    // reported as nullopt.
    UDisplayContext contexts[] = {UDISPCTX_NO_SUBSTITUTE};
    return std::unique_ptr<icu::LocaleDisplayNames>(
        icu::LocaleDisplayNames::createInstance(knownLocaleOrRoot(locale), contexts, 1));
  });
  if (!names) return std::nullopt;
  icu::UnicodeString out;
  names->regionDisplayName(region.c_str(), out);
  if (out.isBogus() || out.isEmpty()) return std::nullopt;
  return utf8(out);
}

}  // namespace platform
