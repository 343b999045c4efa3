// The text module's hot calls: a date formatted with the per-thread formatter
// kept for its pattern (against making a formatter for each call, what the
// cache saves), UTF-16 lengths and unit ranges of mixed text, and a whole-text
// match of an e-mail pattern kept compiled, the resolution of a reference
// with a long path (linear in the path's length: see the fitted complexity),
// and 10,000 prices as currency texts against the same amounts in the
// decimal style (the currency style's share of the time).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/http/url_request.h"
#include "platform/text/date_format.h"
#include "platform/text/number_format.h"
#include "platform/text/regex.h"
#include "platform/text/utf16.h"

namespace {

void BM_FormatDateKeptFormatter(benchmark::State& state) {
  const platform::TimeZone zone = *platform::TimeZone::named("Asia/Shanghai");
  double t = 1394000000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::DateFormatter("yyyyMMdd_HHmmss", "en_US", zone).stringFromDate({t}));
    t += 1;
  }
}
BENCHMARK(BM_FormatDateKeptFormatter);

void BM_FormatDateNewPatternEachTime(benchmark::State& state) {
  // A new pattern per call misses the cache: the cost of making a formatter.
  const platform::TimeZone zone = *platform::TimeZone::named("Asia/Shanghai");
  int n = 0;
  for (auto _ : state) {
    std::string pattern = "yyyyMMdd_HHmmss'" + std::to_string(n++ % 1000) + "'";
    benchmark::DoNotOptimize(platform::DateFormatter(pattern, "en_US", zone).stringFromDate({1394000000}));
  }
}
BENCHMARK(BM_FormatDateNewPatternEachTime);

std::string mixedText(std::size_t repeats) {
  std::string s;
  for (std::size_t i = 0; i < repeats; ++i) s += "abc中文😀 ";
  return s;
}

void BM_UTF16Length(benchmark::State& state) {
  const std::string text = mixedText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::utf16Length(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UTF16Length)->Arg(64)->Arg(4096);

void BM_SubstringAtTheEnd(benchmark::State& state) {
  const std::string text = mixedText(static_cast<std::size_t>(state.range(0)));
  const std::size_t n = platform::utf16Length(text);
  for (auto _ : state) benchmark::DoNotOptimize(platform::substring(text, {n - 3, 3}));
}
BENCHMARK(BM_SubstringAtTheEnd)->Arg(64)->Arg(4096);

void BM_MatchesWholeEmail(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::matchesWhole("someone.name@example.com",
                                                    "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}", 254));
  }
}
BENCHMARK(BM_MatchesWholeEmail);

// 10,000 amounts from 0.01 to 100.00 and their negatives, as prices are read.
std::vector<float> amounts() {
  std::vector<float> out;
  for (int i = 0; i < 10'000; ++i) out.push_back(static_cast<float>((i % 2 ? -1 : 1) * (1 + i % 10'000)) / 100.0f);
  return out;
}

void BM_CurrencyTexts(benchmark::State& state) {
  const std::vector<float> all = amounts();
  for (auto _ : state) {
    for (float amount : all) benchmark::DoNotOptimize(platform::formatCurrency(amount, "zh_Hans_CN"));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_CurrencyTexts)->Unit(benchmark::kMillisecond);

void BM_DecimalTextsOfTheSameAmounts(benchmark::State& state) {
  const std::vector<float> all = amounts();
  for (auto _ : state) {
    for (float amount : all) benchmark::DoNotOptimize(platform::formatDecimal(amount, "zh_Hans_CN"));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_DecimalTextsOfTheSameAmounts)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A reference of `state.range(0)` bytes whose path is empty segments, dot
// segments and names, against a base with a path.
void BM_ResolveLongReference(benchmark::State& state) {
  std::string reference;
  while (reference.size() < static_cast<std::size_t>(state.range(0))) reference += "a//./b/../";
  for (auto _ : state) benchmark::DoNotOptimize(platform::resolveURL(reference, "http://127.0.0.1/api/v1/"));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResolveLongReference)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity();

}  // namespace
