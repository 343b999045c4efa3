#include "album/model/PXAlbumModule.h"

#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Sync/QMMomentSyncManager.h"
#include "platform/core/log.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

constexpr platform::LogCategory kLog{"backup"};

}  // namespace

PXAlbumModule::PXAlbumModule(EngineProvider engine) : engine_(std::move(engine)) {}

std::shared_ptr<PXAlbumModule> PXAlbumModule::install(EngineProvider engine) {
  auto module = std::make_shared<PXAlbumModule>(std::move(engine));
  QMAlbumModule::install(module);
  return module;
}

std::shared_ptr<QMUploadManager> PXAlbumModule::engine() const {
  // A given engine that is gone is not replaced by the process's: the tasks
  // would go to an engine nobody runs against the user's services.
  return engine_ ? engine_() : QMUploadManager::defaultManager();
}

std::shared_ptr<QMPhotoBackupManager> PXAlbumModule::makeBackupManager() {
  auto engine = this->engine();
  if (!engine) {
    platform::logError(kLog, "no upload engine: no backup manager for this sign-in");
    QMBackupManager::setCurrent(nullptr);
    return nullptr;
  }
  // Called on a global queue by the manager: the photo client's call blocks.
  auto manager = QMBackupManager::create(std::move(engine), []() -> std::optional<std::string> {
    return QMPictureClient::sharedClient()->fetchBackupPath(nullptr);
  });
  QMBackupManager::setCurrent(manager);
  return manager;
}

std::shared_ptr<QMMomentSyncing> PXAlbumModule::reInitializeMomentSync() {
  return QMMomentSyncManager::reInitializeSharedInstance();
}

void PXAlbumModule::releaseMomentSync() { QMMomentSyncManager::releaseSharedInstance(); }

void PXAlbumModule::reloadFastHashAssetURLsFromDB() { PXAssetCacheManager::sharedInstance().reloadFastHashAssetURLsFromDB(); }

void PXAlbumModule::cancelAllRemainingShareTasks() {
  if (auto engine = this->engine()) ::cancelAllRemainingShareTasks(engine);
}
