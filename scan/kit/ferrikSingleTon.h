// ferrikSingleTon: the scanning kit's process-wide state: which scan screen
// owns the camera now (`currentFerrikVC`), the kit's resource bundle (the
// resource folder "scan", registered by `QMRegisterScanInterface`), the
// camera manager's shared instance and the kit's folder.
//
// The kit's rule everywhere: a camera frame, a gesture, a usage event or a
// result is acted on only by or for the current screen. The screen sets
// itself current when it takes the camera and clears it when it goes.
//
// Threads: `sharedInstance`, `sharedResBundle`, `ferrikDir` and
// `currentFerrikVC` from any thread (the current screen is guarded: the
// capture queue reads it for every frame); `setCurrentFerrikVC` and
// `sharedCameraInst` on the main thread. Ownership: the singleton lives for
// the process and holds the current screen weakly (a screen that is gone
// reads as none). Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/core/guarded.h"
#include "scan/kit/FKScanScreen.h"

class AVCamCaptureManager_FK;

// The kit's resource bundle: where its pictures and sounds lie.
struct FKResourceBundle {
  std::string resourcePath;
};

// The info key of the main bundle listing the scan screen's external hosts
// (`isExternalURL_FK`), and the build's placeholders for them.
inline constexpr const char* kFerrikExternalHostsKey = "FerrikExternalHosts";

// The kit's resource folder under the bundle's resources.
inline constexpr const char* kFerrikResourceFolder = "scan";

class ferrikSingleTon {
 public:
  static ferrikSingleTon& sharedInstance();
  // The kit's bundle, made once: the folder "scan" of the bundle's resources.
  static const FKResourceBundle& sharedResBundle();
  // The camera manager's shared instance (made on first use).
  static std::shared_ptr<AVCamCaptureManager_FK> sharedCameraInst();
  // "<application support>/ferrik"; nothing is created.
  static std::string ferrikDir();

  std::shared_ptr<FKScanScreen> currentFerrikVC() const;
  void setCurrentFerrikVC(const std::shared_ptr<FKScanScreen>& screen);

  ferrikSingleTon(const ferrikSingleTon&) = delete;
  ferrikSingleTon& operator=(const ferrikSingleTon&) = delete;

 private:
  ferrikSingleTon() = default;
  platform::Guarded<std::weak_ptr<FKScanScreen>> current_;
};

// The scanning kit's registering call at start-up: its resource folder, the
// placeholder of its stand-alone app's store page and those of its external
// hosts.
void QMRegisterScanInterface();
