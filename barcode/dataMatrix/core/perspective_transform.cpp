/*
 * Wraps each result of the value-type PerspectiveTransform in a new counted ZPerspectiveTransform,
 * so the DataMatrix reader can share transforms by ZRef. All arithmetic stays in the base type;
 * these methods only forward their arguments and wrap the result.
 */
#include "barcode/dataMatrix/core/perspective_transform.h"

namespace dmlib::core {
namespace {

// The transform is copied into a fresh heap object, and the returned ZRef is its first holder.
ZRef<ZPerspectiveTransform> counted(const PerspectiveTransform& transform) {
  return ZRef<ZPerspectiveTransform>(new ZPerspectiveTransform(transform));
}

}  // namespace

ZRef<ZPerspectiveTransform> ZPerspectiveTransform::quadrilateralToQuadrilateral(
    float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float x0p, float y0p, float x1p,
    float y1p, float x2p, float y2p, float x3p, float y3p) {
  return counted(PerspectiveTransform::quadrilateralToQuadrilateral(x0, y0, x1, y1, x2, y2, x3, y3, x0p, y0p, x1p,
                                                                    y1p, x2p, y2p, x3p, y3p));
}

ZRef<ZPerspectiveTransform> ZPerspectiveTransform::squareToQuadrilateral(float x0, float y0, float x1, float y1,
                                                                         float x2, float y2, float x3, float y3) {
  return counted(PerspectiveTransform::squareToQuadrilateral(x0, y0, x1, y1, x2, y2, x3, y3));
}

ZRef<ZPerspectiveTransform> ZPerspectiveTransform::quadrilateralToSquare(float x0, float y0, float x1, float y1,
                                                                         float x2, float y2, float x3, float y3) {
  return counted(PerspectiveTransform::quadrilateralToSquare(x0, y0, x1, y1, x2, y2, x3, y3));
}

ZRef<ZPerspectiveTransform> ZPerspectiveTransform::buildAdjoint() const {
  return counted(transform_.buildAdjoint());
}

ZRef<ZPerspectiveTransform> ZPerspectiveTransform::times(const ZRef<ZPerspectiveTransform>& other) const {
  // other is dereferenced directly, so it must refer to an object.
  return counted(transform_.times(other->transform_));
}

void ZPerspectiveTransform::transformPoints(std::vector<float>& points) const {
  // The vector's whole length is passed as the count; its values are overwritten in place.
  transform_.transformPoints(points.data(), static_cast<int>(points.size()));
}

}  // namespace dmlib::core
