/*
 * Tests the emulated camera stack: device lookup and access checks, sessions with inputs and
 * outputs, the preview layer, still capture, and the frame source that makes frames from pictures
 * in the device's Camera folder or in memory. Frames reach a Receiver through a serial dispatch
 * queue. The CameraTest fixture builds and starts a session, and its teardown stops that session
 * and clears the test switches. read decodes a bi-planar pixel buffer through its header and
 * checks the result against the buffer's own plane accessors. The last test covers PixelBuffer
 * formats directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/frame_source.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/image/yuv.h"
#include "platform/ui/exception.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

// A frame as a reader sees it: the luma and chroma planes read through the
// bi-planar header at the base address and each plane's stride.
struct SeenFrame {
  // Size of the luma plane, taken from plane 0.
  int width = 0, height = 0;
  std::vector<std::uint8_t> luma;    // width x height, packed
  std::vector<std::uint8_t> chroma;  // (width + 1) / 2 * 2 x (height + 1) / 2, packed
  // True when luma rows are longer than the width, as the full HD frames are expected to be.
  bool stridePadded = false;
};

// Needs the buffer to lock; it reads both planes through the header's big-endian offsets and
// strides and expects them to match baseAddressOfPlane and bytesPerRowOfPlane. Each plane is
// repacked without stride padding, and the lock is released before returning.
SeenFrame read(PixelBuffer& buffer) {
  SeenFrame f;
  EXPECT_EQ(buffer.lockBaseAddress(kPixelBufferLockReadOnly), kPixelBufferSuccess);
  const auto* header = reinterpret_cast<const BiPlanarHeader*>(buffer.baseAddress());
  f.width = static_cast<int>(buffer.widthOfPlane(0));
  f.height = static_cast<int>(buffer.heightOfPlane(0));
  const std::size_t lumaStride = bigEndian32(header->lumaRowBytes);
  const std::size_t chromaStride = bigEndian32(header->chromaRowBytes);
  EXPECT_EQ(lumaStride, buffer.bytesPerRowOfPlane(0));
  EXPECT_EQ(chromaStride, buffer.bytesPerRowOfPlane(1));
  const std::uint8_t* luma = buffer.baseAddress() + bigEndian32(header->lumaOffset);
  const std::uint8_t* chroma = buffer.baseAddress() + bigEndian32(header->chromaOffset);
  EXPECT_EQ(luma, buffer.baseAddressOfPlane(0));
  EXPECT_EQ(chroma, buffer.baseAddressOfPlane(1));
  f.stridePadded = lumaStride > static_cast<std::size_t>(f.width);
  f.luma = grayFromLuma(luma, lumaStride, f.width, f.height);
  // Plane 1 holds Cb and Cr side by side, two bytes per chroma sample, so its row is twice the
  // plane width in bytes. A 1920 by 1080 frame has a 960-sample, 540-row plane, hence 1920 * 540
  // bytes.
  const int chromaWidth = static_cast<int>(buffer.widthOfPlane(1)) * 2;
  f.chroma = grayFromLuma(chroma, chromaStride, chromaWidth, static_cast<int>(buffer.heightOfPlane(1)));
  buffer.unlockBaseAddress(kPixelBufferLockReadOnly);
  return f;
}

// The receiver of the frames, on the delivery queue; it can hold a frame
// (the gate) to be still busy when the next comes.
class Receiver : public CaptureVideoDataOutputSampleBufferDelegate {
 public:
  // Counts the entry before waiting at the gate, so a test can tell the receiver is busy with a
  // frame. The wait gives up after 10 s. The frame is read and kept only after the gate opens, and
  // the second notify wakes waitFor.
  void captureOutputDidOutputSampleBuffer(CaptureOutput&, const SampleBuffer& buffer, CaptureConnection&) override {
    std::unique_lock<std::mutex> lock(mu_);
    ++entered_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    frames_.push_back(read(*buffer.imageBuffer()));
    changed_.notify_all();
  }
  // The output reports a frame it dropped because the receiver was still busy.
  void captureOutputDidDropSampleBuffer(CaptureOutput&, const SampleBuffer&, CaptureConnection&) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++dropped_;
    changed_.notify_all();
  }

  // Closing the gate holds the next frame in captureOutputDidOutputSampleBuffer until the gate
  // reopens.
  void setOpen(bool open) {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = open;
    changed_.notify_all();
  }
  // Waits (at most 10 s) until `pred` holds of the counts.
  bool waitFor(const std::function<bool(std::size_t frames, int entered, int dropped)>& pred) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return pred(frames_.size(), entered_, dropped_); });
  }
  // Returns a copy, so the caller can iterate while frames keep arriving.
  std::vector<SeenFrame> frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<SeenFrame> frames_;
  int entered_ = 0, dropped_ = 0;
  // Open by default, so frames pass straight through.
  bool open_ = true;
};

class CameraTest : public ::testing::Test {
 protected:
  // Every test starts with the default device set and access granted, so creating an input
  // succeeds unless a test changes that.
  CameraTest() {
    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(kCaptureAuthorizationStatusAuthorized);
  }
  // Stops the session before resetting the devices, and clears the lock failure that a test may
  // have left on.
  ~CameraTest() override {
    if (session_) session_->stopRunning();
    CaptureDeviceTesting::reset();
    PixelBufferTesting::setLockFailing(false);
  }

  // The back camera into a session of `preset` with a video-data output to
  // the receiver, started.
  void start(const std::string& preset = kCaptureSessionPresetHigh) {
    // Each canAdd check comes before its add, and the delegate and preset are set before
    // startRunning, so the first frame already goes to the receiver at the preset's size.
    device_ = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
    OptionalError error;
    auto input = CaptureDeviceInput::deviceInputWithDevice(device_, &error);
    ASSERT_TRUE(input) << error->localizedDescription();
    session_ = std::make_shared<CaptureSession>();
    ASSERT_TRUE(session_->canAddInput(input));
    session_->addInput(input);
    output_ = std::make_shared<CaptureVideoDataOutput>();
    ASSERT_TRUE(session_->canAddOutput(output_));
    session_->addOutput(output_);
    session_->setSessionPreset(preset);
    output_->setSampleBufferDelegate(receiver_, queue_);
    session_->startRunning();
  }

  TemporaryRoot root_;
  UiDriver ui_;
  std::shared_ptr<CaptureDevice> device_;
  std::shared_ptr<CaptureSession> session_;
  std::shared_ptr<CaptureVideoDataOutput> output_;
  // Shared, because the output holds the delegate while frames are in flight.
  std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>();
  // A serial queue delivers one frame at a time, which the drop test relies on.
  DispatchQueuePtr queue_ = DispatchQueue::serial("test.frames");
};

TEST_F(CameraTest, StartingPostsTheSessionAsObjectAndInputsFailForNoCameraOrRefusedAccess) {
  std::vector<const void*> started, formats;
  auto observation = NotificationCenter::defaultCenter().addObserver(
      kCaptureSessionDidStartRunningNotification, nullptr, nullptr,
      [&](const Notification& n) { started.push_back(n.object); });
  auto formatObservation = NotificationCenter::defaultCenter().addObserver(
      kCaptureInputPortFormatDescriptionDidChangeNotification, nullptr, nullptr,
      [&](const Notification& n) { formats.push_back(n.object); });
  start();
  EXPECT_TRUE(session_->isRunning());
  // The notification is posted through the main loop, so it arrives only after settle.
  EXPECT_TRUE(started.empty());  // posted on the main loop
  ui_.settle();
  EXPECT_EQ(started, std::vector<const void*>{session_.get()});
  // The port knows the frames' size now, and said so; a new preset changes it.
  auto port = session_->inputs()[0]->ports()[0];
  EXPECT_EQ(port->mediaType(), kMediaTypeVideo);
  // The high preset gives 1920 by 1080, and the clean aperture covers the whole frame.
  EXPECT_EQ(port->formatDimensions(), (Size{1920, 1080}));
  EXPECT_EQ(port->cleanAperture(), Rect::make(0, 0, 1920, 1080));
  EXPECT_EQ(formats, std::vector<const void*>{port.get()});
  // A new preset changes the port's dimensions and posts a second format notification.
  session_->setSessionPreset(kCaptureSessionPreset640x480);
  ui_.settle();
  EXPECT_EQ(formats.size(), 2u);
  EXPECT_EQ(port->formatDimensions(), (Size{640, 480}));
  auto layer = CaptureVideoPreviewLayer::layerWithSession(session_);
  layer->setVideoGravity(kLayerVideoGravityResize);
  layer->setFrame(Rect::make(0, 0, 375, 667));
  ui_.window().layer().addSublayer(layer);
  EXPECT_NE(ui_.dump().find("CaptureVideoPreviewLayer gravity=AVLayerVideoGravityResize running {{0, 0}, {375, 667}}"),
            std::string::npos)
      << ui_.dump();
  EXPECT_TRUE(layer->connection()->isVideoOrientationSupported());
  EXPECT_EQ(layer->connection()->videoOrientation(), 1);

  OptionalError error;
  // With no devices, there is no default device, and an input from a null device fails with
  // DeviceNotConnected.
  CaptureDeviceTesting::setDevices({});
  EXPECT_FALSE(CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo));
  EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kCaptureErrorDomain, kCaptureErrorDeviceNotConnected));

  // Denied and restricted access both refuse the input with ApplicationIsNotAuthorized.
  for (auto status : {kCaptureAuthorizationStatusDenied, kCaptureAuthorizationStatusRestricted}) {
    CaptureDeviceTesting::reset();
    CaptureDeviceTesting::setAuthorizationStatus(status);
    error.reset();
    EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo),
                                                           &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(kCaptureErrorDomain, kCaptureErrorApplicationIsNotAuthorized));
  }
  // Not determined: the user is asked then; refusing fails the input too.
  CaptureDeviceTesting::reset();
  // After reset the status is not determined, so the user is asked. The false answer refuses the
  // input and leaves the status at Denied.
  CaptureDeviceTesting::setNextAccessAnswer(false);
  EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo)));
  EXPECT_EQ(CaptureDevice::authorizationStatusForMediaType(kMediaTypeVideo), kCaptureAuthorizationStatusDenied);
}

TEST_F(CameraTest, ANullDelegateStopsFramesAtOnceAndABusyReceiverDropsTheNextFrame) {
  start(kCaptureSessionPreset640x480);
  CameraFrameSource& camera = device_->frameSource();
  camera.deliver(2);
  ASSERT_TRUE(receiver_->waitFor([](std::size_t frames, int, int) { return frames == 2; }));
  EXPECT_EQ(receiver_->frames()[0].width, 640);
  // A serial queue with a free receiver drops nothing.
  EXPECT_EQ(output_->droppedFrameCount(), 0u);  // one at a time: none late

  // An empty delegate stops delivery at once, but the frame source still makes frames.
  output_->setSampleBufferDelegate({}, queue_);
  camera.deliver(3);
  // The three are made (once the second frame's receiver is done) and go nowhere.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return camera.framesMade() == 5; }, 10));
  EXPECT_EQ(output_->deliveredFrameCount(), 2u);
  output_->setSampleBufferDelegate(receiver_, queue_);
  camera.deliver(1);
  ASSERT_TRUE(receiver_->waitFor([](std::size_t frames, int, int) { return frames == 3; }))
      << output_->deliveredFrameCount() << " delivered, " << camera.framesMade() << " made";

  // The receiver holds the next frame; a frame at the camera's rate comes
  // while it is busy and is dropped.
  receiver_->setOpen(false);
  camera.deliver(1);
  // entered == 4 means the receiver now holds the fourth frame.
  ASSERT_TRUE(receiver_->waitFor([](std::size_t, int entered, int) { return entered == 4; }));
  // At 30 frames a second, advancing one frame period brings a frame while the receiver is busy,
  // and that frame is dropped.
  camera.startDelivering(30);
  ui_.advance(1.0 / 30);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return output_->droppedFrameCount() == 1; }, 10));
  camera.stopDelivering();
  // Reopening releases the held frame, which leaves 4 kept frames and 1 dropped.
  receiver_->setOpen(true);
  ASSERT_TRUE(receiver_->waitFor([](std::size_t frames, int, int dropped) { return frames == 4 && dropped == 1; }));
  EXPECT_EQ(output_->deliveredFrameCount(), 4u);
}

// What the application's camera manager does with a mode: nothing when the
// device is in it already, else a lock, the mode, the unlock; a refused
// lock is reported and changes nothing.
OptionalError setFocusMode(CaptureDevice& device, int mode) {
  if (!device.isFocusModeSupported(mode) || device.focusMode() == mode) return std::nullopt;
  OptionalError error;
  if (!device.lockForConfiguration(&error)) return error;
  device.setFocusMode(mode);
  device.unlockForConfiguration();
  return std::nullopt;
}

TEST_F(CameraTest, ARefusedLockChangesNothingAndTheModeAlreadySetTakesNoLock) {
  auto device = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
  ASSERT_EQ(device->focusMode(), 2);
  EXPECT_FALSE(setFocusMode(*device, 2));
  // An empty journal shows that no lock was taken.
  EXPECT_TRUE(device->journal().empty());  // no lock taken

  CaptureDeviceTesting::setLockError(*device, Error(kCaptureErrorDomain, kCaptureErrorDeviceLockedForConfiguration,
                                                    std::string("locked by another process")));
  auto error = setFocusMode(*device, 1);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kCaptureErrorDomain, kCaptureErrorDeviceLockedForConfiguration));
  EXPECT_EQ(device->focusMode(), 2);
  // The refused lock is journalled, and the focus mode stays as it was.
  EXPECT_EQ(device->journal(), std::vector<std::string>{"lock refused"});

  CaptureDeviceTesting::setLockError(*device, std::nullopt);
  EXPECT_FALSE(setFocusMode(*device, 1));
  EXPECT_EQ(device->focusMode(), 1);
  // A successful change journals the lock, the setting and the unlock in that order.
  EXPECT_EQ(device->journal(), (std::vector<std::string>{"lock refused", "lock", "focusMode 1", "unlock"}));
  // As on the platform, a setting outside a lock raises.
  EXPECT_THROW(device->setTorchMode(1), Exception);
  EXPECT_EQ(device->torchMode(), 0);
}

// The gray of each pixel of a decoded picture, as the luma formula gives it.
std::vector<std::uint8_t> grayOf(const Bitmap& b) {
  std::vector<std::uint8_t> gray;
  for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
    gray.push_back(ycbcrFromRGB(b.pixels[i], b.pixels[i + 1], b.pixels[i + 2])[0]);
  }
  return gray;
}

// Needs the qrencode tool on the path. The PNG it writes must be narrower than the frame's 1080
// rows, so that it sits centred in a 1920 by 1080 frame with mid-gray 128 around it. A second file
// that is not a picture is put beside it.
TEST_F(CameraTest, AFolderQRPictureArrivesAsAFullHDFrameWhoseLumaIsThePicturesGrayLetterboxed) {
  const std::string scene = Paths::deviceRoot() + "/Camera";
  ASSERT_TRUE(std::filesystem::create_directories(scene));
  const std::string png = scene + "/a-code.png";
  ASSERT_EQ(std::system(("qrencode -s 3 -m 2 -o '" + png + "' 'https://tv.example/bind?devc_serial=ABC123XYZ'").c_str()), 0);
  {
    std::ofstream(scene + "/b-broken.png") << "not a picture";
  }
  auto picture = Image::imageWithContentsOfFile(png);
  ASSERT_TRUE(picture);
  const Bitmap& bitmap = picture->bitmap();
  ASSERT_LT(bitmap.width, 1080);
  const std::vector<std::uint8_t> gray = grayOf(bitmap);

  LogCapture log;
  start();
  device_->frameSource().deliver(3);
  ASSERT_TRUE(receiver_->waitFor([](std::size_t frames, int, int) { return frames == 3; }));
  EXPECT_TRUE(log.contains("the camera skips " + scene + "/b-broken.png"));
  // Centring offsets; for example, a 100-pixel-wide picture gives x0 = (1920 - 100) / 2 = 910.
  const int x0 = (1920 - bitmap.width) / 2, y0 = (1080 - bitmap.height) / 2;
  for (const SeenFrame& f : receiver_->frames()) {
    ASSERT_EQ(f.width, 1920);
    ASSERT_EQ(f.height, 1080);
    // Full HD luma rows are expected to carry padding, which read strips.
    EXPECT_TRUE(f.stridePadded);
    std::size_t wrong = 0;
    for (int y = 0; y < 1080; ++y) {
      for (int x = 0; x < 1920; ++x) {
        const bool inside = x >= x0 && x < x0 + bitmap.width && y >= y0 && y < y0 + bitmap.height;
        const std::uint8_t want = inside ? gray[static_cast<std::size_t>(y - y0) * bitmap.width + (x - x0)] : 128;
        wrong += f.luma[static_cast<std::size_t>(y) * 1920 + x] != want;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
  // The broken file is skipped every round, named once.
  std::size_t named = 0;
  // Three frames each skipped the broken file, but the log names it only once.
  for (const auto& line : log.lines()) named += line.message.find("b-broken.png") != std::string::npos;
  EXPECT_EQ(named, 1u);

  // An empty folder: uniform mid-gray.
  std::filesystem::remove(png);
  std::filesystem::remove(scene + "/b-broken.png");
  device_->frameSource().deliver(1);
  ASSERT_TRUE(receiver_->waitFor([](std::size_t frames, int, int) { return frames == 4; }));
  const SeenFrame gray128 = receiver_->frames().back();
  EXPECT_EQ(std::count(gray128.luma.begin(), gray128.luma.end(), 128), 1920 * 1080);
  EXPECT_EQ(std::count(gray128.chroma.begin(), gray128.chroma.end(), 128), 1920 * 540);
}

TEST_F(CameraTest, PicturesInMemoryAndAStillImageComeAtThePresetsSize) {
  // A black picture 4 wide and 2 high, used in place of the Camera folder.
  Bitmap dark = Bitmap::filled(4, 2, {0, 0, 0, 255});
  device_ = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
  device_->frameSource().usePictures({Image::withBitmap(dark)});
  // Centred in 640 by 480: x0 = (640 - 4) / 2 = 318 and y0 = (480 - 2) / 2 = 239. Rows 239 and 240
  // are black at columns 318 through 321, while row 238 and column 322 are gray 128.
  auto frame = device_->frameSource().nextFrame({640, 480});
  const SeenFrame f = read(*frame);
  EXPECT_EQ(f.luma[240 * 640 + 318], 0);  // the picture, centred
  EXPECT_EQ(f.luma[239 * 640 + 318], 0);
  EXPECT_EQ(f.luma[238 * 640 + 318], 128);
  EXPECT_EQ(f.luma[240 * 640 + 322], 128);
  // Outside a lock the addresses are none; a lock can be made to fail.
  EXPECT_EQ(frame->baseAddress(), nullptr);
  // With lock failure switched on, the lock returns an error and the plane addresses stay null.
  PixelBufferTesting::setLockFailing(true);
  EXPECT_EQ(frame->lockBaseAddress(0), kPixelBufferError);
  EXPECT_EQ(frame->baseAddressOfPlane(0), nullptr);
  PixelBufferTesting::setLockFailing(false);

  // The photo preset sets the still image size checked below.
  start(kCaptureSessionPresetPhoto);
  auto still = std::make_shared<CaptureStillImageOutput>();
  session_->addOutput(still);
  std::shared_ptr<SampleBuffer> got;
  OptionalError error;
  still->captureStillImageAsynchronouslyFromConnection(still->connectionWithMediaType(kMediaTypeVideo),
                                                       [&](std::shared_ptr<SampleBuffer> b, OptionalError e) {
                                                         got = std::move(b);
                                                         error = std::move(e);
                                                       });
  // The completion runs on the main loop, so it is seen only after settle.
  ui_.settle();
  ASSERT_TRUE(got) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(got->imageBuffer()->width(), 1440);
  // Once the session has stopped, a still capture hands back no buffer and a SessionNotRunning
  // error.
  session_->stopRunning();
  still->captureStillImageAsynchronouslyFromConnection(still->connectionWithMediaType(kMediaTypeVideo),
                                                       [&](std::shared_ptr<SampleBuffer> b, OptionalError e) {
                                                         got = std::move(b);
                                                         error = std::move(e);
                                                       });
  ui_.settle();
  EXPECT_FALSE(got);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kCaptureErrorDomain, kCaptureErrorSessionNotRunning));
  // No configuration was begun by any of this.
  for (const std::string& entry : session_->configurationJournal()) EXPECT_NE(entry, "begin");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A packed BGRA buffer has no planes and one row stride; the planar formats have two planes. A
// format other than BGRA is treated as the bi-planar full-range format.
TEST(PixelBufferTest, APackedBgraBufferHasPaddedRowsAtItsBaseAndNoPlanes) {
  struct Case {
    const char* name;
    std::uint32_t format;
    bool planar;
    std::size_t planes;
  };
  const Case cases[] = {
      {"'BGRA'", kPixelFormat32BGRA, false, 0},
      {"'420f'", kPixelFormat420YpCbCr8BiPlanarFullRange, true, 2},
      {"another format reads as '420f'", 0x79343230 /* 'y420' */, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBuffer buffer(5, 3, c.format);
    EXPECT_EQ(buffer.pixelFormatType(), c.planar ? kPixelFormat420YpCbCr8BiPlanarFullRange : kPixelFormat32BGRA);
    EXPECT_EQ(buffer.isPlanar(), c.planar);
    EXPECT_EQ(buffer.planeCount(), c.planes);
    EXPECT_EQ(buffer.width(), 5);
    EXPECT_EQ(buffer.height(), 3);
    // Plane accessors answer only for a planar buffer, while bytesPerRow answers only for a packed
    // one.
    EXPECT_EQ(buffer.bytesPerRowOfPlane(0) != 0, c.planar);
    EXPECT_EQ(buffer.widthOfPlane(0) != 0, c.planar);
    EXPECT_EQ(buffer.writablePlane(0) != nullptr, c.planar);
    EXPECT_EQ(buffer.bytesPerRow() != 0, !c.planar);
    // Without a lock, the base address is null.
    EXPECT_FALSE(buffer.baseAddress());  // not locked
  }
  // Every pixel of every row is at its base, four bytes each, rows padded.
  PixelBuffer bgra(5, 3, kPixelFormat32BGRA);
  // Rows are padded past 5 * 4 = 20 bytes, to a multiple of 64.
  EXPECT_GT(bgra.bytesPerRow(), 5u * 4);
  EXPECT_EQ(bgra.bytesPerRow() % 64, 0u);
  ASSERT_EQ(bgra.lockBaseAddress(kPixelBufferLockReadOnly), kPixelBufferSuccess);
  std::uint8_t* base = bgra.baseAddress();
  ASSERT_TRUE(base);
  EXPECT_FALSE(bgra.baseAddressOfPlane(0));
  // A new buffer reads as zero across all three padded rows.
  for (std::size_t i = 0; i < bgra.bytesPerRow() * 3; ++i) EXPECT_EQ(base[i], 0) << i;
  bgra.unlockBaseAddress(kPixelBufferLockReadOnly);
}

}  // namespace
}  // namespace platform
