/*
 * Checks the shared Device's defaults and setters, the battery's hidden values and notifications
 * while monitoring is off and on, and the machine, interface and Wi-Fi values with their reset.
 * Each test starts from a reset device and main loop. Each test observes the device's
 * notifications, so it can compare the names posted with the ones it expects.
 */
#include "platform/foundation/device.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"

using namespace platform;

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::shared().reset();
    Device::current().reset();
    // The handler checks that each delivery arrives on the main thread and records its name in
    // `seen`, in delivery order.
    observation = NotificationCenter::defaultCenter().addObserver("", &Device::current(), nullptr,
                                                                  [this](const Notification& n) {
                                                                    EXPECT_TRUE(isMainThread());
                                                                    seen.push_back(n.name);
                                                                  });
  }
  // Teardown resets again so that values a test changed do not leak into the next test.
  void TearDown() override {
    observation.remove();
    Device::current().reset();
    MainLoop::shared().reset();
  }
  Observation observation;
  std::vector<std::string> seen;
};

}  // namespace

TEST_F(DeviceTest, Defaults) {
  Device& d = Device::current();
  EXPECT_EQ(d.model(), "Phone");
  EXPECT_EQ(d.systemName(), "PhoneOS");
  EXPECT_EQ(d.systemVersion(), "8.1");
  EXPECT_EQ(d.userInterfaceIdiom(), UserInterfaceIdiom::Phone);
  ASSERT_TRUE(d.identifierForVendor());
  // 36 characters is the length of UUID text in its hyphenated 8-4-4-4-12 form.
  EXPECT_EQ(d.identifierForVendor()->size(), 36u);
  EXPECT_EQ(d.screenScale(), 2.0);
  d.setModel("iPad");
  d.setSystem("PhoneOS", "7.1");
  d.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
  d.setIdentifierForVendor(std::nullopt);
  // setScreen takes width, height, then scale: 768 by 1024 points at scale 1.
  d.setScreen(768, 1024, 1);
  EXPECT_EQ(d.model(), "iPad");
  EXPECT_EQ(d.systemVersion(), "7.1");
  EXPECT_EQ(d.userInterfaceIdiom(), UserInterfaceIdiom::Pad);
  EXPECT_FALSE(d.identifierForVendor());
  EXPECT_EQ(d.screenWidth(), 768);
  // reset restores every default, checked here through the model.
  d.reset();
  EXPECT_EQ(d.model(), "Phone");
}

TEST_F(DeviceTest, BatteryIsUnknownAndSilentWhileNotMonitoring) {
  Device& d = Device::current();
  // Monitoring is off by default, so state reads Unknown and level -1 whatever has been set.
  EXPECT_FALSE(d.isBatteryMonitoringEnabled());
  EXPECT_EQ(d.batteryState(), BatteryState::Unknown);
  EXPECT_EQ(d.batteryLevel(), -1.0f);
  d.setBattery(BatteryState::Charging, 0.5f);
  // Running the main loop until idle makes sure a notification is not merely still queued.
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(seen.empty());

  d.setBatteryMonitoringEnabled(true);
  // Turning monitoring on reveals the values set while it was off.
  EXPECT_EQ(d.batteryState(), BatteryState::Charging);
  EXPECT_EQ(d.batteryLevel(), 0.5f);
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(seen.empty());  // enabling posts nothing
}

TEST_F(DeviceTest, BatteryChangesPostOnTheMainLoopWhileMonitoring) {
  Device& d = Device::current();
  d.setBatteryMonitoringEnabled(true);
  d.setBattery(BatteryState::Charging, 0.8f);  // state only
  // Notifications go through the main loop, so nothing arrives until it runs.
  EXPECT_TRUE(seen.empty());
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{kBatteryStateDidChangeNotification}));
  seen.clear();
  d.setBattery(BatteryState::Full, 1.0f);  // both
  // A second call with the same state and level posts nothing, so the loop delivers exactly two
  // names, state before level.
  d.setBattery(BatteryState::Full, 1.0f);  // nothing
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{kBatteryStateDidChangeNotification, kBatteryLevelDidChangeNotification}));
  seen.clear();
  d.setBatteryMonitoringEnabled(false);
  // With monitoring off again, changes post nothing.
  d.setBattery(BatteryState::Unplugged, 0.2f);
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(seen.empty());
}

TEST_F(DeviceTest, MachineInterfacesAndWiFiNetworkAreSettable) {
  Device& d = Device::current();
  EXPECT_EQ(d.machine(), "Phone8,1");
  EXPECT_TRUE(d.isMultitaskingSupported());
  EXPECT_FALSE(d.isJailbroken());
  auto interfaces = d.networkInterfaces();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[1].name, "en0");
  EXPECT_TRUE(interfaces[1].ipv4Address);
  EXPECT_FALSE(interfaces[1].loopback);
  EXPECT_TRUE(interfaces[1].linkLayerAddress);
  EXPECT_TRUE(d.wifiBSSID());
  EXPECT_TRUE(d.wifiSSID());

  d.setMachine(std::nullopt);
  d.setMultitaskingSupported(false);
  // Fields in order: name, IPv4 address, loopback flag, link-layer address.
  d.setNetworkInterfaces({{"pdp_ip0", "10.0.0.7", false, std::nullopt}});
  // BSSID and SSID are set independently; either may be none.
  d.setWiFiNetwork(std::nullopt, "Cafe");
  EXPECT_FALSE(d.machine());
  EXPECT_FALSE(d.isMultitaskingSupported());
  EXPECT_EQ(d.networkInterfaces().size(), 1u);
  EXPECT_FALSE(d.wifiBSSID());
  EXPECT_EQ(d.wifiSSID(), "Cafe");
  d.reset();
  EXPECT_EQ(d.machine(), "Phone8,1");
  EXPECT_EQ(d.networkInterfaces().size(), 2u);
}
