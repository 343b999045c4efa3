// PXPrintListModule: the print screens as the screens below them reach them
// (app/Startup/QMPrintModule.h), over the print service
// (PXPrintPhotoService.h): the print list in the user's list file, the
// floating button with its badge, the fly-to-list screen
// (PXPhotoAnimationViewController.h, started at once; the caller adds its
// view to the window), the orders still to handle, and the print screen of
// chosen photos. `QMRegisterPrintStoryboard` installs one.
//
// Threads: main thread only. Ownership: the module holds nothing; the
// screens it makes are the caller's. Failure: as the service's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup/QMPrintModule.h"

class PXPrintListModule : public QMPrintModule {
 public:
  bool isPhotoIDSaved(const std::string& printId) override;
  void addPhotosToPrint(const std::vector<std::string>& printIds) override;
  void showPrintListButtonAndRefreshBadge(bool refreshBadge) override;
  std::shared_ptr<platform::ViewController> animationControllerWithImage(platform::ImagePtr image,
                                                                         std::function<void()> completion) override;
  void cancelFailedPayedOrderInCache() override;
  std::shared_ptr<platform::ViewController> printControllerWithPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos) override;
};
