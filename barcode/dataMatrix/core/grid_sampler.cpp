/*
 * Samples a module grid out of a bit-matrix image. sampleGrid maps one row of module centres at a
 * time through the transform, into a buffer reused for every row. checkAndNudgePoints then rejects
 * or clamps the mapped points, and only then are image bits read and module bits set. A rejected
 * point aborts the whole sample with an exception.
 */
#include "barcode/dataMatrix/core/grid_sampler.h"

#include <climits>
#include <cmath>
#include <string>

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core {
namespace {

// Truncation toward zero that stays defined for every float: NaN and values
// below int's range give INT_MIN, values above it INT_MAX.
int truncate(float v) {
  // Casting NaN or an out-of-range float to int is undefined behaviour, so those values are caught
  // first. The float form of INT_MIN is exactly −2^31, while INT_MAX rounds up to 2^31, hence the
  // >= test.
  if (std::isnan(v) || v <= static_cast<float>(INT_MIN)) return INT_MIN;
  if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

}  // namespace

ZGridSampler& ZGridSampler::getInstance() {
  // A function-local static is built once, on first use, and C++11 makes that initialisation
  // thread-safe.
  static ZGridSampler instance;
  return instance;
}

ZRef<ZBitMatrix> ZGridSampler::sampleGrid(const ZRef<ZBitMatrix>& image, int dimensionX, int dimensionY,
                                          const ZRef<ZPerspectiveTransform>& transform) const {
  ZRef<ZBitMatrix> bits(new ZBitMatrix(dimensionX, dimensionY));
  std::vector<float> points(2 * static_cast<std::size_t>(dimensionX));
  for (int y = 0; y < dimensionY; ++y) {
    float yValue = static_cast<float>(y) + 0.5f;
    for (int x = 0; x < dimensionX; ++x) {
      points[2 * x] = static_cast<float>(x) + 0.5f;
      points[2 * x + 1] = yValue;
    }
    transform->transformPoints(points);
    // This must run before the pixel reads. After it, every coordinate truncates to a value from 0
    // to width − 1 (or height − 1).
    checkAndNudgePoints(image, points);
    for (int x = 0; x < dimensionX; ++x) {
      if (image->get(static_cast<int>(points[2 * x]), static_cast<int>(points[2 * x + 1]))) bits->set(x, y);
    }
  }
  return bits;
}

void ZGridSampler::checkAndNudgePoints(const ZRef<ZBitMatrix>& image, std::vector<float>& points) const {
  int width = image->getWidth();
  int height = image->getHeight();
  for (std::size_t offset = 0; offset + 1 < points.size(); offset += 2) {
    int x = truncate(points[offset]);
    int y = truncate(points[offset + 1]);
    // One pixel of slack on each side is tolerated: x = −1.5 or x = width + 0.9 is pulled onto the
    // edge, while x = width + 1.0 truncates to width + 1 and throws.
    if (x < -1 || x > width || y < -1 || y > height) {
      throw ZReaderException("Transformed point out of bounds at " + std::to_string(x) + "," + std::to_string(y));
    }
    if (x == -1) {
      points[offset] = 0.0f;
    } else if (x == width) {
      points[offset] = static_cast<float>(width - 1);
    }
    if (y == -1) {
      points[offset + 1] = 0.0f;
    } else if (y == height) {
      points[offset + 1] = static_cast<float>(height - 1);
    }
  }
}

}  // namespace dmlib::core
