// Internal to platform/text: conversions between our UTF-8 texts and ICU's
// strings, and the per-thread cache of costly ICU objects (formatters,
// pattern generators, calendars, matchers).
//
// Threads: the cache is per thread, so its objects are used by one thread
// only. Failure: conversions replace malformed UTF-8 with U+FFFD.
#pragma once

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::text_internal {

inline icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// "zh-Hans-CN" and "zh_Hans_CN" name the same locale.
inline icu::Locale icuLocale(std::string_view identifier) {
  std::string id(identifier);
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  return icu::Locale(id.c_str());
}

// The locale named by `identifier` when ICU holds data for its language (a
// country or script it lacks falls back within the language), else the root
// locale: ICU's own fallback for an unknown or malformed identifier is the
// process's default locale, which would make texts depend on the
// environment. The empty identifier is the root locale.
inline icu::Locale knownLocaleOrRoot(std::string_view identifier) {
  icu::Locale locale = icuLocale(identifier);
  if (locale.isBogus() || identifier.empty()) return icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(nullptr, locale.getName(), &status);
  const bool known = U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING;
  if (bundle) ures_close(bundle);
  return known ? locale : icu::Locale::getRoot();
}

// Up to `kCapacity` objects by key; a full cache starts over (the keys are
// patterns written in the code, so it seldom fills).
template <typename T>
class ThreadCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  // The object for `key`, made by `make` (which answers nullptr on failure)
  // when absent; nullptr when it cannot be made.
  template <typename Make>
  T* get(const std::string& key, Make make) {
    if (auto it = objects_.find(key); it != objects_.end()) return it->second.get();
    std::unique_ptr<T> made = make();
    if (!made) return nullptr;
    if (objects_.size() >= kCapacity) objects_.clear();
    return objects_.emplace(key, std::move(made)).first->second.get();
  }

 private:
  std::unordered_map<std::string, std::unique_ptr<T>> objects_;
};

}  // namespace platform::text_internal
