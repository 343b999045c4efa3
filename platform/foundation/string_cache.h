// StringCache: a disk-backed cache of texts by key (place names found for a
// position, and the like), in a folder of the caches folder.
//
//   StringCache names("PlaceNames");
//   names.setString("1A2B...", "外滩");
//   names.stringForKey("1A2B...");  // "外滩", also in the next process
//
// Each key is one file of `folder()` (`Paths::caches()/<name>`, looked up at
// every call, so a test's root counts), named by the lower-case hexadecimal
// MD5 of the key: no key, whatever it holds ("../x", "/", ""), names a file
// outside the folder. An entry holds a mark, the key, the text and a CRC-32
// of them, and is written with `writeFileAtomically`, so it is whole or
// absent, even when the process dies mid-write; an entry that is damaged,
// cut short, or written for another key reads as a miss.
//
// The cache keeps no memory of its own and never expires an entry; the
// caches folder may be emptied by the system, which is a miss too.
//
// Threads: every call from any thread, and from several processes: a write
// replaces the entry whole (the last writer wins), a read sees the old or
// the new text. Ownership: a value object; caches of the same name share
// the folder. Failure: `setString` and `removeString` answer false (the
// file system's error logged) when the folder or file cannot be written;
// reads answer none.
#pragma once

#include <optional>
#include <string>

namespace platform {

class StringCache {
 public:
  // The cache in `Paths::caches()/<name>`; a name that is not a plain file
  // name ("", "..", "a/b") becomes kDefaultName.
  explicit StringCache(std::string name = kDefaultName);

  static constexpr const char* kDefaultName = "StringCache";
  // The shared cache of the application (kDefaultName).
  static StringCache& shared();

  bool setString(const std::string& key, const std::string& text);
  std::optional<std::string> stringForKey(const std::string& key) const;
  bool removeString(const std::string& key);
  // Removes every entry (and what killed writers left).
  bool clear();

  std::string folder() const;
  // The entry's file: the folder and the key's MD5.
  std::string pathForKey(const std::string& key) const;

 private:
  std::string name_;
};

}  // namespace platform
