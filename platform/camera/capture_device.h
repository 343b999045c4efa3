// CaptureDevice: the phone's cameras, headless. A registry (set by tests or
// the main job through `CaptureDeviceTesting`) says which video devices
// exist and what each can do; the application reads and changes their
// settings as the platform allows, and every configuration lock and every
// setting is journaled on the device for tests.
//
// Registry: by default one back camera (position 1, "Back Camera") with a
// flash and a torch, focus modes 0 (locked), 1 (auto) and 2 (continuous)
// with a point of interest, exposure modes 0 to 2 with a point of interest,
// white-balance modes 0 to 2, the presets High (1920 x 1080), Photo
// (1440 x 1080) and 640x480; modes start at flash 0, torch 0, focus 2,
// exposure 2, white balance 2. `CaptureDeviceTesting` replaces the registry
// with other devices (`setDevices`; none means a phone without a camera).
//
// Settings: a mode is set only between `lockForConfiguration` and
// `unlockForConfiguration`, and only when the device supports it (the
// platform raises otherwise: here platform::Exception
// "NSGenericException"). A lock that the test surface makes fail
// (`setLockError`) answers false with that error. The journal records each
// lock ("lock", "lock refused", "unlock") and each setting ("focusMode 1",
// "focusPoint {0.5, 0.5}", "torchMode 1" ...), in order.
// `isAdjustingFocus` answers what the test surface sets.
//
// Access: `authorizationStatusForMediaType` answers the registry's status
// (0 not determined, 1 restricted, 2 denied, 3 authorized; not determined at
// first). `requestAccessForMediaType` asks the user when the status is not
// determined: the answer (granted unless a test said otherwise with
// `setNextAccessAnswer`) sets the status; otherwise it answers from the
// status. The completion runs once, on a worker thread, as on the platform.
//
// What the camera sees: each device has a frame source (frame_source.h); the
// back camera's scene folder is "Camera" in `Paths::deviceRoot()`
// (`sceneFolder()`, outside the application's folders, as the camera roll
// is, so a reinstall keeps it), a front camera's "Camera-front".
//
// Threads: any thread (the registry and each device under a lock); the
// settings are the application's to call on the main thread. Ownership:
// devices are shared; the registry keeps those it lists. Failure: a refused
// lock answers false with its error; settings outside a lock or unsupported
// raise platform::Exception as the platform raises; nothing else fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/image/geometry.h"

namespace platform {

class CameraFrameSource;

inline constexpr const char* kMediaTypeVideo = "vide";
inline constexpr const char* kMediaTypeAudio = "soun";

inline constexpr const char* kCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* kCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline constexpr const char* kCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";

inline constexpr const char* kCaptureErrorDomain = "AVFoundationErrorDomain";
inline constexpr std::int64_t kCaptureErrorSessionNotRunning = -11803;
inline constexpr std::int64_t kCaptureErrorDeviceNotConnected = -11814;
inline constexpr std::int64_t kCaptureErrorDeviceLockedForConfiguration = -11817;
inline constexpr std::int64_t kCaptureErrorApplicationIsNotAuthorized = -11852;

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };

enum CaptureAuthorizationStatus {
  kCaptureAuthorizationStatusNotDetermined = 0,
  kCaptureAuthorizationStatusRestricted = 1,
  kCaptureAuthorizationStatusDenied = 2,
  kCaptureAuthorizationStatusAuthorized = 3,
};

// What a device has and can do.
struct CaptureDeviceCapabilities {
  std::string uniqueID = "back";
  std::string localizedName = "Back Camera";
  CaptureDevicePosition position = CaptureDevicePosition::Back;
  std::string mediaType = kMediaTypeVideo;
  bool hasFlash = true;
  bool hasTorch = true;
  std::vector<int> flashModes{0, 1, 2};
  std::vector<int> torchModes{0, 1, 2};
  std::vector<int> focusModes{0, 1, 2};
  bool focusPointOfInterest = true;
  std::vector<int> exposureModes{0, 1, 2};
  bool exposurePointOfInterest = true;
  std::vector<int> whiteBalanceModes{0, 1, 2};
  // The presets it supports and their frame sizes (landscape, as frames come).
  std::vector<std::pair<std::string, Size>> presets{{kCaptureSessionPresetHigh, {1920, 1080}},
                                                    {kCaptureSessionPresetPhoto, {1440, 1080}},
                                                    {kCaptureSessionPreset640x480, {640, 480}}};
};

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
 public:
  explicit CaptureDevice(CaptureDeviceCapabilities capabilities);
  ~CaptureDevice();
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  static std::vector<std::shared_ptr<CaptureDevice>> devices();
  static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(const std::string& mediaType);
  // The first device of the media type, or nullptr.
  static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(const std::string& mediaType);

  static CaptureAuthorizationStatus authorizationStatusForMediaType(const std::string& mediaType);
  static void requestAccessForMediaType(const std::string& mediaType, std::function<void(bool granted)> completion);

  const std::string& uniqueID() const { return caps_.uniqueID; }
  const std::string& localizedName() const { return caps_.localizedName; }
  CaptureDevicePosition position() const { return caps_.position; }
  bool hasMediaType(const std::string& mediaType) const { return caps_.mediaType == mediaType; }
  bool supportsSessionPreset(const std::string& preset) const;
  // The frame size of a preset it supports; nothing otherwise.
  std::optional<Size> frameSizeForPreset(const std::string& preset) const;

  bool lockForConfiguration(OptionalError* error = nullptr);
  void unlockForConfiguration();

  bool hasFlash() const { return caps_.hasFlash; }
  bool isFlashModeSupported(int mode) const;
  int flashMode() const;
  void setFlashMode(int mode);
  bool hasTorch() const { return caps_.hasTorch; }
  bool isTorchModeSupported(int mode) const;
  int torchMode() const;
  void setTorchMode(int mode);
  bool isFocusModeSupported(int mode) const;
  int focusMode() const;
  void setFocusMode(int mode);
  bool isFocusPointOfInterestSupported() const { return caps_.focusPointOfInterest; }
  Point focusPointOfInterest() const;
  void setFocusPointOfInterest(Point point);
  bool isAdjustingFocus() const;
  bool isExposureModeSupported(int mode) const;
  int exposureMode() const;
  void setExposureMode(int mode);
  bool isExposurePointOfInterestSupported() const { return caps_.exposurePointOfInterest; }
  Point exposurePointOfInterest() const;
  void setExposurePointOfInterest(Point point);
  bool isWhiteBalanceModeSupported(int mode) const;
  int whiteBalanceMode() const;
  void setWhiteBalanceMode(int mode);

  // Every lock and setting, in order (see above).
  std::vector<std::string> journal() const;
  void clearJournal();

  // Where the camera's scene comes from by default, and what it sees.
  std::string sceneFolder() const;
  CameraFrameSource& frameSource();

 private:
  friend class CaptureDeviceTesting;
  struct State {
    int flash = 0, torch = 0, focus = 2, exposure = 2, whiteBalance = 2;
    Point focusPoint{0.5, 0.5}, exposurePoint{0.5, 0.5};
    bool locked = false;
    bool adjustingFocus = false;
    OptionalError lockError;
    std::vector<std::string> journal;
  };
  // Throws as the platform raises when the device is not locked or does not
  // support the value.
  void set(const char* what, bool supported, const std::function<void(State&)>& change, const std::string& entry);

  const CaptureDeviceCapabilities caps_;
  mutable std::mutex mu_;
  State state_;
  std::unique_ptr<CameraFrameSource> source_;
};

// Test surface: which devices exist, the user's answers and failures.
class CaptureDeviceTesting {
 public:
  // Replaces the registry's devices (in the order given).
  static void setDevices(std::vector<CaptureDeviceCapabilities> devices);
  static void setAuthorizationStatus(CaptureAuthorizationStatus status);
  // The user's answer to the next access request that asks.
  static void setNextAccessAnswer(bool granted);
  // While set, the device's configuration lock fails with `error`.
  static void setLockError(CaptureDevice& device, OptionalError error);
  static void setAdjustingFocus(CaptureDevice& device, bool adjusting);
  // The default registry: one back camera, status not determined, the user
  // grants, nothing fails.
  static void reset();
};

}  // namespace platform
