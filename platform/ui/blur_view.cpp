/*
 * Draws a blurred, tinted copy of whatever lies under the view. redraw renders the underlying
 * view's layer tree, clipped to the rectangle this view covers, into an offscreen context, and
 * stores the box-blurred result as the layer's contents. Redraws come from the display pass
 * through drawRect and from updateAsynchronously. While dynamic_ is set, they also come from the
 * geometry observers and from entering a window. Every path ends in redraw, which clears the
 * contents when there is nothing to draw.
 */
#include "platform/ui/blur_view.h"

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/image/effects.h"
#include "platform/image/graphics_context.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/snapshot.h"

namespace platform {

BlurView::BlurView() : BlurView(Rect{}) {}

BlurView::BlurView(const Rect& frame) : View(frame) {
  const char* keys[] = {"frame", "bounds", "center"};
  for (const char* key : keys) {
    // One observation per geometry key, kept in moves_. The callback checks dynamic_ at the time
    // of each change, so a later setDynamic takes effect without registering again.
    moves_.push_back(observe(key, [](View& view) {
      auto& blur = static_cast<BlurView&>(view);
      if (blur.dynamic_) blur.setNeedsDisplay();
    }));
  }
}

View* BlurView::underlyingView() const {
  // An expired weak reference falls back to the superview rather than giving null.
  if (auto set = underlying_.lock()) return set.get();
  return superview();
}

void BlurView::drawRect(const Rect&) { redraw(); }

void BlurView::didMoveToWindow() {
  View::didMoveToWindow();
  if (dynamic_ && window()) setNeedsDisplay();
}

void BlurView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  facts.push_back("radius=" + formatNumber(blurRadius_));
  facts.push_back("iterations=" + std::to_string(iterations_));
  facts.push_back("tint=" + tintColor_.hexString());
  facts.push_back(dynamic_ ? "dynamic" : "static");
  if (const ImagePtr& shown = layer().contents()) facts.push_back("contents=" + imageDumpText(*shown));
}

void BlurView::updateAsynchronously(bool async, std::function<void()> completion) {
  assertOnMain();
  if (!async) {
    redraw();
    if (completion) completion();
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  MainLoop::shared().post([weak, completion = std::move(completion)] {
    auto self = weak.lock();
    if (!self) return;
    static_cast<BlurView&>(*self).redraw();
    if (completion) completion();
  });
}

void BlurView::redraw() {
  View* under = underlyingView();
  const Rect covered = under ? convertRectToView(bounds(), under) : Rect{};
  if (!under || covered.isEmpty()) {
    layer().setContents(nullptr);
    return;
  }
  auto context = GraphicsContext::make(covered.size, false, Screen::main().scale());
  if (!context) {
    layer().setContents(nullptr);
    return;
  }
  // Shifts drawing so the covered rectangle's origin lands at the context's origin; e.g. covered
  // {10, 0, 20, 20} draws points 10 to 30 into a 20-point-wide context.
  context->translate(-covered.origin.x, -covered.origin.y);
  // What lies beneath, without this view's own picture.
  const bool wasHidden = layer().isHidden();
  // Hiding its own layer keeps this view and its subviews out of the render; the earlier hidden
  // state is put back, so a hidden view stays hidden.
  layer().setHidden(true);
  renderLayerInContext(under->layer(), *context);
  layer().setHidden(wasHidden);
  ImagePtr snapshot = context->makeImage();
  layer().setContents(snapshot ? boxBlur(*snapshot, blurRadius_, iterations_, tintColor_) : nullptr);
}

}  // namespace platform
