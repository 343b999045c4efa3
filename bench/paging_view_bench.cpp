// The paging photo view and the asset thumbnails, each beside its plain
// baseline measured in the same iteration (ratios are figure / baseline,
// smaller is better; CPU time of the process):
//
// - Paging through 10,000 photos with late images arriving, driven through
//   the UI driver as a person would: one drag of one page with a paging
//   velocity, its deceleration run out on the virtual clock, then the late
//   full image of the new centre page. Baseline: a plain loop over the same
//   10,000 indexes that asks the same data source for the image and sets it
//   on a bare image view. Counters: "ratio", the most pages ever realised
//   ("realised", at most 3) and the pages made by the data source ("made",
//   the rest came from the pool). "ratio_code" is the same paging with the
//   centre page set by code (no touches, no deceleration frames).
// - 1,000 square thumbnails of 12-megapixel library photos (20 different
//   4032 x 3024 JPEGs in a folder library, each asked 50 times) through
//   `ALAsset::thumbnail()`, against `ImageSource::createThumbnail` over the
//   same files, read through the same representations, at the size
//   `thumbnail()` decodes (the square's side over the shorter side, turned).
//
// Run with the release preset: build/release/bench/paging_view_bench
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/image/image_source.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/ui/image_view.h"
#include "platform/ui/paging_photo_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr std::size_t kPages = 10'000;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Thumbnails and full images from a small ready set, as a cache would hand them.
class Photos : public PagingPhotoViewDataSource {
 public:
  Photos() {
    for (int i = 0; i < 16; ++i) {
      thumbs.push_back(Image::withColor(Color::white(i / 16.0), Size{75, 100}));
      fulls.push_back(Image::withColor(Color::white(i / 16.0), Size{375, 500}));
    }
  }
  std::size_t numberOfPagesInPhotoView(PagingPhotoView&) override { return kPages; }
  std::shared_ptr<ZoomingPhotoPage> photoViewPageAtIndex(PagingPhotoView& view, std::size_t) override {
    if (auto page = view.dequeueReusablePageWithIdentifier("photoPage")) return page;
    ++made;
    return std::make_shared<ZoomingPhotoPage>("photoPage");
  }
  ImagePtr photoViewImageAtIndex(PagingPhotoView&, std::size_t index, PhotoImageKind& kind) override {
    kind = PhotoImageKind::Thumbnail;
    return thumbs[index % thumbs.size()];
  }
  std::vector<ImagePtr> thumbs, fulls;
  int made = 0;
};

// One pass of the plain loop: every index's image asked and set on a bare image view.
double plainPass(Photos& photos, PagingPhotoView& view, ImageView& bare) {
  const double start = cpuSeconds();
  for (std::size_t i = 0; i < kPages; ++i) {
    PhotoImageKind kind = PhotoImageKind::Thumbnail;
    bare.setImage(photos.photoViewImageAtIndex(view, i, kind));
    benchmark::DoNotOptimize(bare.image());
  }
  return cpuSeconds() - start;
}

void BM_PagingThroughPhotos(benchmark::State& state) {
  const bool byDrag = state.range(0) == 1;
  std::vector<double> ratios;
  std::size_t realised = 0;
  int made = 0;
  for (auto _ : state) {
    UiDriver ui;
    auto photos = std::make_shared<Photos>();
    auto view = std::make_shared<PagingPhotoView>(ui.window().bounds());
    view->setDataSource(photos);
    ui.window().addSubview(view);
    ui.settle();
    auto bare = std::make_shared<ImageView>(Rect::make(0, 0, 375, 667));
    ui.window().addSubview(bare);

    const double start = cpuSeconds();
    for (std::size_t next = 1; next < kPages; ++next) {
      if (byDrag) {
        ui.drag(view->scrollView(), Point{-60, 0}, Point{-600, 0});
        ui.advance(kScrollDecelerationDuration);
      } else {
        view->setCenterPageIndex(next);
        ui.settle();
      }
      view->setLateImage(next, photos->fulls[next % photos->fulls.size()]);
      realised = std::max(realised, view->realisedPages().size());
    }
    const double paged = cpuSeconds() - start;
    if (view->centerPageIndex() != kPages - 1) state.SkipWithError("the pager did not reach the last page");
    const double plain = plainPass(*photos, *view, *bare);
    ratios.push_back(paged / plain);
    made = photos->made;
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["realised"] = static_cast<double>(realised);
  state.counters["made"] = made;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPages));
}
BENCHMARK(BM_PagingThroughPhotos)->Arg(1)->ArgName("drag")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PagingThroughPhotos)->Arg(0)->ArgName("code")->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kLibraryPhotos = 20;
constexpr int kThumbnails = 1000;

// A folder library of 20 twelve-megapixel photos, made once.
struct Library {
  TemporaryFolder folder;
  std::vector<std::shared_ptr<FolderAsset>> assets;
  Library() {
    std::vector<photostest::AssetFile> files;
    for (int i = 0; i < kLibraryPhotos; ++i) {
      Bitmap b = Bitmap::filled(4032, 3024);
      for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
          std::uint8_t* p = b.pixel(x, y);
          p[0] = static_cast<std::uint8_t>((x * 255 / b.width + i * 11) & 0xFF);
          p[1] = static_cast<std::uint8_t>(y * 255 / b.height);
          p[2] = static_cast<std::uint8_t>(((x ^ y) >> 4) & 0xFF);
          p[3] = 255;
        }
      }
      JPEGOptions options;
      options.quality = 0.9;
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
      files.push_back({"P" + std::to_string(i), name, *encodeJPEG(b, options), 1700000000.0 + i});
      files.back().dimensions.reset();
    }
    photostest::writeLibrary(folder.path(), files);
    photostest::Answer<bool> done;
    ALAssetsLibrary::create(folder.path())
        ->enumerateGroupsWithTypes(
            ALAssetsGroupSavedPhotos,
            [this, &done](std::shared_ptr<ALAssetsGroup> group, bool*) {
              if (!group) return;
              group->enumerateAssetsUsingBlock([this, &done](std::shared_ptr<FolderAsset> a, std::int64_t, bool*) {
                if (a) {
                  assets.push_back(std::move(a));
                } else {
                  done.set(true);
                }
              });
            },
            [&done](const Error&) { done.set(false); });
    done.wait(60);
  }
};

void BM_SquareThumbnails(benchmark::State& state) {
  static Library library;
  if (library.assets.size() != kLibraryPhotos) {
    state.SkipWithError("the library was not made");
    return;
  }
  std::vector<double> ratios;
  for (auto _ : state) {
    double ours = 0, plain = 0;
    for (int round = 0; round < kThumbnails / kLibraryPhotos; ++round) {
      for (const auto& asset : library.assets) {
        // Alternating sides meet the same load.
        double start = cpuSeconds();
        ImagePtr square = asset->thumbnail();
        ours += cpuSeconds() - start;
        benchmark::DoNotOptimize(square);

        auto representation = asset->defaultRepresentation();
        start = cpuSeconds();
        auto source = ImageSource::withReader(
            representation->size(),
            [&representation](std::uint8_t* b, std::int64_t at, std::size_t n, OptionalError* e) {
              return representation->getBytes(b, at, n, e);
            });
        ThumbnailOptions options;
        options.maxPixelSize = static_cast<int>(std::ceil(4032.0 * kAssetThumbnailPixelSize / 3024.0));
        options.withTransform = true;
        ImagePtr thumb = source->createThumbnail(options);
        plain += cpuSeconds() - start;
        benchmark::DoNotOptimize(thumb);
        if (!square || !thumb) state.SkipWithError("no thumbnail");
      }
    }
    ratios.push_back(ours / plain);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.SetItemsProcessed(state.iterations() * kThumbnails);
}
BENCHMARK(BM_SquareThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
