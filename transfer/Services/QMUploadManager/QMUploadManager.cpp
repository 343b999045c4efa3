/*
 * Drives uploads through three JNQueues (hash, tessel upload, commit), each with a per-phase
 * datasource and this manager as delegate. processJob runs one phase and, once stored, enqueues
 * the task into the next phase's queue; commits end in completeTask and group processing. Every
 * task write goes through saveOrPause: a failed store sets pauseReason_, stops all queues and
 * schedules retryStorage until a transactional write succeeds. Queue, application and record
 * notifications reach the manager through weakly held observers, and removals hold the queues via
 * shouldWaitAfterJob_ while they cancel and clean up.
 */
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

#include <algorithm>
#include <set>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/db/sqlite_database.h"
#include "platform/ui/application.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMUploadManager/QMUploadDispatch.h"

namespace {
constexpr platform::LogCategory kLog{"upload"};
// Seconds between two looks at the queues while a removal waits for them.
constexpr double kIdlePollInterval = 0.5;

// Null for any job that is not a QMUploadTask; processJob reports such a job as done.
std::shared_ptr<QMUploadTask> taskOf(const std::shared_ptr<JNJob>& job) {
  return std::dynamic_pointer_cast<QMUploadTask>(job);
}

// Reads the job under JNQueueJobKey in the notification's user info; null when the key is absent
// or the job is no upload task.
std::shared_ptr<QMUploadTask> taskOf(const platform::Notification& n) {
  if (const platform::Value* job = n.userInfo.find(JNQueueJobKey)) return taskOf(job->object<JNJob>());
  return nullptr;
}

// A step that failed because its result could not be stored.
bool isStorageError(const platform::OptionalError& error) {
  return error && error->domain == platform::kSQLiteErrorDomain;
}

// Given to didFailToSave when save fails without filling its error, so the pause always has a
// reason to log.
platform::Error unknownWriteError() {
  return platform::Error(platform::kSQLiteErrorDomain, SQLITE_ERROR, std::string("the task could not be stored"));
}
}  // namespace

// --- making the engine ---

std::shared_ptr<QMUploadManager> QMUploadManager::defaultManager() {
  // Built on the first call from the shared tessel client and file service, then kept for the
  // process.
  static const std::shared_ptr<QMUploadManager> manager =
      create(HttpTesselClient::sharedUploadClient(), QMFileService::sharedService());
  return manager;
}

std::shared_ptr<QMUploadManager> QMUploadManager::create(HttpTesselClient::Ptr tesselClient,
                                                         std::shared_ptr<QMFileService> fileService) {
  // init runs only after the shared_ptr exists, because every callback it installs takes
  // weak_from_this.
  auto manager = std::make_shared<QMUploadManager>(Token{}, std::move(tesselClient), std::move(fileService));
  manager->init();
  return manager;
}

QMUploadManager::QMUploadManager(Token, HttpTesselClient::Ptr tesselClient, std::shared_ptr<QMFileService> fileService)
    : tesselClient_(std::move(tesselClient)), fileService_(std::move(fileService)) {}

// Stops all three queues, then drops the active-state tokens and the notification observations and
// ends a background task still held.
QMUploadManager::~QMUploadManager() {
  for (const auto& queue : {hashQueue_, tesselUploadQueue_, commitQueue_}) queue->stop();
  activeTokens_.clear();
  for (auto& o : observations_) o.remove();
  endBackgroundTask();
}

void QMUploadManager::init() {
  // Rows a previous run left marked running go back to waiting before any queue exists to take
  // them.
  QMUploadTask::setAllRunningTasksToWaiting();
  shouldWaitAfterJob_.store(false);

  // Each callback below captures only this weak pointer, so the queues, datasources, observers and
  // tessel client do not keep the manager alive.
  std::weak_ptr<QMUploadManager> weak = weak_from_this();
  auto makeQueue = [&](std::int32_t phase, std::uint64_t retryLimit, std::shared_ptr<QMUploadQueueDatasource>& source) {
    source = std::make_shared<QMUploadQueueDatasource>(phase);
    auto queue = JNQueue::create();
    queue->setRetryLimit(retryLimit);
    queue->setDelegate(weak);
    queue->setDatasource(source);
    return queue;
  };
  // Hashing gets a retry limit of 1 and the two network phases 3; as the queue test shows, a limit
  // of 3 allows three runs before JNQueueJobDidReachAttemptLimit.
  hashQueue_ = makeQueue(QMUploadPhaseHash, 1, hashQueueDatasource_);
  tesselUploadQueue_ = makeQueue(QMUploadPhaseTesselUpload, 3, tesselUploadQueueDatasource_);
  commitQueue_ = makeQueue(QMUploadPhaseCommit, 3, commitQueueDatasource_);
  for (const auto& source : {hashQueueDatasource_, tesselUploadQueueDatasource_, commitQueueDatasource_}) {
    // A datasource that cannot store a task reports it here and takes the same pause path as a
    // failed save in this class.
    source->setWriteFailureHandler([weak](const std::shared_ptr<QMUploadTask>& task, const platform::Error& error) {
      if (auto self = weak.lock()) self->didFailToSave(task, error);
    });
  }

  auto& center = platform::NotificationCenter::defaultCenter();
  auto observe = [&](const char* name, const void* object, std::function<void(QMUploadManager&, const platform::Notification&)> f) {
    observations_.push_back(center.addObserver(name, object, nullptr, [weak, f](const platform::Notification& n) {
      if (auto self = weak.lock()) f(*self, n);
    }));
  };
  for (const auto& queue : {hashQueue_, tesselUploadQueue_, commitQueue_}) {
    const void* q = queue.get();
    // The status turns paused only when all three queues have stopped; one queue stopping alone
    // changes nothing.
    observe(JNQueueDidStop, q, [](QMUploadManager& m, const platform::Notification&) {
      if (m.isAllQueuePaused()) m.setStatus(QMUploadManagerStatusPaused);
    });
    observe(JNQueueDidDrain, q, [](QMUploadManager& m, const platform::Notification&) { m.didDrain(); });
    observe(JNQueueJobDidRemoveCriticalFailedJob, q, [](QMUploadManager& m, const platform::Notification& n) {
      if (auto task = taskOf(n)) m.didRemoveCriticalFailedJob(task);
    });
    observe(JNQueueJobDidReachAttemptLimit, q, [](QMUploadManager& m, const platform::Notification& n) {
      if (auto task = taskOf(n)) m.didReachAttemptLimit(task);
    });
  }
  observe(platform::kRecordsDidUpdateNotification, platform::classObject<QMUploadTask>(),
          [](QMUploadManager& m, const platform::Notification& n) { m.taskDidChange(n); });
  observe(platform::kApplicationDidEnterBackgroundNotification, nullptr,
          [](QMUploadManager& m, const platform::Notification&) { m.beginBackgroundTask(); });
  observe(platform::kApplicationWillEnterForegroundNotification, nullptr,
          [](QMUploadManager& m, const platform::Notification&) { m.endBackgroundTask(); });

  setLowestPriorityAllowed(0);
  for (const auto& queue : {hashQueue_, tesselUploadQueue_, commitQueue_}) {
    // Each change in a queue's active state recomputes the status; a mix of running and stopped
    // queues leaves it as it was.
    activeTokens_.push_back(queue->isActiveProperty().observe([weak](const bool&, const bool&) {
      if (auto self = weak.lock()) self->updateStatusFromQueues();
    }));
  }

  if (tesselClient_) {
    tesselClient_->setUploadProcessiveBlock(
        [weak](const std::optional<std::string>&, std::int64_t done, std::int64_t total, double percentage) {
          if (auto self = weak.lock()) self->sendUploadPercentage(percentage, done, total);
        });
  }
}

void QMUploadManager::inQueueSync(const std::function<void()>& block) { QMUploadInQueueSync(block); }

// --- enqueueing ---

void QMUploadManager::enqueueUploadTask(const std::shared_ptr<QMUploadTask>& task) {
  // Restarts stopped queues unless a storage failure paused the engine, in which case the task is
  // only enqueued and runs once retryStorage resumes; resumeQueue itself does nothing off Wi-Fi.
  if (!isAllQueueRunning() && !pauseReason_.get()) resumeQueue();
  hashQueue_->enqueueJob(task);
}

void QMUploadManager::enqueueUploadTaskList(const TaskList& tasks) {
  if (tasks.empty()) return;
  if (!isAllQueueRunning() && !pauseReason_.get()) resumeQueue();
  // All tasks go in one enqueueJobs call, which the queue test shows reaching the datasource as a
  // single createJobs batch.
  hashQueue_->enqueueJobs(std::vector<std::shared_ptr<JNJob>>(tasks.begin(), tasks.end()));
}

void QMUploadManager::enqueueStoredUploadTaskList(const TaskList& tasks) {
  if (tasks.empty()) return;
  if (!isAllQueueRunning() && !pauseReason_.get()) resumeQueue();
  // For tasks whose rows exist already: enqueueStoredJobs runs them without calling createJobs
  // again.
  hashQueue_->enqueueStoredJobs(std::vector<std::shared_ptr<JNJob>>(tasks.begin(), tasks.end()));
}

std::shared_ptr<QMUploadTaskGroup> QMUploadManager::enqueueUploadTaskList(
    const TaskList& tasks, const std::shared_ptr<QMUploadTaskGroupOperation>& operation) {
  if (tasks.empty()) return nullptr;
  // The group takes its task source from the first task and counts every task; an empty list
  // returns null and makes no group.
  auto group = QMUploadTaskGroup::create();
  group->taskSource = tasks.front()->taskSource;
  group->totalTaskCount = tasks.size();
  group->setOperation(operation);
  group->associateWithUploadTasks(tasks);
  enqueueUploadTaskList(tasks);
  return group;
}

// --- control ---

void QMUploadManager::setLowestPriorityAllowed(std::int32_t priority) {
  // Kept in the manager for didDrain's count and pushed to each datasource; init sets 0.
  lowestPriorityAllowed_.store(priority);
  for (const auto& source : {hashQueueDatasource_, tesselUploadQueueDatasource_, commitQueueDatasource_}) {
    source->setLowestPriorityAllowed(priority);
  }
}

std::shared_ptr<QMUploadTask> QMUploadManager::runningUpload() const { return uploading_.get(); }

void QMUploadManager::pauseQueue() {
  // Ending the storage retry first bumps its generation, so a retry already scheduled cannot
  // resume queues the caller just paused.
  endStorageRetry();
  stopQueues();
}

// Stops the queues, marks the engine paused and cancels tessel uploads; a task mid-upload is set
// back to waiting on the mutation queue, and this call waits for that write.
void QMUploadManager::stopQueues() {
  for (const auto& queue : {hashQueue_, tesselUploadQueue_, commitQueue_}) queue->stop();
  setStatus(QMUploadManagerStatusPaused);
  if (tesselClient_) tesselClient_->cancelAllUpload();
  if (auto task = runningUpload()) {
    task->inAvaliable(
        [this, task] {
          if (runningUpload() != task) return;  // its upload ended meanwhile: its job set its state
          task->taskState = QMUploadTaskStateWaiting;
          // Not stored: the row stays marked running, which the next start
          // (or the retry of a paused engine) sets back to waiting.
          if (!task->save()) task->revert();
        },
        nullptr, true);
  }
}

void QMUploadManager::resumeQueue() {
  // Without Wi-Fi nothing happens: the queues, the status and any storage pause stay as they were.
  if (!CommonUtil::isConnectedViaWiFi()) return;
  endStorageRetry();
  for (const auto& queue : {hashQueue_, tesselUploadQueue_, commitQueue_}) queue->start();
  setStatus(QMUploadManagerStatusRunning);
  // A task whose upload goes on after the start is marked running again and stored; a failed store
  // pauses the engine once more.
  if (auto task = runningUpload()) {
    std::weak_ptr<QMUploadManager> weak = weak_from_this();
    task->inAvaliable(
        [weak, task] {
          auto self = weak.lock();
          // Its upload ended meanwhile: its job has set its state (waiting,
          // or waiting in the next phase), and marking it running would keep
          // every queue from taking it again.
          if (!self || self->runningUpload() != task) return;
          task->taskState = QMUploadTaskStateRunning;
          self->saveOrPause(task);
        },
        nullptr, true);
  }
}

// --- failed writes ---

bool QMUploadManager::saveOrPause(const std::shared_ptr<QMUploadTask>& task) {
  // Returns false after handing the failure to didFailToSave, which pauses the engine; callers
  // then return a failure or skip their next step.
  platform::OptionalError error;
  if (task->save(&error)) return true;
  didFailToSave(task, error.value_or(unknownWriteError()));
  return false;
}

void QMUploadManager::didFailToSave(const std::shared_ptr<QMUploadTask>& task, const platform::Error& error) {
  if (task) {
    // The probe id retryStorage writes to prove the database accepts writes again.
    unstoredTaskId_.store(task->taskId);
    // A task with a row is reverted; one never stored and not deleted is listed once in
    // unsavedTasks_ for retryStorage to store.
    if (task->isSaved()) {
      task->revert();
    } else if (!task->isDeleted()) {
      unsavedTasks_.with([&](TaskList& list) {
        if (std::find(list.begin(), list.end(), task) == list.end()) list.push_back(task);
      });
    }
  }
  // Only the first failure since the last endStorageRetry sets pauseReason_, logs, stops the
  // queues and schedules a retry; later failures only record their task.
  bool first = false;
  pauseReason_.with([&](platform::OptionalError& reason) {
    first = !reason;
    if (first) reason = error;
  });
  if (!first) return;  // paused already, the retry scheduled
  platform::logWarning(kLog, "uploads paused: " + (task ? task->description() : std::string("a task")) +
                                 " could not be stored: " + error.localizedDescription() + "; trying again every " +
                                 std::to_string(static_cast<int>(kStorageRetryInterval)) + " s");
  stopQueues();
  scheduleStorageRetry();
}

void QMUploadManager::scheduleStorageRetry() {
  // Captures the current generation; for example, a retry scheduled at generation 4 finds 5 after
  // a pauseQueue and returns at once. bindWeak keeps the timer from holding the manager.
  const std::uint64_t generation = storageRetryGeneration_.load();
  platform::DispatchQueue::global().after(
      kStorageRetryInterval, platform::bindWeak(weak_from_this(), &QMUploadManager::retryStorage, generation));
}

void QMUploadManager::endStorageRetry() {
  ++storageRetryGeneration_;
  pauseReason_.set(std::nullopt);
}

void QMUploadManager::retryStorage(std::uint64_t generation) {
  if (generation != storageRetryGeneration_.load() || !pauseReason_.get()) return;
  // A job that still runs ends first: its own writes decide about its task.
  if (hashQueue_->isActive() || tesselUploadQueue_->isActive() || commitQueue_->isActive()) {
    scheduleStorageRetry();
    return;
  }
  // unsaved is a copy, so a task that fails to store while this retry runs is not lost from the
  // list.
  const std::int64_t probe = unstoredTaskId_.load();
  const TaskList unsaved = unsavedTasks_.get();
  bool stored = false;
  // Every write runs in one transaction on the mutation queue; a failed save or update sets
  // rollback, and stored takes what inTransaction returns.
  QMUploadInQueueSync([&] {
    stored = QMUploadTask::inTransaction([&](platform::SQLiteDatabase&, bool& rollback) {
      for (const auto& task : unsaved) {
        if (!task->isDeleted() && !task->save()) {
          rollback = true;
          return;
        }
      }
      // Writes that always reach the disk, also when no row needs them: the
      // task whose write failed is marked running, then with every task
      // still marked running (or failed: its reset was not stored) set back
      // to waiting, from the phase it is in.
      rollback = !QMUploadTask::executeUpdate("UPDATE $T SET taskState = ? WHERE taskId = ? AND taskState = ?",
                                              {QMUploadTaskStateRunning, probe, QMUploadTaskStateWaiting}) ||
                 !QMUploadTask::executeUpdate("UPDATE $T SET taskState = ? WHERE taskState = ?",
                                              {QMUploadTaskStateWaiting, QMUploadTaskStateRunning}) ||
                 !QMUploadTask::executeUpdate(
                     "UPDATE $T SET uploadPhase = ?, taskState = ?, attempts = ?, hasCompleted = ? "
                     "WHERE taskState = ? AND hasCompleted = ?",
                     {QMUploadPhaseHash, QMUploadTaskStateWaiting, 0, false, QMUploadTaskStateFailed, false});
    });
  });
  // A failed write schedules the next try unless a pause or resume changed the generation
  // meanwhile; a changed generation ends this retry without resuming.
  if (!stored || generation != storageRetryGeneration_.load()) {
    if (generation == storageRetryGeneration_.load()) scheduleStorageRetry();
    return;
  }
  // Removes only the tasks this retry stored; one added by a failure during it stays for the next
  // try.
  unsavedTasks_.with([&](TaskList& list) {
    std::erase_if(list, [&](const auto& t) { return std::find(unsaved.begin(), unsaved.end(), t) != unsaved.end(); });
  });
  platform::logInfo(kLog, "the database takes writes again: uploads resume");
  endStorageRetry();
  resumeQueue();  // starting the queues runs a cycle of each
}

void QMUploadManager::stopPersistTasks() {
  // The hold keeps queues from starting jobs while every unfinished transfer-list task is marked
  // stopped; releasing it ticks each queue.
  holdQueues(true);
  QMUploadTask::executeUpdate("UPDATE $T SET taskState = ? WHERE taskStore = ? AND hasCompleted = ?",
                              {QMUploadTaskStateStopped, QMUploadTaskStoreTransferList, false});
  auto task = runningUpload();
  // Only a running transfer-list task has its tessel upload cancelled; an upload from another
  // store goes on.
  if (task && task->taskStore == QMUploadTaskStoreTransferList && tesselClient_) tesselClient_->cancelAllUpload();
  holdQueues(false);
}

void QMUploadManager::resumePersistTasks() {
  // Only stopped, unfinished transfer-list tasks go back to waiting; resumeQueue then starts the
  // queues, on Wi-Fi only.
  QMUploadTask::executeUpdate(
      "UPDATE $T SET taskState = ? WHERE taskStore = ? AND hasCompleted = ? AND taskState = ?",
      {QMUploadTaskStateWaiting, QMUploadTaskStoreTransferList, false, QMUploadTaskStateStopped});
  resumeQueue();
}

bool QMUploadManager::isAllQueueRunning() const {
  return hashQueue_->isRunning() && tesselUploadQueue_->isRunning() && commitQueue_->isRunning();
}

// Both this and isAllQueueRunning are false while the queues are mixed.
bool QMUploadManager::isAllQueuePaused() const {
  return !hashQueue_->isRunning() && !tesselUploadQueue_->isRunning() && !commitQueue_->isRunning();
}

void QMUploadManager::setStatus(std::int32_t status) {
  // exchange makes the change test atomic: of two callers setting the same status only one goes
  // on. Any status other than running also posts a transfer-state notification.
  const std::int32_t old = status_.exchange(status);
  if (old == status) return;
  statusChanges_.set(status);
  if (status != QMUploadManagerStatusRunning) postTransferStateNotification(2);
}

void QMUploadManager::updateStatusFromQueues() {
  if (isAllQueueRunning()) {
    setStatus(QMUploadManagerStatusRunning);
  } else if (isAllQueuePaused()) {
    setStatus(QMUploadManagerStatusPaused);
  }
}

void QMUploadManager::holdQueues(bool hold) {
  // shouldWaitAfterJob hands this flag to every queue.
  shouldWaitAfterJob_.store(hold);
  // Tasks enqueued while the queues were held wait for a cycle.
  if (!hold) {
    for (const auto& queue : {hashQueue_, tesselUploadQueue_, commitQueue_}) queue->tick();
  }
}

void QMUploadManager::beginBackgroundTask() {
  auto& app = platform::Application::shared();
  // Begins only while the app is backgrounded and no task is held; the expiry handler ends it
  // through endBackgroundTask.
  if (app.applicationState() != platform::ApplicationState::Background) return;
  auto task = bgTask_.lock();
  if (*task != platform::kBackgroundTaskInvalid) return;
  std::weak_ptr<QMUploadManager> weak = weak_from_this();
  *task = app.beginBackgroundTask("QMUploadManager", [weak] {
    if (auto self = weak.lock()) self->endBackgroundTask();
  });
}

void QMUploadManager::endBackgroundTask() {
  platform::BackgroundTaskIdentifier id = platform::kBackgroundTaskInvalid;
  // Swapping the id out under the lock takes it once, so the expiry handler and the foreground
  // notification cannot both end the same task.
  std::swap(id, *bgTask_.lock());
  if (id != platform::kBackgroundTaskInvalid) platform::Application::shared().endBackgroundTask(id);
}

bool QMUploadManager::waitUntilQueuesIdle(double timeoutSeconds) const {
  const double deadline = platform::Clock::monotonic() + timeoutSeconds;
  while (hashQueue_->isActive() || tesselUploadQueue_->isActive() || commitQueue_->isActive()) {
    const double left = deadline - platform::Clock::monotonic();
    if (left <= 0) return false;
    platform::sleepFor(std::min(kIdlePollInterval, left));
  }
  return true;
}

std::shared_ptr<QMUploadTask> QMUploadManager::commitAfterRemovalWait(std::shared_ptr<QMUploadTask> committing) const {
  // Returns the committing task unless the wait timed out while a commit is still active; null
  // then keeps removal from deleting the remote file of a commit that may still finish.
  if (waitUntilQueuesIdle(kRemovalWaitLimit) || !committing || !commitQueue_->isActive()) return committing;
  platform::logWarning(kLog, "removal went on after " + std::to_string(static_cast<int>(kRemovalWaitLimit)) +
                                 " s with the queues still running; the running commit is left alone: " +
                                 committing->description());
  return nullptr;
}

// --- removal ---

void QMUploadManager::removeUploadTasksWithGroupId(std::int64_t groupId) {
  QMUploadTask::cancelTasksInGroup(groupId);
  if (auto group = QMUploadTaskGroup::groupForGroupId(groupId)) group->cancel();
}

// Groups are read before the cancels, from tasks whose localPath is listed and whose groupId is
// not 0, so each group is checked once afterwards.
void QMUploadManager::removeUploadTasksWithAssetUrls(const std::vector<std::string>& assetURLs) {
  if (assetURLs.empty()) return;
  platform::List urls(assetURLs.begin(), assetURLs.end());
  platform::List args;
  const std::string condition = platform::inCondition("localPath", urls, args) + " AND groupId != ?";
  args.push_back(platform::Value(0));
  std::set<std::int64_t> groups;
  for (const auto& task : QMUploadTask::instancesWhere(condition, args)) groups.insert(task->groupId);
  // All cancels run in one transaction.
  QMUploadTask::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& url : assetURLs) QMUploadTask::cancelTasksForAssetUrlFromPhotoStream(url);
  });
  for (std::int64_t group : groups) processGroupIfCompleted(group);
}

void QMUploadManager::removeUploadTaskGroupsWithTaskSource(std::int32_t source) {
  // Every group of that source is removed inside one transaction.
  QMUploadTask::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (const auto& group : QMUploadTaskGroup::groupsForTaskSource(source)) removeUploadTasksWithGroupId(group->groupId);
  });
}

void QMUploadManager::removeUploadTasks(const TaskList& tasks) {
  if (tasks.empty()) return;
  // Held before the work is queued, so no queue starts a job between here and the release at the
  // end of the block.
  holdQueues(true);
  std::weak_ptr<QMUploadManager> weak = weak_from_this();
  platform::DispatchQueue::global().async([weak, tasks] {
    auto self = weak.lock();
    if (!self) return;
    // The commit job active now, read before cancelling, so a listed task mid-commit can be
    // matched by taskId.
    auto committing = taskOf(self->commitQueue_->activeJob());
    std::shared_ptr<QMUploadTask> listedCommitting;
    for (const auto& task : tasks) {
      task->cancel();
      if (committing && task->taskId == committing->taskId) listedCommitting = committing;
    }
    listedCommitting = self->commitAfterRemovalWait(listedCommitting);
    // Its file is registered only when its own commit answered: a file the
    // user already had under that name is never deleted.
    if (listedCommitting && listedCommitting->photoId) {
      if (auto path = listedCommitting->path()) self->fileService_->deleteFilesFromRemoteWithPathList({*path}, nullptr);
    }
    std::set<std::int64_t> groups;
    for (const auto& task : tasks) {
      if (task->groupId != 0) groups.insert(task->groupId);
    }
    for (std::int64_t group : groups) self->processGroupIfCompleted(group);
    // Releasing the hold ticks each queue, so tasks enqueued meanwhile run without waiting for
    // another event.
    self->holdQueues(false);
  });
}

void QMUploadManager::removeUploadTasksWithFileList(const std::vector<std::shared_ptr<QMFile>>& files) {
  if (files.empty()) return;
  holdQueues(true);
  std::weak_ptr<QMUploadManager> weak = weak_from_this();
  platform::DispatchQueue::global().async([weak, files] {
    auto self = weak.lock();
    if (!self) return;
    // The committing task, or null after a timed-out wait, is passed to the cancel; each remote
    // file it reports is deleted with its own call.
    auto committing = self->commitAfterRemovalWait(taskOf(self->commitQueue_->activeJob()));
    QMUploadTask::cancelUploadTaskWithFileList(
        files, committing, [&](const platform::OptionalError&, const std::vector<std::shared_ptr<QMFile>>& remote) {
          for (const auto& file : remote) self->fileService_->deleteFilesFromRemoteWithPathList({file->path()}, nullptr);
        });
    self->holdQueues(false);
  });
}

void QMUploadManager::deleteUploadTask(const std::shared_ptr<QMUploadTask>& task) {
  // Only transfer-list tasks are deleted; tasks of other stores are left untouched.
  if (task->taskStore == QMUploadTaskStoreTransferList) task->deleteRecord();
}

// --- queries ---

QMUploadManager::TaskList QMUploadManager::tasksOfStoreType(std::int32_t store) {
  // Newest tasks come first in every list query below.
  return QMUploadTask::instancesWhere("taskStore = ? ORDER BY taskCreatedTime DESC", {store});
}

QMUploadManager::TaskList QMUploadManager::tasksOfStoreType(std::int32_t store, std::int32_t state) {
  return QMUploadTask::instancesWhere("taskStore = ? AND taskState = ? ORDER BY taskCreatedTime DESC", {store, state});
}

QMUploadManager::TaskList QMUploadManager::awaitTasksOfStoreType(std::int32_t store) {
  return tasksOfStoreType(store, QMUploadTaskStateWaiting);
}

QMUploadManager::TaskList QMUploadManager::runningTasksOfStoreType(std::int32_t store) {
  return tasksOfStoreType(store, QMUploadTaskStateRunning);
}

QMUploadManager::TaskList QMUploadManager::completedTasksOfStoreType(std::int32_t store) {
  return tasksOfStoreType(store, QMUploadTaskStateCompleted);
}

QMUploadManager::TaskList QMUploadManager::uncompletedTasksOfStoreType(std::int32_t store) {
  return QMUploadTask::instancesWhere("taskStore = ? AND taskState != ? ORDER BY taskCreatedTime DESC",
                                      {store, QMUploadTaskStateCompleted});
}

std::int64_t QMUploadManager::numberOfUncompletedTasksOfStoreType(std::int32_t store) {
  return QMUploadTask::countWhere("taskStore = ? AND taskState != ?", {store, QMUploadTaskStateCompleted});
}

std::int64_t QMUploadManager::numberOfCompletedTasksOfStoreType(std::int32_t store) {
  return QMUploadTask::countWhere("taskStore = ? AND taskState == ?", {store, QMUploadTaskStateCompleted});
}

// --- running jobs ---

bool QMUploadManager::isOnline() { return CommonUtil::isConnected(); }

// The hold flag set by holdQueues; while true, a held queue runs no job until it is ticked.
bool QMUploadManager::shouldWaitAfterJob(JNQueue&, const std::shared_ptr<JNJob>&) { return shouldWaitAfterJob_.load(); }

std::int64_t QMUploadManager::processJob(JNQueue&, const std::shared_ptr<JNJob>& job) {
  auto task = taskOf(job);
  // A job that is no upload task is reported done, so the queue takes it out.
  if (!task) return JNQueueJobResultSuccess;
  bool available = false, marked = true;
  // Marks the task running on the mutation queue and waits; available stays false when the record
  // is gone by the time the block would run.
  task->inAvaliable(
      [&] {
        task->taskState = QMUploadTaskStateRunning;
        marked = saveOrPause(task);
        available = true;
      },
      nullptr, true);
  // Not marked running: the engine paused (its queues stopped), so the
  // failure counts nothing and the task waits as it was.
  if (!marked) return JNQueueJobResultFailure;
  // A vanished, deleted or stopped task is done: success takes it out of this queue without
  // counting an attempt.
  if (!available || task->isDeleted() || task->taskState == QMUploadTaskStateStopped) return JNQueueJobResultSuccess;

  std::weak_ptr<QMUploadManager> weak = weak_from_this();
  // Moves the task to the next phase's queue, on the mutation queue, once
  // that is stored.
  auto moveOn = [weak, task](std::int32_t phase, std::shared_ptr<JNQueue> next) {
    task->inAvaliableAsync([weak, task, phase, next] {
      auto self = weak.lock();
      if (!self) return;
      task->taskState = QMUploadTaskStateWaiting;
      task->uploadPhase = phase;
      // The next queue gets the task only after its waiting state and new phase are stored; a
      // failed save pauses the engine and leaves it out.
      if (self->saveOrPause(task)) next->enqueueJob(task);
    });
  };
  platform::OptionalError error;
  bool uploaded = false;
  switch (task->uploadPhase) {
    case QMUploadPhaseHash:
      // A failed hash breaks to the shared failure handling below with error set.
      if (!task->calcMD5AndGCIDWithError(&error)) break;
      moveOn(QMUploadPhaseTesselUpload, tesselUploadQueue_);
      return JNQueueJobResultSuccess;
    case QMUploadPhaseTesselUpload:
      if (task->taskStore == QMUploadTaskStoreTransferList) postTransferStateNotification(1);
      uploadBeginWithJob(task);
      // Set for the length of the synchronous upload, so stopQueues and resumeQueue can change the
      // task while it uploads.
      uploading_.set(task);
      uploaded = task->uploadFileToTesselWithTesselClientSynchronously(tesselClient_, &error);
      // Cleared before the job sets the task's next state (on the mutation
      // queue), so that a pause or a resume after this never overwrites it.
      uploading_.set(nullptr);
      if (!uploaded) break;
      moveOn(QMUploadPhaseCommit, commitQueue_);
      return JNQueueJobResultSuccess;
    case QMUploadPhaseCommit:
      if (!task->commitToServerSynchronouslyWithError(fileService_, &error)) break;
      // Waited for, so that the queue's drain counts the task as finished.
      task->inAvaliable(
          [weak, task] {
            if (auto self = weak.lock()) self->completeTask(task);
          },
          nullptr, true);
      return JNQueueJobResultSuccess;
    default:
      return JNQueueJobResultSuccess;
  }

  if (isStorageError(error)) {
    // The step's result could not be stored: the task goes back to its row
    // and the engine pauses, so the failure counts nothing.
    QMUploadInQueueSync([&] { didFailToSave(task, *error); });
    return JNQueueJobResultFailure;
  }
  // Any other failure puts the task back to waiting without waiting for the write.
  task->inAvaliableAsync([weak, task] {
    task->taskState = QMUploadTaskStateWaiting;
    if (auto self = weak.lock()) self->saveOrPause(task);
  });
  // Errors outside the local domain, or no error, are ordinary failures that the queue counts
  // toward its retry limit.
  if (!error || error->domain != QMUploadTaskLocalErrorDomain) {
    platform::logInfo(kLog, "upload phase " + std::to_string(task->uploadPhase) + " failed: " +
                                (error ? error->domain + " " + std::to_string(error->code) : std::string("?")));
    return JNQueueJobResultFailure;
  }
  if (error->code == QMUploadTaskErrorEmptyContent) {
    // Never uploadable: the task ends at once as failed, its row kept (the
    // transfer list shows it) and its reason reported; the queue goes on.
    bool available = false, ended = false;
    task->inAvaliable(
        [&] {
          available = true;
          task->taskState = QMUploadTaskStateFailed;
          task->hasCompleted = true;
          ended = saveOrPause(task);
        },
        nullptr, true);
    if (ended) {
      platform::logWarning(kLog, "upload task ended: " + error->localizedDescription() + " " + task->description());
      setUploadFailWithJob(task, *error);
      processGroupIfCompletedWithTask(task);
      return JNQueueJobResultSuccess;
    }
    // Not stored: paused, nothing counted; a task gone meanwhile is done.
    return available ? JNQueueJobResultFailure : JNQueueJobResultSuccess;
  }
  // Restarts the task from hashing with fastHash cleared, and tells the queue success only once
  // that is stored.
  if (error->code == QMUploadTaskErrorMismatch) {
    bool available = false, reset = false;
    task->inAvaliable(
        [&] {
          available = true;
          task->resetToFirstPhase();
          task->fastHash.reset();
          reset = saveOrPause(task);
        },
        nullptr, true);
    if (reset) {
      // Hashed again without waiting for an unrelated event to wake its queue.
      hashQueue_->tick();
      return JNQueueJobResultSuccess;
    }
    if (available) return JNQueueJobResultFailure;  // not stored: paused, nothing counted
  }
  // Any other local error, or a mismatch whose task vanished, drops the task: its reason is kept
  // by taskId for didRemoveCriticalFailedJob, and the critical result has the queue remove the
  // job.
  platform::logWarning(kLog, "upload task dropped: " + error->localizedDescription() + " " + task->description());
  dropReasons_.lock()->insert_or_assign(task->taskId, *error);
  return JNQueueJobResultCriticalFailure;
}

// Runs on the mutation queue; processJob waits for it.
void QMUploadManager::completeTask(const std::shared_ptr<QMUploadTask>& task) {
  task->uploadPhase = QMUploadPhaseDone;
  task->taskState = QMUploadTaskStateCompleted;
  task->hasCompleted = true;
  // Not stored: the commit runs again once the engine resumes (and replaces
  // the same remote entry).
  if (!saveOrPause(task)) return;
  task->progress.lock()->percentage = 100;
  TaskList similar;
  // Similar tasks take this task's tessel id and hashes and complete with it; the first that fails
  // to store ends the loop, and only those stored are reported.
  for (const auto& other : task->similarTasks()) {
    other->tesselId = task->tesselId;
    other->gcid = task->gcid;
    other->md5 = task->md5;
    other->taskState = QMUploadTaskStateCompleted;
    other->hasCompleted = true;
    if (!saveOrPause(other)) break;  // the others upload on their own
    similar.push_back(other);
  }
  setUploadSucessWithJob(task);
  for (const auto& other : similar) setUploadSucessWithJob(other);
  if (task->taskStore == QMUploadTaskStoreTransferList) postTransferStateNotification(4);
}

// --- queue events (main thread) ---

void QMUploadManager::didReachAttemptLimit(const std::shared_ptr<QMUploadTask>& task) {
  // Reaching the limit pauses the whole engine, which also clears any storage pause, then resets
  // the task to hashing and reports the failure once that is stored.
  pauseQueue();
  std::weak_ptr<QMUploadManager> weak = weak_from_this();
  task->inAvaliableAsync([weak, task] {
    auto self = weak.lock();
    if (!self) return;
    task->resetToFirstPhase();
    if (self->saveOrPause(task)) self->setUploadFailWithJob(task, std::nullopt);
  });
}

void QMUploadManager::didRemoveCriticalFailedJob(const std::shared_ptr<QMUploadTask>& task) {
  std::optional<platform::Error> reason;
  // The reason is taken out of the map even when the task survives, so the map does not keep it.
  dropReasons_.with([&](auto& reasons) {
    if (auto it = reasons.find(task->taskId); it != reasons.end()) {
      reason = it->second;
      reasons.erase(it);
    }
  });
  if (!task->isDeleted()) return;  // its row could not be deleted: the engine paused, it runs again later
  processGroupIfCompletedWithTask(task);
  platform::NotificationCenter::defaultCenter().post(
      QMUploadTaskDeletedNotification, nullptr,
      platform::Value{{QMUploadTaskDeletedAssetUrlKey, platform::Value(task->localPath.value_or(""))},
                      {QMUploadTaskDeletedErrorKey,
                       platform::Value(reason ? reason->localizedDescription() : std::string("unknown"))}});
}

void QMUploadManager::didDrain() {
  // Cleanup waits until the count of uncompleted tasks for the allowed priority is zero.
  if (QMUploadTask::numberOfUncompletedTasksUponPriority(lowestPriorityAllowed()) != 0) return;
  // Canceled groups with their tasks, and completed ungrouped tasks of store none, are deleted in
  // one transaction before the status becomes finished.
  QMUploadTask::inTransaction([](platform::SQLiteDatabase&, bool&) {
    for (const auto& group : QMUploadTaskGroup::canceledGroups()) {
      QMUploadTask::deleteAllTasksInGroup(group->groupId);
      group->deleteRecord();
    }
    QMUploadTask::deleteAllCompletedTasksInGroup(0, QMUploadTaskStoreNone);
  });
  setStatus(QMUploadManagerStatusFinished);
}

void QMUploadManager::processGroupIfCompletedWithTask(const std::shared_ptr<QMUploadTask>& task) {
  if (task->groupId != 0) processGroupIfCompleted(task->groupId);
}

void QMUploadManager::processGroupIfCompleted(std::int64_t groupId) {
  auto group = QMUploadTaskGroup::groupForGroupId(groupId);
  // Returns while a live group still has uncompleted tasks; a canceled group is deleted at once,
  // without running its operation.
  if (!group || (!group->isCanceled() && group->hasUncompletedTask())) return;
  auto operation = group->operation();
  auto tasks = group->tasks();
  if (!group->isCanceled() && operation) operation->processOperationWithTasks(tasks, group->groupId, nullptr);
  // Deleted before this returns, so a second check (a similar task of the
  // same group completing with it) finds no group and runs nothing twice.
  group->inAvaliable(
      [group] {
        QMUploadTask::deleteAllTasksInGroup(group->groupId);
        group->deleteRecord();
      },
      nullptr, true);
}
