// The fetcher and the main loop's nested wait against the local service,
// over real HTTP on loopback.
#include "platform/http/http_fetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/core/pending_answer.h"
#include "platform/core/url_error.h"
#include "testing/local_service.h"

namespace platform {
namespace {

// Exercises HTTPFetcher over real loopback HTTP against a local service whose routes and scripted
// stalls the fixture sets up, turning the shared main loop until delegates record their finish.
// Recorder and ProgressRecorder capture what each delegate callback receives and check that it
// arrives on the main thread. The fixture binds the main loop to the test thread. TearDown
// releases stalled answers and waits until no answer is owed before stopping the service, so no
// fetch leaks into the next test. Later tests switch the clock to virtual time to check nested
// waits, timers and waits from worker threads, and TearDown restores real time.
class Recorder : public HTTPFetcherDelegate {
 public:
  void fetcherFinished(HTTPFetcher&, const Bytes& d, const OptionalError& e) override {
    EXPECT_TRUE(isMainThread());
    data = d;
    error = e;
    ++finishes;
  }
  // True once at least one finish has arrived; waitFor polls this.
  bool done() const { return finishes > 0; }

  Bytes data;
  OptionalError error;
  int finishes = 0;
};

// Answers both progress questions with the one flag given at construction, so an instance receives
// either all progress or none.
class ProgressRecorder : public Recorder {
 public:
  explicit ProgressRecorder(bool wants) : wants_(wants) {}
  bool wantsUploadProgress() const override { return wants_; }
  bool wantsReceivedData() const override { return wants_; }
  void fetcherDidSendBytes(HTTPFetcher&, std::int64_t step, std::int64_t sent, std::int64_t expected) override {
    EXPECT_TRUE(isMainThread());
    // Summing the steps lets the upload test check that they add up to the whole body.
    sentSteps += step;
    lastSent = sent;
    lastExpected = expected;
    ++uploadCalls;
  }
  void fetcherReceivedData(HTTPFetcher&, const Bytes& sofar) override {
    EXPECT_TRUE(isMainThread());
    // Only the latest size is kept; the body received so far grows between calls.
    lastReceived = sofar.size();
    ++receivedCalls;
  }

  std::int64_t sentSteps = 0, lastSent = 0, lastExpected = 0;
  std::size_t lastReceived = 0;
  int uploadCalls = 0, receivedCalls = 0;

 private:
  bool wants_;
};

// Copies the bytes into a string for comparisons.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class HTTPFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bound first, so callbacks posted by fetches run on this thread and the recorders'
    // isMainThread checks hold.
    MainLoop::shared().bindToCurrentThread();
    service.route("GET", "/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    service.route("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
      // Joins the X-Tag header and the body with ':', so an X-Tag of "seven" and a body of "body"
      // give "seven:body", proving both reached the service.
      res.set_content(req.get_header_value("X-Tag") + ":" + req.body, "text/plain");
    });
    service.route("POST", "/token", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"access_token":"T1"})", "application/json");
    });
    ASSERT_TRUE(service.start());
  }
  void TearDown() override {
    // Every fetch of the test has ended before the next test.
    service.releaseStalls();
    // Releasing stalls first lets stalled fetches end, so the owed count can reach 0 within 10 s.
    EXPECT_TRUE(MainLoop::shared().runUntil([] { return AwaitedAnswers::owed() == 0; }, 10));
    service.stop();
    // Runs whatever stopping left queued, then restores real time for tests that switched to
    // virtual time.
    MainLoop::shared().runUntilIdle();
    Clock::useRealTime();
  }

  std::shared_ptr<HTTPFetcher> fetcher(const std::string& path, const std::string& method = "GET") {
    return HTTPFetcher::fetcherWithRequest(URLRequest(service.baseURL() + path, method));
  }
  // Turns the main loop for up to 10 s until the recorder has its finish; false on timeout.
  bool waitFor(const Recorder& r) { return MainLoop::shared().runUntil([&] { return r.done(); }, 10); }

  localsvc::LocalService service;
};

TEST_F(HTTPFetcherTest, AFetchAnswersOnMainWithTheBody) {
  auto r = std::make_shared<Recorder>();
  auto f = fetcher("/echo", "POST");
  f->mutableRequest().setValue("seven", "X-Tag");
  f->mutableRequest().body = Bytes{'b', 'o', 'd', 'y'};
  // Setting this changes nothing, and the fetch answers as usual.
  f->setShouldFetchInBackground(true);
  ASSERT_TRUE(f->beginFetchWithDelegate(r));
  EXPECT_TRUE(f->isFetching());
  ASSERT_TRUE(waitFor(*r));
  EXPECT_EQ(text(r->data), "seven:body");
  EXPECT_FALSE(r->error);
  EXPECT_EQ(f->statusCode(), 200);
  EXPECT_FALSE(f->isFetching());
  // A use count of 1 means only the test still holds the recorder, so finished has released the
  // delegate.
  EXPECT_EQ(r.use_count(), 1) << "the delegate is let go after the finish";
  EXPECT_EQ(service.lastRequest()->method, "POST");
}

TEST_F(HTTPFetcherTest, AStatusOf300OrMoreIsAnErrorCarryingTheBody) {
  service.script("GET", "/missing", {404, R"({"error":"NOT_FOUND"})"});
  // 304 is also 300 or more, so even a bodyless answer ends as an error.
  service.script("GET", "/moved", {304, ""});
  auto r = std::make_shared<Recorder>();
  fetcher("/missing")->beginFetchWithDelegate(r);
  ASSERT_TRUE(waitFor(*r));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain, kHTTPFetcherStatusDomain);
  EXPECT_EQ(r->error->code, 404);
  EXPECT_EQ(text(r->error->userInfo.find(kHTTPFetcherStatusDataKey)->bytes()), R"({"error":"NOT_FOUND"})");
  EXPECT_EQ(text(r->data), R"({"error":"NOT_FOUND"})");

  auto moved = std::make_shared<Recorder>();
  fetcher("/moved")->beginFetchWithDelegate(moved);
  ASSERT_TRUE(waitFor(*moved));
  ASSERT_TRUE(moved->error);
  EXPECT_EQ(moved->error->code, 304);
}

TEST_F(HTTPFetcherTest, TransportFailuresAndOtherSchemesAreURLErrors) {
  // Captured before the service stops, so this URL names a port with no listener and the
  // connection fails.
  const std::string closed = service.baseURL() + "/hello";
  service.stop();
  struct Case {
    std::string url;
    std::int64_t code;
  };
  for (const Case& c : {Case{closed, kURLErrorCannotConnectToHost}, Case{"file:///etc/hostname", kURLErrorUnsupportedURL},
                        Case{"ftp://127.0.0.1/x", kURLErrorUnsupportedURL}}) {
    SCOPED_TRACE(c.url);
    auto r = std::make_shared<Recorder>();
    HTTPFetcher::fetcherWithRequest(URLRequest(c.url))->beginFetchWithDelegate(r);
    ASSERT_TRUE(waitFor(*r));
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->domain, kURLErrorDomain);
    EXPECT_EQ(r->error->code, c.code);
    // No body in any case: nothing came from the closed port, and unsupported URLs are never sent.
    EXPECT_TRUE(r->data.empty());
  }
}

TEST_F(HTTPFetcherTest, ARedirectToAnotherApplicationsSchemeNamesThatAddress) {
  // The redirect target has a scheme the transport cannot fetch, and the error names that target
  // under kErrorFailingURLKey.
  service.script("GET", "/away", {302, "", "text/plain", {{"Location", "pxprintoapp://safepay/?resultStatus=9000"}}});
  auto r = std::make_shared<Recorder>();
  fetcher("/away")->beginFetchWithDelegate(r);
  ASSERT_TRUE(waitFor(*r));
  ASSERT_TRUE(r->error);
  EXPECT_TRUE(r->error->is(kURLErrorDomain, kURLErrorUnsupportedURL));
  EXPECT_EQ(r->error->userInfo[kErrorFailingURLKey].text(), "pxprintoapp://safepay/?resultStatus=9000");
}

TEST_F(HTTPFetcherTest, StoppingOneOfTwoNotifiesOnceWithItAsSender) {
  service.script("GET", "/stalled", {200, "late", "text/plain", {}, 0, localsvc::Fault::Stall});
  std::vector<const void*> senders;
  Observation observation = NotificationCenter::defaultCenter().addObserver(
      kHTTPFetcherStoppedNotification, nullptr, nullptr, [&](const Notification& n) { senders.push_back(n.object); });

  auto stoppedDelegate = std::make_shared<Recorder>();
  auto otherDelegate = std::make_shared<Recorder>();
  auto stopped = fetcher("/stalled");
  auto other = fetcher("/hello");
  stopped->beginFetchWithDelegate(stoppedDelegate);
  // Waiting until the stalled request reaches the service means the stop cancels a request already
  // in flight.
  ASSERT_TRUE(service.waitForRequests(1));
  other->beginFetchWithDelegate(otherDelegate);
  stopped->stopFetching();
  stopped->stopFetching();  // a second stop posts nothing
  EXPECT_EQ(senders, std::vector<const void*>{stopped.get()});
  // Only the test still holds the stopped fetch's delegate.
  EXPECT_EQ(stoppedDelegate.use_count(), 1) << "stopping lets the delegate go";

  service.releaseStalls();
  ASSERT_TRUE(waitFor(*otherDelegate));
  // A later fetch's finish comes after anything the stopped one could still bring.
  auto later = std::make_shared<Recorder>();
  // Waiting for a later fetch and then draining the loop gives any stray completion of the
  // cancelled exchange time to show up as a finish.
  fetcher("/hello")->beginFetchWithDelegate(later);
  ASSERT_TRUE(waitFor(*later));
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(stoppedDelegate->finishes, 0);
  EXPECT_EQ(otherDelegate->finishes, 1);
  EXPECT_EQ(senders.size(), 1u) << "the other fetch's end is no stop";
}

TEST_F(HTTPFetcherTest, ProgressReachesOnlyADelegateThatWantsIt) {
  // A 300 * 1024 = 307200-byte reply and a 204800-byte upload, large enough to report progress
  // while moving.
  const std::string big(300 * 1024, 'p');
  service.route("POST", "/big", [big](const httplib::Request& req, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  for (bool wants : {true, false}) {
    SCOPED_TRACE(wants);
    auto r = std::make_shared<ProgressRecorder>(wants);
    auto f = fetcher("/big", "POST");
    f->mutableRequest().body = Bytes(200 * 1024, 'u');
    f->beginFetchWithDelegate(r);
    ASSERT_TRUE(waitFor(*r));
    EXPECT_EQ(r->data.size(), big.size());
    if (wants) {
      EXPECT_GE(r->uploadCalls, 1);
      // The steps sum to the whole 200 * 1024 = 204800-byte body, and the last total sent and the
      // total expected both equal it.
      EXPECT_EQ(r->sentSteps, 200 * 1024);
      EXPECT_EQ(r->lastSent, 200 * 1024);
      EXPECT_EQ(r->lastExpected, 200 * 1024);
      EXPECT_GE(r->receivedCalls, 1);
      // The last size received so far is at most the full 307200 bytes, and it must not be zero.
      EXPECT_LE(r->lastReceived, big.size());
      EXPECT_GT(r->lastReceived, 0u);
    } else {
      EXPECT_EQ(r->uploadCalls, 0);
      EXPECT_EQ(r->receivedCalls, 0);
    }
  }
}

TEST_F(HTTPFetcherTest, AWholeURLIsReadSynchronouslyWithinItsLimit) {
  auto ok = HTTPFetcher::readWholeURL(service.baseURL() + "/hello", 10);
  EXPECT_EQ(text(ok.data), "hello");
  EXPECT_FALSE(ok.error);
  EXPECT_EQ(ok.statusCode, 200);

  auto missing = HTTPFetcher::readWholeURL(service.baseURL() + "/nothing-here", 10);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->domain, kHTTPFetcherStatusDomain);
  EXPECT_EQ(missing.error->code, 404);

  // Counted before the file URL, so the final check of exactly one more request covers only the
  // stalled read.
  const auto before = service.requestCount();
  auto file = HTTPFetcher::readWholeURL("file:///etc/hostname", 10);
  EXPECT_TRUE(file.data.empty());
  ASSERT_TRUE(file.error);
  EXPECT_EQ(file.error->code, kURLErrorUnsupportedURL);

  // The limit is the transport's, in real time: a short one.
  service.script("GET", "/stalled", {200, "late", "text/plain", {}, 0, localsvc::Fault::Stall});
  // 0.3 s of real time: the stalled answer never comes, so the read cancels and reports
  // kURLErrorTimedOut.
  auto stalled = HTTPFetcher::readWholeURL(service.baseURL() + "/stalled", 0.3);
  ASSERT_TRUE(stalled.error);
  EXPECT_EQ(stalled.error->domain, kURLErrorDomain);
  EXPECT_EQ(stalled.error->code, kURLErrorTimedOut);
  EXPECT_EQ(service.requestCount(), before + 1) << "the file URL sent nothing";
  service.releaseStalls();
}

// The nested wait of the main loop, for an answer fetched over loopback.
TEST_F(HTTPFetcherTest, ANestedWaitEndsAsSoonAsTheAnswerIsIn) {
  Clock::useVirtualTime();
  // Under virtual time the nested wait returns true as soon as the predicate holds, with the clock
  // where it started rather than at its 60 s limit.
  const double start = Clock::monotonic();
  auto r = std::make_shared<Recorder>();
  fetcher("/token", "POST")->beginFetchWithDelegate(r);
  EXPECT_TRUE(MainLoop::shared().runNestedUntil([&] { return r->done(); }, 60));
  EXPECT_EQ(text(r->data), R"({"access_token":"T1"})");
  EXPECT_EQ(Clock::monotonic(), start) << "virtual time stood still while the answer travelled";
}

TEST_F(HTTPFetcherTest, ANestedWaitForAStalledAnswerEndsAt60VirtualSeconds) {
  Clock::useVirtualTime();
  service.script("POST", "/token", {200, "{}", "application/json", {}, 0, localsvc::Fault::Stall});
  const double start = Clock::monotonic();
  // A timer due before the deadline fires on its way there.
  bool timerFired = false;
  // Due at 20 virtual seconds, inside the 60 s deadline, so it must fire during the nested wait.
  MainLoop::shared().postAfter(20, [&] { timerFired = true; });
  auto r = std::make_shared<Recorder>();
  auto f = fetcher("/token", "POST");
  f->beginFetchWithDelegate(r);
  EXPECT_FALSE(MainLoop::shared().runNestedUntil([&] { return r->done(); }, 60));
  // The failed wait advances virtual time by exactly its 60 s limit.
  EXPECT_EQ(Clock::monotonic() - start, 60);
  EXPECT_TRUE(timerFired);
  EXPECT_FALSE(r->done());
  // The stop comes before the stall is released, so the late answer never reaches the recorder.
  f->stopFetching();
  service.releaseStalls();
}

TEST_F(HTTPFetcherTest, AWaitFromAWorkerParksAndEndsTheSameWay) {
  Clock::useVirtualTime();
  service.script("POST", "/stalled", {200, "{}", "application/json", {}, 0, localsvc::Fault::Stall});
  struct Outcome {
    std::optional<std::string> answer;
    std::atomic<bool> ended{false};
  };
  // A worker asks for the path on the main thread and waits 60 s of the clock.
  auto ask = [this](const std::string& path, Outcome& outcome) {
    std::thread([this, path, &outcome] {
      // Expires 60 clock seconds after it starts; wait yields the answer, or nothing once the
      // deadline passes.
      auto pending = PendingAnswer<std::string>::start(60);
      // The fetch begins on the main thread, as beginFetchWithDelegate requires, while the worker
      // blocks in wait.
      MainLoop::shared().post([this, path, pending] {
        struct Answerer : HTTPFetcherDelegate {
          std::shared_ptr<PendingAnswer<std::string>> pending;
          void fetcherFinished(HTTPFetcher&, const Bytes& d, const OptionalError&) override {
            pending->answer(std::string(d.begin(), d.end()));
          }
        };
        auto answerer = std::make_shared<Answerer>();
        answerer->pending = pending;
        fetcher(path, "POST")->beginFetchWithDelegate(answerer);
      });
      outcome.answer = pending->wait();
      outcome.ended = true;
    }).detach();
  };

  Outcome answered;
  ask("/token", answered);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return answered.ended.load(); }, 10));
  EXPECT_EQ(answered.answer, R"({"access_token":"T1"})");

  Outcome stalled;
  const auto before = service.requestCount();
  ask("/stalled", stalled);
  // The loop turns first so the posted fetch begins, then the test waits until the service has
  // seen it.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return service.requestCount() > before; }, 10));
  ASSERT_TRUE(service.waitForRequests(before + 1));
  // At 59.9 virtual seconds the worker still waits; the further 0.1 s reaches 60 and ends the wait
  // with no answer.
  MainLoop::shared().advanceTime(59.9);
  EXPECT_FALSE(stalled.ended.load());
  MainLoop::shared().advanceTime(0.1);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return stalled.ended.load(); }, 10));
  // An empty optional: the deadline, not the fetch, ended the wait.
  EXPECT_FALSE(stalled.answer);
  // The fetch behind the expired wait is still running, and TearDown waits for it to end once the
  // stall is released.
  service.releaseStalls();
}

}  // namespace
}  // namespace platform
