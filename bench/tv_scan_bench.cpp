// The TV-code scan screen: from a camera frame holding a box's device code
// to the device-code input screen, against a plain baseline in the same run.
//
// The screen (QMScanViewController) runs in a navigation controller on a
// 375 x 667 phone, its camera the in-memory frame source showing a QR code of
// "http://127.0.0.1/tv?devc_serial=123456789" (made with the encoders of
// barcode/test_support) in the scan window; the local gateway runs in this
// process over loopback HTTP; the virtual clock stands still while a pass is
// timed. Pass after pass (bench/paired_passes.h):
//
// - screen: one frame delivered, until the screen has read it, recorded the
//   result, listed the bound boxes ("getDevcList") and, the code being
//   unbound, pushed the device-code input screen (`handleScannedDeviceNumber`);
//   untimed, the input screen is popped and scanning comes back;
// - plain: `VDDecode` on the same frame (its luma plane, the same scan
//   window and scan type) and one "getDevcList" call made directly with the
//   gateway client (QMRPCClient), waited for.
//
// Reported: each side's median pass in milliseconds of real time
// ("screen_ms", "plain_ms") and the median of the pairs' ratios ("ratio",
// screen over plain). Real time: the work runs on the camera's, the
// client's and the service's threads as well as the main one.
//
//   cmake --preset release && cmake --build --preset release --target tv_scan_bench
//   build/release/bench/tv_scan_bench
//
// TV_SCAN_BENCH_PASSES sets another number of timed passes (default 7).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "album/screens/PXMomentsViewController.h"
#include "app/View/QMAppInterface.h"
#include "barcode/test_support/encoders.h"
#include "barcode/vd_decode.h"
#include "bench/album_services_support.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/paths.h"
#include "platform/outside/audio.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "scan/QMScanViewController.h"
#include "scan/kit/AVCamCaptureManager_FK.h"
#include "scan/kit/BarcodeQRPlugin.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/RPC/QMRPCClient.h"
#include "share/QMShareInterface.h"
#include "share/TVViewController/QMTVNumberInputViewController.h"
#include "testing/album_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"

using namespace platform;

namespace {

constexpr const char* kUid = "U-scan";
constexpr const char* kTVCode = "http://127.0.0.1/tv?devc_serial=123456789";
constexpr int kWidth = 1920, kHeight = 1080;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "tv_scan_bench: %s\n", what);
  std::abort();
}

int passes() { return bench::passesFrom("TV_SCAN_BENCH_PASSES"); }

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The application's window is the driver's (alerts and overlays find it).
class BenchWindow : public ApplicationDelegate {
 public:
  explicit BenchWindow(std::shared_ptr<Window> window) : window_(std::move(window)) {}
  std::shared_ptr<Window> window() override { return window_; }

 private:
  std::shared_ptr<Window> window_;
};

// A gray picture as the camera's RGBA picture.
ImagePtr grayPicture(const std::vector<std::uint8_t>& gray, int width, int height) {
  Bitmap bitmap = Bitmap::filled(width, height, {0, 0, 0, 255});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t g = gray[static_cast<std::size_t>(y) * width + x];
      std::uint8_t* p = bitmap.pixel(x, y);
      p[0] = p[1] = p[2] = g;
    }
  }
  return Image::withBitmap(std::move(bitmap));
}

struct Fixture : benchsupport::AlbumServices {
  std::unique_ptr<UiDriver> ui;
  std::shared_ptr<FDAnalytics> analytics;
  std::shared_ptr<QMScanViewController> scan;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<PixelBuffer> frame;
  VDarRect roi{};

  Fixture() : AlbumServices("tv_scan_bench", kUid) {

    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(kCaptureAuthorizationStatusAuthorized);
    AudioSession::sharedInstance().reset();
    ui = std::make_unique<UiDriver>(ScreenProfile::phone375x667);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    QMRegisterShareInterface();
    QMRegisterScanInterface();
    Application::shared().setDelegate(
        std::make_shared<BenchWindow>(std::static_pointer_cast<Window>(ui->window().shared_from_this())));
    analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
    analytics->setFlushInterval(0);
    analytics->reset();

    scan = std::make_shared<QMScanViewController>();
    scan->setBTopBarViewHiden(true);
    nav = std::make_shared<NavigationController>(scan);
    ui->window().setRootViewController(nav);
    ui->settle();
    if (!untilScanning()) fail("the camera did not start");

    // The code in the scan window, as the camera sees it.
    auto manager = AVCamCaptureManager_FK::existingInstance();
    const VDarRect window = BarcodeQRPlugin::regionOfInterest(kHeight, kWidth, scan->getCameraWidth2ScreenWidth(),
                                                              scan->view()->frame().size.width, false);
    barcode_test::Scene scene;
    scene.width = kWidth;
    scene.height = kHeight;
    scene.moduleSize = 8;
    scene.centerX = window.x + window.width / 2.0f;
    scene.centerY = window.y + window.height / 2.0f;
    auto gray = barcode_test::render(barcode_test::qrencodeQr(kTVCode, 3, 'M'), scene);
    auto& camera = manager->videoInput()->device()->frameSource();
    camera.usePictures({grayPicture(gray, kWidth, kHeight)});
    // The plain side's frame: the one the camera makes of that picture.
    frame = camera.nextFrame(Size{kWidth, kHeight});
    roi = *BarcodeQRPlugin::clipToPlane(window, kWidth, kHeight);
  }

  bool cameraRunning() const {
    auto manager = AVCamCaptureManager_FK::existingInstance();
    return manager && manager->isRunning();
  }
  // Lets virtual time move (untimed) until the camera runs and scanning is on.
  bool untilScanning() {
    for (int turn = 0; turn < 400; ++turn) {
      if (MainLoop::shared().runUntil([&] { return cameraRunning() && scan->bCapturing() == 0; }, 0.05)) return true;
      ui->advance(0.1);
    }
    return false;
  }

  double screenPass() {
    auto& camera = AVCamCaptureManager_FK::existingInstance()->videoInput()->device()->frameSource();
    const double t0 = now();
    camera.deliver(1);
    const bool pushed = MainLoop::shared().runUntil(
        [&] { return dynamic_cast<QMTVNumberInputViewController*>(nav->topViewController()) != nullptr; }, 30);
    const double t = now() - t0;
    if (!pushed) fail("the frame did not reach the device-code input screen");
    // Untimed: back to the scan screen, scanning again.
    ui->advance(1);
    nav->popViewControllerAnimated(false);
    ui->settle();
    if (!untilScanning()) fail("scanning did not come back");
    analytics->reset();
    return t;
  }

  double plainPass() {
    const double t0 = now();
    frame->lockBaseAddress(kPixelBufferLockReadOnly);
    VDarImage image{};
    image.width = kWidth;
    image.height = kHeight;
    image.bytesPerRow = static_cast<std::int32_t>(frame->bytesPerRowOfPlane(0));
    image.pixels = frame->baseAddressOfPlane(0);
    image.roi = roi;
    image.isBuffer = 1;
    image.scaleToWorking = 1;
    VDarResult results[3];
    std::int32_t count = 0;
    VDDecode(&image, results, 3, &count, VD_SCAN_QR);
    frame->unlockBaseAddress(kPixelBufferLockReadOnly);
    if (count < 1) fail("the plain decoder did not read the code");
    bool answered = false, ok = false;
    QMRPCCallOptions options;
    options.combine = false;
    QMRPCClient::sharedClient()->invokeAction(
        "getDevcList", Value(Dict{}), options,
        [&](const XRAPIResponsePtr&, bool success, const Value&) {
          ok = success;
          answered = true;
        });
    if (!MainLoop::shared().runUntil([&] { return answered; }, 30)) fail("the plain list call did not come back");
    const double t = now() - t0;
    if (!ok) fail("the plain list call failed");
    return t;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_TvScan(benchmark::State& state) {
  Fixture& f = fixture();
  bench::pairedPasses(
      state, passes(), [&] { return f.screenPass(); }, [&] { return f.plainPass(); }, "screen_ms", "plain_ms");
}

}  // namespace

BENCHMARK(BM_TvScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
