/*
 * Keeps the information dictionary in a Guarded Dict whose defaults are set in the constructor.
 * Reads copy a value out under its lock, and `setInfo` inserts or replaces a key under the same
 * lock.
 */
#include "platform/foundation/bundle.h"

#include "platform/core/guarded.h"

namespace platform {

struct Bundle::Impl {
  Guarded<Dict> info;
};

Bundle::Bundle() : impl_(new Impl) {
  impl_->info.set(Dict{
      {"CFBundleIdentifier", Value("com.plimbo.photos")},
      {"CFBundleShortVersionString", Value("3.2.0")},
      {"CFBundleVersion", Value("3200")},
      {"CFBundleDisplayName", Value("Plimbo")},
      {"CFBundleName", Value("Plimbo")},
  });
}

Bundle& Bundle::main() {
  static Bundle* b = new Bundle();  // lives for the whole process
  return *b;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  auto info = impl_->info.lock();
  auto it = info->find(key);
  // A missing key gives a default-constructed Value, which is null.
  return it == info->end() ? Value() : it->second;
}

std::string Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(); }

// Replaces an existing key's value or adds a new key.
void Bundle::setInfo(std::string key, Value value) { (*impl_->info.lock())[std::move(key)] = std::move(value); }

}  // namespace platform
