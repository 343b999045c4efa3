// PXAlbumModule: the album module as the session sees it (session/
// QMAlbumModule.h). At every sign-in it makes the user's backup manager over
// the upload engine and keeps it reachable as `QMBackupManager::current()`
// (weakly: the session owns it), so the camera-roll scan and the photos'
// upload tasks find the one manager of the signed-in user; the manager asks
// the photo service for its backup folder through the photo client. It also
// rebuilds the asset cache's registry from the user's database, removes the
// share uploads left over, and deletes stored photos at the photo service
// (QMPictureAlbumModule). It makes the user's moment sync manager at each
// sign-in and drops it, with the moments cache, at the sign-out.
//
// `install` makes a module and installs it; the main job and tests call it
// before the session signs in (the application's start-up will).
//
// Threads: `makeBackupManager` on the main thread (the manager registers its
// observers there); the others as QMAlbumModule.h says.
// Ownership: the module holds only how to reach the engine; the session holds
// the managers.
// Failure: as the calls it makes.
#pragma once

#include <functional>
#include <memory>

#include "album/model/Client/QMPictureClient.h"
#include "session/QMAlbumModule.h"

class QMUploadManager;

class PXAlbumModule : public QMPictureAlbumModule {
 public:
  // The engine the managers steer; the process's engine when no provider is
  // given. A provider that answers nothing (its engine is gone) makes no
  // backup manager and removes no share task (logged).
  using EngineProvider = std::function<std::shared_ptr<QMUploadManager>()>;

  explicit PXAlbumModule(EngineProvider engine = {});
  // A new module, installed in place of any other.
  static std::shared_ptr<PXAlbumModule> install(EngineProvider engine = {});

  std::shared_ptr<QMPhotoBackupManager> makeBackupManager() override;
  // A new shared QMMomentSyncManager (Sync/QMMomentSyncManager.h).
  std::shared_ptr<QMMomentSyncing> reInitializeMomentSync() override;
  // Drops the shared manager and empties the moments cache.
  void releaseMomentSync() override;
  void reloadFastHashAssetURLsFromDB() override;
  void cancelAllRemainingShareTasks() override;

 private:
  std::shared_ptr<QMUploadManager> engine() const;

  const EngineProvider engine_;
};
