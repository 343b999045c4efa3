// The usage tracker started through its public interface against the local
// usage-tracking service: the dispatch opening on the trace configuration's
// answer, the start events reaching the service, the crash events stored
// before their calls return.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tracking/MiniTracker/QKMCLogAssemble.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/Store/QKPersistentFile.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/start_test_support.h"

namespace {

using qktest::StartFixture;

bool has(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class QKStartTest : public StartFixture {
 protected:
  // The trace configuration's answer waits until released.
  void stallTraceConfiguration(int status, std::string body) {
    localsvc::ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.fault = localsvc::Fault::Stall;
    service_.script("POST", "/rest/tgc", answer);
  }
  // The event ids in the mini tracker's cache file, read afresh.
  static std::vector<std::string> onDisk() {
    std::vector<std::string> ids;
    const auto file = QKMCPersistentFile::createWithFile(kQKMCLogCacheFolder, kQKMCLogCacheFile,
                                                         QKPersistentFile::miniTrackerFile());
    const auto stored = file->dataDict();
    for (const auto& [key, value] : *stored) {
      const auto record = QKMCLogAssemble::trans2WhiteLogDict(value.bytes());
      if (record) ids.push_back(QKMCLogFieldsSchema::fieldText(*record, "EVENTID"));
    }
    return ids;
  }
  // Lets the trace configuration's request, once it arrived, have its answer.
  void answerTraceConfiguration() {
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] {
          for (const auto& request : service_.requests())
            if (request.path == "/rest/tgc") return true;
          return false;
        },
        10));
    service_.releaseStalls();
  }
};

TEST_F(QKStartTest, NothingIsDispatchedUntilTheTraceConfigurationAnswersThenTheStartEventsReachTheService) {
  stallTraceConfiguration(200, R"({"success":"success","t":1765000000000,"data":{}})");
  ASSERT_TRUE(startTracker());
  auto proxy = QK::getExecProxy();
  EXPECT_FALSE(proxy->mHshaQueue()->mDispatchSwitch());
  EXPECT_EQ(proxy->mHshaQueue()->bufferedCount(), 2u);  // 1002 and 1009 wait
  EXPECT_FALSE(has(cachedEventIds(), "1002"));

  answerTraceConfiguration();  // an answer without "B01N10" opens the dispatch
  ASSERT_TRUE(dispatching());
  settle();
  const auto cached = cachedEventIds();
  EXPECT_TRUE(has(cached, "1002"));
  EXPECT_TRUE(has(cached, "1009"));

  uploadNow();
  const auto sent = sentEventIds();
  EXPECT_TRUE(has(sent, "1002"));
  EXPECT_TRUE(has(sent, "1009"));
  EXPECT_EQ(usage_->refusedCount(), 0);
  for (const auto& line : sentLines())
    if (line.at(qktest::kLineEventId) == "1002") {
      EXPECT_EQ(line.at(qktest::kLinePage), "Page_QKInit");
    }
}

TEST_F(QKStartTest, AFailedTraceConfigurationOpensTheDispatchAsWell) {
  stallTraceConfiguration(500, "");
  ASSERT_TRUE(startTracker());
  EXPECT_FALSE(QK::getExecProxy()->mHshaQueue()->mDispatchSwitch());
  answerTraceConfiguration();
  ASSERT_TRUE(dispatching());
  settle();
  EXPECT_TRUE(has(cachedEventIds(), "1002"));
}

TEST_F(QKStartTest, CrashEventsAreInTheMiniTrackersCacheFileBeforeTheirCallsReturn) {
  stallTraceConfiguration(200, "{}");  // dispatch stays off throughout
  ASSERT_TRUE(startTracker());
  QK::commitEvent("ALL_CRASH", 61006, "H4sI", "P:A+__C:B");
  EXPECT_TRUE(has(onDisk(), "61006"));
  QK::commitEvent(1, "digest", "reason", std::nullopt, platform::Dict{{"StackTrace", "frames"}});
  EXPECT_TRUE(has(onDisk(), "1"));
  EXPECT_FALSE(QK::getExecProxy()->mHshaQueue()->mDispatchSwitch());
}

TEST_F(QKStartTest, TheCrashCaptureStoresThroughTheTrackerOnceTheMiniTrackerRuns) {
  QK::preInit();
  const auto sink = QKCrashEventSink::shared();
  ASSERT_TRUE(sink);
  // Before the start nothing could be stored, and the answer says so.
  EXPECT_FALSE(sink->commitEvent("ALL_CRASH", 61006, "H4sI", "", std::nullopt, std::nullopt, 1'764'000'000'000));

  stallTraceConfiguration(200, "{}");
  ASSERT_TRUE(startTracker());
  EXPECT_TRUE(sink->commitEvent("ALL_CRASH", 61006, "H4sI", "", std::nullopt, std::nullopt, 1'764'000'000'000));
  EXPECT_TRUE(has(onDisk(), "61006"));
  sink->onCrashOccur();
  EXPECT_FALSE(QK::engine());
}

}  // namespace
