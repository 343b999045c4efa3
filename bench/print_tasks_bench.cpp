// The print kit's task layer against plain baselines in the same run.
//
// - BM_LoginTask: a GLWLoginTask round trip against the local print service
//   over loopback, its token already valid (no grant in the timed part).
//   BM_LoginByHand: the same PUT with the same header and a hand-built body
//   sent with platform::HTTPFetcher, no task layer.
// - BM_ErrorParsing: GLWProtocolBodyHelper::errorFromErrorResponse of 10,000
//   error bodies of the service's forms; BM_PlainJSONParsing: the platform's
//   JSON reading of the same bodies.
//
//   cmake --preset release && cmake --build --preset release --target print_tasks_bench
//   build/release/bench/print_tasks_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/json.h"
#include "platform/http/http_fetcher.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWProtocolBodyHelper.h"
#include "testing/local_service.h"
#include "testing/print_service.h"

namespace {

// One delegate serves both the login task and the raw fetcher, so both login benchmarks wait on
// the same done flag.
class Done : public GLWTaskDelegate, public platform::HTTPFetcherDelegate {
 public:
  bool respondsTo(std::string_view) const override { return true; }
  void performWithObject(std::string_view, const platform::Value&) override { done = true; }
  void performWithError(std::string_view, const platform::Error&) override {
    // Done is set on failure as well, so the wait loop ends on an error instead of running until
    // its time limit.
    done = true;
    failed = true;
  }
  void fetcherFinished(platform::HTTPFetcher&, const platform::Bytes&, const platform::OptionalError& e) override {
    done = true;
    // The result is ORed in, so a failure that was already recorded is never cleared.
    failed = failed || e.has_value();
  }
  bool done = false;
  bool failed = false;
};

struct Stand {
  Stand() {
    platform::MainLoop::shared().bindToCurrentThread();
    print->addClient("bench-key", "bench-secret");
    print->addAccount("bench@example.com", "bench-pass");
    service.addService(print);
    // The service has to be running before its base URL is used for the authentication endpoint.
    service.start();
    auth = std::make_shared<GLWAuthentication>(platform::URL::parse(service.baseURL() + "/"), "bench-key",
                                               "bench-secret");
    auth->setCobrand("plimbo");
    platform::URLRequest warm(service.baseURL() + "/x");
    // Authorizing a throwaway request makes the OAuth2 layer get a token up front; the access
    // token is kept for freshToken and for the hand-built Authorization header.
    auth->oAuth2()->authorizeRequest(warm);
    token = auth->oAuth2()->heldLoginSettings()->at("access_token").text();
  }
  // The static stand is destroyed at exit, and at that point the local service is stopped.
  ~Stand() { service.stop(); }
  // A valid token again (a login leaves one due for renewal).
  void freshToken() {
    // The expiration is set 3000 past Clock::now(), so the next login finds its token unexpired
    // and asks for no grant while timing is on.
    auth->setLoginSettings(platform::Dict{
        {"access_token", platform::Value(token)},
        {"expiration_time", platform::Value(platform::Date{platform::Clock::now() + 3000})}});
  }
  localsvc::LocalService service;
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::shared_ptr<GLWAuthentication> auth;
  std::string token;
};

Stand& stand() {
  static Stand s;
  return s;
}

void BM_LoginTask(benchmark::State& state) {
  auto& s = stand();
  for (auto _ : state) {
    // The token reset and the new delegate fall outside the timing; only the task's start and its
    // round trip are measured.
    state.PauseTiming();
    s.freshToken();
    auto done = std::make_shared<Done>();
    state.ResumeTiming();
    std::make_shared<GLWLoginTask>(s.auth, "bench@example.com", "bench-pass", done)->start();
    platform::MainLoop::shared().runUntil([&] { return done->done; }, 10);
    // A failure marks the benchmark skipped with an error instead of reporting a time.
    if (done->failed) state.SkipWithError("login failed");
  }
}
BENCHMARK(BM_LoginTask)->Unit(benchmark::kMicrosecond);

void BM_LoginByHand(benchmark::State& state) {
  auto& s = stand();
  const std::string body =
      R"({"email":"bench@example.com","password":"bench-pass","typeName":"loginRestrictedRequest"})";
  for (auto _ : state) {
    // The route, method, cobrand parameter and body are written out by hand to match the task's
    // PUT, so this side measures the fetch without the task layer.
    platform::URLRequest request(s.service.baseURL() + "/services/rest/v2/loginrestricted?glw_cobrand=plimbo", "PUT");
    request.body = platform::Bytes(body.begin(), body.end());
    request.setValue("OAuth " + s.token, "Authorization");
    auto done = std::make_shared<Done>();
    platform::HTTPFetcher::fetcherWithRequest(request)->beginFetchWithDelegate(done);
    platform::MainLoop::shared().runUntil([&] { return done->done; }, 10);
    if (done->failed) state.SkipWithError("fetch failed");
  }
}
BENCHMARK(BM_LoginByHand)->Unit(benchmark::kMicrosecond);

const std::vector<platform::Bytes>& errorBodies() {
  // The bodies are built once and shared by BM_ErrorParsing and BM_PlainJSONParsing, so both
  // benchmarks read identical inputs.
  static const std::vector<platform::Bytes> bodies = [] {
    const std::string forms[] = {
        R"({"error":"invalid_input","error_description":"bad field","errorid":"E1"})",
        R"({"error":"user_exception","error_description":"Customer already exists: a@b","errorid":"E2"})",
        R"({"errorCode":["NO_SUCH_COUPON","x"],"errorMessage":"no coupon"})",
        R"({"error":"SOMETHING_NEW","detail":"x"})",
        R"({"message":"no error value"})",
    };
    std::vector<platform::Bytes> out;
    // The five forms repeat in turn, 2,000 of each: i = 7 takes forms[2], the body with the array
    // error code.
    for (int i = 0; i < 10'000; ++i) out.emplace_back(forms[i % 5].begin(), forms[i % 5].end());
    return out;
  }();
  return bodies;
}

void BM_ErrorParsing(benchmark::State& state) {
  const auto& bodies = errorBodies();
  // Every body is parsed together with the same HTTP 400 error from the fetcher's status domain.
  const platform::Error http(platform::kHTTPFetcherStatusDomain, 400);
  auto& helper = GLWProtocolBodyHelper::instance();
  for (auto _ : state)
    for (const auto& b : bodies) benchmark::DoNotOptimize(helper.errorFromErrorResponse(b, http));
}
BENCHMARK(BM_ErrorParsing)->Unit(benchmark::kMillisecond);

void BM_PlainJSONParsing(benchmark::State& state) {
  const auto& bodies = errorBodies();
  for (auto _ : state)
    for (const auto& b : bodies) benchmark::DoNotOptimize(platform::JSONSerialization::JSONObjectWithData(b));
}
BENCHMARK(BM_PlainJSONParsing)->Unit(benchmark::kMillisecond);

}  // namespace
