/*
 * Converts between RGBA and full-range BT.601 YCbCr, either one colour at a time or as whole
 * frames in the bi-planar 4:2:0 layout, and copies a luma plane out as packed gray. The
 * single-colour functions and the frame functions share the three weighting helpers, so both paths
 * give identical values. Every result passes through clamped. A frame is written in two passes:
 * luma per pixel, then one averaged Cb and Cr pair per 2 x 2 block. The reverse finds each pixel's
 * pair by halving its coordinates.
 */
#include "platform/image/yuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

// std::lround rounds halves away from zero before the clamp, so 254.5 gives 255 and -0.4 gives 0.
// Clamping the long before the cast keeps out-of-range values from wrapping.
std::uint8_t clamped(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

double lumaOf(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }
double cbOf(double r, double g, double b) { return 128 - 0.168736 * r - 0.331264 * g + 0.5 * b; }
double crOf(double r, double g, double b) { return 128 + 0.5 * r - 0.418688 * g - 0.081312 * b; }

}  // namespace

std::array<std::uint8_t, 3> ycbcrFromRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {clamped(lumaOf(r, g, b)), clamped(cbOf(r, g, b)), clamped(crOf(r, g, b))};
}

std::array<std::uint8_t, 3> rgbFromYCbCr(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
  const double u = cb - 128.0, v = cr - 128.0;
  return {clamped(y + 1.402 * v), clamped(y - 0.344136 * u - 0.714136 * v), clamped(y + 1.772 * u)};
}

void rgbaToBiPlanar420(const std::uint8_t* rgba, std::size_t rgbaStride, int width, int height,
                       const BiPlanarPlanes& out) {
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * rgbaStride;
    std::uint8_t* luma = out.luma + static_cast<std::size_t>(y) * out.lumaStride;
    for (int x = 0; x < width; ++x) luma[x] = clamped(lumaOf(row[4 * x], row[4 * x + 1], row[4 * x + 2]));
  }
  // The block counts round up to cover an odd edge: a width of 5 gives 3 blocks per row, and the
  // last block covers only column 4.
  for (int by = 0; by < (height + 1) / 2; ++by) {
    std::uint8_t* chroma = out.chroma + static_cast<std::size_t>(by) * out.chromaStride;
    for (int bx = 0; bx < (width + 1) / 2; ++bx) {
      double cb = 0, cr = 0;
      int n = 0;
      // The min bounds keep an edge block to the pixels it has. n counts those pixels, so the mean
      // divides by 1, 2 or 4.
      for (int y = 2 * by; y < std::min(2 * by + 2, height); ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * rgbaStride;
        for (int x = 2 * bx; x < std::min(2 * bx + 2, width); ++x) {
          const double r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
          cb += cbOf(r, g, b);
          cr += crOf(r, g, b);
          ++n;
        }
      }
      chroma[2 * bx] = clamped(cb / n);
      chroma[2 * bx + 1] = clamped(cr / n);
    }
  }
}

void biPlanar420ToRGBA(const ConstBiPlanarPlanes& in, int width, int height, std::uint8_t* rgba,
                       std::size_t rgbaStride) {
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* luma = in.luma + static_cast<std::size_t>(y) * in.lumaStride;
    // Rows 2k and 2k+1 share chroma row k, and 2 * (x / 2) is the offset of the pixel's Cb byte,
    // with its Cr byte next to it.
    const std::uint8_t* chroma = in.chroma + static_cast<std::size_t>(y / 2) * in.chromaStride;
    std::uint8_t* row = rgba + static_cast<std::size_t>(y) * rgbaStride;
    for (int x = 0; x < width; ++x) {
      const auto rgb = rgbFromYCbCr(luma[x], chroma[2 * (x / 2)], chroma[2 * (x / 2) + 1]);
      std::memcpy(row + 4 * x, rgb.data(), 3);
      row[4 * x + 3] = 255;
    }
  }
}

std::vector<std::uint8_t> grayFromLuma(const std::uint8_t* luma, std::size_t lumaStride, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(gray.data() + static_cast<std::size_t>(y) * width, luma + static_cast<std::size_t>(y) * lumaStride,
                static_cast<std::size_t>(width));
  }
  return gray;
}

}  // namespace platform
