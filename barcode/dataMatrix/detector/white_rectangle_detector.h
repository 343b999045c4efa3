// dmlib::core::ZWhiteRectangleDetector: grows a white frame around the dark
// object in the middle of a bit-matrix image (a set bit is dark) and finds
// one extreme dark point near each corner of the frame.
//
// The frame starts as the INIT_SIZE (30) pixel window centred in the image;
// its right, bottom, left and top sides move out, in turn and pass after
// pass, while they cross a dark pixel. The corners are then searched along
// diagonal segments of growing length from each corner of the frame, and
// each found point is moved CORR (1) pixel inward (`centerEdges`).
//
// `detect()` returns the four points near the top-left, bottom-left,
// top-right and bottom-right corners, in this order. Failures throw
// `ZNotFoundException`: "Invalid dimensions WhiteRectangleDetector" (the
// constructor, an image under 31 pixels in a direction); "No black point
// found on border" (the frame runs out of the image, or its first outline
// is already white); "z == NULL", "t == NULL", "x == NULL", "y == NULL" (a
// corner search that finds no dark pixel). Positions outside the image read
// as light: no pixel outside it is ever read.
//
// Counted (ZCounted); the image is shared and only read; one thread at a
// time.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/result_point.h"

namespace dmlib::core {

class ZWhiteRectangleDetector : public ZCounted {
 public:
  static constexpr int INIT_SIZE = 30;
  static constexpr int CORR = 1;

  explicit ZWhiteRectangleDetector(ZRef<ZBitMatrix> image);

  std::vector<ZRef<ZResultPoint>> detect();
  // True as soon as one dark pixel lies in row `fixed` between columns a
  // and b (horizontal), or in column `fixed` between rows a and b; both ends
  // included.
  bool containsBlackPoint(int a, int b, int fixed, bool horizontal) const;
  // The first dark pixel on the segment from (aX, aY) towards (bX, bY), the
  // end itself not tested; null when there is none.
  ZRef<ZResultPoint> getBlackPointOnSegment(float aX, float aY, float bX, float bY) const;
  std::vector<ZRef<ZResultPoint>> centerEdges(const ZRef<ZResultPoint>& y, const ZRef<ZResultPoint>& z,
                                              const ZRef<ZResultPoint>& x, const ZRef<ZResultPoint>& t) const;

  int left() const { return leftInit_; }
  int right() const { return rightInit_; }
  int up() const { return upInit_; }
  int down() const { return downInit_; }

 private:
  bool dark(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_ && image_->get(x, y); }

  ZRef<ZBitMatrix> image_;
  int width_;
  int height_;
  int leftInit_;
  int rightInit_;
  int upInit_;
  int downInit_;
};

}  // namespace dmlib::core
