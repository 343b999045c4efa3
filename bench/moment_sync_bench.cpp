// The moment sync's data work against the local photo service running as its
// own process (plimbo_service), each beside a plain baseline in the same run:
//
// - FirstSync: the sync's fetch (QMMomentFetchRunner) of 10,000 photos in 400
//   moments into an empty database: the moment list, one "getMomentPhotos"
//   per slice, each slice merged in its transaction. FirstSyncPlain fetches
//   the same answers with bare QMRPCClient::invokeAction calls (the same
//   slices) and inserts the same moment, picture and membership rows with
//   raw sqlite3 into a copy of the schema, one transaction per slice.
// - CacheReload: the moments cache (PXMomentsCache) reloaded from those rows.
//   CacheReloadPlain reads the moment, membership and picture tables (every
//   column, as the records hold them) with raw sqlite3 and joins them in
//   memory (moments newest first, each with its photos newest first).
// - SyncNothingChanged: the fetch again once the first one finished (the
//   service sends only the moment of the last second seen, which is merged
//   as it is), to be compared with FirstSync.
//
// The service's moments are seeded into its photo store before it starts.
// The sync's camera-roll scan is not part of the figures (an empty camera
// roll adds one photo-library enumeration).
//
//   cmake --preset release && cmake --build --preset release --target moment_sync_bench
//   build/release/bench/moment_sync_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Sync/QMMomentFetchRunner.h"
#include "bench/bench_cleanup.h"
#include "bench/sqlite_bench_support.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/drive_service.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"

namespace {

// Runs the sync benchmarks against a service child process that one shared Environment starts on
// first use. Building it seeds the photo store, starts the process, reads back its listening
// address and signs in. It then points the client's configuration and credentials at that address,
// opens the user's database and copies the album tables' CREATE statements. The sync benchmarks
// empty the records with clearMoments before timing a fetch. The reload and unchanged-sync
// benchmarks call ensureSynced, so they still find 10,000 photos when run on their own. The plain
// sides rebuild the same data with raw sqlite3, either in a fresh file or by reading the shared
// one.
constexpr int kMoments = 400;
constexpr int kPerMoment = 25;
// 400 moments of 25 photos each give 10,000 photos, the count that every check below compares
// against.
constexpr int kPhotos = kMoments * kPerMoment;
// Moments a slice holds: the fetch's slices weigh 400 photos.
constexpr int kMomentsPerSlice = 400 / kPerMoment;
// Base in seconds for the seeded stamps: moment m starts at kStart + m * 86400 and carries the
// modify stamp kStart + m, so m = 2 gives kStart + 172800 and kStart + 2.
constexpr std::int64_t kStart = 1'400'000'000;
const std::string kUser = "bench";
const std::string kUid = "U-bench";

// Each seeded photo's id is the base64 text of its path, so ids are unique exactly as the paths
// are.
std::string b64(const std::string& s) { return CommonUtil::encBase64Str(s); }

// The service's moments: one a day, each modified in its own second.
void seedPhotoStore(const std::string& dataFolder) {
  // These in-process services exist only to write the seed data into dataFolder; the child process
  // later reads that folder through --data, so seeding has to finish before it starts.
  auto backend =
      std::make_shared<localsvc::StorageBackend>(localsvc::StorageBackend::Options{dataFolder + "/seed-storage"});
  auto gateway = std::make_shared<localsvc::GatewayService>(nullptr, "127.0.0.1");
  auto drive = std::make_shared<localsvc::DriveService>(gateway, dataFolder);
  localsvc::PhotoService photos(gateway, drive, backend, dataFolder);
  for (int m = 0; m < kMoments; ++m) {
    const std::string id = "m" + std::to_string(m);
    const std::int64_t day = kStart + static_cast<std::int64_t>(m) * 86400;
    // Position 6 holds the day's start and position 7 the moment's own modify second; the last
    // field is the photo count, 25.
    photos.addMoment(kUid, platform::List{id, "0", "", "", "", "", std::to_string(day), std::to_string(kStart + m),
                                          std::to_string(kPerMoment)});
    platform::List rows;
    for (int p = 0; p < kPerMoment; ++p) {
      // Photo numbers run from m * 25 to m * 25 + 24, so paths and hashes never repeat across
      // moments.
      const std::string path = "/photos/IMG_" + std::to_string(m * kPerMoment + p) + ".JPG";
      char hash[33];
      // The hash is the photo number in 32 lowercase hex digits, zero-padded; for example, 27
      // gives thirty zeros and then "1b". The buffer of 33 leaves room for the terminator.
      std::snprintf(hash, sizeof hash, "%032x", m * kPerMoment + p);
      // Within a moment, photo p gets the size 1,000,000 + p and the time day + p * 60, one minute
      // apart; the plain side reads these by position (2 to 8).
      rows.emplace_back(platform::List{b64(path), path, "0123456789ABCDEF0123456789ABCDEF01234567",
                                       "tessel-" + std::to_string(m * kPerMoment + p), std::string(hash), "0",
                                       std::to_string(1'000'000 + p), std::to_string(day + p * 60), "1.5"});
    }
    photos.setMomentPhotos(kUid, id, rows);
  }
}

// The service process, the signed-in client and its database.
class Environment {
 public:
  // The instance lives on the heap and is never deleted, so the child process and the database
  // outlive static destruction. The first benchmark that calls this pays for the whole setup.
  static Environment& shared() {
    static Environment* e = new Environment();
    return *e;
  }
  static platform::MainLoop& loop() { return platform::MainLoop::shared(); }
  const std::string& folder() const { return folder_; }

  // Empties the user's moment records and the fetch's stamps and resume file.
  void clearMoments() {
    platform::RecordStore::shared().inDatabase([](platform::SQLiteDatabase* db) {
      for (const char* table : {"PXMoment", "PXMomentMembership", "QMPicture"})
        db->execute(std::string("DELETE FROM ") + table, {});
    });
    QMMomentFetchRunner::setLastFetchAt(0);
    QMMomentFetchRunner::setLastModifyStamp(0);
    QMMomentFetchRunner::removeUnfinishedSyncFile();
  }

  // One fetch run on a worker while this thread runs the main loop.
  bool fetch() {
    auto runner = std::make_shared<QMMomentFetchRunner>();
    runner->signedInCheck = [] { return true; };
    // done is shared and atomic because the worker sets it while this thread polls it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::DispatchQueue::global().async([runner, done] {
      runner->execute();
      done->store(true);
    });
    // The wait gives up at the limit of 600. A fetch still running then counts as a failure, and
    // so does one whose result is missing or not flagged isSuccessed.
    loop().runUntil([&] { return done->load(); }, 600);
    return done->load() && runner->result() && runner->result()->isSuccessed;
  }

  // The gateway's answer ("DATA") to a bare call, waited for on the main loop.
  platform::Value invoke(const std::string& action, const platform::Value& params) {
    bool done = false;
    platform::Value data;
    QMRPCClient::sharedClient()->invokeAction(action, params, QMRPCCallOptions{},
                                              [&](const XRAPIResponsePtr& response, bool, const platform::Value&) {
                                                // A missing response leaves data empty, so callers
                                                // then see no moments or photos rather than an
                                                // error.
                                                if (response) data = response->json()["DATA"];
                                                done = true;
                                              });
    // done and data are locals captured by reference; runUntil keeps this frame alive until the
    // callback sets done or the limit passes.
    loop().runUntil([&] { return done; }, 600);
    return data;
  }

  // The CREATE statements of the album tables, for the plain side's copy.
  const std::vector<std::string>& schema() const { return schema_; }
  std::string databasePath() const { return platform::RecordStore::shared().path(); }

  // Deleting the destructor makes the leaked singleton the only way to hold an Environment.
  ~Environment() = delete;

 private:
  Environment() {
    folder_ = benchsupport::temporaryFolder("moment-sync-bench");
    const std::string data = folder_ + "/service-data";
    std::filesystem::create_directories(data);
    seedPhotoStore(data);

    // The ports of 0 let the service pick free ports, which is why its real address must be read
    // from its output.
    service_ = std::make_unique<benchsupport::ChildProcess>(std::vector<std::string>{
        PLIMBO_SERVICE_PROGRAM, "--port", "0", "--client", "bench-client:bench-secret", "--gateway-host", "127.0.0.1",
        "--data", data, "--account", kUser + ":" + kUser, "--storage", "bench:bench-secret", "--storage-ports",
        "0,0,0", "--storage-dir", folder_ + "/storage"});
    std::string base;
    // Lines are read until one starts with "listening on "; the text after the prefix becomes the
    // base URL. For example, a base ending ":53012" gives the port 53012.
    benchsupport::readLinesUntil(*service_, [&](const std::string& text) {
      const std::string prefix = "listening on ";
      if (text.rfind(prefix, 0) == 0) base = text.substr(prefix.size());
      return !base.empty();
    });
    const int port = std::atoi(base.substr(base.rfind(':') + 1).c_str());
    // Signs in straight at the gateway to get the uid and sid that the client's credential
    // provider needs below.
    auto [errNo, answer] = localsvc::callGateway(
        port, "login_s3", platform::Value{{"user", kUser}, {"pwd", kUser}, {"ver", "1"}, {"v", "1"}}, "127.0.0.1");
    if (errNo != "0") {
      std::fprintf(stderr, "moment_sync_bench: the service refused the sign-in (%s)\n", errNo.c_str());
      std::abort();
    }

    // The order matters here. The root is set before anything writes files, the loop is bound
    // before any call waits on it, the config points the "apple1" service at the child before the
    // first RPC, and the database opens only once the uid is known.
    platform::Paths::setRoot(folder_ + "/root");
    loop().bindToCurrentThread();
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}}");
    auto provider = QMRPCClient::sharedClient()->rpcCredentialProvider();
    provider->setUserId(answer["uid"].stringValue());
    provider->setSessionId(answer["sid"].stringValue());
    if (!QMDBManager::reInitializeSharedInstanceWithUserId(answer["uid"].stringValue())) std::abort();
    // Only these three tables and their explicit indexes are copied; the NULL check drops SQLite's
    // automatic indexes, which have no CREATE text.
    platform::RecordStore::shared().inDatabase([this](platform::SQLiteDatabase* db) {
      const auto rows = db->query("SELECT sql FROM sqlite_master WHERE type IN ('table', 'index') AND sql IS NOT "
                                  "NULL AND tbl_name IN ('PXMoment', 'PXMomentMembership', 'QMPicture')");
      for (const auto& row : rows.value_or(std::vector<platform::SQLiteRow>{})) schema_.push_back(row["sql"].stringValue());
    });
  }

  std::string folder_;
  std::unique_ptr<benchsupport::ChildProcess> service_;  // stopped at the program's end
  std::vector<std::string> schema_;
};

// Any failed statement, such as a bad schema line, a BEGIN or a COMMIT, stops the whole program
// rather than skewing the figures.
void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// ------------------------------------------------------------ first sync

void BM_FirstSync(benchmark::State& state) {
  auto& env = Environment::shared();
  for (auto _ : state) {
    // Clearing is untimed, so each timed run is a fetch into empty tables.
    state.PauseTiming();
    env.clearMoments();
    state.ResumeTiming();
    if (!env.fetch()) state.SkipWithError("the fetch failed");
  }
  // The counts are checked once, after the last run, against that run's merge.
  if (QMPicture::countWhere() != kPhotos || PXMoment::countWhere() != kMoments)
    state.SkipWithError("not every photo was merged");
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

void BM_FirstSyncPlain(benchmark::State& state) {
  auto& env = Environment::shared();
  for (auto _ : state) {
    state.PauseTiming();
    // Each run gets a new file and replays the copied schema while timing is paused, matching the
    // empty database of the sync side.
    const std::string path = benchsupport::freshFile("moment_sync_bench", "plain.db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    for (const auto& sql : env.schema()) exec(db, sql.c_str());
    state.ResumeTiming();

    // lastTime 0 asks for the full moment list, as a first sync does.
    const platform::Value list = env.invoke("getMomentList", platform::Value{{"lastTime", 0}, {"bPhotoSize", "1"}});
    const platform::List& moments = list["moments"].list();
    sqlite3_stmt *insertMoment = nullptr, *insertPicture = nullptr, *insertMembership = nullptr,
                 *updateEnd = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO PXMoment (remoteID, startAt, endAt) VALUES (?, ?, ?)", -1, &insertMoment,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO QMPicture (photoID, fastHash, time, lastModifyTime, aspectRatio, "
                       "fileSize, tesselId, gcid, pathBase64, hasExif) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insertPicture, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO PXMomentMembership (photoID, momentID) VALUES (?, ?)", -1,
                       &insertMembership, nullptr);
    sqlite3_prepare_v2(db, "UPDATE PXMoment SET endAt = ? WHERE id = ?", -1, &updateEnd, nullptr);
    // kMomentsPerSlice is 400 / 25 = 16, so the 400 moments make 25 slices of 400 photos, one
    // request and one transaction each; min() guards a shorter final slice.
    for (std::size_t first = 0; first < moments.size(); first += kMomentsPerSlice) {
      const std::size_t end = std::min(moments.size(), first + kMomentsPerSlice);
      platform::List pairs;
      // Each pair is the moment's id (position 0 of its list row) with a 0, the same shape for
      // every moment.
      for (std::size_t i = first; i < end; ++i) pairs.emplace_back(platform::List{moments[i].list()[0], 0});
      const platform::Value detail =
          env.invoke("getMomentPhotos", platform::Value{{"moments", std::move(pairs)}, {"fullflag", "1"}});
      const platform::Value& byId = detail["list"]["moments"];
      exec(db, "BEGIN");
      for (std::size_t i = first; i < end; ++i) {
        const platform::List& row = moments[i].list();
        const std::string id = row[0].stringValue();
        // endAt starts equal to startAt and is raised to the latest photo time in the loop below,
        // then written back with updateEnd.
        const double startAt = row[6].doubleValue();
        sqlite3_bind_text(insertMoment, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insertMoment, 2, startAt);
        sqlite3_bind_double(insertMoment, 3, startAt);
        sqlite3_step(insertMoment);
        sqlite3_reset(insertMoment);
        // The rowid of the moment just inserted is the key that its membership rows and its endAt
        // update refer to.
        const sqlite3_int64 momentId = sqlite3_last_insert_rowid(db);
        double endAt = startAt;
        for (const auto& photo : byId[id]["photos"].list()) {
          const platform::List& p = photo.list();
          const std::string photoId = p[0].stringValue();
          sqlite3_bind_text(insertPicture, 1, photoId.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(insertPicture, 2, p[4].stringValue().c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_double(insertPicture, 3, p[7].doubleValue());
          sqlite3_bind_double(insertPicture, 4, startAt);
          sqlite3_bind_double(insertPicture, 5, p[8].doubleValue());
          sqlite3_bind_int64(insertPicture, 6, p[6].intValue());
          sqlite3_bind_text(insertPicture, 7, p[3].stringValue().c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(insertPicture, 8, p[2].stringValue().c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(insertPicture, 9, p[0].stringValue().c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(insertPicture, 10, p[5].intValue());
          sqlite3_step(insertPicture);
          sqlite3_reset(insertPicture);
          sqlite3_bind_text(insertMembership, 1, photoId.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int64(insertMembership, 2, momentId);
          sqlite3_step(insertMembership);
          sqlite3_reset(insertMembership);
          // If the service returns the seeded times, a moment of day D ends at D + 24 * 60 = D +
          // 1440.
          endAt = std::max(endAt, p[7].doubleValue());
        }
        sqlite3_bind_double(updateEnd, 1, endAt);
        sqlite3_bind_int64(updateEnd, 2, momentId);
        sqlite3_step(updateEnd);
        sqlite3_reset(updateEnd);
      }
      exec(db, "COMMIT");
    }
    // The statements are prepared and finalized inside the timed part, so their cost counts in
    // each run.
    for (auto* stmt : {insertMoment, insertPicture, insertMembership, updateEnd}) sqlite3_finalize(stmt);
    // The check is untimed and counts membership rows, one per photo, against 10,000.
    state.PauseTiming();
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM PXMomentMembership", -1, &count, nullptr);
    if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int(count, 0) != kPhotos)
      state.SkipWithError("not every photo was inserted");
    sqlite3_finalize(count);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

// ------------------------------------------------------------ cache reload

// The database holds the 10,000 photos (a first sync ran).
void ensureSynced(benchmark::State& state) {
  auto& env = Environment::shared();
  // The count check skips the fetch when a first sync already filled the database, for example
  // when BM_FirstSync ran earlier.
  if (QMPicture::countWhere() == kPhotos) return;
  env.clearMoments();
  if (!env.fetch()) state.SkipWithError("the fetch failed");
}

void BM_CacheReload(benchmark::State& state) {
  ensureSynced(state);
  auto& loop = Environment::loop();
  std::size_t photos = 0;
  for (auto _ : state) {
    // A new cache each run makes every run a full reload from the database rather than reuse.
    auto cache = PXMomentsCache::create();
    auto done = std::make_shared<std::atomic<bool>>(false);
    cache->tickReload([done] { done->store(true); }, false);
    // The wait ends only when the completion callback has run and the status reads 2.
    loop.runUntil([&] { return done->load() && cache->status() == 2; }, 600);
    // Only the last run's photo count is kept and checked after the loop.
    photos = cache->allPhotos().size();
  }
  if (photos != kPhotos) state.SkipWithError("the cache did not hold every photo");
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

// Every column of the rows, as the records hold them.
struct PlainPicture {
  std::string photoID;
  std::string fastHash;
  double time = 0;
  double lastModifyTime = 0;
  std::string dateString;
  double aspectRatio = 0;
  double lat = 0;
  double lng = 0;
  std::int64_t fileSize = 0;
  std::string tesselId;
  std::string gcid;
  std::string pathBase64;
  std::int64_t hasExif = 0;
};
struct PlainMoment {
  std::int64_t id = 0;
  std::string remoteID;
  double startAt = 0;
  std::string dateString;
  double endAt = 0;
  std::string venueId;
  std::string cityCode;
  std::int64_t collageType = 0;
  double lat = 0;
  double lng = 0;
  // These point into the pictures map of the same run. Unordered_map nodes stay put on rehash, so
  // the pointers hold until that map is destroyed at the end of the run.
  std::vector<const PlainPicture*> photos;
};

std::string columnText(sqlite3_stmt* stmt, int at) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, at));
  // A NULL column yields a null pointer from sqlite3_column_text and becomes an empty string.
  return text ? text : "";
}

void BM_CacheReloadPlain(benchmark::State& state) {
  ensureSynced(state);
  const std::string path = Environment::shared().databasePath();
  std::size_t photos = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Opened read-only on the very file the records use, so both sides read the same rows.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<PlainMoment> moments;
    std::map<std::int64_t, std::size_t> momentAt;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, remoteID, startAt, dateString, endAt, venueId, cityCode, collageType, lat, lng "
                       "FROM PXMoment ORDER BY startAt DESC",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // momentAt maps each moment's rowid to its place in moments, which follows startAt from
      // newest to oldest.
      momentAt[sqlite3_column_int64(stmt, 0)] = moments.size();
      moments.push_back({sqlite3_column_int64(stmt, 0), columnText(stmt, 1), sqlite3_column_double(stmt, 2),
                         columnText(stmt, 3), sqlite3_column_double(stmt, 4), columnText(stmt, 5),
                         columnText(stmt, 6), sqlite3_column_int64(stmt, 7), sqlite3_column_double(stmt, 8),
                         sqlite3_column_double(stmt, 9), {}});
    }
    sqlite3_finalize(stmt);
    std::unordered_map<std::string, PlainPicture> pictures;
    sqlite3_prepare_v2(db,
                       "SELECT photoID, fastHash, time, lastModifyTime, dateString, aspectRatio, lat, lng, fileSize, "
                       "tesselId, gcid, pathBase64, hasExif FROM QMPicture",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      PlainPicture p{columnText(stmt, 0),           columnText(stmt, 1),           sqlite3_column_double(stmt, 2),
                     sqlite3_column_double(stmt, 3), columnText(stmt, 4),           sqlite3_column_double(stmt, 5),
                     sqlite3_column_double(stmt, 6), sqlite3_column_double(stmt, 7), sqlite3_column_int64(stmt, 8),
                     columnText(stmt, 9),           columnText(stmt, 10),          columnText(stmt, 11),
                     sqlite3_column_int64(stmt, 12)};
      // emplace keeps the first row when a photoID repeats.
      pictures.emplace(p.photoID, std::move(p));
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT photoID, momentID FROM PXMomentMembership", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto picture = pictures.find(columnText(stmt, 0));
      auto moment = momentAt.find(sqlite3_column_int64(stmt, 1));
      // Memberships whose photo or moment is not found are dropped, which would make the count
      // check below fail.
      if (picture != pictures.end() && moment != momentAt.end())
        moments[moment->second].photos.push_back(&picture->second);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    photos = 0;
    for (auto& m : moments) {
      // Each moment's photos are sorted by time, newest first, after all memberships are attached.
      std::sort(m.photos.begin(), m.photos.end(), [](const auto* a, const auto* b) { return a->time > b->time; });
      photos += m.photos.size();
    }
    benchmark::DoNotOptimize(moments.data());
  }
  if (photos != kPhotos) state.SkipWithError("the join did not hold every photo");
  state.SetItemsProcessed(state.iterations() * kPhotos);
}

// ------------------------------------------------------------ nothing changed

void BM_SyncNothingChanged(benchmark::State& state) {
  ensureSynced(state);
  auto& env = Environment::shared();
  for (auto _ : state) {
    // No clearing happens between runs, so every run resumes from the stamps the previous fetch
    // left behind.
    if (!env.fetch()) state.SkipWithError("the fetch failed");
  }
  if (QMPicture::countWhere() != kPhotos) state.SkipWithError("the photos changed");
}

// The first-sync pair is fixed at five runs, since each one is a full 10,000-photo sync. Real time
// is reported because the work spans the service process and a worker thread. Registration order
// puts the first sync ahead of the benchmarks that need its rows.
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FirstSyncPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CacheReload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheReloadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
