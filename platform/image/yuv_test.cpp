/*
 * Checks the YCbCr conversions against the formulas written out again here and, for uniform
 * colours, against an external oracle script. Each test fills padded RGBA rows and converts them
 * into Planes, whose extra row bytes are preset to 0xEE. It then checks luma, the chroma pairs and
 * the padding. The first test converts uniform colours on an odd 5 x 3 frame, so every edge-block
 * shape appears, and then converts back. The second averages one mixed 2 x 2 block and copies its
 * luma out as gray.
 */
#include "platform/image/yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/image/test_support.h"

namespace platform {
namespace {

// The full-range BT.601 values, written out here on their own.
int expectY(int r, int g, int b) { return static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b)); }
// expectY needs no clamp because its weights sum to 1. Cb and Cr can pass 255: blue gives a Cb of
// 255.5, which rounds to 256 and clamps to 255.
int clampByte(long v) { return static_cast<int>(std::min(255L, std::max(0L, v))); }
int expectCb(int r, int g, int b) { return clampByte(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)); }
int expectCr(int r, int g, int b) { return clampByte(std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)); }

struct Colour {
  int r, g, b;
};

const Colour kColours[] = {{0, 0, 0},       {255, 255, 255}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                           {0, 0, 255},     {255, 255, 0},   {0, 255, 255},   {255, 0, 255}, {20, 24, 38},
                           {200, 30, 60},   {250, 140, 20},  {1, 2, 3},       {90, 30, 160}};

// Planes with padding on every row, so that a reader ignoring the stride fails.
struct Planes {
  int width, height;
  std::size_t lumaStride, chromaStride;
  std::vector<std::uint8_t> luma, chroma;
  // For a width of 5 the luma stride is 18 and the chroma stride is 6 bytes (3 pairs) plus 7, so
  // 13. Three rows need two chroma rows.
  Planes(int w, int h)
      : width(w),
        height(h),
        lumaStride(static_cast<std::size_t>(w) + 13),
        chromaStride(static_cast<std::size_t>((w + 1) / 2 * 2) + 7),
        luma(lumaStride * h, 0xEE),
        chroma(chromaStride * ((h + 1) / 2), 0xEE) {}
  BiPlanarPlanes out() { return {luma.data(), lumaStride, chroma.data(), chromaStride}; }
  ConstBiPlanarPlanes in() const { return {luma.data(), lumaStride, chroma.data(), chromaStride}; }
};

TEST(YuvTest, UniformColoursGoToFullRangeBT601AndBack) {
  std::string arguments;
  for (const Colour& c : kColours) {
    arguments += " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  }
  // Pillow's YCbCr (the JPEG conversion), a second and independent oracle.
  std::istringstream pillow(commandOutput("/usr/bin/python3 '" + image_test::oracleScript() + "' ycbcr" + arguments));
  for (const Colour& c : kColours) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    const int w = 5, h = 3;  // odd on both sides: edge blocks of 2 x 1, 1 x 2 and 1 x 1 pixels
    const std::size_t rgbaStride = w * 4 + 8;
    std::vector<std::uint8_t> rgba(rgbaStride * h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &rgba[y * rgbaStride + 4 * x];
        p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.b), p[3] = static_cast<std::uint8_t>(x * 40);  // alpha is ignored
      }
    }
    Planes planes(w, h);
    rgbaToBiPlanar420(rgba.data(), rgbaStride, w, h, planes.out());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) EXPECT_EQ(planes.luma[y * planes.lumaStride + x], expectY(c.r, c.g, c.b));
      EXPECT_EQ(planes.luma[y * planes.lumaStride + w], 0xEE);  // the padding stays
    }
    // A 5 x 3 frame has 3 x 2 blocks. With one colour, every block's mean is that colour's own Cb
    // and Cr, edge blocks included.
    for (int by = 0; by < 2; ++by) {
      for (int bx = 0; bx < 3; ++bx) {
        EXPECT_EQ(planes.chroma[by * planes.chromaStride + 2 * bx], expectCb(c.r, c.g, c.b));
        EXPECT_EQ(planes.chroma[by * planes.chromaStride + 2 * bx + 1], expectCr(c.r, c.g, c.b));
      }
    }
    int py = -1, pcb = -1, pcr = -1;
    pillow >> py >> pcb >> pcr;
    // The tolerance of 1 lets the oracle's rounding differ by one from the lround used here.
    EXPECT_NEAR(planes.luma[0], py, 1);
    EXPECT_NEAR(planes.chroma[0], pcb, 1);
    EXPECT_NEAR(planes.chroma[1], pcr, 1);

    // Back: the formulas of the inverse, opaque.
    std::vector<std::uint8_t> back(rgbaStride * h, 0);
    biPlanar420ToRGBA(planes.in(), w, h, back.data(), rgbaStride);
    // The expected colour is built from the already rounded Y, Cb and Cr, which are exactly what
    // the inverse reads. That allows exact equality here, while the comparison with the input
    // colour only needs to be near.
    const int Y = expectY(c.r, c.g, c.b), u = expectCb(c.r, c.g, c.b) - 128, v = expectCr(c.r, c.g, c.b) - 128;
    const int r = clampByte(std::lround(Y + 1.402 * v));
    const int g = clampByte(std::lround(Y - 0.344136 * u - 0.714136 * v));
    const int b = clampByte(std::lround(Y + 1.772 * u));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &back[y * rgbaStride + 4 * x];
        EXPECT_EQ(p[0], r);
        EXPECT_EQ(p[1], g);
        EXPECT_EQ(p[2], b);
        EXPECT_EQ(p[3], 255);
        // The round trip stays within the rounding of the two conversions.
        EXPECT_NEAR(p[0], c.r, 3);
        EXPECT_NEAR(p[1], c.g, 3);
        EXPECT_NEAR(p[2], c.b, 3);
      }
    }
  }
}

TEST(YuvTest, ABlocksChromaIsTheMeanOfItsPixelsAndGrayIsTheLuma) {
  // One 2 x 2 block: red, green, blue, white.
  const Colour block[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const std::size_t rgbaStride = 2 * 4 + 4;
  std::vector<std::uint8_t> rgba(rgbaStride * 2, 0);
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* p = &rgba[(i / 2) * rgbaStride + 4 * (i % 2)];
    p[0] = static_cast<std::uint8_t>(block[i].r), p[1] = static_cast<std::uint8_t>(block[i].g);
    p[2] = static_cast<std::uint8_t>(block[i].b);
  }
  Planes planes(2, 2);
  rgbaToBiPlanar420(rgba.data(), rgbaStride, 2, 2, planes.out());
  double cb = 0, cr = 0;
  for (const Colour& c : block) {
    cb += 128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
    cr += 128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
  }
  // Here both Cb and Cr sum to 512 over the four pixels, so each mean is 128. No single pixel has
  // that value (blue's own Cb is 255.5), which shows the pair is an average.
  EXPECT_EQ(planes.chroma[0], std::lround(cb / 4));
  EXPECT_EQ(planes.chroma[1], std::lround(cr / 4));
  const auto gray = grayFromLuma(planes.luma.data(), planes.lumaStride, 2, 2);
  ASSERT_EQ(gray.size(), 4u);
  // gray is packed, so index i is row i / 2, column i % 2, the order in which the block was
  // written.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gray[i], expectY(block[i].r, block[i].g, block[i].b)) << i;
  // A width of 0 returns an empty vector before any plane is read.
  EXPECT_TRUE(grayFromLuma(planes.luma.data(), planes.lumaStride, 0, 2).empty());
}

}  // namespace
}  // namespace platform
