/*
 * Draws the scan screen's dimmed overlay with a clear window at the clip rectangle and marks its
 * corners. It can also run a looping sweep picture inside that window. The four corner rectangles
 * are worked out from the current clip rectangle each time they are asked for, so `drawRect` and
 * `setClipRect` always agree on the window. `setClipRect` only stores the new rectangle and
 * schedules a redraw.
 */
#include "scan/kit/ClipRectView.h"

#include "platform/image/graphics_context.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view_animation.h"
#include "scan/kit/FKGlobalFunction.h"

using platform::Color;
using platform::Rect;

namespace {

Color dimColor() { return Color::rgba(47.0 / 255, 50.0 / 255, 62.0 / 255, 0.7); }

// A 20 x 20 square centred on the point: (100, 50) gives (90, 40, 20, 20).
Rect cornerAt(double x, double y) { return Rect::make(x - 10, y - 10, 20, 20); }

}  // namespace

ClipRectView::ClipRectView(const Rect& frame, const Rect& clipRect) : View(frame), clipRect_(clipRect) {
  setBackgroundColor(Color::clearColor());
  setNeedsDisplay();  // drawn when first shown
}

void ClipRectView::setClipRect(const Rect& rect) {
  clipRect_ = rect;
  // The redraw is needed because `drawRect` reads `clipRect_` only when it draws.
  setNeedsDisplay();
}

Rect ClipRectView::topLeftCorner() const { return cornerAt(clipRect_.origin.x, clipRect_.origin.y); }
Rect ClipRectView::topRightCorner() const { return cornerAt(clipRect_.maxX(), clipRect_.origin.y); }
Rect ClipRectView::bottomLeftCorner() const { return cornerAt(clipRect_.origin.x, clipRect_.maxY()); }
Rect ClipRectView::bottomRightCorner() const { return cornerAt(clipRect_.maxX(), clipRect_.maxY()); }

void ClipRectView::drawRect(const Rect&) {
  auto context = platform::currentContext();
  // Without a current context nothing is drawn.
  if (!context) return;
  const Rect& c = clipRect_;
  context->setFillColor(dimColor());
  context->fillRect(bounds());

  context->saveGState();
  const double grow = static_cast<double>(5.9999997f);  // the single-precision 6 of the drawing
  // Clipping to the window grown by 6 points keeps only the inner part of each corner square.
  context->clipToRect(Rect::make(c.origin.x - grow, c.origin.y - grow, c.size.width + 2 * grow,
                                 c.size.height + 2 * grow));
  context->setFillColor(Color::rgba(30.0 / 255, 178.0 / 255, 254.0 / 255, 1));
  for (const Rect& corner : {topLeftCorner(), topRightCorner(), bottomLeftCorner(), bottomRightCorner()}) {
    context->fillRect(corner);
  }
  context->restoreGState();

  const Rect rim = Rect::make(c.origin.x - 2, c.origin.y - 2, c.size.width + 4, c.size.height + 4);
  context->saveGState();
  context->clipToRect(rim);
  // Clearing and dimming the 2-point rim again covers the parts of the squares nearest the window,
  // so only the band between 2 and 6 points out stays blue.
  context->clearRect(rim);
  context->setFillColor(dimColor());
  context->fillRect(rim);
  context->restoreGState();

  // The window is cleared last, so nothing drawn before it shows inside.
  context->clearRect(c);
}

void ClipRectView::startAnimate() {
  const Rect& c = clipRect_;
  // The sweep view takes the clip rectangle as it is now; a later `setClipRect` does not move it.
  animateView_ = std::make_shared<platform::View>(c);
  animateView_->setClipsToBounds(true);
  auto net = std::make_shared<platform::ImageView>(FKGlobalFunction::bundleImageNamed("scan_net"));
  // The picture starts one window height above the sweep view, hidden by its clipping, and moves
  // down past the window's bottom.
  net->setFrame(Rect::make(0, -c.size.height, c.size.width, c.size.height));
  animateView_->addSubview(net);
  addSubview(animateView_);
  const double h = c.size.height, w = c.size.width;
  View::animateWithDuration(
      1.6, 0, platform::kViewAnimationOptionAllowUserInteraction | platform::kViewAnimationOptionRepeat,
      [net, w, h] { net->setFrame(Rect::make(0, h, w, h)); }, nullptr);
}

void ClipRectView::stopAnimate() {
  // The pointer is kept after removal.
  if (animateView_) animateView_->removeFromSuperview();
}
