/*
 * Draws an activity indicator of slanted coloured stripes that slide sideways, driven by a
 * repeating timer or by progress values. decrementOffset and incrementOffset move the shared
 * offset, set the direction flag and ask for a redraw. drawRect paints the stripes from that
 * offset and moves the colour index when the offset reaches its wrap point. startAnimating owns a
 * timer that holds the view weakly, and stopAnimating and the destructor invalidate it.
 */
#include "app/View/PXActivityIndicatorView.h"

#include <cmath>
#include <string>

#include "platform/core/check.h"
#include "platform/image/graphics_context.h"
#include "platform/image/named_images.h"
#include "platform/ui/layer.h"

using namespace platform;

namespace {

// The index is taken mod 6 to stay inside the six-entry palette. Each entry is split into its
// high, middle and low bytes, scaled to 0 to 1 as red, green and blue.
Color paletteColor(std::int32_t index) {
  const std::uint32_t rgb = kPXActivityIndicatorPalette[static_cast<std::size_t>(index % 6)];
  return Color::rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

}  // namespace

// Sizes the view to the named image, 20 by 20 when it is absent. The view's layer is masked by a
// layer showing that image, and the mask is sized after setFrame so it covers the new bounds.
PXActivityIndicatorView::PXActivityIndicatorView() : ActivityIndicatorView(ActivityIndicatorViewStyle::Gray) {
  setBackgroundColor(Color::clearColor());
  Size size{20, 20};
  auto image = imageNamed(kPXActivityIndicatorImageName);
  if (image) size = image->size();
  setFrame({{0, 0}, size});
  auto mask = std::make_shared<Layer>();
  mask->setContents(image);
  mask->setFrame(layer().bounds());
  layer().setMask(mask);
  // Replaces the member defaults of 64-point stripes and a 0.002 s period.
  stripeWidth_ = kPXPlimboIndicatorStripeWidth;
  animationTimeInterval_ = kPXPlimboIndicatorTimerStep;
}

// Keeps the member defaults for stripe width and timer period, and stays visible while stopped.
PXActivityIndicatorView::PXActivityIndicatorView(const Rect& frame)
    : ActivityIndicatorView(ActivityIndicatorViewStyle::Gray), plain_(true) {
  setHidesWhenStopped(false);
  setFrame(frame);
  setBackgroundColor(Color::clearColor());
}

// Stops the platform timer when the view goes.
PXActivityIndicatorView::~PXActivityIndicatorView() {
  if (timer_) timer_->invalidate();
}

void PXActivityIndicatorView::setStripeWidth(double width) {
  stripeWidth_ = width;
  // Redraws so the new width takes effect.
  setNeedsDisplay();
}

void PXActivityIndicatorView::startAnimating() {
  assertOnMain();
  // Returns so only one timer ever drives the offset.
  if (isAnimating()) return;
  // shared_from_this needs the view to be owned by a shared_ptr when animation starts.
  std::weak_ptr<PXActivityIndicatorView> weak =
      std::static_pointer_cast<PXActivityIndicatorView>(shared_from_this());
  // Each tick steps left; once the view is gone the lock fails and the timer invalidates itself.
  timer_ = Timer::scheduled(animationTimeInterval_, true, [weak](Timer& timer) {
    if (auto self = weak.lock())
      self->decrementOffset();
    else
      timer.invalidate();
  });
  ActivityIndicatorView::startAnimating();
}

void PXActivityIndicatorView::stopAnimating() {
  assertOnMain();
  // Resetting drops the timer so isAnimating reads false and a later start makes a new one.
  if (timer_) timer_->invalidate();
  timer_.reset();
  ActivityIndicatorView::stopAnimating();
}

// Compared with the last value: 10 after 5 steps left, 3 after 5 steps right, and an equal value
// starts the timer.
void PXActivityIndicatorView::setProgress(double points) {
  assertOnMain();
  if (points > progress_)
    decrementOffset();
  else if (points < progress_)
    incrementOffset();
  else
    startAnimating();
  progress_ = points;
}

// With width 15 and step 2, the offset goes 0, -2, … -14, -16, and the next call resets it to 0
// because -16 is at or below -15.
void PXActivityIndicatorView::decrementOffset() {
  increment_ = false;
  if (offset_ <= -stripeWidth_)
    offset_ = 0;
  else
    offset_ -= kPXActivityIndicatorStep;
  setNeedsDisplay();
}

// Mirror of decrementOffset: with width 15, the offset goes 0, -15, -13, … -1, 1, and the next
// call jumps back to -15.
void PXActivityIndicatorView::incrementOffset() {
  increment_ = true;
  if (offset_ >= 0)
    offset_ = -stripeWidth_;
  else
    offset_ += kPXActivityIndicatorStep;
  setNeedsDisplay();
}

void PXActivityIndicatorView::drawRect(const Rect& rect) {
  auto context = currentContext();
  if (!context) return;
  context->saveGState();
  // The state is restored before this early return so saves and restores stay paired.
  if (stripeWidth_ == 0) {
    checkFailed("self.stripeWidth != 0");
    context->restoreGState();
    return;
  }
  const double w = stripeWidth_;
  const double width = rect.width(), height = rect.height();
  double x = offset_;
  std::int32_t index = nextStripColorIndex_;
  if (w > 0) {
    // Stripes begin at the offset and run one stripe width past the right edge so the slant covers
    // it. With width 20, w 15 and offset -4, stripes start at -4, 11 and 26, and the loop stops at
    // 41.
    while (x < w + width) {
      context->setFillColor(paletteColor(index));
      context->fillPolygon({{x, height}, {x - w, 0}, {x, 0}, {x + w, height}});
      x += w;
      ++index;
    }
  }
  // The colour index moves only on a draw at the wrap point, forward after left steps and back
  // after right steps. Each stripe's colour then stays near its place when the offset jumps by one
  // stripe width.
  if (offset_ <= -w && !increment_)
    nextStripColorIndex_ = (nextStripColorIndex_ + 1) % 6;
  else if (offset_ >= 0 && increment_)
    nextStripColorIndex_ = nextStripColorIndex_ <= 0 ? 5 : nextStripColorIndex_ - 1;
  context->restoreGState();
}

void PXActivityIndicatorView::dumpFacts(std::vector<std::string>& facts) const {
  ActivityIndicatorView::dumpFacts(facts);
  // The offset is rounded to a whole number for the dump.
  facts.push_back("stripes=" + std::to_string(std::lround(offset_)));
}
