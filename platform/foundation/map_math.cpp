#include "platform/foundation/map_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {
namespace {

double metres(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

}  // namespace

MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center, double latitudinalMeters,
                                                      double longitudinalMeters) {
  MKCoordinateSpan span;
  span.latitudeDelta = std::min(180.0, metres(latitudinalMeters) / kMetersPerDegreeOfLatitude);
  const double east = metres(longitudinalMeters);
  const double cosine = std::cos(center.latitude * std::numbers::pi / 180);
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
