// The runtime: main loop, virtual time, timers, dispatch queues, operation
// queues, notifications and observable properties.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/core/operation_queue.h"
#include "platform/core/timer.h"

using namespace platform;

namespace {

// Every test runs with the shared main loop bound to its thread, freshly reset, and on virtual
// time. TearDown drains the loop while still on virtual time, so leftover posts do not run on the
// real clock.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::shared().bindToCurrentThread();
    MainLoop::shared().reset();
    Clock::useVirtualTime();
  }
  void TearDown() override {
    MainLoop::shared().runUntilIdle();
    Clock::useRealTime();
  }
  MainLoop& loop = MainLoop::shared();
};

TEST_F(RuntimeTest, DelayedPostsFireInVirtualTimeAndInDeadlineOrder) {
  std::vector<std::string> fired;
  double start = Clock::now();
  loop.postAfter(30, [&] { fired.push_back("30s"); });
  loop.postAfter(1, [&] { fired.push_back("1s"); });
  DispatchQueue::main().after(60, [&] { fired.push_back("60s"); });
  loop.postAfter(30 * 24 * 3600, [&] { fired.push_back("30d"); });

  // 0.999 s is just short of the 1 s deadline; the next 0.001 s reaches it exactly, and that
  // firing counts.
  loop.advanceTime(0.999);
  EXPECT_TRUE(fired.empty());
  loop.advanceTime(0.001);
  EXPECT_EQ(fired, std::vector<std::string>{"1s"});
  loop.advanceTime(59);
  // After 60 s, the 30 s and 60 s posts have both run in deadline order; the main queue's `after`
  // shares the loop's schedule.
  EXPECT_EQ(fired, (std::vector<std::string>{"1s", "30s", "60s"}));
  loop.advanceTime(30 * 24 * 3600);
  EXPECT_EQ(fired.back(), "30d");
  // Virtual time moves by exactly the amounts advanced, here 60 s plus thirty days.
  EXPECT_NEAR(Clock::now() - start, 60 + 30 * 24 * 3600, 1e-6);
}

TEST_F(RuntimeTest, RepeatingTimerFiresOnItsGridUntilInvalidated) {
  std::vector<double> at;
  double start = Clock::monotonic();
  auto timer = Timer::scheduled(30, true, [&](Timer&) { at.push_back(Clock::monotonic() - start); });
  loop.advanceTime(95);
  // 95 s crosses the grid at 30, 60 and 90, each at its exact slot.
  EXPECT_EQ(at, (std::vector<double>{30, 60, 90}));
  timer->invalidate();
  loop.advanceTime(100);
  EXPECT_EQ(at.size(), 3u);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RuntimeTest, OneShotTimerFiresOnceAndStopsWithItsOwner) {
  int once = 0, dropped = 0;
  auto t = Timer::scheduled(5, false, [&](Timer&) { ++once; });
  // The returned pointer is dropped at once, and the schedule holds the timer only weakly, so it
  // never fires.
  Timer::scheduled(5, true, [&](Timer&) { ++dropped; });  // nobody keeps it
  loop.advanceTime(20);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_FALSE(t->isValid());
}

TEST_F(RuntimeTest, SyncToMainFromAWorkerWaitsForDelivery) {
  std::atomic<int> stage{0};
  std::thread worker([&] {
    // A sync from a worker blocks until the main loop runs the block; runUntil below is what
    // drives the loop.
    MainLoop::shared().sync([&] {
      EXPECT_TRUE(isMainThread());
      stage = 1;
    });
    EXPECT_EQ(stage.load(), 1);  // the block ran before sync returned
    stage = 2;
  });
  ASSERT_TRUE(loop.runUntil([&] { return stage.load() == 2; }));
  worker.join();

  bool ran = false;
  // From the main thread the block runs inline instead of waiting on a loop that this same thread
  // would have to run.
  DispatchQueue::main().sync([&] { ran = true; });  // on the main thread: at once
  EXPECT_TRUE(ran);
}

TEST_F(RuntimeTest, SerialQueueRunsInOrderAndSyncOnItselfDoesNotDeadlock) {
  auto q = DispatchQueue::serial("test.serial");
  std::vector<int> order;
  std::atomic<int> inside{0}, maxInside{0};
  for (int i = 0; i < 50; ++i) {
    q->async([&, i] {
      int now = ++inside;
      maxInside = std::max(maxInside.load(), now);
      order.push_back(i);
      --inside;
    });
  }
  bool nested = false;
  // This sync is queued behind the 50 asyncs, so all of them have run when it returns; the nested
  // sync on the same queue runs inline instead of waiting on itself.
  q->sync([&] {
    EXPECT_TRUE(q->isCurrent());
    q->sync([&] { nested = true; });
  });
  EXPECT_TRUE(nested);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  // A peak of 1 shows no two blocks ever overlapped.
  EXPECT_EQ(maxInside.load(), 1);
}

TEST_F(RuntimeTest, ConcurrentQueueRunsSideBySideAndGroupsWait) {
  auto q = DispatchQueue::concurrent("test.concurrent");
  Semaphore bothIn;
  std::atomic<int> in{0};
  DispatchGroup group;
  for (int i = 0; i < 2; ++i) {
    group.async(*q, [&] {
      if (++in == 2) bothIn.signal();
      // Each block waits up to 5 s for the other to arrive, so this passes only if both run side
      // by side. The extra signal after it lets the second waiter through as well.
      EXPECT_TRUE(bothIn.wait(5));  // only passes if both blocks run at once
      bothIn.signal();
    });
  }
  EXPECT_TRUE(group.wait(5));
  bool notified = false;
  // notify after the group has finished still posts to the main queue; it runs only once the loop
  // runs.
  group.notify(DispatchQueue::main(), [&] { notified = true; });
  loop.runUntilIdle();
  EXPECT_TRUE(notified);
}

// A one-way latch: wait blocks until open is called, and after that every wait returns at once.
class Gate {
 public:
  void open() {
    std::lock_guard l(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST_F(RuntimeTest, AVirtualSleepParksItsWorkerUntilTimePassesItsDeadline) {
  std::atomic<bool> before{false}, woke{false};
  std::atomic<double> wokeAt{0};
  const double start = Clock::monotonic();
  DispatchQueue::global().async([&] {
    before = true;
    sleepFor(64);
    wokeAt = Clock::monotonic() - start;
    woke = true;
  });
  // The wait returns once the worker is parked: its deadline is scheduled.
  ASSERT_TRUE(waitUntilWorkersIdle());
  EXPECT_TRUE(before);
  // The one pending clock entry is the sleeper's deadline.
  EXPECT_EQ(Clock::pendingCount(), 1u);
  // 63.5 s stops half a second short of the 64 s deadline.
  loop.advanceTime(63.5);
  ASSERT_TRUE(waitUntilWorkersIdle());
  EXPECT_FALSE(woke);
  loop.advanceTime(0.5);
  ASSERT_TRUE(waitUntilWorkersIdle());
  EXPECT_TRUE(woke);
  // The sleeper wakes at exactly 64 virtual seconds, not at the later time of some other step.
  EXPECT_EQ(wokeAt, 64);
}

TEST_F(RuntimeTest, WorkersAreNotIdleWhileOneWaitsForSomethingElse) {
  Semaphore answer, done;
  DispatchQueue::global().async([&] {
    answer.wait(10);
    done.signal();
  });
  // A worker blocked on a semaphore counts as busy, so the idle wait with a 0.05 s limit fails.
  EXPECT_FALSE(waitUntilWorkersIdle(0.05));
  answer.signal();
  ASSERT_TRUE(done.wait(10));
  EXPECT_TRUE(waitUntilWorkersIdle());
}

TEST_F(RuntimeTest, SwitchingTheClockWakesVirtualSleepers) {
  Semaphore woke;
  DispatchQueue::global().async([&] {
    sleepFor(3600);
    woke.signal();
  });
  ASSERT_TRUE(waitUntilWorkersIdle());
  // Leaving virtual time wakes the hour-long sleeper at once; the test ends long before an hour.
  Clock::useRealTime();
  EXPECT_TRUE(woke.wait(10));
  Clock::useVirtualTime();
}

TEST_F(RuntimeTest, InRealTimeWorkStaysDueUntilTheClocksThreadHasHandedItOn) {
  Clock::useRealTime();
  Semaphore taken, release;
  Clock::schedule(0, [&] {
    taken.signal();
    release.wait(10);
  });
  ASSERT_TRUE(taken.wait(10));
  // Once the clock has taken the work, it is no longer pending, yet nextDueIn stays 0 while the
  // clock's thread is still inside it.
  EXPECT_EQ(Clock::pendingCount(), 0u);
  EXPECT_EQ(Clock::nextDueIn(), 0) << "taken but not yet handed on";
  release.signal();
  // As the application's driver waits for it.
  EXPECT_TRUE(loop.runUntil([] { return Clock::nextDueIn() != 0; }, 10));
  // A negative nextDueIn means nothing is scheduled.
  EXPECT_LT(Clock::nextDueIn(), 0) << "nothing scheduled once the work is handed on";
  Clock::useVirtualTime();
}

TEST_F(RuntimeTest, OperationQueueRespectsItsWidth) {
  auto queue = OperationQueue::create("width", 2);
  std::atomic<int> running{0}, peak{0}, done{0};
  Gate gate;
  for (int i = 0; i < 8; ++i) {
    queue->addOperation([&] {
      int now = ++running;
      int p = peak.load();
      // The compare-exchange raises peak only while this count is higher, and retries when another
      // operation changed it first.
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      gate.wait();
      --running;
      ++done;
    });
  }
  // Two operations start and block on the gate; the other six wait for a free slot.
  ASSERT_TRUE(loop.runUntil([&] { return running.load() == 2; }));
  // The count includes running operations: 2 running plus 6 waiting makes 8.
  EXPECT_EQ(queue->operationCount(), 8u);
  gate.open();
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(done.load(), 8);
  // The peak equals the width, 2.
  EXPECT_EQ(peak.load(), 2);
  EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(RuntimeTest, CancelledOperationsNeverRunAndPredicateCancelsSome) {
  auto queue = OperationQueue::create("cancel", 1);
  // The queue is suspended, so nothing starts before the cancellations below.
  queue->setSuspended(true);
  std::vector<std::string> ran;
  std::mutex mu;
  std::vector<OperationPtr> ops;
  for (std::string n : {"a", "b", "c", "d"}) {
    auto op = BlockOperation::create([&, n] {
      std::lock_guard l(mu);
      ran.push_back(n);
    });
    op->name = n;
    ops.push_back(op);
    queue->addOperation(op);
  }
  // The predicate picks b and d by name; only a and c run.
  queue->cancelOperations([](const Operation& op) { return op.name == "b" || op.name == "d"; });
  queue->setSuspended(false);
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "c"}));
  // Cancelled operations still end up finished, so anything waiting on them is not left waiting.
  for (auto& op : ops) EXPECT_TRUE(op->isFinished());

  queue->setSuspended(true);
  int count = 0;
  for (int i = 0; i < 3; ++i) queue->addOperation([&] { ++count; });
  // All three are cancelled while the queue is suspended, so none of them runs.
  queue->cancelAllOperations();
  queue->setSuspended(false);
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(count, 0);
}

// An operation that finishes itself later, from another queue.
class LaterOperation : public Operation {
 public:
  explicit LaterOperation(std::atomic<bool>& flag) : flag_(flag) {}
  // As an asynchronous operation, returning from main does not finish it; it finishes only when
  // finish is called.
  bool isAsynchronous() const override { return true; }

 protected:
  void main() override {
    // The block captures self, which keeps the operation alive until finish runs on the global
    // queue.
    auto self = std::static_pointer_cast<LaterOperation>(shared_from_this());
    DispatchQueue::global().async([self] {
      self->flag_ = true;
      self->finish();
    });
  }

 private:
  std::atomic<bool>& flag_;
};

TEST_F(RuntimeTest, DependenciesAndSelfFinishingOperations) {
  auto a = OperationQueue::create("a", 1);
  auto b = OperationQueue::create("b", -1);
  std::atomic<bool> firstDone{false};
  auto first = std::make_shared<LaterOperation>(firstDone);
  bool secondSawFirst = false;
  auto second = BlockOperation::create([&] { secondSawFirst = firstDone.load(); });
  second->addDependency(first);
  bool completed = false;
  second->setCompletionBlock([&] { completed = true; });
  // second is queued before first exists on any queue; its dependency holds it back until first
  // finishes.
  b->addOperation(second);  // waits for an operation of another queue
  a->addOperation(first);
  second->waitUntilFinished();
  EXPECT_TRUE(secondSawFirst);
  b->waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(completed);
}

TEST_F(RuntimeTest, NotificationsReachObserversByNameAndObjectUntilRemoved) {
  auto& center = NotificationCenter::defaultCenter();
  int a = 0, any = 0, fromX = 0, onMain = 0;
  int x = 0, y = 0;  // two senders
  std::vector<std::string> seenInfo;
  auto byName = center.addObserver("A", nullptr, nullptr, [&](const Notification& n) {
    ++a;
    seenInfo.push_back(n.userInfo["k"].text());
  });
  // An empty name matches every notification.
  auto everything = center.addObserver("", nullptr, nullptr, [&](const Notification&) { ++any; });
  // The object filter keeps only posts whose sender is &x.
  auto byObject = center.addObserver("A", &x, nullptr, [&](const Notification&) { ++fromX; });
  // This observer's deliveries are posted to the main queue, not run inside post.
  auto queued = center.addObserver("A", nullptr, DispatchQueue::mainQueue(), [&](const Notification&) {
    EXPECT_TRUE(isMainThread());
    ++onMain;
  });

  center.post("A", &x, Value{{"k", Value("v")}});
  // This post carries no user info, so the key reads as "".
  center.post("A", &y);
  center.post("B");
  EXPECT_EQ(a, 2);
  // The catch-all saw A, A and B.
  EXPECT_EQ(any, 3);
  EXPECT_EQ(fromX, 1);
  EXPECT_EQ(seenInfo, (std::vector<std::string>{"v", ""}));  // each post's own user info
  EXPECT_EQ(onMain, 0);  // queued until the main loop runs
  loop.runUntilIdle();
  EXPECT_EQ(onMain, 2);

  byName.remove();
  center.post("A", &x);
  queued.remove();  // a delivery already queued is dropped too
  loop.runUntilIdle();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(fromX, 2);
  EXPECT_EQ(onMain, 2);

  // Observers registered for an owner go with it.
  int owned = 0;
  // Here &x is the owner, not a sender filter: removeObserver(&x) takes away this observer only,
  // and byObject, which filters on x as sender, still counts at the end.
  center.addObserver(&x, "C", nullptr, nullptr, [&](const Notification&) { ++owned; });
  center.post("C");
  center.removeObserver(&x);
  center.post("C");
  EXPECT_EQ(owned, 1);

  { auto scoped = std::move(everything); }  // destroyed: removed
  center.post("D");
  // The catch-all saw A, A, B, A, C and C, which makes six.
  EXPECT_EQ(any, 6);  // every post above but "D"

  // postOnMain defers delivery to the main loop, so fromX changes only after runUntilIdle.
  center.postOnMain("A", &x);
  EXPECT_EQ(fromX, 2);
  loop.runUntilIdle();
  EXPECT_EQ(fromX, 3);
}

TEST_F(RuntimeTest, ObservablePropertyTellsOldAndNewValues) {
  Observable<int> p(1);
  std::vector<std::pair<int, int>> seen;
  // Passing true tells the current value at once, as (1, 1).
  auto token = p.observe([&](const int& o, const int& n) { seen.emplace_back(o, n); }, true);
  p.set(2);
  // Setting the same value again still tells observers, as (2, 2).
  p.set(2);
  token.reset();
  p.set(3);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(p.get(), 3);
}

// A value set before anyone watches is what a later observer starts from; an
// observer may set the property again; a token outliving its property
// removes nothing.
TEST_F(RuntimeTest, ObservablePropertyKeepsItsValueWithoutObserversAndOutlivesNoToken) {
  using Text = std::optional<std::string>;
  const std::string longText = "a value longer than a short string keeps in place";
  std::vector<std::string> seen;
  Observable<Text>::Token outliving;
  {
    Observable<Text> p;
    p.set(longText);
    p.set(Text("first"));
    // The initial call reports "first": the earlier long value was overwritten before anyone
    // watched.
    auto token = p.observe(
        [&](const Text& o, const Text& n) {
          seen.push_back(o.value_or("none") + ">" + n.value_or("none"));
          // A set from inside the observer is taken as one more set, so it is told as again>none.
          if (n == "again") p.set(std::nullopt);
        },
        true);
    p.set(Text("again"));
    EXPECT_EQ(p.get(), std::nullopt);
    outliving = p.observe([&](const Text&, const Text&) { seen.push_back("outliving"); });
    // When the scope ends, token is destroyed before p, and outliving is reset only after p is
    // gone.
    p.set(longText);
  }
  outliving.reset();
  EXPECT_EQ(seen, (std::vector<std::string>{"first>first", "first>again", "again>none", "none>" + longText,
                                            "outliving"}));
}

// Sets from many threads while observers come and go: a watcher present
// throughout is told every set once, and the old and new values it is told
// chain up (each set's old value is the value the set before it left).
TEST_F(RuntimeTest, ObservablePropertyTellsEverySetOnceUnderConcurrentSetsAndObservers) {
  // Each setter writes the distinct values t*kSets+1 to (t+1)*kSets, so no new value repeats.
  constexpr int kThreads = 4, kSets = 2'000;
  Observable<int> p(0);
  std::mutex seenMu;
  std::vector<std::pair<int, int>> seen;
  auto watcher = p.observe([&](const int& o, const int& n) {
    std::lock_guard lock(seenMu);
    seen.emplace_back(o, n);
  });
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      // The churn observer asks for the initial call, which runs alongside the sets.
      auto passing = p.observe([](const int&, const int&) {}, true);
      passing.reset();
    }
  });
  std::vector<std::thread> setters;
  for (int t = 0; t < kThreads; ++t) {
    setters.emplace_back([&p, t] {
      for (int i = 1; i <= kSets; ++i) p.set(t * kSets + i);
    });
  }
  for (auto& s : setters) s.join();
  done = true;
  churn.join();

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kSets));
  std::map<int, int> next;  // old value -> the new value that followed it
  // Each old value may be told only once; if a set were told twice, or two sets saw the same old
  // value, this would fail.
  for (const auto& [o, n] : seen) EXPECT_TRUE(next.emplace(o, n).second) << "old value told twice: " << o;
  int value = 0, steps = 0;
  // Starting from 0, the loop follows old to new. One unbroken chain of 8000 steps, ending at the
  // final value, means every set was told once and in order.
  for (auto it = next.find(value); it != next.end(); it = next.find(value)) {
    value = it->second;
    ++steps;
  }
  EXPECT_EQ(steps, kThreads * kSets);
  EXPECT_EQ(value, p.get());
}

}  // namespace

TEST_F(RuntimeTest, AForkedChildRunsWorkOnWorkersOfItsOwn) {
  // The parent has an idle worker when it forks: the child has none.
  Semaphore ran;
  DispatchQueue::global().async([&] { ran.signal(); });
  ASSERT_TRUE(ran.wait(10));
  // The parent's worker is idle, so it is parked and not in the middle of work at the fork.
  ASSERT_TRUE(waitUntilWorkersIdle());
  const pid_t pid = ::fork();
  if (pid == 0) {
    Semaphore childRan;
    // The child's worker threads did not survive the fork, so this work runs only if the child
    // starts workers of its own.
    DispatchQueue::global().async([&] { childRan.signal(); });
    ::_exit(childRan.wait(10) && waitUntilWorkersIdle() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The child reports through its exit status. _exit ends it without running the parent's exit
  // handlers or test teardown a second time.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
