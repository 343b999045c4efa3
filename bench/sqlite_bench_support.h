// What the record benchmarks share beside their raw sqlite3 baselines: a
// fresh database file in the program's own temporary folder (removed when
// the program ends, bench_cleanup.h), the serial
// queue the plain runs work on (as the record layer works on its queue, so
// both allocate on a worker thread under the same conditions), binding an
// optional text, and the record store's file reopened with sqlite3 alone.
// Threads: the benchmark's thread. Failure: a folder that cannot be made aborts.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/bench_cleanup.h"
#include "platform/core/dispatch.h"
#include "platform/db/record.h"

namespace benchsupport {

// "<temporary folder of `program`>/<name>", with what an earlier run left of
// the file, its journal and its log removed.
inline std::string freshFile(const char* program, const char* name) {
  static std::string dir = temporaryFolder(program);
  std::string path = dir + "/" + name;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  return path;
}

inline const platform::DispatchQueuePtr& plainQueue() {
  static platform::DispatchQueuePtr q = platform::DispatchQueue::serial("bench.plain");
  return q;
}

inline void bindText(sqlite3_stmt* stmt, int at, const std::optional<std::string>& text) {
  if (text) {
    sqlite3_bind_text(stmt, at, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(stmt, at);
  }
}

// Closes the record store and opens its file with the sqlite3 C API alone, as
// the layer keeps it (a write-ahead log, synchronous NORMAL, no per-call
// locking): the plain side then works on the tables the record side's steps made.
inline sqlite3* reopenRecordStoreFile() {
  const std::string path = platform::RecordStore::shared().path();
  platform::RecordStore::shared().close();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

}  // namespace benchsupport
