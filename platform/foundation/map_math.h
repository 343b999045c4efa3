// Map math: spans and regions of a map in degrees, the region around a centre
// given in metres, and the flat map of map points that maps are drawn on.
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
// Map points (docs/ARCHITECTURE.md, "Map points", has the formulas): the
// spherical Web Mercator projection rescaled to a square world of
// `MKMapSizeWorld` (2^28) points a side, the origin at the north-west
// corner, x growing east from longitude -180 and y growing south.
//   - `MKMapPointForCoordinate` clamps the latitude to
//     ±`kMKMaximumMercatorLatitude` (where the square ends); longitudes are
//     taken as they are (-180 is x 0, 180 is the world's width).
//   - `MKCoordinateForMapPoint` is its inverse (a y outside the world gives a
//     latitude beyond the clamp, never a failure).
//   - Map rectangles: an origin (the north-west corner) and a size. A point
//     is inside when minX <= x < maxX and minY <= y < maxY (the west and
//     north edges belong to the rectangle, the east and south edges do not,
//     so rectangles that share an edge never share a point); the null
//     rectangle (`MKMapRectNull`, origin at infinity) holds nothing.
//   - `MKMapRectForCoordinateRegion`: the rectangle between the map points
//     of the region's north-west corner (centre latitude + half the latitude
//     span, centre longitude - half the longitude span) and its south-east
//     corner. `MKCoordinateRegionForMapRect`: the coordinates of the
//     rectangle's north-west and south-east corners; the span is their
//     difference, the centre their mean in degrees, so a region taken to a
//     rectangle and back is the same region. The null rectangle gives the
//     invalid coordinate and a span of 0.
//
// Threads: pure functions; any thread. Failure: none (NaN in, NaN out).
#pragma once

#include <limits>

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

// The flat map.

struct MKMapPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const MKMapPoint&, const MKMapPoint&) = default;
};

struct MKMapSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const MKMapSize&, const MKMapSize&) = default;
};

struct MKMapRect {
  MKMapPoint origin;
  MKMapSize size;
  friend bool operator==(const MKMapRect&, const MKMapRect&) = default;
};

inline constexpr MKMapSize MKMapSizeWorld{268435456.0, 268435456.0};  // 2^28 points a side
inline constexpr MKMapRect MKMapRectWorld{{0, 0}, MKMapSizeWorld};
inline constexpr MKMapRect MKMapRectNull{
    {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {0, 0}};
// The latitude at which the square world ends (y 0 in the north).
inline constexpr double kMKMaximumMercatorLatitude = 85.05112877980659;

inline MKMapPoint MKMapPointMake(double x, double y) { return {x, y}; }
inline MKMapSize MKMapSizeMake(double width, double height) { return {width, height}; }
inline MKMapRect MKMapRectMake(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }

inline double MKMapRectGetMinX(const MKMapRect& r) { return r.origin.x; }
inline double MKMapRectGetMinY(const MKMapRect& r) { return r.origin.y; }
inline double MKMapRectGetMidX(const MKMapRect& r) { return r.origin.x + r.size.width / 2; }
inline double MKMapRectGetMidY(const MKMapRect& r) { return r.origin.y + r.size.height / 2; }
inline double MKMapRectGetMaxX(const MKMapRect& r) { return r.origin.x + r.size.width; }
inline double MKMapRectGetMaxY(const MKMapRect& r) { return r.origin.y + r.size.height; }
inline double MKMapRectGetWidth(const MKMapRect& r) { return r.size.width; }
inline double MKMapRectGetHeight(const MKMapRect& r) { return r.size.height; }

bool MKMapRectIsNull(const MKMapRect& rect);
bool MKMapRectContainsPoint(const MKMapRect& rect, MKMapPoint point);

MKMapPoint MKMapPointForCoordinate(CLLocationCoordinate2D coordinate);
CLLocationCoordinate2D MKCoordinateForMapPoint(MKMapPoint point);

MKMapRect MKMapRectForCoordinateRegion(const MKCoordinateRegion& region);
MKCoordinateRegion MKCoordinateRegionForMapRect(const MKMapRect& rect);

}  // namespace platform
