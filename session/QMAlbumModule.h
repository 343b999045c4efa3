// What the session service asks of the album module (photo library, moments
// and backup): the signed-in user's photo backup manager and moment sync
// manager, the photo image cache's map from fast hash to asset URL, the share
// uploads of local photos and the deletion of stored photos at the photo
// service. The album module is built above this folder; it installs its
// implementation here (`install`) at start-up. Until one is installed the
// session makes no album managers, and deleting stored photos fails with
// QMAlbumModuleErrorDomain 1.
//
// Threads: `shared` and `install` from any thread (guarded). The managers'
// and the module's calls are made on the main thread, except
// `deleteQMPicturesWithIDArray`, which the session calls on a background
// queue and which blocks that queue until the photo service answered (the
// module's own time limit ends the wait).
// Ownership: the session service holds the managers of the signed-in user;
// the slot holds the installed module.
// Failure: as each call says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"

// No album module installed (code 1).
inline constexpr const char* QMAlbumModuleErrorDomain = "QMAlbumModuleErrorDomain";

// A photo as the deletion takes it: stored at the photo service (with its
// remote id) or only in the camera roll (its asset URL). The album module's
// display photo gives its own (`PXPhoto::deletedPhoto`).
struct QMDeletedPhoto {
  std::optional<std::string> remoteID;
  std::string assetURL;
};

// Posted by the backup manager after a camera-roll photo was uploaded.
inline constexpr const char* kBackupManagerLocalPhotoUploaded = "kBackupManagerLocalPhotoUploaded";
// Posted (no object) by the backup manager when its backup folder changed.
inline constexpr const char* kPicBackupServerPathChangedNotification = "kPicBackupServerPathChangedNotification";

// The signed-in user's photo backup manager.
class QMPhotoBackupManager {
 public:
  virtual ~QMPhotoBackupManager() = default;
  // Backup may run now: the switch is on, Wi-Fi is there, and charging is
  // not needed or the battery charges.
  virtual bool canStartAutoBackup() const = 0;
  // The camera-roll backup uploads not yet completed.
  virtual std::int64_t getWaitingUploadPictureCount() const = 0;
  // Backup work waits (a pending backup job or photos waiting for upload)
  // and backup may run now: reason to stay alive in the background.
  virtual bool appNeedsBackground() const = 0;
  // The remote path of the photo backup folder, or nothing while none is known.
  virtual std::optional<std::string> backupServerPath() = 0;
  // Fetches the backup folder from the photo service when none is known;
  // returns at once; a folder found is announced with
  // kPicBackupServerPathChangedNotification.
  virtual void refreshBackupServerPath() = 0;
  // Takes the upload tasks of these camera-roll assets out of the upload engine.
  virtual void removePhotosFromBackup(const std::vector<std::string>& assetURLs) = 0;
  // Resumes the backup's uploads (the application calls it on becoming
  // active, signed in on Wi-Fi).
  virtual void resumeUpload() = 0;
};

// The signed-in user's moment sync (the album module's QMMomentSyncManager);
// releasing it cancels the syncs not started.
class QMMomentSyncing {
 public:
  // Called once on the main thread: succeeded, the moment data changed, the
  // failure.
  using SyncCompletion =
      std::function<void(bool succeeded, bool dataShouldReload, const platform::OptionalError& error)>;

  virtual ~QMMomentSyncing() = default;
  // Whether a fetch from the photo service ever finished.
  virtual bool haveEverSynced() const = 0;
  // Whether the first operation of the sync queue is there and not finished.
  virtual bool isCurrentSyncUnfinished() const = 0;
  // Queues a sync in place of those not started (completion may be empty).
  virtual void startSync(bool forceFetchRemote, bool fetchRemoteAutoRetry, bool reloadMomentCacheIfChanged,
                         SyncCompletion completion) = 0;
};

class QMAlbumModule {
 public:
  virtual ~QMAlbumModule() = default;

  // The installed module, or nothing.
  static std::shared_ptr<QMAlbumModule> shared();
  static void install(std::shared_ptr<QMAlbumModule> module);

  // A new backup manager for the user whose database is open.
  virtual std::shared_ptr<QMPhotoBackupManager> makeBackupManager() = 0;
  // A new shared moment sync manager in place of the previous one.
  virtual std::shared_ptr<QMMomentSyncing> reInitializeMomentSync() = 0;
  // Empties the shared moment sync slot and releases the moments cache.
  virtual void releaseMomentSync() = 0;
  // Rebuilds the photo image cache's map from the open database.
  virtual void reloadFastHashAssetURLsFromDB() = 0;
  // Removes the upload tasks of the share uploads of local photos.
  virtual void cancelAllRemainingShareTasks() = 0;
  // Deletes the photos at the photo service ("delPhotoStreamByPhotoId"),
  // blocking until the answer; the failure, or nothing on success.
  virtual platform::OptionalError deleteQMPicturesWithIDArray(const std::vector<std::string>& photoIds) = 0;
};
