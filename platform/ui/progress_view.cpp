/*
 * Implements the two progress views as models that keep state and draw nothing. ProgressView
 * clamps the value it is given and keeps a fixed height of 2 points. ActivityIndicatorView takes
 * its size from its style. While `hidesWhenStopped` holds, its hidden flag follows whether it
 * animates.
 */
#include "platform/ui/progress_view.h"

#include <algorithm>
#include <cmath>

#include "platform/core/check.h"
#include "platform/ui/image_view.h"

namespace platform {

namespace {
constexpr double kProgressViewHeight = 2;

// Only WhiteLarge is 37 by 37; White and Gray are both 20 by 20.
Size indicatorSize(ActivityIndicatorViewStyle style) {
  return style == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}
}  // namespace

// Starts 0 wide and 2 high; the width comes from the frame that code or layout sets later.
ProgressView::ProgressView(ProgressViewStyle style) : View(Rect::make(0, 0, 0, kProgressViewHeight)), style_(style) {}

ProgressView::ProgressView(const Rect& frame) : View(frame) {}

void ProgressView::setProgress(double progress, bool animated) {
  assertOnMain();
  // std::clamp would pass NaN through unchanged, so NaN is turned into 0 first. Values out of
  // range are clamped: 1.7 becomes 1 and −0.2 becomes 0.
  progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
  setNeedsDisplay();
}

// Ignores the proposed size; it answers the current width and the fixed height.
Size ProgressView::sizeThatFits(Size size) const { return Size{bounds().size.width, kProgressViewHeight}; }

void ProgressView::dumpFacts(std::vector<std::string>& facts) const {
  facts.push_back("progress=" + formatNumber(progress_));
  if (progressImage_) facts.push_back("progress-image=" + imageDumpText(*progressImage_));
  if (trackImage_) facts.push_back("track-image=" + imageDumpText(*trackImage_));
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{Point{}, indicatorSize(style)}), style_(style) {
  // `hidesWhenStopped_` starts true and `animating_` starts false, so the indicator starts hidden.
  setHidden(true);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  // Keeps the origin and replaces only the size. Going from WhiteLarge to Gray shrinks 37 by 37 to
  // 20 by 20.
  setBounds(Rect{bounds().origin, indicatorSize(style)});
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While it animates the indicator stays visible; the new setting takes effect at the next stop.
  if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
  assertOnMain();
  animating_ = true;
  if (hidesWhenStopped_) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  assertOnMain();
  animating_ = false;
  // Without `hidesWhenStopped` the indicator stays visible after it stops.
  if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size size) const { return indicatorSize(style_); }

void ActivityIndicatorView::dumpFacts(std::vector<std::string>& facts) const {
  if (animating_) facts.push_back("animating");
}

}  // namespace platform
