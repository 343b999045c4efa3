// The uploader against the local usage-tracking service: cached logs sent as
// verified lines in their streams, the white list, success and failure, the
// stream strategy's drop, delay and CEC rename, the window on measured
// round trips, the old-device flag and the AB-test fetch.
#include "tracking/MiniTracker/QKMCUploader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/random.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/string_ops.h"
#include "tracking/MiniTracker/QKMCLogAssemble.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCOnlineConf.h"
#include "tracking/MiniTracker/test_support.h"
#include "tracking/MiniTracker/wire_test_support.h"

namespace {

using platform::Dict;
using Line = std::vector<std::string>;

// Field positions in a line.
constexpr std::size_t kReserves = 26, kTimestamp = 27, kPage = 28, kEventId = 29, kArg1 = 30, kArg2 = 31;

// Each test starts with an empty cache, a counting double installed as the shared uploader so
// cache-triggered calls reach it, no stream strategy and a new device; uploader_ is not the
// process uploader, so its window is 20 in every test.
class QKMCUploaderTest : public qkmc_wire_test::WireFixture {
 protected:
  void SetUp() override {
    WireFixture::SetUp();
    QKMCLogCacheManager::clearProcessCache();
    QKMCUploaderProtocol::setShared(double_);
    useStrategy(std::nullopt);
    QKMCGlobalVariables::getInstance().mIsOldDevice = false;
  }
  void TearDown() override {
    // Stalled posts are released and the queue drained before the cache is cleared, so no queued
    // action runs against the next test's state.
    service_.clearScripts();
    service_.releaseStalls();
    platform::waitUntilWorkersIdle();
    QKMCLogCacheManager::clearProcessCache();
    QKMCUploaderProtocol::setShared(nullptr);
    useStrategy(std::nullopt);
    QKMCGlobalVariables::getInstance().mIsOldDevice = false;
    WireFixture::TearDown();
  }

  static std::shared_ptr<QKMCLogCacheManager> cache() { return QKMCLogCacheManager::getInstance(); }
  static void add(const std::string& eventId, const std::string& page, const std::string& arg1 = "") {
    Dict record{{"EVENTID", eventId}, {"PAGE", page}};
    if (!arg1.empty()) record["ARG1"] = arg1;
    cache()->addLog(record);
  }
  static void useStrategy(const std::optional<std::string>& stms, bool cec = false) {
    auto& strategy = QKMCGlobalVariables::getInstance().mEventStreamStrategy;
    // A null strategy leaves the choice of stream to the built-in streams, as in the first test.
    if (!stms) return strategy.set(nullptr);
    const auto streams = platform::JSONSerialization::JSONObjectWithString(*stms);
    ASSERT_TRUE(streams);
    strategy.set(QKMCEventStreamStrategy::initWithConf(*streams, cec));
  }
  static void synced(bool on) { QKMCGlobalVariables::getInstance().mSyncOnlineConfStatus = on; }
  // One queued upload action, waited for.
  void uploadNow() {
    // Waiting until the workers are idle means every pass of the action has posted before the test
    // reads the service.
    uploader_->upload();
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
  }
  // The cached lines by page, split into fields.
  static std::map<std::string, Line> cachedByPage() {
    std::map<std::string, Line> out;
    for (const auto& [key, value] : cache()->getLogsCache()) {
      const Line line = platform::componentsSeparatedByString(*QKMCLogAssemble::trans2WhiteLogStr(value.bytes()), "||");
      // Keyed by page, so tests give their logs distinct pages; a second log with the same page
      // would replace the first here.
      out[line.at(kPage)] = line;
    }
    return out;
  }
  // Every line the service took, by stream name, in order of arrival.
  std::map<std::string, std::vector<Line>> sent() const {
    // Accumulates every post since the test began, so later checks in a test also see earlier
    // uploads.
    std::map<std::string, std::vector<Line>> out;
    for (const auto& upload : usage_->uploads()) {
      for (const auto& [name, lines] : upload.streams) out[name].insert(out[name].end(), lines.begin(), lines.end());
    }
    return out;
  }
  static std::vector<std::string> column(const std::vector<Line>& lines, std::size_t index) {
    std::vector<std::string> out;
    for (const Line& line : lines) out.push_back(line.at(index));
    // Sorted, so comparisons ignore the order in which lines arrived.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<qkmc_test::UploaderDouble> double_ = std::make_shared<qkmc_test::UploaderDouble>();
  std::shared_ptr<QKMCUploader> uploader_ = std::make_shared<QKMCUploader>();
};

TEST_F(QKMCUploaderTest, CachedLogsReachTheServiceAsVerifiedLinesInTheBuiltInStreams) {
  synced(true);
  const std::vector<std::pair<std::string, std::string>> logs{
      {"1", "stm_x"},    {"61006", "stm_x"}, {"2001", "stm_p"}, {"1001", "stm_p"}, {"2101", "stm_c"},
      {"2100", "stm_nc"}, {"-5", "stm_nc"},  {"abc", "stm_nc"}, {"2200", "stm_nc"}};
  for (const auto& [eventId, stream] : logs) add(eventId, "P" + eventId);
  // Saved before uploading, so the file holds all nine logs and only the uploader's own save can
  // leave the reload below empty.
  cache()->saveCache2File();
  const std::map<std::string, Line> cached = cachedByPage();
  ASSERT_EQ(cached.size(), logs.size());

  uploadNow();
  ASSERT_EQ(usage_->uploads().size(), 1u);  // one pass took all; the next two found nothing
  EXPECT_EQ(usage_->refusedCount(), 0);
  const auto streams = sent();
  std::size_t total = 0;
  for (const auto& [eventId, stream] : logs) {
    SCOPED_TRACE(eventId);
    ASSERT_TRUE(streams.contains(stream));
    const auto& lines = streams.at(stream);
    // Each event id occurs once, so its line is found by event id within its expected stream.
    const auto line = std::find_if(lines.begin(), lines.end(), [&, &id = eventId](const Line& l) { return l[kEventId] == id; });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(*line, cached.at("P" + eventId));  // the cached line, field for field
  }
  for (const auto& [name, lines] : streams) total += lines.size();
  EXPECT_EQ(total, logs.size());

  // Success removed the logs and saved the cache: a new process finds none.
  EXPECT_EQ(cache()->size(), 0u);
  QKMCLogCacheManager::clearProcessCache();
  EXPECT_EQ(cache()->size(), 0u);
}

TEST_F(QKMCUploaderTest, BeforeTheFirstSyncOnlyWhiteListedLogsGo) {
  // Unsynced, only the white list goes: 1009 and 2001 here, while 19999 waits.
  synced(false);
  add("19999", "Custom");
  add("2001", "Page");
  add("1009", "Start");
  uploadNow();
  EXPECT_EQ(column(sent()["stm_p"], kEventId), (std::vector<std::string>{"1009", "2001"}));
  EXPECT_FALSE(sent().contains("stm_nc"));
  EXPECT_EQ(cache()->size(), 1u);  // waits in the cache

  // After the sync the empty list lets the waiting custom event go.
  synced(true);
  uploadNow();
  EXPECT_EQ(column(sent()["stm_nc"], kEventId), std::vector<std::string>{"19999"});
  EXPECT_EQ(cache()->size(), 0u);
}

TEST_F(QKMCUploaderTest, AFailureKeepsTheLogsAndADroppedLogGoesWhateverTheAnswer) {
  synced(true);
  add("2001", "Keep");
  add("2001", "Gone");
  cache()->saveCache2File();
  // The drop rule matches page Gone, so that log leaves memory in every pass, whatever the server
  // answers.
  useStrategy(R"([{"stm":"drop","rs":[{"p":["Gone"]}]}])");
  const struct {
    const char* name;
    localsvc::ScriptedAnswer answer;
  } failures[] = {
      {"not a success", {.status = 200, .body = "{\"success\":\"fail\"}"}},
      {"not JSON", {.status = 200, .body = "<html>busy</html>"}},
      {"error status", {.status = 503, .body = ""}},
      {"connection closed", {.status = 200, .body = "{\"success\":\"success\"}", .fault = localsvc::Fault::CloseConnection}},
  };
  // Each failing answer changes the window but leaves Keep cached.
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    service_.script("POST", "/rest/sur", failure.answer);
    uploadNow();
    const auto left = cachedByPage();
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.contains("Keep"));
  }
  service_.clearScripts();
  // The dropped log was deleted in memory only; the file still has both.
  QKMCLogCacheManager::clearProcessCache();
  EXPECT_EQ(cache()->size(), 2u);

  // With no script the service answers success; under the drop strategy Keep, matched by no rule,
  // goes to stm_d.
  uploadNow();
  EXPECT_EQ(column(sent()["stm_d"], kPage), std::vector<std::string>{"Keep"});
  EXPECT_EQ(cache()->size(), 0u);
  QKMCLogCacheManager::clearProcessCache();
  EXPECT_EQ(cache()->size(), 0u);
}

TEST_F(QKMCUploaderTest, ALogCountsOncePerStreamAgainstTheWindow) {
  synced(true);
  // Three rules with empty matchers put every log in all three streams, so each log adds three
  // entries to a batch.
  useStrategy(R"([{"stm":"s1","rs":[{}]},{"stm":"s2","rs":[{}]},{"stm":"s3","rs":[{}]}])");
  for (int i = 0; i < 8; ++i) add("2001", "P" + std::to_string(i));
  uploadNow();
  // Window 20: the check comes before each log, so seven logs make 21 entries.
  const auto uploads = usage_->uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const char* stream : {"s1", "s2", "s3"}) {
    SCOPED_TRACE(stream);
    EXPECT_EQ(uploads[0].streams.at(stream).size(), 7u);
    EXPECT_EQ(uploads[1].streams.at(stream).size(), 1u);
  }
  EXPECT_EQ(uploader_->uploadLogNumber(), 80);  // two quick passes: 20, 40, 80
}

TEST_F(QKMCUploaderTest, TheWindowFollowsTheMeasuredRoundTrips) {
  synced(true);
  add("2001", "Page");
  const struct {
    int millis;
    int windowAfterThreePasses;
  } rows[] = {{300, 160}, {500, 160}, {700, 14}, {1000, 14}, {1500, 9}, {2000, 9}, {3000, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.millis);
    // A new uploader per row, so each row starts at window 20.
    auto uploader = std::make_shared<QKMCUploader>();
    service_.clearRequests();
    // Every pass fails, so the log is posted three times.
    service_.script("POST", "/rest/sur", {.body = "{\"success\":\"fail\"}", .fault = localsvc::Fault::Stall});
    uploader->upload();
    for (std::size_t pass = 1; pass <= 3; ++pass) {
      ASSERT_TRUE(service_.waitForRequests(pass));
      // The clock advances in seconds, so 700 ms becomes 0.7.
      platform::Clock::advance(row.millis / 1000.0);
      service_.releaseStalls();
    }
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    EXPECT_EQ(service_.requestCount(), 3u);
    EXPECT_EQ(uploader->uploadLogNumber(), row.windowAfterThreePasses);
  }
}

TEST(QKMCUploaderWindow, NextWindowByRoundTripAndBounds) {
  // Rows probe each boundary: 500 against 501, 1000 against 1001, 2000 against 2001, windows 10
  // against 11 and 4 against 5, the cap of 200 and the floor of 1 from a window of 0.
  const struct {
    int window;
    std::int64_t millis;
    int next;
  } rows[] = {
      {20, 0, 40},     {20, 500, 40},  {150, 300, 200}, {200, 300, 200}, {250, 300, 200}, {20, 501, 18},
      {11, 700, 9},    {10, 700, 10},  {20, 1001, 14},  {20, 2000, 14},  {10, 1500, 10},  {20, 2001, 10},
      {11, 35000, 10}, {10, 3000, 5},  {8, 3000, 4},    {5, 3000, 2},    {4, 3000, 4},    {1, 3000, 1},
      {0, 700, 1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(QKMCUploader::nextUploadWindowSize(row.window, row.millis), row.next)
        << row.window << " after " << row.millis << " ms";
  }
}

TEST_F(QKMCUploaderTest, OneUploadAtATime) {
  synced(true);
  add("2001", "Page");
  // The stall keeps the first post open, so the flag stays set while the other calls are tried.
  service_.script("POST", "/rest/sur", {.body = "{\"success\":\"success\"}", .fault = localsvc::Fault::Stall});
  uploader_->upload();
  ASSERT_TRUE(service_.waitForRequests(1));
  EXPECT_TRUE(uploader_->isUploading());
  EXPECT_TRUE(static_cast<const QKMCUploaderProtocol&>(*uploader_).isUploading()) << "what the count trigger asks";
  uploader_->emergencyUpload();  // returns at once: an upload runs
  // Returns on the unlocked flag check and queues nothing.
  uploader_->upload();
  service_.releaseStalls();
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(service_.requestCount(), 1u);
  EXPECT_FALSE(uploader_->isUploading());
  EXPECT_EQ(cache()->size(), 0u);
}

TEST_F(QKMCUploaderTest, DelayedLogsWaitUntilANewStrategyArrives) {
  synced(true);
  // Adding a log asks the real uploader's AB-test draw: pinned to fetch none.
  const platform::ScopedRandomScript noAbTest(qkmc_test::drawsThatFetchNoAbTest());
  // The real uploader is installed so that the cache's delay-list calls reach it.
  QKMCUploaderProtocol::setShared(uploader_);
  useStrategy(R"([{"stm":"delay","rs":[{"p":["Later"]}]}])");
  add("2001", "Later");
  add("2001", "Now");
  uploadNow();
  // Both actions hold the delayed log back, and its key is listed only once.
  uploadNow();
  EXPECT_EQ(column(sent()["stm_d"], kPage), std::vector<std::string>{"Now"});
  const std::set<std::string> delayed = uploader_->protocol().delayLogFileKeys();
  ASSERT_EQ(delayed.size(), 1u);
  EXPECT_EQ(cache()->size(), 1u);

  // Keys the cache trimmed leave the list; the next pass delays the log again.
  uploader_->removeDelayLogFileKeys({"_3_1_1"});
  // A key that is not on the list changes nothing.
  EXPECT_EQ(uploader_->protocol().delayLogFileKeys(), delayed);
  uploader_->removeDelayLogFileKeys({*delayed.begin()});
  EXPECT_TRUE(uploader_->protocol().delayLogFileKeys().empty());
  // With its key gone, the next action finds the log again and delays it once more.
  uploadNow();
  EXPECT_EQ(uploader_->protocol().delayLogFileKeys(), delayed);
  EXPECT_EQ(cache()->size(), 1u);

  // The configuration consumer puts the new strategy in place and empties the delay list.
  QKMCStreamStrategyBusiness business;
  business.onArrived("B01N17", *platform::JSONSerialization::JSONObjectWithString(
                                   R"({"cec":0,"stms":[{"stm":"later","rs":[{"p":["Later"]}]}]})"));
  EXPECT_TRUE(uploader_->protocol().delayLogFileKeys().empty());
  uploadNow();
  EXPECT_EQ(column(sent()["later"], kPage), std::vector<std::string>{"Later"});
  EXPECT_EQ(cache()->size(), 0u);
}

TEST_F(QKMCUploaderTest, InstallingAStrategyEmptiesTheInstalledUploadersDelayList) {
  // Installing even an empty strategy clears the installed uploader's delay list exactly once and
  // keeps the cec flag.
  QKMCStreamStrategyBusiness::installStrategy(*platform::JSONSerialization::JSONObjectWithString("[]"), true);
  EXPECT_EQ(double_->delayListClears, 1);
  const auto strategy = QKMCGlobalVariables::getInstance().mEventStreamStrategy.get();
  ASSERT_TRUE(strategy);
  EXPECT_TRUE(strategy->mCEC());
}

TEST_F(QKMCUploaderTest, TheCecSwitchRenamesOnlyTheEventIdOfA19999Line) {
  synced(true);
  add("19999", "Named", "Renamed");
  add("19999", "Unnamed");
  add("19999", "Plain", "Kept");
  const std::map<std::string, Line> cached = cachedByPage();
  // The strategy is installed after caching, so sent lines are compared with what was cached
  // before any rename.
  useStrategy(R"([{"stm":"cec","rs":[{"p":["Named","Unnamed"]}]},{"stm":"other","rs":[{"p":["Plain"]}]}])", true);
  uploadNow();
  const auto streams = sent();
  ASSERT_EQ(streams.at("cec").size(), 2u);
  for (const Line& line : streams.at("cec")) {
    Line expected = cached.at(line[kPage]);
    // With the switch on, a 19999 line carrying ARG1 goes out with ARG1 as its event id, in either
    // stream; Unnamed has no ARG1 and keeps 19999.
    if (line[kPage] == "Named") expected[kEventId] = "Renamed";
    EXPECT_EQ(line, expected) << line[kPage];  // RESERVES, ARG1 and all the rest as cached
  }
  EXPECT_EQ(streams.at("other").at(0)[kEventId], "Kept");

  // Without the switch the event id stays.
  add("19999", "Plain", "Kept");
  useStrategy(R"([{"stm":"other","rs":[{"p":["Plain"]}]}])", false);
  uploadNow();
  // The sorted column holds the first action's renamed line and this unrenamed one.
  EXPECT_EQ(column(sent().at("other"), kEventId), (std::vector<std::string>{"19999", "Kept"}));
}

TEST_F(QKMCUploaderTest, ASuccessfulPageEventMarksTheDeviceOld) {
  synced(true);
  auto& defaults = platform::UserDefaults::standard();
  add("2001", "Page");
  // A 500 answer is a failure, so the device is not marked.
  service_.script("POST", "/rest/sur", {.status = 500, .body = "{\"success\":\"fail\"}"});
  uploadNow();
  EXPECT_FALSE(QKMCGlobalVariables::getInstance().mIsOldDevice);
  EXPECT_FALSE(defaults.boolForKey(kQKMCOldDeviceKey));

  service_.clearScripts();
  uploadNow();
  EXPECT_TRUE(QKMCGlobalVariables::getInstance().mIsOldDevice);
  EXPECT_TRUE(defaults.boolForKey(kQKMCOldDeviceKey));
  // The line cached before the flag was set carries no _io=1.
  EXPECT_EQ(sent().at("stm_p").at(0)[kReserves].find("_io=1"), std::string::npos);

  // A log added after the flag is set ends its reserves field with ",_io=1".
  add("1009", "Later");
  uploadNow();
  const std::string reserves = sent().at("stm_p").at(1)[kReserves];
  EXPECT_TRUE(reserves.ends_with(",_io=1")) << reserves;
}

TEST_F(QKMCUploaderTest, OneDrawInAHundredFetchesAnAbTestLog) {
  synced(true);
  const struct {
    const char* name;
    std::optional<std::int64_t> serverTime;
    std::string timestamp, arg2;
  } cases[] = {
      {"server time", 1'765'000'123'456, "1765000123456", "-"},
      {"no time in the answer", std::nullopt, std::to_string(static_cast<long long>(qkmc_wire_test::kStart * 1000)),
       "l"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.clearRequests();
    // Empties the cache, so each case finds only its own ABTest line.
    cache()->removeLogs([] {
      std::vector<std::string> keys;
      for (const auto& [key, value] : cache()->getLogsCache()) keys.push_back(key);
      return keys;
    }());
    usage_->setAbtestServerTime(c.serverTime);
    {
      platform::ScopedRandomScript random({102});
      uploader_->abtest();  // 102 % 100 is not 1: no fetch
      ASSERT_TRUE(platform::waitUntilWorkersIdle());
    }
    EXPECT_EQ(service_.requestCount(), 0u);
    {
      // 301 leaves remainder 1, so this draw fetches.
      platform::ScopedRandomScript random({301, 0x12345678, 0x9abcdef0});
      uploader_->abtest();
      ASSERT_TRUE(platform::waitUntilWorkersIdle());
    }
    ASSERT_EQ(service_.requestCount(), 1u);
    const std::string logId = service_.lastRequest()->queryValue("logid");
    // 36 characters, the textual form of a UUID.
    EXPECT_EQ(logId.size(), 36u);
    EXPECT_EQ(usage_->refusedCount(), 0);
    const auto cached = cachedByPage();
    ASSERT_TRUE(cached.contains("ABTest"));
    const Line& line = cached.at("ABTest");
    EXPECT_EQ(line[kEventId], "6677");
    EXPECT_EQ(line[kArg1], logId);
    // With a server time ARG2 is unset, which the line shows as "-"; the local case shows "l".
    EXPECT_EQ(line[kArg2], c.arg2);
    EXPECT_EQ(line[kTimestamp], c.timestamp);
  }
  EXPECT_EQ(double_->abtests, 0);  // an AB-test result draws no AB test of its own
  EXPECT_FALSE(uploader_->isUploading());
  EXPECT_FALSE(QKMCUploader::abtestLog("", 1, true));
}

TEST_F(QKMCUploaderTest, TheSharedUploaderInstallsItself) {
  // Cleared first, so getInstance really creates the uploader whatever ran before.
  QKMCUploader::clearProcessCache();
  const auto uploader = QKMCUploader::getInstance();
  EXPECT_EQ(QKMCUploaderProtocol::shared(), uploader);
  EXPECT_EQ(QKMCUploader::getInstance(), uploader);
  EXPECT_EQ(uploader->uploadLogNumber(), QKMCUploader::kInitialWindow);
  QKMCUploader::clearProcessCache();
  // Clearing uninstalls it because it is still the installed uploader.
  EXPECT_EQ(QKMCUploaderProtocol::shared(), nullptr);
}

}  // namespace
