// The TV-code scan screen over real HTTP against the local gateway and album
// service, with camera frames of the in-memory frame source, in a navigation
// controller driven through the UI driver on the virtual clock.
#include "scan/QMScanViewController.h"

#include <gtest/gtest.h>

#include <future>

#include "album/model/Client/test_support.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXMomentsViewController.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "app/View/QMAppInterface.h"
#include "app/View/test_support.h"
#include "barcode/test_support/encoders.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/frame_source.h"
#include "platform/outside/audio.h"
#include "platform/text/url.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "scan/kit/BarcodeQRPlugin.h"
#include "scan/kit/ferrikSingleTon.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "share/QMShareInterface.h"
#include "share/TVViewController/QMTVNumberInputViewController.h"

using namespace platform;

namespace {

// The query holds a 9-character devc_serial, so this text takes the device-code path, never the
// browser path.
constexpr const char* kTVCode = "http://127.0.0.1/tv?devc_serial=123456789";

// A gray frame as the camera's RGBA picture.
ImagePtr grayPicture(const std::vector<std::uint8_t>& gray, int width, int height) {
  // Starts opaque black, then copies each gray sample into the R, G and B channels, leaving alpha
  // at 255. Gray is read row-major, width samples per row.
  Bitmap bitmap = Bitmap::filled(width, height, {0, 0, 0, 255});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t g = gray[static_cast<std::size_t>(y) * width + x];
      std::uint8_t* p = bitmap.pixel(x, y);
      p[0] = p[1] = p[2] = g;
    }
  }
  return Image::withBitmap(std::move(bitmap));
}

// A result shaped as the kit delivers it. The type defaults to kQMScanType, so passing any other
// type exercises the not-a-QR-code alert.
FKResultDict qrResult(const std::string& text, int type = kQMScanType) {
  FKResultDict r;
  r.add(kFK_ResultType, type);
  r.add(kFK_ResultString, text);
  return r;
}

class ScanTVTest : public albumtest::AlbumServiceTest {
 protected:
  // Camera authorization is granted before the screen is built, so the camera runs once the view
  // shows. The analytics flush interval is 0, and an empty task is run on its serial queue so the
  // reset has finished before any test reads events.
  void SetUp() override {
    AlbumServiceTest::SetUp();
    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(kCaptureAuthorizationStatusAuthorized);
    AudioSession::sharedInstance().reset();
    ui_ = std::make_unique<UiDriver>(ScreenProfile::phone375x667);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    QMRegisterShareInterface();
    QMRegisterScanInterface();
    analytics_ = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
    analytics_->setFlushInterval(0);
    analytics_->reset();
    analytics_->serialQueue()->sync([] {});
    scan_ = std::make_shared<QMScanViewController>();
    scan_->setBTopBarViewHiden(true);
    nav_ = std::make_shared<NavigationController>(scan_);
    ui_->window().setRootViewController(nav_);
    ui_->settle();
  }
  // Alerts are cleared and the window emptied before the screen goes. The kit's singleton and the
  // capture manager's static instance are then dropped, so the next test builds a new camera.
  void TearDown() override {
    AlertView::resetRegistry();
    ui_->window().setRootViewController(nullptr);
    ui_->settle();
    scan_.reset();
    nav_.reset();
    ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr);
    AVCamCaptureManager_FK::cleanStaticInstance();
    CaptureDeviceTesting::reset();
    analytics_->reset();
    analytics_->serialQueue()->sync([] {});
    windowDelegate_.reset();
    ui_.reset();
    AlbumServiceTest::TearDown();
  }

  // Each of up to 400 turns checks the predicate, runs the main loop for up to 0.05 s, then
  // advances UI time by 0.1 s. Timers as late as about 40 s of UI time can therefore fire before a
  // final check.
  bool waitFor(const std::function<bool()>& pred) {
    for (int turn = 0; turn < 400; ++turn) {
      if (pred()) return true;
      if (loop().runUntil(pred, 0.05)) return true;
      ui_->advance(0.1);
    }
    return pred();
  }
  bool shows(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }
  bool scanning() const { return scan_->bCapturing() == 0; }
  bool cameraRunning() const {
    auto manager = AVCamCaptureManager_FK::existingInstance();
    return manager && manager->isRunning();
  }
  // Waits on the serial queue so pending track calls are recorded, then lists each record's event
  // name. The screen's result event shows as "E3078".
  std::vector<std::string> events() {
    analytics_->serialQueue()->sync([] {});
    std::vector<std::string> out;
    for (const Value& record : analytics_->eventsQueue()) out.push_back(record["event"].text());
    return out;
  }
  std::size_t calls(const std::string& action) const {
    std::size_t n = 0;
    for (const auto& c : gateway_->calls()) n += c.action == action;
    return n;
  }
  // A box bound at the service and the stored boxes made again from the list.
  void bindAtService(const std::string& serial) {
    call("addNewDevc", Value{{"devc_serial", serial}, {"tv_note", b64("客厅")}});
  }
  // The result handed to the screen as the kit hands it: scanning paused.
  void deliver(const FKResultDict& result) {
    // Pauses scanning before calling didFind, as the kit does; settle lets the resulting alert or
    // sheet appear.
    scan_->pauseScan();
    scan_->didFind(result);
    ui_->settle();
  }
  // The camera shows a QR code of `text` in the scan window.
  void showCode(const std::string& text) {
    // The camera must already be running, since the frame goes through its capture manager's frame
    // source.
    auto manager = AVCamCaptureManager_FK::existingInstance();
    ASSERT_TRUE(manager && manager->isRunning());
    const double z = scan_->getCameraWidth2ScreenWidth();
    // The code is centred in the plugin's region of interest for a 1920x1080 frame at the screen's
    // scale and width. That puts it inside the kit's scan window, and a single frame is delivered.
    auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, z, scan_->view()->frame().size.width, false);
    barcode_test::Scene scene;
    scene.width = 1920;
    scene.height = 1080;
    scene.moduleSize = 8;
    scene.centerX = roi.x + roi.width / 2.0f;
    scene.centerY = roi.y + roi.height / 2.0f;
    auto gray = barcode_test::render(barcode_test::qrencodeQr(text, 3, 'M'), scene);
    auto& camera = manager->videoInput()->device()->frameSource();
    camera.usePictures({grayPicture(gray, 1920, 1080)});
    camera.deliver(1);
  }
  ViewController* top() const { return nav_->topViewController(); }
  // The action sheets currently held in the modal registry.
  static std::vector<std::shared_ptr<ActionSheet>> sheets() {
    std::vector<std::shared_ptr<ActionSheet>> out;
    for (const auto& item : ModalRegistry::items())
      if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(item)) out.push_back(sheet);
    return out;
  }

  std::unique_ptr<UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  std::shared_ptr<FDAnalytics> analytics_;
  std::shared_ptr<QMScanViewController> scan_;
  std::shared_ptr<NavigationController> nav_;
};

TEST_F(ScanTVTest, TheScreenIsAQrScanScreenWithItsTitleTipAndCancelButton) {
  EXPECT_EQ(scan_->scanType(), 512);
  EXPECT_EQ(scan_->title(), "扫一扫");
  EXPECT_EQ(scan_->tipMsg(), "请将二维码置于上方框中");
  EXPECT_EQ(scan_->delegate().get(), static_cast<ferrikViewControllerDelegate*>(scan_.get()));
  EXPECT_TRUE(scan_->navigationItem().leftBarButtonItem());
  EXPECT_FALSE(scan_->shouldAutorotate());
  EXPECT_EQ(scan_->supportedInterfaceOrientations(), kInterfaceOrientationMaskPortrait);
  EXPECT_EQ(scan_->preferredInterfaceOrientationForPresentation(), InterfaceOrientation::Portrait);
  EXPECT_TRUE(shows("请将二维码置于上方框中")) << ui_->dump();
  EXPECT_TRUE(cameraRunning());
}

// Runs the real camera path: the frame is decoded, didFind runs, and the single getDevcList call
// is checked to carry the test user's uid and sid. Exactly one result event is recorded.
TEST_F(ScanTVTest, AnUnboundCodeFromTheCameraOpensTheInputScreenAndScanningComesBack) {
  showCode(kTVCode);
  ASSERT_TRUE(waitFor([&] { return dynamic_cast<QMTVNumberInputViewController*>(top()); })) << ui_->dump();
  auto* input = dynamic_cast<QMTVNumberInputViewController*>(top());
  EXPECT_EQ(input->existDeviceId(), std::optional<std::string>("123456789"));
  EXPECT_EQ(input->numberTextField()->text(), "123456789");
  EXPECT_EQ(scan_->deviceId(), std::optional<std::string>("123456789"));
  ASSERT_EQ(calls("getDevcList"), 1u);
  localsvc::GatewayService::Call listCall;
  for (const auto& c : gateway_->calls())
    if (c.action == "getDevcList") listCall = c;
  EXPECT_EQ(listCall.para["uid"].stringValue(), albumtest::kAlbumUid);
  EXPECT_EQ(listCall.para["sid"].stringValue(), sid_);
  EXPECT_EQ(events(), (std::vector<std::string>{"E3078"}));
  // By 0.3 s after the list returns, the loading tip is gone.
  ui_->advance(0.3);
  EXPECT_FALSE(shows("正在请求绑定电视列表")) << ui_->dump();
  // The camera stops while the input screen shows; back, scanning restarts.
  EXPECT_TRUE(waitFor([&] { return !cameraRunning(); }));
  nav_->popViewControllerAnimated(false);
  ui_->settle();
  EXPECT_TRUE(waitFor([&] { return cameraRunning() && scanning(); }));
}

// With one bound box, each of three taps is tried. Each action pushes the picker in mode 0 or 1
// with the box's record; close leaves the scan screen on top and scanning.
TEST_F(ScanTVTest, ABoundBoxsSheetPushesThePickerInEachModeAndCloseResumes) {
  bindAtService("123456789");
  struct Case {
    const char* button;
    std::optional<int> mode;  // none: stays on the scan screen
  };
  for (const Case& c : std::vector<Case>{{"分享其他相册到此电视", 0}, {"查看分享中的相册", 1}, {"关闭", std::nullopt}}) {
    SCOPED_TRACE(c.button);
    deliver(qrResult(kTVCode));
    ASSERT_TRUE(waitFor([&] { return sheets().size() == 1; })) << ui_->dump();
    EXPECT_EQ(ui_->alert().buttons(),
              (std::vector<std::string>{"分享其他相册到此电视", "查看分享中的相册", "关闭"}));
    // The sheet reports being shown from a bar button item, the left cancel button.
    EXPECT_NE(sheets().front()->shownFrom().find("bar"), std::string::npos);
    ui_->alert().tap(c.button);
    if (c.mode) {
      auto* picker = dynamic_cast<PXSelectAlbumViewController*>(top());
      ASSERT_TRUE(picker) << ui_->dump();
      EXPECT_EQ(picker->mode(), *c.mode);
      ASSERT_TRUE(picker->tv());
      EXPECT_EQ(picker->tv()->deviceSerial, std::optional<std::string>("123456789"));
      nav_->popViewControllerAnimated(false);
      ui_->settle();
      EXPECT_TRUE(waitFor([&] { return scanning(); }));
    } else {
      EXPECT_EQ(top(), scan_.get());
      EXPECT_TRUE(scanning());
    }
  }
}

// Erasing the table between showing the sheet and the tap checks that boundSheetChose reads the
// record again rather than reusing one.
TEST_F(ScanTVTest, ARecordGoneBeforeTheChoicePushesNothingAndScanningResumes) {
  bindAtService("123456789");
  deliver(qrResult(kTVCode));
  ASSERT_TRUE(waitFor([&] { return sheets().size() == 1; })) << ui_->dump();
  QMTV::eraseTable();
  ui_->alert().tap("查看分享中的相册");
  EXPECT_EQ(top(), scan_.get());
  EXPECT_TRUE(scanning());
}

// A scripted error number and a stopped service both end in the failure message with no sheet.
// After the message appears, scanning is still off at 0.3 + 1.9 = 2.2 s and back on by 2.6 s.
TEST_F(ScanTVTest, AFailedListShowsItsMessageAndScanningRestartsLater) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"an error number", [&] { gateway_->scriptErrno("getDevcList", "10237"); }},
      {"a closed port", [&] { service_.stop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    deliver(qrResult(kTVCode));
    ASSERT_TRUE(waitFor([&] { return shows("请求绑定电视列表失败"); })) << ui_->dump();
    ui_->advance(0.3);
    EXPECT_FALSE(shows("正在请求绑定电视列表")) << ui_->dump();
    EXPECT_TRUE(sheets().empty());
    EXPECT_EQ(top(), scan_.get());
    EXPECT_FALSE(scanning());
    ui_->advance(1.9);
    EXPECT_FALSE(scanning());
    ui_->advance(0.4);
    EXPECT_TRUE(scanning());
  }
}

// Each text ends in one alert with an empty title and one button, and the tap resumes scanning.
// None of them reaches getDevcList, yet each delivery records one result event. The third case has
// a key with no value, which still gets the length alert.
TEST_F(ScanTVTest, ScannedTextsGetTheirAlertsAndEachAlertResumesScanning) {
  struct Case {
    std::string text;
    int type;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1/tv?devc_serial=12345678", 512, "设备码为9位长度数字:12345678"},
      {"http://127.0.0.1/tv?devc_serial=1234567890", 512, "设备码为9位长度数字:1234567890"},
      {"http://127.0.0.1/tv?devc_serial", 512, "设备码为9位长度数字:"},
      {"HTTP://127.0.0.1/tv?x=1", 512, "二维码:HTTP://127.0.0.1/tv?x=1 格式不支持"},
      {"客厅的电视", 512, "二维码:客厅的电视 格式不支持"},
      {"6901234567892", 1, "暂时仅支持扫描二维码获取灵匣设备码"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    deliver(qrResult(c.text, c.type));
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u) << ui_->dump();
    EXPECT_EQ(ui_->alert().title(), "");
    EXPECT_EQ(ui_->alert().message(), c.message);
    EXPECT_EQ(ui_->alert().buttons(), (std::vector<std::string>{"确定"}));
    EXPECT_FALSE(scanning());
    ui_->alert().tap("确定");
    EXPECT_TRUE(scanning());
  }
  EXPECT_EQ(calls("getDevcList"), 0u);
  EXPECT_EQ(events(), std::vector<std::string>(cases.size(), "E3078"));
}

// Both buttons resume scanning and remove the sheet. Only the open tap records a URL, hence a
// single opened entry after the two rounds.
TEST_F(ScanTVTest, AnHttpsUrlOpensTheBrowserSheet) {
  const std::string page = "https://example.com/page";
  for (const char* button : {"取消", "用Safari打开"}) {
    SCOPED_TRACE(button);
    deliver(qrResult(page));
    ASSERT_EQ(sheets().size(), 1u) << ui_->dump();
    const auto sheet = sheets().front();
    EXPECT_EQ(ui_->alert().buttons(), (std::vector<std::string>{"用Safari打开", "取消"}));
    ASSERT_TRUE(sheet->shownFromRect());
    EXPECT_EQ(*sheet->shownFromRect(),
              Rect::make(0, scan_->view()->bounds().size.height, scan_->view()->bounds().size.width, 60));
    ui_->alert().tap(button);
    EXPECT_TRUE(scanning());
    EXPECT_TRUE(sheets().empty());
  }
  auto opened = Application::shared().openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].absoluteString(), page);
  EXPECT_EQ(calls("getDevcList"), 0u);
}

// An EAN-13 image is fed for three frames. A promise is queued on the sample-buffer queue after
// them, and waiting for it lets the checks see the frames' outcome: no result event, and scanning
// still on.
TEST_F(ScanTVTest, AnEan13InTheFrameIsNeverRead) {
  auto manager = AVCamCaptureManager_FK::existingInstance();
  ASSERT_TRUE(manager && manager->isRunning());
  auto linear = barcode_test::parseZintLinear(barcode_test::runCommand("zint -b EANX --dump -d 690123456789"), 60);
  ASSERT_GT(linear.dimension, 90);
  barcode_test::Scene scene;
  scene.width = 1920;
  scene.height = 1080;
  scene.moduleSize = 4;
  scene.centerX = 960;
  scene.centerY = 540;
  auto& camera = manager->videoInput()->device()->frameSource();
  camera.usePictures({grayPicture(barcode_test::render(linear, scene), 1920, 1080)});
  camera.deliver(3);
  auto drained = std::make_shared<std::promise<void>>();
  manager->videoDataOutput()->sampleBufferCallbackQueue()->async([drained] { drained->set_value(); });
  auto done = drained->get_future();
  ASSERT_TRUE(loop().runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
  ui_->settle();
  EXPECT_TRUE(scanning());
  EXPECT_TRUE(events().empty());
}

// Denying the camera before building a new screen makes the kit show its own alert. Tapping it
// with scanning paused must resume through this screen's alertViewClickedButtonAtIndex and leave
// the screen in place.
TEST_F(ScanTVTest, TheKitsCameraAlertResumesScanningHere) {
  ui_->window().setRootViewController(nullptr);
  ui_->settle();
  AVCamCaptureManager_FK::cleanStaticInstance();
  CaptureDeviceTesting::setAuthorizationStatus(kCaptureAuthorizationStatusDenied);
  scan_ = std::make_shared<QMScanViewController>();
  nav_ = std::make_shared<NavigationController>(scan_);
  ui_->window().setRootViewController(nav_);
  ui_->settle();
  ASSERT_TRUE(waitFor([&] { return AlertView::visibleAlerts().size() == 1; })) << ui_->dump();
  scan_->pauseScan();
  ui_->alert().tap(0);
  EXPECT_TRUE(scanning());
  EXPECT_EQ(ui_->window().rootViewController().get(), nav_.get());
  EXPECT_EQ(top(), scan_.get());
}

// Pins the parsing the screen relies on. A key with no '=' maps to null, an entry with two '=' is
// dropped, and empty input yields nothing. Look-ups with no serial find no box.
TEST(ScanNeighboursTest, TheQueryDictionaryAndTheBoxLookUpsAsTheScreenReliesOnThem) {
  auto q = queryDictionary("devc_serial&a=b=c&x=1");
  ASSERT_TRUE(q);
  ASSERT_EQ(q->count("devc_serial"), 1u);
  EXPECT_TRUE(q->at("devc_serial").isNull());
  EXPECT_EQ(q->count("a"), 0u);
  EXPECT_EQ(q->at("x").text(), "1");
  EXPECT_FALSE(queryDictionary(""));
  EXPECT_FALSE(QMTV::tvWithDeviceSerial(std::nullopt));
  EXPECT_FALSE(QMTV::isTVBindedWithDeviceSerial(std::nullopt));
}

}  // namespace
