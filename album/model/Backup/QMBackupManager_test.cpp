// The backup policy over the real upload engine, a real database file and the
// local services: the gate, the queue starts, the background task, the backup
// folder, the task of a camera-roll photo and the booking of finished
// uploads.
#include "album/model/Backup/QMBackupManager.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "album/model/Assets/test_support.h"
#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "platform/foundation/device.h"
#include "platform/text/date_format.h"
#include "platform/ui/application.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Models/QMConfig.h"
#include "transfer/Services/QMUploadManager/test_support.h"

using platform::Value;
using namespace uploadtest;

namespace {

// Each test starts from the same ground: the device zone pinned, the application active, the
// default backup folder present on the drive for kUid, and conditions of automatic backup on and
// Wi-Fi on, but backup without charging off and the battery unplugged. With these, the gate starts
// closed (1) until a test plugs in or allows backup without charging.
class BackupManagerTest : public UploadEngineTest {
 protected:
  void SetUp() override {
    UploadEngineTest::SetUp();
    // The device zone is saved so TearDown can put it back. Pinning it makes the times parsed and
    // the day strings and file names made from them come out the same on any machine.
    previousZone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
    // Delivers the application-state change before any manager exists, so no later step sees it
    // arrive late.
    loop().runUntilIdle();
    // Backup tasks upload into the default folder, so it must exist on the drive for a backed-up
    // photo to land there.
    ASSERT_TRUE(drive_->addFolder(kUid, kDefaultPhotoBackupPath));
    setConditions(true, true, false, false);
    // hasBackupJob lives in the shared config, so it is reset here so that one test's value does
    // not leak into the next.
    QMConfig::sharedInstance().setHasBackupJob(false);
  }
  void TearDown() override {
    // Clears the current manager before the fixture drops its own reference. The manager is then
    // released here on the main thread, as its observers require, before the engine is torn down.
    QMBackupManager::setCurrent(nullptr);
    manager_.reset();
    platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
    loop().runUntilIdle();
    // Puts the shared device battery back to unplugged so the next test's SetUp starts from the
    // same state.
    platform::Device::current().setBattery(platform::BatteryState::Unplugged, 0.5f);
    UploadEngineTest::TearDown();
    platform::TimeZone::setDevice(previousZone_);
  }

  // Sets the two switches, the network and the battery, and lets the
  // notifications arrive.
  void setConditions(bool autoBackup, bool wifi, bool withoutCharging, bool plugged) {
    // The config switches are set first, then the network, then the battery. runUntilIdle lets the
    // manager's observers, which run on the main thread, react before the caller checks anything.
    QMConfig::sharedInstance().setAutoBackupEnable(autoBackup);
    QMConfig::sharedInstance().setEnableBackupWithoutCharging(withoutCharging);
    // Wi-Fi off is modelled as reachable over cellular, not as unreachable. This checks that
    // cellular does not count for backup.
    platform::NetworkMonitor::shared().setStatus(wifi ? platform::NetworkStatus::ReachableViaWiFi
                                                      : platform::NetworkStatus::ReachableViaWWAN);
    // Charging stands for plugged and Unplugged for not. The level of 0.5 is the same in both
    // cases.
    platform::Device::current().setBattery(plugged ? platform::BatteryState::Charging : platform::BatteryState::Unplugged,
                                           0.5f);
    loop().runUntilIdle();
  }

  // The engine is made only once per test. The new manager becomes current, so helpers that ask
  // for the current manager (such as buildUploadTaskWithSource) read its folder. manager_ keeps it
  // alive, because current() holds it only weakly.
  std::shared_ptr<QMBackupManager> makeManager(QMBackupManager::BackupPathFetcher fetcher = {}) {
    if (!engine_) makeEngine();
    manager_ = QMBackupManager::create(engine_, std::move(fetcher));
    QMBackupManager::setCurrent(manager_);
    return manager_;
  }

  // A camera-roll photo record of the default library's asset, saved.
  std::shared_ptr<PXLocalPhoto> localPhoto(const std::string& id, const std::string& file) {
    // Returns null, after recording a test failure, when the library has no such asset. The photo
    // record is saved so that later booking can find the camera-roll record by its URL.
    auto asset = assettest::assetWithId(id, file);
    EXPECT_TRUE(asset);
    if (!asset) return nullptr;
    auto photo = PXLocalPhoto::create();
    EXPECT_TRUE(photo->setAttributesFromAsset(asset));
    EXPECT_TRUE(photo->save());
    return photo;
  }

  // The fixture's strong reference to the manager; dropping it ends the manager even while
  // current() still points to it weakly.
  std::shared_ptr<QMBackupManager> manager_;
  platform::TimeZone previousZone_ = platform::TimeZone::utc();
};

// Walks all 16 combinations of the four inputs. For example, bits 11 (binary 1011) gives auto,
// Wi-Fi and plugged, so the gate opens to 0. Bits 13 (1101) lacks Wi-Fi, so the gate stays at 1
// even when plugged.
TEST_F(BackupManagerTest, TheGateIsATruthTableOfSwitchNetworkAndBattery) {
  auto manager = makeManager();
  QMConfig::sharedInstance().setHasBackupJob(true);  // tasks wait: the answer is the gate's
  for (int bits = 0; bits < 16; ++bits) {
    const bool autoBackup = bits & 1, wifi = bits & 2, withoutCharging = bits & 4, plugged = bits & 8;
    setConditions(autoBackup, wifi, withoutCharging, plugged);
    // Set again after setConditions, since each engine status change during it may rewrite
    // hasBackupJob. With tasks marked as waiting, appNeedsBackground then answers what the gate
    // says.
    QMConfig::sharedInstance().setHasBackupJob(true);
    const bool expected = autoBackup && wifi && (withoutCharging || plugged);
    SCOPED_TRACE("auto " + std::to_string(autoBackup) + " wifi " + std::to_string(wifi) + " without charging " +
                 std::to_string(withoutCharging) + " plugged " + std::to_string(plugged));
    EXPECT_EQ(manager->autoBackupEnabled(), autoBackup);
    EXPECT_EQ(manager->wifiNetworkAvaliable(), wifi);
    EXPECT_EQ(manager->enableBackupWithoutCharging(), withoutCharging);
    EXPECT_EQ(manager->batteryPlugged(), plugged);
    EXPECT_EQ(manager->canStartAutoBackup(), expected);
    // Gate 0 lets backup tasks of priority 0 run; gate 1 holds them back.
    EXPECT_EQ(engine_->lowestPriorityAllowed(), expected ? 0 : 1);
    EXPECT_EQ(manager->appNeedsBackground(), expected);
  }
  // With no backup job waiting, nothing needs the background.
  setConditions(true, true, true, true);
  QMConfig::sharedInstance().setHasBackupJob(false);
  // A fully open gate still needs no background time when no backup job is waiting.
  EXPECT_FALSE(manager->appNeedsBackground());

  // Only Charging and Full count as plugged; Unknown is treated like Unplugged.
  const std::pair<platform::BatteryState, bool> states[] = {{platform::BatteryState::Unknown, false},
                                                            {platform::BatteryState::Unplugged, false},
                                                            {platform::BatteryState::Charging, true},
                                                            {platform::BatteryState::Full, true}};
  for (const auto& [state, plugged] : states) EXPECT_EQ(QMBackupManager::batteryPluggedWithBatteryState(state), plugged);
}

TEST_F(BackupManagerTest, TheFourSwitchesAnnounceEveryChangeOnTheThreadThatMadeIt) {
  auto manager = makeManager();
  // Everything is reset to false before observing, so each of the four sets below flips a value
  // and must be announced.
  setConditions(false, false, false, false);
  std::mutex mu;
  std::vector<std::pair<std::string, bool>> heard;
  std::vector<std::thread::id> threads;
  // The inner lambda copies name, because record's parameter ends when record returns.
  auto record = [&](const char* name) {
    return [&, name](const bool&, const bool& now) {
      std::lock_guard lock(mu);
      heard.emplace_back(name, now);
      threads.push_back(std::this_thread::get_id());
    };
  };
  // The tokens keep the four observations alive until the test ends.
  auto t1 = manager->autoBackupEnabledProperty().observe(record("auto"));
  auto t2 = manager->wifiNetworkAvaliableProperty().observe(record("wifi"));
  auto t3 = manager->enableBackupWithoutChargingProperty().observe(record("without charging"));
  auto t4 = manager->batteryPluggedProperty().observe(record("plugged"));

  // The manager's own reactions to the settings, the network and the battery.
  setConditions(true, true, true, true);
  {
    std::lock_guard lock(mu);
    // Compared as a set, because the order in which the four switches are announced is not fixed.
    const std::set<std::pair<std::string, bool>> got(heard.begin(), heard.end());
    EXPECT_EQ(got, (std::set<std::pair<std::string, bool>>{
                       {"auto", true}, {"wifi", true}, {"without charging", true}, {"plugged", true}}));
    heard.clear();
    threads.clear();
  }
  // A set from a worker is heard on that worker, and the getter follows.
  std::thread::id worker;
  // The set happens on a worker thread. After join, the observer has already run on that worker,
  // so its entry and its thread id are there to read.
  std::thread thread([&] {
    worker = std::this_thread::get_id();
    manager->wifiNetworkAvaliableProperty().set(false);
  });
  thread.join();
  EXPECT_FALSE(manager->wifiNetworkAvaliable());
  std::lock_guard lock(mu);
  // Exactly one entry: setting one property announces no other.
  ASSERT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{"wifi", false}}));
  EXPECT_EQ(threads[0], worker);
}

TEST_F(BackupManagerTest, PluggingInLowersTheGateAndRestartsTheQueues) {
  auto manager = makeManager();
  // With the default conditions, backup without charging is off and the battery is unplugged, so
  // the gate starts closed.
  EXPECT_EQ(engine_->lowestPriorityAllowed(), 1);
  // The queues are paused first, so the running state checked next can only come from the manager
  // restarting them.
  engine_->pauseQueue();
  ASSERT_TRUE(engine_->isAllQueuePaused());
  // Full counts as plugged, which completes the gate's conditions.
  platform::Device::current().setBattery(platform::BatteryState::Full, 1.0f);
  loop().runUntilIdle();
  EXPECT_EQ(engine_->lowestPriorityAllowed(), 0);
  EXPECT_TRUE(engine_->isAllQueueRunning());

  // Wi-Fi off closes the gate; back on, it opens and the queues start again.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  loop().runUntilIdle();
  EXPECT_EQ(engine_->lowestPriorityAllowed(), 1);
  // The queues are paused again while on cellular, so the return to Wi-Fi must start them itself.
  engine_->pauseQueue();
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  loop().runUntilIdle();
  EXPECT_EQ(engine_->lowestPriorityAllowed(), 0);
  EXPECT_TRUE(engine_->isAllQueueRunning());
}

// A backup task (priority 0) and the user's own upload (priority 1) are queued together on
// cellular. Only the user's upload gets through the closed gate.
TEST_F(BackupManagerTest, OffWiFiBackupTasksWaitWhileTheUsersOwnUploadsGoOn) {
  assettest::writeLibrary({{"P1", "IMG_0001.JPG", patternBytes(4'000, 1)}});
  setConditions(true, true, true, true);
  auto manager = makeManager();
  auto photo = localPhoto("P1", "IMG_0001.JPG");
  ASSERT_TRUE(photo);
  ASSERT_TRUE(drive_->addFolder(kUid, "/Mine"));
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  loop().runUntilIdle();
  ASSERT_EQ(engine_->lowestPriorityAllowed(), 1);

  manager->enqueueLocalPhotos({photo});
  auto mine = fileTask(writeFile("mine.txt", patternBytes(3'000, 2)), "/Mine");
  engine_->enqueueUploadTask(mine);
  // On cellular, resumeQueue starts nothing, so the three queues are started directly, as the
  // transfer list does.
  engine_->resumeQueue();  // what a user's upload screen does; on cellular it starts nothing
  // The user's own upload is started by the transfer list on any network.
  engine_->hashQueue()->start();
  engine_->tesselUploadQueue()->start();
  engine_->commitQueue()->start();
  ASSERT_TRUE(runUntil([&] { return mine->hasCompleted; }));
  settle();
  auto backup = QMUploadTask::firstInstanceWhere("taskSource = ?", {QMUploadTaskSourceBackup});
  ASSERT_TRUE(backup);
  EXPECT_FALSE(backup->hasCompleted);
  EXPECT_EQ(backup->taskPriority, 0);
  // Still in the hash phase with priority 0, so the gate kept the backup task from ever starting.
  EXPECT_EQ(backup->uploadPhase, QMUploadPhaseHash);
  EXPECT_EQ(manager->getWaitingUploadPictureCount(), 1);

  // Back on Wi-Fi the photo goes up by itself.
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
  ASSERT_TRUE(runUntil([&] { return manager->getWaitingUploadPictureCount() == 0; }));
  // The photo lands in the default folder under the name uploadFileNameOfLocalPhoto gives it.
  EXPECT_TRUE(drive_->entry(kUid, "/导入的照片/" + uploadFileNameOfLocalPhoto(*photo)));
}

TEST_F(BackupManagerTest, ResumeUploadNeedsWiFiAndHoldsOneBackgroundTask) {
  // Automatic backup is on and the battery is fine, but the network is cellular, so resumeUpload
  // must start nothing.
  setConditions(true, false, true, true);
  auto manager = makeManager();
  engine_->pauseQueue();
  manager->resumeUpload();
  EXPECT_TRUE(engine_->isAllQueuePaused()) << "on cellular nothing starts";

  setConditions(true, true, true, true);
  engine_->pauseQueue();
  auto& app = platform::Application::shared();
  app.setApplicationState(platform::ApplicationState::Background);
  loop().runUntilIdle();
  // The count before the call takes in background tasks already held by other code, so only the
  // manager's one is counted.
  const std::size_t before = app.backgroundTaskCount();
  manager->resumeUpload();
  const auto first = manager->bgTask();
  EXPECT_NE(first, platform::kBackgroundTaskInvalid);
  EXPECT_TRUE(engine_->isAllQueueRunning());
  engine_->pauseQueue();
  // While the first background task is held, further calls neither begin another task nor restart
  // the paused queues.
  manager->resumeUpload();
  manager->resumeUpload();
  EXPECT_EQ(manager->bgTask(), first);
  EXPECT_EQ(app.backgroundTaskCount(), before + 1);
  EXPECT_TRUE(engine_->isAllQueuePaused()) << "a second call while the task is held restarts nothing";

  // Only the expiration ends it.
  loop().advanceTime(platform::kBackgroundTimeAllowance + 1);
  loop().runUntilIdle();
  EXPECT_EQ(manager->bgTask(), platform::kBackgroundTaskInvalid);
  EXPECT_EQ(app.backgroundTaskCount(), 0u) << "every expiration handler ended its task";
}

TEST_F(BackupManagerTest, HasBackupJobFollowsEveryEngineStatusChange) {
  assettest::writeLibrary({{"P1", "IMG_0001.JPG", patternBytes(4'000, 1)}});
  // Automatic backup is off, which closes the gate, so the backup task waits until the switch is
  // turned on below.
  setConditions(false, true, true, true);  // the gate closed: the backup task waits
  auto manager = makeManager();
  auto photo = localPhoto("P1", "IMG_0001.JPG");
  ASSERT_TRUE(photo);
  struct Seen {
    std::int32_t status;
    bool hasBackupJob;
    bool tasksWait;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  // Registered after the manager's: it sees what the manager wrote.
  auto token = engine_->statusChanges().observe([&](std::int32_t, std::int32_t to) {
    std::lock_guard lock(mu);
    // Records, for each change, the flag next to whether any unfinished backup task is stored; the
    // two must agree every time.
    seen.push_back({to, QMConfig::sharedInstance().hasBackupJob(), QMUploadTask::numberOfUncompletedBackupTasks() > 0});
  });
  manager->enqueueLocalPhotos({photo});
  settle();
  // Pausing makes a status change while the task still waits, so at least one entry shows a
  // waiting job.
  engine_->pauseQueue();  // a change while the task waits
  // Wi-Fi and the battery are already fine, so turning the switch on opens the gate and the
  // manager restarts the queues.
  QMConfig::sharedInstance().setAutoBackupEnable(true);  // the gate opens and the queues start
  ASSERT_TRUE(runUntil([&] { return engine_->status() == QMUploadManagerStatusFinished; }));
  settle();
  std::lock_guard lock(mu);
  ASSERT_GE(seen.size(), 3u);
  bool sawWaiting = false;
  for (const auto& s : seen) {
    EXPECT_EQ(s.hasBackupJob, s.tasksWait) << "status " << s.status;
    sawWaiting = sawWaiting || s.hasBackupJob;
  }
  EXPECT_TRUE(sawWaiting);
  // The last change is Finished, and by then no backup job waits.
  EXPECT_EQ(seen.back().status, QMUploadManagerStatusFinished);
  EXPECT_FALSE(seen.back().hasBackupJob);
  EXPECT_FALSE(QMConfig::sharedInstance().hasBackupJob());
}

TEST_F(BackupManagerTest, TheBackupFolderIgnoresBlankValuesAndAnnouncesEveryNewText) {
  auto manager = makeManager();
  NotificationLog log({kPicBackupServerPathChangedNotification});
  auto db = QMDBManager::sharedInstance();
  // With nothing stored, the folder is unknown and the default folder is answered, but the default
  // is never written to the database.
  EXPECT_EQ(manager->backupServerPath(), std::nullopt);
  EXPECT_EQ(manager->safeGetBackupServerPath(), "/导入的照片");
  EXPECT_EQ(db->metaValueForKey(pxPhotoBackupPathKey), std::nullopt) << "the default is not stored";

  // Empty text, whitespace-only text and a null pointer are all ignored: nothing is stored and
  // nothing is announced.
  for (const char* blank : {"", " ", "  \t", "\n"}) manager->setBackupServerPath(std::string(blank));
  manager->setBackupServerPath(std::shared_ptr<const std::string>());
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(db->metaValueForKey(pxPhotoBackupPathKey), std::nullopt);

  // A stored blank value reads as none.
  db->setMetaValue(Value("   "), pxPhotoBackupPathKey);
  EXPECT_EQ(manager->safeGetBackupServerPath(), "/导入的照片");

  auto path = std::make_shared<const std::string>("/相册备份");
  manager->setBackupServerPath(path);
  EXPECT_EQ(db->metaValueForKey(pxPhotoBackupPathKey), "/相册备份");
  EXPECT_EQ(manager->backupServerPath(), "/相册备份");
  // Handing over the very same object again does nothing. Handing over an equal text in a new
  // object is stored and announced again, because the check is by object, not by text.
  manager->setBackupServerPath(path);  // the very text held: nothing
  EXPECT_EQ(log.entries().size(), 1u);
  manager->setBackupServerPath(std::string("/相册备份"));  // an equal text anew: stored and announced
  EXPECT_EQ(log.entries().size(), 2u);

  // A new manager reads the stored folder.
  manager_.reset();
  EXPECT_EQ(makeManager()->safeGetBackupServerPath(), "/相册备份");
}

TEST_F(BackupManagerTest, RefreshAsksTheServiceOffTheMainThreadOnlyWhenNoFolderIsKnown) {
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{false};
  // Counts the calls and records whether the fetch ran on the main thread.
  auto fetcher = [&]() -> std::optional<std::string> {
    ++calls;
    onMain = platform::isMainThread();
    return "/Backup";
  };
  NotificationLog log({kPicBackupServerPathChangedNotification});
  auto manager = makeManager(fetcher);
  manager->refreshBackupServerPath();
  ASSERT_TRUE(runUntil([&] { return manager->backupServerPath() == std::optional<std::string>("/Backup"); }, 10));
  EXPECT_EQ(calls.load(), 1);
  // The fetch ran off the main thread, and its answer went through setBackupServerPath, which
  // stored it and posted one notification.
  EXPECT_FALSE(onMain.load());
  EXPECT_EQ(log.entries().size(), 1u);
  // The folder is now cached, so a second refresh does not ask the service again.
  manager->refreshBackupServerPath();
  settle();
  EXPECT_EQ(calls.load(), 1) << "a known folder is not asked for";

  // A failed or empty answer changes nothing; a manager gone before the
  // answer is not touched.
  QMDBManager::sharedInstance()->setMetaValue(Value(), pxPhotoBackupPathKey);
  // Both a missing answer and an empty answer leave the folder unknown.
  for (std::optional<std::string> answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // The previous manager is released first, so only one manager is alive at a time.
    manager_.reset();
    auto other = makeManager([answer] { return answer; });
    other->refreshBackupServerPath();
    settle();
    EXPECT_EQ(other->backupServerPath(), std::nullopt);
  }
  manager_.reset();
  QMBackupManager::setCurrent(nullptr);
  {
    // This manager is released before the main loop runs, so when the answer comes back across the
    // hop it finds no manager, and nothing is stored.
    auto gone = QMBackupManager::create(engine_, [] { return std::optional<std::string>("/Late"); });
    gone->refreshBackupServerPath();
  }
  settle();
  EXPECT_EQ(QMDBManager::sharedInstance()->metaValueForKey(pxPhotoBackupPathKey), std::nullopt);
}

TEST_F(BackupManagerTest, APhotosTaskIsNamedByItsTimeInTheDeviceZoneAndItsFileName) {
  auto manager = makeManager();
  manager->setBackupServerPath(std::string("/Backup"));
  auto photo = PXLocalPhoto::create();
  photo->photoID = "assets-library://asset/asset.JPG?id=1&ext=JPG";
  photo->fileName = "IMG_0001.JPG";
  photo->fastHash = std::string(32, 'a');
  // Parsed in the pinned zone. The name joins yyyyMMdd_HHmmss with the file name: 2014-03-05
  // 08:09:10 and IMG_0001.JPG give 20140305_080910_IMG_0001.JPG.
  photo->time = platform::DateFormatter("yyyy-MM-dd HH:mm:ss").dateFromString("2014-03-05 08:09:10")->seconds;
  auto task = buildUploadTaskWithSource(*photo, QMUploadTaskSourceAlbum);
  EXPECT_EQ(task->fileName, "20140305_080910_IMG_0001.JPG");
  EXPECT_EQ(task->localPath, photo->photoID);
  EXPECT_EQ(task->serverDirectoryPath, "/Backup");
  EXPECT_EQ(task->taskSource, QMUploadTaskSourceAlbum);
  EXPECT_EQ(task->fastHash, photo->fastHash);
  // An album task gets priority 1 (backup tasks get 0) and is built without being saved.
  EXPECT_EQ(task->taskPriority, 1);
  EXPECT_FALSE(task->isSaved());

  // Without a manager the default folder serves.
  QMBackupManager::setCurrent(nullptr);
  EXPECT_EQ(buildUploadTaskWithSource(*photo, QMUploadTaskSourceAlbum)->serverDirectoryPath, "/导入的照片");
}

TEST_F(BackupManagerTest, OnlyCameraRollUploadsAreBookedAsStoredPhotos) {
  auto manager = makeManager();
  const std::string url = "assets-library://asset/asset.JPG?id=7&ext=JPG";
  auto local = PXLocalPhoto::create();
  local->photoID = url;
  local->fastHash = std::string(32, 'b');
  local->time = 1400000000;
  ASSERT_TRUE(local->save());
  // The moment membership is keyed by the asset URL, so the test can see it move to the photo id
  // when the upload is booked.
  auto membership = PXMomentMembership::findOrCreateByPrimaryKey(Value(url));
  membership->momentID = 42;
  ASSERT_TRUE(membership->save());

  NotificationLog log({kBackupManagerLocalPhotoUploaded, kBackUpStatusNotification});
  // Posts the engine's success notification by hand. The checks follow right after post with no
  // loop run, so the booking happens during post.
  auto post = [](const std::string& localPath, const std::string& photoId, const std::string& path) {
    platform::NotificationCenter::defaultCenter().post(
        QMUploadTaskSuccessNotification, nullptr,
        Value{{QMUploadTaskLocalPathKey, localPath},
              {QMUploadTaskPhotoIdKey, photoId},
              {QMUploadTaskFileSizeKey, 1234},
              {QMUploadTaskLastModifyDateKey, 1500000000},
              {QMUploadTaskGCIDKey, std::string(40, 'C')},
              {QMUploadTaskTesselIdKey, "T-1"},
              {QMUploadTaskPathKey, path}});
  };
  // The record's key is the Base64 of the stored path, and here that is also the task's photo id.
  const std::string photoId = CommonUtil::encBase64Str("/导入的照片/a.JPG");
  post(url, photoId, "/导入的照片/a.JPG");
  auto picture = QMPicture::findByPrimaryKey(Value(photoId));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->fastHash, local->fastHash);
  EXPECT_EQ(picture->time, 1400000000);
  // The day string comes from the photo's time in the pinned device zone.
  EXPECT_EQ(picture->dateString, dayStringOfTime(1400000000));
  EXPECT_EQ(picture->fileSize, 1234u);
  EXPECT_EQ(picture->lastModifyTime, 1500000000);
  EXPECT_EQ(picture->gcid, std::string(40, 'C'));
  EXPECT_EQ(picture->tesselId, "T-1");
  EXPECT_EQ(picture->pathBase64, photoId);
  // The membership has moved: it is gone under the asset URL and found under the photo id, still
  // with moment 42.
  EXPECT_FALSE(PXMomentMembership::findByPrimaryKey(Value(url)));
  EXPECT_EQ(PXMomentMembership::findByPrimaryKey(Value(photoId))->momentID, 42);
  EXPECT_EQ(manager->currentPicture(), picture);
  auto uploaded = log.of(kBackupManagerLocalPhotoUploaded);
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded[0]["assetURL"].text(), url);
  EXPECT_EQ(uploaded[0]["remotePhoto"].object<QMPicture>(), picture);
  // Status 6 is posted after the upload notification.
  EXPECT_EQ(log.entries().back().name, kBackUpStatusNotification);
  EXPECT_EQ(log.entries().back().userInfo["status"].intValue(), 6);

  // The same success again leaves the stored picture as it was but still
  // announces it.
  picture->fileSize = 99;
  ASSERT_TRUE(picture->save());
  post(url, photoId, "/other/path.JPG");
  EXPECT_EQ(QMPicture::findByPrimaryKey(Value(photoId))->fileSize, 99u);
  EXPECT_EQ(log.of(kBackupManagerLocalPhotoUploaded).size(), 2u);

  // A document books nothing and posts only the status.
  const std::size_t before = log.entries().size();
  // A file URL is not a camera-roll asset, so nothing is booked or created; only the status is
  // posted.
  post(platform::URL::fileURL(root_.path() + "/doc.pdf")->absoluteString(), CommonUtil::encBase64Str("/Docs/doc.pdf"),
       "/Docs/doc.pdf");
  EXPECT_EQ(QMPicture::countWhere(), 1);
  EXPECT_EQ(PXLocalPhoto::countWhere(), 1);
  ASSERT_EQ(log.entries().size(), before + 1);
  EXPECT_EQ(log.entries().back().name, kBackUpStatusNotification);
}

TEST_F(BackupManagerTest, ABackedUpPhotoGoesThroughTheEngineAndIsBooked) {
  assettest::writeLibrary({{"P1", "IMG_0001.JPG", patternBytes(6'000, 5)}});
  setConditions(true, true, true, true);
  NotificationLog log({kBackupManagerLocalPhotoUploadBegin, kBackupManagerLocalPhotoUploaded, kBackUpStatusNotification});
  auto manager = makeManager();
  auto photo = localPhoto("P1", "IMG_0001.JPG");
  ASSERT_TRUE(photo);
  manager->enqueueLocalPhotos({photo});
  auto task = QMUploadTask::firstInstanceWhere("taskSource = ?", {QMUploadTaskSourceBackup});
  ASSERT_TRUE(task);
  EXPECT_EQ(task->taskPriority, 0);
  // The whole path runs by itself: the gate opens, the task uploads and the success is booked.
  ASSERT_TRUE(runUntil([&] { return !log.of(kBackupManagerLocalPhotoUploaded).empty(); }));
  const std::string path = "/导入的照片/" + uploadFileNameOfLocalPhoto(*photo);
  EXPECT_TRUE(drive_->entry(kUid, path));
  auto picture = QMPicture::firstInstanceWhere();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pathBase64, CommonUtil::encBase64Str(path));
  EXPECT_EQ(picture->fastHash, photo->fastHash);
  ASSERT_EQ(log.of(kBackupManagerLocalPhotoUploadBegin).size(), 1u);
  EXPECT_EQ(log.of(kBackupManagerLocalPhotoUploadBegin)[0]["assetURL"].text(), photo->photoID);
  // The backend received exactly the asset's 6,000 bytes of content.
  EXPECT_EQ(backend_->contentBytesReceived(), 6'000u);
}

TEST_F(BackupManagerTest, AFinishedUploadLeftUnbookedIsBookedByTheNextManager) {
  // A process ended after the engine stored the finished task and before its
  // success reached the manager.
  const std::string url = "assets-library://asset/asset.JPG?id=9&ext=JPG";
  auto local = PXLocalPhoto::create();
  local->photoID = url;
  local->fastHash = std::string(32, 'c');
  local->time = 1400000000;
  ASSERT_TRUE(local->save());
  const std::string path = "/导入的照片/20140514_005320_IMG_0009.JPG";
  // Stores a finished backup task whose success never reached a manager, so no photo record exists
  // for it yet.
  auto task = QMUploadTask::taskForLocalPath(url, "20140514_005320_IMG_0009.JPG", "/导入的照片");
  task->taskSource = QMUploadTaskSourceBackup;
  task->taskPriority = 0;
  task->taskState = QMUploadTaskStateCompleted;
  task->hasCompleted = true;
  task->photoId = CommonUtil::encBase64Str(path);
  ASSERT_TRUE(task->save());
  // A finished upload of the user's own file is not a photo: left alone.
  auto own = fileTask(writeFile("own.txt", patternBytes(10, 1)), "/Mine");
  own->taskState = QMUploadTaskStateCompleted;
  own->hasCompleted = true;
  own->photoId = CommonUtil::encBase64Str("/Mine/own.txt");
  ASSERT_TRUE(own->save());

  NotificationLog log({kBackupManagerLocalPhotoUploaded});
  // With every condition off, the engine does not run, yet create still books the stored finished
  // task.
  setConditions(false, false, false, false);
  auto manager = makeManager();
  auto picture = QMPicture::findByPrimaryKey(Value(*task->photoId));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->fastHash, local->fastHash);
  EXPECT_EQ(picture->pathBase64, CommonUtil::encBase64Str(path));
  // Only the camera-roll task became a photo record.
  EXPECT_EQ(QMPicture::countWhere(), 1);
  EXPECT_EQ(log.of(kBackupManagerLocalPhotoUploaded).size(), 1u);
  // Booked once: the next manager finds the picture.
  manager_.reset();
  makeManager();
  EXPECT_EQ(log.of(kBackupManagerLocalPhotoUploaded).size(), 1u);
}

TEST_F(BackupManagerTest, ShareGroupsAreRemovedAndOthersKept) {
  // The network is cellular, so no task runs and the album task stays waiting.
  setConditions(true, false, true, true);
  auto manager = makeManager();
  auto shareTask = fileTask(writeFile("s.txt", patternBytes(100, 1)), "/S");
  shareTask->taskSource = QMUploadTaskSourceShare;
  auto albumTask = fileTask(writeFile("a.txt", patternBytes(100, 2)), "/A");
  albumTask->taskSource = QMUploadTaskSourceAlbum;
  // Enqueued in separate calls, so each task gets a group of its own.
  auto share = engine_->enqueueUploadTaskList({shareTask}, nullptr);
  auto album = engine_->enqueueUploadTaskList({albumTask}, nullptr);
  ASSERT_TRUE(share && album);
  // Cancels the share group and its task, while the album group and its task stay as they were.
  cancelAllRemainingShareTasks(engine_);
  EXPECT_TRUE(QMUploadTaskGroup::groupForGroupId(share->groupId)->isCanceled());
  EXPECT_EQ(shareTask->taskState, QMUploadTaskStateCancelled);
  EXPECT_FALSE(QMUploadTaskGroup::groupForGroupId(album->groupId)->isCanceled());
  EXPECT_EQ(albumTask->taskState, QMUploadTaskStateWaiting);
}

}  // namespace
