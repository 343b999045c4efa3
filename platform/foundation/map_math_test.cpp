#include "platform/foundation/map_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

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
    EXPECT_NEAR(region.span.latitudeDelta, c.latitudeDelta, 1e-7);
    EXPECT_NEAR(region.span.longitudeDelta, c.longitudeDelta, 1e-6);
  }
}

}  // namespace
}  // namespace platform
