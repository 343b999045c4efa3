/*
 * Maps the photo service's city codes to names from a fixed table, and turns stored venue ids into
 * one map rectangle and its centre coordinate. centerCoordinateForVenues is built on
 * unifiedMapRectForVenueIds, so both skip the same ids; venue records are read through
 * PXVenue::findByPrimaryKey.
 */
#include "album/model/Client/PXVenueHelper.h"

#include <algorithm>
#include <map>

#include "album/model/Models/PXVenue.h"

std::optional<std::string> PXVenueHelper::nameFromCityCode(const std::string& cityCode) {
  // The lookup matches the whole code string exactly: "0572" and "" have no entry and yield
  // nothing.
  static const std::map<std::string, std::string> kCities = {{"010", "北京"}, {"0571", "杭州"}, {"092", "青海"},
                                                             {"029", "西安"}, {"021", "上海"}, {"0579", "金华"}};
  auto it = kCities.find(cityCode);
  if (it == kCities.end()) return std::nullopt;
  return it->second;
}

PXMapRect PXVenueHelper::unifiedMapRectForVenueIds(const std::vector<std::string>& venueIds) {
  // rect stays null until the first usable venue, and that nullness is the only record of whether
  // any point was seen.
  PXMapRect rect = platform::MKMapRectNull;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const auto& id : venueIds) {
    auto venue = PXVenue::findByPrimaryKey(id);
    if (!venue) continue;
    const platform::CLLocationCoordinate2D c{venue->lat, venue->lng};
    if (!platform::CLLocationCoordinate2DIsValid(c)) continue;
    const PXMapPoint p = PXMapPointForCoordinate(c);
    // The first point seeds all four bounds; giving the origin a real point makes the rectangle
    // non-null, so later points only widen the bounds.
    if (platform::MKMapRectIsNull(rect)) {
      minX = maxX = p.x;
      minY = maxY = p.y;
      rect.origin = p;
    }
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  if (platform::MKMapRectIsNull(rect)) return rect;
  // Example: two points 500000 apart in x get a width of 2000000, centred on their midpoint, so
  // the rectangle reaches 750000 beyond each point.
  const double width = std::max(maxX - minX, kPXMinimumMapSpan);
  const double height = std::max(maxY - minY, kPXMinimumMapSpan);
  const double centerX = (minX + maxX) / 2, centerY = (minY + maxY) / 2;
  rect.origin = {centerX - width / 2, centerY - height / 2};
  rect.size = {width, height};
  return rect;
}

platform::CLLocationCoordinate2D PXVenueHelper::centerCoordinateForVenues(const std::vector<std::string>& venueIds) {
  const PXMapRect rect = unifiedMapRectForVenueIds(venueIds);
  // With no placed venue the answer is the invalid coordinate, not a point taken from the null
  // rectangle.
  if (platform::MKMapRectIsNull(rect)) return platform::kCLLocationCoordinate2DInvalid;
  return PXCoordinateForMapPoint({platform::MKMapRectGetMidX(rect), platform::MKMapRectGetMidY(rect)});
}

std::shared_ptr<PXMapCenter> PXMapCenter::centerWithCoordinate(const platform::CLLocationCoordinate2D& coordinate) {
  auto center = std::make_shared<PXMapCenter>();
  center->coordinate = coordinate;
  return center;
}
