// AVCamCaptureManager_FKDelegate: what the camera manager tells the screen
// that drives it (AVCamCaptureManager_FK.h). Every member is optional: the
// empty default bodies stand for a delegate that does not answer it.
//
// Threads: `processPreview` runs on the manager's capture queue (one frame at
// a time; the sample buffer is valid only for the call); every other member
// runs on the main thread. Ownership: the manager holds its delegate weakly.
// Failure: errors arrive as platform::Error values; nothing throws.
#pragma once

#include <memory>

#include "platform/camera/pixel_buffer.h"
#include "platform/core/error.h"

class AVCamCaptureManager_FKDelegate {
 public:
  virtual ~AVCamCaptureManager_FKDelegate() = default;
  virtual void captureStillImageFailedWithError(const platform::Error& error) {}
  virtual void acquiringDeviceLockFailedWithError(const platform::Error& error) {}
  virtual void someOtherError(const platform::Error& error) {}
  virtual void deviceCountChanged() {}
  virtual void handleCaptureData(const std::shared_ptr<platform::SampleBuffer>& imageDataSampleBuffer) {}
  virtual void processPreview(const platform::SampleBuffer& sampleBuffer) {}
  virtual void hidePreview() {}
  virtual void showPreview() {}
};
