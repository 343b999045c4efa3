// ScrollView: a view whose content, larger than its bounds, moves under them
// by code or by a person's drag; the base of table views.
//
// Geometry: the content offset is the bounds' origin, so conversions, hit
// testing and the subviews' places on screen follow it, and every change of
// it asks for layout (a subclass lays out what has come into view). The
// content size and insets set the range an offset may rest in, per axis:
// from -inset.left (x) or -inset.top (y) to the larger of that and
// size + inset.right - bounds width (x) or size + inset.bottom - bounds
// height (y). Nothing clamps an offset that code sets. A change of the
// content inset asks for layout too, and keeps the offset in the new range:
// at rest (no finger down, no motion) an offset outside it moves at once to
// the nearest offset of the range (`scrollViewDidScroll`; inside an
// animation block the move is animated with the block); during a
// deceleration whose target falls outside it, the deceleration starts anew
// from where it is to the nearest offset of the range; during a drag, its
// end, an animated offset or a zoom it changes nothing. An axis can be
// dragged when scrolling is enabled and its range is longer than zero, or
// when the view bounces and always bounces along that axis
// (`alwaysBounceHorizontal`, `alwaysBounceVertical`).
//
// Motions by code:
//   - `setContentOffset(offset)`: at once; `scrollViewDidScroll` when the
//     offset changed. It stops a motion that runs (without its end call).
//   - `setContentOffset(offset, true)`: an animation over
//     kScrollAnimationDuration, then `scrollViewDidEndScrollingAnimation`;
//     nothing at all when the offset is there already.
//   - `scrollRectToVisible(rect, animated)`: the least change of the offset,
//     clamped to the range, that shows `rect` (content coordinates) inside
//     the bounds less the content insets; no change when it shows.
//   - Zoom: the delegate's `viewForZoomingInScrollView` names the view that
//     zooms (none: zooming does nothing). `setZoomScale(scale, animated)`
//     clamps the scale to [minimumZoomScale, maximumZoomScale] (both 1 by
//     default), scales that view about its centre with its frame's origin at
//     {0, 0}, makes the content size its frame's size, and keeps the point
//     at the centre of the bounds in place (the offset clamped to the new
//     range); `zoomToRect(rect, animated)` (rect in the zooming view's own
//     coordinates) takes the largest scale that shows the whole rect and
//     centres it. Each change calls `scrollViewDidZoom` (and
//     `scrollViewDidScroll` when the offset moved); an animated zoom ends
//     with `scrollViewDidEndZooming(view, scale)`.
// Every motion (animation, deceleration, animated zoom) of duration T has
// n = round(T / kScrollFrameInterval) frames; frame k comes k x T / n after
// its start (the last at T exactly) and puts the value at
// from + (to - from) x (1 - (1 - k/n)^2). One motion runs at a time; a new
// one, an offset set at once or a finger landing stops the one running,
// which then makes no end call.
//
// The drag, run by the scroll view's own pan recogniser
// (`panGestureRecognizer`; turned off with scrolling):
//   - The pan begins only for a movement mostly along an axis that can be
//     dragged, so a vertical list leaves sideways swipes to others.
//   - Began: `scrollViewWillBeginDragging`, then dragging. At each movement
//     (the first included) the offset along each draggable axis is the
//     offset at the start less the pan's translation; the part past an edge
//     of the range is halved when the view bounces and dropped otherwise;
//     `scrollViewDidScroll`.
//   - Ended: the velocity is the finger's reversed (points per second of
//     offset; zero along an axis that cannot be dragged). The proposed
//     target along each draggable axis: with paging, the page boundary
//     (multiples of the bounds' size) nearest in the velocity's direction,
//     or the nearest one at rest; else offset + velocity x
//     kScrollDecelerationDuration; clamped to the range. The delegate's
//     `scrollViewWillEndDragging(velocity, target)` may change it. Dragging
//     ends: `scrollViewDidEndDragging(willDecelerate)`, true when the target
//     differs from the offset; then `scrollViewWillBeginDecelerating`, the
//     deceleration to the target over kScrollDecelerationDuration with
//     `scrollViewDidScroll` each frame, and `scrollViewDidEndDecelerating`.
//     An offset past an edge therefore springs back. When the content inset
//     changed during these calls (a pull-to-refresh header that holds
//     itself in view sets it in did-end-dragging), a target the delegate
//     left as proposed is taken again for the inset then in force, so the
//     list springs back into the new range (and decelerates even when
//     did-end-dragging heard false). A cancelled pan ends as one lifted at
//     rest.
//   - `isTracking` is true while a finger that landed on the view is down;
//     `trackedFingerMovedAway` says whether that finger has gone more than
//     kGestureAllowableMovement from where it landed since (a touch the
//     content should not take for a tap; moves seen while the touch was
//     held back from the content count too);
//     `isDragging` from the pan's start to `scrollViewDidEndDragging`;
//     `isDecelerating` while the deceleration runs.
//   - `delaysContentTouches` (on by default): a touch on the content begins
//     in its view only after kScrollContentTouchDelay, or when it ends
//     sooner; a drag that starts before never reaches the content. Off, the
//     content gets the touch at once and a drag cancels it. Before a held
//     touch is handed on, the scroll view is asked
//     `touchesShouldBegin(touches, event, contentView)` (true by default; a
//     subclass may look at the touch, already ended for a quick tap); a
//     false answer keeps the touch from the content view altogether.
//
// Kept without an effect of their own in this model: the indicator flags
// and insets (no indicators are drawn), `decelerationRate` (a deceleration
// takes kScrollDecelerationDuration), and `scrollsToTop` (the model has no
// status-bar tap).
//
// Observation: "contentOffset" is announced after every change of the
// offset (with "bounds"), and "contentSize" after every change of the
// content size. A dump shows "offset=", "content=" and "inset="
// when they are not zero, and "zoom=" when the scale is not 1.
//
// Threads: main thread only. Ownership: the delegate is held weakly (a gone
// delegate hears nothing and changes no target); the view owns its
// recognisers. Failure: none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/clock.h"
#include "platform/ui/durations.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view.h"

namespace platform {

class ScrollView;

inline constexpr double kScrollViewDecelerationRateNormal = 0.998;
inline constexpr double kScrollViewDecelerationRateFast = 0.99;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) {}
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
  // `velocity` in points per second of offset; `targetContentOffset` may be changed.
  virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& targetContentOffset) {}
  virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
  // The subview that zooms, or nullptr.
  virtual View* viewForZoomingInScrollView(ScrollView& scrollView) { return nullptr; }
  virtual void scrollViewDidZoom(ScrollView& scrollView) {}
  virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Content.
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset, bool animated = false);
  const Size& contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  const EdgeInsets& contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& insets);
  // The range an offset may rest in (see above): its smallest and largest offsets.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  void scrollRectToVisible(const Rect& rect, bool animated);

  // Indicators.
  const EdgeInsets& scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& insets) { indicatorInsets_ = insets; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalIndicator_ = shows; }
  bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVerticalIndicator_ = shows; }

  // Behaviour.
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool on) { pagingEnabled_ = on; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool on);
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool on) { scrollsToTop_ = on; }
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double rate) { decelerationRate_ = rate; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool on);

  // The drag.
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
  bool isTracking() const;
  bool trackedFingerMovedAway();
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  // Zoom.
  double zoomScale() const { return zoomScale_; }
  void setZoomScale(double scale, bool animated = false);
  double minimumZoomScale() const { return minimumZoomScale_; }
  void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
  double maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
  void zoomToRect(const Rect& rect, bool animated);

  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
  // Whether held-back touches begin in `contentView` (see the contract).
  virtual bool touchesShouldBegin(const TouchList& touches, const Event* event, View* contentView) { return true; }
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class ScrollViewTouchRecognizer;

  bool canDrag(bool horizontal) const;
  // Sets the offset; on a change announces it, asks for layout and calls did-scroll.
  void moveOffset(Point offset);
  void fingerLanded(const std::shared_ptr<Touch>& touch);
  void fingerMoved() { trackedFingerMovedAway(); }
  void panned(PanGestureRecognizer& pan);
  void endDrag(Point fingerVelocity);
  Point targetFor(Point velocity) const;
  // The deceleration from the offset to `target` (see the contract).
  void decelerateTo(Point target);
  // After a change of the content inset: the offset kept in the new range.
  void keepOffsetInRange();
  // Zooms to `scale` with the offset placed at `offset` (clamped), and tells the delegate.
  void applyZoom(View& view, double scale, Point offset);
  Point zoomOffset(double scale, Point contentPoint) const;
  void zoomTo(double scale, Point contentPoint, bool animated);
  // Motions (see the contract): `step` gets the eased fraction at each frame.
  void runMotion(double duration, std::function<void(double)> step, std::function<void()> done);
  void motionFrame(std::uint64_t generation, int frame, int frames);
  void stopMotion();

  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<GestureRecognizer> touchRecognizer_;
  std::weak_ptr<Touch> trackedTouch_;
  Point trackedTouchStart_;  // window coordinates
  bool trackedTouchMovedAway_ = false;
  Size contentSize_;
  EdgeInsets contentInset_;
  EdgeInsets indicatorInsets_;
  Point dragStart_;
  Point decelerationTarget_;
  double zoomScale_ = 1;
  double minimumZoomScale_ = 1;
  double maximumZoomScale_ = 1;
  double decelerationRate_ = kScrollViewDecelerationRateNormal;
  std::vector<Clock::TimerId> motionTimers_;
  std::function<void(double)> motionStep_;
  std::function<void()> motionDone_;
  std::uint64_t motionGeneration_ = 0;
  bool showsHorizontalIndicator_ = true;
  bool showsVerticalIndicator_ = true;
  bool bounces_ = true;
  bool alwaysBounceHorizontal_ = false;
  bool alwaysBounceVertical_ = false;
  bool pagingEnabled_ = false;
  bool scrollEnabled_ = true;
  bool scrollsToTop_ = true;
  bool delaysContentTouches_ = true;
  bool dragging_ = false;
  bool endingDrag_ = false;  // the end-of-drag calls run
  bool decelerating_ = false;
};

}  // namespace platform
