#include "platform/text/locale.h"

#include <unicode/locid.h>

#include "platform/core/guarded.h"
#include "platform/text/icu_support.h"
#include "platform/text/string_ops.h"

namespace platform {
namespace {

using text_internal::icuLocale;

struct Settings {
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
  settings().lock()->current = replacingOccurrences(identifier, "-", "_");
}

std::string Locale::countryCode() { return countryCode(currentIdentifier()); }

std::string Locale::countryCode(std::string_view identifier) { return icuLocale(identifier).getCountry(); }

std::vector<std::string> Locale::preferredLanguages() {
  Settings s = settings().get();
  if (!s.preferred.empty()) return s.preferred;
  icu::Locale l = icuLocale(s.current);
  std::string tag = l.getLanguage();
  for (const char* part : {l.getScript(), l.getCountry()}) {
    if (*part) tag = tag + "-" + part;
  }
  return {tag.empty() ? std::string("en") : tag};
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
  settings().lock()->preferred = std::move(languages);
}

}  // namespace platform
