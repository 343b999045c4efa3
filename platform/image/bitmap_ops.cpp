/*
 * Pixel operations on RGBA bitmaps with four bytes per pixel. Turns, flips, crops and resizes each
 * make a fresh bitmap with `Bitmap::filled` and copy pixels into it with memcpy, so the input is
 * left as it was. `orientedBitmap` builds each orientation out of `rotateQuarterTurns` and
 * `flipBitmap`. `resizeBitmap` works out the scale factors and leaves the sampling to
 * `resampleInto`, which copies pixels exactly for a whole-pixel shift at scale 1 and otherwise
 * hands the work to stb_image_resize with clamped edges. `blendOver` changes one destination pixel
 * in place.
 */
#include "platform/image/bitmap_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace platform {

Bitmap Bitmap::filled(int width, int height, std::array<std::uint8_t, 4> rgba) {
  Bitmap b;
  b.width = width;
  b.height = height;
  b.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // `resize` already fills the pixels with zeros, so transparent black needs no fill loop.
  if (rgba != std::array<std::uint8_t, 4>{0, 0, 0, 0}) {
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
      for (int c = 0; c < 4; ++c) b.pixels[i + c] = rgba[c];
    }
  }
  return b;
}

bool Bitmap::isOpaque() const {
  // Alpha is every fourth byte, starting at byte 3. A bitmap with no pixels counts as opaque.
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 255) return false;
  }
  return true;
}


Bitmap rotateQuarterTurns(const Bitmap& bitmap, int quarterTurns) {
  // This maps any count to 0..3, even a negative one: -1 gives 3 and 5 gives 1.
  int turns = ((quarterTurns % 4) + 4) % 4;
  if (turns == 0) return bitmap;
  const int w = bitmap.width;
  const int h = bitmap.height;
  // A quarter turn either way swaps the width and the height.
  Bitmap out = turns == 2 ? Bitmap::filled(w, h) : Bitmap::filled(h, w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int ox = 0;
      int oy = 0;
      switch (turns) {
        // For example, in a bitmap 3 wide and 2 high, source pixel (0, 0) lands at (1, 0) of the
        // output, which is 2 wide.
        case 1: ox = h - 1 - y; oy = x; break;          // clockwise
        case 2: ox = w - 1 - x; oy = h - 1 - y; break;  // half
        default: ox = y; oy = w - 1 - x; break;         // counter-clockwise
      }
      std::memcpy(out.pixel(ox, oy), bitmap.pixel(x, y), 4);
    }
  }
  return out;
}

Bitmap flipBitmap(const Bitmap& bitmap, bool horizontally) {
  Bitmap out = Bitmap::filled(bitmap.width, bitmap.height);
  for (int y = 0; y < bitmap.height; ++y) {
    if (horizontally) {
      for (int x = 0; x < bitmap.width; ++x) std::memcpy(out.pixel(bitmap.width - 1 - x, y), bitmap.pixel(x, y), 4);
    } else {
      // A top-to-bottom flip moves whole rows, so each row is copied with one memcpy.
      std::memcpy(out.pixel(0, bitmap.height - 1 - y), bitmap.pixel(0, y), bitmap.bytesPerRow());
    }
  }
  return out;
}

Bitmap orientedBitmap(const Bitmap& bitmap, ImageOrientation orientation) {
  switch (orientation) {
    case ImageOrientation::Up: return bitmap;
    case ImageOrientation::Down: return rotateQuarterTurns(bitmap, 2);
    case ImageOrientation::Left: return rotateQuarterTurns(bitmap, -1);
    case ImageOrientation::Right: return rotateQuarterTurns(bitmap, 1);
    case ImageOrientation::UpMirrored: return flipBitmap(bitmap, true);
    case ImageOrientation::DownMirrored: return flipBitmap(bitmap, false);
    // The mirrored sideways orientations mirror left to right first, then turn.
    case ImageOrientation::LeftMirrored: return rotateQuarterTurns(flipBitmap(bitmap, true), -1);
    case ImageOrientation::RightMirrored: return rotateQuarterTurns(flipBitmap(bitmap, true), 1);
  }
  return bitmap;
}

Bitmap cropBitmap(const Bitmap& bitmap, int x, int y, int width, int height) {
  Bitmap out = Bitmap::filled(width, height);
  // Each row is copied as one run of width × 4 bytes. The rectangle must lie inside the source,
  // because nothing here checks it.
  for (int row = 0; row < height; ++row) std::memcpy(out.pixel(0, row), bitmap.pixel(x, y + row), out.bytesPerRow());
  return out;
}

Bitmap resizeBitmap(const Bitmap& bitmap, int width, int height) {
  Bitmap out = Bitmap::filled(width, height);
  // The scale is the output size over the input size on each axis: going from 100 to 50 pixels
  // gives 0.5.
  resampleInto(bitmap, out, static_cast<double>(width) / bitmap.width, static_cast<double>(height) / bitmap.height,
               0, 0);
  return out;
}

void resampleInto(const Bitmap& source, Bitmap& out, double scaleX, double scaleY, double offsetX, double offsetY) {
  if (source.isEmpty() || out.isEmpty()) return;
  // At scale 1 with whole-pixel offsets, pixels are copied exactly, with no filtering blur.
  // Samples that fall outside the source take the nearest edge pixel.
  if (scaleX == 1 && scaleY == 1 && offsetX == std::floor(offsetX) && offsetY == std::floor(offsetY)) {
    // One to one: the very pixels, edges repeated.
    const int dx = static_cast<int>(offsetX);
    const int dy = static_cast<int>(offsetY);
    for (int j = 0; j < out.height; ++j) {
      const int sy = std::clamp(j + dy, 0, source.height - 1);
      for (int i = 0; i < out.width; ++i) {
        const int sx = std::clamp(i + dx, 0, source.width - 1);
        std::memcpy(out.pixel(i, j), source.pixel(sx, sy), 4);
      }
    }
    return;
  }
  // The source is read as 4 channels of 8 bits with alpha at index 3, in a linear colour space,
  // with edges clamped. The scales and offsets are narrowed to float for stb.
  stbir_resize_subpixel(source.pixels.data(), source.width, source.height, static_cast<int>(source.bytesPerRow()),
                        out.pixels.data(), out.width, out.height, static_cast<int>(out.bytesPerRow()),
                        STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                        STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr, static_cast<float>(scaleX),
                        static_cast<float>(scaleY), static_cast<float>(offsetX), static_cast<float>(offsetY));
}

void blendOver(std::uint8_t* dst, const std::uint8_t* src) {
  const unsigned sa = src[3];
  if (sa == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  if (sa == 0) return;
  const unsigned da = dst[3];
  // Alphas in 0..255²: out = sa + da (1 - sa).
  const unsigned outA2 = sa * 255 + da * (255 - sa);
  if (outA2 == 0) return;
  for (int c = 0; c < 3; ++c) {
    // Each colour is weighted by its share of the result's alpha and divided with rounding to the
    // nearest value.
    const unsigned num = src[c] * sa * 255 + dst[c] * da * (255 - sa);
    dst[c] = static_cast<std::uint8_t>((num + outA2 / 2) / outA2);
  }
  // Dividing by 255 with rounding brings the result's alpha back to 0..255.
  dst[3] = static_cast<std::uint8_t>((outA2 + 127) / 255);
}

}  // namespace platform
