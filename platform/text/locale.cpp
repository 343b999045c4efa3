#include "platform/text/locale.h"

#include <unicode/locid.h>

#include <mutex>

#include "platform/text/icu_support.h"
#include "platform/text/string_ops.h"

namespace platform {
namespace {

using text_internal::icuLocale;

struct State {
  std::mutex mu;
  std::string current = icu::Locale::getDefault().getName();
  std::vector<std::string> preferred;  // empty: follow the current locale
};

State& state() {
  static State* s = new State();  // lives for the whole process
  return *s;
}

}  // namespace

std::string Locale::currentIdentifier() {
  std::lock_guard lock(state().mu);
  return state().current;
}

void Locale::setCurrent(std::string_view identifier) {
  std::string id = replacingOccurrences(identifier, "-", "_");
  std::lock_guard lock(state().mu);
  state().current = std::move(id);
}

std::string Locale::countryCode() { return countryCode(currentIdentifier()); }

std::string Locale::countryCode(std::string_view identifier) { return icuLocale(identifier).getCountry(); }

std::vector<std::string> Locale::preferredLanguages() {
  std::string current;
  {
    std::lock_guard lock(state().mu);
    if (!state().preferred.empty()) return state().preferred;
    current = state().current;
  }
  icu::Locale l = icuLocale(current);
  std::string tag = l.getLanguage();
  for (const char* part : {l.getScript(), l.getCountry()}) {
    if (*part) tag = tag + "-" + part;
  }
  return {tag.empty() ? std::string("en") : tag};
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
  std::lock_guard lock(state().mu);
  state().preferred = std::move(languages);
}

}  // namespace platform
