/*
 * Tests the tracer's two paths: the records it hands to the mini tracker, caught by a
 * RecordingTracer, and the lines it writes, read back by flushing the protocol's writers and
 * decoding the package. Each fixture test starts a full engine and waits for its start work to
 * settle. It then builds a separate tracer on the same runtime, so the runtime's own tracer keeps
 * running beside the one under test. Random draws are scripted with ScopedRandomScript, so
 * sampling and delay outcomes follow fixed numbers. The last test follows an event from the exec
 * proxy into the mini tracker's cache.
 */
#include "tracking/Tracker/QKTracer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/core/clock.h"
#include "platform/core/random.h"
#include "platform/text/format.h"
#include "tracking/MiniTracker/api_test_support.h"
#include "tracking/Tracker/QKExecProxy.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/package_test_support.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
using Text = std::optional<std::string>;

// A tracer that keeps the records it hands on.
class RecordingTracer : public QKTracer {
 public:
  // Records appear in the order sendRecord was called, one per handed-on event.
  std::vector<Dict> records;

 protected:
  // Overriding sendRecord keeps these tests away from the mini tracker's default tracker.
  void sendRecord(const Dict& record) override { records.push_back(record); }
};

class QKTracerTest : public qkpackage_test::PackageFixture {
 protected:
  // The tracer is built only after the engine's start has settled, so nothing from that start
  // reaches it or the writers.
  void SetUp() override {
    PackageFixture::SetUp();
    engine = makeEngine("key");
    ASSERT_TRUE(engine->start());
    runtime = engine->mRuntime();
    // The start's own work (the configuration fetch and the start events it
    // lets through) ends before a test traces and looks at the writer.
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    qktest::drainDispatch(*runtime);
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    tracer = std::make_shared<RecordingTracer>();
    // The runtime is set before preStart, because preStart reads "IDX" through it and makes a
    // fresh time helper with offset 0.
    tracer->setMRuntime(runtime);
    tracer->preStart();
  }

  // The tracer's own tracer starts with the old tunnel closed, so without this doTrace only hands
  // events on and answers true.
  void openTunnel() { runtime->mVariables()->setMCloseOldTunnel(false); }

  // Uses trace index 0, no arg2 and the fixed time 1765000000000, so RECORD_TIMESTAMP and "dep=0"
  // are known in advance.
  bool trace(std::int32_t eventId, const std::optional<Dict>& args = std::nullopt, Text page = "Page") {
    return tracer->doTrace(0, page, eventId, "a1", std::nullopt, "a3", args, 1'765'000'000'000);
  }

  // The lines the main writer (or the delay writer) holds, taken out.
  std::vector<std::string> lines(bool delayed = false) {
    // Flushes at level 5 and gets nothing back when the writer is empty, so each call takes out
    // exactly what was written since the last one.
    const auto key = delayed ? runtime->mProtocol()->flushDelay(5) : runtime->mProtocol()->mMainWritter()->flush(5);
    if (!key) return {};
    auto packages = qkpackage_test::read(runtime->mProtocol()->mRecordManager()->package(*key)->mData());
    // Only the first package's traces are read, which is enough for the few lines each check
    // writes.
    return packages.empty() ? std::vector<std::string>{} : packages[0].traces;
  }

  std::unique_ptr<QKEngine> engine;
  std::shared_ptr<QKRuntime> runtime;
  std::shared_ptr<RecordingTracer> tracer;
};

TEST_F(QKTracerTest, TheClosedTunnelHandsEveryEventToTheMiniTracker) {
  runtime->mSession()->updateUserAccount("nick", "42", std::nullopt);
  struct Case {
    std::int32_t eventId;
    Text priority;
  };
  // Only the first 2001 gets "5", as the first page event handed on; the second 2001 and 2101 get
  // no priority, and the listed ids 1, 1006, 1009, 1010 and 61006 get "4".
  const Case cases[] = {{2001, "5"}, {2001, std::nullopt}, {1009, "4"}, {61006, "4"},
                        {2101, std::nullopt}, {1, "4"}, {1006, "4"}, {1010, "4"}};
  for (const Case& c : cases) EXPECT_TRUE(trace(c.eventId, Dict{{"k", "v"}}));
  ASSERT_EQ(tracer->records.size(), std::size(cases));
  const auto device = runtime->mDeviceInfo();
  const auto session = runtime->mSession();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].eventId);
    Dict expected{
        {"PAGE", "Page"},
        {"EVENTID", std::to_string(cases[i].eventId)},
        {"ARG1", "a1"},
        {"ARG3", "a3"},
        {"ARGS", Dict{{"k", "v"}}},
        {"RECORD_TIMESTAMP", "1765000000000"},
        {"START_SESSION_TIMESTAMP", std::to_string(session->mSessionStartTimeStamp())},
        {"QKDID", *device->mQkdid},
        {"SDKVERSION", "4.2.1"},
        {"RESERVE1", *session->mSessionId()},
        {"RESERVE2", *device->mQkdid},
        {"RESERVES", runtime->mProtocol()->getReservesStr()},
        {"LL_USERNICK", "nick"},
        {"_miniqk_direct_flag", "1"},
    };
    // IMEI and IMSI depend on the device, so they are expected only when it reports a non-empty
    // value.
    if (!device->mImei.value_or("").empty()) expected["IMEI"] = *device->mImei;
    if (!device->mImsi.value_or("").empty()) expected["IMSI"] = *device->mImsi;
    if (cases[i].priority) expected["_log_priority_key_"] = *cases[i].priority;
    EXPECT_EQ(tracer->records[i], expected);  // no "ARG2" for a missing arg2
  }
  // Nothing reached the package path.
  for (int level : {5, 7, 8, 9}) EXPECT_FALSE(runtime->mProtocol()->flush(level));
  EXPECT_EQ(tracer->mIdx(), 0);
}

TEST_F(QKTracerTest, EmptyDeviceAndSessionFieldsLeaveTheirKeysOut) {
  RecordingTracer bare;  // no runtime: no device, session or protocol
  // With no runtime, only the fields that are always set remain. An arg2 of "" still counts as
  // given and keeps its key, while the missing page and args leave theirs out.
  bare.doMiniQKTrace(std::nullopt, 7, std::nullopt, "", std::nullopt, std::nullopt, 5);
  ASSERT_EQ(bare.records.size(), 1u);
  EXPECT_EQ(bare.records[0], (Dict{{"EVENTID", "7"},
                                   {"ARG2", ""},
                                   {"RECORD_TIMESTAMP", "5"},
                                   {"SDKVERSION", "4.2.1"},
                                   {"_miniqk_direct_flag", "1"}}));

  // A set new tunnel flag stops the record, yet doTrace still answers true while the old tunnel is
  // closed.
  runtime->mVariables()->setMCloseNewTunnel(true);
  EXPECT_TRUE(trace(2001));
  EXPECT_TRUE(tracer->records.empty());
}

TEST_F(QKTracerTest, SamplingDrawsFromTheTableWithTheRandomSource) {
  openTunnel();
  struct Case {
    const char* what;
    List table;
    std::vector<std::uint32_t> draws;
    std::int32_t eventId;
    bool passes;
    const char* cp;  // "_cp" in the line; "" for none
  };
  // The draws are taken mod 100: 129 gives 29, below 30, so it passes; 130 gives 30, not below, so
  // it fails. 15000 has no thousand entry and falls to "-2". A percentage of 100 (no entry, or an
  // entry at 100) writes no "_cp". 20000 is not above 20000, so "-3" does not apply. 6688 passes
  // even though its text eid has no "cp" (0).
  const Case cases[] = {
      {"its thousand at 30 %: 29", {Dict{{"eid", 2000}, {"cp", 30}}}, {129}, 2345, true, "30"},
      {"its thousand at 30 %: 30", {Dict{{"eid", 2000}, {"cp", 30}}}, {130}, 2345, false, ""},
      {"above 10000 at 10 %: 9", {Dict{{"eid", -2}, {"cp", 10}}}, {9}, 15000, true, "10"},
      {"above 10000 at 10 %: 10", {Dict{{"eid", -2}, {"cp", 10}}}, {10}, 15000, false, ""},
      {"no entry for 9000", {Dict{{"eid", -2}, {"cp", 10}}}, {99}, 9000, true, ""},
      {"above 20000 at 0 %", {Dict{{"eid", -3}, {"cp", 0}}}, {0}, 20001, false, ""},
      {"20000 is not above it", {Dict{{"eid", -3}, {"cp", 0}}}, {0}, 20000, true, ""},
      {"6666 always", {Dict{{"eid", -1}, {"cp", 0}}}, {0}, 6666, true, ""},
      {"6688 always", {Dict{{"eid", "6688"}}}, {0}, 6688, true, ""},
      {"its own id first", {Dict{{"eid", 2001}, {"cp", 100}}, Dict{{"eid", 2000}, {"cp", 0}}}, {99}, 2001, true, ""},
      {"a member without eid is skipped", {Dict{{"cp", 0}}, Dict{{"eid", 5}, {"cp", 50}}}, {0}, 4, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the sampling table with a fresh one, so one case's entries never reach
    // the next.
    tracer->onArrived("B01N2", Value(c.table));
    tracer->records.clear();
    platform::ScopedRandomScript random(c.draws);
    EXPECT_EQ(trace(c.eventId, Dict{{"k", "v"}}), c.passes);
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), c.passes ? 1u : 0u);
    ASSERT_EQ(tracer->records.size(), c.passes ? 1u : 0u);
    if (!c.passes) continue;
    // "_cp=NN," is added to the line's args before the caller's "k=v", and only when the
    // percentage is 1 to 99.
    const std::string cp = *c.cp ? std::string("_cp=") + c.cp + "," : "";
    EXPECT_NE(written[0].find("||" + cp + "k=v,dep=0,idx="), std::string::npos) << written[0];
    // The record is handed on before "_cp" is added, so ARGS stays as the caller gave it.
    EXPECT_EQ(tracer->records[0].at("ARGS"), Value(Dict{{"k", "v"}}));  // never "_cp"
  }
}

TEST_F(QKTracerTest, ConfigurationReplacesOrDropsTheStrategies) {
  openTunnel();
  // The draw 99 is not below 50, so the entry for 2001 rejects it until the table changes.
  platform::ScopedRandomScript random({99});
  tracer->onArrived("B01N2", Value(List{Dict{{"eid", 2001}, {"cp", 50}}}));
  EXPECT_FALSE(trace(2001));
  // An empty list, a text or a bare dict leaves the previous table in place, so 2001 still fails.
  for (const Value& ignored : {Value(List{}), Value("text"), Value(Dict{{"eid", 2001}})}) {
    tracer->onArrived("B01N2", ignored);
    EXPECT_FALSE(trace(2001));
  }
  tracer->onNoConfArrived("B01N2");
  EXPECT_TRUE(trace(2001));
  tracer->onPreLoad("B01N2", Value(List{Dict{{"eid", 2001}, {"cp", 0}}}));
  EXPECT_FALSE(trace(2001));
  // onFail drops the sampling table even when given an empty name.
  tracer->onFail("");
  EXPECT_TRUE(trace(2001));
  EXPECT_EQ(tracer->requiredConfNameList(), (std::vector<std::string>{"B01N2", "B01N5"}));
}

TEST_F(QKTracerTest, TheDelayListSendsLinesToTheDelayWriter) {
  openTunnel();
  // The delay list draws at 100 % and the writers draw their keys: pinned to
  // distinct numbers.
  const platform::ScopedRandomScript random(qkmc_test::drawsThatFetchNoAbTest());
  struct Case {
    List ids;
    std::vector<std::pair<std::int32_t, bool>> events;  // event id, delayed
  };
  // With "-1" listed, 1000 and 25000 fall to the wildcard at 100 and are delayed, while 2001 is
  // covered by it and gets 0. "3000" as text covers 3999 through its thousand. 15000 is covered by
  // "-2", but 9000 is not above 10000 and stays delayed.
  const Case cases[] = {
      {{-1, 2001}, {{1000, true}, {2001, false}, {25000, true}}},
      {{2001}, {{2001, true}, {2002, false}, {1000, false}}},
      {{"3000"}, {{3000, true}, {3999, true}, {4000, false}, {2999, false}}},
      {{-2, 15000, 9000}, {{15000, false}, {12000, true}, {9000, true}, {8000, false}}},
  };
  for (const Case& c : cases) {
    tracer->onArrived("B01N5", Value(c.ids));
    EXPECT_TRUE(runtime->mVariables()->mIsDelay());
    for (const auto& [eventId, delayed] : c.events) {
      SCOPED_TRACE(eventId);
      EXPECT_TRUE(trace(eventId));
      // Both writers are flushed after each event, so each line is counted once and in one writer
      // only.
      EXPECT_EQ(lines(true).size(), delayed ? 1u : 0u);
      EXPECT_EQ(lines(false).size(), delayed ? 0u : 1u);
    }
  }
  // No configuration drops the delay list and clears mIsDelay, so every line goes to the main
  // writer again.
  tracer->onNoConfArrived("B01N5");
  EXPECT_FALSE(runtime->mVariables()->mIsDelay());
  EXPECT_TRUE(trace(1000));
  EXPECT_EQ(lines(false).size(), 1u);
}

TEST_F(QKTracerTest, LinesCarryTheCorrectedTimeAndRenameDepAndIdx) {
  struct Case {
    Dict args;
    const char* text;
  };
  // Only "dep" and "idx" are renamed; "cp" from the caller is left as it is. Values are escaped
  // the same way as the fields.
  const Case cases[] = {
      {Dict{{"dep", "1"}, {"idx", "2"}, {"cp", "5"}}, "cp=5,a_dep=1,a_idx=2"},
      {Dict{{"DEP", "1"}}, "DEP=1"},
      {Dict{{"DEP", "2"}, {"dep", "1"}}, "a_dep=2,a_dep=1"},
      {Dict{{"k", "a||b\nc"}}, "k=a$DoubleVLines$b$Newline$c"},
  };
  for (const Case& c : cases) {
    // An empty arg1 becomes "-" just like a missing one, and the page and arg2 are escaped.
    EXPECT_EQ(QKTracer::getSimpleFormatString(7, 3, "P||age", 2101, "", "x\ny", std::nullopt, c.args),
              std::string("P$DoubleVLines$age||2101||-||x$Newline$y||-||") + c.text + ",dep=7,idx=3");
  }
  // An empty args dict has no description, so the tail is "dep=0,idx=0" with no leading comma.
  EXPECT_EQ(QKTracer::getSimpleFormatString(0, 0, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, Dict{}),
            "-||1||-||-||-||dep=0,idx=0");

  // The head: the event's time plus the server offset, in the zone GMT+8.
  const std::int64_t now = 1'700'000'000'000;  // the virtual clock
  EXPECT_EQ(tracer->getFullFormatString(now), "2023-11-15 06:13:20||1700000000000");
  // The floor itself is not above the floor, so the offset stays 0.
  tracer->updateServerTimestamp(QKTracer::kServerTimeFloor);  // ignored
  EXPECT_EQ(tracer->getFullFormatString(now), "2023-11-15 06:13:20||1700000000000");
  // The offset becomes the server value minus the virtual clock, here 3600000, so both head fields
  // move one hour ahead.
  tracer->updateServerTimestamp(now + 3'600'000);
  EXPECT_EQ(tracer->getFullFormatString(now), "2023-11-15 07:13:20||1700003600000");
  // Because the event time equals the clock, the offset makes the corrected time exactly floor +
  // 1.
  tracer->updateServerTimestamp(QKTracer::kServerTimeFloor + 1);
  EXPECT_EQ(tracer->getFullFormatString(now), platform::stringWithFormat("2013-06-01 09:48:53||%lld",
                                                                         QKTracer::kServerTimeFloor + 1));

  openTunnel();
  // The fresh tracer's index is still 0, and dep takes the trace index 4; the head keeps the last
  // offset.
  EXPECT_TRUE(tracer->doTrace(4, "Home", 2001, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now));
  EXPECT_EQ(lines(), std::vector<std::string>{platform::stringWithFormat(
                         "2013-06-01 09:48:53||%lld||Home||2001||-||-||-||dep=4,idx=0", QKTracer::kServerTimeFloor + 1)});
}

TEST_F(QKTracerTest, TheServerTimeOfTheConfigurationReachesTheTracer) {
  std::shared_ptr<QKNetworkTimestampBusiness> timestamps;
  for (const auto& consumer : runtime->onlineConfManager()->mConfBusinessList())
    if (auto found = std::dynamic_pointer_cast<QKNetworkTimestampBusiness>(consumer)) timestamps = found;
  ASSERT_TRUE(timestamps);
  // This reads the runtime's own time helper, because the timestamp business reports to the
  // runtime's tracer and not to the test's tracer.
  const auto time = runtime->mTracer()->mTimeUtil();
  const std::int64_t now = 1'700'000'000'000;
  for (const char* ignored : {"0", "1370051333811"}) {
    timestamps->onArrived("B01N1", Value(ignored));
    EXPECT_EQ(time->mMistiming(), 0) << ignored;
  }
  timestamps->onArrived("B01N1", Value("1370051333812"));
  // The offset is the server value minus the virtual clock, so it can be negative, as here.
  EXPECT_EQ(time->mMistiming(), 1370051333812 - now);
  timestamps->onArrived("B01N1", Value("1765000000000"));
  EXPECT_EQ(time->mMistiming(), 1765000000000 - now);
}

TEST_F(QKTracerTest, TheIndexSurvivesARestart) {
  auto own = runtime->mTracer();
  runtime->mVariables()->setMCloseOldTunnel(false);
  // Each line written advances mIdx by one, so three events give 3.
  for (int i = 0; i < 3; ++i) own->doTrace(i, "P", 2101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
  EXPECT_EQ(own->mIdx(), 3);
  // Going to the background saves the index, and the next engine's pre-start reads "IDX" back.
  runtime->switchBackground();
  engine->stop();

  auto next = makeEngine("key");
  ASSERT_TRUE(next->start());
  EXPECT_EQ(next->mRuntime()->mTracer()->mIdx(), 3);
  next->stop();
}

class Delegate : public QKEventDispatchProtocol {
 public:
  enum class Answer { Yes, No, Throw };
  explicit Delegate(Answer answer) : answer_(answer) {}
  // Every event is recorded before answering, so a delegate that throws still counts as asked.
  bool onEventDispatch(const Dict& event) override {
    events.push_back(event);
    if (answer_ == Answer::Throw) throw std::runtime_error("delegate failed");
    return answer_ == Answer::Yes;
  }
  std::vector<Dict> events;

 private:
  Answer answer_;
};

TEST_F(QKTracerTest, EventOneOpensTheDispatchOnceTheSessionExists) {
  // A runtime made ready without starting its modules: no configuration
  // answer opens the dispatch, and there is no session yet.
  auto ready = std::make_shared<QKRuntime>(QKRuntimeOptions{});
  ready->create();
  ready->mSoftConfig()->setMAppKey("key");
  ASSERT_TRUE(ready->preInit());
  ready->mVariables()->setMCloseOldTunnel(false);
  auto traced = std::make_shared<RecordingTracer>();
  traced->setMRuntime(ready);
  traced->preStart();
  auto openAfter = [&](std::int32_t eventId) {
    traced->doTrace(0, "Page", eventId, "a1", std::nullopt, "a3", std::nullopt, 1'765'000'000'000);
    return ready->mExecProxy()->mHshaQueue()->mDispatchSwitch();
  };
  // Event 1 opens the dispatch only once a session exists; before the session starts, the switch
  // stays off.
  EXPECT_FALSE(openAfter(1)) << "no session yet";
  ready->mSession()->start();
  // Only event 1 opens the dispatch; a page event after the session starts leaves it closed.
  EXPECT_FALSE(openAfter(2001));
  EXPECT_TRUE(openAfter(1));
}

TEST_F(QKTracerTest, TheEventDispatchDelegateDecidesAboveEvent21000) {
  openTunnel();
  struct Case {
    Delegate::Answer answer;
    std::int32_t eventId;
    bool asked;
    bool traced;
  };
  // 21000 is not above 21000, so the delegate is not asked. A no drops both the record and the
  // line. A throw counts as yes.
  const Case cases[] = {
      {Delegate::Answer::No, 21000, false, true},
      {Delegate::Answer::No, 21001, true, false},
      {Delegate::Answer::Yes, 21001, true, true},
      {Delegate::Answer::Throw, 30000, true, true},
  };
  for (const Case& c : cases) {
    auto delegate = std::make_shared<Delegate>(c.answer);
    runtime->mSoftConfig()->setMEventDispatchDelegate(delegate);
    tracer->records.clear();
    EXPECT_EQ(trace(c.eventId), c.traced);
    EXPECT_EQ(tracer->records.size(), c.traced ? 1u : 0u);
    EXPECT_EQ(lines().size(), c.traced ? 1u : 0u);
    ASSERT_EQ(delegate->events.size(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    const Dict& event = delegate->events[0];
    // The description has all 28 keys, with missing values such as arg2 and usernick present as
    // null.
    EXPECT_EQ(event.size(), 28u);
    EXPECT_EQ(event.at("eventID"), Value(c.eventId));
    EXPECT_EQ(event.at("page"), Value("Page"));
    EXPECT_EQ(event.at("arg2"), Value());
    EXPECT_EQ(event.at("usernick"), Value());
    EXPECT_EQ(event.at("sdkType"), Value("iOS"));
    EXPECT_EQ(event.at("sdkVersion"), Value("4.2.1"));
    EXPECT_EQ(event.at("appKey"), Value("key"));
  }
}

// The tracer's own delegate is kept weakly and asked nothing: only the
// settings' delegate decides.
TEST_F(QKTracerTest, TheTracersOwnDelegateIsKeptWeaklyAndNotAsked) {
  openTunnel();
  EXPECT_FALSE(tracer->delegate());
  auto own = std::make_shared<Delegate>(Delegate::Answer::No);
  tracer->setDelegate(own);
  EXPECT_EQ(tracer->delegate(), own);
  EXPECT_TRUE(trace(21001));
  EXPECT_TRUE(own->events.empty());
  // Only a weak reference is held, so releasing the last strong owner empties delegate().
  own.reset();
  EXPECT_FALSE(tracer->delegate()) << "a delegate that is gone";
}

// The whole way: the mini tracker started as the tracker's submodule, an
// event queued at the exec proxy reaches the mini tracker's cache.
class QKTracerMiniTrackerTest : public qkmc_api_test::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    useSettings("'rc4_payload_key': '" + qkmc_wire_test::payloadKey() + "', 'collection_server': '" +
                service_.baseURL() + "', 'usage_collection_host': '127.0.0.1:9',");
  }
};

TEST_F(QKTracerMiniTrackerTest, AnEventOfTheExecutorIsStoredInTheMiniTrackersCache) {
  QKISubmoduleHelper::getInstance().turnOnSubmodule();
  QKISubmoduleHelper::getInstance().setSDKVersion("4.2.1");
  QKAnalytics::getInstance().setRequestAuthentication(qkmc_api_test::authWithKey(qkmc_wire_test::kAppKey));
  QKEngine engine;
  engine.preStart();
  engine.mRuntime()->mSoftConfig()->setMAppKey(qkmc_wire_test::kAppKey);
  ASSERT_TRUE(engine.start());
  // The event is queued first and handed through only once the exec dispatch is turned on. The
  // wait then lets the mini tracker store it.
  engine.mRuntime()->mExecProxy()->commitEvent("Page_Home", 2001, "from", std::nullopt, "5", std::nullopt);
  engine.mRuntime()->mExecProxy()->turnOnExecDispatch();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());

  std::vector<std::string> pageKeys;
  for (const auto& [key, cached] : QKMCLogCacheManager::getInstance()->getLogsCache()) {
    const auto record = QKMCLogAssemble::trans2WhiteLogDict(cached.bytes());
    ASSERT_TRUE(record);
    if (record->at("EVENTID") != Value("2001")) continue;
    pageKeys.push_back(key);
    EXPECT_EQ(record->at("PAGE"), Value("Page_Home"));
    EXPECT_EQ(record->at("ARG1"), Value("from"));
    EXPECT_EQ(record->at("ARG3"), Value("5"));
    EXPECT_EQ(record->at("SDKVERSION"), Value("4.2.1"));
  }
  ASSERT_EQ(pageKeys.size(), 1u);
  // The cache key starts with the record's priority, and this 2001 is the first page event handed
  // on, so it carries "5".
  EXPECT_EQ(pageKeys[0].substr(0, 3), "_5_");  // the first page event's priority
  engine.stop();
}

}  // namespace
