// Sign-ins through the session service reach the usage tracker that the
// application's start-up installed, and from it the usage-tracking service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/Startup/QMTrackerStartup.h"
#include "platform/core/dispatch.h"
#include "platform/core/random.h"
#include "platform/foundation/json.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"
#include "testing/usage_service.h"
#include "tracking/DeviceId/test_support.h"
#include "tracking/MiniTracker/test_support.h"
#include "tracking/Tracker/QK.h"

namespace {

constexpr const char* kAppKey = "21646297";
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";
constexpr std::size_t kEventId = 29, kArg1 = 30;

// The crash reporter stays off in the test's process.
class NoCrashReporter : public QMCrashReporterSwitch {
 public:
  void enable() override {}
};

class SessionUsageTrackingTest : public session_test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    platform::Clock::useVirtualTime(1'765'000'000);
    usageHost_.addService(usage_);
    ASSERT_TRUE(usageHost_.start());
    const std::string base = usageHost_.baseURL();
    platform::Value table = *QMEnvConfig::globleEnvJSON();
    table["trackers"] = platform::Dict{{"rc4_payload_key", qkmc_test::payloadKey()},
                                       {"collection_server", base},
                                       {"usage_collection_host", base.substr(base.find("//") + 2)},
                                       {"usage_app_key", kAppKey},
                                       {"usage_app_secret", kSecret},
                                       {"qkdid_pack_constant", qkdid_test::packConstant()},
                                       {"qkdid_check_key", qkdid_test::kCheckKey},
                                       {"aid_token_constant", qkdid_test::kTokenConstant}};
    QMEnvConfig::overrideTableText(platform::JSONSerialization::stringWithJSONObject(table));
  }
  void TearDown() override {
    QK::onCrashOccur();
    usageHost_.stop();
    platform::waitUntilWorkersIdle();
    SessionFixture::TearDown();
  }

  // The login and logout lines the service took, as (event id, nick).
  std::vector<std::pair<std::string, std::string>> accountLines() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& upload : usage_->uploads())
      for (const auto& [name, lines] : upload.streams)
        for (const auto& line : lines)
          if (line.at(kEventId) == "1007" || line.at(kEventId) == "1008") out.emplace_back(line.at(kEventId), line.at(kArg1));
    std::sort(out.begin(), out.end());  // the service groups lines by stream
    return out;
  }

  // The mini tracker's uploader draws for its AB-test fetch as logs arrive:
  // pinned to fetch none.
  const platform::ScopedRandomScript noAbTest_{qkmc_test::drawsThatFetchNoAbTest()};
  std::shared_ptr<localsvc::UsageService> usage_ =
      std::make_shared<localsvc::UsageService>(kAppKey, kSecret, qkmc_test::payloadKey());
  localsvc::LocalService usageHost_;
};

TEST_F(SessionUsageTrackingTest, ASignInGivesALoginLineAndAnotherUsersALogoutAndALogin) {
  QMTrackerStartup(std::make_shared<NoCrashReporter>()).setupCrashLog();
  auto& loop = platform::MainLoop::shared();
  ASSERT_TRUE(loop.runUntil([] {
    auto proxy = QK::getExecProxy();
    return proxy && proxy->mHshaQueue()->mDispatchSwitch();
  }));

  QMSessionService session(QMUserInfo::getInstance());
  ASSERT_TRUE(passwordSignIn("alice"));
  session.processUserLogin(QMUserInfo::getInstance());
  ASSERT_TRUE(passwordSignIn("bob"));
  session.processUserLogin(QMUserInfo::getInstance());

  // The calls run on the tracker's queue; the mini tracker uploads on its timer.
  QK::getExecProxy()->mHshaQueue()->mDispatchQueue()->sync([] {});
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  platform::Clock::advance(30);
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(accountLines(), (std::vector<std::pair<std::string, std::string>>{
                                {"1007", "alice"}, {"1007", "bob"}, {"1008", "alice"}}));
  EXPECT_EQ(usage_->refusedCount(), 0);
}

}  // namespace
