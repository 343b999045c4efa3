// The print kit's photo upload against a plain baseline in the same run:
// 100 photos of 12 megapixels in a folder-backed device library go to the
// 100 surfaces of a server project on the local print service.
//
// - Kit: the shared upload manager (GLWUploadManager) as the order flow
//   starts it: each photo read from the library (decoded, handed over as
//   JPEG), sized for the surface, posted as a multipart JPEG part by a
//   GLWProjectImageUploadTask, one photo at a time.
// - Baseline: the same 100 files read from the library's folder and posted
//   as multipart JPEG parts to the same route by platform::HTTPClient, one
//   at a time.
// Reported: photos per second of each side (wall time, the median of the
// passes, sides alternating), their ratio, and each side's peak resident
// memory above the resident memory at its start (the peak is reset between
// sides), next to the size of one decoded photo. A first round of both sides
// runs before the passes and is not timed: the process's first run of
// multi-megabyte buffers grows the allocator's arenas once (memory it keeps
// for later runs), so its peak is reported apart (`*_first_peak_MiB`) and
// `*_peak_MiB` is the highest of the passes after it.
//
//   cmake --preset release && cmake --build --preset release --target print_upload_bench
//   build/release/bench/print_upload_bench   (PLIMBO_BENCH_PASSES: passes, default 3)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/http/http_client.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/orders/GLWImageUtilities.h"
#include "print/orders/GLWUploadManager.h"
#include "testing/local_service.h"
#include "testing/print_service.h"

namespace {

using platform::Bytes;
using platform::Value;

constexpr int kPhotos = 100;
constexpr int kWidth = 4000, kHeight = 3000;

long residentKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A photo of 12 megapixels with some texture, so its JPEG is of a camera's size.
Bytes photo() {
  platform::Bitmap bitmap;
  bitmap.width = kWidth;
  bitmap.height = kHeight;
  bitmap.pixels.resize(static_cast<std::size_t>(4) * kWidth * kHeight);
  std::uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      auto* p = &bitmap.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>((x / 16 + (seed >> 28)) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y / 12 + (seed >> 27)) & 0xFF);
      p[2] = static_cast<std::uint8_t>(((x + y) / 24) & 0xFF);
      p[3] = 0xFF;
    }
  return platform::imageJPEGRepresentation(*platform::Image::withBitmap(std::move(bitmap)), 0.9).value_or(Bytes{});
}

struct Login : GLWTaskDelegate {
  bool respondsTo(std::string_view s) const override { return s == "loginSucceededWithData:" || s == "loginFailedWithError:"; }
  void performWithObject(std::string_view, const Value&) override { done = true; }
  void performWithError(std::string_view, const platform::Error&) override { done = failed = true; }
  bool done = false, failed = false;
};

struct Saved : GLWSaveProjectTaskDelegate {
  void saveProjectSucceededWithData(const std::shared_ptr<GLWProject>& p) override { project = p; done = true; }
  void saveProjectFailedWithError(const platform::Error&) override { done = true; }
  std::shared_ptr<GLWProject> project;
  bool done = false;
};

struct Outcome : GLWUploadManagerDelegate {
  void imageUploadsSuccessful() override { done = ok = true; }
  void imageUploadsFailed(const Value&, const platform::OptionalError&) override { done = true; }
  bool done = false, ok = false;
};

void fail(const char* why) {
  std::fprintf(stderr, "print_upload_bench: %s\n", why);
  std::abort();
}

void BM_PhotoUpload(benchmark::State& state) {
  auto& loop = platform::MainLoop::shared();
  loop.bindToCurrentThread();
  platform::Clock::useRealTime();
  auto print = std::make_shared<localsvc::PrintService>();
  print->addClient("bench-partner", "bench-secret");
  print->addAccount("bench@example.com", "secret");
  localsvc::LocalService service;
  service.addService(print);
  if (!service.start()) fail("the local service did not start");
  auto& controller = GLWWidgetController::sharedController();
  GLWPartnerCredentials credentials;
  credentials.initialEndpoint = platform::URL::parse(service.baseURL() + "/");
  credentials.appKey = "bench-partner";
  credentials.secret = "bench-secret";
  credentials.cobrand = "plimbo";
  controller.setCredentials({{"glimpera_cn", credentials}});
  controller.setGlobalWebsite("glimpera_cn");
  auto login = std::make_shared<Login>();
  std::make_shared<GLWLoginTask>(controller.auth(), "bench@example.com", "secret", login)->start();
  if (!loop.runUntil([&] { return login->done; }, 30) || login->failed) fail("the sign-in failed");

  // The library: 100 photos of one camera's size.
  const Bytes jpeg = photo();
  std::vector<photostest::AssetFile> assets;
  std::vector<std::shared_ptr<GLWImage>> images;
  for (int i = 1; i <= kPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    assets.push_back({"P" + std::to_string(i), name, jpeg});
    images.push_back(GLWImage::imageFromURL(*platform::URL::parse("assets-library://asset/asset.JPG?id=P" +
                                                                    std::to_string(i) + "&ext=JPG")));
  }
  const std::string folder = platform::ALAssetsLibrary::defaultFolder();
  photostest::writeLibrary(folder, assets);

  // The project: one category of 100 surfaces, and the detail sheet it is sized to.
  auto spec = std::make_shared<GLWProjectSpec>(Value(1001));
  auto category = std::make_shared<GLWProjectSpecSurfaceCategory>();
  category->categoryName = "Prints";
  category->setSize({1200, 1800});
  spec->surfaceCategories = std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategory>>{category};
  controller.setProjectSpec(spec);
  auto client = std::make_shared<GLWProjectPrints>();
  client->setPhotoList(images);
  controller.setProject(client);
  auto project = std::make_shared<GLWProject>(std::string("Prints"), 1001, 1, 1.0);
  auto surfaces = std::make_shared<GLWSurfaceCategory>();
  surfaces->name = "Prints";
  surfaces->surfaces.emplace();
  for (int i = 1; i <= kPhotos; ++i) {
    surfaces->surfaces->push_back(std::make_shared<GLWSurface>());
    surfaces->surfaces->back()->surfaceNumber = Value(i);
  }
  project->surfaceCategories = std::vector<std::shared_ptr<GLWSurfaceCategory>>{surfaces};
  auto saved = std::make_shared<Saved>();
  std::make_shared<GLWSaveProjectTask>(controller.auth(), project, saved)->start();
  if (!loop.runUntil([&] { return saved->done; }, 30) || !saved->project) fail("the project was not saved");
  controller.setServerProject(saved->project);
  const std::int64_t projectId = saved->project->projectId.intValue();
  const std::string token = controller.auth()->getLoginSettings().value_or(platform::Dict{})["access_token"].text();

  auto kitPass = [&] {
    GLWImageUtilities::updateServerProjectWithImages(client->getCategoryImageMapping());
    controller.setUploadStatus(0);
    auto outcome = std::make_shared<Outcome>();
    GLWCommonUtilities().uploadImagesToProjectWithDelegate(outcome);
    if (!loop.runUntil([&] { return outcome->done; }, 3600) || !outcome->ok) fail("the kit's uploads failed");
  };
  auto client_ = platform::HTTPClient::create(service.baseURL() + "/");
  auto plainPass = [&] {
    for (int i = 1; i <= kPhotos; ++i) {
      const std::string layout = "Prints_" + std::to_string(i);
      const std::string url = service.baseURL() + "/services/rest/v2/project/@me/@self/" + std::to_string(projectId) +
                              "/surfaceCategory/Prints/surface/" + std::to_string(i) + "/userPhotoImage/" + layout;
      auto bytes = std::make_shared<const Bytes>(
          platform::readFile(platform::Paths::join(folder, assets[i - 1].file)).value_or(Bytes{}));
      const std::string fileName = "project_" + std::to_string(projectId) + "_surfaceCategory_Prints_surface_" +
                                   std::to_string(i) + "_userPhotoImage_" + layout;
      auto request = platform::HTTPRequestSerializer().multipartFormRequestWithMethod(
          "POST", url, Value(platform::Dict{}),
          [&](platform::MultipartFormData& form) { form.appendPartWithFileData(bytes, "upload", fileName, "image/jpeg"); });
      if (!request) fail("no baseline request");
      std::size_t length = request->body.size();
      for (const auto& block : request->bodyBlocks) length += block ? block->size() : 0;
      request->setValue(std::to_string(length), "Content-Length");
      request->setValue("OAuth " + token, "Authorization");
      bool done = false, ok = false;
      auto operation = client_->operationWithRequest(
          *request, [&](const auto&, const Value&) { done = ok = true; }, [&](const auto&, const platform::Error&) { done = true; });
      client_->enqueue(operation);
      if (!loop.runUntil([&] { return done; }, 600) || !ok) fail("a baseline upload failed");
    }
  };

  const int passes = std::max(1, std::getenv("PLIMBO_BENCH_PASSES") ? std::atoi(std::getenv("PLIMBO_BENCH_PASSES")) : 3);
  std::vector<double> kitSeconds, plainSeconds;
  long kitPeak = 0, plainPeak = 0;
  auto measured = [&](const std::function<void()>& side, long& peak) {
    loop.runUntilIdle();
    resetPeak();
    const long base = residentKiB("VmRSS:");
    side();
    peak = std::max(peak, residentKiB("VmHWM:") - base);
  };
  auto timed = [&](const std::function<void()>& side, std::vector<double>& seconds, long& peak) {
    const auto t0 = std::chrono::steady_clock::now();
    measured(side, peak);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  };
  long kitFirstPeak = 0, plainFirstPeak = 0;
  for (auto _ : state) {
    measured(kitPass, kitFirstPeak);
    measured(plainPass, plainFirstPeak);
    for (int p = 0; p < passes; ++p) {
      if (p % 2 == 0) {
        timed(kitPass, kitSeconds, kitPeak);
        timed(plainPass, plainSeconds, plainPeak);
      } else {
        timed(plainPass, plainSeconds, plainPeak);
        timed(kitPass, kitSeconds, kitPeak);
      }
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double kitRate = kPhotos / median(kitSeconds), plainRate = kPhotos / median(plainSeconds);
  state.counters["kit_photos_per_s"] = kitRate;
  state.counters["plain_photos_per_s"] = plainRate;
  state.counters["ratio"] = plainRate / kitRate;
  state.counters["kit_peak_MiB"] = kitPeak / 1024.0;
  state.counters["plain_peak_MiB"] = plainPeak / 1024.0;
  state.counters["kit_first_peak_MiB"] = kitFirstPeak / 1024.0;
  state.counters["plain_first_peak_MiB"] = plainFirstPeak / 1024.0;
  state.counters["photo_decoded_MiB"] = 4.0 * kWidth * kHeight / (1024.0 * 1024.0);
  state.counters["photo_jpeg_MiB"] = jpeg.size() / (1024.0 * 1024.0);
  GLWUploadManager::removeInstance();
  service.stop();
}
BENCHMARK(BM_PhotoUpload)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
