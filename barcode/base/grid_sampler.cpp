#include "barcode/base/grid_sampler.h"

#include <cstring>

namespace {

// The nudge of one coordinate: one that truncates toward zero to −1 (it lies
// in (−2, −1]) becomes 0, one that truncates to limit becomes limit − 1.
float nudge(float v, int limit) {
  if (v > -2.0f && v <= -1.0f) return 0.0f;
  if (v >= static_cast<float>(limit) && v < static_cast<float>(limit) + 1.0f) return static_cast<float>(limit - 1);
  return v;
}

}  // namespace

void GridSampler::checkAndNudgePoints(float points[], int count) const {
  for (int i = 0; i + 1 < count; i += 2) {
    points[i] = nudge(points[i], W);
    points[i + 1] = nudge(points[i + 1], H);
  }
}

int GridSampler::sampleGrid(const std::uint8_t image[], int n, const PerspectiveTransform& transform,
                            std::uint8_t out[]) const {
  if (n < 1 || n > kMaxDimension) return -1;
  std::memset(out, 0, static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  float points[2 * kMaxDimension];
  int count = 2 * n;
  for (int y = 0; y < n; ++y) {
    float yValue = static_cast<float>(y) + 0.5f;
    for (int x = 0; x < count; x += 2) {
      points[x] = static_cast<float>(x / 2) + 0.5f;
      points[x + 1] = yValue;
    }
    transform.transformPoints(points, count);
    checkAndNudgePoints(points, count);
    for (int x = 0; x < count; x += 2) {
      float px = points[x];
      float py = points[x + 1];
      // Written so that NaN fails the test too.
      if (!(px >= 0.0f && px < static_cast<float>(W) && py >= 0.0f && py < static_cast<float>(H))) return -1;
      int pixel = static_cast<int>(py) * W + static_cast<int>(px);
      out[y * n + x / 2] = image[pixel] == 0 ? 1 : 0;
    }
  }
  return 1;
}
