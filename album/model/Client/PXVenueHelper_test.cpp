/*
 * Checks PXVenueHelper against places saved in the test store: the city table, fixed points and
 * the round trip of the map projection, and the venue rectangle for near, far and unusable places.
 */
#include "album/model/Client/PXVenueHelper.h"

#include <gtest/gtest.h>

#include "album/model/Models/PXVenue.h"
#include "album/model/test_support.h"

namespace {

using platform::List;
using platform::Value;

class VenueHelperTest : public albumtest::AlbumModelTest {
 protected:
  // Slots follow the record's attribute array: the id at 0 and 6, longitude at 7, latitude at 8. A
  // failed ASSERT returns from this helper only, not from the test.
  static void storePlace(const char* id, double lat, double lng) {
    auto venue = PXVenue::findOrCreateByPrimaryKey(Value(id));
    ASSERT_TRUE(venue->setAttributesWithArray(List{id, "", "", "", "", "", id, lng, lat, 0, 0}));
    ASSERT_TRUE(venue->save());
  }
};

TEST_F(VenueHelperTest, CityNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"010", "北京"}, {"0571", "杭州"}, {"092", "青海"}, {"029", "西安"},
      {"021", "上海"}, {"0579", "金华"}, {"0572", std::nullopt}, {"", std::nullopt}};
  // Streaming the code names the failing case in the test output.
  for (const auto& [code, name] : cases) EXPECT_EQ(PXVenueHelper::nameFromCityCode(code), name) << code;
}

TEST_F(VenueHelperTest, MapPointsAndTheAreaOfPlaces) {
  // Projection anchors: latitude 0, longitude 0 maps to the world's centre, longitude -180 to x 0,
  // and a northern latitude to a smaller y.
  EXPECT_EQ(PXMapPointForCoordinate({0, 0}), (PXMapPoint{kPXMapWorldSize / 2, kPXMapWorldSize / 2}));
  EXPECT_DOUBLE_EQ(PXMapPointForCoordinate({0, -180}).x, 0);
  EXPECT_LT(PXMapPointForCoordinate({60, 0}).y, kPXMapWorldSize / 2);  // north is up
  const auto back = PXCoordinateForMapPoint(PXMapPointForCoordinate({30.27412, 120.155149}));
  EXPECT_NEAR(back.latitude, 30.27412, 1e-9);
  EXPECT_NEAR(back.longitude, 120.155149, 1e-9);

  storePlace("KD_hz", 30.2741, 120.1551);
  storePlace("KD_sh", 31.2304, 121.4737);
  storePlace("KD_bj", 39.9042, 116.4074);
  // A latitude of 100 and a longitude of 200 are out of range, so the helper skips this place just
  // as it skips the unknown id.
  storePlace("KD_bad", 100, 200);  // no valid coordinate

  // Two near places: the area is widened to the least span about its centre.
  const PXMapRect near = PXVenueHelper::unifiedMapRectForVenueIds({"KD_hz", "KD_sh", "KD_bad", "KD_unknown"});
  // Hangzhou and Shanghai lie closer together than kPXMinimumMapSpan on both axes, so both sides
  // are raised to the minimum.
  EXPECT_DOUBLE_EQ(near.size.width, kPXMinimumMapSpan);
  EXPECT_DOUBLE_EQ(near.size.height, kPXMinimumMapSpan);
  // Coordinates are rounded through float before projecting, the precision at which the expected
  // points are compared with the stored venues' points.
  const PXMapPoint hz = PXMapPointForCoordinate({static_cast<float>(30.2741), static_cast<float>(120.1551)});
  const PXMapPoint sh = PXMapPointForCoordinate({static_cast<float>(31.2304), static_cast<float>(121.4737)});
  EXPECT_NEAR(near.origin.x + near.size.width / 2, (hz.x + sh.x) / 2, 1e-6);
  EXPECT_NEAR(near.origin.y + near.size.height / 2, (hz.y + sh.y) / 2, 1e-6);
  const auto center = PXVenueHelper::centerCoordinateForVenues({"KD_hz", "KD_sh"});
  // The centre's latitude lies between the two places; its longitude is near their mean because x
  // grows linearly with longitude while y does not grow linearly with latitude.
  EXPECT_GT(center.latitude, 30.2741);
  EXPECT_LT(center.latitude, 31.2304);
  EXPECT_NEAR(center.longitude, (120.1551 + 121.4737) / 2, 1e-3);

  // Far apart: the span of the places themselves.
  const PXMapPoint bj = PXMapPointForCoordinate({static_cast<float>(39.9042), static_cast<float>(116.4074)});
  const PXMapRect far = PXVenueHelper::unifiedMapRectForVenueIds({"KD_hz", "KD_bj"});
  // Hangzhou lies east and south of Beijing, so both differences are positive, and they exceed the
  // minimum span, so the rectangle is not widened.
  EXPECT_NEAR(far.size.width, hz.x - bj.x, 1e-6);
  EXPECT_NEAR(far.size.height, hz.y - bj.y, 1e-6);

  // No placed venue: the null rectangle and the invalid coordinate.
  EXPECT_TRUE(platform::MKMapRectIsNull(PXVenueHelper::unifiedMapRectForVenueIds({"KD_bad", "KD_unknown"})));
  // An empty id list also gives the invalid coordinate.
  EXPECT_EQ(PXVenueHelper::centerCoordinateForVenues({}), platform::kCLLocationCoordinate2DInvalid);

  EXPECT_EQ(PXMapCenter::centerWithCoordinate({1, 2})->coordinate, (platform::CLLocationCoordinate2D{1, 2}));
}

}  // namespace
