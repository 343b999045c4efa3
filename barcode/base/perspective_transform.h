// PerspectiveTransform: a projective map of the plane, used to map module
// coordinates of a symbol onto image coordinates.
//
// The coefficients a11 … a33 map (x, y) to
//   x' = (a11·x + a21·y + a31) / w,  y' = (a12·x + a22·y + a32) / w,
//   w = a13·x + a23·y + a33,
// that is the matrix M with rows (a11 a21 a31), (a12 a22 a32), (a13 a23 a33)
// applied to (x, y, 1). The nine-argument constructor takes them in that row
// order.
//
// - `squareToQuadrilateral` maps the unit square's corners (0,0), (1,0),
//   (1,1), (0,1) onto the four points given: an affine map when they form a
//   parallelogram, a projective one otherwise.
// - `quadrilateralToSquare` is its adjoint (its inverse up to scale);
//   `quadrilateralToQuadrilateral` maps each of four points onto the matching
//   one of four others.
// - `times(other)` is M(this) × M(other): other is applied first.
// - `transformPoints(points, count)` transforms count / 2 interleaved (x, y)
//   points in place.
// A degenerate quadrilateral gives infinite or undefined (NaN) coordinates;
// the samplers treat them as outside the image.
//
// A plain value type with no hidden state; any thread.
#pragma once

class PerspectiveTransform {
 public:
  PerspectiveTransform(float a11, float a21, float a31, float a12, float a22, float a32, float a13, float a23,
                       float a33);

  static PerspectiveTransform quadrilateralToQuadrilateral(float x0, float y0, float x1, float y1, float x2,
                                                           float y2, float x3, float y3, float x0p, float y0p,
                                                           float x1p, float y1p, float x2p, float y2p, float x3p,
                                                           float y3p);
  static PerspectiveTransform squareToQuadrilateral(float x0, float y0, float x1, float y1, float x2, float y2,
                                                    float x3, float y3);
  static PerspectiveTransform quadrilateralToSquare(float x0, float y0, float x1, float y1, float x2, float y2,
                                                    float x3, float y3);

  PerspectiveTransform buildAdjoint() const;
  PerspectiveTransform times(const PerspectiveTransform& other) const;
  void transformPoints(float points[], int count) const;

  float a11, a12, a13, a21, a22, a23, a31, a32, a33;
};
