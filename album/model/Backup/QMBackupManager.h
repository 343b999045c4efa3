// QMBackupManager: the automatic camera-roll backup policy of the signed-in
// user. It decides when backup may run and steers the upload engine only
// through its priority gate (`setLowestPriorityAllowed`: 0 while backup may
// run, 1 otherwise, so the user's own uploads of priority 1 go on while
// backup tasks of priority 0 wait), its queue start (`resumeQueue`) and its
// task list. It owns the backup folder on the service (the meta value
// "pxPhotoBackupPathKey" of the user's database), turns new camera-roll
// photos into backup tasks (`enqueueLocalPhotos`) and books every finished
// camera-roll upload into the photo records.
//
// Backup may run (`canStartAutoBackup`) when the automatic-backup switch is
// on, the gateway's host is online over Wi-Fi (a host monitor that does not
// count cellular) and either backup without charging is allowed or the
// battery is charging or full; evaluated in that order.
//
// Booking (`uploadTaskSuccessNotification`, on the engine's success
// notification; at creation also for the finished backup tasks an ended
// process left unbooked, `bookUnbookedUploads`): only a task whose local path is a camera-roll asset
// ("assets-library...") is booked: the stored-photo record `QMPicture` of the
// service's photo id is made once (time, day, fast hash of the camera-roll
// record; size, modification time, gcid, storage id and the Base64 of the
// stored path of the task) and the photo's moment membership moves to it;
// then "kBackupManagerLocalPhotoUploaded" {"assetURL", "remotePhoto"} and
// status 6 are posted. Any other finished upload posts status 6 only.
//
// Notifications posted (no object): "kBackUpStatusNotification" {"status": 6}
// after a finished upload, a task the engine deleted and photos removed from
// backup; "kBackupManagerLocalPhotoUploadBegin" {"assetURL"} when the engine
// begins a backup or album upload; "kBackupManagerLocalPhotoUploaded";
// "kPicBackupServerPathChangedNotification" when the backup folder is set.
//
// `resumeUpload` does nothing off Wi-Fi; in the background it holds one
// platform background task (begun once, ended only by its expiration
// handler) and then restarts the engine's queues.
//
// `_uploadManagerStatusChanged` writes `QMConfig::hasBackupJob` (backup
// tasks wait) on every status change of the engine.
//
// Threads: made and released on the main thread (its notification
// observers are registered there). The observers run on the main thread; the
// observations of the switches and of the engine's status on the thread that
// changed them, and so are the announcements of the four switch properties
// (`autoBackupEnabledProperty` ...). `enqueueLocalPhotos`, `resumeUpload`, `backupServerPath`,
// `safeGetBackupServerPath` and `setBackupServerPath` may also be called from
// the camera-roll scan's queue (the path and the flags are guarded).
// `refreshBackupServerPath` asks the service on a global queue and hands the
// answer to the main queue, holding the manager weakly across the hop.
// Ownership: made with `create` and held by the session (as its
// `QMPhotoBackupManager`); `current()` answers, weakly, the one the album
// module made last for the signed-in user. The manager holds the engine.
// Failure: a failed lookup or save of a record while booking is logged and
// the notifications are still posted; a failed fetch of the backup folder
// changes nothing (the next call asks again).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Categories/QMObservers.h"
#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/ui/application.h"
#include "session/QMAlbumModule.h"

class PXLocalPhoto;
class QMPicture;
class QMUploadManager;
class QMUploadTask;

inline constexpr const char* kBackUpStatusNotification = "kBackUpStatusNotification";
inline constexpr const char* kBackupManagerLocalPhotoUploadBegin = "kBackupManagerLocalPhotoUploadBegin";
// The database meta key of the backup folder.
inline constexpr const char* pxPhotoBackupPathKey = "pxPhotoBackupPathKey";
// The backup folder when none is known (not stored).
inline constexpr const char* kDefaultPhotoBackupPath = "/导入的照片";
// The only backup status posted: the backup's state may have changed.
inline constexpr std::uint32_t kBackupStatusChanged = 6;

class QMBackupManager : public QMPhotoBackupManager,
                        public QMObservers,
                        public std::enable_shared_from_this<QMBackupManager> {
 public:
  // Asks the photo service for its backup folder, blocking; nothing on a
  // failure or an empty answer.
  using BackupPathFetcher = std::function<std::optional<std::string>()>;

  // A manager wired as `init` does, over `engine` (the process's engine when
  // none is given); `fetchBackupPath` serves `refreshBackupServerPath`
  // (without one the folder is never fetched). Main thread.
  static std::shared_ptr<QMBackupManager> create(std::shared_ptr<QMUploadManager> engine = nullptr,
                                                 BackupPathFetcher fetchBackupPath = {});
  ~QMBackupManager() override;
  QMBackupManager(const QMBackupManager&) = delete;
  QMBackupManager& operator=(const QMBackupManager&) = delete;

  // The signed-in user's manager (made last by the album module), or nothing.
  static std::shared_ptr<QMBackupManager> current();
  static void setCurrent(const std::shared_ptr<QMBackupManager>& manager);

  // --- the policy ---
  bool autoBackupEnabled() const { return autoBackupEnabled_.get(); }
  bool enableBackupWithoutCharging() const { return enableBackupWithoutCharging_.get(); }
  bool wifiNetworkAvaliable() const { return wifiNetworkAvaliable_.get(); }
  bool batteryPlugged() const { return batteryPlugged_.get(); }
  // The four switches as observable properties: every set is announced on
  // the thread that made it (also when the value stays).
  platform::Observable<bool>& autoBackupEnabledProperty() { return autoBackupEnabled_; }
  platform::Observable<bool>& enableBackupWithoutChargingProperty() { return enableBackupWithoutCharging_; }
  platform::Observable<bool>& wifiNetworkAvaliableProperty() { return wifiNetworkAvaliable_; }
  platform::Observable<bool>& batteryPluggedProperty() { return batteryPlugged_; }
  platform::BackgroundTaskIdentifier bgTask() const { return bgTask_.load(); }
  std::shared_ptr<QMPicture> currentPicture() const { return currentPicture_.get(); }
  const std::shared_ptr<platform::HostMonitor>& reachability() const { return reachability_; }

  bool canStartAutoBackup() const override;
  void updateUploadMangerRuningPriority();
  void resumeUpload() override;
  std::int64_t getWaitingUploadPictureCount() const override;
  bool appNeedsBackground() const override;
  bool canBackupInBackground() const;
  static bool batteryPluggedWithBatteryState(platform::BatteryState state);

  // --- tasks ---
  using TaskList = std::vector<std::shared_ptr<QMUploadTask>>;
  // Builds each photo's task (source 2, priority 0) and enqueues the list in
  // one call; nothing for an empty list.
  void enqueueLocalPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos);
  // The two halves of `enqueueLocalPhotos` for the camera-roll scan, which
  // stores the photos' records and their tasks in one transaction and hands
  // the tasks to the engine only after the commit (the engine's queue start
  // waits for the database queue that the transaction holds):
  // `saveBackupTasks` builds and saves the tasks (joining a transaction open
  // on the database queue); nothing, with the error, when a save failed.
  // `fileNames`, when given, holds each photo's upload file name made already
  // (`uploadFileNameOfLocalPhoto`, in the photos' order).
  std::optional<TaskList> saveBackupTasks(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos,
                                          platform::OptionalError* error = nullptr,
                                          const std::vector<std::string>* fileNames = nullptr);
  // Hands tasks `saveBackupTasks` stored to the engine in one call (they are
  // not saved again); nothing for an empty list.
  void enqueueBackupTasks(const TaskList& tasks);
  void removePhotosFromBackup(const std::vector<std::string>& assetURLs) override;

  // --- the backup folder ---
  // The cached folder, else the stored meta value when it is not blank (then
  // cached); nothing otherwise.
  std::optional<std::string> backupServerPath() override;
  // `backupServerPath`, or "/导入的照片".
  std::string safeGetBackupServerPath();
  // Ignores nothing-like values (blank) and the very text object already
  // held; otherwise stores, caches and posts the change (an equal text given
  // again is stored and announced again).
  void setBackupServerPath(const std::shared_ptr<const std::string>& path);
  void setBackupServerPath(const std::string& path) { setBackupServerPath(std::make_shared<const std::string>(path)); }
  void refreshBackupServerPath() override;

  // --- observer entry points ---
  void uploadTaskSuccessNotification(const platform::Notification& notification);
  // Books the finished camera-roll backup tasks still stored whose photo has
  // no stored-photo record (made by `create`, before the engine's queues can
  // drain and delete them).
  void bookUnbookedUploads();
  void _notifyBackupStatusChanged(std::uint32_t status);
  void _qmTaskUploadBeginWithAssetURL(const std::string& assetURL);
  void _backupEnableChanged();
  void _enableBackupWithoutChargingChanged();
  void _networkStatusChanged();
  void _uploadManagerStatusChanged();
  void batteryStateDidChange();

  // Public for std::make_shared only.
  struct Token {};
  QMBackupManager(Token, std::shared_ptr<QMUploadManager> engine, BackupPathFetcher fetchBackupPath);

 private:
  void init();
  void uploadActionDidPost(const platform::Notification& notification);
  // The booking of one finished upload from the task's dictionary.
  void bookUpload(const platform::Value& info);

  const std::shared_ptr<QMUploadManager> engine_;
  const BackupPathFetcher fetchBackupPath_;
  platform::Observable<bool> autoBackupEnabled_{false};
  platform::Observable<bool> enableBackupWithoutCharging_{false};
  platform::Observable<bool> wifiNetworkAvaliable_{false};
  platform::Observable<bool> batteryPlugged_{false};
  std::atomic<platform::BackgroundTaskIdentifier> bgTask_{platform::kBackgroundTaskInvalid};
  platform::Guarded<std::shared_ptr<const std::string>> backupServerPath_;
  platform::Guarded<std::shared_ptr<QMPicture>> currentPicture_;
  std::int64_t totalJobCount_ = 0;  // taken at creation, not used afterwards
  std::shared_ptr<platform::HostMonitor> reachability_;
  std::vector<platform::Observation> observations_;
  platform::Observable<bool>::Token autoBackupToken_;
  platform::Observable<bool>::Token withoutChargingToken_;
  platform::Observable<std::int32_t>::Token engineStatusToken_;
};
