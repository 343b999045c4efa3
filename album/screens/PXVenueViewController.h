// PXVenueViewController: the place picker of a moment (storyboard "Pixory"),
// shown as the first screen of a navigation controller of its own, presented;
// it closes by dismissing that presentation.
//
// The screen: the search bar "这个地方叫什么" at the top, the 168-point map
// under it (with the reset button "icon_original_point") and the list of the
// user's own places ("自建的地点") above the nearby places ("附近的地点").
// "取消" closes storing nothing; "确定" (enabled by the selection rules) saves
// the selected venue and the moment with its venue id, asks the photo service
// to set the moment's place, posts kVenueDidChangedNotificationKey (object and
// user info {"moment"}: the moment wrapper) and closes; events 3057 (confirm)
// and 3058 (an own place created) are tracked in page 3009.
//
// Opening (`viewDidAppear`): a stored venue is selected; with a position the
// map is centred on it at a span of 0.005 degrees and nearby places are asked
// for there; without one the map shows the user's location and the first fix
// centres it and loads. No stored venue: location permission restricted or
// denied shows "未能获得位置服务授权，请开启后重试" / "确定", which closes the
// picker; not determined asks for when-in-use permission; the map shows the
// user's location. A later change to restricted or denied, while on screen,
// shows the same alert.
//
// Nearby places: the photo service's place search (no keyword) at a
// coordinate, sent from the work queue, merged on the main queue: the stored
// venue is kept in (or dropped from) the nearby list by whether its map point
// lies in the map's visible rectangle, the answer's places are appended
// without repeating a venue id, and its own places replace the own-place
// list. A drag of the map re-queries at the map's centre once the map settles
// (the stored venue put first with its pin, or the selection cleared when it
// left the visible area). Own places other than the stored venue's row can be
// deleted ("删除"); the service is told from the work queue, failures logged.
// The reset button selects the stored venue again (one with a position) and
// loads around it, or clears the selection and goes back to the user's
// location (when the map has forgotten it, its next fix centres and loads).
//
// Search mode (the search bar begins editing): a dimming layer, the
// navigation bar hidden, one query per change of the text (not sent when the
// keyword has moved on by the time the work queue runs it; an answer for a
// keyword that is no longer the current one is dropped). Results: own places
// whose name begins with the keyword, then nearby places, no venue id twice;
// rows "正在加载..." while a query runs and "没有搜索到相关结果" when none was
// found, then the bar "点击创建地点 \"<text>\"" creates an own place of that
// name (taps while a creation is in flight are ignored), which becomes the
// moment's place as confirming does; a refused creation, or one answered
// without a venue id, shows "创建地点失败，请稍后重试" / "好的" and stores
// nothing. Taking a result leaves search mode, selects it and loads nearby
// places around it.
//
// The photo service is told a moment's place only for a moment that has a
// remote id (the local record keeps the venue for the moment sync); a failed
// call is logged.
//
// Threads: main thread only; service queries run on the work queue (the
// global queue unless a test sets another) and come back on the main queue. A
// nearby query holds the picker until its answer is merged; keyword queries
// and creations hold it weakly (a closed picker drops their answers); every
// reference to the picker is dropped on the main thread.
// Ownership: the picker owns its views, lists and location manager; the map,
// tables, search bar and recogniser hold it weakly as their delegate.
// Failure: service failures leave the lists as they were (nothing is shown,
// except the creation's alert); a failed save is logged and nothing is posted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/PXMomentWrapper.h"
#include "album/model/Models/PXVenue.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/location_manager.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/map_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/table_view.h"

inline constexpr const char* kPXVenueViewControllerIdentifier = "PXVenueViewController";
inline constexpr const char* kPXVenuePickerTitle = "更改位置";
inline constexpr const char* kPXVenueSearchPlaceholder = "这个地方叫什么";
inline constexpr const char* kPXVenueUserSectionTitle = "自建的地点";
inline constexpr const char* kPXVenueNearbySectionTitle = "附近的地点";
inline constexpr const char* kPXVenueLocationDeniedMessage = "未能获得位置服务授权，请开启后重试";
inline constexpr const char* kPXVenueLoadingText = "正在加载...";
inline constexpr const char* kPXVenueNoResultText = "没有搜索到相关结果";
inline constexpr const char* kPXVenueCreateFailedMessage = "创建地点失败，请稍后重试";
inline constexpr double kPXVenueMapHeight = 168;
inline constexpr double kPXVenueRowHeight = 45;
inline constexpr double kPXVenueHeaderHeight = 24;
inline constexpr double kPXVenueRegionDistance = 0.005;  // metres: the map's closest zoom
inline constexpr double kPXVenueSelectedSpan = 0.005;    // degrees
inline constexpr double kPXVenueSearchFadeDuration = 0.2;
inline constexpr unsigned long kPXVenueEventConfirm = 3057;
inline constexpr unsigned long kPXVenueEventCreate = 3058;
inline constexpr unsigned long kPXVenuePage = 3009;

class PXVenueViewController : public QMBaseViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate,
                              public platform::MapViewDelegate,
                              public platform::SearchBarDelegate,
                              public platform::CLLocationManagerDelegate,
                              public platform::GestureRecognizerDelegate {
 public:
  using VenueList = std::vector<std::shared_ptr<PXVenue>>;

  PXVenueViewController();
  ~PXVenueViewController() override;

  static std::optional<std::string> storyboardName();
  static std::optional<std::string> storyboardIdentifier() { return std::string(kPXVenueViewControllerIdentifier); }

  const std::shared_ptr<PXMomentWrapper>& moment() const { return moment_; }
  void setMoment(std::shared_ptr<PXMomentWrapper> moment) {
    moment_ = std::move(moment);
    storedVenue_.reset();
  }

  // Appends the venues of `more` (those `accept` takes, all without it) in
  // their order, leaving out every venue id the list holds already: the
  // merge of the nearby places and of the keyword results. Linear in both
  // lists (a set of the ids).
  static void appendVenuesWithoutRepeats(VenueList& list, const VenueList& more,
                                         const std::function<bool(const PXVenue&)>& accept = {});

  // Where service calls run (the global queue by default).
  void setWorkQueue(platform::DispatchQueuePtr queue) { workQueue_ = std::move(queue); }

  // State, as the screen shows it.
  VenueList& commonList();
  VenueList& userList();
  bool hasUserList() const { return userList_ && !userList_->empty(); }
  const VenueList& searchedAnnos() const { return searchedAnnos_; }
  const std::shared_ptr<PXVenue>& selectedVenue() const { return selectedVenue_; }
  platform::CLLocationCoordinate2D centerCoordinate() const { return centerCoordinate_; }
  bool isSearching() const { return searching_; }
  std::string searchKeyword() const { return searchKeyword_->get(); }
  bool userLocated() const { return userLocated_; }

  platform::SearchBar* searchBar() const { return searchBar_.get(); }
  platform::MapView* mapView() const { return mapView_.get(); }
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::TableView* searchTableView() const { return searchTableView_.get(); }
  platform::View* searchLayerView() const { return searchLayerView_.get(); }
  platform::View* createPlaceView() const { return createPlaceView_.get(); }
  platform::Button* resetButton() const { return resetButton_.get(); }
  platform::CLLocationManager* locationManager() const { return locationManager_.get(); }
  platform::BarButtonItem* confirmItem() const { return confirmItem_.get(); }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

  // Actions.
  void doConfirm();
  void doCancel();
  void resetButtonDidClicked();
  void createPOIButtonDidClicked();
  void setSelectedVenue(std::shared_ptr<PXVenue> venue);
  void setSelectedVenue(std::shared_ptr<PXVenue> venue, bool animated);
  void loadResultsAtCoordinate(platform::CLLocationCoordinate2D coordinate);
  void loadSearchResultsWithKeyword(const std::string& keyword, platform::CLLocationCoordinate2D coordinate);
  void setNeedsCreatePlaceViewHidden(bool hidden);
  void showSearchResultTableView();

  // TableViewDataSource
  std::int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  bool commitsEditingStyle() const override { return true; }
  void tableViewCommitEditingStyle(platform::TableView& tableView, platform::TableViewCellEditingStyle style,
                                   platform::IndexPath indexPath) override;

  // TableViewDelegate
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                          std::int64_t section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                  std::int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  platform::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                                             platform::IndexPath indexPath) override;
  std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      platform::TableView& tableView, platform::IndexPath indexPath) override;
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;

  // MapViewDelegate
  void regionDidChangeAnimated(platform::MapView& mapView, bool animated) override;
  void didUpdateUserLocation(platform::MapView& mapView, platform::UserLocation& userLocation) override;
  void didFailToLocateUserWithError(platform::MapView& mapView, const platform::Error& error) override;
  std::shared_ptr<platform::AnnotationView> viewForAnnotation(
      platform::MapView& mapView, const std::shared_ptr<platform::Annotation>& annotation) override;
  void didAddAnnotationViews(platform::MapView& mapView,
                             const std::vector<std::shared_ptr<platform::AnnotationView>>& views) override;

  // SearchBarDelegate
  bool searchBarShouldBeginEditing(platform::SearchBar& bar) override;
  void searchBarTextDidChange(platform::SearchBar& bar, const std::string& text) override;
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override {}
  void searchBarCancelButtonClicked(platform::SearchBar& bar) override;

  // CLLocationManagerDelegate
  void didChangeAuthorizationStatus(platform::CLLocationManager& manager,
                                    platform::CLAuthorizationStatus status) override;

  // GestureRecognizerDelegate
  bool shouldRecognizeSimultaneouslyWith(platform::GestureRecognizer& recognizer,
                                         platform::GestureRecognizer& other) override {
    return true;
  }

 private:
  std::shared_ptr<PXVenueViewController> self();
  std::weak_ptr<PXVenueViewController> weakSelf();
  void loadComponent();
  // The height the bars above take of the view (the status bar, and the
  // navigation bar while shown).
  double topLayoutGuideLength() const;
  void didDragMap(platform::GestureRecognizer& recognizer);
  void keyboardDidShow(const platform::Notification& notification);
  void centerUserLocationAtMapCenter();
  void setMapRegionWithCoordinate(platform::CLLocationCoordinate2D coordinate, bool animated);
  void showLocationDeniedAlert();
  void leaveSearchMode();
  void addPin(const std::shared_ptr<PXVenue>& venue);
  bool storedVenueVisible(const PXVenue& venue) const;
  std::shared_ptr<PXVenue> storedVenue() const;
  std::string momentIdText() const;
  // Stores the venue as the moment's place, tells the service and the
  // screens, closes. False (logged, nothing posted) when a save failed.
  bool commitVenue(const std::shared_ptr<PXVenue>& venue);
  void close();
  void mergeNearby(const std::optional<PXVenueSearchResult>& result);
  void mergeSearch(const std::string& keyword, const std::optional<PXVenueSearchResult>& result);
  void creationAnswered(const std::string& name, const std::optional<std::string>& venueId,
                        const platform::OptionalError& error);
  std::shared_ptr<platform::TableViewCell> placeCell(platform::TableView& tableView, const PXVenue& venue);
  std::shared_ptr<platform::TableViewCell> messageCell(platform::TableView& tableView, const std::string& text,
                                                       double height);
  const VenueList* listOfSection(std::int64_t section) const;

  std::shared_ptr<PXMomentWrapper> moment_;
  // The moment's stored venue, looked up once: it changes only as the
  // picker closes.
  mutable std::optional<std::shared_ptr<PXVenue>> storedVenue_;
  platform::DispatchQueuePtr workQueue_;

  std::optional<VenueList> commonList_;
  std::optional<VenueList> userList_;
  VenueList searchedAnnos_;
  std::shared_ptr<PXVenue> selectedVenue_;
  platform::CLLocationCoordinate2D centerCoordinate_ = platform::kCLLocationCoordinate2DInvalid;
  bool searching_ = false;
  // Shared with the work queue's keyword test, which must not hold the picker
  // (its last reference would go off the main thread).
  std::shared_ptr<platform::Guarded<std::string>> searchKeyword_ = std::make_shared<platform::Guarded<std::string>>();
  bool userLocated_ = false;
  bool userDraggedMapView_ = false;
  bool creating_ = false;
  platform::Size keyboardSize_;

  std::shared_ptr<platform::SearchBar> searchBar_;
  std::shared_ptr<platform::MapView> mapView_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::TableView> searchTableView_;
  std::shared_ptr<platform::View> searchLayerView_;
  std::shared_ptr<platform::View> createPlaceView_;
  std::shared_ptr<platform::Button> resetButton_;
  std::shared_ptr<platform::PanGestureRecognizer> dragRecognizer_;
  std::shared_ptr<platform::BarButtonItem> confirmItem_;
  std::unique_ptr<platform::CLLocationManager> locationManager_;
  platform::Observation keyboardObservation_;
};

// Adds the picker's scene to the album storyboard and installs the album
// screens' module (the photo viewer's place picker) at the start-up interface.
void PXRegisterVenueScreens(platform::Storyboard::Definition& definition);
