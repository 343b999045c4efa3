// UserDefaults: the platform's settings store.
//
// `standard()` keeps its values in "<preferences>/<bundle id>.plist" (an XML
// property list) under the folders of paths.h, a property-list store
// (property_list_store.h): the file 0600 in a folder kept 0700, as it holds
// the session id and the e-mail. Registered defaults answer for keys that were
// never set and are not stored. Values are property-list values (no objects).
// Changes are visible at once to every reader of this object and written by
// `synchronize` (and at latest when the process ends normally): only the keys
// set or removed here go onto the file as it is then, under the store's lock,
// so that processes saving at once lose nothing; the values of the file, with
// what others wrote, are then read back.
//
// Threads: every call from any thread (one lock).
// Failure: a missing file reads as empty; a damaged one is moved aside
// ("<file>.damaged-<time>") and logged, and reads as empty; an unreadable one
// reads as empty and is logged. `synchronize` answers false (and logs why)
// when the file cannot be read or written, and keeps the changes for the next
// try; a file that exists but cannot be read is never written over.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"

namespace platform {

class UserDefaults {
 public:
  static UserDefaults& standard();
  // A store kept in `file` (tests, or a second domain), in a folder of the
  // application's own (it is made private).
  explicit UserDefaults(std::string file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  void registerDefaults(const Dict& defaults);

  Value objectForKey(std::string_view key) const;  // null when absent
  std::string stringForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  Bytes dataForKey(std::string_view key) const;
  Dict dictionaryRepresentation() const;

  // A null value removes the key.
  void setObject(std::string_view key, Value value);
  void setString(std::string_view key, std::string value) { setObject(key, Value(std::move(value))); }
  void setInteger(std::string_view key, std::int64_t v) { setObject(key, Value(v)); }
  void setDouble(std::string_view key, double v) { setObject(key, Value(v)); }
  void setBool(std::string_view key, bool v) { setObject(key, Value(v)); }
  void removeObjectForKey(std::string_view key);

  bool synchronize();
  // Re-reads the file (after `Paths::setRoot` in tests) and forgets registered defaults.
  void reload();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
