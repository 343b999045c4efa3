// The connection against the local service, over real HTTP on loopback.
#include "platform/http/url_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "testing/local_service.h"

namespace platform {
namespace {

// Writes down what the connection tells it, and on which queue.
class Recorder : public URLConnectionDelegate {
 public:
  explicit Recorder(DispatchQueuePtr expectedQueue = DispatchQueue::mainQueue()) : queue_(std::move(expectedQueue)) {}

  void didReceiveResponse(URLConnection&, const HTTPURLResponse& response) override {
    note("response " + std::to_string(response.statusCode));
  }
  void didReceiveData(URLConnection&, const Bytes& data) override {
    note("data " + std::string(data.begin(), data.end()));
    pieces.signal();
  }
  void didFailWithError(URLConnection&, const Error& error) override { note("fail " + std::to_string(error.code)); }
  void didFinishLoading(URLConnection&) override { note("finish"); }

  std::vector<std::string> events() const { return events_.get(); }
  bool ended() const {
    auto e = events_.lock();
    return !e->empty() && (e->back() == "finish" || e->back().starts_with("fail"));
  }
  bool waitForEnd() const { return MainLoop::shared().runUntil([this] { return ended(); }, 10); }

  Semaphore pieces;

 private:
  void note(std::string event) {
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
    MainLoop::shared().runUntilIdle();
  }

  localsvc::LocalService service;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(URLConnectionTest, ABodyInTwoPiecesGivesTwoDataCallsAndOneFinish) {
  // Nobody keeps the connection: it lives until it has finished.
  ASSERT_TRUE(URLConnection::connectionWithRequest(URLRequest(service.baseURL() + "/two"), recorder));
  ASSERT_TRUE(recorder->waitForEnd());
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 200", "data first", "data second", "finish"}));
  EXPECT_EQ(recorder.use_count(), 1) << "the delegate is let go after the finish";
}

TEST_F(URLConnectionTest, EveryStatusIsAnAnswer) {
  service.script("POST", "/missing", {404, "gone", "text/plain"});
  URLRequest request(service.baseURL() + "/missing", "POST");
  request.body = Bytes{'x'};
  ASSERT_TRUE(URLConnection::connectionWithRequest(request, recorder));
  ASSERT_TRUE(recorder->waitForEnd());
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response 404", "data gone", "finish"}));
  EXPECT_EQ(service.lastRequest()->body, "x");
}

TEST_F(URLConnectionTest, ARefusedPortGivesOneFailureOnTheStartingQueue) {
  const std::string url = service.baseURL() + "/x";
  service.stop();
  auto queue = DispatchQueue::serial("requester");
  recorder = std::make_shared<Recorder>(queue);
  queue->async([&] { EXPECT_TRUE(URLConnection::connectionWithRequest(URLRequest(url), recorder)); });
  ASSERT_TRUE(recorder->waitForEnd());
  EXPECT_EQ(recorder->events(), std::vector<std::string>{"fail " + std::to_string(kURLErrorCannotConnectToHost)});
}

TEST_F(URLConnectionTest, ARequestThatCannotBeMadeDoesNotStart) {
  for (const char* url : {"", "not a url", "/relative/path", "ftp://127.0.0.1/file", "http://"}) {
    EXPECT_FALSE(URLConnection::connectionWithRequest(URLRequest(url), recorder)) << url;
  }
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_EQ(recorder.use_count(), 1);
}

TEST_F(URLConnectionTest, ACancelledConnectionTellsNothingMore) {
  service.script("GET", "/stalled", {200, "late", "text/plain", {}, 0, localsvc::Fault::Stall});
  auto stalled = URLConnection::connectionWithRequest(URLRequest(service.baseURL() + "/stalled"), recorder);
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(service.waitForRequests(1));
  stalled->cancel();
  EXPECT_EQ(recorder.use_count(), 1) << "cancelling lets the delegate go";
  service.releaseStalls();

  // A later connection's finish comes after anything the first could still send.
  auto later = std::make_shared<Recorder>();
  ASSERT_TRUE(URLConnection::connectionWithRequest(URLRequest(service.baseURL() + "/two"), later));
  recorder->pieces.signal();  // the route sends its second piece at once
  ASSERT_TRUE(later->waitForEnd());
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(recorder->events().empty());
}

}  // namespace
}  // namespace platform
