/*
 * Unit tests of the DataMatrix core types, each built from small hand-made inputs and checked
 * against exact values. They cover bit packing, exception messages and catch order, result
 * holders, point geometry, the counted perspective transform, grid sampling with its edge rules,
 * and reference counts held by a detector result. The helpers point and shift make counted points
 * and translations for the later tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/core/detector_result.h"
#include "barcode/dataMatrix/core/exceptions.h"
#include "barcode/dataMatrix/core/grid_sampler.h"
#include "barcode/dataMatrix/core/perspective_transform.h"
#include "barcode/dataMatrix/core/result_point.h"
#include "barcode/dataMatrix/core/results.h"

namespace dmlib::core {
namespace {

// A width of 33 needs two words per row, so two rows give 4 words. Pixel 31 lands in the top bit
// of word 0, pixel 32 in bit 0 of word 1, and row 1 starts at word 2.
TEST(ZBitMatrixTest, PacksRowsIntoWordsLeftmostPixelInBitZero) {
  ZBitMatrix m(33, 2);
  EXPECT_EQ(m.getWidth(), 33);
  EXPECT_EQ(m.getHeight(), 2);
  EXPECT_EQ(m.getRowSize(), 2);
  ASSERT_EQ(m.getBits().size(), 4);
  for (int w : m.getBits()) EXPECT_EQ(w, 0);
  m.set(32, 0);
  m.set(0, 1);
  m.set(31, 0);
  EXPECT_EQ(m.getBits()[0], static_cast<int>(0x80000000u));  // pixel (31, 0)
  EXPECT_EQ(m.getBits()[1], 1);                              // pixel (32, 0)
  EXPECT_EQ(m.getBits()[2], 1);                              // pixel (0, 1)
  EXPECT_TRUE(m.get(32, 0));
  EXPECT_FALSE(m.get(1, 1));
}

// Each pair has at least one dimension of 0 or less, so construction must throw and never reach
// ADD_FAILURE.
TEST(ZBitMatrixTest, DimensionsMustBePositive) {
  const std::pair<int, int> bad[] = {{0, 5}, {5, -1}, {-3, -3}};
  for (auto [w, h] : bad) {
    try {
      ZBitMatrix m(w, h);
      ADD_FAILURE() << w << "x" << h << " accepted";
    } catch (const ZIllegalArgumentException& e) {
      EXPECT_STREQ(e.what(), "Both dimensions must be greater than 0");
    }
  }
}

// A null message must read as "". ZChecksumException and ZIllegalStateException must be caught as
// ZReaderException, and ZReedSolomonException must fall past that handler to ZException.
TEST(ZExceptionTest, MessagesAndHierarchy) {
  EXPECT_STREQ(ZNotFoundException().what(), "");
  EXPECT_STREQ(ZNotFoundException("no symbol").what(), "no symbol");
  // The cast picks the const char* constructor, so the null branch is the one tested.
  EXPECT_STREQ(ZException(static_cast<const char*>(nullptr)).what(), "");
  EXPECT_STREQ(ZChecksumException().what(), "");
  try {
    throw ZChecksumException();
  } catch (const ZReaderException&) {
  }
  try {
    throw ZIllegalStateException("state");
  } catch (const ZReaderException& e) {
    EXPECT_STREQ(e.what(), "state");
  }
  try {
    throw ZReedSolomonException("rs");
  } catch (const ZReaderException&) {
    FAIL() << "not a reader exception";
  } catch (const ZException& e) {
    EXPECT_STREQ(e.what(), "rs");
  }
}

TEST(ZResultTest, HoldsItsFields) {
  // The literal is split so that \x80 cannot absorb the following B as a further hex digit. The
  // non-ASCII byte checks that text comes back unchanged.
  ZRef<String> text(new String("A\x80" "B"));
  ZArrayRef<char> raw(std::vector<char>{'\x42', '\x81'});
  ZArrayRef<ZRef<ZResultPoint>> points(std::vector<ZRef<ZResultPoint>>{ZRef<ZResultPoint>(new ZResultPoint(1, 2))});
  ZResult result(text, raw, points, DATA_MATRIX);
  EXPECT_EQ(result.getText()->getText(), "A\x80" "B");
  EXPECT_EQ(result.getRawBytes()[1], '\x81');
  EXPECT_EQ(result.getResultPoints()[0]->getY(), 2.0f);
  EXPECT_EQ(result.getBarcodeFormat(), 6);
  // Built from raw bytes and text only, the decoder result shares the same String object, has no
  // byte segments and has an empty EC level.
  ZDecoderResult decoded(raw, text);
  EXPECT_EQ(decoded.getText().get(), text.get());
  EXPECT_TRUE(decoded.getByteSegments().empty());
  EXPECT_EQ(decoded.getEcLevel(), "");
}

ZRef<ZResultPoint> point(float x, float y) { return ZRef<ZResultPoint>(new ZResultPoint(x, y)); }

TEST(ZResultPointTest, EqualityDistanceAndCrossProduct) {
  ZRef<ZResultPoint> fromInts(new ZResultPoint(3, 4));
  EXPECT_TRUE(fromInts->equals(point(3.0f, 4.0f)));
  EXPECT_FALSE(fromInts->equals(point(3.0f, 4.5f)));
  // This is a 3-4-5 triangle: the distance from (0, 0) to (3, 4) is exactly 5.
  EXPECT_EQ(ZResultPoint::distance(point(0, 0), fromInts), 5.0f);
  EXPECT_EQ(ZResultPoint::crossProductZ(point(0, 10), point(0, 0), point(10, 0)), 100.0f);
}

TEST(ZResultPointTest, OrderBestPatterns) {
  struct Case {
    std::vector<std::pair<float, float>> in;
  };
  // Every order of the same three points gives [A below B, B, C right of B].
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {0, 10}}}, {{{10, 0}, {0, 10}, {0, 0}}}, {{{0, 10}, {0, 0}, {10, 0}}},
      {{{0, 0}, {0, 10}, {10, 0}}},
  };
  // orderBestPatterns reorders the vector in place. Every input order must give the same output
  // order.
  for (const Case& c : cases) {
    std::vector<ZRef<ZResultPoint>> p;
    for (auto [x, y] : c.in) p.push_back(point(x, y));
    ZResultPoint::orderBestPatterns(p);
    EXPECT_TRUE(p[0]->equals(point(0, 10)));
    EXPECT_TRUE(p[1]->equals(point(0, 0)));
    EXPECT_TRUE(p[2]->equals(point(10, 0)));
  }
  // Fewer than three points are rejected with ZIllegalArgumentException.
  std::vector<ZRef<ZResultPoint>> two{point(0, 0), point(1, 1)};
  EXPECT_THROW(ZResultPoint::orderBestPatterns(two), ZIllegalArgumentException);
}

// Composing the square-to-quadrilateral map with its quadrilateral-to-square counterpart must
// return every corner to within 1e-3. The adjoint of the quadrilateral-to-square map acts as its
// inverse, up to a scale that a projective map ignores. It therefore sends (0, 0) to (10, 10) and
// (1, 1) to (70, 60); the test checks x 10 and y 60.
TEST(ZPerspectiveTransformTest, SharesTheMathematicsOfTheValueType) {
  ZRef<ZPerspectiveTransform> toSquare =
      ZPerspectiveTransform::quadrilateralToSquare(10, 10, 90, 10, 70, 60, 30, 60);
  ZRef<ZPerspectiveTransform> toQuad = ZPerspectiveTransform::squareToQuadrilateral(10, 10, 90, 10, 70, 60, 30, 60);
  std::vector<float> corners{10, 10, 90, 10, 70, 60, 30, 60};
  toQuad->times(toSquare)->transformPoints(corners);
  const float expected[] = {10, 10, 90, 10, 70, 60, 30, 60};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(corners[i], expected[i], 1e-3);
  std::vector<float> square{0, 0, 1, 1};
  toSquare->buildAdjoint()->transformPoints(square);
  EXPECT_NEAR(square[0], 10, 1e-3);
  EXPECT_NEAR(square[3], 60, 1e-3);
}

// Used as a translation by (dx, dy); the edge-rule cases below rely on that when they place module
// centres.
ZRef<ZPerspectiveTransform> shift(float dx, float dy) {
  return ZRef<ZPerspectiveTransform>(new ZPerspectiveTransform(PerspectiveTransform(1, 0, dx, 0, 1, dy, 0, 0, 1)));
}

// The image is a checkerboard of 2×3-pixel blocks. Module (1, 0) has its centre at (1.5, 0.5),
// which maps to pixel (3, 1). There 3/2 + 1/3 = 1 is odd, so the pixel is light, matching (1 + 0)
// % 2 != 0.
TEST(ZGridSamplerTest, SetsDarkModules) {
  ZRef<ZBitMatrix> image(new ZBitMatrix(40, 30));
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      if ((x / 2 + y / 3) % 2 == 0) image->set(x, y);
    }
  }
  // Modules 2 pixels wide and 3 high.
  ZRef<ZPerspectiveTransform> t =
      ZPerspectiveTransform::quadrilateralToQuadrilateral(0, 0, 20, 0, 20, 10, 0, 10, 0, 0, 40, 0, 40, 30, 0, 30);
  ZRef<ZBitMatrix> grid = ZGridSampler::getInstance().sampleGrid(image, 20, 10, t);
  ASSERT_EQ(grid->getWidth(), 20);
  ASSERT_EQ(grid->getHeight(), 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) EXPECT_EQ(grid->get(x, y), (x + y) % 2 == 0) << x << "," << y;
  }
}

TEST(ZGridSamplerTest, EdgeRulesAndMessage) {
  ZRef<ZBitMatrix> image(new ZBitMatrix(10, 10));
  image->set(0, 7);
  struct Case {
    const char* name;
    float dx, dy;
    const char* error;  // null: sampled, reading column 0 of row 7
  };
  const Case cases[] = {
      {"x -1.5 reads column 0", -2.0f, 7.0f, nullptr},
      {"x -0.5 reads column 0", -1.0f, 7.0f, nullptr},
      {"x -2.0", -2.5f, 6.5f, "Transformed point out of bounds at -2,7"},
      {"x past the right edge", 11.0f, 0.0f, "Transformed point out of bounds at 11,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ZRef<ZBitMatrix> grid = ZGridSampler::getInstance().sampleGrid(image, 1, 1, shift(c.dx, c.dy));
      EXPECT_EQ(c.error, nullptr);
      EXPECT_TRUE(grid->get(0, 0));
    } catch (const ZReaderException& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // A degenerate transform gives NaN, which is out of bounds.
  ZRef<ZPerspectiveTransform> degenerate(new ZPerspectiveTransform(PerspectiveTransform(0, 0, 0, 0, 0, 0, 0, 0, 0)));
  EXPECT_THROW(ZGridSampler::getInstance().sampleGrid(image, 2, 2, degenerate), ZReaderException);
  // 3e9 is beyond int's range, so the reported x is clamped to INT_MAX instead of overflowing.
  ZRef<ZPerspectiveTransform> huge = shift(3e9f, 0);
  try {
    ZGridSampler::getInstance().sampleGrid(image, 1, 1, huge);
    FAIL() << "no throw";
  } catch (const ZReaderException& e) {
    EXPECT_STREQ(e.what(), "Transformed point out of bounds at 2147483647,0");
  }
}

// Only points[3] is set; the other three entries stay null.
TEST(ZDetectorResultTest, HoldsBitsAndPoints) {
  ZRef<ZBitMatrix> bits(new ZBitMatrix(10, 10));
  ZArrayRef<ZRef<ZResultPoint>> points(4);
  points[3] = point(7, 8);
  ZDetectorResult result(bits, points);
  EXPECT_EQ(result.getBits().get(), bits.get());
  // The test's own ZRef and the copy held inside the result each count once.
  EXPECT_EQ(bits->count(), 2);
  EXPECT_EQ(result.getPoints()[3]->getX(), 7.0f);
}

}  // namespace
}  // namespace dmlib::core
