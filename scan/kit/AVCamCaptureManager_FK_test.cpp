/*
 * Tests the capture manager singleton against the platform's scripted camera devices. Each fixture
 * starts with the device testing state reset and camera access authorized. It ends by clearing the
 * kit's current screen, dropping the static manager and resetting the devices again, so the next
 * test builds a manager over fresh devices. The tests cover the session set-up, the camera toggle,
 * mode setters, lock failures, missing cameras, and frame delivery gated by the current screen and
 * the delegate. They also cover still capture and the preview view's tap-to-focus.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/frame_source.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "scan/kit/AVCamCaptureManager_FK.h"
#include "scan/kit/ferrikSingleTon.h"

namespace {

using platform::CaptureDevice;
using platform::CaptureDeviceCapabilities;
using platform::CaptureDevicePosition;
using platform::CaptureDeviceTesting;

// The scan screen of these tests: a screen that takes the camera's frames
// and records what the manager tells it.
class TestScanScreen : public platform::ViewController, public FKScanScreen {
 public:
  // Minimal FKScanScreen answers: the camera spans the whole width and there is no ferrik
  // delegate.
  double cameraWidthPercent() const override { return 1; }
  std::shared_ptr<ferrikViewControllerDelegate> delegate() const override { return nullptr; }

  // Runs on the capture queue. It reads plane 0 at the centre row and column under a read-only
  // lock, so a 1920x1080 frame reads byte stride*540 + 960. The luma stays -1 if the lock fails.
  void processPreview(const platform::SampleBuffer& sampleBuffer) override {
    // The centre pixel's luma of the frame: each picture of the scene has its own.
    auto& buffer = *sampleBuffer.imageBuffer();
    int luma = -1;
    if (buffer.lockBaseAddress(platform::kPixelBufferLockReadOnly) == platform::kPixelBufferSuccess) {
      const std::uint8_t* plane = buffer.baseAddressOfPlane(0);
      luma = plane[buffer.bytesPerRowOfPlane(0) * (buffer.height() / 2) + buffer.width() / 2];
      buffer.unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    }
    // Taken only after the buffer is unlocked; frames_ is shared with the test thread that waits
    // in waitForFrames.
    std::lock_guard<std::mutex> lock(mu_);
    frames_.push_back({buffer.width(), buffer.height(), luma});
    changed_.notify_all();
  }
  // These run on the main thread under the delegate's contract, unlike processPreview, so they are
  // kept outside mu_.
  void acquiringDeviceLockFailedWithError(const platform::Error& error) override { lockErrors.push_back(error); }
  void someOtherError(const platform::Error& error) override { otherErrors.push_back(error); }
  void deviceCountChanged() override { ++deviceCountChanges; }

  struct Frame {
    int width, height, luma;
  };
  // Waits (10 s at most) until `count` frames came; answers the frames then.
  std::vector<Frame> waitForFrames(std::size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
    return frames_;
  }
  // A copy taken under the lock, so the caller can read it while frames keep arriving.
  std::vector<Frame> frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }

  std::vector<platform::Error> lockErrors, otherErrors;
  int deviceCountChanges = 0;

 private:
  // mu_ guards frames_; changed_ is signalled once per recorded frame.
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
};

// A front camera with no flash or torch, whose only flash and torch mode is 0; the edge-case rows
// pair it with a default-constructed device as the other camera.
CaptureDeviceCapabilities frontCamera() {
  CaptureDeviceCapabilities front;
  front.uniqueID = "front";
  front.localizedName = "Front Camera";
  front.position = CaptureDevicePosition::Front;
  front.hasFlash = false;
  front.hasTorch = false;
  front.flashModes = {0};
  front.torchModes = {0};
  return front;
}

class CaptureManagerTest : public ::testing::Test {
 protected:
  // Runs before any test builds the manager, so the first sharedInstance call sees the default
  // devices with access granted.
  CaptureManagerTest() {
    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusAuthorized);
  }
  // The order matters: the current screen and the static manager are dropped before the devices
  // are reset under them.
  ~CaptureManagerTest() override {
    ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr);
    AVCamCaptureManager_FK::cleanStaticInstance();
    CaptureDeviceTesting::reset();
  }

  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
  std::shared_ptr<TestScanScreen> screen_ = std::make_shared<TestScanScreen>();
};

// A linear search; the session's configuration journal is a plain list of strings.
bool journalHas(const std::vector<std::string>& journal, const std::string& entry) {
  return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

// The default build gives the back camera with preset High, one input, two outputs, and a layer at
// orientation 1 with stabilization on. The pixel format value is checked as an integer as it
// stands.
TEST_F(CaptureManagerTest, TheSetUpBuildsTheBackCameraSessionWithItsOutputsAndThePreviewLayer) {
  auto manager = ferrikSingleTon::sharedCameraInst();
  ASSERT_EQ(manager, AVCamCaptureManager_FK::sharedInstance());
  ASSERT_TRUE(manager->session());
  EXPECT_FALSE(manager->isRunning());
  EXPECT_EQ(manager->sessionPreset(), platform::kCaptureSessionPresetHigh);
  EXPECT_EQ(manager->videoInput()->device()->position(), CaptureDevicePosition::Back);
  EXPECT_EQ(manager->session()->inputs().size(), 1u);
  EXPECT_EQ(manager->session()->outputs().size(), 2u);
  EXPECT_EQ(manager->videoDataOutput()->videoSettings()[platform::kPixelBufferPixelFormatTypeKey].intValue(),
            875704422);
  ASSERT_TRUE(manager->cameraLayer());
  EXPECT_EQ(manager->cameraLayer()->videoGravity(), platform::kLayerVideoGravityResize);
  EXPECT_EQ(manager->cameraLayer()->connection()->videoOrientation(), 1);
  EXPECT_TRUE(manager->cameraLayer()->connection()->enablesVideoStabilizationWhenAvailable());
  EXPECT_EQ(manager->orientation(), 1);
  EXPECT_EQ(manager->focusMode(), 1);  // the layer's set-up asks for auto focus
  // A null input is ignored by the kit's session.
  manager->session()->addInput(nullptr);
  manager->session()->removeInput(nullptr);
  EXPECT_EQ(manager->session()->inputs().size(), 1u);

  // Set up again with a delegate: it hears of the cameras; a preset the
  // camera lacks falls back to 640x480.
  manager->setDelegate(screen_);
  // An unknown preset is not refused: setup succeeds and the preset reads back as 640x480.
  ASSERT_TRUE(manager->setupSessionWithPreset("AVCaptureSessionPresetUnknown"));
  EXPECT_EQ(screen_->deviceCountChanges, 1);
  EXPECT_EQ(manager->sessionPreset(), platform::kCaptureSessionPreset640x480);

  // On a tablet the preview follows the status bar's orientation.
  auto& device = platform::Device::current();
  // The idiom is saved and restored right after setupCameraLayer, so only that call sees a tablet;
  // LandscapeLeft then reads back as orientation 4.
  const auto idiom = device.userInterfaceIdiom();
  device.setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  platform::Screen::main().setInterfaceOrientation(platform::InterfaceOrientation::LandscapeLeft);
  manager->setupCameraLayer();
  device.setUserInterfaceIdiom(idiom);
  EXPECT_EQ(manager->cameraLayer()->connection()->videoOrientation(), 4);
  EXPECT_EQ(manager->orientation(), 4);
  // Clearing the delegate before teardown keeps the manager from calling into a screen the fixture
  // is about to drop.
  manager->setDelegate({});
}

// The manager's edge cases over the camera platform's devices: each row
// starts with a fresh manager, its delegate the test screen.
TEST_F(CaptureManagerTest, EdgeCasesOverTheCameraDevices) {
  // withFront adds the front camera next to a default device; check runs against the fresh manager
  // and its screen.
  struct Case {
    const char* name;
    bool withFront;
    std::function<void(AVCamCaptureManager_FK&, TestScanScreen&)> check;
  };
  const std::vector<Case> cases = {
      {"one camera: toggle answers NO and nothing changes", false,
       [](AVCamCaptureManager_FK& m, TestScanScreen&) {
         // Comparing the whole journal proves that a failed toggle began no configuration at all.
         auto input = m.videoInput();
         const auto before = m.session()->configurationJournal();
         EXPECT_FALSE(m.cameraToggle());
         EXPECT_EQ(m.videoInput(), input);
         EXPECT_FALSE(m.bFrontCamera());
         EXPECT_EQ(m.session()->configurationJournal(), before);
       }},
      {"toggling twice is back on the back camera", true,
       [](AVCamCaptureManager_FK& m, TestScanScreen&) {
         // The first toggle adds the front input and the second removes it, so the session holds
         // one input in between and the journal records both.
         EXPECT_TRUE(m.cameraToggle());
         EXPECT_EQ(m.videoInput()->device()->position(), CaptureDevicePosition::Front);
         EXPECT_TRUE(m.bFrontCamera());
         EXPECT_EQ(m.session()->inputs().size(), 1u);
         EXPECT_TRUE(m.cameraToggle());
         EXPECT_EQ(m.videoInput()->device()->position(), CaptureDevicePosition::Back);
         EXPECT_FALSE(m.bFrontCamera());
         EXPECT_TRUE(journalHas(m.session()->configurationJournal(), "add input front"));
         EXPECT_TRUE(journalHas(m.session()->configurationJournal(), "remove input front"));
       }},
      {"a refused input for the other camera reports someOtherError", true,
       [](AVCamCaptureManager_FK& m, TestScanScreen& screen) {
         // The denial comes after the manager was built, so only the new input for the front
         // camera fails. bFrontCamera still reads true because it is set before the input is
         // tried.
         CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusDenied);
         auto input = m.videoInput();
         EXPECT_FALSE(m.cameraToggle());
         ASSERT_EQ(screen.otherErrors.size(), 1u);
         EXPECT_TRUE(screen.otherErrors[0].is(platform::kCaptureErrorDomain,
                                                platform::kCaptureErrorApplicationIsNotAuthorized));
         EXPECT_EQ(m.videoInput(), input);
         EXPECT_EQ(m.session()->inputs().size(), 1u);
         EXPECT_TRUE(m.bFrontCamera());  // set as soon as the switch is tried
       }},
      {"the current mode takes no lock", false,
       [](AVCamCaptureManager_FK& m, TestScanScreen&) {
         // The journal is cleared so it shows only what follows. Setters given the current or an
         // unsupported mode must not lock the device.
         auto device = m.videoInput()->device();
         device->clearJournal();
         m.setFocusMode(m.focusMode());
         m.setTorchMode(0);
         m.setFlashMode(0);
         m.setExposureMode(2);
         m.setWhiteBalanceMode(1);  // auto is continuous, which it is in
         m.setFocusMode(7);         // not supported: ignored
         EXPECT_TRUE(device->journal().empty()) << device->journal().front();
         m.setTorchMode(1);
         // A real change is framed by the lock and the unlock, with the one setting in between.
         EXPECT_EQ(device->journal(), (std::vector<std::string>{"lock", "torchMode 1", "unlock"}));
         EXPECT_EQ(m.torchMode(), 1);
       }},
      {"auto exposure and auto white balance end in continuous", false,
       [](AVCamCaptureManager_FK& m, TestScanScreen&) {
         // Modes 0 are set first, so the later request for 1 is a real change; it reads back as 2.
         m.setExposureMode(0);
         m.setWhiteBalanceMode(0);
         ASSERT_EQ(m.exposureMode(), 0);
         ASSERT_EQ(m.whiteBalanceMode(), 0);
         m.setExposureMode(1);
         m.setWhiteBalanceMode(1);
         EXPECT_EQ(m.exposureMode(), 2);
         EXPECT_EQ(m.whiteBalanceMode(), 2);
       }},
      {"a refused lock reaches the delegate and changes nothing", false,
       [](AVCamCaptureManager_FK& m, TestScanScreen& screen) {
         // Both the torch and the focus request meet the refused lock. Each reports to the
         // delegate, so there are two errors, and each leaves its mode and the log entry as they
         // were.
         auto device = m.videoInput()->device();
         CaptureDeviceTesting::setLockError(
             *device, platform::Error(platform::kCaptureErrorDomain, platform::kCaptureErrorDeviceLockedForConfiguration));
         platform::LogCapture log;
         m.setTorchMode(1);
         m.focusAtPoint({0.5, 0.5});
         EXPECT_EQ(m.torchMode(), 0);
         EXPECT_EQ(m.focusMode(), 1);
         ASSERT_EQ(screen.lockErrors.size(), 2u);
         EXPECT_TRUE(screen.lockErrors[0].is(platform::kCaptureErrorDomain,
                                               platform::kCaptureErrorDeviceLockedForConfiguration));
         EXPECT_TRUE(log.contains("configuration lock was refused"));
       }},
      {"the current preset begins no configuration", false,
       [](AVCamCaptureManager_FK& m, TestScanScreen&) {
         // Neither the current preset nor an unsupported one touches the journal. A real change
         // adds exactly begin, preset and commit after the entries that were already there.
         const auto before = m.session()->configurationJournal();
         m.setSessionPreset(platform::kCaptureSessionPresetHigh);
         m.setSessionPreset("AVCaptureSessionPresetUnknown");  // one it cannot take
         EXPECT_EQ(m.session()->configurationJournal(), before);
         m.setSessionPreset(platform::kCaptureSessionPreset640x480);
         auto after = m.session()->configurationJournal();
         // The entries logged before this row are cut off by count, so only this row's three
         // entries remain.
         after.erase(after.begin(), after.begin() + static_cast<long>(before.size()));
         EXPECT_EQ(after, (std::vector<std::string>{"begin", "preset AVCaptureSessionPreset640x480", "commit"}));
       }},
      {"points of interest: a focus pass and continuous exposure at the point", false,
       [](AVCamCaptureManager_FK& m, TestScanScreen&) {
         auto device = m.videoInput()->device();
         // With focus mode 2 in place, focusAtPoint sets the point and drops to mode 1 for a
         // single pass. exposureAtPoint keeps mode 2, and forceFocus returns focus to 2.
         m.setFocusMode(2);
         device->clearJournal();
         m.focusAtPoint({0.25, 0.75});
         m.exposureAtPoint({0.5, 0.25});
         EXPECT_EQ(device->focusPointOfInterest(), (platform::Point{0.25, 0.75}));
         EXPECT_EQ(device->focusMode(), 1);
         EXPECT_EQ(device->exposurePointOfInterest(), (platform::Point{0.5, 0.25}));
         EXPECT_EQ(device->exposureMode(), 2);
         m.forceFocus();
         EXPECT_EQ(device->focusMode(), 2);
       }},
  };
  // Each row resets devices and authorization, because earlier rows deny access or change devices.
  // It also builds its manager only after setDevices, so the manager sees the row's cameras.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(platform::kCaptureAuthorizationStatusAuthorized);
    if (c.withFront) CaptureDeviceTesting::setDevices({CaptureDeviceCapabilities{}, frontCamera()});
    auto screen = std::make_shared<TestScanScreen>();
    auto manager = AVCamCaptureManager_FK::sharedInstance();
    ASSERT_TRUE(manager->session());
    manager->setDelegate(screen);
    c.check(*manager, *screen);
    manager->setDelegate({});
    // The local reference goes before cleanStaticInstance, so the clean-up leaves no caller
    // holding the old manager.
    manager.reset();
    AVCamCaptureManager_FK::cleanStaticInstance();
  }
}

TEST_F(CaptureManagerTest, WithoutABackCameraTheManagerHasNoSessionAndItsGettersAnswerZero) {
  // With no camera, or with only a front camera, the back input fails. Then session, layer and
  // output stay null, every action is a no-op and every getter answers zero or empty; only
  // cameraCount counts the front camera.
  for (bool frontOnly : {false, true}) {
    SCOPED_TRACE(frontOnly ? "a front camera only" : "no camera");
    // setDevices comes before sharedInstance, so the manager is built over this list.
    CaptureDeviceTesting::setDevices(frontOnly ? std::vector<CaptureDeviceCapabilities>{frontCamera()}
                                               : std::vector<CaptureDeviceCapabilities>{});
    platform::LogCapture log;
    auto manager = AVCamCaptureManager_FK::sharedInstance();
    EXPECT_TRUE(log.contains("no input for the back camera"));
    EXPECT_FALSE(manager->session());
    EXPECT_FALSE(manager->cameraLayer());
    EXPECT_FALSE(manager->videoDataOutput());
    manager->setDelegate(screen_);
    manager->startRunning();
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->sessionPreset(), "");
    manager->setSessionPreset(platform::kCaptureSessionPreset640x480);
    manager->setTorchMode(1);
    manager->focusAtPoint({0.5, 0.5});
    EXPECT_FALSE(manager->hasFlash());
    EXPECT_FALSE(manager->hasTorch());
    EXPECT_FALSE(manager->hasFocus());
    EXPECT_EQ(manager->torchMode(), 0);
    EXPECT_EQ(manager->focusMode(), 0);
    EXPECT_EQ(manager->exposureMode(), 0);
    EXPECT_FALSE(manager->adjustingFocus());
    EXPECT_FALSE(manager->cameraToggle());
    manager->captureStillImage();
    EXPECT_EQ(manager->cameraCount(), frontOnly ? 1u : 0u);
    manager.reset();
    AVCamCaptureManager_FK::cleanStaticInstance();
  }
}

// Pictures of the scene, each a flat gray of its own, so that a frame tells
// which picture it came from.
std::string writeScene(const std::string& folder, const std::vector<int>& grays) {
  // Writes one 64x48 PNG of flat gray per entry, named by letter from a in list order, so the
  // frame source plays them in the order of grays.
  platform::Paths::ensureFolder(folder);
  for (std::size_t i = 0; i < grays.size(); ++i) {
    auto gray = static_cast<std::uint8_t>(grays[i]);
    auto png = platform::encodePNG(platform::Bitmap::filled(64, 48, {gray, gray, gray, 255}));
    EXPECT_TRUE(png);
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".png";
    EXPECT_TRUE(platform::writeFileAtomically(platform::Paths::join(folder, name),
                                              std::string_view(reinterpret_cast<const char*>(png->data()), png->size())));
  }
  return folder;
}

TEST_F(CaptureManagerTest, FramesReachOnlyTheCurrentScreenThatIsTheDelegate) {
  // Eight pictures, eight frames: frame n shows gray 20 n.
  std::vector<int> grays;
  // Grays 20, 40, ... 160; frame n shows 20 n, so frame 7 reads 140.
  for (int n = 1; n <= 8; ++n) grays.push_back(20 * n);
  auto manager = AVCamCaptureManager_FK::sharedInstance();
  auto device = manager->videoInput()->device();
  device->frameSource().useFolder(writeScene(platform::Paths::join(platform::Paths::tmp(), "scene"), grays));
  auto other = std::make_shared<TestScanScreen>();
  auto& kit = ferrikSingleTon::sharedInstance();
  // Running starts before any screen is set, so delivery below is gated only by the later delegate
  // and current-screen changes.
  manager->startRunning();
  ASSERT_TRUE(manager->isRunning());
  manager->setDelegate(screen_);
  kit.setCurrentFerrikVC(screen_);
  auto& camera = device->frameSource();
  // One frame at a time, through to the end of its callback on the capture
  // queue: the frame is made (and offered) under the camera's lock, and a
  // block queued after it on the serial capture queue runs after its callback.
  std::uint64_t made = 0;
  // Waits until the camera has made this many frames, then queues a block on the serial capture
  // queue and waits for it. This ensures the frame's callback has finished before the next state
  // change.
  auto deliverOne = [&] {
    camera.deliver(1);
    ++made;
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return camera.framesMade() == made; }, 10));
    auto drained = std::make_shared<std::promise<void>>();
    manager->videoDataOutput()->sampleBufferCallbackQueue()->async([drained] { drained->set_value(); });
    ASSERT_EQ(drained->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  };
  deliverOne();  // frame 1: current screen and delegate
  deliverOne();  // frame 2: the same
  kit.setCurrentFerrikVC(other);
  deliverOne();  // frame 3: the delegate is not the current screen
  kit.setCurrentFerrikVC(screen_);
  manager->setDelegate(other);
  deliverOne();  // frame 4: the current screen is not the delegate
  manager->setDelegate({});
  deliverOne();  // frame 5: no delegate, no receiver
  kit.setCurrentFerrikVC(nullptr);
  manager->setDelegate(screen_);
  deliverOne();  // frame 6: no current screen
  kit.setCurrentFerrikVC(screen_);
  deliverOne();  // frame 7: both again
  // Only frames 1, 2 and 7 had the screen as both delegate and current screen; frames 3 to 6 were
  // dropped by that gate.
  auto frames = screen_->waitForFrames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].luma, 20);
  EXPECT_EQ(frames[1].luma, 40);
  EXPECT_EQ(frames[2].luma, 140);
  // The frames arrive at 1920x1080, not at the pictures' 64x48.
  EXPECT_EQ(frames[0].width, 1920);
  EXPECT_EQ(frames[0].height, 1080);
  EXPECT_TRUE(other->frames().empty());
  // No dropped frames shows the gated frames were delivered by the camera and only not forwarded.
  EXPECT_EQ(manager->videoDataOutput()->droppedFrameCount(), 0u);

  // A fresh manager after the clean-up, not running.
  manager->setDelegate({});
  // The old session is kept to show that the clean-up stopped it and emptied its inputs and
  // outputs.
  auto oldSession = manager->session();
  manager.reset();
  AVCamCaptureManager_FK::cleanStaticInstance();
  EXPECT_FALSE(oldSession->isRunning());
  EXPECT_TRUE(oldSession->inputs().empty());
  EXPECT_TRUE(oldSession->outputs().empty());
  // The next sharedInstance call builds a new manager with a new session, and that session is not
  // running.
  auto fresh = AVCamCaptureManager_FK::sharedInstance();
  ASSERT_TRUE(fresh->session());
  EXPECT_NE(fresh->session(), oldSession);
  EXPECT_FALSE(fresh->isRunning());
}

TEST_F(CaptureManagerTest, AStillImageGoesToTheDelegateAndAFailureIsReported) {
  struct StillScreen : TestScanScreen {
    void handleCaptureData(const std::shared_ptr<platform::SampleBuffer>& buffer) override { stills.push_back(buffer); }
    void captureStillImageFailedWithError(const platform::Error& error) override { failures.push_back(error); }
    void hidePreview() override { calls.push_back("hide"); }
    void showPreview() override { calls.push_back("show"); }
    std::vector<std::shared_ptr<platform::SampleBuffer>> stills;
    std::vector<platform::Error> failures;
    std::vector<std::string> calls;
  };
  auto screen = std::make_shared<StillScreen>();
  auto manager = AVCamCaptureManager_FK::sharedInstance();
  manager->setDelegate(screen);
  // Without a running session the capture fails with SessionNotRunning, reported to the delegate
  // once the UI settles.
  manager->captureStillImage();  // not running
  ui_.settle();
  ASSERT_EQ(screen->failures.size(), 1u);
  EXPECT_TRUE(screen->failures[0].is(platform::kCaptureErrorDomain, platform::kCaptureErrorSessionNotRunning));
  manager->startRunning();
  // A full-resolution capture hides the preview and then shows it. It switches the preset to Photo
  // and hands the delegate one still that is 1440 pixels wide.
  manager->captureFullResolutionPhoto(false);
  ui_.settle();
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"hide", "show"}));
  EXPECT_EQ(manager->sessionPreset(), platform::kCaptureSessionPresetPhoto);
  ASSERT_EQ(screen->stills.size(), 1u);
  EXPECT_EQ(screen->stills[0]->imageBuffer()->width(), 1440);
  manager->stopRunning();
}

TEST_F(CaptureManagerTest, APreviewViewFromAnInterfaceFileTurnsATapIntoAFocusRequest) {
  struct Focus : AVCamPreviewViewDelegate {
    void tapToFocus(platform::Point point) override { points.push_back(point); }
    std::vector<platform::Point> points;
  };
  auto focus = std::make_shared<Focus>();
  // A view built from an interface file gets a tap recognizer that does not cancel touches, and
  // the tap point reaches tapToFocus unchanged.
  auto coded = AVCamPreviewView::initWithCoder(platform::Rect::make(0, 0, 375, 667));
  coded->setDelegate(focus);
  ui_.window().addSubview(coded);
  ui_.tap(*coded, {100, 200});
  ui_.settle();
  EXPECT_EQ(focus->points, (std::vector<platform::Point>{{100, 200}}));
  EXPECT_FALSE(coded->tapGR()->cancelsTouchesInView());
  // A view built from a frame gets no recognizer at all.
  auto plain = std::make_shared<AVCamPreviewView>(platform::Rect::make(0, 0, 10, 10));
  EXPECT_FALSE(plain->tapGR());
  EXPECT_TRUE(plain->gestureRecognizers().empty());
}

}  // namespace
