#include "platform/foundation/keychain.h"

#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"keychain"};
constexpr const char* kKeychainErrorDomain = "KeychainErrorDomain";
// The platform's status codes.
constexpr std::int64_t kErrSecIO = -36;
constexpr std::int64_t kErrSecDecode = -26275;

std::mutex gMu;

Error keychainError(std::int64_t code, const std::string& why) { return Error(kKeychainErrorDomain, code, why); }

std::string folder() { return Paths::join(Paths::library(), "Keychains"); }

// Makes sure only the owner can read the file (an older or copied file may be wider).
void tightenMode(const std::string& path) {
  auto info = fileSystem().info(path);
  if (info && (info->mode & 077) != 0 && !fileSystem().setPermissions(path, 0600)) {
    logWarning(kLog, "cannot restrict the mode of " + path);
  }
}

// The items: service -> account -> data. A missing file is an empty store.
// Answers false when the file exists but cannot be read or understood.
bool load(Dict& items, OptionalError* error) {
  items.clear();
  const std::string path = Keychain::storePath();
  tightenMode(path);
  OptionalError err;
  auto data = readFile(path, &err);
  if (!data) {
    if (err && err->is(kCocoaErrorDomain, kFileReadNoSuchFileError)) return true;
    if (error) *error = keychainError(kErrSecIO, "Cannot read the keychain: " + (err ? err->localizedDescription() : ""));
    return false;
  }
  auto v = PropertyList::parseXML(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), &err);
  if (!v || !v->isDict()) {
    if (error) *error = keychainError(kErrSecDecode, "The keychain file is damaged");
    return false;
  }
  items = v->dict();
  return true;
}

bool save(const Dict& items, OptionalError* error) {
  if (!Paths::ensureFolder(folder())) {
    if (error) *error = keychainError(kErrSecIO, "Cannot make the keychain folder");
    return false;
  }
  fileSystem().setPermissions(folder(), 0700);
  auto text = PropertyList::xmlString(Value(items));
  OptionalError err;
  if (!text || !writeFileAtomically(Keychain::storePath(), *text, &err, 0600, true)) {
    if (error) *error = keychainError(kErrSecIO, "Cannot write the keychain: " + (err ? err->localizedDescription() : ""));
    return false;
  }
  return true;
}

// Loads for a change. A damaged file is moved aside (kept for inspection)
// so that the keychain can be used again; an unreadable one stops the change.
bool loadForChange(Dict& items, OptionalError* error) {
  OptionalError err;
  if (load(items, &err)) return true;
  if (err && err->code == kErrSecDecode) {
    std::string aside = Keychain::storePath() + ".damaged-" + std::to_string(static_cast<long long>(Clock::now()));
    if (fileSystem().rename(Keychain::storePath(), aside)) {
      logWarning(kLog, "damaged store moved to " + aside);
      items.clear();
      return true;
    }
  }
  if (error) *error = err;
  return false;
}

}  // namespace

std::string Keychain::storePath() { return Paths::join(folder(), "keychain.plist"); }

std::optional<Bytes> Keychain::passwordData(const std::string& service, const std::string& account,
                                            OptionalError* error) {
  std::lock_guard lock(gMu);
  Dict items;
  if (!load(items, error)) return std::nullopt;
  auto s = items.find(service);
  if (s == items.end()) return std::nullopt;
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
  std::lock_guard lock(gMu);
  Dict items;
  if (!loadForChange(items, error)) return false;
  items[service].mutableDict().insert_or_assign(account, Value(data));
  return save(items, error);
}

bool Keychain::setPassword(const std::string& service, const std::string& account, const std::string& password,
                           OptionalError* error) {
  return setPasswordData(service, account, Bytes(password.begin(), password.end()), error);
}

bool Keychain::deleteItem(const std::string& service, const std::string& account, OptionalError* error) {
  std::lock_guard lock(gMu);
  Dict items;
  if (!loadForChange(items, error)) return false;
  auto s = items.find(service);
  if (s == items.end() || !s->second.find(account)) return true;  // nothing to delete
  s->second.mutableDict().erase(account);
  if (s->second.dict().empty()) items.erase(s);
  return save(items, error);
}

}  // namespace platform
