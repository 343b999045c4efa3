/*
 * Tests the geometry value types: rectangle accessors and operations against expected rectangles,
 * the order in which affine transforms compose, their inversion and application, text forms and
 * boxed values, and colour hex strings with index path ordering.
 */
#include "platform/ui/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/ui/color.h"
#include "platform/ui/index_path.h"

using namespace platform;

namespace {

constexpr double kPi = std::numbers::pi;

// Compares both coordinates within 1e-9, since a rotation by pi/2 leaves rounding residue in place
// of exact zeros.
void expectNear(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

}  // namespace

TEST(GeometryTest, RectFunctions) {
  const Rect r = Rect::make(10, 20, 100, 50);
  EXPECT_EQ(r.minX(), 10);
  EXPECT_EQ(r.midX(), 60);
  EXPECT_EQ(r.maxX(), 110);
  EXPECT_EQ(r.minY(), 20);
  EXPECT_EQ(r.midY(), 45);
  EXPECT_EQ(r.maxY(), 70);

  struct Case {
    const char* what;
    Rect got;
    Rect expected;
  };
  // Each case pairs a computed rectangle with its expected one; r spans x 10 to 110, so insetting
  // 60 on each side leaves width -20, expected as null, and edge insets {1,2,3,4} give x 12, y 21,
  // width 100-2-4=94 and height 50-1-3=46.
  const Case cases[] = {
      {"negative size standardised", Rect::make(110, 70, -100, -50).standardized(), r},
      {"inset", r.insetBy(10, 5), Rect::make(20, 25, 80, 40)},
      {"inset past empty is null", r.insetBy(60, 0), Rect::null()},
      {"edge insets", r.inset({1, 2, 3, 4}), Rect::make(12, 21, 94, 46)},
      {"offset", r.offsetBy(-10, 5), Rect::make(0, 25, 100, 50)},
      {"union", r.unionWith(Rect::make(0, 0, 20, 20)), Rect::make(0, 0, 110, 70)},
      {"union with null", Rect::null().unionWith(r), r},
      {"intersection", r.intersection(Rect::make(50, 0, 100, 30)), Rect::make(50, 20, 60, 10)},
      {"disjoint intersection is null", r.intersection(Rect::make(200, 0, 10, 10)), Rect::null()},
      {"integral", Rect::make(0.5, 1.2, 10.2, 3.3).integral(), Rect::make(0, 1, 11, 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  EXPECT_TRUE(r.contains(Point{10, 20}));
  EXPECT_FALSE(r.contains(Point{110, 20})) << "the maximum edge is outside";
  EXPECT_TRUE(r.contains(Rect::make(20, 30, 10, 10)));
  // That rectangle overlaps r in the 10 by 10 square ending at (110, 70); the one starting at x
  // 111 lies past maxX.
  EXPECT_TRUE(r.intersects(Rect::make(100, 60, 50, 50)));
  EXPECT_FALSE(r.intersects(Rect::make(111, 0, 5, 5)));
  EXPECT_TRUE(Rect::null().isEmpty());
  EXPECT_TRUE(Rect::make(0, 0, 0, 10).isEmpty());
  EXPECT_FALSE(r.isEmpty());
}

TEST(GeometryTest, TransformsComposeInvertAndApply) {
  const AffineTransform scale = AffineTransform::scale(2, 3);
  const AffineTransform move = AffineTransform::translation(10, 20);
  // concat applies the receiver first.
  expectNear(scale.concat(move).apply(Point{1, 1}), {12, 23});
  // Here the move comes first: (1,1) becomes (11,21), then scaling gives (22,63).
  expectNear(move.concat(scale).apply(Point{1, 1}), {22, 63});
  // translatedBy applies the new step first, as the platform does.
  expectNear(scale.translatedBy(10, 20).apply(Point{0, 0}), {20, 60});

  const AffineTransform quarter = AffineTransform::rotation(kPi / 2);
  // A positive quarter turn maps the x axis onto the y axis; the negative angle maps it onto -y.
  expectNear(quarter.apply(Point{1, 0}), {0, 1});
  expectNear(AffineTransform::rotation(-kPi / 2).apply(Point{1, 0}), {0, -1});

  const AffineTransform t = scale.rotatedBy(0.3).translatedBy(5, -7);
  expectNear(t.inverted().apply(t.apply(Point{3, 4})), {3, 4});
  const AffineTransform singular = AffineTransform::scale(0, 1);
  // A zero scale has no inverse, and inverted returns the transform unchanged.
  EXPECT_EQ(singular.inverted(), singular);

  EXPECT_EQ(AffineTransform::scale(2, 2).apply(Rect::make(10, 10, 5, 5)), Rect::make(20, 20, 10, 10));
  // A quarter turn swaps the bounding box's width and height, within rounding.
  const Rect turned = quarter.apply(Rect::make(0, 0, 10, 20));
  EXPECT_NEAR(turned.width(), 20, 1e-9);
  EXPECT_NEAR(turned.height(), 10, 1e-9);
  EXPECT_TRUE(AffineTransform::identity().isIdentity());
}

TEST(GeometryTest, TextFormsAndValues) {
  EXPECT_EQ(toString(Point{1, 2.5}), "{1, 2.5}");
  // The -0.0 origin prints as 0, so the text form drops the sign of negative zero.
  EXPECT_EQ(toString(Rect::make(0, -0.0, 320, 480)), "{{0, 0}, {320, 480}}");
  EXPECT_EQ(toString(AffineTransform::rotation(kPi / 2)), "[0, 1, -1, 0, 0, 0]");
  EXPECT_EQ(toString(EdgeInsets{1, 2, 3, 4}), "{1, 2, 3, 4}");

  const Value v = rectValue(Rect::make(0, 200, 320, 216));
  EXPECT_EQ(rectFromValue(v), Rect::make(0, 200, 320, 216));
  EXPECT_EQ(rectFromValue(Value("text")), std::nullopt);
}

TEST(GeometryTest, ColoursAndIndexPaths) {
  // 0x44/255 converts back to byte 0x44; the next line shows alpha added as a fourth byte when not
  // opaque.
  EXPECT_EQ(Color::rgba(0x44 / 255.0, 0x44 / 255.0, 0x44 / 255.0).hexString(), "#444444");
  EXPECT_EQ(Color::blackColor().withAlpha(0.5).hexString(), "#00000080");
  EXPECT_EQ(Color::clearColor(), Color{});
  EXPECT_EQ(Color::white(1), Color::whiteColor());

  // Index paths order by section first, so row 5 of section 0 comes before row 0 of section 1.
  EXPECT_LT(IndexPath::forRow(5, 0), IndexPath::forRow(0, 1));
  EXPECT_LT(IndexPath::forItem(1, 2), IndexPath::forItem(2, 2));
  EXPECT_EQ(IndexPath::forItem(3, 1).item(), 3);
}
