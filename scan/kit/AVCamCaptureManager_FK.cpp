/*
 * Owns the scanning kit's single camera session: construction wires the back camera's input, a
 * still-image output and a video-data output into a kkCaptureSession, then builds the preview
 * layer. Every later call (running, presets, camera switching, device modes, still capture) acts
 * on the members built there, and each one does nothing when setup failed and session_ stayed
 * null. Frames arrive on captureQueue_ through captureOutputDidOutputSampleBuffer. Still images
 * come back through didCaptureStillImage. Errors and preview events go to the weakly held
 * delegate. cleanStaticInstance detaches the frame receiver before tearing down, so that no frame
 * reaches a half-dismantled manager.
 */
#include "scan/kit/AVCamCaptureManager_FK.h"

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"
#include "scan/kit/ferrikSingleTon.h"

using platform::CaptureDevice;
using platform::CaptureDeviceInput;
using platform::CaptureDevicePosition;
using platform::OptionalError;

namespace {

constexpr platform::LogCategory kLog{"scan-kit"};

std::shared_ptr<AVCamCaptureManager_FK>& sharedSlot() {
  // The slot is heap-allocated and never freed, so the shared manager is never destroyed by static
  // destruction at process exit.
  static auto* slot = new std::shared_ptr<AVCamCaptureManager_FK>();  // lives for the process
  return *slot;
}

}  // namespace

// tearDownSession and cameraToggle pass videoInput_ or a saved copy of it straight through, so a
// null input must be a no-op here rather than reaching the base session.
void kkCaptureSession::addInput(const std::shared_ptr<platform::CaptureInput>& input) {
  if (input) CaptureSession::addInput(input);
}

void kkCaptureSession::removeInput(const std::shared_ptr<platform::CaptureInput>& input) {
  if (input) CaptureSession::removeInput(input);
}

std::shared_ptr<AVCamCaptureManager_FK> AVCamCaptureManager_FK::sharedInstance() {
  platform::assertOnMain();
  auto& slot = sharedSlot();
  // The first call constructs the manager, which runs the whole session setup. Later calls return
  // the same object until cleanStaticInstance empties the slot.
  if (!slot) slot = std::make_shared<AVCamCaptureManager_FK>();
  return slot;
}

std::shared_ptr<AVCamCaptureManager_FK> AVCamCaptureManager_FK::existingInstance() {
  platform::assertOnMain();
  return sharedSlot();
}

void AVCamCaptureManager_FK::cleanStaticInstance() {
  platform::assertOnMain();
  // The slot is emptied before any teardown, so a sharedInstance call made during teardown builds
  // a new manager instead of returning this one.
  auto manager = std::move(sharedSlot());
  sharedSlot().reset();
  if (!manager) return;
  // Clearing the delegate also clears the video output's sample-buffer receiver (see setDelegate),
  // so frames stop before the session is stopped and dismantled.
  manager->setDelegate({});
  manager->tearDownSession();
  manager->videoInput_.reset();
  manager->videoDataOutput_.reset();
  manager->stillImageOutput_.reset();
}

// The setup result is discarded. When there is no back-camera input, session_, both outputs and
// cameraLayer_ stay null, and the guarded methods below do nothing.
AVCamCaptureManager_FK::AVCamCaptureManager_FK() { setupSessionWithPreset(platform::kCaptureSessionPresetHigh); }

AVCamCaptureManager_FK::~AVCamCaptureManager_FK() {
  // The output's receiver is detached first, so the capture queue gets no frame for an object that
  // is being destroyed.
  if (videoDataOutput_) videoDataOutput_->setSampleBufferDelegate({}, captureQueue_);
  tearDownSession();
}

// The order matters: the session is stopped, then the input and both outputs are removed inside
// one configuration block before it is dropped. cameraLayer_ is kept.
void AVCamCaptureManager_FK::tearDownSession() {
  if (!session_) return;
  session_->stopRunning();
  session_->beginConfiguration();
  session_->removeInput(videoInput_);
  if (videoDataOutput_) session_->removeOutput(videoDataOutput_);
  if (stillImageOutput_) session_->removeOutput(stillImageOutput_);
  session_->commitConfiguration();
  session_.reset();
}

bool AVCamCaptureManager_FK::setupSessionWithPreset(const std::string& preset) {
  // 1. The back camera's input; nothing else is built without it.
  OptionalError error;
  // backFacingCamera() may be null. In that case the input is null and error may be empty, so the
  // log falls back to "no device".
  auto input = CaptureDeviceInput::deviceInputWithDevice(backFacingCamera(), &error);
  if (!input) {
    platform::logWarning(kLog, "no input for the back camera: " +
                                   (error ? error->localizedDescription() : std::string("no device")));
    return false;
  }
  // 2.-3. The input, both outputs and the frames' pixel format.
  videoInput_ = input;
  stillImageOutput_ = std::make_shared<platform::CaptureStillImageOutput>();
  videoDataOutput_ = std::make_shared<platform::CaptureVideoDataOutput>();
  videoDataOutput_->setVideoSettings(platform::Value(platform::Dict{
      {platform::kPixelBufferPixelFormatTypeKey,
       platform::Value(static_cast<std::int64_t>(platform::kPixelFormat420YpCbCr8BiPlanarFullRange))}}));
  // 4. The capture queue.
  captureQueue_ = platform::DispatchQueue::serial("scan.capture");
  // 5.-6. The session with what it can take, and the preset.
  auto session = std::make_shared<kkCaptureSession>();
  // Each part is added only if the session accepts it, so a rejected output is silently left
  // unattached while its member still exists.
  if (session->canAddInput(videoInput_)) session->addInput(videoInput_);
  if (session->canAddOutput(stillImageOutput_)) session->addOutput(stillImageOutput_);
  if (session->canAddOutput(videoDataOutput_)) session->addOutput(videoDataOutput_);
  // Preset choice: use the requested preset if accepted, otherwise 640x480 if accepted, otherwise
  // keep the session's default.
  if (session->canSetSessionPreset(preset)) {
    session->setSessionPreset(preset);
  } else if (session->canSetSessionPreset(platform::kCaptureSessionPreset640x480)) {
    session->setSessionPreset(platform::kCaptureSessionPreset640x480);
  }
  // 7. Stored; the delegate hears of the cameras.
  session_ = session;
  // When called from the constructor no delegate can be set yet, so this only notifies for a
  // later, explicit call.
  if (auto d = delegate()) d->deviceCountChanged();
  // 8. The preview layer.
  setupCameraLayer();
  return true;
}

std::int64_t AVCamCaptureManager_FK::layerOrientation() {
  // Every non-pad device always reports 1. Only a pad maps the screen's orientation, for example
  // LandscapeLeft gives 4, and any unlisted orientation gives 1.
  if (platform::Device::current().userInterfaceIdiom() != platform::UserInterfaceIdiom::Pad) return 1;
  switch (platform::Screen::main().interfaceOrientation()) {
    case platform::InterfaceOrientation::PortraitUpsideDown:
      return 2;
    case platform::InterfaceOrientation::LandscapeRight:
      return 3;
    case platform::InterfaceOrientation::LandscapeLeft:
      return 4;
    default:
      return 1;
  }
}

void AVCamCaptureManager_FK::setupCameraLayer() {
  // The layer is created only once and keeps the session it was first given. Repeat calls only
  // reapply orientation and stabilisation.
  if (!cameraLayer_) cameraLayer_ = platform::CaptureVideoPreviewLayer::layerWithSession(session_);
  const std::int64_t orientation = layerOrientation();
  // When the layer has no connection, the orientation is still stored in orientation_ for
  // captureStillImage, but it is not applied to the preview.
  if (const auto& connection = cameraLayer_->connection()) {
    if (connection->isVideoOrientationSupported()) connection->setVideoOrientation(static_cast<int>(orientation));
    if (connection->isVideoStabilizationSupported()) connection->setEnablesVideoStabilizationWhenAvailable(true);
  }
  cameraLayer_->setVideoGravity(platform::kLayerVideoGravityResize);
  orientation_ = orientation;
  // This goes through setDeviceMode, so it is a no-op unless the device supports mode 1 and is not
  // already in it.
  setFocusMode(1);
}

void AVCamCaptureManager_FK::startRunning() {
  if (session_) session_->startRunning();
}

void AVCamCaptureManager_FK::stopRunning() {
  if (session_) session_->stopRunning();
}

bool AVCamCaptureManager_FK::isRunning() const { return session_ && session_->isRunning(); }

std::string AVCamCaptureManager_FK::sessionPreset() const { return session_ ? session_->sessionPreset() : ""; }

void AVCamCaptureManager_FK::setSessionPreset(const std::string& preset) {
  // The call returns without opening a configuration when there is no session, when the preset is
  // unchanged, or when the session refuses it.
  if (!session_ || preset == session_->sessionPreset() || !session_->canSetSessionPreset(preset)) return;
  session_->beginConfiguration();
  session_->setSessionPreset(preset);
  session_->commitConfiguration();
}

void AVCamCaptureManager_FK::setDelegate(std::weak_ptr<AVCamCaptureManager_FKDelegate> delegate) {
  // The flag is taken before the move because delegate is empty afterwards.
  const bool hasDelegate = !delegate.expired();
  delegate_.set(std::move(delegate));
  if (!videoDataOutput_) return;
  // The manager becomes the frame receiver only when a live delegate and a queue both exist.
  // Otherwise the receiver is cleared and frames stop arriving.
  if (hasDelegate && captureQueue_) {
    videoDataOutput_->setSampleBufferDelegate(weak_from_this(), captureQueue_);
  } else {
    videoDataOutput_->setSampleBufferDelegate({}, captureQueue_);
  }
}

void AVCamCaptureManager_FK::captureOutputDidOutputSampleBuffer(platform::CaptureOutput&,
                                                                const platform::SampleBuffer& sampleBuffer,
                                                                platform::CaptureConnection&) {
  auto current = ferrikSingleTon::sharedInstance().currentFerrikVC();
  if (!current) return;
  auto receiver = delegate();
  if (!receiver) return;
  // The frame is delivered only when the delegate and the kit's current screen are the same
  // object. For example, when a second screen has become current while the first is still the
  // delegate, every frame is dropped.
  if (receiver.get() != static_cast<AVCamCaptureManager_FKDelegate*>(current.get())) return;
  receiver->processPreview(sampleBuffer);
}

// Cameras.

std::size_t AVCamCaptureManager_FK::cameraCount() const {
  // The device list is queried afresh on each call, so the count follows cameras appearing or
  // disappearing.
  return CaptureDevice::devicesWithMediaType(platform::kMediaTypeVideo).size();
}

std::shared_ptr<CaptureDevice> AVCamCaptureManager_FK::cameraWithPosition(CaptureDevicePosition position) const {
  for (const auto& device : CaptureDevice::devicesWithMediaType(platform::kMediaTypeVideo)) {
    // The first device with the matching position wins. When none matches, the result is null.
    if (device->position() == position) return device;
  }
  return nullptr;
}

std::shared_ptr<CaptureDevice> AVCamCaptureManager_FK::frontFacingCamera() const {
  return cameraWithPosition(CaptureDevicePosition::Front);
}

std::shared_ptr<CaptureDevice> AVCamCaptureManager_FK::backFacingCamera() const {
  return cameraWithPosition(CaptureDevicePosition::Back);
}

std::shared_ptr<CaptureDevice> AVCamCaptureManager_FK::device() const {
  return videoInput_ ? videoInput_->device() : nullptr;
}

bool AVCamCaptureManager_FK::cameraToggle() {
  // With one camera or none there is nothing to switch to, so the call returns false without
  // touching the session.
  if (cameraCount() <= 1) return false;
  auto current = device();
  if (!current || !session_) return false;
  bool toFront;
  if (current->position() == CaptureDevicePosition::Front) {
    toFront = false;
  } else if (current->position() == CaptureDevicePosition::Back) {
    toFront = true;
  } else {
    // A camera whose position is neither front nor back is not toggled.
    return false;
  }
  OptionalError error;
  auto input = CaptureDeviceInput::deviceInputWithDevice(toFront ? frontFacingCamera() : backFacingCamera(), &error);
  // The flag records the requested side before the input is known to exist.
  bFrontCamera_ = toFront;
  if (!input) {
    if (error) {
      if (auto d = delegate()) d->someOtherError(*error);
    }
    return false;
  }
  auto previous = videoInput_;
  // The old preset is saved so it can be restored if the new input is rejected.
  const std::string previousPreset = session_->sessionPreset();
  session_->beginConfiguration();
  session_->removeInput(previous);
  // When the new camera cannot run the old preset, the session falls back to High before the input
  // is added. For example, switching from a back camera running Photo to a front camera without
  // Photo support moves the session to High.
  if (!input->device()->supportsSessionPreset(previousPreset) &&
      session_->canSetSessionPreset(platform::kCaptureSessionPresetHigh)) {
    session_->setSessionPreset(platform::kCaptureSessionPresetHigh);
  }
  if (session_->canAddInput(input)) {
    session_->addInput(input);
    videoInput_ = input;
  } else {
    // On rejection, the preset is restored and the old input is put back within the same
    // configuration block, so the session never commits without a camera.
    if (session_->sessionPreset() != previousPreset && session_->canSetSessionPreset(previousPreset)) {
      session_->setSessionPreset(previousPreset);
    }
    session_->addInput(previous);
  }
  session_->commitConfiguration();
  // This also returns true when the previous input was put back.
  return true;
}

// Device settings.

void AVCamCaptureManager_FK::reportLockFailure(const OptionalError& error) {
  // Every refusal is logged, but the delegate hears of it only when the lock call produced an
  // error object.
  platform::logWarning(kLog, "the camera's configuration lock was refused: " +
                                 (error ? error->localizedDescription() : std::string("no reason")));
  if (!error) return;
  if (auto d = delegate()) d->acquiringDeviceLockFailedWithError(*error);
}

// The three member-function pointers give all five modes one path: check support, compare with the
// current mode, then lock, set and unlock.
void AVCamCaptureManager_FK::setDeviceMode(int mode, bool (CaptureDevice::*supported)(int) const,
                                           int (CaptureDevice::*get)() const, void (CaptureDevice::*set)(int)) {
  auto d = device();
  // With no device, an unsupported mode, or the mode already active, the call returns before any
  // lock is attempted.
  if (!d || !((*d).*supported)(mode) || ((*d).*get)() == mode) return;
  OptionalError error;
  if (!d->lockForConfiguration(&error)) {
    reportLockFailure(error);
    return;
  }
  ((*d).*set)(mode);
  d->unlockForConfiguration();
}

bool AVCamCaptureManager_FK::hasFlash() const {
  auto d = device();
  return d && d->hasFlash();
}
int AVCamCaptureManager_FK::flashMode() const {
  auto d = device();
  return d ? d->flashMode() : 0;
}
void AVCamCaptureManager_FK::setFlashMode(int mode) {
  setDeviceMode(mode, &CaptureDevice::isFlashModeSupported, &CaptureDevice::flashMode, &CaptureDevice::setFlashMode);
}

bool AVCamCaptureManager_FK::hasTorch() const {
  auto d = device();
  return d && d->hasTorch();
}
int AVCamCaptureManager_FK::torchMode() const {
  auto d = device();
  return d ? d->torchMode() : 0;
}
void AVCamCaptureManager_FK::setTorchMode(int mode) {
  setDeviceMode(mode, &CaptureDevice::isTorchModeSupported, &CaptureDevice::torchMode, &CaptureDevice::setTorchMode);
}

bool AVCamCaptureManager_FK::hasFocus() const {
  auto d = device();
  // True when any one of modes 0, 1 or 2 is supported.
  return d && (d->isFocusModeSupported(0) || d->isFocusModeSupported(1) || d->isFocusModeSupported(2));
}
int AVCamCaptureManager_FK::focusMode() const {
  auto d = device();
  return d ? d->focusMode() : 0;
}
void AVCamCaptureManager_FK::setFocusMode(int mode) {
  setDeviceMode(mode, &CaptureDevice::isFocusModeSupported, &CaptureDevice::focusMode, &CaptureDevice::setFocusMode);
}

bool AVCamCaptureManager_FK::hasExposure() const {
  auto d = device();
  return d && (d->isExposureModeSupported(0) || d->isExposureModeSupported(1) || d->isExposureModeSupported(2));
}
int AVCamCaptureManager_FK::exposureMode() const {
  auto d = device();
  return d ? d->exposureMode() : 0;
}
void AVCamCaptureManager_FK::setExposureMode(int mode) {
  // A request of 1 becomes 2 before the checks. For example, setExposureMode(1) on a device
  // already in mode 2 does nothing.
  setDeviceMode(mode == 1 ? 2 : mode, &CaptureDevice::isExposureModeSupported, &CaptureDevice::exposureMode,
                &CaptureDevice::setExposureMode);
}

bool AVCamCaptureManager_FK::hasWhiteBalance() const {
  auto d = device();
  return d && (d->isWhiteBalanceModeSupported(0) || d->isWhiteBalanceModeSupported(1));
}
int AVCamCaptureManager_FK::whiteBalanceMode() const {
  auto d = device();
  return d ? d->whiteBalanceMode() : 0;
}
void AVCamCaptureManager_FK::setWhiteBalanceMode(int mode) {
  setDeviceMode(mode == 1 ? 2 : mode, &CaptureDevice::isWhiteBalanceModeSupported, &CaptureDevice::whiteBalanceMode,
                &CaptureDevice::setWhiteBalanceMode);
}

bool AVCamCaptureManager_FK::adjustingFocus() const {
  auto d = device();
  return d && d->isAdjustingFocus();
}

void AVCamCaptureManager_FK::focusAtPoint(platform::Point point) {
  auto d = device();
  // The guard requires point-of-interest support and mode 2. Inside the lock the point is set, and
  // mode 1 is applied only if the device also supports it.
  if (!d || !d->isFocusPointOfInterestSupported() || !d->isFocusModeSupported(2)) return;
  OptionalError error;
  if (!d->lockForConfiguration(&error)) {
    reportLockFailure(error);
    return;
  }
  d->setFocusPointOfInterest(point);
  if (d->isFocusModeSupported(1)) d->setFocusMode(1);
  d->unlockForConfiguration();
}

void AVCamCaptureManager_FK::exposureAtPoint(platform::Point point) {
  auto d = device();
  if (!d || !d->isExposurePointOfInterestSupported() || !d->isExposureModeSupported(2)) return;
  OptionalError error;
  if (!d->lockForConfiguration(&error)) {
    reportLockFailure(error);
    return;
  }
  d->setExposurePointOfInterest(point);
  d->setExposureMode(2);
  d->unlockForConfiguration();
}

void AVCamCaptureManager_FK::forceFocus() {
  // This scans every device rather than the current input, so it acts on back cameras even while
  // the front camera is in use.
  for (const auto& d : CaptureDevice::devices()) {
    if (d->position() != CaptureDevicePosition::Back) continue;
    // A refused lock skips that device silently. No error is requested and the delegate is not
    // told.
    if (!d->lockForConfiguration()) continue;
    // A camera with auto focus but no continuous auto focus keeps its mode.
    if (d->isFocusModeSupported(1) && d->isFocusModeSupported(2)) d->setFocusMode(2);
    d->unlockForConfiguration();
  }
}

// The result is the first connection with any input port of the given media type, or null.
std::shared_ptr<platform::CaptureConnection> AVCamCaptureManager_FK::connectionWithMediaType(
    const std::string& mediaType, const std::vector<std::shared_ptr<platform::CaptureConnection>>& connections) {
  for (const auto& connection : connections) {
    for (const auto& port : connection->inputPorts()) {
      if (port->mediaType() == mediaType) return connection;
    }
  }
  return nullptr;
}

// Still capture.

void AVCamCaptureManager_FK::captureFullResolutionPhoto(bool fullResolution) {
  // fullResolution selects High, otherwise Photo. The preview is hidden and shown again only when
  // the preset actually changes.
  const std::string preset =
      fullResolution ? platform::kCaptureSessionPresetHigh : platform::kCaptureSessionPresetPhoto;
  if (session_ && session_->sessionPreset() != preset) {
    if (auto d = delegate()) d->hidePreview();
    setSessionPreset(preset);
    if (auto d = delegate()) d->showPreview();
  }
  captureStillImage();
}

void AVCamCaptureManager_FK::captureStillImage() {
  if (!stillImageOutput_) return;
  // The stored orientation_ from setupCameraLayer is applied to the still connection, so still
  // images match the preview's orientation.
  auto connection = connectionWithMediaType(platform::kMediaTypeVideo, stillImageOutput_->connections());
  if (connection && connection->isVideoOrientationSupported()) {
    connection->setVideoOrientation(static_cast<int>(orientation_));
  }
  stillImageOutput_->captureStillImageAsynchronouslyFromConnection(
      connection, platform::bindWeak(weak_from_this(), &AVCamCaptureManager_FK::didCaptureStillImage));
}

void AVCamCaptureManager_FK::didCaptureStillImage(std::shared_ptr<platform::SampleBuffer> buffer,
                                                  OptionalError error) {
  auto d = delegate();
  // A buffer takes priority over an error. When both are absent, nothing is reported.
  if (buffer) {
    if (d) d->handleCaptureData(buffer);
  } else if (error) {
    if (d) d->captureStillImageFailedWithError(*error);
  }
}

// The preview view.

AVCamPreviewView::AVCamPreviewView(const platform::Rect& frame) : View(frame) {}

std::shared_ptr<AVCamPreviewView> AVCamPreviewView::initWithCoder(const platform::Rect& frame) {
  // The recogniser's callback captures a raw view pointer. This relies on the destructor detaching
  // the recogniser from the view.
  auto view = std::make_shared<AVCamPreviewView>(frame);
  AVCamPreviewView* raw = view.get();
  // The recogniser lives no longer than the view: the view removes it when it goes.
  view->tapGR_ = std::make_shared<platform::TapGestureRecognizer>(
      [raw](platform::GestureRecognizer& recognizer) { raw->tapped(recognizer); });
  // Touches still reach the view and its subviews while the tap is recognised.
  view->tapGR_->setCancelsTouchesInView(false);
  view->addGestureRecognizer(view->tapGR_);
  return view;
}

AVCamPreviewView::~AVCamPreviewView() {
  if (tapGR_) removeGestureRecognizer(tapGR_.get());
}

void AVCamPreviewView::tapped(platform::GestureRecognizer& recognizer) {
  // Only a completed tap produces a focus request. Began or changed states are ignored.
  if (recognizer.state() != platform::GestureRecognizerState::Ended) return;
  if (auto d = delegate_.lock()) d->tapToFocus(recognizer.locationInView(this));
}
