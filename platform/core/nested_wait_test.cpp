// The main loop's nested wait on the virtual clock, with timers and owed
// answers (the network side is in platform/http/http_fetcher_test.cpp).
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/awaited_answers.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"

namespace platform {
namespace {

class NestedWaitTest : public ::testing::Test {
 protected:
  // Binding makes this thread the main thread, which runNestedUntil requires. Virtual time lets
  // the waits jump the clock.
  void SetUp() override {
    MainLoop::shared().bindToCurrentThread();
    Clock::useVirtualTime();
  }
  // Drains leftover blocks before switching back to real time.
  void TearDown() override {
    MainLoop::shared().runUntilIdle();
    Clock::useRealTime();
  }
};

TEST_F(NestedWaitTest, ReadyWorkRunsInsideAndTimeJumpsToEachDueItem) {
  const double start = Clock::monotonic();
  std::vector<double> seen;
  MainLoop::shared().post([&] { seen.push_back(Clock::monotonic() - start); });
  MainLoop::shared().postAfter(5, [&] { seen.push_back(Clock::monotonic() - start); });
  MainLoop::shared().postAfter(12, [&] { seen.push_back(Clock::monotonic() - start); });
  // The plain post runs at 0. With the queue empty and nothing owed, the clock jumps to 5 and then
  // to 12, where the predicate holds.
  EXPECT_TRUE(MainLoop::shared().runNestedUntil([&] { return seen.size() == 3; }, 60));
  EXPECT_EQ(seen, (std::vector<double>{0, 5, 12}));
  EXPECT_EQ(Clock::monotonic() - start, 12) << "the wait ends at the item that satisfied it";
}

TEST_F(NestedWaitTest, NothingComingEndsAtTheDeadlineOfTheClock) {
  const double start = Clock::monotonic();
  bool late = false;
  // Due after the 60-second limit, so the clock stops at 60 and the block never runs.
  MainLoop::shared().postAfter(61, [&] { late = true; });
  EXPECT_FALSE(MainLoop::shared().runNestedUntil([&] { return late; }, 60));
  EXPECT_EQ(Clock::monotonic() - start, 60);
  EXPECT_FALSE(late);
}

TEST_F(NestedWaitTest, AnOwedAnswerHoldsTheClockUntilItIsIn) {
  const double start = Clock::monotonic();
  // An owed, unsettled answer keeps the clock still. The wait runs in real time until the other
  // thread's post arrives and resets the token.
  auto owed = std::make_shared<AwaitedAnswers::Token>(AwaitedAnswers::expect());
  bool answered = false;
  // The answer comes from another thread, in real time.
  std::thread([owed, &answered] {
    MainLoop::shared().post([owed, &answered] {
      answered = true;
      owed->reset();
    });
  }).detach();
  EXPECT_TRUE(MainLoop::shared().runNestedUntil([&] { return answered; }, 60));
  EXPECT_EQ(Clock::monotonic(), start);

  // Held back by the far side, it lets time pass.
  auto again = AwaitedAnswers::expect();
  // Per this test, an answer held back by the far side lets the clock jump, so the wait ends at
  // its deadline.
  auto held = AwaitedAnswers::holdBack();
  EXPECT_FALSE(MainLoop::shared().runNestedUntil([] { return false; }, 60));
  EXPECT_EQ(Clock::monotonic() - start, 60);
}

}  // namespace
}  // namespace platform
