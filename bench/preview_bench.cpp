// The preview's text repair of a 50 MB GB 18030 text (read, detection tried,
// decoded as GB 18030, written atomically as UTF-16 with a mark), against the
// bare conversion of the same bytes: `decode(bytes, gb18030)` then
// `encode(text, utf16)`, in memory. The repair should cost at most 1.5 times
// the conversion; the ratio is printed as the counter "ratio" of the repair.
//
// Run: cmake --preset release && cmake --build --preset release --target preview_bench
//      build/release/bench/preview_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "browser/preview/QMPreviewText.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "platform/text/encoding.h"

namespace {

constexpr std::size_t kTextBytes = 50u * 1024 * 1024;

// 50 MB of GB 18030: Chinese lines with some ASCII, as a novel's text would be.
const platform::Bytes& gbText() {
  static const platform::Bytes bytes = [] {
    const std::string line = "第一章 云舟上的文件，照片与回忆。Chapter one: files, photos and memories.\n";
    const platform::Bytes encoded = *platform::encode(line, platform::TextEncoding::gb18030);
    platform::Bytes out;
    out.reserve(kTextBytes);
    while (out.size() + encoded.size() <= kTextBytes) out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
  }();
  return bytes;
}

double gConversionSeconds = 0;

void BM_Conversion(benchmark::State& state) {
  const auto& bytes = gbText();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto text = platform::decode(platform::bytesView(bytes), platform::TextEncoding::gb18030);
    auto unicode = platform::encode(*text, platform::TextEncoding::utf16);
    benchmark::DoNotOptimize(unicode);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gConversionSeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewRepair(benchmark::State& state) {
  const auto& bytes = gbText();
  platform::TemporaryFolder folder;
  const std::string path = folder.path() + "/novel.txt";
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::writeFileAtomically(path, platform::bytesView(bytes));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!QMRewriteTextForPreview(path)) state.SkipWithError("the text was not rewritten");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double seconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  if (gConversionSeconds > 0) state.counters["ratio"] = seconds / gConversionSeconds;
}
BENCHMARK(BM_PreviewRepair)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
