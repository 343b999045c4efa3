// dmlib::core::ZGridSampler: reads a module grid out of a bit-matrix image
// through a perspective transform (the DataMatrix reader's sampler); one
// process-wide instance without state (`getInstance`).
//
// `sampleGrid(image, dimensionX, dimensionY, transform)` returns a new
// ZBitMatrix of dimensionX × dimensionY modules: the centre (x + 0.5, y + 0.5)
// of every module is mapped, one row at a time, and the module's bit is set
// when the image bit there is set (dark).
//
// `checkAndNudgePoints(image, points)`: for each (x, y) pair, with ix and iy
// its coordinates truncated toward zero, throws `ZReaderException`
// "Transformed point out of bounds at <ix>,<iy>" when ix < −1, ix > width,
// iy < −1 or iy > height; otherwise a coordinate that truncates to −1 becomes
// 0 and one that truncates to width (height) becomes width − 1 (height − 1).
// A NaN coordinate (a degenerate transform) counts as out of bounds; so does
// one beyond int's range, reported clamped to int's bounds. No pixel outside
// the image is ever read.
//
// Stateless; any thread.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/perspective_transform.h"

namespace dmlib::core {

class ZGridSampler {
 public:
  static ZGridSampler& getInstance();

  ZRef<ZBitMatrix> sampleGrid(const ZRef<ZBitMatrix>& image, int dimensionX, int dimensionY,
                              const ZRef<ZPerspectiveTransform>& transform) const;
  void checkAndNudgePoints(const ZRef<ZBitMatrix>& image, std::vector<float>& points) const;

 private:
  ZGridSampler() = default;
};

}  // namespace dmlib::core
