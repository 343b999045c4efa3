// MapView: the platform's map view as a model: the region it shows, the
// user's location, the annotations on it and the views that show them. No
// tiles are loaded or drawn.
//
// Region (map_math.h for regions, map points and map rectangles):
//   - `setRegion(region, animated)` and `setCenterCoordinate(coordinate,
//     animated)` (the span kept) take effect at once, animated or not, and
//     the view remembers whether the last change was animated. A region or
//     centre whose centre is not a valid coordinate is not taken: the region
//     stays as it was and the log says so. The region starts at centre
//     {0, 0} and span {0, 0} (nothing set). `centerCoordinate` is the
//     region's centre.
//   - Each change tells the delegate `regionWillChangeAnimated` at once and
//     `regionDidChangeAnimated` after kScrollAnimationDuration when
//     animated, on a later main-loop turn when not. A change made while an
//     earlier one has not yet been told done tells no second will-change:
//     its did-change replaces the earlier one, so the two always pair up.
//   - `regionThatFits(region)`: the region with the same centre whose map
//     rectangle has the view's aspect: the narrower side of the region's map
//     rectangle is widened (never narrowed), and the rectangle's shorter
//     side is never less than `kMapViewClosestZoomSpan` degrees of
//     longitude's worth of map points (the closest zoom; the rectangle grows
//     about its centre, keeping the aspect). A view without a size, or a
//     centre that is not valid, gives the region back unchanged.
//   - `visibleMapRect()`: the map rectangle the view shows: of the size that
//     `regionThatFits` gives the current region, centred on the map point of
//     the centre (the centre coordinate is at the middle of the view).
//     One map point is `visibleMapRect().size.width / bounds().size.width`
//     points of the view ("the scale").
//   - A pan on the map (its own pan recogniser, on while `scrollEnabled`)
//     moves the centre by the finger's movement at the scale the map had
//     when the pan began (the map follows the finger: a pan to the left
//     moves the centre east), tells will-change when it begins and
//     did-change (not animated) once, on the turn after the finger lifts.
//     The centre stays a valid coordinate (the latitude within the square
//     world, the longitude wrapped into [-180, 180)). Recognisers that a
//     screen adds to the map see the same touches; they recognise together
//     with the map's pan when their delegate allows it
//     (gesture_recognizer.h). `zoomEnabled` and `rotateEnabled` are kept
//     (no pinch or rotation gestures are modelled).
//
// User location: `setShowsUserLocation(true)` makes a location manager
// (location_manager.h) and starts its updates; each location moves
// `userLocation()` there and tells `didUpdateUserLocation`, and each failure
// `didFailToLocateUserWithError`. The permission is the application's to ask
// for: the map asks nothing. Turning it off stops the updates and forgets
// the location. `userLocation()->coordinate()` is the invalid coordinate
// until the first location.
//
// Annotations: anything that has a coordinate (`Annotation`;
// `PointAnnotation` with a title and subtitle), added and removed by
// identity, kept in the order added. The user location is one of them from
// its first location until the map stops showing it; it cannot be removed
// otherwise (`removeAnnotation` of it and `removeAnnotations()` leave it).
//
// Annotation views: during layout, every annotation whose map point lies in
// `visibleMapRect()` (containment as map_math.h) has a view, a subview of
// the map centred on that point (plus the view's `centerOffset`), asked of
// the delegate's `viewForAnnotation` (nullptr: a plain `AnnotationView` of
// the platform, 28 x 40 for a place, 22 x 22 for the user location). A view
// whose annotation leaves the visible rectangle or the map leaves the map
// and goes to the reuse pool of its reuse identifier;
// `dequeueReusableAnnotationViewWithIdentifier` hands a pooled one back
// (after `prepareForReuse`), or nullptr. So the views made are never more
// than those in view plus those pooled. After each layout that gave views
// to annotations, `didAddAnnotationViews` lists those views.
// `viewForAnnotation(annotation)` (the map's) answers the view an annotation
// has now, or nullptr.
//
//   - `renderToImage()`: a snapshot of the view's bounds (`snapshotView` at
//     the screen's scale), so an image of the view's size in points.
//   - The dump adds "center={31.2304, 121.4737} span={0.005, 0.005}" (six
//     significant digits); while the user location is shown,
//     "shows-user-location" and, once located, "={lat, lng}" after it; and,
//     with other annotations, "annotations=[\"外滩\" {31.2304, 121.4737},
//     ...]". Annotation views have lines of their own, with "image=" when
//     they show one.
//
// Threads: main thread only. Ownership: made with std::make_shared; the view
// holds its annotations, its annotation views and the pooled ones, and its
// location manager; an annotation view holds its annotation; the delegate is
// held weakly. Failure: none; a snapshot of a view with empty bounds is
// nullptr.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/error.h"
#include "platform/foundation/location_manager.h"
#include "platform/foundation/map_math.h"
#include "platform/image/image.h"
#include "platform/ui/view.h"

namespace platform {

class MapView;
class PanGestureRecognizer;

// The closest zoom: the least span, in degrees of longitude, that a map's
// shorter side shows (about 55 m at the equator).
inline constexpr double kMapViewClosestZoomSpan = 0.0005;
// The reuse identifiers of the platform's own annotation views.
inline constexpr const char* kDefaultAnnotationReuseIdentifier = "MKDefaultAnnotation";
inline constexpr const char* kUserLocationReuseIdentifier = "MKUserLocation";

class Annotation {
 public:
  virtual ~Annotation() = default;
  virtual CLLocationCoordinate2D coordinate() const = 0;
  virtual std::string title() const { return {}; }
  virtual std::string subtitle() const { return {}; }
};

class PointAnnotation : public Annotation {
 public:
  PointAnnotation() = default;
  PointAnnotation(CLLocationCoordinate2D coordinate, std::string title, std::string subtitle = {})
      : coordinate_(coordinate), title_(std::move(title)), subtitle_(std::move(subtitle)) {}

  CLLocationCoordinate2D coordinate() const override { return coordinate_; }
  void setCoordinate(CLLocationCoordinate2D coordinate) { coordinate_ = coordinate; }
  std::string title() const override { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  std::string subtitle() const override { return subtitle_; }
  void setSubtitle(std::string subtitle) { subtitle_ = std::move(subtitle); }

 private:
  CLLocationCoordinate2D coordinate_;
  std::string title_;
  std::string subtitle_;
};

// The user's location on a map (MapView::userLocation).
class UserLocation : public Annotation {
 public:
  CLLocationCoordinate2D coordinate() const override {
    return location_ ? location_->coordinate() : kCLLocationCoordinate2DInvalid;
  }
  std::string title() const override { return "当前位置"; }
  // The last location; none before the first.
  const std::optional<CLLocation>& location() const { return location_; }
  bool isUpdating() const { return updating_; }

 private:
  friend class MapView;
  std::optional<CLLocation> location_;
  bool updating_ = false;
};

class AnnotationView : public View {
 public:
  AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);

  const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
  void setAnnotation(std::shared_ptr<Annotation> annotation) { annotation_ = std::move(annotation); }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // The picture the view shows; setting one sizes the view to it.
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  // Where the view's centre stands from its annotation's point, in points.
  Point centerOffset() const { return centerOffset_; }
  void setCenterOffset(Point offset);

  // Called as the map hands a pooled view back out.
  virtual void prepareForReuse() {}

  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  std::shared_ptr<Annotation> annotation_;
  std::string reuseIdentifier_;
  ImagePtr image_;
  Point centerOffset_;
};

class MapViewDelegate {
 public:
  virtual ~MapViewDelegate() = default;
  virtual void regionWillChangeAnimated(MapView& mapView, bool animated) {}
  virtual void regionDidChangeAnimated(MapView& mapView, bool animated) {}
  virtual void didUpdateUserLocation(MapView& mapView, UserLocation& userLocation) {}
  virtual void didFailToLocateUserWithError(MapView& mapView, const Error& error) {}
  // nullptr: the platform's own view.
  virtual std::shared_ptr<AnnotationView> viewForAnnotation(MapView& mapView,
                                                            const std::shared_ptr<Annotation>& annotation) {
    return nullptr;
  }
  virtual void didAddAnnotationViews(MapView& mapView, const std::vector<std::shared_ptr<AnnotationView>>& views) {}
};

class MapView : public View {
 public:
  MapView();
  explicit MapView(const Rect& frame);
  ~MapView() override;

  std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The region.
  const MKCoordinateRegion& region() const { return region_; }
  void setRegion(const MKCoordinateRegion& region, bool animated = false);
  CLLocationCoordinate2D centerCoordinate() const { return region_.center; }
  void setCenterCoordinate(CLLocationCoordinate2D coordinate, bool animated = false);
  bool lastRegionChangeAnimated() const { return animated_; }
  MKCoordinateRegion regionThatFits(const MKCoordinateRegion& region) const;
  MKMapRect visibleMapRect() const;

  // Gestures.
  bool isScrollEnabled() const;
  void setScrollEnabled(bool enabled);
  bool isZoomEnabled() const { return zoomEnabled_; }
  void setZoomEnabled(bool enabled) { zoomEnabled_ = enabled; }
  bool isRotateEnabled() const { return rotateEnabled_; }
  void setRotateEnabled(bool enabled) { rotateEnabled_ = enabled; }

  // The user's location.
  bool showsUserLocation() const { return showsUserLocation_; }
  void setShowsUserLocation(bool shows);
  const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }

  // Annotations.
  const std::vector<std::shared_ptr<Annotation>>& annotations() const { return annotations_; }
  void addAnnotation(std::shared_ptr<Annotation> annotation);
  void addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
  void removeAnnotation(const Annotation* annotation);
  void removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
  // Every annotation but the user location.
  void removeAnnotations();
  std::shared_ptr<AnnotationView> viewForAnnotation(const Annotation* annotation) const;
  std::shared_ptr<AnnotationView> dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);

  ImagePtr renderToImage() const;

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  class LocationForwarder;

  std::weak_ptr<MapView> weakSelf();
  void regionChanged(bool animated);
  void tellRegionDidChange(std::uint64_t generation, bool animated);
  void panned(PanGestureRecognizer& pan);
  MKMapSize fittedSize(const MKCoordinateRegion& region) const;
  void userLocationUpdated(const CLLocation& location);
  void userLocationFailed(const Error& error);
  void enqueue(const Annotation* annotation);
  std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<Annotation>& annotation);

  std::weak_ptr<MapViewDelegate> delegate_;
  MKCoordinateRegion region_;
  bool animated_ = false;
  bool regionChanging_ = false;
  std::uint64_t regionGeneration_ = 0;
  bool zoomEnabled_ = true;
  bool rotateEnabled_ = true;

  std::shared_ptr<PanGestureRecognizer> pan_;
  CLLocationCoordinate2D panStartCenter_;
  double panScale_ = 0;

  bool showsUserLocation_ = false;
  std::shared_ptr<UserLocation> userLocation_ = std::make_shared<UserLocation>();
  std::unique_ptr<CLLocationManager> locationManager_;
  std::shared_ptr<LocationForwarder> locationForwarder_;

  // Where each annotation (same index) stood when its map point was last
  // computed: the point is computed again only when the coordinate moved.
  struct Placement {
    CLLocationCoordinate2D coordinate;
    MKMapPoint point;
  };
  static Placement place(const Annotation& annotation);
  void eraseAnnotations(const std::unordered_set<const Annotation*>& gone);

  std::vector<std::shared_ptr<Annotation>> annotations_;
  std::vector<Placement> placements_;
  std::unordered_set<const Annotation*> members_;
  std::unordered_map<const Annotation*, std::shared_ptr<AnnotationView>> views_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<AnnotationView>>> reusePool_;
};

}  // namespace platform
