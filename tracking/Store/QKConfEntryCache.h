// QKConfEntryCache: the cache file of online configuration entries that
// both trackers keep (the mini tracker's "QKMCConfCache", the usage
// tracker's "QKConfCache" and "QKTraceConfCache", all in ".QKSystemConfig"),
// and the answer of a configuration fetch, which both read alike.
//
// An entry (`QKArchivedConfEntry`) is a content (any JSON value, null once
// emptied) and a stamp; the file keeps it under its name as a keyed archive
// (platform/foundation/keyed_archive.h) of the class the cache is made with
// ("QKMCConfEntry", "QKConfEntry"), with the keys "content" and "t". A stored
// value that is no such archive counts as absent; a stamp that is no number
// of the 64-bit range (a date or number beyond it, NaN) reads as 0, so the
// next fetch asks for that entry afresh.
//
//   - `entry`, `setEntry` (in memory until `save`), `save`;
//   - `replaceWith`: empties the file and writes exactly the entries given,
//     but the one named `except` (the answer's "B01N1"), committed at once;
//   - `takeUnchanged`: each entry given whose content is the text "gc_304"
//     takes the cached content and stamp (it stays as it is without one);
//   - `requestStamps`: the JSON text {name: {"t": stamp}} of every cached
//     entry, "{}" for none, as the "cf" field of a fetch.
// The file is opened (QKPersistentFile::createWithFile with the options
// given) on first use.
//
// `QKConfAnswer::fromJSON`: a fetch's answer, a JSON object, read as its
// "t" (as it came, null when absent) and the members of its "data" that are
// objects with a "content" (no "t", or one beyond the 64-bit range: stamp
// 0); other members are skipped.
//
// Threads: every call from any thread; the file locks itself, and the
// opening is guarded. Ownership: the cache shares its file.
// Failure: none; a file that cannot be opened answers nothing and stores
// nothing; `fromJSON` of a value that is no object answers nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "tracking/Store/QKPersistentFile.h"

inline constexpr const char* kQKConfNotModified = "gc_304";

struct QKArchivedConfEntry {
  platform::Value mContent;
  std::int64_t mT = 0;
};

struct QKConfAnswer {
  platform::Value mServerTime;
  std::map<std::string, QKArchivedConfEntry> mEntries;

  static std::optional<QKConfAnswer> fromJSON(const platform::Value& json);
};

class QKConfEntryCache {
 public:
  QKConfEntryCache(std::string entryClass, std::string fileName, QKPersistentFile::Options options);

  // Opens the file when it is not open yet.
  void open();
  std::optional<QKArchivedConfEntry> entry(const std::string& name);
  void setEntry(const std::string& name, const QKArchivedConfEntry& entry);
  bool save();
  void replaceWith(const std::map<std::string, QKArchivedConfEntry>& entries, const std::string& except);
  void takeUnchanged(std::map<std::string, QKArchivedConfEntry>& entries);
  std::string requestStamps();

  // The archived bytes of an entry, as the file keeps them.
  platform::Bytes archivedData(const QKArchivedConfEntry& entry) const;

 private:
  std::shared_ptr<QKPersistentFile> file();

  const std::string entryClass_;
  const std::string fileName_;
  const QKPersistentFile::Options options_;
  std::mutex mu_;
  std::shared_ptr<QKPersistentFile> file_;
};
