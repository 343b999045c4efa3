/*
 * Drives automatic photo backup. It watches the gateway host, the battery, the backup switches and
 * the upload engine, and caches each condition. After every change it recomputes
 * canStartAutoBackup, sets the engine's lowest allowed priority from it, and may resume the queue.
 * Backup tasks carry priority 0, while the engine is told 0 only when the policy holds and 1
 * otherwise. Finished uploads are booked into stored-photo records and announced by notifications.
 * Instances come from create, which runs init on the main thread once the manager is shared;
 * setCurrent publishes one for current.
 */
#include "album/model/Backup/QMBackupManager.h"

#include "album/model/Backup/PXLocalPhotoUpload.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/text/string_ops.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMConfig.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

const platform::LogCategory kBackupLog{"backup"};


// A leaked static slot that holds the manager weakly; current() answers null when none was set or
// the one set has been destroyed.
platform::Guarded<std::weak_ptr<QMBackupManager>>& currentSlot() {
  static auto* slot = new platform::Guarded<std::weak_ptr<QMBackupManager>>();
  return *slot;
}

// Text made only of spaces and newlines counts as blank, so such a stored path is treated as
// absent.
bool isBlank(const std::string& text) {
  return platform::trimming(text, platform::CharacterSet::whitespaceAndNewline()).empty();
}

// Camera-roll photos are recognised by local paths starting with "assets-library", the scheme of
// their asset URLs.
bool isCameraRollPath(const std::string& localPath) { return localPath.starts_with("assets-library"); }

}  // namespace

std::shared_ptr<QMBackupManager> QMBackupManager::create(std::shared_ptr<QMUploadManager> engine,
                                                         BackupPathFetcher fetchBackupPath) {
  // A null engine is replaced by the process's default upload manager.
  if (!engine) engine = QMUploadManager::defaultManager();
  auto manager = std::make_shared<QMBackupManager>(Token{}, std::move(engine), std::move(fetchBackupPath));
  // init needs weak_from_this, which works only once a shared_ptr owns the object, so it runs here
  // after make_shared and not in the constructor.
  manager->init();
  return manager;
}

QMBackupManager::QMBackupManager(Token, std::shared_ptr<QMUploadManager> engine, BackupPathFetcher fetchBackupPath)
    : engine_(std::move(engine)), fetchBackupPath_(std::move(fetchBackupPath)) {}

QMBackupManager::~QMBackupManager() {
  // Removing the observations stops further callbacks; any closure still running finds its weak
  // pointer expired.
  for (auto& o : observations_) o.remove();
}

std::shared_ptr<QMBackupManager> QMBackupManager::current() { return currentSlot().get().lock(); }

void QMBackupManager::setCurrent(const std::shared_ptr<QMBackupManager>& manager) { currentSlot().set(manager); }

void QMBackupManager::init() {
  platform::assertOnMain();
  // Every callback captures this weak pointer, so subscriptions never keep the manager alive and
  // do nothing after it is destroyed.
  std::weak_ptr<QMBackupManager> weak = weak_from_this();
  auto& center = platform::NotificationCenter::defaultCenter();
  // 1. The total-job count.
  totalJobCount_ = getWaitingUploadPictureCount();
  // 2. The gateway's host, online over Wi-Fi only.
  reachability_ = platform::HostMonitor::create(QMEnvConfig::gatewayHostName(), false);
  // Online and offline both go to one handler, which reads the host's current state itself.
  for (const char* name : {platform::kHostMonitorOnlineNotification, platform::kHostMonitorOfflineNotification}) {
    observations_.push_back(center.addObserver(name, reachability_.get(), nullptr, [weak](const platform::Notification&) {
      if (auto self = weak.lock()) self->_networkStatusChanged();
    }));
  }
  // 3. The battery.
  auto& device = platform::Device::current();
  device.setBatteryMonitoringEnabled(true);
  observations_.push_back(center.addObserver(platform::kBatteryStateDidChangeNotification, nullptr, nullptr,
                                             [weak](const platform::Notification&) {
                                               if (auto self = weak.lock()) self->batteryStateDidChange();
                                             }));
  // 4. Finished uploads.
  observations_.push_back(center.addObserver(QMUploadTaskSuccessNotification, nullptr, nullptr,
                                             [weak](const platform::Notification& n) {
                                               if (auto self = weak.lock()) self->uploadTaskSuccessNotification(n);
                                             }));
  // 5. The switches and the engine's status.
  QMConfig& config = QMConfig::sharedInstance();
  // The old and new values passed in are ignored; each handler re-reads the config.
  autoBackupToken_ = config.autoBackupEnableChanges().observe([weak](bool, bool) {
    if (auto self = weak.lock()) self->_backupEnableChanged();
  });
  withoutChargingToken_ = config.enableBackupWithoutChargingChanges().observe([weak](bool, bool) {
    if (auto self = weak.lock()) self->_enableBackupWithoutChargingChanged();
  });
  engineStatusToken_ = engine_->statusChanges().observe([weak](std::int32_t, std::int32_t) {
    if (auto self = weak.lock()) self->_uploadManagerStatusChanged();
  });
  // 6. Upload begin and deleted tasks.
  qm_observe(kUploadAction, [weak](const platform::Notification& n) {
    if (auto self = weak.lock()) self->uploadActionDidPost(n);
  });
  qm_observe(QMUploadTaskDeletedNotification, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->_notifyBackupStatusChanged(kBackupStatusChanged);
  });
  // Finished uploads that an ended process did not book.
  bookUnbookedUploads();
  // 7. The conditions as they are now.
  batteryPlugged_.set(batteryPluggedWithBatteryState(device.batteryState()));
  autoBackupEnabled_.set(config.autoBackupEnable());
  enableBackupWithoutCharging_.set(config.enableBackupWithoutCharging());
  wifiNetworkAvaliable_.set(reachability_->isOnline());
  // 8. and 9.
  updateUploadMangerRuningPriority();
  // Unlike resumeUpload, this resumes the queue without taking a background task.
  if (CommonUtil::isConnectedViaWiFi()) engine_->resumeQueue();
}

// ---------------------------------------------------------------- the policy

bool QMBackupManager::canStartAutoBackup() const {
  // Example: backup on, Wi-Fi online, battery unplugged and without-charging off gives false;
  // turning without-charging on, or plugging in, makes it true.
  return autoBackupEnabled() && wifiNetworkAvaliable() && (enableBackupWithoutCharging() || batteryPlugged());
}

// The floor is 0 when backup may run and 1 otherwise; backup tasks carry priority 0, other tasks
// keep the default 1.
void QMBackupManager::updateUploadMangerRuningPriority() { engine_->setLowestPriorityAllowed(canStartAutoBackup() ? 0 : 1); }

void QMBackupManager::resumeUpload() {
  // Nothing is resumed off Wi-Fi.
  if (!CommonUtil::isConnectedViaWiFi()) return;
  auto& app = platform::Application::shared();
  if (app.applicationState() == platform::ApplicationState::Background) {
    // In the background only one background task is held at a time; while one is held, the call
    // returns without resuming the queue.
    if (bgTask_.load() != platform::kBackgroundTaskInvalid) return;
    std::weak_ptr<QMBackupManager> weak = weak_from_this();
    // The id is shared on the heap so the expiration handler can end a task whose id is known only
    // after beginBackgroundTask returns.
    auto id = std::make_shared<std::atomic<platform::BackgroundTaskIdentifier>>(platform::kBackgroundTaskInvalid);
    const auto begun = app.beginBackgroundTask("QMBackupManager", [weak, id] {
      platform::Application::shared().endBackgroundTask(id->load());
      // Clearing bgTask_ lets a later background call begin a new task.
      if (auto self = weak.lock()) self->bgTask_.store(platform::kBackgroundTaskInvalid);
    });
    id->store(begun);
    bgTask_.store(begun);
  }
  engine_->resumeQueue();
}

std::int64_t QMBackupManager::getWaitingUploadPictureCount() const {
  return QMUploadTask::numberOfUncompletedBackupTasks();
}

bool QMBackupManager::appNeedsBackground() const {
  // Background work is needed only when there is a job flag or a waiting task, and the conditions
  // allow backup now.
  return (QMConfig::sharedInstance().hasBackupJob() || getWaitingUploadPictureCount() > 0) && canStartAutoBackup();
}

bool QMBackupManager::canBackupInBackground() const { return QMConfig::sharedInstance().backupInBackground(); }

bool QMBackupManager::batteryPluggedWithBatteryState(platform::BatteryState state) {
  // Charging and Full count as plugged; any other state does not.
  return state == platform::BatteryState::Charging || state == platform::BatteryState::Full;
}

// ---------------------------------------------------------------- tasks

namespace {

std::shared_ptr<QMUploadTask> backupTaskOf(const PXLocalPhoto& photo, const std::string& folder,
                                           const std::string* fileName = nullptr) {
  auto task = fileName ? buildUploadTaskWithSource(photo, QMUploadTaskSourceBackup, folder, *fileName)
                       : buildUploadTaskWithSource(photo, QMUploadTaskSourceBackup, folder);
  // Replaces the default priority 1, so backup tasks fall under the priority floor set from
  // canStartAutoBackup.
  task->taskPriority = 0;
  return task;
}

}  // namespace

void QMBackupManager::enqueueLocalPhotos(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) {
  // An empty list neither reads the folder nor calls the engine.
  if (photos.empty()) return;
  TaskList tasks;
  tasks.reserve(photos.size());
  // The folder is read once and shared by every task in the batch.
  const std::string folder = safeGetBackupServerPath();
  for (const auto& photo : photos) tasks.push_back(backupTaskOf(*photo, folder));
  engine_->enqueueUploadTaskList(tasks);
}

std::optional<QMBackupManager::TaskList> QMBackupManager::saveBackupTasks(
    const std::vector<std::shared_ptr<PXLocalPhoto>>& photos, platform::OptionalError* error,
    const std::vector<std::string>* fileNames) {
  TaskList tasks;
  tasks.reserve(photos.size());
  const std::string folder = safeGetBackupServerPath();
  // Names are used only when there is one per photo; for example, 3 photos with 2 names all get
  // built names.
  const bool named = fileNames && fileNames->size() == photos.size();
  for (std::size_t i = 0; i < photos.size(); ++i) {
    tasks.push_back(backupTaskOf(*photos[i], folder, named ? &(*fileNames)[i] : nullptr));
  }
  // On failure the caller gets nullopt and whatever insertAll wrote to error; the built tasks are
  // discarded.
  if (!QMUploadTask::insertAll(tasks, error)) return std::nullopt;
  return tasks;
}

void QMBackupManager::enqueueBackupTasks(const TaskList& tasks) {
  // An empty list skips the engine.
  if (!tasks.empty()) engine_->enqueueStoredUploadTaskList(tasks);
}

void QMBackupManager::removePhotosFromBackup(const std::vector<std::string>& assetURLs) {
  engine_->removeUploadTasksWithAssetUrls(assetURLs);
  // The status notification is posted whatever the engine removed.
  _notifyBackupStatusChanged(kBackupStatusChanged);
}

// ---------------------------------------------------------------- the backup folder

std::optional<std::string> QMBackupManager::backupServerPath() {
  // A cached path answers without touching the database.
  if (auto cached = backupServerPath_.get()) return *cached;
  auto db = QMDBManager::sharedInstance();
  // With no database, or a missing or blank value, nothing is cached, so a later call reads the
  // database again.
  if (!db) return std::nullopt;
  auto stored = db->metaValueForKey(pxPhotoBackupPathKey);
  if (!stored || isBlank(*stored)) return std::nullopt;
  backupServerPath_.set(std::make_shared<const std::string>(*stored));
  return stored;
}

std::string QMBackupManager::safeGetBackupServerPath() { return backupServerPath().value_or(kDefaultPhotoBackupPath); }

void QMBackupManager::setBackupServerPath(const std::shared_ptr<const std::string>& path) {
  if (!path || isBlank(*path)) return;
  // This compares pointers, not text: the same text in a new pointer is written and announced
  // again.
  if (backupServerPath_.get() == path) return;
  // With no database the write is skipped, but the cache and the notification still change.
  if (auto db = QMDBManager::sharedInstance()) db->setMetaValue(platform::Value(*path), pxPhotoBackupPathKey);
  backupServerPath_.set(path);
  platform::NotificationCenter::defaultCenter().post(kPicBackupServerPathChangedNotification);
}

void QMBackupManager::refreshBackupServerPath() {
  // Fetches only when no path is known and a fetcher was given.
  if (backupServerPath() || !fetchBackupPath_) return;
  std::weak_ptr<QMBackupManager> weak = weak_from_this();
  // The fetch runs on the global queue and its result is applied on the main queue. An empty
  // result is dropped, and so is any result that arrives after the manager is gone.
  platform::DispatchQueue::global().async([weak, fetch = fetchBackupPath_] {
    auto path = fetch();
    if (!path || path->empty()) return;
    platform::DispatchQueue::main().async([weak, path] {
      if (auto self = weak.lock()) self->setBackupServerPath(*path);
    });
  });
}

// ---------------------------------------------------------------- observers

void QMBackupManager::uploadTaskSuccessNotification(const platform::Notification& notification) {
  bookUpload(notification.userInfo);
}

void QMBackupManager::bookUnbookedUploads() {
  // A process ended between the engine's storing of a finished task and the
  // delivery of its success left the photo unbooked; the engine deletes such
  // rows only when its queues drain, on this thread, after this.
  for (const auto& task : QMUploadTask::instancesWhere("taskSource = ? AND hasCompleted = ? AND photoId IS NOT NULL",
                                                       {QMUploadTaskSourceBackup, 1})) {
    // Skips rows not in the completed state and photos that already have a stored record, so only
    // unbooked finishes are booked again.
    if (task->taskState != QMUploadTaskStateCompleted || QMPicture::findByPrimaryKey(platform::Value(*task->photoId)))
      continue;
    platform::logInfo(kBackupLog, "booking a finished upload left unbooked: " + task->localPath.value_or(""));
    // bookUpload receives the task's own dictionary in place of a notification's userInfo.
    bookUpload(task->jsonDictionary());
  }
}

void QMBackupManager::bookUpload(const platform::Value& info) {
  const std::string localPath = info[QMUploadTaskLocalPathKey].text();
  const std::string photoId = info[QMUploadTaskPhotoIdKey].text();
  // Only a camera-roll photo becomes a stored-photo record; the user's own
  // files, share and print uploads of other files are not photos of the
  // album.
  if (!isCameraRollPath(localPath) || photoId.empty()) {
    // Such uploads end with only a status notification.
    _notifyBackupStatusChanged(kBackupStatusChanged);
    return;
  }
  auto local = PXLocalPhoto::findOrCreateByPrimaryKey(platform::Value(localPath));
  auto picture = QMPicture::findOrCreateByPrimaryKey(platform::Value(photoId));
  // If either lookup returns null, booking stops after a warning and a status notification.
  if (!local || !picture) {
    platform::logWarning(kBackupLog, "no record to book the upload of " + localPath);
    _notifyBackupStatusChanged(kBackupStatusChanged);
    return;
  }
  // Only a new record is filled in; an existing picture keeps its fields when the same photo id is
  // booked again.
  if (!picture->isSaved()) {
    picture->setTimeAndDateString(local->time);
    picture->fastHash = local->fastHash;
    picture->fileSize = static_cast<std::uint64_t>(info[QMUploadTaskFileSizeKey].intValue());
    picture->lastModifyTime = info[QMUploadTaskLastModifyDateKey].intValue();
    // gcid and tesselId are set only when present and non-null; otherwise they keep the new
    // record's defaults.
    if (const platform::Value* gcid = info.find(QMUploadTaskGCIDKey); gcid && !gcid->isNull()) picture->gcid = gcid->text();
    if (const platform::Value* id = info.find(QMUploadTaskTesselIdKey); id && !id->isNull()) picture->tesselId = id->text();
    picture->pathBase64 = CommonUtil::encBase64Str(info[QMUploadTaskPathKey].text());
    platform::OptionalError error;
    // A failed save is logged, but booking goes on: membership, the notification and
    // currentPicture_ are still updated.
    if (!picture->save(&error)) {
      platform::logWarning(kBackupLog, "the stored photo of " + localPath + " was not saved: " +
                                           (error ? error->localizedDescription() : std::string("no database")));
    }
  }
  PXMomentMembership::updateLocalAsset(localPath, picture);
  platform::NotificationCenter::defaultCenter().post(
      kBackupManagerLocalPhotoUploaded, nullptr,
      platform::Value{{"assetURL", localPath}, {"remotePhoto", platform::Value::object(picture)}});
  _notifyBackupStatusChanged(kBackupStatusChanged);
  // currentPicture_ ends up as the picture booked last.
  currentPicture_.set(picture);
}

void QMBackupManager::_notifyBackupStatusChanged(std::uint32_t status) {
  platform::NotificationCenter::defaultCenter().post(kBackUpStatusNotification, nullptr,
                                                     platform::Value{{"status", static_cast<std::int64_t>(status)}});
}

void QMBackupManager::_qmTaskUploadBeginWithAssetURL(const std::string& assetURL) {
  platform::NotificationCenter::defaultCenter().post(kBackupManagerLocalPhotoUploadBegin, nullptr,
                                                     platform::Value{{"assetURL", assetURL}});
}

void QMBackupManager::uploadActionDidPost(const platform::Notification& notification) {
  auto result = QMNotification::fromUserInfo(notification.userInfo);
  // Notifications that do not parse are ignored.
  if (!result) return;
  const platform::Value& extra = result->extraData;
  const std::int64_t source = extra["source"].intValue();
  // Only backup and album sources at begin status pass; the extra data's tPath is taken as the
  // asset URL.
  if ((source != QMUploadTaskSourceBackup && source != QMUploadTaskSourceAlbum) ||
      extra["status"].intValue() != QMUploadActionStatusBegin) {
    return;
  }
  _qmTaskUploadBeginWithAssetURL(extra["tPath"].text());
}

void QMBackupManager::_backupEnableChanged() {
  // Each switch handler re-reads its value, recomputes the priority floor and tries to resume;
  // resumeUpload itself stops off Wi-Fi.
  autoBackupEnabled_.set(QMConfig::sharedInstance().autoBackupEnable());
  updateUploadMangerRuningPriority();
  resumeUpload();
}

void QMBackupManager::_enableBackupWithoutChargingChanged() {
  enableBackupWithoutCharging_.set(QMConfig::sharedInstance().enableBackupWithoutCharging());
  updateUploadMangerRuningPriority();
  resumeUpload();
}

void QMBackupManager::_networkStatusChanged() {
  const bool online = reachability_->isOnline();
  // Going offline updates the flag and the floor but does not resume.
  wifiNetworkAvaliable_.set(online);
  updateUploadMangerRuningPriority();
  if (online) resumeUpload();
}

void QMBackupManager::_uploadManagerStatusChanged() {
  // After each engine status change, the job flag follows whether any backup task is still
  // uncompleted.
  QMConfig::sharedInstance().setHasBackupJob(getWaitingUploadPictureCount() != 0);
}

void QMBackupManager::batteryStateDidChange() {
  batteryPlugged_.set(batteryPluggedWithBatteryState(platform::Device::current().batteryState()));
  updateUploadMangerRuningPriority();
  // Resuming is tried only on Wi-Fi, which resumeUpload then checks again.
  if (CommonUtil::isConnectedViaWiFi()) resumeUpload();
}
