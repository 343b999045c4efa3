/*
 * Runs a moment's place picker: a search bar over a map over a table of places, where choosing a
 * row and confirming stores the place on the moment's record. Nearby places load on the work queue
 * around a centre taken from the stored place, the first user location fix, a finished map drag or
 * a chosen search result; mergeNearby folds each answer into the nearby list on the main thread.
 * Typing switches to search mode: a dimmed layer, a second table fed by keyword queries whose
 * outdated answers are dropped, and a bar that creates a place named by the text when nothing is
 * found. After viewDidLoad, only setSelectedVenue changes the selection and the confirm button,
 * and commitVenue saves, notifies and closes. Both tables, the map, the search bar and the
 * location manager all call back into this one controller.
 */
#include "album/screens/PXVenueViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/screens/PXMomentHeaderView.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "album/screens/PXVenueCell.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Fieldmill/QMFDAnalytics.h"
#include "app/Startup/QMAlbumScreensModule.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/image/geometry.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

const LogCategory kLog{"venue"};
// Kept apart from the place cells' identifier, so placeCell's cast never gets a plain message
// cell.
constexpr const char* kMessageCellIdentifier = "PXVenueMessageCell";
constexpr const char* kSeparatorColor = "#DFDFDD";

// Null entries are skipped and equality is isEqual's. appendVenuesWithoutRepeats compares by
// venueId instead.
bool contains(const PXVenueViewController::VenueList& list, const PXVenue& venue) {
  return std::any_of(list.begin(), list.end(), [&](const auto& v) { return v && v->isEqual(venue); });
}

// Two nulls are not the same. With no stored venue, sameVenue answers false.
bool sameVenue(const std::shared_ptr<PXVenue>& a, const std::shared_ptr<PXVenue>& b) {
  return a && b && a->isEqual(*b);
}

// Gates the 0.5-point line under the search bar, the bounds shift in viewDidLayoutSubviews and the
// 20-point cut in the search table's height.
bool modernSystem() { return numericCompare(Device::current().systemVersion(), "7") >= 0; }

// Does nothing without a shared analytics instance; every event is tagged with kPXVenuePage.
void track(unsigned long event) {
  if (auto analytics = FDAnalytics::sharedInstance()) trackEvent(*analytics, event, kPXVenuePage);
}

std::shared_ptr<View> separatorLine(double y, double width) {
  auto line = std::make_shared<View>(Rect::make(0, y, width, 0.5));
  line->setBackgroundColor(colorWithHexString(kSeparatorColor));
  line->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  return line;
}

// The photo viewer's way to the picker.
class VenueScreensModule : public QMAlbumScreensModule {
 public:
  // Entry for adding photos, which answers the album picker instead.
  std::shared_ptr<ViewController> albumPickerForAddPhotos(const std::vector<std::shared_ptr<PXPhoto>>& photos) override {
    return PXSelectAlbumViewController::initForAddPhotos(photos);
  }
  std::shared_ptr<ViewController> placePickerForMoment(const std::shared_ptr<PXMoment>& moment) override {
    // A null moment gives no picker.
    if (!moment) return nullptr;
    // The cache's wrapper when it holds the moment, so the timeline hears
    // of the change with the photos it shows.
    std::shared_ptr<PXMomentWrapper> wrapper;
    if (auto cache = PXMomentsCache::sharedMomentCache()) {
      // The loop does not stop at a match, so when several wrappers with a database moment share
      // the ID, the last one wins.
      for (const auto& w : cache->moments())
        if (w && w->dbMoment && w->ID() == moment->ID()) wrapper = w;
    }
    if (!wrapper) wrapper = PXMomentWrapper::wrapperWithDBMoment(moment);
    auto picker = PXVenueViewController::initControllerFromStoryboard<PXVenueViewController>();
    // Falls back to direct construction when the storyboard gives no picker.
    if (!picker) picker = std::make_shared<PXVenueViewController>();
    picker->setMoment(wrapper);
    return picker;
  }
};

}  // namespace

// Registers the scene factory under kPXVenueViewControllerIdentifier and installs the module that
// answers both pickers.
void PXRegisterVenueScreens(Storyboard::Definition& definition) {
  definition.scenes[kPXVenueViewControllerIdentifier] =
      Storyboard::Scene{[] { return std::make_shared<PXVenueViewController>(); }, {}};
  QMAlbumScreensModule::install(std::make_shared<VenueScreensModule>());
}

// Every service call of the picker runs on this global queue; the answers come back through the
// main queue.
PXVenueViewController::PXVenueViewController() : workQueue_(DispatchQueue::globalQueue()) {}

PXVenueViewController::~PXVenueViewController() = default;

std::optional<std::string> PXVenueViewController::storyboardName() { return std::string("Pixory"); }

// shared_from_this requires the controller to be owned by a shared_ptr before any method that
// calls self() or weakSelf() runs. Otherwise std::bad_weak_ptr is thrown.
std::shared_ptr<PXVenueViewController> PXVenueViewController::self() {
  return std::static_pointer_cast<PXVenueViewController>(shared_from_this());
}

std::weak_ptr<PXVenueViewController> PXVenueViewController::weakSelf() { return self(); }

// Creates an empty list on demand, so callers can always add to the answer. The user list gets the
// same treatment below.
PXVenueViewController::VenueList& PXVenueViewController::commonList() {
  if (!commonList_) commonList_.emplace();
  return *commonList_;
}

PXVenueViewController::VenueList& PXVenueViewController::userList() {
  if (!userList_) userList_.emplace();
  return *userList_;
}

std::shared_ptr<PXVenue> PXVenueViewController::storedVenue() const {
  // The first answer is cached, including a null one. Later calls do not read the record again, so
  // a venue saved later does not change the answer.
  if (!storedVenue_) storedVenue_ = moment_ && moment_->dbMoment ? moment_->dbMoment->venue() : nullptr;
  return *storedVenue_;
}

// Sends "0" when the picker has no moment.
std::string PXVenueViewController::momentIdText() const { return std::to_string(moment_ ? moment_->ID() : 0); }

// ---------------------------------------------------------------- loading

void PXVenueViewController::loadView() { setView(std::make_shared<View>(Screen::main().bounds())); }

void PXVenueViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  // Starts from an empty nearby list, no user list, no search results and an invalid centre, so
  // the region step in loadComponent is skipped on first load.
  commonList_.emplace();
  userList_.reset();
  searchedAnnos_.clear();
  centerCoordinate_ = kCLLocationCoordinate2DInvalid;

  setTitle(kPXVenuePickerTitle);
  if (auto* navigation = navigationController()) navigation->navigationBar().setTranslucent(false);
  loadComponent();

  // The bar items bind weakly, so they never keep the controller alive. Confirm stays disabled
  // until a selection enables it.
  auto weak = weakSelf();
  navigationItem().setLeftBarButtonItem(
      qm_barButtonItemWithTitle("取消", ControlAction{"doCancel:", bindWeak(weak, &PXVenueViewController::doCancel)}));
  confirmItem_ =
      qm_barButtonItemWithTitle("确定", ControlAction{"doConfirm:", bindWeak(weak, &PXVenueViewController::doConfirm)});
  confirmItem_->setEnabled(false);
  navigationItem().setRightBarButtonItem(confirmItem_);
}

void PXVenueViewController::loadComponent() {
  const Size screen = Screen::main().bounds().size;
  auto me = self();

  // The stack runs top to bottom: search bar at 0, map at kSearchBarHeight, table at
  // kSearchBarHeight + kPXVenueMapHeight. The table's height is the screen height less 44 and the
  // map height.
  searchBar_ = std::make_shared<SearchBar>(Rect::make(0, 0, screen.width, kSearchBarHeight));
  searchBar_->setPlaceholder(kPXVenueSearchPlaceholder);
  searchBar_->setTintColor(Color::whiteColor());
  searchBar_->setDelegate(std::weak_ptr<SearchBarDelegate>(me));
  view()->addSubview(searchBar_);
  // The line sits at 43.5, along the bottom half-point of a 44-point bar.
  if (modernSystem()) view()->addSubview(separatorLine(43.5, screen.width));

  tableView_ = std::make_shared<TableView>(
      Rect::make(0, kSearchBarHeight + kPXVenueMapHeight, screen.width, screen.height - 44 - kPXVenueMapHeight),
      TableViewStyle::Plain);
  tableView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // Each delegate and data source holds the controller weakly through a weak_ptr conversion of the
  // shared self.
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(me));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(me));
  tableView_->setTableFooterView(std::make_shared<View>());
  tableView_->setSeparatorColor(colorWithHexString(kSeparatorColor));
  tableView_->setSeparatorInset({});
  view()->addSubview(tableView_);

  mapView_ = std::make_shared<MapView>(Rect::make(0, kSearchBarHeight, screen.width, kPXVenueMapHeight));
  mapView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleBottomMargin);
  mapView_->setZoomEnabled(true);
  mapView_->setScrollEnabled(true);
  mapView_->setUserInteractionEnabled(true);
  mapView_->setDelegate(std::weak_ptr<MapViewDelegate>(me));
  view()->addSubview(mapView_);
  if (CLLocationCoordinate2DIsValid(centerCoordinate_)) setMapRegionWithCoordinate(centerCoordinate_, false);

  auto weak = weakSelf();
  // Only records that a drag ended; regionDidChangeAnimated acts on that flag.
  dragRecognizer_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& recognizer) {
    if (auto picker = weak.lock()) picker->didDragMap(recognizer);
  });
  dragRecognizer_->setDelegate(std::weak_ptr<GestureRecognizerDelegate>(me));
  mapView_->addGestureRecognizer(dragRecognizer_);

  // Placed 64 points above the map's bottom. The flexible top margin keeps it near the bottom when
  // scrollViewDidScroll stretches the map.
  resetButton_ = std::make_shared<Button>(Rect::make(10, kPXVenueMapHeight - 64, 99, 44));
  resetButton_->setImage(imageNamed("icon_original_point"), kControlStateNormal);
  resetButton_->setContentMode(ContentMode::Bottom);
  resetButton_->setAutoresizingMask(kViewAutoresizingFlexibleRightMargin | kViewAutoresizingFlexibleTopMargin);
  resetButton_->addTarget(
      ControlAction{"resetButtonDidClicked:", bindWeak(weak, &PXVenueViewController::resetButtonDidClicked)},
      kControlEventTouchUpInside);
  mapView_->addSubview(resetButton_);
}

double PXVenueViewController::topLayoutGuideLength() const {
  auto* navigation = navigationController();
  // The navigation bar's bottom edge when it is shown, otherwise the status bar height.
  if (navigation && !navigation->isNavigationBarHidden()) return navigation->navigationBar().frame().maxY();
  return StatusBar::shared().height();
}

void PXVenueViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  // The screen lies under the bars; its content starts below them.
  if (!modernSystem()) return;
  Rect bounds = view()->bounds();
  // Example: a navigation bar ending at 64 sets bounds.origin.y to −64, so a subview at y 0 is
  // drawn 64 points down, just below the bar. This runs on every layout pass.
  bounds.origin.y = -topLayoutGuideLength();
  view()->setBounds(bounds);
}

// ---------------------------------------------------------------- appearing

void PXVenueViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // Keyboard frames are heard only while the screen is visible; viewWillDisappear drops the
  // observation.
  keyboardObservation_ = NotificationCenter::defaultCenter().addObserver(
      kKeyboardDidShowNotification, nullptr, DispatchQueue::mainQueue(),
      bindWeak(weakSelf(), &PXVenueViewController::keyboardDidShow));

  // With a stored place, the overload that also sets the centre selects it. The map zooms on it
  // when its coordinate is valid, otherwise it shows the user. Nearby loading then starts at that
  // centre, which does nothing for an invalid coordinate.
  if (auto venue = storedVenue()) {
    setSelectedVenue(venue);
    if (selectedVenue_ && CLLocationCoordinate2DIsValid(selectedVenue_->coordinate())) {
      mapView_->setRegion(MKCoordinateRegionMake(selectedVenue_->coordinate(),
                                                 MKCoordinateSpanMake(kPXVenueSelectedSpan, kPXVenueSelectedSpan)),
                          true);
    } else {
      mapView_->setShowsUserLocation(true);
    }
    loadResultsAtCoordinate(centerCoordinate_);
    return;
  }

  const auto status = CLLocationManager::authorizationStatus();
  // Denied or restricted access shows an alert whose button closes the picker, and nothing loads.
  if (status == CLAuthorizationStatus::Denied || status == CLAuthorizationStatus::Restricted) {
    showLocationDeniedAlert();
    return;
  }
  // The manager is made once and kept, so each later appearance reuses it.
  if (!locationManager_) {
    locationManager_ = std::make_unique<CLLocationManager>();
    locationManager_->setDelegate(std::weak_ptr<CLLocationManagerDelegate>(self()));
  }
  // Permission is asked only while undetermined; the first location fix then arrives through
  // didUpdateUserLocation.
  if (status == CLAuthorizationStatus::NotDetermined) locationManager_->requestWhenInUseAuthorization();
  mapView_->setRotateEnabled(false);
  mapView_->setShowsUserLocation(true);
}

void PXVenueViewController::viewWillDisappear(bool animated) {
  QMBaseViewController::viewWillDisappear(animated);
  keyboardObservation_ = {};
}

void PXVenueViewController::didChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus status) {
  // Changes are ignored unless the view is loaded and in a window, so a hidden picker shows no
  // alert.
  if (!isViewLoaded() || !view()->window()) return;
  if (status == CLAuthorizationStatus::Denied || status == CLAuthorizationStatus::Restricted)
    showLocationDeniedAlert();
}

void PXVenueViewController::showLocationDeniedAlert() {
  auto alert = AlertView::create("", kPXVenueLocationDeniedMessage, {}, std::string("确定"));
  auto weak = weakSelf();
  // Weak capture: a picker already gone is not closed again.
  showWithCompletion(alert, [weak](AlertView&, long) {
    if (auto picker = weak.lock()) picker->close();
  });
}

void PXVenueViewController::close() {
  // A presented picker asks its presenter to dismiss it; otherwise it asks for its own dismissal.
  if (auto* presenting = presentingViewController()) {
    presenting->dismissViewControllerAnimated(true);
  } else {
    dismissViewControllerAnimated(true);
  }
}

// ---------------------------------------------------------------- the map

void PXVenueViewController::setMapRegionWithCoordinate(CLLocationCoordinate2D coordinate, bool animated) {
  // A square of kPXVenueRegionDistance on each side around the coordinate, fitted to the map's
  // proportions.
  auto region = MKCoordinateRegionMakeWithDistance(coordinate, kPXVenueRegionDistance, kPXVenueRegionDistance);
  mapView_->setRegion(mapView_->regionThatFits(region), animated);
}

void PXVenueViewController::didUpdateUserLocation(MapView&, UserLocation& userLocation) {
  // Acts only on the first fix that carries a location, so later fixes do not pull the map back
  // while the user browses. resetButtonDidClicked can clear the flag.
  if (userLocated_ || !userLocation.location()) return;
  userLocated_ = true;
  centerUserLocationAtMapCenter();
}

void PXVenueViewController::didFailToLocateUserWithError(MapView& mapView, const Error& error) {
  logInfo(kLog, "mapView:didFailToLocateUserWithError: " + error.domain + " " + std::to_string(error.code));
}

void PXVenueViewController::centerUserLocationAtMapCenter() {
  const auto user = mapView_->userLocation()->coordinate();
  if (!CLLocationCoordinate2DIsValid(user)) return;
  // Animates only when a centre was already valid; the first centring jumps. The pins and both
  // lists are cleared before reloading, so old places do not mix with the new area.
  setMapRegionWithCoordinate(user, CLLocationCoordinate2DIsValid(centerCoordinate_));
  centerCoordinate_ = user;
  mapView_->removeAnnotations();
  commonList_.reset();
  userList_.reset();
  loadResultsAtCoordinate(user);
}

bool PXVenueViewController::storedVenueVisible(const PXVenue& venue) const {
  return MKMapRectContainsPoint(mapView_->visibleMapRect(), MKMapPointForCoordinate(venue.coordinate()));
}

void PXVenueViewController::addPin(const std::shared_ptr<PXVenue>& venue) {
  mapView_->addAnnotation(std::make_shared<PXVenueAnnotation>(venue));
}

void PXVenueViewController::didDragMap(GestureRecognizer& recognizer) {
  // Only the end of a drag sets the flag, so region changes made in code, such as setRegion or
  // setCenterCoordinate, do not reload.
  if (recognizer.state() == GestureRecognizerState::Ended) userDraggedMapView_ = true;
}

void PXVenueViewController::regionDidChangeAnimated(MapView& mapView, bool) {
  if (!userDraggedMapView_) return;
  // The flag is consumed, so one drag gives one reload.
  userDraggedMapView_ = false;
  mapView_->removeAnnotations();
  commonList().clear();
  if (auto venue = storedVenue()) {
    // The stored place stays first in the nearby list, pinned, while it is on screen. Once dragged
    // out of view, the selection is cleared, whichever place it was.
    if (CLLocationCoordinate2DIsValid(venue->coordinate()) && storedVenueVisible(*venue)) {
      if (!contains(commonList(), *venue)) commonList().insert(commonList().begin(), venue);
      addPin(venue);
    } else {
      setSelectedVenue(nullptr);
    }
  }
  tableView_->reloadData();
  // Overwrites the centre that setSelectedVenue(nullptr) may have set to (0, 0).
  centerCoordinate_ = mapView.centerCoordinate();
  loadResultsAtCoordinate(mapView.centerCoordinate());
}

std::shared_ptr<AnnotationView> PXVenueViewController::viewForAnnotation(MapView& mapView,
                                                                         const std::shared_ptr<Annotation>& annotation) {
  // A dequeued view of another type fails the cast and is replaced by a new pin view.
  auto view = std::dynamic_pointer_cast<PXAnnotationView>(
      mapView.dequeueReusableAnnotationViewWithIdentifier(kPXAnnotationViewIdentifier));
  if (view) {
    view->setAnnotation(annotation);
  } else {
    view = std::make_shared<PXAnnotationView>(annotation, kPXAnnotationViewIdentifier);
  }
  return view;
}

void PXVenueViewController::didAddAnnotationViews(MapView&, const std::vector<std::shared_ptr<AnnotationView>>& views) {
  logDebug(kLog, "mapView:didAddAnnotationViews: " + std::to_string(views.size()));
}

void PXVenueViewController::resetButtonDidClicked() {
  auto venue = storedVenue();
  // A stored place whose lat or lng is exactly 0 counts as having no position and falls through to
  // the user's location. The two-argument call leaves centreCoordinate_ as it was.
  if (venue && venue->lat != 0 && venue->lng != 0) {
    setSelectedVenue(venue, true);
    loadResultsAtCoordinate(CLLocationCoordinate2D{venue->lat, venue->lng});
    return;
  }
  mapView_->setShowsUserLocation(true);
  // The overload sets the centre to (0, 0), a valid coordinate, so the centring below animates.
  setSelectedVenue(nullptr);
  // A map that stopped showing the user's location has forgotten it: its
  // next fix centres the map and loads, as the first one did.
  if (!CLLocationCoordinate2DIsValid(mapView_->userLocation()->coordinate())) userLocated_ = false;
  centerUserLocationAtMapCenter();
  loadResultsAtCoordinate(mapView_->userLocation()->coordinate());
}

// ---------------------------------------------------------------- selection

void PXVenueViewController::setSelectedVenue(std::shared_ptr<PXVenue> venue, bool animated) {
  // A place given here first hides the user dot. An equal place keeps the current object. The
  // outcomes are: no selection turns confirm off; a user-list place, or one at (0, 0), gets no
  // pin, shows the user and allows confirm only when it differs from the stored place; any other
  // place is pinned and centred and allows confirm. The reload moves the check mark.
  if (venue) mapView_->setShowsUserLocation(false);
  mapView_->removeAnnotations();
  if (!sameVenue(selectedVenue_, venue)) selectedVenue_ = std::move(venue);
  if (!selectedVenue_) {
    confirmItem_->setEnabled(false);
  } else if (contains(userList(), *selectedVenue_) || (selectedVenue_->lat == 0 && selectedVenue_->lng == 0)) {
    mapView_->setShowsUserLocation(true);
    confirmItem_->setEnabled(!sameVenue(selectedVenue_, storedVenue()));
  } else {
    confirmItem_->setEnabled(true);
    addPin(selectedVenue_);
    mapView_->setCenterCoordinate(CLLocationCoordinate2D{selectedVenue_->lat, selectedVenue_->lng}, animated);
  }
  tableView_->reloadData();
}

void PXVenueViewController::setSelectedVenue(std::shared_ptr<PXVenue> venue) {
  setSelectedVenue(std::move(venue), false);
  // Also moves the centre for the next queries: to the selection's coordinate, or to (0, 0) when
  // nothing is selected.
  centerCoordinate_ = selectedVenue_ ? selectedVenue_->coordinate() : CLLocationCoordinate2D{0, 0};
}

// ---------------------------------------------------------------- nearby places

void PXVenueViewController::loadResultsAtCoordinate(CLLocationCoordinate2D coordinate) {
  // An invalid coordinate returns before searching_ is set, so nothing shows as loading.
  if (!CLLocationCoordinate2DIsValid(coordinate)) return;
  // The search table also reads searching_, so it shows its loading row while a nearby query runs.
  searching_ = true;
  tableView_->reloadData();
  // The query keeps the picker until its answer is merged.
  auto picker = self();
  const std::string momentId = momentIdText();
  // The picker is held strongly until its answer is merged, so mergeNearby runs even after the
  // picker closes. The empty keyword asks for nearby places rather than a search.
  workQueue_->async([picker = std::move(picker), coordinate, momentId]() mutable {
    auto result =
        QMPictureClient::sharedClient()->queryPOIWithCoordinate(coordinate, std::string(), momentId, nullptr);
    // The reference moves on: the picker is let go on the main thread.
    DispatchQueue::main().async(
        [picker = std::move(picker), result = std::move(result)] { picker->mergeNearby(result); });
  });
}

void PXVenueViewController::mergeNearby(const std::optional<PXVenueSearchResult>& result) {
  auto& nearby = commonList();
  // A stored place with a valid coordinate is added to the nearby list while visible and removed
  // from it otherwise, before the answer's places are appended.
  if (auto venue = storedVenue(); venue && CLLocationCoordinate2DIsValid(venue->coordinate())) {
    if (storedVenueVisible(*venue)) {
      if (!contains(nearby, *venue)) nearby.push_back(venue);
    } else {
      std::erase_if(nearby, [&](const auto& v) { return v && v->isEqual(*venue); });
    }
  }
  // A failed query leaves both lists as they were; only the loading state ends. The user list is
  // replaced whole, not merged. Example: nearby [A(id1)] with answer [B(id2), A′(id1), C(no id)]
  // becomes [A, B, C].
  if (result) {
    appendVenuesWithoutRepeats(nearby, result->commonList);
    userList_ = result->userList;
  }
  searching_ = false;
  tableView_->reloadData();
}

void PXVenueViewController::appendVenuesWithoutRepeats(VenueList& list, const VenueList& more,
                                                       const std::function<bool(const PXVenue&)>& accept) {
  // Venues are equal by a non-empty id; one without an id equals nothing.
  std::unordered_set<std::string> ids;
  // Repeats within `more` are caught too, because each new id enters the set. Null venues and
  // venues rejected by accept are skipped. Two venues without an id are both kept.
  ids.reserve(list.size() + more.size());
  for (const auto& venue : list)
    if (venue && !venue->venueId.empty()) ids.insert(venue->venueId);
  for (const auto& venue : more) {
    if (!venue || (accept && !accept(*venue))) continue;
    if (!venue->venueId.empty() && !ids.insert(venue->venueId).second) continue;
    list.push_back(venue);
  }
}

// ---------------------------------------------------------------- the lists

const PXVenueViewController::VenueList* PXVenueViewController::listOfSection(std::int64_t section) const {
  static const VenueList empty;
  // With a user list, section 0 is the user's places, 1 is nearby, and others are null. Without
  // one, only section 0 (nearby) exists. An unset nearby list answers the static empty list.
  if (hasUserList()) {
    if (section == 0) return &*userList_;
    if (section != 1) return nullptr;
  } else if (section != 0) {
    return nullptr;
  }
  return commonList_ ? &*commonList_ : &empty;
}

std::int64_t PXVenueViewController::numberOfSectionsInTableView(TableView& tableView) {
  if (&tableView == searchTableView_.get()) return 1;
  return hasUserList() ? 2 : 1;
}

std::int64_t PXVenueViewController::tableViewNumberOfRowsInSection(TableView& tableView, std::int64_t section) {
  if (&tableView == searchTableView_.get()) {
    // One loading row while searching, one message row when there are no results, otherwise one
    // row per result.
    if (searching_) return 1;
    return searchedAnnos_.empty() ? 1 : static_cast<std::int64_t>(searchedAnnos_.size());
  }
  const auto* list = listOfSection(section);
  return list ? static_cast<std::int64_t>(list->size()) : 0;
}

std::shared_ptr<TableViewCell> PXVenueViewController::placeCell(TableView& tableView, const PXVenue& venue) {
  auto cell = std::dynamic_pointer_cast<PXVenueCell>(tableView.dequeueReusableCellWithIdentifier(kPXVenueCellIdentifier));
  if (!cell) cell = std::make_shared<PXVenueCell>();
  cell->imageView().setImage(imageNamed("icon_position"));
  cell->textLabel().setText(venue.name.value_or(""));
  if (auto* detail = cell->detailTextLabel()) detail->setText(venue.displayAddress.value_or(""));
  // The selection decides the check mark; with nothing selected, the stored place does.
  const auto& reference = selectedVenue_ ? selectedVenue_ : storedVenue();
  const bool checked = reference && reference->isEqual(venue);
  cell->setAccessoryType(checked ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
  return cell;
}

std::shared_ptr<TableViewCell> PXVenueViewController::messageCell(TableView& tableView, const std::string& text,
                                                                  double height) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kMessageCellIdentifier);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kMessageCellIdentifier);
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->textLabel().setText(text);
  cell->textLabel().setTextAlignment(TextAlignment::Center);
  cell->textLabel().setFont(Font::systemFontOfSize(13));
  (void)height;
  return cell;
}

std::shared_ptr<TableViewCell> PXVenueViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                     IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (&tableView == searchTableView_.get()) {
    // Result rows come first; past them the row shows loading or no-result text. The no-result row
    // is as tall as the table.
    if (row < searchedAnnos_.size()) return placeCell(tableView, *searchedAnnos_[row]);
    if (searching_) return messageCell(tableView, kPXVenueLoadingText, kPXVenueRowHeight);
    return messageCell(tableView, kPXVenueNoResultText, tableView.bounds().size.height);
  }
  const auto* list = listOfSection(indexPath.section);
  // A row past its list, which can happen between a list change and the reload, gets a blank
  // message row.
  if (!list || row >= list->size()) return messageCell(tableView, "", kPXVenueRowHeight);
  return placeCell(tableView, *(*list)[row]);
}

std::optional<double> PXVenueViewController::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                                             IndexPath indexPath) {
  if (&tableView == searchTableView_.get() && !searching_ && searchedAnnos_.empty())
    return tableView.bounds().size.height;
  return kPXVenueRowHeight;
}

std::optional<double> PXVenueViewController::tableViewHeightForHeaderInSection(TableView& tableView, std::int64_t) {
  if (&tableView == searchTableView_.get()) return 0.0;
  return kPXVenueHeaderHeight;
}

std::shared_ptr<View> PXVenueViewController::tableViewViewForHeaderInSection(TableView& tableView,
                                                                            std::int64_t section) {
  if (&tableView == searchTableView_.get()) return nullptr;
  const double width = tableView.bounds().size.width;
  auto header = std::make_shared<View>(Rect::make(0, 0, width, kPXVenueHeaderHeight));
  header->setBackgroundColor(colorWithHexString("#F4F2F6"));
  auto label = std::make_shared<Label>(Rect::make(10, 0, width - 20, kPXVenueHeaderHeight));
  label->setFont(Font::systemFontOfSize(10));
  label->setTextColor(colorWithHexString("#AFABB1"));
  label->setText(hasUserList() && section == 0 ? kPXVenueUserSectionTitle : kPXVenueNearbySectionTitle);
  header->addSubview(label);
  return header;
}

void PXVenueViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  // Deselected at once; the check mark from placeCell shows the choice instead.
  tableView.deselectRowAtIndexPath(indexPath, false);
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (&tableView == searchTableView_.get()) {
    if (row >= searchedAnnos_.size()) return;
    auto venue = searchedAnnos_[row];
    // A search result leaves search mode and drops both lists. The overload moves the centre to
    // the result, and nearby loading starts there, so the lists fill for the result's area.
    leaveSearchMode();
    commonList_.reset();
    userList_.reset();
    setSelectedVenue(venue);
    loadResultsAtCoordinate(CLLocationCoordinate2D{venue->lat, venue->lng});
    return;
  }
  const auto* list = listOfSection(indexPath.section);
  if (!list || row >= list->size()) return;
  // The two-argument call keeps centreCoordinate_, so later searches stay around the previous
  // centre.
  setSelectedVenue((*list)[row], true);
}

bool PXVenueViewController::tableViewCanEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  // Only rows of the user section in the main table can be deleted, and never the row holding the
  // stored place.
  if (&tableView != tableView_.get() || !hasUserList() || indexPath.section != 0) return false;
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= userList_->size()) return false;
  return !sameVenue((*userList_)[row], storedVenue());
}

TableViewCellEditingStyle PXVenueViewController::tableViewEditingStyleForRowAtIndexPath(TableView& tableView,
                                                                                       IndexPath indexPath) {
  return tableViewCanEditRowAtIndexPath(tableView, indexPath) ? TableViewCellEditingStyle::Delete
                                                              : TableViewCellEditingStyle::None;
}

std::optional<std::string> PXVenueViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
    TableView&, IndexPath) {
  return std::string("删除");
}

void PXVenueViewController::tableViewCommitEditingStyle(TableView& tableView, TableViewCellEditingStyle style,
                                                        IndexPath indexPath) {
  if (style != TableViewCellEditingStyle::Delete || !tableViewCanEditRowAtIndexPath(tableView, indexPath)) return;
  const auto row = static_cast<std::size_t>(indexPath.row);
  auto venue = (*userList_)[row];
  if (!venue || venue->venueId.empty()) return;
  const std::string venueId = venue->venueId;
  // The service deletion runs on the work queue and is not awaited; its outcome is only logged.
  workQueue_->async([venueId] {
    OptionalError error;
    if (QMPictureClient::sharedClient()->deleteUserVenueWithId(venueId, &error)) {
      logInfo(kLog, "deleteUserVenue " + venueId + ": deleted");
    } else {
      logWarning(kLog, "deleteUserVenue " + venueId + " error: " +
                           (error ? error->domain + " " + std::to_string(error->code) : std::string("none")));
    }
  });
  // The row leaves the list and the table at once. The last row takes its whole section with it.
  userList_->erase(userList_->begin() + static_cast<std::ptrdiff_t>(row));
  if (userList_->empty()) {
    tableView.deleteSections({0}, TableViewRowAnimation::None);
  } else {
    tableView.deleteRowsAtIndexPaths({indexPath}, TableViewRowAnimation::None);
  }
}

void PXVenueViewController::scrollViewDidScroll(ScrollView& scrollView) {
  if (&scrollView != tableView_.get()) return;
  const double y = scrollView.contentOffset().y;
  // Only pulling down past the top, a negative offset, acts: the map grows by that distance. An
  // offset of −30 makes it kPXVenueMapHeight + 30.
  if (y > 0) return;
  mapView_->setFrame(Rect::make(0, kSearchBarHeight, Screen::main().bounds().size.width, kPXVenueMapHeight + std::abs(y)));
}

// ---------------------------------------------------------------- confirming

bool PXVenueViewController::commitVenue(const std::shared_ptr<PXVenue>& venue) {
  auto record = moment_ ? moment_->dbMoment : nullptr;
  // Fails without a database record or a place; nothing is saved.
  if (!record || !venue) return false;
  // A place from a search answer is a new object even when its row exists
  // (chosen before): the row of its key takes its values.
  auto stored = PXVenue::findOrCreateByPrimaryKey(Value(venue->venueId));
  if (!stored) return false;
  // Copies the fields only when the lookup answered another object than the chosen one.
  if (stored != venue) {
    stored->name = venue->name;
    stored->displayAddress = venue->displayAddress;
    stored->lat = venue->lat;
    stored->lng = venue->lng;
    stored->country = venue->country;
    stored->state = venue->state;
    stored->city = venue->city;
    stored->cityCode = venue->cityCode;
    stored->district = venue->district;
    stored->score = venue->score;
  }
  OptionalError error;
  if (!stored->save(&error)) {
    logError(kLog, "the place " + venue->venueId + " was not saved: " + (error ? error->localizedDescription() : ""));
    return false;
  }
  // The record's venueId is put back when saving fails, so memory matches the stored row.
  const auto previous = record->venueId;
  record->venueId = venue->venueId;
  if (!record->save(&error)) {
    record->venueId = previous;
    logError(kLog, "the moment " + std::to_string(record->ID()) + " was not saved: " +
                       (error ? error->localizedDescription() : ""));
    return false;
  }
  // A moment without a remote id is not sent to the service now.
  if ((!record->remoteID || record->remoteID->empty())) {
    logInfo(kLog, "the moment " + std::to_string(record->ID()) +
                      " has no remote id yet: its place goes to the service with the moment sync");
  } else {
    // Sends the wrapper's own venueId when it has one, otherwise the chosen place's id.
    const std::string venueId = moment_->venueId().value_or(venue->venueId);
    QMPictureClient::sharedClient()->setMomentVenueInBackground(
        *record, venueId, [momentId = *record->remoteID, venueId](const std::shared_ptr<QMResponse>& response) {
          // A null response counts as an error with code 0 in the HTTP error domain.
          auto error = response ? response->error() : OptionalError(Error(kQMPicHttpErrorDomain, 0, Value()));
          if (error)
            logWarning(kLog, "setMomentVenue " + momentId + " " + venueId + " failed: " + error->domain + " " +
                                 std::to_string(error->code));
        });
  }
  // The wrapper is both the sender and the value under kVenueDidChangedMomentKey, so listeners can
  // tell which moment changed. Close happens only on the success path; every earlier failure
  // returns false and the picker stays open.
  NotificationCenter::defaultCenter().post(kVenueDidChangedNotificationKey, moment_.get(),
                                           Value{{kVenueDidChangedMomentKey, Value::object(moment_)}});
  close();
  return true;
}

void PXVenueViewController::doConfirm() {
  // A disabled button or an empty selection does nothing.
  if (!confirmItem_->isEnabled() || !selectedVenue_) return;
  track(kPXVenueEventConfirm);
  commitVenue(selectedVenue_);
}

void PXVenueViewController::doCancel() { close(); }

// ---------------------------------------------------------------- search mode

bool PXVenueViewController::searchBarShouldBeginEditing(SearchBar& bar) {
  bar.setShowsCancelButton(true, false);
  const Rect bounds = view()->bounds();
  const double barHeight = bar.frame().size.height;
  // The dimming layer is made once, with a tap that leaves search mode; later searches reuse it.
  if (!searchLayerView_) {
    searchLayerView_ = std::make_shared<View>();
    searchLayerView_->setBackgroundColor(Color::blackColor().withAlpha(0.8));
    auto weak = weakSelf();
    searchLayerView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
      if (tap.state() != GestureRecognizerState::Ended) return;
      if (auto picker = weak.lock()) picker->leaveSearchMode();
    }));
  }
  // Covers the view below the search bar, then fades from 0.6 to full alpha while the navigation
  // bar hides. Returning true lets editing start.
  searchLayerView_->setFrame(Rect::make(0, barHeight, bounds.size.width, bounds.size.height - barHeight));
  searchLayerView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  view()->addSubview(searchLayerView_);
  searchLayerView_->setAlpha(0.6);
  if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, true);
  auto layer = searchLayerView_;
  View::animateWithDuration(kPXVenueSearchFadeDuration, [layer] { layer->setAlpha(1.0); });
  return true;
}

void PXVenueViewController::searchBarTextDidChange(SearchBar&, const std::string& text) {
  setNeedsCreatePlaceViewHidden(true);
  // Clearing the text removes the results table but stays in search mode, with the dim layer and
  // cancel button still up.
  if (text.empty()) {
    if (searchTableView_) searchTableView_->removeFromSuperview();
    return;
  }
  searchedAnnos_.clear();
  if (searchTableView_) searchTableView_->reloadData();
  showSearchResultTableView();
  // The keyword is recorded before the query, so both the worker and mergeSearch can compare
  // against it.
  searchKeyword_->set(text);
  loadSearchResultsWithKeyword(text, centerCoordinate_);
}

void PXVenueViewController::showSearchResultTableView() {
  if (!searchTableView_) {
    searchTableView_ = std::make_shared<TableView>(Rect{}, TableViewStyle::Plain);
    searchTableView_->setBackgroundColor(Color::whiteColor());
    searchTableView_->setSeparatorColor(colorWithHexString(kSeparatorColor));
    searchTableView_->setSeparatorInset({});
    searchTableView_->setTableFooterView(std::make_shared<View>());
    auto me = self();
    searchTableView_->setDataSource(std::weak_ptr<TableViewDataSource>(me));
    searchTableView_->setDelegate(std::weak_ptr<TableViewDelegate>(me));
  }
  const double top = searchBar_->frame().maxY();
  // The table fills the space from the search bar to the keyboard, and on modern systems 20 points
  // less, never below 0. Example: view 568, bar bottom 44, keyboard 216 gives 308, then 288.
  double height = view()->bounds().size.height - top - keyboardSize_.height;
  if (modernSystem()) height -= 20;
  searchTableView_->setFrame(Rect::make(0, top, view()->bounds().size.width, std::max(0.0, height)));
  searchTableView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  if (searchTableView_->superview() != view().get()) view()->addSubview(searchTableView_);
}

void PXVenueViewController::keyboardDidShow(const Notification& notification) {
  auto end = rectFromValue(notification.userInfo[kKeyboardFrameEndUserInfoKey]);
  if (!end) return;
  auto windows = Window::windows();
  const View* first = windows.empty() ? nullptr : windows.front();
  // The keyboard frame is given in the first window's coordinates and converted into this view's.
  const Rect frame = view()->convertRectFromView(*end, first);
  keyboardSize_ = frame.size;
  logDebug(kLog, "keyboardDidShow: frame " + std::to_string(frame.origin.x) + "," + std::to_string(frame.origin.y) +
                     " " + std::to_string(frame.size.width) + "x" + std::to_string(frame.size.height));
  if (searchTableView_) {
    Rect table = searchTableView_->frame();
    // Refits the existing table to the new keyboard height, without the 20-point cut used in
    // showSearchResultTableView.
    table.size.height = std::max(0.0, view()->bounds().size.height - table.origin.y - keyboardSize_.height);
    searchTableView_->setFrame(table);
  }
}

void PXVenueViewController::loadSearchResultsWithKeyword(const std::string& keyword, CLLocationCoordinate2D coordinate) {
  setNeedsCreatePlaceViewHidden(true);
  searching_ = true;
  if (searchTableView_) searchTableView_->reloadData();
  auto weak = weakSelf();
  const std::string momentId = momentIdText();
  workQueue_->async([weak, current = searchKeyword_, keyword, coordinate, momentId] {
    // A keyword replaced before the worker runs sends no request. An answer that is already sent
    // is checked again in mergeSearch.
    if (current->get() != keyword) return;  // the keyword moved on: nothing is sent
    auto result = QMPictureClient::sharedClient()->queryPOIWithCoordinate(coordinate, keyword, momentId, nullptr);
    DispatchQueue::main().async([weak, keyword, result = std::move(result)] {
      if (auto picker = weak.lock()) picker->mergeSearch(keyword, result);
    });
  });
}

void PXVenueViewController::mergeSearch(const std::string& keyword, const std::optional<PXVenueSearchResult>& result) {
  // An answer to an older keyword would mix its places into the newer search.
  if (keyword != searchKeyword()) {
    logInfo(kLog, "dropped the places found for \"" + keyword + "\": the search is for \"" + searchKeyword() + "\"");
    return;
  }
  if (result) {
    // The user's own places count only when their name starts with the keyword; nearby answers are
    // appended without that filter, skipping repeated ids.
    appendVenuesWithoutRepeats(searchedAnnos_, result->userList,
                               [&](const PXVenue& venue) { return venue.name && venue.name->starts_with(keyword); });
    appendVenuesWithoutRepeats(searchedAnnos_, result->commonList);
  }
  searching_ = false;
  // The create bar shows only when the finished search found nothing.
  setNeedsCreatePlaceViewHidden(!searchedAnnos_.empty());
  if (searchTableView_) searchTableView_->reloadData();
}

void PXVenueViewController::searchBarCancelButtonClicked(SearchBar&) { leaveSearchMode(); }

void PXVenueViewController::leaveSearchMode() {
  // The text is cleared first, then the results, the keyboard, the cancel button, the results
  // table and the create bar go. The navigation bar comes back and the dim layer fades out.
  searchBar_->setText("");
  searchedAnnos_.clear();
  if (searchTableView_) searchTableView_->reloadData();
  if (searchBar_->searchField().isFirstResponder()) searchBar_->searchField().resignFirstResponder();
  searchBar_->setShowsCancelButton(false, false);
  if (searchTableView_ && searchTableView_->superview()) searchTableView_->removeFromSuperview();
  setNeedsCreatePlaceViewHidden(true);
  if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  if (auto layer = searchLayerView_) {
    // Fades back to 0.6 and removes the layer at the end, ready for the next search to fade it in
    // again.
    View::animateWithDuration(
        kPXVenueSearchFadeDuration, [layer] { layer->setAlpha(0.6); },
        [layer](bool) { layer->removeFromSuperview(); });
  }
}

void PXVenueViewController::setNeedsCreatePlaceViewHidden(bool hidden) {
  if (hidden) {
    // Hiding drops the bar object, so the next show builds it again with the current search text
    // in its label. A bar that exists but is not shown is kept.
    if (createPlaceView_ && createPlaceView_->superview()) {
      createPlaceView_->removeFromSuperview();
      createPlaceView_.reset();
    }
    return;
  }
  if (createPlaceView_ && createPlaceView_->superview()) return;
  if (!createPlaceView_) {
    const double width = view()->bounds().size.width;
    // Placed at y 44, just under the search bar, over the results table's first rows.
    auto bar = std::make_shared<View>(Rect::make(0, 44, width, 44));
    bar->setBackgroundColor(Color::whiteColor());
    auto weak = weakSelf();
    ControlAction create{"createPOIButtonDidClicked:", bindWeak(weak, &PXVenueViewController::createPOIButtonDidClicked)};
    auto icon = std::make_shared<Button>(Rect::make(0, 0, 44, 44));
    icon->setImage(imageNamed("poi_manually_add"), kControlStateNormal);
    icon->addTarget(create, kControlEventTouchUpInside);
    bar->addSubview(icon);
    auto label = std::make_shared<Label>(Rect::make(44, 0, width - 44 - 10, 44));
    label->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
    label->setText("点击创建地点 \"" + searchBar_->text() + "\"");
    bar->addSubview(label);
    // A clear button over the whole bar makes any tap on it create the place, as the icon does.
    auto cover = std::make_shared<Button>(bar->bounds());
    cover->setBackgroundColor(Color::clearColor());
    cover->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    cover->addTarget(create, kControlEventTouchUpInside);
    bar->addSubview(cover);
    bar->addSubview(separatorLine(43.5, Screen::main().bounds().size.width));
    createPlaceView_ = bar;
  }
  view()->addSubview(createPlaceView_);
}

// ---------------------------------------------------------------- own places

void PXVenueViewController::createPOIButtonDidClicked() {
  // One creation at a time: a second tap would make a second place.
  if (creating_) return;
  // creationAnswered clears this flag when the answer arrives.
  creating_ = true;
  track(kPXVenueEventCreate);
  const std::string name = searchBar_->text();
  // The moment's own position when it has a record, otherwise the user's current location.
  const CLLocationCoordinate2D location =
      moment_ && moment_->dbMoment ? CLLocationCoordinate2D{moment_->dbMoment->lat, moment_->dbMoment->lng}
                                   : mapView_->userLocation()->coordinate();
  const std::string momentId = momentIdText();
  auto weak = weakSelf();
  // A picker closed before the answer only logs a created id; nothing is saved locally.
  workQueue_->async([weak, name, location, momentId] {
    OptionalError error;
    auto venueId = QMPictureClient::sharedClient()->addUserVenueWithMomentId(momentId, name, location, &error);
    DispatchQueue::main().async([weak, name, venueId = std::move(venueId), error = std::move(error)] {
      if (auto picker = weak.lock()) {
        picker->creationAnswered(name, venueId, error);
      } else if (venueId) {
        logInfo(kLog, "the place " + *venueId + " was created after its picker closed");
      }
    });
  });
}

void PXVenueViewController::creationAnswered(const std::string& name, const std::optional<std::string>& venueId,
                                             const OptionalError& error) {
  // The flag clears whatever the answer, so a failure allows another try.
  creating_ = false;
  // An error, or an answer without an id, shows the failure alert and keeps the picker open.
  if (error || !venueId || venueId->empty()) {
    if (!error) logWarning(kLog, "addUserVenue answered without a venue id");
    AlertView::create("", kPXVenueCreateFailedMessage, {}, std::string("好的"))->show();
    return;
  }
  auto venue = PXVenue::findOrCreateByPrimaryKey(Value(*venueId));
  if (!venue) return;
  venue->name = name;
  // A new place takes the moment's position; commitVenue then saves it, stores it on the moment
  // and closes the picker.
  if (moment_ && moment_->dbMoment) {
    venue->lat = moment_->dbMoment->lat;
    venue->lng = moment_->dbMoment->lng;
  }
  commitVenue(venue);
}
