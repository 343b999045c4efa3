/*
 * Implements the job queue. Enqueueing stores jobs through the datasource and schedules a cycle on
 * the serial job queue. Each cycle fetches one job, lets the delegate run it, turns the result
 * into datasource updates and notifications, then chains the next tick through the main thread.
 * Notifications are always delivered on the main thread, inline when already there. A platform
 * background task, opened only in the background, brackets the result handling after the delegate
 * has run the job.
 */
#include "transfer/Services/QMUploadManager/JNQueue.h"

#include "platform/core/log.h"
#include "platform/core/notification_center.h"

namespace {
constexpr platform::LogCategory kLog{"jnqueue"};
}

std::shared_ptr<JNQueue> JNQueue::create() { return std::make_shared<JNQueue>(Token{}); }

// The function-local static is created once, with thread-safe initialisation, and lives until the
// process exits.
std::shared_ptr<JNQueue> JNQueue::sharedInstance() {
  static const std::shared_ptr<JNQueue> queue = create();
  return queue;
}

JNQueue::JNQueue(Token) : jobQueue_(platform::DispatchQueue::serial("com.jnqueue.jobqueue")) {}

// Ending the background task here keeps a destroyed queue from leaving one open.
JNQueue::~JNQueue() { endTask(); }

// The datasource stores the job first, so a later cycle can fetch it. When the delegate holds the
// queue, no tick is scheduled and the job waits for a later one.
void JNQueue::enqueueJob(const std::shared_ptr<JNJob>& job) {
  if (auto datasource = datasource_.get().lock()) datasource->createJob(job, *this);
  auto delegate = delegate_.get().lock();
  if (delegate && delegate->shouldWaitAfterJob(*this, job)) return;
  tick();
}

void JNQueue::enqueueJobs(const std::vector<std::shared_ptr<JNJob>>& jobs) {
  if (jobs.empty()) return;
  if (auto datasource = datasource_.get().lock()) datasource->createJobs(jobs, *this);
  enqueueStoredJobs(jobs);
}

// Whether the queue is held is asked with the last job of the list only.
void JNQueue::enqueueStoredJobs(const std::vector<std::shared_ptr<JNJob>>& jobs) {
  if (jobs.empty()) return;
  auto delegate = delegate_.get().lock();
  if (delegate && delegate->shouldWaitAfterJob(*this, jobs.back())) return;
  tick();
}

void JNQueue::start() {
  // The exchange posts "JNQueueDidStart" only when the queue goes from stopped to running. The
  // tick is scheduled either way, so calling start again still triggers a cycle.
  if (!running_.exchange(true)) post(JNQueueDidStart, nullptr, false);
  tick();
}

void JNQueue::stop() {
  // Only the change from running to stopped posts "JNQueueDidStop".
  if (running_.exchange(false)) post(JNQueueDidStop, nullptr, false);
}

// Stored jobs are removed through the datasource. A job already in a cycle runs to its end.
void JNQueue::empty() {
  if (auto datasource = datasource_.get().lock()) datasource->removeAllJobsInQueue(*this);
}

void JNQueue::tick() {
  // Capturing a weak pointer keeps a pending cycle from keeping the queue alive.
  std::weak_ptr<JNQueue> weak = weak_from_this();
  jobQueue_->async([weak] {
    if (auto queue = weak.lock()) queue->cycle();
  });
}

void JNQueue::cycle() {
  // The serial job queue and the `active_` flag together keep cycles from overlapping. A tick that
  // arrives during a cycle does nothing, and the finished job schedules the next one.
  if (!running_.load() || active_.get()) return;
  auto datasource = datasource_.get().lock();
  if (!datasource || !datasource->haveJobInQueue(*this)) return;
  active_.set(true);
  auto job = datasource->fetchJobForQueue(*this);
  if (!job) {  // taken away between the two questions
    active_.set(false);
    return;
  }
  activeJob_.set(job);
  // Without a delegate, the job counts as a success.
  std::int64_t result = JNQueueJobResultSuccess;
  if (auto delegate = delegate_.get().lock()) result = delegate->processJob(*this, job);
  beginTask();
  processJob(job, result);
  endTask();
}

void JNQueue::processJob(const std::shared_ptr<JNJob>& job, std::int64_t result) {
  auto delegate = delegate_.get().lock();
  auto datasource = datasource_.get().lock();
  // Stopping first means a failure result from an offline delegate finds the queue not running. It
  // then counts no attempt and posts nothing.
  if (delegate && !delegate->isOnline()) stop();
  if (result == JNQueueJobResultCriticalFailure) {
    post(JNQueueJobDidCriticalFailNotification, job, false);
    platform::logError(kLog, "JNQueue Error: Critical error. Job canceled.");
    if (datasource) datasource->removeJob(job, *this);
    post(JNQueueJobDidRemoveCriticalFailedJob, job, false);
  } else if (result == JNQueueJobResultFailure) {
    if (running_.load()) {
      post(JNQueueJobDidFailNotification, job, true);
      // With the default limit of 4, a job at 0 to 2 attempts gets one more attempt counted. A job
      // at 3 reaches the limit, because 3 + 1 is not below 4.
      if (job->attempts() + 1 < retryLimit_.load()) {
        if (datasource) datasource->incrementAttemptForJob(job, *this);
      } else {
        if (datasource) datasource->jobDidReachAttemptLimit(job, *this);
        post(JNQueueJobDidReachAttemptLimit, job, true);
      }
    }
  } else if (result == JNQueueJobResultSuccess) {
    post(JNQueueJobDidSucceedNotification, job, false);
  }
  // The job is no longer the queue's before the queue says it is idle, so
  // whoever sees it idle never takes the finished job for a running one.
  activeJob_.set(nullptr);
  active_.set(false);

  if (datasource && datasource->haveJobInQueue(*this)) {
    // The delegate is locked again on each pass, so the 1-second wait ends once the delegate lets
    // go or is gone.
    while (true) {
      auto waiting = delegate_.get().lock();
      if (!waiting || !waiting->shouldWaitAfterJob(*this, job)) break;
      platform::sleepFor(1);
    }
    if (running_.load()) {
      std::weak_ptr<JNQueue> weak = weak_from_this();
      platform::DispatchQueue::main().async([weak] {
        if (auto queue = weak.lock()) queue->tick();
      });
    }
  } else {
    // "JNQueueDidDrain" is posted whether or not the queue is running.
    post(JNQueueDidDrain, nullptr, false);
  }
}

void JNQueue::post(const char* name, const std::shared_ptr<JNJob>& job, bool waitForDelivery) {
  platform::Value info;
  // Without a job, the user info stays empty.
  if (job) info = platform::Value{{JNQueueJobKey, platform::Value::object<JNJob>(job)}};
  platform::Notification n{name, this, std::move(info)};
  auto deliver = [n] { platform::NotificationCenter::defaultCenter().post(n); };
  platform::DispatchQueue& main = platform::DispatchQueue::main();
  // The current-thread check comes first, since waiting on the main queue from the main thread
  // could never finish. Waited deliveries make failure observers run before the attempt is
  // counted.
  if (main.isCurrent()) {
    deliver();
  } else if (waitForDelivery) {
    main.sync(deliver);
  } else {
    main.async(deliver);
  }
}

void JNQueue::beginTask() {
  auto& app = platform::Application::shared();
  // Only in the background, and only one at a time: an identifier already held means no new task
  // is begun. The expiry handler ends the task through a weak pointer.
  if (app.applicationState() != platform::ApplicationState::Background) return;
  auto task = bgTask_.lock();
  if (*task != platform::kBackgroundTaskInvalid) return;
  std::weak_ptr<JNQueue> weak = weak_from_this();
  *task = app.beginBackgroundTask("JNQueue", [weak] {
    if (auto queue = weak.lock()) queue->endTask();
  });
}

void JNQueue::endTask() {
  platform::BackgroundTaskIdentifier id = platform::kBackgroundTaskInvalid;
  // The swap takes the identifier and leaves `kBackgroundTaskInvalid` under the lock. An expiry
  // and a normal end therefore end the task only once.
  std::swap(id, *bgTask_.lock());
  if (id != platform::kBackgroundTaskInvalid) platform::Application::shared().endBackgroundTask(id);
}
