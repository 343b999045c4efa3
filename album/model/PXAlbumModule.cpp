#include "album/model/PXAlbumModule.h"

#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Backup/QMBackupManager.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Sync/QMMomentSyncManager.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

PXAlbumModule::PXAlbumModule(EngineProvider engine) : engine_(std::move(engine)) {}

std::shared_ptr<PXAlbumModule> PXAlbumModule::install(EngineProvider engine) {
  auto module = std::make_shared<PXAlbumModule>(std::move(engine));
  QMAlbumModule::install(module);
  return module;
}

std::shared_ptr<QMUploadManager> PXAlbumModule::engine() const {
  if (engine_) {
    if (auto engine = engine_()) return engine;
  }
  return QMUploadManager::defaultManager();
}

std::shared_ptr<QMPhotoBackupManager> PXAlbumModule::makeBackupManager() {
  // Called on a global queue by the manager: the photo client's call blocks.
  auto manager = QMBackupManager::create(engine(), []() -> std::optional<std::string> {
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

void PXAlbumModule::cancelAllRemainingShareTasks() { ::cancelAllRemainingShareTasks(engine()); }
