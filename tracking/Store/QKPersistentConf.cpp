/*
 * A key-value store kept in two copies: a keychain generic item holding the dictionary as XML
 * property list under the service attribute, and a persistent file in the system config folder. At
 * construction the keychain copy wins and is pushed to the file; otherwise the file's copy is used
 * and pushed to the keychain. Edits change the in-memory dictionary and a change log. commit
 * re-reads the stored copy, replays the log on top and writes both copies. One named recursive
 * lock guards all of it and is shared by every store.
 */
#include "tracking/Store/QKPersistentConf.h"

#include <mutex>

#include "platform/core/log.h"
#include "platform/core/named_lock.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/property_list.h"
#include "platform/text/encoding.h"
#include "tracking/Store/QKStoreNames.h"

using platform::Bytes;
using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"trackerstore"};

// Recursive because initWithIdentifier holds it while constructing, and the constructor takes it
// again.
std::recursive_mutex& storeLock() { return platform::namedLock(kQKReadWriteLock); }

}  // namespace

std::shared_ptr<QKPersistentConf> QKPersistentConf::initWithIdentifier(std::string_view identifier,
                                                                       QKPersistentFile::Options fileOptions) {
  std::lock_guard hold(storeLock());
  auto file = QKPersistentFile::createWithFile(kQKSystemConfigFolder, identifier, fileOptions);
  // A file that cannot be opened gives no store at all.
  if (!file) return nullptr;
  return std::make_shared<QKPersistentConf>(std::string(identifier), std::move(file));
}

QKPersistentConf::QKPersistentConf(std::string identifier, std::shared_ptr<QKPersistentFile> file)
    : identifier_(std::move(identifier)), file_(std::move(file)) {
  std::lock_guard hold(storeLock());
  initData();
}

void QKPersistentConf::initData() {
  bool unreadable = false;
  // A keychain item that parses to a dictionary wins over the file.
  if (std::optional<Dict> fromKeychain = readKeychain(&unreadable)) {
    dict_ = std::move(*fromKeychain);
    syncToPF(dict_);
    return;
  }
  // With neither copy readable, the store starts empty and writes nothing back.
  if (file_->readFailed()) {
    platform::logWarning(kLog, "store " + identifier_ + ": neither the keychain nor the file reads; starting empty");
    return;
  }
  dict_ = *file_->dataDict();
  // The warning appears only when the keychain lookup failed or its value did not parse.
  if (unreadable) platform::logWarning(kLog, "store " + identifier_ + ": the keychain value does not read; repaired from the file");
  syncToKC(dict_);
}

std::optional<Dict> QKPersistentConf::readKeychain(bool* unreadable) {
  platform::OptionalError error;
  const std::optional<Dict> item = platform::Keychain::attributesForGeneric(identifier_, &error);
  if (error) platform::logWarning(kLog, "store " + identifier_ + ": " + error->localizedDescription());
  const Value* service = nullptr;
  if (item) {
    if (auto it = item->find(platform::kSecAttrService); it != item->end()) service = &it->second;
  }
  // With no usable item, the cached bytes are cleared so that the next syncToKC writes. Only a
  // lookup error marks the value unreadable.
  if (!service || (!service->isBytes() && !service->isText())) {
    keychainValue_.reset();
    if (unreadable) *unreadable = error.has_value();
    return std::nullopt;
  }
  const std::string_view text =
      service->isBytes() ? platform::bytesView(service->bytes()) : std::string_view(service->text());
  // The raw bytes are kept even when they do not parse, so syncToKC can skip rewriting identical
  // bytes.
  keychainValue_ = Bytes(text.begin(), text.end());
  std::optional<Value> parsed = platform::PropertyList::parseXML(text);
  if (!parsed || !parsed->isDict()) {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  }
  return parsed->dict();
}

void QKPersistentConf::syncToKC(const Dict& dict) {
  platform::OptionalError error;
  const std::optional<std::string> xml = platform::PropertyList::xmlString(Value(dict), &error);
  if (!xml) {
    platform::logWarning(kLog, "store " + identifier_ + ": cannot serialise: " +
                                   (error ? error->localizedDescription() : std::string()));
    return;
  }
  Bytes value(xml->begin(), xml->end());
  // Skips the keychain write when the XML equals the bytes last read or written.
  if (keychainValue_ == value) return;
  if (!platform::Keychain::setAttributesForGeneric(identifier_, Dict{{platform::kSecAttrService, Value(value)}},
                                                   &error)) {
    platform::logWarning(kLog, "store " + identifier_ + ": cannot write the keychain: " +
                                   (error ? error->localizedDescription() : std::string()));
    return;
  }
  // Updated only after a successful write, so a failed write is tried again on the next commit.
  keychainValue_ = std::move(value);
}

void QKPersistentConf::syncToPF(const Dict& dict) {
  // Compared with what the file holds on disk: another store's file object,
  // or a write that failed, may have left it apart from this one's memory.
  if (*file_->dataDict() == dict && file_->readStored() == dict) return;
  file_->setDataDict(dict);
  file_->commit();
}

void QKPersistentConf::setObject(const Value& value, std::string_view key) {
  // Null values are ignored; a key is removed only through removeObjectForKey.
  if (value.isNull()) return;
  std::lock_guard hold(storeLock());
  dict_[std::string(key)] = value;
  changes_[std::string(key)] = value;
  modified_ = true;
}

std::optional<Value> QKPersistentConf::objectForKey(std::string_view key) const {
  std::lock_guard hold(storeLock());
  if (auto it = dict_.find(key); it != dict_.end()) return it->second;
  return std::nullopt;
}

void QKPersistentConf::removeObjectForKey(std::string_view key) {
  std::lock_guard hold(storeLock());
  if (auto it = dict_.find(key); it != dict_.end()) dict_.erase(it);
  // The removal is logged even when the key was absent, so that commit also drops it from what
  // other stores committed.
  changes_[std::string(key)] = std::nullopt;
  modified_ = true;
}

void QKPersistentConf::clear() {
  std::lock_guard hold(storeLock());
  // Each key held now is logged as removed. Keys that only other stores have added survive the
  // commit.
  for (const auto& entry : dict_) changes_[entry.first] = std::nullopt;
  dict_.clear();
  modified_ = true;
}

void QKPersistentConf::commit() {
  std::lock_guard hold(storeLock());
  // Nothing happens unless there are changes or always-sync is on.
  if (!modified_ && !alwaysSync_) return;
  // What the other stores of this identifier committed since, with this
  // store's changes on top.
  std::optional<Dict> stored = readKeychain();
  if (!stored) stored = file_->readStored();
  // When neither copy reads, the log is replayed onto the in-memory dictionary. Example: store A
  // sets x=1 while store B committed y=2; A's commit reads {y:2} and writes {x:1, y:2}.
  Dict merged = stored ? std::move(*stored) : dict_;
  for (const auto& [key, value] : changes_) {
    if (value) {
      merged[key] = *value;
    } else {
      merged.erase(key);
    }
  }
  dict_ = std::move(merged);
  syncToKC(dict_);
  syncToPF(dict_);
  // Once both copies are written, the log and the modified flag are reset.
  changes_.clear();
  modified_ = false;
}

bool QKPersistentConf::mAlwaysSyncWhenCommit() const {
  std::lock_guard hold(storeLock());
  return alwaysSync_;
}

void QKPersistentConf::setMAlwaysSyncWhenCommit(bool on) {
  std::lock_guard hold(storeLock());
  alwaysSync_ = on;
}

bool QKPersistentConf::isModified() const {
  std::lock_guard hold(storeLock());
  return modified_;
}
