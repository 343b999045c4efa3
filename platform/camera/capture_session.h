// The capture pipeline, headless: device inputs with their ports, the
// session, its outputs (video data and still images) with their
// connections, and the preview layer.
//
// CaptureDeviceInput: made on a device (`deviceInputWithDevice`); fails with
// kCaptureErrorDeviceNotConnected for no device and with
// kCaptureErrorApplicationIsNotAuthorized when camera access is denied or
// restricted (capture_device.h); when access is not determined yet the user
// is asked then (the registry's answer, which sets the status). Its one port
// has the video media type; while a running session uses the input, the
// port's format dimensions are the session preset's frame size and its
// clean aperture the whole frame; when they change the port posts
// kCaptureInputPortFormatDescriptionDidChangeNotification (object: the
// port) on the main loop.
//
// CaptureSession: a preset (High at first) that it can take when every
// input's device supports it (`canSetSessionPreset`; setting one it cannot
// take raises kInvalidArgumentException, as the platform does); inputs (one
// video input at a time) and outputs (each output in one session), added
// when `canAddInput` / `canAddOutput` allow it (else raising), removed at
// will. Adding an output while a video input is there, or an input while
// outputs are there, connects them (`CaptureConnection`). Begin and commit
// of a configuration, preset changes, additions and removals are journaled
// (`configurationJournal`: "begin", "commit", "preset <name>", "add input
// <device id>", "add output <class>", "remove ..."), so a test can tell that
// nothing began. `startRunning` makes the session running, connects it to
// its input device's frame source (frame_source.h) and posts
// kCaptureSessionDidStartRunningNotification with the session as object on
// the main loop; `stopRunning` the reverse with the did-stop notification.
// Starting a running session or stopping a stopped one does nothing.
//
// CaptureVideoDataOutput: video settings (a dictionary; the pixel format
// under kPixelBufferPixelFormatTypeKey, 875704422 '420f' the only format
// made), a sample-buffer delegate (held weakly) and the serial queue it is
// called on. Setting a null delegate (or no queue) stops delivery at once:
// the next frame goes to nobody. Late frames are always discarded: a frame
// offered while the delegate is still busy with the previous one is dropped
// and counted (`droppedFrameCount`); the delegate hears
// `captureOutputDidDropSampleBuffer`. A frame's sample buffer is the
// delegate's for the call.
//
// CaptureStillImageOutput: `captureStillImageAsynchronouslyFromConnection`
// answers on the main loop with one frame of the session's preset from the
// camera's frame source, or with kCaptureErrorSessionNotRunning when the
// session does not run (or the connection is none of this output's).
//
// CaptureConnection: the input ports and the output it joins, the media
// type, video orientation (supported; 1 portrait, 2 upside down, 3
// landscape right, 4 landscape left; outputs start at 3, the preview at 1)
// and video stabilisation (supported on video connections; off until
// enabled).
//
// CaptureVideoPreviewLayer: a layer of the UI model (platform/ui/layer.h)
// showing a session: its connection (video, orientation 1), its video
// gravity (kLayerVideoGravityResizeAspect at first) and frame. A dump of the
// view it is in shows it on a line of its own naming the gravity.
//
// Threads: the session, inputs, outputs and layer are the application's, on
// the main thread; frames reach the outputs from the frame source's thread
// and the delegate runs on its queue. Ownership: all shared; a session keeps
// its inputs and outputs, a connection refers to its ports and output
// weakly; the output holds its delegate weakly and its queue strongly.
// Failure: errors as above; programming mistakes raise platform::Exception
// as the platform raises them; frames for nobody are dropped silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/capture_device.h"
#include "platform/camera/pixel_buffer.h"
#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/layer.h"

namespace platform {

inline constexpr const char* kCaptureSessionDidStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
inline constexpr const char* kCaptureSessionDidStopRunningNotification = "AVCaptureSessionDidStopRunningNotification";
inline constexpr const char* kCaptureInputPortFormatDescriptionDidChangeNotification =
    "AVCaptureInputPortFormatDescriptionDidChangeNotification";
inline constexpr const char* kPixelBufferPixelFormatTypeKey = "PixelFormatType";
inline constexpr const char* kLayerVideoGravityResize = "AVLayerVideoGravityResize";
inline constexpr const char* kLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* kLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

class CaptureInput;
class CaptureOutput;
class CaptureSession;

class CaptureInputPort {
 public:
  CaptureInputPort(CaptureInput& input, std::string mediaType) : input_(input), mediaType_(std::move(mediaType)) {}
  CaptureInput& input() const { return input_; }
  const std::string& mediaType() const { return mediaType_; }
  // The frame size while a running session uses the port; nothing before.
  std::optional<Size> formatDimensions() const;
  // The whole frame (origin at the top left); the zero rectangle before.
  Rect cleanAperture() const;
  bool isEnabled() const { return true; }

  // The session sets the size its frames have now; a change is posted.
  void setFormatDimensions(std::optional<Size> size);

 private:
  CaptureInput& input_;
  std::string mediaType_;
  mutable std::mutex mu_;
  std::optional<Size> dimensions_;
};

class CaptureInput {
 public:
  virtual ~CaptureInput() = default;
  const std::vector<std::shared_ptr<CaptureInputPort>>& ports() const { return ports_; }

 protected:
  std::vector<std::shared_ptr<CaptureInputPort>> ports_;
};

class CaptureDeviceInput : public CaptureInput {
 public:
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(std::shared_ptr<CaptureDevice> device,
                                                                   OptionalError* error = nullptr);
  const std::shared_ptr<CaptureDevice>& device() const { return device_; }

  explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device);

 private:
  std::shared_ptr<CaptureDevice> device_;
};

class CaptureConnection {
 public:
  // `mediaType`: what the connection carries besides its ports' media (the
  // preview's connection is video before its session has an input).
  CaptureConnection(std::vector<std::weak_ptr<CaptureInputPort>> ports, CaptureOutput* output, int orientation,
                    std::string mediaType = {});

  std::vector<std::shared_ptr<CaptureInputPort>> inputPorts() const;
  CaptureOutput* output() const { return output_; }
  bool hasMediaType(const std::string& mediaType) const;
  bool isEnabled() const { return true; }
  bool isVideoOrientationSupported() const { return true; }
  int videoOrientation() const { return orientation_; }
  void setVideoOrientation(int orientation);
  bool isVideoStabilizationSupported() const { return hasMediaType(kMediaTypeVideo); }
  bool enablesVideoStabilizationWhenAvailable() const { return stabilization_; }
  void setEnablesVideoStabilizationWhenAvailable(bool enables) { stabilization_ = enables; }

 private:
  std::vector<std::weak_ptr<CaptureInputPort>> ports_;
  CaptureOutput* output_;
  std::atomic<int> orientation_;
  std::string mediaType_;
  bool stabilization_ = false;
};

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
 public:
  virtual ~CaptureOutput() = default;
  std::vector<std::shared_ptr<CaptureConnection>> connections() const;
  // The first connection with an input port of the media type, or nullptr.
  std::shared_ptr<CaptureConnection> connectionWithMediaType(const std::string& mediaType) const;
  virtual std::string className() const = 0;

 protected:
  // The session it is in, or nullptr.
  CaptureSession* session() const { return session_; }

 private:
  friend class CaptureSession;
  CaptureSession* session_ = nullptr;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<CaptureConnection>> connections_;
};

class CaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
  virtual void captureOutputDidOutputSampleBuffer(CaptureOutput& output, const SampleBuffer& sampleBuffer,
                                                  CaptureConnection& connection) = 0;
  virtual void captureOutputDidDropSampleBuffer(CaptureOutput& output, const SampleBuffer& sampleBuffer,
                                                CaptureConnection& connection) {}
};

class CaptureVideoDataOutput : public CaptureOutput {
 public:
  CaptureVideoDataOutput();
  std::string className() const override { return "CaptureVideoDataOutput"; }

  Value videoSettings() const;
  void setVideoSettings(Value settings);
  std::vector<std::uint32_t> availableVideoPixelFormatTypes() const { return {kPixelFormat420YpCbCr8BiPlanarFullRange}; }
  bool alwaysDiscardsLateVideoFrames() const { return true; }

  void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                               DispatchQueuePtr queue);
  std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
  DispatchQueuePtr sampleBufferCallbackQueue() const;

  std::uint64_t deliveredFrameCount() const { return delivered_.load(); }
  std::uint64_t droppedFrameCount() const { return dropped_.load(); }

  // The camera offers a frame: true when it went to the delegate's queue,
  // false when there is no delegate or it was dropped as late. `done` runs
  // on the queue after the delegate's call.
  bool offer(std::shared_ptr<SampleBuffer> frame, std::function<void()> done);

 private:
  mutable std::mutex settingsMu_;
  Value settings_;
  std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate_;
  DispatchQueuePtr queue_;
  std::atomic<bool> busy_{false};
  std::atomic<std::uint64_t> delivered_{0}, dropped_{0};
};

class CaptureStillImageOutput : public CaptureOutput {
 public:
  using Completion = std::function<void(std::shared_ptr<SampleBuffer> imageDataSampleBuffer, OptionalError error)>;
  std::string className() const override { return "CaptureStillImageOutput"; }
  Value outputSettings() const { return settings_; }
  void setOutputSettings(Value settings) { settings_ = std::move(settings); }
  bool isCapturingStillImage() const { return capturing_; }
  void captureStillImageAsynchronouslyFromConnection(const std::shared_ptr<CaptureConnection>& connection,
                                                     Completion completion);

 private:
  Value settings_;
  bool capturing_ = false;
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
 public:
  CaptureSession() = default;
  virtual ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  const std::string& sessionPreset() const { return preset_; }
  bool canSetSessionPreset(const std::string& preset) const;
  void setSessionPreset(const std::string& preset);

  const std::vector<std::shared_ptr<CaptureInput>>& inputs() const { return inputs_; }
  const std::vector<std::shared_ptr<CaptureOutput>>& outputs() const { return outputs_; }
  virtual bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
  virtual void addInput(const std::shared_ptr<CaptureInput>& input);
  virtual void removeInput(const std::shared_ptr<CaptureInput>& input);
  virtual bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
  virtual void addOutput(const std::shared_ptr<CaptureOutput>& output);
  virtual void removeOutput(const std::shared_ptr<CaptureOutput>& output);

  void beginConfiguration();
  void commitConfiguration();
  std::vector<std::string> configurationJournal() const { return journal_; }

  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_.load(); }

  // For the camera: the device of the video input, and the frame size now.
  std::shared_ptr<CaptureDevice> videoDevice() const;
  std::optional<Size> frameSize() const;
  std::vector<std::shared_ptr<CaptureVideoDataOutput>> videoDataOutputs() const;

 private:
  void connect(CaptureOutput& output);
  void updatePorts();

  std::string preset_ = kCaptureSessionPresetHigh;
  std::vector<std::shared_ptr<CaptureInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  std::vector<std::string> journal_;
  int configurationDepth_ = 0;
  std::atomic<bool> running_{false};
  mutable std::mutex mu_;  // what the camera's thread reads: inputs, outputs, preset
};

class CaptureVideoPreviewLayer : public Layer {
 public:
  explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session);
  static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(std::shared_ptr<CaptureSession> session) {
    return std::make_shared<CaptureVideoPreviewLayer>(std::move(session));
  }

  const std::shared_ptr<CaptureSession>& session() const { return session_; }
  const std::shared_ptr<CaptureConnection>& connection() const { return connection_; }
  const std::string& videoGravity() const { return gravity_; }
  void setVideoGravity(std::string gravity) { gravity_ = std::move(gravity); }
  std::string dumpDescription() const override;

 private:
  std::shared_ptr<CaptureSession> session_;
  std::shared_ptr<CaptureConnection> connection_;
  std::string gravity_ = kLayerVideoGravityResizeAspect;
};

}  // namespace platform
