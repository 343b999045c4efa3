// Test fixture of the mini tracker on the wire: the device-id fixture (fresh
// application root, settings of the tests' own) with virtual time, the local
// usage-tracking service (test key, secret and payload key) as the
// collection server, and the globals put back as a new process has them,
// with the app key, a channel and an SDK version set and the plain request
// authentication.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "testing/local_service.h"
#include "testing/usage_service.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"
#include "tracking/MiniTracker/test_support.h"

namespace qkmc_wire_test {

inline constexpr const char* kAppKey = "21646297";
inline constexpr const char* kSecret = "c0ffee-secret";
inline constexpr double kStart = 1'765'000'000;

// The payload key of the log path's tests.
using qkmc_test::payloadKey;

class WireFixture : public qkdid_test::DeviceIdFixture {
 protected:
  void SetUp() override {
    DeviceIdFixture::SetUp();
    service_.addService(usage_);
    ASSERT_TRUE(service_.start());
    useSettings("'rc4_payload_key': '" + payloadKey() + "', 'collection_server': '" + service_.baseURL() + "',");
    platform::Clock::useVirtualTime(kStart);
    resetGlobals();
    auto& g = QKMCGlobalVariables::getInstance();
    g.mAppKey.set(kAppKey);
    g.mChannel.set("App Store&1");
    g.mSDKVersion.set("4.2.1");
    g.mRequestAuth.set(std::make_shared<QKBaseRequestAuthentication>(kAppKey, kSecret));
  }
  void TearDown() override {
    service_.releaseStalls();
    platform::waitUntilWorkersIdle();
    resetGlobals();
    service_.stop();
    DeviceIdFixture::TearDown();
  }
  static void resetGlobals() {
    auto& g = QKMCGlobalVariables::getInstance();
    for (auto* text : {&g.mAppKey, &g.mChannel, &g.mSDKVersion, &g.mLongNick, &g.mDebugId, &g.mAssistDebugId}) {
      text->set(std::nullopt);
    }
    g.mRequestAuth.set(nullptr);
    const std::string server = QKMCGlobalVariables::defaultUploadUrl();
    const std::string base = server.substr(0, server.size() - std::string("/rest/sur").size());
    g.mUploadUrl.set(base + "/rest/sur");
    g.mConfUrl.set(base + "/rest/gc");
    g.mAbtestUrl.set(base + "/rest/abtest");
    g.mIsRealTimeDebug = false;
    g.mSyncOnlineConfStatus = false;
  }

  std::shared_ptr<localsvc::UsageService> usage_ =
      std::make_shared<localsvc::UsageService>(kAppKey, kSecret, payloadKey());
  localsvc::LocalService service_;
};

}  // namespace qkmc_wire_test
