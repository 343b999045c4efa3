/*
 * Shows an image view's chosen image as its layer contents and drives frame animation with a
 * repeating timer. Each setter stores its field and calls showCurrent, which asks displayedImage
 * for an animation frame, then the highlighted image, then the plain image, and hands the result
 * to the layer; setImage also marks the two nearest ancestors for layout. startAnimating schedules
 * tick through a weak reference, tick advances a step counter and frame index until the repeat
 * count runs out, and stopAnimating drops the timer, which is what isAnimating tests.
 */
#include "platform/ui/image_view.h"

#include <cmath>

#include "platform/core/check.h"
#include "platform/core/timer.h"

namespace platform {

namespace {
constexpr double kDefaultFrameDuration = 1.0 / 30;

// Whole numbers print without a decimal point; others go through to_string's six decimals with
// trailing zeros cut, so 2.5 gives "2.500000" and then "2.5".
std::string number(double v) {
  if (v == std::floor(v)) return std::to_string(static_cast<long long>(v));
  std::string s = std::to_string(v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}
}  // namespace

std::string imageDumpText(const Image& image) {
  if (image.name()) return "\"" + *image.name() + "\"";
  const Size s = image.size();
  return number(s.width) + "x" + number(s.height);
}

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(ImagePtr image, ImagePtr highlightedImage) : ImageView(Rect{}) {
  image_ = std::move(image);
  highlightedImage_ = std::move(highlightedImage);
  if (image_) setFrame(Rect{{0, 0}, image_->size()});
  showCurrent();
}

ImageView::~ImageView() {
  // Invalidating the timer stops a scheduled tick from reaching this view while it is destroyed,
  // and any pending network load is cancelled.
  if (animationTimer_) animationTimer_->invalidate();
  if (load_) load_->cancel();
}

void ImageView::setImage(ImagePtr image) {
  assertOnMain();
  image_ = std::move(image);
  // True because a new image may change the size, so the ancestors lay it out again.
  showCurrent(true);
}

void ImageView::setHighlightedImage(ImagePtr image) {
  assertOnMain();
  highlightedImage_ = std::move(image);
  showCurrent();
}

void ImageView::setHighlighted(bool highlighted) {
  assertOnMain();
  highlighted_ = highlighted;
  showCurrent();
}

void ImageView::setAnimationImages(std::vector<ImagePtr> images) {
  assertOnMain();
  stopAnimating();
  // Null entries are dropped, so every stored frame can be shown and the count used for timing
  // counts only real images.
  std::erase(images, nullptr);
  animationImages_ = std::move(images);
}

void ImageView::startAnimating() {
  assertOnMain();
  if (animationImages_.empty() || isAnimating()) return;
  const std::size_t n = animationImages_.size();
  // Each image gets an equal share of the round: 0.3 s over 3 images steps every 0.1 s; with no
  // duration set each image lasts kDefaultFrameDuration.
  const double step = animationDuration_ > 0 ? animationDuration_ / static_cast<double>(n) : kDefaultFrameDuration;
  frame_ = 0;
  ticks_ = 0;
  // The timer holds only a weak reference, so it does not keep the view alive; once the view is
  // gone the callback does nothing.
  std::weak_ptr<View> weak = weak_from_this();
  animationTimer_ = Timer::scheduled(step, true, [weak](Timer&) {
    if (auto self = weak.lock()) static_cast<ImageView&>(*self).tick();
  });
  showCurrent();
}

void ImageView::stopAnimating() {
  assertOnMain();
  if (!animationTimer_) return;
  animationTimer_->invalidate();
  animationTimer_.reset();
  showCurrent();
}

void ImageView::tick() {
  // Guards against a tick that arrives after the animation stopped or its images were cleared.
  if (!animationTimer_ || animationImages_.empty()) return;
  const std::size_t n = animationImages_.size();
  ++ticks_;
  // ticks_ counts steps since the start, so with 3 images and a repeat count of 2 the sixth step
  // stops the animation and the still image returns.
  if (repeatCount_ > 0 && ticks_ >= n * static_cast<std::size_t>(repeatCount_)) {
    stopAnimating();
    return;
  }
  frame_ = ticks_ % n;
  showCurrent();
}

ImagePtr ImageView::displayedImage() const {
  if (isAnimating() && frame_ < animationImages_.size()) return animationImages_[frame_];
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

void ImageView::showCurrent(bool resized) {
  layer().setContents(displayedImage());
  if (resized && superview()) {
    superview()->setNeedsLayout();
    if (superview()->superview()) superview()->superview()->setNeedsLayout();
  }
}

Size ImageView::sizeThatFits(Size) const {
  // The plain image decides the size even while a highlighted image or a frame is shown; only
  // without one does the shown image count.
  if (ImagePtr shown = image_ ? image_ : displayedImage()) return shown->size();
  return Size{0, 0};
}

void ImageView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  if (ImagePtr shown = displayedImage()) facts.push_back("image=" + imageDumpText(*shown));
  if (isAnimating()) facts.push_back("animating");
}

}  // namespace platform
