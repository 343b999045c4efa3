// The usage tracker's package path: trace lines of 150 bytes written into a
// trace writer, which makes a package (deflate with the preset dictionary)
// each time the 4,096-byte buffer fills and stores it in the package store
// (the keyed file "QKPackage", written whole at every package); then the
// batches taken back from a store of 300 packages at the starting window.
// Items per second are trace lines written or batches taken.
//
//   cmake --preset release && cmake --build --preset release --target tracker_package_bench
//   build/release/bench/tracker_package_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/core/clock.h"
#include "platform/foundation/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/DigestAdditions.h"
#include "tracking/Tracker/QKRecordManager.h"
#include "tracking/Tracker/QKTraceWritter.h"

namespace {

// A deployment's dictionary tables: any 1,024 bytes will do for the timing.
void useDictionary() {
  const std::string table = hexDescription(platform::Bytes(1024, 0x5A));
  QMEnvConfig::overrideTableText("{'trackers': {'package_dictionary_a': '" + table +
                                 "', 'package_dictionary_b': '" + hexDescription(platform::Bytes(1024, 0x33)) +
                                 "'}}");
}

std::string traceLine(int n) {
  std::string line = "2026-12-14 11:00:00||1765681200000||Page_Home||2101||Button_" + std::to_string(n % 37) +
                     "||-||-||spm=a.b.c." + std::to_string(n) + ",dep=" + std::to_string(n) +
                     ",idx=" + std::to_string(n);
  line.resize(150, 'x');
  return line;
}

void BM_WriteTraces(benchmark::State& state) {
  platform::TemporaryRoot root;
  useDictionary();
  auto store = std::make_shared<QKRecordManager>();
  auto writer = QKTraceWritter::createWithRecordManager(store, false);
  const std::string session(400, 's');
  writer->writeSession(platform::Bytes(session.begin(), session.end()));
  int n = 0;
  for (auto _ : state) writer->writeTrace(traceLine(n++));
  state.SetItemsProcessed(state.iterations());
  QMEnvConfig::overrideTableText(std::nullopt);
}
BENCHMARK(BM_WriteTraces)->Unit(benchmark::kMicrosecond);

void BM_NextBatch(benchmark::State& state) {
  platform::TemporaryRoot root;
  QKRecordManager store;
  for (int i = 0; i < 300; ++i) store.saveRecordPackage(5, platform::Bytes(900, static_cast<std::uint8_t>(i)), false);
  for (auto _ : state) benchmark::DoNotOptimize(store.nextPackedPackage(4000));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextBatch)->Unit(benchmark::kMicrosecond);

}  // namespace
