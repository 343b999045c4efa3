/*
 * Implements the capture graph. A device input exposes one video port. Each output gets at most
 * one connection spanning every input port. The session keeps inputs, outputs, the preset and a
 * journal of configuration steps. The session's mu_ guards what the camera's thread reads (inputs,
 * outputs, preset), and each add or remove of an input rebuilds every output's connection through
 * connect. startRunning attaches the session weakly to its video device's frame source, which
 * later calls frameSize and videoDataOutputs and hands frames to CaptureVideoDataOutput::offer.
 * Still images instead pull one frame synchronously from that same source and answer on the main
 * loop.
 */
#include "platform/camera/capture_session.h"

#include <algorithm>

#include "platform/camera/frame_source.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/ui/exception.h"

namespace platform {

// Ports and inputs.

std::optional<Size> CaptureInputPort::formatDimensions() const {
  // The lock pairs with setFormatDimensions, which the session calls while the camera's thread may
  // be reading the port.
  std::lock_guard<std::mutex> lock(mu_);
  return dimensions_;
}

Rect CaptureInputPort::cleanAperture() const {
  // Built from formatDimensions: a 640x480 format gives {{0, 0}, {640, 480}}, and no dimensions
  // give a default-constructed Rect.
  auto size = formatDimensions();
  return size ? Rect{{0, 0}, *size} : Rect{};
}

void CaptureInputPort::setFormatDimensions(std::optional<Size> size) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Equal optionals (both empty, or the same size) return early, so repeated updatePorts calls
    // with an unchanged size post nothing.
    if (dimensions_ == size) return;
    dimensions_ = size;
  }
  // Posted after the lock is released, and only when there is a size, so clearing the dimensions
  // to nullopt changes the state without a notification.
  if (size) NotificationCenter::defaultCenter().postOnMain(kCaptureInputPortFormatDescriptionDidChangeNotification, this);
}

CaptureDeviceInput::CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {
  // Each device input gets this single video port, which holds a reference back to this input.
  ports_.push_back(std::make_shared<CaptureInputPort>(*this, kMediaTypeVideo));
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(std::shared_ptr<CaptureDevice> device,
                                                                              OptionalError* error) {
  if (!device) {
    if (error) *error = Error(kCaptureErrorDomain, kCaptureErrorDeviceNotConnected, std::string("Cannot use the camera: no such device"));
    return nullptr;
  }
  // Whatever status requestAccessForMediaType leaves behind is read again below and decides the
  // result; no completion handler is passed.
  if (CaptureDevice::authorizationStatusForMediaType(kMediaTypeVideo) == kCaptureAuthorizationStatusNotDetermined) {
    // The user is asked now; the answer sets the status.
    CaptureDevice::requestAccessForMediaType(kMediaTypeVideo, nullptr);
  }
  const auto status = CaptureDevice::authorizationStatusForMediaType(kMediaTypeVideo);
  // Any status other than authorized fails with the not-authorized error and the device's name in
  // the message, including one still undetermined after the request.
  if (status != kCaptureAuthorizationStatusAuthorized) {
    if (error) {
      *error = Error(kCaptureErrorDomain, kCaptureErrorApplicationIsNotAuthorized,
                     std::string("Cannot use ") + device->localizedName() + ": the application may not use the camera");
    }
    return nullptr;
  }
  // On success *error is left untouched.
  return std::make_shared<CaptureDeviceInput>(std::move(device));
}

// Connections and outputs.

CaptureConnection::CaptureConnection(std::vector<std::weak_ptr<CaptureInputPort>> ports, CaptureOutput* output,
                                     int orientation, std::string mediaType)
    : ports_(std::move(ports)), output_(output), orientation_(orientation), mediaType_(std::move(mediaType)) {}

// Ports are held weakly; ports whose owner is gone are skipped, so the result can be shorter than
// the list given at construction.
std::vector<std::shared_ptr<CaptureInputPort>> CaptureConnection::inputPorts() const {
  std::vector<std::shared_ptr<CaptureInputPort>> out;
  for (const auto& p : ports_) {
    if (auto port = p.lock()) out.push_back(port);
  }
  return out;
}

bool CaptureConnection::hasMediaType(const std::string& mediaType) const {
  // The connection's own media type is tried first, then each live port. The default empty
  // mediaType_ matches only an empty query.
  if (mediaType_ == mediaType) return true;
  for (const auto& port : inputPorts()) {
    if (port->mediaType() == mediaType) return true;
  }
  return false;
}

void CaptureConnection::setVideoOrientation(int orientation) {
  // Accepts 1 through 4 only; 0 or 5 throws and leaves the previous orientation in place.
  if (orientation < 1 || orientation > 4) throw Exception(kInvalidArgumentException, "Unknown video orientation");
  orientation_ = orientation;
}

// Returns a copy taken under the lock, so callers on another thread can iterate while the session
// rebuilds connections.
std::vector<std::shared_ptr<CaptureConnection>> CaptureOutput::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_;
}

std::shared_ptr<CaptureConnection> CaptureOutput::connectionWithMediaType(const std::string& mediaType) const {
  // Walks the copy, so hasMediaType runs without the output's lock held. Because connect builds at
  // most one connection, this returns that connection when it carries the media type.
  for (const auto& c : connections()) {
    if (c->hasMediaType(mediaType)) return c;
  }
  return nullptr;
}

// The default settings hold only the pixel-format key, set to the one format
// availableVideoPixelFormatTypes lists.
CaptureVideoDataOutput::CaptureVideoDataOutput()
    : settings_(Dict{{kPixelBufferPixelFormatTypeKey, Value(static_cast<std::int64_t>(kPixelFormat420YpCbCr8BiPlanarFullRange))}}) {}

Value CaptureVideoDataOutput::videoSettings() const {
  std::lock_guard<std::mutex> lock(settingsMu_);
  return settings_;
}

void CaptureVideoDataOutput::setVideoSettings(Value settings) {
  // Settings without the key yield a null Value, which passes the check below.
  const Value& format = settings.dict().count(kPixelBufferPixelFormatTypeKey)
                            ? settings.dict().find(kPixelBufferPixelFormatTypeKey)->second
                            : Value();
  // Throws before storing, so rejected settings leave the previous settings in effect.
  if (!format.isNull() && format.intValue() != kPixelFormat420YpCbCr8BiPlanarFullRange) {
    throw Exception(kInvalidArgumentException, "Unsupported pixel format type " + std::to_string(format.intValue()));
  }
  std::lock_guard<std::mutex> lock(settingsMu_);
  settings_ = std::move(settings);
}

void CaptureVideoDataOutput::setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                                                     DispatchQueuePtr queue) {
  // Delegate and queue are replaced under one lock, so offer's snapshot never pairs one call's
  // delegate with another call's queue.
  std::lock_guard<std::mutex> lock(settingsMu_);
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> CaptureVideoDataOutput::sampleBufferDelegate() const {
  std::lock_guard<std::mutex> lock(settingsMu_);
  return delegate_.lock();
}

DispatchQueuePtr CaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard<std::mutex> lock(settingsMu_);
  return queue_;
}

bool CaptureVideoDataOutput::offer(std::shared_ptr<SampleBuffer> frame, std::function<void()> done) {
  std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate;
  DispatchQueuePtr queue;
  {
    std::lock_guard<std::mutex> lock(settingsMu_);
    delegate = delegate_;
    queue = queue_;
  }
  auto connection = connectionWithMediaType(kMediaTypeVideo);
  // No queue, a released or null delegate, or no video connection rejects the frame without
  // counting it as dropped.
  if (!queue || delegate.expired() || !connection) return false;
  // busy_ allows one frame per output on the delegate's queue. exchange sets the flag and reports
  // whether it was already set.
  if (busy_.exchange(true)) {
    ++dropped_;
    // The drop notice still goes through the queue. It captures the output strongly so the output
    // lives until the block runs.
    queue->async([self = std::static_pointer_cast<CaptureVideoDataOutput>(shared_from_this()), delegate, frame,
                  connection] {
      if (auto d = delegate.lock()) d->captureOutputDidDropSampleBuffer(*self, *frame, *connection);
    });
    return false;
  }
  // busy_ stays set until the delivery block finishes. For example, two offers before the queue
  // runs give delivered 1 and dropped 1.
  ++delivered_;
  queue->async([self = std::static_pointer_cast<CaptureVideoDataOutput>(shared_from_this()), frame, connection,
                done = std::move(done)] {
    // The delegate is read again: one set to null meanwhile gets nothing.
    if (auto d = self->sampleBufferDelegate()) d->captureOutputDidOutputSampleBuffer(*self, *frame, *connection);
    // Cleared after the delegate returns and before done runs, so an offer made from done is
    // accepted; the frame source pumps its next frame from there.
    self->busy_.store(false);
    // done runs even when the delegate is gone, so the frame source's in-flight count still falls.
    if (done) done();
  });
  return true;
}

void CaptureStillImageOutput::captureStillImageAsynchronouslyFromConnection(
    const std::shared_ptr<CaptureConnection>& connection, Completion completion) {
  std::shared_ptr<SampleBuffer> still;
  OptionalError error;
  CaptureSession* session = this->session();
  // The connection must belong to this output; one taken from another output counts as not
  // running.
  const bool ours = connection && connection->output() == this;
  // Every failing condition gives the same not-running error and a null buffer. The completion
  // still arrives later through the main loop.
  if (!ours || !session || !session->isRunning() || !session->videoDevice() || !session->frameSize()) {
    error = Error(kCaptureErrorDomain, kCaptureErrorSessionNotRunning, std::string("Cannot capture: the session is not running"));
  } else {
    capturing_ = true;
    // The frame is made synchronously on the calling thread at the session preset's size. It comes
    // from the same picture loop the video outputs draw from, so it advances that loop.
    auto frame = session->videoDevice()->frameSource().nextFrame(*session->frameSize());
    still = std::make_shared<SampleBuffer>(std::move(frame), Clock::now());
  }
  auto self = shared_from_this();
  // self keeps the output alive for the raw this used inside the block; capturing_ is cleared
  // there before the completion runs.
  MainLoop::shared().post([self, this, still, error, completion = std::move(completion)] {
    capturing_ = false;
    if (completion) completion(still, error);
  });
}

// The session.

CaptureSession::~CaptureSession() {
  // Only a running session is still attached; stopRunning has already detached a stopped one.
  if (!running_.load()) return;
  if (auto device = videoDevice()) device->frameSource().detach(this);
}

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
  // Every device input's device must support the preset; only then is the name checked against the
  // three accepted presets.
  for (const auto& input : inputs_) {
    auto* deviceInput = dynamic_cast<CaptureDeviceInput*>(input.get());
    if (deviceInput && !deviceInput->device()->supportsSessionPreset(preset)) return false;
  }
  return preset == kCaptureSessionPresetHigh || preset == kCaptureSessionPresetPhoto ||
         preset == kCaptureSessionPreset640x480;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
  // Throws before any change, so the preset, journal and ports stay as they were.
  if (!canSetSessionPreset(preset)) throw Exception(kInvalidArgumentException, "Cannot set the session preset " + preset);
  {
    std::lock_guard<std::mutex> lock(mu_);
    preset_ = preset;
  }
  journal_.push_back("preset " + preset);
  // A new preset can mean a new frame size, so the ports are refreshed; they post a change only
  // while running.
  updatePorts();
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const {
  // Null inputs and inputs already in the session are refused.
  if (!input || std::find(inputs_.begin(), inputs_.end(), input) != inputs_.end()) return false;
  auto* deviceInput = dynamic_cast<CaptureDeviceInput*>(input.get());
  // videoDevice returns the first device input whose device has video media; while one exists,
  // another device input is refused.
  if (deviceInput && videoDevice()) return false;  // one camera at a time
  // Checked against the current preset, so the device must support the preset already set.
  if (deviceInput && !deviceInput->device()->supportsSessionPreset(preset_)) return false;
  return true;
}

void CaptureSession::addInput(const std::shared_ptr<CaptureInput>& input) {
  if (!canAddInput(input)) throw Exception(kInvalidArgumentException, "Cannot add the input to the session");
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Appended under mu_ because the camera's thread reads inputs_ through videoDevice.
    inputs_.push_back(input);
  }
  auto* deviceInput = dynamic_cast<CaptureDeviceInput*>(input.get());
  journal_.push_back("add input " + (deviceInput ? deviceInput->device()->uniqueID() : std::string("other")));
  // Every output's connection is rebuilt so it includes the new input's ports.
  for (const auto& output : outputs_) connect(*output);
  // When the session is already running, the new device's source is attached here, because
  // startRunning attached only the device present at that time.
  if (running_.load() && deviceInput) deviceInput->device()->frameSource().attach(weak_from_this());
  updatePorts();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input) {
  auto it = std::find(inputs_.begin(), inputs_.end(), input);
  // An input not in the session is ignored without an error.
  if (it == inputs_.end()) return;
  auto* deviceInput = dynamic_cast<CaptureDeviceInput*>(input.get());
  // The frame source is detached before the erase, while the input is still listed.
  if (running_.load() && deviceInput) deviceInput->device()->frameSource().detach(this);
  {
    std::lock_guard<std::mutex> lock(mu_);
    inputs_.erase(it);
  }
  journal_.push_back("remove input " + (deviceInput ? deviceInput->device()->uniqueID() : std::string("other")));
  // Clearing to nullopt updates the ports without a notification.
  for (const auto& port : input->ports()) port->setFormatDimensions(std::nullopt);
  // Rebuilding after the erase drops the removed ports; with no inputs left, every output is left
  // with no connection.
  for (const auto& output : outputs_) connect(*output);
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  // An output already in any session (session_ set) is refused, as is a null one.
  return output && !output->session_ && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
  if (!canAddOutput(output)) throw Exception(kInvalidArgumentException, "Cannot add the output to the session");
  {
    std::lock_guard<std::mutex> lock(mu_);
    outputs_.push_back(output);
  }
  // The still-image output reads this back through session() to find the running device and
  // preset.
  output->session_ = this;
  journal_.push_back("add output " + output->className());
  connect(*output);
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  auto it = std::find(outputs_.begin(), outputs_.end(), output);
  if (it == outputs_.end()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    outputs_.erase(it);
  }
  // With session_ reset and the connections cleared, the output has no video connection, so offer
  // refuses further frames.
  output->session_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(output->mu_);
    output->connections_.clear();
  }
  journal_.push_back("remove output " + output->className());
}

void CaptureSession::connect(CaptureOutput& output) {
  // All ports of all inputs are gathered into one connection at orientation 3. With no inputs, the
  // output is left without any connection.
  std::vector<std::weak_ptr<CaptureInputPort>> ports;
  for (const auto& input : inputs_) {
    for (const auto& port : input->ports()) ports.push_back(port);
  }
  std::lock_guard<std::mutex> lock(output.mu_);
  output.connections_.clear();
  if (!ports.empty()) output.connections_.push_back(std::make_shared<CaptureConnection>(std::move(ports), &output, 3));
}

void CaptureSession::beginConfiguration() {
  // The depth only counts nesting; nothing is deferred until commit, so changes take effect
  // immediately.
  ++configurationDepth_;
  journal_.push_back("begin");
}

void CaptureSession::commitConfiguration() {
  // A commit without a matching begin leaves the depth at zero but is still journaled.
  if (configurationDepth_ > 0) --configurationDepth_;
  journal_.push_back("commit");
}

void CaptureSession::updatePorts() {
  // When not running, the size is nullopt, which clears the ports' dimensions without a
  // notification.
  const auto size = running_.load() ? frameSize() : std::nullopt;
  for (const auto& input : inputs_) {
    for (const auto& port : input->ports()) port->setFormatDimensions(size);
  }
}

void CaptureSession::startRunning() {
  // exchange makes a second start a no-op; the flag is set before attach so the frame source sees
  // a running session.
  if (running_.exchange(true)) return;
  // Attached weakly, so the source never keeps the session alive and prunes it once expired.
  if (auto device = videoDevice()) device->frameSource().attach(weak_from_this());
  updatePorts();
  NotificationCenter::defaultCenter().postOnMain(kCaptureSessionDidStartRunningNotification, this);
}

void CaptureSession::stopRunning() {
  if (!running_.exchange(false)) return;
  if (auto device = videoDevice()) device->frameSource().detach(this);
  NotificationCenter::defaultCenter().postOnMain(kCaptureSessionDidStopRunningNotification, this);
}

std::shared_ptr<CaptureDevice> CaptureSession::videoDevice() const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& input : inputs_) {
    // The first device input whose device has video media wins.
    if (auto* d = dynamic_cast<CaptureDeviceInput*>(input.get()); d && d->device()->hasMediaType(kMediaTypeVideo)) {
      return d->device();
    }
  }
  return nullptr;
}

std::optional<Size> CaptureSession::frameSize() const {
  // videoDevice is called before taking mu_ because it locks the same non-recursive std::mutex.
  auto device = videoDevice();
  std::lock_guard<std::mutex> lock(mu_);
  return device ? device->frameSizeForPreset(preset_) : std::nullopt;
}

std::vector<std::shared_ptr<CaptureVideoDataOutput>> CaptureSession::videoDataOutputs() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<CaptureVideoDataOutput>> out;
  for (const auto& o : outputs_) {
    // The frame source's targets list reads the video data outputs from here on its own thread.
    if (auto v = std::dynamic_pointer_cast<CaptureVideoDataOutput>(o)) out.push_back(v);
  }
  return out;
}

// The preview layer.

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
    : session_(std::move(session)) {
  // The ports are a snapshot taken at construction; inputs added to the session later are not in
  // this connection.
  std::vector<std::weak_ptr<CaptureInputPort>> ports;
  if (session_) {
    for (const auto& input : session_->inputs()) {
      for (const auto& port : input->ports()) ports.push_back(port);
    }
  }
  // No output, orientation 1 and an explicit video media type, so hasMediaType(video) is true even
  // before the session has an input.
  connection_ = std::make_shared<CaptureConnection>(std::move(ports), nullptr, 1, kMediaTypeVideo);
}

std::string CaptureVideoPreviewLayer::dumpDescription() const {
  return "CaptureVideoPreviewLayer gravity=" + gravity_ + (session_ && session_->isRunning() ? " running" : "");
}

}  // namespace platform
