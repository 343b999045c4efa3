// A camera roll backed up through the scan, the backup policy and the real
// upload engine, then the application deleted and installed again: the same
// user's next scan finds every photo held by the service and sends nothing
// again; photos whose content reached the file storage but whose commit
// never ran go up as instant uploads.
#include <algorithm>
#include <set>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/PXAlbumModule.h"
#include "album/model/Sync/test_support.h"
#include "platform/foundation/reinstall.h"
#include "platform/photos/test_support.h"

namespace {

using namespace scantest;

// Photos in the camera roll before the reinstall, and photos whose content
// only reached the file storage (few: the road is the same for many).
constexpr std::size_t kBackedUp = 50;
constexpr std::size_t kContentOnly = 10;
constexpr std::size_t kPhotoSize = 1'500;

class BackupReinstallTest : public ScanTest {
 protected:
  void TearDown() override {
    QMAlbumModule::install(nullptr);
    ScanTest::TearDown();
  }
  // The switches that let backup run (the user defaults go with a reinstall).
  void openGate() {
    QMConfig::sharedInstance().setAutoBackupEnable(true);
    QMConfig::sharedInstance().setEnableBackupWithoutCharging(true);
    loop().runUntilIdle();
  }

  // A scan, then the engine until every backup task is done and booked.
  void scanAndBackUp(std::size_t pictures) {
    QMMomentScanRunner runner;
    ASSERT_TRUE(runScan(runner));
    ASSERT_TRUE(runner.result() && runner.result()->isSuccessed);
    ASSERT_TRUE(runUntil([&] {
      return QMUploadTask::countWhere("hasCompleted = ?", {0}) == 0 &&
             QMPicture::countWhere() == static_cast<std::int64_t>(pictures);
    }, 300));
    settle();
  }

  std::vector<std::string> backupFolderNames() {
    auto names = drive_->names(uploadtest::kUid, kDefaultPhotoBackupPath);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BackupReinstallTest, AfterAReinstallTheSameUserSendsNothingAgain) {
  const auto all = photostest::generatePhotos(kBackedUp + kContentOnly, kPhotoSize);
  const std::vector<photostest::AssetFile> first(all.begin(), all.begin() + kBackedUp);
  const std::string library = platform::ALAssetsLibrary::defaultFolder();
  photostest::writeLibrary(library, first);
  // The engine of the moment: the reinstalled application makes a new one.
  auto module = PXAlbumModule::install([this] { return engine_; });
  manager_ = std::dynamic_pointer_cast<QMBackupManager>(module->makeBackupManager());
  ASSERT_TRUE(manager_);
  openGate();
  scanAndBackUp(kBackedUp);
  EXPECT_EQ(backupFolderNames().size(), kBackedUp);
  EXPECT_EQ(photos_->photos(uploadtest::kUid).size(), kBackedUp);
  EXPECT_EQ(backend_->contentBytesReceived(), kBackedUp * kPhotoSize);

  // Twenty more photos whose content the file storage received, but whose
  // commit never ran before the application went.
  photostest::writeLibrary(library, all);
  for (std::size_t i = kBackedUp; i < all.size(); ++i) backend_->addContent(all[i].bytes, all[i].file, uploadtest::kAppKey);

  // The reinstall: nothing of the application runs, its folders go; the
  // camera roll stays on the device.
  engine_->pauseQueue();
  settle();
  QMBackupManager::setCurrent(nullptr);
  manager_.reset();
  engine_.reset();
  QMDBManager::releaseSharedInstance();
  platform::RecordStore::shared().close();
  ASSERT_TRUE(platform::simulateReinstall());
  const auto bytesBefore = backend_->contentBytesReceived();
  gateway_->clearCalls();

  // The same user signs in again on the fresh installation.
  uploadtest::signIn(endpoints_);
  fileService_ = QMFileService::create();
  makeEngine();
  uploadtest::NotificationLog log({QMUploadTaskSuccessNotification});
  manager_ = std::dynamic_pointer_cast<QMBackupManager>(module->makeBackupManager());
  openGate();
  scanAndBackUp(kContentOnly);
  QMAlbumModule::install(nullptr);

  EXPECT_EQ(PXLocalPhoto::countWhere(), static_cast<std::int64_t>(all.size())) << "every photo recorded";
  EXPECT_EQ(log.of(QMUploadTaskSuccessNotification).size(), kContentOnly) << "tasks only for the uncommitted ones";
  std::size_t addFiles = 0;
  for (const auto& call : gateway_->calls()) addFiles += call.action == "addFile";
  EXPECT_EQ(addFiles, kContentOnly);
  EXPECT_EQ(backend_->contentBytesReceived(), bytesBefore) << "no content sent again";
  // One record per fast hash at the service, one entry per photo in the folder.
  const auto records = photos_->photos(uploadtest::kUid);
  std::set<std::string> hashes;
  for (const auto& r : records) hashes.insert(r.fastHash);
  EXPECT_EQ(records.size(), all.size());
  EXPECT_EQ(hashes.size(), all.size());
  EXPECT_EQ(backupFolderNames().size(), all.size());
}

}  // namespace
