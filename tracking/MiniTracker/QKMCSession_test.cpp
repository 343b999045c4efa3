// The mini tracker's session and globals: ids, times, the aid over real HTTP
// against the local device-id service, with a life-cycle hook double.
#include "tracking/MiniTracker/QKMCSession.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/bundle.h"
#include "testing/aid_service.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/test_support.h"

namespace {

using qkmc_test::HookDouble;

// The fixture runs a local aid service on real HTTP and installs a hook double, so `create` is
// seen attaching.
class QKMCSessionTest : public qkdid_test::DeviceIdFixture {
 protected:
  void SetUp() override {
    DeviceIdFixture::SetUp();
    // Aid answers are delivered through the main loop, so it is bound to the test thread for
    // `runUntil` and `runUntilIdle`.
    platform::MainLoop::shared().bindToCurrentThread();
    // This must come before any `create`, which attaches to whatever hook is shared at that
    // moment.
    QKMCLifeCycleHook::setShared(hook_);
    service_.addService(aid_);
    ASSERT_TRUE(service_.start());
    // The service's URL is known only after `start`, so the settings are applied last.
    useSettings("'aid_server': '" + service_.baseURL() + "',");
  }
  void TearDown() override {
    QKMCLifeCycleHook::setShared(nullptr);
    service_.stop();
    // Answers still queued after the service stops are drained here, before the device-id fixture
    // tears down.
    platform::MainLoop::shared().runUntilIdle();
    DeviceIdFixture::TearDown();
  }
  // Waits until the service has had `count` requests and their answers came.
  bool settle(std::size_t count, const std::shared_ptr<QKMCSession>& session) {
    // Both waits are needed: the request count shows the request went out, and the aid value shows
    // its answer was handled on the main loop.
    return service_.waitForRequests(count, 30) &&
           platform::MainLoop::shared().runUntil([&] { return session->mAid().has_value(); }, 30);
  }
  static std::string appName() { return QKMCSession::aidAppName(platform::Bundle::main().bundleIdentifier()); }

  std::shared_ptr<HookDouble> hook_ = std::make_shared<HookDouble>();
  // The service is given the same token constant as the settings, so it accepts the token the
  // session computes.
  std::shared_ptr<localsvc::AidService> aid_ = std::make_shared<localsvc::AidService>(qkdid_test::kTokenConstant);
  localsvc::LocalService service_;
};

TEST(QKMCSessionAid, AppNameAndTokenOfADottedIdentifier) {
  qkdid_test::useSettings("");
  EXPECT_EQ(QKMCSession::aidAppName("com.plimbo.photos"), "stepwatch_com_plimbo_photos");
  // MD5 of the constant and "com_plimbo_photos" (Python's hashlib).
  EXPECT_EQ(QKMCSession::aidToken("com.plimbo.photos"), "50a1890344af502536cbdf3ed1002e29");
  // Replacing the settings table removes the token constant, which leads to the missing-setting
  // path and its log line.
  QMEnvConfig::overrideTableText("{'trackers': {}}");
  platform::LogCapture log;
  EXPECT_EQ(QKMCSession::aidToken("com.plimbo.photos"), std::nullopt);
  EXPECT_TRUE(log.contains("the deployment setting \"aid_token_constant\" is missing"));
  QMEnvConfig::overrideTableText(std::nullopt);
}

TEST_F(QKMCSessionTest, IdAndStartTimeStayForTheProcess) {
  // Empty settings give no aid server, so `create` issues no request that could disturb the timing
  // checks.
  useSettings("");  // no aid server: the aid requests do not start
  platform::Clock::useVirtualTime(1'765'000'000.25);
  auto session = QKMCSession::create("QKDIDTEXT", "appkey");
  EXPECT_EQ(session->mSeesionId(), "QKDIDTEXT_appkey_1765000000");
  // A virtual time of 1765000000.25 s is 1765000000250 ms; the session id above keeps only the
  // whole seconds.
  EXPECT_EQ(session->mSessionStartTimeStamp(), 1'765'000'000'250);
  ASSERT_EQ(hook_->attached.size(), 1u);
  EXPECT_EQ(hook_->attached[0], session);
  for (int i = 0; i < 3; ++i) {
    session->switchBackGround();
    platform::Clock::advance(3600);
    session->switchForeGround();
  }
  // There are three cycles, and the last background call comes after two one-hour advances:
  // 1765000000250 + 2 × 3600000.
  EXPECT_EQ(session->mLastBackGroundOccuredTime(), 1'765'000'000'250 + 2 * 3600'000);
  EXPECT_EQ(session->mSeesionId(), "QKDIDTEXT_appkey_1765000000");
  EXPECT_EQ(session->mSessionStartTimeStamp(), 1'765'000'000'250);
  // Three hours of advances give 1765000000.25 + 10800, whose whole part is 1765010800.
  EXPECT_EQ(QKMCSession::create("QKDIDTEXT", std::nullopt)->mSeesionId(), "QKDIDTEXT_(null)_1765010800");
}

TEST_F(QKMCSessionTest, TheAidIsAskedForAgainOnlyWhileMissing) {
  // The first request fails: the aid stays missing.
  localsvc::ScriptedAnswer dropped;
  dropped.fault = localsvc::Fault::CloseConnection;
  dropped.times = 1;
  // Only the first POST to this session's path closes the connection; later requests are answered
  // normally.
  service_.script("POST", "/" + appName() + "/get_aid/", dropped);
  auto session = QKMCSession::create("device-1", "appkey");
  ASSERT_TRUE(service_.waitForRequests(1, 30));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(session->mAid());

  // No background call has happened yet, so the request count must still be 1.
  session->switchForeGround();  // never in the background yet: nothing
  EXPECT_EQ(service_.requestCount(), 1u);
  session->switchBackGround();
  session->switchForeGround();
  ASSERT_TRUE(settle(2, session));
  // The expected aid is computed from the device id held by `QKDevice`, not from the "device-1"
  // passed to `create`.
  EXPECT_EQ(session->mAid(), aid_->aidFor(appName(), QKDevice::qkdid())) << "asked with the device id";

  session->switchBackGround();
  session->switchForeGround();
  platform::MainLoop::shared().runUntilIdle();
  // The aid is now known, so a full background-and-foreground cycle adds no request.
  EXPECT_EQ(service_.requestCount(), 2u) << "a known aid asks for nothing";
}

TEST_F(QKMCSessionTest, OnlyCode1001ChangesTheAid) {
  useSettings("");
  auto session = QKMCSession::create("device-1", "appkey");
  session->onAidEventChanged(kAidEventAvailable, "A1");
  // The codes include an unknown value, 7, to show that only the available code writes the aid.
  for (std::int64_t code : {kAidEventStarted, kAidEventFailed, kAidEventNoConnection, std::int64_t{7}}) {
    session->onAidEventChanged(code, "OTHER");
    EXPECT_EQ(session->mAid(), "A1") << code;
  }
}

TEST_F(QKMCSessionTest, OneGlobalsObjectAndOneSession) {
  std::vector<QKMCGlobalVariables*> seen(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Six threads race on the first call, and the set below must hold a single address.
    threads.emplace_back([&seen, i] { seen[i] = &QKMCGlobalVariables::getInstance(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<QKMCGlobalVariables*>(seen.begin(), seen.end()).size(), 1u);
  QKMCGlobalVariables& globals = QKMCGlobalVariables::getInstance();
  EXPECT_EQ(globals.upLoadDispatchSerialQueue()->label(), "QKMCUploadQueue");
  EXPECT_EQ(globals.addLogDispatchSerialQueue()->label(), "QKMCAddLogQueue");
  EXPECT_NE(globals.upLoadDispatchSerialQueue(), globals.addLogDispatchSerialQueue());
  globals.mAppKey.set("appkey");
  // Calling `initAfterinit` twice must return the same session, not build a new one.
  auto session = globals.initAfterinit().mSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(globals.initAfterinit().mSession(), session);
  // The session id begins with the globals' device id and the app key set above.
  EXPECT_TRUE(session->mSeesionId().starts_with(globals.mDeviceInfo->fields().mQkdid + "_appkey_"));
}

}  // namespace
