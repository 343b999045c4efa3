/*
 * Records the tracker's settings at the moment the reporter is switched on, to check the order of
 * the start-up step. It also follows two sign-ins to the lines the local service receives.
 */
#include "app/Startup/QMTrackerStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/start_test_support.h"

namespace {

// The crash reporter's switch, noting what the tracker held when it was
// switched on.
class RecordingCrashReporter : public QMCrashReporterSwitch {
 public:
  void enable() override {
    auto engine = QK::engine();
    // Without an engine or its settings the entry is "no engine". Otherwise the channel, the app
    // key, the crash-handler flag and the running state are joined into one entry.
    auto soft = engine ? engine->mRuntime()->mSoftConfig() : nullptr;
    seen.push_back(soft ? "engine " + soft->mChannel().value_or("") + " " + soft->mAppKey().value_or("") +
                              (soft->mIsCrashHandleEnable() ? " crash handler" : " no crash handler") +
                              (engine->mIsRunning() ? " running" : " not started")
                        : "no engine");
  }
  std::vector<std::string> seen;
};

class QMTrackerStartupTest : public qktest::StartFixture {
 protected:
  void TearDown() override {
    // Clears the installed usage tracker so that a later test does not reach this test's tracker.
    QMUsageTracker::setShared(nullptr);
    StartFixture::TearDown();
  }
  std::vector<std::vector<std::string>> sentAccountLines() const {
    std::vector<std::vector<std::string>> out;
    // Keeps only the lines whose event id is "1007" or "1008".
    for (const auto& line : sentLines())
      if (line.at(qktest::kLineEventId) == "1007" || line.at(qktest::kLineEventId) == "1008") out.push_back(line);
    return out;
  }
};

TEST_F(QMTrackerStartupTest, TheTrackerStepCallsTheTrackerInTheLaunchOrderAndInstallsTheUsageTracker) {
  auto reporter = std::make_shared<RecordingCrashReporter>();
  QMTrackerStartup(reporter).setupCrashLog();
  // The reporter is switched on after the settings and before the start.
  EXPECT_EQ(reporter->seen,
            (std::vector<std::string>{std::string("engine AppStore ") + qkmc_wire_test::kAppKey + " no crash handler not started"}));
  ASSERT_TRUE(runningEngine());
  EXPECT_TRUE(std::dynamic_pointer_cast<QMQKUsageTracker>(QMUsageTracker::shared()));
  EXPECT_EQ(QKMCGlobalVariables::getInstance().mSDKVersion.get(), "4.2.1");
}

TEST_F(QMTrackerStartupTest, ASignInAndASecondUsersSignInReachTheServiceAsLoginAndLogoutLines) {
  QMTrackerStartup(std::make_shared<RecordingCrashReporter>()).setupCrashLog();
  ASSERT_TRUE(runningEngine());
  ASSERT_TRUE(dispatching());

  // What the session service tells the usage tracker on each sign-in.
  QMUsageTracker::shared()->updateUserAccount("alice", "U-alice");
  settle();
  QMUsageTracker::shared()->updateUserAccount("bob", "U-bob");
  uploadNow();

  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& line : sentAccountLines()) seen.emplace_back(line.at(qktest::kLineEventId), line.at(qktest::kLineArg1));
  // Sorting makes the check independent of arrival order. The three pairs are one "1007" line for
  // each user and one "1008" line for alice.
  std::sort(seen.begin(), seen.end());  // the service groups lines by stream
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"1007", "alice"}, {"1007", "bob"}, {"1008", "alice"}}));
}

}  // namespace
