/*
 * Checks that blocks run only once the main loop drains, stop after removal, and stop when their
 * owner is destroyed, even for a delivery already queued.
 */
#include "app/Categories/QMObservers.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/main_loop.h"

namespace {

// A plain owner with a counter that its blocks raise.
class Owner : public QMObservers {
 public:
  int heard = 0;
};

class QMObserversTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::MainLoop::shared().bindToCurrentThread(); }
  // Posts, then runs the main loop until idle, so every block queued by the post has run before
  // the next check.
  static void post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name, nullptr);
    platform::MainLoop::shared().runUntilIdle();
  }
};

TEST_F(QMObserversTest, BlocksRunOnTheMainQueueUntilRemoved) {
  Owner owner;
  EXPECT_EQ(owner.qm_observers(), nullptr);
  owner.qm_removeAllObservers();  // never observed: nothing happens
  owner.qm_observe("QMTestA", [&](const platform::Notification&) { ++owner.heard; });
  // Different increments show which block ran: A adds 1, B adds 10.
  owner.qm_observe("QMTestB", [&](const platform::Notification&) { owner.heard += 10; });
  ASSERT_NE(owner.qm_observers(), nullptr);
  EXPECT_EQ(owner.qm_observers()->size(), 2u);

  platform::NotificationCenter::defaultCenter().post("QMTestA", &owner);
  EXPECT_EQ(owner.heard, 0);  // delivered on the main queue, not at once
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(owner.heard, 1);
  post("QMTestB");
  EXPECT_EQ(owner.heard, 11);

  owner.qm_removeAllObservers();
  EXPECT_TRUE(owner.qm_observers()->empty());
  post("QMTestA");
  EXPECT_EQ(owner.heard, 11);
}

TEST_F(QMObserversTest, ObserverStopsWhenItsOwnerIsGone) {
  int heard = 0;
  auto owner = std::make_unique<Owner>();
  owner->qm_observe("QMTestC", [&](const platform::Notification&) { ++heard; });
  post("QMTestC");
  EXPECT_EQ(heard, 1);

  // A delivery already queued when the owner goes is dropped too.
  platform::NotificationCenter::defaultCenter().post("QMTestC", nullptr);
  // Destroying the owner between post and delivery checks that the queued delivery is dropped.
  owner.reset();
  platform::MainLoop::shared().runUntilIdle();
  post("QMTestC");
  EXPECT_EQ(heard, 1);
}

}  // namespace
