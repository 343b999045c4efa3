// dmlib::core::ZPerspectiveTransform: the counted form of the projective map
// of barcode/base/perspective_transform.h (same coefficients, same
// mathematics), for the DataMatrix reader. Every operation returns a new
// object; `transformPoints` transforms interleaved (x, y) pairs of a vector in
// place. Immutable; one thread at a time.
#pragma once

#include <vector>

#include "barcode/base/perspective_transform.h"
#include "barcode/dataMatrix/core/counted.h"

namespace dmlib::core {

class ZPerspectiveTransform : public ZCounted {
 public:
  explicit ZPerspectiveTransform(const PerspectiveTransform& transform) : transform_(transform) {}

  static ZRef<ZPerspectiveTransform> quadrilateralToQuadrilateral(float x0, float y0, float x1, float y1, float x2,
                                                                  float y2, float x3, float y3, float x0p,
                                                                  float y0p, float x1p, float y1p, float x2p,
                                                                  float y2p, float x3p, float y3p);
  static ZRef<ZPerspectiveTransform> squareToQuadrilateral(float x0, float y0, float x1, float y1, float x2,
                                                           float y2, float x3, float y3);
  static ZRef<ZPerspectiveTransform> quadrilateralToSquare(float x0, float y0, float x1, float y1, float x2,
                                                           float y2, float x3, float y3);

  ZRef<ZPerspectiveTransform> buildAdjoint() const;
  ZRef<ZPerspectiveTransform> times(const ZRef<ZPerspectiveTransform>& other) const;
  void transformPoints(std::vector<float>& points) const;

  const PerspectiveTransform& coefficients() const { return transform_; }

 private:
  PerspectiveTransform transform_;
};

}  // namespace dmlib::core
