/*
 * A GraphicsContext records every drawing call as a DrawingOperation, for the text log from
 * operationsText. Fills, clears, clips and images are also painted into an RGBA bitmap of scale_
 * pixels per point, created on first use; strokes and text are only recorded. The drawing state
 * (ctm, colours, line settings, clip list and device clip bounds) lives in state_ and is copied
 * onto saved_ by saveGState. The ctm starts as the scale, so user points map to device pixels. A
 * thread-local stack of contexts backs the begin and end image-context functions and
 * currentContext.
 */
#include "platform/image/graphics_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/device.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/codec.h"

namespace platform {

namespace {

std::array<std::uint8_t, 4> bytesOf(const Color& c) {
  // Components are clamped to [0, 1] and then rounded: 0.5 gives 127.5, which rounds to 128.
  auto component = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return {component(c.red), component(c.green), component(c.blue), component(c.alpha)};
}

// Whole pixels whose centres lie in [min, max).
std::pair<int, int> pixelSpan(double min, double max, int limit) {
  // Pixel i has its centre at i + 0.5. For min 1.2 and max 3.5 this gives lo = ceil(0.7) = 1 and
  // hi = ceil(3.0) = 3, so pixels 1 and 2 are covered and the centre at 3.5 is left out. Both ends
  // are clamped to [0, limit].
  const double lo = std::ceil(min - 0.5);
  const double hi = std::ceil(max - 0.5);
  return {static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(limit))),
          static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(limit)))};
}

std::string dashText(const DrawingOperation& op) {
  // The phase is printed only when there is a dash and the phase is nonzero.
  if (op.dash.empty()) return "";
  std::string text = " dash [";
  for (std::size_t i = 0; i < op.dash.size(); ++i) text += (i ? ", " : "") + formatNumber(op.dash[i]);
  text += "]";
  if (op.dashPhase != 0) text += " phase " + formatNumber(op.dashPhase);
  return text;
}

// There is one stack per thread. Entries may be null when GraphicsContext::make refused the size.
thread_local std::vector<GraphicsContextPtr> contextStack;

}  // namespace

std::string DrawingOperation::description() const {
  using K = Kind;
  switch (kind) {
    case K::FillRect: return "fill " + toString(rect) + " " + color.hexString();
    case K::FillPolygon: {
      std::string text = "fill polygon";
      for (const Point& p : points) text += " " + toString(p);
      return text + " " + color.hexString();
    }
    case K::ClearRect: return "clear " + toString(rect);
    case K::ClipToRect: return "clip " + toString(rect);
    case K::StrokeRect:
      return "stroke rect " + toString(rect) + " width " + formatNumber(lineWidth) + dashText(*this) + " " +
             color.hexString();
    case K::StrokeLine:
      return "stroke line " + toString(from) + " -> " + toString(to) + " width " + formatNumber(lineWidth) +
             dashText(*this) + " " + color.hexString();
    case K::DrawImage: return "image " + (image ? image->description() : std::string("<none>")) + " in " + toString(rect);
    case K::DrawText:
      return "text \"" + text + "\" in " + toString(rect) + " " + style.fontName + " " + formatNumber(style.fontSize) +
             " " + style.color.hexString();
    case K::Translate: return "translate " + formatNumber(x) + " " + formatNumber(y);
    case K::Scale: return "scale " + formatNumber(x) + " " + formatNumber(y);
    case K::Rotate: return "rotate " + formatNumber(x);
    case K::SaveGState: return "save";
    case K::RestoreGState: return "restore";
  }
  // Reached only for a kind value outside the listed cases.
  return "";
}

GraphicsContext::GraphicsContext(Size size, bool opaque, double scale) : size_(size), scale_(scale), opaque_(opaque) {
  // The 1e-9 stops rounding noise from adding a pixel: a product a hair above 100 gives 100, not
  // 101. A size of 10.5 at scale 2 gives 21.
  const int w = static_cast<int>(std::ceil(size.width * scale - 1e-9));
  const int h = static_cast<int>(std::ceil(size.height * scale - 1e-9));
  pixelWidth_ = w;
  pixelHeight_ = h;
  // The clip bounds are in device pixels and start as the whole bitmap.
  state_.ctm = AffineTransform::scale(scale, scale);
  state_.clipBounds = Rect::make(0, 0, w, h);
}

// Built on first use. An opaque context starts as opaque black, any other as fully transparent.
Bitmap& GraphicsContext::pixels() const {
  if (!bitmap_) {
    bitmap_ = Bitmap::filled(pixelWidth_, pixelHeight_,
                             opaque_ ? std::array<std::uint8_t, 4>{0, 0, 0, 255} : std::array<std::uint8_t, 4>{});
  }
  return *bitmap_;
}

std::shared_ptr<GraphicsContext> GraphicsContext::make(Size size, bool opaque, double scale) {
  // A scale of 0 means the current device's screen scale.
  if (scale == 0) scale = Device::current().screenScale();
  // The comparisons are negated so that NaN sizes or scales are refused too.
  if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
  const double w = std::ceil(size.width * scale - 1e-9);
  const double h = std::ceil(size.height * scale - 1e-9);
  // Uses the constructor's rounding and caps the pixel count at kMaxImagePixels; a refused size
  // answers nullptr.
  if (w < 1 || h < 1 || w * h > static_cast<double>(kMaxImagePixels)) return nullptr;
  return std::make_shared<GraphicsContext>(size, opaque, scale);
}

// Each operation keeps the ctm at the time of the call. The returned reference is valid only until
// the next push_back, so callers fill it before recording again.
DrawingOperation& GraphicsContext::record(DrawingOperation::Kind kind) {
  DrawingOperation op;
  op.kind = kind;
  op.ctm = state_.ctm;
  operations_.push_back(std::move(op));
  return operations_.back();
}

void GraphicsContext::setFillColor(const Color& color) { state_.fill = color; }
void GraphicsContext::setStrokeColor(const Color& color) { state_.stroke = color; }
void GraphicsContext::setLineWidth(double width) { state_.lineWidth = width; }
void GraphicsContext::setLineDash(double phase, std::vector<double> lengths) {
  state_.dashPhase = phase;
  state_.dash = std::move(lengths);
}

bool GraphicsContext::insideClips(double px, double py) const {
  // Each clip carries the inverse ctm from when it was set. A device pixel centre is mapped back
  // into that clip's user space, so the clip stays fixed on the bitmap under later transforms.
  for (const Clip& clip : state_.clips) {
    if (!clip.rect.contains(clip.toUser.apply(Point{px, py}))) return false;
  }
  return true;
}

template <typename Paint>
void GraphicsContext::forEachCoveredPixel(const Rect& rect, Paint paint) {
  const Rect r = rect.standardized();
  if (r.isEmpty()) return;
  // The device bounding box of the rectangle, cut to the clip bounds, limits the scan.
  const Rect device = state_.ctm.apply(r).intersection(state_.clipBounds);
  if (device.isNull() || device.isEmpty()) return;
  Bitmap& bitmap = pixels();
  const auto [x0, x1] = pixelSpan(device.minX(), device.maxX(), bitmap.width);
  const auto [y0, y1] = pixelSpan(device.minY(), device.maxY(), bitmap.height);
  const AffineTransform toUser = state_.ctm.inverted();
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const Point u = toUser.apply(Point{cx, cy});
      // Testing each pixel centre against the exact user rectangle handles rotated shapes that
      // only partly fill their bounding box.
      if (!r.contains(u) || !insideClips(cx, cy)) continue;
      paint(bitmap.pixel(x, y), u);
    }
  }
}

void GraphicsContext::fillRect(const Rect& rect) {
  record(DrawingOperation::Kind::FillRect).rect = rect;
  operations_.back().color = state_.fill;
  const auto rgba = bytesOf(state_.fill);
  forEachCoveredPixel(rect, [&](std::uint8_t* p, Point) { blendOver(p, rgba.data()); });
}

void GraphicsContext::fillPolygon(const std::vector<Point>& points) {
  auto& op = record(DrawingOperation::Kind::FillPolygon);
  op.points = points;
  op.color = state_.fill;
  // Fewer than three points are recorded but paint nothing.
  if (points.size() < 3) return;
  double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const Point& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const auto inside = [&points](Point u) {
    bool in = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const Point& a = points[i];
      const Point& b = points[j];
      // An even-odd crossing test. The division runs only when a.y and b.y lie on opposite sides
      // of u.y, so it never divides by zero; overlapping parts of a self-crossing polygon
      // alternate between in and out.
      if ((a.y > u.y) != (b.y > u.y) && u.x < (b.x - a.x) * (u.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  const auto rgba = bytesOf(state_.fill);
  forEachCoveredPixel(Rect::make(minX, minY, maxX - minX, maxY - minY), [&](std::uint8_t* p, Point u) {
    if (inside(u)) blendOver(p, rgba.data());
  });
}

void GraphicsContext::clearRect(const Rect& rect) {
  record(DrawingOperation::Kind::ClearRect).rect = rect;
  // Pixels are overwritten rather than blended: opaque black in an opaque context, transparent
  // otherwise.
  const std::uint8_t clear[4] = {0, 0, 0, static_cast<std::uint8_t>(opaque_ ? 255 : 0)};
  forEachCoveredPixel(rect, [&](std::uint8_t* p, Point) { std::memcpy(p, clear, 4); });
}

void GraphicsContext::clipToRect(const Rect& rect) {
  record(DrawingOperation::Kind::ClipToRect).rect = rect;
  const Rect r = rect.standardized();
  // The exact clip test uses the stored rectangle and inverse. clipBounds keeps only the device
  // bounding box, and it becomes a zero rectangle when nothing is left, so later drawing finds an
  // empty area and stops.
  state_.clips.push_back({r, state_.ctm.inverted()});
  Rect bounds = state_.ctm.apply(r).intersection(state_.clipBounds);
  state_.clipBounds = bounds.isNull() ? Rect::make(0, 0, 0, 0) : bounds;
}

void GraphicsContext::strokeRect(const Rect& rect) {
  // Strokes are recorded with their line settings but never painted.
  DrawingOperation& op = record(DrawingOperation::Kind::StrokeRect);
  op.rect = rect;
  op.color = state_.stroke;
  op.lineWidth = state_.lineWidth;
  op.dash = state_.dash;
  op.dashPhase = state_.dashPhase;
}

void GraphicsContext::strokeLine(Point from, Point to) {
  DrawingOperation& op = record(DrawingOperation::Kind::StrokeLine);
  op.from = from;
  op.to = to;
  op.color = state_.stroke;
  op.lineWidth = state_.lineWidth;
  op.dash = state_.dash;
  op.dashPhase = state_.dashPhase;
}

void GraphicsContext::drawText(const std::string& text, const Rect& rect, const TextStyle& style) {
  DrawingOperation& op = record(DrawingOperation::Kind::DrawText);
  op.text = text;
  op.rect = rect;
  op.style = style;
}

void GraphicsContext::translate(double tx, double ty) {
  DrawingOperation& op = record(DrawingOperation::Kind::Translate);
  op.x = tx;
  op.y = ty;
  // translatedBy applies the new step before the existing ctm, so the offset is in current user
  // space: at scale 2, translate(5, 0) moves drawing 10 pixels.
  state_.ctm = state_.ctm.translatedBy(tx, ty);
}

void GraphicsContext::scaleBy(double sx, double sy) {
  DrawingOperation& op = record(DrawingOperation::Kind::Scale);
  op.x = sx;
  op.y = sy;
  state_.ctm = state_.ctm.scaledBy(sx, sy);
}

void GraphicsContext::rotate(double angle) {
  record(DrawingOperation::Kind::Rotate).x = angle;
  state_.ctm = state_.ctm.rotatedBy(angle);
}

AffineTransform GraphicsContext::ctm() const { return state_.ctm; }

void GraphicsContext::saveGState() {
  record(DrawingOperation::Kind::SaveGState);
  // The whole state is saved, clip list included. A restore with nothing saved is still recorded
  // but changes nothing.
  saved_.push_back(state_);
}

void GraphicsContext::restoreGState() {
  record(DrawingOperation::Kind::RestoreGState);
  if (saved_.empty()) return;
  state_ = std::move(saved_.back());
  saved_.pop_back();
}

// Calling this creates the bitmap if nothing has been painted, giving the blank background.
ImagePtr GraphicsContext::makeImage() const { return Image::withBitmap(pixels(), scale_); }

std::string GraphicsContext::operationsText() const {
  std::string text;
  for (const DrawingOperation& op : operations_) text += op.description() + "\n";
  return text;
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
  DrawingOperation& op = record(DrawingOperation::Kind::DrawImage);
  op.rect = rect;
  // A copy is kept so the operation can describe the image later.
  op.image = std::make_shared<const Image>(image);
  if (rect.standardized().isEmpty()) return;
  Bitmap turned;
  const Bitmap* upright = &image.bitmap();
  // A non-Up orientation is baked into a new bitmap first, so the drawing below only ever sees an
  // upright picture.
  if (image.imageOrientation() != ImageOrientation::Up) {
    turned = orientedBitmap(image.bitmap(), image.imageOrientation());
    upright = &turned;
  }
  if (image.isResizable()) {
    drawResizable(image, *upright, rect);
  } else {
    drawBitmap(*upright, Rect::make(0, 0, upright->width, upright->height), rect);
  }
}

// `source`: whole pixels of `upright`; `rect`: user space.
void GraphicsContext::drawBitmap(const Bitmap& upright, const Rect& source, const Rect& rect) {
  // The source rectangle is truncated to whole pixels.
  const int sx = static_cast<int>(source.minX()), sy = static_cast<int>(source.minY());
  const int sw = static_cast<int>(source.width()), sh = static_cast<int>(source.height());
  if (sw <= 0 || sh <= 0) return;
  Bitmap cropped;
  const Bitmap* src = &upright;
  if (sx != 0 || sy != 0 || sw != upright.width || sh != upright.height) {
    cropped = cropBitmap(upright, sx, sy, sw, sh);
    src = &cropped;
  }
  const AffineTransform& m = state_.ctm;
  // With b and c at zero the ctm only scales and translates, so the visible part can be resampled
  // once instead of sampled pixel by pixel.
  if (m.b == 0 && m.c == 0) {
    // The axes are kept: resample the part that shows.
    const Point p0 = m.apply(rect.origin);
    const Point p1 = m.apply(Point{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height});
    Bitmap flippedX, flippedY;
    // A negative scale puts p1 before p0; the picture is mirrored so the axis-aligned resample can
    // run forwards.
    if (p1.x < p0.x) {
      flippedX = flipBitmap(*src, true);
      src = &flippedX;
    }
    if (p1.y < p0.y) {
      flippedY = flipBitmap(*src, false);
      src = &flippedY;
    }
    const Rect device = Rect::make(std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x),
                                   std::fabs(p1.y - p0.y));
    const Rect visible = device.intersection(state_.clipBounds);
    if (visible.isNull() || visible.isEmpty()) return;
    Bitmap& bitmap = pixels();
    auto [x0, x1] = pixelSpan(visible.minX(), visible.maxX(), bitmap.width);
    auto [y0, y1] = pixelSpan(visible.minY(), visible.maxY(), bitmap.height);
    if (x1 <= x0 || y1 <= y0) return;
    Bitmap out = Bitmap::filled(x1 - x0, y1 - y0);
    // Passes device pixels per source pixel along each axis, and the offset of out's first pixel
    // from the device rectangle's corner.
    resampleInto(*src, out, device.width() / src->width, device.height() / src->height, x0 - device.minX(),
                 y0 - device.minY());
    // With no clips, clipBounds has already limited the span, so the per-pixel test is skipped.
    const bool clipped = !state_.clips.empty();
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (clipped && !insideClips(x + 0.5, y + 0.5)) continue;
        blendOver(bitmap.pixel(x, y), out.pixel(x - x0, y - y0));
      }
    }
    return;
  }
  // Turned by another angle: each pixel samples the picture (bilinear).
  const Rect r = rect.standardized();
  const Bitmap& b = *src;
  forEachCoveredPixel(r, [&](std::uint8_t* p, Point u) {
    // Maps the user point to a source position, with -0.5 for pixel centres: for a rect 10 wide
    // over 20 pixels, u at minX + 0.25 gives fx 0, exactly pixel 0.
    const double fx = (u.x - r.minX()) / r.width() * b.width - 0.5;
    const double fy = (u.y - r.minY()) / r.height() * b.height - 0.5;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    double sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      // Neighbours past the edge reuse the edge pixel.
      const int px = std::clamp(ix + (k & 1), 0, b.width - 1), py = std::clamp(iy + (k >> 1), 0, b.height - 1);
      const double w = ((k & 1) ? tx : 1 - tx) * ((k >> 1) ? ty : 1 - ty);
      const std::uint8_t* q = b.pixel(px, py);
      // Colours are weighted by alpha and divided back by the alpha sum, so transparent neighbours
      // do not darken the sample; the alpha is the weighted mean.
      const double a = q[3] * w;
      sum[0] += q[0] * a;
      sum[1] += q[1] * a;
      sum[2] += q[2] * a;
      sum[3] += a;
    }
    std::uint8_t sample[4] = {0, 0, 0, 0};
    if (sum[3] > 0) {
      for (int c = 0; c < 3; ++c) sample[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / sum[3]), 0L, 255L));
      sample[3] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[3]), 0L, 255L));
    }
    blendOver(p, sample);
  });
}

void GraphicsContext::drawResizable(const Image& image, const Bitmap& upright, const Rect& rect) {
  const Rect dest = rect.standardized();
  const Size shown = image.size();
  const double s = image.scale();
  const EdgeInsets& caps = image.capInsets();
  struct Span {
    double srcStart, srcLength;   // pixels of the upright picture
    double destStart, destLength;  // points
    bool middle;
  };
  // The three spans along one axis.
  auto spans = [&](double capA, double capB, double imageLength, int pixels, double destStart, double destLength) {
    // Caps are clamped to the image length. When the destination is shorter than both caps, they
    // shrink in proportion: caps 10 and 10 into 15 points give 7.5 each and no middle.
    capA = std::clamp(capA, 0.0, imageLength);
    capB = std::clamp(capB, 0.0, imageLength - capA);
    double destA = capA, destB = capB;
    if (destLength < capA + capB) {
      const double f = capA + capB > 0 ? destLength / (capA + capB) : 0;
      destA = capA * f;
      destB = capB * f;
    }
    // Caps become source pixels: a cap of 10 at scale 2 is 20 pixels.
    const double a = std::round(capA * s), b = std::round(capB * s);
    const double middlePixels = std::max(0.0, pixels - a - b);
    return std::array<Span, 3>{Span{0, a, destStart, destA, false},
                               Span{a, middlePixels, destStart + destA, destLength - destA - destB, true},
                               Span{pixels - b, b, destStart + destLength - destB, destB, false}};
  };
  const auto xs = spans(caps.left, caps.right, shown.width, upright.width, dest.minX(), dest.width());
  const auto ys = spans(caps.top, caps.bottom, shown.height, upright.height, dest.minY(), dest.height());
  const bool tile = image.resizingMode() == ImageResizingMode::Tile;
  for (const Span& y : ys) {
    for (const Span& x : xs) {
      if (x.srcLength <= 0 || y.srcLength <= 0 || x.destLength <= 0 || y.destLength <= 0) continue;
      // Stretch mode, or a corner piece even in tile mode, draws one stretched piece.
      if (!tile || (!x.middle && !y.middle)) {
        drawBitmap(upright, Rect::make(x.srcStart, y.srcStart, x.srcLength, y.srcLength),
                   Rect::make(x.destStart, y.destStart, x.destLength, y.destLength));
        continue;
      }
      // Tiles of the middle at their own size; the last ones cut.
      const double tileW = x.middle ? x.srcLength / s : x.destLength;
      const double tileH = y.middle ? y.srcLength / s : y.destLength;
      // The 1e-9 avoids a sliver tile from rounding. With a 10-point tile in 25 points, tiles are
      // 10, 10 and 5.
      for (double ty = 0; ty < y.destLength - 1e-9; ty += tileH) {
        const double h = std::min(tileH, y.destLength - ty);
        // A cut tile takes proportionally fewer source pixels, at least one: a 5-point tile at
        // scale 2 uses 10 pixels.
        const double srcH = y.middle ? std::max(1.0, std::round(h * s)) : y.srcLength;
        for (double tx = 0; tx < x.destLength - 1e-9; tx += tileW) {
          const double w = std::min(tileW, x.destLength - tx);
          const double srcW = x.middle ? std::max(1.0, std::round(w * s)) : x.srcLength;
          drawBitmap(upright, Rect::make(x.srcStart, y.srcStart, std::min(srcW, x.srcLength), std::min(srcH, y.srcLength)),
                     Rect::make(x.destStart + tx, y.destStart + ty, w, h));
        }
      }
    }
  }
}

// Non-opaque at scale 1.
void beginImageContext(Size size) { beginImageContextWithOptions(size, false, 1); }

void beginImageContextWithOptions(Size size, bool opaque, double scale) {
  // A refused context is pushed as null, so every begin still matches one end.
  contextStack.push_back(GraphicsContext::make(size, opaque, scale));
}

void endImageContext() { popContext(); }

// Null when the stack is empty or the top context was refused.
GraphicsContextPtr currentContext() { return contextStack.empty() ? nullptr : contextStack.back(); }

ImagePtr imageFromCurrentImageContext() {
  GraphicsContextPtr context = currentContext();
  return context ? context->makeImage() : nullptr;
}

void pushContext(GraphicsContextPtr context) { contextStack.push_back(std::move(context)); }

void popContext() {
  if (!contextStack.empty()) contextStack.pop_back();
}

}  // namespace platform
