#include "platform/foundation/user_defaults.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/property_list_store.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"defaults"};

std::string standardFile() { return Paths::join(Paths::preferences(), Bundle::main().bundleIdentifier() + ".plist"); }

}  // namespace

struct UserDefaults::Impl {
  mutable std::mutex mu;
  PropertyListStore store{"", kLog};
  bool standard = false;
  // What readers see: the file as last read or written, with the changes.
  Dict values;
  // Changes not yet written: the new value, or nothing for a removal.
  std::map<std::string, std::optional<Value>, std::less<>> changes;
  Dict registered;

  void load() {
    values.clear();
    changes.clear();
    OptionalError err;
    auto stored = store.read(true, &err);
    if (!stored) {
      std::string why = err->userInfo["NSDebugDescription"].stringValue();
      logWarning(kLog, "cannot read " + store.path() + ": " + (why.empty() ? err->localizedDescription() : why));
      return;
    }
    values = std::move(*stored);
  }

  const Value* lookup(std::string_view key) const {
    if (auto it = values.find(key); it != values.end()) return &it->second;
    if (auto it = registered.find(key); it != registered.end()) return &it->second;
    return nullptr;
  }
};

UserDefaults& UserDefaults::standard() {
  static UserDefaults* d = [] {
    auto* u = new UserDefaults(standardFile());  // lives for the whole process
    u->impl_->standard = true;
    // Unsaved changes are written when the process ends normally, unless the
    // file no longer lies under an existing application root (a test removed
    // its temporary root): writing would make that folder again.
    std::atexit([] {
      UserDefaults& self = UserDefaults::standard();
      std::string file;
      {
        std::lock_guard lock(self.impl_->mu);
        file = self.impl_->store.path();
      }
      const std::string root = Paths::root();
      auto rootInfo = fileSystem().info(root);
      if (file.rfind(root + "/", 0) == 0 && rootInfo && rootInfo->isDirectory) self.synchronize();
    });
    return u;
  }();
  return *d;
}

UserDefaults::UserDefaults(std::string file) : impl_(std::make_unique<Impl>()) {
  impl_->store = PropertyListStore(std::move(file), kLog);
  impl_->load();
}

UserDefaults::~UserDefaults() { synchronize(); }

void UserDefaults::registerDefaults(const Dict& defaults) {
  std::lock_guard lock(impl_->mu);
  for (const auto& [k, v] : defaults) {
    if (!PropertyList::isValid(v)) {
      logWarning(kLog, "registered default \"" + k + "\" is not a property-list value; ignored");
      continue;
    }
    impl_->registered.insert_or_assign(k, v);
  }
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(impl_->mu);
  const Value* v = impl_->lookup(key);
  return v ? *v : Value();
}

std::string UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isText() || v.isNumber() ? v.stringValue() : std::string();
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).intValue(); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }
bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
Bytes UserDefaults::dataForKey(std::string_view key) const { return objectForKey(key).bytes(); }

Dict UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(impl_->mu);
  Dict all = impl_->registered;
  for (const auto& [k, v] : impl_->values) all.insert_or_assign(k, v);
  return all;
}

void UserDefaults::setObject(std::string_view key, Value value) {
  if (value.isNull()) {
    removeObjectForKey(key);
    return;
  }
  if (!PropertyList::isValid(value)) {
    // As the platform refuses them: a value the file cannot hold is not kept.
    logWarning(kLog, "value for \"" + std::string(key) + "\" is not a property-list value; not stored");
    return;
  }
  std::lock_guard lock(impl_->mu);
  impl_->changes.insert_or_assign(std::string(key), value);
  impl_->values.insert_or_assign(std::string(key), std::move(value));
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(impl_->mu);
  if (auto it = impl_->values.find(key); it != impl_->values.end()) {
    impl_->values.erase(it);
    impl_->changes.insert_or_assign(std::string(key), std::nullopt);
  }
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(impl_->mu);
  if (impl_->changes.empty()) return true;
  // The changes go onto the file as it is now, so that what other processes
  // wrote meanwhile stays; what they wrote is then seen here too.
  Dict merged;
  OptionalError err;
  bool written = impl_->store.change(
      [&](Dict& stored) {
        for (auto& [key, value] : impl_->changes) {
          if (value) {
            stored.insert_or_assign(key, *value);
          } else if (auto it = stored.find(key); it != stored.end()) {
            stored.erase(it);
          }
        }
        merged = stored;
        return true;
      },
      &err);
  if (!written) {
    logWarning(kLog, "cannot write " + impl_->store.path() + ": " + err->localizedDescription());
    return false;
  }
  impl_->values = std::move(merged);
  impl_->changes.clear();
  return true;
}

void UserDefaults::reload() {
  std::lock_guard lock(impl_->mu);
  if (impl_->standard) impl_->store = PropertyListStore(standardFile(), kLog);
  impl_->registered.clear();
  impl_->load();
}

}  // namespace platform
