/*
 * Tests the shared network monitor and host monitors: in-order handler reports on the main loop,
 * status queries, ordering when two threads set the status at once, how flags and status follow
 * each other, and one notification per host-monitor change. Every test uses the one process-wide
 * monitor, so the fixture returns it to a baseline of not monitoring, no handler and Wi-Fi at both
 * ends.
 */
#include "platform/foundation/network_monitor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

using namespace platform;

namespace {

class NetworkMonitorTest : public ::testing::Test {
 protected:
  // Monitoring is stopped and the handler cleared before Wi-Fi is restored, so the restore reaches
  // no handler left by another test.
  void SetUp() override {
    MainLoop::shared().reset();
    monitor.stopMonitoring();
    monitor.setReachabilityStatusChangeBlock(nullptr);
    monitor.setStatus(NetworkStatus::ReachableViaWiFi);
  }
  void TearDown() override {
    monitor.stopMonitoring();
    monitor.setReachabilityStatusChangeBlock(nullptr);
    monitor.setStatus(NetworkStatus::ReachableViaWiFi);
    MainLoop::shared().reset();
  }
  NetworkMonitor& monitor = NetworkMonitor::shared();
};

using N = NetworkStatus;

}  // namespace

TEST_F(NetworkMonitorTest, FirstReportAndEveryChangeReachTheHandlerInOrder) {
  std::vector<N> reports;
  monitor.setReachabilityStatusChangeBlock([&](N s) {
    EXPECT_TRUE(isMainThread());
    reports.push_back(s);
  });
  monitor.setStatus(N::NotReachable);  // not monitoring yet: no report
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(reports.empty());

  // The first start reports the current NotReachable. With the three setStatus calls below, four
  // reports are expected, the repeated WWAN counted twice.
  monitor.startMonitoring();
  monitor.startMonitoring();  // a second start reports nothing more
  monitor.setStatus(N::ReachableViaWWAN);
  monitor.setStatus(N::ReachableViaWWAN);  // reported although unchanged
  monitor.setStatus(N::Unknown);
  EXPECT_TRUE(reports.empty());  // delivered by the main loop
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(reports, (std::vector<N>{N::NotReachable, N::ReachableViaWWAN, N::ReachableViaWWAN, N::Unknown}));

  // Once stopped, a new status queues nothing, so the count stays at 4.
  monitor.stopMonitoring();
  monitor.setStatus(N::ReachableViaWiFi);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(reports.size(), 4u);
}

TEST_F(NetworkMonitorTest, StatusQueries) {
  struct Case {
    N status;
    bool reachable, wifi;
  } cases[] = {{N::Unknown, false, false},
               {N::NotReachable, false, false},
               {N::ReachableViaWWAN, true, false},
               {N::ReachableViaWiFi, true, true}};
  for (const auto& c : cases) {
    monitor.setStatus(c.status);
    EXPECT_EQ(monitor.status(), c.status);
    EXPECT_EQ(monitor.isReachable(), c.reachable);
    EXPECT_EQ(monitor.isReachableViaWiFi(), c.wifi);
  }
}

TEST_F(NetworkMonitorTest, TheLastReportMatchesTheStatusWhenThreadsRace) {
  std::vector<N> reports;
  monitor.setReachabilityStatusChangeBlock([&](N s) { reports.push_back(s); });
  monitor.startMonitoring();
  // Each setter reports under the lock, so whichever thread sets last also queues last, and the
  // last delivered report must equal the status left behind.
  for (int round = 0; round < 50; ++round) {
    std::thread a([&] { monitor.setStatus(N::NotReachable); });
    std::thread b([&] { monitor.setStatus(N::ReachableViaWWAN); });
    a.join();
    b.join();
    MainLoop::shared().runUntilIdle();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), monitor.status()) << "round " << round;
  }
}

TEST_F(NetworkMonitorTest, TheStatusFollowsTheReachabilityFlagsOfTheZeroAddress) {
  constexpr std::uint32_t R = kReachabilityReachable, C = kReachabilityConnectionRequired, W = kReachabilityIsWWAN;
  const struct {
    std::optional<std::uint32_t> flags;
    N status;
  } cases[] = {
      {R, N::ReachableViaWiFi},     {R | W, N::ReachableViaWWAN}, {R | C, N::NotReachable},
      {R | C | W, N::NotReachable}, {0, N::NotReachable},         {W, N::NotReachable},
      {std::nullopt, N::Unknown},
  };
  // Flags are read back exactly as set. Reachable plus connection-required is not reachable, even
  // with the WWAN bit.
  for (const auto& c : cases) {
    monitor.setReachabilityFlags(c.flags);
    EXPECT_EQ(monitor.status(), c.status) << (c.flags ? *c.flags : 999);
    EXPECT_EQ(monitor.reachabilityFlags(), c.flags);
  }
  // Going the other way, setStatus replaces the flags with those of its status: reachable|WWAN,
  // then 0, then none.
  monitor.setStatus(N::ReachableViaWWAN);
  EXPECT_EQ(monitor.reachabilityFlags(), R | W);
  monitor.setStatus(N::NotReachable);
  EXPECT_EQ(monitor.reachabilityFlags(), 0u);
  monitor.setStatus(N::Unknown);
  EXPECT_EQ(monitor.reachabilityFlags(), std::nullopt);
}

TEST_F(NetworkMonitorTest, AHostMonitorCountsOnlyWiFiAndPostsOneNotificationPerChange) {
  // Created while SetUp's Wi-Fi status holds, so both monitors start out announced online.
  auto wifiOnly = HostMonitor::create("api.example.com");
  auto anyNetwork = HostMonitor::create("api.example.com", true);
  EXPECT_EQ(wifiOnly->host(), "api.example.com");
  EXPECT_TRUE(wifiOnly->isOnline());
  struct Posted {
    std::string name;
    const void* object;
    bool onMain;
  };
  std::vector<Posted> posted;
  auto record = [&](const Notification& n) { posted.push_back({n.name, n.object, isMainThread()}); };
  auto& center = NotificationCenter::defaultCenter();
  auto online = center.addObserver(kHostMonitorOnlineNotification, nullptr, nullptr, record);
  auto offline = center.addObserver(kHostMonitorOfflineNotification, nullptr, nullptr, record);

  // Each status with what the Wi-Fi-only monitor posts, and what the other one posts.
  const struct {
    N status;
    std::optional<std::string> wifiOnly, anyNetwork;
  } steps[] = {
      {N::ReachableViaWWAN, kHostMonitorOfflineNotification, std::nullopt},
      {N::ReachableViaWWAN, std::nullopt, std::nullopt},
      {N::NotReachable, std::nullopt, kHostMonitorOfflineNotification},
      {N::ReachableViaWiFi, kHostMonitorOnlineNotification, kHostMonitorOnlineNotification},
      {N::Unknown, kHostMonitorOfflineNotification, kHostMonitorOfflineNotification},
      {N::ReachableViaWiFi, kHostMonitorOnlineNotification, kHostMonitorOnlineNotification},
  };
  // Trace: the first WWAN takes only the Wi-Fi-only monitor offline, and the second changes
  // nothing. NotReachable then takes the cellular-allowed one offline, Wi-Fi brings both online,
  // Unknown takes both offline, and Wi-Fi brings both back.
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<long>(step.status));
    posted.clear();
    monitor.setStatus(step.status);
    EXPECT_TRUE(posted.empty()) << "posted on the main loop";
    // isOnline reads the status directly, so it is already current while the notifications still
    // wait for the main loop.
    EXPECT_EQ(wifiOnly->isOnline(), step.status == N::ReachableViaWiFi);
    MainLoop::shared().runUntilIdle();
    std::vector<std::string> fromWifiOnly, fromAnyNetwork;
    for (const auto& p : posted) {
      EXPECT_TRUE(p.onMain);
      // The notification's object is the posting monitor, which is how posts are split between the
      // two.
      ASSERT_TRUE(p.object == wifiOnly.get() || p.object == anyNetwork.get());
      (p.object == wifiOnly.get() ? fromWifiOnly : fromAnyNetwork).push_back(p.name);
    }
    EXPECT_EQ(fromWifiOnly, step.wifiOnly ? std::vector<std::string>{*step.wifiOnly} : std::vector<std::string>{});
    EXPECT_EQ(fromAnyNetwork,
              step.anyNetwork ? std::vector<std::string>{*step.anyNetwork} : std::vector<std::string>{});
  }

  // A monitor gone before the main loop ran: its notification is dropped.
  posted.clear();
  monitor.setStatus(N::NotReachable);
  // Both monitors are released after their tasks were queued; those tasks find the weak pointer
  // expired and post nothing.
  wifiOnly.reset();
  anyNetwork.reset();
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(posted.empty());
}
