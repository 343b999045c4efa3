// QMDBManager: the signed-in user's database, "cache.db" in the user's data
// folder.
//
// The manager finds the user's data folder (application support / bundle id /
// "u_<user id>", moved there from the older place application support /
// "u_<user id>" when needed), opens "cache.db" as the record layer's one open
// database (platform/db/record.h), brings its schema to version 3 and keeps the
// small key/value table `_dz_metadata` for other parts' per-user settings.
//
// One manager is current at a time: the session service makes a new one at
// every sign-in (`reInitializeSharedInstanceWithUserId`), everybody else reads
// `sharedInstance()`.
//
// Threads: any. Every statement runs synchronously on the record layer's
// database queue.
// Failure: nothing is answered as an error; failures are logged. A user id that
// cannot be a folder name (CommonUtil::isSafePathComponent: letters, digits,
// "-", "_" and ".", not "." or "..") gets no folder and no database; then no database is
// open, so nothing is written into another user's file. A failing schema step
// rolls the whole open back and leaves the file at its old version.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"

class QMDBManager {
 public:
  // The schema version this build brings every database to.
  static constexpr int kSchemaVersion = 3;

  // Makes a manager for the user (opening the user's database) and puts it in
  // the process-wide slot in place of the previous one.
  static std::shared_ptr<QMDBManager> reInitializeSharedInstanceWithUserId(const std::string& userId);
  // The current manager; nothing (and a logged warning) before the first
  // `reInitializeSharedInstanceWithUserId`.
  static std::shared_ptr<QMDBManager> sharedInstance();
  // Empties the slot; the database stays open.
  static void releaseSharedInstance();
  // Closes the record layer's database and removes every entry of the
  // application-support folder whose name begins with "u_" (the older place of
  // the data folders); each failed removal is logged "error: ...".
  static void closeAndClearDatabase();

  // Stores the user id and runs `runMigration`.
  explicit QMDBManager(std::string userId);

  const std::string& userId() const { return userId_; }

  // The user's data folder, made when missing (moved from the older place when
  // only that exists); nothing when the user id cannot be a folder name or the
  // folder cannot be made.
  std::optional<std::string> ensuredUserDataFolder() const;
  // Opens "cache.db" in the data folder and runs the schema steps; false (and
  // logged) when the database could not be opened or a step failed.
  bool runMigration();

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
  static std::optional<std::string> serializedValue(const platform::Value& value);

  std::string userId_;
};
