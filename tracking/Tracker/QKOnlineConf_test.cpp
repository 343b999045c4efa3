// The usage tracker's online configuration over real HTTP against the local
// usage-tracking service: the cache and its stamps, the consumers' steps,
// failures, the foreground rule on the virtual clock, the server time and
// the endpoint addresses; the POST helper's bodies and the network time.
#include "tracking/Tracker/QKOnlineConf.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/core/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/Tracker/QKHttpHelper.h"
#include "tracking/Tracker/QKNetworkTimeHelper.h"
#include "tracking/Tracker/QKTrackerDeployment.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/wire_test_support.h"

namespace {

// Text values pass through unchanged; every other value is written as JSON with fragments allowed,
// so a number or an array prints bare. "?" appears only when serialisation fails.
std::string textOf(const platform::Value& content) {
  if (content.isText()) return content.text();
  return platform::JSONSerialization::stringWithJSONObject(content, platform::kJSONWritingFragmentsAllowed)
      .value_or("?");
}

// Writes down every step it is given, as "step name content".
class RecordingBusiness : public QKOnlineConfBusiness {
 public:
  explicit RecordingBusiness(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> requiredConfNameList() const override { return names_; }
  void onPreLoad(const std::string& name, const platform::Value& content) override { add("preload " + name, content); }
  void onArrived(const std::string& name, const platform::Value& content) override { add("arrived " + name, content); }
  void onNoConfArrived(const std::string& name) override { add("none " + name, {}); }
  // The failing name is not recorded, so each failure shows up as a bare "fail" step.
  void onFail(const std::string&) override { add("fail", {}); }

  // Both members go through the guard, because the callbacks run on worker threads while the test
  // reads the steps.
  std::vector<std::string> steps() const { return steps_.get(); }
  void forget() { steps_.set({}); }

 protected:
  // Recording this lets the foreground test tell a delegated foreground from a fetch.
  void onSwitchForeground() override { add("foreground", {}); }

 private:
  // Steps from `onNoConfArrived` and `onFail` pass `{}`; the expectations show these carry no
  // content suffix.
  void add(std::string step, const platform::Value& content) {
    if (!content.isNull()) step += " " + textOf(content);
    steps_.lock()->push_back(std::move(step));
  }
  const std::vector<std::string> names_;
  platform::Guarded<std::vector<std::string>> steps_;
};

// The tracer's side of the server time.
class TimestampRecorder : public QKServerTimestampReceiver {
 public:
  // Every value is kept, including 0; deciding what to ignore is left to the tracer.
  void updateServerTimestamp(std::int64_t serverTimestamp) override { received.lock()->push_back(serverTimestamp); }
  platform::Guarded<std::vector<std::int64_t>> received;
};

class RecordedTimestampBusiness : public QKNetworkTimestampBusiness {
 public:
  std::shared_ptr<TimestampRecorder> tracer = std::make_shared<TimestampRecorder>();

 protected:
  // Points the timestamp consumer at the shared recorder, so the test can still read what arrived
  // after the manager is gone.
  std::shared_ptr<QKServerTimestampReceiver> receiver() const override { return tracer; }
};

class QKOnlineConfTest : public qktest::ConfWireTest {
 protected:
  // A manager as the next launch makes it, with the recorder, the server
  // time consumer and the gray-release consumer, pre-started (the cache is
  // pre-loaded) but not started.
  std::shared_ptr<QKOnlineConfManager> preStarted() {
    // Every call builds a new manager but reuses the fixture's recorder and timestamp consumer.
    // The runtime and the consumers are set before `preStart`, and the recorder is cleared first,
    // so its steps begin with this launch's pre-load.
    auto manager = std::make_shared<QKOnlineConfManager>();
    manager->setMRuntime(runtime);
    recorder->forget();
    manager->addConfBusiness(recorder);
    manager->addConfBusiness(timestamps);
    manager->addConfBusiness(std::make_shared<QKGrayReleaseBusiness>());
    manager->preStart();
    return manager;
  }
  // Pre-started, started and its fetch answered.
  std::shared_ptr<QKOnlineConfManager> synced() {
    auto manager = preStarted();
    manager->start();
    // `EXPECT` and not `ASSERT`, because a fatal assertion cannot return from a helper that
    // returns a value.
    EXPECT_TRUE(platform::waitUntilWorkersIdle());
    return manager;
  }
  std::string url(const std::string& path) const { return service_.baseURL() + path; }
  std::vector<std::int64_t> timestampsSeen() const { return timestamps->tracer->received.get(); }

  // The recorder requires B01N1, B01N2 and B01N9. Other cached names, such as B01N15 and B01N8,
  // reach the request but never the recorder.
  std::shared_ptr<RecordingBusiness> recorder =
      std::make_shared<RecordingBusiness>(std::vector<std::string>{"B01N1", "B01N2", "B01N9"});
  std::shared_ptr<RecordedTimestampBusiness> timestamps = std::make_shared<RecordedTimestampBusiness>();
};

// Covers the three sync stages in order against one service: an empty cache, cached stamps
// answered "gc_304", and a later answer that lacks an entry and the overall "t".
TEST_F(QKOnlineConfTest, EmptyCacheThenCachedStampsThenAnswersOfNotModifiedAndMissingEntries) {
  // The service holds B01N2 at stamp 5, B01N15 at stamp 6 (a name the recorder never asks for) and
  // an overall stamp.
  usage_->setEntry("B01N2", R"({"a":1})", 5);
  usage_->setEntry("B01N15", R"({"c":true})", 6);
  usage_->setOverallStamp(1'765'000'000'123);

  auto first = preStarted();
  EXPECT_EQ(recorder->steps(), std::vector<std::string>{}) << "nothing cached, nothing pre-loaded";
  // `preStart` records the current virtual time in milliseconds as the sync stamp.
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("QK_SYNC_CONF_T"), 1'765'000'000'000);
  first->start();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  // With nothing cached, the request body is the empty object.
  EXPECT_EQ(usage_->confRequests(), std::vector<std::string>{"{}"});
  // B01N1 is delivered the overall stamp as its content, and B01N9, absent on the service, reaches
  // `onNoConfArrived`. B01N15 is cached but makes no step, because the recorder does not require
  // it.
  EXPECT_EQ(recorder->steps(),
            (std::vector<std::string>{"arrived B01N1 1765000000123", R"(arrived B01N2 {"a":1})", "none B01N9"}));
  EXPECT_EQ(timestampsSeen(), std::vector<std::int64_t>{1'765'000'000'123});
  EXPECT_EQ(usage_->refusedCount(), 0) << "every request signed as the service expects";

  // The next launch pre-loads the cache and names its stamps; the service
  // answers "gc_304" for both, which deliver the cached contents and keep
  // the stamps.
  auto second = preStarted();
  // Only cached names the recorder requires are pre-loaded, so B01N15 is not.
  EXPECT_EQ(recorder->steps(), std::vector<std::string>{R"(preload B01N2 {"a":1})"});
  recorder->forget();
  second->start();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  // Every cached entry is named with its stamp, including B01N15, and the keys come out sorted.
  EXPECT_EQ(usage_->confRequests().back(), R"({"B01N15":{"t":6},"B01N2":{"t":5}})");
  EXPECT_EQ(recorder->steps(),
            (std::vector<std::string>{"arrived B01N1 1765000000123", R"(arrived B01N2 {"a":1})", "none B01N9"}));
  const auto kept = second->localConfCacheForKey("B01N2");
  ASSERT_TRUE(kept);
  EXPECT_EQ(textOf(kept->mContent), R"({"a":1})");
  EXPECT_EQ(kept->mT, 5);

  // An answer without "t" and without a wanted entry: "B01N1" is "0", the
  // missing name reaches `onNoConfArrived` and leaves the cache.
  usage_->removeEntry("B01N2");
  usage_->setOverallStamp(std::nullopt);
  auto third = synced();
  EXPECT_EQ(recorder->steps(),
            (std::vector<std::string>{R"(preload B01N2 {"a":1})", "arrived B01N1 0", "none B01N2", "none B01N9"}));
  EXPECT_FALSE(third->localConfCacheForKey("B01N2"));
  // B01N15 stays cached because the service still holds it.
  EXPECT_TRUE(third->localConfCacheForKey("B01N15"));
  EXPECT_EQ(timestampsSeen().back(), 0) << "the tracer decides what to ignore";

  // An emptied entry is asked for from time 0.
  third->emptyCachedEntry("B01N15");
  const auto emptied = third->localConfCacheForKey("B01N15");
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->mContent.isNull());
  EXPECT_EQ(third->ogLocalCacheEntryForRequest(), R"({"B01N15":{"t":0}})");
}

TEST_F(QKOnlineConfTest, AFailedFetchTellsEveryConsumerAndKeepsTheCache) {
  usage_->setEntry("B01N2", R"([1,2])", 5);
  // Seeds the cache with B01N2 at stamp 5; each manager made below pre-loads it.
  synced();
  const std::string cached = R"({"B01N2":{"t":5}})";

  struct Case {
    const char* what;
    localsvc::ScriptedAnswer answer;
  };
  const Case cases[] = {
      {"no success", {500, R"({"success":"fail"})"}},
      {"success as a number", {200, R"({"success":1,"data":{}})"}},
      {"no JSON", {200, "<html>busy</html>", "text/html"}},
      {"connection closed", {200, "", "application/json", {}, 0, localsvc::Fault::CloseConnection}},
  };
  // Each failure mode must produce only the pre-load and one "fail": no arrivals, no "none" steps
  // and no change to the cached stamps.
  for (const Case& c : cases) {
    service_.script("POST", "/rest/gc", c.answer);
    auto manager = synced();
    EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"preload B01N2 [1,2]", "fail"})) << c.what;
    EXPECT_EQ(manager->ogLocalCacheEntryForRequest(), cached) << c.what;
    service_.clearScripts();
  }

  // A slow answer within the time limit is a success; an entry answered
  // "gc_304" takes the cached content.
  service_.script("POST", "/rest/gc",
                  {.body = R"({"success":"success","t":9,"data":{"B01N2":{"content":"gc_304"},"x":1}})",
                   .delaySeconds = 0.05});
  auto slow = synced();
  EXPECT_EQ(recorder->steps(),
            (std::vector<std::string>{"preload B01N2 [1,2]", "arrived B01N1 9", "arrived B01N2 [1,2]", "none B01N9"}));
  EXPECT_EQ(slow->ogLocalCacheEntryForRequest(), cached) << "the cached stamp is kept";
  service_.clearScripts();

  // With an empty configuration address, the fetch fails the same way as a failed answer.
  runtime->mVariables()->setMConfigurationUrl("");
  synced();
  EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"preload B01N2 [1,2]", "fail"})) << "no URL";
}

TEST_F(QKOnlineConfTest, EndpointAddressesSwitchOnArrivalAndFallBackAfterAFailure) {
  auto variables = runtime->mVariables();
  // The entry's "gc" and "ur" values are text addresses on the local service, while "er" is a
  // number.
  usage_->setEntry("B01N8", R"({"gc":")" + url("/alt/gc") + R"(","ur":")" + url("/alt/ur") + R"(","er":7})", 3);
  synced();
  EXPECT_EQ(variables->mConfigurationUrl(), url("/alt/gc"));
  EXPECT_EQ(variables->mUploadUrl(), url("/alt/ur"));
  EXPECT_EQ(variables->mExceptionRepoterURL(), QKTrackerDeployment::collectionURL("/rest/er")) << "not a text";

  // The next launch pre-loads the addresses and fetches from the new one,
  // which fails: the cached entry becomes the default addresses, stamp 0,
  // while the addresses in use stay until the launch after.
  synced();
  EXPECT_EQ(recorder->steps(), std::vector<std::string>{"fail"});
  EXPECT_EQ(variables->mConfigurationUrl(), url("/alt/gc"));
  // The launch after the failure pre-loads the reset entry, which puts the default addresses back.
  auto next = preStarted();
  EXPECT_EQ(variables->mConfigurationUrl(), QKTrackerDeployment::collectionURL("/rest/gc"));
  EXPECT_EQ(variables->mUploadUrl(), QKTrackerDeployment::collectionURL("/rest/ur"));
  EXPECT_EQ(variables->mExceptionRepoterURL(), QKTrackerDeployment::collectionURL("/rest/er"));
  EXPECT_EQ(next->localConfCacheForKey("B01N8")->mT, 0);
}

TEST_F(QKOnlineConfTest, TheForegroundFetchesOnlyMoreThanThirtyMinutesAfterTheStoredSync) {
  auto manager = synced();
  recorder->forget();
  ASSERT_EQ(usage_->confRequests().size(), 1u);

  // Exactly 1800 s is 1,800,000 ms after the stored sync, which is not more than thirty minutes,
  // so the consumers' own foreground step runs instead of a fetch.
  platform::Clock::advance(1800);
  manager->switchForeground();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(usage_->confRequests().size(), 1u) << "exactly 30 minutes";
  EXPECT_EQ(recorder->steps(), std::vector<std::string>{"foreground"});

  recorder->forget();
  platform::Clock::advance(0.0011);  // the millisecond clock drops the fraction of a millisecond
  // 1800 s plus 0.0011 s is 1,800,001.1 ms, which truncates to 1,800,001 ms past the stored sync,
  // one millisecond over the limit.
  ASSERT_EQ(QKUtils::millseconds(), 1'765'000'000'000 + 1'800'001);
  manager->switchForeground();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(usage_->confRequests().size(), 2u) << "30 minutes and 1 ms";
  EXPECT_EQ(recorder->steps(), (std::vector<std::string>{"arrived B01N1 0", "none B01N2", "none B01N9"}))
      << "a fetch instead of the consumers' foreground";
  // The foreground fetch stores the current time as the new sync stamp.
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey("QK_SYNC_CONF_T"), QKUtils::millseconds());
}

TEST_F(QKOnlineConfTest, AnAnswerAfterStopIsNotDispatched) {
  // The service holds the request open until `releaseStalls`, so the answer can only arrive after
  // `preStop` and `stop`.
  service_.script("POST", "/rest/gc", {.fault = localsvc::Fault::Stall});
  auto manager = preStarted();
  manager->start();
  ASSERT_TRUE(service_.waitForRequests(1));
  manager->preStop();
  manager->stop();
  service_.releaseStalls();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  // Nothing is cached, so there is no pre-load either, and any step here would come from the late
  // answer.
  EXPECT_EQ(recorder->steps(), std::vector<std::string>{});
}

TEST(QKHttpHelperTest, MultipartPartsCarryTheirOwnClosingLineAndFormsEscapeValues) {
  const platform::Dict dict{{"b", platform::Value(platform::Bytes{'x', 'y'})}, {"a", "1 &2"}, {"c", 3}};
  // Type 1 makes one multipart part for each byte value only; the text "a" and the number "c"
  // leave no trace.
  const platform::Bytes multipart = QKHttpHelper::body(1, dict);
  EXPECT_EQ(std::string(multipart.begin(), multipart.end()),
            "\r\n----iphone_BOUNDARY--\r\n"
            "Content-Disposition: form-data; name=\"b\"; filename=\"b\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n"
            "xy\r\n----iphone_BOUNDARY----\r\n");
  const platform::Bytes form = QKHttpHelper::body(2, dict);
  // Type 2 keeps only text values, escaping the space as %20 and "&" as %26.
  EXPECT_EQ(std::string(form.begin(), form.end()), "a=1%20%262");
  EXPECT_TRUE(QKHttpHelper::body(1, {}).empty());
  // An unknown type or an empty dictionary yields no body.
  EXPECT_TRUE(QKHttpHelper::body(3, dict).empty());
  EXPECT_FALSE(QKHttpHelper::post(2, std::nullopt, dict));
}

// What `date -u` prints for the instant.
std::string dateU(std::int64_t seconds) {
  // Relies on the `-d @seconds` form of `date`. Any failure leaves "", which cannot match the
  // helper's text.
  const std::string command = "date -u -d @" + std::to_string(seconds) + " '+%Y-%m-%d %H:%M:%S'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[64];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(QKNetworkTimeHelperTest, OffsetFromTheServerTimeAndTheTimeTextEightHoursAheadOfUTC) {
  platform::Clock::useVirtualTime(1'765'000'000);
  QKNetworkTimeHelper helper;
  EXPECT_EQ(helper.longTime(1'000), 1'000) << "no offset before a server time";
  // 1,765,000,002,500 ms from the server minus the virtual 1,765,000,000,000 ms gives an offset of
  // 2,500.
  helper.setServerTimestamp(1'765'000'002'500);
  EXPECT_EQ(helper.mMistiming(), 2'500);
  // 1,765,000,000,999 + 2,500 = 1,765,000,003,499.
  EXPECT_EQ(helper.longTime(1'765'000'000'999), 1'765'000'003'499);
  EXPECT_EQ(helper.mCurrentLongTime(), 1'765'000'003'499);
  // The same instant truncated to 1,765,000,003 s, then shifted by 8 × 3600 s.
  EXPECT_EQ(helper.fullTime(), dateU(1'765'000'003 + 8 * 3600)) << "whole seconds, eight hours ahead";
  // Restores the real clock so that later tests do not inherit the virtual time.
  platform::Clock::useRealTime();
}

}  // namespace
