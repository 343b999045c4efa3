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
// Failure: statements log (record layer); nothing is reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "transfer/Services/QMUploadManager/JNQueue.h"

class QMUploadQueueDatasource : public JNQueueDatasource {
 public:
  explicit QMUploadQueueDatasource(std::int32_t uploadPhase) : uploadPhase_(uploadPhase) {}

  std::int32_t uploadPhase() const { return uploadPhase_; }
  std::int32_t lowestPriorityAllowed() const { return lowestPriorityAllowed_.load(); }
  void setLowestPriorityAllowed(std::int32_t priority) { lowestPriorityAllowed_.store(priority); }

  void createJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void incrementAttemptForJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void jobDidReachAttemptLimit(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void removeJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) override;
  void removeAllJobsInQueue(JNQueue& queue) override;
  bool haveJobInQueue(JNQueue& queue) override;
  std::shared_ptr<JNJob> fetchJobForQueue(JNQueue& queue) override;

 private:
  const std::int32_t uploadPhase_;
  std::atomic<std::int32_t> lowestPriorityAllowed_{0};
};
