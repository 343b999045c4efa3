/*
 * Backs one phase queue of the upload engine with the upload-task table. Each queue callback casts
 * its job to a QMUploadTask and ignores anything else. Fetches pick the first waiting task of this
 * phase that passes the priority gate. Every failed write goes through didFailToWrite to the
 * handler that was set.
 */
#include "transfer/Services/QMUploadManager/QMUploadQueueDatasource.h"

#include "platform/db/sqlite_database.h"

#include "transfer/Services/QMUploadManager/QMUploadDispatch.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {
// Gives null for a job that is not an upload task; every method returns or skips on null.
std::shared_ptr<QMUploadTask> taskOf(const std::shared_ptr<JNJob>& job) {
  return std::dynamic_pointer_cast<QMUploadTask>(job);
}
}  // namespace

void QMUploadQueueDatasource::didFailToWrite(const std::shared_ptr<QMUploadTask>& task,
                                             const platform::OptionalError& error) {
  // A missing error is replaced by SQLite-domain code 1, so the handler always gets an error; with
  // no handler set, nothing is reported.
  if (auto handler = writeFailed_.get()) handler(task, error.value_or(platform::Error(platform::kSQLiteErrorDomain, 1)));
}

void QMUploadQueueDatasource::createJob(const std::shared_ptr<JNJob>& job, JNQueue&) {
  auto task = taskOf(job);
  platform::OptionalError error;
  if (task && !task->save(&error)) didFailToWrite(task, error);
}

void QMUploadQueueDatasource::createJobs(const std::vector<std::shared_ptr<JNJob>>& jobs, JNQueue& queue) {
  std::vector<std::shared_ptr<QMUploadTask>> tasks, deleted;
  for (const auto& job : jobs) {
    auto task = taskOf(job);
    if (!task) continue;
    (task->isDeleted() ? deleted : tasks).push_back(std::move(task));
  }
  platform::OptionalError error;
  // With no tasks left, no transaction is opened and stored is true.
  const bool stored = tasks.empty() || QMUploadTask::inTransaction([&](platform::SQLiteDatabase&, bool& rollback) {
    for (const auto& task : tasks) {
      if (!task->save(&error)) {
        rollback = true;
        return;
      }
    }
  });
  if (!stored) {
    // A failed commit sets no save's error: the database's last failure is its.
    if (!error) {
      // If no database is given, error stays empty and the handler gets the fallback code.
      platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
        if (db) error = db->lastError();
      });
    }
    for (const auto& task : tasks) didFailToWrite(task, error);
  }
  // Refused by the record layer as before: the same failure, one at a time.
  for (const auto& task : deleted) createJob(task, queue);
}

void QMUploadQueueDatasource::incrementAttemptForJob(const std::shared_ptr<JNJob>& job, JNQueue&) {
  auto task = taskOf(job);
  if (!task) return;
  // Wraps the attempt count's write; a failed write reports the task with its error.
  task->inAvaliable(
      [this, task] {
        platform::OptionalError error;
        task->incrementAttempts(&error);
        if (error) didFailToWrite(task, error);
      },
      nullptr, true);
}

void QMUploadQueueDatasource::jobDidReachAttemptLimit(const std::shared_ptr<JNJob>& job, JNQueue&) {
  auto task = taskOf(job);
  if (!task) return;
  task->inAvaliable(
      [this, task] {
        // The failed state is set in memory first; if the save fails, the task keeps it unsaved
        // and is reported.
        task->taskState = QMUploadTaskStateFailed;
        platform::OptionalError error;
        if (!task->save(&error)) didFailToWrite(task, error);
      },
      nullptr, true);
}

void QMUploadQueueDatasource::removeJob(const std::shared_ptr<JNJob>& job, JNQueue&) {
  auto task = taskOf(job);
  if (!task) return;
  task->inAvaliable(
      [this, task] {
        platform::OptionalError error;
        if (!task->deleteRecord(&error)) didFailToWrite(task, error);
      },
      nullptr, true);
}

void QMUploadQueueDatasource::removeAllJobsInQueue(JNQueue&) {
  const std::int32_t phase = uploadPhase_;
  // Deletes every row of this phase whatever its state, not only waiting ones, and waits for the
  // delete to finish.
  QMUploadInQueueSync([phase] { QMUploadTask::executeUpdate("DELETE FROM $T WHERE uploadPhase = ?", {phase}); });
}

bool QMUploadQueueDatasource::haveJobInQueue(JNQueue&) {
  // The same query as fetchJobForQueue, so true here means a fetch finds that task unless the
  // table changes in between.
  return QMUploadTask::firstInstanceForUploadPhase(uploadPhase_, QMUploadTaskStateWaiting, lowestPriorityAllowed()) !=
         nullptr;
}

std::shared_ptr<JNJob> QMUploadQueueDatasource::fetchJobForQueue(JNQueue&) {
  return QMUploadTask::firstInstanceForUploadPhase(uploadPhase_, QMUploadTaskStateWaiting, lowestPriorityAllowed());
}
