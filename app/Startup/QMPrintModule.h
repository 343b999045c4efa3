// QMPrintModule: what the screens below the print screens reach of them, as a
// narrow interface: the print list of photos (keyed by print id: a stored
// photo's remote id, else its camera-roll asset URL), the floating print-list
// button with its count badge, and the screen whose view flies a photo's
// image to that button, and the offer of the photo-print orders still to be
// handled (placed but unpaid or unconfirmed), which the folder browser makes
// when it loads (`cancelFailedPayedOrderInCache`; a module without order
// handling offers nothing).
//
// `printControllerWithPhotos`: the print screen of display photos (the
// photos put on its print list), for the caller to present inside a new
// navigation controller; a module without one logs a line and answers
// nothing.
//
// The print subsystem installs its module in its registering call
// (`QMRegisterPrintStoryboard`); until then `shared()` answers nothing, and
// the `...OrLog` helpers write a log line and do nothing.
//
// Threads: main thread only; the slot itself is guarded.
// Ownership: the slot holds the installed module; a fly-to-list screen is
// the caller's, its completion runs once, on the main thread.
// Failure: none; a missing module is logged by the helpers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace platform {
class ViewController;
}
class PXPhoto;

class QMPrintModule {
 public:
  virtual ~QMPrintModule() = default;

  // Whether the id is on the print list.
  virtual bool isPhotoIDSaved(const std::string& printId) = 0;
  // Adds the ids to the list, skipping those already there.
  virtual void addPhotosToPrint(const std::vector<std::string>& printIds) = 0;
  // Shows the floating print-list button when the list is not empty and,
  // when asked, refreshes its badge.
  virtual void showPrintListButtonAndRefreshBadge(bool refreshBadge) = 0;
  // Shows the floating print-list button and refreshes its badge.
  void showPrintListButton() { showPrintListButtonAndRefreshBadge(true); }
  // The screen whose view flies `image` to the print-list button, then calls
  // `completion`; the caller adds its view to the application's window.
  virtual std::shared_ptr<platform::ViewController> animationControllerWithImage(platform::ImagePtr image,
                                                                                 std::function<void()> completion) = 0;
  // Lets a print widget show the orders still to be handled over the key
  // window's root screen.
  virtual void cancelFailedPayedOrderInCache() {}
  // The print screen with these photos to print.
  virtual std::shared_ptr<platform::ViewController> printControllerWithPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos);

  static std::shared_ptr<QMPrintModule> shared();
  static void install(std::shared_ptr<QMPrintModule> module);
  // `shared()`, or nothing with the log line "no print module installed: <call>".
  static std::shared_ptr<QMPrintModule> sharedOrLog(const char* call);
};
