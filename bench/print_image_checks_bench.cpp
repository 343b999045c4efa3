// The print kit's image validation of a prints project against a plain
// baseline in the same run (paired passes, bench/paired_passes.h).
//
// - BM_ValidateDevicePictures: a project of 40 pictures of 12 megapixels
//   (4000 x 3000 JPEGs) in a folder-backed photo library, validated by the
//   project against a detail sheet already held (each picture read from
//   the library, decoded, encoded for the check and checked, one at a time);
//   baseline: the same 40 files read, decoded and encoded at 0.9 with the
//   codec directly, no kit. The kit decodes on the library's queue, so both
//   sides are timed in wall seconds, not the calling thread's CPU. Counters:
//   "ratio" (kit over plain), "kit_ms" and "plain_ms" per pass, and
//   "kit_ms_per_picture".
// - BM_ValidationPeakMemory: the growth of the process's peak resident
//   memory over one validation of 20 and of 40 of those pictures (the peak
//   is reset before each through /proc/self/clear_refs): it must not grow
//   with the number of pictures. Counters "peak_MiB_20" and "peak_MiB_40".
//
//   cmake --preset release && cmake --build --preset release --target print_image_checks_bench
//   build/release/bench/print_image_checks_bench   (PLIMBO_BENCH_PASSES: passes, default 7)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/image/codec.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/text/resources.h"
#include "print/GLWWidgetController.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"

namespace {

constexpr int kPictures = 40;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Library {
  std::string folder;
  std::vector<std::string> files;  // paths of the pictures
  std::vector<std::string> urls;   // their device-library URLs
};

// A 12-megapixel JPEG with some structure (a gradient and stripes).
platform::Bytes twelveMegapixels() {
  platform::Bitmap bitmap = platform::Bitmap::filled(kWidth, kHeight, {0, 0, 0, 255});
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = bitmap.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
      p[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
      p[2] = static_cast<std::uint8_t>(((x / 40) % 2) * 200);
    }
  platform::JPEGOptions options;
  options.quality = 0.9;
  return platform::encodeJPEG(bitmap, options).value_or(platform::Bytes{});
}

const Library& library() {
  static const Library made = [] {
    Library l;
    l.folder = platform::ALAssetsLibrary::defaultFolder();
    const platform::Bytes bytes = twelveMegapixels();
    std::vector<photostest::AssetFile> assets;
    for (int i = 1; i <= kPictures; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
      assets.push_back({"B" + std::to_string(i), name, bytes});
      l.files.push_back(platform::Paths::join(l.folder, name));
      l.urls.push_back("assets-library://asset/asset.JPG?id=B" + std::to_string(i) + "&ext=JPG");
    }
    photostest::writeLibrary(l.folder, assets);
    return l;
  }();
  return made;
}

void setUpKit() {
  static bool done = [] {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::Resources::registerFolder("print");
    auto& controller = GLWWidgetController::sharedController();
    controller.setGlobalWebsite("glimpera_cn");
    // The 4x6 prints' product with a surface of the pictures' ratio.
    auto spec = std::make_shared<GLWProjectSpec>(platform::Value(1001));
    auto category = std::make_shared<GLWProjectSpecSurfaceCategory>();
    category->categoryName = "Prints";
    category->setSize({1200, 1600});
    spec->surfaceCategories = std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategory>>{category};
    controller.setProjectSpec(spec);
    return true;
  }();
  (void)done;
}

struct Outcome : GLWImageValidationDelegate {
  void imageValidationSucceeded() override { done = true; }
  void imageValidationFailedWithInvalidImageList(const std::optional<std::vector<std::shared_ptr<GLWImage>>>& list,
                                                 const platform::OptionalError&) override {
    done = true;
    invalid = list ? list->size() : 0;
  }
  bool done = false;
  std::size_t invalid = 0;
};

// Validates a project of the first `count` pictures; aborts on a failure.
void validate(int count) {
  std::vector<std::shared_ptr<GLWImage>> photos;
  for (int i = 0; i < count; ++i) photos.push_back(GLWImage::imageFromURL(*platform::URL::parse(library().urls[i])));
  auto project = std::make_shared<GLWProjectPrints>();
  project->setPhotoList(photos);
  auto outcome = std::make_shared<Outcome>();
  project->imageValidationWithProductType(1, outcome);
  if (!platform::MainLoop::shared().runUntil([&] { return outcome->done; }, 600) || outcome->invalid != 0) {
    std::fprintf(stderr, "the validation did not succeed\n");
    std::abort();
  }
}

void plain(int count) {
  for (int i = 0; i < count; ++i) {
    auto bytes = platform::readFile(library().files[i]);
    auto image = platform::Image::imageWithData(*bytes);
    auto data = platform::imageJPEGRepresentation(*image, 0.9);
    benchmark::DoNotOptimize(data);
  }
}

template <typename F>
std::function<double()> timedWall(F f) {
  return [f]() mutable {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
}

void BM_ValidateDevicePictures(benchmark::State& state) {
  setUpKit();
  library();
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), timedWall([] { validate(kPictures); }),
                      timedWall([] { plain(kPictures); }), "kit_ms", "plain_ms");
  state.counters["kit_ms_per_picture"] = state.counters["kit_ms"] / kPictures;
  state.counters["plain_ms_per_picture"] = state.counters["plain_ms"] / kPictures;
}

// Kilobytes of a line of /proc/self/status ("VmHWM:", "VmRSS:").
double statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
  return 0;
}

double peakGrowthMiB(int count) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts again from the present
  const double before = statusKiB("VmRSS:");
  validate(count);
  return (statusKiB("VmHWM:") - before) / 1024.0;
}

void BM_ValidationPeakMemory(benchmark::State& state) {
  setUpKit();
  library();
  validate(2);  // the heap grown once
  double at20 = 0, at40 = 0;
  for (auto _ : state) {
    at20 = peakGrowthMiB(20);
    at40 = peakGrowthMiB(40);
  }
  state.counters["peak_MiB_20"] = at20;
  state.counters["peak_MiB_40"] = at40;
}

}  // namespace

BENCHMARK(BM_ValidateDevicePictures)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidationPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
