/*
 * Unit tests for the executor's commit path, run against a subclass whose doTrace override records
 * every hand-off to the tracer instead of sending it. The fixture builds an engine through the
 * makeExec hook so it holds the recording executor, then runs preStart and preInit without
 * starting the modules, so only the test's own calls are traced. Each test calls commit methods on
 * the executor and reads back the recorded Trace entries, the session, the soft configuration or
 * captured log lines. Together they cover internal key stripping, page fallback, trace index
 * counting, the urgent upload flag, custom event ids and encoding, duration events and their cap,
 * fixed business events, and settings hand-off.
 */
#include "tracking/Tracker/QKExec.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/test_support.h"

namespace {

// One recorded doTrace call with all its arguments.
struct Trace {
  std::int32_t index = 0;
  std::string page;
  std::int32_t eventId = 0;
  QKOptionalText arg1, arg2, arg3;
  platform::Dict args;
  std::int64_t timestamp = 0;
};

// The executor as it is, with the tracer's hand-off recorded; the tracer
// takes an event unless told to refuse.
class TracingExec : public QKExec {
 public:
  // Returns a copy taken under mu_, so the caller can read it without holding the lock.
  std::vector<Trace> traces() const {
    std::lock_guard hold(mu_);
    return traces_;
  }
  // A refused event is still recorded, but doTrace reports it as not taken.
  void refuse(bool refuse) { refuse_ = refuse; }

 protected:
  // Records every call, refused ones included. The return value says whether the tracer took the
  // event, and a false keeps the trace index from rising.
  bool doTrace(std::int32_t index, const std::string& page, std::int32_t eventId, const QKOptionalText& arg1,
               const QKOptionalText& arg2, const QKOptionalText& arg3, const platform::Dict& args,
               std::int64_t timestamp) override {
    std::lock_guard hold(mu_);
    traces_.push_back({index, page, eventId, arg1, arg2, arg3, args, timestamp});
    return !refuse_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Trace> traces_;
  bool refuse_ = false;
};

class QKExecTest : public qktest::TrackerTest {
 protected:
  void SetUp() override {
    qktest::TrackerTest::SetUp();
    QKRuntimeOptions o;
    // The hook keeps the executor it creates, so tests can read its traces.
    o.makeExec = [this] {
      exec = std::make_shared<TracingExec>();
      return exec;
    };
    engine = std::make_unique<QKEngine>(o);
    engine->preStart();
    engine->mRuntime()->mSoftConfig()->setMAppKey("key");
    // The components exist; the modules are not started, so no configuration
    // fetch opens the dispatch and nothing but the test's own calls is traced.
    ASSERT_TRUE(engine->mRuntime()->preInit());
    session = engine->mRuntime()->mSession();
  }
  void TearDown() override {
    QKLogger::setDebug(false);
    QKMCLogger::setDebug(false);
    qktest::TrackerTest::TearDown();
  }

  // Returns a default Trace when nothing was traced: page "", eventId 0.
  Trace last() {
    auto all = exec->traces();
    return all.empty() ? Trace{} : all.back();
  }

  std::unique_ptr<QKEngine> engine;
  std::shared_ptr<TracingExec> exec;
  std::shared_ptr<QKSession> session;
};

TEST_F(QKExecTest, TheCommitHandsTheTracerTheEventWithoutTheAutomaticTracingKeys) {
  platform::Dict args{{"keep", "1"}};
  // Every automatic tracing key is added; only "keep" should reach the tracer.
  for (const char* key : kQKEasyTraceInternalKeys) args[key] = "x";
  EXPECT_TRUE(exec->commitEvent("Page_A", 2101, "a1", std::nullopt, "a3", args, 1234));
  const Trace t = last();
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(t.page, "Page_A");
  EXPECT_EQ(t.eventId, 2101);
  EXPECT_EQ(t.arg1, "a1");
  EXPECT_EQ(t.arg2, std::nullopt);
  EXPECT_EQ(t.arg3, "a3");
  EXPECT_EQ(t.args, (platform::Dict{{"keep", "1"}}));
  EXPECT_EQ(t.timestamp, 1234);

  // Only those keys, or none at all: an empty dictionary.
  platform::Dict internalOnly;
  for (const char* key : kQKEasyTraceInternalKeys) internalOnly[key] = "x";
  // Both an internal-only dictionary and no dictionary at all hand the tracer an empty one.
  exec->commitEvent("Page_A", 2101, std::nullopt, std::nullopt, std::nullopt, internalOnly, 1);
  EXPECT_TRUE(last().args.empty());
  exec->commitEvent("Page_A", 2101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
  EXPECT_TRUE(last().args.empty());
}

// A given page wins unless it is absent or empty; then the current page is used, and
// Page_Undefined when that is absent or empty too. Event 1 ignores the given page and takes the
// current one, or "-" when there is none.
TEST_F(QKExecTest, PagesFallBackToTheCurrentPageOrUndefinedAndACrashTakesTheCurrentPage) {
  struct Case {
    QKOptionalText current;
    QKOptionalText given;
    std::int32_t eventId;
    std::string traced;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 2101, "Page_Undefined"},
      {std::nullopt, "", 2101, "Page_Undefined"},
      {"Page_Home", std::nullopt, 2101, "Page_Home"},
      {"Page_Home", "Page_Given", 2101, "Page_Given"},
      {"", std::nullopt, 2101, "Page_Undefined"},
      {std::nullopt, "Page_Given", 1, "-"},
      {"Page_Home", "Page_Given", 1, "Page_Home"},
  };
  for (const Case& c : cases) {
    session->currentPageName(c.current);
    exec->commitEvent(c.given, c.eventId, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
    EXPECT_EQ(last().page, c.traced) << c.current.value_or("(none)") << " / " << c.given.value_or("(none)");
  }
}

// Expected indexes: 0 and 1 are taken. The refused third still traces with index 2 and commitEvent
// returns true, but the index stays, so the fourth reuses 2 and the counter ends at 3.
TEST_F(QKExecTest, TheTraceIndexRisesOnlyWhenTheTracerTakesTheEvent) {
  exec->commitEvent("P", 2101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
  exec->commitEvent("P", 2101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
  exec->refuse(true);
  EXPECT_TRUE(exec->commitEvent("P", 2101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1));
  exec->refuse(false);
  exec->commitEvent("P", 2101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
  std::vector<std::int32_t> indexes;
  for (const Trace& t : exec->traces()) indexes.push_back(t.index);
  EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 2, 2}));
  EXPECT_EQ(exec->mTraceIndex(), 3);
}

// Event 2101 leaves the flag off. The first 2001 sets it and logs once; the second 2001 neither
// logs nor changes it.
TEST_F(QKExecTest, OnlyTheFirstPageEventAsksForAnUrgentUpload) {
  platform::LogCapture log;
  QKLogger::setDebug(true);
  exec->commitEvent("P", 2101, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
  EXPECT_FALSE(exec->mPageUrgentUploadState());
  exec->commitEvent("P", 2001, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
  exec->commitEvent("P", 2001, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2);
  EXPECT_TRUE(exec->mPageUrgentUploadState());
  int lines = 0;
  for (const auto& line : log.lines()) lines += line.message.find("UrgentUpload :: Type-Page") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST_F(QKExecTest, CustomEventIdsAreLettersDigitsUnderscoresAndDashes) {
  const std::vector<std::pair<QKOptionalText, bool>> cases = {
      {"abc", true},   {"A_9-z", true},  {"-", true},       {"_", true},       {"a.b", false},
      {"a b", false},  {"", false},      {std::nullopt, false}, {"ä", false},  {"a\n", false},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(QKExec::eventIDValid(id), valid) << id.value_or("(none)");

  platform::LogCapture log;
  QKLogger::setDebug(true);
  exec->commitEvent(QKOptionalText("bad.id"), QKOptionalArgs{}, 5);
  EXPECT_TRUE(exec->traces().empty());
  EXPECT_TRUE(log.contains("commitEvent :: eventid:bad.id should be in [0-9_a-zA-Z-] ！！"));

  // A valid custom event becomes event 19999 on Page_Extend with the id as arg1 and "0" as arg3.
  // Keys and string values are percent-encoded, and the number 3 passes through unchanged.
  exec->commitEvent(QKOptionalText("good_id"), QKOptionalArgs(platform::Dict{{"a b", "c&d"}, {"n", 3}}), 5);
  const Trace t = last();
  EXPECT_EQ(t.page, "Page_Extend");
  EXPECT_EQ(t.eventId, 19999);
  EXPECT_EQ(t.arg1, "good_id");
  EXPECT_EQ(t.arg2, std::nullopt);
  EXPECT_EQ(t.arg3, "0");
  EXPECT_EQ(t.args, (platform::Dict{{"a%20b", "c%26d"}, {"n", 3}}));
}

TEST_F(QKExecTest, DurationEventsCountFromTheLastBeginAndNeverBelowZero) {
  exec->commitEventBegin("load", platform::Dict{{"from", "begin"}, {"keep", "1"}}, 1000);
  // The second begin replaces the first, so the end counts 4000 - 1500 = 2500. The arguments merge
  // the begin's with the end's, and the end's "from" wins.
  exec->commitEventBegin("load", platform::Dict{{"from", "second"}, {"keep", "1"}}, 1500);
  exec->commitEventEnd("load", platform::Dict{{"from", "end"}}, 4000);
  Trace t = last();
  EXPECT_EQ(t.page, "Page_Extend");
  EXPECT_EQ(t.eventId, 19999);
  EXPECT_EQ(t.arg1, "load");
  EXPECT_EQ(t.arg3, "2500");
  EXPECT_EQ(t.args, (platform::Dict{{"from", "end"}, {"keep", "1"}}));
  EXPECT_EQ(t.timestamp, 4000);
  EXPECT_EQ(exec->openDurationEventCount(), 0u);

  exec->commitEventBegin("late", std::nullopt, 9000);
  // An end before its begin (8000 - 9000) is clamped to "0".
  exec->commitEventEnd("late", std::nullopt, 8000);
  EXPECT_EQ(last().arg3, "0");

  // An end without its begin, and invalid ids, commit nothing.
  platform::LogCapture log;
  QKLogger::setDebug(true);
  const std::size_t before = exec->traces().size();
  exec->commitEventEnd("never", std::nullopt, 1);
  exec->commitEventBegin("bad id", std::nullopt, 1);
  exec->commitEventEnd("bad id", std::nullopt, 2);
  EXPECT_EQ(exec->traces().size(), before);
  EXPECT_TRUE(log.contains("commitEventEnd :: (never)No matching commitEventBegin"));
  // Invalid ids are dropped without the missing-begin message naming them.
  EXPECT_FALSE(log.contains("(bad id)"));
}

TEST_F(QKExecTest, AtMost2001DurationEventsAreOpen) {
  for (int i = 0; i < 2001; ++i) exec->commitEventBegin("e" + std::to_string(i), std::nullopt, i);
  EXPECT_EQ(exec->openDurationEventCount(), 2001u);
  // Past 2001 open events, the new begin first drops all earlier ones, leaving only itself.
  exec->commitEventBegin("one-more", std::nullopt, 1);
  EXPECT_EQ(exec->openDurationEventCount(), 1u);  // every earlier one was dropped first
}

TEST_F(QKExecTest, TheFixedBusinessEventsCommitTheirTable) {
  struct Case {
    std::function<void()> call;
    std::string page;
    std::int32_t eventId;
    QKOptionalText arg1, arg2;
  };
  const QKOptionalArgs none;
  // searchKeyword and share put their second parameter in arg1 and the percent-encoded first
  // parameter in arg2. The others put their single value in arg1.
  const std::vector<Case> cases = {
      {[&] { exec->updateGPSInfo("Page_Map", "120.500000", "30.250000", none, 7); }, "Page_Map", 1005, "120.500000",
       "30.250000"},
      {[&] { exec->userRegister("nick", none, 7); }, "Page_QK", 1006, "nick", std::nullopt},
      {[&] { exec->trade("order-1", none, 7); }, "Page_Trade", 8001, "order-1", std::nullopt},
      {[&] { exec->pushArrive("push", none, 7); }, "Page_QK", 4002, "push", std::nullopt},
      {[&] { exec->pushDisplay("push", none, 7); }, "Page_QK", 4003, "push", std::nullopt},
      {[&] { exec->pushView("push", none, 7); }, "Page_QK", 4004, "push", std::nullopt},
      {[&] { exec->searchKeyword("a b&c", "cat", none, 7); }, "Page_QK", 4005, "cat", "a%20b%26c"},
      {[&] { exec->share("x/y z", "weibo", none, 7); }, "Page_QK", 5001, "weibo", "x%2Fy%20z"},
  };
  for (const Case& c : cases) {
    c.call();
    const Trace t = last();
    EXPECT_EQ(t.page, c.page) << c.eventId;
    EXPECT_EQ(t.eventId, c.eventId);
    EXPECT_EQ(t.arg1, c.arg1) << c.eventId;
    EXPECT_EQ(t.arg2, c.arg2) << c.eventId;
    EXPECT_EQ(t.arg3, std::nullopt) << c.eventId;
    EXPECT_EQ(t.timestamp, 7);
  }
}

TEST_F(QKExecTest, SettingsAndTheAccountAreHandedOn) {
  exec->setKey("k", "s");
  exec->setChannel("AppStore");
  exec->turnOnSecuritySDKSupport();
  exec->turnOnDebug();
  auto soft = engine->mRuntime()->mSoftConfig();
  EXPECT_EQ(soft->mAppKey(), "k");
  EXPECT_EQ(soft->mAppSecret(), "s");
  EXPECT_EQ(soft->mChannel(), "AppStore");
  EXPECT_TRUE(soft->mIsSecuritySDKSupport());
  EXPECT_TRUE(soft->mIsDebug());
  // turnOnDebug also switches the logger's debug mode on, not just the configuration flag.
  EXPECT_TRUE(QKLogger::isDebug());

  exec->updateUserAccount("nick", "42", std::nullopt, 1);
  EXPECT_EQ(session->mUsernick(), "nick");
  EXPECT_EQ(session->mUid(), "42");
  // The executor's session id comes from the session.
  EXPECT_EQ(exec->qksid(), session->mSessionId());
}

}  // namespace
