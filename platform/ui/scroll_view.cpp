/*
 * Models a scrolling view whose content offset is the origin of its bounds, and `moveOffset` is
 * the one place that changes it. A pan recogniser drives drags with rubber-band resistance past
 * the edges. When a drag ends, `endDrag` picks a target (a page boundary when paging) and
 * decelerates to it. Animated offsets, deceleration and zooming all run as timed motions.
 * `runMotion` schedules one timer per frame and tags them with a generation that `stopMotion`
 * bumps, so stale frames do nothing. A second recogniser sees each finger land and can hold
 * touches back from the content. Zoom scales the delegate's view with a transform and sets the
 * content size to match.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/touch.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// Sees each finger land (it stops a motion and starts tracking) and holds
// the touch back from the content for kScrollContentTouchDelay when the
// scroll view delays content touches. It never recognises: it fails once
// the delay is over or the finger lifts, or when a drag takes the touch.
class ScrollViewTouchRecognizer : public GestureRecognizer {
 public:
  explicit ScrollViewTouchRecognizer(ScrollView& scrollView) : scrollView_(scrollView) {
    // The content keeps its touches. Only their `touchesBegan` is held back, until this recogniser
    // fails.
    setCancelsTouchesInView(false);
    setDelaysTouchesBegan(true);
  }

 protected:
  void touchesBegan(const TouchList& touches, const Event& event) override {
    // The counts are equal only when every touch it holds is new, that is, when the first finger
    // lands.
    if (numberOfTouches() == touches.size()) scrollView_.fingerLanded(touches.front());
    // No delay wanted: failing at once releases the touches to the content straight away.
    if (!scrollView_.delaysContentTouches()) {
      setState(GestureRecognizerState::Failed);
      return;
    }
    if (numberOfTouches() == touches.size()) {
      // Only the first landing starts the timer. When it fires, the held touches are handed on
      // without an event.
      runAfter(kScrollContentTouchDelay, [this] { handOn(nullptr); });
    }
  }
  void touchesMoved(const TouchList& touches, const Event& event) override { scrollView_.fingerMoved(); }
  // A finger that lifts before the delay hands the touches on with the ending event.
  void touchesEnded(const TouchList& touches, const Event& event) override { handOn(&event); }

 private:
  // The held touches go on to their content views, each as the scroll view
  // agrees; then the recogniser fails, which releases them.
  void handOn(const Event* event) {
    for (const auto& touch : this->touches()) {
      View* content = touch->view();
      if (!content) continue;
      // Made by count: GCC 12, optimising, warns falsely (-Wfree-nonheap-object)
      // on a list made from `{touch}` here.
      const TouchList one(1, touch);
      // A touch the scroll view refuses is kept from its content view; the others are delivered
      // when the recogniser fails below.
      if (!scrollView_.touchesShouldBegin(one, event, content)) keepFromView(*touch);
    }
    setState(GestureRecognizerState::Failed);
  }

  ScrollView& scrollView_;
};

namespace {

// `lo` wins when it exceeds `hi`: clampTo(5, 10, 0) is 10.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Ease-out curve: 0.5 gives 0.75, and 1 gives 1.
double ease(double u) { return 1 - (1 - u) * (1 - u); }

Point lerp(Point a, Point b, double f) { return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }

// The page boundary for `offset` moving at `velocity` (pages of `size`).
double pageTarget(double offset, double velocity, double size) {
  // A zero or negative page size leaves the offset where it is.
  if (size <= 0) return offset;
  const double page = offset / size;
  // With offset 450 and pages of 320 (page 1.40625): a positive velocity gives 640, a negative one
  // 320, and zero rounds to 320.
  if (velocity > 0) return std::ceil(page) * size;
  if (velocity < 0) return std::floor(page) * size;
  return std::floor(page + 0.5) * size;
}

// Past an edge of [lo, hi] the part beyond is halved (bouncing) or dropped.
double resisted(double v, double lo, double hi, bool bounces) {
  // With lo 0, v = −40 gives −20 when bouncing and 0 when not.
  if (v < lo) return bounces ? lo + (v - lo) / 2 : lo;
  if (v > hi) return bounces ? hi + (v - hi) / 2 : hi;
  return v;
}

}  // namespace

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
  pan_ = std::make_shared<PanGestureRecognizer>();
  // The pan's target hands each state change to `panned`.
  pan_->addTarget([this](GestureRecognizer& r) { panned(static_cast<PanGestureRecognizer&>(r)); });
  addGestureRecognizer(pan_);
  touchRecognizer_ = std::make_shared<ScrollViewTouchRecognizer>(*this);
  addGestureRecognizer(touchRecognizer_);
}

ScrollView::~ScrollView() {
  // Pending motion timers are cancelled so that none is left on the clock.
  for (Clock::TimerId id : motionTimers_) Clock::cancel(id);
}

// Geometry.

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Content 1000 high in bounds 400 high, with insets of 10 on top and 20 at the bottom: the range
// is −10 to 620. Content that fits gives a maximum equal to the minimum.
Point ScrollView::maximumContentOffset() const {
  const Point lo = minimumContentOffset();
  return {std::max(lo.x, contentSize_.width + contentInset_.right - bounds().size.width),
          std::max(lo.y, contentSize_.height + contentInset_.bottom - bounds().size.height)};
}

bool ScrollView::canDrag(bool horizontal) const {
  if (!scrollEnabled_) return false;
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // Always-bounce counts only while `bounces_` is on.
  if (horizontal) return hi.x > lo.x || (bounces_ && alwaysBounceHorizontal_);
  return hi.y > lo.y || (bounces_ && alwaysBounceVertical_);
}

void ScrollView::setContentInset(const EdgeInsets& insets) {
  assertOnMain();
  contentInset_ = insets;
  setNeedsLayout();
  keepOffsetInRange();
}

void ScrollView::keepOffsetInRange() {
  // During a drag, while it ends, or while a finger is down, the offset may rest outside the
  // range, so it is left alone.
  if (dragging_ || endingDrag_ || isTracking()) return;
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  auto inRange = [&](Point p) { return Point{clampTo(p.x, lo.x, hi.x), clampTo(p.y, lo.y, hi.y)}; };
  if (decelerating_) {
    // A deceleration heading out of the new range is sent again to the clamped target instead of
    // jumping.
    const Point target = inRange(decelerationTarget_);
    if (target != decelerationTarget_) decelerateTo(target);
    return;
  }
  if (!motionTimers_.empty()) return;  // an animated offset or zoom ends where it was sent
  const Point offset = inRange(contentOffset());
  if (offset != contentOffset()) moveOffset(offset);
}

void ScrollView::setContentSize(Size size) {
  // Observers of "contentSize" hear only real changes.
  if (size == contentSize_) return;
  contentSize_ = size;
  announce("contentSize");
}

void ScrollView::moveOffset(Point offset) {
  if (offset == contentOffset()) return;
  setBounds(Rect{offset, bounds().size});
  // Observers of "contentOffset", such as a RefreshControl, hear every move, before the delegate
  // does.
  announce("contentOffset");
  setNeedsLayout();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  assertOnMain();
  if (!animated) {
    // Cancels any motion, so a running animation or deceleration does not overwrite the offset on
    // its next frame.
    stopMotion();
    moveOffset(offset);
    return;
  }
  // Animating to the current offset returns without calling `scrollViewDidEndScrollingAnimation`.
  if (offset == contentOffset()) return;
  const Point from = contentOffset();
  runMotion(
      kScrollAnimationDuration, [this, from, offset](double f) { moveOffset(lerp(from, offset, f)); },
      [this] {
        if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
      });
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  assertOnMain();
  const Rect r = rect.standardized();
  const Rect visible = bounds().inset(contentInset_);
  Point target = contentOffset();
  auto axis = [](double lo, double hi, double visibleLo, double visibleHi, double& offset) {
    // A rect above the visible area, or taller than it, puts its leading edge at the visible
    // area's leading edge. A rect below it scrolls just far enough: visible y 0–400 and a rect
    // 500–550 add 150.
    if (lo < visibleLo || hi - lo > visibleHi - visibleLo) {
      offset -= visibleLo - lo;  // its leading edge at the leading edge
    } else if (hi > visibleHi) {
      offset += hi - visibleHi;
    }
  };
  axis(r.minX(), r.maxX(), visible.minX(), visible.maxX(), target.x);
  axis(r.minY(), r.maxY(), visible.minY(), visible.maxY(), target.y);
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // Clamped to the range, so a rect near the end of the content stops at the maximum offset.
  target = {clampTo(target.x, lo.x, hi.x), clampTo(target.y, lo.y, hi.y)};
  if (target != contentOffset()) setContentOffset(target, animated);
}

// Behaviour.

void ScrollView::setScrollEnabled(bool on) {
  assertOnMain();
  scrollEnabled_ = on;
  // Disabling also disables the pan, so no drag can begin.
  pan_->setEnabled(on);
}

void ScrollView::setDelaysContentTouches(bool on) { delaysContentTouches_ = on; }

bool ScrollView::isTracking() const {
  auto touch = trackedTouch_.lock();
  // A touch that is gone, ended or cancelled no longer counts as tracking.
  return touch && touch->phase() != TouchPhase::Ended && touch->phase() != TouchPhase::Cancelled;
}

// The drag.

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  if (&recognizer != pan_.get()) return View::gestureRecognizerShouldBegin(recognizer);
  const Point t = pan_->translationInView(this);
  // The larger component of the translation picks the axis: (3, 10) asks whether a vertical drag
  // is possible.
  if (std::fabs(t.x) > std::fabs(t.y)) return canDrag(true);
  return canDrag(false);
}

bool ScrollView::trackedFingerMovedAway() {
  auto touch = trackedTouch_.lock();
  if (!touch) return false;
  const Point p = touch->locationInView(nullptr);
  // Once past the allowable movement, the flag stays set until the next finger lands.
  if (std::hypot(p.x - trackedTouchStart_.x, p.y - trackedTouchStart_.y) > kGestureAllowableMovement)
    trackedTouchMovedAway_ = true;
  return trackedTouchMovedAway_;
}

void ScrollView::fingerLanded(const std::shared_ptr<Touch>& touch) {
  trackedTouch_ = touch;
  trackedTouchStart_ = touch->locationInView(nullptr);
  trackedTouchMovedAway_ = false;
  // A landing finger stops a deceleration or animation where it is.
  if (!motionTimers_.empty()) stopMotion();
}

void ScrollView::panned(PanGestureRecognizer& pan) {
  switch (pan.state()) {
    case GestureRecognizerState::Began:
      stopMotion();
      dragStart_ = contentOffset();
      if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
      dragging_ = true;
      // Falls through, so the first translation is applied at once.
      [[fallthrough]];
    case GestureRecognizerState::Changed: {
      // A Changed state with no Began before it is ignored.
      if (!dragging_) return;
      const Point t = pan.translationInView(this);
      const Point lo = minimumContentOffset(), hi = maximumContentOffset();
      Point o = contentOffset();
      // The offset is the start minus the translation. A finger moving down 40 from 0 gives −40,
      // which becomes −20 when bouncing.
      if (canDrag(true)) o.x = resisted(dragStart_.x - t.x, lo.x, hi.x, bounces_);
      if (canDrag(false)) o.y = resisted(dragStart_.y - t.y, lo.y, hi.y, bounces_);
      moveOffset(o);
      return;
    }
    case GestureRecognizerState::Ended: endDrag(pan.velocityInView(this)); return;
    case GestureRecognizerState::Cancelled: endDrag({}); return;
    default: return;
  }
}

Point ScrollView::targetFor(Point velocity) const {
  const Point offset = contentOffset();
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  Point target = offset;
  if (canDrag(true)) {
    // Without paging the target is the velocity times the deceleration duration past the offset.
    // Either way it is clamped, and an axis that cannot drag keeps its offset.
    target.x = pagingEnabled_ ? pageTarget(offset.x, velocity.x, bounds().size.width)
                              : offset.x + velocity.x * kScrollDecelerationDuration;
    target.x = clampTo(target.x, lo.x, hi.x);
  }
  if (canDrag(false)) {
    target.y = pagingEnabled_ ? pageTarget(offset.y, velocity.y, bounds().size.height)
                              : offset.y + velocity.y * kScrollDecelerationDuration;
    target.y = clampTo(target.y, lo.y, hi.y);
  }
  return target;
}

void ScrollView::endDrag(Point fingerVelocity) {
  if (!dragging_) return;
  // Keeps this view alive in case a delegate call releases it.
  auto keep = shared_from_this();
  // The finger's velocity is negated into the offset's velocity: a finger moving up moves the
  // offset down the content. An axis that cannot drag gets 0.
  const Point velocity{canDrag(true) ? -fingerVelocity.x : 0, canDrag(false) ? -fingerVelocity.y : 0};
  const Point proposed = targetFor(velocity);
  const EdgeInsets inset = contentInset_;
  Point target = proposed;
  // Makes `keepOffsetInRange` wait, so an inset changed by the delegate does not snap the offset
  // mid-call.
  endingDrag_ = true;
  // The delegate may replace `target` in place.
  if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, target);
  dragging_ = false;
  const bool decelerates = target != contentOffset();
  if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerates);
  endingDrag_ = false;
  // An inset set by these calls moves the range the content springs back into.
  if (contentInset_ != inset && target == proposed) target = targetFor(velocity);
  // Already at the target: no deceleration calls follow.
  if (target == contentOffset()) return;
  if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
  decelerateTo(target);
}

void ScrollView::decelerateTo(Point target) {
  const Point from = contentOffset();
  runMotion(
      kScrollDecelerationDuration, [this, from, target](double f) { moveOffset(lerp(from, target, f)); },
      [this] {
        decelerating_ = false;
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
      });
  // `decelerating_` is set after `runMotion`, because `runMotion` calls `stopMotion`, which clears
  // it. The target is kept so that `keepOffsetInRange` can retarget it.
  decelerationTarget_ = target;
  decelerating_ = true;
}

// Zoom.

void ScrollView::applyZoom(View& view, double scale, Point offset) {
  const Size size = view.bounds().size;
  view.setTransform(AffineTransform::scale(scale, scale));
  // The centre at half the scaled size puts the view's top-left at the content's origin. A view
  // 200 by 100 at scale 2 gets centre (200, 100) and content 400 by 200.
  view.setCenter({size.width * scale / 2, size.height * scale / 2});
  contentSize_ = {size.width * scale, size.height * scale};
  zoomScale_ = scale;
  if (auto d = delegate()) d->scrollViewDidZoom(*this);
  // The delegate hears `scrollViewDidZoom` before the offset moves.
  moveOffset(offset);
}

// The offset that puts `contentPoint` (the zooming view's own coordinates)
// at the centre of the bounds at `scale`, clamped to the range there.
Point ScrollView::zoomOffset(double scale, Point contentPoint) const {
  const Size size = bounds().size;
  const Point lo = minimumContentOffset();
  Size content{0, 0};
  if (auto d = delegate()) {
    if (View* v = d->viewForZoomingInScrollView(const_cast<ScrollView&>(*this))) {
      // The range is worked out for the content size at the target scale, not for the current
      // `contentSize_`.
      content = {v->bounds().size.width * scale, v->bounds().size.height * scale};
    }
  }
  const Point hi{std::max(lo.x, content.width + contentInset_.right - size.width),
                 std::max(lo.y, content.height + contentInset_.bottom - size.height)};
  // In bounds 320 by 480, the point (100, 100) at scale 2 gives (40, −40); y is then clamped up to
  // the minimum.
  return {clampTo(contentPoint.x * scale - size.width / 2, lo.x, hi.x),
          clampTo(contentPoint.y * scale - size.height / 2, lo.y, hi.y)};
}

void ScrollView::zoomTo(double scale, Point contentPoint, bool animated) {
  auto d = delegate();
  View* view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  if (!view) return;
  // Held weakly, so frames after the view is gone skip the zoom.
  std::weak_ptr<View> weakView = view->weak_from_this();
  // A maximum below the minimum collapses the range to the minimum.
  scale = clampTo(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
  const Point target = zoomOffset(scale, contentPoint);
  if (!animated) {
    stopMotion();
    applyZoom(*view, scale, target);
    return;
  }
  const double fromScale = zoomScale_;
  const Point from = contentOffset();
  runMotion(
      kScrollAnimationDuration,
      [this, weakView, fromScale, scale, from, target](double f) {
        // The scale and offset both follow the eased fraction each frame.
        if (auto v = weakView.lock()) applyZoom(*v, fromScale + (scale - fromScale) * f, lerp(from, target, f));
      },
      [this, weakView, scale] {
        // The view may be gone by now, in which case the delegate gets null.
        if (auto d = delegate()) d->scrollViewDidEndZooming(*this, weakView.lock().get(), scale);
      });
}

void ScrollView::setZoomScale(double scale, bool animated) {
  assertOnMain();
  auto d = delegate();
  View* view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  if (!view) return;
  const Point centre{bounds().midX(), bounds().midY()};
  // The centre of the bounds, in the zooming view's own coordinates, stays centred.
  zoomTo(scale, view->convertPointFromView(centre, this), animated);
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
  assertOnMain();
  const Rect r = rect.standardized();
  // An empty or negative rect does nothing.
  if (r.width() <= 0 || r.height() <= 0) return;
  // The whole rect must fit: bounds 320 by 480 and a rect 160 by 160 give min(2, 3) = 2.
  const double scale = std::min(bounds().size.width / r.width(), bounds().size.height / r.height());
  zoomTo(scale, {r.midX(), r.midY()}, animated);
}

// Motions.

void ScrollView::runMotion(double duration, std::function<void(double)> step, std::function<void()> done) {
  // A new motion always replaces the running one.
  stopMotion();
  motionStep_ = std::move(step);
  motionDone_ = std::move(done);
  // At least one frame. For example, a duration of 0.25 at a 0.05 interval gives 5 frames.
  const int frames = std::max(1, static_cast<int>(std::lround(duration / kScrollFrameInterval)));
  // Captured, so that timers from a stopped motion find a newer generation and do nothing.
  const std::uint64_t generation = motionGeneration_;
  for (int k = 1; k <= frames; ++k) {
    // The last frame lands exactly on the duration, free of rounding.
    const double at = k == frames ? duration : k * duration / frames;
    motionTimers_.push_back(ui_internal::runOnMainAfter(
        at, bindWeak(weakFrom(this), &ScrollView::motionFrame, generation, k, frames)));
  }
}

void ScrollView::motionFrame(std::uint64_t generation, int frame, int frames) {
  if (generation != motionGeneration_) return;
  // Keeps this view alive while the step and done callbacks run.
  auto keep = shared_from_this();
  if (frame < frames) {
    motionStep_(ease(static_cast<double>(frame) / frames));
    return;
  }
  auto step = std::move(motionStep_);
  auto done = std::move(motionDone_);
  motionTimers_.clear();
  // The callbacks are moved out and the generation is bumped before they run. `done` may then
  // start a new motion without that motion's state being cleared here.
  ++motionGeneration_;
  // The final frame always lands exactly on the end value.
  step(1);
  if (done) done();
}

void ScrollView::stopMotion() {
  for (Clock::TimerId id : motionTimers_) Clock::cancel(id);
  motionTimers_.clear();
  motionStep_ = nullptr;
  motionDone_ = nullptr;
  ++motionGeneration_;
  // Clears `decelerating_` without calling `scrollViewDidEndDecelerating`.
  decelerating_ = false;
}

// Dumps.

void ScrollView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  // Only facts that differ from their defaults are dumped.
  if (contentOffset() != Point{}) facts.push_back("offset=" + toString(contentOffset()));
  if (contentSize_ != Size{}) facts.push_back("content=" + toString(contentSize_));
  if (contentInset_ != EdgeInsets{}) facts.push_back("inset=" + toString(contentInset_));
  if (zoomScale_ != 1) facts.push_back("zoom=" + formatNumber(zoomScale_));
}

}  // namespace platform
