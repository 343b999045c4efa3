/*
 * Converts metre distances into degree spans, coordinates into points of a 2^28-point Mercator
 * square and back, and regions into map rectangles and back through their corner coordinates. The
 * functions are stateless, and the rectangle conversions are built on the two point conversions.
 */
#include "platform/foundation/map_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

// Negative, zero, NaN and infinite distances all become 0, so bad input gives a zero span instead
// of a negative or NaN one.
double metres(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

}  // namespace

MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center, double latitudinalMeters,
                                                      double longitudinalMeters) {
  MKCoordinateSpan span;
  span.latitudeDelta = std::min(180.0, metres(latitudinalMeters) / kMetersPerDegreeOfLatitude);
  const double east = metres(longitudinalMeters);
  const double cosine = std::cos(center.latitude * std::numbers::pi / 180);
  // Checked first, so a zero east-west distance stays 0 even at a pole. The negated test also
  // sends a NaN cosine to 360. At 90 degrees the cosine is a tiny positive number rather than 0,
  // so the 1e-12 cut keeps it from being divided by. For example, at latitude 60 the cosine is
  // 0.5, and 2000 m gives 0.0359 degrees.
  if (east == 0) {
    span.longitudeDelta = 0;
  } else if (!(cosine > 1e-12)) {
    span.longitudeDelta = 360;
  } else {
    span.longitudeDelta = std::min(360.0, east / (kMetersPerDegreeOfLatitude * cosine));
  }
  return {center, span};
}

}  // namespace platform

namespace platform {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kWorld = MKMapSizeWorld.width;

}  // namespace

// Null when either origin coordinate is infinite, of either sign; the size is not looked at.
bool MKMapRectIsNull(const MKMapRect& rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }

bool MKMapRectContainsPoint(const MKMapRect& rect, MKMapPoint p) {
  return !MKMapRectIsNull(rect) && p.x >= MKMapRectGetMinX(rect) && p.x < MKMapRectGetMaxX(rect) &&
         p.y >= MKMapRectGetMinY(rect) && p.y < MKMapRectGetMaxY(rect);
}

MKMapPoint MKMapPointForCoordinate(CLLocationCoordinate2D c) {
  // The clamp keeps y within 0..world. At ±85.0511 the log term is ±pi, so y is 0 or the full
  // height; at the equator it is 0, so y is half the world.
  const double clamped = std::clamp(c.latitude, -kMKMaximumMercatorLatitude, kMKMaximumMercatorLatitude);
  const double phi = clamped * kPi / 180.0;
  const double x = (c.longitude + 180.0) / 360.0 * kWorld;
  const double y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0 * kWorld;
  return {x, y};
}

CLLocationCoordinate2D MKCoordinateForMapPoint(MKMapPoint p) {
  const double longitude = p.x / kWorld * 360.0 - 180.0;
  const double latitude = std::atan(std::sinh(kPi * (1.0 - 2.0 * p.y / kWorld))) * 180.0 / kPi;
  return {latitude, longitude};
}

MKMapRect MKMapRectForCoordinateRegion(const MKCoordinateRegion& region) {
  const MKMapPoint a = MKMapPointForCoordinate({region.center.latitude + region.span.latitudeDelta / 2,
                                                region.center.longitude - region.span.longitudeDelta / 2});
  const MKMapPoint b = MKMapPointForCoordinate({region.center.latitude - region.span.latitudeDelta / 2,
                                                region.center.longitude + region.span.longitudeDelta / 2});
  // min and fabs give a north-west origin and a non-negative size even when a span is negative.
  return MKMapRectMake(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

MKCoordinateRegion MKCoordinateRegionForMapRect(const MKMapRect& rect) {
  if (MKMapRectIsNull(rect)) return {kCLLocationCoordinate2DInvalid, {}};
  const CLLocationCoordinate2D northWest = MKCoordinateForMapPoint(rect.origin);
  const CLLocationCoordinate2D southEast = MKCoordinateForMapPoint({MKMapRectGetMaxX(rect), MKMapRectGetMaxY(rect)});
  // The centre is the mean of the corner latitudes in degrees, not the latitude at the rectangle's
  // middle y. The projection is not linear, and this mean is what brings a region sent through
  // MKMapRectForCoordinateRegion back to its own centre.
  return {{(northWest.latitude + southEast.latitude) / 2, (northWest.longitude + southEast.longitude) / 2},
          {northWest.latitude - southEast.latitude, southEast.longitude - northWest.longitude}};
}

}  // namespace platform
