// AVCamCaptureManager_FK: the scanning kit's owner of the camera. One
// capture session (kkCaptureSession) with the back camera as input, a
// video-data output delivering every frame ('420f') on the manager's serial
// capture queue, a still-image output, and the preview layer the scan screen
// shows. It drives the device settings the screen asks for (flash, torch,
// focus, exposure, white balance, the camera side, points of interest) and
// hands each frame to the kit's current scan screen (ferrikSingleTon.h).
//
// Life: `sharedInstance` makes the one manager on first use; making it sets
// the session up with the High preset (eight steps: the back camera's
// input, both outputs, the pixel format, the capture queue, the session and
// its preset, falling back to 640x480, the delegate's `deviceCountChanged`,
// the preview layer with its orientation and auto focus). Without an input
// for the back camera (no camera, access refused) there is no session, no
// output and no layer: session operations do nothing and the device getters
// answer zero or false. `cleanStaticInstance` detaches the frame receiver,
// stops the session, takes its input and outputs out in one configuration
// and drops the shared instance; the next `sharedInstance` is a fresh
// manager that is not running.
//
// Frames: the manager is the video output's receiver while it has a
// delegate (`setDelegate`; a null delegate stops delivery at once). A frame
// goes to the delegate's `processPreview` only when the kit has a current
// screen and the delegate is that screen; any other frame is dropped
// silently. Late frames are dropped by the output (the platform's policy).
//
// Settings: each `set...Mode` maps auto to continuous for exposure and white
// balance, does nothing when the device does not support the mode or is in
// it already (no lock is taken), and otherwise sets it under the device's
// configuration lock. A refused lock is reported to the delegate's
// `acquiringDeviceLockFailedWithError` and changes nothing.
//
// Threads: the frame callback runs on the capture queue; everything else on
// the main thread (the shared instance is first asked for there). The
// delegate is read under a lock, so it may be switched while frames come.
// Ownership: the manager owns its session, input, outputs, layer and queue;
// it holds its delegate weakly; the output holds the manager weakly.
// Failure: errors go to the delegate as described; nothing throws to the
// caller.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/ui/view.h"
#include "scan/kit/AVCamCaptureManager_FKDelegate.h"

namespace platform {
class TapGestureRecognizer;
class GestureRecognizer;
}  // namespace platform

// The session the manager uses: a null input is ignored when added or
// removed.
class kkCaptureSession : public platform::CaptureSession {
 public:
  void addInput(const std::shared_ptr<platform::CaptureInput>& input) override;
  void removeInput(const std::shared_ptr<platform::CaptureInput>& input) override;
};

class AVCamCaptureManager_FK : public platform::CaptureVideoDataOutputSampleBufferDelegate,
                               public std::enable_shared_from_this<AVCamCaptureManager_FK> {
 public:
  static std::shared_ptr<AVCamCaptureManager_FK> sharedInstance();
  static void cleanStaticInstance();
  // The shared instance when one exists; none is made.
  static std::shared_ptr<AVCamCaptureManager_FK> existingInstance();

  AVCamCaptureManager_FK();
  ~AVCamCaptureManager_FK() override;
  AVCamCaptureManager_FK(const AVCamCaptureManager_FK&) = delete;
  AVCamCaptureManager_FK& operator=(const AVCamCaptureManager_FK&) = delete;

  bool setupSessionWithPreset(const std::string& preset);
  void setupCameraLayer();

  std::shared_ptr<kkCaptureSession> session() const { return session_; }
  std::shared_ptr<kkCaptureSession> getSession() const { return session_; }
  std::shared_ptr<platform::CaptureVideoPreviewLayer> cameraLayer() const { return cameraLayer_; }
  std::shared_ptr<platform::CaptureDeviceInput> videoInput() const { return videoInput_; }
  std::shared_ptr<platform::CaptureStillImageOutput> stillImageOutput() const { return stillImageOutput_; }
  std::shared_ptr<platform::CaptureVideoDataOutput> videoDataOutput() const { return videoDataOutput_; }
  // Platform orientation codes: 1 portrait, 2 upside down, 3 landscape
  // right, 4 landscape left.
  std::int64_t orientation() const { return orientation_; }

  void startRunning();
  void stopRunning();
  bool isRunning() const;
  // The session's preset; "" without a session.
  std::string sessionPreset() const;
  void setSessionPreset(const std::string& preset);

  void setDelegate(std::weak_ptr<AVCamCaptureManager_FKDelegate> delegate);
  std::shared_ptr<AVCamCaptureManager_FKDelegate> delegate() const { return delegate_.get().lock(); }

  std::size_t cameraCount() const;
  std::shared_ptr<platform::CaptureDevice> frontFacingCamera() const;
  std::shared_ptr<platform::CaptureDevice> backFacingCamera() const;
  std::shared_ptr<platform::CaptureDevice> cameraWithPosition(platform::CaptureDevicePosition position) const;
  bool cameraToggle();
  bool bFrontCamera() const { return bFrontCamera_; }

  bool hasFlash() const;
  int flashMode() const;
  void setFlashMode(int mode);
  bool hasTorch() const;
  int torchMode() const;
  void setTorchMode(int mode);
  bool hasFocus() const;
  int focusMode() const;
  void setFocusMode(int mode);
  bool hasExposure() const;
  int exposureMode() const;
  void setExposureMode(int mode);
  bool hasWhiteBalance() const;
  int whiteBalanceMode() const;
  void setWhiteBalanceMode(int mode);
  bool adjustingFocus() const;
  // The object's own lock, for callers whose decision about the manager must
  // not interleave with another's (the scan screen's periodic focus).
  std::mutex& objectLock() { return objectLock_; }

  // Points in the device's unit square ((0, 0) the sensor image's top left).
  void focusAtPoint(platform::Point point);
  void exposureAtPoint(platform::Point point);
  void forceFocus();

  static std::shared_ptr<platform::CaptureConnection> connectionWithMediaType(
      const std::string& mediaType, const std::vector<std::shared_ptr<platform::CaptureConnection>>& connections);

  // Still capture (kept for hosts).
  void captureFullResolutionPhoto(bool fullResolution);
  void captureStillImage();

  // Members that do nothing.
  void setConnectionWithMediaType(const std::string& mediaType, bool enabled) {}
  void setMirroringMode(int mode) {}
  bool supportsMirroring() const { return false; }
  std::shared_ptr<platform::CaptureConnection> audioChannel() const { return nullptr; }
  void startTiming() {}
  void currentTiming(const std::string& label) {}
  void endTiming() {}

  // The frame callback (the capture queue).
  void captureOutputDidOutputSampleBuffer(platform::CaptureOutput& output, const platform::SampleBuffer& sampleBuffer,
                                          platform::CaptureConnection& connection) override;

 private:
  std::shared_ptr<platform::CaptureDevice> device() const;
  // One pattern for the five modes: `get`, `supported` and `set` of the device.
  void setDeviceMode(int mode, bool (platform::CaptureDevice::*supported)(int) const,
                     int (platform::CaptureDevice::*get)() const, void (platform::CaptureDevice::*set)(int));
  void reportLockFailure(const platform::OptionalError& error);
  void tearDownSession();
  void didCaptureStillImage(std::shared_ptr<platform::SampleBuffer> buffer, platform::OptionalError error);
  static std::int64_t layerOrientation();

  std::shared_ptr<kkCaptureSession> session_;
  std::shared_ptr<platform::CaptureDeviceInput> videoInput_;
  std::shared_ptr<platform::CaptureStillImageOutput> stillImageOutput_;
  std::shared_ptr<platform::CaptureVideoDataOutput> videoDataOutput_;
  platform::DispatchQueuePtr captureQueue_;
  std::shared_ptr<platform::CaptureVideoPreviewLayer> cameraLayer_;
  platform::Guarded<std::weak_ptr<AVCamCaptureManager_FKDelegate>> delegate_;
  bool bFrontCamera_ = false;
  std::int64_t orientation_ = 1;
  std::mutex objectLock_;
};

// The preview's container view; built from an interface file it turns a
// tap into a focus request at the tap's point.
class AVCamPreviewViewDelegate {
 public:
  virtual ~AVCamPreviewViewDelegate() = default;
  virtual void tapToFocus(platform::Point point) {}
};

class AVCamPreviewView : public platform::View {
 public:
  // Built in code: no recogniser (the scan screen's container of the layer).
  explicit AVCamPreviewView(const platform::Rect& frame = {});
  // Built from an interface file: with the tap recogniser.
  static std::shared_ptr<AVCamPreviewView> initWithCoder(const platform::Rect& frame);
  ~AVCamPreviewView() override;

  void setDelegate(std::weak_ptr<AVCamPreviewViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<platform::TapGestureRecognizer>& tapGR() const { return tapGR_; }
  void tapped(platform::GestureRecognizer& recognizer);

 private:
  std::weak_ptr<AVCamPreviewViewDelegate> delegate_;
  std::shared_ptr<platform::TapGestureRecognizer> tapGR_;
};
