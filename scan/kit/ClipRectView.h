// ClipRectView: an overlay that dims everything but a clear window (the clip
// rectangle C = (x, y, w, h), in the view's coordinates), marks the window's
// corners in blue and can sweep the kit's "scan_net" picture down through it.
//
// Drawing: the bounds filled with (47, 50, 62)/255 at alpha 0.7; within C
// grown by 6 points (the single-precision 5.9999997 on every side) the four 20 x 20 corner squares centred
// on C's corners in (30, 178, 254)/255; C grown by 2 points cleared and dimmed
// again; C cleared. The result: blue L-shaped marks 4 points thick lying 2 to
// 6 points outside the window, each arm 10 points long.
//
// Sweep: `startAnimate` adds `animateView` (frame C, clipping) holding an
// image view of "scan_net" at (0, -h, w, h), animated to (0, h, w, h) over
// 1.6 s, repeating without end; `stopAnimate` removes it. Starting twice adds
// a second sweep.
//
// Threads: main thread only. Ownership: the view owns its sweep. Failure:
// none; a missing picture sweeps an empty image view.
#pragma once

#include <memory>

#include "platform/ui/view.h"

class ClipRectView : public platform::View {
 public:
  // `initWithFrame:with:`.
  ClipRectView(const platform::Rect& frame, const platform::Rect& clipRect);

  void startAnimate();
  void stopAnimate();
  platform::Rect topLeftCorner() const;
  platform::Rect topRightCorner() const;
  platform::Rect bottomLeftCorner() const;
  platform::Rect bottomRightCorner() const;
  const platform::Rect& clipRect() const { return clipRect_; }
  void setClipRect(const platform::Rect& rect);
  const std::shared_ptr<platform::View>& animateView() const { return animateView_; }

  void drawRect(const platform::Rect& rect) override;

 private:
  std::shared_ptr<platform::View> animateView_;
  platform::Rect clipRect_;
};
