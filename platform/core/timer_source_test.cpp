/*
 * Tests TimerSource on a serial queue under virtual time. Each test makes a suspended source, sets
 * its start, interval and leeway, installs the shared `record` handler, moves the main loop's
 * clock with `advance`, and then compares the recorded elapsed times. The fixture switches to
 * virtual time before it reads `start`. TearDown waits for the workers before it returns to real
 * time, so no handler runs against a torn-down fixture or the real clock.
 */
#include "platform/core/timer_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/check.h"
#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"

using namespace platform;

namespace {

class TimerSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.bindToCurrentThread();
    loop.reset();
    Clock::useVirtualTime();
    start = Clock::monotonic();
  }
  void TearDown() override {
    ASSERT_TRUE(waitUntilWorkersIdle());
    loop.runUntilIdle();
    Clock::useRealTime();
  }
  // Moves time and lets the queue run what fell due.
  void advance(double seconds) {
    loop.advanceTime(seconds);
    ASSERT_TRUE(waitUntilWorkersIdle());
  }
  std::vector<double> firings() const { return fired.get(); }

  MainLoop& loop = MainLoop::shared();
  DispatchQueuePtr queue = DispatchQueue::serial("upload");
  double start = 0;
  Guarded<std::vector<double>> fired;
  // Handlers run after `advance` returns: tests move time in steps that end
  // at the firings they expect.
  std::function<void()> record = [this] {
    EXPECT_TRUE(queue->isCurrent());
    // Stores the virtual seconds since SetUp, so a firing at start + 30 records 30.
    fired.lock()->push_back(Clock::monotonic() - start);
  };
};

TEST_F(TimerSourceTest, StartingNowFiresAtOnceThenEveryIntervalOnItsQueue) {
  auto source = TimerSource::create(queue);
  source->setTimer(TimerSource::kNow, 30, 0);
  source->setEventHandler(record);
  source->resume();
  advance(0);
  EXPECT_EQ(firings(), (std::vector<double>{0}));
  advance(30);
  advance(30);
  EXPECT_EQ(firings(), (std::vector<double>{0, 30, 60}));
}

TEST_F(TimerSourceTest, NothingFiresBeforeTheFirstResume) {
  auto source = TimerSource::create(queue);
  source->setTimer(TimerSource::kNow, 30, 0);
  source->setEventHandler(record);
  advance(45);
  EXPECT_TRUE(firings().empty());
  EXPECT_TRUE(source->isSuspended());
}

TEST_F(TimerSourceTest, SuspendHoldsFiringsAndResumeDeliversTheMissedOnesAsOne) {
  auto source = TimerSource::create(queue);
  // Starts 5 s from now and repeats every 30 s with 1 s of leeway; the firings due at 35, 65 and
  // 95 fall inside the suspension and arrive as the single firing at 105.
  source->setTimer(5, 30, 1);
  source->setEventHandler(record);
  source->resume();
  advance(5);
  source->suspend();
  source->suspend();
  advance(100);
  // Only one of the two suspensions is undone here, so this resume delivers nothing.
  source->resume();
  advance(0);
  EXPECT_EQ(firings(), (std::vector<double>{5})) << "two suspensions need two resumes";
  source->resume();
  advance(0);
  advance(20);  // the grid of the start goes on: 5 + 4 * 30
  EXPECT_EQ(firings(), (std::vector<double>{5, 105, 125}));
  EXPECT_EQ(source->leeway(), 1);
}

TEST_F(TimerSourceTest, CancelStopsItAndDropsFiringsAlreadyQueued) {
  auto source = TimerSource::create(queue);
  source->setTimer(TimerSource::kNow, 30, 0);
  source->setEventHandler(record);
  Semaphore gate;
  queue->async([&] { gate.wait(5); });  // holds the queue while the firing waits behind it
  source->resume();
  // Cancelling while the first firing waits behind the blocked block shows that a firing already
  // queued is dropped, not only the future ones.
  source->cancel();
  gate.signal();
  advance(120);
  EXPECT_TRUE(firings().empty());
  EXPECT_TRUE(source->isCancelled());
}

TEST_F(TimerSourceTest, OneShotAndOwnerlessSources) {
  auto once = TimerSource::create(queue);
  // An interval of 0 makes a one-shot timer: it fires at 10 and never again in the next 50
  // seconds.
  once->setTimer(10, 0, 0);
  once->setEventHandler(record);
  once->resume();
  auto dropped = TimerSource::create(queue);
  dropped->setTimer(10, 10, 0);
  dropped->setEventHandler(record);
  dropped->resume();
  dropped.reset();  // nobody keeps it: it stops
  advance(10);
  advance(50);
  EXPECT_EQ(firings(), (std::vector<double>{10}));
}

TEST_F(TimerSourceTest, UnbalancedResumeIsACheckFailure) {
  auto source = TimerSource::create(queue);
  source->resume();
  CheckFailureCapture capture;
  // A resume without a matching suspend on a source that already runs counts as one check failure,
  // which is captured rather than ending the test.
  source->resume();
  EXPECT_EQ(capture.failures().size(), 1u);
}

}  // namespace
