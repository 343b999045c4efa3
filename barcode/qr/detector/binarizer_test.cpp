// The QR binarisers on synthetic gray images.
#include "barcode/qr/detector/binarizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "barcode/qr/detector/qr_reader.h"

namespace {

using Image = std::vector<std::uint8_t>;

struct Picture {
  int W;
  int H;
  Image pixels;
  std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * W + x]; }
};

Picture uniform(int W, int H, std::uint8_t value) { return {W, H, Image(static_cast<std::size_t>(W) * H, value)}; }

int darkCount(const Image& binary) {
  int n = 0;
  for (std::uint8_t v : binary) n += v;
  return n;
}

struct Blocks {
  std::vector<std::uint8_t> flags;
  std::vector<std::uint8_t> means;
  explicit Blocks(const Picture& p) : flags(static_cast<std::size_t>(p.W / 8) * (p.H / 8)), means(flags.size()) {}
};

Image blockThreshold(const Picture& p, int limit, bool fractional, Blocks* blocks = nullptr, std::uint8_t fill = 0) {
  Blocks own(p);
  Blocks& b = blocks ? *blocks : own;
  Image out(p.pixels.size(), fill);
  qrbinary::blockVarianceThreshold(p.pixels.data(), p.W, p.H, b.flags.data(), b.means.data(), out.data(), limit,
                                   fractional);
  return out;
}

Image boxThreshold(const Picture& p) {
  Image out(p.pixels.size(), 9);
  qrbinary::boxMeanThreshold(p.pixels.data(), p.W, p.H, out.data());
  return out;
}

TEST(BinarizerTest, UniformFrameIsLightWithEitherMethod) {
  Picture p = uniform(480, 480, 128);
  EXPECT_EQ(darkCount(boxThreshold(p)), 0);
  EXPECT_EQ(darkCount(blockThreshold(p, 25, true)), 0);
  // The still reader's packaging writes only interior blocks.
  Image out(p.pixels.size(), 7);
  VDBinary(480, 480).GetBinary_Local8(p.pixels.data(), out.data(), 225);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[static_cast<std::size_t>(8 * 480 + 8)], 0);
  EXPECT_EQ(out[static_cast<std::size_t>(479 * 480 + 479)], 7);
}

TEST(BinarizerTest, BoxMeanThresholdIsMoreThanThreeBelowTheWindowMean) {
  Picture p = uniform(480, 480, 100);
  p.at(200, 200) = 97;  // 3 below (the window mean drops by 3/4096)
  p.at(300, 300) = 96;  // 4 below
  Image out = boxThreshold(p);
  EXPECT_EQ(out[static_cast<std::size_t>(200 * 480 + 200)], 0);
  EXPECT_EQ(out[static_cast<std::size_t>(300 * 480 + 300)], 1);
  EXPECT_EQ(darkCount(out), 1);
  // An empty image is left alone.
  qrbinary::boxMeanThreshold(nullptr, 0, 0, nullptr);
}

TEST(BinarizerTest, BlockThresholdWritesOnlyInteriorBlocks) {
  // Dark noise everywhere; 485 is not a multiple of 8.
  Picture p{485, 480, Image(static_cast<std::size_t>(485) * 480)};
  std::mt19937 random(3);
  for (std::uint8_t& v : p.pixels) v = static_cast<std::uint8_t>(random() % 256);
  Image out = blockThreshold(p, 25, true, nullptr, 9);
  QRReader reader(p.W, p.H);
  reader.GetBinary1(p.pixels.data());
  const Image cleared(reader.binary(), reader.binary() + p.pixels.size());
  int interiorDark = 0;
  for (int y = 0; y < p.H; ++y) {
    for (int x = 0; x < p.W; ++x) {
      const std::uint8_t v = out[static_cast<std::size_t>(y) * p.W + x];
      // 60 × 60 blocks: rows and columns 8 … 471 are interior.
      const bool interior = y >= 8 && y < 472 && x >= 8 && x < 472;
      const std::uint8_t r = cleared[static_cast<std::size_t>(y) * p.W + x];
      if (!interior) {
        ASSERT_EQ(v, 9) << x << "," << y;  // never written
        ASSERT_EQ(r, 0) << x << "," << y;  // the reader clears its image first
      } else {
        ASSERT_EQ(r, v);
        interiorDark += v;
      }
    }
  }
  EXPECT_GT(interiorDark, 464 * 464 / 3);
  EXPECT_LT(interiorDark, 2 * 464 * 464 / 3);
}

TEST(BinarizerTest, FallbackThresholdAveragesOverEveryBlock) {
  // Flat blocks of 200: the interior total is divided by all 3,600 blocks of
  // a 480 × 480 frame although only 3,364 were summed, so g = 186.
  Picture p = uniform(480, 480, 200);
  p.at(100, 100) = 185;
  p.at(300, 300) = 190;
  Blocks blocks(p);
  Image out = blockThreshold(p, 25, true, &blocks);
  EXPECT_EQ(out[static_cast<std::size_t>(100 * 480 + 100)], 1);
  EXPECT_EQ(out[static_cast<std::size_t>(300 * 480 + 300)], 0);
  EXPECT_EQ(darkCount(out), 1);
  EXPECT_EQ(blocks.flags[static_cast<std::size_t>(12 * 60 + 12)], 0);
}

TEST(BinarizerTest, LocalThresholdIsRealForTheFrameReaderAndTruncatedForTheStillReader) {
  // A checkerboard of 0 and 254: every block's mean is 127 and its variance
  // far above any limit. One neighbour of block (1, 1) is raised to a mean of
  // 128, so its threshold is 1144 / 9 = 127.1. Pixel (8, 8) lies in no
  // block's measuring window, so its value changes no statistic.
  Picture p{48, 48, Image(48 * 48)};
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) p.at(x, y) = ((x + y) & 1) ? 254 : 0;
  }
  for (int y = 17; y <= 24; ++y) {
    for (int x = 17; x <= 24; ++x) {
      if (p.at(x, y) == 0) p.at(x, y) = 2;
    }
  }
  p.at(8, 8) = 127;
  EXPECT_EQ(blockThreshold(p, 25, true)[8 * 48 + 8], 1);   // 127 < 127.1
  EXPECT_EQ(blockThreshold(p, 25, false)[8 * 48 + 8], 0);  // 127 < 127 fails
}

TEST(BinarizerTest, VarianceLimitDecidesTexture) {
  // Checkerboards of 118 and 138: variance 100.
  Picture p{64, 64, Image(64 * 64)};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) p.at(x, y) = ((x + y) & 1) ? 138 : 118;
  }
  Blocks strict(p);
  blockThreshold(p, 25, true, &strict);
  Blocks still(p);
  blockThreshold(p, 225, false, &still);
  EXPECT_EQ(strict.flags[8 + 1], 1);
  EXPECT_EQ(still.flags[8 + 1], 0);
  // Fewer than 3 × 3 blocks: flags cleared, nothing written.
  Picture small = uniform(23, 64, 0);
  Blocks none(small);
  none.flags.assign(none.flags.size(), 1);
  EXPECT_EQ(darkCount(blockThreshold(small, 25, true, &none, 0)), 0);
  EXPECT_EQ(none.flags, std::vector<std::uint8_t>(none.flags.size(), 0));
}

TEST(BinarizerTest, BlockDecisionsAreExactAnywhereInALargeCanvas) {
  // The same textured block decides the same in the corner of a 1280 × 1280
  // canvas as near its origin (sums are exact, not float).
  Picture p = uniform(1280, 1280, 250);
  auto texture = [&p](int bx, int by) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) p.at(bx * 8 + 1 + x, by * 8 + 1 + y) = ((x + y) & 1) ? 255 : 245;  // variance 25
    }
  };
  texture(2, 2);
  texture(157, 157);
  Blocks blocks(p);
  blockThreshold(p, 24, true, &blocks);
  EXPECT_EQ(blocks.flags[2 * 160 + 2], 1);
  EXPECT_EQ(blocks.flags[157 * 160 + 157], 1);
  blockThreshold(p, 25, true, &blocks);  // variance 25 is not above 25
  EXPECT_EQ(blocks.flags[2 * 160 + 2], 0);
  EXPECT_EQ(blocks.flags[157 * 160 + 157], 0);
}

TEST(BinarizerTest, SmoothingAveragesTheInteriorAndKeepsTheRing) {
  Picture p{6, 6, Image(36)};
  for (int i = 0; i < 36; ++i) p.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
  const Image before = p.pixels;
  Image scratch(36);
  qrbinary::smooth3x3(p.pixels.data(), 6, 6, scratch.data());
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      if (x >= 2 && x <= 3 && y >= 2 && y <= 3) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) sum += before[static_cast<std::size_t>((y + dy) * 6 + x + dx)];
        }
        EXPECT_EQ(p.at(x, y), sum / 9);
      } else {
        EXPECT_EQ(p.at(x, y), before[static_cast<std::size_t>(y * 6 + x)]);
      }
    }
  }
}

// The reader rotates its binariser from call to call. A gentle gradient with
// a ±2 ripple tells the methods apart: the block method (no block has
// texture) cuts it at the mean, so the darker half turns dark; the box method
// leaves it light; the smoothing irons out the ripple in the caller's buffer.
TEST(BinarizerTest, DispatchRotatesOverThreeCalls) {
  constexpr int kSide = 480;
  Image gradient(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      gradient[static_cast<std::size_t>(y * kSide + x)] = static_cast<std::uint8_t>(x * 250 / kSide + ((x + y) & 1 ? 2 : 0));
    }
  }
  auto leftHalfDark = [](const std::uint8_t* binary) {
    int n = 0;
    for (int y = 8; y < 472; ++y) {
      for (int x = 8; x < 200; ++x) n += binary[y * kSide + x];
    }
    return n / (464.0 * 192.0);
  };
  QRReader reader(kSide, kSide);
  for (int call = 0; call < 6; ++call) {
    Image gray = gradient;
    // mode 0 is set by read(); a read of an empty image sets it and moves
    // the counts on by one call.
    reader.read(gray.data(), kSide, kSide, QRReader::kModeCamera);
    gray = gradient;
    reader.GetBinary(gray.data());
    const int c = QRReader::dispatchCount();
    SCOPED_TRACE("dispatch count " + std::to_string(c));
    const double dark = leftHalfDark(reader.binary());
    if (c % 3 == 0) {
      EXPECT_LT(dark, 0.05);
      EXPECT_EQ(gray, gradient);
    } else {
      EXPECT_GT(dark, 0.95);
      EXPECT_EQ(gray == gradient, c % 3 == 2);  // smoothed on c mod 3 = 1
    }
  }
  // The still mode uses the box method on every call.
  for (int call = 0; call < 3; ++call) {
    Image gray = gradient;
    reader.read(gray.data(), kSide, kSide, QRReader::kModeStill);
    EXPECT_LT(leftHalfDark(reader.binary()), 0.05);
    EXPECT_EQ(gray, gradient);
  }
}

}  // namespace
