/*
 * Exercises QMDBManager against real files under a fresh temporary root: SetUp points the platform
 * paths at a new mkdtemp folder and binds the main loop, and TearDown empties the shared slot,
 * closes the record store, drains the main loop and deletes the folder. Database files are checked
 * from outside the manager with the sqlite3 command-line tool, and older-build files are written
 * by writeFixture from the SQL of versions 1 and 2. The cases cover the shared slot, schema
 * creation and upgrade, failing opens that must close the previous user's database, moving the
 * data folder, metadata round-trips with write counts, and a checkpoint that runs after a large
 * commit.
 */
#include "service/Core/QMDataBase/QMDBManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/paths.h"

namespace fs = std::filesystem;
using platform::Date;
using platform::Value;

namespace {

// Runs SQL on a database file with the sqlite3 command-line tool; its output.
std::string sqlite3Cli(const std::string& file, const std::string& sql) {
  // The SQL goes through a script file beside the database rather than the command line, so quotes
  // inside statements need no shell escaping.
  std::string script = file + ".cli.sql";
  {
    std::ofstream out(script);
    out << sql << "\n";
  }
  // 2>&1 puts the tool's error text into the answer, so a test that expects "" also asserts that
  // the tool reported no error.
  std::string cmd = "sqlite3 -batch '" + file + "' < '" + script + "' 2>&1";
  std::string output;
  // When popen fails the answer is empty; otherwise the tool's output is read in 4 KiB chunks
  // until end of file.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    pclose(p);
  }
  // The script is deleted so it does not stay in the data folder; its name begins with the
  // database file's name, which the folder-listing test accepts either way.
  fs::remove(script);
  return output;
}

// The expected output of kListTables, one name per line as the tool prints it; "_dz_metadata"
// comes last because '_' sorts after the capital letters in byte order.
const char* const kTables =
    "PXCityInfo\nPXLocalPhoto\nPXMoment\nPXMomentMembership\nPXVenue\nQMAlbum\nQMAlbumMembership\n"
    "QMDownloadTask\nQMEvent\nQMFile\nQMFileCacheInfo\nQMPicture\nQMTV\nQMUploadTask\nQMUploadTaskGroup\n"
    "_dz_metadata\n";
// The expected output of kListIndexes as "table|index" lines, using the tool's default "|"
// separator, ordered by table and then by index name.
const char* const kIndexes =
    "PXMoment|remoteID_index\nPXMomentMembership|momentID_index\nPXVenue|cityCode_index\nQMAlbum|name_index\n"
    "QMAlbumMembership|albumID_index\nQMAlbumMembership|photoID_index\nQMDownloadTask|tesselId_index\n"
    "QMTV|deviceUserId_index\n";
// "sqlite_%" leaves out the sqlite_sequence table that AUTOINCREMENT creates, so only the schema's
// own tables are compared.
const char* const kListTables =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name;";
// The same filter drops the automatic indexes that SQLite creates for PRIMARY KEY columns, leaving
// only the named ones.
const char* const kListIndexes =
    "SELECT tbl_name, name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
    "ORDER BY tbl_name, name;";

// The schema of the first two versions as files of older builds hold it.
const char* const kVersion1Schema = R"(
CREATE TABLE _dz_metadata (key TEXT, value TEXT, PRIMARY KEY (key));
CREATE TABLE PXMoment (id integer PRIMARY KEY AUTOINCREMENT, remoteID text, startAt integer NOT NULL, dateString text, endAt integer NOT NULL, venueId text, cityCode text, collageType text, lat float NOT NULL, lng float NOT NULL);
CREATE INDEX remoteID_index ON PXMoment(remoteID);
CREATE TABLE PXLocalPhoto (photoID text PRIMARY KEY, fastHash text, time integer NOT NULL, dateString text, aspectRatio float NOT NULL, lat float NOT NULL, lng float NOT NULL, fileName text, fileSize integer NOT NULL);
CREATE TABLE QMPicture (photoID text PRIMARY KEY, fastHash text, time integer NOT NULL, lastModifyTime integer NOT NULL, dateString text, aspectRatio float NOT NULL, lat integer NOT NULL, lng integer NOT NULL, fileSize integer NOT NULL, tesselId text, gcid text, pathBase64 text, hasExif integer NOT NULL);
CREATE TABLE PXMomentMembership (photoID text PRIMARY KEY, momentID integer NOT NULL);
CREATE INDEX momentID_index ON PXMomentMembership(momentID);
CREATE TABLE PXVenue (venueId text PRIMARY KEY, name text, displayAddress text, lat float NOT NULL, lng float NOT NULL, country text, state text, city text, cityCode text, district text, score float NOT NULL);
CREATE INDEX cityCode_index ON PXVenue(cityCode);
CREATE TABLE QMAlbum (id integer PRIMARY KEY AUTOINCREMENT, name text, remoteID integer NOT NULL, pictureCount integer NOT NULL, lastModifyTime integer NOT NULL, coverPath text, coverGCID text, coverTesselID text, isShared integer NOT NULL, shareKey text, shareTime integer NOT NULL, deviceUserId text);
CREATE INDEX name_index ON QMAlbum(name);
CREATE TABLE QMAlbumMembership (id INTEGER PRIMARY KEY AUTOINCREMENT, photoID text, albumID integer NOT NULL);
CREATE INDEX albumID_index ON QMAlbumMembership(albumID);
CREATE INDEX photoID_index ON QMAlbumMembership(photoID);
CREATE TABLE QMTV (deviceUserId text PRIMARY KEY, deviceSerial text, deviceName text);
CREATE INDEX deviceUserId_index ON QMTV(deviceUserId);
CREATE TABLE PXCityInfo (cityCode text PRIMARY KEY, cityName text, thumbnailUrl text);
INSERT INTO _dz_metadata VALUES ('pxPhotoBackupPathKey', '/Backup');
INSERT INTO PXMoment (remoteID, startAt, endAt, lat, lng) VALUES ('m1', 10, 20, 1.5, 2.5);
)";
// Appended to the version-1 text. The five upload tasks combine phases 0 to 3 with finished and
// unfinished states, so the third step's phase move can be checked row by row.
const char* const kVersion2Schema = R"(
CREATE TABLE QMUploadTask (taskId INTEGER PRIMARY KEY AUTOINCREMENT, taskState INTEGER, uploadPhase INTEGER, taskPriority INTEGER, taskSource INTEGER, taskCreatedTime INTEGER, attempts INTEGER, groupId integer, hasCompleted BOOLEAN NOT NULL DEFAULT 0, localPath TEXT, fileName TEXT, serverDirectoryPath TEXT, gcid TEXT, md5 TEXT, tesselId TEXT, fastHash TEXT);
CREATE TABLE QMUploadTaskGroup (groupId INTEGER PRIMARY KEY AUTOINCREMENT, groupCreatedTime INTEGER, taskSource INTEGER, totalTaskCount INTEGER, completedTaskCount INTEGER, groupState INTEGER, operationArchiveData BLOB);
CREATE TABLE QMEvent (eventId INTEGER PRIMARY KEY, url TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', content TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '', imageURL TEXT NOT NULL DEFAULT '', create_date INTEGER, expire_date INTEGER, sended_date INTEGER);
INSERT INTO QMUploadTask (taskId, taskState, uploadPhase, hasCompleted, fileName) VALUES
  (1, 0, 2, 0, 'commit-waiting.jpg'), (2, 3, 2, 1, 'finished-in-commit.jpg'),
  (3, 0, 0, 0, 'hashing.jpg'), (4, 1, 1, 0, 'uploading.jpg'), (5, 3, 3, 1, 'done.jpg');
)";

// Each test gets its own temporary root, and the shared slot and the record store are reset after
// it, because both are process-wide and would otherwise carry over to the next test.
class QMDBManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in the string's own buffer, so the string holds the real
    // folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "qmdb_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // This must run before any manager call so that every path the manager builds lands under the
    // temporary folder.
    platform::Paths::setRoot(root_);
    platform::MainLoop::shared().bindToCurrentThread();
  }
  void TearDown() override {
    // The slot is emptied and the store closed before remove_all, so the database file is closed
    // by the time its folder is deleted.
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    platform::MainLoop::shared().runUntilIdle();
    fs::remove_all(root_);
  }
  std::string support() const { return platform::Paths::applicationSupport(); }
  // The current place is a subfolder of application support; the older place, used by the move and
  // clear tests, is "u_<id>" directly inside application support.
  std::string dataFolder(const std::string& id) const { return support() + "/com.plimbo.photos/u_" + id; }
  std::string dbFile(const std::string& id) const { return dataFolder(id) + "/cache.db"; }
  // Writes a database of an older build for the user.
  void writeFixture(const std::string& id, int version) {
    ASSERT_TRUE(platform::Paths::ensureFolder(dataFolder(id)));
    std::string sql = kVersion1Schema;
    if (version >= 2) sql += kVersion2Schema;
    sql += "PRAGMA user_version = " + std::to_string(version) + ";";
    ASSERT_EQ(sqlite3Cli(dbFile(id), sql), "");
  }

  std::string root_;
};

TEST_F(QMDBManagerTest, SharedInstanceBeforeSignInIsNothingAndWarns) {
  // The slot is static and outlives tests, so it is emptied here to make sure the first call
  // really happens before any sign-in.
  QMDBManager::releaseSharedInstance();
  platform::LogCapture log;
  EXPECT_EQ(QMDBManager::sharedInstance(), nullptr);
  EXPECT_TRUE(log.contains("QMDBManager warning sharedInstance called before reInitializeSharedInstanceWithUserId:"));

  auto m = QMDBManager::reInitializeSharedInstanceWithUserId("1001");
  EXPECT_EQ(QMDBManager::sharedInstance(), m);
  EXPECT_EQ(m->userId(), "1001");
  auto next = QMDBManager::reInitializeSharedInstanceWithUserId("1002");
  EXPECT_EQ(QMDBManager::sharedInstance(), next);
  // The second sign-in moved the record layer's one open database to the second user's file.
  EXPECT_EQ(platform::RecordStore::shared().path(), dbFile("1002"));
  QMDBManager::releaseSharedInstance();
  EXPECT_TRUE(platform::RecordStore::shared().isOpen());  // the database stays open
}

TEST_F(QMDBManagerTest, NewUserGetsEveryTableAndIndexAtVersion3) {
  QMDBManager::reInitializeSharedInstanceWithUserId("1001");
  std::string file = dbFile("1001");
  ASSERT_TRUE(fs::exists(file));
  // The tool prints the bare number followed by a newline.
  EXPECT_EQ(sqlite3Cli(file, "PRAGMA user_version;"), "3\n");
  EXPECT_EQ(sqlite3Cli(file, kListTables), kTables);
  EXPECT_EQ(sqlite3Cli(file, kListIndexes), kIndexes);  // none on PXCityInfo
  // The four columns added by the third step come after the version-2 columns, in the order they
  // were added.
  EXPECT_EQ(sqlite3Cli(file, "SELECT group_concat(name, ',') FROM pragma_table_info('QMUploadTask');"),
            "taskId,taskState,uploadPhase,taskPriority,taskSource,taskCreatedTime,attempts,groupId,hasCompleted,"
            "localPath,fileName,serverDirectoryPath,gcid,md5,tesselId,fastHash,taskStore,photoId,lastModifyDate,"
            "fileSize\n");
  EXPECT_EQ(sqlite3Cli(file, "SELECT sql FROM sqlite_master WHERE name = 'QMFileCacheInfo';"),
            "CREATE TABLE QMFileCacheInfo (pathHash TEXT PRIMARY KEY, path TEXT, lastAccessDate INTEGER, "
            "cacheStamp TEXT NOT NULL DEFAULT '0', hasFullCached BOOLEAN NOT NULL DEFAULT 0, cachedCount INTEGER)\n");

  // Opening the same file again runs no step: a task waiting for the commit keeps its phase.
  platform::RecordStore::shared().close();
  // The store is closed first so the tool writes while no connection is open. By the third step's
  // rule, task 7 (phase 2, unfinished) would move to phase 1.
  sqlite3Cli(file, "INSERT INTO QMUploadTask (taskId, uploadPhase, hasCompleted) VALUES (7, 2, 0);");
  QMDBManager::reInitializeSharedInstanceWithUserId("1001");
  EXPECT_EQ(sqlite3Cli(file, "SELECT uploadPhase FROM QMUploadTask WHERE taskId = 7;"), "2\n");
  EXPECT_EQ(sqlite3Cli(file, "PRAGMA user_version;"), "3\n");
}

// Each version is tested in its own file, with user id 201 or 202.
TEST_F(QMDBManagerTest, OlderVersionsUpgradeWithTheirRows) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    std::string id = "20" + std::to_string(version);
    writeFixture(id, version);
    QMDBManager::reInitializeSharedInstanceWithUserId(id);
    std::string file = dbFile(id);
    EXPECT_EQ(sqlite3Cli(file, "PRAGMA user_version;"), "3\n");
    EXPECT_EQ(sqlite3Cli(file, kListTables), kTables);
    EXPECT_EQ(sqlite3Cli(file, kListIndexes), kIndexes);
    // The version-1 fixture's moment row survives both upgrades, with all its values intact.
    EXPECT_EQ(sqlite3Cli(file, "SELECT remoteID, startAt, endAt, lat FROM PXMoment;"), "m1|10|20|1.5\n");
    // The version-1 metadata row is read back through the manager, so `_dz_metadata` kept its rows
    // as well.
    EXPECT_EQ(QMDBManager::sharedInstance()->metaValueForKey("pxPhotoBackupPathKey"), "/Backup");
    if (version == 2) {
      // Unfinished tasks past the storage upload go back to it; finished ones keep their phase;
      // the new columns read their defaults.
      EXPECT_EQ(sqlite3Cli(file,
                           "SELECT taskId, uploadPhase, hasCompleted, taskStore, quote(photoId), lastModifyDate, "
                           "fileSize, fileName FROM QMUploadTask ORDER BY taskId;"),
                "1|1|0|0|NULL|0|0|commit-waiting.jpg\n"
                "2|2|1|0|NULL|0|0|finished-in-commit.jpg\n"
                "3|0|0|0|NULL|0|0|hashing.jpg\n"
                "4|1|0|0|NULL|0|0|uploading.jpg\n"
                "5|3|1|0|NULL|0|0|done.jpg\n");
    }
  }
}

TEST_F(QMDBManagerTest, FailingSchemaStepLeavesTheFileAtItsOldVersion) {
  writeFixture("301", 2);
  // A damaged version-2 file: the column the third step adds is there already.
  ASSERT_EQ(sqlite3Cli(dbFile("301"), "ALTER TABLE QMUploadTask ADD COLUMN photoId TEXT;"), "");
  platform::LogCapture log;
  platform::OptionalError error;
  // The open returns nothing; the same SQLite message reaches both the log and the error.
  EXPECT_FALSE(QMDBManager::reInitializeSharedInstanceWithUserId("301", &error));
  EXPECT_TRUE(log.contains("duplicate column name: photoId"));
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription().find("duplicate column name: photoId"), std::string::npos);
  EXPECT_FALSE(platform::RecordStore::shared().isOpen());
  EXPECT_EQ(QMDBManager::sharedInstance(), nullptr);
  std::string file = dbFile("301");
  // user_version is still 2, so the step's earlier changes were rolled back along with it.
  EXPECT_EQ(sqlite3Cli(file, "PRAGMA user_version;"), "2\n");
  // Nothing of the step stayed: no new table, no new column, no phase moved.
  EXPECT_EQ(sqlite3Cli(file, "SELECT count(*) FROM sqlite_master WHERE name IN ('QMDownloadTask', 'QMFile');"), "0\n");
  EXPECT_EQ(sqlite3Cli(file, "SELECT count(*) FROM pragma_table_info('QMUploadTask') WHERE name = 'taskStore';"),
            "0\n");
  // Task 1 (phase 2, unfinished) would be moved to phase 1 by the step; it still reads 2.
  EXPECT_EQ(sqlite3Cli(file, "SELECT uploadPhase FROM QMUploadTask WHERE taskId = 1;"), "2\n");
}

TEST_F(QMDBManagerTest, AFileThatIsNoDatabaseIsReportedAndKept) {
  ASSERT_TRUE(platform::Paths::ensureFolder(dataFolder("401")));
  // 3000 bytes of 'x' contain no SQLite header, so the file cannot be opened as a database.
  const std::string garbage(3000, 'x');
  { std::ofstream(dbFile("401"), std::ios::binary) << garbage; }
  // A different user is signed in first, so there is a previous database that the failed open must
  // not leave open.
  QMDBManager::reInitializeSharedInstanceWithUserId("1001");
  platform::LogCapture log;
  platform::OptionalError error;
  auto m = QMDBManager::reInitializeSharedInstanceWithUserId("401", &error);
  EXPECT_TRUE(log.contains("cannot open the database of user 401"));
  EXPECT_FALSE(m);
  EXPECT_TRUE(error);
  // The previous user's database and manager are gone, not handed to this user.
  EXPECT_FALSE(platform::RecordStore::shared().isOpen());
  EXPECT_EQ(QMDBManager::sharedInstance(), nullptr);
  // The file reads back byte for byte, so the failed open neither replaced nor deleted it.
  std::ifstream in(dbFile("401"), std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, garbage);
}

TEST_F(QMDBManagerTest, DataFolderMovesFromTheOlderPlace) {
  // The older place sits directly in application support, one level above the current data
  // folders.
  std::string older = support() + "/u_55";
  ASSERT_TRUE(platform::Paths::ensureFolder(older));
  { std::ofstream(older + "/album.archive") << "kept"; }
  auto m = QMDBManager::open("55");
  ASSERT_TRUE(m);
  // The whole folder moved, with its contents, and the database was created in the new place.
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(dataFolder("55") + "/album.archive"));
  EXPECT_TRUE(fs::exists(dbFile("55")));
  EXPECT_EQ(m->ensuredUserDataFolder(), dataFolder("55"));

  // When both places exist, the older one is left alone.
  std::string older2 = support() + "/u_56";
  ASSERT_TRUE(platform::Paths::ensureFolder(older2));
  ASSERT_TRUE(platform::Paths::ensureFolder(dataFolder("56")));
  ASSERT_TRUE(QMDBManager::open("56"));
  EXPECT_TRUE(fs::exists(older2));
  EXPECT_TRUE(fs::exists(dbFile("56")));
  // The database was created only in the current folder, not in the older one that was left alone.
  EXPECT_FALSE(fs::exists(older2 + "/cache.db"));
}

TEST_F(QMDBManagerTest, UserIdsThatCannotBeFolderNamesGetNoDatabase) {
  QMDBManager::reInitializeSharedInstanceWithUserId("1001");
  ASSERT_TRUE(platform::RecordStore::shared().isOpen());
  // The embedded NUL string is built with an explicit length of 5 so the NUL and the characters
  // after it stay in the id.
  const std::string bad[] = {"", "../../evil", "a/b", "..", std::string("12\0/x", 5), "x y", "1001/../1002"};
  for (const auto& id : bad) {
    SCOPED_TRACE(id);
    platform::OptionalError error;
    EXPECT_FALSE(QMDBManager::reInitializeSharedInstanceWithUserId(id, &error));
    ASSERT_TRUE(error);
    // Every refused id fails with code 1 of QMUserDataFolderErrorDomain, and forUser refuses it
    // before any folder is made.
    EXPECT_TRUE(error->is(QMUserDataFolderErrorDomain, 1));
    EXPECT_FALSE(QMUserDataFolder::forUser(id));
    // The previous user's database is closed, not handed to this user.
    EXPECT_FALSE(platform::RecordStore::shared().isOpen());
    EXPECT_EQ(QMDBManager::sharedInstance(), nullptr);
  }
  std::vector<std::string> names;
  // Every entry under the root is collected, so a folder made anywhere by a refused id, even
  // outside the data folders, would appear in the list.
  for (const auto& e : fs::recursive_directory_iterator(root_)) names.push_back(e.path().filename().string());
  for (const auto& n : names)
    EXPECT_TRUE(n == "Library" || n == "Application Support" || n == "com.plimbo.photos" || n.rfind("u_", 0) == 0 ||
                n.rfind("cache.db", 0) == 0)
        << n;
  // Digits, '-', '_' and '.' inside an id are accepted and give the folder path that is expected.
  for (const char* good : {"123456789", "user-7_x.y"}) {
    auto m = QMDBManager::open(good);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ensuredUserDataFolder(), dataFolder(good));
  }
}

TEST_F(QMDBManagerTest, TheDataFolderHandsOutThePathsInIt) {
  auto folder = QMUserDataFolder::forUser("1001");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->userId(), "1001");
  EXPECT_EQ(folder->path(), dataFolder("1001"));
  EXPECT_EQ(folder->databasePath(), dbFile("1001"));
  EXPECT_EQ(folder->downloadsPath(), dataFolder("1001") + "/Downloads");
  EXPECT_FALSE(fs::exists(folder->path()));  // made by ensure, not by the value
  EXPECT_TRUE(folder->ensure());
  EXPECT_TRUE(fs::is_directory(folder->path()));

  // A file where the folder belongs: no folder, and the reason.
  auto blocked = QMUserDataFolder::forUser("1002");
  // Only the parent folder is made; a plain file then takes the data folder's own path.
  ASSERT_TRUE(platform::Paths::ensureFolder(fs::path(blocked->path()).parent_path().string()));
  { std::ofstream(blocked->path()) << "x"; }
  platform::OptionalError error;
  EXPECT_FALSE(blocked->ensure(&error));
  ASSERT_TRUE(error);
  // Failing to make the folder is reported with the POSIX error domain, and open fails for the
  // same user as well.
  EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
  EXPECT_FALSE(QMDBManager::open("1002"));
}

TEST_F(QMDBManagerTest, MetadataValues) {
  auto m = QMDBManager::reInitializeSharedInstanceWithUserId("1001");
  // Count writes with a trigger.
  platform::RecordStore::shared().inDatabase([](platform::SQLiteDatabase* db) {
    ASSERT_TRUE(db->execute("CREATE TABLE writes (n INTEGER)"));
    ASSERT_TRUE(db->execute("CREATE TRIGGER w1 AFTER UPDATE ON _dz_metadata BEGIN INSERT INTO writes VALUES (1); END"));
    ASSERT_TRUE(db->execute("CREATE TRIGGER w2 AFTER INSERT ON _dz_metadata BEGIN INSERT INTO writes VALUES (1); END"));
  });
  auto writes = [] {
    std::int64_t n = 0;
    platform::RecordStore::shared().inDatabase(
        [&](platform::SQLiteDatabase* db) { n = db->scalar("SELECT count(*) FROM writes").intValue(); });
    return n;
  };

  // One metadata write: the key, the value given, and the text it should read back as.
  struct Case {
    const char* key;
    Value value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"photoLastScanedAt", Value(Date{1'700'000'000.6}), "1700000001"},  // rounded to the next second
      {"momentLastSyncedAt", Value(Date{4'102'444'800}), "4102444800"},   // after 2038
      {"pxPhotoBackupPathKey", Value("/My Backup"), "/My Backup"},
      {"userInfoUsedSpace", Value(12345678901LL), "12345678901"},
      {"userInfoTotalSpace", Value(2.5), "2.5"},
      {"it's a key'; DROP TABLE _dz_metadata; --", Value("v"), "v"},
  };
  // Each case is written and read back at once; six new keys mean six inserts.
  for (const auto& c : cases) {
    m->setMetaValue(c.value, c.key);
    EXPECT_EQ(m->metaValueForKey(c.key), c.text) << c.key;
  }
  EXPECT_EQ(writes(), 6);
  m->setMetaValue(Value(Date{1'700'000'000.6}), "photoLastScanedAt");  // the same text: no write
  EXPECT_EQ(writes(), 6);
  // A changed text is one update, so the count goes from 6 to 7.
  m->setMetaValue(Value("/Other"), "pxPhotoBackupPathKey");
  EXPECT_EQ(writes(), 7);
  EXPECT_EQ(m->metaValueForKey("pxPhotoBackupPathKey"), "/Other");

  EXPECT_EQ(m->metaDateValueForKey("momentLastSyncedAt"), Date{4'102'444'800});
  // The date reads back as the rounded second: 1,700,000,000.6 was stored as "1700000001".
  EXPECT_EQ(m->metaDateValueForKey("photoLastScanedAt"), Date{1'700'000'001});
  EXPECT_EQ(m->metaDateValueForKey("missing"), std::nullopt);
  EXPECT_EQ(m->metaIntValueForKey("userInfoUsedSpace"), 12345678901LL);
  EXPECT_EQ(m->metaIntValueForKey("missing"), 0);
  EXPECT_EQ(m->metaIntValueForKey("pxPhotoBackupPathKey"), 0);  // not numeric
  // Zero is stored as "0", which metaDateValueForKey answers as no date.
  m->setMetaValue(Value(0), "zero");
  EXPECT_EQ(m->metaDateValueForKey("zero"), std::nullopt);
  m->setMetaValue(Value(), "pxPhotoBackupPathKey");  // null clears the value
  EXPECT_EQ(m->metaValueForKey("pxPhotoBackupPathKey"), std::nullopt);
  // The key containing quotes and SQL text is still found and the table still exists, so the key
  // was kept as given.
  EXPECT_EQ(m->metaValueForKey("it's a key'; DROP TABLE _dz_metadata; --"), "v");
}

// A transaction larger than SQLite's default page cache and checkpoint
// threshold: its pages stay in memory until the commit, and the commit
// returns before the log is copied into the database file, which the next
// block of the database queue does.
TEST_F(QMDBManagerTest, ALargeTransactionKeepsItsPagesInMemoryAndIsCopiedBackAfterItsCommit) {
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("1001"));
  const auto sizeBefore = fs::file_size(dbFile("1001"));
  // The block queued inside the transaction waits on this gate for up to 20 seconds, holding the
  // database queue until the test releases it.
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  int spilled = -1;
  int rows = -1;
  const bool committed = platform::RecordStore::shared().inTransaction([&](platform::SQLiteDatabase& db, bool&) {
    // About 1,500 pages (6 MB): above the default cache of 2,000 KiB and the
    // 1,000 frames that ask for a checkpoint.
    ASSERT_TRUE(db.execute("CREATE TABLE big (x BLOB)"));
    ASSERT_TRUE(db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO big SELECT zeroblob(4000) FROM n"));
    int highest = 0;
    // The current count of dirty pages written out before the commit because the cache was full;
    // the final 0 resets nothing.
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_SPILL, &spilled, &highest, 0);
    // Holds the queue after this block, ahead of anything the commit asks for.
    platform::RecordStore::shared().queue()->async(
        [opened] { opened.wait_for(std::chrono::seconds(20)); });
  });
  ASSERT_TRUE(committed);
  // About 1,500 pages of 4 KiB (about 6 MiB) fit in the 8192 KiB cache, so no page was spilled.
  EXPECT_EQ(spilled, 0);
  // Committed, and not yet copied into the database file.
  EXPECT_EQ(fs::file_size(dbFile("1001")), sizeBefore);
  // Releasing the gate lets the waiting block finish. The checkpoint was queued before the
  // following inDatabase block, so it runs first.
  gate.set_value();
  platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
    rows = static_cast<int>(db->scalar("SELECT count(*) FROM big").intValue());
  });
  EXPECT_EQ(rows, 1500);
  // At least 1500 × 4000 = 6,000,000 more bytes in the file shows that the log was copied back
  // into it.
  EXPECT_GE(fs::file_size(dbFile("1001")), sizeBefore + 1500 * 4000);
}

TEST_F(QMDBManagerTest, CloseAndClearRemovesTheOlderDataFolders) {
  QMDBManager::reInitializeSharedInstanceWithUserId("1001");
  // A folder with a subfolder and a plain file both match the "u_" prefix; "other" does not.
  ASSERT_TRUE(platform::Paths::ensureFolder(support() + "/u_77/sub"));
  { std::ofstream(support() + "/u_file") << "x"; }
  { std::ofstream(support() + "/other") << "x"; }
  // Folders and files are removed alike when their names begin with "u_", and the record store is
  // closed.
  QMDBManager::closeAndClearDatabase();
  EXPECT_FALSE(platform::RecordStore::shared().isOpen());
  EXPECT_FALSE(fs::exists(support() + "/u_77"));
  EXPECT_FALSE(fs::exists(support() + "/u_file"));
  EXPECT_TRUE(fs::exists(support() + "/other"));
  EXPECT_TRUE(fs::exists(dbFile("1001")));            // current data folders stay
  EXPECT_NE(QMDBManager::sharedInstance(), nullptr);  // the slot is left as it is
}

}  // namespace
