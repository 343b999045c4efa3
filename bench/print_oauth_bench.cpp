// The print kit's signing and index letters against plain baselines in the
// same run.
//
// - BM_SignWithFreshToken: `GLWOAuth2::authorizeRequest` (the synchronous
//   signing, on the main thread) of a request whose client holds a token
//   with an hour to live, so no grant is needed: the token is read, its
//   expiry checked, the header set, and the nested wait ends at once.
//   BM_SignByHand: the same request copy with the same "Authorization"
//   header set by hand.
// - BM_FirstLetters: `GLWStringUtils::getFirstLetterWithString` over 10,000
//   names (Chinese and Latin); BM_FirstLettersPlainLookup: the first
//   character decoded and looked up in the same table directly.
// BM_Pairs runs both sides of each in turn and reports the median ratio of
// their CPU times ("sign_ratio", "letter_ratio").
//
//   cmake --preset release && cmake --build --preset release --target print_oauth_bench
//   build/release/bench/print_oauth_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/http/url_request.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWStringUtils.h"

namespace {

constexpr int kRequests = 1000;

std::shared_ptr<GLWOAuth2> freshClient() {
  platform::MainLoop::shared().bindToCurrentThread();
  auto client = std::make_shared<GLWOAuth2>("key", "secret", "http://127.0.0.1:9/services/access_token/v2");
  client->setLoginSettings(platform::Dict{{"access_token", platform::Value("AT-0123456789abcdef")},
                                          {"refresh_token", platform::Value("RT-0123456789abcdef")},
                                          {"expires_in", platform::Value(3'600'000)}});
  return client;
}

platform::URLRequest templateRequest() {
  platform::URLRequest request("http://127.0.0.1:9/services/rest/v2/account", "PUT");
  request.setValue("application/json", "Content-Type");
  request.body = platform::Bytes(200, 'x');
  return request;
}

std::size_t signPass(GLWOAuth2& client) {
  std::size_t n = 0;
  const auto base = templateRequest();
  for (int i = 0; i < kRequests; ++i) {
    auto request = base;
    if (!client.authorizeRequest(request)) ++n;
    benchmark::DoNotOptimize(request);
  }
  return n;
}

std::size_t handPass(const std::string& token) {
  std::size_t n = 0;
  const auto base = templateRequest();
  for (int i = 0; i < kRequests; ++i) {
    auto request = base;
    request.setValue("OAuth " + token, "Authorization");
    benchmark::DoNotOptimize(request);
    ++n;
  }
  return n;
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = [] {
    const char* family[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "alice", "Bob", "carol", "Dave"};
    const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳", "", "son", "ine", "ly"};
    std::vector<std::string> out;
    for (int i = 0; out.size() < 10'000; ++i) out.push_back(std::string(family[i % 14]) + given[(i / 14) % 14]);
    return out;
  }();
  return list;
}

std::size_t letterPass() {
  std::size_t n = 0;
  for (const auto& name : names()) n += GLWStringUtils::getFirstLetterWithString(name)[0];
  return n;
}

std::size_t plainLookupPass() {
  std::size_t n = 0;
  for (const auto& name : names()) {
    const auto b = static_cast<unsigned char>(name[0]);
    char letter;
    if (b >= 0xE0 && name.size() >= 3) {
      const char32_t c = ((b & 0x0F) << 12) | ((name[1] & 0x3F) << 6) | (name[2] & 0x3F);
      letter = c >= kGLWFirstLetterFirst && c <= kGLWFirstLetterLast ? kGLWFirstLetters[c - kGLWFirstLetterFirst] : '#';
    } else {
      letter = static_cast<char>(b);
    }
    n += static_cast<unsigned char>(letter & ~0x20);
  }
  return n;
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_SignWithFreshToken(benchmark::State& state) {
  auto client = freshClient();
  for (auto _ : state) benchmark::DoNotOptimize(signPass(*client));
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_SignWithFreshToken)->Unit(benchmark::kMicrosecond);

void BM_SignByHand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(handPass("AT-0123456789abcdef"));
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_SignByHand)->Unit(benchmark::kMicrosecond);

void BM_FirstLetters(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(letterPass());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names().size()));
}
BENCHMARK(BM_FirstLetters)->Unit(benchmark::kMicrosecond);

void BM_FirstLettersPlainLookup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plainLookupPass());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names().size()));
}
BENCHMARK(BM_FirstLettersPlainLookup)->Unit(benchmark::kMicrosecond);

void BM_Pairs(benchmark::State& state) {
  auto client = freshClient();
  std::vector<double> sign, letter;
  for (auto _ : state) {
    double t0 = cpuSeconds();
    benchmark::DoNotOptimize(signPass(*client));
    double t1 = cpuSeconds();
    benchmark::DoNotOptimize(handPass("AT-0123456789abcdef"));
    double t2 = cpuSeconds();
    if (t2 > t1) sign.push_back((t1 - t0) / (t2 - t1));
    t0 = cpuSeconds();
    benchmark::DoNotOptimize(letterPass());
    t1 = cpuSeconds();
    benchmark::DoNotOptimize(plainLookupPass());
    t2 = cpuSeconds();
    if (t2 > t1) letter.push_back((t1 - t0) / (t2 - t1));
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["sign_ratio"] = median(sign);
  state.counters["letter_ratio"] = median(letter);
}
BENCHMARK(BM_Pairs)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
