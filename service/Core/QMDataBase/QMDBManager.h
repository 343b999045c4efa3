// QMDBManager: the signed-in user's database, "cache.db" in the user's data
// folder (QMUserDataFolder.h).
//
// Opening a user's database makes the data folder (moved from its older place
// when needed), opens "cache.db" as the record layer's one open database
// (platform/db/record.h), brings its schema to version 3; the manager then
// keeps the small key/value table `_dz_metadata` for other parts' per-user
// settings. A manager exists only for a database that opened.
//
// One manager is current at a time: the session service opens a new one at
// every sign-in (`reInitializeSharedInstanceWithUserId`), everybody else reads
// `sharedInstance()`.
//
// Connection settings of the open user database (set at every open):
// - a page cache of up to `kPageCacheKiB` KiB (taken as pages are used), so
//   that a large transaction (the first camera-roll scan changes about 1,500
//   pages for 10,000 photos) keeps its changed pages in memory until the
//   commit instead of writing them to the write-ahead log while it runs
//   (and a page changed after that once more);
// - the write-ahead log is copied back into the database file (a passive
//   checkpoint, as SQLite does by itself past `kCheckpointFrames` frames) by
//   a block of its own queued on the database queue at the commit, not inside
//   the commit: the committing caller goes on at once, the next users of the
//   queue wait for the copy as they did before. A checkpoint that cannot
//   finish (a reader holds older frames) is asked again at the next commit
//   past the threshold; its failure is logged.
//
// Threads: any. Every statement runs synchronously on the record layer's
// database queue.
// Failure: opening answers nothing, with the reason in `error` (and logged),
// when the user id cannot be a folder name, the folder cannot be made, the
// file is no database or a schema step fails; then no database is open, so
// nothing is written into another user's file, and a failing schema step
// leaves the file at its old version. Metadata statements report failures by
// log lines only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"
#include "service/Core/QMDataBase/QMUserDataFolder.h"

class QMDBManager {
 public:
  // The schema version this build brings every database to.
  static constexpr int kSchemaVersion = 3;
  // The page cache of the user database, in KiB.
  static constexpr int kPageCacheKiB = 8192;
  // Frames of the write-ahead log past which a commit asks for a checkpoint.
  static constexpr int kCheckpointFrames = 1000;

  // Opens the user's database and puts the new manager in the process-wide
  // slot in place of the previous one. When the open fails the slot is
  // emptied and nothing is answered (the reason in `error`).
  static std::shared_ptr<QMDBManager> reInitializeSharedInstanceWithUserId(const std::string& userId,
                                                                          platform::OptionalError* error = nullptr);
  // Opens the user's database (see the top of this file); the slot is left
  // as it is.
  static std::shared_ptr<QMDBManager> open(const std::string& userId, platform::OptionalError* error = nullptr);
  QMDBManager(const QMDBManager&) = delete;
  QMDBManager& operator=(const QMDBManager&) = delete;
  // The current manager; nothing (and a logged warning) before the first
  // `reInitializeSharedInstanceWithUserId`.
  static std::shared_ptr<QMDBManager> sharedInstance();
  // Empties the slot; the database stays open.
  static void releaseSharedInstance();
  // Closes the record layer's database and removes every entry of the
  // application-support folder whose name begins with "u_" (the older place of
  // the data folders); each failed removal is logged "error: ...".
  static void closeAndClearDatabase();

  const std::string& userId() const { return folder_.userId(); }
  const QMUserDataFolder& dataFolder() const { return folder_; }
  // The user's data folder, made again when it went missing; nothing when it
  // cannot be made.
  std::optional<std::string> ensuredUserDataFolder() const;

  // The schema steps, from `version` to kSchemaVersion (what the open call runs).
  static platform::OptionalError migrate(platform::SQLiteDatabase& db, int& version);
  // The table helper: "CREATE TABLE IF NOT EXISTS <table> (<columns>)" (with a
  // "primaryKey INTEGER primary key autoincrement," column first when
  // `withAutoPK`), then one index per entry of `indexes` ("uniq:" prefix for a
  // unique one), named after its columns with "," → "_" and "_index" appended.
  // Index names are global to the file: an index whose name exists is not made.
  static bool create_table(platform::SQLiteDatabase& db, const std::string& tableName, const std::string& columns,
                           const std::optional<std::vector<std::string>>& indexes, bool withAutoPK);

  // Metadata: texts under keys of `_dz_metadata`.
  std::optional<std::string> metaValueForKey(const std::string& key) const;
  // The value read as a signed 64-bit integer; 0 when missing or not numeric.
  std::int64_t metaIntValueForKey(const std::string& key) const;
  // The value read as a signed 64-bit count of seconds since 1970; nothing when
  // the key is missing or the count is 0.
  std::optional<platform::Date> metaDateValueForKey(const std::string& key) const;
  // Stores the value's text: a date as its whole seconds since 1970 (rounded),
  // text as it stands, a number in decimal, null as NULL. Writes nothing when
  // the stored text is the same.
  void setMetaValue(const platform::Value& value, const std::string& key);

 private:
  explicit QMDBManager(QMUserDataFolder folder) : folder_(std::move(folder)) {}
  static std::optional<std::string> serializedValue(const platform::Value& value);

  QMUserDataFolder folder_;
};
