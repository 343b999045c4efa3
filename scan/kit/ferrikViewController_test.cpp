/*
 * Exercises the scan screen, its barcode plug-in and its picture scanner against the platform's
 * test doubles for the camera, photo library, audio and UI, and checks results as the host
 * delegate receives them. Frames reach the screen in one of two ways. The fake camera's frame
 * source delivers them, and the test waits with MainLoop::runUntil. Or the test calls
 * processPreview directly and then settles the UI driver. The ScanScreenTest fixture resets the
 * capture stack and audio session, grants camera access and registers the scan interface before
 * each test, then tears down the root screen, the kit's current screen and the shared capture
 * manager afterwards. Throughout, a bCapturing value of 0 means scanning is on and any other value
 * means it is paused.
 */
#include "scan/kit/ferrikViewController.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "barcode/test_support/encoders.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "platform/core/log.h"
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
  // Always answers true, and copies each result into found under mu, so a runUntil predicate can
  // poll foundCount while the screen sends results and events.
  bool didFind(const FKResultDict& result) override {
    std::lock_guard<std::mutex> lock(mu);
    found.push_back(result);
    return true;
  }
  // Single-argument events are stored by name alone, so host->events lists them in the order the
  // screen sent them.
  void ferrikStepwatch(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(name);
  }
  // The two-argument event is stored as its name, a space and the args' "qr_content" text, giving
  // entries such as "ferriksdk_qr_content PLIMBO-TV-0001"; at() requires that key in every args
  // dict sent here.
  void ferrikStepwatch(const std::string& name, const platform::Dict& args) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(name + " " + args.at("qr_content").text());
  }
  // Takes the lock so it can serve as the condition of a MainLoop::runUntil wait while results
  // arrive.
  std::size_t foundCount() {
    std::lock_guard<std::mutex> lock(mu);
    return found.size();
  }
  // Tests read found and events directly once the UI has settled; only the members above take this
  // lock.
  std::mutex mu;
  std::vector<FKResultDict> found;
  std::vector<std::string> events;
};

// A host with an inquiry step.
class InquiringHost : public RecordingHost {
 public:
  // The fixed answer returned from every inquiryResult call; the hand-back test pairs it with an
  // optional inquiry notification to decide whether didFind follows.
  explicit InquiringHost(int answer) : answer_(answer) {}
  // Records each inquired result and returns the fixed answer; in the hand-back test an answer of
  // 0 lets didFind follow at once, while 1 and 2 hold the result back.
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
  // Records the rectangle string before passing it to the base class, so boxes counts how often
  // the scan window was moved onto a found code while the base class still moves the window.
  void updataUI(const std::string& rectString) override {
    boxes.push_back(rectString);
    ferrikViewController::updataUI(rectString);
  }
  // Only the main thread appends here, so it needs no lock.
  std::vector<std::string> boxes;  // main thread only
};

// Returns the key's integer, or -999 when the key is absent; a case that expects -999 asserts that
// the key is missing, as for an EAN-13 result with no bit-stream length.
std::int64_t intOf(const FKResultDict& r, const char* key) {
  const platform::Value* v = r.find(key);
  return v ? v->intValue() : -999;
}

// A gray picture as the camera's RGBA picture.
platform::ImagePtr kitGrayPicture(const std::vector<std::uint8_t>& gray, int width, int height) {
  // Starts from opaque black so alpha stays 255, then writes the gray level into R, G and B of
  // each pixel; gray must hold width * height bytes, row after row.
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
  // Only plane 0, the luma, is filled. Rows are copied one at a time because bytesPerRowOfPlane(0)
  // may exceed width, and a single block copy would shift every row after the first.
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
  // The phone profile is 375 x 667 points; TabletScanTest passes the 768 x 1024 tablet profile
  // instead.
  explicit ScanScreenTest(const platform::ScreenProfile& profile = platform::ScreenProfile::phone375x667)
      : ui_(profile) {
    // Each test starts from a reset capture stack with camera access granted and a reset audio
    // session, so counts of played system sounds begin at zero; the scan interface is registered
    // before any screen is made.
    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusAuthorized);
    platform::AudioSession::sharedInstance().reset();
    QMRegisterScanInterface();
  }
  ~ScanScreenTest() override {
    // Teardown first removes the screen and settles so its views go, then clears the kit's current
    // screen and the shared capture manager, which would otherwise carry into the next test.
    ui_.window().setRootViewController(nullptr);
    ui_.settle();
    ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr);
    AVCamCaptureManager_FK::cleanStaticInstance();
    CaptureDeviceTesting::reset();
  }

  // The screen shown as the window's root with the camera running.
  std::shared_ptr<CountingScreen> showScreen(int scanType, const std::shared_ptr<ferrikViewControllerDelegate>& host) {
    // Scan type and delegate are set before the screen becomes root, so they are in place when its
    // view loads and the camera starts during settle.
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
    // Posts a marker task onto the capture output's callback queue and pumps the main loop until
    // the task has run, instead of blocking, so main-thread work posted by earlier frames can
    // still run; 10 is the limit given to runUntil.
    manager->videoDataOutput()->sampleBufferCallbackQueue()->async([drained] { drained->set_value(); });
    auto done = drained->get_future();
    // wait_for with a zero duration only polls the future, so the predicate never blocks the loop.
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
  }

  // Declared before ui_, so it is constructed first and destroyed last, outliving the driver and
  // anything the screen writes under it.
  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
};

// The 1920 x 1080 frame of a QR code of `text` centred at (cx, cy).
std::vector<std::uint8_t> qrFrame(const std::string& text, float cx, float cy, int width = 1920, int height = 1080,
                                  float moduleSize = 8) {
  // The symbol is drawn centred at (cx, cy) with moduleSize pixels per module, in an 8-bit gray
  // frame of width x height.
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
  // A camera size of 1080 x 1920, a zoom width of 1080 and a view width of 320 give a region
  // starting at x = 285 and spanning the full 1080 frame height.
  EXPECT_EQ(BarcodeQRPlugin::regionOfInterest(1080, 1920, 1080, 320, false).x, 285);
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, 1080, 320, false);
  EXPECT_EQ((std::array<int, 4>{roi.x, roi.y, roi.width, roi.height}), (std::array<int, 4>{285, 0, 1080, 1080}));
  struct Case {
    const char* name;
    VDarRect roi;
    int width, height;
    std::optional<std::array<int, 4>> clipped;
  };
  // Worked clips: (475, 140, 799, 799) on a 1280 x 720 frame keeps x, y and width, since 475 + 799
  // = 1274 fits, but its height becomes 720 - 140 = 580. (-20, -10, 100, 100) moves to the origin
  // and loses what lay outside, leaving 100 - 20 = 80 wide and 100 - 10 = 90 high. A rectangle
  // past the right edge, or one of zero size, gives no value.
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
    // Presence is compared first, so an unexpected nullopt fails here instead of being
    // dereferenced below.
    ASSERT_EQ(clipped.has_value(), c.clipped.has_value());
    if (clipped) {
      EXPECT_EQ((std::array<int, 4>{clipped->x, clipped->y, clipped->width, clipped->height}), *c.clipped);
    }
  }
}

TEST_F(ScanScreenTest, ACameraFrameOfAQrCodeBecomesTheHostsResult) {
  // The fake camera delivers the frame, the screen decodes it and hands it to the host, and the
  // test waits for that with runUntil rather than a single settle.
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  auto manager = AVCamCaptureManager_FK::existingInstance();
  // Showing the screen starts the shared capture manager, with the screen registered as its
  // delegate.
  ASSERT_TRUE(manager && manager->isRunning());
  EXPECT_EQ(manager->delegate().get(), static_cast<AVCamCaptureManager_FKDelegate*>(screen.get()));
  // The camera size from the camera's input, the zoom at 0.74 of it.
  EXPECT_EQ(screen->getCameraWidth(), 1080);
  // On the phone the camera size is stored as 1080 wide by 1920 high. The zoom width is 0.74 of
  // 1080, which is 799.2 camera pixels. The size is also saved in user defaults as "{1080, 1920}".
  EXPECT_EQ(screen->getCameraHeight(), 1920);
  EXPECT_FLOAT_EQ(screen->getCameraWidth2ScreenWidth(), 1080 * 0.74f);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("cameraSize"), "{1080, 1920}");

  // Z = 799.2, Wv = 375: the region (475, 140, 799, 799); the code at its centre.
  const double z = screen->getCameraWidth2ScreenWidth();
  // z is the zoom width and wv, hv are the view's 375 x 667 size. The region is computed from the
  // same inputs the screen uses, so the code can be drawn at its centre in the 1920 x 1080
  // landscape frame.
  const double wv = screen->view()->frame().size.width, hv = screen->view()->frame().size.height;
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, wv, false);
  const float cx = roi.x + roi.width / 2.0f, cy = roi.y + roi.height / 2.0f;
  auto& camera = manager->videoInput()->device()->frameSource();
  // usePictures sets what the fake camera hands over; deliver(1) sends a single frame of it.
  camera.usePictures({kitGrayPicture(qrFrame("PLIMBO-TV-0001", cx, cy), 1920, 1080)});
  camera.deliver(1);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return host->foundCount() == 1; }, 10));
  // After a hit scanning stays paused until resumeScan.
  EXPECT_NE(screen->bCapturing(), 0);

  const FKResultDict& r = host->found[0];
  // A camera QR result carries exactly these five keys, in this order.
  EXPECT_EQ(r.keys(), (std::vector<std::string>{kFK_ResultType, kFK_ResultString, kFK_ResultBitStream,
                                                 kFK_ResultBitStreamLength, kFK_ResultQRCodeType}));
  EXPECT_EQ(intOf(r, kFK_ResultType), 512);
  EXPECT_EQ(r.find(kFK_ResultString)->text(), "PLIMBO-TV-0001");
  // The bit stream holds one byte per module of the 29 x 29 symbol, and the stated length agrees.
  EXPECT_EQ(r.find(kFK_ResultBitStream)->bytes().size(), 29u * 29u);
  EXPECT_EQ(intOf(r, kFK_ResultBitStreamLength), 29 * 29);
  // A plain-text code reports QR code type 2; the URL code later in this test reports 1.
  EXPECT_EQ(intOf(r, kFK_ResultQRCodeType), 2);
  // The host hears the generic event first and the content event second, and the screen plays one
  // system sound for the hit.
  EXPECT_EQ(host->events, (std::vector<std::string>{"dbarcode_times", "ferriksdk_qr_content PLIMBO-TV-0001"}));
  EXPECT_EQ(platform::AudioSession::sharedInstance().playedSystemSounds().size(), 1u);

  // The scan window jumped once onto the code: centred where the code shows.
  ASSERT_EQ(screen->boxes.size(), 1u);
  // Advances past the window's 0.3 s move so its frame is final before it is measured.
  ui_.advance(0.3);
  const platform::Rect box = screen->barCodeAnimate()->frame();
  // s converts camera pixels to view points: 375 / 799.2 is about 0.469.
  const double s = wv / z;
  // The landscape frame is turned into the portrait view. The view's x comes from 1080 - cy less
  // the crop (1080 - z) / 2. Its y comes from cx less the part of the 1920-pixel frame outside the
  // view's height, (1920 - hv / s) / 2, about 249. Both are then scaled by s. The 3-point
  // tolerance allows for where the decoder puts the corners.
  EXPECT_NEAR(box.origin.x + box.size.width / 2, (1080 - cy - (1080 - z) / 2) * s, 3);
  EXPECT_NEAR(box.origin.y + box.size.height / 2, (cx - (1920 - hv / s) / 2) * s, 3);
  // 29 modules of 8 pixels are 232 camera pixels, about 109 points on screen.
  EXPECT_NEAR(box.size.width, 29 * 8 * s, 12);

  // Later frames are not decoded until a restart; then a URL code reads as code type 1.
  camera.usePictures({kitGrayPicture(qrFrame("http://tv.example.com/?devc_serial=ABCDEFGHI", cx, cy), 1920, 1080)});
  // While paused, frames still reach the capture queue but are not decoded; draining the queue and
  // settling shows no new result and no new window move.
  camera.deliver(2);
  drainCaptureQueue();
  ui_.settle();
  EXPECT_EQ(host->foundCount(), 1u);
  EXPECT_EQ(screen->boxes.size(), 1u);
  // After resumeScan the next delivered frame is read again, giving a second result and a second
  // window move.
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
  // processPreview is called directly with a sample buffer, skipping the fake camera. x = 200 lies
  // left of the window, which begins near x = 475 at this zoom.
  screen->processPreview(outside);
  ui_.settle();
  EXPECT_EQ(host->foundCount(), 0u);
  // With nothing found, scanning stays on.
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
  // The GB 18030 bytes are checked not to be valid UTF-8, so this case reaches the non-UTF-8
  // decoding; the result must still read as the original characters.
  auto gb = platform::encode("扫一扫中文", platform::TextEncoding::gb18030);
  ASSERT_TRUE(gb);
  const std::string gbBytes(gb->begin(), gb->end());
  ASSERT_FALSE(platform::decode(gbBytes, platform::TextEncoding::utf8));
  using barcode_test::Encoding;
  // An EAN-13 symbol and a 16 x 16 DataMatrix come from external encoders, with the options given
  // here.
  auto symbols = barcode_test::encodeAll(
      {{Encoding::kZintLinear, "6901234567892", "-b EANX", 60}, {Encoding::kDmtxwrite, "PLIMBO-DM-0042", "-s 16x16"}});
  // Every symbol in this test is drawn centred in the scan window of a 1920 x 1080 frame, with a
  // quiet zone of 12.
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
  // The QR case keeps all five keys and a 29 x 29 bit stream. EAN-13 reports type 1 with only type
  // and text, so its length reads -999, and it sends a different first event. The DataMatrix
  // reports type 1024 with its text prefixed by "#", a length of 0 and no bit-stream key. Only the
  // EAN-13 case turns precise scanning on.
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
    // Each case sets its precision and resumes scanning, because the previous case's hit left
    // scanning paused.
    screen->setBPreciseScan(c.precise);
    screen->resumeScan();
    auto frame = frameOf(c.gray, 1920, 1080);
    // The same frame is offered at most three times, and the loop stops at the first result.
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
  // Seconds from the hit until scanning resumes when the host has no didFind.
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
  // Answers 1 and 2 hold the result back, and 0 passes it to didFind. When the notification
  // follows, the value 1 keeps it held, while 0 or an empty value releases it to didFind.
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
    // Each case shows a new screen as root, replacing the previous one, and scans one frame with
    // the code centred in the window.
    auto screen = showScreen(512, c.host);
    const double z = screen->getCameraWidth2ScreenWidth();
    auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
    auto frame = frameOf(qrFrame("HAND-BACK", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080);
    screen->processPreview(frame);
    ui_.settle();
    // Every case's host is an InquiringHost, so this cast holds for each of them.
    auto* inquiring = static_cast<InquiringHost*>(c.host.get());
    ASSERT_EQ(inquiring->inquiries.size(), 1u);
    // The inquired result carries an extra key in last place, one that the didFind results checked
    // elsewhere do not have.
    EXPECT_EQ(inquiring->inquiries[0].keys().back(), kFK_ResultQRApproachOfAchieving);
    if (c.posted) {
      // The notification's value is the integer when the case gives one and an empty Value
      // otherwise.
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
  // With no didFind, the screen shows an error message in place of handing the result over.
  auto screen = showScreen(512, silent);
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  auto frame = frameOf(qrFrame("NO-HOST", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080);
  screen->processPreview(frame);
  ui_.settle();
  EXPECT_NE(ui_.dump().find("配置错误"), std::string::npos);
  EXPECT_NE(screen->bCapturing(), 0);
  // The message stays 1 s plus the overlay's fade, with 0.01 s of margin; the remaining 2.5 -
  // shown seconds then bring scanning back.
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
  // With another screen set as the kit's current one, processPreview drops the frame and the host
  // hears nothing.
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(other);
  screen->processPreview(frame);
  ui_.settle();
  EXPECT_EQ(host->foundCount(), 0u);
  // Deallocating the non-current screen leaves the current one.
  {
    // A screen made and destroyed while another is current leaves the current one in place.
    auto gone = std::make_shared<ferrikViewController>();
  }
  EXPECT_EQ(ferrikSingleTon::sharedInstance().currentFerrikVC().get(), static_cast<FKScanScreen*>(other.get()));
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(screen);

  // Scan type 0: no plug-in runs and the window hides; barcode bits again keep one plug-in.
  auto plugin = screen->getPluginByType(kFKBarcodePluginType);
  // Scan type 0 hides the window's parent and runs no plug-in. Setting 512 and then 1 | 512
  // afterwards keeps the very same barcode plug-in object.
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
  // With a popup showing, resumeScan still turns scanning on (bCapturing 0) but skips its
  // remaining steps.
  screen->setBShowPopup(1);
  screen->resumeScan();
  EXPECT_EQ(screen->bCapturing(), 0);
  screen->setBShowPopup(0);

  // "FerrikContinueScanNotification": scanning again 1 s later.
  screen->pauseScan();
  // The continue notification restarts scanning after 1 s: still paused at 0.9 s, scanning at 1.0
  // s.
  platform::NotificationCenter::defaultCenter().post(kFerrikContinueScanNotification);
  ui_.advance(0.9);
  EXPECT_NE(screen->bCapturing(), 0);
  ui_.advance(0.1);
  EXPECT_EQ(screen->bCapturing(), 0);

  // The search keyword, nil: only the type.
  screen->pushToSearchList(std::nullopt);
  // With no keyword, pushToSearchList sends didFind a result holding only a type, 143.
  ASSERT_EQ(host->foundCount(), 1u);
  EXPECT_EQ(host->found[0].keys(), (std::vector<std::string>{kFK_ResultType}));
  EXPECT_EQ(intOf(host->found[0], kFK_ResultType), 143);
}

}  // namespace

namespace {

// The id is the first field of a photostest::writeLibrary entry, so picking this URL selects that
// asset.
std::string assetURL(const std::string& id) { return "assets-library://asset/asset.PNG?id=" + id + "&ext=PNG"; }

// A PNG photo of a QR code (or of nothing), 600 x 600.
platform::Bytes qrPhoto(const std::string& text) {
  // A 600 x 600 light-gray picture; with empty text no code is drawn. A PNG encoding failure
  // yields empty bytes.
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
  // Three assets: a QR photo, a blank photo, and bytes that begin like a PNG but cannot be
  // decoded.
  photostest::writeLibrary(platform::Paths::join(platform::Paths::deviceRoot(), "PhotoLibrary"),
                           {{"QR", "IMG_0001.PNG", qrPhoto("ALBUM-QR-7")},
                            {"BLANK", "IMG_0002.PNG", qrPhoto("")},
                            {"BROKEN", "IMG_0003.PNG", platform::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}}});
  auto host = std::make_shared<RecordingHost>();

  // Scan type 1 alone: no picker, scanning stays paused.
  auto screen = showScreen(1, host);
  // With scan type 1 alone no picker opens, and scanning stays paused.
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
  // A photo result has no bit-stream key and reports a length of 0. The photo is shown over the
  // camera, and the choose-picture event is sent.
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
  // The blank photo gives alert tag 1688 with one button; tapping it restarts scanning and hides
  // the photo view.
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
  // The damaged file makes pickAsset throw, so the screen is never told, and cancelling the picker
  // resumes scanning. scanBigImage(nullptr) followed by resetCapture still ends in the no-code
  // alert.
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
        // Each pixel repeats the gray value across its bytes; with 2 or 4 bytes per pixel the last
        // byte is set to 255.
        std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * stride + x * bytesPerPixel];
        const std::uint8_t g = gray[static_cast<std::size_t>(y) * 400 + x];
        for (int c = 0; c < bytesPerPixel; ++c) p[c] = g;
        if (bytesPerPixel == 2 || bytesPerPixel == 4) p[bytesPerPixel - 1] = 255;
      }
    }
    // withPicture takes the data, width, height, bytes per row and bytes per pixel; the flag is
    // passed as false.
    auto image = VDImage::withPicture({bytes.data(), 400, 400, stride, bytesPerPixel}, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->vdImg()->isBuffer, 0);
    VDImageScanner scanner;
    ASSERT_EQ(scanner.scanBigImage(image.get()), 1);
    const VDSymbol& symbol = scanner.bigResults()->set().front();
    EXPECT_EQ(symbol.data(), "PIXELS-1234");
    EXPECT_TRUE(symbol.bitStream().empty());
    // A result from a whole picture carries no bit stream, and its bounds have size 1 x 1.
    EXPECT_EQ(symbol.bounds().size, (platform::Size{1, 1}));
  }
  // Rows shorter than their pixels: no image.
  std::vector<std::uint8_t> few(100);
  // Ten pixels of 3 bytes need 30 bytes per row, so a stride of 20 is refused and no image is
  // made.
  EXPECT_FALSE(VDImage::withPicture({few.data(), 10, 10, 20, 3}, false));
}

}  // namespace

namespace {

// A pinch driven step by step, as the recogniser's states come.
class SteppedPinch : public platform::PinchGestureRecognizer {
 public:
  // Sets state and scale so that didPinch can be called directly, one recogniser state at a time,
  // without touches.
  void step(platform::GestureRecognizerState state, double scale) {
    setState(state);
    setScale(scale);
  }
};

class TipAndExitHost : public RecordingHost {
 public:
  // Each hook counts its call and answers true; setTorchState also records the state it was sent.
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
  // (375 - 192) / 2 = 91.5 across and 667 - 28 - 60 = 579 down: the tip sits centred, 60 points
  // above the bottom edge.
  EXPECT_EQ(screen->tipParentView()->frame(),
            (platform::Rect{{(bounds.size.width - 192) / 2, bounds.size.height - 28 - 60}, {192, 28}}));
  // The scan window from the 240 x 240 net; the slider beside it.
  const platform::Rect window{{(bounds.size.width - 240) / 2, (bounds.size.height - 240) / 3}, {240, 240}};
  // On the phone the window is centred across and a third of the way down: (375 - 240) / 2 = 67.5
  // and (667 - 240) / 3 ≈ 142.33.
  EXPECT_EQ(screen->defaultScanRect(), window);
  EXPECT_FALSE(screen->barCodeParent()->isHidden());
  const platform::Rect slider = screen->fkCustomHud()->frame();
  // The slider is 40 wide against the right edge and centred on the window; at 258 high it starts
  // 9 points above the window.
  EXPECT_EQ(slider.origin.x, bounds.size.width - 40);
  EXPECT_NEAR(slider.origin.y, window.origin.y + (240 - 258) / 2.0, 1e-9);
  EXPECT_EQ(slider.size, (platform::Size{40, 258}));
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("Label text=\"条形码·二维码·快递单\" {{0, 0}, {192, 28}}"), std::string::npos) << dump;
  // The loading text is gone once the camera has started.
  EXPECT_EQ(dump.find("正在加载..."), std::string::npos) << dump;  // the camera started

  // A tip set before the views are built keeps its button, which reaches the host.
  auto tipped = std::make_shared<CountingScreen>();
  // A tip set before the view loads shows the tip button, and tapping it reaches the host's onTip.
  // Setting an empty tip later restores the default text.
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
  // Before the view loads there is no camera extent, so only the 360 lower bound applies and 5000
  // is kept.
  early->setCameraWidth(5000);
  EXPECT_EQ(early->getCameraWidth2ScreenWidth(), 5000);

  auto host = std::make_shared<TipAndExitHost>();
  auto screen = showScreen(512, host);
  // With the camera running, the zoom width is clamped to 360 through 1080: 100 becomes 360, and
  // 5000 becomes the extent, 1080.
  screen->setCameraWidth(100);
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 360);
  screen->setCameraWidth(5000);
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 1080);
  // The preview layer spans Z camera pixels across the view's width.
  auto manager = AVCamCaptureManager_FK::existingInstance();
  const double wv = screen->view()->bounds().size.width;
  // Whatever the zoom, the preview layer spans the view's width.
  EXPECT_EQ(manager->cameraLayer()->frame().size.width, wv);

  // A pan far down zooms out to E; far up zooms in to 360. The slider shows
  // and fades 2 s after the gesture.
  ui_.advance(3);
  // After 3 s with no gesture the slider is transparent.
  EXPECT_EQ(screen->fkCustomHud()->alpha(), 0);
  // A long downward pan zooms fully out to 1080, and an upward pan zooms in to 360. The slider
  // shows within 0.3 s and is transparent again 2.3 s after the gesture.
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
  // Began records the start, and each Changed scales from it: 0.01 zooms out to 1080, and 100
  // zooms in to 360.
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
  // The back camera has no torch, and the front camera is told apart by its ID and position.
  back.hasTorch = false;
  back.torchModes = {0};
  platform::CaptureDeviceCapabilities front;
  front.uniqueID = "front";
  front.position = platform::CaptureDevicePosition::Front;
  CaptureDeviceTesting::setDevices({back, front});
  auto host = std::make_shared<TipAndExitHost>();
  auto screen = showScreen(0x2000000 | 1, host);
  host->torch.clear();
  // onTorch asks the host for torch state 3 here. Toggling with scan type 0x2000000 | 1 keeps the
  // back camera, while 0x2000000 alone switches to the front.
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
  // With access denied, showing a screen brings alert 1689; its button asks the host to exit once,
  // and scanning stays paused.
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
  camera.usePictures({kitGrayPicture(qrFrame("RACE", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080)});
  // The fake camera delivers 30 frames a second while the main loop steps 1/30 s at a time through
  // a four-step cycle: pause, resume, another screen current, this screen current again; 60 steps
  // cover 2 s.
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
  // Stopping the camera, pausing and draining leave no frame in flight before the results are
  // counted.
  camera.stopDelivering();
  screen->pauseScan();
  drainCaptureQueue();
  ui_.settle();
  // Every result that came is whole; once paused for good nothing more comes.
  const std::size_t found = host->foundCount();
  // Any number of results may arrive, but each must carry the whole text.
  for (const FKResultDict& r : host->found) EXPECT_EQ(r.find(kFK_ResultString)->text(), "RACE");
  // Two more frames after the final pause bring no new result.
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
  // Scheme matching ignores case ("HTTP"). ftps and data URLs count as web, a custom scheme counts
  // as neither, and the https maps URL counts as both web and external.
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

namespace {

class TabletScanTest : public ScanScreenTest {
 protected:
  // The same fixture, built on the 768 x 1024 tablet profile.
  TabletScanTest() : ScanScreenTest(platform::ScreenProfile::tablet768x1024) {}
};

TEST_F(TabletScanTest, EveryLayoutPassTurnsTheCameraSizeRecentresTheWindowAndResetsTheZoom) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  auto manager = AVCamCaptureManager_FK::existingInstance();
  ASSERT_TRUE(manager);

  // Portrait, 768 x 1024: the short side is the width; window and tip centred.
  EXPECT_EQ(screen->getCameraWidth(), 1080);
  // In portrait the 1080 width is the short side; the extent is 1080, and the zoom width is 799.2.
  EXPECT_EQ(screen->getCameraHeight(), 1920);
  EXPECT_EQ(screen->cameraExtent(), 1080);
  EXPECT_FLOAT_EQ(screen->getCameraWidth2ScreenWidth(), 1080 * 0.74f);
  // On the tablet the window is centred both ways: (768 - 240) / 2 = 264 and (1024 - 240) / 2 =
  // 392. The tip sits at (768 - 192) / 2 = 288, and the 460-high slider at x = 728, y = 392 - 110
  // = 282.
  EXPECT_EQ(screen->defaultScanRect(), (platform::Rect{{264, 392}, {240, 240}}));
  EXPECT_EQ(screen->tipParentView()->frame(), (platform::Rect{{288, 1024 - 28 - 60}, {192, 28}}));
  EXPECT_EQ(screen->fkCustomHud()->frame(), (platform::Rect{{728, 392 + (240 - 460) / 2.0}, {40, 460}}));
  EXPECT_EQ(screen->frameGeometry().padLandscape, 0);

  // A zoom set by hand goes back to E x 0.74 on the next layout pass.
  screen->setCameraWidth(500);
  EXPECT_EQ(screen->getCameraWidth2ScreenWidth(), 500);
  screen->view()->setNeedsLayout();
  ui_.settle();
  EXPECT_FLOAT_EQ(screen->getCameraWidth2ScreenWidth(), 1080 * 0.74f);

  // Turned to landscape: the long side is the width, E the height; the
  // camera's layer follows the orientation.
  platform::Application::shared().deliverDeviceOrientation(platform::InterfaceOrientation::LandscapeRight);
  // In landscape the camera size swaps to 1920 x 1080 while the extent stays 1080, and the saved
  // size follows. The window moves to (1024 - 240) / 2 = 392 and (768 - 240) / 2 = 264, and
  // padLandscape and the manager's orientation both become 3.
  ui_.advance(platform::kRotationAnimationDuration);
  ASSERT_EQ(platform::Screen::main().interfaceOrientation(), platform::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(screen->getCameraWidth(), 1920);
  EXPECT_EQ(screen->getCameraHeight(), 1080);
  EXPECT_EQ(screen->cameraExtent(), 1080);
  EXPECT_FLOAT_EQ(screen->getCameraWidth2ScreenWidth(), 1080 * 0.74f);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("cameraSize"), "{1920, 1080}");
  EXPECT_EQ(screen->defaultScanRect(), (platform::Rect{{392, 264}, {240, 240}}));
  EXPECT_EQ(screen->tipParentView()->frame(), (platform::Rect{{416, 768 - 28 - 60}, {192, 28}}));
  EXPECT_EQ(screen->frameGeometry().padLandscape, 3);
  EXPECT_EQ(manager->orientation(), 3);
  // The preview layer: Z camera pixels across the width, placed by the
  // landscape rule x = (Hv - W) / 2, y = (Wv - H) / 2.
  const double z = screen->getCameraWidth2ScreenWidth();
  // With z = 799.2 the layer is 1024 * 1920 / 799.2 ≈ 2460 by 1024 * 1080 / 799.2 ≈ 1384, centred
  // by the landscape rule, so both of its origin values are negative.
  const double w = 1024 * 1920 / z, h = 1024 * 1080 / z;
  const platform::Rect layer = manager->cameraLayer()->frame();
  EXPECT_DOUBLE_EQ(layer.size.width, w);
  EXPECT_DOUBLE_EQ(layer.size.height, h);
  EXPECT_DOUBLE_EQ(layer.origin.x, (768 - w) / 2);
  EXPECT_DOUBLE_EQ(layer.origin.y, (1024 - h) / 2);
  // The scan window is drawn where the dump says.
  ui_.advance(0.1);
  // After 0.1 s the scan window has reached its landscape place.
  EXPECT_EQ(screen->barCodeAnimate()->frame(), (platform::Rect{{392, 264}, {240, 240}}));
  EXPECT_NE(ui_.dump().find("Label text=\"条形码·二维码·快递单\" {{0, 0}, {192, 28}}"), std::string::npos);

  // A new camera size in landscape keeps the long side as the width.
  screen->initCameraSize(720, 1280);
  // initCameraSize(720, 1280) in landscape is stored with the long side as width, 1280 x 720.
  EXPECT_EQ(screen->getCameraWidth(), 1280);
  EXPECT_EQ(screen->getCameraHeight(), 720);
}

TEST(ScanRotationTest, ATabletTurnsEveryWayAPhoneStaysInPortrait) {
  using O = platform::InterfaceOrientation;
  struct Case {
    const platform::ScreenProfile* profile;
    bool autorotates;
    platform::InterfaceOrientationMask supported;
    bool landscape;
    O turnedTo;
  };
  // The phone does not autorotate, supports portrait only and stays in portrait when turned. The
  // tablet autorotates, supports all orientations and turns to LandscapeLeft. Both accept
  // portrait.
  const std::vector<Case> cases = {
      {&platform::ScreenProfile::phone375x667, false, platform::kInterfaceOrientationMaskPortrait, false, O::Portrait},
      {&platform::ScreenProfile::tablet768x1024, true, platform::kInterfaceOrientationMaskAll, true, O::LandscapeLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile->name);
    // Without the fixture, each case builds its own root and driver and clears the kit's current
    // screen and shared manager itself.
    platform::TemporaryRoot root;
    platform::UiDriver ui(*c.profile);
    auto screen = std::make_shared<ferrikViewController>();
    EXPECT_EQ(screen->shouldAutorotate(), c.autorotates);
    EXPECT_EQ(screen->supportedInterfaceOrientations(), c.supported);
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(O::Portrait));
    EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft), c.landscape);
    ui.window().setRootViewController(screen);
    ui.settle();
    platform::Application::shared().deliverDeviceOrientation(O::LandscapeLeft);
    ui.advance(platform::kRotationAnimationDuration);
    EXPECT_EQ(platform::Screen::main().interfaceOrientation(), c.turnedTo);
    ui.window().setRootViewController(nullptr);
    ui.settle();
    ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr);
    AVCamCaptureManager_FK::cleanStaticInstance();
  }
}

TEST_F(TabletScanTest, TheAlbumPickerOpensInAPopoverAndOnlyTheQrBitScansAPickedPhoto) {
  photostest::writeLibrary(platform::Paths::join(platform::Paths::deviceRoot(), "PhotoLibrary"),
                           {{"QR", "IMG_0001.PNG", qrPhoto("TABLET-QR-3")}});
  auto host = std::make_shared<RecordingHost>();

  // Scan type 1: the popover opens from the kit's rectangle, arrow up; a
  // picked photo is not scanned and the popover stays until closed.
  auto screen = showScreen(1, host);
  // With scan type 1 the picker opens in a popover from the photo library source, with its arrow
  // permitted up. Picking does not scan, scanning stays paused, and the popover stays open.
  screen->scanPhotoLibrary();
  ui_.settle();
  ASSERT_TRUE(screen->popoverView());
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("alerts: popover content=ImagePickerController"), std::string::npos) << dump;
  EXPECT_NE(dump.find("permitted=up"), std::string::npos) << dump;
  EXPECT_NE(dump.find("source=photo-library"), std::string::npos) << dump;
  EXPECT_NE(screen->bCapturing(), 0);
  ui_.pickAsset(assetURL("QR"));
  ui_.settle();
  EXPECT_TRUE(screen->popoverView()->isPopoverVisible());
  EXPECT_EQ(host->foundCount(), 0u);
  EXPECT_NE(screen->bCapturing(), 0);
  // Closed by a tap beside it: scanning again.
  ui_.alert().tapOutside();
  // Closing the popover by a tap outside it restarts scanning.
  ui_.settle();
  EXPECT_FALSE(screen->popoverView()->isPopoverVisible());
  EXPECT_EQ(screen->bCapturing(), 0);

  // 512, with the dark bar and a background colour: the picked photo is
  // scanned, the popover closes and the result is handed over.
  screen = showScreen(512, host);
  // With the dark bar set, the picker gets bar style 2, bar tint (20, 24, 38) / 255 and a white
  // tint, and the popover takes the colour passed to scanPhotoLibraryExt. With 512, a picked photo
  // is scanned, the popover closes and the photo is shown.
  screen->setBCoinloImagePicker(true);
  screen->scanPhotoLibraryExt(platform::Color::blackColor());
  ui_.settle();
  ASSERT_TRUE(screen->popoverView() && screen->popoverView()->isPopoverVisible());
  EXPECT_EQ(screen->popoverView()->backgroundColor(), platform::Color::blackColor());
  auto picker =
      std::dynamic_pointer_cast<platform::ImagePickerController>(screen->popoverView()->contentViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->barStyle(), 2);
  EXPECT_EQ(picker->barTintColor(), (platform::Color{20 / 255.0, 24 / 255.0, 38 / 255.0, 1}));
  EXPECT_EQ(picker->tintColor(), platform::Color::whiteColor());
  ui_.pickAsset(assetURL("QR"));
  ui_.settle();
  EXPECT_FALSE(screen->popoverView()->isPopoverVisible());
  ASSERT_EQ(host->foundCount(), 1u);
  EXPECT_EQ(intOf(host->found[0], kFK_ResultType), 512);
  EXPECT_EQ(host->found[0].find(kFK_ResultString)->text(), "TABLET-QR-3");
  EXPECT_FALSE(screen->photoImageView()->isHidden());

  // Cancelled: the popover goes and scanning starts again.
  screen->resumeScan();
  // Cancelling the picker closes the popover, resumes scanning and hides the photo.
  screen->scanPhotoLibrary();
  ui_.settle();
  EXPECT_NE(screen->bCapturing(), 0);
  ui_.cancelPicker();
  ui_.settle();
  EXPECT_FALSE(screen->popoverView()->isPopoverVisible());
  EXPECT_EQ(screen->bCapturing(), 0);
  EXPECT_TRUE(screen->photoImageView()->isHidden());
}

TEST_F(ScanScreenTest, OnAPhoneTheDarkPickerBarIsPresentedWithTheQrBitOnly) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  screen->setBCoinloImagePicker(true);
  screen->scanPhotoLibraryExt(platform::Color::blackColor());
  ui_.advance(platform::kModalTransitionDuration);
  // On a phone the picker is presented modally rather than in a popover, and its navigation title
  // is checked in the dump.
  EXPECT_FALSE(screen->popoverView());
  auto picker = dynamic_cast<platform::ImagePickerController*>(screen->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->barStyle(), 2);
  EXPECT_EQ(picker->barTintColor(), (platform::Color{20 / 255.0, 24 / 255.0, 38 / 255.0, 1}));
  EXPECT_EQ(picker->tintColor(), platform::Color::whiteColor());
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("source=photo-library"), std::string::npos) << dump;
  EXPECT_NE(dump.find("NavigationBarTitleView text=\"请选择二维码\""), std::string::npos) << dump;
  // Without the dark bar the picker keeps the platform's.
  ui_.cancelPicker();
  ui_.advance(platform::kModalTransitionDuration);
  // Without the dark bar the picker keeps a bar style other than 2 and gets no bar tint.
  screen->setBCoinloImagePicker(false);
  screen->scanPhotoLibrary();
  ui_.advance(platform::kModalTransitionDuration);
  picker = dynamic_cast<platform::ImagePickerController*>(screen->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_NE(picker->barStyle(), 2);
  EXPECT_FALSE(picker->barTintColor());
}

TEST_F(ScanScreenTest, AMemoryWarningLetsAHiddenScreensViewGoAndItIsBuiltAgain) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  // The product string serves as a marker of what a memory warning clears.
  screen->setProductString("KEPT", platform::Bytes{1, 2}, 2);
  // Counts audio session calls whose names start with "dispose"; rfind at position 0 checks only
  // the prefix.
  auto countDisposed = [] {
    int n = 0;
    for (const auto& call : platform::AudioSession::sharedInstance().systemSoundCalls()) {
      if (call.rfind("dispose", 0) == 0) ++n;
    }
    return n;
  };
  // Shown: a warning changes nothing.
  platform::Application::shared().deliverMemoryWarning();
  // While the screen is shown, a warning keeps its view, text and sounds.
  ui_.settle();
  EXPECT_TRUE(screen->isViewLoaded());
  EXPECT_EQ(screen->productString(), "KEPT");
  EXPECT_EQ(countDisposed(), 0);

  // Another screen shown in its place: the view, its parts, the sounds and
  // the text go.
  ui_.window().setRootViewController(std::make_shared<platform::ViewController>());
  ui_.settle();
  // Once another controller is root, a warning drops the view, the preview, tip and slider views,
  // and the product string, and disposes two sounds.
  platform::Application::shared().deliverMemoryWarning();
  ui_.settle();
  EXPECT_FALSE(screen->isViewLoaded());
  EXPECT_FALSE(screen->videoPreviewView());
  EXPECT_FALSE(screen->tipLabel());
  EXPECT_FALSE(screen->fkCustomHud());
  EXPECT_EQ(screen->productString(), "");
  EXPECT_EQ(countDisposed(), 2);
  // What runs on a released screen finds no views and does nothing.
  screen->showScanView();
  // These calls on the released screen must not load its view; the tip set here appears once the
  // view is built again.
  screen->updataUI("{{0, 0}, {10, 10}}");
  screen->setTipMsg("稍后");
  EXPECT_FALSE(screen->isViewLoaded());

  // Shown again: built anew, scanning and reading codes.
  ui_.window().setRootViewController(screen);
  // Shown again, the screen rebuilds its views with the pending tip, shows the window, reads a
  // frame and plays one sound.
  ui_.settle();
  ASSERT_TRUE(screen->tipLabel());
  EXPECT_NE(ui_.dump().find("Label text=\"稍后\""), std::string::npos);
  EXPECT_FALSE(screen->barCodeParent()->isHidden());
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  auto frame = frameOf(qrFrame("AGAIN", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080);
  screen->processPreview(frame);
  ui_.settle();
  ASSERT_EQ(host->foundCount(), 1u);
  EXPECT_EQ(host->found[0].find(kFK_ResultString)->text(), "AGAIN");
  EXPECT_EQ(platform::AudioSession::sharedInstance().playedSystemSounds().size(), 1u);
}

TEST_F(ScanScreenTest, HostOperationsPushTheKitsApplicationPresetsAndSettings) {
  // The settings kept for hosts, as a new screen has them.
  auto fresh = std::make_shared<ferrikViewController>();
  // A new screen's settings: repeat count 30, other counters 0 and flags false. Without a camera
  // no preset can be set, and the front camera is not in use.
  EXPECT_EQ(fresh->repeatCount(), 30);
  EXPECT_FALSE(fresh->bSecurityFinished());
  EXPECT_FALSE(fresh->bFloatingClicked());
  EXPECT_EQ(fresh->firstScanTime(), 0);
  EXPECT_EQ(fresh->scanCount(), 0);
  EXPECT_EQ(fresh->focusCount(), 0);
  EXPECT_FALSE(fresh->ocrClipImage());
  EXPECT_FALSE(fresh->bCoinloImagePicker());
  EXPECT_FALSE(fresh->isShowPopup());
  EXPECT_FALSE(fresh->canSetSession(platform::kCaptureSessionPresetHigh));
  EXPECT_FALSE(fresh->isUsingFrontCamera());

  // The screen in a navigation controller; a screen that is not current
  // pushes onto the current screen's.
  auto host = std::make_shared<TipAndExitHost>();
  auto screen = std::make_shared<CountingScreen>();
  screen->setScanType(512);
  screen->setDelegate(host);
  auto navigation = std::make_shared<platform::NavigationController>(screen);
  ui_.window().setRootViewController(navigation);
  ui_.settle();
  auto next = std::make_shared<platform::ViewController>();
  // fresh is not the current screen, so its pushView goes onto the current screen's navigation
  // controller.
  fresh->pushView(next);
  ui_.advance(platform::kPushTransitionDuration);
  EXPECT_EQ(navigation->topViewController(), next.get());
  // A current screen without a navigation controller: nothing is pushed.
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(fresh);
  // When the current screen has no navigation controller, pushView pushes nothing anywhere.
  screen->pushView(std::make_shared<platform::ViewController>());
  ui_.advance(platform::kPushTransitionDuration);
  EXPECT_EQ(navigation->topViewController(), next.get());
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(screen);

  // The session's presets, while the screen has the camera.
  navigation->popViewControllerAnimated(false);
  ui_.settle();
  ASSERT_TRUE(screen->captureManager());
  struct Preset {
    std::string preset;
    bool can;
  };
  // Known presets are accepted; an unknown or empty name is refused.
  for (const Preset& p : std::vector<Preset>{{platform::kCaptureSessionPresetHigh, true},
                                             {platform::kCaptureSessionPreset640x480, true},
                                             {"AVCaptureSessionPresetUnknown", false},
                                             {"", false}}) {
    SCOPED_TRACE(p.preset);
    EXPECT_EQ(screen->canSetSession(p.preset), p.can);
  }
  EXPECT_FALSE(screen->isUsingFrontCamera());

  // The kit's application: the usage event, then "ferrik://" when installed.
  host->events.clear();
  screen->gotoFerrik();
  EXPECT_EQ(host->events, std::vector<std::string>{"ferriksdk_main_down"});
  auto opened = platform::Application::shared().openedURLs();
  EXPECT_TRUE(opened.empty() || opened.back().scheme() != "ferrik");  // the store page at most
  platform::Application::shared().registerURLScheme("ferrik");
  screen->gotoFerrik();
  opened = platform::Application::shared().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().absoluteString(), "ferrik://");
}

TEST_F(ScanScreenTest, TheWaitingViewShowsTheHostsTextsOrTheDefaults) {
  // Camera access refused: the camera never starts and the waiting view stays.
  CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusDenied);
  auto screen = std::make_shared<ferrikViewController>();
  // With access denied, the camera never starts and the waiting view stays. The message label is
  // 200 high at (667 - 200) / 2 = 233.5, and an empty bottom message falls back to the default
  // line.
  screen->setWaitingMsg("正在连接相机");
  screen->setWaitingBottomMsg("");
  ui_.window().setRootViewController(screen);
  ui_.settle();
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("Label text=\"正在连接相机\" {{0, 233.5}, {375, 200}}"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Label text=\"由栖拾铁瞳合作支持\" {{0, 547}, {375, 30}}"), std::string::npos) << dump;
  EXPECT_NE(dump.find("alerts: alert tag=1689"), std::string::npos) << dump;
}

TEST_F(TabletScanTest, ApertureGravityAndPointsBetweenGravities) {
  using platform::Size;
  const std::string fill = platform::kLayerVideoGravityResizeAspectFill;
  const std::string fit = platform::kLayerVideoGravityResizeAspect;
  const std::string resize = platform::kLayerVideoGravityResize;
  struct Case {
    const char* name;
    std::string gravity;
    Size frame, aperture, expected;
  };
  // A 1920 x 1080 sensor picture (landscape) in portrait frames.
  const std::vector<Case> cases = {
      {"fill, a wide frame: the height grows", fill, {768, 1024}, {1920, 1080}, {768, 768 / 1080.0 * 1920}},
      {"fill, a tall frame: the width grows", fill, {300, 1000}, {1920, 1080}, {1000 / 1920.0 * 1080, 1000}},
      {"fit, a wide frame: the width shrinks", fit, {768, 1024}, {1920, 1080}, {1024 / 1920.0 * 1080, 1024}},
      {"fit, a tall frame: the height shrinks", fit, {300, 1000}, {1920, 1080}, {300, 300 / 1080.0 * 1920}},
      {"resize keeps the frame", resize, {768, 1024}, {1920, 1080}, {768, 1024}},
      {"no aperture yet keeps the frame", fill, {768, 1024}, {0, 0}, {768, 1024}},
      {"no frame keeps it", fit, {0, 0}, {1920, 1080}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fill scales the aperture up to cover the frame, fit scales it to lie within it, and resize
    // returns the frame; a zero aperture or frame also returns the frame. For example, fill on 768
    // x 1024 gives 768 by 768 / 1080 * 1920 ≈ 1365.33.
    const Size size = ferrikViewController::sizeForGravity(c.gravity, c.frame, c.aperture);
    EXPECT_DOUBLE_EQ(size.width, c.expected.width);
    EXPECT_DOUBLE_EQ(size.height, c.expected.height);
  }

  // Before the camera runs there are no ports and no aperture: points stay.
  auto early = std::make_shared<ferrikViewController>();
  // With no ports the clean aperture is the empty rectangle, and translatePoint returns its input
  // unchanged.
  EXPECT_EQ(ferrikViewController::cleanApertureFromPorts({}), platform::Rect{});
  EXPECT_EQ(early->translatePoint({100, 200}, fit, fill), (platform::Point{100, 200}));

  // The running camera's aperture is its whole 1920 x 1080 frame; the
  // preview view is 768 x 1024: fit (576 x 1024) against fill (768 x 1365.33).
  auto screen = showScreen(512, std::make_shared<RecordingHost>());
  auto input = screen->captureManager()->videoInput();
  ASSERT_TRUE(input);
  // The running camera's clean aperture is its whole frame.
  EXPECT_EQ(ferrikViewController::cleanApertureFromPorts(input->ports()), (platform::Rect{{0, 0}, {1920, 1080}}));
  struct Move {
    platform::Point from;
    std::string fromGravity, toGravity;
    platform::Point to;
  };
  // fit on the 768 x 1024 view is 576 x 1024, set 96 points in from each side; fill is 768 x
  // 1365.33, with 170.67 cropped above and below.
  const double tall = 768 / 1080.0 * 1920;  // 1365.33
  // fit to fill at (100, 200) gives x = 768 * (100 - 96) / 576 ≈ 5.33 and y = 1365.33 * 200 / 1024
  // - 170.67 ≈ 96. The centre (384, 512) maps to itself both ways, and same-gravity moves keep the
  // point.
  const std::vector<Move> moves = {
      {{384, 512}, fit, fill, {384, 512}},  // the centre stays
      {{384, 512}, fill, fit, {384, 512}},
      {{100, 200}, fit, fill, {768 * (100 - 96) / 576.0, tall * 200 / 1024 - (tall - 1024) / 2}},
      {{100, 200}, fill, fit, {96 + 576 * 100 / 768.0, 1024 * 200 / tall + (tall - 1024) / 2 * (1024 / tall)}},
      {{100, 200}, fill, fill, {100, 200}},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.fromGravity + " to " + m.toGravity);
    const platform::Point p = screen->translatePoint(m.from, m.fromGravity, m.toGravity);
    EXPECT_NEAR(p.x, m.to.x, 1e-9);
    EXPECT_NEAR(p.y, m.to.y, 1e-9);
  }
}

TEST(ScanTextTest, UTF8ThenGB18030ThenGB2312AndBytesNoneReadsGiveNoText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
  };
  // Valid UTF-8 comes back unchanged, and the other readable cases are two-byte and four-byte GB
  // 18030 sequences. A lone byte, a cut sequence or bytes no encoding reads give no text, even
  // after valid characters.
  const std::vector<Case> cases = {
      {"UTF-8", "扫码 OK", "扫码 OK"},
      {"GB 18030 (not UTF-8)", "\xC9\xA8\xC2\xEB", "扫码"},
      {"a four-byte GB 18030 sequence", "\x81\x30\x81\x30", "\u0080"},
      {"a lone 0x84", "\x84", std::nullopt},
      {"text and a lone 0x84", "AB\x84", std::nullopt},
      {"a cut pair", "\xC9\xA8\xC2", std::nullopt},
      {"0xFF", "\xFF\xFE", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(VDTextFromBytes(c.bytes), c.text) << c.name;
}

TEST(ScanQRImageTest, TheFirstQrCodeOfAPictureOrNothing) {
  platform::TemporaryRoot root;
  barcode_test::Scene scene;
  scene.width = 360;
  scene.height = 360;
  scene.moduleSize = 8;
  const auto gray = barcode_test::render(barcode_test::qrencodeQr("SCAN-QR-IMAGE", 3, 'M'), scene);
  auto gb = platform::encode("二维码图片", platform::TextEncoding::gb18030);
  ASSERT_TRUE(gb);
  const auto gbGray = barcode_test::render(barcode_test::qrencodeQr(std::string(gb->begin(), gb->end()), 3, 'M'), scene);
  // The "-8" option goes to the encoder, so the symbol carries a single byte that no tried
  // encoding reads.
  const auto unreadGray = barcode_test::render(barcode_test::qrencodeQr("\x84", 3, 'M', "-8"), scene);
  struct Case {
    const char* name;
    platform::ImagePtr picture;
    std::optional<std::string> text;
  };
  // scanImage returns the first QR code's text, or nothing for unreadable content, a blank
  // picture, a null picture or a bitmap without pixels.
  const std::vector<Case> cases = {
      {"a QR code", kitGrayPicture(gray, 360, 360), "SCAN-QR-IMAGE"},
      {"a GB 18030 text", kitGrayPicture(gbGray, 360, 360), "二维码图片"},
      {"a byte no encoding reads", kitGrayPicture(unreadGray, 360, 360), std::nullopt},
      {"a blank picture", kitGrayPicture(std::vector<std::uint8_t>(360 * 360, 230), 360, 360), std::nullopt},
      {"no picture", nullptr, std::nullopt},
      {"a picture without pixels", platform::Image::withBitmap(platform::Bitmap{}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanQRImage::scanImage(c.picture), c.text);
  }
}

}  // namespace

namespace {

TEST(ScanUrlTest, AppUrlsAndTheKitsSchemes) {
  platform::UiDriver ui;
  QMRegisterScanInterface();
  // Both schemes are registered as openable, which separates "another application opens it" from a
  // web URL below.
  platform::Application::shared().registerURLScheme("plimbo");
  platform::Application::shared().registerURLScheme("http");
  struct Case {
    const char* url;
    bool app;
  };
  const std::vector<Case> cases = {
      {"plimbo://open?x=1", true},            // another application opens it
      {"unknown://open", false},              // nobody does
      {"http://tv.example.com/a", false},     // a web URL stays with the host
      {"https://maps.example.com/p?q=1", true},  // an external host
      {"not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ferrikViewController::isAppURL_FK(c.url), c.app);
  }
  // isSchemeSupported_FK answers false for every name tried, registered or not, including the
  // empty one.
  for (const char* scheme : {"plimbo", "ferrik", "http", ""}) EXPECT_FALSE(ferrikViewController::isSchemeSupported_FK(scheme));
}

}  // namespace

namespace {

// A screen that brings its own hooks and notes when the kit calls them (the
// loading view's from the capture queue too).
class HookScreen : public CountingScreen {
 public:
  // Each override only notes its call with the state it sees and never calls the base class; the
  // notes take a lock because the hook test finds some of these called from the capture queue.
  void showLoadingView() override { note("showLoadingView"); }
  void hideLoadingView() override { note("hideLoadingView state " + std::to_string(stateViewEnable())); }
  void restartNetLogo() override { note("restartNetLogo capturing " + std::to_string(bCapturing())); }
  void addTopBarView() override {
    note(std::string("addTopBarView tip ") + (tipParentView() ? "built" : "none") + ", photo " +
         (photoImageView() ? "built" : "none"));
  }
  void onHistoryExt(const platform::Value& info) override { note(info.isNull() ? "onHistoryExt nil" : "onHistoryExt"); }
  // Returns the notes and empties them under one lock, so each case sees only its own calls.
  std::vector<std::string> takeCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(calls_, {});
  }

 private:
  void note(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// Like the fixture's showScreen, but makes a HookScreen and uses the driver it is given.
std::shared_ptr<HookScreen> showHookScreen(platform::UiDriver& ui, const std::shared_ptr<ferrikViewControllerDelegate>& host) {
  auto screen = std::make_shared<HookScreen>();
  screen->setScanType(512);
  screen->setDelegate(host);
  ui.window().setRootViewController(screen);
  ui.settle();
  return screen;
}

TEST_F(ScanScreenTest, TheScreenCallsItsHooksWhereASubclassExpectsThem) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showHookScreen(ui_, host);
  // A phone builds no top bar; showing the screen calls no hook.
  EXPECT_EQ(screen->takeCalls(), std::vector<std::string>{});

  struct Case {
    const char* what;
    std::function<void(HookScreen&)> act;
    std::vector<std::string> calls;
  };
  // resumeScan calls restartNetLogo once scanning is already on, and resetCapture alone calls no
  // hook. Turning the state view off calls hideLoadingView while the flag still reads 1, and
  // turning it on calls nothing. onHistory passes an empty value on, and a timeout dismissal calls
  // no hook.
  const Case cases[] = {
      {"resumeScan restarts first", [](HookScreen& s) { s.pauseScan(); s.resumeScan(); }, {"restartNetLogo capturing 0"}},
      {"resetCapture alone", [](HookScreen& s) { s.pauseScan(); s.resetCapture(); }, {}},
      {"state view off hides the loading view, then clears",
       [](HookScreen& s) { s.setStateViewEnable(true); s.setStateViewEnable(false); }, {"hideLoadingView state 1"}},
      {"state view on", [](HookScreen& s) { s.setStateViewEnable(true); }, {}},
      {"the state view's touch ended", [](HookScreen& s) { s.onStateViewTouchEnd(); }, {"hideLoadingView state 1"}},
      {"history", [](HookScreen& s) { s.onHistory(); }, {"onHistoryExt nil"}},
      {"timeout dismissal", [](HookScreen& s) { s.dismissFromTimeout(platform::Value(1)); }, {}},
  };
  // The cases run in order on the same screen, and each settles before its notes are taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(*screen);
    ui_.settle();
    EXPECT_EQ(screen->takeCalls(), c.calls);
  }

  // A camera hit: the plug-in turns the state view off on the capture queue
  // and again before `didFind`; the loading view is never shown.
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  auto& camera = AVCamCaptureManager_FK::existingInstance()->videoInput()->device()->frameSource();
  camera.usePictures({kitGrayPicture(qrFrame("PLIMBO-TV-0002", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f),
                                  1920, 1080)});
  camera.deliver(1);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return host->foundCount() == 1; }, 10));
  // A camera hit hides the loading view twice, with the flag at 1 and then at 0, and never shows
  // it.
  EXPECT_EQ(screen->takeCalls(), (std::vector<std::string>{"hideLoadingView state 1", "hideLoadingView state 0"}));
}

TEST_F(ScanScreenTest, TheKitsOwnHooksDoNothingAndTheViewsAreHandedOut) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  ASSERT_TRUE(screen->getVideoPreviewView());
  EXPECT_EQ(screen->getVideoPreviewView(), screen->videoPreviewView());
  EXPECT_EQ(screen->getContainerView(), screen->containerView());
  // The container view sits inside the preview view, and both getters return the stored views.
  EXPECT_EQ(screen->getContainerView()->superview(), screen->getVideoPreviewView().get());

  // The dump and capture state are taken now so the base hooks below can be shown to change
  // neither.
  const std::string before = ui_.dump();
  const int capturing = screen->bCapturing();
  platform::LogCapture log;
  auto picture = kitGrayPicture(std::vector<std::uint8_t>(16, 128), 4, 4);
  platform::ControlAction action{"back", [] {}};
  screen->showLoadingView();
  screen->hideLoadingView();
  screen->restartNetLogo();
  screen->addTopBarView();
  screen->addInitImage(picture);
  screen->setTipViewVisable(false);
  screen->willDisappearAddTarget(action, platform::Value(1));
  screen->setOcrBackImageViewWith(picture);
  screen->ocrScanResultWith(platform::Value("text"));
  screen->onHistory();
  screen->showBarcodeControllerSuperView(screen->getContainerView(), platform::Value());
  screen->showTextQrcode();
  screen->showWhiteListQrcode();
  screen->showNormalQrcode();
  screen->popViewController4Verdix(true);
  screen->setTitle4Verdix("title", platform::Value());
  screen->createVDBarButton4Verdix(platform::Value(), platform::Value());
  screen->dismissFromTimeout(platform::Value());
  EXPECT_EQ(screen->addTarget4CorVaneNavBarBackButton(action), nullptr);
  const platform::Rect clip = screen->getOcrClipViewClipRect();
  EXPECT_EQ(clip.origin, platform::Point{});
  EXPECT_EQ(clip.size, platform::Size{});
  // None of the calls above writes a log line; saveHistory, next, does.
  EXPECT_TRUE(log.lines().empty());
  screen->saveHistory(platform::Value("a"), platform::Value(), platform::Value(), platform::Value(), platform::Value());
  // saveHistory writes a log line with this text.
  EXPECT_TRUE(log.contains("NOT IMPLEMENTED IN BASIC SDK"));
  ui_.settle();
  // The dump, the capture state and the result count are all unchanged after the hooks.
  EXPECT_EQ(ui_.dump(), before);
  EXPECT_EQ(screen->bCapturing(), capturing);
  EXPECT_EQ(host->foundCount(), 0u);
}

// An input with the ports a test gives it.
class PortsInput : public platform::CaptureInput {
 public:
  // Adds a port of the given media type; dimensions of nullopt stand for a port before the camera
  // runs.
  void add(const char* mediaType, std::optional<platform::Size> size) {
    auto port = std::make_shared<platform::CaptureInputPort>(*this, mediaType);
    port->setFormatDimensions(size);
    ports_.push_back(port);
  }
};

TEST_F(ScanScreenTest, TheCameraSizeOfAnInputIsItsLastVideoPortsOrItsFirstPorts) {
  using platform::Size;
  using platform::kMediaTypeAudio;
  using platform::kMediaTypeVideo;
  struct Port {
    const char* mediaType;
    std::optional<Size> size;
  };
  struct Case {
    const char* what;
    std::vector<Port> ports;
    Size size;
  };
  const Case cases[] = {
      {"no ports", {}, {0, 0}},
      {"one video port", {{kMediaTypeVideo, Size{1920, 1080}}}, {1920, 1080}},
      {"video after audio", {{kMediaTypeAudio, Size{1, 1}}, {kMediaTypeVideo, Size{1280, 720}}}, {1280, 720}},
      {"the last of two video ports", {{kMediaTypeVideo, Size{640, 480}}, {kMediaTypeVideo, Size{1280, 720}}},
       {1280, 720}},
      {"a video port before audio", {{kMediaTypeVideo, Size{640, 480}}, {kMediaTypeAudio, Size{2, 2}}}, {640, 480}},
      {"no video port: the first", {{kMediaTypeAudio, Size{3, 3}}, {kMediaTypeAudio, Size{4, 4}}}, {3, 3}},
      {"a video port before the camera runs", {{kMediaTypeVideo, std::nullopt}}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortsInput input;
    for (const Port& p : c.ports) input.add(p.mediaType, p.size);
    // cameraSizeForCameraInput takes the last video port's dimensions, or the first port's when no
    // port is video. A video port without dimensions, or no port at all, gives 0 x 0.
    EXPECT_EQ(ferrikViewController::cameraSizeForCameraInput(input), c.size);
    ui_.settle();  // the ports' change notices, before the input goes
  }

  // The running camera's input: its 1920 x 1080 frames.
  auto host = std::make_shared<RecordingHost>();
  auto screen = showScreen(512, host);
  auto manager = AVCamCaptureManager_FK::existingInstance();
  ASSERT_TRUE(manager && manager->videoInput());
  // The running input reports 1920 x 1080 frames, although the phone screen stores its size as
  // 1080 x 1920.
  EXPECT_EQ(ferrikViewController::cameraSizeForCameraInput(*manager->videoInput()), (Size{1920, 1080}));
}

}  // namespace

namespace {

TEST_F(TabletScanTest, ATabletBuildsItsTopBarAfterTheTipAndBeforeThePhotoView) {
  auto host = std::make_shared<RecordingHost>();
  auto screen = showHookScreen(ui_, host);
  // On a tablet addTopBarView is called once, after the tip view exists and before the photo view
  // does.
  EXPECT_EQ(screen->takeCalls(), std::vector<std::string>{"addTopBarView tip built, photo none"});
}

}  // namespace

namespace {

// A host that answers every member of the delegate: it counts what it is
// sent and, when a result comes, how many progress HUDs the screen's view
// still shows.
class WatchingHost : public ferrikViewControllerDelegate {
 public:
  // Counts the visible overlays at each inquiry and answers 0, so didFind follows each inquiry.
  std::optional<int> inquiryResult(const FKResultDict&) override {
    hudsAtInquiry.push_back(visibleHuds());
    return 0;
  }
  // Takes only the result text, so each result must carry kFK_ResultString.
  bool didFind(const FKResultDict& result) override {
    found.push_back(result.find(kFK_ResultString)->text());
    hudsAtResult.push_back(visibleHuds());
    return true;
  }
  bool exitFerrikCallBack() override {
    ++exits;
    return true;
  }
  // Both logo-scan members only count their calls; the tests expect the count to stay 0.
  bool logoNetScanOver() override {
    ++logoNetCalls;
    return true;
  }
  bool logoNetScanError(const std::string&, const std::string&) override {
    ++logoNetCalls;
    return true;
  }

  // A weak_ptr does not own the view; when it has expired, lock fails and no overlays are counted.
  std::weak_ptr<platform::View> screenView;  // main thread only, as everything here
  std::vector<std::string> found;
  std::vector<int> hudsAtInquiry, hudsAtResult;
  int exits = 0, logoNetCalls = 0;

 private:
  // Counts the view's overlays that are neither hidden nor fully transparent.
  int visibleHuds() const {
    int shown = 0;
    if (auto v = screenView.lock()) {
      for (const auto& hud : platform::ProgressOverlay::allOverlaysForView(*v)) {
        if (!hud->isHidden() && hud->alpha() > 0) ++shown;
      }
    }
    return shown;
  }
};

TEST_F(ScanScreenTest, EveryProgressHudOfTheScreenGoesBeforeAResultIsHandedBack) {
  photostest::writeLibrary(platform::Paths::join(platform::Paths::deviceRoot(), "PhotoLibrary"),
                           {{"QR", "IMG_0001.PNG", qrPhoto("ALBUM-HUD")}});
  auto host = std::make_shared<WatchingHost>();
  auto screen = showScreen(512, host);
  // Set after the screen is shown, so the view already exists.
  host->screenView = screen->view();
  const double z = screen->getCameraWidth2ScreenWidth();
  auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
  auto frame = frameOf(qrFrame("CAMERA-HUD", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080);
  struct Case {
    const char* name;
    std::function<void()> scan;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a camera frame",
       [&] {
         screen->processPreview(frame);
         ui_.settle();
       },
       "CAMERA-HUD"},
      {"an album photo",
       [&] {
         screen->scanPhotoLibrary();
         ui_.advance(platform::kModalTransitionDuration);
         ui_.pickAsset(assetURL("QR"));
         ui_.advance(platform::kModalTransitionDuration);
       },
       "ALBUM-HUD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen->resumeScan();
    // A spinner and a message over the camera.
    auto spinner = platform::ProgressOverlay::showOverlayAddedTo(*screen->view(), false);
    spinner->setLabelText("正在识别...");
    auto message = platform::ProgressOverlay::showOverlayAddedTo(*screen->view(), false);
    message->setMode(platform::ProgressOverlayMode::Text);
    message->setLabelText("请对准二维码");
    ui_.settle();
    ASSERT_NE(ui_.dump().find("请对准二维码"), std::string::npos);

    const std::size_t before = host->found.size();
    c.scan();
    ASSERT_EQ(host->found.size(), before + 1);
    EXPECT_EQ(host->found.back(), c.text);
    // Both at the inquiry and at didFind no overlay is visible, so the screen has hidden its
    // view's overlays before handing the result back.
    ASSERT_EQ(host->hudsAtInquiry.size(), before + 1);
    EXPECT_EQ(host->hudsAtInquiry.back(), 0);
    EXPECT_EQ(host->hudsAtResult.back(), 0);
    // They fade out and leave the view.
    ui_.advance(platform::kProgressOverlayAnimationDuration);
    const std::string dump = ui_.dump();
    EXPECT_EQ(dump.find("正在识别..."), std::string::npos) << dump;
    EXPECT_EQ(dump.find("请对准二维码"), std::string::npos) << dump;
    EXPECT_TRUE(platform::ProgressOverlay::allOverlaysForView(*screen->view()).empty());
  }
  // The logo-scan members of the delegate are never sent.
  EXPECT_EQ(host->logoNetCalls, 0);
}

TEST_F(ScanScreenTest, ExitAndDismissPauseScanningLetTheCameraGoAndAskTheHostToClose) {
  struct Case {
    const char* name;
    // A pointer to member lets both closing paths run through the same checks.
    void (ferrikViewController::*ask)();
  };
  const Case cases[] = {{"exitFerrik", &ferrikViewController::exitFerrik},
                        {"onDismiss", &ferrikViewController::onDismiss}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<WatchingHost>();
    auto screen = showScreen(512, host);
    auto manager = AVCamCaptureManager_FK::existingInstance();
    ASSERT_TRUE(manager && manager->isRunning());
    ASSERT_TRUE(manager->cameraLayer()->superlayer());
    ASSERT_EQ(screen->bCapturing(), 0);

    ((*screen).*c.ask)();
    // Each path asks the host to exit once, pauses scanning, stops the manager, clears its
    // delegate and removes the preview layer from its parent.
    EXPECT_EQ(host->exits, 1);
    EXPECT_NE(screen->bCapturing(), 0);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_FALSE(manager->delegate());
    EXPECT_FALSE(manager->cameraLayer()->superlayer());
    // A frame that still comes is not read.
    const double z = screen->getCameraWidth2ScreenWidth();
    auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, screen->view()->frame().size.width, false);
    // A frame processed after closing is not read, and no result reaches the host.
    screen->processPreview(frameOf(qrFrame("AFTER-EXIT", roi.x + roi.width / 2.0f, roi.y + roi.height / 2.0f), 1920, 1080));
    ui_.settle();
    EXPECT_TRUE(host->found.empty());
    EXPECT_EQ(host->logoNetCalls, 0);
  }
}

}  // namespace
