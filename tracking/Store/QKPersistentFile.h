// QKPersistentFile: a keyed property-list file. A dictionary (text keys,
// property-list values) is kept in memory and written whole, as an XML
// property list, to "<documents>/<folder>/<file>".
//
// The trackers keep three twins of it, which differ in three options
// (`Options`, with one preset per twin):
//   - the device-id library's file copy (`deviceIdFile`): hands out its live
//     dictionary, never excludes its folder from backup, never trims;
//   - the mini tracker's file (`miniTrackerFile`, the log cache "QKMCLog" and
//     its configuration cache): hands out copies, excludes the folder from
//     backup when it makes it, trims to 1,000 entries;
//   - the usage tracker's file (`trackerFile`): hands out its live
//     dictionary, excludes the folder from backup when it makes it.
//
// Opening (`createWithFile`): the folder is made (with its parents) when
// missing; only then, and only when the system version is 5.0.1 or later,
// is the folder marked excluded from backup (file_util.h) when the options
// say so; a failure is logged ("Error excluding <folder> from backup
// <error>"). Temporary files that a writer killed mid-write left beside the
// file are removed. The file is read when it exists; a file that does not
// read as a property-list dictionary is moved aside ("<file>.damaged-<time>",
// logged), keeping its bytes, and the content starts empty (`readFailed`).
//
// Changes stay in memory until `save` / `commit` (the same) or `clear`, which
// write the whole file atomically: a reader sees the old or the new file,
// never a part of one.
//
// `dataDict`: a copy of the content, or (the live twins) the content itself,
// which the caller may change in place. A live dictionary is touched by one
// thread at a time only: its users (the keyed store) hold their own lock.
// `setDataDict` replaces the content with a copy; a live dictionary handed
// out before is no longer the content afterwards.
//
// Trimming (`clearExtraLogs`, `trimTo` set): with more than `trimAbove`
// entries, the keys sorted in ascending text order lose their first
// (count - `trimTo`) entries; the removed keys are answered (nothing when no
// trimming was due) and the file is not written ("logcache number > 1000, so
// clear the extra logs" is logged at dev level, tag "clearExtraLogs").
//
// Threads: every call from any thread; each object locks itself per call,
// and writes of all objects to their files are serialised with the removal
// of stale temporaries, so two objects of one file never disturb each other.
// Ownership: shared; an object reads its file once, afterwards the memory is
// the truth.
// Failure: an empty folder or file name, or one that is not a plain file
// name ("/", "." or ".."), gives no object. A failed write answers false,
// leaves the file as it was and the content in memory unchanged; a folder
// that cannot be made leaves the object working in memory (its saves fail).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

class QKPersistentFile {
 public:
  struct Options {
    bool excludeFolderFromBackup = false;
    bool handsOutCopies = false;
    std::size_t trimTo = 0;     // 0: never trims
    std::size_t trimAbove = 0;  // trims only above this count
  };
  static Options deviceIdFile() { return {}; }
  static Options miniTrackerFile() { return {true, true, 1000, 1005}; }
  static Options trackerFile() { return {true, false, 0, 0}; }

  static std::shared_ptr<QKPersistentFile> createWithFile(std::string_view folder, std::string_view file,
                                                          Options options);

  const std::string& folderPath() const { return folderPath_; }
  const std::string& filePath() const { return filePath_; }
  // True when the file existed at opening (or the last `reload`) and did not
  // read as a dictionary.
  bool readFailed() const;

  std::shared_ptr<platform::Dict> dataDict();
  void setDataDict(const platform::Dict& dict);

  // A null value changes nothing.
  void setObject(const platform::Value& value, std::string_view key);
  void removeObjectForKey(std::string_view key);
  void removeLogs(const std::vector<std::string>& keys);
  std::optional<platform::Value> objectForKey(std::string_view key) const;
  std::vector<std::string> allKeys() const;
  std::size_t size() const;
  std::optional<std::vector<std::string>> clearExtraLogs();

  bool save();
  bool commit() { return save(); }
  // Empties the content and saves.
  bool clear();
  // Reads the file again; a missing file changes nothing.
  void reload();
  // The dictionary the file holds now, without touching the content; nothing
  // when it is missing or does not read.
  std::optional<platform::Dict> readStored() const;

  QKPersistentFile(std::string folderPath, std::string filePath, Options options);

 private:
  void checkPath();
  void load();

  const std::string folderPath_;
  const std::string filePath_;
  const Options options_;
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<platform::Dict> data_;
  bool readFailed_ = false;
};

// The twins under the names their libraries give them.
using QKDIDPersistentFile = QKPersistentFile;
using QKMCPersistentFile = QKPersistentFile;
