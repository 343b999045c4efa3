/*
 * Builds and combines 3 × 3 projective matrices. squareToQuadrilateral solves the unit-square map
 * from four corners, quadrilateralToSquare takes its adjoint, and quadrilateralToQuadrilateral
 * chains the two with times. transformPoints applies a matrix to interleaved points and divides by
 * w. That division is why an adjoint can serve as the inverse: its extra scale factor cancels.
 */
#include "barcode/base/perspective_transform.h"

// Arguments come in the header's row order, a11 a21 a31 first. The initialiser list names each
// field, so parameter order and field order may differ.
PerspectiveTransform::PerspectiveTransform(float a11, float a21, float a31, float a12, float a22, float a32,
                                           float a13, float a23, float a33)
    : a11(a11), a12(a12), a13(a13), a21(a21), a22(a22), a23(a23), a31(a31), a32(a32), a33(a33) {}

// The quadrilateral-to-square map is the argument to times, so it runs first and the unit square
// is the middle stage.
PerspectiveTransform PerspectiveTransform::quadrilateralToQuadrilateral(
    float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float x0p, float y0p, float x1p,
    float y1p, float x2p, float y2p, float x3p, float y3p) {
  PerspectiveTransform qToS = quadrilateralToSquare(x0, y0, x1, y1, x2, y2, x3, y3);
  PerspectiveTransform sToQ = squareToQuadrilateral(x0p, y0p, x1p, y1p, x2p, y2p, x3p, y3p);
  return sToQ.times(qToS);
}

PerspectiveTransform PerspectiveTransform::squareToQuadrilateral(float x0, float y0, float x1, float y1, float x2,
                                                                 float y2, float x3, float y3) {
  float dx3 = x0 - x1 + x2 - x3;
  float dy3 = y0 - y1 + y2 - y3;
  // An exact test: a zero sum means x0 + x2 = x1 + x3 (and likewise for y). The diagonals then
  // share a midpoint, so the parallelogram needs no perspective terms.
  if (dx3 == 0.0f && dy3 == 0.0f) {
    return PerspectiveTransform(x1 - x0, x2 - x1, x0, y1 - y0, y2 - y1, y0, 0.0f, 0.0f, 1.0f);
  }
  float dx1 = x1 - x2;
  float dx2 = x3 - x2;
  float dy1 = y1 - y2;
  float dy2 = y3 - y2;
  // Zero when (x1, y1), (x2, y2) and (x3, y3) are collinear; the divisions then give infinite or
  // NaN coefficients.
  float denominator = dx1 * dy2 - dx2 * dy1;
  float a13 = (dx3 * dy2 - dx2 * dy3) / denominator;
  float a23 = (dx1 * dy3 - dx3 * dy1) / denominator;
  return PerspectiveTransform(x1 - x0 + a13 * x1, x3 - x0 + a23 * x3, x0, y1 - y0 + a13 * y1, y3 - y0 + a23 * y3,
                              y0, a13, a23, 1.0f);
}

PerspectiveTransform PerspectiveTransform::quadrilateralToSquare(float x0, float y0, float x1, float y1, float x2,
                                                                 float y2, float x3, float y3) {
  return squareToQuadrilateral(x0, y0, x1, y1, x2, y2, x3, y3).buildAdjoint();
}

PerspectiveTransform PerspectiveTransform::buildAdjoint() const {
  return PerspectiveTransform(a22 * a33 - a23 * a32, a23 * a31 - a21 * a33, a21 * a32 - a22 * a31,
                              a13 * a32 - a12 * a33, a11 * a33 - a13 * a31, a12 * a31 - a11 * a32,
                              a12 * a23 - a13 * a22, a13 * a21 - a11 * a23, a11 * a22 - a12 * a21);
}

PerspectiveTransform PerspectiveTransform::times(const PerspectiveTransform& o) const {
  return PerspectiveTransform(a11 * o.a11 + a21 * o.a12 + a31 * o.a13, a11 * o.a21 + a21 * o.a22 + a31 * o.a23,
                              a11 * o.a31 + a21 * o.a32 + a31 * o.a33, a12 * o.a11 + a22 * o.a12 + a32 * o.a13,
                              a12 * o.a21 + a22 * o.a22 + a32 * o.a23, a12 * o.a31 + a22 * o.a32 + a32 * o.a33,
                              a13 * o.a11 + a23 * o.a12 + a33 * o.a13, a13 * o.a21 + a23 * o.a22 + a33 * o.a23,
                              a13 * o.a31 + a23 * o.a32 + a33 * o.a33);
}

void PerspectiveTransform::transformPoints(float points[], int count) const {
  // i + 1 < count stops before a lone trailing float, which is left unchanged.
  for (int i = 0; i + 1 < count; i += 2) {
    float x = points[i];
    float y = points[i + 1];
    // A w of zero makes both coordinates infinite or NaN.
    float denominator = a13 * x + a23 * y + a33;
    points[i] = (a11 * x + a21 * y + a31) / denominator;
    points[i + 1] = (a12 * x + a22 * y + a32) / denominator;
  }
}
