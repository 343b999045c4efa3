// PXPhotoAnimationViewController: a photo flying into the floating
// print-list button (PXPrintPhotoService.h). Its view is a plain,
// transparent, full-screen view that the caller adds to the application's
// window above everything (the screen is not presented). When the view has
// loaded, the image view (80 x 80) sits on the view's centre; `startAnimations`
// (when the view appears, or called by the caller once the view is in the
// window) moves it over kPXPhotoFlightDuration onto the button's frame,
// then runs the completion once and removes the view.
//
// Threads: main thread only. Ownership: the running animation holds the
// screen; the screen holds its completion until it has run.
// Failure: none; with no button the photo flies to the zero rectangle.
#pragma once

#include <functional>
#include <memory>

#include "platform/image/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view_controller.h"

inline constexpr double kPXPhotoFlightDuration = 0.5;
inline constexpr double kPXPhotoFlightSide = 80;

class PXPhotoAnimationViewController : public platform::ViewController {
 public:
  PXPhotoAnimationViewController(platform::ImagePtr image, std::function<void()> completion);

  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  // Starts the flight once; later calls do nothing.
  void startAnimations();

 private:
  std::shared_ptr<platform::ImageView> imageView_;
  std::function<void()> completion_;
  bool started_ = false;
};
