// The scan screen's share of reading a camera frame: 1920 x 1080 frames, with
// a QR code in the scan window and without, read at working size and
// precisely, through the screen's `processPreview` (the plug-in table, the
// region, the image wrapper, the decode, the texts and, on a hit, the result
// and the scan window's move), against a plain baseline in the same pass:
// `VDDecode` called directly on the same luma plane with the same region
// and scan mode. Counters: both rates in frames per second and the ratio of
// the baseline's rate to the screen's (the kit's share of the time).
//
// Run with the release preset: build/release/bench/scan_screen_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "barcode/vd_decode.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "scan/kit/BarcodeQRPlugin.h"
#include "scan/kit/ferrikSingleTon.h"
#include "scan/kit/ferrikViewController.h"

using namespace platform;

namespace {

constexpr int kFrames = 20;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A QR code's modules from qrencode's text output ("##" dark), or none.
std::vector<std::vector<bool>> qrModules(const std::string& text) {
  std::vector<std::vector<bool>> rows;
  FILE* out = ::popen(("qrencode -t ASCII -m 0 -v 3 -l M '" + text + "'").c_str(), "r");
  if (!out) return rows;
  char line[1024];
  while (std::fgets(line, sizeof line, out)) {
    std::vector<bool> row;
    for (std::size_t i = 0; line[i] && line[i + 1] && line[i] != '\n'; i += 2) row.push_back(line[i] == '#');
    if (!row.empty()) rows.push_back(row);
  }
  ::pclose(out);
  return rows;
}

class Host : public ferrikViewControllerDelegate {
 public:
  bool didFind(const FKResultDict&) override { return true; }
};

void BM_ScanScreen_vs_PlainDecode(benchmark::State& state) {
  const bool withCode = state.range(0) != 0, precise = state.range(1) != 0;
  TemporaryRoot root;
  MainLoop::shared().bindToCurrentThread();
  QMRegisterScanInterface();
  auto host = std::make_shared<Host>();
  auto screen = std::make_shared<ferrikViewController>();
  screen->setScanType(VD_SCAN_QR);
  screen->setDelegate(host);
  screen->view()->setFrame({{0, 0}, {375, 667}});
  screen->viewDidLayoutSubviews();
  screen->setCameraWidth(1080 * 0.74);
  screen->setBPreciseScan(precise);
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(screen);

  // The frame: mid-gray, with the code at the scan window's centre.
  auto pixels = std::make_shared<PixelBuffer>(1920, 1080);
  const std::size_t stride = pixels->bytesPerRowOfPlane(0);
  std::uint8_t* luma = pixels->writablePlane(0);
  std::fill(luma, luma + stride * 1080, 200);
  const VDarRect roi =
      *BarcodeQRPlugin::clipToPlane(BarcodeQRPlugin::regionOfInterest(1080, 1920, screen->getCameraWidth2ScreenWidth(),
                                                                       375, false),
                                    1920, 1080);
  if (withCode) {
    auto modules = qrModules("PLIMBO-BENCH-0001");
    if (modules.empty()) return state.SkipWithError("qrencode failed");
    const int side = static_cast<int>(modules.size()), m = 8;
    const int x0 = roi.x + roi.width / 2 - side * m / 2, y0 = roi.y + roi.height / 2 - side * m / 2;
    for (int y = 0; y < side * m; ++y) {
      for (int x = 0; x < side * m; ++x) {
        luma[(y0 + y) * stride + x0 + x] = modules[y / m][x / m] ? 20 : 235;
      }
    }
  }
  SampleBuffer frame(pixels, 0);

  std::vector<double> kit, plain;
  VDarResult results[3];
  for (auto _ : state) {
    double t = now();
    for (int i = 0; i < kFrames; ++i) {
      screen->setScanOn();
      screen->processPreview(frame);
    }
    kit.push_back(kFrames / (now() - t));
    state.PauseTiming();
    MainLoop::shared().runUntilIdle();
    state.ResumeTiming();

    t = now();
    pixels->lockBaseAddress(kPixelBufferLockReadOnly);
    VDarImage image{};
    image.width = 1920;
    image.height = 1080;
    image.bytesPerRow = static_cast<std::int32_t>(stride);
    image.pixels = pixels->baseAddressOfPlane(0);
    image.roi = roi;
    image.isBuffer = 1;
    image.scaleToWorking = precise ? 0 : 1;
    for (int i = 0; i < kFrames; ++i) {
      std::int32_t count = 0;
      VDDecode(&image, results, 3, &count, VD_SCAN_QR);
      benchmark::DoNotOptimize(count);
    }
    pixels->unlockBaseAddress(kPixelBufferLockReadOnly);
    plain.push_back(kFrames / (now() - t));
  }
  std::sort(kit.begin(), kit.end());
  std::sort(plain.begin(), plain.end());
  const double k = kit[kit.size() / 2], p = plain[plain.size() / 2];
  state.counters["screen_fps"] = k;
  state.counters["decode_fps"] = p;
  state.counters["ratio"] = p / k;
  state.SetItemsProcessed(state.iterations() * kFrames);
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr);
}
BENCHMARK(BM_ScanScreen_vs_PlainDecode)
    ->ArgNames({"code", "precise"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseRealTime();

}  // namespace
