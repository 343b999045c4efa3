/*
 * Locates a DataMatrix symbol in a binary image and samples its module grid. The four corners from
 * the white-rectangle detector are joined into sides whose colour transitions are counted. The two
 * quietest sides form the solid L, their shared corner is bottom-left, and the corner outside the
 * three is top-right. Transition counts along the top and right sides choose the square or
 * rectangular path, and each path moves top-right outward by one module, recounts, maps module
 * centres onto the corners and samples the image.
 */
#include "barcode/dataMatrix/detector/detector.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "barcode/dataMatrix/core/exceptions.h"
#include "barcode/dataMatrix/core/grid_sampler.h"
#include "barcode/dataMatrix/detector/white_rectangle_detector.h"

namespace dmlib::core::datamatrix {
namespace {

// Rounds an odd count up to the next even one, for example 17 becomes 18, since every ECC 200 size
// is even.
int evenUp(int n) { return (n & 1) != 0 ? n + 1 : n; }

}  // namespace

ZRef<ZDetectorResult> ZDataMatrixDetector::detect() {
  ZWhiteRectangleDetector rectangle(image_);
  std::vector<ZRef<ZResultPoint>> corners = rectangle.detect();
  const ZRef<ZResultPoint>& pointA = corners[0];
  const ZRef<ZResultPoint>& pointB = corners[1];
  const ZRef<ZResultPoint>& pointC = corners[2];
  const ZRef<ZResultPoint>& pointD = corners[3];

  // The two sides with the fewest transitions are the solid "L".
  std::vector<ZRef<ZResultPointsAndTransitions>> sides{transitionsBetween(pointA, pointB),
                                                       transitionsBetween(pointA, pointC),
                                                       transitionsBetween(pointB, pointD),
                                                       transitionsBetween(pointC, pointD)};
  // Sorts ascending by transition count, so the first two sides are taken as the L.
  insertionSort(sides);
  // How often each point object ends one of the two (keyed by identity).
  std::map<ZResultPoint*, int> pointCount;
  std::vector<ZRef<ZResultPoint>> order;
  for (int k = 0; k < 2; ++k) {
    for (const ZRef<ZResultPoint>& p : {sides[static_cast<std::size_t>(k)]->getFrom(), sides[static_cast<std::size_t>(k)]->getTo()}) {
      // The post-increment means only the first sighting of each point enters order.
      if (pointCount[p.get()]++ == 0) order.push_back(p);
    }
  }
  ZRef<ZResultPoint> maybeTopLeft;
  ZRef<ZResultPoint> bottomLeft;
  ZRef<ZResultPoint> maybeBottomRight;
  for (const ZRef<ZResultPoint>& p : order) {
    // The corner shared by both L sides is counted twice.
    if (pointCount[p.get()] == 2) {
      bottomLeft = p;
    } else if (!maybeTopLeft) {
      maybeTopLeft = p;
    } else {
      maybeBottomRight = p;
    }
  }
  // If the two quietest sides are opposite, no corner is shared and bottomLeft stays null, so
  // detection fails here.
  if (!maybeTopLeft || !bottomLeft || !maybeBottomRight) throw ZNotFoundException();

  std::vector<ZRef<ZResultPoint>> ordered{maybeTopLeft, bottomLeft, maybeBottomRight};
  ZResultPoint::orderBestPatterns(ordered);
  // Slots 0, 1 and 2 of the reordered list are taken as bottom-right, bottom-left and top-left.
  const ZRef<ZResultPoint> bottomRight = ordered[0];
  bottomLeft = ordered[1];
  const ZRef<ZResultPoint> topLeft = ordered[2];

  // The top-right corner: the point that is none of the other three.
  ZRef<ZResultPoint> topRight = pointD;
  // If none of A, B and C is left over, pointD stays as top-right.
  for (const ZRef<ZResultPoint>& p : {pointA, pointB, pointC}) {
    if (!p->equals(bottomRight) && !p->equals(bottomLeft) && !p->equals(topLeft)) {
      topRight = p;
      break;
    }
  }

  // Transitions on the top and right sides count modules, so 17 transitions give evenUp(17) + 2 =
  // 20.
  int dimensionTop = evenUp(transitions(topLeft, topRight)) + 2;
  int dimensionRight = evenUp(transitions(bottomRight, topRight)) + 2;

  ZRef<ZBitMatrix> bits;
  ZRef<ZResultPoint> correctedTopRight;
  if (isRectangular(dimensionTop, dimensionRight)) {
    correctedTopRight =
        correctTopRightRectangular(bottomLeft, bottomRight, topLeft, topRight, dimensionTop, dimensionRight);
    // When no candidate is valid, the detected corner is kept.
    if (!correctedTopRight) correctedTopRight = topRight;
    // The counts are taken again against the moved corner, this time without the + 2.
    dimensionTop = evenUp(transitions(topLeft, correctedTopRight));
    dimensionRight = evenUp(transitions(bottomRight, correctedTopRight));
    ZRef<ZPerspectiveTransform> transform =
        createTransform(topLeft, correctedTopRight, bottomLeft, bottomRight, dimensionTop, dimensionRight);
    bits = sampleGrid(image_, dimensionTop, dimensionRight, transform);
  } else {
    // The smaller count sets the one-module step used to extend the corner.
    const int dimension = std::min(dimensionRight, dimensionTop);
    correctedTopRight = correctTopRight(bottomLeft, bottomRight, topLeft, topRight, dimension);
    if (!correctedTopRight) correctedTopRight = topRight;
    // Takes the larger recount, adds one and rounds up to even, so 21 and 22 give 24.
    const int dimensionCorrected =
        squareDimension(transitions(topLeft, correctedTopRight), transitions(bottomRight, correctedTopRight));
    ZRef<ZPerspectiveTransform> transform =
        createTransform(topLeft, correctedTopRight, bottomLeft, bottomRight, dimensionCorrected, dimensionCorrected);
    bits = sampleGrid(image_, dimensionCorrected, dimensionCorrected, transform);
  }
  // The corners are returned as top-left, bottom-left, corrected top-right and bottom-right.
  ZArrayRef<ZRef<ZResultPoint>> points(std::vector<ZRef<ZResultPoint>>{topLeft, bottomLeft, correctedTopRight, bottomRight});
  return ZRef<ZDetectorResult>(new ZDetectorResult(bits, points));
}

ZDataMatrixDetector::Candidates ZDataMatrixDetector::extendedCorners(const ZRef<ZResultPoint>& bottomLeft,
                                                                    const ZRef<ZResultPoint>& bottomRight,
                                                                    const ZRef<ZResultPoint>& topLeft,
                                                                    const ZRef<ZResultPoint>& topRight,
                                                                    float dimensionTop, float dimensionRight) {
  // A norm of 0 makes a candidate non-finite, hence invalid.
  float corr = static_cast<float>(distance(bottomLeft, bottomRight)) / dimensionTop;
  // corr is one module measured on the bottom side. c1 steps that far past topRight along the unit
  // vector of the top side.
  float norm = static_cast<float>(distance(topLeft, topRight));
  float cos = (topRight->getX() - topLeft->getX()) / norm;
  float sin = (topRight->getY() - topLeft->getY()) / norm;
  ZRef<ZResultPoint> c1(new ZResultPoint(topRight->getX() + corr * cos, topRight->getY() + corr * sin));
  // Likewise, c2 steps one module, measured on the left side, past topRight along the right side's
  // direction.
  corr = static_cast<float>(distance(bottomLeft, topLeft)) / dimensionRight;
  norm = static_cast<float>(distance(bottomRight, topRight));
  cos = (topRight->getX() - bottomRight->getX()) / norm;
  sin = (topRight->getY() - bottomRight->getY()) / norm;
  ZRef<ZResultPoint> c2(new ZResultPoint(topRight->getX() + corr * cos, topRight->getY() + corr * sin));
  return {c1, c2};
}

ZRef<ZResultPoint> ZDataMatrixDetector::correctTopRight(const ZRef<ZResultPoint>& bottomLeft,
                                                        const ZRef<ZResultPoint>& bottomRight,
                                                        const ZRef<ZResultPoint>& topLeft,
                                                        const ZRef<ZResultPoint>& topRight, int dimension) const {
  const Candidates c = extendedCorners(bottomLeft, bottomRight, topLeft, topRight, static_cast<float>(dimension),
                                       static_cast<float>(dimension));
  // When both candidates are invalid it returns null, which the caller replaces with the
  // uncorrected corner.
  if (!isValid(c.c1)) return isValid(c.c2) ? c.c2 : ZRef<ZResultPoint>();
  if (!isValid(c.c2)) return c.c1;
  const int l1 = std::abs(transitions(topLeft, c.c1) - transitions(bottomRight, c.c1));
  const int l2 = std::abs(transitions(topLeft, c.c2) - transitions(bottomRight, c.c2));
  // A square has equal counts on both sides, so the candidate with the smaller difference wins,
  // and ties go to c1.
  return l1 <= l2 ? c.c1 : c.c2;
}

ZRef<ZResultPoint> ZDataMatrixDetector::correctTopRightRectangular(const ZRef<ZResultPoint>& bottomLeft,
                                                                   const ZRef<ZResultPoint>& bottomRight,
                                                                   const ZRef<ZResultPoint>& topLeft,
                                                                   const ZRef<ZResultPoint>& topRight,
                                                                   int dimensionTop, int dimensionRight) const {
  const Candidates c = extendedCorners(bottomLeft, bottomRight, topLeft, topRight, static_cast<float>(dimensionTop),
                                       static_cast<float>(dimensionRight));
  if (!isValid(c.c1)) return isValid(c.c2) ? c.c2 : ZRef<ZResultPoint>();
  if (!isValid(c.c2)) return c.c1;
  // Sums how far each side's count is from its expected dimension. The lower score wins and ties
  // go to c1.
  auto score = [&](const ZRef<ZResultPoint>& p) {
    return std::abs(dimensionTop - transitions(topLeft, p)) + std::abs(dimensionRight - transitions(bottomRight, p));
  };
  return score(c.c1) <= score(c.c2) ? c.c1 : c.c2;
}

bool ZDataMatrixDetector::isRectangular(int dimensionTop, int dimensionRight) {
  // A side counts as rectangular when it is at least 7/4 of the other. 18 by 8 gives 72 ≥ 56,
  // while 20 by 18 gives 80 < 126 and 72 < 140.
  return 4 * dimensionTop >= 7 * dimensionRight || 4 * dimensionRight >= 7 * dimensionTop;
}

int ZDataMatrixDetector::squareDimension(int transitionsTop, int transitionsRight) {
  return evenUp(std::max(transitionsTop, transitionsRight) + 1);
}

int ZDataMatrixDetector::distance(const ZRef<ZResultPoint>& a, const ZRef<ZResultPoint>& b) {
  // Adding 0.5 before truncation rounds a non-negative distance to the nearest integer.
  return static_cast<int>(ZResultPoint::distance(a, b) + 0.5f);
}

bool ZDataMatrixDetector::isValid(const ZRef<ZResultPoint>& p) const {
  // A candidate must lie inside the image, where x may be 0 but y must be above 0.
  return p->getX() >= 0 && p->getX() < static_cast<float>(image_->getWidth()) && p->getY() > 0 &&
         p->getY() < static_cast<float>(image_->getHeight());
}

ZRef<ZPerspectiveTransform> ZDataMatrixDetector::createTransform(const ZRef<ZResultPoint>& topLeft,
                                                                 const ZRef<ZResultPoint>& topRight,
                                                                 const ZRef<ZResultPoint>& bottomLeft,
                                                                 const ZRef<ZResultPoint>& bottomRight,
                                                                 int dimensionX, int dimensionY) {
  // The source quad spans module centres 0.5 in from each edge, so the corners map onto the
  // middles of the outer modules.
  const float x = static_cast<float>(dimensionX) - 0.5f;
  const float y = static_cast<float>(dimensionY) - 0.5f;
  // Both quads run top-left, top-right, bottom-right, bottom-left.
  return ZPerspectiveTransform::quadrilateralToQuadrilateral(
      0.5f, 0.5f, x, 0.5f, x, y, 0.5f, y, topLeft->getX(), topLeft->getY(), topRight->getX(), topRight->getY(),
      bottomRight->getX(), bottomRight->getY(), bottomLeft->getX(), bottomLeft->getY());
}

ZRef<ZBitMatrix> ZDataMatrixDetector::sampleGrid(const ZRef<ZBitMatrix>& image, int dimensionX, int dimensionY,
                                                 const ZRef<ZPerspectiveTransform>& transform) {
  return ZGridSampler::getInstance().sampleGrid(image, dimensionX, dimensionY, transform);
}

ZRef<ZResultPointsAndTransitions> ZDataMatrixDetector::transitionsBetween(const ZRef<ZResultPoint>& from,
                                                                         const ZRef<ZResultPoint>& to) const {
  // A Bresenham walk over whole pixels; the end pixel is not read.
  int fromX = static_cast<int>(from->getX());
  int fromY = static_cast<int>(from->getY());
  int toX = static_cast<int>(to->getX());
  int toY = static_cast<int>(to->getY());
  // Steep lines swap axes, so x advances one pixel per step and y by at most one.
  const bool steep = std::abs(toY - fromY) > std::abs(toX - fromX);
  if (steep) {
    std::swap(fromX, fromY);
    std::swap(toX, toY);
  }
  const int dx = std::abs(toX - fromX);
  const int dy = std::abs(toY - fromY);
  // The error term starts at −dx/2, so y steps near each half-pixel crossing.
  int error = -dx >> 1;
  const int ystep = fromY < toY ? 1 : -1;
  const int xstep = fromX < toX ? 1 : -1;
  const int width = image_->getWidth();
  const int height = image_->getHeight();
  // Pixels outside the image count as light.
  auto dark = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && image_->get(x, y); };
  int transitions = 0;
  bool inBlack = steep ? dark(fromY, fromX) : dark(fromX, fromY);
  for (int x = fromX, y = fromY; x != toX; x += xstep) {
    const bool isBlack = steep ? dark(y, x) : dark(x, y);
    // Each colour change relative to the previous pixel is one transition, with the start pixel as
    // the reference.
    if (isBlack != inBlack) {
      ++transitions;
      inBlack = isBlack;
    }
    error += dy;
    if (error > 0) {
      // Stops once y has reached the end row and would step past it.
      if (y == toY) break;
      y += ystep;
      error -= dx;
    }
  }
  return ZRef<ZResultPointsAndTransitions>(new ZResultPointsAndTransitions(from, to, transitions));
}

void ZDataMatrixDetector::insertionSort(std::vector<ZRef<ZResultPointsAndTransitions>>& vector) {
  // Neighbours swap only on strictly more transitions, so ties keep their
  // order.
  bool swapped = true;
  // Passes repeat until one makes no swap.
  while (swapped) {
    swapped = false;
    for (std::size_t i = 1; i < vector.size(); ++i) {
      if (vector[i - 1]->getTransitions() > vector[i]->getTransitions()) {
        std::swap(vector[i - 1], vector[i]);
        swapped = true;
      }
    }
  }
}

}  // namespace dmlib::core::datamatrix
