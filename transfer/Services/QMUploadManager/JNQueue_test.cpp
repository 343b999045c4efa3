/*
 * Tests JNQueue against in-memory fakes. FakeSource keeps jobs in a guarded vector and serves the
 * front one, and FakeDelegate plays back scripted results and removes a job from the source on
 * success. Each case wires a fresh queue to its own source and delegate and observes that queue's
 * notifications on the main loop. It then drains the job queue and the main loop twice so that
 * late posts land before the names, run count, attempts and idle state are checked. The second
 * test checks that batched enqueues reach the datasource in one createJobs call, and that a held
 * queue runs nothing until it is ticked.
 */
#include "transfer/Services/QMUploadManager/JNQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

namespace {

// Holds the attempt count that FakeSource::incrementAttemptForJob raises by one per call; the
// first test reads it to see how many failures the queue counted.
struct FakeJob : JNJob {
  std::uint64_t count = 0;
  std::uint64_t attempts() const override { return count; }
  void setAttempts(std::uint64_t a) override { count = a; }
};

// Jobs in memory; a job leaves when removed or when it reached its limit.
class FakeSource : public JNQueueDatasource {
 public:
  void createJob(const std::shared_ptr<JNJob>& job, JNQueue&) override { jobs.lock()->push_back(job); }
  void incrementAttemptForJob(const std::shared_ptr<JNJob>& job, JNQueue&) override {
    job->setAttempts(job->attempts() + 1);
  }
  // Reaching the limit takes the job out of the source, so the next fetch finds it empty and the
  // queue drains instead of fetching the same front job again.
  void jobDidReachAttemptLimit(const std::shared_ptr<JNJob>& job, JNQueue& q) override { removeJob(job, q); }
  void removeJob(const std::shared_ptr<JNJob>& job, JNQueue&) override { std::erase(*jobs.lock(), job); }
  void removeAllJobsInQueue(JNQueue&) override { jobs.lock()->clear(); }
  bool haveJobInQueue(JNQueue&) override { return !jobs.lock()->empty(); }
  // Returns the oldest job without taking it out; in these fakes a job leaves only through
  // removeJob (on success or on the limit) or removeAllJobsInQueue.
  std::shared_ptr<JNJob> fetchJobForQueue(JNQueue&) override {
    auto list = jobs.lock();
    return list->empty() ? nullptr : list->front();
  }
  platform::Guarded<std::vector<std::shared_ptr<JNJob>>> jobs;
};

// Answers the scripted results in turn (success once they run out; a job
// that succeeded is done and leaves the source); may stop the queue while a
// job runs.
class FakeDelegate : public JNQueueDelegate {
 public:
  bool isOnline() override { return true; }
  // runs and results are read and changed under mu because the second test reads runs from the
  // main thread while jobs may still run elsewhere.
  std::int64_t processJob(JNQueue& queue, const std::shared_ptr<JNJob>& job) override {
    std::lock_guard lock(mu);
    ++runs;
    // Stopping before the result is returned lets a case check that a failure arriving after stop
    // raises no attempt and starts no further cycle.
    if (stopDuringJob) queue.stop();
    std::int64_t r = JNQueueJobResultSuccess;
    if (!results.empty()) {
      r = results.front();
      results.pop_front();
    }
    // A success removes the job here, so the source is empty by the time the queue looks for the
    // next job and it posts JNQueueDidDrain.
    if (r == JNQueueJobResultSuccess) source->removeJob(job, queue);
    return r;
  }
  std::shared_ptr<FakeSource> source;
  std::mutex mu;
  std::deque<std::int64_t> results;
  bool stopDuringJob = false;
  int runs = 0;
};

TEST(JNQueue, ResultsBecomeAttemptsLimitsRemovalsAndNotifications) {
  // Binds the main loop to this thread so that observer blocks run inside runUntil and
  // runUntilIdle below.
  platform::MainLoop::shared().bindToCurrentThread();
  // In the limit-of-3 case, the three failures each post JobDidFail; attempts rise to 1 and then
  // 2, and the third failure reaches the limit without a further increment, so attempts ends at 2
  // after 3 runs.
  struct Case {
    const char* name;
    std::uint64_t retryLimit;
    std::deque<std::int64_t> results;
    bool stopDuringJob;
    int runs;
    std::uint64_t attempts;
    std::vector<std::string> posted;
  } cases[] = {
      {"success", 4, {0}, false, 1, 0, {"JNQueueDidStart", "JNQueueJobDidSucceed", "JNQueueDidDrain"}},
      {"a limit of 3 gives three runs",
       3,
       {1, 1, 1},
       false,
       3,
       2,
       {"JNQueueDidStart", "JNQueueJobDidFail", "JNQueueJobDidFail", "JNQueueJobDidFail",
        "JNQueueJobDidReachAttemptLimit", "JNQueueDidDrain"}},
      {"a limit of 1 makes the first failure final",
       1,
       {1},
       false,
       1,
       0,
       {"JNQueueDidStart", "JNQueueJobDidFail", "JNQueueJobDidReachAttemptLimit", "JNQueueDidDrain"}},
      {"a failure then a success", 3, {1, 0}, false, 2, 1,
       {"JNQueueDidStart", "JNQueueJobDidFail", "JNQueueJobDidSucceed", "JNQueueDidDrain"}},
      {"critical", 4, {2}, false, 1, 0,
       {"JNQueueDidStart", "JNQueueJobDidCriticalFail", "JNQueueJobDidRemoveCriticalFailedJob", "JNQueueDidDrain"}},
      {"stopped during the job: the failure counts nothing and no cycle follows", 4, {1}, true, 1, 0,
       {"JNQueueDidStart", "JNQueueDidStop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue, source and delegate per case, so no job, attempt or run count carries over from
    // the case before.
    auto queue = JNQueue::create();
    auto source = std::make_shared<FakeSource>();
    auto delegate = std::make_shared<FakeDelegate>();
    delegate->results = c.results;
    delegate->source = source;
    delegate->stopDuringJob = c.stopDuringJob;
    queue->setRetryLimit(c.retryLimit);
    queue->setDatasource(source);
    queue->setDelegate(delegate);
    std::vector<std::string> posted;
    std::vector<platform::Observation> observations;
    // Each observer is filtered on this queue's pointer, so posts from queues of other cases are
    // never recorded; the observations stay in the vector for the whole case.
    for (const char* name : {JNQueueDidStart, JNQueueDidStop, JNQueueJobDidSucceedNotification,
                             JNQueueJobDidFailNotification, JNQueueJobDidCriticalFailNotification,
                             JNQueueJobDidRemoveCriticalFailedJob, JNQueueJobDidReachAttemptLimit, JNQueueDidDrain}) {
      observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, queue.get(), nullptr, [&](const platform::Notification& n) { posted.push_back(n.name); }));
    }
    auto job = std::make_shared<FakeJob>();
    queue->enqueueJob(job);  // stopped: saved, not run
    queue->start();
    if (!c.stopDuringJob) queue->start();  // running: posts nothing more
    // Waits until at least as many names arrived as expected; a queue that never posts them makes
    // runUntil return false and fails the case here.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return posted.size() >= c.posted.size(); }));
    // Two rounds of draining the job queue and then the main loop let any post queued behind the
    // last expected one arrive, so an extra notification fails the equality below instead of going
    // unseen.
    queue->jobQueue()->sync([] {});
    platform::MainLoop::shared().runUntilIdle();
    queue->jobQueue()->sync([] {});
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(posted, c.posted);
    EXPECT_EQ(delegate->runs, c.runs);
    EXPECT_EQ(job->attempts(), c.attempts);
    // Whether the job succeeded, was dropped or the queue was stopped, the queue must end inactive
    // with no job in hand.
    EXPECT_FALSE(queue->isActive());
    EXPECT_FALSE(queue->activeJob());
  }
}

// Jobs enqueued together reach the datasource in one call, and one wake of
// the queue runs them all; a queue its delegate holds stores them and runs
// none until it is woken. Jobs the datasource holds already (stored by their
// caller) are run the same way without being stored again.
TEST(JNQueue, JobsEnqueuedTogetherAreStoredInOneCallAndOneWakeRunsThemAll) {
  platform::MainLoop::shared().bindToCurrentThread();
  // Records the size of each createJobs batch, then hands the batch to the base implementation so
  // the jobs still end up in the source.
  struct BatchSource : FakeSource {
    void createJobs(const std::vector<std::shared_ptr<JNJob>>& jobs, JNQueue& queue) override {
      batches.lock()->push_back(jobs.size());
      JNQueueDatasource::createJobs(jobs, queue);
    }
    platform::Guarded<std::vector<std::size_t>> batches;
  };
  struct HoldingDelegate : FakeDelegate {
    // While this returns true the held case expects no runs at all; clearing it and ticking the
    // queue must then run all three jobs.
    bool shouldWaitAfterJob(JNQueue&, const std::shared_ptr<JNJob>&) override { return hold.load(); }
    std::atomic<bool> hold{false};
  };
  enum class Way { Running, Held, Stored };
  for (Way way : {Way::Running, Way::Held, Way::Stored}) {
    const bool held = way == Way::Held;
    SCOPED_TRACE(way == Way::Running ? "running" : held ? "held" : "stored by their caller");
    auto queue = JNQueue::create();
    auto source = std::make_shared<BatchSource>();
    auto delegate = std::make_shared<HoldingDelegate>();
    delegate->source = source;
    queue->setDatasource(source);
    queue->setDelegate(delegate);
    // Start and sync first, so the start's own cycle is over before the jobs arrive and they run
    // only from the enqueue's wake or the tick.
    queue->start();
    queue->jobQueue()->sync([] {});
    delegate->hold = held;
    const std::vector<std::shared_ptr<JNJob>> jobs = {std::make_shared<FakeJob>(), std::make_shared<FakeJob>(),
                                                      std::make_shared<FakeJob>()};
    if (way == Way::Stored) {
      // The source already holds the jobs, and enqueueStoredJobs must run them without calling
      // createJobs, so batches stays empty for this way.
      source->jobs.set(jobs);
      queue->enqueueStoredJobs(jobs);
      // An empty list must make no datasource call, which the batches check below verifies for
      // both ways.
      queue->enqueueStoredJobs({});
    } else {
      queue->enqueueJobs(jobs);
      queue->enqueueJobs({});
    }
    auto runs = [&] {
      std::lock_guard lock(delegate->mu);
      return delegate->runs;
    };
    if (held) {
      // Three rounds of queue sync and main-loop drain give a held queue every chance to run a job
      // it must not run.
      for (int i = 0; i < 3; ++i) {
        queue->jobQueue()->sync([] {});
        platform::MainLoop::shared().runUntilIdle();
      }
      EXPECT_EQ(runs(), 0);
      EXPECT_EQ(source->jobs.get().size(), 3u);
      delegate->hold = false;
      queue->tick();
    }
    // All three jobs run from one wake: the enqueue itself for the running and stored ways, the
    // single tick for the held way.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return runs() == 3; }));
    EXPECT_EQ(source->batches.get(), way == Way::Stored ? std::vector<std::size_t>{} : std::vector<std::size_t>{3})
        << "one call; an empty list makes none";
    // Every success removed its job, so the source must be empty once all three have run.
    EXPECT_TRUE(source->jobs.get().empty());
    // Stops the queue and drains both loops so nothing from this way runs into the next one.
    queue->stop();
    queue->jobQueue()->sync([] {});
    platform::MainLoop::shared().runUntilIdle();
  }
}

}  // namespace
