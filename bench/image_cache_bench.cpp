// The image download cache and snapshots: a thousand lookups from memory,
// a thousand from disk (memory emptied, each file read and decoded), and the
// snapshot of a full screen (a 375 x 667 window at scale 2 holding a table
// of coloured rows, each with an image view).
//
// Run with the release preset: build/release/bench/image_cache_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/image_view.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr int kLookups = 1000;

std::string keyOf(int i) { return "http://127.0.0.1/images/" + std::to_string(i) + ".png"; }

// A thousand 60 x 60 pictures in a cache of their own.
std::shared_ptr<ImageCache> filledCache() {
  auto cache = ImageCache::create("bench");
  for (int i = 0; i < kLookups; ++i) {
    const double v = (i % 255) / 255.0;
    cache->storeImage(Image::withColor(Color::rgba(v, 1 - v, 0.5), Size{60, 60}), keyOf(i), true);
  }
  cache->diskCount();  // every write done
  return cache;
}

void BM_MemoryLookups(benchmark::State& state) {
  TemporaryRoot root;
  UiDriver ui;
  auto cache = filledCache();
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(cache->imageFromMemoryCacheForKey(keyOf(i)));
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_MemoryLookups)->Unit(benchmark::kMicrosecond);

void BM_DiskLookups(benchmark::State& state) {
  TemporaryRoot root;
  UiDriver ui;
  auto cache = filledCache();
  for (auto _ : state) {
    state.PauseTiming();
    cache->clearMemory();
    state.ResumeTiming();
    int answered = 0;
    for (int i = 0; i < kLookups; ++i) {
      cache->queryDiskCacheForKey(keyOf(i), [&](ImagePtr image, ImageCacheType) { answered += image ? 1 : 0; });
    }
    MainLoop::shared().runUntil([&] { return answered == kLookups; }, 60);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_DiskLookups)->Unit(benchmark::kMillisecond);

void BM_FullScreenSnapshot(benchmark::State& state) {
  UiDriver ui{ScreenProfile::phone375x667};
  View& window = ui.window();
  ImagePtr icon = Image::withColor(Color::rgba(0.2, 0.4, 0.8), Size{30, 30}, 2);
  for (int row = 0; row < 15; ++row) {
    auto cell = std::make_shared<View>(Rect::make(0, row * 44, 375, 44));
    cell->setBackgroundColor(row % 2 ? Color::whiteColor() : Color::white(0.95));
    auto image = std::make_shared<ImageView>(Rect::make(15, 7, 30, 30));
    image->setImage(icon);
    cell->addSubview(image);
    auto badge = std::make_shared<View>(Rect::make(320, 12, 40, 20));
    badge->setBackgroundColor(Color::redColor().withAlpha(0.5));
    cell->addSubview(badge);
    window.addSubview(cell);
  }
  ui.settle();
  for (auto _ : state) benchmark::DoNotOptimize(snapshotView(window, 2));
}
BENCHMARK(BM_FullScreenSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
