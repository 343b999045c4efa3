#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

using namespace platform;

namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtualTime();
    MainLoop::shared().reset();
    app.reset();
    observation = NotificationCenter::defaultCenter().addObserver(
        "", &app, nullptr, [this](const Notification& n) {
          seen.push_back(n.name);
          states.push_back(app.applicationState());
        });
  }
  void TearDown() override {
    observation.remove();
    app.reset();
    MainLoop::shared().reset();
    Clock::useRealTime();
  }

  Application& app = Application::shared();
  Observation observation;
  std::vector<std::string> seen;
  std::vector<ApplicationState> states;
};

using S = ApplicationState;

}  // namespace

TEST_F(ApplicationTest, LifeCycleNotificationsInThePlatformsOrder) {
  EXPECT_EQ(app.applicationState(), S::Inactive);
  app.finishLaunching();
  EXPECT_TRUE(seen.empty());  // delivered by the main loop
  MainLoop::shared().runUntilIdle();
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(app.applicationState(), S::Background);
  app.setApplicationState(S::Active);
  app.setApplicationState(S::Inactive);
  app.setApplicationState(S::Inactive);  // no change, nothing posted
  app.terminate();
  MainLoop::shared().runUntilIdle();
  const std::vector<std::string> expected = {
      kApplicationDidFinishLaunchingNotification,  kApplicationDidBecomeActiveNotification,
      kApplicationWillResignActiveNotification,    kApplicationDidEnterBackgroundNotification,
      kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification,
      kApplicationWillResignActiveNotification,    kApplicationWillTerminateNotification};
  EXPECT_EQ(seen, expected);
  // The state each observer sees while the notification is delivered.
  const std::vector<S> during = {S::Inactive, S::Active, S::Active,   S::Background,
                                 S::Background, S::Active, S::Active, S::Inactive};
  EXPECT_EQ(states, during);
  EXPECT_EQ(app.applicationState(), S::Inactive);
}

TEST_F(ApplicationTest, BackgroundTimeRunsOnThePlatformClock) {
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(app.backgroundTimeRemaining(), DBL_MAX);
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 180);
  MainLoop::shared().advanceTime(30);
  EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 150);
  MainLoop::shared().advanceTime(200);
  EXPECT_EQ(app.backgroundTimeRemaining(), 0);
  // Out of time: no new task.
  EXPECT_EQ(app.beginBackgroundTask("late", {}), kBackgroundTaskInvalid);
  // A new stay in the background has the full time again.
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(app.backgroundTimeRemaining(), DBL_MAX);
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 180);
}

TEST_F(ApplicationTest, ExpirationHandlersRunOnceOnTheMainLoopWhenTimeRunsOut) {
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  std::vector<std::string> expired;
  BackgroundTaskIdentifier a = app.beginBackgroundTask("a", [&] {
    EXPECT_TRUE(isMainThread());
    expired.push_back("a");
    app.endBackgroundTask(a);  // the handler ends its own task
  });
  BackgroundTaskIdentifier b = app.beginBackgroundTask("b", [&] { expired.push_back("b"); });
  BackgroundTaskIdentifier c = app.beginBackgroundTask("c", [&] { expired.push_back("c"); });
  EXPECT_NE(a, kBackgroundTaskInvalid);
  EXPECT_NE(a, b);
  EXPECT_EQ(app.backgroundTaskCount(), 3u);
  app.endBackgroundTask(c);
  MainLoop::shared().advanceTime(1000);  // in the foreground time does not run out
  EXPECT_TRUE(expired.empty());

  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  MainLoop::shared().advanceTime(179);
  EXPECT_TRUE(expired.empty());
  MainLoop::shared().advanceTime(1);
  EXPECT_EQ(expired, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(app.backgroundTaskCount(), 1u);  // b did not end itself
  MainLoop::shared().advanceTime(500);
  EXPECT_EQ(expired.size(), 2u);  // once only
  app.endBackgroundTask(b);
  app.endBackgroundTask(b);  // unknown now: ignored
  app.endBackgroundTask(kBackgroundTaskInvalid);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

TEST_F(ApplicationTest, ReturningToTheForegroundCancelsTheExpiry) {
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  int expired = 0;
  MainLoop::shared().advanceTime(100);
  auto id = app.beginBackgroundTask("upload", [&] { ++expired; });  // 80 s left
  MainLoop::shared().advanceTime(60);
  app.setApplicationState(S::Active);
  MainLoop::shared().runUntilIdle();
  MainLoop::shared().advanceTime(500);
  EXPECT_EQ(expired, 0);
  // Back in the background the still open task gets the new 180 s.
  app.setApplicationState(S::Background);
  MainLoop::shared().runUntilIdle();
  MainLoop::shared().advanceTime(179);
  EXPECT_EQ(expired, 0);
  MainLoop::shared().advanceTime(1);
  EXPECT_EQ(expired, 1);
  app.endBackgroundTask(id);
}

TEST_F(ApplicationTest, TasksFromOtherThreadsBadgeAndIndicator) {
  std::vector<std::thread> threads;
  std::vector<BackgroundTaskIdentifier> ids(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { ids[i] = app.beginBackgroundTask("t", {}); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.backgroundTaskCount(), 8u);
  threads.clear();
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { app.endBackgroundTask(ids[i]); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.backgroundTaskCount(), 0u);

  EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
  app.setApplicationIconBadgeNumber(5);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 5);
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
  app.setNetworkActivityIndicatorVisible(true);
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
  app.reset();
  EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}
