/*
 * Checks boxBlur against an external script run on the same raw RGBA fixture, and checks that
 * blurring a flat colour leaves it unchanged. The first test writes the fixture to a temporary
 * folder once. For each case it asks the script for the expected bitmap, reads it back and
 * compares it pixel for pixel, along with the kept scale and orientation.
 */
#include "platform/image/effects.h"

#include <gtest/gtest.h>

#include "platform/image/test_support.h"

using namespace platform;
using namespace platform::image_test;

TEST(EffectsTest, BoxBlurEqualsAnIndependentScriptOfTheDocumentedBlur) {
  // A fixture with hard edges, gradients and varying alpha.
  Bitmap fixture = gradientBitmap(23, 17);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 23; ++x) {
      // Sets full red in a small disc around (11, 8) to give hard edges.
      if ((x - 11) * (x - 11) + (y - 8) * (y - 8) < 20) fixture.pixel(x, y)[0] = 255;
      // Alpha falls by 3 per column, from 255 at x 0 to 189 at x 22.
      fixture.pixel(x, y)[3] = static_cast<std::uint8_t>(255 - x * 3);
    }
  }
  TemporaryFolder folder;
  const std::string in = folder.path() + "/in.rgba";
  ASSERT_TRUE(writeRaw(in, fixture));
  const struct {
    const char* name;
    double scale, radius;
    int iterations;
    Color tint;
    // Must equal round(radius × scale), because the script is given pixels. Radius 30 exceeds both
    // sides of the 23 × 17 fixture, so the edges repeat.
    int pixels;  // radius in pixels for the script
  } cases[] = {
      {"radius 3, 2 iterations, clear tint", 1, 3, 2, Color::clearColor(), 3},
      {"radius 2 at scale 2, 1 iteration, tinted", 2, 2, 1, Color::rgba(0.2, 0.4, 0.6, 0.3), 4},
      {"radius 30 past the edges, black tint", 1, 30, 1, Color::blackColor().withAlpha(0.5), 30},
      {"no radius, tint only", 1, 0, 2, Color::rgba(1, 1, 1, 0.25), 0},
  };
  for (const auto& c : cases) {
    auto image = Image::withBitmap(fixture, c.scale, ImageOrientation::Right);
    auto blurred = boxBlur(*image, c.radius, c.iterations, c.tint);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->scale(), c.scale);
    EXPECT_EQ(blurred->imageOrientation(), ImageOrientation::Right);
    const std::string out = folder.path() + "/out.rgba";
    // std::to_string prints six decimals, so the script receives a tint component as, for example,
    // 0.200000.
    ASSERT_TRUE(oracle("blur '" + in + "' 23 17 " + std::to_string(c.pixels) + " " + std::to_string(c.iterations) +
                       " " + std::to_string(c.tint.red) + " " + std::to_string(c.tint.green) + " " +
                       std::to_string(c.tint.blue) + " " + std::to_string(c.tint.alpha) + " '" + out + "'"));
    auto expected = readRaw(out);
    ASSERT_TRUE(expected);
    EXPECT_EQ(blurred->bitmap(), *expected) << c.name;
  }
}

TEST(EffectsTest, TheWelcomeScreensBlurLeavesAFlatPictureFlat) {
  // Radius 30, 2 iterations, a clear tint: a flat colour stays itself.
  auto flat = Image::withColor(Color::rgba(0.2, 0.4, 0.6), {32, 48}, 2);
  auto blurred = boxBlur(*flat, 30, 2, Color::clearColor());
  // With edge repetition every window holds 2r + 1 pixels of the same colour, so each mean equals
  // that colour exactly.
  EXPECT_EQ(blurred->bitmap(), flat->bitmap());
}
