// One upload pass of the mini tracker over 1,000 cached logs (the cache's
// copy, deciphering each log, splitting it into its fields, sorting it into
// the built-in streams, then gzip and the payload cipher per stream) next to
// gzip alone of the same stream texts, in one run. Nothing is posted.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/tracker_settings.h"
#include "platform/foundation/device.h"
#include "platform/foundation/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLogAssemble.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCProtocol.h"

namespace {

constexpr int kLogs = 1000;

// A fresh application root with the trackers' settings and 1,000 cached logs
// of page, control and custom events; the stream texts they make.
class CachedLogs {
 public:
  CachedLogs() {
    platform::Device::current().setMachine(std::string("Phone8,1"));
    QMEnvConfig::overrideTableText(bench::trackerSettingsTable());
    QKMCGlobalVariables::getInstance().mSyncOnlineConfStatus = true;
    const auto cache = QKMCLogCacheManager::getInstance();
    const char* eventIds[] = {"2001", "2101", "19999", "1010", "2101", "61006"};
    for (int i = 0; i < kLogs; ++i) {
      cache->addLog({{"EVENTID", eventIds[i % 6]},
                     {"PAGE", "Page_Album_" + std::to_string(i % 37)},
                     {"ARG1", "button_" + std::to_string(i % 11)},
                     {"ARG2", std::to_string(i * 7919 % 100000)},
                     {"ARGS", platform::Dict{{"photo_count", std::to_string(i % 250)}, {"source", "camera_roll"}}}});
    }
    for (const auto& [key, cached] : cache->getLogsCache()) {
      const std::string line = *QKMCLogAssemble::trans2WhiteLogStr(cached.bytes());
      const std::string eventId = QKMCLogFieldsSchema::fieldText(*QKMCLogAssemble::logDisassemble(line), "EVENTID");
      std::string& text = streams_[QKMCProtocol::defaultStream(eventId)];
      text += (text.empty() ? "" : "\n") + line;
    }
  }
  ~CachedLogs() { QMEnvConfig::overrideTableText(std::nullopt); }

  std::size_t size() const { return QKMCLogCacheManager::getInstance()->size(); }
  const std::map<std::string, std::string>& streams() const { return streams_; }
  std::size_t textBytes() const {
    std::size_t total = 0;
    for (const auto& [name, text] : streams_) total += text.size();
    return total;
  }

 private:
  platform::TemporaryRoot root_;
  std::map<std::string, std::string> streams_;
};

CachedLogs& logs() {
  static CachedLogs instance;
  return instance;
}

void BM_UploadPass(benchmark::State& state) {
  CachedLogs& cached = logs();
  if (cached.size() != kLogs) return state.SkipWithError("the cache did not take the logs");
  QKMCProtocol protocol;
  for (auto _ : state) {
    auto result = protocol.nextUploadData(kLogs, {});
    benchmark::DoNotOptimize(result);
    if (!result || result->mUploadKeys.get().size() != kLogs) return state.SkipWithError("a log was not taken");
  }
  state.SetItemsProcessed(state.iterations() * kLogs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cached.textBytes()));
}
BENCHMARK(BM_UploadPass)->Unit(benchmark::kMillisecond);

void BM_GzipAloneOfTheSameText(benchmark::State& state) {
  CachedLogs& cached = logs();
  for (auto _ : state) {
    for (const auto& [name, text] : cached.streams()) {
      auto packed = QKMCProtocol::gzip(text);
      benchmark::DoNotOptimize(packed);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLogs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cached.textBytes()));
}
BENCHMARK(BM_GzipAloneOfTheSameText)->Unit(benchmark::kMillisecond);

}  // namespace
