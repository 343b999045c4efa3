// dmlib::core::ZResultPoint: a point of a DataMatrix symbol in image pixels
// (float), counted.
//
// - `equals`: both coordinates exactly equal.
// - `distance(a, b)`: the Euclidean distance.
// - `crossProductZ(a, b, c)`: (c.x − b.x)·(a.y − b.y) − (c.y − b.y)·(a.x − b.x).
// - `orderBestPatterns(p)`: orders three points as [A, B, C], B the corner
//   opposite the longest side and, with image y growing downward, A the one
//   below B and C the one to its right. A vector without exactly three points
//   throws `ZIllegalArgumentException`.
//
// Immutable; one thread at a time.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/counted.h"

namespace dmlib::core {

class ZResultPoint : public ZCounted {
 public:
  ZResultPoint(float x, float y) : x_(x), y_(y) {}
  ZResultPoint(int x, int y) : x_(static_cast<float>(x)), y_(static_cast<float>(y)) {}

  virtual float getX() const { return x_; }
  virtual float getY() const { return y_; }
  bool equals(const ZRef<ZResultPoint>& other) const { return x_ == other->x_ && y_ == other->y_; }

  static float distance(const ZRef<ZResultPoint>& a, const ZRef<ZResultPoint>& b);
  static float crossProductZ(const ZRef<ZResultPoint>& a, const ZRef<ZResultPoint>& b,
                             const ZRef<ZResultPoint>& c);
  static void orderBestPatterns(std::vector<ZRef<ZResultPoint>>& patterns);

 private:
  float x_;
  float y_;
};

}  // namespace dmlib::core
