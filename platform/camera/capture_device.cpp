/*
 * Keeps one process-wide registry of camera devices and the access status under a guard, and gives
 * each device its own mutex over its settings. Static queries copy the device list out of the
 * registry, then filter the copy without holding the registry lock. Each setter checks support
 * against the constant capabilities, then goes through `set`, which checks the configuration lock,
 * applies the change and journals it, all under the device mutex. `CaptureDeviceTesting` replaces
 * registry contents and, as a friend, writes device state directly.
 */
#include "platform/camera/capture_device.h"

#include <algorithm>

#include "platform/camera/frame_source.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/foundation/paths.h"
#include "platform/ui/exception.h"
#include "platform/ui/geometry.h"

namespace platform {
namespace {

// `nextAnswer` only matters while `status` is not determined: the next access request turns it
// into Authorized or Denied.
struct Registry {
  std::vector<std::shared_ptr<CaptureDevice>> devices;
  CaptureAuthorizationStatus status = kCaptureAuthorizationStatusNotDetermined;
  bool nextAnswer = true;
};

Registry defaultRegistry() {
  Registry r;
  r.devices.push_back(std::make_shared<CaptureDevice>(CaptureDeviceCapabilities{}));
  return r;
}

// Built on first call and never deleted, so every caller shares this one guarded registry.
Guarded<Registry>& registry() {
  static auto* r = new Guarded<Registry>(defaultRegistry());
  return *r;
}

// A linear search over the capability list; an empty list supports no mode.
bool contains(const std::vector<int>& modes, int mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); }

}  // namespace

// The frame source gets a reference to this device; `source_` is the last member, so `caps_`,
// `mu_` and `state_` are already built when it is made.
CaptureDevice::CaptureDevice(CaptureDeviceCapabilities capabilities)
    : caps_(std::move(capabilities)), source_(std::make_unique<CameraFrameSource>(*this)) {}

CaptureDevice::~CaptureDevice() = default;

// Returns a copy, so callers can iterate without the registry lock, and devices dropped later by
// `setDevices` stay alive while a copy holds them.
std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices() { return registry().lock()->devices; }

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(const std::string& mediaType) {
  std::vector<std::shared_ptr<CaptureDevice>> out;
  for (auto& d : devices()) {
    if (d->hasMediaType(mediaType)) out.push_back(d);
  }
  return out;
}

// With the default registry, the video type gives the back camera and the audio type gives
// nullptr, since the only device's media type is video.
std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(const std::string& mediaType) {
  auto all = devicesWithMediaType(mediaType);
  return all.empty() ? nullptr : all.front();
}

// The media type is ignored: every type shares one status.
CaptureAuthorizationStatus CaptureDevice::authorizationStatusForMediaType(const std::string&) {
  return registry().lock()->status;
}

// The status is decided and read under the lock, but the completion runs later on the global
// queue, never while the registry is locked. For example, with not determined and `nextAnswer`
// true, the status becomes Authorized and later calls answer true whatever `nextAnswer` becomes.
// An empty completion is skipped.
void CaptureDevice::requestAccessForMediaType(const std::string&, std::function<void(bool)> completion) {
  bool granted = false;
  {
    auto r = registry().lock();
    if (r->status == kCaptureAuthorizationStatusNotDetermined) {
      r->status = r->nextAnswer ? kCaptureAuthorizationStatusAuthorized : kCaptureAuthorizationStatusDenied;
    }
    granted = r->status == kCaptureAuthorizationStatusAuthorized;
  }
  DispatchQueue::global().async([completion = std::move(completion), granted] {
    if (completion) completion(granted);
  });
}

bool CaptureDevice::supportsSessionPreset(const std::string& preset) const { return frameSizeForPreset(preset).has_value(); }

// When a name appears twice, the first entry wins.
std::optional<Size> CaptureDevice::frameSizeForPreset(const std::string& preset) const {
  for (const auto& [name, size] : caps_.presets) {
    if (name == preset) return size;
  }
  return std::nullopt;
}

// A set lock error refuses the lock and leaves `locked` unchanged. Locking twice journals "lock"
// twice; one unlock clears it.
bool CaptureDevice::lockForConfiguration(OptionalError* error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (state_.lockError) {
    state_.journal.push_back("lock refused");
    if (error) *error = state_.lockError;
    return false;
  }
  state_.locked = true;
  state_.journal.push_back("lock");
  return true;
}

// Unlocking an unlocked device does nothing and journals nothing.
void CaptureDevice::unlockForConfiguration() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!state_.locked) return;
  state_.locked = false;
  state_.journal.push_back("unlock");
}

// The lock is checked before support, so an unsupported value outside a lock raises the generic
// exception. The journal entry is added only after `change` has run.
void CaptureDevice::set(const char* what, bool supported, const std::function<void(State&)>& change,
                        const std::string& entry) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!state_.locked) {
    throw Exception("NSGenericException", std::string("-[AVCaptureDevice set") + what +
                                              ":] May not be called without first successfully calling "
                                              "lockForConfiguration");
  }
  if (!supported) throw Exception(kInvalidArgumentException, std::string("Unsupported ") + what + " " + entry);
  change(state_);
  state_.journal.push_back(entry);
}

// Support reads only the const `caps_`, so it needs no mutex; flash also requires `hasFlash`.
bool CaptureDevice::isFlashModeSupported(int mode) const { return caps_.hasFlash && contains(caps_.flashModes, mode); }
int CaptureDevice::flashMode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.flash;
}
// For example, `setFlashMode(1)` on a locked device that supports it stores 1 and journals
// "flashMode 1".
void CaptureDevice::setFlashMode(int mode) {
  set("FlashMode", isFlashModeSupported(mode), [mode](State& s) { s.flash = mode; }, "flashMode " + std::to_string(mode));
}

bool CaptureDevice::isTorchModeSupported(int mode) const { return caps_.hasTorch && contains(caps_.torchModes, mode); }
int CaptureDevice::torchMode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.torch;
}
void CaptureDevice::setTorchMode(int mode) {
  set("TorchMode", isTorchModeSupported(mode), [mode](State& s) { s.torch = mode; }, "torchMode " + std::to_string(mode));
}

bool CaptureDevice::isFocusModeSupported(int mode) const { return contains(caps_.focusModes, mode); }
int CaptureDevice::focusMode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.focus;
}
void CaptureDevice::setFocusMode(int mode) {
  set("FocusMode", isFocusModeSupported(mode), [mode](State& s) { s.focus = mode; }, "focusMode " + std::to_string(mode));
}
Point CaptureDevice::focusPointOfInterest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.focusPoint;
}
// Gated only by the capability flag, not by a mode list.
void CaptureDevice::setFocusPointOfInterest(Point point) {
  set("FocusPointOfInterest", caps_.focusPointOfInterest, [point](State& s) { s.focusPoint = point; },
      "focusPoint " + toString(point));
}
// Changed only through `CaptureDeviceTesting::setAdjustingFocus`.
bool CaptureDevice::isAdjustingFocus() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.adjustingFocus;
}

bool CaptureDevice::isExposureModeSupported(int mode) const { return contains(caps_.exposureModes, mode); }
int CaptureDevice::exposureMode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.exposure;
}
void CaptureDevice::setExposureMode(int mode) {
  set("ExposureMode", isExposureModeSupported(mode), [mode](State& s) { s.exposure = mode; },
      "exposureMode " + std::to_string(mode));
}
Point CaptureDevice::exposurePointOfInterest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.exposurePoint;
}
void CaptureDevice::setExposurePointOfInterest(Point point) {
  set("ExposurePointOfInterest", caps_.exposurePointOfInterest, [point](State& s) { s.exposurePoint = point; },
      "exposurePoint " + toString(point));
}

bool CaptureDevice::isWhiteBalanceModeSupported(int mode) const { return contains(caps_.whiteBalanceModes, mode); }
int CaptureDevice::whiteBalanceMode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.whiteBalance;
}
void CaptureDevice::setWhiteBalanceMode(int mode) {
  set("WhiteBalanceMode", isWhiteBalanceModeSupported(mode), [mode](State& s) { s.whiteBalance = mode; },
      "whiteBalanceMode " + std::to_string(mode));
}

std::vector<std::string> CaptureDevice::journal() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.journal;
}

void CaptureDevice::clearJournal() {
  std::lock_guard<std::mutex> lock(mu_);
  state_.journal.clear();
}

// A Front position gives deviceRoot + "/Camera-front"; Back and Unspecified both give "/Camera".
std::string CaptureDevice::sceneFolder() const {
  return Paths::deviceRoot() + (caps_.position == CaptureDevicePosition::Front ? "/Camera-front" : "/Camera");
}

CameraFrameSource& CaptureDevice::frameSource() { return *source_; }

// New devices start with a fresh State and an empty journal; shared pointers callers already hold
// keep the old devices alive.
void CaptureDeviceTesting::setDevices(std::vector<CaptureDeviceCapabilities> devices) {
  std::vector<std::shared_ptr<CaptureDevice>> made;
  for (auto& caps : devices) made.push_back(std::make_shared<CaptureDevice>(std::move(caps)));
  registry().lock()->devices = std::move(made);
}

void CaptureDeviceTesting::setAuthorizationStatus(CaptureAuthorizationStatus status) { registry().lock()->status = status; }

void CaptureDeviceTesting::setNextAccessAnswer(bool granted) { registry().lock()->nextAnswer = granted; }

void CaptureDeviceTesting::setLockError(CaptureDevice& device, OptionalError error) {
  std::lock_guard<std::mutex> lock(device.mu_);
  device.state_.lockError = std::move(error);
}

void CaptureDeviceTesting::setAdjustingFocus(CaptureDevice& device, bool adjusting) {
  std::lock_guard<std::mutex> lock(device.mu_);
  device.state_.adjustingFocus = adjusting;
}

// The old registry ends up in `fresh` and is destroyed when this function returns, after the
// guard's lock has been released.
void CaptureDeviceTesting::reset() {
  Registry fresh = defaultRegistry();
  std::swap(*registry().lock(), fresh);
}

}  // namespace platform
