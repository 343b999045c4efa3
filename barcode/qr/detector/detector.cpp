/*
 * Turns three finder-pattern candidates and the binary image into a sampled module grid. The image
 * and its size come from setImage; every run walk, alignment search and grid sample reads them.
 * orderAndMeasure runs first in both paths and fills the Geometry that the rest uses. For
 * 21-module symbols, createTransform refills variants_ and sampleVariants then reads it, so
 * createTransform must run before sampleVariants on each triple.
 */
#include "barcode/qr/detector/detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "barcode/base/grid_sampler.h"

// The buffer is not copied. It must stay valid and hold W × H bytes while the detector runs,
// because dark() indexes it as y × W + x.
void Detector::setImage(const std::uint8_t* image, int W, int H) {
  image_ = image;
  W_ = W;
  H_ = H;
}

bool Detector::simplecheck(FinderPatternFinder& finder) {
  const int n = finder.getCount();
  std::array<bool, FinderPatternFinder::kMaxCandidates> keep{};
  for (int k = 0; k < n; ++k) {
    const FinderPattern& candidate = finder.candidate(k);
    // A candidate seen in fewer than two rows keeps the zero-initialised flag and is dropped, but
    // it still counts as a similar neighbour for the others.
    if (candidate.getCount() < 2) continue;
    const float ek = candidate.getEstimatedModuleSize();
    int similar = 0;
    for (int j = 0; j < n; ++j) {
      const float ej = finder.candidate(j).getEstimatedModuleSize();
      // Strict bounds on the size ratio. With ek = 4, ej must lie in (2.67, 6); an ej of exactly 6
      // fails, because 12 < 18 holds but 12 > 12 does not.
      if (j != k && 3.0f * ek > 2.0f * ej && 2.0f * ek < 3.0f * ej) ++similar;
    }
    keep[static_cast<std::size_t>(k)] = similar >= 2;
  }
  int kept = 0;
  for (int k = 0; k < n; ++k) {
    // kept never exceeds k, so compacting in place only overwrites slots that have already been
    // read.
    if (keep[static_cast<std::size_t>(k)]) finder.candidate(kept++) = finder.candidate(k);
  }
  finder.setCount(kept);
  if (kept < 3) return false;
  // Each slot k takes the most-sighted candidate left by swapping with any later one that has more
  // sightings. The result is descending, but ties need not keep list order.
  for (int k = 0; k < kept; ++k) {
    for (int l = k + 1; l < kept; ++l) {
      if (finder.candidate(k).getCount() < finder.candidate(l).getCount()) {
        std::swap(finder.candidate(k), finder.candidate(l));
      }
    }
  }
  return true;
}

float Detector::distance1(const ResultPoint& a, const ResultPoint& b) {
  float dx = a.getX() - b.getX();
  float dy = a.getY() - b.getY();
  return std::sqrt(dx * dx + dy * dy);
}

Detector::Geometry Detector::orderAndMeasure(FinderPattern p[3], tarRESULT& record, int tripleIndex,
                                             int sizeRatioLimit) const {
  Geometry g{kFound};
  const float sizes[3] = {p[0].getEstimatedModuleSize(), p[1].getEstimatedModuleSize(),
                          p[2].getEstimatedModuleSize()};
  const float largest = std::max({sizes[0], sizes[1], sizes[2]});
  const float smallest = std::min({sizes[0], sizes[1], sizes[2]});
  // With a limit of 4, sizes 3 and 4 pass (12 > 12 is false), while 3 and 4.1 are refused (12.3 >
  // 12). The still path's 5 allows a ratio of up to 5/3.
  if (3.0f * largest > static_cast<float>(sizeRatioLimit) * smallest) return {kModuleSizesDiffer};

  // The top-left pattern lies opposite the longest side.
  const float d01 = distance1(p[0], p[1]);
  const float d12 = distance1(p[1], p[2]);
  const float d02 = distance1(p[0], p[2]);
  float hypotenuse;
  if (d12 >= d01 && d12 >= d02) {
    g.a = p[0], g.b = p[1], g.c = p[2], hypotenuse = d12;
  } else if (d02 >= d12 && d02 >= d01) {
    g.a = p[1], g.b = p[0], g.c = p[2], hypotenuse = d02;
  } else {
    g.a = p[2], g.b = p[0], g.c = p[1], hypotenuse = d01;
  }
  const float ab = distance1(g.a, g.b);
  const float ac = distance1(g.a, g.c);
  const float longer = std::max(ab, ac);
  const float shorter = std::min(ab, ac);
  // The first triple allows a leg ratio up to 2. Later triples allow only 4/3, so legs of 30 and
  // 41 pass (123 > 120 fails the refusal test only when 41 becomes 41 or more... 3 × 41 = 123 >
  // 120, so 41 is refused, while 40 passes).
  if (tripleIndex == 0 ? longer > 2.0f * shorter : 3.0f * longer > 4.0f * shorter) return {kLegsDiffer};

  // This is the law of cosines for the angle at A. The first triple accepts angles up to about
  // 135°; later ones accept only about 75° to 105°.
  const double cosine = (static_cast<double>(ab) * ab + static_cast<double>(ac) * ac -
                         static_cast<double>(hypotenuse) * hypotenuse) /
                        (2.0 * ab * ac);
  // Written so that a degenerate triangle (NaN) is refused too.
  const bool angleOk = tripleIndex == 0 ? cosine >= -0.707 : (cosine >= -0.2588 && cosine <= 0.2588);
  if (!angleOk) return {kWrongAngle};

  // y grows downward: B must lie clockwise from C around A.
  const float cross =
      (g.b.getX() - g.a.getX()) * (g.c.getY() - g.a.getY()) - (g.c.getX() - g.a.getX()) * (g.b.getY() - g.a.getY());
  if (cross < 0.0f) std::swap(g.b, g.c);

  std::optional<float> size1 = calculateModuleSizeOneWay(g.a, g.b);
  std::optional<float> size2 = calculateModuleSizeOneWay(g.a, g.c);
  if (!size1 && !size2) return {kNoModuleSize};
  // When only one leg yields a size, that size stands in for both legs.
  g.size1 = size1 ? *size1 : *size2;
  g.size2 = size2 ? *size2 : *size1;

  g.dimension = computeDimension1(g.a, g.b, g.c, g.size1, g.size2);
  if (g.dimension < kMinDimension || g.dimension > kMaxDimension) return {kBadDimension};

  record.dimension = g.dimension;
  // Slots 0 to 2 get C, A and B (bottom-left, top-left, top-right). The int casts truncate the
  // centres.
  record.pointCount = g.dimension == kMinDimension ? 3 : 4;
  const FinderPattern* corners[3] = {&g.c, &g.a, &g.b};
  for (int k = 0; k < 3; ++k) {
    record.pointX[k] = static_cast<int>(corners[k]->getX());
    record.pointY[k] = static_cast<int>(corners[k]->getY());
  }
  return g;
}

namespace {

// Where the alignment pattern should be: 3 modules in from the bottom-right
// corner, along the diagonal of the parallelogram A, B, C.
std::pair<int, int> alignmentEstimate(const ResultPoint& a, const ResultPoint& b, const ResultPoint& c,
                                      int dimension) {
  // Finder centres lie dimension − 7 modules apart, and the alignment centre sits 3 modules short
  // of the parallelogram's fourth corner. For dimension 25, k = 1 − 3/18 ≈ 0.833.
  const float k = 1.0f - 3.0f / static_cast<float>(dimension - 7);
  return {static_cast<int>(a.getX() + k * ((b.getX() - a.getX()) + (c.getX() - a.getX()))),
          static_cast<int>(a.getY() + k * ((b.getY() - a.getY()) + (c.getY() - a.getY())))};
}

}  // namespace

int Detector::GetGoodPatterns(FinderPattern p[3], AlignmentPattern& alignment, tarRESULT& record, int tripleIndex) {
  Geometry g = orderAndMeasure(p, record, tripleIndex, 4);
  if (g.code != kFound) return g.code;

  // A 21-module symbol has no alignment pattern: no search.
  alignment = AlignmentPattern();
  record.pointX[3] = 0;
  record.pointY[3] = 0;
  if (g.dimension != kMinDimension) {
    auto [estX, estY] = alignmentEstimate(g.a, g.b, g.c, g.dimension);
    const float moduleSize = (g.size1 + g.size2) / 2.0f;
    // The window half-width grows through 4, 8 and 16 module sizes, stopping at the first hit;
    // only the first triple gets the widest window. A nonzero x is the only test for a hit.
    for (float factor : {4.0f, 8.0f, 16.0f}) {
      if (factor == 16.0f && tripleIndex > 0) break;
      alignment = findAlignmentInRegion(moduleSize, estX, estY, factor);
      if (alignment.getX() != 0.0f) break;
    }
    record.pointX[3] = static_cast<int>(alignment.getX());
    record.pointY[3] = static_cast<int>(alignment.getY());
  }

  // For dimension 21 this call also refills variants_, which sampleVariants reads next, so the two
  // must stay in this order.
  PerspectiveTransform transform = createTransform(g.a, g.b, g.c, alignment, g.dimension);
  if (g.dimension == kMinDimension) {
    sampleVariants(record);
  } else {
    GridSampler sampler{W_, H_};
    record.samplingResult[0] = sampler.sampleGrid(image_, g.dimension, transform, record.modules);
  }
  return kFound;
}

int Detector::BigImage_GetGoodPatterns(FinderPattern p[3], std::vector<AlignmentPattern>& candidates,
                                       tarRESULT& record, int tripleIndex) {
  Geometry g = orderAndMeasure(p, record, tripleIndex, 5);
  if (g.code != kFound) return g.code;

  if (g.dimension == kMinDimension) {
    // The returned transform is discarded; the call is made only to refill variants_ for
    // sampleVariants.
    createTransform(g.a, g.b, g.c, AlignmentPattern(), g.dimension);
    sampleVariants(record);
    return kFound;
  }
  auto [estX, estY] = alignmentEstimate(g.a, g.b, g.c, g.dimension);
  const float moduleSize = (g.size1 + g.size2) / 2.0f;
  for (float factor : {4.0f, 8.0f, 16.0f}) {
    if (factor == 16.0f && tripleIndex > 0) break;
    AlignmentPattern found = BigImage_findAlignmentInRegion(moduleSize, estX, estY, factor, candidates);
    // A hit near a listed candidate is not added again, and an x of 0.1 or less counts as no hit.
    // The loop stops once three candidates are listed, so at most samplingResult[0..2] is written.
    bool listed = std::any_of(candidates.begin(), candidates.end(),
                              [&found](const AlignmentPattern& c) { return found.near(c); });
    if (!listed && found.getX() > 0.1f) candidates.push_back(found);
    if (candidates.size() == 3) break;
  }
  if (candidates.empty()) return kNoAlignment;
  GridSampler sampler{W_, H_};
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    PerspectiveTransform transform = createTransform(g.a, g.b, g.c, candidates[k], g.dimension);
    record.samplingResult[k] =
        sampler.sampleGrid(image_, g.dimension, transform, record.modules + k * static_cast<std::size_t>(kGridBytes));
  }
  return kFound;
}

void Detector::sampleVariants(tarRESULT& record) const {
  GridSampler sampler{W_, H_};
  const int n = kMinDimension;
  for (std::size_t k = 0; k < variants_.size(); ++k) {
    // Variant grids are packed at 441-byte steps (21 × 21), not at the 31,329-byte slots of the
    // still path.
    record.samplingResult[k] = sampler.sampleGrid(image_, n, variants_[k], record.modules + k * n * n);
  }
}

std::optional<float> Detector::calculateModuleSizeOneWay(const ResultPoint& a, const ResultPoint& b) const {
  const int ax = static_cast<int>(a.getX());
  const int ay = static_cast<int>(a.getY());
  const int bx = static_cast<int>(b.getX());
  const int by = static_cast<int>(b.getY());
  std::optional<float> e1 = sizeOfBlackWhiteBlackRunBothWays(ax, ay, bx, by);
  std::optional<float> e2 = sizeOfBlackWhiteBlackRunBothWays(bx, by, ax, ay);
  if (!e1 && !e2) return std::nullopt;
  // A centre-to-centre leg crosses 3.5 + 2.5 = 6 modules of finder per both-ways run, hence the
  // division by 6, or by 12 when two runs are averaged. For example, with 4-pixel modules, runs of
  // 14 and 10 give 23, and 23 / 6 ≈ 3.83.
  if (!e1) return *e2 / 6.0f;
  if (!e2) return *e1 / 6.0f;
  return (*e1 + *e2) / 12.0f;
}

std::optional<float> Detector::sizeOfBlackWhiteBlackRunBothWays(int fromX, int fromY, int toX, int toY) const {
  std::optional<float> lengthA = sizeOfBlackWhiteBlackRun(fromX, fromY, toX, toY);
  // The opposite direction, scaled back to the image edge when it leaves it.
  int otherX = fromX - (toX - fromX);
  float scale = 1.0f;
  if (otherX < 0) {
    scale = static_cast<float>(fromX) / static_cast<float>(toX - fromX);
    otherX = 0;
  } else if (otherX >= W_) {
    scale = static_cast<float>(W_ - 1 - fromX) / static_cast<float>(fromX - toX);
    otherX = W_ - 1;
  }
  int otherY = static_cast<int>(static_cast<float>(fromY) - static_cast<float>(toY - fromY) * scale);
  scale = 1.0f;
  if (otherY < 0) {
    scale = static_cast<float>(fromY) / static_cast<float>(fromY - otherY);
    otherY = 0;
  } else if (otherY >= H_) {
    scale = static_cast<float>(H_ - 1 - fromY) / static_cast<float>(otherY - fromY);
    otherY = H_ - 1;
  }
  // The y clamp then rescales x. When only x was clamped, scale is 1 here and x stays at the edge.
  otherX = static_cast<int>(static_cast<float>(fromX) + static_cast<float>(otherX - fromX) * scale);
  std::optional<float> lengthB = sizeOfBlackWhiteBlackRun1(fromX, fromY, otherX, otherY);
  // Both halves must succeed; a single missing half gives no estimate.
  if (!lengthA || !lengthB) return std::nullopt;
  return *lengthA + *lengthB - 1.0f;  // the start pixel counted twice
}

std::optional<float> Detector::sizeOfBlackWhiteBlackRun(int fromX, int fromY, int toX, int toY) const {
  return run(fromX, fromY, toX, toY, 2);
}

std::optional<float> Detector::sizeOfBlackWhiteBlackRun1(int fromX, int fromY, int toX, int toY) const {
  return run(fromX, fromY, toX, toY, 1);
}

// A Bresenham walk that looks for light (state 0), then dark (state 1), then
// light (state 2), and answers the distance to the pixel sought in
// targetState.
std::optional<float> Detector::run(int fromX, int fromY, int toX, int toY, int targetState) const {
  // Swapping makes x the major axis, so every step advances x by one. distance() is symmetric in
  // the swap, so the lengths stay true.
  const bool steep = std::abs(toY - fromY) > std::abs(toX - fromX);
  if (steep) {
    std::swap(fromX, fromY);
    std::swap(toX, toY);
  }
  const int dx = std::abs(toX - fromX);
  const int dy = std::abs(toY - fromY);
  const int xstep = toX > fromX ? 1 : -1;
  const int ystep = toY > fromY ? 1 : -1;
  auto distance = [fromX, fromY](int x, int y) {
    const double ddx = static_cast<double>(x - fromX);
    const double ddy = static_cast<double>(y - fromY);
    return static_cast<float>(std::sqrt(ddx * ddx + ddy * ddy));
  };
  int error = -dx >> 1;
  int state = 0;
  int y = fromY;
  for (int x = fromX; x != toX + xstep; x += xstep) {
    const int px = steep ? y : x;
    const int py = steep ? x : y;
    if (px < 0 || px >= W_ || py < 0 || py >= H_) break;
    const bool isDark = dark(px, py);
    // In states 0 and 2 the walk waits for a light pixel, and in state 1 for a dark one. Starting
    // in a dark core, target 1 stops at the light ring and target 2 at the dark ring.
    if ((state == 1) == isDark) {
      if (state == targetState) return distance(x, y);
      ++state;
    }
    error += dy;
    if (error > 0) {
      if (y == toY) break;
      y += ystep;
      error -= dx;
    }
  }
  // Ending the walk at the end point, or leaving the image, already in the target state counts the
  // run as ending one step past the end point.
  if (state == targetState) return distance(toX + xstep, toY);
  return std::nullopt;
}

int Detector::computeDimension1(const ResultPoint& topLeft, const ResultPoint& topRight,
                                const ResultPoint& bottomLeft, float size1, float size2) {
  const int a = static_cast<int>(distance1(topLeft, topRight) / size1 + 0.5f);
  const int b = static_cast<int>(distance1(topLeft, bottomLeft) / size2 + 0.5f);
  // This is the rounded mean of the module counts between centres, plus 7 for the 3.5 modules
  // beyond each centre. For example, a = 18 and b = 19 give 18 + 7 = 25.
  const int base = ((a + b) >> 1) + 7;
  // The result is snapped to a value that is 1 mod 4: 24 → 25, 22 → 21, 23 → 25 (ties go up), and
  // 25 stays 25.
  switch (base & 0x03) {
    case 0:
      return base + 1;
    case 2:
      return base - 1;
    case 3:
      return base + 2;
    default:
      return base;
  }
}

Detector::Area Detector::alignmentArea(float moduleSize, int estX, int estY, float allowanceFactor) const {
  // The allowance is truncated and the window is clipped to the image. For a module size of 4,
  // factor 4 and estimate (100, 100), the window runs from 84 to 116 with width 32, one less than
  // its pixel count.
  const int allowance = static_cast<int>(allowanceFactor * moduleSize);
  const int left = std::max(estX - allowance, 0);
  const int right = std::min(estX + allowance, W_ - 1);
  const int top = std::max(estY - allowance, 0);
  const int bottom = std::min(estY + allowance, H_ - 1);
  return {left, top, right - left, bottom - top};
}

AlignmentPattern Detector::findAlignmentInRegion(float moduleSize, int estX, int estY, float allowanceFactor) const {
  Area area = alignmentArea(moduleSize, estX, estY, allowanceFactor);
  return AlignmentPatternFinder().find(image_, W_, H_, area.left, area.top, area.width, area.height, moduleSize);
}

AlignmentPattern Detector::BigImage_findAlignmentInRegion(float moduleSize, int estX, int estY,
                                                          float allowanceFactor,
                                                          const std::vector<AlignmentPattern>& candidates) const {
  Area area = alignmentArea(moduleSize, estX, estY, allowanceFactor);
  return AlignmentPatternFinder().BigImage_find(image_, W_, H_, area.left, area.top, area.width, area.height,
                                                moduleSize, candidates);
}

PerspectiveTransform Detector::createTransform(const ResultPoint& topLeft, const ResultPoint& topRight,
                                               const ResultPoint& bottomLeft, const AlignmentPattern& alignment,
                                               int dimension) {
  // Finder centres sit 3.5 modules in from the symbol's corners. Without an alignment pattern, the
  // parallelogram corner B − A + C maps to (m, m); a found alignment centre maps 3 modules further
  // in.
  const float m = static_cast<float>(dimension) - 3.5f;
  float s = m;
  float brX = topRight.getX() - topLeft.getX() + bottomLeft.getX();
  float brY = topRight.getY() - topLeft.getY() + bottomLeft.getY();
  if (alignment.getX() > 0.5f) {
    brX = alignment.getX();
    brY = alignment.getY();
    s = m - 3.0f;
  }
  auto make = [&](float cornerX, float cornerY) {
    return PerspectiveTransform::quadrilateralToQuadrilateral(
        3.5f, 3.5f, m, 3.5f, cornerX, cornerY, 3.5f, m, topLeft.getX(), topLeft.getY(), topRight.getX(),
        topRight.getY(), brX, brY, bottomLeft.getX(), bottomLeft.getY());
  };
  if (dimension == kMinDimension) {
    // The bottom-right corner of module space moved by a quarter module in
    // y, in x and in both.
    variants_ = {make(17.5f, 17.5f), make(17.5f, 17.75f), make(17.75f, 17.5f), make(17.75f, 17.75f)};
  }
  return make(s, s);
}
