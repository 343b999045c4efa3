#include "scan/kit/ferrikViewController.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "barcode/test_support/encoders.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/photos/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/outside/audio.h"
#include "platform/text/encoding.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "scan/kit/BarcodeQRPlugin.h"
#include "scan/kit/ferrikSingleTon.h"

namespace {

using platform::CaptureDeviceTesting;
using platform::MainLoop;

// A host that takes results (and, when asked, answers the inquiry) and hears
// the usage events.
class RecordingHost : public ferrikViewControllerDelegate {
 public:
  bool didFind(const FKResultDict& result) override {
    std::lock_guard<std::mutex> lock(mu);
    found.push_back(result);
    return true;
  }
  void ferrikStepwatch(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(name);
  }
  void ferrikStepwatch(const std::string& name, const platform::Dict& args) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(name + " " + args.at("qr_content").text());
  }
  std::size_t foundCount() {
    std::lock_guard<std::mutex> lock(mu);
    return found.size();
  }
  std::mutex mu;
  std::vector<FKResultDict> found;
  std::vector<std::string> events;
};

// A host with an inquiry step.
class InquiringHost : public RecordingHost {
 public:
  explicit InquiringHost(int answer) : answer_(answer) {}
  std::optional<int> inquiryResult(const FKResultDict& result) override {
    inquiries.push_back(result);
    return answer_;
  }
  std::vector<FKResultDict> inquiries;

 private:
  int answer_;
};

// A host that takes no results.
class SilentHost : public ferrikViewControllerDelegate {};

// The screen, counting the moves of its scan window onto a found code.
class CountingScreen : public ferrikViewController {
 public:
  void updataUI(const std::string& rectString) override {
    boxes.push_back(rectString);
    ferrikViewController::updataUI(rectString);
  }
  std::vector<std::string> boxes;  // main thread only
};

std::int64_t intOf(const FKResultDict& r, const char* key) {
  const platform::Value* v = r.find(key);
  return v ? v->intValue() : -999;
}

// A gray picture as the camera's RGBA picture.
platform::ImagePtr grayPicture(const std::vector<std::uint8_t>& gray, int width, int height) {
  platform::Bitmap bitmap = platform::Bitmap::filled(width, height, {0, 0, 0, 255});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t g = gray[static_cast<std::size_t>(y) * width + x];
      std::uint8_t* p = bitmap.pixel(x, y);
      p[0] = p[1] = p[2] = g;
    }
  }
  return platform::Image::withBitmap(std::move(bitmap));
}

// A frame of the gray picture's luma, as the camera hands it over.
platform::SampleBuffer frameOf(const std::vector<std::uint8_t>& gray, int width, int height) {
  auto pixels = std::make_shared<platform::PixelBuffer>(width, height);
  std::uint8_t* luma = pixels->writablePlane(0);
  for (int y = 0; y < height; ++y) {
    std::copy_n(gray.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                luma + static_cast<std::size_t>(y) * pixels->bytesPerRowOfPlane(0));
  }
  return platform::SampleBuffer(pixels, 0);
}

class ScanScreenTest : public ::testing::Test {
 protected:
  ScanScreenTest() {
    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusAuthorized);
    platform::AudioSession::sharedInstance().reset();
    QMRegisterScanInterface();
  }
  ~ScanScreenTest() override {
    ui_.window().setRootViewController(nullptr);
    ui_.settle();
    ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr);
    AVCamCaptureManager_FK::cleanStaticInstance();
    CaptureDeviceTesting::reset();
  }

  // The screen shown as the window's root with the camera running.
  std::shared_ptr<CountingScreen> showScreen(int scanType, const std::shared_ptr<ferrikViewControllerDelegate>& host) {
    auto screen = std::make_shared<CountingScreen>();
    screen->setScanType(scanType);
    screen->setDelegate(host);
    ui_.window().setRootViewController(screen);
    ui_.settle();
    return screen;
  }

  // Waits until every frame handed to the capture queue so far has been dealt with.
  void drainCaptureQueue() {
    auto manager = AVCamCaptureManager_FK::existingInstance();
    ASSERT_TRUE(manager);
    auto drained = std::make_shared<std::promise<void>>();
    manager->videoDataOutput()->sampleBufferCallbackQueue()->async([drained] { drained->set_value(); });
    auto done = drained->get_future();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
  }

  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
};

// The 1920 x 1080 frame of a QR code of `text` centred at (cx, cy).
std::vector<std::uint8_t> qrFrame(const std::string& text, float cx, float cy, int width = 1920, int height = 1080,
                                  float moduleSize = 8) {
  auto symbol = barcode_test::qrencodeQr(text, 3, 'M');
  barcode_test::Scene scene;
  scene.width = width;
  scene.height = height;
  scene.moduleSize = moduleSize;
  scene.centerX = cx;
  scene.centerY = cy;
  return barcode_test::render(symbol, scene);
}

TEST(ScanGeometryTest, TheRegionOfInterestAndItsClipToThePlane) {
  EXPECT_EQ(BarcodeQRPlugin::regionOfInterest(1080, 1920, 1080, 320, false).x, 285);
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, 1080, 320, false);
  EXPECT_EQ((std::array<int, 4>{roi.x, roi.y, roi.width, roi.height}), (std::array<int, 4>{285, 0, 1080, 1080}));
  struct Case {
    const char* name;
    VDarRect roi;
    int width, height;
    std::optional<std::array<int, 4>> clipped;
  };
  const std::vector<Case> cases = {
      {"inside", {285, 0, 1080, 1080}, 1920, 1080, std::array<int, 4>{285, 0, 1080, 1080}},
      {"the default size on a 1280 x 720 frame", {475, 140, 799, 799}, 1280, 720, std::array<int, 4>{475, 140, 799, 580}},
      {"negative origin", {-20, -10, 100, 100}, 640, 480, std::array<int, 4>{0, 0, 80, 90}},
      {"wholly outside", {700, 0, 100, 100}, 640, 480, std::nullopt},
      {"empty", {10, 10, 0, 0}, 640, 480, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clipped = BarcodeQRPlugin::clipToPlane(c.roi, c.width, c.height);
    ASSERT_EQ(clipped.has_value(), c.clipped.has_value());
    if (clipped) {
      EXPECT_EQ((std::array<int, 4>{clipped->x, clipped->y, clipped->width, clipped->height}), *c.clipped);
    }
  }
}

TEST_F(ScanScreenTest, ACameraFrameOfAQrCodeBecomesTheHostsResult) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  auto manager = AVCamCaptureManager_FK::existingInstance();
  ASSERT_TRUE(manager && manager->isRunning());
  EXPECT_EQ(manager->delegate().get(), static_cast<AVCamCaptureManager_FKDelegate*>(screen.get()));
  // The camera size from the camera's input, the zoom at 0.74 of it.
  EXPECT_EQ(screen->getCameraWidth(), 1080);
  EXPECT_EQ(screen->getCameraHeight(), 1920);
  EXPECT_FLOAT_EQ(screen->getCameraWidth2ScreenWidth(), 1080 * 0.74f);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("cameraSize"), "{1080, 1920}");

  // Z = 799.2, Wv = 375: the region (475, 140, 799, 799); the code at its centre.
  const double z = screen->getCameraWidth2ScreenWidth();
  const double wv = screen->view()->frame().size.width, hv = screen->view()->frame().size.height;
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, wv, false);
  const float cx = roi.x + roi.width / 2.0f, cy = roi.y + roi.height / 2.0f;
  auto& camera = manager->videoInput()->device()->frameSource();
  camera.usePictures({grayPicture(qrFrame("PLIMBO-TV-0001", cx, cy), 1920, 1080)});
  camera.deliver(1);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return host->foundCount() == 1; }, 10));
  EXPECT_NE(screen->bCapturing(), 0);

  const FKResultDict& r = host->found[0];
  EXPECT_EQ(r.keys(), (std::vector<std::string>{kFK_ResultType, kFK_ResultString, kFK_ResultBitStream,
                                                 kFK_ResultBitStreamLength, kFK_ResultQRCodeType}));
  EXPECT_EQ(intOf(r, kFK_ResultType), 512);
  EXPECT_EQ(r.find(kFK_ResultString)->text(), "PLIMBO-TV-0001");
  EXPECT_EQ(r.find(kFK_ResultBitStream)->bytes().size(), 29u * 29u);
  EXPECT_EQ(intOf(r, kFK_ResultBitStreamLength), 29 * 29);
  EXPECT_EQ(intOf(r, kFK_ResultQRCodeType), 2);
  EXPECT_EQ(host->events, (std::vector<std::string>{"dbarcode_times", "ferriksdk_qr_content PLIMBO-TV-0001"}));
  EXPECT_EQ(platform::AudioSession::sharedInstance().playedSystemSounds().size(), 1u);

  // The scan window jumped once onto the code: centred where the code shows.
  ASSERT_EQ(screen->boxes.size(), 1u);
  ui_.advance(0.3);
  const platform::Rect box = screen->barCodeAnimate()->frame();
  const double s = wv / z;
  EXPECT_NEAR(box.origin.x + box.size.width / 2, (1080 - cy - (1080 - z) / 2) * s, 3);
  EXPECT_NEAR(box.origin.y + box.size.height / 2, (cx - (1920 - hv / s) / 2) * s, 3);
  EXPECT_NEAR(box.size.width, 29 * 8 * s, 12);

  // Later frames are not decoded until a restart; then a URL code reads as code type 1.
  camera.usePictures({grayPicture(qrFrame("http://tv.example.com/?devc_serial=ABCDEFGHI", cx, cy), 1920, 1080)});
  camera.deliver(2);
  drainCaptureQueue();
  ui_.settle();
  EXPECT_EQ(host->foundCount(), 1u);
  EXPECT_EQ(screen->boxes.size(), 1u);
  screen->resumeScan();
  camera.deliver(1);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return host->foundCount() == 2; }, 10));
  EXPECT_EQ(intOf(host->found[1], kFK_ResultQRCodeType), 1);
  EXPECT_EQ(screen->boxes.size(), 2u);
}

TEST_F(ScanScreenTest, OnlyTheScanWindowIsReadAndItIsClippedToTheFrame) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);

  // A code outside the window: nothing.
  auto outside = frameOf(qrFrame("OUTSIDE", 200, 540), 1920, 1080);
  screen->processPreview(outside);
  ui_.settle();
  EXPECT_EQ(host->foundCount(), 0u);
  EXPECT_EQ(screen->bCapturing(), 0);

  // The stored 1080 x 1920 on a 1280 x 720 frame: the window runs past the
  // frame's bottom; a code inside what is left of it is read.
  ASSERT_GT(roi.y + roi.height, 720);
  auto small = frameOf(qrFrame("SMALL-FRAME", roi.x + 400.0f, 430, 1280, 720, 6), 1280, 720);
  screen->processPreview(small);
  ui_.settle();
  ASSERT_EQ(host->foundCount(), 1u);
  EXPECT_EQ(host->found[0].find(kFK_ResultString)->text(), "SMALL-FRAME");
}

TEST_F(ScanScreenTest, TextsDataMatrixAndOneDimensionalCodes) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(VD_SCAN_ONE_D | VD_SCAN_QR | VD_SCAN_DATA_MATRIX, host);
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  const float cx = roi.x + roi.width / 2.0f, cy = roi.y + roi.height / 2.0f;
  auto gb = platform::encode("扫一扫中文", platform::TextEncoding::gb18030);
  ASSERT_TRUE(gb);
  const std::string gbBytes(gb->begin(), gb->end());
  ASSERT_FALSE(platform::decode(gbBytes, platform::TextEncoding::utf8));
  using barcode_test::Encoding;
  auto symbols = barcode_test::encodeAll(
      {{Encoding::kZintLinear, "6901234567892", "-b EANX", 60}, {Encoding::kDmtxwrite, "PLIMBO-DM-0042", "-s 16x16"}});
  auto sceneOf = [&](const barcode_test::ModuleMatrix& m, float module) {
    barcode_test::Scene scene;
    scene.width = 1920;
    scene.height = 1080;
    scene.moduleSize = module;
    scene.centerX = cx;
    scene.centerY = cy;
    scene.quietZone = 12;
    return barcode_test::render(m, scene);
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> gray;
    int type;
    std::string text;
    std::vector<std::string> keys;
    std::int64_t length;
    std::string event;
    bool precise;
  };
  const std::vector<std::string> twoD = {kFK_ResultType, kFK_ResultString, kFK_ResultBitStreamLength,
                                         kFK_ResultQRCodeType};
  const std::vector<Case> cases = {
      {"GB 18030 QR", qrFrame(gbBytes, cx, cy, 1920, 1080, 6), 512, "扫一扫中文",
       {kFK_ResultType, kFK_ResultString, kFK_ResultBitStream, kFK_ResultBitStreamLength, kFK_ResultQRCodeType},
       29 * 29, "dbarcode_times", false},
      {"EAN-13", sceneOf(symbols[0], 3), 1, "6901234567892", {kFK_ResultType, kFK_ResultString}, -999,
       "barcode_times", true},
      {"DataMatrix", sceneOf(symbols[1], 8), 1024, "#PLIMBO-DM-0042", twoD, 0, "dbarcode_times", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->found.clear();
    host->events.clear();
    screen->setBPreciseScan(c.precise);
    screen->resumeScan();
    auto frame = frameOf(c.gray, 1920, 1080);
    for (int shown = 0; shown < 3 && host->foundCount() == 0; ++shown) {
      screen->processPreview(frame);
      ui_.settle();
    }
    ASSERT_EQ(host->foundCount(), 1u);
    const FKResultDict& r = host->found[0];
    EXPECT_EQ(intOf(r, kFK_ResultType), c.type);
    EXPECT_EQ(r.find(kFK_ResultString)->text(), c.text);
    EXPECT_EQ(r.keys(), c.keys);
    EXPECT_EQ(intOf(r, kFK_ResultBitStreamLength), c.length);
    ASSERT_FALSE(host->events.empty());
    EXPECT_EQ(host->events[0], c.event);
  }
}

TEST_F(ScanScreenTest, TheResultHandBackAsTheHostAnswers) {
  const double kErrorRestart = 2.5;
  struct Case {
    const char* name;
    std::shared_ptr<ferrikViewControllerDelegate> host;
    std::optional<int> notification;  // posted after the inquiry stopped: 0 or 1, or none
    bool posted = false;
    std::size_t found;
  };
  auto inquiry1 = std::make_shared<InquiringHost>(1);
  auto inquiry2 = std::make_shared<InquiringHost>(2);
  auto goOn = std::make_shared<InquiringHost>(0);
  auto handled = std::make_shared<InquiringHost>(2);
  auto resumed = std::make_shared<InquiringHost>(1);
  auto resumedNil = std::make_shared<InquiringHost>(2);
  const std::vector<Case> cases = {
      {"inquiry 1, nothing posted", inquiry1, std::nullopt, false, 0},
      {"inquiry 2, nothing posted", inquiry2, std::nullopt, false, 0},
      {"inquiry 0 goes on", goOn, std::nullopt, false, 1},
      {"inquiry stopped, then the notification with 1", handled, 1, true, 0},
      {"inquiry stopped, then the notification with 0", resumed, 0, true, 1},
      {"inquiry stopped, then the notification with nil", resumedNil, std::nullopt, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = showScreen(512, c.host);
    const double z = screen->getCameraWidth2ScreenWidth();
    auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
    auto frame = frameOf(qrFrame("HAND-BACK", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080);
    screen->processPreview(frame);
    ui_.settle();
    auto* inquiring = static_cast<InquiringHost*>(c.host.get());
    ASSERT_EQ(inquiring->inquiries.size(), 1u);
    EXPECT_EQ(inquiring->inquiries[0].keys().back(), kFK_ResultQRApproachOfAchieving);
    if (c.posted) {
      platform::NotificationCenter::defaultCenter().post(
          kFerrikInquiryResultNotification, nullptr,
          c.notification ? platform::Value(*c.notification) : platform::Value());
      ui_.settle();
    }
    EXPECT_EQ(inquiring->foundCount(), c.found);
    // Scanning stays paused after the hand-back, whatever it became.
    EXPECT_NE(screen->bCapturing(), 0);
  }

  // A host without `didFind`: "配置错误" for 1 s, scanning again 2.5 s later.
  auto silent = std::make_shared<SilentHost>();
  auto screen = showScreen(512, silent);
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  auto frame = frameOf(qrFrame("NO-HOST", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080);
  screen->processPreview(frame);
  ui_.settle();
  EXPECT_NE(ui_.dump().find("配置错误"), std::string::npos);
  EXPECT_NE(screen->bCapturing(), 0);
  const double shown = 1 + platform::kProgressOverlayAnimationDuration + 0.01;
  ui_.advance(shown);
  EXPECT_EQ(ui_.dump().find("配置错误"), std::string::npos);
  EXPECT_NE(screen->bCapturing(), 0);
  ui_.advance(kErrorRestart - shown);
  EXPECT_EQ(screen->bCapturing(), 0);
}

TEST_F(ScanScreenTest, EdgeCasesOfTheScreen) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  auto frame = frameOf(qrFrame("EDGE", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080);

  // Another screen current: the frame is dropped.
  auto other = std::make_shared<ferrikViewController>();
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(other);
  screen->processPreview(frame);
  ui_.settle();
  EXPECT_EQ(host->foundCount(), 0u);
  // Deallocating the non-current screen leaves the current one.
  {
    auto gone = std::make_shared<ferrikViewController>();
  }
  EXPECT_EQ(ferrikSingleTon::sharedInstance().currentFerrikVC().get(), static_cast<FKScanScreen*>(other.get()));
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(screen);

  // Scan type 0: no plug-in runs and the window hides; barcode bits again keep one plug-in.
  auto plugin = screen->getPluginByType(kFKBarcodePluginType);
  screen->setScanType(0);
  EXPECT_TRUE(screen->barCodeParent()->isHidden());
  screen->processPreview(frame);
  ui_.settle();
  EXPECT_EQ(host->foundCount(), 0u);
  screen->setScanType(512);
  screen->setScanType(1 | 512);
  EXPECT_EQ(screen->getPluginByType(kFKBarcodePluginType), plugin);

  // A popup up: `resumeScan` turns scanning on and skips the rest.
  screen->pauseScan();
  screen->setBShowPopup(1);
  screen->resumeScan();
  EXPECT_EQ(screen->bCapturing(), 0);
  screen->setBShowPopup(0);

  // "FerrikContinueScanNotification": scanning again 1 s later.
  screen->pauseScan();
  platform::NotificationCenter::defaultCenter().post(kFerrikContinueScanNotification);
  ui_.advance(0.9);
  EXPECT_NE(screen->bCapturing(), 0);
  ui_.advance(0.1);
  EXPECT_EQ(screen->bCapturing(), 0);

  // The search keyword, nil: only the type.
  screen->pushToSearchList(std::nullopt);
  ASSERT_EQ(host->foundCount(), 1u);
  EXPECT_EQ(host->found[0].keys(), (std::vector<std::string>{kFK_ResultType}));
  EXPECT_EQ(intOf(host->found[0], kFK_ResultType), 143);
}

}  // namespace

namespace {

std::string assetURL(const std::string& id) { return "assets-library://asset/asset.PNG?id=" + id + "&ext=PNG"; }

// A PNG photo of a QR code (or of nothing), 600 x 600.
platform::Bytes qrPhoto(const std::string& text) {
  platform::Bitmap bitmap = platform::Bitmap::filled(600, 600, {230, 230, 230, 255});
  if (!text.empty()) {
    barcode_test::Scene scene;
    scene.width = 600;
    scene.height = 600;
    scene.moduleSize = 10;
    auto gray = barcode_test::render(barcode_test::qrencodeQr(text, 3, 'M'), scene);
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 600; ++x) {
        std::uint8_t* p = bitmap.pixel(x, y);
        p[0] = p[1] = p[2] = gray[static_cast<std::size_t>(y) * 600 + x];
      }
    }
  }
  return platform::encodePNG(bitmap).value_or(platform::Bytes{});
}

TEST_F(ScanScreenTest, AnAlbumPhotoIsScannedAndAPhotoWithoutACodeIsSaidSo) {
  photostest::writeLibrary(platform::Paths::join(platform::Paths::deviceRoot(), "PhotoLibrary"),
                           {{"QR", "IMG_0001.PNG", qrPhoto("ALBUM-QR-7")},
                            {"BLANK", "IMG_0002.PNG", qrPhoto("")},
                            {"BROKEN", "IMG_0003.PNG", platform::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}}});
  auto host = std::make_shared<RecordingHost>();

  // Scan type 1 alone: no picker, scanning stays paused.
  auto screen = showScreen(1, host);
  screen->scanPhotoLibrary();
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_EQ(ui_.dump().find("ImagePickerView"), std::string::npos);
  EXPECT_NE(screen->bCapturing(), 0);

  // 512: the picker; a QR photo is shown over the camera and handed over.
  screen = showScreen(512, host);
  screen->scanPhotoLibrary();
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_NE(ui_.dump().find("ImagePickerView"), std::string::npos);
  ui_.pickAsset(assetURL("QR"));
  ui_.advance(platform::kModalTransitionDuration);
  ASSERT_EQ(host->foundCount(), 1u);
  const FKResultDict& r = host->found[0];
  EXPECT_EQ(r.keys(), (std::vector<std::string>{kFK_ResultType, kFK_ResultString, kFK_ResultBitStreamLength,
                                                 kFK_ResultQRCodeType}));
  EXPECT_EQ(intOf(r, kFK_ResultType), 512);
  EXPECT_EQ(r.find(kFK_ResultString)->text(), "ALBUM-QR-7");
  EXPECT_EQ(intOf(r, kFK_ResultBitStreamLength), 0);
  EXPECT_FALSE(screen->photoImageView()->isHidden());
  EXPECT_TRUE(screen->photoImageView()->image());
  EXPECT_NE(std::find(host->events.begin(), host->events.end(), "Button-choosepic"), host->events.end());

  // A photo without a code: alert 1688, whose button restarts scanning.
  screen->scanPhotoLibrary();
  ui_.advance(platform::kModalTransitionDuration);
  ui_.pickAsset(assetURL("BLANK"));
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_EQ(host->foundCount(), 1u);
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("alerts: alert tag=1688 title=\"\" buttons=[0 \"确定\"] message=\"照片中未识别到二维码\""),
            std::string::npos)
      << dump;
  EXPECT_NE(screen->bCapturing(), 0);
  ui_.alert().tap(0);
  ui_.settle();
  EXPECT_EQ(screen->bCapturing(), 0);
  EXPECT_TRUE(screen->photoImageView()->isHidden());

  // A damaged file: the picker cannot read it and tells nobody; the
  // screen's own scan of no picture ends in the same alert.
  screen->scanPhotoLibrary();
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_THROW(ui_.pickAsset(assetURL("BROKEN")), platform::UiDriverError);
  ui_.cancelPicker();
  ui_.advance(platform::kModalTransitionDuration);
  EXPECT_EQ(screen->bCapturing(), 0);
  screen->scanBigImage(nullptr);
  screen->resetCapture();
  ui_.settle();
  EXPECT_EQ(ui_.alert().tag(), kFKAlertNoCodeInPhoto);
}

TEST(PictureScanTest, EveryPixelLayoutOfAPictureIsRedrawnAndRead) {
  platform::TemporaryRoot root;
  barcode_test::Scene scene;
  scene.width = 400;
  scene.height = 400;
  scene.moduleSize = 8;
  auto gray = barcode_test::render(barcode_test::qrencodeQr("PIXELS-1234", 3, 'M'), scene);
  for (int bytesPerPixel : {1, 2, 3, 4}) {
    SCOPED_TRACE(bytesPerPixel);
    const int stride = 400 * bytesPerPixel + 8;  // rows longer than their pixels
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * 400, 0);
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 400; ++x) {
        std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * stride + x * bytesPerPixel];
        const std::uint8_t g = gray[static_cast<std::size_t>(y) * 400 + x];
        for (int c = 0; c < bytesPerPixel; ++c) p[c] = g;
        if (bytesPerPixel == 2 || bytesPerPixel == 4) p[bytesPerPixel - 1] = 255;
      }
    }
    auto image = VDImage::withPicture({bytes.data(), 400, 400, stride, bytesPerPixel}, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->vdImg()->isBuffer, 0);
    VDImageScanner scanner;
    ASSERT_EQ(scanner.scanBigImage(image.get()), 1);
    const VDSymbol& symbol = scanner.bigResults()->set().front();
    EXPECT_EQ(symbol.data(), "PIXELS-1234");
    EXPECT_TRUE(symbol.bitStream().empty());
    EXPECT_EQ(symbol.bounds().size, (platform::Size{1, 1}));
  }
  // Rows shorter than their pixels: no image.
  std::vector<std::uint8_t> few(100);
  EXPECT_FALSE(VDImage::withPicture({few.data(), 10, 10, 20, 3}, false));
}

}  // namespace

namespace {

// A pinch driven step by step, as the recogniser's states come.
class SteppedPinch : public platform::PinchGestureRecognizer {
 public:
  void step(platform::GestureRecognizerState state, double scale) {
    setState(state);
    setScale(scale);
  }
};

class TipAndExitHost : public RecordingHost {
 public:
  bool onTip() override {
    ++tips;
    return true;
  }
  bool exitFerrikCallBack() override {
    ++exits;
    return true;
  }
  bool setTorchState(int state) override {
    torch.push_back(state);
    return true;
  }
  int tips = 0, exits = 0;
  std::vector<int> torch;
};

TEST_F(ScanScreenTest, ViewsTipAndScanWindowAsBuilt) {
  auto host = std::make_shared<TipAndExitHost>();
  auto screen = showScreen(512, host);
  const platform::Rect bounds = screen->view()->bounds();
  // The default hint; its button hidden. "条形码·二维码·快递单": nine wide and
  // two narrow characters at 16 points, 160 wide, times 1.2.
  EXPECT_EQ(screen->tipLabel()->text(), "条形码·二维码·快递单");
  EXPECT_TRUE(screen->tipButton()->isHidden());
  EXPECT_EQ(screen->tipParentView()->frame(),
            (platform::Rect{{(bounds.size.width - 192) / 2, bounds.size.height - 28 - 60}, {192, 28}}));
  // The scan window from the 240 x 240 net; the slider beside it.
  const platform::Rect window{{(bounds.size.width - 240) / 2, (bounds.size.height - 240) / 3}, {240, 240}};
  EXPECT_EQ(screen->defaultScanRect(), window);
  EXPECT_FALSE(screen->barCodeParent()->isHidden());
  const platform::Rect slider = screen->fkCustomHud()->frame();
  EXPECT_EQ(slider.origin.x, bounds.size.width - 40);
  EXPECT_NEAR(slider.origin.y, window.origin.y + (240 - 258) / 2.0, 1e-9);
  EXPECT_EQ(slider.size, (platform::Size{40, 258}));
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("Label text=\"条形码·二维码·快递单\" {{0, 0}, {192, 28}}"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("正在加载..."), std::string::npos) << dump;  // the camera started

  // A tip set before the views are built keeps its button, which reaches the host.
  auto tipped = std::make_shared<CountingScreen>();
  tipped->setTipMsg("扫描电视上的二维码");
  tipped->setScanType(512);
  tipped->setDelegate(host);
  ui_.window().setRootViewController(tipped);
  ui_.settle();
  EXPECT_FALSE(tipped->tipButton()->isHidden());
  ui_.tap(*tipped->tipButton());
  EXPECT_EQ(host->tips, 1);
  tipped->setTipMsg("");
  EXPECT_EQ(tipped->tipLabel()->text(), "条形码·二维码·快递单");
}

TEST_F(ScanScreenTest, ZoomLimitsGesturesAndTheSlidersFade) {
  // Before the view, E is 0: any width of at least 360 is taken.
  auto early = std::make_shared<ferrikViewController>();
  early->setCameraWidth(5000);
  EXPECT_EQ(early->getCameraWidth2ScreenWidth(), 5000);

  auto host = std::make_shared<TipAndExitHost>();
  auto screen = showScreen(512, host);
  screen->setCameraWidth(100);
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 360);
  screen->setCameraWidth(5000);
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 1080);
  // The preview layer spans Z camera pixels across the view's width.
  auto manager = AVCamCaptureManager_FK::existingInstance();
  const double wv = screen->view()->bounds().size.width;
  EXPECT_EQ(manager->cameraLayer()->frame().size.width, wv);

  // A pan far down zooms out to E; far up zooms in to 360. The slider shows
  // and fades 2 s after the gesture.
  ui_.advance(3);
  EXPECT_EQ(screen->fkCustomHud()->alpha(), 0);
  ui_.pan(*screen->containerView(), {{{0, 100}}, {{0, 400}}}, platform::Point{150, 100});
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 1080);
  ui_.advance(0.3);
  EXPECT_EQ(screen->fkCustomHud()->alpha(), 1);
  ui_.pan(*screen->containerView(), {{{0, -100}}, {{0, -400}}}, platform::Point{150, 500});
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 360);
  ui_.advance(2);
  ui_.advance(0.3);
  EXPECT_EQ(screen->fkCustomHud()->alpha(), 0);

  // A pinch: spread far zooms in to 360, pinched far out to E.
  auto pinchPtr = std::make_shared<SteppedPinch>();
  SteppedPinch& pinch = *pinchPtr;
  using S = platform::GestureRecognizerState;
  pinch.step(S::Began, 1);
  screen->didPinch(pinch);
  pinch.step(S::Changed, 0.01);
  screen->didPinch(pinch);
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 1080);
  pinch.step(S::Changed, 100);
  screen->didPinch(pinch);
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 360);
}

TEST_F(ScanScreenTest, TorchToggleAndRefusedCamera) {
  // A back camera without a torch, and a front camera.
  platform::CaptureDeviceCapabilities back;
  back.hasTorch = false;
  back.torchModes = {0};
  platform::CaptureDeviceCapabilities front;
  front.uniqueID = "front";
  front.position = platform::CaptureDevicePosition::Front;
  CaptureDeviceTesting::setDevices({back, front});
  auto host = std::make_shared<TipAndExitHost>();
  auto screen = showScreen(0x2000000 | 1, host);
  host->torch.clear();
  screen->onTorch();
  EXPECT_EQ(host->torch, std::vector<int>{3});
  auto manager = AVCamCaptureManager_FK::existingInstance();
  screen->onCameraToggle();
  EXPECT_FALSE(manager->bFrontCamera());
  screen->setScanType(0x2000000);
  screen->onCameraToggle();
  EXPECT_TRUE(manager->bFrontCamera());

  // Camera access refused: alert 1689, whose button closes the screen.
  CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusDenied);
  auto refused = showScreen(512, host);
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("alerts: alert tag=1689 title=\"未获得授权使用摄像头\" buttons=[0 \"知道了\"] "
                      "message=\"请在iOS\"设置\"-\"隐私\"-\"相机\"中打开\""),
            std::string::npos)
      << dump;
  ui_.alert().tap(0);
  ui_.settle();
  EXPECT_EQ(host->exits, 1);
  EXPECT_NE(refused->bCapturing(), 0);
}

}  // namespace

namespace {

TEST_F(ScanScreenTest, FramesAtFullRateWhileTheMainThreadPausesResumesAndSwapsScreens) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  auto other = std::make_shared<ferrikViewController>();
  auto manager = AVCamCaptureManager_FK::existingInstance();
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  auto& camera = manager->videoInput()->device()->frameSource();
  camera.usePictures({grayPicture(qrFrame("RACE", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080)});
  camera.startDelivering(30);
  auto& kit = ferrikSingleTon::sharedInstance();
  for (int step = 0; step < 60; ++step) {
    ui_.advance(1.0 / 30);
    switch (step % 4) {
      case 0: screen->pauseScan(); break;
      case 1: screen->resumeScan(); break;
      case 2: kit.setCurrentFerrikVC(other); break;
      default: kit.setCurrentFerrikVC(screen); break;
    }
  }
  camera.stopDelivering();
  screen->pauseScan();
  drainCaptureQueue();
  ui_.settle();
  // Every result that came is whole; once paused for good nothing more comes.
  const std::size_t found = host->foundCount();
  for (const FKResultDict& r : host->found) EXPECT_EQ(r.find(kFK_ResultString)->text(), "RACE");
  camera.deliver(2);
  drainCaptureQueue();
  ui_.settle();
  EXPECT_EQ(host->foundCount(), found);
}

}  // namespace

namespace {

TEST(ScanUrlTest, WebAndExternalUrls) {
  QMRegisterScanInterface();
  struct Case {
    const char* url;
    bool web, external;
  };
  const std::vector<Case> cases = {
      {"HTTP://tv.example.com/a", true, false}, {"ftps://files.example.com/", true, false},
      {"data:text/plain,hi", true, false},      {"plimbo://open", false, false},
      {"https://maps.example.com/p?q=1", true, true}, {"not a url", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ferrikViewController::isWebURL_FK(c.url), c.web);
    EXPECT_EQ(ferrikViewController::isExternalURL_FK(c.url), c.external);
  }
}

}  // namespace
