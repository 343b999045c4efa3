// JNQueue: a serial job queue that keeps no jobs of its own. It asks its
// datasource for the next job, hands it to its delegate to run, and turns the
// delegate's answer (0 success, 1 failure, 2 critical failure) into counted
// attempts with a limit, removals and named notifications. The upload engine
// runs each of its three phases as one JNQueue over a QMUploadQueueDatasource
// (QMUploadQueueDatasource.h).
//
// One cycle (`tick` schedules it on the queue's own serial job queue
// "com.jnqueue.jobqueue"): nothing when the queue is stopped, a job is
// active, or the datasource has none; else `isActive` YES, the job is
// fetched and run by the delegate (blocking the job queue), and its result
// handled, inside a platform background task when the application is in the
// background:
// - the delegate offline: the queue stops first;
// - 2: "JNQueueJobDidCriticalFail", the datasource removes the job,
//   "JNQueueJobDidRemoveCriticalFailedJob";
// - 1, only while running: "JNQueueJobDidFail" (delivery waited for); then an
//   attempt is counted while attempts + 1 < `retryLimit`, else the datasource
//   is told the job reached its limit and "JNQueueJobDidReachAttemptLimit" is
//   posted (delivery waited for);
// - 0: "JNQueueJobDidSucceed".
// Then `isActive` NO; when the datasource still has a job the queue sleeps in
// 1-second steps while the delegate asks it to wait, and, running, schedules
// the next `tick` through the main thread; when it has none,
// "JNQueueDidDrain". A cycle that finds no job posts nothing.
//
// Notifications are posted on the main thread with the queue as object and
// the job (when there is one) under `JNQueueJobKey` of the user info as
// `Value::object<JNJob>`.
//
// Threads: `start`, `stop`, `enqueueJob`, `tick` from any thread; cycles of
// one queue never overlap; `isActive` observers are told on the job queue's
// thread. Every wait ends: the 1-second sleeps end when the delegate lets go
// or is gone, the waited deliveries when the main loop runs them.
// Ownership: delegate and datasource are held weakly; scheduled cycles hold
// the queue weakly (a queue that is gone runs no more cycles).
// Failure: none of its own; results other than 0, 1, 2 are ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/observable.h"
#include "platform/ui/application.h"

inline constexpr const char* JNQueueDidStart = "JNQueueDidStart";
inline constexpr const char* JNQueueDidStop = "JNQueueDidStop";
inline constexpr const char* JNQueueJobDidSucceedNotification = "JNQueueJobDidSucceed";
inline constexpr const char* JNQueueJobDidFailNotification = "JNQueueJobDidFail";
inline constexpr const char* JNQueueJobDidCriticalFailNotification = "JNQueueJobDidCriticalFail";
inline constexpr const char* JNQueueJobDidRemoveCriticalFailedJob = "JNQueueJobDidRemoveCriticalFailedJob";
inline constexpr const char* JNQueueJobDidReachAttemptLimit = "JNQueueJobDidReachAttemptLimit";
inline constexpr const char* JNQueueDidDrain = "JNQueueDidDrain";
inline constexpr const char* JNQueueJobKey = "job";

inline constexpr std::int64_t JNQueueJobResultSuccess = 0;
inline constexpr std::int64_t JNQueueJobResultFailure = 1;
inline constexpr std::int64_t JNQueueJobResultCriticalFailure = 2;

class JNJob {
 public:
  virtual ~JNJob() = default;
  virtual std::uint64_t attempts() const = 0;
  virtual void setAttempts(std::uint64_t attempts) = 0;
};

class JNQueue;

class JNQueueDelegate {
 public:
  virtual ~JNQueueDelegate() = default;
  virtual bool isOnline() = 0;
  // Hold the queue: no new job after a finished one, none on enqueue.
  virtual bool shouldWaitAfterJob(JNQueue& queue, const std::shared_ptr<JNJob>& job) { return false; }
  // Runs the job synchronously: 0 success, 1 failure, 2 critical failure.
  virtual std::int64_t processJob(JNQueue& queue, const std::shared_ptr<JNJob>& job) { return JNQueueJobResultSuccess; }
};

class JNQueueDatasource {
 public:
  virtual ~JNQueueDatasource() = default;
  virtual void createJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) = 0;
  // Stores several new jobs together; by default one `createJob` each.
  virtual void createJobs(const std::vector<std::shared_ptr<JNJob>>& jobs, JNQueue& queue) {
    for (const auto& job : jobs) createJob(job, queue);
  }
  virtual void incrementAttemptForJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) = 0;
  virtual void jobDidReachAttemptLimit(const std::shared_ptr<JNJob>& job, JNQueue& queue) = 0;
  virtual void removeJob(const std::shared_ptr<JNJob>& job, JNQueue& queue) = 0;
  virtual void removeAllJobsInQueue(JNQueue& queue) = 0;
  virtual bool haveJobInQueue(JNQueue& queue) = 0;
  virtual std::shared_ptr<JNJob> fetchJobForQueue(JNQueue& queue) = 0;
};

class JNQueue : public std::enable_shared_from_this<JNQueue> {
 public:
  // Retry limit 4, stopped, idle.
  static std::shared_ptr<JNQueue> create();
  // One process-wide queue (the upload engine makes its own three).
  static std::shared_ptr<JNQueue> sharedInstance();
  ~JNQueue();
  JNQueue(const JNQueue&) = delete;
  JNQueue& operator=(const JNQueue&) = delete;

  void setDelegate(std::weak_ptr<JNQueueDelegate> delegate) { delegate_.set(std::move(delegate)); }
  void setDatasource(std::weak_ptr<JNQueueDatasource> datasource) { datasource_.set(std::move(datasource)); }
  std::uint64_t retryLimit() const { return retryLimit_.load(); }
  void setRetryLimit(std::uint64_t limit) { retryLimit_.store(limit); }

  void enqueueJob(const std::shared_ptr<JNJob>& job);
  // Several jobs at once: the datasource stores them together (`createJobs`)
  // and one cycle is scheduled (unless the delegate holds the queue); each
  // finished job schedules the next, as ever.
  void enqueueJobs(const std::vector<std::shared_ptr<JNJob>>& jobs);
  // Jobs the datasource holds already (their caller stored them): nothing is
  // stored again; one cycle is scheduled, as for `enqueueJobs`.
  void enqueueStoredJobs(const std::vector<std::shared_ptr<JNJob>>& jobs);
  void start();
  void stop();
  void empty();
  void tick();

  bool isRunning() const { return running_.load(); }
  bool isActive() const { return active_.get(); }
  // Told (old, new) on the job queue's thread when a cycle starts and ends.
  platform::Observable<bool>& isActiveProperty() { return active_; }
  std::shared_ptr<JNJob> activeJob() const { return activeJob_.get(); }
  const platform::DispatchQueuePtr& jobQueue() const { return jobQueue_; }

  // Public for std::make_shared only.
  struct Token {};
  explicit JNQueue(Token);

 private:
  void cycle();
  void processJob(const std::shared_ptr<JNJob>& job, std::int64_t result);
  void post(const char* name, const std::shared_ptr<JNJob>& job, bool waitForDelivery);
  void beginTask();
  void endTask();

  std::atomic<std::uint64_t> retryLimit_{4};
  platform::DispatchQueuePtr jobQueue_;
  platform::Guarded<std::weak_ptr<JNQueueDelegate>> delegate_;
  platform::Guarded<std::weak_ptr<JNQueueDatasource>> datasource_;
  platform::Guarded<std::shared_ptr<JNJob>> activeJob_;
  std::atomic<bool> running_{false};
  platform::Observable<bool> active_{false};
  platform::Guarded<platform::BackgroundTaskIdentifier> bgTask_{platform::kBackgroundTaskInvalid};
};
