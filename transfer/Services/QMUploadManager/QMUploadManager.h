// QMUploadManager: the process-wide upload engine. Every upload (automatic
// camera-roll backup, the user's own files and photos, uploads into an album,
// share and print uploads) is a persisted QMUploadTask (QMUploadTask.h) that
// passes through three phases, each run by its own phase queue (JNQueue.h)
// over the task table:
//   0 hash: read the content once, MD5 and content id (gcid);
//   1 storage upload: hand the content to the file-storage client (which
//     skips the transfer when the service holds the content already) and
//     check what was stored against the local digests;
//   2 commit: register the stored file in the user's folder ("addFile") and
//     keep the photo id.
// The three queues run side by side, one task per phase at a time; every
// change the engine makes to a task or group runs on the one-wide mutation
// queue (QMUploadDispatch.h).
//
// Results: a phase's success moves the task on (its next queue saves and
// takes it); a remote or transfer failure counts an attempt (limits 3 for
// storage upload and commit), and the failure that uses up the attempts
// pauses the whole engine and sets the task back to waiting for hashing with
// its attempts cleared; a content mismatch (local error 1003) sends the task
// back to the hash phase at once; empty content (local error 1004, which
// neither the file storage nor the drive takes) ends the task at once as
// failed: state failed and finished, its row kept for the transfer list, the
// failure reported with its reason, the queue going on; any other local
// error (no content, no stream, no digests) drops the task (its row is
// deleted). A completed task completes its similar tasks (same name, content
// and folder) with it.
//
// The priority gate (`setLowestPriorityAllowed`): the queues hand out only
// tasks of that priority and above (backup tasks have 0, the user's 1), from
// their next cycle on. `pauseQueue` stops everything and cancels the running
// storage upload (its task waits again in its phase, no attempt counted);
// `resumeQueue` starts the queues only on Wi-Fi and marks the storage upload
// still running (if any) as running again; a task whose upload has ended is
// left to its job, whatever its queue still holds. `stopPersistTasks` stops the
// transfer list's unfinished tasks, `resumePersistTasks` lets them wait again.
// Groups: a group whose tasks have all finished runs its follow-up and its
// rows are deleted; cancelled groups and finished tasks outside the transfer
// list go when the queues drain with nothing left at or above the gate.
// An engine made while tasks are marked running (an earlier process ended
// mid-upload) sets them back to waiting, so they run again from the phase
// they were in: a phase's result is stored before the task moves on, so no
// phase that finished is lost, and a repeated commit replaces the same
// remote entry.
//
// The database: the engine acts only on what it has stored. A write of a
// task that fails (a full disk, a database that cannot be written: marking
// it running, a step's result, moving it on, its attempts, its removal)
// stops the step there: the task is put back as its row holds it, no attempt
// is counted, the engine pauses with that failure as its reason
// (`pauseReason`, logged) and tries the database again every
// `kStorageRetryInterval` seconds of platform clock time. The first write
// that goes through sets the tasks left marked running (or failed) back to
// waiting, stores the tasks whose enqueueing could not be stored, and
// resumes the engine; a step whose result was not stored runs again.
// `pauseQueue` and `resumeQueue` end the retries (the caller decides), and
// enqueueing does not resume an engine paused this way.
//
// `status` is observable (`statusChanges`): each change is told to the
// observers on the thread that made it.
//
// Notifications, on the main thread unless said otherwise, none with an
// object except the transfer state:
//   "QMUploadTaskBeginNotification"   the task's `jsonDictionary`: a storage upload begins
//   "QMUploadTaskUpdatedNotification" {"progress": 0-100, "speed": bytes/s}
//   "QMUploadTaskSuccessNotification" the task's `jsonDictionary` (also for each similar task)
//   "QMUploadTaskFailedNotification"  the task's `jsonDictionary`: attempts used up, engine paused;
//       or with "error" (why, a text): a task that can never be uploaded ended failed
//   "QMUploadTaskGroupUpdatedNotification" {"groupId", "totalCount", "completedCount"}
//   "QMUploadTaskDeletedNotification" {"assetUrl": the task's local path, "error": why, a text}:
//       dropped after a local error
//   "QMTransferTaskStateNotification" object classObject<QMUploadTask>(),
//       {"QMTransferTaskStateKey": 1 a transfer-list upload begins, 2 the
//       status became paused, idle or finished, 4 a transfer-list task completed}
//   "upload_action" {"notifi_key": QMNotification, error number "0", extra
//       data "status" (3 begin, 0 success, 1 failure, 2 progress), "progress",
//       "tPath", "filePath", "fileName", "groupId", "source"}; the progress
//       one is posted on the storage client's callback thread.
// Progress reports are throttled (more than 1 percent or 0.5 seconds); the
// announced progress never goes back within one storage upload, and starts
// again from 0 with each storage upload.
//
// Threads: every operation from any thread. Jobs run on the phase queues'
// job queues; the handlers of drain, critical failure and attempt limit run
// on the main thread and wait for their work on a background queue. The
// engine's shared values (status, gate, the hold flag, the progress mark,
// the observer block) are guarded; a task's progress fields are guarded by
// the task.
// Ownership: `defaultManager` lives for the process; engines made with
// `create` (tests, tools) are held by their caller, and every completion
// holds them weakly.
// Failure: step errors go to the phase queues as above; removals and
// statements log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "transfer/Services/QMUploadManager/JNQueue.h"
#include "transfer/Services/QMUploadManager/QMUploadQueueDatasource.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"
#include "transfer/Services/QMUploadManager/QMUploadTaskGroup.h"
#include "transfer/Tessel/HttpTesselClient.h"

class QMFile;
class QMFileService;

inline constexpr const char* QMUploadTaskBeginNotification = "QMUploadTaskBeginNotification";
inline constexpr const char* QMUploadTaskUpdatedNotification = "QMUploadTaskUpdatedNotification";
inline constexpr const char* QMUploadTaskUpdatedProgressKey = "progress";
inline constexpr const char* QMUploadTaskUpdatedSpeedKey = "speed";
inline constexpr const char* QMUploadTaskSuccessNotification = "QMUploadTaskSuccessNotification";
inline constexpr const char* QMUploadTaskFailedNotification = "QMUploadTaskFailedNotification";
inline constexpr const char* QMUploadTaskFailedErrorKey = "error";
inline constexpr const char* QMUploadTaskGroupUpdatedNotification = "QMUploadTaskGroupUpdatedNotification";
inline constexpr const char* QMUploadTaskGroupUpdatedGroupIdKey = "groupId";
inline constexpr const char* QMUploadTaskGroupUpdatedTotalTaskCountKey = "totalCount";
inline constexpr const char* QMUploadTaskGroupUpdatedCompletedTaskCountKey = "completedCount";
inline constexpr const char* QMUploadTaskDeletedNotification = "QMUploadTaskDeletedNotification";
inline constexpr const char* QMUploadTaskDeletedAssetUrlKey = "assetUrl";
inline constexpr const char* QMUploadTaskDeletedErrorKey = "error";

// "status" of the engine's "upload_action" results.
inline constexpr std::int64_t QMUploadActionStatusSuccess = 0;
inline constexpr std::int64_t QMUploadActionStatusFailure = 1;
inline constexpr std::int64_t QMUploadActionStatusProgress = 2;
inline constexpr std::int64_t QMUploadActionStatusBegin = 3;

inline constexpr std::int32_t QMUploadManagerStatusNotSet = 0;
inline constexpr std::int32_t QMUploadManagerStatusRunning = 1;
inline constexpr std::int32_t QMUploadManagerStatusPaused = 2;
inline constexpr std::int32_t QMUploadManagerStatusFinished = 3;

class QMUploadManager : public JNQueueDelegate, public std::enable_shared_from_this<QMUploadManager> {
 public:
  using TaskList = std::vector<std::shared_ptr<QMUploadTask>>;
  using ObserveBlock = std::function<void(const TaskList& changed)>;

  // The one engine, made on first use with the shared upload client of the
  // file-storage service and the shared file service.
  static std::shared_ptr<QMUploadManager> defaultManager();
  // An engine of its own over the open database (tests, tools).
  static std::shared_ptr<QMUploadManager> create(HttpTesselClient::Ptr tesselClient,
                                                 std::shared_ptr<QMFileService> fileService);
  ~QMUploadManager() override;
  QMUploadManager(const QMUploadManager&) = delete;
  QMUploadManager& operator=(const QMUploadManager&) = delete;

  // Runs a block on the mutation queue and waits for it.
  static void inQueueSync(const std::function<void()>& block);

  // --- enqueueing ---
  // Resumes the queues when not all run, then saves the task on the hash
  // queue (which takes it unless the engine holds its queues).
  void enqueueUploadTask(const std::shared_ptr<QMUploadTask>& task);
  // The same for a list as one batch: the queues resumed once, the tasks
  // saved in one transaction (see QMUploadQueueDatasource::createJobs: when
  // it fails, each task is one whose save failed), the hash queue woken once.
  void enqueueUploadTaskList(const TaskList& tasks);
  // The same for tasks the caller saved already and has not changed since
  // (the camera-roll scan saves its tasks in its own transaction): they are
  // not saved again.
  void enqueueStoredUploadTaskList(const TaskList& tasks);
  // A group for a non-empty list (source of the first task, count, the
  // follow-up archived), saved, tied to the tasks, then the list enqueued;
  // nothing for an empty list.
  std::shared_ptr<QMUploadTaskGroup> enqueueUploadTaskList(const TaskList& tasks,
                                                           const std::shared_ptr<QMUploadTaskGroupOperation>& operation);

  // --- control ---
  void setLowestPriorityAllowed(std::int32_t priority);
  std::int32_t lowestPriorityAllowed() const { return lowestPriorityAllowed_.load(); }
  void pauseQueue();
  void resumeQueue();
  void stopPersistTasks();
  void resumePersistTasks();
  bool isAllQueueRunning() const;
  bool isAllQueuePaused() const;
  std::int32_t status() const { return status_.load(); }
  // Observation of `status`: every observer is told the old and the new
  // value after each change (a set to the same value tells nobody), on the
  // thread that made the change.
  platform::Observable<std::int32_t>& statusChanges() { return statusChanges_; }
  // Why the engine paused on its own: the failed write of a task (see the
  // file comment); none while it runs or after `pauseQueue`/`resumeQueue`.
  platform::OptionalError pauseReason() const { return pauseReason_.get(); }
  static constexpr double kStorageRetryInterval = 10;
  void setTaskObserveBlock(ObserveBlock block) { observeBlock_.set(std::move(block)); }

  // --- removal ---
  void removeUploadTasksWithGroupId(std::int64_t groupId);
  void removeUploadTasksWithAssetUrls(const std::vector<std::string>& assetURLs);
  void removeUploadTaskGroupsWithTaskSource(std::int32_t source);
  // Cancels the tasks; once no queue is active, deletes the remote file of a
  // listed task whose own commit had answered while it was being removed.
  void removeUploadTasks(const TaskList& tasks);
  // Cancels the uploads into removed remote files and folders.
  void removeUploadTasksWithFileList(const std::vector<std::shared_ptr<QMFile>>& files);
  // Both removals hold the queues and wait (on a background queue) for their
  // running jobs, at most `kRemovalWaitLimit` seconds of platform clock time:
  // longer than a commit can take (its request, a credential refresh and one
  // retry, each ended within a minute). When the limit passes first, the
  // removal goes on and leaves alone a task whose commit still runs (its
  // answer is not known yet), logs it, and releases the queues.
  static constexpr double kRemovalWaitLimit = 300;
  // Waits until no phase queue runs a job, looking every half second of
  // platform clock time; false when `timeoutSeconds` passed first. Not on the
  // main thread in virtual time (see platform::sleepFor).
  bool waitUntilQueuesIdle(double timeoutSeconds) const;
  // Deletes a transfer-list task's row (others are left).
  void deleteUploadTask(const std::shared_ptr<QMUploadTask>& task);

  // --- queries for the transfer list (newest first) ---
  static TaskList tasksOfStoreType(std::int32_t store);
  static TaskList tasksOfStoreType(std::int32_t store, std::int32_t state);
  static TaskList awaitTasksOfStoreType(std::int32_t store);
  static TaskList runningTasksOfStoreType(std::int32_t store);
  static TaskList completedTasksOfStoreType(std::int32_t store);
  static TaskList uncompletedTasksOfStoreType(std::int32_t store);
  static std::int64_t numberOfUncompletedTasksOfStoreType(std::int32_t store);
  static std::int64_t numberOfCompletedTasksOfStoreType(std::int32_t store);

  // --- progress and reports ---
  // The storage client's progress of the running upload (percentage 0-100).
  void sendUploadPercentage(double percentage, std::int64_t partialBytes, std::int64_t totalBytes);
  std::uint64_t currentTesselProgress() const { return currentTesselProgress_.load(); }

  // --- parts ---
  const HttpTesselClient::Ptr& tesselClient() const { return tesselClient_; }
  const std::shared_ptr<JNQueue>& hashQueue() const { return hashQueue_; }
  const std::shared_ptr<JNQueue>& tesselUploadQueue() const { return tesselUploadQueue_; }
  const std::shared_ptr<JNQueue>& commitQueue() const { return commitQueue_; }
  bool shouldWaitAfterJob() const { return shouldWaitAfterJob_.load(); }

  // --- JNQueueDelegate ---
  bool isOnline() override;
  bool shouldWaitAfterJob(JNQueue& queue, const std::shared_ptr<JNJob>& job) override;
  std::int64_t processJob(JNQueue& queue, const std::shared_ptr<JNJob>& job) override;

  // Public for std::make_shared only.
  struct Token {};
  QMUploadManager(Token, HttpTesselClient::Ptr tesselClient, std::shared_ptr<QMFileService> fileService);

 private:
  void init();
  // The task whose storage upload runs now; null between uploads, also
  // while the upload queue's job is still ending after its upload.
  std::shared_ptr<QMUploadTask> runningUpload() const;
  // Stops the three queues and the running storage upload (status paused).
  void stopQueues();
  // Saves the task; when that fails, `didFailToSave` and false.
  bool saveOrPause(const std::shared_ptr<QMUploadTask>& task);
  // A write of `task` (may be null) failed: the task back to its row (an
  // unsaved one kept for the retry), the engine paused with `error`.
  void didFailToSave(const std::shared_ptr<QMUploadTask>& task, const platform::Error& error);
  void scheduleStorageRetry();
  void retryStorage(std::uint64_t generation);
  void endStorageRetry();
  void setStatus(std::int32_t status);
  void updateStatusFromQueues();
  void completeTask(const std::shared_ptr<QMUploadTask>& task);
  void processGroupIfCompletedWithTask(const std::shared_ptr<QMUploadTask>& task);
  void processGroupIfCompleted(std::int64_t groupId);
  void didReachAttemptLimit(const std::shared_ptr<QMUploadTask>& task);
  void didRemoveCriticalFailedJob(const std::shared_ptr<QMUploadTask>& task);
  void didDrain();
  void holdQueues(bool hold);
  // Waits for the queues after a removal held them; answers `committing`, or
  // null when the limit passed while its commit still runs.
  std::shared_ptr<QMUploadTask> commitAfterRemovalWait(std::shared_ptr<QMUploadTask> committing) const;
  // Keeps the app running in the background while uploads go on; ended when
  // it comes back, when the system's time runs out, or with the engine.
  void beginBackgroundTask();
  void endBackgroundTask();

  // Reports (QMUploadManagerNotifications.cpp).
  void uploadBeginWithJob(const std::shared_ptr<QMUploadTask>& task);
  void setUploadSucessWithJob(const std::shared_ptr<QMUploadTask>& task);
  // `reason`: why a task ended failed for good (under "error"); none for a
  // task whose attempts were used up.
  void setUploadFailWithJob(const std::shared_ptr<QMUploadTask>& task, const platform::OptionalError& reason);
  void notifyGroupProgressUpdatedWithTask(const std::shared_ptr<QMUploadTask>& task);
  void notifyProgressUpdated(std::uint64_t progress, std::int64_t speed);
  void postTransferStateNotification(std::int64_t state);
  void postLegacyNotificationWithStatus(std::int64_t status, const std::shared_ptr<QMUploadTask>& task,
                                        std::int64_t progress);
  void taskDidChange(const platform::Notification& notification);

  const HttpTesselClient::Ptr tesselClient_;
  const std::shared_ptr<QMFileService> fileService_;
  std::shared_ptr<QMUploadQueueDatasource> hashQueueDatasource_;
  std::shared_ptr<QMUploadQueueDatasource> tesselUploadQueueDatasource_;
  std::shared_ptr<QMUploadQueueDatasource> commitQueueDatasource_;
  std::shared_ptr<JNQueue> hashQueue_;
  std::shared_ptr<JNQueue> tesselUploadQueue_;
  std::shared_ptr<JNQueue> commitQueue_;
  std::atomic<std::int32_t> status_{QMUploadManagerStatusNotSet};
  platform::Observable<std::int32_t> statusChanges_{QMUploadManagerStatusNotSet};
  std::atomic<std::int32_t> lowestPriorityAllowed_{0};
  std::atomic<bool> shouldWaitAfterJob_{false};
  std::atomic<std::uint64_t> currentTesselProgress_{0};
  platform::Guarded<ObserveBlock> observeBlock_;
  platform::Guarded<std::shared_ptr<QMUploadTask>> uploading_;  // see runningUpload()
  platform::Guarded<platform::OptionalError> pauseReason_;
  std::atomic<std::uint64_t> storageRetryGeneration_{0};
  std::atomic<std::int64_t> unstoredTaskId_{0};  // the task whose write failed last
  platform::Guarded<TaskList> unsavedTasks_;       // enqueued while writes failed
  platform::Guarded<std::map<std::int64_t, platform::Error>> dropReasons_;  // by task id, until announced
  platform::Guarded<platform::BackgroundTaskIdentifier> bgTask_{platform::kBackgroundTaskInvalid};
  std::vector<platform::Observation> observations_;
  std::vector<platform::Observable<bool>::Token> activeTokens_;
};
