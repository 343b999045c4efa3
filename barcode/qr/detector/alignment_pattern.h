// The search for a QR alignment pattern (a dark module inside a light ring
// inside a dark ring) in a rectangle of a binary image (1 dark, 0 light).
//
// `AlignmentPatternFinder::find` visits the rectangle's rows from the middle
// outwards (middle, middle − 1, middle + 1, …) and, in each row, looks for a
// light, dark, light triple of about one module each (`foundPatternCross`:
// their mean within half a module of the module size, the light runs alike —
// within 4 : 3 when the longer is 11 pixels or more, 3 : 2 when it is 9 or
// less, no limit at exactly 10 — and the dark run at most 4/3 of the mean).
// A triple is confirmed by a vertical cross-check; the first confirmed
// pattern is returned (merged with an earlier sighting at the same place).
// After all rows: the first possible centre recorded, else none.
// `BigImage_find` passes over patterns within 1 pixel, in both x and y, of a
// pattern in the given list.
//
// An `AlignmentPattern` whose x is 0 stands for "none". An empty rectangle,
// or one wider or taller than the image, gives none; the rectangle must lie
// inside the image. The finder reads the image during the call only. A
// finder serves one search; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "barcode/base/result_point.h"

class AlignmentPattern : public ResultPoint {
 public:
  AlignmentPattern() = default;
  AlignmentPattern(float x, float y, float moduleEstimate) : ResultPoint(x, y), moduleEstimate_(moduleEstimate) {}

  float getEstimatedModuleSize() const { return moduleEstimate_; }
  // The test of FinderPattern::aboutEquals.
  bool aboutEquals(float size, float i, float j) const;
  // The plain mean of this pattern and one more sighting.
  AlignmentPattern combineEstimate(float i, float j, float size) const;
  // Within 1 pixel of other in both x and y.
  bool near(const ResultPoint& other) const;

 private:
  float moduleEstimate_ = 0;
};

class AlignmentPatternFinder {
 public:
  AlignmentPattern find(const std::uint8_t* image, int W, int H, int left, int top, int width, int height,
                        float moduleSize);
  AlignmentPattern BigImage_find(const std::uint8_t* image, int W, int H, int left, int top, int width, int height,
                                 float moduleSize, const std::vector<AlignmentPattern>& skip);

  bool foundPatternCross(const int counts[3]) const;

 private:
  AlignmentPattern search(int left, int top, int width, int height, const std::vector<AlignmentPattern>* skip);
  // The pattern recorded for the triple ending at xEnd of row, or none.
  std::optional<AlignmentPattern> handlePossibleCenter(const int counts[3], int row, int xEnd);
  std::optional<float> crossCheckVertical(int startY, int x, int maxCount, int expectedTotal) const;
  bool dark(int x, int y) const { return image_[static_cast<std::size_t>(y) * static_cast<std::size_t>(W_) + x] != 0; }

  const std::uint8_t* image_ = nullptr;
  int W_ = 0;
  int H_ = 0;
  float moduleSize_ = 0;
  std::vector<AlignmentPattern> possibleCenters_;
};
