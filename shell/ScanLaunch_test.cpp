// The TV-code scan through the application as its process entry launches it
// (QMLaunchApplication), signed in, against the local gateway (with the
// photo and album services behind it, which keep the TV boxes) and
// data-collection service on loopback, the camera the platform's in-memory
// frame source: the side menu's QR-code button opens the scan screen; a QR
// code of a box's device code lists the bound boxes and, the code being
// unbound, pushes the device-code input screen holding it; the camera stops
// while that screen shows and scanning comes back with the scan screen.
#include <gtest/gtest.h>

#include "barcode/test_support/encoders.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "platform/foundation/test_support.h"
#include "platform/outside/audio.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "scan/QMScanViewController.h"
#include "scan/kit/AVCamCaptureManager_FK.h"
#include "scan/kit/BarcodeQRPlugin.h"
#include "scan/kit/ferrikSingleTon.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "session/QMSessionService.h"
#include "share/TVViewController/QMTVNumberInputViewController.h"
#include "shell/AppDelegate.h"
#include "shell/PXMenuAccountView.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMMenuViewController.h"
#include "shell/test_support.h"
#include "testing/album_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"
#include "tracking/Tracker/start_test_support.h"

namespace {

using namespace shell_test;
using platform::MainLoop;

constexpr const char* kTVCode = "http://127.0.0.1/tv?devc_serial=123456789";

// The photo and album services behind the program's gateway (the TV boxes
// are the album service's), added once.
void addAlbumServices(LocalServices& services) {
  static bool added = false;
  if (added) return;
  added = true;
  static platform::TemporaryFolder folder;
  auto storage = std::make_shared<localsvc::StorageBackend>();
  auto photos = std::make_shared<localsvc::PhotoService>(services.gateway, services.drive, storage, folder.path());
  services.service.addService(photos);
  services.service.addService(std::make_shared<localsvc::AlbumService>(services.gateway, photos, folder.path()));
}

// A gray picture as the camera's RGBA picture.
platform::ImagePtr grayPicture(const std::vector<std::uint8_t>& gray, int width, int height) {
  platform::Bitmap bitmap = platform::Bitmap::filled(width, height, {0, 0, 0, 255});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t g = gray[static_cast<std::size_t>(y) * width + x];
      std::uint8_t* p = bitmap.pixel(x, y);
      p[0] = p[1] = p[2] = g;
    }
  }
  return platform::Image::withBitmap(std::move(bitmap));
}

class ScanLaunchTest : public LaunchedApplicationTest {
 protected:
  void prepareServices() override { addAlbumServices(services_); }
  void beforeLaunch() override {
    platform::CaptureDeviceTesting::reset();
    platform::CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusAuthorized);
    platform::AudioSession::sharedInstance().reset();
    storeSignedInUser(*services_.gateway);
    platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  }
  void TearDown() override {
    if (auto files = QMFileService::sharedService())
      MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 30);
    platform::AlertView::resetRegistry();
    if (delegate_ && delegate_->window()) delegate_->window()->setRootViewController(nullptr);
    if (ui_) ui_->settle();
    ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr);
    AVCamCaptureManager_FK::cleanStaticInstance();
    platform::CaptureDeviceTesting::reset();
    LaunchedApplicationTest::TearDown();
  }

  // Pumps the loop and moves the clock a little at a time until `pred` holds.
  bool waitFor(const std::function<bool()>& pred) {
    for (int turn = 0; turn < 400; ++turn) {
      if (pred()) return true;
      if (MainLoop::shared().runUntil(pred, 0.05)) return true;
      ui_->advance(0.1);
    }
    return pred();
  }
  static bool cameraRunning() {
    auto manager = AVCamCaptureManager_FK::existingInstance();
    return manager && manager->isRunning();
  }
  // The camera shows a QR code of `text` in the scan window of `scan`.
  static void showCode(QMScanViewController& scan, const std::string& text) {
    auto manager = AVCamCaptureManager_FK::existingInstance();
    ASSERT_TRUE(manager && manager->isRunning());
    auto roi = BarcodeQRPlugin::regionOfInterest(1080, 1920, scan.getCameraWidth2ScreenWidth(),
                                                 scan.view()->frame().size.width, false);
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
  std::vector<localsvc::GatewayService::Call> callsOf(const std::string& action) const {
    std::vector<localsvc::GatewayService::Call> out;
    for (const auto& c : services_.gateway->calls())
      if (c.action == action) out.push_back(c);
    return out;
  }
};

TEST_F(ScanLaunchTest, TheMenusQrButtonScansAnUnboundTVCodeIntoTheInputScreenAndScanningComesBack) {
  auto root = delegate_->drawerController();
  ASSERT_TRUE(root);
  auto menu = std::dynamic_pointer_cast<QMMenuViewController>(root->menuViewController());
  ASSERT_TRUE(menu);
  root->presentMenuViewController();
  ui_->advance(0.5);
  ASSERT_TRUE(menu->menuAccountView() && menu->menuAccountView()->qrcodeButton());
  ui_->tap(*menu->menuAccountView()->qrcodeButton());
  ui_->advance(1);
  auto* stack = dynamic_cast<platform::NavigationController*>(root->presentedViewController());
  ASSERT_TRUE(stack) << platform::UiDriver::dump(*delegate_->window());
  auto* scan = dynamic_cast<QMScanViewController*>(stack->topViewController());
  ASSERT_TRUE(scan);
  ASSERT_TRUE(waitFor([&] { return cameraRunning() && scan->bCapturing() == 0; }));

  const std::size_t listsBefore = callsOf("getDevcList").size();
  showCode(*scan, kTVCode);
  ASSERT_TRUE(waitFor([&] { return dynamic_cast<QMTVNumberInputViewController*>(stack->topViewController()); }))
      << "list calls heard: " << callsOf("getDevcList").size() - listsBefore
      << (QMRPCClient::sharedClient()->isRefreshingToken() ? ", a credential refresh in flight\n" : "\n")
      << platform::UiDriver::dump(*delegate_->window());
  auto* input = dynamic_cast<QMTVNumberInputViewController*>(stack->topViewController());
  EXPECT_EQ(input->existDeviceId(), std::optional<std::string>("123456789"));
  EXPECT_EQ(input->numberTextField()->text(), "123456789");
  // The stack: the scan screen under the input screen, which shows the code.
  ASSERT_EQ(stack->viewControllers().size(), 2u);
  EXPECT_EQ(stack->viewControllers()[0].get(), scan);
  const std::string dump = platform::UiDriver::dump(*delegate_->window());
  EXPECT_NE(dump.find("123456789"), std::string::npos) << dump;
  // The gateway heard the list of bound boxes with the user's session.
  const auto lists = callsOf("getDevcList");
  ASSERT_EQ(lists.size(), listsBefore + 1);
  EXPECT_EQ(lists.back().para["uid"].stringValue(), kUid);
  EXPECT_EQ(lists.back().para["sid"].stringValue(), QMUserInfo::getInstance().sessionID());

  // The camera stops while the input screen shows; back, scanning restarts.
  EXPECT_TRUE(waitFor([] { return !cameraRunning(); }));
  stack->popViewControllerAnimated(true);
  EXPECT_TRUE(waitFor([&] { return stack->topViewController() == scan && cameraRunning() && scan->bCapturing() == 0; }))
      << platform::UiDriver::dump(*delegate_->window());
}

}  // namespace
