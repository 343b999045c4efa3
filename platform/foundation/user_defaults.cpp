#include "platform/foundation/user_defaults.h"

#include <cstdlib>
#include <mutex>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"defaults"};

std::string standardFile() { return Paths::join(Paths::preferences(), Bundle::main().bundleIdentifier() + ".plist"); }

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

struct UserDefaults::Impl {
  mutable std::mutex mu;
  std::string file;
  bool standard = false;
  Dict values;
  Dict registered;
  bool dirty = false;

  void load() {
    values.clear();
    dirty = false;
    OptionalError err;
    auto v = PropertyList::readFromFile(file, &err);
    if (!v) {
      if (err && !err->is(kCocoaErrorDomain, kFileReadNoSuchFileError)) {
        std::string why = err->userInfo["NSDebugDescription"].stringValue();
        logWarning(kLog, "cannot read " + file + ": " + (why.empty() ? err->localizedDescription() : why));
      }
      return;
    }
    if (!v->isDict()) {
      logWarning(kLog, file + " does not hold a dictionary; reading it as empty");
      return;
    }
    values = v->dict();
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
        file = self.impl_->file;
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
  impl_->file = std::move(file);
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
  impl_->values.insert_or_assign(std::string(key), std::move(value));
  impl_->dirty = true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(impl_->mu);
  if (auto it = impl_->values.find(key); it != impl_->values.end()) {
    impl_->values.erase(it);
    impl_->dirty = true;
  }
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->dirty) return true;
  OptionalError err;
  if (!Paths::ensureFolder(folderOf(impl_->file)) ||
      !PropertyList::writeToFile(Value(impl_->values), impl_->file, &err)) {
    logWarning(kLog, "cannot write " + impl_->file + ": " +
                         (err ? err->localizedDescription() : std::string("cannot make its folder")));
    return false;
  }
  impl_->dirty = false;
  return true;
}

void UserDefaults::reload() {
  std::lock_guard lock(impl_->mu);
  if (impl_->standard) impl_->file = standardFile();
  impl_->registered.clear();
  impl_->load();
}

}  // namespace platform
