// The mini tracker's online configuration over real HTTP against the local
// usage-tracking service: the archive, the consumers, the attempts on the
// virtual clock, the foreground refetch and real-time debug.
#include "tracking/MiniTracker/QKMCOnlineConf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/wire_test_support.h"

namespace {

// Writes down every step it is given, as "step name content".
class RecordingBusiness : public QKMCOnlineConfBusiness {
 public:
  // Takes the names this consumer reports as required; the manager hands it steps for these names
  // only.
  explicit RecordingBusiness(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> requiredConfNameList() const override { return names_; }
  void onPreLoad(const std::string& name, const platform::Value& content) override { add("preload", name, content); }
  void onArrived(const std::string& name, const platform::Value& content) override { add("arrived", name, content); }
  void onNoConfArrived(const std::string& name) override { add("none", name, {}); }
  void onFail(const platform::Value&) override { add("fail", "", {}); }

  std::vector<std::string> steps() const { return steps_.get(); }

 private:
  // Builds the recorded line: text content is kept as it is, any other value is written as JSON
  // ("?" if that fails), and null content adds nothing, so a failure with its empty name records
  // "fail " with a trailing space.
  void add(const char* step, const std::string& name, const platform::Value& content) {
    std::string text = step + std::string(" ") + name;
    if (!content.isNull()) {
      text += " " + (content.isText() ? content.text() : platform::JSONSerialization::stringWithJSONObject(content).value_or("?"));
    }
    steps_.lock()->push_back(text);
  }
  const std::vector<std::string> names_;
  // Steps are appended on the fetch's global-queue worker while the test thread reads them, so the
  // list sits behind a guard.
  platform::Guarded<std::vector<std::string>> steps_;
};

// Requires the stream strategy entry and throws when it arrives, to show that one failing consumer
// does not stop the steps of the others.
class ThrowingBusiness : public QKMCOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {"B01N17"}; }
  void onArrived(const std::string&, const platform::Value&) override { throw std::runtime_error("consumer broke"); }
};

// Stands in for the shared life-cycle hook and keeps every observer attached to it, so a test can
// check that start attaches the manager exactly once.
class ConfHookDouble : public QKMCLifeCycleHook {
 public:
  void attach(std::shared_ptr<QKMCLifeCycleProtocol> observer) override { attached.push_back(std::move(observer)); }
  std::vector<std::shared_ptr<QKMCLifeCycleProtocol>> attached;
};

// A strategy with CEC on and one stream; the recording installer turns it into "[{"stm":"stm_a"}]
// cec".
constexpr const char* kStrategy = R"({"cec":1,"stms":[{"stm":"stm_a"}]})";

class QKMCOnlineConfTest : public qkmc_wire_test::WireFixture {
 protected:
  // Every test starts without a manager, and with the hook double shared so that start attaches to
  // it.
  void SetUp() override {
    WireFixture::SetUp();
    QKMCOnlineConfManager::clearProcessCache();
    QKMCLifeCycleHook::setShared(hook_);
  }
  void TearDown() override {
    // Scripts are removed and stalled requests let through before waiting, so no worker is left
    // blocked on a post while the hook and the manager are dropped.
    service_.clearScripts();
    service_.releaseStalls();
    platform::waitUntilWorkersIdle();
    QKMCLifeCycleHook::setShared(nullptr);
    QKMCOnlineConfManager::clearProcessCache();
    WireFixture::TearDown();
  }
  // A manager as a new process makes it, with the two consumers of the mini
  // tracker and `recorder`.
  std::shared_ptr<QKMCOnlineConfManager> newManager(std::shared_ptr<QKMCOnlineConfBusiness> recorder) {
    // Forgets the earlier manager so getInstance builds a fresh one, and empties the record of
    // installed strategies.
    QKMCOnlineConfManager::clearProcessCache();
    installed_.set({});
    auto manager = QKMCOnlineConfManager::getInstance();
    // The stream strategy consumer gets an installer that only records what it is given, so the
    // globals' strategy and the uploader stay as they are.
    manager->addConfBusiness(std::make_shared<QKMCStreamStrategyBusiness>(
        [this](const platform::Value& streams, bool cec) {
          installed_.lock()->push_back(platform::JSONSerialization::stringWithJSONObject(streams).value_or("?") +
                                       (cec ? " cec" : ""));
        }));
    manager->addConfBusiness(std::make_shared<QKMCRealTimeDebugBusiness>());
    manager->addConfBusiness(std::move(recorder));
    return manager;
  }
  // A URL on the local service, which real-time debug takes as its upload URL.
  std::string debugUrl() const { return service_.baseURL() + "/debug/sur"; }

  std::shared_ptr<ConfHookDouble> hook_ = std::make_shared<ConfHookDouble>();
  platform::Guarded<std::vector<std::string>> installed_;
};

TEST_F(QKMCOnlineConfTest, FetchArchiveAndTheNextStart) {
  auto& g = QKMCGlobalVariables::getInstance();
  // Served entries with stamps 5, 6 and 7; the overall stamp 99 is what consumers get as the
  // "B01N1" content, as decimal text.
  usage_->setEntry("B01N17", kStrategy, 5);
  usage_->setEntry("B01N4", "\"" + debugUrl() + "\"", 6);
  usage_->setEntry("B01N8", "{\"x\":1}", 7);
  usage_->setOverallStamp(99);
  // B01N9 is not served, so the recorder expects onNoConfArrived for it.
  auto recorder = std::make_shared<RecordingBusiness>(std::vector<std::string>{"B01N1", "B01N17", "B01N9"});
  auto manager = newManager(recorder);
  manager->addConfBusiness(std::make_shared<ThrowingBusiness>());
  // Registered twice, the recorder gets every step twice, hence the doubled expectation below.
  manager->addConfBusiness(recorder);  // the same consumer twice
  manager->start();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  // start stores the virtual clock's time in milliseconds before fetching.
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey(kQKMCSyncConfTimeKey), 1'765'000'000'000);
  const std::vector<std::string> arrived{"arrived B01N1 99", std::string("arrived B01N17 ") + kStrategy,
                                         "none B01N9"};
  std::vector<std::string> twice = arrived;
  twice.insert(twice.end(), arrived.begin(), arrived.end());
  EXPECT_EQ(recorder->steps(), twice) << "the throwing consumer stops nothing";
  EXPECT_EQ(installed_.get(), std::vector<std::string>{R"([{"stm":"stm_a"}] cec)"});
  EXPECT_EQ(g.mUploadUrl.get(), debugUrl());
  EXPECT_TRUE(g.mIsRealTimeDebug);
  EXPECT_TRUE(g.mSyncOnlineConfStatus);
  // With nothing archived yet, the first fetch names no stamps.
  EXPECT_EQ(usage_->confRequests(), std::vector<std::string>{"{}"});
  ASSERT_EQ(hook_->attached.size(), 1u);
  EXPECT_EQ(hook_->attached[0], manager);

  // The next start: the archive reaches the consumers before the fetch
  // answers, and the fetch names the archived stamps.
  g.mUploadUrl.set(QKMCGlobalVariables::defaultUploadUrl());
  g.mIsRealTimeDebug = false;
  g.mSyncOnlineConfStatus = false;
  // Without B01N4 on the server, the next successful answer turns real-time debug off.
  usage_->removeEntry("B01N4");
  // The first attempt of the next fetch hangs until stalls are released and then answers without
  // success, so it counts as failed.
  service_.script("POST", "/rest/gc", {.body = "{\"success\":\"busy\"}", .fault = localsvc::Fault::Stall, .times = 1});
  recorder = std::make_shared<RecordingBusiness>(std::vector<std::string>{"B01N1", "B01N17", "B01N4"});
  manager = newManager(recorder);
  manager->start();
  // Only archived entries are preloaded: "B01N1" is never archived, and B01N8 is archived but no
  // consumer asks for it.
  EXPECT_EQ(recorder->steps(), (std::vector<std::string>{std::string("preload B01N17 ") + kStrategy,
                                                         "preload B01N4 " + debugUrl()}));
  // The preloaded strategy is already installed once, and the preloaded B01N4 has put the debug
  // URL back, all before any answer.
  EXPECT_EQ(installed_.get().size(), 1u);
  EXPECT_EQ(g.mUploadUrl.get(), debugUrl());
  EXPECT_TRUE(g.mIsRealTimeDebug);
  // Two requests in all: the earlier fetch and the stalled attempt.
  ASSERT_TRUE(service_.waitForRequests(2, 30));
  // The form names every archived stamp, B01N8 included, though no consumer requires it.
  EXPECT_EQ(service_.lastRequest()->formValue("cf"), R"({"B01N17":{"t":5},"B01N4":{"t":6},"B01N8":{"t":7}})");

  // The stalled attempt fails; the next one, 2 s later, gets "gc_304" for the
  // unchanged strategy and no real-time debug any more.
  service_.releaseStalls();
  // The released attempt has failed and the fetch now pauses for 2 s, so the sync status stays
  // unset.
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_FALSE(g.mSyncOnlineConfStatus);
  // Two virtual seconds end the pause, and the second attempt runs.
  platform::Clock::advance(2);
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(service_.requestCount(), 3u);
  // The recorder's order is B01N1, B01N17, B01N4: two preloads, then arrived B01N1 at index 2,
  // arrived B01N17 at index 3 and none B01N4 last.
  EXPECT_EQ(recorder->steps().back(), "none B01N4");
  EXPECT_EQ(recorder->steps().at(3), std::string("arrived B01N17 ") + kStrategy) << "the archived content";
  EXPECT_EQ(installed_.get().size(), 2u);
  EXPECT_EQ(g.mUploadUrl.get(), QKMCGlobalVariables::defaultUploadUrl());
  EXPECT_FALSE(g.mIsRealTimeDebug);
  EXPECT_TRUE(g.mSyncOnlineConfStatus);
  // The "gc_304" entry keeps its archived stamp, 5.
  EXPECT_EQ(manager->localConfCacheForKey("B01N17")->mT, 5);
  EXPECT_EQ(manager->localConfCacheForKey("B01N4"), std::nullopt) << "dropped with the answer";
}

TEST_F(QKMCOnlineConfTest, TenAttemptsWithGrowingPausesThenFailure) {
  // Every attempt gets 503, so none succeeds.
  service_.script("POST", "/rest/gc", {.status = 503, .body = "down"});
  auto recorder = std::make_shared<RecordingBusiness>(std::vector<std::string>{"B01N17"});
  newManager(recorder)->start();
  // Ten pauses for ten attempts: the last one, 64 s, also runs before the failure is dispatched,
  // making 156 s of virtual time in all.
  const double pauses[] = {2, 2, 4, 4, 8, 8, 16, 16, 32, 64};
  std::size_t attempt = 0;
  for (const double pause : pauses) {
    ++attempt;
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    ASSERT_EQ(service_.requestCount(), attempt);
    // Half a second short of each pause, no new attempt has run and nothing has been dispatched.
    platform::Clock::advance(pause - 0.5);
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    EXPECT_EQ(service_.requestCount(), attempt) << "still pausing after attempt " << attempt;
    EXPECT_TRUE(recorder->steps().empty());
    EXPECT_FALSE(QKMCGlobalVariables::getInstance().mSyncOnlineConfStatus);
    // The remaining half second ends the pause and starts the next attempt or, after the tenth,
    // the failure.
    platform::Clock::advance(0.5);
  }
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(service_.requestCount(), 10u);
  // onFail records an empty name and no content, hence the trailing space.
  EXPECT_EQ(recorder->steps(), std::vector<std::string>{"fail "});
  EXPECT_TRUE(QKMCGlobalVariables::getInstance().mSyncOnlineConfStatus) << "the white list is lifted";
}

TEST_F(QKMCOnlineConfTest, ForegroundRefetchesAfterThirtyMinutes) {
  auto manager = newManager(std::make_shared<RecordingBusiness>(std::vector<std::string>{}));
  manager->start();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  ASSERT_EQ(service_.requestCount(), 1u);
  // At 29 minutes the stored time is not old enough; this call must also leave the stored time
  // alone, or the call at 31 minutes would find it only 2 minutes old.
  platform::Clock::advance(29 * 60);
  manager->switchForeGround();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(service_.requestCount(), 1u);
  platform::Clock::advance(2 * 60);
  manager->switchForeGround();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(service_.requestCount(), 2u);
  // The fetch stored the new time: 1'765'000'000'000 plus 31 minutes, that is 1'860'000 ms.
  EXPECT_EQ(platform::UserDefaults::standard().integerForKey(kQKMCSyncConfTimeKey), 1'765'001'860'000);
  // The time was just stored, so an immediate return to the foreground fetches nothing.
  manager->switchForeGround();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(service_.requestCount(), 2u);
}

TEST_F(QKMCOnlineConfTest, AnArchivedEntryThatDoesNotDecodeIsAbsent) {
  // Three archived forms under the cache file: bytes that are no archive, a text instead of bytes,
  // and a proper archived entry.
  auto file = QKMCPersistentFile::createWithFile(".QKSystemConfig", "QKMCConfCache", QKPersistentFile::miniTrackerFile());
  file->setObject(platform::Value(platform::Bytes{1, 2, 3}), "B01N17");
  file->setObject(platform::Value("text"), "B01N4");
  const QKConfEntryCache archive("QKMCConfEntry", "QKMCConfCache", QKPersistentFile::miniTrackerFile());
  // A proper entry: the strategy as its content, stamp 3, archived under the cache's class name.
  file->setObject(platform::Value(archive.archivedData({platform::Value(kStrategy), 3})), "B01N8");
  ASSERT_TRUE(file->save());
  auto recorder = std::make_shared<RecordingBusiness>(std::vector<std::string>{"B01N17", "B01N4", "B01N8"});
  auto manager = newManager(recorder);
  manager->loadConfsFromFile();
  // Only the entry that decodes is preloaded; the others count as absent.
  EXPECT_EQ(recorder->steps(), std::vector<std::string>{std::string("preload B01N8 ") + kStrategy});
  EXPECT_EQ(manager->localConfCacheForKey("B01N17"), std::nullopt);
  EXPECT_EQ(manager->localConfCacheForKey("B01N4"), std::nullopt);
  // The fetch form names only the decoded entry.
  EXPECT_EQ(manager->ogLocalCacheEntryForRequest(), R"({"B01N8":{"t":3}})");
}

TEST_F(QKMCOnlineConfTest, AStampBeyondTheIntegersReadsAsZero) {
  // Entries archived with a date or a number as their stamp: one within the
  // 64-bit range reads as its whole seconds; one beyond it or NaN reads as
  // stamp 0, and the fetch asks for those entries afresh.
  auto file = QKMCPersistentFile::createWithFile(".QKSystemConfig", "QKMCConfCache", QKPersistentFile::miniTrackerFile());
  // Stamps given as dates or numbers, each stored under its own entry name with the same content.
  const struct {
    const char* name;
    platform::Value stamp;
  } stored[] = {
      {"B01N1", platform::Value(platform::Date{1e300})},
      {"B01N2", platform::Value(platform::Date{-1e300})},
      {"B01N3", platform::Value(platform::Date{std::nan("")})},
      {"B01N4", platform::Value(1e300)},
      {"B01N5", platform::Value(platform::Date{1700000000.75})},
  };
  // Each stamp goes into an entry archived by hand with the "content" and "t" keys under the class
  // name "QKMCConfEntry".
  for (const auto& s : stored) {
    file->setObject(platform::Value(platform::KeyedArchiver::archivedData(platform::archivedObject(
                        "QKMCConfEntry", {{"content", platform::Value(kStrategy)}, {"t", s.stamp}}))),
                    s.name);
  }
  ASSERT_TRUE(file->save());
  auto manager = newManager(std::make_shared<RecordingBusiness>(std::vector<std::string>{"B01N1"}));
  manager->loadConfsFromFile();
  // The dates 1e300, -1e300 and NaN and the number 1e300 all read as 0, so the fetch asks for
  // those entries again; 1700000000.75 keeps its whole seconds.
  EXPECT_EQ(manager->ogLocalCacheEntryForRequest(),
            R"({"B01N1":{"t":0},"B01N2":{"t":0},"B01N3":{"t":0},"B01N4":{"t":0},"B01N5":{"t":1700000000}})");
  // Unlike an entry that does not decode, an out-of-range stamp leaves the entry present, with
  // stamp 0.
  EXPECT_EQ(manager->localConfCacheForKey("B01N1")->mT, 0);
  EXPECT_EQ(manager->localConfCacheForKey("B01N5")->mT, 1700000000);
}

TEST(QKMCStreamStrategyBusiness, HandsOnOnlyAListOfStreams) {
  // cec is on only for the number 1 or 1.0, while the text "1" or the number 2 leaves it off; a
  // "stms" that is no list, a missing "stms", or content that is no object installs nothing.
  struct Case {
    const char* content;
    const char* installed;  // nullptr: nothing
  } cases[] = {
      {R"({"cec":1,"stms":[{"stm":"a"}]})", R"([{"stm":"a"}] cec)"},
      {R"({"cec":1.0,"stms":[]})", "[] cec"},
      {R"({"cec":"1","stms":[]})", "[]"},
      {R"({"cec":2,"stms":[]})", "[]"},
      {R"({"stms":{"stm":"a"}})", nullptr},
      {R"({"cec":1})", nullptr},
      {R"(["stms"])", nullptr},
      {R"("stms")", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> installed;
    QKMCStreamStrategyBusiness business([&](const platform::Value& streams, bool cec) {
      installed.push_back(platform::JSONSerialization::stringWithJSONObject(streams).value_or("?") + (cec ? " cec" : ""));
    });
    // Fragments are allowed, so the bare text case parses as a value.
    const auto content = platform::JSONSerialization::JSONObjectWithString(c.content, platform::kJSONReadingFragmentsAllowed);
    // Only this call, for B01N17, may install: onArrived under another name, onNoConfArrived and
    // onFail install nothing, so a valid case records exactly one line.
    business.onPreLoad("B01N17", *content);
    business.onArrived("B01N4", *content);
    business.onNoConfArrived("B01N17");
    business.onFail({});
    EXPECT_EQ(installed, c.installed ? std::vector<std::string>{c.installed} : std::vector<std::string>{}) << c.content;
  }
}

TEST_F(QKMCOnlineConfTest, TeamWorkTurnsRealTimeDebugOnAndOff) {
  auto& g = QKMCGlobalVariables::getInstance();
  // Each refusal logs its message with the method's tag and leaves real-time debug, the upload URL
  // and the debug id as they were.
  struct Refusal {
    platform::Dict dict;
    const char* message;
  } refusals[] = {
      {{}, "pDict is nil"},
      {{{"debug_key", "k"}}, "lDebugUrl is nil"},
      {{{"debug_api_url", ""}, {"debug_key", "k"}}, "lDebugUrl is nil"},
      {{{"debug_api_url", "http://d"}, {"debug_key", ""}}, "lDebugId is nil"},
      {{{"debug_api_url", "http://d"}, {"debug_key", 5}}, "lDebugId is nil"},
  };
  // Debug logging stays on while the refusals run, so their messages reach the capture.
  QKMCLogger::setDebug(true);
  for (const Refusal& r : refusals) {
    platform::LogCapture log;
    QKMCTeamWork::turnOnRealTimeDebug(r.dict);
    EXPECT_TRUE(log.contains(r.message)) << r.message;
    EXPECT_TRUE(log.contains("QKMCTeamWork:turnOnRealTimeDebug"));
    EXPECT_FALSE(g.mIsRealTimeDebug);
    EXPECT_EQ(g.mUploadUrl.get(), QKMCGlobalVariables::defaultUploadUrl());
    EXPECT_EQ(g.mAssistDebugId.get(), std::nullopt);
  }
  QKMCLogger::setDebug(false);
  // With both values present as non-empty texts, debug turns on with the given URL, and the key
  // becomes the debug id.
  QKMCTeamWork::turnOnRealTimeDebug({{"debug_api_url", debugUrl()}, {"debug_key", "dbg"}});
  EXPECT_TRUE(g.mIsRealTimeDebug);
  EXPECT_EQ(g.mUploadUrl.get(), debugUrl());
  EXPECT_EQ(g.mAssistDebugId.get(), "dbg");
  // Turning it off restores the default upload URL and clears the debug id.
  QKMCTeamWork::trunOffRealTimeDebug();
  EXPECT_FALSE(g.mIsRealTimeDebug);
  EXPECT_EQ(g.mUploadUrl.get(), QKMCGlobalVariables::defaultUploadUrl());
  EXPECT_EQ(g.mAssistDebugId.get(), std::nullopt);
}

}  // namespace
