/*
 * Implements the rectangle and transform operations declared with the geometry types, their text
 * forms, and carrying a rectangle in a Value. The rectangle functions read a negative width or
 * height through minX/maxX/minY/maxY, so most results come back standardized. The null rectangle,
 * marked by an infinite origin, either passes through unchanged or is the answer when an
 * intersection fails. Applying a transform to a rectangle maps its four corners and keeps their
 * bounding box.
 */
#include "platform/image/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace platform {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

// isNull tests only the origin, so any rectangle with an infinite x or y counts as null, whatever
// its size.
Rect Rect::null() { return {{kInf, kInf}, {0, 0}}; }

// With a negative width the origin is the maximum edge: origin.x 10 and width -4 give minX 6 and
// maxX 10.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
// Needs no sign test: origin 10 and width -4 give 8, the same midpoint as the standardized form.
double Rect::midX() const { return origin.x + size.width / 2; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
double Rect::midY() const { return origin.y + size.height / 2; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

bool Rect::isNull() const { return origin.x == kInf || origin.y == kInf; }
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::standardized() const {
  if (isNull()) return *this;
  return make(minX(), minY(), width(), height());
}

Rect Rect::integral() const {
  if (isNull()) return *this;
  // Floors the minimum edges and ceils the maximum edges: x 0.5 with width 2 gives x 0 and width
  // ceil(2.5) - 0 = 3.
  const double x0 = std::floor(minX()), y0 = std::floor(minY());
  return make(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
}

Rect Rect::insetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // Shrinking past zero answers null: width 4 inset by dx 3 leaves -2. A negative dx or dy grows
  // the rectangle.
  return r.size.width < 0 || r.size.height < 0 ? null() : r;
}

Rect Rect::inset(const EdgeInsets& e) const {
  // Works on the stored origin and size as they are, with no null test or standardizing.
  return make(origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom);
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

Rect Rect::unionWith(const Rect& o) const {
  // A null side yields the other side standardized; two nulls give null, because standardized()
  // returns a null rectangle unchanged.
  if (isNull()) return o.standardized();
  if (o.isNull()) return standardized();
  const double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
  return make(x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0);
}

Rect Rect::intersection(const Rect& o) const {
  if (isNull() || o.isNull()) return null();
  const double x0 = std::max(minX(), o.minX()), x1 = std::min(maxX(), o.maxX());
  const double y0 = std::max(minY(), o.minY()), y1 = std::min(maxY(), o.maxY());
  // Rectangles that only touch are not null: [0,10) and [10,20) give x0 = x1 = 10, a zero-width
  // rectangle, so intersects() answers true for them.
  if (x1 < x0 || y1 < y0) return null();
  return make(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::contains(Point p) const {
  return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& o) const {
  if (isNull() || o.isNull()) return false;
  // Edges are inclusive here, so a rectangle contains itself.
  return o.minX() >= minX() && o.maxX() <= maxX() && o.minY() >= minY() && o.maxY() <= maxY();
}

bool Rect::intersects(const Rect& o) const { return !intersection(o).isNull(); }

AffineTransform AffineTransform::rotation(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  // The point (1, 0) goes to (cos, sin); at a quarter turn that is (0, 1), pointing down the
  // screen.
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  // Row vector times this matrix, then times t: this transform's translation also passes through
  // t's linear part before t's own translation is added.
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
  const double det = a * d - b * c;
  // A zero determinant leaves nothing to divide by, so the transform comes back unchanged.
  if (det == 0) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return r;
  const Rect s = r.standardized();
  const Point corners[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                            apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
  // Starting at the opposite infinities lets the first corner set all four bounds.
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

std::string formatNumber(double v) {
  // Whole numbers (within rounding noise, as after a rotation) print whole.
  if (std::fabs(v - std::round(v)) < 1e-9) v = std::round(v);
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  // Gives up to ten significant digits: 0.5 prints "0.5" and 1e12 prints "1e+12".
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

namespace {
// "{a, b, ...}" (or with other brackets) of the numbers given.
std::string listOf(std::initializer_list<double> numbers, char open = '{', char close = '}') {
  std::string s(1, open);
  for (double n : numbers) {
    // The size test puts a separator only after something follows the opening bracket.
    if (s.size() > 1) s += ", ";
    s += formatNumber(n);
  }
  s += close;
  return s;
}
}  // namespace

std::string toString(Point p) { return listOf({p.x, p.y}); }
std::string toString(Size s) { return listOf({s.width, s.height}); }
std::string toString(const Rect& r) {
  std::string s = "{";
  s += toString(r.origin);
  s += ", ";
  s += toString(r.size);
  s += '}';
  return s;
}
std::string toString(const EdgeInsets& e) { return listOf({e.top, e.left, e.bottom, e.right}); }
std::string toString(const AffineTransform& t) { return listOf({t.a, t.b, t.c, t.d, t.tx, t.ty}, '[', ']'); }

// The Value holds a shared copy, so later changes to r do not reach it.
Value rectValue(const Rect& r) { return Value::object(std::make_shared<const Rect>(r)); }

std::optional<Rect> rectFromValue(const Value& v) {
  if (auto r = v.object<Rect>()) return *r;
  return std::nullopt;
}

}  // namespace platform
