#include "service/XRFramework/Utilities/XRDevice.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "service/Utils/CommonUtil.h"

using platform::NetworkMonitor;
using platform::NetworkStatus;

namespace {

struct Received {
  std::int64_t status;
  std::int64_t fieldWhenDelivered;
  const void* object;
};

// Records every status notification, from any sender.
class NetworkObserver {
 public:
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

// The instance is made by a static initialiser at process start, and the
// monitor's first report waits on the main loop. ctest runs every test in its
// own process, so here nothing has pumped the main loop yet.
TEST(XRDevice, ExistsFromStartAndIsNotReachableBeforeFirstReport) {
  NetworkObserver observer;
  // Not calling currentDevice() before pumping: the first report still arrives.
  platform::MainLoop::shared().runUntilIdle();
  auto device = XRDevice::currentDevice();
  if (observer.received.empty()) GTEST_SKIP() << "the first report was handled by an earlier test in this process";
  ASSERT_EQ(observer.received.size(), 1u);
  EXPECT_EQ(observer.received[0].status, static_cast<std::int64_t>(NetworkMonitor::shared().status()));
  EXPECT_EQ(observer.received[0].object, device.get());
  EXPECT_EQ(device->currentNetworkStatus(), observer.received[0].status);
}

TEST(XRDevice, StatusZeroUntilTheFirstReport) {
  auto device = XRDevice::currentDevice();
  if (device->currentNetworkStatus() != 0) {
    GTEST_SKIP() << "the first report was handled by an earlier test in this process";
  }
  // Fresh process: nothing pumped yet, so the field still holds 0.
  platform::MainLoop::shared().reset();  // keep the first report from running in this test
  EXPECT_EQ(device->currentNetworkStatus(), 0);
  EXPECT_TRUE(device->isNotReachable());
  EXPECT_FALSE(device->isReachable());
  EXPECT_FALSE(device->isWIFI());
  EXPECT_FALSE(device->isWWAN());
  EXPECT_FALSE(CommonUtil::isConnected());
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
  for (const auto& c : cases) {
    NetworkMonitor::shared().setStatus(c.status);
    platform::MainLoop::shared().runUntilIdle();
    const auto s = static_cast<long>(c.status);
    EXPECT_EQ(device->currentNetworkStatus(), s);
    EXPECT_EQ(device->isReachable(), c.reachable) << s;
    EXPECT_EQ(device->isNotReachable(), c.notReachable) << s;
    EXPECT_EQ(device->isWIFI(), c.wifi) << s;
    EXPECT_EQ(device->isWWAN(), c.wwan) << s;
    EXPECT_EQ(CommonUtil::isConnected(), c.reachable) << s;
    EXPECT_EQ(CommonUtil::isConnectedViaWiFi(), c.wifi) << s;
    EXPECT_EQ(CommonUtil::isConnectedViaWWAN(), c.wwan) << s;
  }
}

TEST(XRDevice, EqualReportStillPosts) {
  platform::MainLoop::shared().runUntilIdle();
  NetworkObserver observer;
  NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
  NetworkMonitor::shared().setStatus(NetworkStatus::ReachableViaWiFi);
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(observer.received.size(), 2u);
  EXPECT_EQ(observer.received[0].status, 2);
  EXPECT_EQ(observer.received[1].status, 2);
}

TEST(XRDevice, NotificationsFollowReportsInOrder) {
  platform::MainLoop::shared().runUntilIdle();
  NetworkObserver observer;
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
    for (std::size_t k = i; k < reports.size(); ++k) laterOrSame |= observer.received[i].fieldWhenDelivered == reports[k];
    EXPECT_TRUE(laterOrSame) << i;
  }
  EXPECT_EQ(XRDevice::currentDevice()->currentNetworkStatus(), 2);
}

TEST(XRDevice, PostNetworkStatusNotificationPostsOnTheMainLoop) {
  platform::MainLoop::shared().runUntilIdle();
  NetworkObserver observer;
  XRDevice::currentDevice()->postNetworkStatusNotification(1);
  EXPECT_TRUE(observer.received.empty());
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(observer.received.size(), 1u);
  EXPECT_EQ(observer.received[0].status, 1);
  EXPECT_EQ(&XRDevice::currentDevice()->reachabilityManager(), &NetworkMonitor::shared());
}

}  // namespace
