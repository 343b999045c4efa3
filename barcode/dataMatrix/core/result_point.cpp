/*
 * Plane geometry on counted points: distance, the z part of a cross product, and an ordering of
 * three finder points that picks the corner by distances, then the turn direction by sign.
 */
#include "barcode/dataMatrix/core/result_point.h"

#include <cmath>
#include <utility>

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core {

float ZResultPoint::distance(const ZRef<ZResultPoint>& a, const ZRef<ZResultPoint>& b) {
  float dx = a->getX() - b->getX();
  float dy = a->getY() - b->getY();
  return std::sqrt(dx * dx + dy * dy);
}

float ZResultPoint::crossProductZ(const ZRef<ZResultPoint>& a, const ZRef<ZResultPoint>& b,
                                  const ZRef<ZResultPoint>& c) {
  float bX = b->getX();
  float bY = b->getY();
  return (c->getX() - bX) * (a->getY() - bY) - (c->getY() - bY) * (a->getX() - bX);
}

void ZResultPoint::orderBestPatterns(std::vector<ZRef<ZResultPoint>>& patterns) {
  if (patterns.size() != 3) throw ZIllegalArgumentException("orderBestPatterns needs three points");
  float zeroOneDistance = distance(patterns[0], patterns[1]);
  float oneTwoDistance = distance(patterns[1], patterns[2]);
  float zeroTwoDistance = distance(patterns[0], patterns[2]);
  ZRef<ZResultPoint> pointA, pointB, pointC;
  // B is the corner opposite the longest side; on equal lengths the earlier branch wins.
  if (oneTwoDistance >= zeroOneDistance && oneTwoDistance >= zeroTwoDistance) {
    pointB = patterns[0];
    pointA = patterns[1];
    pointC = patterns[2];
  } else if (zeroTwoDistance >= oneTwoDistance && zeroTwoDistance >= zeroOneDistance) {
    pointB = patterns[1];
    pointA = patterns[0];
    pointC = patterns[2];
  } else {
    pointB = patterns[2];
    pointA = patterns[0];
    pointC = patterns[1];
  }
  // Example: (0,0), (10,0), (0,10): side 1–2 is longest, so B = (0,0), A = (10,0), C = (0,10); the
  // product is 0·0 − 10·10 = −100, so A and C swap, leaving A = (0,10) below B.
  if (crossProductZ(pointA, pointB, pointC) < 0.0f) std::swap(pointA, pointC);
  patterns[0] = pointA;
  patterns[1] = pointB;
  patterns[2] = pointC;
}

}  // namespace dmlib::core
