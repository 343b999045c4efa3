// Shared pieces of the data-collection tests: a fresh application folder,
// user defaults, device and application for each test, virtual time, and
// helpers that wait for a tracker's queued work.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/ui/application.h"
#include "platform/foundation/device.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/telephony.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Fieldmill/FDAnalytics.h"

namespace fd_test {

// The wall time the virtual clock shows when a test begins.
inline constexpr double kStart = 1'700'000'000.25;

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::useVirtualTime(kStart);
    loop().bindToCurrentThread();
    platform::Application::shared().reset();
    platform::Device::current().reset();
    platform::TelephonyNetworkInfo::shared().reset();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    platform::UserDefaults::standard().reload();
    loop().runUntilIdle();
  }
  void TearDown() override {
    platform::Application::shared().reset();
    loop().runUntilIdle();
    platform::Clock::useRealTime();
  }

  static platform::MainLoop& loop() { return platform::MainLoop::shared(); }

  static FDAnalytics::Ptr makeTracker(std::uint32_t env = kPlimboSecurityBoxEnv) {
    return FDAnalytics::initWithAppKey(std::nullopt, std::nullopt, XRSecurityBox::boxWithEnv(env));
  }
  // Waits until the work queued on the tracker's serial queue so far has run.
  static void drain(const FDAnalytics::Ptr& tracker) {
    tracker->serialQueue()->sync([] {});
  }
  // Moves the application to `state` and delivers its notifications.
  static void setState(platform::ApplicationState state) {
    platform::Application::shared().setApplicationState(state);
    loop().runUntilIdle();
  }
  static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  platform::TemporaryRoot root_;
};

}  // namespace fd_test
