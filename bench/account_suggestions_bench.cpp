// The account suggestions of the sign-in form: one keystroke matched over the
// whole account history and the nine mail domains, as every edit of the
// account field does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "login/QMGuideViewController.h"

namespace {

// `count` accounts: a third plain names, a third with a mail domain, a third
// phone numbers, so that prefixes meet some and miss most.
std::vector<std::string> history(std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (i % 3) {
      case 0: out.push_back("user" + std::to_string(i)); break;
      case 1: out.push_back("mail" + std::to_string(i) + "@163.com"); break;
      default: out.push_back("138" + std::to_string(10000000 + i)); break;
    }
  }
  return out;
}

void typed(benchmark::State& state, const std::string& text) {
  const auto accounts = history(static_cast<std::size_t>(state.range(0)));
  std::size_t matches = 0;
  for (auto _ : state) {
    auto result = QMGuideViewController::matchedSuggestMailDomainList(text, accounts);
    matches = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KeystrokeWithoutAtSign(benchmark::State& state) { typed(state, "user1"); }
void BM_KeystrokeAfterAtSign(benchmark::State& state) { typed(state, "mail1@1"); }
void BM_KeystrokeNoMatch(benchmark::State& state) { typed(state, "zz"); }
// The first letter of a history where a third of the entries begin with it.
void BM_FirstLetter(benchmark::State& state) { typed(state, "u"); }

BENCHMARK(BM_KeystrokeWithoutAtSign)->Arg(100)->Arg(10000);
BENCHMARK(BM_KeystrokeAfterAtSign)->Arg(100)->Arg(10000);
BENCHMARK(BM_KeystrokeNoMatch)->Arg(10000);
BENCHMARK(BM_FirstLetter)->Arg(10000);

}  // namespace
