// The public layer: the start as a submodule and on its own, its refusals,
// the trackers and what `send` stores.
#include "tracking/MiniTracker/QKAnalytics.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "platform/core/random.h"
#include "tracking/MiniTracker/api_test_support.h"

namespace {

using platform::Dict;
using qkmc_api_test::authWithKey;
using qkmc_api_test::errorLine;
using qkmc_api_test::messages;
using qkmc_wire_test::kAppKey;

// Duplicates the text in QKAnalytics.cpp so the expected log lines can be built here.
constexpr const char* kNotAuthenticated = "Fatal Error,must call setRequestAuthentication method first.";

// Records what the public layer asks of the stand-alone pieces.
class StandaloneDouble : public QKIPageTracking {
 public:
  // Each override appends to `journal` instead of acting. The journal is Guarded because calls
  // arrive from the global queue and the serial queue.
  std::shared_ptr<QKMCLifeCycleProtocol> makeSelfStaticsManager() override {
    journal.lock()->push_back("reporter");
    return std::make_shared<QKMCLifeCycleProtocol>();
  }
  void updatePageProperties(const std::shared_ptr<platform::ViewController>&, const Dict& properties) override {
    journal.lock()->push_back("properties " + std::to_string(properties.size()));
  }
  void pageAppear(const std::shared_ptr<platform::ViewController>&) override {
    // Records whether the call ran on the public layer's serial queue, which shows that
    // `pageAppear` is queued rather than called directly.
    journal.lock()->push_back(std::string("appear") + (QKIGlobalVar::getInstance().methodDispatchSerialQueue()->isCurrent() ? " on the queue" : ""));
  }
  void pageDisAppear(const std::shared_ptr<platform::ViewController>&) override {
    journal.lock()->push_back("disappear");
  }

  platform::Guarded<std::vector<std::string>> journal;
};

class QKAnalyticsTest : public qkmc_api_test::ApiFixture {
 protected:
  // Starts the tracker as the usage tracker does.
  static std::shared_ptr<QKTracker> startAsSubmodule() {
    QKISubmoduleHelper::getInstance().turnOnSubmodule();
    QKISubmoduleHelper::getInstance().setSDKVersion("4.2.1");
    QKAnalytics::getInstance().setRequestAuthentication(authWithKey(kAppKey));
    return QKAnalytics::getInstance().getDefaultTracker();
  }
  // The tracker's RESERVES before the aid the assembly adds.
  static std::string reservesGiven(const Dict& record) {
    const std::string stored = QKMCLogFieldsSchema::fieldText(record, "RESERVES");
    const std::size_t aid = stored.find("_aid=");
    return aid == 0 ? "" : stored.substr(0, aid - 1);
  }
  static std::string field(const Dict& record, const char* name) { return QKMCLogFieldsSchema::fieldText(record, name); }
};

TEST_F(QKAnalyticsTest, SubmoduleStartRunsBeforeTheCallReturns) {
  auto& analytics = QKAnalytics::getInstance();
  {
    platform::LogCapture capture;
    EXPECT_EQ(analytics.getDefaultTracker(), nullptr);
    EXPECT_EQ(messages(capture), std::vector<std::string>{errorLine("getDefaultTracker", kNotAuthenticated)});
  }
  const std::shared_ptr<QKTracker> tracker = startAsSubmodule();
  // The hook is already in place right after the call, which shows the submodule start ran on this
  // thread.
  EXPECT_EQ(QKMCLifeCycleHook::shared(), QKMCSystemHook::getInstance()) << "started on this thread";
  ASSERT_TRUE(tracker);
  EXPECT_EQ(tracker->trackId(), std::nullopt);
  EXPECT_EQ(QKMCGlobalVariables::getInstance().mRequestAuth.get()->getAppKey(), kAppKey);

  // The sync flag makes the record land in the cache before `send` returns, so no waiting is
  // needed.
  tracker->send(Dict{{"PAGE", "Home"}, {"EVENTID", "2001"}, {kQKMCSyncFlagKey, "1"}});
  const auto records = cachedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(field(records[0], "SDKVERSION"), "4.2.1");
  EXPECT_EQ(field(records[0], "APPKEY"), kAppKey);
  EXPECT_EQ(field(records[0], "PAGE"), "Home");

  // The upload timer fires at 5 seconds: nothing at 4.9, then exactly one upload after another
  // 0.1.
  advance(4.9);
  EXPECT_EQ(uploader_->uploads, 0);
  advance(0.1);
  EXPECT_EQ(uploader_->uploads, 1) << "the log cache and its timer were made by the start";
  EXPECT_EQ(usage_->confRequests().size(), 1u);

  // A second successful authentication must neither replace the tracker nor fetch the
  // configuration again.
  startAsSubmodule();
  EXPECT_EQ(analytics.getDefaultTracker(), tracker) << "a second authentication keeps the default tracker";
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(usage_->confRequests().size(), 1u) << "and starts nothing again";
}

TEST_F(QKAnalyticsTest, ARecordSentAsASubmoduleReachesTheServiceAsAVerifiedLine) {
  const platform::ScopedRandomScript noABTest({7, 8, 9});  // no AB-test draw hits
  // Clearing the uploader first makes the check at 553 prove that the start installed one.
  QKMCUploaderProtocol::setShared(nullptr);  // the start puts the uploader in place
  const std::shared_ptr<QKTracker> tracker = startAsSubmodule();
  ASSERT_TRUE(tracker);
  EXPECT_EQ(QKMCUploaderProtocol::shared(), QKMCUploader::getInstance());
  // The direct flag stores the record at once, without globals; priority "4" is kept as the
  // record's priority.
  tracker->send(Dict{{"PAGE", "Home"}, {"EVENTID", "2001"}, {"ARG1", "hello"}, {kQKMCDirectFlagKey, "1"},
                     {kQKMCLogPriorityKey, "4"}});
  ASSERT_TRUE(platform::waitUntilWorkersIdle());  // the configuration's first fetch
  EXPECT_TRUE(usage_->uploads().empty());

  // Advancing by the first upload delay triggers exactly one upload.
  advance(QKMCTimeAndCountShouldUpload::kFirstDelaySeconds);
  const auto uploads = usage_->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  std::vector<std::vector<std::string>> lines;
  for (const auto& [stream, streamLines] : uploads[0].streams) lines.insert(lines.end(), streamLines.begin(), streamLines.end());
  ASSERT_EQ(lines.size(), 1u);
  // Looks a field up by its schema column in the uploaded line, or returns "?" when the name is
  // not a schema field.
  const auto at = [&](std::string_view name) {
    for (std::size_t i = 0; i < QKMCLogFieldsSchema::kFieldCount; ++i) {
      if (QKMCLogFieldsSchema::nameAt(i) == name) return lines[0].at(i);
    }
    return std::string("?");
  };
  EXPECT_EQ((std::vector<std::string>{at("APPKEY"), at("SDKVERSION"), at("PAGE"), at("EVENTID"), at("ARG1")}),
            (std::vector<std::string>{kAppKey, "4.2.1", "Home", "2001", "hello"}));
  EXPECT_EQ(usage_->refusedCount(), 0) << "the signature was verified";
  // After the upload, the sent record has left the cache.
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 0u);
}

TEST_F(QKAnalyticsTest, RefusedAuthenticationsStartNothing) {
  // An object that only looks like one cannot be handed in at all.
  struct LooksLikeOne {
    std::optional<std::string> getAppKey() const { return kAppKey; }
  };
  // Checked at compile time: only real `QKIRequestAuthentication` objects convert to the parameter
  // type.
  static_assert(!std::is_convertible_v<std::shared_ptr<LooksLikeOne>, std::shared_ptr<QKIRequestAuthentication>>);

  const struct {
    const char* name;
    std::shared_ptr<QKIRequestAuthentication> auth;
    const char* line;
  } cases[] = {
      {"no object", nullptr, "Fatal Error,pRequestAuth must not be nil"},
      {"an empty key", authWithKey(""), "Fatal Error,no appkey was setted in RequestAuthentication"},
      {"no key", authWithKey(std::nullopt), "Fatal Error,no appkey was setted in RequestAuthentication"},
  };
  // With submodule mode on, a successful call would start synchronously, so the null hook checked
  // in each case shows the refused call started nothing.
  QKISubmoduleHelper::getInstance().turnOnSubmodule();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture capture;
    QKAnalytics::getInstance().setRequestAuthentication(c.auth);
    EXPECT_EQ(messages(capture), std::vector<std::string>{errorLine("setRequestAuthentication:", c.line)});
    capture.clear();
    EXPECT_EQ(QKAnalytics::getInstance().getDefaultTracker(), nullptr);
    EXPECT_EQ(QKMCGlobalVariables::getInstance().mRequestAuth.get(), nullptr);
    EXPECT_EQ(QKMCLifeCycleHook::shared(), nullptr) << "not started";
  }
  // Nothing was queued either, so no configuration request was made.
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_TRUE(usage_->confRequests().empty());
}

// Adds one entry to the crash record and remembers what it heard.
class BuildListener : public QKICrashCaughtListener {
 public:
  // Its returned entries are merged into the crash record, where they appear in ARGS as
  // "build=42".
  Dict onCrashCaught(const std::string& reason, const std::string&) override {
    heard = reason;
    return Dict{{"build", "42"}};
  }
  std::string heard;
};

TEST_F(QKAnalyticsTest, StandaloneStartRunsOnTheGlobalQueue) {
  const auto standalone = std::make_shared<StandaloneDouble>();
  QKIPageTracking::setShared(standalone);
  // Preset so the check at 627 shows the standalone start overwrote it with its own version.
  QKMCGlobalVariables::getInstance().mSDKVersion.set("4.2.1");
  QKAnalytics::getInstance().setRequestAuthentication(authWithKey(kAppKey));
  // Made synchronously, before the queued start has run.
  EXPECT_TRUE(QKAnalytics::getInstance().getDefaultTracker()) << "the default tracker is made at once";
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(standalone->journal.get(), (std::vector<std::string>{"reporter"}));
  EXPECT_TRUE(QKICrashHandler::isInstalled());
  EXPECT_EQ(QKMCGlobalVariables::getInstance().mSDKVersion.get(), kQKStandaloneSDKVersion);
  EXPECT_EQ(usage_->confRequests().size(), 1u);

  // Turned off first, the crash capture stays off.
  newProcess();
  QKIPageTracking::setShared(standalone);
  standalone->journal.set({});
  // Called before authentication, so the queued start finds the flag set and skips the crash
  // capture.
  QKAnalytics::getInstance().turnOffCrashHandler();
  QKAnalytics::getInstance().setRequestAuthentication(authWithKey(kAppKey));
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(standalone->journal.get(), (std::vector<std::string>{"reporter"}));
  EXPECT_FALSE(QKICrashHandler::isInstalled());
}

TEST_F(QKAnalyticsTest, AStandaloneCrashRecordGoesThroughTheDefaultTrackerToTheFile) {
  QKAnalytics::getInstance().setRequestAuthentication(authWithKey(kAppKey));
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  const auto listener = std::make_shared<BuildListener>();
  QKAnalytics::getInstance().setCrashCaughtListener(listener);

  // What the handlers do on a crash, called here in the process.
  QKICrashHandler::logException("boom", "0 main");
  EXPECT_EQ(listener->heard, "boom");
  EXPECT_EQ(savedCount(), 1u) << "the cache is on file before the handler returns";
  const auto records = cachedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(field(records[0], "PAGE"), "QK");
  EXPECT_EQ(field(records[0], "EVENTID"), "1");
  EXPECT_EQ(field(records[0], "ARG2"), "boom");
  EXPECT_NE(field(records[0], "ARGS").find("build=42"), std::string::npos) << field(records[0], "ARGS");

  // Without a listener the record keeps only its own entries.
  QKAnalytics::getInstance().setCrashCaughtListener(nullptr);
  EXPECT_FALSE(QKICrashHandler::getCrashCaughtListener());
}

TEST_F(QKAnalyticsTest, DirectRecordsAreStoredAsTheyComeAndOthersTakeTheGlobalProperties) {
  const auto tracker = startAsSubmodule();
  ASSERT_TRUE(tracker);
  tracker->setGlobalProperty("g", "1");
  EXPECT_EQ(tracker->getGlobalProperty("g"), platform::Value("1"));

  // Stored synchronously because it is direct. Priority "4" shows up as the cache key prefix
  // "_4_", and ARGS is "-" because no extra fields or globals were added.
  tracker->send(Dict{{"PAGE", "Direct"}, {"EVENTID", "2001"}, {kQKMCDirectFlagKey, "1"}, {kQKMCLogPriorityKey, "4"}});
  ASSERT_EQ(cacheKeys().size(), 1u) << "stored before send returns";
  EXPECT_TRUE(cacheKeys()[0].starts_with("_4_")) << cacheKeys()[0];
  EXPECT_EQ(field(cachedRecords()[0], "ARGS"), "-") << "no flag, no global properties";

  // Without a sync flag the record is queued, hence the wait. The global "g" and the non-schema
  // "own" both end up in ARGS in key order.
  tracker->send(Dict{{"PAGE", "Queued"}, {"EVENTID", "2001"}, {"own", "x"}});
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  const auto records = cachedRecords();
  ASSERT_EQ(records.size(), 2u);
  // The order of cached records is not fixed, so the queued one is picked by PAGE.
  const Dict& queued = field(records[0], "PAGE") == "Queued" ? records[0] : records[1];
  EXPECT_EQ(field(queued, "ARGS"), "g=1,own=x");
}

TEST_F(QKAnalyticsTest, ACrashReportIsWrittenToTheFileBeforeSendReturns) {
  const auto tracker = startAsSubmodule();
  ASSERT_TRUE(tracker);
  tracker->send(Dict{{"PAGE", "ALL_CRASH"}, {"EVENTID", "61006"}});
  EXPECT_EQ(savedCount(), 1u);
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 1u);
}

TEST_F(QKAnalyticsTest, ReservesCarryTheTrackIdBeforeTheRecordsOwn) {
  ASSERT_TRUE(startAsSubmodule());
  // Covers each mix of track id, tracker reserves and the record's own text. The fifth case shows
  // key order (b before z) and the empty key dropped by the describe step.
  const struct {
    const char* trackId;  // "" for the default tracker
    Dict reserves;        // the tracker's own
    const char* own;
    const char* stored;
  } cases[] = {
      {"t", {}, "a=1", "_tkid=t,a=1"},
      {"", {}, "a=1", "a=1"},
      {"t", {}, "", "_tkid=t"},
      {"", {}, "", ""},
      {"t", {{"z", "9"}, {"b", 2}, {"", "x"}}, "a=1", "_tkid=t,b=2,z=9,a=1"},  // key order, no empty key
      {"", {{"b", "2"}}, "", "b=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trackId) + " / " + c.own);
    // Clearing the cache each round leaves exactly one record to inspect.
    QKMCLogCacheManager::getInstance()->removeLogs(cacheKeys());
    auto& analytics = QKAnalytics::getInstance();
    // "" selects the default tracker, because `getTracker` refuses an empty id.
    const auto tracker = *c.trackId ? analytics.getTracker(c.trackId) : analytics.getDefaultTracker();
    ASSERT_TRUE(tracker);
    // Every case sets its reserves explicitly, since reserves stay on the shared tracker from one
    // case to the next.
    tracker->setMReserves(c.reserves);
    EXPECT_EQ(tracker->mReserves(), c.reserves);
    Dict record{{"PAGE", "P"}, {"EVENTID", "2001"}, {kQKMCSyncFlagKey, "1"}};
    if (*c.own) record["RESERVES"] = c.own;
    tracker->send(record);
    ASSERT_EQ(cachedRecords().size(), 1u);
    EXPECT_EQ(reservesGiven(cachedRecords()[0]), c.stored);
  }
}

TEST_F(QKAnalyticsTest, AGlobalPropertyNamedPageStopsEverySend) {
  auto& analytics = QKAnalytics::getInstance();
  {
    platform::LogCapture capture;
    // Before authentication, even a valid id is refused.
    EXPECT_EQ(analytics.getTracker("t"), nullptr);
    EXPECT_EQ(messages(capture), std::vector<std::string>{errorLine("getTracker:pTrackId", kNotAuthenticated)});
  }
  ASSERT_TRUE(startAsSubmodule());
  const auto tracker = analytics.getTracker("t");
  ASSERT_TRUE(tracker);
  EXPECT_EQ(analytics.getTracker("t"), tracker);
  platform::LogCapture capture;
  EXPECT_EQ(analytics.getTracker(""), nullptr);
  // The empty key and the null value are refused at set time. "PAGE" is accepted here and only
  // rejected by each later `send`.
  tracker->setGlobalProperty("", "x");
  tracker->setGlobalProperty("k", platform::Value());
  tracker->setGlobalProperty("PAGE", "Mine");
  const Dict record{{"PAGE", "P"}, {"EVENTID", "2001"}, {kQKMCSyncFlagKey, "1"}};
  tracker->send(record);
  tracker->send(record);
  const std::string refusal = "pkey is nill or pkey is empty or pvalue is nil,please check it!";
  const std::string page =
      errorLine("checkIlleaglePropertyKey",
                "IlleaglePropertyKey(PAGE) is setted when you call the method setProperty or setProperties or "
                "setGlobalProperty or setGlobalProperties ,please use another key to replace it!");
  // One refusal line per call: the empty id, the two refused sets, and one PAGE line for each of
  // the two sends.
  EXPECT_EQ(messages(capture), (std::vector<std::string>{errorLine("getTracker:", "pTrackId is nill"),
                                                          errorLine("setGlobalProperty", refusal),
                                                          errorLine("setGlobalProperty", refusal), page, page}));
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 0u);
  // Only tracker "t" holds the PAGE property, so the default tracker's send is stored.
  analytics.getDefaultTracker()->send(record);
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 1u) << "the default tracker has its own properties";
  tracker->removeGlobalProperty("PAGE");
  tracker->send(record);
  EXPECT_EQ(QKMCLogCacheManager::getInstance()->size(), 2u);
}

TEST_F(QKAnalyticsTest, PageOperationsAreRefusedAsASubmodule) {
  const auto standalone = std::make_shared<StandaloneDouble>();
  QKIPageTracking::setShared(standalone);
  // Made directly: the page operations do not need an authenticated instance.
  const auto tracker = std::make_shared<QKTracker>(std::nullopt);
  const auto controller = std::make_shared<platform::ViewController>();
  const auto runAll = [&](const std::shared_ptr<platform::ViewController>& c) {
    tracker->updatePageProperties(c, Dict{{"a", "1"}});
    tracker->pageAppear(c);
    tracker->pageDisAppear(c);
  };
  const auto submodule = [](const char* operation) {
    return errorLine(operation, std::string("RORuza is under submodule status,The QKTracker:") + operation +
                                    " Interface is ineffective!");
  };
  QKISubmoduleHelper::getInstance().turnOnSubmodule();
  {
    platform::LogCapture capture;
    runAll(controller);
    EXPECT_EQ(messages(capture), (std::vector<std::string>{submodule("updatePageProperties"), submodule("pageAppear"),
                                                            submodule("pageDisAppear")}));
  }
  // Submodule mode off, so the remaining refusals come only from the null controller.
  QKISubmoduleHelper::getInstance().setMSubModuleSwitchOn(false);
  {
    platform::LogCapture capture;
    runAll(nullptr);
    EXPECT_EQ(messages(capture),
              (std::vector<std::string>{errorLine("updatePageProperties", "pViewController is nil,please check it!"),
                                        errorLine("pageAppear", "pViewController is nil,return"),
                                        errorLine("pageDisAppear", "pViewController is nil,return")}));
  }
  // The refused calls never reached the double.
  EXPECT_TRUE(standalone->journal.get().empty());
  runAll(controller);
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  // The properties call ran directly while appear and disappear went through the serial queue, so
  // waiting keeps all three in call order.
  EXPECT_EQ(standalone->journal.get(), (std::vector<std::string>{"properties 1", "appear on the queue", "disappear"}));
}

TEST_F(QKAnalyticsTest, UserRegisterSendsItsRecord) {
  ASSERT_TRUE(startAsSubmodule());
  {
    platform::LogCapture capture;
    QKAnalytics::getInstance().userRegister("");
    EXPECT_EQ(messages(capture), std::vector<std::string>{errorLine("userRegister", "pusernick can not be nil or empty!")});
  }
  // Sent without a sync flag, so the test waits for the queued commit before reading the cache.
  QKAnalytics::getInstance().userRegister("bob");
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  ASSERT_EQ(cachedRecords().size(), 1u);
  const Dict record = cachedRecords()[0];
  EXPECT_EQ((std::vector<std::string>{field(record, "PAGE"), field(record, "EVENTID"), field(record, "ARG1")}),
            (std::vector<std::string>{"QK", "1006", "bob"}));
}

}  // namespace
