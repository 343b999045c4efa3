#include "platform/foundation/bundle.h"

#include <mutex>

namespace platform {

struct Bundle::Impl {
  mutable std::mutex mu;
  Dict info;
  std::map<std::string, std::string, std::less<>> strings;
};

Bundle::Bundle() : impl_(new Impl) {
  impl_->info = Dict{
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
  std::lock_guard lock(impl_->mu);
  auto it = impl_->info.find(key);
  return it == impl_->info.end() ? Value() : it->second;
}

std::string Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(); }

void Bundle::setInfo(std::string key, Value value) {
  std::lock_guard lock(impl_->mu);
  impl_->info[std::move(key)] = std::move(value);
}

std::string Bundle::localizedString(const std::string& key) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->strings.find(key);
  return it == impl_->strings.end() ? key : it->second;
}

void Bundle::setLocalizedString(std::string key, std::string value) {
  std::lock_guard lock(impl_->mu);
  impl_->strings[std::move(key)] = std::move(value);
}

}  // namespace platform
