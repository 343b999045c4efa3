// QMUploadQueueDatasource: the datasource of one phase queue of the upload
// engine (JNQueue.h), answering from the upload-task table: a job is a
// QMUploadTask, and the queue's contents are the waiting tasks of its phase
// at or above its lowest allowed priority, the highest priority first and the
// newest among equals.
//
// Writes (attempts, the limit's failed state, removals) run on the engine's
// mutation queue and are waited for, and touch only available tasks.
//
// Threads: any. Ownership: plain values; tasks are records held by the caller.
// `createJobs` saves the tasks in one transaction: all of them or none (a
// failed save rolls the others back, and every task goes to the handler as
// not stored); a task deleted meanwhile is left out of it and fails alone, as
// with `createJob`.
//
// Failure: a write of a task that fails (the record layer logs it) goes to
// the write-failure handler, on the thread that made it (the mutation queue,
// or the enqueueing caller for `createJob`/`createJobs`), with the task still
// as changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "transfer/Services/QMUploadManager/JNQueue.h"

class QMUploadTask;

class QMUploadQueueDatasource : public JNQueueDatasource {
 public:
  explicit QMUploadQueueDatasource(std::int32_t uploadPhase) : uploadPhase_(uploadPhase) {}

  std::int32_t uploadPhase() const { return uploadPhase_; }
  std::int32_t lowestPriorityAllowed() const { return lowestPriorityAllowed_.load(); }
  void setLowestPriorityAllowed(std::int32_t priority) { lowestPriorityAllowed_.store(priority); }
  using WriteFailureHandler = std::function<void(const std::shared_ptr<QMUploadTask>& task, const platform::Error& error)>;
  void setWriteFailureHandler(WriteFailureHandler handler) { writeFailed_.set(std::move(handler)); }

  void createJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void createJobs(const std::vector<std::shared_ptr<JNJob>>& jobs, JNQueue& queue) override;
  void incrementAttemptForJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void jobDidReachAttemptLimit(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void removeJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void removeAllJobsInQueue(JNQueue& queue) override;
  bool haveJobInQueue(JNQueue& queue) override;
  std::shared_ptr<JNJob> fetchJobForQueue(JNQueue& queue) override;

 private:
  void didFailToWrite(const std::shared_ptr<QMUploadTask>& task, const platform::OptionalError& error);

  const std::int32_t uploadPhase_;
  std::atomic<std::int32_t> lowestPriorityAllowed_{0};
  platform::Guarded<WriteFailureHandler> writeFailed_;
};
