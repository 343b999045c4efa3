/*
 * Composites a layer tree into a graphics context by recursion. renderTree draws a layer's
 * background and contents at the opacity it inherits, then takes each visible sublayer in turn: it
 * saves the state, maps into the sublayer's bounds with enterLayer, recurses with the multiplied
 * opacity and restores. imageRectForContentMode decides where contents go within a layer's bounds.
 * snapshotView makes a canvas the size of the view's bounds, shifts it by the bounds' origin and
 * renders the view's layer into it.
 */
#include "platform/ui/snapshot.h"

#include <algorithm>
#include <cmath>

#include "platform/core/check.h"

namespace platform {

namespace {

// The image with every alpha multiplied by `opacity` (caps kept).
ImagePtr fadedImage(const Image& image, double opacity) {
  Bitmap faded = image.bitmap();
  // Every fourth byte from index 3 is taken as an alpha, and each is scaled with rounding: 200 at
  // opacity 0.5 becomes 100.
  for (std::size_t i = 3; i < faded.pixels.size(); i += 4) {
    faded.pixels[i] = static_cast<std::uint8_t>(std::lround(faded.pixels[i] * opacity));
  }
  ImagePtr out = Image::withBitmap(std::move(faded), image.scale(), image.imageOrientation());
  // The new bitmap image is plain, so the cap insets and resizing mode of a resizable source are
  // applied again.
  if (out && image.isResizable()) out = out->resizableImageWithCapInsets(image.capInsets(), image.resizingMode());
  return out;
}

// Moves the user space from the superlayer's to the layer's bounds.
void enterLayer(const Layer& layer, GraphicsContext& context) {
  // The order is position, then the transform's translation, rotation and scale, and finally the
  // shift that puts the anchor point of the bounds at the origin. With anchor (0.5, 0.5) and
  // bounds {0, 0, 100, 40}, the last shift is (−50, −20), so the bounds' centre lands on the
  // position.
  const Point p = layer.position();
  const AffineTransform& t = layer.affineTransform();
  context.translate(p.x, p.y);
  if (t.tx != 0 || t.ty != 0) context.translate(t.tx, t.ty);
  const double sx = std::hypot(t.a, t.b);
  if (t.b != 0) context.rotate(std::atan2(t.b, t.a));
  // sx is the length of the first column; dividing the determinant by it gives sy, which is
  // negative for a reflection. The zero check avoids a division by zero.
  const double sy = sx == 0 ? 0 : (t.a * t.d - t.b * t.c) / sx;
  if (sx != 1 || sy != 1) context.scaleBy(sx, sy);
  const Rect& b = layer.bounds();
  const Point anchor = layer.anchorPoint();
  context.translate(-b.origin.x - anchor.x * b.size.width, -b.origin.y - anchor.y * b.size.height);
}

void renderContents(const Layer& layer, GraphicsContext& context, double opacity) {
  const Rect& b = layer.bounds();
  const Color& background = layer.backgroundColor();
  if (background.alpha > 0) {
    context.setFillColor(background.withAlpha(background.alpha * opacity));
    context.fillRect(b);
  }
  if (const ImagePtr& contents = layer.contents()) {
    // A layer with no view fills its bounds with the contents.
    const ContentMode mode = layer.view() ? layer.view()->contentMode() : ContentMode::ScaleToFill;
    const Rect rect = imageRectForContentMode(contents->size(), b, mode);
    // The bitmap is copied only when the opacity is below 1; full opacity draws the contents as
    // they are.
    if (opacity < 1) {
      if (ImagePtr faded = fadedImage(*contents, opacity)) context.drawImage(*faded, rect);
    } else {
      context.drawImage(*contents, rect);
    }
  }
}

void renderTree(const Layer& layer, GraphicsContext& context, double opacity) {
  // No opacity skips the whole subtree, children included.
  if (opacity <= 0) return;
  renderContents(layer, context, opacity);
  // A leaf returns here, so no state is saved or restored for it.
  if (layer.sublayers().empty()) return;
  context.saveGState();
  // The clip covers only the sublayers; the layer's own contents are already drawn.
  if (layer.masksToBounds()) context.clipToRect(layer.bounds());
  for (const auto& sub : layer.sublayers()) {
    if (sub->isHidden() || sub->opacity() <= 0) continue;
    context.saveGState();
    enterLayer(*sub, context);
    // A sublayer's opacity is capped at 1 before multiplying, so a child can never be more opaque
    // than its parent.
    renderTree(*sub, context, opacity * std::min(1.0, sub->opacity()));
    context.restoreGState();
  }
  context.restoreGState();
}

}  // namespace

Rect imageRectForContentMode(Size imageSize, const Rect& bounds, ContentMode mode) {
  const double w = imageSize.width, h = imageSize.height;
  const double bw = bounds.size.width, bh = bounds.size.height;
  const double x = bounds.origin.x, y = bounds.origin.y;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // An image with no area cannot be scaled, so it fills the bounds.
      if (w <= 0 || h <= 0) return bounds;
      const double sx = bw / w, sy = bh / h;
      // For a 200×100 image in 100×100 bounds, sx is 0.5 and sy is 1. Fit takes 0.5, giving 100×50
      // at y 25; fill takes 1, giving 200×100 at x −50.
      const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      return Rect::make(x + (bw - w * s) / 2, y + (bh - h * s) / 2, w * s, h * s);
    }
    case ContentMode::Center: return Rect::make(x + (bw - w) / 2, y + (bh - h) / 2, w, h);
    case ContentMode::Top: return Rect::make(x + (bw - w) / 2, y, w, h);
    case ContentMode::Bottom: return Rect::make(x + (bw - w) / 2, y + bh - h, w, h);
    case ContentMode::Left: return Rect::make(x, y + (bh - h) / 2, w, h);
    case ContentMode::Right: return Rect::make(x + bw - w, y + (bh - h) / 2, w, h);
    case ContentMode::TopLeft: return Rect::make(x, y, w, h);
    case ContentMode::TopRight: return Rect::make(x + bw - w, y, w, h);
    case ContentMode::BottomLeft: return Rect::make(x, y + bh - h, w, h);
    case ContentMode::BottomRight: return Rect::make(x + bw - w, y + bh - h, w, h);
  }
  return bounds;
}

void renderLayerInContext(const Layer& layer, GraphicsContext& context) {
  assertOnMain();
  // The root's opacity is clamped into 0 to 1 before it multiplies down the tree.
  renderTree(layer, context, std::clamp(layer.opacity(), 0.0, 1.0));
}

ImagePtr snapshotView(const View& view, double scale) {
  assertOnMain();
  const Rect b = view.bounds();
  // A scale of 0 is let through to the context.
  if (b.isEmpty() || scale < 0) return nullptr;
  auto context = GraphicsContext::make(b.size, false, scale);
  if (!context) return nullptr;
  // Maps the bounds' origin onto the canvas's top-left; the view's own position and transform are
  // not applied.
  context->translate(-b.origin.x, -b.origin.y);
  renderLayerInContext(view.layer(), *context);
  return context->makeImage();
}

}  // namespace platform
