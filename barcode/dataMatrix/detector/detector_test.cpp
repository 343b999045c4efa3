// The DataMatrix detector: the white rectangle, the "L" and the corners, the
// square and rectangular estimates, and the sampled grid.
#include "barcode/dataMatrix/detector/detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/dataMatrix/core/exceptions.h"
#include "barcode/dataMatrix/detector/white_rectangle_detector.h"
#include "barcode/test_support/encoders.h"

namespace dmlib::core::datamatrix {
namespace {

using barcode_test::Encoding;
using barcode_test::ModuleMatrix;

// A bit-matrix picture of a module grid: `scale` pixels per module and a
// light margin around it.
ZRef<ZBitMatrix> picture(const ModuleMatrix& m, int scale, int margin) {
  ZRef<ZBitMatrix> bits(new ZBitMatrix(m.dimension * scale + 2 * margin, m.rows() * scale + 2 * margin));
  for (int y = 0; y < m.rows() * scale; ++y) {
    for (int x = 0; x < m.dimension * scale; ++x) {
      if (m.get(x / scale, y / scale)) bits->set(margin + x, margin + y);
    }
  }
  return bits;
}

ZRef<ZBitMatrix> filled(int width, int height, int x0, int y0, int x1, int y1) {
  ZRef<ZBitMatrix> bits(new ZBitMatrix(width, height));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) bits->set(x, y);
  }
  return bits;
}

std::string notFoundMessage(const ZRef<ZBitMatrix>& bits) {
  try {
    ZDataMatrixDetector(bits).detect();
  } catch (const ZNotFoundException& e) {
    return e.what();
  }
  return "(found)";
}

TEST(ZWhiteRectangleDetectorTest, InitialWindowAndItsLimits) {
  try {
    ZWhiteRectangleDetector detector(ZRef<ZBitMatrix>(new ZBitMatrix(30, 30)));
    ADD_FAILURE() << "30 x 30 accepted";
  } catch (const ZNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Invalid dimensions WhiteRectangleDetector");
  }
  ZWhiteRectangleDetector smallest(ZRef<ZBitMatrix>(new ZBitMatrix(31, 31)));
  EXPECT_EQ(smallest.left(), 0);
  EXPECT_EQ(smallest.right(), 30);
  EXPECT_EQ(smallest.up(), 0);
  EXPECT_EQ(smallest.down(), 30);
}

TEST(ZWhiteRectangleDetectorTest, FramesTheObjectAndFindsItsCorners) {
  // A dark square from (40, 50) to (79, 89) inclusive in a 120 × 140 image.
  ZWhiteRectangleDetector detector(filled(120, 140, 40, 50, 80, 90));
  const std::vector<ZRef<ZResultPoint>> p = detector.detect();
  ASSERT_EQ(p.size(), 4u);
  // Top-left, bottom-left, top-right, bottom-right, each moved one pixel in.
  const float expected[4][2] = {{41, 51}, {41, 88}, {78, 51}, {78, 88}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(k)]->getX(), expected[k][0]) << k;
    EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(k)]->getY(), expected[k][1]) << k;
  }
}

TEST(ZDataMatrixDetectorTest, NotFoundCases) {
  struct Case {
    const char* name;
    ZRef<ZBitMatrix> bits;
    const char* message;
  };
  // Left and right sides solid, top and bottom alternating: the two sides
  // with the fewest transitions are opposite and share no corner.
  ZRef<ZBitMatrix> opposite = filled(100, 100, 30, 32, 70, 68);
  for (int x = 30; x < 70; x += 4) {
    for (int y : {30, 31, 68, 69}) {
      opposite->set(x, y);
      opposite->set(x + 1, y);
    }
  }
  const Case cases[] = {
      {"white initial outline, object elsewhere", filled(200, 200, 5, 5, 40, 40), "No black point found on border"},
      {"object reaching the edge", filled(100, 100, 20, 20, 100, 80), "No black point found on border"},
      {"opposite sides", opposite, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(notFoundMessage(c.bits), c.message) << c.name;
}

TEST(ZWhiteRectangleDetectorTest, ACornerWithoutADarkPointFails) {
  // A dark triangle filling the upper-right half of its frame: the
  // diagonals from the frame's bottom-left corner meet nothing.
  ZRef<ZBitMatrix> triangle(new ZBitMatrix(100, 100));
  for (int y = 30; y < 70; ++y) {
    for (int x = 30; x < 70; ++x) {
      if (x - y >= 8) triangle->set(x, y);
    }
  }
  try {
    ZWhiteRectangleDetector(triangle).detect();
    ADD_FAILURE() << "corners found";
  } catch (const ZNotFoundException& e) {
    EXPECT_STREQ(e.what(), "z == NULL");
  }
}

TEST(ZDataMatrixDetectorTest, ShapeAndSideEstimates) {
  struct Case {
    int top, right;
    bool rectangular;
  };
  // 4 × 18 = 72 ≥ 7 × 8 = 56: rectangular; 14 and 10: square (56 < 70, 40 < 98).
  const Case shapes[] = {{18, 8, true}, {8, 18, true}, {14, 10, false}, {14, 8, true}, {12, 8, false}, {16, 16, false}};
  for (const Case& c : shapes) {
    EXPECT_EQ(ZDataMatrixDetector::isRectangular(c.top, c.right), c.rectangular) << c.top << " " << c.right;
  }
  // The square side: the larger count towards the corrected corner, plus 1,
  // made even.
  EXPECT_EQ(ZDataMatrixDetector::squareDimension(10, 11), 12);
  EXPECT_EQ(ZDataMatrixDetector::squareDimension(9, 9), 10);
  EXPECT_EQ(ZDataMatrixDetector::squareDimension(12, 3), 14);
}

TEST(ZDataMatrixDetectorTest, CorrectionCandidatesOutsideTheImageGiveNone) {
  // The top-right corner on the image's right edge and row 1: the top side
  // extended runs past the right edge, the right side extended onto row 0
  // or above; both candidates are invalid, so there is no correction (the
  // detector then keeps the corner as found).
  ZDataMatrixDetector detector(ZRef<ZBitMatrix>(new ZBitMatrix(50, 40)));
  auto point = [](float x, float y) { return ZRef<ZResultPoint>(new ZResultPoint(x, y)); };
  const auto topLeft = point(10, 1), topRight = point(49, 1), bottomLeft = point(10, 30), bottomRight = point(49, 30);
  EXPECT_FALSE(detector.correctTopRight(bottomLeft, bottomRight, topLeft, topRight, 10));
  EXPECT_FALSE(detector.correctTopRightRectangular(bottomLeft, bottomRight, topLeft, topRight, 10, 8));
  // Away from the edges the top side's extension wins a tie.
  const auto inner = point(40, 10);
  const ZRef<ZResultPoint> corrected = detector.correctTopRight(point(10, 30), point(40, 30), point(10, 10), inner, 10);
  ASSERT_TRUE(corrected);
  EXPECT_FLOAT_EQ(corrected->getX(), 43);
  EXPECT_FLOAT_EQ(corrected->getY(), 10);
}

TEST(ZDataMatrixDetectorTest, SamplesSquareAndRectangularSymbols) {
  const std::vector<ModuleMatrix> symbols = barcode_test::encodeAll({
      {Encoding::kDmtxwrite, "DM1", "-s 10x10"},
      {Encoding::kDmtxwrite, "Square symbol 24", "-s 24x24"},
      {Encoding::kZintDataMatrix, "Rectangle", "--vers=28"},  // 12 × 36
      {Encoding::kZintDataMatrix, "8 x 32", "--vers=26"},  // 8 × 32
  });
  for (const ModuleMatrix& m : symbols) {
    SCOPED_TRACE(std::to_string(m.dimension) + "x" + std::to_string(m.rows()));
    ASSERT_GT(m.dimension, 0);
    ZRef<ZDetectorResult> result = ZDataMatrixDetector(picture(m, 5, 12)).detect();
    ZRef<ZBitMatrix> grid = result->getBits();
    ASSERT_EQ(grid->getWidth(), m.dimension);
    ASSERT_EQ(grid->getHeight(), m.rows());
    for (int y = 0; y < m.rows(); ++y) {
      for (int x = 0; x < m.dimension; ++x) EXPECT_EQ(grid->get(x, y), m.get(x, y)) << x << "," << y;
    }
    // Top-left, bottom-left, corrected top-right, bottom-right.
    auto p = result->getPoints();
    ASSERT_EQ(p.size(), 4);
    EXPECT_NEAR(p[0]->getX(), 13, 1.5);
    EXPECT_NEAR(p[0]->getY(), 13, 1.5);
    EXPECT_NEAR(p[1]->getY(), 12 + 5 * m.rows() - 2, 1.5);
    EXPECT_NEAR(p[3]->getX(), 12 + 5 * m.dimension - 2, 1.5);
  }
}

TEST(ZDataMatrixDetectorTest, SortKeepsTiesAndValidityIsStrictOnRowZero) {
  auto point = [](float x, float y) { return ZRef<ZResultPoint>(new ZResultPoint(x, y)); };
  std::vector<ZRef<ZResultPointsAndTransitions>> sides;
  for (int transitions : {3, 1, 3, 1}) {
    sides.emplace_back(new ZResultPointsAndTransitions(point(static_cast<float>(sides.size()), 0), point(0, 0), transitions));
  }
  ZDataMatrixDetector::insertionSort(sides);
  const float order[] = {1, 3, 0, 2};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(sides[i]->getFrom()->getX(), order[i]);

  ZDataMatrixDetector detector(ZRef<ZBitMatrix>(new ZBitMatrix(50, 40)));
  EXPECT_FALSE(detector.isValid(point(10, 0)));
  EXPECT_TRUE(detector.isValid(point(0, 10)));
  EXPECT_FALSE(detector.isValid(point(50, 10)));
  EXPECT_FALSE(detector.isValid(point(10, 40)));
  EXPECT_EQ(ZDataMatrixDetector::distance(point(0, 0), point(3, 4)), 5);
}

TEST(ZDataMatrixDetectorTest, TransitionsAlongALine) {
  // Columns alternate in pairs: dark, dark, light, light, …
  ZRef<ZBitMatrix> stripes(new ZBitMatrix(40, 10));
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 10; ++y) {
      if ((x / 2) % 2 == 0) stripes->set(x, y);
    }
  }
  ZDataMatrixDetector detector(stripes);
  auto point = [](float x, float y) { return ZRef<ZResultPoint>(new ZResultPoint(x, y)); };
  EXPECT_EQ(detector.transitionsBetween(point(0, 5), point(20, 5))->getTransitions(), 9);
  EXPECT_EQ(detector.transitionsBetween(point(20, 5), point(0, 5))->getTransitions(), 10);
  EXPECT_EQ(detector.transitionsBetween(point(5, 0), point(5, 9))->getTransitions(), 0);
  // Ends outside the image read as light.
  EXPECT_EQ(detector.transitionsBetween(point(-4, 5), point(3, 5))->getTransitions(), 2);
}

}  // namespace
}  // namespace dmlib::core::datamatrix
