/*
 * Finds QR finder patterns in a binary image and keeps them as merged candidates. A scan walks
 * selected rows and counts dark and light runs in a five-slot window. Whenever a fifth run ends,
 * the ratio test judges the window. handlePossibleCenter then cross-checks it vertically and
 * horizontally through its estimated centre. A confirmed centre either merges into a close
 * candidate or is appended. The scan changes its own row step after hits, so which rows are read
 * depends on earlier rows.
 */
#include "barcode/qr/detector/finder_pattern.h"

#include <algorithm>
#include <cmath>

bool FinderPattern::aboutEquals(float size, float i, float j) const {
  if (std::fabs(i - y_) > size || std::fabs(j - x_) > size) return false;
  float d = std::fabs(size - moduleEstimate_);
  return d <= 1.0f || d <= moduleEstimate_;
}

// Weights the stored centre and size by hits_ and the new sighting by one. Example: one hit at
// (100, 100), size 3, plus row 103, column 101, size 4 gives x 100.5, y 101.5, size 3.5, two hits.
FinderPattern FinderPattern::combineEstimate(float i, float j, float size) const {
  float n = static_cast<float>(hits_);
  float next = n + 1.0f;
  return FinderPattern((n * x_ + j) / next, (n * y_ + i) / next, (n * moduleEstimate_ + size) / next, hits_ + 1);
}

void FinderPatternFinder::setImage(const std::uint8_t* image, int W, int H) {
  image_ = image;
  W_ = W;
  H_ = H;
}

void FinderPatternFinder::find(const std::uint8_t* image, int W, int H) { scan(image, W, H, Scan::kCoarse); }

void FinderPatternFinder::find1(const std::uint8_t* image, int W, int H) { scan(image, W, H, Scan::kFine); }

void FinderPatternFinder::scan(const std::uint8_t* image, int W, int H, Scan kind) {
  setImage(image, W, H);
  count_ = 0;
  // 228 = 4 × 57, 57 being the most modules allowed across the image.
  int step = kind == Scan::kCoarse ? std::max(3, 3 * H / 228) : 2;
  int counts[5];
  auto shift = [&counts]() {
    counts[0] = counts[2];
    counts[1] = counts[3];
    counts[2] = counts[4];
    counts[3] = 1;
    counts[4] = 0;
  };
  // For H = 480 the coarse step is max(3, 6) = 6, so rows 5, 11, … are read; a step changed inside
  // a row applies from the next row on.
  for (int y = kind == Scan::kCoarse ? step - 1 : 1; y < H; y += step) {
    std::fill(counts, counts + 5, 0);
    int state = 0;
    for (int x = 0; x < W; ++x) {
      if (dark(x, y)) {
        if (state & 1) ++state;
        ++counts[state];
      } else if (state == 1 || state == 3) {
        ++counts[state];
      } else if (state == 0 || state == 2) {
        ++counts[++state];
      } else if (kind == Scan::kCoarse) {
        // A fifth run ended at x.
        if (foundPatternCross(counts) && handlePossibleCenter(counts, y, x)) {
          std::fill(counts, counts + 5, 0);
          state = 0;
          step = 2;
        } else {
          // Keeps the last three runs as the first three, with the light pixel at x opening run 3,
          // so an overlapping pattern can still be found.
          shift();
          state = 3;
        }
      } else {
        if (foundPatternCross(counts)) step = handlePossibleCenter(counts, y, x) ? 2 : 1;
        shift();
        state = 3;
      }
    }
    // A pattern ending at the right edge is checked with columnEnd = W; if it is recorded, the
    // step becomes the left outer run's length, at least 1.
    if (foundPatternCross(counts) && handlePossibleCenter(counts, y, W)) step = std::max(1, counts[0]);
  }
}

bool FinderPatternFinder::foundPatternCross(const int c[5]) {
  // The inner runs make 5 modules, so m is one module and tol half of one. Example: {5, 2, 6, 2,
  // 2} gives m = 2, tol = 1; the left run misses by 3 but exceeds c[1] = 2, so it passes. {1, 2,
  // 6, 2, 2} misses by exactly 1 and fails, because the test is strict.
  if (c[1] == 0 || c[2] == 0 || c[3] == 0) return false;
  int total = c[1] + c[2] + c[3];
  if (total < 5) return false;
  float m = static_cast<float>(total) / 5.0f;
  float tol = m / 2.0f;
  if (!(std::fabs(m - static_cast<float>(c[1])) < tol && std::fabs(3.0f * m - static_cast<float>(c[2])) < 3.0f * tol &&
        std::fabs(m - static_cast<float>(c[3])) < tol)) {
    return false;
  }
  bool left = std::fabs(m - static_cast<float>(c[0])) < tol;
  bool right = std::fabs(m - static_cast<float>(c[4])) < tol;
  if (left && right) return true;
  // One outer dark run may merge with dark surroundings, as long as it is
  // longer than its neighbouring light run.
  if (right) return c[0] > c[1];
  if (left) return c[4] > c[3];
  return false;
}

namespace {

// The cross-check along one line of `length` pixels from `start`: the centre
// run, then up to maxCount light pixels and the outer dark run on the near
// side; the centre run, fewer than maxCount light pixels and the outer dark
// run on the far side. Answers the centre of the middle run.
template <typename Dark>
std::optional<float> crossCheck(int start, int length, int maxCount, Dark dark) {
  // The near side is walked backwards from start, so start counts once in r[2]. The outer dark
  // runs may reach the edge. Example with a module-4 core at 94 … 105 and start 100: r[2] = 7 + 5,
  // the other runs are 4 each, p ends at 114, and the answer is 114 − 4 − 4 − 6 = 100.
  int r[5] = {0, 0, 0, 0, 0};
  int p = start;
  while (p >= 0 && dark(p)) {
    ++r[2];
    --p;
  }
  if (p < 0) return std::nullopt;
  while (p >= 0 && !dark(p) && r[1] <= maxCount) {
    ++r[1];
    --p;
  }
  if (p < 0 || r[1] > maxCount) return std::nullopt;
  while (p >= 0 && dark(p)) {
    ++r[0];
    --p;
  }
  p = start + 1;
  while (p < length && dark(p)) {
    ++r[2];
    ++p;
  }
  if (p == length) return std::nullopt;
  while (p < length && !dark(p) && r[3] < maxCount) {
    ++r[3];
    ++p;
  }
  if (p == length || r[3] >= maxCount) return std::nullopt;
  while (p < length && dark(p)) {
    ++r[4];
    ++p;
  }
  if (!FinderPatternFinder::foundPatternCross(r)) return std::nullopt;
  return static_cast<float>(p - r[4] - r[3]) - static_cast<float>(r[2]) / 2.0f;
}

}  // namespace

std::optional<float> FinderPatternFinder::crossCheckVertical(int startY, int x, int maxCount) const {
  if (startY < 0 || startY >= H_ || x < 0 || x >= W_) return std::nullopt;
  return crossCheck(startY, H_, maxCount, [this, x](int y) { return dark(x, y); });
}

std::optional<float> FinderPatternFinder::crossCheckHorizontal(int startX, int y, int maxCount) const {
  if (startX < 0 || startX >= W_ || y < 0 || y >= H_) return std::nullopt;
  return crossCheck(startX, W_, maxCount, [this, y](int x) { return dark(x, y); });
}

bool FinderPatternFinder::handlePossibleCenter(const int c[5], int row, int columnEnd) {
  // columnEnd is one past the fifth run, so stepping back over runs 4 and 3, then half the centre
  // run, gives its centre; the centre run's length caps each light run in both checks.
  float cx = static_cast<float>(columnEnd - c[4] - c[3]) - static_cast<float>(c[2]) / 2.0f;
  int column = static_cast<int>(cx);
  std::optional<float> cy = crossCheckVertical(row, column, c[2]);
  if (!cy) return false;
  std::optional<float> refinedX = crossCheckHorizontal(column, static_cast<int>(*cy), c[2]);
  if (!refinedX) return false;
  float size = static_cast<float>(c[1] + c[2] + c[3]) / 5.0f;
  for (int i = 0; i < count_; ++i) {
    FinderPattern& candidate = candidates_[static_cast<std::size_t>(i)];
    if (candidate.aboutEquals(size, *cy, *refinedX)) {
      candidate = candidate.combineEstimate(*cy, *refinedX, size);
      return true;
    }
  }
  // At capacity a new pattern is dropped and reported as not recorded.
  if (count_ == kMaxCandidates) return false;
  candidates_[static_cast<std::size_t>(count_++)] = FinderPattern(*refinedX, *cy, size);
  return true;
}
