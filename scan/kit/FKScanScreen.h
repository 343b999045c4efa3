// FKScanScreen: what the scanning kit asks of the scan screen that owns the
// camera (the kit singleton's `currentFerrikVC`, ferrikSingleTon.h), and
// ferrikViewControllerDelegate, the host's delegate of that screen as far as
// the kit's usage events reach it.
//
// The scan screen is the camera manager's delegate while it is visible
// (AVCamCaptureManager_FKDelegate), shows the zoom as the share of the
// camera's width on screen (`cameraWidthPercent`) and has the host's delegate
// (`delegate`). The kit acts only for the current screen: a frame whose
// receiver is not the current screen is dropped.
//
// Threads: `cameraWidthPercent` on the main thread; `delegate` and the
// delegate's usage events on any thread (the barcode plug-in sends them
// from the capture queue). Ownership: the kit holds screens and delegates
// weakly. Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/core/value.h"
#include "scan/kit/AVCamCaptureManager_FKDelegate.h"

// The host's delegate of the scan screen; every member is optional (empty
// default bodies).
class ferrikViewControllerDelegate {
 public:
  virtual ~ferrikViewControllerDelegate() = default;
  // A usage event of the kit, by name, and with its arguments.
  virtual void ferrikStepwatch(const std::string& name) {}
  virtual void ferrikStepwatch(const std::string& name, const platform::Dict& args) {}
};

class FKScanScreen : public AVCamCaptureManager_FKDelegate {
 public:
  // The share of the camera's pixel width shown across the screen (1 at no
  // zoom).
  virtual double cameraWidthPercent() const = 0;
  virtual std::shared_ptr<ferrikViewControllerDelegate> delegate() const = 0;
};
