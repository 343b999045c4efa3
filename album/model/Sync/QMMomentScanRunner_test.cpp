// The camera-roll scan over a folder photo library, a real database file and
// the local gateway, drive, file storage and photo service.
#include "album/model/Sync/QMMomentScanRunner.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "album/model/Assets/ALAssetsLibrarySavedPhotos.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Client/QMResponse.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Sync/test_support.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "platform/core/url_error.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/keyed_archive.h"
#include "service/Core/HTTP/ServerError.h"

using platform::Value;
using namespace scantest;

namespace {

// 2014-03-05 and 2014-03-06 in Asia/Shanghai, the second day an hour apart.
constexpr double kDay1 = 1393977600 + 8 * 3600;  // 2014-03-05 08:00 +08:00
constexpr double kDay2 = kDay1 + 86400;

// Builds a photo asset whose bytes are 2000 + seed long and patterned by the seed, so two photos
// with different seeds get different bytes and therefore different fast hashes.
assettest::Asset photo(const std::string& id, double date, std::uint64_t seed) {
  return {id, "IMG_" + id + ".JPG", uploadtest::patternBytes(2'000 + seed, seed), platform::ALAssetTypePhoto, date};
}

// Computes the fast hash the same way the local photo service does, so the tests can match it
// against the service's hash set, `QMPicture` rows and the asset cache's registry.
std::string hashOf(const assettest::Asset& a) { return localsvc::PhotoService::fastHash(a.bytes); }

class MomentScanTest : public ScanTest {
 protected:
  // Lists the photoIDs of all `PXLocalPhoto` rows, newest time first, which is the order a case's
  // `recorded` string uses.
  std::vector<std::string> recordedURLs() {
    std::vector<std::string> urls;
    for (const auto& p : PXLocalPhoto::instancesWhere("ORDER BY time DESC")) urls.push_back(p->photoID);
    return urls;
  }
  // Forgets everything of the user but the service's photos: rows, tasks,
  // the scan mark and the two archives.
  void clearUser() {
    // Pauses the engine's queue and lets pending work settle before the tables are emptied, so no
    // queued task is still working on rows that the next lines delete.
    engine_->pauseQueue();
    settle();
    for (const char* table : {"PXLocalPhoto", "QMPicture", "PXMoment", "PXMomentMembership", "QMUploadTask",
                              "QMUploadTaskGroup"}) {
      platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
        ASSERT_TRUE(db);
        db->execute(std::string("DELETE FROM ") + table, {});
      });
    }
    // Storing an empty value removes the scan mark, so `lastScanedAt()` reads 0 and the next scan
    // has no lower bound.
    QMDBManager::sharedInstance()->setMetaValue(Value(), kPhotoLastScanedAtKey);
    const auto folder = *QMDBManager::sharedInstance()->ensuredUserDataFolder();
    // Removing both archives means the next run fetches the service's hashes again and treats no
    // photo as saved from the cloud.
    platform::fileSystem().remove(folder + "/" + kBackupInfoFileName);
    platform::fileSystem().remove(folder + "/" + kSavedPhotosHashFileName);
    PXAssetCacheManager::sharedInstance().acceptHashKeyedPhoto({}, true);
  }
  // Sorts members by photoID, so the expected lists do not depend on the order in which the scan
  // wrote the memberships.
  std::vector<std::string> membersOf(const std::shared_ptr<PXMoment>& moment) {
    std::vector<std::string> ids;
    for (const auto& m : PXMomentMembership::instancesWhere("momentID = ? ORDER BY photoID", {moment->id}))
      ids.push_back(m->photoID);
    return ids;
  }
};

// The photos of one case: A, B, C a minute apart on the first day, D on the
// second, V a video; their bytes differ from case to case.
struct Photos {
  assettest::Asset a, b, c, d, v;
  // Each photo gets its own seed offset, and the cases step the seed by 10. `clearUser` keeps the
  // service's photos, so without this, bytes held in an earlier case would make a later case's
  // photo count as held.
  explicit Photos(std::uint64_t seed)
      : a(photo("A", kDay1, seed + 1)),
        b(photo("B", kDay1 + 60, seed + 2)),
        c(photo("C", kDay1 + 120, seed + 3)),
        d(photo("D", kDay2, seed + 4)),
        v{"V", "IMG_V.MOV", uploadtest::patternBytes(3'000, seed + 5), platform::ALAssetTypeVideo, kDay1 + 300} {}
  // Any letter other than A to D gives the video, so 'V' is reached through the default branch.
  const assettest::Asset& operator[](char id) const {
    switch (id) {
      case 'A': return a;
      case 'B': return b;
      case 'C': return c;
      case 'D': return d;
      default: return v;
    }
  }
};

// One scan of a camera roll as each case sets it up.
struct ScanCase {
  std::string name;
  std::string library;  // ids, oldest first
  std::function<void(MomentScanTest&, const Photos&)> before;
  // Lists only the rows this scan adds. Rows created in `before` appear in `rowsBefore` and are
  // left out of the comparison.
  std::string recorded;  // ids of the rows this scan adds, newest first
  std::string enqueued;  // ids with a backup task, in the engine's list order (newest first)
  bool dataShouldReload;
  // The mark holds the newest new photo's time, which can be lower than the mark before the scan
  // (see the time-0 case).
  char lastScanedAt;  // the photo whose time the mark holds afterwards
  std::function<void(MomentScanTest&, const Photos&)> after;
};

// Creates a row for a photo the scan should treat as already recorded, with the given time and a
// placeholder fast hash.
void recordBefore(const std::string& id, double time) {
  auto p = PXLocalPhoto::create();
  p->photoID = urlOf(id);
  p->time = time;
  p->fastHash = std::string(32, 'e');
  ASSERT_TRUE(p->save());
}

TEST_F(MomentScanTest, ScanCases) {
  const std::vector<ScanCase> cases = {
      {"three new photos, one held by the service", "ABC",
       [this](MomentScanTest&, const Photos& p) { holdAtService(p.b.bytes, "held.JPG"); },
       "CBA", "CA", true, 'C',
       [this](MomentScanTest&, const Photos& p) {
         // Passing false asks for the local moment of that day. B is held by the service, so it
         // gets no task and no membership, while the registry check below still expects all three
         // hashes.
         auto moment = PXMoment::loadMomentByDateString(dayStringOfTime(kDay1), false);
         ASSERT_TRUE(moment);
         EXPECT_EQ(membersOf(moment), (std::vector<std::string>{urlOf("A"), urlOf("C")}));
         // C is the newest of the day's photos that are backed up, so the moment starts at C's
         // time, 120 seconds after A.
         EXPECT_EQ(moment->startAt, p.c.date) << "the day's newest photo of the scan";
         auto registry = PXAssetCacheManager::sharedInstance().fastHashAssetURLDict();
         for (char id : std::string("ABC")) EXPECT_EQ(registry->count(hashOf(p[id])), 1u) << id;
       }},
      {"a stored picture of the same fast hash counts as held", "AB",
       [](MomentScanTest&, const Photos& p) {
         // The picture sits at another path but has A's fast hash. A match on the hash alone makes
         // A held, so only B is enqueued.
         auto picture = QMPicture::create();
         picture->photoID = CommonUtil::encBase64Str("/elsewhere/a.JPG");
         picture->fastHash = hashOf(p.a);
         ASSERT_TRUE(picture->save());
       },
       "BA", "B", true, 'B', nullptr},
      {"a photo saved from the cloud is never recorded", "AB",
       [](MomentScanTest&, const Photos&) {
         const auto folder = QMDBManager::sharedInstance()->ensuredUserDataFolder();
         ASSERT_TRUE(folder);
         // Writing B's URL into the downloaded-photos archive marks B as saved from the cloud, so
         // the scan drops it: no row and no task.
         ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(Value(platform::List{urlOf("B")}),
                                                                *folder + "/" + kSavedPhotosHashFileName));
       },
       "A", "A", true, 'A', nullptr},
      {"two days make two local moments beside a service moment of the same day", "AD",
       [](MomentScanTest&, const Photos&) {
         // A service moment for day 2, one hour before D. The scan still creates its own local
         // moment for that day and leaves this one with no members.
         auto remote = PXMoment::createWithDateString(dayStringOfTime(kDay2), kDay2 - 3600);
         ASSERT_TRUE(remote);
         remote->remoteID = "M-remote";
         ASSERT_TRUE(remote->save());
       },
       "DA", "DA", true, 'D',
       [this](MomentScanTest&, const Photos&) {
         EXPECT_EQ(PXMoment::countWhere("remoteID IS NULL"), 2);
         auto remote = PXMoment::firstInstanceWhere("remoteID = ?", {"M-remote"});
         auto local2 = PXMoment::loadMomentByDateString(dayStringOfTime(kDay2), false);
         auto local1 = PXMoment::loadMomentByDateString(dayStringOfTime(kDay1), false);
         ASSERT_TRUE(remote && local1 && local2);
         EXPECT_EQ(remote->remoteID, "M-remote");
         EXPECT_TRUE(membersOf(remote).empty());
         EXPECT_EQ(membersOf(local2), std::vector<std::string>{urlOf("D")});
         EXPECT_EQ(membersOf(local1), std::vector<std::string>{urlOf("A")});
       }},
      {"nothing new since the last scan", "AB",
       [](MomentScanTest&, const Photos& p) {
         // Both photos are recorded and the mark is B's time. The newest photo, B, has a time
         // above 0 that is not above the mark, so enumeration stops at once: no new photo,
         // `dataShouldReload` is false and the mark stays at B.
         recordBefore("A", p.a.date);
         recordBefore("B", p.b.date);
         QMDBManager::sharedInstance()->setMetaValue(Value(static_cast<std::int64_t>(p.b.date)), kPhotoLastScanedAtKey);
       },
       "", "", false, 'B', nullptr},
      {"a recorded photo of time 0 never stops the enumeration", "ABC",
       [](MomentScanTest&, const Photos& p) {
         // C has time 0, which is not above 0, so it does not stop enumeration. As a recorded
         // photo it is skipped, B and A are new, and the mark drops from C's time to B's.
         recordBefore("C", 0);
         QMDBManager::sharedInstance()->setMetaValue(Value(static_cast<std::int64_t>(p.c.date)), kPhotoLastScanedAtKey);
       },
       "BA", "BA", true, 'B', nullptr},
      {"a recorded photo newer than the last scan is passed over", "ABC",
       [](MomentScanTest&, const Photos& p) {
         // C is recorded and newer than the mark, so it is passed over. B is new, and A, recorded
         // at the mark, stops the scan.
         recordBefore("C", p.c.date);
         recordBefore("A", p.a.date);
         QMDBManager::sharedInstance()->setMetaValue(Value(static_cast<std::int64_t>(p.a.date)), kPhotoLastScanedAtKey);
       },
       "B", "B", true, 'B', nullptr},
      {"a video is never recorded", "AV", nullptr, "A", "A", true, 'A', nullptr},
  };
  std::uint64_t seed = 0;
  for (const auto& sc : cases) {
    SCOPED_TRACE(sc.name);
    // Steps the seed by 10, so each case's five photos (seed + 1 to seed + 5) never share bytes
    // with another case's photos.
    seed += 10;
    const Photos photos(seed);
    clearUser();
    std::vector<assettest::Asset> library;
    for (char id : sc.library) library.push_back(photos[id]);
    assettest::writeLibrary(library);
    if (sc.before) sc.before(*this, photos);
    // Captured after `before` runs, so `added` below counts only the rows this scan creates.
    const auto rowsBefore = recordedURLs();
    uploadtest::NotificationLog log({QMNewPhotosScanedNotificationKey});

    auto delegate = std::make_shared<RecordingDelegate>();
    QMMomentScanRunner runner;
    runner.setDelegate(delegate);
    ASSERT_TRUE(runScan(runner));
    ASSERT_TRUE(runner.result());
    EXPECT_TRUE(runner.result()->isSuccessed);
    EXPECT_EQ(runner.result()->dataShouldReload, sc.dataShouldReload);
    EXPECT_FALSE(runner.result()->error);

    std::vector<std::string> added;
    for (const auto& url : recordedURLs())
      if (std::find(rowsBefore.begin(), rowsBefore.end(), url) == rowsBefore.end()) added.push_back(url);
    std::vector<std::string> recorded, enqueued;
    for (char id : sc.recorded) recorded.push_back(urlOf(std::string(1, id)));
    for (char id : sc.enqueued) enqueued.push_back(urlOf(std::string(1, id)));
    EXPECT_EQ(added, recorded);
    // Task paths are compared in the engine's list order, newest first. Held, dropped and video
    // photos must be missing from this list.
    EXPECT_EQ(backupTaskPaths(), enqueued);
    // Every backup task must use priority 0 and the default backup folder.
    for (const auto& t : QMUploadTask::instancesWhere("taskSource = ?", {QMUploadTaskSourceBackup})) {
      EXPECT_EQ(t->taskPriority, 0);
      EXPECT_EQ(t->serverDirectoryPath, kDefaultPhotoBackupPath);
    }
    // The mark is stored as a whole number, so the expected photo date is truncated the same way.
    EXPECT_EQ(QMMomentScanRunner::lastScanedAt(), static_cast<std::int64_t>(photos[sc.lastScanedAt].date));
    EXPECT_EQ(log.entries().size(), sc.dataShouldReload ? 1u : 0u);
    EXPECT_EQ(delegate->completions(), 1);
    // A scan with new photos reports 0.3 after listing, 0.6 after the commit, 0.9 after the engine
    // handoff and then 1.0. A scan with nothing new reports only 1.0.
    if (sc.dataShouldReload) {
      EXPECT_EQ(delegate->progress(), (std::vector<float>{0.3f, 0.6f, 0.9f, 1.0f}));
    } else {
      EXPECT_EQ(delegate->progress(), std::vector<float>{1.0f}) << "a success ends at 1";
    }
    if (sc.after) sc.after(*this, photos);
  }
}

TEST_F(MomentScanTest, TheServicesHashesAreFetchedOnceAndKeptInBackupInfo) {
  const auto a = photo("A", kDay1, 1), b = photo("B", kDay1 + 60, 2);
  // Only A's bytes are held, so the fetched set must contain exactly A's fast hash.
  holdAtService(a.bytes, "a.JPG");
  assettest::writeLibrary({a});
  {
    QMMomentScanRunner runner;
    ASSERT_TRUE(runScan(runner));
    ASSERT_TRUE(runner.result()->isSuccessed);
    ASSERT_TRUE(runner.remoteBackupHashset());
    EXPECT_EQ(*runner.remoteBackupHashset(), std::set<std::string>{hashOf(a)});
  }
  // The folder returned by "getPhotoInfo" has been passed on to the backup manager.
  EXPECT_EQ(manager_->backupServerPath(), kDefaultPhotoBackupPath) << "the service's folder, told to the manager";
  const auto file = *QMDBManager::sharedInstance()->ensuredUserDataFolder() + "/" + kBackupInfoFileName;
  auto archived = platform::KeyedUnarchiver::unarchiveObjectWithFile(file);
  ASSERT_TRUE(archived);
  EXPECT_EQ(*archived, Value(platform::List{hashOf(a)}));

  // The next scan reads the file: the service is not asked again.
  gateway_->clearCalls();
  assettest::writeLibrary({a, b});
  QMMomentScanRunner runner;
  ASSERT_TRUE(runScan(runner));
  EXPECT_TRUE(runner.result()->isSuccessed);
  for (const auto& call : gateway_->calls()) EXPECT_NE(call.action, "getPhotoInfo");
  // A is held according to the file read back, and B is new, so B alone gets a task.
  EXPECT_EQ(backupTaskPaths(), std::vector<std::string>{urlOf("B")});
}

// A roll longer than the pieces in which the scan asks for recorded photos:
// photos are new, held and passed over as one at a time, and the scan stops
// at the last scan's photo in a later piece.
TEST_F(MomentScanTest, ALongRollIsScannedAcrossLookupPieces) {
  clearUser();
  auto idOf = [](int i) { return std::string(i < 10 ? "P0" : "P") + std::to_string(i); };
  std::vector<assettest::Asset> library;
  // 80 photos, one minute apart, each with its own seed, so each has a distinct hash.
  for (int i = 0; i < 80; ++i) library.push_back(photo(idOf(i), kDay1 + 60 * i, 100 + i));
  assettest::writeLibrary(library);
  std::set<std::string> before;
  // P45 is newer than the mark, so it is passed over. P29 is recorded at the mark and stops the
  // scan, so P28, P27, P3 and P0 are never reached.
  for (int i : {45, 29, 28, 27, 3, 0}) {  // P45 newer than the mark, P29 the mark's photo
    recordBefore(idOf(i), library[i].date);
    before.insert(urlOf(idOf(i)));
  }
  QMDBManager::sharedInstance()->setMetaValue(Value(static_cast<std::int64_t>(library[29].date)), kPhotoLastScanedAtKey);
  auto picture = QMPicture::create();
  picture->photoID = CommonUtil::encBase64Str("/elsewhere/p70.JPG");
  // The picture gives P70 a held hash: P70 is recorded but gets no task.
  picture->fastHash = hashOf(library[70]);
  ASSERT_TRUE(picture->save());

  QMMomentScanRunner runner;
  ASSERT_TRUE(runScan(runner));
  ASSERT_TRUE(runner.result());
  EXPECT_TRUE(runner.result()->isSuccessed);

  std::vector<std::string> recorded, enqueued;
  // The expected new photos are P79 down to P30 without P45, 49 photos in all, with P70 missing
  // from the enqueued list.
  for (int i = 79; i >= 30; --i) {
    if (i == 45) continue;
    recorded.push_back(urlOf(idOf(i)));
    if (i != 70) enqueued.push_back(urlOf(idOf(i)));
  }
  std::vector<std::string> added;
  for (const auto& url : recordedURLs())
    if (!before.contains(url)) added.push_back(url);
  EXPECT_EQ(added, recorded) << "nothing older than the mark's photo";
  EXPECT_EQ(backupTaskPaths(), enqueued) << "the photo a stored picture has is held";
  // The mark moves to P79, the newest new photo.
  EXPECT_EQ(QMMomentScanRunner::lastScanedAt(), static_cast<std::int64_t>(library[79].date));
}

// Runs that fail record nothing and leave the scan mark as it was.
struct FailureCase {
  std::string name;
  std::function<void(MomentScanTest&)> before;
  // Ends the run that waits (none: it ends by itself).
  std::function<void(MomentScanTest&, QMMomentScanRunner&)> end;
  std::string domain;
  std::int64_t code;
};

// Passes every call on; the first opening of a file whose path contains
// `pathPart` first runs `onOpen` (on the thread that opens it).
class OpenHookFileSystem : public platform::FaultInjectingFileSystem {
 public:
  void hook(std::string pathPart, std::function<void()> onOpen) {
    std::lock_guard lock(mu_);
    pathPart_ = std::move(pathPart);
    onOpen_ = std::move(onOpen);
  }
  std::unique_ptr<platform::RandomAccessFile> openForReading(const std::string& path,
                                                             platform::OptionalError* error = nullptr) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      // The hook is taken out under the lock and cleared, so it runs only once. It is called
      // outside the lock, so a hook that opens a file itself does not try to lock `mu_` again.
      if (onOpen_ && path.find(pathPart_) != std::string::npos) hook = std::exchange(onOpen_, nullptr);
    }
    if (hook) hook();
    return FaultInjectingFileSystem::openForReading(path, error);
  }

 private:
  std::mutex mu_;
  std::string pathPart_;
  std::function<void()> onOpen_;
};

TEST_F(MomentScanTest, FailedRunsRecordNothing) {
  const auto a = photo("A", kDay1, 1);
  auto library = [] { return platform::ALAssetsLibrary::create(); };
  // The service's hashes known already: the run's only wait is the library's.
  auto knownHashes = [](MomentScanTest&) {
    const auto folder = *QMDBManager::sharedInstance()->ensuredUserDataFolder();
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(Value(platform::List{std::string(32, 'f')}),
                                                           folder + "/" + kBackupInfoFileName));
  };
  // The run of the case in progress, and the file system its reads go through.
  QMMomentScanRunner* current = nullptr;
  OpenHookFileSystem files;
  std::optional<platform::ScopedFileSystem> useFiles;
  // While the photo's file is read: a cancel or the sign-out.
  auto whileReading = [&](std::function<void()> event) {
    // `event` is captured by value, because the outer lambda's parameter is gone by the time
    // `before` runs. The hook fires when the photo's own file is first opened for reading.
    return [&, event](MomentScanTest& t) {
      knownHashes(t);
      files.hook("/" + a.file, event);
      useFiles.emplace(files);
    };
  };
  // Waits until the runner has registered its wait, so the clock jump, cancel or sign-out hits a
  // wait already in progress. A clock jump made before the wait begins would not time it out.
  auto untilWaiting = [](MomentScanTest&, QMMomentScanRunner& runner) {
    ASSERT_TRUE(loop().runUntil([&] { return runner.isWaitingForLibrary(); }, 30));
  };
  // The chosen library request is never answered, so only the time limit, `cancel` or the sign-out
  // can end the wait.
  auto neverAnswer = [&](platform::ALAssetsLibraryRequest request) {
    return [&, request](MomentScanTest& t) {
      knownHashes(t);
      library()->setBehaviour(request, platform::ALAssetsLibraryBehaviour::NeverAnswer);
    };
  };
  const std::vector<FailureCase> cases = {
      {"the service's backup information cannot be had",
       [this](MomentScanTest&) { gateway_->scriptErrno("getPhotoInfo", "10500"); }, nullptr, QMRPCServerErrorDomain,
       10500},
      {"the library is refused",
       [&](MomentScanTest& t) {
         knownHashes(t);
         library()->setAccess(platform::ALAssetsLibraryAccess::DeniedByUser);
       },
       nullptr, platform::ALAssetsLibraryErrorDomain, platform::ALAssetsLibraryAccessUserDeniedError},
      {"the enumeration never ends: the time limit", neverAnswer(platform::ALAssetsLibraryRequest::EnumerateGroups),
       [&](MomentScanTest& t, QMMomentScanRunner& runner) {
         untilWaiting(t, runner);
         // One second past the 60-second limit ends the wait with the timeout error.
         platform::Clock::advance(QMMomentScanRunner::kEnumerationTimeLimit + 1);
       },
       platform::kURLErrorDomain, platform::kURLErrorTimedOut},
      {"the enumeration never ends: a cancel", neverAnswer(platform::ALAssetsLibraryRequest::EnumerateAssets),
       [&](MomentScanTest& t, QMMomentScanRunner& runner) {
         untilWaiting(t, runner);
         runner.cancel();
       },
       platform::kURLErrorDomain, platform::kURLErrorCancelled},
      {"the enumeration never ends: the sign-out", neverAnswer(platform::ALAssetsLibraryRequest::EnumerateGroups),
       [&](MomentScanTest& t, QMMomentScanRunner& runner) {
         untilWaiting(t, runner);
         platform::NotificationCenter::defaultCenter().post(kQMNotifyLogout);
       },
       platform::kURLErrorDomain, platform::kURLErrorCancelled},
      {"a cancel while the photos' files are read", whileReading([&] { current->cancel(); }), nullptr,
       platform::kURLErrorDomain, platform::kURLErrorCancelled},
      {"the sign-out while the photos' files are read",
       whileReading([] { platform::NotificationCenter::defaultCenter().post(kQMNotifyLogout); }), nullptr,
       platform::kURLErrorDomain, platform::kURLErrorCancelled},
  };
  auto answerAgain = [&] {
    library()->setAccess(platform::ALAssetsLibraryAccess::Granted);
    for (auto r : {platform::ALAssetsLibraryRequest::EnumerateGroups, platform::ALAssetsLibraryRequest::EnumerateAssets})
      library()->setBehaviour(r, platform::ALAssetsLibraryBehaviour::Answer);
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    clearUser();
    assettest::writeLibrary({a});
    answerAgain();
    // The mark is set to 7, a time no photo has, so an unchanged mark afterwards shows that the
    // failed run left it alone.
    QMDBManager::sharedInstance()->setMetaValue(Value(static_cast<std::int64_t>(7)), kPhotoLastScanedAtKey);
    fc.before(*this);
    uploadtest::NotificationLog log({QMNewPhotosScanedNotificationKey});

    QMMomentScanRunner runner;
    current = &runner;
    std::atomic<bool> done{false};
    // `execute` blocks in its waits, so it runs on its own thread while this thread delivers the
    // case's ending event and runs the loop.
    std::thread thread([&] {
      runner.execute();
      done = true;
    });
    if (fc.end) fc.end(*this, runner);
    const bool ended = loop().runUntil([&] { return done.load(); }, 30);
    // If the case's own event did not end the run within 30 seconds, `ended` is already false.
    // Advancing the clock forces a timeout, so the thread can still be joined.
    while (!done) {
      platform::Clock::advance(QMMomentScanRunner::kEnumerationTimeLimit + 1);
      loop().runUntil([&] { return done.load(); }, 1);
    }
    thread.join();
    // Removes the hooked file system and clears any hook that never fired, so the next case starts
    // with the normal file system.
    useFiles.reset();
    files.hook({}, nullptr);
    // Runs the loop until idle, so all completion and notification work has been delivered before
    // the checks.
    loop().runUntilIdle();
    EXPECT_TRUE(ended) << "the run ended by the case's own event";
    ASSERT_TRUE(runner.result());
    EXPECT_FALSE(runner.result()->isSuccessed);
    ASSERT_TRUE(runner.result()->error);
    EXPECT_TRUE(runner.result()->error->is(fc.domain, fc.code))
        << runner.result()->error->domain << " " << runner.result()->error->code;
    EXPECT_EQ(PXLocalPhoto::countWhere(), 0);
    EXPECT_EQ(PXMoment::countWhere(), 0);
    EXPECT_TRUE(backupTaskPaths().empty());
    EXPECT_EQ(QMMomentScanRunner::lastScanedAt(), 7);
    EXPECT_TRUE(log.entries().empty());
  }
  // Restores library access and answers, so later tests find a library that responds.
  answerAgain();
}

TEST_F(MomentScanTest, WithoutABackupManagerNothingIsRecorded) {
  assettest::writeLibrary({photo("A", kDay1, 1)});
  // With a null backup manager, the run fails with domain error 1 before any row is written.
  QMMomentScanRunner runner(nullptr);
  ASSERT_TRUE(runScan(runner));
  ASSERT_TRUE(runner.result());
  EXPECT_TRUE(runner.result()->error->is(QMMomentScanRunnerErrorDomain, 1));
  EXPECT_EQ(PXLocalPhoto::countWhere(), 0);
}

}  // namespace
