// The QR geometry detector: from three finder-pattern candidates and the
// binary image they came from (1 dark, 0 light) to the sampled module grid of
// one symbol.
//
// `GetGoodPatterns` (camera path) checks that the three can be the finder
// patterns of one symbol, orders them top-left A, top-right B, bottom-left C,
// measures the module size along AB and AC, derives the dimension, looks for
// the alignment pattern near the bottom-right, and samples the grid into
// `record.modules` (one byte per module, row by row, 0 dark, 1 light). It
// answers a code:
//    1  points ordered and grid(s) sampled (whatever the sampler reported;
//       a sampling stopped by a point outside the image leaves the rest dark)
//   −1  module sizes differ: 3 × largest > 4 × smallest (still path: 5 ×)
//   −2  legs differ: longer > 2 × shorter for the first triple, 3 × longer
//       > 4 × shorter for later ones
//   −3  angle at A: cosine below −0.707 for the first triple; outside
//       ±0.2588 for later ones
//   −4  no module size along either leg
//   −5  dimension outside 21 … 177
//   −6  still path only: no alignment candidate, so no grid
// `record` gets the bottom-left, top-left and top-right centres (slots 0 to
// 2) and, camera path, the alignment pattern in slot 3 ((0, 0) when none),
// pointCount (3 for 21 modules, else 4) and the dimension.
//
// A 21-module symbol has no alignment pattern: both paths sample four grids,
// at module offsets 0, 441, 882 and 1,323, through transforms whose
// bottom-right corner moves by a quarter module in y, in x and in both.
//
// `BigImage_GetGoodPatterns` (still path) keeps up to three distinct
// alignment candidates in the caller's list (which must be empty when a
// triple starts) and samples one grid per candidate, grid k at
// k × 31,329 bytes of record.modules, which must then hold 3 × 31,329 bytes.
//
// The detector reads the image set by `setImage` (not owned) and keeps
// nothing between triples but the 21-module transforms. Failures are codes
// or empty optionals; nothing is thrown. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "barcode/base/perspective_transform.h"
#include "barcode/qr/detector/alignment_pattern.h"
#include "barcode/qr/detector/finder_pattern.h"

// The detector's output for one triple.
struct tarRESULT {
  int pointX[4] = {};
  int pointY[4] = {};
  int pointCount = 0;
  int dimension = 0;
  int samplingResult[4] = {};
  std::uint8_t* modules = nullptr;  // the QR reader's module buffer
};

class Detector {
 public:
  static constexpr int kFound = 1;
  static constexpr int kModuleSizesDiffer = -1;
  static constexpr int kLegsDiffer = -2;
  static constexpr int kWrongAngle = -3;
  static constexpr int kNoModuleSize = -4;
  static constexpr int kBadDimension = -5;
  static constexpr int kNoAlignment = -6;
  static constexpr int kMinDimension = 21;
  static constexpr int kMaxDimension = 177;
  static constexpr int kGridBytes = kMaxDimension * kMaxDimension;

  void setImage(const std::uint8_t* image, int W, int H);

  int GetGoodPatterns(FinderPattern p[3], AlignmentPattern& alignment, tarRESULT& record, int tripleIndex);
  int BigImage_GetGoodPatterns(FinderPattern p[3], std::vector<AlignmentPattern>& candidates, tarRESULT& record,
                               int tripleIndex);

  // The confirmation filter of the candidate list: keeps, in list order, the
  // candidates seen in at least two rows whose module size lies strictly
  // between 2/3 and 3/2 of at least two other candidates' (any sightings),
  // then sorts them by sightings, most first. False when fewer than three are
  // kept (none kept: the count becomes 0).
  static bool simplecheck(FinderPatternFinder& finder);

  static float distance1(const ResultPoint& a, const ResultPoint& b);
  std::optional<float> calculateModuleSizeOneWay(const ResultPoint& a, const ResultPoint& b) const;
  std::optional<float> sizeOfBlackWhiteBlackRunBothWays(int fromX, int fromY, int toX, int toY) const;
  // From a finder centre through its dark core, light ring and dark ring.
  std::optional<float> sizeOfBlackWhiteBlackRun(int fromX, int fromY, int toX, int toY) const;
  // Through the dark core and the light ring only.
  std::optional<float> sizeOfBlackWhiteBlackRun1(int fromX, int fromY, int toX, int toY) const;
  static int computeDimension1(const ResultPoint& topLeft, const ResultPoint& topRight, const ResultPoint& bottomLeft,
                               float size1, float size2);
  AlignmentPattern findAlignmentInRegion(float moduleSize, int estX, int estY, float allowanceFactor) const;
  AlignmentPattern BigImage_findAlignmentInRegion(float moduleSize, int estX, int estY, float allowanceFactor,
                                                  const std::vector<AlignmentPattern>& candidates) const;
  // Module space to image space; for dimension 21 also stores the four
  // variant transforms.
  PerspectiveTransform createTransform(const ResultPoint& topLeft, const ResultPoint& topRight,
                                       const ResultPoint& bottomLeft, const AlignmentPattern& alignment,
                                       int dimension);

 private:
  struct Geometry {
    int code;
    FinderPattern a, b, c;  // top-left, top-right, bottom-left
    float size1 = 0, size2 = 0;
    int dimension = 0;
  };
  // The steps both paths share: sizes, legs, angle, order, module size and
  // dimension; records the three finder centres.
  Geometry orderAndMeasure(FinderPattern p[3], tarRESULT& record, int tripleIndex, int sizeRatioLimit) const;
  std::optional<float> run(int fromX, int fromY, int toX, int toY, int targetState) const;
  struct Area {
    int left, top, width, height;
  };
  Area alignmentArea(float moduleSize, int estX, int estY, float allowanceFactor) const;
  void sampleVariants(tarRESULT& record) const;
  bool dark(int x, int y) const { return image_[static_cast<std::size_t>(y) * static_cast<std::size_t>(W_) + x] != 0; }

  const std::uint8_t* image_ = nullptr;
  int W_ = 0;
  int H_ = 0;
  std::vector<PerspectiveTransform> variants_;
};
