// PropertyListStore: a dictionary kept in one file, an XML property list or
// JSON, that several processes may read and change at once, private to the
// user running them. The keychain and the user defaults are built on it (XML),
// and the device's address book (JSON).
//
// - Each read and each change holds the store's advisory lock, the lock file
//   "<file>.lock" beside it (flock, see file_system.h), so that a change is a
//   whole read-modify-write: two processes changing the store at once lose
//   nothing. A lock is waited for at most 10 seconds.
// - The folder is brought back to 0700 and the file to 0600 at each access
//   (so a store's folder should be the application's own); the file is
//   written atomically (file_util.h), 0600 from its first byte.
// - Each access removes the temporary files that a writer killed mid-write
//   left beside the file.
// - A damaged file (not of the store's format, or no dictionary at its root)
//   is moved aside under a name of its own and logged, keeping its bytes, and
//   the store starts empty; only a plain `read` may report it instead.
//
// Threads: any; a store is a value (a path), and its file is guarded by the
// lock, so distinct objects for one file may be used at once, in one process
// or several.
// Failure: answers nothing / false and fills `error`: the file errors of
// file_system.h (a folder or file that cannot be made, read or written, or a
// lock not had in time), 3840 for a damaged file that a read reports, 3852 for
// a dictionary without a form in the store's format. A file that exists but
// cannot be read is never written over.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/log.h"
#include "platform/core/value.h"
#include "platform/foundation/file_system.h"

namespace platform {

class PropertyListStore {
 public:
  enum class Format { XMLPropertyList, JSON };

  // `log` names the store's owner in the log lines.
  PropertyListStore(std::string path, LogCategory log, Format format = Format::XMLPropertyList)
      : path_(std::move(path)), log_(log), format_(format) {}

  const std::string& path() const { return path_; }

  // The stored dictionary; empty when there is no file (nothing is made when
  // its folder is missing). A damaged file is moved aside with
  // `moveDamagedAside`, else reported (3840) and left as it is.
  std::optional<Dict> read(bool moveDamagedAside, OptionalError* error = nullptr) const;

  // Under one hold of the lock: reads the dictionary (as `read(true)`, making
  // the folder when missing), hands it to `change`, and writes it back when
  // `change` answers true. False when the dictionary could not be read or
  // written (then the file is as it was).
  bool change(const std::function<bool(Dict&)>& change, OptionalError* error = nullptr) const;

 private:
  std::string folder() const;
  // Takes the lock and tidies the store (modes, stale temporary files).
  std::unique_ptr<FileLock> open(OptionalError* error) const;
  std::optional<Dict> load(bool moveDamagedAside, OptionalError* error) const;
  std::optional<Dict> decode(OptionalError* error) const;
  std::optional<std::string> encode(Dict dict, OptionalError* error) const;

  std::string path_;
  LogCategory log_;
  Format format_;
};

}  // namespace platform
