/*
 * Implements the alignment-pattern search. Both public entry points only store the image and the
 * module size and then call search. search scans rows for light, dark, light triples and hands
 * each one to handlePossibleCenter, which confirms it with crossCheckVertical and records it in
 * possibleCenters_. That vector is never cleared, so sightings from an earlier call still merge
 * with new ones and still act as the fallback.
 */
#include "barcode/qr/detector/alignment_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barcode/qr/detector/finder_pattern.h"

bool AlignmentPattern::aboutEquals(float size, float i, float j) const {
  return FinderPattern(x_, y_, moduleEstimate_).aboutEquals(size, i, j);
}

// i is a row (y) and j is a column (x); every field is a plain mean, so x 10 merged with j 12
// gives 11.
AlignmentPattern AlignmentPattern::combineEstimate(float i, float j, float size) const {
  return AlignmentPattern((x_ + j) / 2.0f, (y_ + i) / 2.0f, (moduleEstimate_ + size) / 2.0f);
}

bool AlignmentPattern::near(const ResultPoint& other) const {
  return std::fabs(x_ - other.getX()) <= 1.0f && std::fabs(y_ - other.getY()) <= 1.0f;
}

AlignmentPattern AlignmentPatternFinder::find(const std::uint8_t* image, int W, int H, int left, int top, int width,
                                              int height, float moduleSize) {
  image_ = image;
  W_ = W;
  H_ = H;
  moduleSize_ = moduleSize;
  return search(left, top, width, height, nullptr);
}

AlignmentPattern AlignmentPatternFinder::BigImage_find(const std::uint8_t* image, int W, int H, int left, int top,
                                                       int width, int height, float moduleSize,
                                                       const std::vector<AlignmentPattern>& skip) {
  image_ = image;
  W_ = W;
  H_ = H;
  moduleSize_ = moduleSize;
  return search(left, top, width, height, &skip);
}

AlignmentPattern AlignmentPatternFinder::search(int left, int top, int width, int height,
                                                const std::vector<AlignmentPattern>* skip) {
  if (width <= 0 || height <= 0 || width > W_ || height > H_ || left < 0 || top < 0 || left + width > W_ ||
      top + height > H_) {
    return AlignmentPattern();
  }
  auto skipped = [skip](const AlignmentPattern& p) {
    return skip != nullptr && std::any_of(skip->begin(), skip->end(), [&p](const AlignmentPattern& s) { return p.near(s); });
  };
  auto found = [&skipped](const std::optional<AlignmentPattern>& p) {
    // A centre whose x truncates to 0 is the "none" value, so it never counts as found.
    return p && static_cast<int>(p->getX()) != 0 && !skipped(*p);
  };
  const int end = left + width;
  const int middle = top + height / 2;
  for (int k = 0; k < height; ++k) {
    // k = 0, 1, 2, 3, 4 give rows middle, middle − 1, middle + 1, middle − 2, middle + 2; the row
    // never goes above top, and rows at or past H are skipped.
    const int half = (k + 1) / 2;
    const int row = (k & 1) == 0 ? middle + half : middle - half;
    if (row >= H_) continue;
    int c[3] = {0, 0, 0};
    int x = left;
    while (x < end && !dark(x, row)) ++x;
    int state = 0;
    for (; x < end; ++x) {
      if (!dark(x, row)) {
        if (state == 1) state = 2;
        ++c[state];
      } else if (state < 2) {
        state = 1;
        ++c[1];
      } else {
        // A light, dark, light triple has closed.
        if (foundPatternCross(c)) {
          std::optional<AlignmentPattern> p = handlePossibleCenter(c, row, x);
          if (found(p)) return *p;
        }
        // The closing light run becomes the new leading run, and the current dark pixel starts the
        // middle run.
        c[0] = c[2];
        c[1] = 1;
        c[2] = 0;
        state = 1;
      }
    }
    if (foundPatternCross(c)) {
      std::optional<AlignmentPattern> p = handlePossibleCenter(c, row, end);
      if (found(p)) return *p;
    }
  }
  for (const AlignmentPattern& p : possibleCenters_) {
    if (!skipped(p)) return p;
  }
  return AlignmentPattern();
}

bool AlignmentPatternFinder::foundPatternCross(const int c[3]) const {
  if (c[0] == 0 || c[1] == 0 || c[2] == 0) return false;
  const int avg = (c[0] + c[1] + c[2]) / 3;
  // The tolerance is half the module size, truncated: at 5.9 it allows avg 4 to 7, and below a
  // module size of 2 it is 0.
  if (std::fabs(static_cast<float>(avg) - moduleSize_) > static_cast<float>(static_cast<int>(moduleSize_ / 2.0f))) {
    return false;
  }
  const int longer = std::max(c[0], c[2]);
  const int shorter = std::min(c[0], c[2]);
  // With a longer run of 12 the shorter light run needs at least 9; with a longer run of 9 it
  // needs 6.
  if (longer >= 11 && 4 * shorter < 3 * longer) return false;
  if (longer <= 9 && 3 * shorter < 2 * longer) return false;
  return c[1] <= 4 * avg / 3;
}

std::optional<AlignmentPattern> AlignmentPatternFinder::handlePossibleCenter(const int c[3], int row, int xEnd) {
  const int total = c[0] + c[1] + c[2];
  // xEnd is one past the trailing light run, so counts 4, 4, 4 ending at 20 put the dark run at 12
  // to 15 and cx at 14.
  const float cx = static_cast<float>(xEnd - c[2]) - static_cast<float>(c[1]) / 2.0f;
  std::optional<float> cy = crossCheckVertical(row, static_cast<int>(cx), 2 * total / 3, total);
  if (!cy) return std::nullopt;
  const float size = static_cast<float>(total) / 3.0f;
  // An earlier sighting nearby is returned merged, but the stored entry keeps its first position
  // and size.
  for (const AlignmentPattern& p : possibleCenters_) {
    if (p.aboutEquals(size, *cy, cx)) return p.combineEstimate(*cy, cx, size);
  }
  possibleCenters_.emplace_back(cx, *cy, size);
  return possibleCenters_.back();
}

std::optional<float> AlignmentPatternFinder::crossCheckVertical(int startY, int x, int maxCount,
                                                                int expectedTotal) const {
  if (startY < 0 || startY >= H_ || x < 0 || x >= W_) return std::nullopt;
  int r[3] = {0, 0, 0};
  int y = startY;
  // Each run loop stops one step past maxCount so that the check after it can reject an over-long
  // run; the dark run may not touch the image edge, but a light run may.
  while (y >= 0 && dark(x, y) && r[1] <= maxCount) {
    ++r[1];
    --y;
  }
  if (y < 0 || r[1] > maxCount) return std::nullopt;
  while (y >= 0 && !dark(x, y) && r[0] <= maxCount) {
    ++r[0];
    --y;
  }
  if (r[0] > maxCount) return std::nullopt;
  y = startY + 1;
  while (y < H_ && dark(x, y) && r[1] <= maxCount) {
    ++r[1];
    ++y;
  }
  if (y == H_ || r[1] > maxCount) return std::nullopt;
  while (y < H_ && !dark(x, y) && r[2] <= maxCount) {
    ++r[2];
    ++y;
  }
  if (r[2] > maxCount) return std::nullopt;
  // The vertical total must lie within 60% of the horizontal one: with 12 expected, 19 passes and
  // 20 fails.
  if (5 * std::abs(r[0] + r[1] + r[2] - expectedTotal) >= 3 * expectedTotal) return std::nullopt;
  if (!foundPatternCross(r)) return std::nullopt;
  return static_cast<float>(y - r[2]) - static_cast<float>(r[1]) / 2.0f;
}
