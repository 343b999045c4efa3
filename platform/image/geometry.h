// Geometry of drawing and of the UI model: points, sizes, rectangles, edge
// insets and affine transforms, with the platform's rectangle and transform
// functions.
//
// Coordinates are points (double) with the origin at the top left and y
// growing downwards. A rectangle with a negative width or height is read
// through its standardised form (the origin moved to the smaller corner), as
// the platform's rectangle functions read it; the null rectangle (infinite
// origin) is the answer of an intersection of rectangles that do not meet.
//
// Transforms map a point (x, y) to (a x + c y + tx, b x + d y + ty).
// `concat(t)` applies this transform first and then t; `translatedBy`,
// `scaledBy` and `rotatedBy` apply the new step first, then this transform
// (the platform's CGAffineTransformTranslate, Scale and Rotate). Angles are
// radians; a positive angle turns x towards y (clockwise on screen).
//
// The text forms are the platform's: "{x, y}", "{w, h}", "{{x, y}, {w, h}}",
// "[a, b, c, d, tx, ty]" and "{top, left, bottom, right}".
//
// Threads: plain values. Failure: none; inverting a singular transform
// answers it unchanged, as the platform does.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct AffineTransform;
struct EdgeInsets;

struct Rect {
  Point origin;
  Size size;

  static Rect make(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }
  static Rect null();

  double minX() const;
  double midX() const;
  double maxX() const;
  double minY() const;
  double midY() const;
  double maxY() const;
  double width() const;   // never negative
  double height() const;  // never negative

  bool isNull() const;
  // True for a null rectangle or one with no area.
  bool isEmpty() const;
  Rect standardized() const;
  // The smallest rectangle of whole points that holds this one.
  Rect integral() const;
  Rect insetBy(double dx, double dy) const;
  Rect inset(const EdgeInsets& insets) const;
  Rect offsetBy(double dx, double dy) const;
  Rect unionWith(const Rect& other) const;
  // The common part, or the null rectangle when they do not meet.
  Rect intersection(const Rect& other) const;
  // Half-open: a point on the maximum edges is outside.
  bool contains(Point p) const;
  bool contains(const Rect& other) const;
  bool intersects(const Rect& other) const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double angle);

  bool isIdentity() const { return *this == AffineTransform{}; }
  AffineTransform translatedBy(double tx, double ty) const { return translation(tx, ty).concat(*this); }
  AffineTransform scaledBy(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  AffineTransform rotatedBy(double angle) const { return rotation(angle).concat(*this); }
  // This transform, then `then`.
  AffineTransform concat(const AffineTransform& then) const;
  AffineTransform inverted() const;

  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The linear part only (no translation), as for a size or a vector.
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;

  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);
std::string toString(const EdgeInsets& e);
std::string toString(const AffineTransform& t);
// A number as the platform prints it in these forms ("10", "0.5", "-3.25").
std::string formatNumber(double v);

// A rectangle carried in a Value (the platform's rectangle value in user
// info dictionaries), and read back; none for any other Value.
Value rectValue(const Rect& r);
std::optional<Rect> rectFromValue(const Value& v);

}  // namespace platform
