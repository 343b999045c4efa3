// The connection against the local service, over real HTTP on loopback.
#include "platform/http/url_connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "testing/local_service.h"

namespace platform {
namespace {

// Writes down what the connection tells it, and on which queue.
class ConnectionRecorder : public URLConnectionDelegate {
 public:
  // By default the recorder expects every call on the main queue, because most tests start their
  // connection on the main thread.
  explicit ConnectionRecorder(DispatchQueuePtr expectedQueue = DispatchQueue::mainQueue()) : queue_(std::move(expectedQueue)) {}

  void didReceiveResponse(URLConnection&, const HTTPURLResponse& response) override {
    note("response " + std::to_string(response.statusCode));
  }
  void didReceiveData(URLConnection&, const Bytes& data) override {
    note("data " + std::string(data.begin(), data.end()));
    // Each piece signals the semaphore that the "/two" route waits on before it sends its second
    // piece.
    pieces.signal();
  }
  void didFailWithError(URLConnection&, const Error& error) override { note("fail " + std::to_string(error.code)); }
  void didFinishLoading(URLConnection&) override { note("finish"); }

  std::vector<std::string> events() const { return events_.get(); }
  bool ended() const {
    auto e = events_.lock();
    // The connection has ended once the last event is a finish or a failure. Anything that arrives
    // after that would still show up in `events()`.
    return !e->empty() && (e->back() == "finish" || e->back().starts_with("fail"));
  }
  bool waitForEnd() const { return MainLoop::shared().runUntil([this] { return ended(); }, 10); }

  Semaphore pieces;

 private:
  void note(std::string event) {
    // Checks that each call arrives on the queue chosen when the connection started.
    EXPECT_TRUE(queue_->isCurrent()) << event;
    events_.lock()->push_back(std::move(event));
  }
  DispatchQueuePtr queue_;
  Guarded<std::vector<std::string>> events_;
};

class URLConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::shared().bindToCurrentThread();
    // The body in two pieces: the second is sent once the client has
    // delivered the first to its delegate.
    service.route("GET", "/two", [this](const httplib::Request&, httplib::Response& res) {
      // `sent` counts the provider's calls. The first call writes "first". The second waits until
      // the fixture's `recorder` has taken a piece, then writes "second" and ends the body.
      // Returning false when the wait runs out ends the response.
      res.set_chunked_content_provider("text/plain", [this, sent = 0](size_t, httplib::DataSink& sink) mutable {
        if (sent++ == 0) return sink.write("first", 5);
        if (!recorder->pieces.wait(10)) return false;
        sink.write("second", 6);
        sink.done();
        return true;
      });
    });
    ASSERT_TRUE(service.start());
  }
  void TearDown() override {
    service.stop();
    // Drains the tasks still queued on the main loop, so none of them runs after the fixture is
    // gone.
    MainLoop::shared().runUntilIdle();
  }

  localsvc::LocalService service;
  std::shared_ptr<ConnectionRecorder> recorder = std::make_shared<ConnectionRecorder>();
};

TEST_F(URLConnectionTest, ABodyInTwoPiecesGivesTwoDataCallsAndOneFinish) {
  // Nobody keeps the connection: it lives until it has finished.
  ASSERT_TRUE(URLConnection::connectionWithRequest(URLRequest(service.baseURL() + "/two"), recorder));
  ASSERT_TRUE(recorder->waitForEnd());
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "data first", "data second", "finish"}));
  // A use count of 1 means the connection released its hold on the delegate when it finished.
  EXPECT_EQ(recorder.use_count(), 1) << "the delegate is let go after the finish";
}

TEST_F(URLConnectionTest, EveryStatusIsAnAnswer) {
  service.script("POST", "/missing", {404, "gone", "text/plain"});
  URLRequest request(service.baseURL() + "/missing", "POST");
  // A one-byte body checks that the POST body reaches the server even though the status is an
  // error.
  request.body = Bytes{'x'};
  ASSERT_TRUE(URLConnection::connectionWithRequest(request, recorder));
  ASSERT_TRUE(recorder->waitForEnd());
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 404", "data gone", "finish"}));
  EXPECT_EQ(service.lastRequest()->body, "x");
}

TEST_F(URLConnectionTest, ARefusedPortGivesOneFailureOnTheStartingQueue) {
  const std::string url = service.baseURL() + "/x";
  // Stopping the service before the request leaves nothing listening on its port, so connecting is
  // refused.
  service.stop();
  auto queue = DispatchQueue::serial("requester");
  recorder = std::make_shared<ConnectionRecorder>(queue);
  // Started inside a block on a serial queue, so `startingQueue` picks that queue and the recorder
  // built with it checks every call lands there.
  queue->async([&] { EXPECT_TRUE(URLConnection::connectionWithRequest(URLRequest(url), recorder)); });
  ASSERT_TRUE(recorder->waitForEnd());
  EXPECT_EQ(recorder->events(), std::vector<std::string>{"fail " + std::to_string(kURLErrorCannotConnectToHost)});
}

TEST_F(URLConnectionTest, ARequestThatCannotBeMadeDoesNotStart) {
  // None of these URLs is an absolute http or https URL with a host. Each is rejected before an
  // operation exists, so no delegate call follows and the recorder is not retained.
  for (const char* url : {"", "not a url", "/relative/path", "ftp://127.0.0.1/file", "http://"}) {
    EXPECT_FALSE(URLConnection::connectionWithRequest(URLRequest(url), recorder)) << url;
  }
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_EQ(recorder.use_count(), 1);
}

TEST_F(URLConnectionTest, ACancelledConnectionTellsNothingMore) {
  // The Stall fault holds the answer back, so the transfer is still open when it is cancelled.
  service.script("GET", "/stalled", {200, "late", "text/plain", {}, 0, localsvc::Fault::Stall});
  auto stalled = URLConnection::connectionWithRequest(URLRequest(service.baseURL() + "/stalled"), recorder);
  ASSERT_TRUE(stalled);
  // Waiting for the request to reach the server makes the cancel hit a running transfer.
  ASSERT_TRUE(service.waitForRequests(1));
  stalled->cancel();
  // `cancel` drops the delegate synchronously, before the transfer has stopped.
  EXPECT_EQ(recorder.use_count(), 1) << "cancelling lets the delegate go";
  service.releaseStalls();

  // A later connection's finish comes after anything the first could still send.
  auto later = std::make_shared<ConnectionRecorder>();
  ASSERT_TRUE(URLConnection::connectionWithRequest(URLRequest(service.baseURL() + "/two"), later));
  // The "/two" route waits on the fixture's `recorder`, not on `later`, so its semaphore is the
  // one signalled.
  recorder->pieces.signal();  // the route sends its second piece at once
  ASSERT_TRUE(later->waitForEnd());
  // Both connections deliver on the main queue in order. Once `later` has finished and the queue
  // is drained, any task left by the first connection has run and found no delegate.
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(recorder->events().empty());
}

// Offers each redirect hop to `answer`, writing the offers down.
class ConnectionRedirectRecorder : public ConnectionRecorder {
 public:
  // By default every offered hop is followed unchanged.
  std::function<std::optional<URLRequest>(const URLRequest&)> answer = [](const URLRequest& r) { return r; };
  std::vector<std::string> offers;

  std::optional<URLRequest> willSendRequest(URLConnection&, const URLRequest& request,
                                            const HTTPURLResponse& redirectResponse) override {
    EXPECT_TRUE(DispatchQueue::main().isCurrent());
    // Each offer reads "status, redirect URL -> next URL", for example "302 <base>/a -> <base>/b".
    offers.push_back(std::to_string(redirectResponse.statusCode) + " " + redirectResponse.url + " -> " + request.url);
    return answer(request);
  }
};

TEST_F(URLConnectionTest, EachRedirectHopIsOfferedAndItsAnswerDecides) {
  const std::string base = service.baseURL();
  service.script("GET", "/a", {302, "to b", "text/plain", {{"Location", "/b"}}});
  service.script("GET", "/b", {301, "to c", "text/plain", {{"Location", base + "/c"}}});
  service.script("GET", "/c", {200, "page c", "text/plain"});
  service.script("GET", "/d", {200, "page d", "text/plain"});

  struct Case {
    const char* name;
    std::function<std::optional<URLRequest>(const URLRequest&)> answer;
    std::vector<std::string> paths;   // requested, in order
    std::vector<std::string> events;  // the delegate's
  };
  // The offers are the same in all three cases, because both hops are offered before each
  // decision. Only the requested paths and the delegate's events differ.
  const std::vector<Case> cases = {
      {"followed", [](const URLRequest& r) { return r; }, {"/a", "/b", "/c"},
       {"response 200", "data page c", "finish"}},
      {"the second hop stopped: its redirect is the answer",
       [](const URLRequest& r) { return r.url.ends_with("/c") ? std::nullopt : std::optional<URLRequest>(r); },
       {"/a", "/b"}, {"response 301", "data to c", "finish"}},
      {"the second hop sent elsewhere",
       [base](const URLRequest& r) {
         URLRequest other = r;
         // Rewriting the second hop to "/d" sends "/d" instead of "/c".
         if (r.url.ends_with("/c")) other.url = base + "/d";
         return std::optional<URLRequest>(other);
       },
       {"/a", "/b", "/d"}, {"response 200", "data page d", "finish"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the service's log so `paths` holds only this case's requests.
    service.clearRequests();
    auto redirects = std::make_shared<ConnectionRedirectRecorder>();
    redirects->answer = c.answer;
    ASSERT_TRUE(URLConnection::connectionWithRequest(URLRequest(base + "/a"), redirects));
    ASSERT_TRUE(redirects->waitForEnd());
    EXPECT_EQ(redirects->offers,
              (std::vector<std::string>{"302 " + base + "/a -> " + base + "/b", "301 " + base + "/b -> " + base + "/c"}));
    EXPECT_EQ(redirects->events(), c.events);
    std::vector<std::string> paths;
    for (const auto& r : service.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, c.paths);
  }
}

TEST_F(URLConnectionTest, AHopTheRulesRefuseIsNeverOffered) {
  service.script("GET", "/loop", {302, "", "text/plain", {{"Location", "/loop"}}});
  service.script("GET", "/away", {302, "", "text/plain", {{"Location", "ftp://127.0.0.1/file"}}});
  // "/loop" offers 16 hops and then fails with too many redirects; the next hop is refused without
  // an offer. "/away" points to an ftp URL, which is refused without any offer.
  for (const auto& [path, code, offers] : std::vector<std::tuple<std::string, std::int64_t, std::size_t>>{
           {"/loop", kURLErrorHTTPTooManyRedirects, 16}, {"/away", kURLErrorUnsupportedURL, 0}}) {
    SCOPED_TRACE(path);
    auto redirects = std::make_shared<ConnectionRedirectRecorder>();
    ASSERT_TRUE(URLConnection::connectionWithRequest(URLRequest(service.baseURL() + path), redirects));
    ASSERT_TRUE(redirects->waitForEnd());
    EXPECT_EQ(redirects->events(), std::vector<std::string>{"fail " + std::to_string(code)});
    EXPECT_EQ(redirects->offers.size(), offers);
  }
}

}  // namespace
}  // namespace platform
