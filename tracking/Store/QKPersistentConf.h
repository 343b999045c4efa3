// QKPersistentConf: a keyed store that outlives both an update and a
// reinstall of the application: its dictionary lives twice, in the keychain
// item whose generic attribute is the store's identifier (the dictionary as
// an XML property list, bytes in the item's service attribute) and in the
// keyed file "<documents>/.QKSystemConfig/<identifier>" (QKPersistentFile.h).
//
//   auto store = QKPersistentConf::initWithIdentifier("Zerph", QKPersistentFile::deviceIdFile());
//   store->setObject(platform::Value(packedId), "c");
//   store->commit();
//   std::optional<platform::Value> id = store->objectForKey("c");
//
// Opening reconciles the two copies: a keychain value that reads as a
// dictionary wins, and the file is rewritten when it differs; else the file's
// dictionary is taken and copied into the keychain (so a keychain value that
// does not read is repaired from the file, and is logged); else (neither
// reads) the store starts empty and writes nothing. No file and no item give
// an empty store whose empty dictionary goes into the keychain. A reinstall
// (the documents gone, the keychain kept) brings the file back from the
// keychain.
//
// Changes stay in memory (`setObject`, `removeObjectForKey`, `clear`; a null
// value changes nothing) until `commit`, which writes only when something
// changed since the last commit, or always when `setMAlwaysSyncWhenCommit`
// is on. Several stores may be open on one identifier (the device-id
// library's "c" and the usage tracker's "a" on "Zerph"): a commit reads the
// stored dictionary again (the keychain's, else the file's), applies this
// store's own changes to it (values set, keys removed; `clear` removes the
// keys this store held), writes it to the keychain and then to the file, and
// takes it as its own content. So a commit never drops a key it did not
// remove, and afterwards the store also sees what the others committed. The
// keychain is written only when the serialised dictionary differs from the
// item's value, the file only when it differs from what the file holds.
//
// Threads: every call from any thread, all under the one process-wide
// recursive lock "S_READ_WRITE_LOCK" (platform/core/named_lock.h), shared by
// every keyed store of the process.
// Ownership: shared; the store keeps its file object.
// Failure: an identifier that is empty or no plain file name gives no
// store. Failures to serialise or to write the item or the file are logged
// and not reported further; the store's content stays as committed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "tracking/Store/QKPersistentFile.h"

class QKPersistentConf {
 public:
  static std::shared_ptr<QKPersistentConf> initWithIdentifier(std::string_view identifier,
                                                              QKPersistentFile::Options fileOptions);

  const std::string& identifier() const { return identifier_; }

  void setObject(const platform::Value& value, std::string_view key);
  std::optional<platform::Value> objectForKey(std::string_view key) const;
  void removeObjectForKey(std::string_view key);
  void clear();
  void commit();

  bool mAlwaysSyncWhenCommit() const;
  void setMAlwaysSyncWhenCommit(bool on);
  // True while a change waits for a commit.
  bool isModified() const;

  QKPersistentConf(std::string identifier, std::shared_ptr<QKPersistentFile> file);

 private:
  void initData();
  // The keychain's dictionary; nothing when the item is missing or its value
  // does not read (`unreadable` tells which).
  std::optional<platform::Dict> readKeychain(bool* unreadable = nullptr);
  void syncToKC(const platform::Dict& dict);
  void syncToPF(const platform::Dict& dict);

  const std::string identifier_;
  const std::shared_ptr<QKPersistentFile> file_;
  platform::Dict dict_;
  // This store's changes since its last commit: a value set, or nothing for
  // a key removed.
  std::map<std::string, std::optional<platform::Value>, std::less<>> changes_;
  bool modified_ = false;
  bool alwaysSync_ = false;
  // The item's service value as last read or written.
  std::optional<platform::Bytes> keychainValue_;
};

using QKDIDPersistentConf = QKPersistentConf;
