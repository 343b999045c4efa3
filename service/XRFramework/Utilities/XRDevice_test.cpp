/*
 * Checks XRDevice against the shared network monitor. It covers the status before the main loop
 * first runs, the four predicates for each monitor status, and the notifications. Each report,
 * equal or not, yields one notification, posted later on the main loop, in report order, with the
 * instance as object. NetworkObserver and FromStart listen on the default notification center for
 * any sender.
 */
#include "service/XRFramework/Utilities/XRDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

using platform::NetworkMonitor;
using platform::NetworkStatus;

namespace {

// One notification as heard: its status key, the device's field read at delivery time, and its
// object.
struct Received {
  std::int64_t status;
  std::int64_t fieldWhenDelivered;
  const void* object;
};

// Records every status notification, from any sender.
class NetworkObserver {
 public:
  // The observation lives as long as the observer, so a test hears only what is delivered while
  // its observer exists. A missing status key fails through ASSERT_NE, which returns from the
  // lambda.
  NetworkObserver()
      : observation_(platform::NotificationCenter::defaultCenter().addObserver(
            XRDeviceNetworkStatusNotification, nullptr, nullptr, [this](const platform::Notification& n) {
              const platform::Value* status = n.userInfo.find(XRDeviceNetworkStatusKey);
              ASSERT_NE(status, nullptr);
              EXPECT_TRUE(status->isInteger());
              received.push_back({status->intValue(), XRDevice::currentDevice()->currentNetworkStatus(), n.object});
            })) {}
  std::vector<Received> received;

 private:
  platform::Observation observation_;
};

// What the instance showed before anything ran the main loop, and the first
// notification it posted. Recorded by a static initialiser, so that it holds
// whichever test runs first and however the program is run.
struct FromStart {
  // -2 is none of the four statuses, and each predicate default is the opposite of its expected
  // start value, so an unrecorded field cannot pass the checks.
  std::int64_t status = -2, monitorStatus = -2;
  bool reachable = true, notReachable = false, wifi = true, wwan = true;
  std::optional<Received> firstNotification;
  platform::Observation observation;
};

FromStart& fromStart() {
  // Heap-allocated and never freed, so the observation outlives every test and static destructor;
  // the lambda runs only on the first call.
  static FromStart* s = [] {
    auto* r = new FromStart();  // kept to the end of the process with its observation
    auto device = XRDevice::currentDevice();
    r->status = device->currentNetworkStatus();
    r->monitorStatus = static_cast<std::int64_t>(NetworkMonitor::shared().status());
    r->reachable = device->isReachable();
    r->notReachable = device->isNotReachable();
    r->wifi = device->isWIFI();
    r->wwan = device->isWWAN();
    r->observation = platform::NotificationCenter::defaultCenter().addObserver(
        XRDeviceNetworkStatusNotification, nullptr, nullptr, [r](const platform::Notification& n) {
          // Keeps only the first notification; later ones, from any test, are ignored.
          if (r->firstNotification) return;
          const platform::Value* status = n.userInfo.find(XRDeviceNetworkStatusKey);
          r->firstNotification = Received{status ? status->intValue() : -2, 0, n.object};
        });
    return r;
  }();
  return *s;
}
// Calls fromStart during static initialisation, before main, so the values are taken before any
// test runs the main loop.
[[maybe_unused]] const bool kRecordedFromStart = (fromStart(), true);

TEST(XRDevice, NotReachableUntilTheFirstReportWhichArrivesOnTheMainLoop) {
  const FromStart& start = fromStart();
  EXPECT_EQ(start.status, 0);
  EXPECT_TRUE(start.notReachable);
  EXPECT_FALSE(start.reachable);
  EXPECT_FALSE(start.wifi);
  EXPECT_FALSE(start.wwan);

  platform::MainLoop::shared().runUntilIdle();
  // The first report is the monitor's status at start.
  ASSERT_TRUE(start.firstNotification);
  EXPECT_EQ(start.firstNotification->status, start.monitorStatus);
  EXPECT_EQ(start.firstNotification->object, XRDevice::currentDevice().get());
  EXPECT_EQ(XRDevice::currentDevice()->currentNetworkStatus(), static_cast<std::int64_t>(NetworkMonitor::shared().status()));
}

TEST(XRDevice, StatusPredicates) {
  auto device = XRDevice::currentDevice();
  struct Case {
    NetworkStatus status;
    bool reachable, notReachable, wifi, wwan;
  } cases[] = {
      {NetworkStatus::Unknown, false, false, false, false},
      {NetworkStatus::NotReachable, false, true, false, false},
      {NetworkStatus::ReachableViaWWAN, true, false, false, true},
      {NetworkStatus::ReachableViaWiFi, true, false, true, false},
  };
  // Unknown (-1) is neither reachable nor not reachable; every other status makes exactly one link
  // predicate or isNotReachable true.
  for (const auto& c : cases) {
    NetworkMonitor::shared().setStatus(c.status);
    // Running the loop after each setStatus lets the report and its notification be handled before
    // the field is read.
    platform::MainLoop::shared().runUntilIdle();
    const auto s = static_cast<long>(c.status);
    EXPECT_EQ(device->currentNetworkStatus(), s);
    EXPECT_EQ(device->isReachable(), c.reachable) << s;
    EXPECT_EQ(device->isNotReachable(), c.notReachable) << s;
    EXPECT_EQ(device->isWIFI(), c.wifi) << s;
    EXPECT_EQ(device->isWWAN(), c.wwan) << s;
  }
}

TEST(XRDevice, EqualReportStillPosts) {
  // Drained first so that work still queued from an earlier test is not counted here.
  platform::MainLoop::shared().runUntilIdle();
  NetworkObserver observer;
  NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
  NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
  platform::MainLoop::shared().runUntilIdle();
  // Two equal reports give two notifications, since nothing compares a report with the previous
  // status.
  ASSERT_EQ(observer.received.size(), 2u);
  EXPECT_EQ(observer.received[0].status, 2);
  EXPECT_EQ(observer.received[1].status, 2);
}

TEST(XRDevice, NotificationsFollowReportsInOrder) {
  platform::MainLoop::shared().runUntilIdle();
  NetworkObserver observer;
  // -1 and 0 sit between reachable states, so each value must come through unchanged and in order.
  const std::vector<std::int64_t> reports{1, 0, -1, 2};
  for (auto s : reports) NetworkMonitor::shared().setStatus(static_cast<NetworkStatus>(s));
  // Posted asynchronously: nothing arrives before the main loop runs.
  EXPECT_TRUE(observer.received.empty());
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(observer.received.size(), reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(observer.received[i].status, reports[i]);
    EXPECT_EQ(observer.received[i].object, XRDevice::currentDevice().get());
    // The field holds this report's status or a later one's.
    bool laterOrSame = false;
    // Posts are queued, so by delivery the field may already hold a later report; e.g. the first
    // notification (1) may see 1, 0, -1 or 2, but the third (-1) only -1 or 2.
    for (std::size_t k = i; k < reports.size(); ++k) laterOrSame |= observer.received[i].fieldWhenDelivered == reports[k];
    EXPECT_TRUE(laterOrSame) << i;
  }
  EXPECT_EQ(XRDevice::currentDevice()->currentNetworkStatus(), 2);
}

TEST(XRDevice, PostNetworkStatusNotificationPostsOnTheMainLoop) {
  platform::MainLoop::shared().runUntilIdle();
  NetworkObserver observer;
  // Posts without a report, so only the notification is heard and the field is left as it was.
  XRDevice::currentDevice()->postNetworkStatusNotification(1);
  EXPECT_TRUE(observer.received.empty());
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(observer.received.size(), 1u);
  EXPECT_EQ(observer.received[0].status, 1);
  EXPECT_EQ(&XRDevice::currentDevice()->reachabilityManager(), &NetworkMonitor::shared());
}

}  // namespace
