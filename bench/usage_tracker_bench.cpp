// The usage tracker's public commit: what it costs the caller's thread (the
// call is stamped and queued, nothing more) next to a bare post of an empty
// block to a serial queue, in one run; and the throughput from the public
// call to the line stored in the mini tracker's cache (the exec proxy's
// queue, the executor, the tracer and the mini tracker's store).
//
// The tracker runs as the application starts it, against addresses where
// nothing listens: its configuration fetches fail at once, which opens its
// dispatch, and no upload takes lines out of the cache meanwhile.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/tracker_settings.h"
#include "platform/core/dispatch.h"
#include "platform/foundation/device.h"
#include "platform/foundation/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/Tracker/QK.h"

namespace {

constexpr int kCalls = 20000;  // per measurement of the caller's cost
constexpr int kBatch = 500;    // calls per batch to the store (the cache keeps about 1,000)

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class StartedTracker {
 public:
  StartedTracker() {
    platform::Device::current().setMachine(std::string("Phone8,1"));
    QMEnvConfig::overrideTableText(bench::trackerSettingsTable("'usage_collection_host': '127.0.0.1:9', "));
    QK::preInit();
    QK::setChannel("AppStore");
    QK::setKey("21646297", "0123456789abcdef0123456789abcdef");
    QK::turnOffCrashHandler();
    QK::init();
    ready_ = waitFor([] {
      auto proxy = QK::getExecProxy();
      return QK::engine()->mIsRunning() && proxy && proxy->mHshaQueue()->mDispatchSwitch();
    });
    drain();
    clearCache();
  }
  ~StartedTracker() {
    QK::onCrashOccur();
    QMEnvConfig::overrideTableText(std::nullopt);
  }

  bool ready() const { return ready_; }
  // Every call made so far has run on the tracker's queue.
  static void drain() {
    if (auto proxy = QK::getExecProxy()) proxy->mHshaQueue()->mDispatchQueue()->sync([] {});
  }
  static std::size_t cached() { return QKMCLogCacheManager::getInstance()->size(); }
  static void clearCache() {
    auto cache = QKMCLogCacheManager::getInstance();
    std::vector<std::string> keys;
    for (const auto& [key, value] : cache->getLogsCache()) keys.push_back(key);
    cache->removeLogs(keys);
  }

 private:
  platform::TemporaryRoot root_;
  bool ready_ = false;
};

StartedTracker& tracker() {
  static StartedTracker instance;
  return instance;
}

void commitOne() {
  QK::commitEvent("Page_Album", 2101, "button_share", "Page_Home", std::nullopt, platform::Dict{{"photo_count", "12"}});
}

void BM_PublicCommitOnTheCallersThread(benchmark::State& state) {
  if (!tracker().ready()) return state.SkipWithError("the tracker did not start");
  for (auto _ : state) commitOne();
  // Not timed: the queue's backlog runs, and the cache is emptied.
  StartedTracker::drain();
  StartedTracker::clearCache();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublicCommitOnTheCallersThread)->Iterations(kCalls);

void BM_BarePostToASerialQueue(benchmark::State& state) {
  auto queue = platform::DispatchQueue::serial("bench.bare");
  for (auto _ : state) queue->async([] {});
  queue->sync([] {});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BarePostToASerialQueue)->Iterations(kCalls);

void BM_PublicCallToStoredLine(benchmark::State& state) {
  if (!tracker().ready()) return state.SkipWithError("the tracker did not start");
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) commitOne();
    StartedTracker::drain();
    state.PauseTiming();
    const std::size_t stored = StartedTracker::cached();
    StartedTracker::clearCache();
    state.ResumeTiming();
    if (stored != static_cast<std::size_t>(kBatch)) return state.SkipWithError("a line was not stored");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PublicCallToStoredLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
