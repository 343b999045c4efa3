#include "platform/foundation/bundle.h"

#include <map>

#include "platform/core/guarded.h"

namespace platform {

struct Bundle::Impl {
  struct Contents {
    Dict info;
    std::map<std::string, std::string, std::less<>> strings;
  };
  Guarded<Contents> contents;
};

Bundle::Bundle() : impl_(new Impl) {
  impl_->contents.lock()->info = Dict{
      {"CFBundleIdentifier", Value("com.plimbo.photos")},
      {"CFBundleShortVersionString", Value("3.2.0")},
      {"CFBundleVersion", Value("3200")},
      {"CFBundleDisplayName", Value("Plimbo")},
      {"CFBundleName", Value("Plimbo")},
  };
}

Bundle& Bundle::main() {
  static Bundle* b = new Bundle();  // lives for the whole process
  return *b;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  auto c = impl_->contents.lock();
  auto it = c->info.find(key);
  return it == c->info.end() ? Value() : it->second;
}

std::string Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(); }

void Bundle::setInfo(std::string key, Value value) { impl_->contents.lock()->info[std::move(key)] = std::move(value); }

std::string Bundle::localizedString(const std::string& key) const {
  auto c = impl_->contents.lock();
  auto it = c->strings.find(key);
  return it == c->strings.end() ? key : it->second;
}

void Bundle::setLocalizedString(std::string key, std::string value) {
  impl_->contents.lock()->strings[std::move(key)] = std::move(value);
}

}  // namespace platform
