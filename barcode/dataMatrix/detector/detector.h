// dmlib::core::datamatrix::ZDataMatrixDetector: finds a DataMatrix (ECC 200)
// symbol in a bit-matrix image of one candidate region (a set bit is dark)
// and samples its module grid.
//
// `detect()`: the white-rectangle detector gives four corner points; the two
// sides with the fewest colour transitions are the solid "L" (ties keep the
// order A–B, A–C, B–D, C–D), the point they share is the bottom-left corner
// and `orderBestPatterns` settles top-left and bottom-right; the top-right
// corner is the remaining point. The transitions along the two open sides
// estimate the modules per side (made even, plus 2); one estimate at least
// 1.75 times the other means a rectangular symbol. The top-right corner is
// corrected outward by one module (`correctTopRight`,
// `correctTopRightRectangular`), the sides are counted again, and the grid is
// sampled through the perspective transform from module centres to the
// corners (`createTransform`, `sampleGrid`).
//
// It returns a new `ZDetectorResult` (never null) with the grid and the
// points top-left, bottom-left, corrected top-right, bottom-right. Failures
// throw: the white-rectangle detector's `ZNotFoundException`s; a
// `ZNotFoundException` without message when the two sides with the fewest
// transitions share no corner; the sampler's `ZReaderException` for a module
// outside the image. Positions outside the image read as light.
//
// Counted (ZCounted); the image is shared and only read; one thread at a
// time.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/detector_result.h"
#include "barcode/dataMatrix/core/perspective_transform.h"
#include "barcode/dataMatrix/core/result_point.h"

namespace dmlib::core::datamatrix {

// A line between two points and the colour transitions counted along it.
class ZResultPointsAndTransitions : public ZCounted {
 public:
  ZResultPointsAndTransitions(ZRef<ZResultPoint> from, ZRef<ZResultPoint> to, int transitions)
      : from_(std::move(from)), to_(std::move(to)), transitions_(transitions) {}
  ZRef<ZResultPoint> getFrom() const { return from_; }
  ZRef<ZResultPoint> getTo() const { return to_; }
  int getTransitions() const { return transitions_; }

 private:
  ZRef<ZResultPoint> from_;
  ZRef<ZResultPoint> to_;
  int transitions_;
};

class ZDataMatrixDetector : public ZCounted {
 public:
  explicit ZDataMatrixDetector(ZRef<ZBitMatrix> image) : image_(std::move(image)) {}

  ZRef<ZDetectorResult> detect();

  ZRef<ZResultPointsAndTransitions> transitionsBetween(const ZRef<ZResultPoint>& from,
                                                       const ZRef<ZResultPoint>& to) const;
  static void insertionSort(std::vector<ZRef<ZResultPointsAndTransitions>>& vector);
  ZRef<ZResultPoint> correctTopRight(const ZRef<ZResultPoint>& bottomLeft, const ZRef<ZResultPoint>& bottomRight,
                                     const ZRef<ZResultPoint>& topLeft, const ZRef<ZResultPoint>& topRight,
                                     int dimension) const;
  ZRef<ZResultPoint> correctTopRightRectangular(const ZRef<ZResultPoint>& bottomLeft,
                                                const ZRef<ZResultPoint>& bottomRight,
                                                const ZRef<ZResultPoint>& topLeft,
                                                const ZRef<ZResultPoint>& topRight, int dimensionTop,
                                                int dimensionRight) const;
  // The side estimates (transitions made even, plus 2) of a rectangular
  // symbol: one at least 1.75 times the other.
  static bool isRectangular(int dimensionTop, int dimensionRight);
  // A square grid's side from the transitions towards the corrected corner:
  // the larger plus 1, made even.
  static int squareDimension(int transitionsTop, int transitionsRight);
  static int distance(const ZRef<ZResultPoint>& a, const ZRef<ZResultPoint>& b);
  bool isValid(const ZRef<ZResultPoint>& p) const;
  virtual ZRef<ZPerspectiveTransform> createTransform(const ZRef<ZResultPoint>& topLeft,
                                                      const ZRef<ZResultPoint>& topRight,
                                                      const ZRef<ZResultPoint>& bottomLeft,
                                                      const ZRef<ZResultPoint>& bottomRight, int dimensionX,
                                                      int dimensionY);
  static ZRef<ZBitMatrix> sampleGrid(const ZRef<ZBitMatrix>& image, int dimensionX, int dimensionY,
                                     const ZRef<ZPerspectiveTransform>& transform);

 private:
  int transitions(const ZRef<ZResultPoint>& from, const ZRef<ZResultPoint>& to) const {
    return transitionsBetween(from, to)->getTransitions();
  }
  // The two candidates for the top-right corner: the top side and the right
  // side extended by one module (corrTop and corrRight pixels).
  struct Candidates {
    ZRef<ZResultPoint> c1;
    ZRef<ZResultPoint> c2;
  };
  static Candidates extendedCorners(const ZRef<ZResultPoint>& bottomLeft, const ZRef<ZResultPoint>& bottomRight,
                                    const ZRef<ZResultPoint>& topLeft, const ZRef<ZResultPoint>& topRight,
                                    float dimensionTop, float dimensionRight);

  ZRef<ZBitMatrix> image_;
};

}  // namespace dmlib::core::datamatrix
