#include "platform/core/pending_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace platform;

namespace {

class PendingAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtualTime(); }
  void TearDown() override { Clock::useRealTime(); }
};

TEST_F(PendingAnswerTest, TheFirstAnswerFromAnotherThreadEndsTheWaitAndItsTimeLimit) {
  const std::size_t timers = Clock::pendingCount();
  auto pending = PendingAnswer<std::string>::start(10);
  EXPECT_EQ(Clock::pendingCount(), timers + 1);
  std::thread answering([pending] {
    pending->answer("granted");
    pending->answer("refused");
  });
  EXPECT_EQ(pending->wait(), std::optional<std::string>("granted"));
  answering.join();
  EXPECT_EQ(Clock::pendingCount(), timers);
}

// The limit passes on the platform clock, moved by another thread while the
// caller waits (or before it waits); an answer after it is dropped.
TEST_F(PendingAnswerTest, NoAnswerInTimeGivesNothingAndALateAnswerIsDropped) {
  auto pending = PendingAnswer<bool>::start(10);
  std::thread ticking([] {
    Clock::advance(9.5);
    Clock::advance(0.5);
  });
  EXPECT_EQ(pending->wait(), std::nullopt);
  ticking.join();
  pending->answer(true);
  EXPECT_EQ(pending->wait(), std::nullopt);
}

// The time limit holds the pending answer weakly: one dropped before its
// limit (nobody waited) leaves a timer that fires into nothing.
TEST_F(PendingAnswerTest, APendingAnswerDroppedBeforeItsLimitIsReleased) {
  std::weak_ptr<PendingAnswer<int>> weak;
  {
    auto pending = PendingAnswer<int>::start(5);
    weak = pending;
    pending->answer(3);
  }
  EXPECT_TRUE(weak.expired());
  Clock::advance(10);
}

}  // namespace
