// QMDownloadManager: the download queue. It keeps one QMDownloadTask per
// requested file, hands each transfer to the file-storage client's download
// instance (HttpTesselClient::downloadFileWithId, by `tesselId`, or by `gcid`
// with the source "plimbo"), stores the progress and speed it reports, and
// announces task changes and the overall transfer state.
//
// States (QMDownloadTaskState): a task waits (1) when created, enqueued or
// found running at start (no transfer survives a restart); runs (2) from its
// first stored progress step; is paused (3) by `pauseTask`, `pauseQueue`
// (also when the application terminates) or a transport failure
// (NSURLErrorDomain), which `resumeQueue` retries; stopped (4) and cancelled
// (5) by the caller; completed (6) by the transfer's success; failed (7) by
// any other failure (a server's answer, a local file error such as a failed
// move into place) or when it has no id or no local path. A completed,
// cancelled or failed task leaves its state only by an explicit enqueue.
//
// A connection that ends early (NSURLErrorNetworkConnectionLost: the server
// closed it before the whole body came, or the connection was lost) is no
// pause at first: the task waits (1) for `QMDownloadRetryDelay` seconds and
// is enqueued again (unless it was paused, stopped, deleted or enqueued
// meanwhile), and the client goes on from the bytes held with a range
// request. A caller's enqueue gives a task `QMDownloadAttemptLimit`
// transfers; when the last of them ends early too, the task is paused (3,
// with that error, nothing announced) like any transport failure, and
// `resumeQueue` or an enqueue goes on from its bytes.
//
// Progress is stored at most once per percentage point or half second per
// task (one row update and one broadcast each). A transfer completes only
// with the file at the size its metadata gives (the client checks it); the
// task then keeps that size in `totalBytes`. A task whose file is already
// held by a completed task of the same id, at the size that task completed
// with, completes at once, without a transfer (the files are shared by id);
// a file of any other size in its place is removed and fetched again.
// Deleting a task removes its local file only when no other task uses that
// file.
//
// Announcements (all on the main thread):
// - QMDownloadTasksChangedNotification {QMDownloadTasksChangedKey: the
//   changed tasks, QMDownloadTasksChangedFieldKey: the changed field names},
//   queued on the main queue for every update of download tasks (also of
//   tasks that are not stored, with no changed fields), and the observer
//   block at once;
// - QMTransferTaskStateNotification, object classObject<QMDownloadTask>(),
//   {QMTransferTaskStateKey: 1 a download was enqueued, or a task's state
//   changed while some task runs; 2 the queue was paused or stopped, or a
//   task's state changed while none runs; 3 a download failed; 4 a download
//   completed}.
//
// The memory cache holds tasks by their transfer id (`transferId`). Setting
// the download folder (QMDownloadTask::setDownloadDirectoryPath, done at
// every sign-in after the user's database opened) starts the manager over
// for that user: the cache is emptied and the tasks the user's database
// holds as running become waiting.
//
// Threads: the operations that change tasks and the queries' callers run on
// the main thread (checked); the client's progress, success and failure
// arrive there too. Queries read the database and may be called from any
// thread.
// Ownership: `defaultManager` lives for the whole process; the client's
// blocks hold the manager weakly, so answers for a manager that is gone are
// dropped.
// Failure: a transfer's error is kept on the task (`error`) and decides its
// state; removing a local file ignores errors; database failures are logged
// by the record layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/ui/memory_cache.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Tessel/HttpTesselClient.h"

class QMFile;

inline constexpr const char* QMDownloadTasksChangedNotification = "QMDownloadTasksChangedNotification";
inline constexpr const char* QMDownloadTasksChangedKey = "QMDownloadTasksChangedKey";
inline constexpr const char* QMDownloadTasksChangedFieldKey = "QMDownloadTasksChangedFieldKey";
// Shared with the upload engine, each posting with its own task class.
inline constexpr const char* QMTransferTaskStateNotification = "QMTransferTaskStateNotification";
inline constexpr const char* QMTransferTaskStateKey = "QMTransferTaskStateKey";

enum QMTransferTaskState : std::int64_t {
  QMTransferTaskStateRunning = 1,
  QMTransferTaskStateIdle = 2,
  QMTransferTaskStateFailed = 3,
  QMTransferTaskStateFinished = 4,
};

// Transfers a caller's enqueue gives a task whose connections end early,
// and the seconds it waits before it goes on.
inline constexpr std::uint64_t QMDownloadAttemptLimit = 3;
inline constexpr double QMDownloadRetryDelay = 1.0;

// The source a download by content id names.
inline constexpr const char* QMDownloadGcidSource = "plimbo";

using QMDownloadTaskPtr = std::shared_ptr<QMDownloadTask>;

class QMDownloadManager : public std::enable_shared_from_this<QMDownloadManager> {
 public:
  using TaskObserveBlock = std::function<void(const std::vector<QMDownloadTaskPtr>& tasks)>;

  // The manager of the application's download client, made on first use.
  static std::shared_ptr<QMDownloadManager> defaultManager();
  // A manager of its own over `client` (tests, tools); it starts like the
  // default one.
  static std::shared_ptr<QMDownloadManager> create(HttpTesselClient::Ptr client);
  ~QMDownloadManager();

  const HttpTesselClient::Ptr& tesselClient() const { return tesselClient_; }

  // --- starting ---
  // Finds the task of (tesselId, gcid, remoteURL) or makes one (state 1,
  // the options, persisting with bit 1), and enqueues it when it waits or is
  // paused; a task found in another state is answered untouched. Nothing
  // when neither id is given (nothing and "" alike).
  QMDownloadTaskPtr downloadWithTesselId(const std::optional<std::string>& tesselId,
                                         const std::optional<std::string>& gcid,
                                         const std::optional<std::string>& remoteURL, const std::string& fileName,
                                         std::uint64_t options);
  // The same for a listed entry (its path as remote path), options 2.
  QMDownloadTaskPtr downloadWithQMFile(const QMFile& file);
  // Starts the transfer unless the task runs, then: state 1, one more
  // attempt, saved, cached, transfer state 1. The task has its full
  // `QMDownloadAttemptLimit` transfers again.
  void enqueueTask(const QMDownloadTaskPtr& task);
  void enqueueTaskList(const std::vector<QMDownloadTaskPtr>& tasks);
  void resumeTask(const QMDownloadTaskPtr& task) { enqueueTask(task); }

  // --- pausing, stopping, cancelling, deleting ---
  // Cancel the transfer by `tesselId`; state 3, 4 or 5; save.
  void pauseTask(const QMDownloadTaskPtr& task);
  void stopTask(const QMDownloadTaskPtr& task);
  void cancelTask(const QMDownloadTaskPtr& task);
  // The same for the task `cacheTaskWithTesselId` finds (after the cancel).
  void pauseTaskWithTesselId(const std::string& transferId);
  void stopTaskWithTesselId(const std::string& transferId);
  void cancelTaskWithTesselId(const std::string& transferId);
  // Cancels the transfer, removes the local file unless another task uses
  // it, drops the task from the cache and deletes it.
  void deleteTask(const QMDownloadTaskPtr& task);
  void deleteTaskWithTesselId(const std::string& transferId);

  // --- the whole queue ---
  // Every running task: cancelled, state 3 (or 4), saved; then transfer state 2.
  void pauseQueue();
  void stopQueue();
  // Enqueues every waiting and paused task; `startQueue` also the stopped ones.
  void resumeQueue();
  void startQueue();

  // --- lookups and queries (newest first) ---
  // The task of a transfer id from the cache, else from the database (then
  // cached); nothing for "".
  QMDownloadTaskPtr cacheTaskWithTesselId(const std::string& transferId);
  static std::vector<QMDownloadTaskPtr> allTasks();
  static std::vector<QMDownloadTaskPtr> tasksOfState(std::uint64_t state);
  static std::vector<QMDownloadTaskPtr> awaitTasks();
  static std::vector<QMDownloadTaskPtr> runningTasks();
  static std::vector<QMDownloadTaskPtr> stopTasks();
  static std::vector<QMDownloadTaskPtr> completedTasks();
  static std::vector<QMDownloadTaskPtr> uncompletedTasks();
  static std::uint64_t numberOfUncompletedTasks();
  static std::uint64_t numberOfCompletedTasks();
  // Tasks whose remote path begins with `path` (LIKE, as the file browser asks).
  static std::vector<QMDownloadTaskPtr> tasksFromServerDirectoryPath(const std::string& path);
  // The relative local path of a task's file (QMFileIdPath of its transfer id).
  static std::optional<std::string> filePathForTask(const QMDownloadTask& task);
  // A hook kept for manual checks of the queue: it does nothing (no task
  // made, changed or announced, nothing sent).
  void testDownloadTasks() {}

  // --- announcements ---
  void setTaskObserveBlock(TaskObserveBlock block) { observerBlock_ = std::move(block); }
  // At once on the main thread, else queued on the main queue.
  static void postTransferStateNotification(std::int64_t state);
  void broadcastTasksChanges(const std::vector<QMDownloadTaskPtr>& tasks,
                             const std::optional<std::vector<std::string>>& changedFields);

  // The client's progress report (transfer id, bytes received, bytes in all,
  // percentage 0 to 100), on the main thread.
  void didReceiveProgress(const std::string& transferId, std::int64_t received, std::int64_t total,
                          double percentage);

  QMDownloadManager(const QMDownloadManager&) = delete;
  QMDownloadManager& operator=(const QMDownloadManager&) = delete;

  struct Token {};
  QMDownloadManager(Token, HttpTesselClient::Ptr client);

 private:
  void start();
  // Running tasks of the open database back to waiting; an empty cache.
  void startOver();
  // `enqueueTask` without giving the task its transfers again.
  void startTask(const QMDownloadTaskPtr& task);
  // Goes on with a task whose connection ended early, unless it was
  // enqueued (its attempts differ), paused, stopped or deleted since.
  void goOn(const QMDownloadTaskPtr& task, std::uint64_t attempts);
  void setTaskState(const QMDownloadTaskPtr& task, std::uint64_t state);
  void haltQueue(std::uint64_t state);
  void didDownload(const QMDownloadTaskPtr& task, const std::optional<std::string>& path);
  void didFail(const QMDownloadTaskPtr& task, const platform::Error& error);
  void failAtOnce(const QMDownloadTaskPtr& task, platform::Error error);
  void didUpdateRecords(const platform::Notification& n);
  // Another task than `task` uses its local file.
  bool fileIsShared(const QMDownloadTask& task);

  HttpTesselClient::Ptr tesselClient_;
  platform::MemoryCache<std::string, QMDownloadTaskPtr> downloadTasksCache_;
  TaskObserveBlock observerBlock_;
  platform::Observation updateObservation_;
  platform::Observation terminateObservation_;
  platform::Observation folderObservation_;
};
