/*
 * Checks the projective map, the default result point and the grid sampler against hand-built
 * inputs. The transform tests build maps from corner lists and push single points through `apply`.
 * The sampler tests set W and H on a GridSampler and draw a byte image with 1 for dark. They then
 * compare the module grid that `sampleGrid` writes (1 for light) and its answer of 1 or −1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "barcode/base/grid_sampler.h"
#include "barcode/base/perspective_transform.h"
#include "barcode/base/result_point.h"

namespace {

struct Point {
  float x, y;
};

// transformPoints works in place on count floats, so a two-float array carries exactly one
// interleaved (x, y) pair.
Point apply(const PerspectiveTransform& t, float x, float y) {
  float p[2] = {x, y};
  t.transformPoints(p, 2);
  return {p[0], p[1]};
}

// The corners form a parallelogram (dx3 = 0 − 1 + 1 − 0 = 0, dy3 = 0), so the affine branch gives
// a11 = x1 − x0 = 1, a21 = x2 − x1 = 0 and a31 = x0 = 0. The y coefficients come out as 0, 1 and
// 0, with zero perspective terms.
TEST(PerspectiveTransformTest, UnitSquareGivesTheIdentity) {
  PerspectiveTransform t = PerspectiveTransform::squareToQuadrilateral(0, 0, 1, 0, 1, 1, 0, 1);
  EXPECT_EQ(t.a11, 1);
  EXPECT_EQ(t.a22, 1);
  EXPECT_EQ(t.a33, 1);
  EXPECT_EQ(t.a12, 0);
  EXPECT_EQ(t.a13, 0);
  EXPECT_EQ(t.a21, 0);
  EXPECT_EQ(t.a23, 0);
  EXPECT_EQ(t.a31, 0);
  EXPECT_EQ(t.a32, 0);
}

// x0 − x1 + x2 − x3 is 10 − 50 + 60 − 20 = 0 for the parallelogram (and 0 for y). For the
// trapezoid it is −40, so the projective branch runs and gives a23 = (20·0 − (−40)·(−50)) /
// (−2000) = 1.
TEST(PerspectiveTransformTest, ParallelogramIsAffineAndTrapezoidProjective) {
  struct Case {
    const char* name;
    float q[8];
    bool affine;
  };
  const Case cases[] = {
      {"parallelogram", {10, 20, 50, 25, 60, 85, 20, 80}, true},
      {"trapezoid", {10, 10, 90, 10, 70, 60, 30, 60}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float* q = c.q;
    PerspectiveTransform t = PerspectiveTransform::squareToQuadrilateral(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
    // Affine means both perspective terms are zero, so the denominator w stays 1 for every point.
    EXPECT_EQ(t.a13 == 0 && t.a23 == 0, c.affine);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      Point p = apply(t, corners[k][0], corners[k][1]);
      EXPECT_NEAR(p.x, q[2 * k], 1e-4);
      EXPECT_NEAR(p.y, q[2 * k + 1], 1e-4);
    }
  }
}

// The composed map passes through an adjoint and a product, so at coordinates in the hundreds the
// corners are checked only to 1e-2.
TEST(PerspectiveTransformTest, QuadrilateralToQuadrilateralMapsCornerToCorner) {
  const float from[8] = {3.5f, 3.5f, 17.5f, 3.5f, 14.5f, 14.5f, 3.5f, 17.5f};
  const float to[8] = {102.0f, 97.0f, 260.0f, 110.0f, 231.0f, 240.0f, 95.0f, 262.0f};
  PerspectiveTransform t = PerspectiveTransform::quadrilateralToQuadrilateral(
      from[0], from[1], from[2], from[3], from[4], from[5], from[6], from[7], to[0], to[1], to[2], to[3], to[4], to[5],
      to[6], to[7]);
  for (int k = 0; k < 4; ++k) {
    Point p = apply(t, from[2 * k], from[2 * k + 1]);
    EXPECT_NEAR(p.x, to[2 * k], 1e-2);
    EXPECT_NEAR(p.y, to[2 * k + 1], 1e-2);
  }
}

TEST(PerspectiveTransformTest, TimesAppliesTheOtherFirst) {
  PerspectiveTransform translate(1, 0, 5, 0, 1, 7, 0, 0, 1);  // +5, +7
  PerspectiveTransform scale(2, 0, 0, 0, 3, 0, 0, 0, 1);      // ×2, ×3
  Point p = apply(scale.times(translate), 1, 1);
  EXPECT_FLOAT_EQ(p.x, 12);  // (1 + 5) × 2
  EXPECT_FLOAT_EQ(p.y, 24);  // (1 + 7) × 3
  // The adjoint undoes the map (up to scale, which the division removes).
  Point back = apply(scale.times(translate).buildAdjoint(), 12, 24);
  EXPECT_NEAR(back.x, 1, 1e-5);
  EXPECT_NEAR(back.y, 1, 1e-5);
}

TEST(ResultPointTest, DefaultIsTheOrigin) {
  ResultPoint origin;
  ResultPoint p(2.5f, -1.0f);
  EXPECT_EQ(origin.getX(), 0);
  EXPECT_EQ(origin.getY(), 0);
  EXPECT_EQ(p.getX(), 2.5f);
  EXPECT_EQ(p.getY(), -1.0f);
}

// A translation by (dx, dy).
PerspectiveTransform shift(float dx, float dy) { return PerspectiveTransform(1, 0, dx, 0, 1, dy, 0, 0, 1); }

TEST(GridSamplerTest, ReadsLightAsOneAndDarkAsZero) {
  // A 21-module checker pattern drawn 4 pixels per module, 1 for dark.
  const int n = 21, scale = 4;
  GridSampler sampler;
  sampler.W = sampler.H = n * scale;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(sampler.W * sampler.H));
  for (int y = 0; y < sampler.H; ++y) {
    for (int x = 0; x < sampler.W; ++x) image[y * sampler.W + x] = ((x / scale + y / scale) % 3 == 0) ? 1 : 0;
  }
  // Module centre x + 0.5 maps to pixel 4x + 2, inside its own 4-pixel module. Where (x + y) % 3
  // == 0 the pixel is dark and out holds 0; elsewhere it holds 1.
  PerspectiveTransform t = PerspectiveTransform::quadrilateralToQuadrilateral(
      0, 0, n, 0, n, n, 0, n, 0, 0, n * scale, 0, n * scale, n * scale, 0, n * scale);
  std::vector<std::uint8_t> out(n * n, 9);
  ASSERT_EQ(sampler.sampleGrid(image.data(), n, t, out.data()), 1);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) EXPECT_EQ(out[y * n + x], (x + y) % 3 == 0 ? 0 : 1) << x << "," << y;
  }
}

TEST(GridSamplerTest, EdgeRules) {
  struct Case {
    const char* name;
    PerspectiveTransform transform;
    int expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      // The centre (0.5, 0.5) lands on x = −1.5: truncates to −1, nudged to 0.
      {"x -1.5 is nudged and read", shift(-2.0f, 0.0f), 1},
      // x = −0.5 truncates to 0, is not nudged, and lies outside.
      {"x -0.5 stops the sampling", shift(-1.0f, 0.0f), -1},
      // y = 4.5 truncates to H = 4 and is nudged onto row 3.
      {"y just past the bottom edge is nudged", shift(0.0f, 4.0f), 1},
      {"far outside", shift(100.0f, 0.0f), -1},
      {"NaN from a degenerate transform", PerspectiveTransform(0, 0, 0, 0, 0, 0, 0, 0, 0), -1},
      {"NaN coefficient", PerspectiveTransform(nan, 0, 0, 0, 1, 0, 0, 0, 1), -1},
  };
  GridSampler sampler;
  sampler.W = 5;
  sampler.H = 4;
  const std::vector<std::uint8_t> image(20, 0);  // all light
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 7: a refused module leaves the 0 that sampleGrid writes before mapping, and a read
    // one gets 1 for the light pixel.
    std::uint8_t out[1] = {7};
    EXPECT_EQ(sampler.sampleGrid(image.data(), 1, c.transform, out), c.expected);
    EXPECT_EQ(out[0], c.expected == 1 ? 1 : 0);
  }
}

TEST(GridSamplerTest, StoppedSamplingLeavesTheRestDark) {
  const int n = 21;
  GridSampler sampler;
  sampler.W = n;
  sampler.H = 14;  // row 14 (y 14.5) is nudged onto the last row; row 15 falls outside
  const std::vector<std::uint8_t> image(static_cast<std::size_t>(sampler.W * sampler.H), 0);
  std::vector<std::uint8_t> out(n * n, 9);
  EXPECT_EQ(sampler.sampleGrid(image.data(), n, shift(0, 0), out.data()), -1);
  for (int y = 0; y < n; ++y) {
    // Rows 0 … 14 were read from the all-light image as 1. From row 15 on, the bytes keep the
    // zeroing done before sampling.
    for (int x = 0; x < n; ++x) EXPECT_EQ(out[y * n + x], y < 15 ? 1 : 0) << x << "," << y;
  }
}

TEST(GridSamplerTest, RefusesGridsLargerThanItsBuffer) {
  GridSampler sampler;
  // Here the identity puts the last centre of a 200-module grid at 199.5, inside the image, so
  // only the size limit of 200 decides.
  sampler.W = sampler.H = 400;
  const std::vector<std::uint8_t> image(400 * 400, 0);
  std::vector<std::uint8_t> out(201 * 201, 9);
  EXPECT_EQ(sampler.sampleGrid(image.data(), 201, shift(0, 0), out.data()), -1);
  // n = 0 is refused like 201, before out is zeroed.
  EXPECT_EQ(sampler.sampleGrid(image.data(), 0, shift(0, 0), out.data()), -1);
  EXPECT_EQ(out[0], 9);  // nothing written
  EXPECT_EQ(sampler.sampleGrid(image.data(), 200, shift(0, 0), out.data()), 1);
}

}  // namespace
