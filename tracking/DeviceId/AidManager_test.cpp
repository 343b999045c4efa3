// The aid: its freshness, the scan of the answers, and the exchange with the
// local device-id service over real HTTP.
#include "tracking/DeviceId/AidManager.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "testing/aid_service.h"
#include "tracking/DeviceId/AidStorage.h"
#include "tracking/DeviceId/test_support.h"

namespace {

using Event = std::pair<std::int64_t, std::string>;
// The app name whose aid every test stores and requests; kPath is the service path built from it,
// and scripted answers target that path.
constexpr const char* kApp = "stepwatch_com_plimbo_photos";
constexpr const char* kPath = "/stepwatch_com_plimbo_photos/get_aid/";
constexpr double kHour = 3600;

// Records each reported code and aid in order. The guarded vector lets a report arrive on another
// thread while the test polls from the main loop.
class Recorder : public AidProtocolDelegate {
 public:
  void onAidEventChanged(std::int64_t code, const std::string& aid) override {
    events_.lock()->emplace_back(code, aid);
  }
  std::vector<Event> events() const { return events_.get(); }
  // Polled by waitFor. It is true once any event with this code has arrived, wherever that event
  // falls in the order.
  bool heard(std::int64_t code) const {
    auto e = events_.lock();
    return std::any_of(e->begin(), e->end(), [code](const Event& x) { return x.first == code; });
  }

 private:
  platform::Guarded<std::vector<Event>> events_;
};

class AidManagerTest : public qkdid_test::DeviceIdFixture {
 protected:
  void SetUp() override {
    DeviceIdFixture::SetUp();
    // The main loop is bound to this thread so that runUntil and runUntilIdle can drive the
    // asynchronous reports. The service must be started before its base URL can be written as the
    // aid_server setting.
    platform::MainLoop::shared().bindToCurrentThread();
    service_.addService(aid_);
    ASSERT_TRUE(service_.start());
    useSettings("'aid_server': '" + service_.baseURL() + "',");
  }
  void TearDown() override {
    service_.stop();
    // Pending main-loop work is drained after the service stops, so no late report from one test
    // reaches the next.
    platform::MainLoop::shared().runUntilIdle();
    DeviceIdFixture::TearDown();
  }

  // Writes the aid, and a time age seconds in the past, straight into user defaults under the
  // storage keys; for example, 23 * kHour makes the aid 23 hours old.
  static void store(const std::string& aid, double age) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(kAidStorageAidPrefix + std::string(kApp), aid);
    defaults.setDouble(kAidStorageTimePrefix + std::string(kApp), platform::Clock::now() - age);
  }
  void request(const std::string& qkdid = "device-1") {
    AidManager::instance().requestAid(kApp, token(), qkdid, recorder_);
  }
  bool waitFor(std::int64_t code) {
    // Runs the main loop for up to 30 seconds, until the recorder has heard the code.
    return platform::MainLoop::shared().runUntil([&] { return recorder_->heard(code); }, 30);
  }
  // The token the local service accepts for kApp, so the service answers instead of refusing.
  std::string token() const { return aid_->tokenFor(kApp); }
  static localsvc::ScriptedAnswer answer(int status, std::string body) {
    localsvc::ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
  }

  std::shared_ptr<localsvc::AidService> aid_ = std::make_shared<localsvc::AidService>(qkdid_test::kTokenConstant);
  localsvc::LocalService service_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// Feeds raw answers to the scan with "OLD" as the old aid. New and changed give the service's aid
// and same keeps the old one. A 404 or 401 error clears it to "", while any other error,
// unreadable text or unexpected layout keeps the old aid.
TEST(AidRequester, TheAnswerScan) {
  const struct {
    const char* answer;
    const char* aid;
  } cases[] = {
      {R"({"isError":"false","status":"200","data":{"aid":"ABC","action":"new"}})", "ABC"},
      {R"({"isError":"false","status":"200","data":{"aid":"ABC","action":"changed","x":"1"}})", "ABC"},
      {R"({"isError":"false","status":"200","data":{"aid":"ABC","action":"same"}})", "OLD"},
      {R"({"isError":"true","status":"404","message":"gone"})", ""},
      {R"({"isError":"true","status":"401","message":"token refused"})", ""},
      {R"({"isError":"true","status":"500","message":"busy"})", "OLD"},
      {"<html>garbage</html>", "OLD"},
      {"", "OLD"},
      // Layouts left open: each keeps the old aid.
      {R"({"isError":"true","status":"404"})", "OLD"},  // no "," after the status
      {R"({"isError":"false","status":"200","data":{"action":"new","aid":"ABC"}})", "OLD"},
      {R"({"isError":"false","status":"200","data":{"aid":"ABC"}})", "OLD"},
      {R"({"isError":"false","status":"200","data":{"aid":"","action":"new"}})", "OLD"},
      {R"({"isError":"false","status":"200","data":{"aid":"ABC" "action":"new"}})", "OLD"},  // no "," after the aid
  };
  for (const auto& c : cases) EXPECT_EQ(AidRequester::aidFromJson(c.answer, "OLD"), c.aid) << c.answer;
}

TEST_F(AidManagerTest, AStoredAidIsFreshForLessThanADay) {
  const struct {
    const char* name;
    std::string stored;
    double age;
    bool asks;
  } cases[] = {
      {"23 hours", "OLD", 23 * kHour, false},
      {"24 hours", "OLD", 24 * kHour, true},
      {"empty, just stored", "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder and a cleared request log for each case keep one case's events and counts out
    // of the next.
    recorder_ = std::make_shared<Recorder>();
    service_.clearRequests();
    store(c.stored, c.age);
    request();
    // A fresh aid is reported before requestAid returns, so the events are checked without running
    // the loop. The synchronous form must agree, and neither form may reach the service.
    if (!c.asks) {
      EXPECT_EQ(recorder_->events(), (std::vector<Event>{{kAidEventAvailable, "OLD"}}));
      EXPECT_EQ(AidManager::instance().value(kApp, token(), "device-1"), "OLD");
      EXPECT_EQ(service_.requestCount(), 0u);
      continue;
    }
    // A stale or empty aid first reports started with the stored aid, then available with the
    // service's aid, which is stored with the current time.
    ASSERT_TRUE(waitFor(kAidEventAvailable));
    const std::string kept = aid_->aidFor(kApp, "device-1");
    EXPECT_EQ(recorder_->events(), (std::vector<Event>{{kAidEventStarted, c.stored}, {kAidEventAvailable, kept}}));
    EXPECT_EQ(AidStorage::aidValue(kApp), kept);
    EXPECT_NEAR(AidStorage::aidGenTime(kApp), platform::Clock::now(), 60);
    ASSERT_EQ(service_.requestCount(), 1u);
    // The stored aid is sent as the aid query value, even when it is empty.
    EXPECT_EQ(service_.lastRequest()->queryValue("aid"), c.stored);
  }
}

TEST_F(AidManagerTest, AnswersOfTheServiceAndScriptedOnes) {
  const std::string path = kPath;
  const struct {
    const char* name;
    std::function<void()> script;
    std::string stored;  // before
    std::function<std::string()> expected;
  } cases[] = {
      {"new", [] {}, "", [&] { return aid_->aidFor(kApp, "device-1"); }},
      {"same", [] {}, "", [&] { return aid_->aidFor(kApp, "device-1"); }},  // the stored aid is the kept one
      {"changed", [] {}, "stale", [&] { return aid_->aidFor(kApp, "device-1"); }},
      {"404", [&] { service_.script("POST", path, answer(404, R"({"isError":"true","status":"404","m":"x"})")); },
       "OLD", [] { return std::string(); }},
      {"401", [&] { service_.script("POST", path, answer(401, R"({"isError":"true","status":"401","m":"x"})")); },
       "OLD", [] { return std::string(); }},
      {"garbage", [&] { service_.script("POST", path, answer(200, "\x01\x02 not an answer")); }, "OLD",
       [] { return std::string("OLD"); }},
      {"a delay", [&] {
         auto a = answer(200, R"({"isError":"false","status":"200","data":{"aid":"LATE","action":"new"}})");
         a.delaySeconds = 0.2;
         service_.script("POST", path, a);
       },
       "OLD", [] { return std::string("LATE"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_ = std::make_shared<Recorder>();
    service_.clearScripts();
    c.script();
    // For "same" the stored aid must equal the one the service keeps, which is known only at run
    // time, so it is chosen here rather than in the table. Every case is two days old, so every
    // case asks the service.
    store(std::string(c.name) == "same" ? aid_->aidFor(kApp, "device-1") : c.stored, 2 * 24 * kHour);
    request();
    ASSERT_TRUE(waitFor(kAidEventAvailable));
    const std::string expected = c.expected();
    // Only the last event is compared, because the cases differ in what comes before it; 404 and
    // 401 end with "", garbage with OLD, and the delayed answer with LATE.
    EXPECT_EQ(recorder_->events().back(), Event(kAidEventAvailable, expected));
    EXPECT_EQ(AidStorage::aidValue(kApp), expected);
    EXPECT_NEAR(AidStorage::aidGenTime(kApp), platform::Clock::now(), 60) << "renewed whatever came";
  }
  EXPECT_EQ(aid_->aidFor(kApp, "device-1").size(), 32u);
}

TEST_F(AidManagerTest, EveryValueOfTheQueryArrivesAsItWas) {
  // The device id and the stored aid hold "+", "/", "=" and "&", which would be split or altered
  // in a query that was not escaped; the service must receive them unchanged.
  const std::string id = "ab+c/d==";
  store("x&y=z+1", 2 * 24 * kHour);
  platform::LogCapture log;
  request(id);
  ASSERT_TRUE(waitFor(kAidEventAvailable));
  const auto sent = service_.lastRequest();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->queryValue("id"), id);
  EXPECT_EQ(sent->queryValue("aid"), "x&y=z+1");
  EXPECT_EQ(sent->queryValue("type"), "qkdid");
  EXPECT_EQ(sent->body, "type=focus-c");
  EXPECT_EQ(aid_->aidFor(kApp, id).size(), 32u);
  // Neither the token nor the URL that carries it is logged.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find(token()), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("get_aid"), std::string::npos) << line.message;
  }
  // The request is still logged with its app name and device id, so the checks above cover a log
  // that is not empty.
  EXPECT_TRUE(log.contains("appName: " + std::string(kApp) + ", qkdid: " + id));
}

TEST_F(AidManagerTest, ABodyInTwoPiecesIsScannedAndStoredOnce) {
  // The answer is cut after 30 bytes, and the rest stalls until it is released, so the scan has to
  // wait for the whole body instead of reading the first piece.
  localsvc::ScriptedAnswer split = answer(200, R"({"isError":"false","status":"200","data":{"aid":"WHOLE","action":"new"}})");
  split.fault = localsvc::Fault::SplitBody;
  split.firstPieceLength = 30;  // {"isError":"false","status":"2
  service_.script("POST", kPath, split);
  store("OLD", 2 * 24 * kHour);
  const double storedTime = AidStorage::aidGenTime(kApp);
  platform::LogCapture log;
  request();
  // Waits until the first piece has reached the requester, which its log line shows, while the
  // rest is still held back.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return log.contains("didReceiveData: "); }, 30));
  EXPECT_EQ(recorder_->events(), (std::vector<Event>{{kAidEventStarted, "OLD"}})) << "nothing scanned yet";
  EXPECT_EQ(AidStorage::aidGenTime(kApp), storedTime);
  service_.releaseStalls();
  ASSERT_TRUE(waitFor(kAidEventAvailable));
  // Runs any remaining work so that a second scan or report would show up in the event check
  // below.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(recorder_->events(), (std::vector<Event>{{kAidEventStarted, "OLD"}, {kAidEventAvailable, "WHOLE"}}));
  EXPECT_EQ(AidStorage::aidValue(kApp), "WHOLE");
}

TEST_F(AidManagerTest, FailuresReportTheOldAidAndStoreNothing) {
  // A dropped connection.
  localsvc::ScriptedAnswer dropped = answer(200, R"({"isError":"false","status":"200","data":{"aid":"NO","action":"new"}})");
  // The connection closes without an answer, so the scripted body is never read and "NO" must not
  // appear anywhere.
  dropped.fault = localsvc::Fault::CloseConnection;
  service_.script("POST", kPath, dropped);
  store("OLD", 2 * 24 * kHour);
  const double storedTime = AidStorage::aidGenTime(kApp);
  request();
  ASSERT_TRUE(waitFor(kAidEventFailed));
  EXPECT_EQ(recorder_->events(), (std::vector<Event>{{kAidEventStarted, "OLD"}, {kAidEventFailed, "OLD"}}));
  EXPECT_EQ(AidStorage::aidValue(kApp), "OLD");
  EXPECT_EQ(AidStorage::aidGenTime(kApp), storedTime);

  // No connection can be made: the server is not set, or not an address.
  for (const char* server : {"", "'aid_server': 'ftp://127.0.0.1/',"}) {
    recorder_ = std::make_shared<Recorder>();
    // Replaces the settings for this pass: an empty text leaves aid_server unset, and an ftp URL
    // is not an http server.
    useSettings(server);
    request();
    // Without a usable server, no connection is reported with the stored aid before requestAid
    // returns, since the loop is never run here.
    EXPECT_EQ(recorder_->events(), (std::vector<Event>{{kAidEventNoConnection, "OLD"}})) << server;
  }
  // None of these failures has renewed the stored time.
  EXPECT_EQ(AidStorage::aidGenTime(kApp), storedTime);
}

TEST_F(AidManagerTest, MissingValuesAskForNothing) {
  // An empty aid stored just now is never fresh, so a request would reach the service if any input
  // check let the call through.
  store("", 0);
  AidManager::instance().requestAid(kApp, "", "device-1", recorder_);
  AidManager::instance().requestAid("", token(), "device-1", recorder_);
  AidManager::instance().requestAid(kApp, token(), "", recorder_);
  // An empty weak pointer locks to null, which is the no-delegate case.
  AidManager::instance().requestAid(kApp, token(), "device-1", std::weak_ptr<Recorder>());
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(recorder_->events().empty());
  EXPECT_EQ(AidManager::instance().value(kApp, "", "device-1"), "");
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(AidManagerTest, TheSynchronousFormStoresWhateverCame) {
  // A two-day-old aid makes the synchronous form ask the service and store the answer.
  store("OLD", 2 * 24 * kHour);
  const std::string aid = AidManager::instance().value(kApp, token(), "device-1");
  EXPECT_EQ(aid, aid_->aidFor(kApp, "device-1"));
  EXPECT_EQ(AidStorage::aidValue(kApp), aid);
  // No answer: the old aid, stored again with a new time.
  store("OLD", 2 * 24 * kHour);
  // With the service stopped, the request gets no answer; value returns the old aid, and the store
  // holds it again with a fresh time.
  service_.stop();
  EXPECT_EQ(AidManager::instance().value(kApp, token(), "device-1"), "OLD");
  EXPECT_NEAR(AidStorage::aidGenTime(kApp), platform::Clock::now(), 60);
}

// A cleaned aid is empty with the time 0, written to disk, and the next
// request asks the server again although the old aid was fresh.
TEST_F(AidManagerTest, ACleanedAidIsAskedForAgain) {
  // Both calls return the same shared storage object.
  EXPECT_EQ(&AidStorage::instance(), &AidStorage::instance());
  // setAid stores the aid with the current time, so it is fresh and value answers without a
  // request.
  AidStorage::setAid("FRESH", kApp);
  EXPECT_EQ(AidManager::instance().value(kApp, token(), "device-1"), "FRESH");
  EXPECT_EQ(service_.requestCount(), 0u);

  AidStorage::cleanAid(kApp);
  // Reloading makes the checks below read what cleanAid wrote to disk, not only what is held in
  // memory.
  platform::UserDefaults::standard().reload();  // what the flush left on disk
  EXPECT_EQ(AidStorage::aidValue(kApp), "");
  EXPECT_EQ(AidStorage::aidGenTime(kApp), 0);
  // Cleaning an app that never had an aid leaves its value empty.
  AidStorage::cleanAid("another_app");  // one that never had an aid
  EXPECT_EQ(AidStorage::aidValue("another_app"), "");

  request();
  ASSERT_TRUE(waitFor(kAidEventAvailable));
  // The started event carries the cleaned, empty aid as the old aid.
  EXPECT_EQ(recorder_->events().front(), (Event{kAidEventStarted, ""}));
  EXPECT_EQ(service_.requestCount(), 1u);
  EXPECT_EQ(AidStorage::aidValue(kApp), aid_->aidFor(kApp, "device-1"));
}

}  // namespace
