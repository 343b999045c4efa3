// Bundle: the application's information dictionary.
//
// `Bundle::main()` holds the keys the system reads ("CFBundleIdentifier",
// "CFBundleShortVersionString", "CFBundleVersion", "CFBundleDisplayName"),
// with this build's values as defaults; tests may replace them. The bundle's
// resource folders and localized strings are in platform/text/resources.h.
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

 private:
  Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
