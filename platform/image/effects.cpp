/*
 * Implements the blur, turn and flip effects on an image's stored bitmap. boxBlur copies the
 * bitmap and converts the radius to pixels with the image scale. Each round runs boxPass
 * horizontally into a scratch bitmap, then vertically back into the copy, so every round ends in
 * the copy. It then lays the tint over every pixel. Turns and flips pass the bitmap to the bitmap
 * helpers and rewrap the result with the source's scale and orientation.
 */
#include "platform/image/effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/image/bitmap_ops.h"

namespace platform {

namespace {

// One pass along rows (`horizontal`) or columns: the mean of 2r + 1 pixels,
// edges repeated, by a running sum.
void boxPass(const Bitmap& in, Bitmap& out, int r, bool horizontal) {
  const int length = horizontal ? in.width : in.height;
  const int lines = horizontal ? in.height : in.width;
  // Kept unsigned so 2r + 1 divides the 64-bit sums directly; boxBlur caps r at one million.
  const unsigned window = 2 * static_cast<unsigned>(r) + 1;
  auto at = [&](const Bitmap& b, int line, int i) -> const std::uint8_t* {
    // Clamping the index repeats the edge pixel at every position before 0 or past the end.
    i = std::clamp(i, 0, length - 1);
    return horizontal ? b.pixel(i, line) : b.pixel(line, i);
  };
  for (int line = 0; line < lines; ++line) {
    std::uint64_t sum[4] = {0, 0, 0, 0};
    // The first window: the edge pixel r + 1 times, then the pixels after
    // it (the last one repeated past the end).
    const int inside = std::min(r, length - 1);
    for (int c = 0; c < 4; ++c) {
      sum[c] = static_cast<std::uint64_t>(r + 1) * at(in, line, 0)[c] +
               static_cast<std::uint64_t>(r - inside) * at(in, line, length - 1)[c];
    }
    for (int k = 1; k <= inside; ++k) {
      const std::uint8_t* p = at(in, line, k);
      for (int c = 0; c < 4; ++c) sum[c] += p[c];
    }
    for (int i = 0; i < length; ++i) {
      std::uint8_t* o = horizontal ? out.pixel(i, line) : out.pixel(line, i);
      // Adding r before dividing rounds half up: with r 1, a sum of 5 gives (5 + 1) / 3 = 2.
      for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + r) / window);
      const std::uint8_t* leaving = at(in, line, i - r);
      const std::uint8_t* entering = at(in, line, i + r + 1);
      // The leaving pixel is counted in the current sum, so the unsigned subtraction cannot wrap.
      for (int c = 0; c < 4; ++c) sum[c] = sum[c] + entering[c] - leaving[c];
    }
  }
}

}  // namespace

ImagePtr boxBlur(const Image& image, double radius, int iterations, const Color& tint) {
  Bitmap pixels = image.bitmap();
  const double scaled = radius * image.scale();
  // Non-finite, zero or negative radii give r 0, and the cap keeps lround in range. Example:
  // radius 2 at scale 2 is 4 pixels.
  const int r = std::isfinite(scaled) && scaled > 0 ? static_cast<int>(std::lround(std::min(scaled, 1e6))) : 0;
  if (r > 0) {
    // Holds the horizontal result; the vertical pass writes back into pixels, so the tint below
    // sees the finished blur.
    Bitmap work = Bitmap::filled(pixels.width, pixels.height);
    for (int i = 0; i < iterations; ++i) {
      boxPass(pixels, work, r, true);
      boxPass(work, pixels, r, false);
    }
  }
  const double a = std::clamp(tint.alpha, 0.0, 1.0);
  if (a > 0) {
    const double t[3] = {std::clamp(tint.red, 0.0, 1.0) * 255, std::clamp(tint.green, 0.0, 1.0) * 255,
                         std::clamp(tint.blue, 0.0, 1.0) * 255};
    for (std::size_t i = 0; i < pixels.pixels.size(); i += 4) {
      std::uint8_t* p = &pixels.pixels[i];
      // Example: tint red 0.2 (51) at alpha 0.3 over 100 gives round(15.3 + 70) = 85.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(t[c] * a + p[c] * (1 - a)));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * a + p[3] * (1 - a)));
    }
  }
  auto blurred = Image::withBitmap(std::move(pixels), image.scale(), image.imageOrientation());
  // The blurred image keeps the source's name when it has one.
  return image.name() ? blurred->withName(*image.name()) : blurred;
}

ImagePtr rotatedImage(const Image& image, int quarterTurns) {
  return Image::withBitmap(rotateQuarterTurns(image.bitmap(), quarterTurns), image.scale(), image.imageOrientation());
}

ImagePtr flippedImage(const Image& image, bool horizontally) {
  return Image::withBitmap(flipBitmap(image.bitmap(), horizontally), image.scale(), image.imageOrientation());
}

}  // namespace platform
