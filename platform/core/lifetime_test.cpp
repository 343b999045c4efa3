// The async lifetime kit: weak pointers and the bind helper, once-callbacks,
// sequence checks and Guarded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/check.h"
#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"

using namespace platform;

namespace {

class LifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::shared().bindToCurrentThread();
    MainLoop::shared().reset();
  }
};

// An owner that is not held by a shared pointer.
class Counter {
 public:
  explicit Counter(int& calls) : calls_(calls) {}
  void add(int step, int times) { calls_ += step * times; }
  WeakPtr<Counter> weakPtr() { return weakFactory_.weakPtr(); }
  void invalidate() { weakFactory_.invalidateWeakPtrs(); }

 private:
  int& calls_;
  WeakPtrFactory<Counter> weakFactory_{this};
};

// An owner shared between threads.
class SharedCounter : public std::enable_shared_from_this<SharedCounter> {
 public:
  void add(int n) { total += n; }
  std::function<void(int)> adder() { return bindWeak(weakFrom(this), &SharedCounter::add); }
  int total = 0;
};

TEST_F(LifetimeTest, WeakPtrAnswersTheObjectUntilItGoes) {
  int calls = 0;
  WeakPtr<Counter> weak;
  {
    Counter c(calls);
    weak = c.weakPtr();
    EXPECT_EQ(weak.get(), &c);
    weak->add(1, 1);
    EXPECT_EQ(calls, 1);
    c.invalidate();
    EXPECT_EQ(weak.get(), nullptr);  // invalidated
    weak = c.weakPtr();              // later pointers work again
    EXPECT_TRUE(weak);
  }
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_FALSE(weak);
}

TEST_F(LifetimeTest, BoundCallbackOfADestroyedOwnerDoesNothing) {
  int calls = 0;
  std::function<void(int)> member, lambda;
  {
    Counter c(calls);
    member = bindWeak(c.weakPtr(), &Counter::add, 10);  // bound value first, then the call's argument
    lambda = bindWeak(c.weakPtr(), [](Counter& self, int times) { self.add(1, times); });
    member(2);
    lambda(3);
    EXPECT_EQ(calls, 23);
  }
  member(2);
  lambda(3);
  EXPECT_EQ(calls, 23);

  // Posted to the main queue and run after the owner went: dropped.
  {
    Counter c(calls);
    DispatchQueue::main().async([f = bindWeak(c.weakPtr(), &Counter::add, 100, 1)]() mutable { f(); });
  }
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(calls, 23);
}

TEST_F(LifetimeTest, BindWeakOnASharedOwnerKeepsItAliveForTheCall) {
  auto owner = std::make_shared<SharedCounter>();
  auto add = owner->adder();
  add(2);
  EXPECT_EQ(owner->total, 2);

  // The last strong reference goes during the call: the call still completes.
  std::shared_ptr<SharedCounter>* holder = &owner;
  auto dropAndAdd = bindWeak(std::weak_ptr<SharedCounter>(owner), [holder](SharedCounter& self, int n) {
    holder->reset();
    self.add(n);  // still alive: the bound call holds it
  });
  std::weak_ptr<SharedCounter> watch = owner;
  dropAndAdd(5);
  EXPECT_TRUE(watch.expired());
  add(7);  // gone: nothing happens
}

TEST_F(LifetimeTest, OnceCallbackIsAnsweredOnceAndMovesAlong) {
  std::vector<int> answers;
  OnceCallback<void(int)> done = [&](int v) { answers.push_back(v); };
  EXPECT_TRUE(done);
  OnceCallback<void(int)> moved = std::move(done);
  EXPECT_FALSE(done);  // NOLINT(bugprone-use-after-move): moved from is empty
  EXPECT_TRUE(moved);
  std::move(moved)(4);
  EXPECT_FALSE(moved);
  EXPECT_EQ(answers, std::vector<int>{4});

  // Move-only captures, and an empty std::function makes an empty callback.
  auto box = std::make_unique<int>(9);
  OnceCallback<void()> owning = [box = std::move(box), &answers] { answers.push_back(*box); };
  std::move(owning)();
  EXPECT_EQ(answers, (std::vector<int>{4, 9}));
  EXPECT_FALSE(OnceCallback<void()>(std::function<void()>()));
}

TEST_F(LifetimeTest, OnceCallbackAnsweredTwiceFailsInTheCheckedBuilds) {
  if (!kChecksEnabled) GTEST_SKIP() << "checks are off in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        int n = 0;
        OnceCallback<void()> done = [&n] { ++n; };
        std::move(done)();
        std::move(done)();
      },
      "a once-callback was answered twice");
}

TEST_F(LifetimeTest, SequenceChecksCatchAWrongThreadCall) {
  if (!kChecksEnabled) GTEST_SKIP() << "checks are off in this build";
  CheckFailureCapture capture;
  assertOnMain();  // the test's thread is the main thread
  auto queue = DispatchQueue::serial("test.sequence");
  queue->sync([&] {
    assertOnQueue(*queue);
    assertOnMain();  // a worker thread: caught
  });
  assertOnQueue(*queue);  // not inside the queue: caught
  std::thread([] { assertOnMain(); }).join();
  auto failures = capture.failures();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(failures[0].find("must run on the main thread (lifetime_test.cpp:"), std::string::npos) << failures[0];
  EXPECT_NE(failures[1].find("must run on the queue \"test.sequence\""), std::string::npos) << failures[1];
  EXPECT_NE(failures[2].find("must run on the main thread"), std::string::npos) << failures[2];
}

TEST_F(LifetimeTest, WeakPtrUsedOffItsObjectsSequenceIsCaught) {
  if (!kChecksEnabled) GTEST_SKIP() << "checks are off in this build";
  CheckFailureCapture capture;
  int calls = 0;
  Counter c(calls);
  WeakPtr<Counter> weak = c.weakPtr();
  EXPECT_TRUE(weak);  // bound to the main thread here
  std::thread([weak] { (void)weak.get(); }).join();
  ASSERT_EQ(capture.failures().size(), 1u);
  EXPECT_NE(capture.failures()[0].find("off the sequence of its object"), std::string::npos);
}

TEST_F(LifetimeTest, GuardedKeepsTheValueBehindItsLock) {
  struct Totals {
    long sum = 0;
    int writes = 0;
  };
  Guarded<Totals> totals;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 1; i <= 1000; ++i) {
        auto locked = totals.lock();  // both fields change under one lock
        locked->sum += i;
        ++locked->writes;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(totals.lock()->sum, 4 * 500500);
  EXPECT_EQ(totals.with([](const Totals& v) { return v.writes; }), 4000);

  Guarded<std::string> name("a");
  name.set("b");
  EXPECT_EQ(name.get(), "b");
}

}  // namespace
