/*
 * Opens, migrates and tunes the per-user SQLite database behind the shared record store. Keeps the
 * current manager in a process-wide slot, and reads and writes the key/value rows of _dz_metadata.
 * open prepares the user's folder, opens the store with migrate as its schema step and then
 * applies connection settings; a manager exists only after all three succeed. Every query goes
 * through RecordStore::inDatabase, whose block gets a database pointer that is null when nothing
 * is open. After each commit, a hook may queue a passive checkpoint of the write-ahead log.
 */
#include "service/Core/QMDataBase/QMDBManager.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/core/guarded.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "service/Core/Common/CommonUtil.h"

namespace fs = std::filesystem;
using platform::SQLiteDatabase;
using platform::Value;

namespace {

// The process-wide slot of the current manager.
platform::Guarded<std::shared_ptr<QMDBManager>>& slot() {
  // Heap-allocated and never freed, so the slot stays usable whatever order static destructors run
  // in.
  static auto* s = new platform::Guarded<std::shared_ptr<QMDBManager>>();
  return *s;
}

void logLine(const std::string& line) { platform::logWarning(platform::kDbLog, line); }

// ---------------------------------------------------------------- connection settings

// A checkpoint is asked for, not yet begun (one at a time is enough: it
// copies every frame the log holds when it runs).
std::atomic<bool>& checkpointAsked() {
  static std::atomic<bool> asked{false};
  return asked;
}

// Called by SQLite on the database queue after each commit, with the frames
// the write-ahead log now holds. Past the threshold, the log is copied back
// into the database file by a block of its own on the database queue, after
// the committing block has returned to its caller.
int afterCommit(void*, sqlite3*, const char*, int frames) {
  // exchange(true) lets only the first commit past the threshold queue a checkpoint. Later commits
  // return at once until the queued block resets the flag.
  if (frames < QMDBManager::kCheckpointFrames || checkpointAsked().exchange(true)) return SQLITE_OK;
  platform::RecordStore::shared().queue()->async([] {
    // Reset before checkpointing, so commits made while this block waits or runs can ask for the
    // next one.
    checkpointAsked().store(false);
    platform::RecordStore::shared().inDatabase([](SQLiteDatabase* db) {
      if (!db) return;
      // Passive: copies what no reader still needs, waits for nobody.
      if (int rc = sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
          rc != SQLITE_OK) {
        logLine(std::string("checkpoint of the write-ahead log failed: ") + sqlite3_errstr(rc));
      }
    });
  });
  // The hook always answers SQLITE_OK, so a skipped or failed checkpoint never fails the commit.
  return SQLITE_OK;
}

// The open user database's connection settings (see the header).
void applyConnectionSettings() {
  platform::RecordStore::shared().inDatabase([](SQLiteDatabase* db) {
    if (!db) return;
    // A negative cache_size is read by SQLite as a size in KiB rather than in pages.
    if (!db->execute("PRAGMA cache_size = -" + std::to_string(QMDBManager::kPageCacheKiB)))
      logLine("the page cache size was not set");
    // Replaces SQLite's own checkpoint at commit (the same threshold).
    sqlite3_wal_hook(db->handle(), afterCommit, nullptr);
  });
}

// The tables of each schema version, in the order they are made.
struct TableSpec {
  const char* name;
  const char* columns;
  // Absent and empty both create no index. Each entry is a comma-separated column list, optionally
  // prefixed with "uniq:".
  std::optional<std::vector<std::string>> indexes;
};

const std::vector<TableSpec>& version1Tables() {
  // Every CREATE uses IF NOT EXISTS, so a table that is already present is left as it is, columns
  // included.
  static const std::vector<TableSpec> tables = {
      {"_dz_metadata", "key TEXT, value TEXT, PRIMARY KEY (key)", std::nullopt},
      {"PXMoment",
       "id integer PRIMARY KEY AUTOINCREMENT, remoteID text, startAt integer NOT NULL, dateString text, "
       "endAt integer NOT NULL, venueId text, cityCode text, collageType text, lat float NOT NULL, "
       "lng float NOT NULL",
       std::vector<std::string>{"remoteID"}},
      {"PXLocalPhoto",
       "photoID text PRIMARY KEY, fastHash text, time integer NOT NULL, dateString text, "
       "aspectRatio float NOT NULL, lat float NOT NULL, lng float NOT NULL, fileName text, "
       "fileSize integer NOT NULL",
       std::nullopt},
      {"QMPicture",
       "photoID text PRIMARY KEY, fastHash text, time integer NOT NULL, lastModifyTime integer NOT NULL, "
       "dateString text, aspectRatio float NOT NULL, lat integer NOT NULL, lng integer NOT NULL, "
       "fileSize integer NOT NULL, tesselId text, gcid text, pathBase64 text, hasExif integer NOT NULL",
       std::vector<std::string>{}},
      {"PXMomentMembership", "photoID text PRIMARY KEY, momentID integer NOT NULL",
       std::vector<std::string>{"momentID"}},
      {"PXVenue",
       "venueId text PRIMARY KEY, name text, displayAddress text, lat float NOT NULL, lng float NOT NULL, "
       "country text, state text, city text, cityCode text, district text, score float NOT NULL",
       std::vector<std::string>{"cityCode"}},
      {"QMAlbum",
       "id integer PRIMARY KEY AUTOINCREMENT, name text, remoteID integer NOT NULL, "
       "pictureCount integer NOT NULL, lastModifyTime integer NOT NULL, coverPath text, coverGCID text, "
       "coverTesselID text, isShared integer NOT NULL, shareKey text, shareTime integer NOT NULL, "
       "deviceUserId text",
       std::vector<std::string>{"name"}},
      {"QMAlbumMembership", "id INTEGER PRIMARY KEY AUTOINCREMENT, photoID text, albumID integer NOT NULL",
       std::vector<std::string>{"albumID", "photoID"}},
      {"QMTV", "deviceUserId text PRIMARY KEY, deviceSerial text, deviceName text",
       std::vector<std::string>{"deviceUserId"}},
      // Its index name is taken by PXVenue's: no index is made.
      {"PXCityInfo", "cityCode text PRIMARY KEY, cityName text, thumbnailUrl text",
       std::vector<std::string>{"cityCode"}},
  };
  return tables;
}

const std::vector<TableSpec>& version2Tables() {
  static const std::vector<TableSpec> tables = {
      {"QMUploadTask",
       "taskId INTEGER PRIMARY KEY AUTOINCREMENT, taskState INTEGER, uploadPhase INTEGER, "
       "taskPriority INTEGER, taskSource INTEGER, taskCreatedTime INTEGER, attempts INTEGER, groupId integer, "
       "hasCompleted BOOLEAN NOT NULL DEFAULT 0, localPath TEXT, fileName TEXT, serverDirectoryPath TEXT, "
       "gcid TEXT, md5 TEXT, tesselId TEXT, fastHash TEXT",
       std::vector<std::string>{}},
      {"QMUploadTaskGroup",
       "groupId INTEGER PRIMARY KEY AUTOINCREMENT, groupCreatedTime INTEGER, taskSource INTEGER, "
       "totalTaskCount INTEGER, completedTaskCount INTEGER, groupState INTEGER, operationArchiveData BLOB",
       std::vector<std::string>{}},
      {"QMEvent",
       "eventId INTEGER PRIMARY KEY, url TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', "
       "content TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '', imageURL TEXT NOT NULL DEFAULT '', "
       "create_date INTEGER, expire_date INTEGER, sended_date INTEGER",
       std::vector<std::string>{}},
  };
  return tables;
}

const TableSpec& downloadTaskTable() {
  // Made at the step from version 2; its one index gets the name tesselId_index.
  static const TableSpec table = {
      "QMDownloadTask",
      "taskId INTEGER PRIMARY KEY AUTOINCREMENT, tesselId TEXT NOT NULL DEFAULT '', gcid TEXT NOT NULL DEFAULT '', "
      "fileName TEXT, filePath TEXT, remoteURL TEXT NOT NULL DEFAULT '', state INTEGER, attempts INTEGER, "
      "percentage INTEGER, totalBytes INTEGER, createdTime INTEGER, options INTEGER, data BLOB",
      std::vector<std::string>{"tesselId"}};
  return table;
}

const std::vector<TableSpec>& version3ListingTables() {
  static const std::vector<TableSpec> tables = {
      {"QMFile",
       "pathHash TEXT PRIMARY KEY, parentPathHash TEXT, fileName TEXT, parentPath TEXT, nodeID TEXT, "
       "parentNodeID TEXT, gcid TEXT, tesselId TEXT, fastHash TEXT, serverOrder INTEGER, fileType INTEGER, "
       "fileSize INTEGER, uploadDate INTEGER, lastModifyDate INTEGER, shareId TEXT, hostId INTEGER, "
       "extPhotoId TEXT, uploaded BOOLEAN NOT NULL DEFAULT 0",
       std::vector<std::string>{}},
      {"QMFileCacheInfo",
       "pathHash TEXT PRIMARY KEY, path TEXT, lastAccessDate INTEGER, cacheStamp TEXT NOT NULL DEFAULT '0', "
       "hasFullCached BOOLEAN NOT NULL DEFAULT 0, cachedCount INTEGER",
       std::vector<std::string>{}},
  };
  return tables;
}

// Stops at the first failure; tables made before it stay in place.
bool createTables(SQLiteDatabase& db, const std::vector<TableSpec>& tables) {
  for (const auto& t : tables) {
    if (!QMDBManager::create_table(db, t.name, t.columns, t.indexes, false)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- slot

std::shared_ptr<QMDBManager> QMDBManager::reInitializeSharedInstanceWithUserId(const std::string& userId,
                                                                             platform::OptionalError* error) {
  auto manager = open(userId, error);
  // The slot is set even when open fails, so a failed switch leaves no manager rather than the
  // previous user's one.
  slot().set(manager);
  return manager;
}

std::shared_ptr<QMDBManager> QMDBManager::sharedInstance() {
  auto manager = slot().get();
  if (!manager) logLine("QMDBManager warning sharedInstance called before reInitializeSharedInstanceWithUserId:");
  return manager;
}

void QMDBManager::releaseSharedInstance() { slot().set(nullptr); }

void QMDBManager::closeAndClearDatabase() {
  // The store is closed before its files are removed.
  platform::RecordStore::shared().close();
  std::string support = CommonUtil::applicationSupportPath();
  std::error_code ec;
  std::vector<fs::path> doomed;
  // Collects every entry whose name starts with "u_" and removes them only after the scan ends. A
  // directory error ends the scan quietly, keeping whatever was found so far.
  for (fs::directory_iterator it(support, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("u_", 0) == 0) doomed.push_back(it->path());
  }
  for (const auto& p : doomed) {
    std::error_code rec;
    fs::remove_all(p, rec);
    // A failed removal is logged, and the remaining paths are still tried.
    if (rec) logLine("error: " + rec.message() + " (" + p.string() + ")");
  }
}

// ---------------------------------------------------------------- instance

std::shared_ptr<QMDBManager> QMDBManager::open(const std::string& userId, platform::OptionalError* error) {
  // forUser reports its own failure straight into error; failure below gathers only the ensure and
  // open steps.
  auto folder = QMUserDataFolder::forUser(userId, error);
  platform::OptionalError failure;
  bool ok = folder && folder->ensure(&failure) &&
            platform::RecordStore::shared().open(folder->databasePath(), migrate, &failure);
  if (!ok) {
    // Never leave another user's database open for this user's records.
    platform::RecordStore::shared().close();
    // When the folder lookup itself failed, failure is empty, so nothing is logged or copied here.
    if (failure) {
      logLine("cannot open the database of user " + userId + ": " + failure->localizedDescription());
      if (error) *error = std::move(failure);
    }
    return nullptr;
  }
  // Settings are applied only after open and migration have succeeded.
  applyConnectionSettings();
  // The folder is moved into the manager only on this success path, where it is known to be
  // present.
  return std::shared_ptr<QMDBManager>(new QMDBManager(std::move(*folder)));
}

std::optional<std::string> QMDBManager::ensuredUserDataFolder() const {
  if (!folder_.ensure()) return std::nullopt;
  return folder_.path();
}

platform::OptionalError QMDBManager::migrate(SQLiteDatabase& db, int& version) {
  db.setTraceEnabled(false);
  // Prefers the database's own last error and falls back to a generic SQLite error when the step
  // left none.
  auto failed = [&db]() -> platform::OptionalError {
    if (db.lastError()) return db.lastError();
    return platform::Error(platform::kSQLiteErrorDomain, SQLITE_ERROR, std::string("schema step failed"));
  };
  // The steps cascade: a new database at version 0 runs all three and ends at 3, while one at
  // version 2 runs only the last. Each step raises version only after it succeeds, so a failure
  // leaves version at the last finished step.
  if (version <= 0) {
    if (!createTables(db, version1Tables())) return failed();
    version = 1;
  }
  if (version == 1) {
    if (!createTables(db, version2Tables())) return failed();
    version = 2;
  }
  if (version == 2) {
    if (!createTables(db, {downloadTaskTable()})) return failed();
    // SQLite rejects ADD COLUMN for a column that already exists, so these statements belong to
    // this one step.
    static const char* const kUploadTaskSteps[] = {
        "ALTER TABLE QMUploadTask ADD COLUMN taskStore INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE QMUploadTask ADD COLUMN photoId TEXT",
        "ALTER TABLE QMUploadTask ADD COLUMN lastModifyDate INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE QMUploadTask ADD COLUMN fileSize INTEGER NOT NULL DEFAULT 0",
        // Unfinished tasks that waited for the commit go back to the storage upload.
        "UPDATE QMUploadTask SET uploadPhase = 1 WHERE uploadPhase > 1 AND hasCompleted = 0",
    };
    // The first statement that fails ends the migration with that error.
    for (const char* sql : kUploadTaskSteps) {
      if (!db.execute(sql)) return failed();
    }
    if (!createTables(db, version3ListingTables())) return failed();
    version = 3;
  }
  return std::nullopt;
}

bool QMDBManager::create_table(SQLiteDatabase& db, const std::string& tableName, const std::string& columns,
                               const std::optional<std::vector<std::string>>& indexes, bool withAutoPK) {
  // Table, column and index texts are this build's own constants, never values.
  std::string cols = withAutoPK ? "primaryKey INTEGER primary key autoincrement," + columns : columns;
  // With withAutoPK, the column list gains a leading primaryKey autoincrement column; the callers
  // in this file pass false.
  if (!db.execute("CREATE TABLE IF NOT EXISTS " + tableName + " (" + cols + ")")) return false;
  if (!indexes) return true;
  for (std::string entry : *indexes) {
    std::string unique;
    // A "uniq:" prefix is stripped and turns the index into a UNIQUE one.
    if (entry.rfind("uniq:", 0) == 0) {
      entry = entry.substr(5);
      unique = "UNIQUE";
    }
    // For example, "uniq:albumID,photoID" on T gives CREATE UNIQUE INDEX IF NOT EXISTS
    // albumID_photoID_index ON T(albumID,photoID). SQLite index names share one namespace across
    // tables, so IF NOT EXISTS silently skips a name already taken.
    std::string indexName = entry;
    for (char& c : indexName) {
      if (c == ',') c = '_';
    }
    indexName += "_index";
    if (!db.execute("CREATE " + unique + " INDEX IF NOT EXISTS " + indexName + " ON " + tableName + "(" + entry +
                    ")")) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- metadata

std::optional<std::string> QMDBManager::serializedValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return std::nullopt;
    case Value::Kind::Date: {
      char buf[64];
      // Dates are stored as whole seconds, rounded by %.0f; 1500000000.6 becomes "1500000001".
      std::snprintf(buf, sizeof buf, "%.0f", value.date().seconds);
      return std::string(buf);
    }
    case Value::Kind::Text:
      return value.text();
    case Value::Kind::Bytes:
      // Bytes are stored as their raw characters.
      return std::string(value.bytes().begin(), value.bytes().end());
    default:
      // Any other kind, such as a number, is stored as its string form.
      return value.stringValue();
  }
}

std::optional<std::string> QMDBManager::metaValueForKey(const std::string& key) const {
  std::optional<std::string> out;
  platform::RecordStore::shared().inDatabase([&](SQLiteDatabase* db) {
    if (!db) return;
    // The key is bound, never written into the statement.
    db->forEachRow("SELECT value FROM _dz_metadata WHERE key = ?", {key}, [&](sqlite3_stmt* stmt) {
      Value v = SQLiteDatabase::columnValue(stmt, 0);
      // The key is the primary key, so at most one row matches. A stored NULL leaves out empty,
      // and bytes come back as raw text.
      if (!v.isNull()) out = v.isBytes() ? std::string(v.bytes().begin(), v.bytes().end()) : v.stringValue();
      return false;
    });
  });
  return out;
}

std::int64_t QMDBManager::metaIntValueForKey(const std::string& key) const {
  auto v = metaValueForKey(key);
  // An absent key reads as 0.
  return v ? Value(*v).intValue() : 0;
}

std::optional<platform::Date> QMDBManager::metaDateValueForKey(const std::string& key) const {
  // 64-bit seconds, so dates after 2038 read back as stored.
  std::int64_t seconds = metaIntValueForKey(key);
  // A stored 0 and an absent key both read as no date.
  if (seconds == 0) return std::nullopt;
  return platform::Date{static_cast<double>(seconds)};
}

void QMDBManager::setMetaValue(const Value& value, const std::string& key) {
  std::optional<std::string> text = serializedValue(value);
  // A null serialization binds SQL NULL.
  Value bound = text ? Value(*text) : Value();
  // Read and write in one call on the database queue, so no other write comes between.
  platform::RecordStore::shared().inDatabase([&](SQLiteDatabase* db) {
    if (!db) {
      logLine("setMetaValue: no open database");
      return;
    }
    // found is kept apart from stored because a row may exist with a NULL value.
    bool found = false;
    Value stored;
    db->forEachRow("SELECT value FROM _dz_metadata WHERE key = ?", {key}, [&](sqlite3_stmt* stmt) {
      found = true;
      stored = SQLiteDatabase::columnValue(stmt, 0);
      return false;
    });
    if (!found) {
      db->execute("INSERT INTO _dz_metadata VALUES (?, ?)", {key, bound});
    } else if ((stored.isNull() != bound.isNull()) || (!stored.isNull() && stored.stringValue() != *text)) {
      db->execute("UPDATE _dz_metadata SET value = ? WHERE key = ?", {bound, key});
    }
  });
}
