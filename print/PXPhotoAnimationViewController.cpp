/*
 * Builds the flight screen: when the view loads, the image view is placed 80 x 80 on its centre.
 * The first startAnimations call, from viewDidAppear or from the caller, animates the image view
 * onto the print-list button's frame, and started_ makes later calls return at once. The
 * completion block keeps the screen alive through a shared pointer until the animation ends. It
 * then runs the stored completion once and removes the view from its superview.
 */
#include "print/PXPhotoAnimationViewController.h"

#include "print/PXPrintPhotoService.h"

using namespace platform;

PXPhotoAnimationViewController::PXPhotoAnimationViewController(ImagePtr image, std::function<void()> completion)
    : imageView_(std::make_shared<ImageView>(std::move(image))), completion_(std::move(completion)) {}

void PXPhotoAnimationViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(Color::clearColor());
  const Rect bounds = view()->bounds();
  imageView_->setFrame(Rect{bounds.origin.x + bounds.size.width / 2 - kPXPhotoFlightSide / 2,
                            bounds.origin.y + bounds.size.height / 2 - kPXPhotoFlightSide / 2, kPXPhotoFlightSide,
                            kPXPhotoFlightSide});
  view()->addSubview(imageView_);
}

void PXPhotoAnimationViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  startAnimations();
}

void PXPhotoAnimationViewController::startAnimations() {
  if (started_) return;
  started_ = true;
  const Rect target = PXPrintPhotoService::sharedInstance().printListButtonFrame();
  // This strong pointer, captured by the completion block, holds the screen until the flight ends
  // even if the caller drops it; shared_from_this requires the screen to be owned by a shared_ptr.
  auto self = std::static_pointer_cast<PXPhotoAnimationViewController>(shared_from_this());
  auto imageView = imageView_;
  View::animateWithDuration(
      kPXPhotoFlightDuration, [imageView, target] { imageView->setFrame(target); },
      [self](bool) {
        // The completion is moved out and the member cleared before it is called, so it cannot run
        // a second time.
        auto completion = std::move(self->completion_);
        self->completion_ = nullptr;
        if (completion) completion();
        self->view()->removeFromSuperview();
      });
}
