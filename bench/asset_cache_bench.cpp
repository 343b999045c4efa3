// The asset image cache, each figure beside its plain baseline measured in
// the same run:
//
// - 1,000 thumbnails (size code 160) of 12-megapixel camera-roll assets
//   loaded cold (empty image cache: a disk miss, the library lookup on the IO
//   queue, the thumbnail, the stores) against the assets' own `thumbnail()`
//   called directly on the same files; then warm (every one a memory hit);
// - 1,000 thumbnails of stored photos from the local file-storage service
//   over loopback through the cache (a disk miss, the request, the decode,
//   the stores) against the same 1,000 `getThumbnailWithId` calls made
//   directly on the same client.
//
// Ratios are figure / baseline (smaller is better); the loads are started
// together and timed until the last one has answered on the main loop. Each
// figure and its baseline are taken in turns, three rounds, the best of each
// counting (the machine is shared).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "album/model/Cache/PXAssetCacheManager.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/paths.h"
#include "platform/image/codec.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/ui/image_cache.h"
#include "storage_bench_support.h"

namespace {

constexpr int kCount = 1000;
constexpr int kDistinctPictures = 8;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

platform::MainLoop& loop() { return platform::MainLoop::shared(); }

std::string urlOf(int i) { return "assets-library://asset/asset.JPG?id=B" + std::to_string(i) + "&ext=JPG"; }

// Starts every load, then pumps the main loop until each has answered.
double timeLoads(const std::vector<std::function<void(std::function<void(bool)>)>>& loads, int& images) {
  int answered = 0;
  images = 0;
  const auto start = Clock::now();
  for (const auto& load : loads) {
    load([&](bool image) {
      ++answered;
      images += image;
    });
  }
  loop().runUntil([&] { return answered == static_cast<int>(loads.size()); }, 3600);
  return secondsSince(start);
}

// What both benchmarks share: a fresh root, the camera roll of 1,000
// assets of 4000 x 3000 pixels (a few distinct pictures, each file its own),
// 1,000 distinct small stored photos and a client whose token is fetched.
struct Fixture {
  std::string root;
  std::shared_ptr<localsvc::StorageBackend> backend = std::make_shared<localsvc::StorageBackend>();
  std::unique_ptr<localsvc::StorageHosts> hosts;
  HttpTesselClient::Ptr client;
  std::vector<std::string> ids;

  explicit Fixture(bool cameraRoll) {
    std::string pattern = (std::filesystem::temp_directory_path() / "asset-cache-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    platform::Paths::setRoot(root);
    loop().bindToCurrentThread();
    platform::ImageCache::resetSharedImageCache();
    if (cameraRoll) {
      std::vector<platform::Bytes> pictures;
      for (int p = 0; p < kDistinctPictures; ++p) {
        platform::Bitmap bitmap =
            platform::Bitmap::filled(4000, 3000, {static_cast<std::uint8_t>(30 * p), 120, 40, 255});
        for (int y = 0; y < 3000; y += 7) {
          for (int x = (y * 13 + p) % 11; x < 4000; x += 11) {
            bitmap.pixels[(static_cast<std::size_t>(y) * 4000 + x) * 4] = 255;
          }
        }
        platform::JPEGOptions options;
        options.quality = 0.85;
        pictures.push_back(platform::encodeJPEG(bitmap, options).value());
      }
      std::vector<photostest::AssetFile> assets;
      for (int i = 0; i < kCount; ++i) {
        photostest::AssetFile a;
        a.id = "B" + std::to_string(i);
        a.file = "IMG_B" + std::to_string(i) + ".JPG";
        a.bytes = pictures[i % kDistinctPictures];
        assets.push_back(std::move(a));
      }
      photostest::writeLibrary(platform::ALAssetsLibrary::defaultFolder(), assets);
    }
    backend->addApp("bench-app", "bench-secret");
    hosts = std::make_unique<localsvc::StorageHosts>(backend);
    hosts->start();
    client = benchsupport::storageClient(*hosts, "bench-app", "bench-secret");
    for (int i = 0; i < kCount; ++i) {
      auto bytes = platform::encodeJPEG(platform::Bitmap::filled(640, 480, {static_cast<std::uint8_t>(i % 256),
                                                                            static_cast<std::uint8_t>(i / 256), 9, 255}),
                                        {});
      ids.push_back(backend->addContent(bytes.value(), "IMG_S" + std::to_string(i) + ".JPG").id);
    }
    PXAssetCacheManager::sharedInstance().setTesselClient(client);
    bool done = false;
    client->getThumbnailWithId(ids[0], "80x80", std::nullopt, [&](const platform::Bytes&) { done = true; },
                               [&](const platform::Error&) { done = true; });
    loop().runUntil([&] { return done; }, 60);
  }
  ~Fixture() {
    PXAssetCacheManager::sharedInstance().setTesselClient(nullptr);
    hosts->stop();
    platform::ImageCache::resetSharedImageCache();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  static void emptyImageCache() {
    bool cleared = false;
    platform::ImageCache::sharedImageCache()->clearMemory();
    platform::ImageCache::sharedImageCache()->clearDisk([&] { cleared = true; });
    loop().runUntil([&] { return cleared; }, 600);
    platform::ImageCache::sharedImageCache()->diskCount();
  }
};

// Rounds of each figure and its baseline, taken in turns so that both meet
// the same machine; the best round of each counts.
constexpr int kRounds = 3;

void BM_CameraRollThumbnails(benchmark::State& state) {
  Fixture fixture(true);
  auto& manager = PXAssetCacheManager::sharedInstance();
  auto library = platform::ALAssetsLibrary::create();
  std::vector<std::shared_ptr<platform::FolderAsset>> found(kCount);
  std::atomic<int> looked{0};
  for (int i = 0; i < kCount; ++i) {
    library->assetForURL(urlOf(i), [&, i](std::shared_ptr<platform::FolderAsset> a) { found[i] = a; ++looked; },
                         [&](const platform::Error&) { ++looked; });
  }
  loop().runUntil([&] { return looked == kCount; }, 600);
  std::vector<std::function<void(std::function<void(bool)>)>> loads;
  for (int i = 0; i < kCount; ++i) {
    loads.push_back([&manager, i](std::function<void(bool)> answer) {
      manager.downloadAssetURL(urlOf(i), std::nullopt, std::nullopt, 160,
                               [answer](platform::ImagePtr image, auto, auto, auto) { answer(image != nullptr); });
    });
  }
  for (auto _ : state) {
    double direct = 1e9, cold = 1e9, warm = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      // Direct: the assets' own thumbnails, one after the other.
      auto start = Clock::now();
      int made = 0;
      for (const auto& a : found) made += a && a->thumbnail() != nullptr;
      direct = std::min(direct, secondsSince(start));
      Fixture::emptyImageCache();
      int images = 0;
      cold = std::min(cold, timeLoads(loads, images));
      if (images != kCount || made != kCount) state.SkipWithError("a camera-roll thumbnail is missing");
      warm = std::min(warm, timeLoads(loads, images));
      platform::ImageCache::sharedImageCache()->diskCount();  // the disk writes have ended
    }
    state.counters["direct_thumbnails_s"] = direct;
    state.counters["cold_s"] = cold;
    state.counters["warm_s"] = warm;
    state.counters["cold_to_direct_ratio"] = cold / direct;
    state.counters["warm_to_cold_ratio"] = warm / cold;
  }
}

void BM_ServiceThumbnails(benchmark::State& state) {
  Fixture fixture(false);
  auto& manager = PXAssetCacheManager::sharedInstance();
  auto& client = fixture.client;
  auto& ids = fixture.ids;
  std::vector<std::function<void(std::function<void(bool)>)>> loads, requests;
  for (int i = 0; i < kCount; ++i) {
    loads.push_back([&manager, &ids, i](std::function<void(bool)> answer) {
      manager.downloadAssetURL(std::nullopt, ids[i], std::nullopt, 160,
                               [answer](platform::ImagePtr image, auto, auto, auto) { answer(image != nullptr); });
    });
    requests.push_back([&client, &ids, i](std::function<void(bool)> answer) {
      client->getThumbnailWithId(ids[i], "160x160xz", std::nullopt,
                                 [answer](const platform::Bytes& b) { answer(!b.empty()); },
                                 [answer](const platform::Error&) { answer(false); });
    });
  }
  for (auto _ : state) {
    double plain = 1e9, viaCache = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      int images = 0;
      plain = std::min(plain, timeLoads(requests, images));
      if (images != kCount) state.SkipWithError("a direct thumbnail request failed");
      Fixture::emptyImageCache();
      viaCache = std::min(viaCache, timeLoads(loads, images));
      if (images != kCount) state.SkipWithError("a service thumbnail is missing");
      platform::ImageCache::sharedImageCache()->diskCount();
    }
    state.counters["direct_requests_s"] = plain;
    state.counters["service_via_cache_s"] = viaCache;
    state.counters["service_to_direct_ratio"] = viaCache / plain;
  }
}

BENCHMARK(BM_CameraRollThumbnails)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceThumbnails)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
