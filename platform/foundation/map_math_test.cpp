/*
 * Checks the map math against worked numbers. It covers metre spans including a pole, clamping and
 * bad input; map points against reference values from PROJ, with round trips back to degrees; the
 * half-open rule for rectangle edges; and region to rectangle conversion both ways, including the
 * world and null rectangles.
 */
#include "platform/foundation/map_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

// One degree's worth of metres at the equator gives a 1 by 1 span. At latitude 60 the longitude
// span is twice the latitude span, because the cosine is 0.5. The pole gets the full 360, 1e9 m is
// clamped to 180 and 360, and -5 or NaN metres give 0.
TEST(MapMath, ARegionAroundACentreSpansItsMetres) {
  struct Case {
    CLLocationCoordinate2D centre;
    double north, east;
    double latitudeDelta, longitudeDelta;
  } cases[] = {
      {{0, 0}, 111319.49079327357, 111319.49079327357, 1, 1},
      {{31.2304, 121.4737}, 1000, 1000, 0.0089831528, 0.0105055145},
      {{60, 10}, 2000, 2000, 0.0179663056, 0.0359326113},
      {{-33.86, 151.2}, 500, 0, 0.0044915764, 0},
      {{90, 0}, 1000, 1000, 0.0089831528, 360},
      {{0, 0}, 1e9, 1e9, 180, 360},
      {{10, 10}, -5, std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.centre.latitude) + " " + std::to_string(c.north));
    const MKCoordinateRegion region = MKCoordinateRegionMakeWithDistance(c.centre, c.north, c.east);
    EXPECT_EQ(region.center, c.centre);
    // Expected spans are rounded to ten decimals, so they are compared within a tolerance.
    EXPECT_NEAR(region.span.latitudeDelta, c.latitudeDelta, 1e-7);
    EXPECT_NEAR(region.span.longitudeDelta, c.longitudeDelta, 1e-6);
  }
}

// Reference points from PROJ, the spherical Web Mercator of EPSG:3857 rescaled
// to the 2^28-point world with its origin at the north-west corner:
//
//   printf '0 0\n30.2741 120.1551\n85 -179.9\n-85 179.9\n' | cs2cs -d 10 EPSG:4326 EPSG:3857 |
//     awk '{pi=3.14159265358979323846; h=pi*6378137; W=2^28;
//           printf "%.4f %.4f\n", ($1+h)/(2*h)*W, (h-$2)/(2*h)*W}'
TEST(MapMath, MapPointsAgreeWithTheWebMercatorOfProj) {
  struct Case {
    CLLocationCoordinate2D coordinate;
    double x, y;
  } cases[] = {
      {{0, 0}, 134217728.0000, 134217728.0000},
      {{30.2741, 120.1551}, 223811864.2756, 110513485.6510},
      {{85, -179.9}, 74565.4044, 439674.4025},
      {{-85, 179.9}, 268360890.5956, 267995781.5975},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.coordinate.latitude) + ", " + std::to_string(c.coordinate.longitude));
    const MKMapPoint p = MKMapPointForCoordinate(c.coordinate);
    // One map point of slack absorbs the rounding of the reference values, while the round trip
    // back to degrees must agree within 1e-9.
    EXPECT_NEAR(p.x, c.x, 1);
    EXPECT_NEAR(p.y, c.y, 1);
    const CLLocationCoordinate2D back = MKCoordinateForMapPoint(p);
    EXPECT_NEAR(back.latitude, c.coordinate.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, c.coordinate.longitude, 1e-9);
  }
  // The poles lie beyond the square: they are clamped to its edges.
  EXPECT_NEAR(MKMapPointForCoordinate({90, 0}).y, 0, 1e-6);
  EXPECT_NEAR(MKMapPointForCoordinate({-90, 0}).y, MKMapSizeWorld.height, 1e-6);
  // The inverse of y 0 is the clamp latitude itself, so a clamped north pole comes back as
  // 85.0511, not 90.
  EXPECT_NEAR(MKCoordinateForMapPoint({0, 0}).latitude, kMKMaximumMercatorLatitude, 1e-9);
}

TEST(MapMath, ARectangleHoldsItsWestAndNorthEdgesButNotItsEastAndSouthEdges) {
  const MKMapRect rect = MKMapRectMake(100, 200, 50, 40);  // x 100..150, y 200..240
  struct Case {
    const char* where;
    MKMapPoint point;
    bool inside;
  } cases[] = {
      {"west edge", {100, 220}, true},        {"north edge", {120, 200}, true},
      {"north-west corner", {100, 200}, true}, {"east edge", {150, 220}, false},
      {"south edge", {120, 240}, false},      {"just inside east", {149.999, 239.999}, true},
      {"just outside west", {99.999, 220}, false}, {"just outside north", {120, 199.999}, false},
      {"middle", {125, 220}, true},
  };
  // Points on the west or north edge count and points on the east or south edge do not; 0.001 to
  // either side of an edge reverses the answer.
  for (const Case& c : cases) EXPECT_EQ(MKMapRectContainsPoint(rect, c.point), c.inside) << c.where;
  // The null rectangle holds nothing, not even the origin.
  EXPECT_FALSE(MKMapRectContainsPoint(MKMapRectNull, {0, 0}));
  EXPECT_TRUE(MKMapRectIsNull(MKMapRectNull));
  EXPECT_FALSE(MKMapRectIsNull(MKMapRectWorld));
  EXPECT_TRUE(MKMapRectContainsPoint(MKMapRectWorld, MKMapPointForCoordinate({31.2304, 121.4737})));
}

TEST(MapMath, RegionsAndMapRectanglesConvertBothWays) {
  const MKCoordinateRegion region = MKCoordinateRegionMake({31.2304, 121.4737}, MKCoordinateSpanMake(0.02, 0.03));
  // A 0.02 by 0.03 span puts the corners 0.01 and 0.015 degrees from the centre, as the expected
  // north-west and south-east coordinates spell out.
  const MKMapRect rect = MKMapRectForCoordinateRegion(region);
  const MKMapPoint northWest = MKMapPointForCoordinate({31.2404, 121.4587});
  const MKMapPoint southEast = MKMapPointForCoordinate({31.2204, 121.4887});
  EXPECT_NEAR(rect.origin.x, northWest.x, 1e-6);
  EXPECT_NEAR(rect.origin.y, northWest.y, 1e-6);
  EXPECT_NEAR(MKMapRectGetMaxX(rect), southEast.x, 1e-6);
  EXPECT_NEAR(MKMapRectGetMaxY(rect), southEast.y, 1e-6);
  // Width is linear in longitude: 0.03 / 360 of 2^28 points, about 22369.6.
  EXPECT_NEAR(rect.size.width, 0.03 / 360 * MKMapSizeWorld.width, 1e-6);
  EXPECT_TRUE(MKMapRectContainsPoint(rect, MKMapPointForCoordinate(region.center)));

  const MKCoordinateRegion back = MKCoordinateRegionForMapRect(rect);
  EXPECT_NEAR(back.center.latitude, 31.2304, 1e-9);
  EXPECT_NEAR(back.center.longitude, 121.4737, 1e-9);
  EXPECT_NEAR(back.span.latitudeDelta, 0.02, 1e-9);
  EXPECT_NEAR(back.span.longitudeDelta, 0.03, 1e-9);

  // The world rectangle spans 360 degrees of longitude but only twice the clamp latitude, since
  // its edges are y 0 and the full height.
  const MKCoordinateRegion world = MKCoordinateRegionForMapRect(MKMapRectWorld);
  EXPECT_NEAR(world.span.longitudeDelta, 360, 1e-9);
  EXPECT_NEAR(world.span.latitudeDelta, 2 * kMKMaximumMercatorLatitude, 1e-9);
  const MKCoordinateRegion none = MKCoordinateRegionForMapRect(MKMapRectNull);
  EXPECT_EQ(none.center, kCLLocationCoordinate2DInvalid);
  EXPECT_EQ(none.span, MKCoordinateSpan{});
}

}  // namespace
}  // namespace platform
