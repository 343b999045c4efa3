// The search for QR finder patterns in a binary image (1 dark, 0 light, W × H
// bytes, row by row).
//
// A finder pattern reads dark, light, dark, light, dark in the ratio
// 1 : 1 : 3 : 1 : 1 across its centre in any direction. `FinderPatternFinder`
// scans rows for that ratio, confirms a hit by a vertical and then a
// horizontal cross-check through its centre, and merges repeated sightings of
// one pattern into one candidate (`FinderPattern`: centre, module size, number
// of sightings).
//
// - `find`: the camera scan. Rows step − 1, 2·step − 1, … with step =
//   max(3, 3·H / 228), until a pattern is recorded in the middle of a row;
//   from then on every second row.
// - `find1`: the fine scan of still canvases: from row 1 in steps of 2, 1
//   after a row event that recorded nothing.
// - `foundPatternCross(counts)`: the ratio test. Inner runs within half a
//   module (1.5 modules for the centre) of 1 : 3 : 1 and totalling at least 5
//   pixels; both outer runs within half a module of one module, or one of them
//   within and the other longer than its neighbouring light run.
// - The cross-checks answer the refined centre coordinate or nothing.
//
// The candidate list has a fixed capacity of 1,000; further distinct
// sightings are dropped. The scans read only pixels inside the image. The
// finder keeps a pointer to the image for the duration of a search; the
// image stays the caller's. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "barcode/base/result_point.h"

class FinderPattern : public ResultPoint {
 public:
  FinderPattern() = default;
  FinderPattern(float x, float y, float moduleEstimate, int hits = 1)
      : ResultPoint(x, y), moduleEstimate_(moduleEstimate), hits_(hits) {}

  float getEstimatedModuleSize() const { return moduleEstimate_; }
  int getCount() const { return hits_; }

  // Within one size of (row i, column j) in both directions, with a module
  // size that differs by at most 1 pixel or by at most the estimate itself.
  bool aboutEquals(float size, float i, float j) const;
  // The running mean of this pattern and one more sighting.
  FinderPattern combineEstimate(float i, float j, float size) const;

 private:
  float moduleEstimate_ = 0;
  int hits_ = 0;
};

class FinderPatternFinder {
 public:
  static constexpr int kMaxCandidates = 1000;

  void find(const std::uint8_t* image, int W, int H);
  void find1(const std::uint8_t* image, int W, int H);

  static bool foundPatternCross(const int counts[5]);
  // Cross-checks the hit whose fifth run ended at columnEnd of row and records
  // it; true when the candidate was recorded (new or merged).
  bool handlePossibleCenter(const int counts[5], int row, int columnEnd);
  std::optional<float> crossCheckVertical(int startY, int x, int maxCount) const;
  std::optional<float> crossCheckHorizontal(int startX, int y, int maxCount) const;

  // The candidates, in the order they were first seen (until rearranged by
  // the confirmation filter, Detector::simplecheck).
  int getCount() const { return count_; }
  FinderPattern& candidate(int i) { return candidates_[static_cast<std::size_t>(i)]; }
  const FinderPattern& candidate(int i) const { return candidates_[static_cast<std::size_t>(i)]; }
  void setCount(int count) { count_ = count; }

  // Points the finder at an image without scanning (for the cross-checks).
  void setImage(const std::uint8_t* image, int W, int H);

 private:
  enum class Scan { kCoarse, kFine };
  void scan(const std::uint8_t* image, int W, int H, Scan kind);
  bool dark(int x, int y) const { return image_[static_cast<std::size_t>(y) * static_cast<std::size_t>(W_) + x] != 0; }

  const std::uint8_t* image_ = nullptr;
  int W_ = 0;
  int H_ = 0;
  std::array<FinderPattern, kMaxCandidates> candidates_;
  int count_ = 0;
};
