// The location manager and the simulated device behind it, on the virtual clock.
#include "platform/foundation/location_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"

namespace platform {
namespace {

// Virtual start time; expected fix timestamps are offsets from it.
constexpr double kStart = 1'700'000'000.0;

class Recorder : public CLLocationManagerDelegate {
 public:
  struct Update {
    CLLocationCoordinate2D coordinate;
    double time;
  };
  std::vector<CLAuthorizationStatus> statuses;
  std::vector<Update> updates;
  std::vector<Error> failures;
  // Becomes false for good after any callback that does not run on the main thread.
  bool allOnMain = true;

  void didChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus status) override {
    allOnMain = allOnMain && isMainThread();
    statuses.push_back(status);
  }
  void didUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) override {
    allOnMain = allOnMain && isMainThread();
    for (const CLLocation& l : locations) updates.push_back({l.coordinate(), l.timestamp().seconds});
  }
  void didFailWithError(CLLocationManager&, const Error& error) override {
    allOnMain = allOnMain && isMainThread();
    failures.push_back(error);
  }
};

class LocationManagerTest : public ::testing::Test {
 protected:
  // The device is process-wide, so each test first clears what earlier tests left. The recorder is
  // held here, while the manager keeps it only weakly.
  void SetUp() override {
    Clock::useVirtualTime(kStart);
    MainLoop::shared().bindToCurrentThread();
    MainLoop::shared().reset();
    LocationSimulator::reset();
    manager.setDelegate(recorder);
  }
  // Clearing the loop drops pending posts so they cannot reach the next test.
  void TearDown() override {
    LocationSimulator::reset();
    MainLoop::shared().reset();
    Clock::useRealTime();
  }
  void settle() { MainLoop::shared().runUntilIdle(); }

  // Declared before `manager`, so the manager is destroyed first.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  CLLocationManager manager;
};

TEST_F(LocationManagerTest, AWhenInUseRequestIsAnsweredByTheScriptOnALaterTurn) {
  const struct {
    LocationRequestAnswer answer;
    CLAuthorizationStatus status;
  } cases[] = {{LocationRequestAnswer::Grant, CLAuthorizationStatus::AuthorizedWhenInUse},
               {LocationRequestAnswer::Deny, CLAuthorizationStatus::Denied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // Each case needs a fresh, undecided status and a request count starting from 0, because a
    // decided status ignores further requests.
    LocationSimulator::reset();
    recorder->statuses.clear();
    EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::NotDetermined);
    LocationSimulator::answerRequestsWith(c.answer);
    manager.requestWhenInUseAuthorization();
    EXPECT_TRUE(recorder->statuses.empty());  // never inside the call
    EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::NotDetermined);
    settle();
    EXPECT_EQ(CLLocationManager::authorizationStatus(), c.status);
    EXPECT_EQ(recorder->statuses, std::vector<CLAuthorizationStatus>{c.status});

    // Asked again once it is decided: nothing changes and nothing is told.
    manager.requestWhenInUseAuthorization();
    // Sixty virtual seconds give any stray answer time to arrive; the count still rose to 2.
    MainLoop::shared().advanceTime(60);
    EXPECT_EQ(recorder->statuses.size(), 1u);
    EXPECT_EQ(LocationSimulator::whenInUseRequestCount(), 2);
  }
  EXPECT_TRUE(recorder->allOnMain);
}

TEST_F(LocationManagerTest, ARequestNeverAnsweredLeavesTheStatusNotDetermined) {
  manager.requestWhenInUseAuthorization();  // the script starts as "never"
  MainLoop::shared().advanceTime(3600);
  EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::NotDetermined);
  EXPECT_TRUE(recorder->statuses.empty());
  EXPECT_EQ(LocationSimulator::whenInUseRequestCount(), 1);

  // Updates wait meanwhile: no location, no failure.
  LocationSimulator::placeDevice({31.2304, 121.4737});
  // Starting while undecided: `catchUp` neither delivers nor fails.
  manager.startUpdatingLocation();
  MainLoop::shared().advanceTime(10);
  EXPECT_TRUE(recorder->updates.empty());
  EXPECT_TRUE(recorder->failures.empty());

  // A grant later brings the device's location to the waiting manager.
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  settle();
  ASSERT_EQ(recorder->updates.size(), 1u);
  EXPECT_EQ(recorder->updates[0].coordinate, (CLLocationCoordinate2D{31.2304, 121.4737}));
}

TEST_F(LocationManagerTest, WithServicesOffTheStatusReadsDeniedAndUpdatesFail) {
  // Settled before clearing, so the grant itself is not in the recorded statuses.
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  settle();
  recorder->statuses.clear();

  LocationSimulator::setServicesEnabled(false);
  settle();
  EXPECT_FALSE(CLLocationManager::locationServicesEnabled());
  EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::Denied);
  EXPECT_EQ(recorder->statuses, std::vector<CLAuthorizationStatus>{CLAuthorizationStatus::Denied});

  // With services off the effective status is Denied, so the start fails.
  manager.startUpdatingLocation();
  settle();
  ASSERT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(recorder->failures[0].domain, kCLErrorDomain);
  EXPECT_EQ(recorder->failures[0].code, kCLErrorDenied);

  // Back on: the stored permission returns and is told once.
  LocationSimulator::setServicesEnabled(true);
  settle();
  EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::AuthorizedWhenInUse);
  EXPECT_EQ(recorder->statuses.back(), CLAuthorizationStatus::AuthorizedWhenInUse);
  EXPECT_EQ(recorder->statuses.size(), 2u);
  EXPECT_TRUE(recorder->allOnMain);
}

TEST_F(LocationManagerTest, ScriptedFixesArriveInOrderWithTheirTimesUntilUpdatesStop) {
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  manager.setDesiredAccuracy(kCLLocationAccuracyNearestTenMeters);
  manager.startUpdatingLocation();
  settle();
  EXPECT_TRUE(recorder->updates.empty());  // the device has no location yet
  EXPECT_FALSE(manager.location());

  const CLLocationCoordinate2D a{30.2741, 120.1551}, b{30.2800, 120.1600}, c{30.2900, 120.1700};
  // The fixes are due at 0, 4 and 10 s. After 3 s only `a` has arrived; after 7 s more, all three
  // have, each stamped at its due time.
  LocationSimulator::moveAlong({{a, 0}, {b, 4}, {c, 10}});
  MainLoop::shared().advanceTime(3);
  ASSERT_EQ(recorder->updates.size(), 1u);
  MainLoop::shared().advanceTime(7);
  ASSERT_EQ(recorder->updates.size(), 3u);
  const CLLocationCoordinate2D expected[] = {a, b, c};
  const double times[] = {kStart, kStart + 4, kStart + 10};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recorder->updates[i].coordinate, expected[i]) << i;
    EXPECT_DOUBLE_EQ(recorder->updates[i].time, times[i]) << i;
  }
  ASSERT_TRUE(manager.location());
  EXPECT_EQ(manager.location()->coordinate(), c);
  EXPECT_EQ(manager.desiredAccuracy(), kCLLocationAccuracyNearestTenMeters);

  // A failure reaches the failure callback; updates go on.
  LocationSimulator::injectFailure();
  settle();
  ASSERT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(recorder->failures[0].domain, kCLErrorDomain);
  EXPECT_EQ(recorder->failures[0].code, kCLErrorLocationUnknown);
  EXPECT_TRUE(manager.isUpdatingLocation());

  // Stopped: later fixes and failures reach no one.
  manager.stopUpdatingLocation();
  // The device still moves to `a`, but the stopped manager delivers nothing.
  LocationSimulator::moveAlong({{a, 1}});
  LocationSimulator::injectFailure();
  MainLoop::shared().advanceTime(5);
  EXPECT_EQ(recorder->updates.size(), 3u);
  EXPECT_EQ(recorder->failures.size(), 1u);
  EXPECT_EQ(LocationSimulator::deviceLocation()->coordinate(), a);
  EXPECT_TRUE(recorder->allOnMain);
}

TEST_F(LocationManagerTest, TheDistanceFilterLeavesOutFixesTooCloseToTheLastOne) {
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedAlways);
  // Fixes at 30.002 and 30.004 are about 222 m and 444 m from the delivered 30.000, so both are
  // skipped. 30.006 is about 667 m away and is delivered.
  manager.setDistanceFilter(500);
  manager.startUpdatingLocation();
  // About 111 m a thousandth of a degree of latitude.
  LocationSimulator::moveAlong({{{30.000, 120}, 1}, {{30.002, 120}, 2}, {{30.004, 120}, 3}, {{30.006, 120}, 4}});
  MainLoop::shared().advanceTime(4);
  ASSERT_EQ(recorder->updates.size(), 2u);
  EXPECT_EQ(recorder->updates[0].coordinate.latitude, 30.000);
  EXPECT_EQ(recorder->updates[1].coordinate.latitude, 30.006);
}

TEST_F(LocationManagerTest, ResetForgetsTheDeviceAndItsScript) {
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  manager.startUpdatingLocation();
  // This fix was scheduled before the reset and is dropped by the generation check, even though
  // the permission is granted again.
  LocationSimulator::moveAlong({{{1, 2}, 5}});
  LocationSimulator::reset();
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  MainLoop::shared().advanceTime(10);
  EXPECT_TRUE(recorder->updates.empty());
  EXPECT_FALSE(LocationSimulator::deviceLocation());
}

}  // namespace
}  // namespace platform
