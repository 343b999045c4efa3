// BlurView: the ready-made view that shows a blurred, tinted picture of
// what lies beneath it.
//
// Settings, kept as data: `tintColor` (clear by default: no tint),
// `blurRadius` (40 points), `iterations` (3), `isDynamic` (true) and the
// underlying view (`setUnderlyingView`; by default the superview; a set view
// that has gone counts as unset).
//
// Redrawing: a redraw takes a snapshot of the underlying view's layer tree
// beneath the blur view's frame (snapshot.h: the rectangle the blur view
// covers, in the underlying view's coordinates, at the main screen's scale,
// the blur view and its subviews left out) and blurs it with
// `boxBlur(snapshot, blurRadius, iterations, tintColor)`
// (platform/image/effects.h); the result becomes the layer's contents.
// With no underlying view, or when the covered rectangle is empty, a redraw
// clears the contents. A redraw happens:
//   - in the end-of-turn display pass after `setNeedsDisplay` (view.h),
//     while the view is in a window;
//   - at `updateAsynchronously(async, completion)`: at once (`async` false)
//     or on a later main-loop turn (true), then the completion runs (not
//     when the view has gone by then);
//   - for a dynamic view only, also when it comes into a window and when its
//     frame, bounds or centre is set (moved, resized or laid out). A static view redraws only when asked
//     by the two calls above. The model keeps no running refresh.
// The dump line reads "radius=20 iterations=3 tint=#000000 static" and,
// once drawn, "contents=WxH" (the blurred picture's point size).
//
// Threads: main thread only. Ownership: the underlying view is held weakly.
// Failure: none; nothing to draw gives no contents.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/view.h"

namespace platform {

class BlurView : public View {
 public:
  BlurView();
  explicit BlurView(const Rect& frame);

  const Color& tintColor() const { return tintColor_; }
  void setTintColor(Color color) { tintColor_ = color; }
  double blurRadius() const { return blurRadius_; }
  void setBlurRadius(double radius) { blurRadius_ = radius; }
  int iterations() const { return iterations_; }
  void setIterations(int iterations) { iterations_ = iterations; }
  bool isDynamic() const { return dynamic_; }
  void setDynamic(bool dynamic) { dynamic_ = dynamic; }
  // The view blurred: the one set while it lives, else the superview.
  View* underlyingView() const;
  void setUnderlyingView(const std::shared_ptr<View>& view) { underlying_ = view; }

  void updateAsynchronously(bool async, std::function<void()> completion = {});

  void drawRect(const Rect& rect) override;
  void didMoveToWindow() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  void redraw();

  Color tintColor_;
  double blurRadius_ = 40;
  int iterations_ = 3;
  bool dynamic_ = true;
  std::weak_ptr<View> underlying_;
  std::vector<KeyValueObservation> moves_;
};

}  // namespace platform
