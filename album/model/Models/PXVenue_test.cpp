/*
 * Checks how PXVenue reads a positional row of eleven or twelve values, derives its source type
 * from the id prefix and district, compares by id alone and reports an invalid coordinate when
 * either value is zero. It also checks how PXCityInfo strips size parameters from its thumbnail
 * URL, and how PXStory keeps only the known moments, in the row's order. Each test runs on the
 * AlbumModelTest fixture, whose sqlite3 helper reads back what save wrote.
 */
#include "album/model/Models/PXVenue.h"

#include <gtest/gtest.h>

#include "album/model/Models/PXMoment.h"
#include "album/model/test_support.h"
#include "service/Core/Common/CommonUtil.h"

using platform::List;
using platform::Value;

namespace {

class VenueTest : public albumtest::AlbumModelTest {};

// Builds eleven values in the order the record reads them: id, country, state, city code, city,
// display address, name, longitude, latitude, distance, score. A given district becomes the
// twelfth value.
List venueRow(Value id, std::optional<Value> district = std::nullopt) {
  List row{id, "中国", "浙江", "0571", "杭州", "西湖边", "西湖", "120.155", "30.274", "350", "4.5"};
  if (district) row.push_back(*district);
  return row;
}

TEST_F(VenueTest, VenueRowsOfElevenAndTwelveValues) {
  auto venue = PXVenue::create();
  ASSERT_TRUE(venue->setAttributesWithArray(Value(venueRow("KD_1", Value("西湖区")))));
  EXPECT_EQ(venue->venueId, "KD_1");
  EXPECT_EQ(venue->country, "中国");
  EXPECT_EQ(venue->state, "浙江");
  EXPECT_EQ(venue->cityCode, "0571");
  EXPECT_EQ(venue->city, "杭州");
  EXPECT_EQ(venue->displayAddress, "西湖边");
  EXPECT_EQ(venue->name, "西湖");
  EXPECT_EQ(venue->lng, 120.155f);  // longitude comes first
  EXPECT_EQ(venue->lat, 30.274f);
  EXPECT_EQ(venue->distance, 350);
  EXPECT_EQ(venue->score, 4.5);
  EXPECT_EQ(venue->district, "西湖区");
  EXPECT_EQ(venue->venueData, Value(venueRow("KD_1", Value("西湖区"))));
  // Type 1 needs both a "KD_" id and a district, as the case table of the next test shows.
  EXPECT_EQ(venue->venueType(), 1);
  ASSERT_TRUE(venue->save());
  // Rounded to three places because the float fields do not hold 30.274 or 120.155 exactly.
  EXPECT_EQ(sqlite3("SELECT venueId, name, round(lat, 3), round(lng, 3), cityCode, district, score FROM PXVenue;"),
            "KD_1|西湖|30.274|120.155|0571|西湖区|4.5\n");

  // Eleven values: every field but the district, which a new reading clears.
  ASSERT_TRUE(venue->setAttributesWithArray(Value(venueRow("KD_1"))));
  EXPECT_EQ(venue->district, std::nullopt);
  EXPECT_EQ(venue->name, "西湖");
  EXPECT_EQ(venue->venueType(), 0);

  // Fewer than eleven: nothing read, nothing changed.
  List shortRow = venueRow("FS_9");
  // Drops the score, which leaves ten values.
  shortRow.pop_back();
  EXPECT_FALSE(venue->setAttributesWithArray(Value(shortRow)));
  // A value that is not a list fails too.
  EXPECT_FALSE(venue->setAttributesWithArray(Value("no row")));
  // The two failed reads left the earlier id in place.
  EXPECT_EQ(venue->venueId, "KD_1");
}

TEST_F(VenueTest, TheSourceTypeComesFromTheIdPrefix) {
  struct Case {
    const char* id;
    std::optional<std::string> district;
    int type;
  };
  // A "KD_" id gives 1 only with a district and 0 without one. "FS_" gives 2 either way and "US_"
  // gives 3. An unknown prefix, a lowercase prefix and an empty id all give 0.
  const Case cases[] = {
      {"KD_1", "西湖区", 1}, {"KD_1", std::nullopt, 0}, {"FS_1", "区", 2}, {"FS_1", std::nullopt, 2},
      {"US_1", std::nullopt, 3}, {"XX_1", "区", 0}, {"kd_1", "区", 0}, {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    PXVenue venue;
    venue.venueId = c.id;
    venue.district = c.district;
    EXPECT_EQ(venue.venueType(), c.type) << c.id;
  }
}

TEST_F(VenueTest, VenuesAreEqualByIdAlone) {
  PXVenue a, b, c, none1, none2;
  a.venueId = b.venueId = "FS_1";
  a.name = "A";
  b.name = "B";
  b.lat = 3;
  c.venueId = "FS_2";
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a.isEqual(c));
  // Two venues without an id are not equal, so a missing id never matches.
  EXPECT_FALSE(none1.isEqual(none2));
  a.lat = 30.5f;
  a.lng = 120.25f;
  // Name, latitude, then longitude, with six decimals each; a missing name prints "(null)".
  EXPECT_EQ(a.description(), "A 30.500000 120.250000");
  EXPECT_EQ(none1.description(), "(null) 0.000000 0.000000");
}

TEST_F(VenueTest, TheCoordinateIsInvalidWhenEitherValueIsZero) {
  struct Case {
    float lat, lng;
    bool valid;
  } cases[] = {{30.5f, 120.25f, true}, {0, 120.25f, false}, {30.5f, 0, false}, {0, 0, false}, {-33.5f, -70.75f, true}};
  for (const auto& c : cases) {
    PXVenue v;
    v.lat = c.lat;
    v.lng = c.lng;
    const auto coordinate = v.coordinate();
    if (c.valid) {
      EXPECT_EQ(coordinate, (platform::CLLocationCoordinate2D{c.lat, c.lng})) << c.lat << "," << c.lng;
    } else {
      EXPECT_EQ(coordinate, platform::kCLLocationCoordinate2DInvalid) << c.lat << "," << c.lng;
    }
  }
}

TEST_F(VenueTest, CityRowsDropTheSizeParametersOfTheirThumbnail) {
  struct Case {
    const char* url;
    const char* kept;
  };
  // Parameters whose names begin with width or height are dropped wherever they sit, with or
  // without a value, as the "widthx" and "heightmax" case shows. The "?" stays even when every
  // parameter goes, a URL without a query is unchanged, and "w" is kept.
  const Case cases[] = {
      {"http://img.example/c.jpg?width=100&q=80&height=50", "http://img.example/c.jpg?q=80"},
      {"http://img.example/c.jpg?widthx=1&height&heightmax=3", "http://img.example/c.jpg?"},
      {"http://img.example/c.jpg?a=1&b=2", "http://img.example/c.jpg?a=1&b=2"},
      {"http://img.example/c.jpg", "http://img.example/c.jpg"},
      {"http://img.example/c.jpg?w=1&width=2", "http://img.example/c.jpg?w=1"},
  };
  for (const Case& c : cases) {
    auto city = PXCityInfo::create();
    // A city row holds the code, the Base64 name and the thumbnail URL.
    ASSERT_TRUE(city->setAttributesFromArray(Value(List{"0571", CommonUtil::encBase64Str("杭州"), c.url})));
    EXPECT_EQ(city->cityCode, "0571");
    EXPECT_EQ(city->cityName, "杭州");
    EXPECT_EQ(city->thumbnailUrl, c.kept);
  }
  auto city = PXCityInfo::create();
  EXPECT_FALSE(city->setAttributesFromArray(Value(List{"0571", "x"})));
  // A name that does not decode and a null URL both give none, yet the row is still read and can
  // be saved.
  ASSERT_TRUE(city->setAttributesFromArray(Value(List{"0571", "not base64 !", Value()})));
  EXPECT_EQ(city->cityName, std::nullopt);
  EXPECT_EQ(city->thumbnailUrl, std::nullopt);
  ASSERT_TRUE(city->save());
  EXPECT_EQ(sqlite3("SELECT cityCode FROM PXCityInfo;"), "0571\n");
}

TEST_F(VenueTest, StoryRowsKeepTheKnownMomentsInTheRowsOrder) {
  auto m1 = PXMoment::create();
  m1->remoteID = "M1";
  auto m2 = PXMoment::create();
  m2->remoteID = "M2";
  auto local = PXMoment::create();
  // The row holds the id, the city code, the create, end and last-modify times, the delete flag
  // "1", a value at index 6 and the list of moment ids.
  const List row{"S1", "0571", "1400000000", "1400100000", "1400200000", "1", "unread", List{"M2", "M9", "M1"}};
  auto story = PXStory::instanceWithArray(Value(row), {local, m1, m2});
  ASSERT_TRUE(story);
  EXPECT_EQ(story->storyId, "S1");
  EXPECT_EQ(story->cityCode, "0571");
  EXPECT_EQ(story->createTime, 1400000000);
  EXPECT_EQ(story->endTime, 1400100000);
  EXPECT_EQ(story->lastModifyTime, 1400200000);
  EXPECT_TRUE(story->ifDel);
  // M9 matches no given moment and is dropped, and the order follows the row, not the given list.
  // The moment without a remote id matches nothing.
  EXPECT_EQ(story->moments, (std::vector<std::shared_ptr<PXMoment>>{m2, m1}));
  EXPECT_TRUE(PXStory::instanceWithArray(Value(row))->moments.empty());
  // A two-value row gives no story.
  EXPECT_FALSE(PXStory::instanceWithArray(Value(List{"S1", "0571"})));
}

}  // namespace
