#include "transfer/Services/QMUploadManager/QMUploadQueueDatasource.h"

#include "transfer/Services/QMUploadManager/QMUploadDispatch.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {
std::shared_ptr<QMUploadTask> taskOf(const std::shared_ptr<JNJob>& job) {
  return std::dynamic_pointer_cast<QMUploadTask>(job);
}
}  // namespace

void QMUploadQueueDatasource::createJob(const std::shared_ptr<JNJob>& job, JNQueue&) {
  if (auto task = taskOf(job)) task->save();
}

void QMUploadQueueDatasource::incrementAttemptForJob(const std::shared_ptr<JNJob>& job, JNQueue&) {
  if (auto task = taskOf(job)) task->inAvaliable([task] { task->incrementAttempts(); }, nullptr, true);
}

void QMUploadQueueDatasource::jobDidReachAttemptLimit(const std::shared_ptr<JNJob>& job, JNQueue&) {
  if (auto task = taskOf(job)) {
    task->inAvaliable(
        [task] {
          task->taskState = QMUploadTaskStateFailed;
          task->save();
        },
        nullptr, true);
  }
}

void QMUploadQueueDatasource::removeJob(const std::shared_ptr<JNJob>& job, JNQueue&) {
  if (auto task = taskOf(job)) task->inAvaliable([task] { task->deleteRecord(); }, nullptr, true);
}

void QMUploadQueueDatasource::removeAllJobsInQueue(JNQueue&) {
  const std::int32_t phase = uploadPhase_;
  QMUploadInQueueSync([phase] { QMUploadTask::executeUpdate("DELETE FROM $T WHERE uploadPhase = ?", {phase}); });
}

bool QMUploadQueueDatasource::haveJobInQueue(JNQueue&) {
  return QMUploadTask::firstInstanceForUploadPhase(uploadPhase_, QMUploadTaskStateWaiting, lowestPriorityAllowed()) !=
         nullptr;
}

std::shared_ptr<JNJob> QMUploadQueueDatasource::fetchJobForQueue(JNQueue&) {
  return QMUploadTask::firstInstanceForUploadPhase(uploadPhase_, QMUploadTaskStateWaiting, lowestPriorityAllowed());
}
