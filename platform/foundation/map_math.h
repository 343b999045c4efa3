// Map math: spans and regions of a map in degrees, and the region around a
// centre given in metres.
//
// `MKCoordinateRegionMakeWithDistance(centre, latitudinalMeters,
// longitudinalMeters)`: the region centred on `centre` whose span covers the
// distances, on a sphere of the WGS 84 equatorial radius (6,378,137 m, so a
// degree of latitude is 111,319.49 m): the latitude span is the north-south
// metres over that length, the longitude span the east-west metres over it
// times the cosine of the centre's latitude. Spans are clamped to the
// world (180 degrees of latitude, 360 of longitude), which is also what a
// centre at a pole gets for its longitude; negative or non-finite metres
// give a span of 0.
//
// Threads: pure functions; any thread. Failure: none.
#pragma once

#include "platform/foundation/location.h"

namespace platform {

inline constexpr double kMetersPerDegreeOfLatitude = 111319.49079327357;

struct MKCoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
  friend bool operator==(const MKCoordinateSpan&, const MKCoordinateSpan&) = default;
};

struct MKCoordinateRegion {
  CLLocationCoordinate2D center;
  MKCoordinateSpan span;
  friend bool operator==(const MKCoordinateRegion&, const MKCoordinateRegion&) = default;
};

inline MKCoordinateSpan MKCoordinateSpanMake(double latitudeDelta, double longitudeDelta) {
  return {latitudeDelta, longitudeDelta};
}
inline MKCoordinateRegion MKCoordinateRegionMake(CLLocationCoordinate2D center, MKCoordinateSpan span) {
  return {center, span};
}
MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center, double latitudinalMeters,
                                                      double longitudinalMeters);

}  // namespace platform
