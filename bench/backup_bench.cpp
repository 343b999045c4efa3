// The camera-roll backup against the local services, each figure beside a
// plain baseline measured in the same run:
//
// - the first scan of a camera roll of 10,000 photos (the service's backup
//   information already in "backupinfo.txt"; a new user each time, automatic
//   backup off so the 10,000 backup tasks wait in the engine), beside a plain
//   loop that enumerates the same library, takes the fast hash of each asset
//   (`CommonUtil::getFileHashString`) and inserts 10,000 rows with raw sqlite3
//   in one transaction; and, beside both, the scan's own work done by hand
//   with raw sqlite3 (its three tables' rows, one file open per asset), which
//   tells the record layer's share from the work's;
// - a second scan with nothing new, beside one read and parse of the
//   library's manifest;
// - 1,000 new photos of 100 KiB backed up from the scan to the last commit
//   (automatic backup on), beside the engine uploading the same 1,000 asset
//   tasks enqueued directly (as upload_engine_bench does);
// - after `simulateReinstall()`, the scan of all 10,000 with every photo held
//   by the service: counters `tasks` and `content_bytes` must be 0.
//
// The services (account service, gateway, drive, photo service, file-storage
// hosts) run in this process on loopback, as in upload_engine_bench; their
// data lives outside the application's root, which the reinstall deletes.
// The camera roll is the phone's default photo library.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_cleanup.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/DB/QMUserDataArchive.h"
#include "album/model/Assets/CAAssetExtensions.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXNumericDateText.h"
#include "album/model/Sync/QMMomentScanRunner.h"
#include "bench/sqlite_bench_support.h"
#include "bench/storage_bench_support.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/db/record.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reinstall.h"
#include "platform/foundation/user_defaults.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Common/FastHash.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMConfig.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/account_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

constexpr std::size_t kRoll = 10'000;
constexpr std::size_t kRollPhotoSize = 4'096;
constexpr std::size_t kBackups = 1'000;
constexpr std::size_t kBackupPhotoSize = 100 * 1024;
constexpr const char* kAppKey = "bench";

class Environment {
 public:
  static Environment& shared() {
    static Environment e;
    return e;
  }

  platform::MainLoop& loop() { return platform::MainLoop::shared(); }
  localsvc::StorageBackend& backend() { return *backend_; }

  // A new user of the services signed in with a fresh database.
  std::string signInNewUser() { return signIn("U-bench-" + std::to_string(++users_)); }
  std::string signIn(const std::string& uid) {
    QMUserInfo::getInstance().setUserID(uid);
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(uid);
    credential->setSessionId(gateway_->openSession(uid));
    QMDBManager::reInitializeSharedInstanceWithUserId(uid);
    drive_->addFolder(uid, kDefaultPhotoBackupPath);
    return uid;
  }
  std::string sessionOf(const std::string& uid) { return gateway_->openSession(uid); }
  int port() const { return service_.port(); }

  // An engine and a backup manager over it for the signed-in user; the
  // previous ones are stopped.
  void startBackup(bool autoBackup) {
    stopBackup();
    QMConfig::sharedInstance().setEnableBackupWithoutCharging(true);
    QMConfig::sharedInstance().setAutoBackupEnable(autoBackup);
    engine_ = QMUploadManager::create(client_, fileService_);
    manager_ = QMBackupManager::create(engine_);
    QMBackupManager::setCurrent(manager_);
    settle();
  }
  void stopBackup() {
    QMBackupManager::setCurrent(nullptr);
    manager_.reset();
    if (engine_) engine_->pauseQueue();
    settle();
    engine_.reset();
  }
  const std::shared_ptr<QMUploadManager>& engine() const { return engine_; }

  // The phone's camera roll: `count` photos of `size` bytes; `batch` makes
  // content (and fast hashes) no other batch has. Written only when it
  // changes.
  const std::vector<photostest::AssetFile>& useCameraRoll(std::size_t count, std::size_t size, int batch) {
    const std::string key = std::to_string(count) + "/" + std::to_string(size) + "/" + std::to_string(batch);
    if (key == rollKey_) return roll_;
    roll_ = photostest::generatePhotos(count, size);
    for (auto& photo : roll_) {
      const std::size_t at = photo.bytes.size() / 2 + 8;  // inside the fast hash's slice
      for (std::size_t k = 0; k < 4; ++k) photo.bytes[at + k] = static_cast<std::uint8_t>(batch >> (8 * k));
    }
    const std::string folder = platform::ALAssetsLibrary::defaultFolder();
    std::filesystem::remove_all(folder);
    photostest::writeLibrary(folder, roll_);
    rollKey_ = key;
    return roll_;
  }

  // The scan on a thread of its own while this thread runs the main loop.
  std::shared_ptr<QMRunerResult> scan(const std::shared_ptr<QMRunnerDelegate>& delegate = nullptr) {
    QMMomentScanRunner runner;
    runner.setDelegate(delegate);
    std::atomic<bool> done{false};
    std::thread thread([&] {
      runner.execute();
      done = true;
      // Wakes the main loop's wait at once (it looks again only every few
      // milliseconds otherwise).
      platform::DispatchQueue::main().async([] {});
    });
    loop().runUntil([&] { return done.load(); }, 600);
    if (!done) runner.cancel();
    thread.join();
    return runner.result();
  }

  void settle() {
    for (int i = 0; i < 50; ++i) {
      loop().runUntilIdle();
      if (platform::waitUntilWorkersIdle(0.2) && loop().runUntilIdle() == 0) break;
    }
  }

 private:
  Environment() {
    folder_ = benchsupport::temporaryFolder("backup-bench");
    platform::Paths::setRoot(folder_ + "/root");
    loop().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    drive_ = std::make_shared<localsvc::DriveService>(gateway_, folder_ + "/drive");
    photos_ = std::make_shared<localsvc::PhotoService>(gateway_, drive_, backend_, folder_ + "/photos");
    service_.addService(accounts_);
    service_.addService(gateway_);
    service_.addService(drive_);
    service_.addService(photos_);
    service_.start();
    backend_->addApp(kAppKey, "bench-secret");
    hosts_.start();
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + service_.baseURL() + "/apple1'}, 'web_api': {'default': '" +
                                   service_.baseURL() + "/api'}}");
    client_ = benchsupport::storageClient(hosts_, kAppKey, "bench-secret");
    fileService_ = QMFileService::create();
    // Uploads start on Wi-Fi only; the network status reaches the device on the main loop.
    loop().runUntil([] { return CommonUtil::isConnectedViaWiFi(); }, 10);
  }

  std::string folder_;
  int users_ = 0;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::DriveService> drive_;
  std::shared_ptr<localsvc::StorageBackend> backend_ = std::make_shared<localsvc::StorageBackend>(
      localsvc::StorageBackend::Options{benchsupport::temporaryFolder("backup-bench-storage")});
  std::shared_ptr<localsvc::PhotoService> photos_;
  localsvc::StorageHosts hosts_{backend_};
  HttpTesselClient::Ptr client_;
  std::shared_ptr<QMFileService> fileService_;
  std::shared_ptr<QMUploadManager> engine_;
  std::shared_ptr<QMBackupManager> manager_;
  std::vector<photostest::AssetFile> roll_;
  std::string rollKey_;
};

void reportPhotos(benchmark::State& state, std::size_t photos) {
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(photos * state.iterations()), benchmark::Counter::kIsRate);
}

// "backupinfo.txt" of the signed-in user, holding one hash no photo has (so
// the scan reads it instead of asking the service).
void writeBackupInfo() {
  if (auto path = userDataFilePath(kBackupInfoFileName)) writeTextSetArchive(*path, {std::string(32, '0')});
}

std::int64_t backupTaskCount() { return QMUploadTask::countWhere("taskSource = ?", {QMUploadTaskSourceBackup}); }

// ---------------------------------------------------------------- first scan

// The moments a scan reached its progress steps: listed (0.3), committed
// (0.6; the new photos' files are read while the transaction saves them),
// enqueued (0.9), completed (1).
class PhaseClock : public QMRunnerDelegate {
 public:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  std::map<float, Clock::time_point> reached;
  void qmRunnerProgressUpdated(QMRunerBase&, float progress) override { reached[progress] = Clock::now(); }
  double secondsTo(float progress) const {
    auto at = reached.find(progress);
    return at == reached.end() ? 0 : std::chrono::duration<double>(at->second - start).count();
  }
};

void BM_FirstScan(benchmark::State& state) {
  auto& env = Environment::shared();
  double enumerated = 0, committed = 0, enqueued = 0, finished = 0;
  for (auto _ : state) {
    state.PauseTiming();
    env.useCameraRoll(kRoll, kRollPhotoSize, 0);
    env.signInNewUser();
    writeBackupInfo();
    env.startBackup(false);
    auto phases = std::make_shared<PhaseClock>();
    state.ResumeTiming();
    auto result = env.scan(phases);
    state.PauseTiming();
    if (!result || !result->isSuccessed) state.SkipWithError("the scan failed");
    enumerated += phases->secondsTo(0.3f);
    committed += phases->secondsTo(0.6f) - phases->secondsTo(0.3f);
    enqueued += phases->secondsTo(0.9f) - phases->secondsTo(0.6f);
    finished += phases->secondsTo(1.0f) - phases->secondsTo(0.9f);
    state.counters["tasks"] = static_cast<double>(backupTaskCount());
    env.stopBackup();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["enumerate_s"] = enumerated / n;
  state.counters["commit_s"] = committed / n;
  state.counters["enqueue_s"] = enqueued / n;
  state.counters["finish_s"] = finished / n;
  reportPhotos(state, kRoll);
}

// The camera-roll photos' table of the user database and its insert.
constexpr const char* kPhotoTable =
    "CREATE TABLE PXLocalPhoto (photoID text PRIMARY KEY, fastHash text, time integer NOT NULL, dateString text, "
    "aspectRatio float NOT NULL, lat float NOT NULL, lng float NOT NULL, fileName text, fileSize integer NOT NULL)";
constexpr const char* kInsertPhoto =
    "INSERT INTO PXLocalPhoto (photoID, fastHash, time, dateString, aspectRatio, lat, lng, fileName, fileSize) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Binds the text of a string that outlives the statement's step.
void bindString(sqlite3_stmt* stmt, int at, const std::string& text) {
  sqlite3_bind_text(stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The camera roll's assets, newest first, as the plain loops enumerate them.
std::vector<std::shared_ptr<platform::FolderAsset>> enumerateCameraRoll() {
  auto library = platform::ALAssetsLibrary::create();
  std::promise<std::vector<std::shared_ptr<platform::ALAssetsGroup>>> groupsFound;
  std::vector<std::shared_ptr<platform::ALAssetsGroup>> groups;
  library->enumerateGroupsWithTypes(
      platform::ALAssetsGroupSavedPhotos,
      [&](std::shared_ptr<platform::ALAssetsGroup> group, bool*) {
        if (group) groups.push_back(std::move(group));
        else groupsFound.set_value(groups);
      },
      [&](const platform::Error&) { groupsFound.set_value({}); });
  std::vector<std::shared_ptr<platform::FolderAsset>> assets;
  for (const auto& group : groupsFound.get_future().get()) {
    std::promise<void> listed;
    group->enumerateAssetsWithOptions(platform::NSEnumerationReverse,
                                      [&](std::shared_ptr<platform::FolderAsset> asset, std::int64_t, bool*) {
                                        if (asset) assets.push_back(std::move(asset));
                                        else listed.set_value();
                                      });
    listed.get_future().get();
  }
  return assets;
}

// Enumerates the library, takes each asset's fast hash and inserts the rows
// with raw sqlite3 in one transaction.
void BM_PlainScanLoop(benchmark::State& state) {
  auto& env = Environment::shared();
  env.useCameraRoll(kRoll, kRollPhotoSize, 0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = benchsupport::freshFile("backup_bench", "plain.sqlite");
    state.ResumeTiming();
    const auto assets = enumerateCameraRoll();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, kPhotoTable, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsertPhoto, -1, &insert, nullptr);
    std::size_t rows = 0;
    const std::string day = "20231114";
    for (const auto& asset : assets) {
      const std::string url = asset->assetURL();
      const std::string hash = CommonUtil::getFileHashString(asset);
      auto representation = asset->defaultRepresentation();
      const std::string name = representation ? representation->filename() : std::string();
      bindString(insert, 1, url);
      bindString(insert, 2, hash);
      sqlite3_bind_int64(insert, 3, static_cast<std::int64_t>(asset->date() ? asset->date()->seconds : 0));
      bindString(insert, 4, day);
      sqlite3_bind_double(insert, 5, 1.333);
      sqlite3_bind_double(insert, 6, 31.25);
      sqlite3_bind_double(insert, 7, 121.5);
      bindString(insert, 8, name);
      sqlite3_bind_int64(insert, 9, representation ? representation->size() : 0);
      rows += sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rows != kRoll) {
      const std::string why = "the plain loop inserted " + std::to_string(rows) + " rows of " +
                              std::to_string(assets.size()) + " assets: " + sqlite3_errmsg(db);
      state.SkipWithError(why.c_str());
    }
    sqlite3_close(db);
  }
  reportPhotos(state, kRoll);
}

// Not the baseline: the scan's own work done by hand with raw sqlite3,
// to tell the record layer's share from the work's. Each asset's file opened
// once for its size, name and fast hash, its day string and upload name
// written as the scan writes them, and in one transaction on a file of the
// user database's shape (write-ahead log, synchronous NORMAL) its photo row,
// its backup task row (the task table's columns) and its membership in the
// day's moment, one moment row per day, the last-scan mark.
void BM_PlainSameWorkAsScan(benchmark::State& state) {
  auto& env = Environment::shared();
  env.useCameraRoll(kRoll, kRollPhotoSize, 0);
  const PXNumericDateText dayText(kCAPicMomentDateFormater().pattern());
  const PXNumericDateText uploadDate("yyyyMMdd_HHmmss");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = benchsupport::freshFile("backup_bench", "same.sqlite");
    state.ResumeTiming();
    const auto assets = enumerateCameraRoll();
    struct Row {
      std::string url, hash, name, day;
      double time = 0;
      std::int64_t size = 0;
      float aspectRatio = 0;
    };
    std::vector<Row> rows;
    rows.reserve(assets.size());
    for (const auto& asset : assets) {
      if (asset->type() != platform::ALAssetTypePhoto) continue;
      Row row;
      auto representation = asset->defaultRepresentation();
      row.url = asset->url();
      row.time = asset->date() ? std::trunc(asset->date()->seconds) : 0;
      row.size = representation->size();
      row.name = representation->filename();
      row.hash = fileHashStringOfRepresentation(*representation, row.size, true);
      row.aspectRatio = aspectRatioOfRepresentation(representation.get());
      row.day = dayText.stringFromDate(platform::Date{row.time});
      rows.push_back(std::move(row));
    }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE _dz_metadata (key TEXT, value TEXT, PRIMARY KEY (key));"
                 "CREATE TABLE PXMoment (id integer PRIMARY KEY AUTOINCREMENT, remoteID text, startAt integer NOT NULL, "
                 "dateString text, endAt integer NOT NULL, venueId text, cityCode text, collageType text, lat float NOT "
                 "NULL, lng float NOT NULL);"
                 "CREATE INDEX remoteID_index ON PXMoment(remoteID);"
                 "CREATE TABLE PXMomentMembership (photoID text PRIMARY KEY, momentID integer NOT NULL);"
                 "CREATE INDEX momentID_index ON PXMomentMembership(momentID);"
                 "CREATE TABLE QMUploadTask (taskId INTEGER PRIMARY KEY AUTOINCREMENT, taskState INTEGER, uploadPhase "
                 "INTEGER, taskPriority INTEGER, taskSource INTEGER, taskCreatedTime INTEGER, attempts INTEGER, groupId "
                 "integer, hasCompleted BOOLEAN NOT NULL DEFAULT 0, localPath TEXT, fileName TEXT, serverDirectoryPath "
                 "TEXT, gcid TEXT, md5 TEXT, tesselId TEXT, fastHash TEXT, taskStore INTEGER NOT NULL DEFAULT 0, photoId "
                 "TEXT, lastModifyDate INTEGER NOT NULL DEFAULT 0, fileSize INTEGER NOT NULL DEFAULT 0);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, kPhotoTable, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* photo = nullptr;
    sqlite3_stmt* task = nullptr;
    sqlite3_stmt* moment = nullptr;
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(db, kInsertPhoto, -1, &photo, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO QMUploadTask (taskState, uploadPhase, taskPriority, taskSource, taskStore, "
                       "taskCreatedTime, attempts, groupId, hasCompleted, localPath, fileName, serverDirectoryPath, gcid, "
                       "md5, tesselId, fastHash, photoId, lastModifyDate, fileSize) VALUES (0, 0, 0, ?, 0, ?, 0, 0, 0, ?, "
                       "?, ?, NULL, NULL, NULL, ?, NULL, 0, 0)",
                       -1, &task, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO PXMoment (startAt, dateString, endAt, lat, lng) VALUES (?, ?, ?, 0, 0)", -1,
                       &moment, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO PXMomentMembership (photoID, momentID) VALUES (?, ?)", -1, &member, nullptr);
    std::size_t done = 0;
    const std::string folder = kDefaultPhotoBackupPath;
    const auto now = static_cast<std::int64_t>(std::floor(platform::Clock::now()));
    for (const auto& row : rows) {
      bindString(photo, 1, row.url);
      bindString(photo, 2, row.hash);
      sqlite3_bind_int64(photo, 3, static_cast<std::int64_t>(row.time));
      bindString(photo, 4, row.day);
      sqlite3_bind_double(photo, 5, row.aspectRatio);
      sqlite3_bind_double(photo, 6, 0);
      sqlite3_bind_double(photo, 7, 0);
      bindString(photo, 8, row.name);
      sqlite3_bind_int64(photo, 9, row.size);
      done += sqlite3_step(photo) == SQLITE_DONE;
      sqlite3_reset(photo);
    }
    // Days newest first, as the rows come; each day's moment, then its photos.
    for (std::size_t first = 0; first < rows.size();) {
      std::size_t end = first;
      double latest = 0;
      while (end < rows.size() && rows[end].day == rows[first].day) latest = std::max(latest, rows[end++].time);
      sqlite3_bind_int64(moment, 1, static_cast<std::int64_t>(rows[first].time));
      bindString(moment, 2, rows[first].day);
      sqlite3_bind_int64(moment, 3, static_cast<std::int64_t>(latest));
      sqlite3_step(moment);
      sqlite3_reset(moment);
      const std::int64_t momentID = sqlite3_last_insert_rowid(db);
      for (; first < end; ++first) {
        bindString(member, 1, rows[first].url);
        sqlite3_bind_int64(member, 2, momentID);
        done += sqlite3_step(member) == SQLITE_DONE;
        sqlite3_reset(member);
      }
    }
    for (const auto& row : rows) {
      const std::string name = uploadDate.stringFromDate(platform::Date{row.time}) + "_" + row.name;
      sqlite3_bind_int(task, 1, QMUploadTaskSourceBackup);
      sqlite3_bind_int64(task, 2, now);
      bindString(task, 3, row.url);
      bindString(task, 4, name);
      bindString(task, 5, folder);
      bindString(task, 6, row.hash);
      done += sqlite3_step(task) == SQLITE_DONE;
      sqlite3_reset(task);
    }
    for (auto* stmt : {photo, task, moment, member}) sqlite3_finalize(stmt);
    const std::string mark = std::to_string(static_cast<std::int64_t>(rows.empty() ? 0 : rows.front().time));
    sqlite3_stmt* meta = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO _dz_metadata (key, value) VALUES ('photoLastScanedAt', ?)", -1, &meta,
                       nullptr);
    bindString(meta, 1, mark);
    sqlite3_step(meta);
    sqlite3_finalize(meta);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (done != 3 * kRoll) {
      const std::string why = "by hand: " + std::to_string(done) + " rows: " + sqlite3_errmsg(db);
      state.SkipWithError(why.c_str());
    }
    sqlite3_close(db);
  }
  reportPhotos(state, kRoll);
}

// ---------------------------------------------------------------- second scan

void BM_SecondScanNothingNew(benchmark::State& state) {
  auto& env = Environment::shared();
  env.useCameraRoll(kRoll, kRollPhotoSize, 0);
  env.signInNewUser();
  writeBackupInfo();
  env.startBackup(false);
  if (auto first = env.scan(); !first || !first->isSuccessed) state.SkipWithError("the first scan failed");
  for (auto _ : state) {
    auto result = env.scan();
    if (!result || !result->isSuccessed || result->dataShouldReload) state.SkipWithError("the second scan found something");
  }
  env.stopBackup();
}

void BM_ManifestReadAndParse(benchmark::State& state) {
  Environment::shared().useCameraRoll(kRoll, kRollPhotoSize, 0);
  const std::string manifest = platform::Paths::join(platform::ALAssetsLibrary::defaultFolder(), "manifest.json");
  for (auto _ : state) {
    auto bytes = platform::readFile(manifest);
    auto parsed = bytes ? platform::JSONSerialization::JSONObjectWithData(*bytes) : std::nullopt;
    if (!parsed || (*parsed)["assets"].size() != kRoll) state.SkipWithError("the manifest was not read");
    benchmark::DoNotOptimize(parsed);
  }
}

// ---------------------------------------------------------------- backing up 1,000 photos

int gBatch = 100;

// Runs the main loop until `count` backup uploads succeeded (or one failed).
bool awaitUploads(std::size_t count) {
  std::atomic<std::size_t> succeeded{0}, failed{0};
  auto& center = platform::NotificationCenter::defaultCenter();
  auto ok = center.addObserver(QMUploadTaskSuccessNotification, nullptr, nullptr,
                               [&](const platform::Notification&) { ++succeeded; });
  auto ko = center.addObserver(QMUploadTaskFailedNotification, nullptr, nullptr,
                               [&](const platform::Notification&) { ++failed; });
  const bool done = Environment::shared().loop().runUntil(
      [&] { return succeeded.load() >= count || failed.load() > 0; }, 900);
  ok.remove();
  ko.remove();
  return done && failed.load() == 0;
}

void BM_BackUpFromTheScan(benchmark::State& state) {
  auto& env = Environment::shared();
  for (auto _ : state) {
    state.PauseTiming();
    env.useCameraRoll(kBackups, kBackupPhotoSize, ++gBatch);
    env.signInNewUser();
    writeBackupInfo();
    env.startBackup(true);
    state.ResumeTiming();
    auto result = env.scan();
    if (!result || !result->isSuccessed || !awaitUploads(kBackups)) state.SkipWithError("the backup did not finish");
    state.PauseTiming();
    env.stopBackup();
    state.ResumeTiming();
  }
  reportPhotos(state, kBackups);
}

void BM_EngineDirect(benchmark::State& state) {
  auto& env = Environment::shared();
  for (auto _ : state) {
    state.PauseTiming();
    const auto& roll = env.useCameraRoll(kBackups, kBackupPhotoSize, ++gBatch);
    env.signInNewUser();
    env.startBackup(true);
    QMUploadManager::TaskList tasks;
    for (const auto& photo : roll) {
      const std::string url = "assets-library://asset/asset.JPG?id=" + photo.id + "&ext=JPG";
      auto task = QMUploadTask::taskForLocalPath(url, photo.file, kDefaultPhotoBackupPath);
      task->taskSource = QMUploadTaskSourceBackup;
      task->taskPriority = 0;
      task->fastHash = localsvc::PhotoService::fastHash(photo.bytes);
      tasks.push_back(task);
    }
    state.ResumeTiming();
    env.engine()->enqueueUploadTaskList(tasks);
    env.engine()->resumeQueue();
    if (!awaitUploads(kBackups)) state.SkipWithError("the engine did not finish");
    state.PauseTiming();
    env.stopBackup();
    state.ResumeTiming();
  }
  reportPhotos(state, kBackups);
}

// ---------------------------------------------------------------- after a reinstall

bool holdEveryPhoto(const std::string& uid, const std::vector<photostest::AssetFile>& roll) {
  auto& env = Environment::shared();
  const std::string sid = env.sessionOf(uid);
  for (const auto& photo : roll) {
    const auto content = env.backend().addContent(photo.bytes, photo.file, kAppKey);
    auto [errNo, data] = localsvc::callGateway(
        env.port(), "addFile",
        platform::Value{{"uid", uid},
                        {"sid", sid},
                        {"path", CommonUtil::encBase64Str(std::string(kDefaultPhotoBackupPath) + "/" + photo.file)},
                        {"gcid", content.gcid},
                        {"fileSize", static_cast<std::int64_t>(photo.bytes.size())},
                        {"tesselid", content.id},
                        {"uploadType", "1"},
                        {"hash", localsvc::PhotoService::fastHash(photo.bytes)}},
        "127.0.0.1");
    if (errNo != "0") return false;
  }
  return true;
}

void BM_ScanAfterReinstall(benchmark::State& state) {
  auto& env = Environment::shared();
  const auto& roll = env.useCameraRoll(kRoll, kRollPhotoSize, 0);
  // The service holds every photo of the roll (stored without an upload),
  // once for the repetitions.
  static std::string uid;
  if (uid.empty()) {
    uid = env.signInNewUser();
    if (!holdEveryPhoto(uid, roll)) {
      state.SkipWithError("the service did not take a photo");
      return;
    }
  }
  const auto bytesBefore = env.backend().contentBytesReceived();
  for (auto _ : state) {
    state.PauseTiming();
    env.stopBackup();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    platform::simulateReinstall();
    env.signIn(uid);
    env.startBackup(true);
    state.ResumeTiming();
    auto result = env.scan();
    state.PauseTiming();
    env.settle();
    if (!result || !result->isSuccessed) state.SkipWithError("the scan failed");
    state.counters["tasks"] = static_cast<double>(backupTaskCount());
    state.counters["recorded"] = static_cast<double>(PXLocalPhoto::countWhere());
    state.ResumeTiming();
  }
  state.counters["content_bytes"] = static_cast<double>(env.backend().contentBytesReceived() - bytesBefore);
  env.stopBackup();
  reportPhotos(state, kRoll);
}

}  // namespace

// The first scan and its plain loop also give the CPU time of all the
// process's threads (the scan works on its own thread and the database
// queue's), steadier than the wall-clock time on a loaded machine.
BENCHMARK(BM_PlainScanLoop)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FirstScan)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PlainSameWorkAsScan)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ManifestReadAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondScanNothingNew)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanAfterReinstall)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineDirect)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackUpFromTheScan)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime();
