/*
 * Models a map as a region, a set of annotations and the views that show them, with no tiles
 * drawn. `setRegion`, `setCenterCoordinate` and the pan handler change `region_`, ask for layout
 * and pair one will-change with one did-change through a generation counter and posted main-loop
 * calls. Annotations live in `annotations_`, with `placements_` at the same index and `members_`
 * for identity checks. `layoutSubviews` derives `visibleMapRect`, moves off-screen views to
 * `reusePool_` first and then gives each on-screen annotation a view. Location news arrives
 * through `LocationForwarder` and adds the user-location annotation on its first fix.
 */
#include "platform/ui/map_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/durations.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/snapshot.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"map"};
// Bounds for the views the map makes itself; `setImage` later resizes a view to its image.
constexpr Size kDefaultAnnotationSize{28, 40};
constexpr Size kUserLocationSize{22, 22};

// `%.6g` keeps six significant digits, so 31.23041 prints "31.2304" and 0.0005 prints "0.0005".
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

// Renders "{lat, lng}" for log warnings and dump facts.
std::string coordinate(CLLocationCoordinate2D c) { return "{" + number(c.latitude) + ", " + number(c.longitude) + "}"; }

}  // namespace

// Hands the location manager's news to the map that owns both.
class MapView::LocationForwarder : public CLLocationManagerDelegate {
 public:
  explicit LocationForwarder(MapView& map) : map_(map) {}
  // Only the last location of a batch is passed on; an empty batch is ignored.
  void didUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) override {
    if (!locations.empty()) map_.userLocationUpdated(locations.back());
  }
  void didFailWithError(CLLocationManager&, const Error& error) override { map_.userLocationFailed(error); }

 private:
  MapView& map_;
};

// Annotation views.

AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {}

// A null image clears the layer's contents but keeps the current size; a real one resizes the
// bounds and keeps the origin.
void AnnotationView::setImage(ImagePtr image) {
  image_ = std::move(image);
  layer().setContents(image_);
  if (image_) setBounds(Rect{bounds().origin, image_->size()});
}

// The map adds the offset when it places views in `layoutSubviews`, so the superview must lay out
// again.
void AnnotationView::setCenterOffset(Point offset) {
  centerOffset_ = offset;
  if (View* map = superview()) map->setNeedsLayout();
}

void AnnotationView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  if (image_) facts.push_back("image=" + imageDumpText(*image_));
  if (annotation_) {
    if (const std::string title = annotation_->title(); !title.empty()) facts.push_back("annotation=\"" + title + "\"");
  }
}

// The map.

MapView::MapView() : MapView(Rect{}) {}

// The target casts to `PanGestureRecognizer` because it is only added to `pan_`.
MapView::MapView(const Rect& frame) : View(frame) {
  pan_ = std::make_shared<PanGestureRecognizer>();
  pan_->addTarget([this](GestureRecognizer& r) { panned(static_cast<PanGestureRecognizer&>(r)); });
  addGestureRecognizer(pan_);
}

MapView::~MapView() = default;

// Only the centre is checked; the span is taken as given. A rejected region changes nothing and
// tells the delegate nothing.
void MapView::setRegion(const MKCoordinateRegion& region, bool animated) {
  if (!CLLocationCoordinate2DIsValid(region.center)) {
    logWarning(kLog, "a region centred on " + coordinate(region.center) +
                         ", which is not a valid coordinate, was not taken; the map stays at " +
                         coordinate(region_.center));
    return;
  }
  region_ = region;
  regionChanged(animated);
}

// Keeps the current span and replaces only the centre.
void MapView::setCenterCoordinate(CLLocationCoordinate2D center, bool animated) {
  if (!CLLocationCoordinate2DIsValid(center)) {
    logWarning(kLog, "the centre " + coordinate(center) +
                         ", which is not a valid coordinate, was not taken; the map stays at " +
                         coordinate(region_.center));
    return;
  }
  region_.center = center;
  regionChanged(animated);
}

// Each call bumps `regionGeneration_`, so only the latest posted did-change acts. For example, an
// animated `setRegion` posts generation 1 after the animation duration, and a plain
// `setCenterCoordinate` then posts generation 2 for the next turn. Generation 2 fires first and
// clears `regionChanging_`, and generation 1 finds a stale number and returns: one will-change,
// one did-change.
void MapView::regionChanged(bool animated) {
  animated_ = animated;
  setNeedsLayout();
  if (!regionChanging_) {
    regionChanging_ = true;
    if (auto d = delegate()) d->regionWillChangeAnimated(*this, animated);
  }
  const std::uint64_t generation = ++regionGeneration_;
  auto done = bindWeak(weakSelf(), &MapView::tellRegionDidChange, generation, animated);
  if (animated) {
    MainLoop::shared().postAfter(kScrollAnimationDuration, std::move(done));
  } else {
    MainLoop::shared().post(std::move(done));
  }
}

void MapView::tellRegionDidChange(std::uint64_t generation, bool animated) {
  // Returns on a stale generation, or when no change is pending, so no did-change is sent twice.
  if (generation != regionGeneration_ || !regionChanging_) return;
  regionChanging_ = false;
  if (auto d = delegate()) d->regionDidChangeAnimated(*this, animated);
}

std::weak_ptr<MapView> MapView::weakSelf() {
  // A map that no shared_ptr holds (made on the stack) answers nothing later.
  return std::static_pointer_cast<MapView>(weak_from_this().lock());
}

// Widens the narrower side to the view's aspect. For a 200 x 100 view, aspect 2, a 1000 x 1000 map
// rectangle becomes 2000 x 1000. If the shorter side is then below the closest zoom, it is set to
// exactly that and the other side follows the aspect. A view with no size gets the rectangle's
// absolute size back.
MKMapSize MapView::fittedSize(const MKCoordinateRegion& region) const {
  const MKMapRect rect = MKMapRectForCoordinateRegion(region);
  double width = std::fabs(rect.size.width), height = std::fabs(rect.size.height);
  const Size view = bounds().size;
  if (!(view.width > 0 && view.height > 0)) return {width, height};
  const double aspect = view.width / view.height;
  if (width < height * aspect) {
    width = height * aspect;
  } else {
    height = width / aspect;
  }
  const double closest = kMapViewClosestZoomSpan / 360 * MKMapSizeWorld.width;
  // The negated `>=` is true for NaN, so a NaN size also falls to the closest zoom.
  if (!(std::min(width, height) >= closest)) {  // NaN spans too
    if (aspect >= 1) {
      height = closest;
      width = closest * aspect;
    } else {
      width = closest;
      height = closest / aspect;
    }
  }
  return {width, height};
}

// The centre passes through unchanged; only the span comes from converting the fitted rectangle
// back.
MKCoordinateRegion MapView::regionThatFits(const MKCoordinateRegion& region) const {
  const Size view = bounds().size;
  if (!CLLocationCoordinate2DIsValid(region.center) || !(view.width > 0 && view.height > 0)) return region;
  const MKMapSize size = fittedSize(region);
  const MKMapPoint c = MKMapPointForCoordinate(region.center);
  const MKMapRect rect = MKMapRectMake(c.x - size.width / 2, c.y - size.height / 2, size.width, size.height);
  return {region.center, MKCoordinateRegionForMapRect(rect).span};
}

// Skips `regionThatFits`'s checks, so with empty bounds the rectangle is the region's own size.
MKMapRect MapView::visibleMapRect() const {
  const MKMapSize size = fittedSize(region_);
  const MKMapPoint c = MKMapPointForCoordinate(region_.center);
  return MKMapRectMake(c.x - size.width / 2, c.y - size.height / 2, size.width, size.height);
}

// Gestures.

bool MapView::isScrollEnabled() const { return pan_->isEnabled(); }

void MapView::setScrollEnabled(bool enabled) { pan_->setEnabled(enabled); }

// Began records the start centre and the scale in map points per view point; a zero-width view
// gives scale 0, so the pan does not move the map. Began then falls through to Changed, so its
// translation is applied at once.
void MapView::panned(PanGestureRecognizer& pan) {
  switch (pan.state()) {
    case GestureRecognizerState::Began: {
      panStartCenter_ = region_.center;
      const double width = bounds().size.width;
      panScale_ = width > 0 ? visibleMapRect().size.width / width : 0;
      if (!regionChanging_) {
        regionChanging_ = true;
        if (auto d = delegate()) d->regionWillChangeAnimated(*this, false);
      }
      // Sends no new will-change if one is already pending; bumping the generation stales any
      // posted did-change.
      ++regionGeneration_;  // a did-change still due waits for the pan's end
      [[fallthrough]];
    }
    case GestureRecognizerState::Changed: {
      const Point t = pan.translationInView(this);
      const MKMapPoint start = MKMapPointForCoordinate(panStartCenter_);
      const double world = MKMapSizeWorld.width;
      // `fmod` keeps the dividend's sign, so a negative result gets one world added: a start of 10
      // moved by 30 gives world − 20. Latitude is clamped to the map instead.
      double x = std::fmod(start.x - t.x * panScale_, world);
      if (x < 0) x += world;
      const double y = std::clamp(start.y - t.y * panScale_, 0.0, MKMapSizeWorld.height);
      region_.center = MKCoordinateForMapPoint({x, y});
      animated_ = false;
      setNeedsLayout();
      return;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled:
      // On the next turn, so that every recogniser has heard the end first.
      MainLoop::shared().post(bindWeak(weakSelf(), &MapView::tellRegionDidChange, ++regionGeneration_, false));
      return;
    default: return;
  }
}

// The user's location.

void MapView::setShowsUserLocation(bool shows) {
  // Returns early on no change, so the off path below only runs after the on path made
  // `locationManager_`.
  if (shows == showsUserLocation_) return;
  showsUserLocation_ = shows;
  userLocation_->updating_ = shows;
  if (shows) {
    // The forwarder is made before the manager so the manager gets its delegate before updates
    // start.
    locationForwarder_ = std::make_shared<LocationForwarder>(*this);
    locationManager_ = std::make_unique<CLLocationManager>();
    locationManager_->setDelegate(locationForwarder_);
    locationManager_->startUpdatingLocation();
    return;
  }
  // Stops and drops the manager before its delegate, then forgets the location. If the user
  // location was a member, it also leaves the annotation list and its view goes to the pool.
  locationManager_->stopUpdatingLocation();
  locationManager_.reset();
  locationForwarder_.reset();
  userLocation_->location_.reset();
  if (members_.erase(userLocation_.get())) eraseAnnotations({userLocation_.get()});
  setNeedsLayout();
}

// The first fix appends the user location as the last annotation; later fixes only change
// `location_`, and layout notices that the coordinate moved.
void MapView::userLocationUpdated(const CLLocation& location) {
  userLocation_->location_ = location;
  if (members_.insert(userLocation_.get()).second) {
    annotations_.push_back(userLocation_);
    placements_.push_back(place(*userLocation_));
  }
  setNeedsLayout();
  if (auto d = delegate()) d->didUpdateUserLocation(*this, *userLocation_);
}

void MapView::userLocationFailed(const Error& error) {
  if (auto d = delegate()) d->didFailToLocateUserWithError(*this, error);
}

// Annotations.

void MapView::addAnnotation(std::shared_ptr<Annotation> annotation) {
  // Null pointers and pointers already present are ignored. The placement is computed before the
  // `shared_ptr` is moved from.
  if (!annotation || !members_.insert(annotation.get()).second) return;
  placements_.push_back(place(*annotation));
  annotations_.push_back(std::move(annotation));
  setNeedsLayout();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations) {
  for (const auto& a : annotations) addAnnotation(a);
}

void MapView::removeAnnotation(const Annotation* annotation) {
  // The user location is refused. A pointer that is not a member returns without asking for
  // layout.
  if (annotation == userLocation_.get() || !members_.erase(annotation)) return;
  eraseAnnotations({annotation});
  setNeedsLayout();
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations) {
  std::unordered_set<const Annotation*> gone;
  for (const auto& a : annotations) {
    // Nulls, the user location and non-members are skipped, so `gone` holds only pointers just
    // erased from `members_`.
    if (a && a != userLocation_ && members_.erase(a.get())) gone.insert(a.get());
  }
  if (gone.empty()) return;
  eraseAnnotations(gone);
  setNeedsLayout();
}

// Compacts `annotations_` and `placements_` together, keeping order and the shared index. Removing
// B from [A, B, C] pools B's view, moves C to index 1 and resizes both vectors to 2. Callers must
// first have erased from `members_`.
void MapView::eraseAnnotations(const std::unordered_set<const Annotation*>& gone) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < annotations_.size(); ++i) {
    if (gone.contains(annotations_[i].get())) {
      enqueue(annotations_[i].get());  // in the order added, so the pool's order is the same every run
      continue;
    }
    if (kept != i) {
      annotations_[kept] = std::move(annotations_[i]);
      placements_[kept] = placements_[i];
    }
    ++kept;
  }
  annotations_.resize(kept);
  placements_.resize(kept);
}

MapView::Placement MapView::place(const Annotation& annotation) {
  const CLLocationCoordinate2D c = annotation.coordinate();
  return {c, MKMapPointForCoordinate(c)};
}

void MapView::removeAnnotations() {
  // Iterates a copy, not the vector that `eraseAnnotations` compacts.
  const auto all = annotations_;
  removeAnnotations(all);
}

// nullptr for annotations without a view, including those out of sight.
std::shared_ptr<AnnotationView> MapView::viewForAnnotation(const Annotation* annotation) const {
  auto it = views_.find(annotation);
  return it == views_.end() ? nullptr : it->second;
}

// Pools are last-in, first-out; `prepareForReuse` runs before the view is handed back.
std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
  auto it = reusePool_.find(identifier);
  if (it == reusePool_.end() || it->second.empty()) return nullptr;
  std::shared_ptr<AnnotationView> view = std::move(it->second.back());
  it->second.pop_back();
  view->prepareForReuse();
  return view;
}

// An annotation without a view does nothing. A pooled view is detached and loses its annotation,
// so the pool does not hold annotations.
void MapView::enqueue(const Annotation* annotation) {
  auto it = views_.find(annotation);
  if (it == views_.end()) return;
  std::shared_ptr<AnnotationView> view = std::move(it->second);
  views_.erase(it);
  view->removeFromSuperview();
  view->setAnnotation(nullptr);
  reusePool_[view->reuseIdentifier()].push_back(std::move(view));
}

// The delegate is asked first. Otherwise a platform view is taken from the pool (keeping its old
// bounds) or made new at default size. Every returned view is pointed at this annotation.
std::shared_ptr<AnnotationView> MapView::makeView(const std::shared_ptr<Annotation>& annotation) {
  std::shared_ptr<AnnotationView> view;
  if (auto d = delegate()) view = d->viewForAnnotation(*this, annotation);
  if (!view) {
    const bool user = annotation == userLocation_;
    const std::string identifier = user ? kUserLocationReuseIdentifier : kDefaultAnnotationReuseIdentifier;
    view = dequeueReusableAnnotationViewWithIdentifier(identifier);
    if (!view) {
      view = std::make_shared<AnnotationView>(annotation, identifier);
      view->setBounds(Rect{{0, 0}, user ? kUserLocationSize : kDefaultAnnotationSize});
    }
  }
  view->setAnnotation(annotation);
  return view;
}

// Nothing is placed without a size. `pointsPerMapPoint` is the reciprocal of the scale. For a 200
// x 100 view with scale 2, a point 50 map points east of the middle sits at x = 100 + 25 +
// offset.x.
void MapView::layoutSubviews() {
  View::layoutSubviews();
  const Size size = bounds().size;
  if (!(size.width > 0 && size.height > 0)) return;
  const MKMapRect rect = visibleMapRect();
  const double pointsPerMapPoint = size.width / rect.size.width;
  const MKMapPoint middle = MKMapPointForCoordinate(region_.center);
  // First the views of annotations out of sight go to the pool, so that
  // those coming into sight find them there.
  std::vector<std::pair<std::shared_ptr<Annotation>, MKMapPoint>> shown;
  for (std::size_t i = 0; i < annotations_.size(); ++i) {
    const Annotation& annotation = *annotations_[i];
    Placement& placement = placements_[i];
    const CLLocationCoordinate2D c = annotation.coordinate();
    // The map point is recomputed only when the coordinate differs from the cached one.
    if (!(c == placement.coordinate)) placement = {c, MKMapPointForCoordinate(c)};
    // Invalid coordinates are never shown, even if their map point falls inside the rectangle.
    if (CLLocationCoordinate2DIsValid(c) && MKMapRectContainsPoint(rect, placement.point)) {
      shown.emplace_back(annotations_[i], placement.point);
    } else {
      enqueue(&annotation);
    }
  }
  std::vector<std::shared_ptr<AnnotationView>> added;
  for (const auto& [annotation, p] : shown) {
    // `shown` holds shared pointers, so an annotation the delegate removed during `makeView` is
    // still alive to be checked here.
    if (!members_.contains(annotation.get())) continue;  // removed by the delegate meanwhile
    std::shared_ptr<AnnotationView> view = viewForAnnotation(annotation.get());
    if (!view) {
      view = makeView(annotation);
      views_[annotation.get()] = view;
      addSubview(view);
      added.push_back(view);
    }
    // From the middle of the view, where the centre coordinate is.
    const Point offset = view->centerOffset();
    view->setCenter({size.width / 2 + (p.x - middle.x) * pointsPerMapPoint + offset.x,
                     size.height / 2 + (p.y - middle.y) * pointsPerMapPoint + offset.y});
  }
  // The delegate hears once per layout, with every view made in it.
  if (added.empty()) return;
  if (auto d = delegate()) d->didAddAnnotationViews(*this, added);
}

ImagePtr MapView::renderToImage() const { return snapshotView(*this, 0); }

// The user location appears only in its own fact, with a coordinate once located, and is left out
// of the annotations list.
void MapView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  facts.push_back("center=" + coordinate(region_.center));
  facts.push_back("span={" + number(region_.span.latitudeDelta) + ", " + number(region_.span.longitudeDelta) + "}");
  if (showsUserLocation_) {
    facts.push_back(userLocation_->location_ ? "shows-user-location=" + coordinate(userLocation_->coordinate())
                                             : "shows-user-location");
  }
  std::string list;
  for (const auto& a : annotations_) {
    if (a == userLocation_) continue;
    list += list.empty() ? "annotations=[" : ", ";
    list += "\"" + a->title() + "\" " + coordinate(a->coordinate());
  }
  if (!list.empty()) facts.push_back(list + "]");
}

}  // namespace platform
