// The place picker over a real per-user database and the local gateway and
// photo service over real HTTP, with the simulated location device, driven
// through the UI driver on the virtual clock.
#include "album/screens/PXVenueViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/model/Models/PXMomentWrapper.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/test_support.h"
#include "album/screens/PXMomentHeaderView.h"
#include "album/screens/PXMomentsViewController.h"
#include "album/screens/PXVenueCell.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Startup/QMAlbumScreensModule.h"
#include "platform/core/log.h"
#include "platform/foundation/location_manager.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/durations.h"
#include "platform/ui/label.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "service/Fieldmill/FDAnalytics.h"

using platform::CLAuthorizationStatus;
using platform::IndexPath;
using platform::List;
using platform::LocationSimulator;
using platform::Value;
using ::testing::HasSubstr;

namespace {

// The fixed position that stored places, service places and device fixes share; the picker sends
// it longitude first, so it goes out as lnglat "120.1551,30.2741".
constexpr double kLat = 30.2741;
constexpr double kLng = 120.1551;
constexpr double kStart = 1'393'819'200;  // 3 March 2014, 12:00 in Asia/Shanghai

// Fixture for the picker. It puts a bare host controller at the window's root, and each test
// presents the picker on that host. The gateway_, photos_ and service_ it uses are not declared
// here.
class PXVenueViewControllerTest : public albumtest::PhotoServiceTest {
 protected:
  // The order matters: the base setup runs first, then the screens interface is registered so the
  // module is available, and the host must be settled as root before present() can present on it.
  void SetUp() override {
    PhotoServiceTest::SetUp();
    ui_ = std::make_unique<platform::UiDriver>();
    QMRegisterAlbumScreensInterface();
    host_ = std::make_shared<platform::ViewController>();
    ui_->window().setRootViewController(host_);
    ui_->settle();
  }
  // Teardown releases stalled and held answers first; otherwise the wait on isSearching below
  // would only end at its limit of 5. The picker, host and header are dropped before the workers
  // and the loop are drained, so their queued blocks run while the UI driver still exists. The
  // base teardown runs last.
  void TearDown() override {
    service_.releaseStalls();
    // held_ holds every action that hold() paused, so a test that fails mid-way still lets those
    // gateway calls answer.
    for (const auto& action : held_) gateway_->releaseAction(action);
    if (picker_) {
      // Let the queries in flight answer before the screen goes.
      loop().runUntil([&] { return !picker_->isSearching(); }, 5);
    }
    // Detaching the root first dismisses the presented navigation controller, so dropping picker_
    // afterwards can release the screen.
    ui_->window().setRootViewController(nullptr);
    picker_.reset();
    host_.reset();
    header_.reset();
    platform::waitUntilWorkersIdle(5);
    loop().runUntilIdle();
    ui_.reset();
    // Clears the installed module so the next test starts from its own SetUp registration.
    QMAlbumScreensModule::install(nullptr);
    PhotoServiceTest::TearDown();
  }

  static platform::MainLoop& loop() { return platform::MainLoop::shared(); }
  // Tests wait up to 20, which is longer than the teardown's limit of 5; the result is false on
  // timeout, so callers wrap it in ASSERT_TRUE.
  static bool runUntil(const std::function<bool()>& pred) { return loop().runUntil(pred, 20); }

  // A stored moment (a service moment when `remoteID` is given) placed at
  // `venueId`, wrapped with one photo.
  static std::shared_ptr<PXMomentWrapper> moment(std::optional<std::string> remoteID,
                                                 std::optional<std::string> venueId = std::nullopt) {
    // The moment is saved before it is wrapped, because tests query the PXMoment row by the
    // wrapper's ID(). Start time and photo time are both kStart, so the day string agrees with the
    // photo.
    auto m = PXMoment::create();
    m->remoteID = std::move(remoteID);
    m->startAt = kStart;
    m->dateString = dayStringOfTime(kStart);
    m->venueId = std::move(venueId);
    EXPECT_TRUE(m->save());
    auto wrapper = PXMomentWrapper::wrapperWithDBMoment(m);
    auto photo = std::make_shared<PXPhoto>();
    photo->time = kStart;
    wrapper->photoCollection.push_back(photo);
    return wrapper;
  }
  // A place saved in the user's database.
  static std::shared_ptr<PXVenue> localVenue(const std::string& id, const std::string& name, float lat, float lng) {
    // findOrCreateByPrimaryKey makes a second call with the same id update the same row instead of
    // adding one. A position of 0,0 is how tests give a stored place with no position (see the
    // US_9 test).
    auto venue = PXVenue::findOrCreateByPrimaryKey(Value(id));
    venue->name = name;
    venue->lat = lat;
    venue->lng = lng;
    EXPECT_TRUE(venue->save());
    return venue;
  }
  // A place the service knows: nearby, or one of the user's own.
  void serviceVenue(const std::string& id, const std::string& name, double lat, double lng, int distance,
                    bool own = false) {
    // The row puts lng before lat, the reverse of this helper's parameters; the name plus "路"
    // fills the address field. `own` files the place among the user's own places, which the picker
    // lists in a section of its own. Because this is a void helper, ASSERT_TRUE only returns from
    // it, and the test continues.
    ASSERT_TRUE(photos_->addVenue(albumtest::kAlbumUid, List{id, "中国", "浙江", "0571", "杭州", name + "路", name, lng, lat,
                                                  distance, 0},
                                  own));
  }

  // The picker of the moment, presented in a navigation controller of its
  // own, once it has appeared.
  PXVenueViewController& present(const std::shared_ptr<PXMomentWrapper>& m) {
    // Each call replaces picker_, so a reference from an earlier present() is only valid if that
    // picker was dismissed first. Advancing by the modal transition lets the picker appear, which
    // starts its location and query logic.
    picker_ = std::make_shared<PXVenueViewController>();
    picker_->setMoment(m);
    host_->presentViewController(std::make_shared<platform::NavigationController>(picker_), true);
    ui_->advance(platform::kModalTransitionDuration);
    return *picker_;
  }
  // True once the picker's navigation controller has been dismissed from the host.
  bool closed() const { return host_->presentedViewController() == nullptr; }
  // Waits for the nearby query in flight to be merged.
  bool loaded() { return runUntil([&] { return !picker_->isSearching(); }); }

  // Returns the parameters of each gateway call of `action`, in call order, without "uid" and
  // "sid", so expectations compare only what the screen chose. An example is {keys "", lnglat
  // "120.1551,30.2741", momentid "<id>"}.
  std::vector<Value> paras(const std::string& action) const {
    std::vector<Value> out;
    for (const auto& c : gateway_->calls()) {
      if (c.action != action) continue;
      platform::Dict d = c.para.dict();
      d.erase("uid");
      d.erase("sid");
      out.emplace_back(std::move(d));
    }
    return out;
  }
  std::vector<std::string> names(const PXVenueViewController::VenueList& list) const {
    std::vector<std::string> out;
    // "?" stands for a venue with no name.
    for (const auto& v : list) out.push_back(v->name.value_or("?"));
    return out;
  }
  // The texts of the main list's rows, by section.
  std::vector<std::string> rows(platform::TableView& table) {
    // Settles first so pending reloads reach the table. The rows of all sections are flattened
    // into one vector; a checkmark accessory adds " ✓", so {"家", "断桥 ✓", "白堤"} reads as one own
    // row followed by two nearby rows with the second one selected.
    ui_->settle();
    std::vector<std::string> out;
    for (std::int64_t s = 0; s < table.numberOfSections(); ++s)
      for (std::int64_t r = 0; r < table.numberOfRowsInSection(s); ++r) {
        auto* cell = table.cellForRowAtIndexPath(IndexPath::forRow(r, s));
        out.push_back(cell ? cell->textLabel().text() +
                                 (cell->accessoryType() == platform::TableViewCellAccessoryType::Checkmark ? " ✓" : "")
                           : "?");
      }
    return out;
  }
  // The first Label found depth-first in each section header gives that section's text, or "?" if
  // there is none. The lambda is a std::function so that it can call itself.
  std::vector<std::string> headers(platform::TableView& table) {
    ui_->settle();
    std::vector<std::string> out;
    for (std::int64_t s = 0; s < table.numberOfSections(); ++s) {
      std::function<platform::Label*(platform::View*)> label = [&](platform::View* v) -> platform::Label* {
        if (!v) return nullptr;
        if (auto* l = dynamic_cast<platform::Label*>(v)) return l;
        for (const auto& sub : v->subviews())
          if (auto* l = label(sub.get())) return l;
        return nullptr;
      };
      auto* found = label(table.headerViewForSection(s));
      out.push_back(found ? found->text() : "?");
    }
    return out;
  }
  // Tapping the field enters search mode before the text arrives, as a user would.
  void typeSearch(const std::string& text) {
    ui_->tap(picker_->searchBar()->searchField());
    ui_->type(text);
  }
  // The gateway keeps calls of `action` waiting until released; held_ lets the teardown release
  // any that a test left waiting.
  void hold(const std::string& action) {
    gateway_->holdAction(action);
    held_.push_back(action);
  }
  // The result is the query's text output with a newline after each row, so a count comes back as
  // "1\n".
  std::string sql(const std::string& statement) { return sqlite3(statement); }

  std::unique_ptr<platform::UiDriver> ui_;
  std::shared_ptr<platform::ViewController> host_;
  std::shared_ptr<PXVenueViewController> picker_;
  // Set by the confirm test so the timeline header outlives the picker and can be checked after it
  // closes.
  std::shared_ptr<PXMomentHeaderView> header_;
  std::vector<std::string> held_;
};

// appendVenuesWithoutRepeats skips a venue whose id is already in the list or earlier in the same
// batch, and drops nulls. Venues with an empty id are always kept. Trace: "b" is added, "a again"
// and "b again" are skipped, "no id 2" is kept, nullptr is dropped, and "c" is added.
TEST(PXVenueMergeTest, VenuesAreAppendedInOrderWithoutRepeatingAnId) {
  auto venue = [](const std::string& id, const std::string& name) {
    auto v = std::make_shared<PXVenue>();
    v->venueId = id;
    v->name = name;
    return v;
  };
  auto names = [](const PXVenueViewController::VenueList& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(*v->name);
    return out;
  };
  PXVenueViewController::VenueList list{venue("KD_1", "a"), venue("", "no id")};
  PXVenueViewController::appendVenuesWithoutRepeats(
      list, {venue("KD_2", "b"), venue("KD_1", "a again"), venue("KD_2", "b again"), venue("", "no id 2"), nullptr,
             venue("KD_3", "c")});
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "no id", "b", "no id 2", "c"}));
  // The optional filter is applied on top of the id check: "老家" does not start with "家", so only
  // "家里" is appended.
  PXVenueViewController::appendVenuesWithoutRepeats(list, {venue("US_1", "家里"), venue("US_2", "老家")},
                                                    [](const PXVenue& v) { return v.name->starts_with("家"); });
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "no id", "b", "no id 2", "c", "家里"}));
}

// ---------------------------------------------------------------- opening

TEST_F(PXVenueViewControllerTest, AStoredVenueWithAPositionOpensSelectedCentredAndLoadsAroundIt) {
  // The stored venue opens selected, the map is centred on it without the user's location, and
  // confirm is on. The nearby query goes out around the venue with empty keys and the moment's id.
  localVenue("KD_1", "断桥", kLat, kLng);
  // The answer repeats KD_1, so the expected common list tests that the stored venue appears once,
  // and first.
  serviceVenue("KD_1", "断桥", kLat, kLng, 5);  // the stored venue again in the answer
  serviceVenue("KD_2", "白堤", kLat + 0.001, kLng, 80);
  serviceVenue("US_1", "家", 0, 0, 0, true);
  auto& picker = present(moment("m1", "KD_1"));

  ASSERT_TRUE(picker.selectedVenue());
  EXPECT_EQ(picker.selectedVenue()->venueId, "KD_1");
  EXPECT_FALSE(picker.mapView()->showsUserLocation());
  // The stored position comes back as floats, because PXVenue keeps lat and lng as float; hence
  // the float literals here.
  EXPECT_EQ(picker.mapView()->centerCoordinate(), (platform::CLLocationCoordinate2D{30.2741f, 120.1551f}));
  EXPECT_TRUE(picker.confirmItem()->isEnabled()) << "a stored place that is not an own place";
  ASSERT_EQ(picker.mapView()->annotations().size(), 1u);
  EXPECT_EQ(picker.mapView()->annotations()[0]->title(), "断桥");
  ASSERT_TRUE(loaded());

  EXPECT_EQ(paras("getVenueList"),
            (std::vector<Value>{Value{{"keys", ""}, {"lnglat", "120.1551,30.2741"}, {"momentid",
                                                                                     std::to_string(picker.moment()->ID())}}}));
  EXPECT_EQ(names(picker.commonList()), (std::vector<std::string>{"断桥", "白堤"})) << "the stored venue first, once";
  EXPECT_EQ(headers(*picker.tableView()), (std::vector<std::string>{"自建的地点", "附近的地点"}));
  // The own places' section comes first, then the nearby one; the stored venue's row carries the
  // checkmark.
  EXPECT_EQ(rows(*picker.tableView()), (std::vector<std::string>{"家", "断桥 ✓", "白堤"}));
  auto* pin = picker.mapView()->viewForAnnotation(picker.mapView()->annotations()[0].get()).get();
  ASSERT_TRUE(dynamic_cast<PXAnnotationView*>(pin));
  EXPECT_EQ(static_cast<PXAnnotationView*>(pin)->imageName(), "icon_pin");
  EXPECT_THAT(ui_->dump(), HasSubstr("更改位置"));
  EXPECT_THAT(ui_->dump(), HasSubstr("这个地方叫什么"));
}

// With the stored position at 0,0, the picker shows the user's location and sends nothing until a
// fix arrives. Confirm is off because the selection is still the moment's own stored venue.
TEST_F(PXVenueViewControllerTest, AStoredVenueWithoutAPositionWaitsForTheFirstFix) {
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  localVenue("US_9", "公司", 0, 0);
  serviceVenue("KD_2", "白堤", kLat, kLng, 80);
  auto& picker = present(moment("m1", "US_9"));
  ASSERT_TRUE(picker.selectedVenue());
  EXPECT_TRUE(picker.mapView()->showsUserLocation());
  EXPECT_FALSE(picker.confirmItem()->isEnabled()) << "the stored venue itself";
  ui_->settle();
  EXPECT_EQ(gateway_->callCount("getVenueList"), 0) << "no position, no fix: nothing to ask";

  // The first fix centres both the picker and the map on the device and triggers exactly one
  // nearby query around it.
  LocationSimulator::placeDevice({kLat, kLng});
  ASSERT_TRUE(runUntil([&] { return picker.userLocated() && !picker.isSearching(); }));
  EXPECT_EQ(picker.centerCoordinate(), (platform::CLLocationCoordinate2D{kLat, kLng}));
  EXPECT_EQ(picker.mapView()->centerCoordinate(), (platform::CLLocationCoordinate2D{kLat, kLng}));
  ASSERT_EQ(paras("getVenueList").size(), 1u);
  EXPECT_EQ(paras("getVenueList")[0]["lnglat"], Value("120.1551,30.2741"));
  EXPECT_EQ(names(picker.commonList()), std::vector<std::string>{"白堤"});
}

// With no stored venue, the authorization status decides. Denied and Restricted show the alert and
// make no request; NotDetermined makes one when-in-use request; an authorized status makes none.
// Both no-alert cases show the user's location with rotation off.
TEST_F(PXVenueViewControllerTest, WithoutAStoredVenueThePermissionDecides) {
  struct Case {
    CLAuthorizationStatus status;
    bool alert;
    int requests;
  } cases[] = {{CLAuthorizationStatus::Denied, true, 0},
               {CLAuthorizationStatus::Restricted, true, 0},
               {CLAuthorizationStatus::NotDetermined, false, 1},
               {CLAuthorizationStatus::AuthorizedWhenInUse, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // The simulator is reset on each pass, so the request count covers only the current case.
    LocationSimulator::reset();
    LocationSimulator::setAuthorizationStatus(c.status);
    auto& picker = present(moment(std::nullopt));
    EXPECT_EQ(LocationSimulator::whenInUseRequestCount(), c.requests);
    if (c.alert) {
      ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
      EXPECT_EQ(ui_->alert().message(), "未能获得位置服务授权，请开启后重试");
      EXPECT_EQ(ui_->alert().buttons(), std::vector<std::string>{"确定"});
      // Tapping the alert's only button dismisses the picker, so the time advanced covers the
      // alert and then the modal transition.
      ui_->alert().tap("确定");
      ui_->advance(platform::kAlertAnimationDuration + platform::kModalTransitionDuration);
      EXPECT_TRUE(closed());
    } else {
      EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
      EXPECT_TRUE(picker.mapView()->showsUserLocation());
      EXPECT_FALSE(picker.mapView()->isRotateEnabled());
      ASSERT_TRUE(picker.locationManager());
      picker.doCancel();
      ui_->advance(platform::kModalTransitionDuration);
      EXPECT_TRUE(closed());
    }
  }
}

// A request that is denied after the picker appeared shows the same alert as an earlier refusal,
// and closing the alert closes the picker.
TEST_F(PXVenueViewControllerTest, ALaterRefusalOfThePermissionClosesThePicker) {
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::NotDetermined);
  LocationSimulator::answerRequestsWith(platform::LocationRequestAnswer::Deny);
  present(moment(std::nullopt));
  ui_->settle();
  ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(ui_->alert().message(), "未能获得位置服务授权，请开启后重试");
  ui_->alert().tap("确定");
  ui_->advance(platform::kAlertAnimationDuration + platform::kModalTransitionDuration);
  EXPECT_TRUE(closed());
}

// ---------------------------------------------------------------- lists

TEST_F(PXVenueViewControllerTest, OwnPlacesCanBeDeletedButNotTheStoredOnesAndTheLastTakesItsSection) {
  // The stored own place appears twice: in the own section and among the nearby places, checked in
  // both. Only own rows other than the stored one can be edited.
  localVenue("US_1", "家", kLat, kLng);
  serviceVenue("US_1", "家", kLat, kLng, 0, true);
  serviceVenue("US_2", "公司", kLat, kLng, 0, true);
  serviceVenue("KD_2", "白堤", kLat, kLng, 80);
  auto& picker = present(moment("m1", "US_1"));
  ASSERT_TRUE(loaded());
  auto& table = *picker.tableView();
  EXPECT_EQ(rows(table), (std::vector<std::string>{"家 ✓", "公司", "家 ✓", "白堤"}));
  EXPECT_FALSE(picker.tableViewCanEditRowAtIndexPath(table, IndexPath::forRow(0, 0))) << "the stored venue's row";
  EXPECT_FALSE(picker.tableViewCanEditRowAtIndexPath(table, IndexPath::forRow(0, 1))) << "nearby rows";
  EXPECT_TRUE(picker.tableViewCanEditRowAtIndexPath(table, IndexPath::forRow(1, 0)));

  // Taking the stored own place again leaves confirm off.
  ui_->tapRow(table, IndexPath::forRow(0, 0));
  EXPECT_FALSE(picker.confirmItem()->isEnabled());
  EXPECT_TRUE(picker.mapView()->showsUserLocation());

  // The capture starts before the swipe so it catches the log line written when the service
  // answers.
  platform::LogCapture log;
  ui_->swipeToDelete(table, IndexPath::forRow(1, 0));
  ui_->tap(ui_->oneWithText("删除"));
  // The row leaves userList right away, before the delUserVenue answer arrives.
  EXPECT_EQ(names(picker.userList()), std::vector<std::string>{"家"});
  ASSERT_TRUE(runUntil([&] { return log.contains("deleteUserVenue US_2: deleted"); }));
  EXPECT_EQ(paras("delUserVenue"), (std::vector<Value>{Value{{"venueid", "US_2"}}}));
  EXPECT_EQ(sql("select count(*) from PXVenue where venueId = 'US_1'"), "1\n") << "local rows stay";
}

// Deleting the only own place must remove its section, not leave an empty one, so the sections go
// from 2 to 1 and only the nearby header is left.
TEST_F(PXVenueViewControllerTest, DeletingTheLastOwnPlaceRemovesItsSection) {
  localVenue("KD_1", "断桥", kLat, kLng);
  serviceVenue("US_2", "公司", kLat, kLng, 0, true);
  auto& picker = present(moment("m1", "KD_1"));
  ASSERT_TRUE(loaded());
  auto& table = *picker.tableView();
  ASSERT_EQ(table.numberOfSections(), 2);
  platform::LogCapture log;
  ui_->swipeToDelete(table, IndexPath::forRow(0, 0));
  ui_->tap(ui_->oneWithText("删除"));
  ui_->settle();
  EXPECT_EQ(table.numberOfSections(), 1);
  EXPECT_EQ(headers(table), std::vector<std::string>{"附近的地点"});
  ASSERT_TRUE(runUntil([&] { return log.contains("deleteUserVenue US_2: deleted"); }));
  EXPECT_EQ(paras("delUserVenue"), (std::vector<Value>{Value{{"venueid", "US_2"}}}));
}

// Moving the map away from the stored venue clears the selection, its pin and its place in the
// common list, and queries at the new centre. Moving back puts the venue first again with its pin.
TEST_F(PXVenueViewControllerTest, DraggingTheStoredVenueOutClearsTheSelectionAndBackPutsItFirst) {
  localVenue("KD_1", "断桥", kLat, kLng);
  serviceVenue("KD_2", "白堤", kLat, kLng, 80);
  auto& picker = present(moment("m1", "KD_1"));
  ASSERT_TRUE(loaded());
  // Waits for the opening centring animation so the pan starts from the stored position.
  ui_->advance(platform::kScrollAnimationDuration);
  auto drag = [&](double dx) {
    std::vector<platform::PanSample> samples;
    // Four samples at a quarter step each; for dx = -200 they are -50, -100, -150 and -200 points.
    for (int i = 1; i <= 4; ++i) samples.push_back({{dx * i / 4, 0}});
    ui_->pan(*picker.mapView(), samples);
    ui_->settle();
    ASSERT_TRUE(loaded());
  };

  drag(-200);
  EXPECT_FALSE(picker.selectedVenue());
  EXPECT_FALSE(picker.confirmItem()->isEnabled());
  EXPECT_EQ(names(picker.commonList()), std::vector<std::string>{"白堤"});
  EXPECT_TRUE(picker.mapView()->annotations().empty());
  EXPECT_EQ(picker.centerCoordinate(), picker.mapView()->centerCoordinate());
  ASSERT_EQ(paras("getVenueList").size(), 2u) << "the drag asked again at the map's centre";
  EXPECT_NE(paras("getVenueList")[1]["lnglat"], Value("120.1551,30.2741"));

  drag(200);
  EXPECT_EQ(names(picker.commonList()), (std::vector<std::string>{"断桥", "白堤"}));
  ASSERT_EQ(picker.mapView()->annotations().size(), 1u);
  EXPECT_EQ(picker.mapView()->annotations()[0]->title(), "断桥");
}

// After a drag, the reset button reselects the stored venue, recentres on it and queries there.
// Without a stored venue, it clears the selection and goes back to following the user.
TEST_F(PXVenueViewControllerTest, TheResetButtonGoesBackToTheStoredVenueOrTheUserLocation) {
  LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  localVenue("KD_1", "断桥", kLat, kLng);
  serviceVenue("KD_2", "白堤", kLat, kLng, 80);
  auto& picker = present(moment("m1", "KD_1"));
  ASSERT_TRUE(loaded());
  ui_->advance(platform::kScrollAnimationDuration);
  std::vector<platform::PanSample> samples;
  for (int i = 1; i <= 4; ++i) samples.push_back({{-50.0 * i, 0}});
  ui_->pan(*picker.mapView(), samples);
  ui_->settle();
  ASSERT_TRUE(loaded());
  ASSERT_FALSE(picker.selectedVenue());

  ui_->tap(*picker.resetButton());
  ASSERT_TRUE(picker.selectedVenue());
  EXPECT_EQ(picker.selectedVenue()->venueId, "KD_1");
  EXPECT_TRUE(picker.confirmItem()->isEnabled());
  EXPECT_EQ(picker.mapView()->centerCoordinate(), (platform::CLLocationCoordinate2D{30.2741f, 120.1551f}));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(paras("getVenueList").back()["lnglat"], Value("120.1551,30.2741"));

  // Without a stored venue: the user's location, nothing selected.
  ui_->tap(ui_->oneWithText("取消"));
  ui_->advance(platform::kModalTransitionDuration);
  // The offset fix gives lnglat "120.1651,30.2841" at the end of the test.
  LocationSimulator::placeDevice({kLat + 0.01, kLng + 0.01});
  auto& other = present(moment("m2"));
  ASSERT_TRUE(runUntil([&] { return other.userLocated() && !other.isSearching(); }));
  ui_->tapRow(*other.tableView(), IndexPath::forRow(0, 0));
  ASSERT_TRUE(other.selectedVenue());
  const auto before = paras("getVenueList").size();
  ui_->tap(*other.resetButton());
  EXPECT_FALSE(other.selectedVenue());
  EXPECT_FALSE(other.confirmItem()->isEnabled());
  EXPECT_TRUE(other.mapView()->showsUserLocation());
  // The map forgot the location while it did not show it: the next fix centres and loads.
  ASSERT_TRUE(runUntil([&] { return other.userLocated() && paras("getVenueList").size() > before; }));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(paras("getVenueList").back()["lnglat"], Value("120.1651,30.2841"));
}

// ---------------------------------------------------------------- confirm and cancel

TEST_F(PXVenueViewControllerTest, ConfirmStoresTheVenueAndTheMomentTellsTheServiceAndTheHeaderAndCloses) {
  // A service moment (remoteID "m1") must send one setMomentVenue call; a moment kept only locally
  // must send none. In both cases the venue is stored and the notification is posted once, with
  // the wrapper as its object.
  struct Case {
    std::optional<std::string> remoteID;
    int serviceCalls;
  } cases[] = {{std::string("m1"), 1}, {std::nullopt, 0}};
  serviceVenue("KD_7", "雷峰塔", kLat - 0.001, kLng, 300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remoteID.value_or("local"));
    // The calls are cleared on each pass, so the counts and parameters cover only the current
    // case.
    gateway_->clearCalls();
    LocationSimulator::setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
    LocationSimulator::placeDevice({kLat, kLng});
    auto wrapper = moment(c.remoteID);
    // The timeline's header of the same moment.
    auto shown = PXMomentWrapper::wrapperWithDBMoment(PXMoment::findByPrimaryKey(Value(wrapper->ID())));
    shown->photoCollection = wrapper->photoCollection;
    header_ = std::make_shared<PXMomentHeaderView>(platform::Rect::make(0, 0, 375, 90));
    header_->setMoment(shown);
    int posted = 0;
    // The observer stays active while `observation` holds it; assigning {} at the end of the pass
    // ends it before the next case.
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        kVenueDidChangedNotificationKey, nullptr, nullptr, [&](const platform::Notification& n) {
          ++posted;
          EXPECT_EQ(n.object, wrapper.get());
        });

    auto& picker = present(wrapper);
    ASSERT_TRUE(runUntil([&] { return picker.userLocated() && !picker.isSearching(); }));
    ASSERT_EQ(rows(*picker.tableView()), std::vector<std::string>{"雷峰塔"});
    ui_->tapRow(*picker.tableView(), IndexPath::forRow(0, 0));
    ASSERT_TRUE(picker.confirmItem()->isEnabled());
    picker.doConfirm();
    ui_->advance(platform::kModalTransitionDuration);

    EXPECT_TRUE(closed());
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sql("select venueId from PXMoment where id = " + std::to_string(wrapper->ID())), "KD_7\n");
    EXPECT_EQ(sql("select name from PXVenue where venueId = 'KD_7'"), "雷峰塔\n");
    // The second moment takes a place already stored: its row is updated.
    EXPECT_EQ(sql("select count(*) from PXVenue where venueId = 'KD_7'"), "1\n");
    if (c.serviceCalls) {
      ASSERT_TRUE(runUntil([&] { return gateway_->callCount("setMomentVenue") == 1; }));
      EXPECT_EQ(paras("setMomentVenue"), (std::vector<Value>{Value{{"moments", List{Value(List{"m1", "KD_7"})}}}}));
      EXPECT_THAT(header_->detailTextLabel().attributedText().string(), HasSubstr("雷峰塔"));
    } else {
      ui_->settle();
      EXPECT_EQ(gateway_->callCount("setMomentVenue"), 0);
    }
    observation = {};
    header_.reset();
    picker_.reset();
  }
}

// Cancel keeps the moment's old venue, stores no row for the place that was only selected, posts
// nothing and calls no service.
TEST_F(PXVenueViewControllerTest, CancelStoresAndPostsNothing) {
  localVenue("KD_1", "断桥", kLat, kLng);
  serviceVenue("KD_2", "白堤", kLat, kLng, 80);
  auto wrapper = moment("m1", "KD_1");
  int posted = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kVenueDidChangedNotificationKey, nullptr, nullptr, [&](const platform::Notification&) { ++posted; });
  auto& picker = present(wrapper);
  ASSERT_TRUE(loaded());
  // With no own places, section 0 is the nearby list, "断桥" then "白堤", so row 1 is KD_2.
  ui_->tapRow(*picker.tableView(), IndexPath::forRow(1, 0));
  EXPECT_EQ(picker.selectedVenue()->venueId, "KD_2");
  ui_->tap(ui_->oneWithText("取消"));
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_TRUE(closed());
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(sql("select venueId from PXMoment where id = " + std::to_string(wrapper->ID())), "KD_1\n");
  EXPECT_EQ(sql("select count(*) from PXVenue where venueId = 'KD_2'"), "0\n");
  EXPECT_EQ(gateway_->callCount("setMomentVenue"), 0);
}

// The module builds a picker for a DB moment, wrapping it so that the IDs match; a null moment
// gives no picker.
TEST_F(PXVenueViewControllerTest, ThePhotoViewerReachesThePickerThroughTheModule) {
  auto wrapper = moment("m1");
  auto screens = QMAlbumScreensModule::shared();
  ASSERT_TRUE(screens);
  auto picker = std::dynamic_pointer_cast<PXVenueViewController>(screens->placePickerForMoment(wrapper->dbMoment));
  ASSERT_TRUE(picker);
  ASSERT_TRUE(picker->moment());
  EXPECT_EQ(picker->moment()->ID(), wrapper->ID());
  EXPECT_FALSE(screens->placePickerForMoment(nullptr));
}

TEST_F(PXVenueViewControllerTest, ConfirmAndCreationAreTrackedInThePickersPage) {
  // The shared instance takes fixed filler strings as app key and secret. The empty sync waits
  // until the reset has run on the serial queue.
  auto analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
  analytics->setFlushInterval(0);
  analytics->reset();
  analytics->serialQueue()->sync([] {});
  auto events = [&] {
    // Syncing first makes sure that every event already handed to the queue is recorded. Each
    // entry reads as the event name, then the page property.
    analytics->serialQueue()->sync([] {});
    std::vector<std::string> out;
    for (const Value& record : analytics->eventsQueue())
      out.push_back(record["event"].text() + " " + record["properties"][StringFromQMFDKey(kQMFDPageKey)].text());
    return out;
  };
  localVenue("KD_1", "断桥", kLat, kLng);
  serviceVenue("KD_2", "白堤", kLat, kLng, 80);
  auto& picker = present(moment("m1", "KD_1"));
  ASSERT_TRUE(loaded());
  ui_->tapRow(*picker.tableView(), IndexPath::forRow(1, 0));
  ui_->tap(ui_->oneWithText("确定"));
  // Confirm records one event for the picker's page; the later creation adds a second one with the
  // same page.
  EXPECT_EQ(events(), std::vector<std::string>{"E3057 V3009"});
  ui_->advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(closed());

  auto& second = present(moment("m2"));
  typeSearch("无此地");
  ASSERT_TRUE(runUntil([&] { return !second.isSearching() && second.createPlaceView(); }));
  ui_->tap(*second.createPlaceView());
  EXPECT_EQ(events(), (std::vector<std::string>{"E3057 V3009", "E3058 V3009"}));
  ASSERT_TRUE(runUntil([&] { return second.moment()->dbMoment->venueId.has_value(); }));
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_TRUE(closed());
  // The shared recorder is cleared so its events do not carry into other tests.
  analytics->reset();
  analytics->serialQueue()->sync([] {});
}

// ---------------------------------------------------------------- search

class PXVenueSearchTest : public PXVenueViewControllerTest {
 protected:
  // The calls are cleared after the first load, so keysSent() lists only the queries that
  // searching sends.
  PXVenueViewController& presentWithStoredVenue() {
    localVenue("KD_1", "断桥", kLat, kLng);
    auto& picker = present(moment("m1", "KD_1"));
    EXPECT_TRUE(loaded());
    gateway_->clearCalls();
    return picker;
  }
  std::vector<std::string> keysSent() const {
    std::vector<std::string> out;
    for (const auto& p : paras("getVenueList")) out.push_back(p["keys"].stringValue());
    return out;
  }
  // Reads only section 0 of the search table; "?" marks a row with no cell.
  std::vector<std::string> resultRows() {
    ui_->settle();
    std::vector<std::string> out;
    auto& table = *picker_->searchTableView();
    for (std::int64_t r = 0; r < table.numberOfRowsInSection(0); ++r) {
      auto* cell = table.cellForRowAtIndexPath(IndexPath::forRow(r, 0));
      out.push_back(cell ? cell->textLabel().text() : "?");
    }
    return out;
  }
};

// Entering search mode adds the dimming layer and the cancel button, and the navigation bar hides
// once the keyboard is up. Own places match by name prefix ("家里" but not "老家"), the service
// supplies "家乐福", and own places are listed first.
TEST_F(PXVenueSearchTest, SearchModeDimsHidesTheBarAndListsOwnPlacesByPrefixBeforeNearbyOnes) {
  serviceVenue("US_1", "家里", 0, 0, 0, true);
  serviceVenue("US_2", "老家", 0, 0, 0, true);
  serviceVenue("KD_3", "家乐福", kLat, kLng, 40);
  serviceVenue("KD_4", "超市", kLat, kLng, 10);
  auto& picker = presentWithStoredVenue();
  ui_->tap(picker.searchBar()->searchField());
  ASSERT_TRUE(picker.searchLayerView());
  EXPECT_TRUE(picker.searchLayerView()->superview());
  EXPECT_TRUE(picker.searchBar()->showsCancelButton());
  ui_->advance(platform::kKeyboardAnimationDuration);
  EXPECT_TRUE(picker.navigationController()->isNavigationBarHidden());
  EXPECT_EQ(picker.searchLayerView()->alpha(), 1.0);

  ui_->type("家");
  // Under the search bar, above the keyboard (and 20 points less).
  const double keyboard = platform::Screen::main().keyboardHeight();
  // For a view 667 high and a keyboard 216 high, the height would be 667 - 44 - 216 - 20 = 387.
  EXPECT_EQ(picker.searchTableView()->frame(),
            platform::Rect::make(0, 44, 375, picker.view()->bounds().size.height - 44 - keyboard - 20));
  ASSERT_TRUE(runUntil([&] { return !picker.isSearching(); }));
  EXPECT_EQ(keysSent(), std::vector<std::string>{"家"});
  EXPECT_EQ(paras("getVenueList")[0]["lnglat"], Value("120.1551,30.2741"));
  EXPECT_EQ(names(picker.searchedAnnos()), (std::vector<std::string>{"家里", "家乐福"}));
  EXPECT_EQ(resultRows(), (std::vector<std::string>{"家里", "家乐福"}));
  EXPECT_FALSE(picker.createPlaceView());

  // Deleting the text keeps the layer; the cancel button leaves.
  ui_->backspace();
  EXPECT_FALSE(picker.searchTableView()->superview());
  EXPECT_TRUE(picker.searchLayerView()->superview());
  ui_->tap(picker.searchBar()->cancelButton());
  ui_->advance(std::max(kPXVenueSearchFadeDuration, platform::kNavigationBarHideShowDuration));
  EXPECT_FALSE(picker.searchLayerView()->superview());
  EXPECT_FALSE(picker.navigationController()->isNavigationBarHidden());
  EXPECT_FALSE(picker.searchBar()->showsCancelButton());
}

// A nearby result is selected, the bar is emptied, and a query is sent around the result:
// 30.2741+0.01 and 120.1551+0.02 give "120.1751,30.2841". An own place at 0,0 switches to the
// user's location and queries with an empty lnglat.
TEST_F(PXVenueSearchTest, TakingAResultSelectsItAndLoadsAroundIt) {
  serviceVenue("US_1", "家里", 0, 0, 0, true);
  serviceVenue("KD_3", "家乐福", kLat + 0.01, kLng + 0.02, 40);
  auto& picker = presentWithStoredVenue();
  typeSearch("家");
  ASSERT_TRUE(runUntil([&] { return !picker.isSearching(); }));
  ASSERT_EQ(resultRows(), (std::vector<std::string>{"家里", "家乐福"}));

  ui_->tapRow(*picker.searchTableView(), IndexPath::forRow(1, 0));
  EXPECT_EQ(picker.searchBar()->text(), "");
  EXPECT_FALSE(picker.searchTableView()->superview());
  EXPECT_EQ(picker.selectedVenue()->venueId, "KD_3");
  EXPECT_TRUE(picker.confirmItem()->isEnabled());
  ASSERT_TRUE(loaded());
  ASSERT_EQ(paras("getVenueList").size(), 2u);
  EXPECT_EQ(paras("getVenueList")[1]["lnglat"], Value("120.1751,30.2841"));

  // An own place without a position: the query goes without "lnglat".
  typeSearch("家");
  ASSERT_TRUE(runUntil([&] { return !picker.isSearching(); }));
  ui_->tapRow(*picker.searchTableView(), IndexPath::forRow(0, 0));
  EXPECT_EQ(picker.selectedVenue()->venueId, "US_1");
  EXPECT_TRUE(picker.mapView()->showsUserLocation());
  EXPECT_TRUE(picker.confirmItem()->isEnabled()) << "not the stored venue";
  ASSERT_TRUE(loaded());
  // The calls are the first search, the reload around KD_3, the second search, and the reload for
  // US_1, which is index 3.
  ASSERT_EQ(paras("getVenueList").size(), 4u);
  EXPECT_EQ(paras("getVenueList")[3]["lnglat"], Value(""));
}

// The gate blocks the work queue, so the "a" and "b" keystrokes both arrive before any query block
// runs; only the latest keyword, "ab", is sent.
TEST_F(PXVenueSearchTest, AKeywordThatMovedOnBeforeItsQueryRanIsNotSent) {
  serviceVenue("KD_3", "ab店", kLat, kLng, 40);
  auto& picker = presentWithStoredVenue();
  // A queue whose first block waits, so both keystrokes land before either query runs.
  auto queue = platform::DispatchQueue::serial("venue-test");
  auto gate = std::make_shared<platform::Semaphore>(0);
  queue->async([gate] { gate->wait(); });
  picker.setWorkQueue(queue);
  typeSearch("ab");
  gate->signal();
  ASSERT_TRUE(runUntil([&] { return !picker.isSearching() && !picker.searchedAnnos().empty(); }));
  // Draining the queue makes sure that no late block could still add a key after the check.
  queue->sync([] {});
  EXPECT_EQ(keysSent(), std::vector<std::string>{"ab"});
  EXPECT_EQ(names(picker.searchedAnnos()), std::vector<std::string>{"ab店"});
}

// The "a" query is held (index 0) and then "ab" (index 1). Releasing "ab" first shows its results;
// the later answer for "a" is logged as dropped and leaves the results as they were, although both
// keys were sent.
TEST_F(PXVenueSearchTest, TheLateAnswerOfAnOlderKeywordIsDropped) {
  serviceVenue("KD_3", "ab店", kLat, kLng, 40);
  serviceVenue("KD_4", "a站", kLat, kLng, 10);
  auto& picker = presentWithStoredVenue();
  hold("getVenueList");
  typeSearch("a");
  ASSERT_TRUE(gateway_->waitForHeld("getVenueList", 1));
  ui_->type("b");
  ASSERT_TRUE(gateway_->waitForHeld("getVenueList", 2));
  gateway_->releaseHeld("getVenueList", 1);
  ASSERT_TRUE(runUntil([&] { return !picker.isSearching(); }));
  EXPECT_EQ(names(picker.searchedAnnos()), std::vector<std::string>{"ab店"});

  platform::LogCapture log;
  gateway_->releaseHeld("getVenueList", 0);
  ASSERT_TRUE(runUntil([&] { return log.contains("dropped the places found for \"a\""); }));
  EXPECT_EQ(names(picker.searchedAnnos()), std::vector<std::string>{"ab店"});
  EXPECT_EQ(keysSent(), (std::vector<std::string>{"a", "ab"}));
}

// With no matches, one placeholder row fills the whole table height and the create bar offers the
// typed name. A second tap while addUserVenue is pending sends nothing more.
TEST_F(PXVenueSearchTest, NoResultOffersTheCreateBarAndASecondTapSendsNothing) {
  auto wrapper = moment("m1", std::nullopt);
  auto& picker = present(wrapper);  // no stored venue: nothing loaded until a fix
  int posted = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kVenueDidChangedNotificationKey, nullptr, nullptr, [&](const platform::Notification&) { ++posted; });
  typeSearch("家");
  ASSERT_TRUE(runUntil([&] { return !picker.isSearching(); }));
  EXPECT_EQ(resultRows(), std::vector<std::string>{"没有搜索到相关结果"});
  EXPECT_EQ(picker.tableViewHeightForRowAtIndexPath(*picker.searchTableView(), IndexPath::forRow(0, 0)),
            picker.searchTableView()->bounds().size.height);
  ASSERT_TRUE(picker.createPlaceView());
  EXPECT_THAT(ui_->dump(), HasSubstr("点击创建地点 \"家\""));

  hold("addUserVenue");
  ui_->tap(*picker.createPlaceView());
  ui_->tap(*picker.createPlaceView());
  ASSERT_TRUE(gateway_->waitForHeld("addUserVenue", 1));
  gateway_->releaseAction("addUserVenue");
  ASSERT_TRUE(runUntil([&] { return posted == 1; }));
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_TRUE(closed());
  EXPECT_EQ(gateway_->callCount("addUserVenue"), 1);
  EXPECT_EQ(paras("addUserVenue"), (std::vector<Value>{Value{
                                       {"momentid", std::to_string(wrapper->ID())}, {"name", "家"}, {"lnglat", ""}}}));
  // US_1 is the id this test expects the gateway to give the first place created; it is used only
  // when a creation call was recorded.
  const std::string id = paras("addUserVenue").empty() ? "" : "US_1";
  EXPECT_EQ(sql("select venueId from PXMoment where id = " + std::to_string(wrapper->ID())), id + "\n");
  EXPECT_EQ(sql("select name from PXVenue where venueId = '" + id + "'"), "家\n");
  ASSERT_TRUE(runUntil([&] { return gateway_->callCount("setMomentVenue") == 1; }));
  EXPECT_EQ(paras("setMomentVenue"), (std::vector<Value>{Value{{"moments", List{Value(List{"m1", id})}}}}));
}

// Both a refused creation and an answer without a venue id show the same alert, keep the picker
// open in search mode with its text, and store nothing. The second case runs on the same picker,
// so it also shows that the create bar still works after a failure.
TEST_F(PXVenueSearchTest, ARefusedCreationOrOneWithoutAnIdShowsTheAlertAndStoresNothing) {
  struct Case {
    const char* what;
    std::function<void()> script;
  } cases[] = {
      {"refused", [&] { gateway_->scriptErrno("addUserVenue", "11703"); }},
      {"no venue id", [&] { gateway_->addAction("addUserVenue", [](const Value&) { return Value(platform::Dict{}); }); }},
  };
  auto wrapper = moment("m1", std::nullopt);
  auto& picker = present(wrapper);
  typeSearch("家");
  ASSERT_TRUE(runUntil([&] { return !picker.isSearching(); }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each script replaces how the gateway answers addUserVenue before the tap.
    c.script();
    ui_->tap(*picker.createPlaceView());
    ASSERT_TRUE(runUntil([&] { return !platform::AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(ui_->alert().message(), "创建地点失败，请稍后重试");
    EXPECT_EQ(ui_->alert().buttons(), std::vector<std::string>{"好的"});
    ui_->alert().tap("好的");
    ui_->advance(platform::kAlertAnimationDuration);
    EXPECT_FALSE(closed());
    EXPECT_TRUE(picker.createPlaceView()) << "still in search mode with the bar";
    EXPECT_EQ(picker.searchBar()->text(), "家");
    EXPECT_EQ(sql("select venueId is null from PXMoment where id = " + std::to_string(wrapper->ID())), "1\n");
    EXPECT_EQ(sql("select count(*) from PXVenue"), "0\n");
  }
}

}  // namespace
