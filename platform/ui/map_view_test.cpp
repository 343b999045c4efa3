/*
 * Tests MapView through a UiDriver: setting and fitting regions, region-change delegate calls,
 * annotation views made and reused, pans, the user location, and the location simulator after a
 * new driver. MapRecorder is the delegate and records each call as a string in order. The
 * MapViewTest fixture builds a 320 x 168 map at West Lake and settles it. It then clears the
 * recorded events, so each fixture test starts from an empty list.
 */
#include "platform/ui/map_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(MapView, RecordsItsRegionAndAnnotationAndItsSnapshotHasTheViewsSize) {
  UiDriver ui;
  auto map = std::make_shared<MapView>(Rect::make(20, 100, 335, 200));
  ui.window().addSubview(map);
  const CLLocationCoordinate2D bund{31.2304, 121.4737};
  // A 1000 m square region set without animation; the animated span set next replaces it, and the
  // dump shows only the later span of 0.005.
  map->setRegion(MKCoordinateRegionMakeWithDistance(bund, 1000, 1000), false);
  EXPECT_FALSE(map->lastRegionChangeAnimated());
  map->setRegion(MKCoordinateRegionMake(bund, MKCoordinateSpanMake(0.005, 0.005)), true);
  EXPECT_TRUE(map->lastRegionChangeAnimated());
  auto pin = std::make_shared<PointAnnotation>(bund, "外滩");
  map->addAnnotation(pin);
  // Adding the same pin a second time leaves a single entry, as the size check below confirms.
  map->addAnnotation(pin);  // once
  ui.settle();

  EXPECT_EQ(map->centerCoordinate(), bund);
  EXPECT_EQ(map->annotations().size(), 1u);
  // The dump prints coordinates to six significant digits, so 121.4737 shows as 121.474.
  EXPECT_THAT(ui.dump(), HasSubstr("MapView {{20, 100}, {335, 200}} center={31.2304, 121.474} span={0.005, 0.005} "
                                   "annotations=[\"外滩\" {31.2304, 121.474}]"));

  auto image = map->renderToImage();
  ASSERT_TRUE(image);
  // The snapshot's size is the view's bounds in points, and its scale is the main screen's.
  EXPECT_EQ(image->size(), (Size{335, 200}));
  EXPECT_EQ(image->scale(), Screen::main().scale());

  map->removeAnnotation(pin.get());
  ui.settle();
  // With no annotations left, the dump drops the annotations field entirely instead of printing an
  // empty list.
  EXPECT_THAT(ui.dump(), Not(HasSubstr("annotations=")));
  EXPECT_FALSE(MapView().renderToImage());  // no bounds, no picture
}

}  // namespace

namespace {

constexpr CLLocationCoordinate2D kWestLake{30.2741, 120.1551};
constexpr double kWorld = MKMapSizeWorld.width;

// What a screen hears from its map, in order.
class MapRecorder : public MapViewDelegate {
 public:
  // Every delegate call appends one string here, so tests can compare the whole sequence.
  std::vector<std::string> events;
  std::vector<std::shared_ptr<AnnotationView>> lastAdded;
  // While false, viewForAnnotation answers nullptr, and viewsMade stays at zero.
  bool providesViews = false;
  // Counts only fresh views; a view taken back from the map's "pin" pool is not counted.
  int viewsMade = 0;

  void regionWillChangeAnimated(MapView&, bool animated) override {
    events.push_back(animated ? "will animated" : "will");
  }
  void regionDidChangeAnimated(MapView&, bool animated) override {
    events.push_back(animated ? "did animated" : "did");
  }
  void didUpdateUserLocation(MapView&, UserLocation& user) override {
    const CLLocationCoordinate2D c = user.coordinate();
    // std::to_string prints six decimals, so the fixture centre reads "user 30.274100,120.155100".
    events.push_back("user " + std::to_string(c.latitude) + "," + std::to_string(c.longitude));
  }
  void didFailToLocateUserWithError(MapView&, const Error& error) override {
    events.push_back("fail " + error.domain + " " + std::to_string(error.code));
  }
  // Asks the map for a pooled "pin" view first and builds a new 20 x 30 view only when none is
  // free.
  std::shared_ptr<AnnotationView> viewForAnnotation(MapView& map, const std::shared_ptr<Annotation>& a) override {
    if (!providesViews) return nullptr;
    auto view = map.dequeueReusableAnnotationViewWithIdentifier("pin");
    if (!view) {
      view = std::make_shared<AnnotationView>(a, "pin");
      view->setBounds(Rect::make(0, 0, 20, 30));
      ++viewsMade;
    }
    return view;
  }
  void didAddAnnotationViews(MapView&, const std::vector<std::shared_ptr<AnnotationView>>& views) override {
    // Keeps only the most recent batch, while events keeps a count line for every batch.
    lastAdded = views;
    events.push_back("added " + std::to_string(views.size()));
  }
};

class MapViewTest : public ::testing::Test {
 protected:
  // Settling delivers the events of the initial setRegion, and clearing them leaves each test only
  // its own events.
  void SetUp() override {
    map = std::make_shared<MapView>(Rect::make(0, 44, 320, 168));
    map->setDelegate(recorder);
    ui.window().addSubview(map);
    map->setRegion(map->regionThatFits(MKCoordinateRegionMakeWithDistance(kWestLake, 1000, 1000)));
    ui.settle();
    recorder->events.clear();
  }

  UiDriver ui;
  std::shared_ptr<MapRecorder> recorder = std::make_shared<MapRecorder>();
  std::shared_ptr<MapView> map;
};

TEST(MapViewFitting, RegionThatFitsWidensToTheViewsAspectAndStopsAtTheClosestZoom) {
  UiDriver ui;
  const MKCoordinateRegion square = MKCoordinateRegionMakeWithDistance(kWestLake, 1000, 1000);
  const MKCoordinateRegion tiny = MKCoordinateRegionMakeWithDistance(kWestLake, 0.005, 0.005);
  // A latitudeDelta of 0 marks a case whose region is too small and is clamped to the closest
  // zoom.
  const struct Case {
    const char* name;
    double width, height;
    MKCoordinateRegion region;
    double latitudeDelta, longitudeDelta;  // what fits
  } cases[] = {
      {"square in 320 x 168", 320, 168, square, square.span.latitudeDelta, 0.0198127619},
      {"square in 320 x 200", 320, 200, square, square.span.latitudeDelta, 0.0166427200},
      {"0.005 m in 320 x 168", 320, 168, tiny, 0, kMapViewClosestZoomSpan * 320 / 168},
      {"0.005 m in 320 x 200", 320, 200, tiny, 0, kMapViewClosestZoomSpan * 320 / 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = std::make_shared<MapView>(Rect::make(0, 0, c.width, c.height));
    ui.window().addSubview(map);
    // For the square case the longitude span widens with the aspect. 0.0198127619 / 0.0166427200 ≈
    // 1.1905, which is 200 / 168.
    const MKCoordinateRegion fitted = map->regionThatFits(c.region);
    EXPECT_EQ(fitted.center, kWestLake);
    EXPECT_NEAR(fitted.span.longitudeDelta, c.longitudeDelta, 1e-9);
    const MKMapRect rect = MKMapRectForCoordinateRegion(fitted);
    // The fitted map rect has the view's aspect, for example 320 / 168 ≈ 1.905.
    EXPECT_NEAR(rect.size.width / rect.size.height, c.width / c.height, 1e-6);
    if (c.latitudeDelta > 0) {
      EXPECT_NEAR(fitted.span.latitudeDelta, c.latitudeDelta, 1e-9);  // the taller side stays
    } else {
      // Clamped: the shorter side shows the closest zoom's span.
      EXPECT_NEAR(rect.size.height, kMapViewClosestZoomSpan / 360 * kWorld, 1e-6);
    }

    // What the view shows holds the centre and ends at its east and south edges.
    map->setRegion(fitted);
    // Setting the fitted region must show a map rect of that same width, centred on the
    // coordinate.
    const MKMapRect visible = map->visibleMapRect();
    EXPECT_NEAR(visible.size.width, rect.size.width, rect.size.width * 1e-6);
    const MKMapPoint centre = MKMapPointForCoordinate(kWestLake);
    EXPECT_NEAR(MKMapRectGetMidX(visible), centre.x, 1e-6);
    EXPECT_NEAR(MKMapRectGetMidY(visible), centre.y, 1e-6);
    EXPECT_TRUE(MKMapRectContainsPoint(visible, centre));
    // A point just past the east edge, and the one below just above the top edge, must fall
    // outside the visible rect.
    EXPECT_FALSE(MKMapRectContainsPoint(visible, {MKMapRectGetMaxX(visible) + 0.01, centre.y}));
    EXPECT_FALSE(MKMapRectContainsPoint(visible, {centre.x, MKMapRectGetMinY(visible) - 0.01}));
    // Takes this case's map out of the window before the next case adds a fresh one.
    map->removeFromSuperview();
  }
  // Without a size there is nothing to fit.
  EXPECT_EQ(MapView().regionThatFits(square), square);
}

// An animated centre change reports "will animated" and moves the centre at once, keeping the
// span. "did animated" comes only after the full kScrollAnimationDuration. Two quick non-animated
// changes give one "will" and one "did".
TEST_F(MapViewTest, ACentreChangeIsToldAtOnceAndDoneAfterItsAnimationOrOnTheNextTurn) {
  const MKCoordinateSpan span = map->region().span;
  map->setCenterCoordinate({30.28, 120.16}, true);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"will animated"});
  EXPECT_EQ(map->centerCoordinate(), (CLLocationCoordinate2D{30.28, 120.16}));
  EXPECT_EQ(map->region().span, span);
  ui.advance(kScrollAnimationDuration / 2);
  EXPECT_EQ(recorder->events.size(), 1u);
  ui.advance(kScrollAnimationDuration / 2);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"will animated", "did animated"}));

  recorder->events.clear();
  map->setCenterCoordinate({30.29, 120.17}, false);
  // A second change made before the first settles adds no second "will", and the settle gives a
  // single "did".
  map->setRegion(MKCoordinateRegionMake({30.3, 120.2}, span), false);  // before the first is done
  EXPECT_EQ(recorder->events, std::vector<std::string>{"will"});
  ui.settle();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"will", "did"}));
  EXPECT_FALSE(map->lastRegionChangeAnimated());
}

// Both an invalid centre and a latitude of 91 are refused. The region stays as it was, no delegate
// call is made, and each refusal is logged with its coordinate.
TEST_F(MapViewTest, AnInvalidCentreLeavesTheRegionAsItWasAndSaysSo) {
  const MKCoordinateRegion before = map->region();
  LogCapture log;
  map->setCenterCoordinate(kCLLocationCoordinate2DInvalid, true);
  map->setRegion(MKCoordinateRegionMake({91, 0}, MKCoordinateSpanMake(1, 1)));
  ui.advance(kScrollAnimationDuration);
  EXPECT_EQ(map->region(), before);
  EXPECT_TRUE(recorder->events.empty());
  // kCLLocationCoordinate2DInvalid prints as {-180, -180} in this log line.
  EXPECT_TRUE(log.contains("{-180, -180}, which is not a valid coordinate, was not taken"));
  EXPECT_TRUE(log.contains("{91, 0}, which is not a valid coordinate, was not taken"));
}

// Only annotations inside the visible region get views. Beijing lies far outside it, so two views
// are made, and they are reported in the order the annotations were added.
TEST_F(MapViewTest, AnnotationViewsAreMadeForWhatIsInViewAndReusedByIdentifier) {
  recorder->providesViews = true;
  auto here = std::make_shared<PointAnnotation>(kWestLake, "断桥");
  auto near = std::make_shared<PointAnnotation>(CLLocationCoordinate2D{30.2750, 120.1560}, "白堤");
  auto far = std::make_shared<PointAnnotation>(CLLocationCoordinate2D{39.9042, 116.4074}, "北京");
  map->addAnnotations({here, near, far});
  ui.settle();
  EXPECT_EQ(recorder->viewsMade, 2);
  ASSERT_EQ(recorder->lastAdded.size(), 2u);
  EXPECT_EQ(recorder->lastAdded[0]->annotation(), here);
  EXPECT_EQ(recorder->lastAdded[1]->annotation(), near);
  EXPECT_FALSE(map->viewForAnnotation(far.get()));
  auto hereView = map->viewForAnnotation(here.get());
  ASSERT_TRUE(hereView);
  EXPECT_EQ(hereView->superview(), map.get());
  // The annotation at the map's centre sits at half the map's size in map coordinates: 320 / 2 =
  // 160 and 168 / 2 = 84.
  EXPECT_EQ(hereView->center(), (Point{160, 84}));  // the centre of the map
  // The frame origin is the centre minus half the 20 x 30 size: 160 - 10 = 150 and 84 - 15 = 69.
  EXPECT_THAT(ui.dump(), HasSubstr("AnnotationView {{150, 69}, {20, 30}} annotation=\"断桥\""));

  // Removed: its view leaves the map for the pool, and the next annotation gets it back.
  map->removeAnnotation(here.get());
  // The view leaves the map at once on removal, without waiting for a settle.
  EXPECT_EQ(hereView->superview(), nullptr);
  EXPECT_EQ(map->annotations().size(), 2u);
  auto next = std::make_shared<PointAnnotation>(CLLocationCoordinate2D{30.2735, 120.1545}, "苏堤");
  map->addAnnotation(next);
  map->addAnnotation(next);  // once
  ui.settle();
  // No new view was built: the delegate's dequeue handed back the pooled view, now bound to the
  // new annotation.
  EXPECT_EQ(recorder->viewsMade, 2);
  EXPECT_EQ(map->viewForAnnotation(next.get()), hereView);
  EXPECT_EQ(hereView->annotation(), next);
  EXPECT_EQ(recorder->lastAdded, std::vector<std::shared_ptr<AnnotationView>>{hereView});
  // Adding next twice gives exactly one "added 1" batch.
  EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "added 1"), 1);

  // Everything goes: every view is pooled.
  map->removeAnnotations();
  ui.settle();
  EXPECT_TRUE(map->annotations().empty());
  // After removing everything the map has no subviews left, so every annotation view went to the
  // pool.
  EXPECT_TRUE(map->subviews().empty());
}

// The pan test uses the screen's own pan recogniser, allowed to recognise together with the map's.
// Each pan moves the centre opposite the finger by the finger's distance times the map points per
// view point. It reports one will and one did around the screen's began and ended. With scrolling
// off, only the screen's recogniser reports.
TEST_F(MapViewTest, APanMovesTheCentreByItsDistanceAtTheScaleAndEndsWithOneDidChange) {
  // The screen's own recogniser on the map, allowed to recognise with others.
  struct Together : GestureRecognizerDelegate {
    bool shouldRecognizeSimultaneouslyWith(GestureRecognizer&, GestureRecognizer&) override { return true; }
  };
  auto together = std::make_shared<Together>();
  auto screenPan = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& r) {
    if (r.state() == GestureRecognizerState::Began) recorder->events.push_back("screen began");
    if (r.state() == GestureRecognizerState::Ended) recorder->events.push_back("screen ended");
  });
  screenPan->setDelegate(together);
  map->addGestureRecognizer(screenPan);

  const struct {
    Point finger;
  } cases[] = {{{-100, 0}}, {{0, 100}}, {{60, -80}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.finger));
    recorder->events.clear();
    const MKMapPoint before = MKMapPointForCoordinate(map->centerCoordinate());
    // Map points per view point, taken from the visible width over the view's 320-point width.
    const double scale = map->visibleMapRect().size.width / 320;
    std::vector<PanSample> samples;
    // Four samples at quarter steps; a finger of {-100, 0} gives -25, -50, -75 and -100.
    for (int i = 1; i <= 4; ++i) samples.push_back({{c.finger.x * i / 4, c.finger.y * i / 4}});
    ui.pan(*map, samples);
    const MKMapPoint after = MKMapPointForCoordinate(map->centerCoordinate());
    // The centre moves opposite the finger. A finger of -100 in x raises the centre's x by 100 *
    // scale.
    EXPECT_NEAR(after.x, before.x - c.finger.x * scale, 1e-6);
    EXPECT_NEAR(after.y, before.y - c.finger.y * scale, 1e-6);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"will", "screen began", "screen ended", "did"}));
  }
  // A pan of 100 points to the left moves the centre east by 100 points' worth of longitude.
  EXPECT_GT(map->centerCoordinate().longitude, kWestLake.longitude);

  // With scrolling disabled the map neither moves nor reports a region change, but the screen's
  // recogniser still runs.
  map->setScrollEnabled(false);
  recorder->events.clear();
  const CLLocationCoordinate2D still = map->centerCoordinate();
  ui.pan(*map, {{{-50, 0}}, {{-100, 0}}});
  EXPECT_EQ(map->centerCoordinate(), still);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"screen began", "screen ended"}));
}

TEST_F(MapViewTest, TheUserLocationFollowsTheLocationManagerWhileShown) {
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  LocationSimulator::placeDevice(kWestLake);
  // Before the location is shown, the user location holds the invalid coordinate.
  EXPECT_EQ(map->userLocation()->coordinate(), kCLLocationCoordinate2DInvalid);
  map->setShowsUserLocation(true);
  // Before settling, the dump carries the shows-user-location flag with no coordinate; after the
  // settle it shows the coordinate too.
  EXPECT_THAT(ui.dump(), HasSubstr("span={0.00898315, 0.0198128} shows-user-location\n"));
  ui.settle();
  EXPECT_EQ(map->userLocation()->coordinate(), kWestLake);
  // The location update is told before the annotation view for it is added.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"user 30.274100,120.155100", "added 1"}));
  ASSERT_EQ(map->annotations().size(), 1u);
  EXPECT_EQ(map->annotations()[0], map->userLocation());
  EXPECT_THAT(ui.dump(), HasSubstr("shows-user-location={30.2741, 120.155}\n"));
  // The 22 x 22 user view is centred on the map: 160 - 11 = 149 and 84 - 11 = 73.
  EXPECT_THAT(ui.dump(), HasSubstr("AnnotationView {{149, 73}, {22, 22}} annotation=\"当前位置\""));

  // The device moves on the clock; a failure is told; removing every annotation keeps it.
  LocationSimulator::moveAlong({{{30.2800, 120.1600}, 5}});
  ui.advance(5);
  EXPECT_EQ(map->userLocation()->coordinate(), (CLLocationCoordinate2D{30.2800, 120.1600}));
  EXPECT_EQ(recorder->events.back(), "user 30.280000,120.160000");
  LocationSimulator::injectFailure();
  ui.settle();
  EXPECT_EQ(recorder->events.back(), "fail kCLErrorDomain 0");
  map->removeAnnotations();
  // Neither removeAnnotations nor removing the user location directly takes it off the map while
  // it is shown.
  map->removeAnnotation(map->userLocation().get());
  EXPECT_EQ(map->annotations().size(), 1u);

  // Off: the location goes from the map and from the dump, and later moves reach no one.
  map->setShowsUserLocation(false);
  recorder->events.clear();
  LocationSimulator::moveAlong({{kWestLake, 1}});
  ui.advance(1);
  EXPECT_TRUE(map->annotations().empty());
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_THAT(ui.dump(), Not(HasSubstr("shows-user-location")));
  EXPECT_THAT(ui.dump(), Not(HasSubstr("AnnotationView")));
}

}  // namespace

namespace {

// Settings made to the location simulator under one driver are gone under the next. Authorization
// is back to NotDetermined, there is no device location, and a request gets no answer even after
// 60 seconds.
TEST(MapViewLocationDevice, TheDriversCleanModelForgetsTheSimulatedDevice) {
  {
    UiDriver ui;
    LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::Denied);
    LocationSimulator::answerRequestsWith(LocationRequestAnswer::Grant);
    LocationSimulator::placeDevice(kWestLake);
  }
  UiDriver ui;
  EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::NotDetermined);
  EXPECT_FALSE(LocationSimulator::deviceLocation());
  CLLocationManager manager;
  manager.requestWhenInUseAuthorization();  // the script is "never" again
  ui.advance(60);
  EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::NotDetermined);
}

}  // namespace
