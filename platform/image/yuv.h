// Full-range BT.601 YCbCr (the JPEG form) between RGBA bitmaps and the
// bi-planar 4:2:0 layout of camera frames: a luma plane of one byte per
// pixel, and a chroma plane of interleaved Cb and Cr bytes, one pair per 2 x 2
// block of pixels ((width + 1) / 2 pairs per row, (height + 1) / 2 rows).
// Every plane is read and written through its own row stride (bytes per
// row), which may be wider than its pixels.
//
//   Y  =       0.299 R + 0.587 G + 0.114 B
//   Cb = 128 - 0.168736 R - 0.331264 G + 0.5 B
//   Cr = 128 + 0.5 R - 0.418688 G - 0.081312 B
// and back
//   R = Y + 1.402 (Cr - 128)
//   G = Y - 0.344136 (Cb - 128) - 0.714136 (Cr - 128)
//   B = Y + 1.772 (Cb - 128)
// each rounded to the nearest integer and clamped to 0 to 255. A block's Cb
// and Cr are the rounded means of its pixels' values (the pixels it has, at
// an odd right or bottom edge). Alpha is ignored going in; RGBA made from
// YCbCr is opaque.
//
// `grayFromLuma` copies the luma plane into a tightly packed gray image
// (the luma is the gray value).
//
// Threads: any thread; pure functions over the caller's buffers.
// Ownership: the caller's. Failure: none; a width or height of 0 or less
// does nothing. Buffers must hold their planes (stride × rows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct BiPlanarPlanes {
  std::uint8_t* luma;
  std::size_t lumaStride;
  std::uint8_t* chroma;
  std::size_t chromaStride;
};

struct ConstBiPlanarPlanes {
  const std::uint8_t* luma;
  std::size_t lumaStride;
  const std::uint8_t* chroma;
  std::size_t chromaStride;
};

// One colour's Y, Cb and Cr by the formulas above.
std::array<std::uint8_t, 3> ycbcrFromRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::array<std::uint8_t, 3> rgbFromYCbCr(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);

void rgbaToBiPlanar420(const std::uint8_t* rgba, std::size_t rgbaStride, int width, int height,
                       const BiPlanarPlanes& out);
void biPlanar420ToRGBA(const ConstBiPlanarPlanes& in, int width, int height, std::uint8_t* rgba,
                       std::size_t rgbaStride);
std::vector<std::uint8_t> grayFromLuma(const std::uint8_t* luma, std::size_t lumaStride, int width, int height);

}  // namespace platform
