// Paired passes: a benchmark that compares one side against a plain one runs
// them in turn, pass after pass (which side goes first alternates), times each
// in the calling thread's CPU seconds and reports the median of the pairs'
// ratios ("ratio") and each side's median pass in milliseconds. On a shared
// machine whose speed moves from one minute to the next, the ratio of passes
// run side by side holds where separate benchmarks' times do not.
//
// Threads: the calling (benchmark) thread only. Each side is run once, untimed,
// before the passes, so neither pays for growing the heap from nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The count of passes: the environment variable's number, at least 1, else 7.
inline int passesFrom(const char* environmentVariable) {
  const char* v = std::getenv(environmentVariable);
  return v ? std::max(1, std::atoi(v)) : 7;
}

// A side whose whole call is timed.
template <typename F>
std::function<double()> timedWhole(F f) {
  return [f]() mutable {
    const double t0 = threadCpuSeconds();
    f();
    return threadCpuSeconds() - t0;
  };
}

// Each side answers the CPU seconds of its timed part.
inline void pairedPasses(benchmark::State& state, int passes, const std::function<double()>& a,
                         const std::function<double()>& b, const std::string& aName, const std::string& bName) {
  a();
  b();
  std::vector<double> ratios, aMs, bMs;
  for (auto _ : state) {
    for (int p = 0; p < passes; ++p) {
      double ta = 0, tb = 0;
      if (p % 2 == 0) {
        ta = a();
        tb = b();
      } else {
        tb = b();
        ta = a();
      }
      ratios.push_back(ta / tb);
      aMs.push_back(ta * 1e3);
      bMs.push_back(tb * 1e3);
    }
  }
  state.counters["ratio"] = median(ratios);
  state.counters[aName] = median(aMs);
  state.counters[bName] = median(bMs);
}

}  // namespace bench
