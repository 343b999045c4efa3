// MapView: the platform's map view as a model: the region it shows and the
// annotations on it. No tiles are loaded or drawn.
//
//   - `setRegion(region, animated)`: the region shown (centre and span,
//     map_math.h; `MKCoordinateRegionMakeWithDistance` makes one from
//     metres); it takes effect at once, animated or not, and the view
//     remembers whether the last change was animated. `centerCoordinate` is
//     the region's centre. The region starts at centre {0, 0} and span
//     {0, 0} (nothing set).
//   - Annotations: `PointAnnotation`s (a coordinate, a title, a subtitle),
//     added and removed by identity, kept in the order added.
//   - `renderToImage()`: a snapshot of the view's bounds (`snapshotView` at
//     the screen's scale), so an image of the view's size in points.
//   - The dump adds "center={31.2304, 121.4737} span={0.005, 0.005}" (six
//     significant digits) and, with annotations, "annotations=[\"外滩\"
//     {31.2304, 121.4737}, ...]".
//
// Threads: main thread only. Ownership: made with std::make_shared; the view
// holds its annotations (shared). Failure: none; a snapshot of a view with
// empty bounds is nullptr.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/map_math.h"
#include "platform/image/image.h"
#include "platform/ui/view.h"

namespace platform {

class PointAnnotation {
 public:
  PointAnnotation() = default;
  PointAnnotation(CLLocationCoordinate2D coordinate, std::string title, std::string subtitle = {})
      : coordinate_(coordinate), title_(std::move(title)), subtitle_(std::move(subtitle)) {}

  CLLocationCoordinate2D coordinate() const { return coordinate_; }
  void setCoordinate(CLLocationCoordinate2D coordinate) { coordinate_ = coordinate; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& subtitle() const { return subtitle_; }
  void setSubtitle(std::string subtitle) { subtitle_ = std::move(subtitle); }

 private:
  CLLocationCoordinate2D coordinate_;
  std::string title_;
  std::string subtitle_;
};

class MapView : public View {
 public:
  MapView();
  explicit MapView(const Rect& frame);

  const MKCoordinateRegion& region() const { return region_; }
  void setRegion(const MKCoordinateRegion& region, bool animated = false);
  CLLocationCoordinate2D centerCoordinate() const { return region_.center; }
  bool lastRegionChangeAnimated() const { return animated_; }

  const std::vector<std::shared_ptr<PointAnnotation>>& annotations() const { return annotations_; }
  void addAnnotation(std::shared_ptr<PointAnnotation> annotation);
  void removeAnnotation(const PointAnnotation* annotation);
  void removeAnnotations();

  ImagePtr renderToImage() const;

  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  MKCoordinateRegion region_;
  bool animated_ = false;
  std::vector<std::shared_ptr<PointAnnotation>> annotations_;
};

}  // namespace platform
