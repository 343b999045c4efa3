#include "platform/foundation/keychain.h"

#include <functional>
#include <mutex>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list_store.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"keychain"};
constexpr const char* kKeychainErrorDomain = "KeychainErrorDomain";
// The platform's status codes.
constexpr std::int64_t kErrSecIO = -36;
constexpr std::int64_t kErrSecDecode = -26275;
constexpr std::int64_t kErrSecParam = -50;

// Calls of this process one at a time (the store's lock orders processes).
std::mutex gMu;

std::string folder() { return Paths::join(Paths::deviceRoot(), "Keychains"); }

// Moves the keychain file that an earlier version kept in the application's
// library into the device root, once: while the device root has none.
void moveFromLibrary() {
  FileSystem& fs = fileSystem();
  const std::string old = Paths::join(Paths::join(Paths::library(), "Keychains"), "keychain.plist");
  if (!fs.exists(old) || fs.exists(Keychain::storePath())) return;
  OptionalError err;
  if (fs.makeFolder(folder(), &err) && fs.rename(old, Keychain::storePath(), &err)) {
    logInfo(kLog, "moved the keychain from " + old + " to the device root");
  } else {
    logWarning(kLog, "cannot move the keychain from " + old + ": " + err->localizedDescription());
  }
}

PropertyListStore store() { return PropertyListStore(Keychain::storePath(), kLog); }

PropertyListStore genericItems() { return PropertyListStore(Keychain::genericItemsPath(), kLog); }

// The keychain's error for a failure of its store.
void fail(const OptionalError& cause, OptionalError* error) {
  if (!error) return;
  if (cause && cause->is(kCocoaErrorDomain, kPropertyListReadCorruptError)) {
    *error = Error(kKeychainErrorDomain, kErrSecDecode, std::string("The keychain file is damaged"));
  } else {
    *error = Error(kKeychainErrorDomain, kErrSecIO,
                   "Cannot use the keychain: " + (cause ? cause->localizedDescription() : std::string("no reason")));
  }
}

// The items of a store, read under this process's lock (after the move from
// the library); nothing (with the keychain's error) when the store cannot be
// read.
std::optional<Dict> readItems(const PropertyListStore& items, OptionalError* error) {
  std::lock_guard lock(gMu);
  moveFromLibrary();
  OptionalError err;
  auto dict = items.read(false, &err);
  if (!dict) fail(err, error);
  return dict;
}

// One change of a store's items under this process's lock (`change` answers
// false when there is nothing to write).
bool changeItems(const PropertyListStore& items, const std::function<bool(Dict&)>& change, OptionalError* error) {
  std::lock_guard lock(gMu);
  moveFromLibrary();
  OptionalError err;
  bool changed = items.change(change, &err);
  if (!changed) fail(err, error);
  return changed;
}

}  // namespace

std::string Keychain::storePath() { return Paths::join(folder(), "keychain.plist"); }
std::string Keychain::genericItemsPath() { return Paths::join(folder(), "generic-items.plist"); }

std::optional<Bytes> Keychain::passwordData(const std::string& service, const std::string& account,
                                            OptionalError* error) {
  auto items = readItems(store(), error);
  if (!items) return std::nullopt;
  auto s = items->find(service);
  if (s == items->end()) return std::nullopt;
  const Value* v = s->second.find(account);
  if (!v || !v->isBytes()) return std::nullopt;
  return v->bytes();
}

std::optional<std::string> Keychain::password(const std::string& service, const std::string& account,
                                              OptionalError* error) {
  auto data = passwordData(service, account, error);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

bool Keychain::setPasswordData(const std::string& service, const std::string& account, const Bytes& data,
                               OptionalError* error) {
  return changeItems(
      store(),
      [&](Dict& items) {
        items[service].mutableDict().insert_or_assign(account, Value(data));
        return true;
      },
      error);
}

bool Keychain::setPassword(const std::string& service, const std::string& account, const std::string& password,
                           OptionalError* error) {
  return setPasswordData(service, account, Bytes(password.begin(), password.end()), error);
}

bool Keychain::deleteItem(const std::string& service, const std::string& account, OptionalError* error) {
  return changeItems(
      store(),
      [&](Dict& items) {
        auto s = items.find(service);
        if (s == items.end() || !s->second.find(account)) return false;  // nothing to delete
        s->second.mutableDict().erase(account);
        if (s->second.dict().empty()) items.erase(s);
        return true;
      },
      error);
}

std::optional<Dict> Keychain::attributesForGeneric(const std::string& generic, OptionalError* error) {
  auto items = readItems(genericItems(), error);
  if (!items) return std::nullopt;
  auto it = items->find(generic);
  if (it == items->end() || !it->second.isDict()) return std::nullopt;
  // The item is the one stored under `generic`; a file changed by hand may
  // have lost its "gena" or hold another, which does not name the item.
  Dict item = it->second.dict();
  item.insert_or_assign(kSecAttrGeneric, Value(generic));
  return item;
}

bool Keychain::setAttributesForGeneric(const std::string& generic, const Dict& attributes, OptionalError* error) {
  for (const auto& [name, value] : attributes) {
    bool known = name == kSecAttrService || name == kSecAttrAccount || name == kSecAttrGeneric ||
                 name == kSecAttrLabel || name == kSecAttrComment;
    if (!known || !(value.isText() || value.isBytes())) {
      if (error) {
        *error = Error(kKeychainErrorDomain, kErrSecParam,
                       "\"" + name + "\" is not an attribute a keychain item holds as a text or bytes");
      }
      return false;
    }
  }
  Dict item = attributes;
  item.insert_or_assign(kSecAttrGeneric, Value(generic));
  return changeItems(
      genericItems(),
      [&](Dict& items) {
        items.insert_or_assign(generic, Value(item));
        return true;
      },
      error);
}

bool Keychain::deleteItemWithGeneric(const std::string& generic, OptionalError* error) {
  return changeItems(genericItems(), [&](Dict& items) { return items.erase(generic) > 0; }, error);
}

}  // namespace platform
