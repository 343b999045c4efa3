// GraphicsContext: the canvas, a bitmap context of a size in points, a scale
// and an opaque flag, and the stack of current contexts.
//
// Coordinates are points with the origin at the top left, y downwards, as
// the platform's image contexts give them; the context's transform (CTM)
// starts as the scale, so a point is `scale` pixels. A pixel is painted by
// an operation when its centre, mapped back through the CTM, lies inside the
// operation's rectangle and inside every clip (no anti-aliasing).
//
// Every operation is recorded (`operations()`, `operationsText()`) for tests.
// Fills, clears, clips, transforms, saves and restores and image draws also
// change the pixels, so crops, turns and thumbnails made on a canvas have
// real pixels; strokes and text are only recorded.
// - `fillRect` lays the fill colour over the pixels (source over; alpha not
//   premultiplied); `fillPolygon` does the same for the pixels whose centres
//   lie inside the closed polygon through its points (even-odd rule); `clearRect` makes them transparent black (opaque black
//   in an opaque context, which has no alpha).
// - `drawImage` draws the image as shown (its orientation applied) into the
//   rectangle, resampled (stb_image_resize) where the CTM keeps the axes and
//   bilinear otherwise; a draw that maps pixels one to one copies them
//   exactly. A resizable image keeps its caps at their size in points and
//   stretches or tiles its middle (image.h); when the rectangle is smaller
//   than the two caps, the caps shrink in proportion.
// - `saveGState` / `restoreGState` keep and bring back the CTM, the clips,
//   the colours, the line width and the dash; a restore without a save
//   changes nothing.
// - `makeImage` is the context's pixels as an image of the context's scale.
//   The pixels are made (blank) at the first operation that paints them or
//   the first read, so a context only recorded into costs no pixel buffer.
//
// The stack of current contexts is the calling thread's own:
// `beginImageContext...` pushes a new image context, `endImageContext` pops
// it, `pushContext` / `popContext` make any context current for a while (the
// UI model's drawing of a view), `currentContext` is the top (nullptr when
// empty) and `imageFromCurrentImageContext` its image.
//
// Threads: a context is used by one thread at a time; the stack is per
// thread. Ownership: contexts are shared; the stack holds its contexts.
// Failure: a context of no pixels (a size or scale that is not positive)
// is not made (nullptr); `beginImageContext...` of such a size still pushes
// an entry, without a context, so that begins and ends stay paired; popping
// an empty stack changes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/color.h"
#include "platform/image/geometry.h"
#include "platform/image/image.h"

namespace platform {

// What text is drawn with (recorded, not rendered).
struct TextStyle {
  std::string fontName;
  double fontSize = 0;
  Color color = Color::blackColor();
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct DrawingOperation {
  enum class Kind {
    FillRect,
    FillPolygon,
    ClearRect,
    ClipToRect,
    StrokeRect,
    StrokeLine,
    DrawImage,
    DrawText,
    Translate,
    Scale,
    Rotate,
    SaveGState,
    RestoreGState,
  };
  Kind kind = Kind::FillRect;
  Rect rect;                 // fill, clear, clip, stroke rect, image, text
  Point from, to;            // line
  std::vector<Point> points;  // polygon
  Color color;               // fill or stroke colour
  double lineWidth = 1;      // strokes
  std::vector<double> dash;  // strokes: lengths (empty: solid)
  double dashPhase = 0;
  ImagePtr image;            // image
  std::string text;          // text
  TextStyle style;           // text
  double x = 0, y = 0;       // translate and scale amounts; rotate: the angle in x
  AffineTransform ctm;       // the CTM the operation ran under (user to pixels)

  // One line: "fill {{0, 0}, {10, 10}} #FF0000", "fill polygon {0, 10}
  // {10, 0} {20, 10} #FF0000", "image <Image 40x10> in
  // {{0, 0}, {80, 20}}", "text "Hi" in {{...}} Helvetica 14 #000000",
  // "stroke line {0, 0} -> {10, 0} width 1 dash [2, 2] #000000",
  // "translate 10 20", "rotate 1.5708", "save", "restore" ...
  std::string description() const;
};

class GraphicsContext {
 public:
  // Scale 0 means the device's screen scale.
  static std::shared_ptr<GraphicsContext> make(Size size, bool opaque, double scale);

  Size size() const { return size_; }
  double scale() const { return scale_; }
  bool isOpaque() const { return opaque_; }
  const Bitmap& bitmap() const { return pixels(); }

  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  void setLineWidth(double width);
  // Dash lengths (empty for a solid line) and the phase.
  void setLineDash(double phase, std::vector<double> lengths);

  void fillRect(const Rect& rect);
  // A polygon of fewer than three points fills nothing (it is still recorded).
  void fillPolygon(const std::vector<Point>& points);
  void clearRect(const Rect& rect);
  void clipToRect(const Rect& rect);
  void strokeRect(const Rect& rect);
  void strokeLine(Point from, Point to);
  void drawImage(const Image& image, const Rect& rect);
  void drawText(const std::string& text, const Rect& rect, const TextStyle& style);

  void translate(double tx, double ty);
  void scaleBy(double sx, double sy);
  void rotate(double angle);  // radians, x towards y
  // The current transform, user space to pixels (at first the scale).
  AffineTransform ctm() const;
  void saveGState();
  void restoreGState();

  ImagePtr makeImage() const;

  const std::vector<DrawingOperation>& operations() const { return operations_; }
  // The descriptions, one per line.
  std::string operationsText() const;

  GraphicsContext(Size size, bool opaque, double scale);

 private:
  struct Clip {
    Rect rect;
    AffineTransform toUser;  // pixels to the clip's user space
  };
  struct State {
    AffineTransform ctm;  // user space to pixels
    std::vector<Clip> clips;
    Rect clipBounds;      // pixels
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    double lineWidth = 1;
    std::vector<double> dash;
    double dashPhase = 0;
  };

  DrawingOperation& record(DrawingOperation::Kind kind);
  // The pixels, made blank at the first call.
  Bitmap& pixels() const;
  bool insideClips(double px, double py) const;
  // Pixels whose centres the rectangle (user space) covers, within the clip.
  template <typename Paint>
  void forEachCoveredPixel(const Rect& rect, Paint paint);
  void drawBitmap(const Bitmap& upright, const Rect& source, const Rect& rect);
  void drawResizable(const Image& image, const Bitmap& upright, const Rect& rect);

  Size size_;
  double scale_ = 1;
  bool opaque_ = false;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  mutable std::optional<Bitmap> bitmap_;  // made by pixels()
  State state_;
  std::vector<State> saved_;
  std::vector<DrawingOperation> operations_;
};

using GraphicsContextPtr = std::shared_ptr<GraphicsContext>;

// The calling thread's stack of current contexts.
// A new image context of the size (points), not opaque, scale 1.
void beginImageContext(Size size);
// Scale 0 means the device's screen scale.
void beginImageContextWithOptions(Size size, bool opaque, double scale);
// Pops the top context (whatever pushed it).
void endImageContext();
GraphicsContextPtr currentContext();
// The top context's image; nullptr when there is none.
ImagePtr imageFromCurrentImageContext();
void pushContext(GraphicsContextPtr context);
void popContext();

}  // namespace platform
