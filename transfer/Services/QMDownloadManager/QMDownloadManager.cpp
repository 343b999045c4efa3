/*
 * Keeps download tasks as stored records and drives their transfers through the tessel client: a
 * start call finds or makes the task, reuses a file already completed at the same path, or asks
 * the client to fetch it. The client's completion, failure and progress callbacks come back bound
 * weakly to the manager and set the task's state, size, percentage and speed, saving the record
 * each time. A cache keyed by transfer id lets progress reports and the by-id calls find the task
 * object a transfer belongs to. Lost connections are retried after a delay, with `attempts`
 * telling a stale retry from a later start. Record-update notifications are turned into
 * task-change notifications and a transfer-state announcement.
 */
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/file_system.h"
#include "platform/ui/application.h"
#include "transfer/Services/QMFileService/QMFile.h"

namespace {

constexpr platform::LogCategory kLog{"download"};
// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;
// The leading space lets it be appended to a condition; `taskId` orders tasks whose `createdTime`
// is equal.
constexpr const char* kNewestFirst = " ORDER BY createdTime DESC, taskId DESC";

std::string newestFirst(const char* condition) { return std::string(condition) + kNewestFirst; }

// An engaged but empty text counts as absent, the same as no value.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// ---------------------------------------------------------------- making

std::shared_ptr<QMDownloadManager> QMDownloadManager::defaultManager() {
  // Made once, on the first call, and kept for the life of the process, so `start` runs once for
  // the shared manager.
  static const std::shared_ptr<QMDownloadManager> manager = create(HttpTesselClient::sharedDownloadClient());
  return manager;
}

std::shared_ptr<QMDownloadManager> QMDownloadManager::create(HttpTesselClient::Ptr client) {
  // `start` runs only after `make_shared` returns, so the weak reference it takes points at a
  // manager already held by a shared pointer.
  auto manager = std::make_shared<QMDownloadManager>(Token{}, std::move(client));
  manager->start();
  return manager;
}

QMDownloadManager::QMDownloadManager(Token, HttpTesselClient::Ptr client) : tesselClient_(std::move(client)) {}

QMDownloadManager::~QMDownloadManager() = default;

void QMDownloadManager::start() {
  auto weak = platform::weakFrom(this);
  // A report without an id is dropped; the others reach `didReceiveProgress` only while the
  // manager still exists, and always on the main thread.
  tesselClient_->setDownloadProcessiveBlock(
      [weak](const std::optional<std::string>& id, std::int64_t received, std::int64_t total, double percentage) {
        if (!id) return;
        auto report = platform::bindWeak(weak, &QMDownloadManager::didReceiveProgress, *id, received, total,
                                         percentage);
        if (platform::isMainThread()) {
          report();
        } else {
          platform::DispatchQueue::main().async(std::move(report));
        }
      });
  auto& center = platform::NotificationCenter::defaultCenter();
  // Each observer is bound weakly, so a notification after the manager is gone does nothing.
  updateObservation_ = center.addObserver(platform::kRecordsDidUpdateNotification, nullptr, nullptr,
                                          platform::bindWeak(weak, &QMDownloadManager::didUpdateRecords));
  terminateObservation_ =
      center.addObserver(platform::kApplicationWillTerminateNotification, nullptr, nullptr,
                         platform::bindWeak(weak, [](QMDownloadManager& m, const platform::Notification&) {
                           m.pauseQueue();
                         }));
  folderObservation_ = center.addObserver(QMDownloadDirectoryDidChangeNotification, nullptr, nullptr,
                                          platform::bindWeak(weak, [](QMDownloadManager& m, const platform::Notification&) {
                                            m.startOver();
                                          }));
  startOver();
}

void QMDownloadManager::startOver() {
  // Emptied first, so tasks are loaded afresh from the store; records still marked running have no
  // transfer behind them and go back to waiting.
  downloadTasksCache_.removeAllObjects();
  // No transfer survives a restart or a change of user.
  for (const auto& task : runningTasks()) {
    task->state = QMDownloadTaskStateWaiting;
    task->save();
  }
}

// ---------------------------------------------------------------- starting

QMDownloadTaskPtr QMDownloadManager::downloadWithTesselId(const std::optional<std::string>& tesselId,
                                                          const std::optional<std::string>& gcid,
                                                          const std::optional<std::string>& remoteURL,
                                                          const std::string& fileName, std::uint64_t options) {
  platform::assertOnMain();
  // With neither id present nothing is stored and no task is returned.
  if (!present(tesselId) && !present(gcid)) return nullptr;
  // An existing record for these ids is reused as it is: the `fileName` and `options` given here
  // then apply only to a newly made task.
  QMDownloadTaskPtr task = QMDownloadTask::taskWithTesselId(tesselId, gcid, remoteURL);
  if (!task) {
    task = QMDownloadTask::create();
    task->tesselId = tesselId.value_or("");
    task->gcid = gcid.value_or("");
    task->fileName = fileName;
    task->remoteURL = remoteURL.value_or("");
    // The path comes from the transfer id alone, so tasks with the same id share one file.
    task->filePath = filePathForTask(*task);
    task->options = options;
    task->didInit();
  }
  // Only a task whose `isAwait` holds is started; any other is returned unchanged.
  if (task->isAwait()) enqueueTask(task);
  return task;
}

QMDownloadTaskPtr QMDownloadManager::downloadWithQMFile(const QMFile& file) {
  // The file's path is passed as the remote URL, and the task is made with the persist option.
  return downloadWithTesselId(file.tesselId, file.gcid, file.path(), file.fileName, QMDownloadTaskOptionPersist);
}

void QMDownloadManager::enqueueTask(const QMDownloadTaskPtr& task) {
  // A fresh enqueue gives the task its full retry budget; `startTask` from `goOn` keeps the count.
  if (task) task->retries = 0;
  startTask(task);
}

void QMDownloadManager::startTask(const QMDownloadTaskPtr& task) {
  platform::assertOnMain();
  if (!task) return;
  // A task with neither id cannot be fetched: it fails without an error or notification.
  if (task->tesselId.empty() && task->gcid.empty()) {
    task->state = QMDownloadTaskStateFailed;
    task->save();
    return;
  }
  const std::string transferId = task->transferId();
  // Both read before the state is overwritten below.
  const bool running = task->state == QMDownloadTaskStateRunning;
  const bool wasCompleted = task->state == QMDownloadTaskStateCompleted;
  // The task is waiting before the transfer starts: a transfer refused at
  // once answers on this thread, and its state must not be overwritten.
  task->state = QMDownloadTaskStateWaiting;
  // Counts every start; `goOn` compares it to learn whether the task was started again meanwhile.
  task->attempts += 1;
  task->save();
  // Keyed by transfer id so the client's progress reports find this very object.
  downloadTasksCache_.setObject(task, transferId);
  postTransferStateNotification(QMTransferTaskStateRunning);
  // The client still carries this transfer; the next progress report sets the task running again.
  if (running) return;

  const std::optional<std::string> destination = task->localURL();
  if (!destination) {
    return failAtOnce(task, platform::Error(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                            std::string("no local path for the download")));
  }
  // Files are shared by id: one that a completed task already holds, at the
  // size that task completed with, is not fetched again. Any other file in
  // its place (cut off, or left by an older run) is fetched afresh.
  auto& fs = platform::fileSystem();
  // Example: a completed task holding the file with `totalBytes` 5000 and a file of 5000 bytes
  // means the file is reused; a file of 3000 bytes is logged, removed and fetched again.
  if (auto held = fs.info(*destination)) {
    // A task that was completed itself is its own holder; otherwise the holder is another
    // completed task at the same path.
    auto holder = wasCompleted ? task
                               : QMDownloadTask::firstInstanceWhere("filePath = ? AND taskId != ? AND state = ?",
                                                                    {*task->filePath, task->taskId,
                                                                     std::uint64_t{QMDownloadTaskStateCompleted}});
    if (holder && !held->isDirectory && held->size == holder->totalBytes) {
      task->totalBytes = holder->totalBytes;
      return didDownload(task, destination);
    }
    platform::logWarning(kLog, "the file of task " + std::to_string(task->taskId) + " holds " +
                                   std::to_string(held->size) + " bytes" +
                                   (holder ? ", not " + std::to_string(holder->totalBytes) : std::string()) +
                                   "; it is fetched again");
    platform::OptionalError removal;
    // A file that cannot be removed fails the task with the removal's error.
    if (!fs.remove(*destination, &removal)) return failAtOnce(task, *removal);
  }
  std::optional<std::string> source;
  // A task with only a gcid is fetched from the gcid source; with a tessel id the source stays
  // empty.
  if (task->tesselId.empty()) source = QMDownloadGcidSource;
  auto weak = platform::weakFrom(this);
  // Both callbacks hold the task itself but the manager only weakly.
  tesselClient_->downloadFileWithId(transferId, *destination, source,
                                    platform::bindWeak(weak, &QMDownloadManager::didDownload, task),
                                    platform::bindWeak(weak, &QMDownloadManager::didFail, task));
}

void QMDownloadManager::enqueueTaskList(const std::vector<QMDownloadTaskPtr>& tasks) {
  for (const auto& task : tasks) enqueueTask(task);
}

void QMDownloadManager::didDownload(const QMDownloadTaskPtr& task, const std::optional<std::string>&) {
  // A task deleted while its transfer ran keeps no result.
  if (task->isDeleted()) return;
  // The size the file completed with: a later reuse of the file checks it.
  if (auto path = task->localURL()) {
    // The size on disk replaces the reported total, as that is what a later reuse in `startTask`
    // compares.
    if (auto held = platform::fileSystem().info(*path)) task->totalBytes = held->size;
  }
  task->state = QMDownloadTaskStateCompleted;
  task->percentage = 100;
  task->error.reset();
  task->save();
  postTransferStateNotification(QMTransferTaskStateFinished);
}

void QMDownloadManager::didFail(const QMDownloadTaskPtr& task, const platform::Error& error) {
  if (task->isDeleted()) return;
  platform::logInfo(kLog, "download of task " + std::to_string(task->taskId) + " failed: " + error.localizedDescription());
  // Only a lost connection counts as a transfer that ended early.
  const bool endedEarly =
      error.domain == platform::kURLErrorDomain && error.code == platform::kURLErrorNetworkConnectionLost;
  const bool underWay = task->state == QMDownloadTaskStateWaiting || task->state == QMDownloadTaskStateRunning;
  // Example with a limit of 3: retries 0 and 1 pass (0+1<3, 1+1<3), so the transfer runs three
  // times; at retries 2, 2+1<3 fails and the task is paused below.
  if (endedEarly && underWay && task->retries + 1 < QMDownloadAttemptLimit) {
    // The server is there and closed the connection: go on from the bytes
    // held (the client asks for the rest with a range). Nothing else would
    // start the task again, as nothing changed that a resume waits for. It
    // waits a moment first, as chunk transfers do: a service that closed the
    // connection as it restarted takes new ones again.
    ++task->retries;
    platform::logInfo(kLog, "task " + std::to_string(task->taskId) + " goes on from its bytes in " +
                                std::to_string(static_cast<int>(QMDownloadRetryDelay)) + " s (transfer " +
                                std::to_string(task->retries + 1) + " of " + std::to_string(QMDownloadAttemptLimit) +
                                ")");
    task->error = error;
    task->state = QMDownloadTaskStateWaiting;
    task->save();
    // The snapshot of `attempts` lets `goOn` skip the retry if the task was started again before
    // it fires.
    platform::DispatchQueue::main().after(
        QMDownloadRetryDelay, platform::bindWeak(platform::weakFrom(this), &QMDownloadManager::goOn, task,
                                                 task->attempts));
    return;
  }
  // Any other URL error leaves the task paused with its error, and no state notification is
  // posted.
  if (error.domain == platform::kURLErrorDomain) {
    // The network failed, every transfer of this enqueue ended early (a
    // connection that is lost ends so too), or the task was halted
    // meanwhile: it waits for the next resume or enqueue, which goes on from
    // the bytes held.
    if (endedEarly && underWay) {
      platform::logInfo(kLog, "task " + std::to_string(task->taskId) + " is paused: its " +
                                  std::to_string(QMDownloadAttemptLimit) + " transfers ended early");
    }
    task->state = QMDownloadTaskStatePaused;
    task->error = error;
    task->save();
    return;
  }
  // Errors outside the URL domain fail the task for good.
  failAtOnce(task, error);
}

void QMDownloadManager::goOn(const QMDownloadTaskPtr& task, std::uint64_t attempts) {
  // Only when nothing happened to the task meanwhile: no pause, stop or
  // deletion, and no enqueue (which started a transfer of its own).
  if (task->isDeleted() || task->state != QMDownloadTaskStateWaiting || task->attempts != attempts) return;
  startTask(task);
}

// Unlike a pause, a failure is announced.
void QMDownloadManager::failAtOnce(const QMDownloadTaskPtr& task, platform::Error error) {
  task->state = QMDownloadTaskStateFailed;
  task->error = std::move(error);
  task->save();
  postTransferStateNotification(QMTransferTaskStateFailed);
}

// ---------------------------------------------------------------- pausing, stopping, deleting

void QMDownloadManager::setTaskState(const QMDownloadTaskPtr& task, std::uint64_t state) {
  platform::assertOnMain();
  if (!task) return;
  // The transfer is cancelled before the new state is saved; no state notification is posted here.
  tesselClient_->cancelDownloadWithTesselId(task->transferId());
  task->state = state;
  task->save();
}

void QMDownloadManager::pauseTask(const QMDownloadTaskPtr& task) { setTaskState(task, QMDownloadTaskStatePaused); }
void QMDownloadManager::stopTask(const QMDownloadTaskPtr& task) { setTaskState(task, QMDownloadTaskStateStopped); }
void QMDownloadManager::cancelTask(const QMDownloadTaskPtr& task) { setTaskState(task, QMDownloadTaskStateCancelled); }

void QMDownloadManager::pauseTaskWithTesselId(const std::string& transferId) {
  // The client is asked to cancel even when no task is found for the id; `pauseTask` then does
  // nothing.
  tesselClient_->cancelDownloadWithTesselId(transferId);
  pauseTask(cacheTaskWithTesselId(transferId));
}

void QMDownloadManager::stopTaskWithTesselId(const std::string& transferId) {
  tesselClient_->cancelDownloadWithTesselId(transferId);
  stopTask(cacheTaskWithTesselId(transferId));
}

void QMDownloadManager::cancelTaskWithTesselId(const std::string& transferId) {
  tesselClient_->cancelDownloadWithTesselId(transferId);
  cancelTask(cacheTaskWithTesselId(transferId));
}

bool QMDownloadManager::fileIsShared(const QMDownloadTask& task) {
  // A task without a path shares no file.
  if (!task.filePath) return false;
  // Another stored task with the same path means the file is in use elsewhere.
  if (QMDownloadTask::countWhere("filePath = ? AND taskId != ?", {*task.filePath, task.taskId}) > 0) return true;
  // A task that is not stored lives in the cache only.
  auto cached = downloadTasksCache_.objectForKey(task.transferId());
  // Only a different, undeleted cached object with the same path counts.
  return cached && cached->get() != &task && !(*cached)->isDeleted() && (*cached)->filePath == task.filePath;
}

void QMDownloadManager::deleteTask(const QMDownloadTaskPtr& task) {
  platform::assertOnMain();
  if (!task) return;
  tesselClient_->cancelDownloadWithTesselId(task->transferId());
  // The file is removed only when it exists and no other task uses it.
  if (auto path = task->localURL(); path && platform::fileSystem().exists(*path) && !fileIsShared(*task)) {
    platform::fileSystem().remove(*path);
  }
  auto cached = downloadTasksCache_.objectForKey(task->transferId());
  // Only this very object is dropped from the cache, so a different task cached under the same id
  // stays.
  if (cached && *cached == task) downloadTasksCache_.removeObjectForKey(task->transferId());
  task->deleteRecord();
}

void QMDownloadManager::deleteTaskWithTesselId(const std::string& transferId) {
  platform::assertOnMain();
  tesselClient_->cancelDownloadWithTesselId(transferId);
  // With no task for the id, only the transfer is cancelled.
  if (auto task = cacheTaskWithTesselId(transferId)) deleteTask(task);
}

// ---------------------------------------------------------------- the whole queue

void QMDownloadManager::haltQueue(std::uint64_t state) {
  platform::assertOnMain();
  // Waiting tasks count too: their transfers wait in the client's queue and
  // would start after the pause.
  for (const auto& task : QMDownloadTask::instancesWhere(
           "state IN (?,?)", {std::uint64_t{QMDownloadTaskStateWaiting}, std::uint64_t{QMDownloadTaskStateRunning}})) {
    setTaskState(task, state);
  }
  // Posted once for the whole queue, even when no task was halted.
  postTransferStateNotification(QMTransferTaskStateIdle);
}

void QMDownloadManager::pauseQueue() { haltQueue(QMDownloadTaskStatePaused); }
void QMDownloadManager::stopQueue() { haltQueue(QMDownloadTaskStateStopped); }

// Waiting and paused tasks are enqueued; `startQueue` adds stopped ones, while cancelled and
// failed tasks stay as they are.
void QMDownloadManager::resumeQueue() { enqueueTaskList(awaitTasks()); }

void QMDownloadManager::startQueue() {
  resumeQueue();
  enqueueTaskList(stopTasks());
}

// ---------------------------------------------------------------- lookups and queries

QMDownloadTaskPtr QMDownloadManager::cacheTaskWithTesselId(const std::string& transferId) {
  // The empty text names no transfer (it is the stored "none" of either id).
  if (transferId.empty()) return nullptr;
  // A deleted cached object is passed over, and the record is loaded again and replaces it in the
  // cache.
  if (auto cached = downloadTasksCache_.objectForKey(transferId); cached && !(*cached)->isDeleted()) return *cached;
  auto task = QMDownloadTask::taskWithTesselId(transferId);
  if (task) downloadTasksCache_.setObject(task, transferId);
  return task;
}

std::vector<QMDownloadTaskPtr> QMDownloadManager::allTasks() {
  // The leading space is cut off, so the text is the ordering clause alone.
  return QMDownloadTask::instancesWhere(std::string(kNewestFirst).substr(1));
}

std::vector<QMDownloadTaskPtr> QMDownloadManager::tasksOfState(std::uint64_t state) {
  return QMDownloadTask::instancesWhere(newestFirst("state = ?"), {state});
}

std::vector<QMDownloadTaskPtr> QMDownloadManager::awaitTasks() {
  return QMDownloadTask::instancesWhere(
      newestFirst("state IN (?,?)"),
      {std::uint64_t{QMDownloadTaskStateWaiting}, std::uint64_t{QMDownloadTaskStatePaused}});
}

std::vector<QMDownloadTaskPtr> QMDownloadManager::runningTasks() { return tasksOfState(QMDownloadTaskStateRunning); }
std::vector<QMDownloadTaskPtr> QMDownloadManager::stopTasks() { return tasksOfState(QMDownloadTaskStateStopped); }
std::vector<QMDownloadTaskPtr> QMDownloadManager::completedTasks() { return tasksOfState(QMDownloadTaskStateCompleted); }

std::vector<QMDownloadTaskPtr> QMDownloadManager::uncompletedTasks() {
  return QMDownloadTask::instancesWhere(newestFirst("state != ?"), {std::uint64_t{QMDownloadTaskStateCompleted}});
}

std::uint64_t QMDownloadManager::numberOfUncompletedTasks() {
  return static_cast<std::uint64_t>(QMDownloadTask::countWhere("state != ?", {std::uint64_t{QMDownloadTaskStateCompleted}}));
}

std::uint64_t QMDownloadManager::numberOfCompletedTasks() {
  return static_cast<std::uint64_t>(QMDownloadTask::countWhere("state == ?", {std::uint64_t{QMDownloadTaskStateCompleted}}));
}

std::vector<QMDownloadTaskPtr> QMDownloadManager::tasksFromServerDirectoryPath(const std::string& path) {
  // Matches every task whose remote URL starts with `path`.
  return QMDownloadTask::instancesWhere(newestFirst("remoteURL LIKE ?"), {path + "%"});
}

std::optional<std::string> QMDownloadManager::filePathForTask(const QMDownloadTask& task) {
  return QMFileIdPath(task.transferId());
}

// ---------------------------------------------------------------- announcements and progress

void QMDownloadManager::postTransferStateNotification(std::int64_t state) {
  platform::Value info{{QMTransferTaskStateKey, platform::Value(state)}};
  auto& center = platform::NotificationCenter::defaultCenter();
  // On the main thread observers run before this returns; elsewhere the post goes to the main
  // thread.
  if (platform::isMainThread()) {
    center.post(QMTransferTaskStateNotification, platform::classObject<QMDownloadTask>(), std::move(info));
  } else {
    center.postOnMain(QMTransferTaskStateNotification, platform::classObject<QMDownloadTask>(), std::move(info));
  }
}

void QMDownloadManager::didUpdateRecords(const platform::Notification& n) {
  // Only updates of download task records are handled.
  if (n.object != platform::classObject<QMDownloadTask>()) return;
  std::optional<std::vector<std::string>> fields;
  // Without a field list `fields` stays empty and `broadcastTasksChanges` does nothing.
  if (n.userInfo.find(platform::kRecordChangedFieldsKey)) fields = platform::changedFieldsIn(n);
  broadcastTasksChanges(platform::recordsIn<QMDownloadTask>(n), fields);
}

void QMDownloadManager::broadcastTasksChanges(const std::vector<QMDownloadTaskPtr>& tasks,
                                              const std::optional<std::vector<std::string>>& changedFields) {
  if (tasks.empty() || !changedFields) return;
  platform::List taskList;
  for (const auto& task : tasks) taskList.push_back(platform::Value::object(task));
  platform::List fieldList(changedFields->begin(), changedFields->end());
  platform::NotificationCenter::defaultCenter().postOnMain(
      QMDownloadTasksChangedNotification, nullptr,
      platform::Value{{QMDownloadTasksChangedKey, platform::Value(std::move(taskList))},
                      {QMDownloadTasksChangedFieldKey, platform::Value(std::move(fieldList))}});
  // The block gets the tasks after the notification is posted.
  if (observerBlock_) observerBlock_(tasks);
  // Only a change of state can change whether any task runs, so only then is the queue's state
  // announced again.
  if (std::find(changedFields->begin(), changedFields->end(), "state") != changedFields->end()) {
    postTransferStateNotification(runningTasks().empty() ? QMTransferTaskStateIdle : QMTransferTaskStateRunning);
  }
}

void QMDownloadManager::didReceiveProgress(const std::string& transferId, std::int64_t received, std::int64_t total,
                                           double percentage) {
  platform::assertOnMain();
  QMDownloadTaskPtr task = cacheTaskWithTesselId(transferId);
  // Completed tasks keep their final state and percentage.
  if (!task || task->isDeleted() || task->state == QMDownloadTaskStateCompleted) return;
  if (task->state == QMDownloadTaskStatePaused || task->state == QMDownloadTaskStateStopped ||
      task->state == QMDownloadTaskStateCancelled) {
    // A transfer that slipped past its pause (it was still asking for the
    // file's size) is stopped at its first report.
    tesselClient_->cancelDownloadWithTesselId(transferId);
    return;
  }
  // Counted from 2001-01-01, the same reference `lastReceiveTime` is stored in.
  const double now = platform::Clock::now() - kReferenceDateOffset;
  const double elapsed = now - task->lastReceiveTime;
  // Reports are thinned: stored 10 and reported 10.4 after 0.3 s is dropped; 11.5, or any report
  // after more than 0.5 s, goes on.
  if (!(percentage - static_cast<double>(task->percentage) > 1 || elapsed > 0.5)) return;
  const std::int64_t gained = received - task->partialBytes();
  // Speed needs an earlier report and both gain and time above zero: 200000 bytes in 0.8 s gives
  // 250000 bytes per second.
  if (task->lastReceiveTime > 0 && gained >= 1 && elapsed > 0) {
    task->speed = static_cast<std::int64_t>(static_cast<double>(gained) / elapsed);
  }
  task->lastReceiveTime = now;
  task->setPartialBytes(received);
  task->totalBytes = total;
  task->state = QMDownloadTaskStateRunning;
  // The percentage is cut to a whole number, so 99.9 is stored as 99.
  task->percentage = static_cast<std::int64_t>(percentage);
  task->save();
}
