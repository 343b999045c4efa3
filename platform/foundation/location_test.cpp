// Coordinates, locations and the reverse geocoder's table.
#include "platform/foundation/location.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "platform/core/main_loop.h"

namespace platform {
namespace {

// Both bounds are inclusive: latitude in [-90, 90] and longitude in [-180, 180]. NaN or infinity
// in either position fails.
TEST(LocationTest, ACoordinateIsValidWithinTheBoundsIncludingThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double latitude, longitude;
    bool valid;
  } cases[] = {
      {0, 0, true},           {90, 180, true},          {-90, -180, true},        {31.2304, 121.4737, true},
      {90.000001, 0, false},  {-90.000001, 0, false},   {0, 180.000001, false},   {0, -180.000001, false},
      {-180, -180, false},    {nan, 0, false},          {0, nan, false},          {inf, 0, false},
      {0, -inf, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CLLocationCoordinate2DIsValid(CLLocationCoordinate2DMake(c.latitude, c.longitude)), c.valid)
        << c.latitude << ", " << c.longitude;
  }
  EXPECT_FALSE(CLLocationCoordinate2DIsValid(kCLLocationCoordinate2DInvalid));
  // The invalid constant is -180, -180, which fails only because its latitude is out of range.
  EXPECT_EQ(kCLLocationCoordinate2DInvalid, CLLocationCoordinate2DMake(-180, -180));
}

class GeocoderTest : public ::testing::Test {
 protected:
  // Placemarks, the set failure and the lookup count are static geocoder state, so both ends reset
  // them, with the main loop, to keep tests apart.
  void SetUp() override {
    MainLoop::shared().reset();
    CLGeocoder::reset();
  }
  void TearDown() override {
    CLGeocoder::reset();
    MainLoop::shared().reset();
  }
  struct Answer {
    bool called = false;
    bool onMain = false;
    std::vector<std::string> names;
    OptionalError error;
  };
  // Looks `location` up from a worker thread, as the information panel does,
  // and runs the main loop until the answer came.
  Answer lookUp(const CLLocation& location) {
    Answer answer;
    std::thread([&] {
      CLGeocoder().reverseGeocodeLocation(location, [&](auto placemarks, OptionalError error) {
        answer.called = true;
        answer.onMain = isMainThread();
        for (const auto& p : placemarks) {
          answer.names.push_back(p->name());
          EXPECT_EQ(p->location()->coordinate(), location.coordinate());
        }
        answer.error = std::move(error);
      });
    }).join();
    // The thread has already been joined, so a completion run inside reverseGeocodeLocation would
    // show here. It must be queued instead, and it still arrives after the temporary CLGeocoder is
    // gone.
    EXPECT_FALSE(answer.called) << "never inside the call";
    MainLoop::shared().runUntilIdle();
    EXPECT_TRUE(answer.called);
    EXPECT_TRUE(answer.onMain);
    return answer;
  }
};

TEST_F(GeocoderTest, AKnownCoordinateAnswersItsPlacemarkAndAnUnknownOneNothing) {
  MainLoop::shared().bindToCurrentThread();
  CLGeocoder::setPlacemark({30.27412, 120.155149}, Value{{"Name", "西湖"}, {"City", "杭州"}});

  // Rounded to 4 decimals: 30.2741, 120.1551.
  auto known = lookUp(CLLocation({30.27414, 120.15514}, Date{1700000000}));
  EXPECT_EQ(known.names, std::vector<std::string>{"西湖"});
  EXPECT_FALSE(known.error);

  // 30.2742 differs from the stored key in the fourth decimal, and the invalid coordinate is never
  // stored. Both answer a no-result error rather than an empty success.
  for (CLLocationCoordinate2D unknown : {CLLocationCoordinate2D{30.2742, 120.1551}, kCLLocationCoordinate2DInvalid}) {
    auto answer = lookUp(CLLocation(unknown, Date{1700000000}));
    EXPECT_TRUE(answer.names.empty());
    ASSERT_TRUE(answer.error);
    EXPECT_TRUE(answer.error->is(kCLErrorDomain, kCLErrorGeocodeFoundNoResult));
  }

  // While a failure is set, even the known coordinate answers that error; setting nullopt brings
  // the table lookup back.
  CLGeocoder::setFailure(Error(kCLErrorDomain, kCLErrorNetwork, std::string("offline")));
  auto failed = lookUp(CLLocation(30.2741, 120.1551));
  EXPECT_TRUE(failed.names.empty());
  EXPECT_TRUE(failed.error->is(kCLErrorDomain, kCLErrorNetwork));
  CLGeocoder::setFailure(std::nullopt);
  EXPECT_EQ(lookUp(CLLocation(30.2741, 120.1551)).names, std::vector<std::string>{"西湖"});

  // Five: one known, two unknown, one failed and the last, so lookups that answer an error are
  // counted too.
  EXPECT_EQ(CLGeocoder::lookupCount(), 5);
}

}  // namespace
}  // namespace platform
