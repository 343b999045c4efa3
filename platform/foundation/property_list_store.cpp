/*
 * Carries out the store's locked read and read-modify-write of one dictionary file. Both `read`
 * and `change` call `open`, which tightens modes, takes the "<path>.lock" lock and clears stale
 * temporaries, and then `load`, which decodes by format, turns a missing file into an empty
 * dictionary and may move a damaged one aside. The lock lives in a local, so it is held until the
 * write returns.
 */
#include "platform/foundation/property_list_store.h"

#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/property_list.h"

namespace platform {
namespace {

constexpr double kLockTimeoutSeconds = 10;

// Takes away the group's and others' permission bits of `path`, when it has any.
void keepPrivate(const std::string& path, unsigned mode, LogCategory log) {
  FileSystem& fs = fileSystem();
  auto info = fs.info(path);
  // `077` picks out the group and other bits, so a missing or already private path is left alone;
  // a failed chmod is only logged and access goes on.
  if (!info || (info->mode & 077) == 0) return;
  OptionalError err;
  if (!fs.setPermissions(path, mode, &err)) logWarning(log, "cannot make private: " + err->localizedDescription());
}

}  // namespace

std::string PropertyListStore::folder() const {
  auto slash = path_.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path_.substr(0, slash);
}

std::unique_ptr<FileLock> PropertyListStore::open(OptionalError* error) const {
  // The folder is tightened before locking because the lock file is made inside it; the store file
  // is tightened only once the lock is held.
  keepPrivate(folder(), 0700, log_);
  auto lock = fileSystem().lock(path_ + ".lock", kLockTimeoutSeconds, error);
  if (!lock) return nullptr;
  keepPrivate(path_, 0600, log_);
  removeStaleTemporaries(path_);
  return lock;
}

std::optional<Dict> PropertyListStore::decode(OptionalError* error) const {
  if (format_ == Format::XMLPropertyList) return PropertyList::dictionaryWithContentsOfFile(path_, error);
  auto bytes = readFile(path_, error);
  if (!bytes) return std::nullopt;
  auto value = JSONSerialization::JSONObjectWithData(*bytes, 0, error);
  if (!value) return std::nullopt;
  // Valid JSON with a non-object root, such as "[1]", gets the same corrupt-file error as a bad
  // parse, so `load` treats it as damaged too.
  if (!value->isDict()) {
    const char* why = "the root of the JSON text is not an object";
    if (error) {
      *error = Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                     Value(Dict{{kLocalizedDescriptionKey, Value(why)}, {"NSDebugDescription", Value(why)}}));
    }
    return std::nullopt;
  }
  return value->dict();
}

std::optional<std::string> PropertyListStore::encode(Dict dict, OptionalError* error) const {
  if (format_ == Format::XMLPropertyList) return PropertyList::xmlString(Value(std::move(dict)), error);
  return JSONSerialization::stringWithJSONObject(Value(std::move(dict)), kJSONWritingPrettyPrinted, error);
}

std::optional<Dict> PropertyListStore::load(bool moveDamagedAside, OptionalError* error) const {
  OptionalError err;
  if (auto dict = decode(&err)) return dict;
  if (err->is(kCocoaErrorDomain, kFileReadNoSuchFileError)) return Dict{};
  if (err->is(kCocoaErrorDomain, kPropertyListReadCorruptError) && moveDamagedAside) {
    const std::string why = err->userInfo["NSDebugDescription"].stringValue();
    // Only a corrupt-file error leads here; any other read error falls through and is reported, so
    // `change` stops before writing.
    if (auto aside = moveAside(path_, &err)) {
      logWarning(log_, "the damaged " + path_ + " (" + why + ") was moved aside to " + *aside);
      return Dict{};
    }
  }
  if (error) *error = err;
  return std::nullopt;
}

std::optional<Dict> PropertyListStore::read(bool moveDamagedAside, OptionalError* error) const {
  OptionalError err;
  // A missing folder reads as an empty store and returns before `open`, because `open` would chmod
  // and lock inside the folder.
  if (!fileSystem().info(folder(), &err) && err->is(kCocoaErrorDomain, kFileReadNoSuchFileError)) return Dict{};
  auto lock = open(error);
  if (!lock) return std::nullopt;
  return load(moveDamagedAside, error);
}

bool PropertyListStore::change(const std::function<bool(Dict&)>& change, OptionalError* error) const {
  if (!fileSystem().makeFolder(folder(), error)) return false;
  auto lock = open(error);
  if (!lock) return false;
  auto dict = load(true, error);
  if (!dict) return false;
  // A `change` answering false writes nothing and still counts as success.
  if (!change(*dict)) return true;
  auto text = encode(std::move(*dict), error);
  return text && writeFileAtomically(path_, *text, error, 0600, true);
}

}  // namespace platform
