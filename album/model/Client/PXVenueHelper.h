// PXVenueHelper: city names of the photo service's city codes, and the map
// area and centre of stored places; PXMapCenter: a map annotation that is only
// a coordinate.
//
// Map points and rectangles are the platform's (platform/foundation/map_math.h):
// the Web Mercator projection of the whole world onto a square of
// `kPXMapWorldSize` points, x growing east from longitude -180 and y growing
// south from the northern edge.
//
// `unifiedMapRectForVenueIds` takes the stored places of the ids (unknown ids
// and places without a valid coordinate are left out), makes the smallest
// rectangle holding their map points and widens or heightens it about its
// centre to at least `kPXMinimumMapSpan` points in each direction; without a
// placed venue it is the null rectangle (`MKMapRectNull`).
// `centerCoordinateForVenues` is the coordinate at that rectangle's centre
// (the invalid coordinate for the null rectangle).
//
// Threads: any (the place records are read through the record layer).
// Failure: none; unknown codes have no name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/location.h"
#include "platform/foundation/map_math.h"

inline constexpr double kPXMapWorldSize = platform::MKMapSizeWorld.width;  // 2^28 points a side
inline constexpr double kPXMinimumMapSpan = 2000000.0;

using PXMapPoint = platform::MKMapPoint;
using PXMapRect = platform::MKMapRect;

inline PXMapPoint PXMapPointForCoordinate(const platform::CLLocationCoordinate2D& coordinate) {
  return platform::MKMapPointForCoordinate(coordinate);
}
inline platform::CLLocationCoordinate2D PXCoordinateForMapPoint(const PXMapPoint& point) {
  return platform::MKCoordinateForMapPoint(point);
}

class PXVenueHelper {
 public:
  // 010 北京, 0571 杭州, 092 青海, 029 西安, 021 上海, 0579 金华.
  static std::optional<std::string> nameFromCityCode(const std::string& cityCode);
  static PXMapRect unifiedMapRectForVenueIds(const std::vector<std::string>& venueIds);
  static platform::CLLocationCoordinate2D centerCoordinateForVenues(const std::vector<std::string>& venueIds);
};

class PXMapCenter {
 public:
  static std::shared_ptr<PXMapCenter> centerWithCoordinate(const platform::CLLocationCoordinate2D& coordinate);
  platform::CLLocationCoordinate2D coordinate;
};
