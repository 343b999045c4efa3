// The tracker's uploads over real HTTP to the local data-collection service,
// its flush timer and the application's life cycle, on virtual time.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/text/string_ops.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/test_support.h"
#include "testing/track_service.h"

namespace {

using fd_test::kStart;
using platform::ApplicationState;
using platform::Dict;
using platform::List;
using platform::Value;

// Starts the local service with a TrackService, so trackers made here post to real HTTP and the
// test reads back what arrived.
class FDAnalyticsUploadTest : public fd_test::TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    // track_ is given the app key of the box for kPlimboSecurityBoxEnv, the key the tracker signs
    // with.
    track_->acceptBoxKey(*XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv)->appKey());
    service_.addService(track_);
    ASSERT_TRUE(service_.start());
  }

  FDAnalytics::Ptr makeServedTracker() {
    auto tracker = makeTracker();
    // The tracker keeps its security box and only its address changes to the local service.
    tracker->setServerURL(service_.baseURL());
    return tracker;
  }
  // The address of a port that refuses connections.
  static std::string refusingURL() {
    localsvc::LocalService closed;
    closed.start();
    // Once stopped, the service's base URL still names its port, but nothing is listening there.
    closed.stop();
    return closed.baseURL();
  }
  static std::vector<std::string> eventNames(const List& records) {
    std::vector<std::string> names;
    // Event names in the order the records arrived.
    for (const Value& r : records) names.push_back(r["event"].text());
    return names;
  }
  static std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> names;
    // The end is exclusive: numbered(0, 3) gives e0, e1, e2.
    for (int i = from; i < to; ++i) names.push_back("e" + std::to_string(i));
    return names;
  }
  // An active tracker with one record enters the background; the service
  // holds the answer to its upload until released.
  FDAnalytics::Ptr enterTheBackgroundWithAStalledUpload() {
    auto tracker = makeServedTracker();
    setState(ApplicationState::Active);
    tracker->track("one");
    // Only the first POST to /track stalls; later requests are answered normally.
    service_.script("POST", "/track", {.fault = localsvc::Fault::Stall, .times = 1});
    // Entering the background queues the upload, which then blocks serialQueue_ on the stalled
    // answer.
    setState(ApplicationState::Background);
    return tracker;
  }
  // Releases stalled answers until `done` holds (a release reaches only the
  // answers already stalled).
  bool releaseStallsUntil(const std::function<bool()>& done) {
    // Each check releases whatever has stalled so far, so answers that stall later are also
    // released.
    return loop().runUntil([&] {
      service_.releaseStalls();
      return done();
    });
  }
  std::vector<std::size_t> batchSizes() const {
    std::vector<std::size_t> sizes;
    // Record counts of each batch the service received, in the order they arrived.
    for (const List& b : track_->batches()) sizes.push_back(b.size());
    return sizes;
  }

  std::shared_ptr<localsvc::TrackService> track_ = std::make_shared<localsvc::TrackService>();
  localsvc::LocalService service_;
  platform::LogCapture log_;  // failed posts are logged
};

TEST_F(FDAnalyticsUploadTest, QueueGoesOutInSignedBatchesOf50OldestFirst) {
  auto tracker = makeServedTracker();
  // Flushing an empty queue must not post anything.
  tracker->flush();  // an empty queue sends nothing
  drain(tracker);
  EXPECT_EQ(service_.requestCount(), 0u);

  // 120 records split into batches of 50, 50 and 20, with the oldest first.
  for (int i = 0; i < 120; ++i) tracker->track("e" + std::to_string(i));
  tracker->flush();
  drain(tracker);
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_EQ(eventNames(track_->events()), numbered(0, 120));
  EXPECT_EQ(track_->refusedCount(), 0);
  EXPECT_TRUE(tracker->eventsQueue().empty());
  // The indicator is off again once the last batch has been answered.
  EXPECT_FALSE(platform::Application::shared().isNetworkActivityIndicatorVisible());

  // The request as it travels: raw body, nothing percent-encoded.
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/track");
  EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
  // The prefix is 18 characters: "t=" (2), ten digits (10) and "&data=" (6), which is why the data
  // is cut out at offset 18.
  ASSERT_TRUE(r.body.starts_with("t=1700000000&data="));
  const std::size_t signAt = r.body.find("&sign=");
  const std::string data = r.body.substr(18, signAt - 18);
  // The signature begins 6 characters after "&sign=" starts.
  const std::string sign = r.body.substr(signAt + 6);
  EXPECT_EQ(sign.size(), 32u);
  EXPECT_EQ(sign.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The test recomputes the signature over t followed by data and expects the exact text that was
  // sent.
  EXPECT_EQ(sign,
            platform::lowercaseString(*tracker->securityBox()->getSignForParams({"1700000000" + data, std::nullopt})));
  const auto json = platform::JSONSerialization::JSONObjectWithData(*platform::base64Decode(data));
  ASSERT_TRUE(json);
  EXPECT_EQ(json->size(), 50u);
  // Record times are in milliseconds, while t in the body is rounded to whole seconds.
  EXPECT_EQ(json->at(0)["time"], Value(std::int64_t{1'700'000'000'250}));
}

TEST_F(FDAnalyticsUploadTest, ARefusedConnectionKeepsTheQueueForALaterFlush) {
  auto tracker = makeServedTracker();
  for (int i = 0; i < 120; ++i) tracker->track("e" + std::to_string(i));
  const std::string served = tracker->serverURL();
  // Every request now fails to connect, which takes the network-failure path of the flush.
  tracker->setServerURL(refusingURL());
  tracker->flush();
  drain(tracker);
  EXPECT_TRUE(log_.contains(tracker->description() + " network failure: "));
  EXPECT_EQ(tracker->eventsQueue().size(), 120u);

  tracker->setServerURL(served);
  tracker->flush();
  // The second flush is queued behind the first and finds the queue already empty.
  tracker->flush();  // finds nothing left
  drain(tracker);
  EXPECT_TRUE(tracker->eventsQueue().empty());
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_EQ(eventNames(track_->events()), numbered(0, 120));  // each exactly once
}

TEST_F(FDAnalyticsUploadTest, AFailedBatchStopsTheFlushAndStaysInFrontOfTheRest) {
  auto tracker = makeServedTracker();
  for (int i = 0; i < 120; ++i) tracker->track("e" + std::to_string(i));
  // The first batch is answered 200 by a script standing in front of the
  // service, the second 500: the flush stops there.
  service_.script("POST", "/track", {.status = 500, .times = 1});
  service_.script("POST", "/track", {.status = 200, .times = 1});  // the newest script answers first
  tracker->flush();
  drain(tracker);
  // The first batch is accepted and the second gets 500, so the third is never sent.
  EXPECT_EQ(service_.requestCount(), 2u);
  EXPECT_TRUE(log_.contains(tracker->description() + " batch not accepted: status 500"));
  const List left = tracker->eventsQueue();
  // Only the accepted first 50 records have left the queue.
  EXPECT_EQ(eventNames(left), numbered(50, 120));

  // A connection that closes before the answer's body takes nothing either.
  service_.clearScripts();
  // A closed connection comes back as an error and leaves the queue unchanged.
  service_.script("POST", "/track", {.fault = localsvc::Fault::CloseConnection, .times = 1});
  tracker->flush();
  drain(tracker);
  EXPECT_EQ(tracker->eventsQueue(), left);

  tracker->flush();
  drain(tracker);
  EXPECT_TRUE(tracker->eventsQueue().empty());
  // Earlier answers came from scripts, so only this final flush's batches reached track_.
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{50, 20}));
  EXPECT_EQ(eventNames(track_->events()), numbered(50, 120));
}

TEST_F(FDAnalyticsUploadTest, RecordsThatNeverLeaveStayWithinTheBound) {
  auto tracker = makeServedTracker();
  tracker->setServerURL(refusingURL());
  // These 40 records are queued before the failing flush.
  for (int i = 0; i < 40; ++i) tracker->track("e" + std::to_string(i));
  tracker->flush();
  // 40 + 480 = 520 records against a limit of 500, so the oldest 20 are dropped and e20 ends up
  // first.
  for (int i = 40; i < 520; ++i) tracker->track("e" + std::to_string(i));
  drain(tracker);
  const List queue = tracker->eventsQueue();
  ASSERT_EQ(queue.size(), kFDAnalyticsQueueLimit);
  EXPECT_EQ(queue.front()["event"], Value("e20"));
}

// Checks each value kind through encoding, upload and decoding by the service.
TEST_F(FDAnalyticsUploadTest, ValuesTakeTheirJsonForm) {
  auto tracker = makeServedTracker();
  platform::LogCapture log;
  tracker->track("typed", Dict{{"date", platform::Date{1'400'000'000.6}},
                               {"list", List{Value(1), Value(platform::Date{2.2})}},
                               {"bytes", Value(platform::Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0xFF})},
                               {"text", std::string("caf\xC3\xA9 +/=")},
                               {"broken", std::string("a\xFF")},
                               {"flag", true},
                               {"none", nullptr}});
  tracker->flush();
  drain(tracker);
  ASSERT_EQ(track_->events().size(), 1u);
  const Value p = track_->events()[0]["properties"];
  EXPECT_EQ(p["date"], Value("1400000001"));
  EXPECT_EQ(p["list"], Value(List{Value(1), Value("2")}));
  EXPECT_EQ(p["bytes"], Value("<0a0b0c0d ff>"));
  EXPECT_EQ(p["text"], Value("caf\xC3\xA9 +/="));
  // The invalid byte arrives as the UTF-8 replacement character.
  EXPECT_EQ(p["broken"], Value("a\xEF\xBF\xBD"));
  EXPECT_EQ(p["flag"], Value(true));
  EXPECT_TRUE(p["none"].isNull());
  EXPECT_TRUE(track_->events()[0]["time"].isInteger());
  // Bytes are coerced, and the warning names the kind and the text that was used.
  EXPECT_TRUE(
      log.contains("warning: property values should be valid json types. got: bytes. coercing to: <0a0b0c0d ff>"));
  EXPECT_TRUE(log.contains("got: text that is not UTF-8"));
}

TEST_F(FDAnalyticsUploadTest, ATrackerMadeFromKeyAndSecretSignsWithTheSecret) {
  const std::string key(32, 'k');
  const std::string secret(128, 's');
  track_->acceptSecret(key, secret);
  // Without a box, the tracker signs with MD5 over the secret, and refusedCount shows whether the
  // service accepted it.
  auto tracker = FDAnalytics::initWithAppKey(key, secret);
  tracker->setServerURL(service_.baseURL());
  tracker->track("e");
  tracker->flush();
  drain(tracker);
  EXPECT_EQ(track_->events().size(), 1u);
  EXPECT_EQ(track_->refusedCount(), 0);
}

TEST_F(FDAnalyticsUploadTest, TimerRunsWhileTheApplicationIsActive) {
  auto tracker = makeServedTracker();
  tracker->track("before");
  // Launching makes the application active, which records the session start and starts the timer.
  platform::Application::shared().finishLaunching();
  loop().runUntilIdle();
  EXPECT_EQ(tracker->sessionStartAt(), platform::Date{kStart});
  // At 59 seconds the 60-second timer has not fired yet; the next second makes it fire.
  loop().advanceTime(59);
  drain(tracker);
  EXPECT_EQ(service_.requestCount(), 0u);
  loop().advanceTime(1);
  drain(tracker);
  EXPECT_EQ(eventNames(track_->events()), (std::vector<std::string>{"before"}));

  // Resigning active stops the timer and records the session.
  loop().advanceTime(30);
  // Resigning 90 seconds after the start records a session of length "90" and stops the timer.
  setState(ApplicationState::Inactive);
  drain(tracker);
  const List queue = tracker->eventsQueue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0]["event"], Value("session"));
  EXPECT_EQ(queue[0]["properties"], Value(Dict{{"start", platform::Date{kStart}}, {"length", "90"}}));
  // With the timer stopped, ten minutes pass without a request.
  loop().advanceTime(600);
  drain(tracker);
  EXPECT_EQ(service_.requestCount(), 1u);

  // A new period restarts the timer at once; 0 stops it.
  tracker->setFlushInterval(10);
  loop().runUntilIdle();
  loop().advanceTime(10);
  drain(tracker);
  EXPECT_EQ(service_.requestCount(), 2u);
  // The start date was sent as a whole-second string.
  EXPECT_EQ(track_->events().back()["properties"]["start"], Value("1700000000"));
  // An interval of 0 stops the timer, so "after" is never sent.
  tracker->setFlushInterval(0);
  tracker->track("after");
  loop().advanceTime(600);
  drain(tracker);
  EXPECT_EQ(service_.requestCount(), 2u);
  EXPECT_EQ(tracker->flushInterval(), 0u);
}

TEST_F(FDAnalyticsUploadTest, EnteringTheBackgroundSendsTheSessionWithTheRecordsBeforeIt) {
  auto tracker = makeServedTracker();
  setState(ApplicationState::Active);
  tracker->track("one");
  tracker->track("two");
  loop().advanceTime(5);
  // Going to the background resigns first, which adds the session record, then flushes all three
  // records in one batch.
  setState(ApplicationState::Background);
  drain(tracker);
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{3}));
  EXPECT_EQ(eventNames(track_->events()), (std::vector<std::string>{"one", "two", "session"}));
  // The background task has been ended after the archive.
  EXPECT_EQ(platform::Application::shared().backgroundTaskCount(), 0u);
  // What is left (nothing) is archived behind the upload.
  EXPECT_EQ(platform::KeyedUnarchiver::unarchiveObjectWithFile(tracker->eventsFilePath()), Value(List{}));
}

TEST_F(FDAnalyticsUploadTest, ReturningToTheForegroundDoesNotCutTheBackgroundUpload) {
  auto tracker = enterTheBackgroundWithAStalledUpload();
  ASSERT_TRUE(service_.waitForRequests(1));
  // The foreground block runs on serialQueue_ behind the stalled upload and the archive, so the
  // task stays open.
  setState(ApplicationState::Active);  // queued behind the upload and the archive
  EXPECT_EQ(platform::Application::shared().backgroundTaskCount(), 1u);
  // The indicator stays on while the send is blocked.
  EXPECT_TRUE(platform::Application::shared().isNetworkActivityIndicatorVisible());
  ASSERT_TRUE(releaseStallsUntil([] { return platform::Application::shared().backgroundTaskCount() == 0; }));
  drain(tracker);
  EXPECT_FALSE(platform::Application::shared().isNetworkActivityIndicatorVisible());
  // The script answered 200 in the service's place, so the batch left the queue.
  EXPECT_TRUE(track_->events().empty());
  EXPECT_TRUE(tracker->eventsQueue().empty());
}

TEST_F(FDAnalyticsUploadTest, TheSystemEndsTheBackgroundTaskWhenItsTimeRunsOut) {
  auto tracker = enterTheBackgroundWithAStalledUpload();
  ASSERT_TRUE(service_.waitForRequests(1));
  EXPECT_EQ(platform::Application::shared().backgroundTaskCount(), 1u);
  // 180 seconds of virtual time pass, and the expiration handler ends the task.
  loop().advanceTime(180);  // the expiration handler ends the task while the upload still waits
  EXPECT_EQ(platform::Application::shared().backgroundTaskCount(), 0u);

  // The upload and the archive behind it still run; the task is not ended twice.
  ASSERT_TRUE(releaseStallsUntil([] { return !platform::Application::shared().isNetworkActivityIndicatorVisible(); }));
  drain(tracker);
  EXPECT_TRUE(tracker->eventsQueue().empty());
  EXPECT_EQ(platform::KeyedUnarchiver::unarchiveObjectWithFile(tracker->eventsFilePath()), Value(List{}));
  // The background block finds the task already ended, so the count stays at 0.
  EXPECT_EQ(platform::Application::shared().backgroundTaskCount(), 0u);
}

TEST_F(FDAnalyticsUploadTest, RecordsOfTheLastRunAreSentAfterTheNextStart) {
  auto tracker = makeServedTracker();
  tracker->setServerURL(refusingURL());
  setState(ApplicationState::Active);
  for (int i = 0; i < 60; ++i) tracker->track("e" + std::to_string(i));
  // The session record makes 61 records. The failed flush keeps all of them, and the archive
  // stores them.
  setState(ApplicationState::Background);  // the flush fails; the queue is archived
  drain(tracker);
  const std::string eventsFile = tracker->eventsFilePath();
  EXPECT_TRUE(exists(eventsFile));
  tracker.reset();

  // The next run: the records come back, the files go, and a flush sends them.
  setState(ApplicationState::Inactive);
  auto next = makeServedTracker();
  EXPECT_FALSE(exists(eventsFile));
  EXPECT_FALSE(exists(next->propertiesFilePath()));
  // The archive is loaded when the tracker is created and both files are removed, which the checks
  // above confirm.
  EXPECT_EQ(next->eventsQueue().size(), 61u);
  next->flush();
  drain(next);
  std::vector<std::string> expected = numbered(0, 60);
  expected.push_back("session");
  EXPECT_EQ(eventNames(track_->events()), expected);
  // 61 records go out as 50 and 11, with the session last.
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{50, 11}));
}

}  // namespace
