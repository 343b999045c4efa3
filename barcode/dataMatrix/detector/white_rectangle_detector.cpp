/*
 * Grows a frame from a centred start window until all four of its sides cross only light pixels,
 * then looks for a dark pixel near each corner of the frame and returns the four after a small
 * shift. The constructor fixes the start window and rejects images too small for it. `detect`
 * grows the frame on local copies of that window, walking each side with `containsBlackPoint`. It
 * finds the corners with `getBlackPointOnSegment` and applies the final offsets and order in
 * `centerEdges`. Every pixel read goes through `dark`, which treats positions outside the image as
 * light.
 */
#include "barcode/dataMatrix/detector/white_rectangle_detector.h"

#include <cmath>

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core {

ZWhiteRectangleDetector::ZWhiteRectangleDetector(ZRef<ZBitMatrix> image)
    : image_(std::move(image)),
      width_(image_->getWidth()),
      height_(image_->getHeight()),
      leftInit_((width_ - INIT_SIZE) >> 1),
      rightInit_((width_ + INIT_SIZE) >> 1),
      upInit_((height_ - INIT_SIZE) >> 1),
      downInit_((height_ + INIT_SIZE) >> 1) {
  // With INIT_SIZE 30, a width of 31 gives leftInit 0 and rightInit 30, the smallest accepted. A
  // width of 30 gives rightInit 30, equal to the width, so it throws.
  if (upInit_ < 0 || leftInit_ < 0 || downInit_ >= height_ || rightInit_ >= width_) {
    throw ZNotFoundException("Invalid dimensions WhiteRectangleDetector");
  }
}

std::vector<ZRef<ZResultPoint>> ZWhiteRectangleDetector::detect() {
  int left = leftInit_;
  int right = rightInit_;
  int up = upInit_;
  int down = downInit_;
  bool sizeExceeded = false;
  bool aBlackPointFoundOnBorder = true;
  bool atLeastOneBlackPointFoundOnBorder = false;
  // Each pass moves the right, bottom, left and then top side while it holds a dark pixel. A pass
  // that moves nothing ends the loop, and leaving the image on any side breaks out with
  // sizeExceeded.
  while (aBlackPointFoundOnBorder) {
    aBlackPointFoundOnBorder = false;
    while (right < width_ && containsBlackPoint(up, down, right, false)) {
      ++right;
      aBlackPointFoundOnBorder = true;
    }
    if (right >= width_) {
      sizeExceeded = true;
      break;
    }
    while (down < height_ && containsBlackPoint(left, right, down, true)) {
      ++down;
      aBlackPointFoundOnBorder = true;
    }
    if (down >= height_) {
      sizeExceeded = true;
      break;
    }
    while (left >= 0 && containsBlackPoint(up, down, left, false)) {
      --left;
      aBlackPointFoundOnBorder = true;
    }
    if (left < 0) {
      sizeExceeded = true;
      break;
    }
    while (up >= 0 && containsBlackPoint(left, right, up, true)) {
      --up;
      aBlackPointFoundOnBorder = true;
    }
    if (up < 0) {
      sizeExceeded = true;
      break;
    }
    // Only a completed pass that moved some side sets this, so an image whose start outline is
    // already all light also throws below.
    if (aBlackPointFoundOnBorder) atLeastOneBlackPointFoundOnBorder = true;
  }
  if (sizeExceeded || !atLeastOneBlackPointFoundOnBorder) throw ZNotFoundException("No black point found on border");

  // Each corner: the first dark pixel on diagonals of growing length.
  const int maxSize = right - left;
  // Diagonals from a frame corner lengthen one pixel per step, below the frame's width. The first
  // dark pixel found is returned; otherwise the lambda throws its message.
  auto search = [this, maxSize](auto segment, const char* message) {
    for (int i = 1; i < maxSize; ++i) {
      ZRef<ZResultPoint> point = segment(static_cast<float>(i));
      if (point) return point;
    }
    throw ZNotFoundException(message);
  };
  const float l = static_cast<float>(left);
  const float r = static_cast<float>(right);
  const float u = static_cast<float>(up);
  const float d = static_cast<float>(down);
  // z is searched from the bottom-left corner, t from the top-left, x from the top-right and y
  // from the bottom-right.
  ZRef<ZResultPoint> z = search([&](float i) { return getBlackPointOnSegment(l, d - i, l + i, d); }, "z == NULL");
  ZRef<ZResultPoint> t = search([&](float i) { return getBlackPointOnSegment(l, u + i, l + i, u); }, "t == NULL");
  ZRef<ZResultPoint> x = search([&](float i) { return getBlackPointOnSegment(r, u + i, r - i, u); }, "x == NULL");
  ZRef<ZResultPoint> y = search([&](float i) { return getBlackPointOnSegment(r, d - i, r - i, d); }, "y == NULL");
  return centerEdges(y, z, x, t);
}

bool ZWhiteRectangleDetector::containsBlackPoint(int a, int b, int fixed, bool horizontal) const {
  for (int i = a; i <= b; ++i) {
    if (horizontal ? dark(i, fixed) : dark(fixed, i)) return true;
  }
  return false;
}

ZRef<ZResultPoint> ZWhiteRectangleDetector::getBlackPointOnSegment(float aX, float aY, float bX, float bY) const {
  const int dist = static_cast<int>(std::sqrt((aX - bX) * (aX - bX) + (aY - bY) * (aY - bY)) + 0.5f);
  // The length is rounded: from (l, d−1) to (l+1, d) it is 1.41 + 0.5, truncated to 1, so only the
  // start pixel is tested.
  if (dist < 1) return ZRef<ZResultPoint>();
  const float xStep = (bX - aX) / static_cast<float>(dist);
  const float yStep = (bY - aY) / static_cast<float>(dist);
  for (int i = 0; i < dist; ++i) {
    const int x = static_cast<int>(aX + static_cast<float>(i) * xStep + 0.5f);
    const int y = static_cast<int>(aY + static_cast<float>(i) * yStep + 0.5f);
    if (dark(x, y)) return ZRef<ZResultPoint>(new ZResultPoint(x, y));
  }
  return ZRef<ZResultPoint>();
}

std::vector<ZRef<ZResultPoint>> ZWhiteRectangleDetector::centerEdges(const ZRef<ZResultPoint>& y,
                                                                    const ZRef<ZResultPoint>& z,
                                                                    const ZRef<ZResultPoint>& x,
                                                                    const ZRef<ZResultPoint>& t) const {
  const float yi = y->getX(), yj = y->getY();
  const float zi = z->getX(), zj = z->getY();
  const float xi = x->getX(), xj = x->getY();
  const float ti = t->getX(), tj = t->getY();
  const float c = static_cast<float>(CORR);
  auto point = [](float px, float py) { return ZRef<ZResultPoint>(new ZResultPoint(px, py)); };
  // The result is ordered t, z, x, y. When y lies in the image's left half, other offsets apply.
  // Otherwise t moves right and down, z right and up, x left and down, and y left and up, each by
  // CORR.
  if (yi < static_cast<float>(width_) * 0.5f) {
    return {point(ti - c, tj + c), point(zi + c, zj + c), point(xi - c, xj - c), point(yi + c, yj - c)};
  }
  return {point(ti + c, tj + c), point(zi + c, zj - c), point(xi - c, xj + c), point(yi - c, yj - c)};
}

}  // namespace dmlib::core
