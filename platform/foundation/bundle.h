// Bundle: the application's information dictionary and localized strings.
//
// `Bundle::main()` holds the keys the system reads ("CFBundleIdentifier",
// "CFBundleShortVersionString", "CFBundleVersion", "CFBundleDisplayName"),
// with this build's values as defaults; tests may replace them.
//
// Threads: any (guarded). Failure: a missing key gives a null Value.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace platform {

class Bundle {
 public:
  static Bundle& main();

  Value objectForInfoDictionaryKey(std::string_view key) const;
  std::string bundleIdentifier() const;
  void setInfo(std::string key, Value value);
  // The translation of `key`, or `key` itself when there is none.
  std::string localizedString(const std::string& key) const;
  void setLocalizedString(std::string key, std::string value);

 private:
  Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
