#include "app/View/PXActivityIndicatorView.h"

#include <cmath>
#include <string>

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"

using namespace platform;

PXActivityIndicatorView::PXActivityIndicatorView() : ActivityIndicatorView(ActivityIndicatorViewStyle::Gray) {
  Size size{20, 20};
  if (auto image = imageNamed(kPXActivityIndicatorImageName)) size = image->size();
  setFrame({{0, 0}, size});
}

PXActivityIndicatorView::PXActivityIndicatorView(const Rect& frame)
    : ActivityIndicatorView(ActivityIndicatorViewStyle::Gray), plain_(true) {
  setHidesWhenStopped(false);
  setFrame(frame);
  setBackgroundColor(Color::clearColor());
}

PXActivityIndicatorView::~PXActivityIndicatorView() {
  if (timer_) timer_->invalidate();
}

void PXActivityIndicatorView::startAnimating() {
  assertOnMain();
  if (!plain_) {
    ActivityIndicatorView::startAnimating();
    return;
  }
  if (timer_ && timer_->isValid()) return;
  std::weak_ptr<PXActivityIndicatorView> weak =
      std::static_pointer_cast<PXActivityIndicatorView>(shared_from_this());
  timer_ = Timer::scheduled(timerStep_, true, [weak](Timer& timer) {
    if (auto self = weak.lock())
      self->moveStripes(-1);
    else
      timer.invalidate();
  });
  ActivityIndicatorView::startAnimating();
}

void PXActivityIndicatorView::stopAnimating() {
  assertOnMain();
  if (timer_) timer_->invalidate();
  timer_.reset();
  ActivityIndicatorView::stopAnimating();
}

void PXActivityIndicatorView::setProgress(double points) {
  assertOnMain();
  if (points > progress_)
    moveStripes(-1);
  else if (points < progress_)
    moveStripes(1);
  else
    startAnimating();
  progress_ = points;
}

void PXActivityIndicatorView::moveStripes(double points) {
  stripeOffset_ = std::fmod(stripeOffset_ + points, stripeWidth_);
  if (stripeOffset_ < 0) stripeOffset_ += stripeWidth_;
  setNeedsDisplay();
}

void PXActivityIndicatorView::dumpFacts(std::vector<std::string>& facts) const {
  ActivityIndicatorView::dumpFacts(facts);
  if (plain_) facts.push_back("stripes=" + std::to_string(std::lround(stripeOffset_)));
}
