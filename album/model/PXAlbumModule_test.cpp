// The album module as the session uses it, over the real engine, database
// file and local services.
#include "album/model/PXAlbumModule.h"

#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Sync/test_support.h"

namespace {

using platform::Value;

class AlbumModuleTest : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    QMBackupManager::setCurrent(nullptr);
    manager_.reset();
    module_ = PXAlbumModule::install([engine = std::weak_ptr<QMUploadManager>(engine_)] { return engine.lock(); });
  }
  void TearDown() override {
    QMAlbumModule::install(nullptr);
    module_.reset();
    ScanTest::TearDown();
  }
  std::shared_ptr<PXAlbumModule> module_;
};

TEST_F(AlbumModuleTest, ItIsInstalledAndMakesTheUsersOneBackupManager) {
  EXPECT_EQ(QMAlbumModule::shared(), module_);
  auto made = module_->makeBackupManager();
  auto manager = std::dynamic_pointer_cast<QMBackupManager>(made);
  ASSERT_TRUE(manager);
  EXPECT_EQ(QMBackupManager::current(), manager) << "reachable for the scan";
  EXPECT_EQ(engine_->lowestPriorityAllowed(), 1) << "it steers the given engine (automatic backup is off)";

  // The backup folder comes from the photo service, which stores the default
  // when it has none.
  manager->refreshBackupServerPath();
  ASSERT_TRUE(runUntil([&] { return manager->backupServerPath().has_value(); }, 20));
  EXPECT_EQ(manager->backupServerPath(), kDefaultPhotoBackupPath);
  EXPECT_EQ(photos_->backupPath(uploadtest::kUid), kDefaultPhotoBackupPath);

  // A new sign-in's manager replaces it; the session holds it, the module does not.
  auto next = module_->makeBackupManager();
  EXPECT_EQ(QMBackupManager::current(), next);
  made.reset();
  manager.reset();
  next.reset();
  EXPECT_FALSE(QMBackupManager::current());
}

TEST_F(AlbumModuleTest, AnEngineThatIsGoneMakesNoManagerRatherThanTheProcesssEngine) {
  auto old = module_->makeBackupManager();
  ASSERT_TRUE(QMBackupManager::current());
  // The provider's engine went (a reinstall, a new sign-in of a test) with
  // the session that held the old manager.
  old.reset();
  engine_->pauseQueue();
  settle();
  engine_.reset();
  EXPECT_FALSE(module_->makeBackupManager());
  EXPECT_FALSE(QMBackupManager::current()) << "the scan finds no manager and records nothing";
  module_->cancelAllRemainingShareTasks();  // nothing to steer: does nothing
}

TEST_F(AlbumModuleTest, ItRebuildsTheRegistryAndRemovesLeftOverShareUploads) {
  auto photo = PXLocalPhoto::create();
  photo->photoID = scantest::urlOf("R");
  photo->fastHash = std::string(32, 'a');
  ASSERT_TRUE(photo->save());
  PXAssetCacheManager::sharedInstance().acceptHashKeyedPhoto({}, true);
  module_->reloadFastHashAssetURLsFromDB();
  EXPECT_EQ(PXAssetCacheManager::sharedInstance().assetURLForFastHash(std::string(32, 'a')), photo->photoID);

  // Off Wi-Fi the share upload waits.
  engine_->pauseQueue();
  platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWWAN);
  auto share = uploadtest::fileTask(writeFile("s.txt", uploadtest::patternBytes(100, 1)), "/S");
  share->taskSource = QMUploadTaskSourceShare;
  auto group = engine_->enqueueUploadTaskList({share}, nullptr);
  ASSERT_TRUE(group);
  module_->cancelAllRemainingShareTasks();
  EXPECT_TRUE(QMUploadTaskGroup::groupForGroupId(group->groupId)->isCanceled());
}

}  // namespace
