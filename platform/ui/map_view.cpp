#include "platform/ui/map_view.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/snapshot.h"

namespace platform {
namespace {

std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

std::string coordinate(CLLocationCoordinate2D c) { return "{" + number(c.latitude) + ", " + number(c.longitude) + "}"; }

}  // namespace

MapView::MapView() = default;
MapView::MapView(const Rect& frame) : View(frame) {}

void MapView::setRegion(const MKCoordinateRegion& region, bool animated) {
  region_ = region;
  animated_ = animated;
  setNeedsLayout();
}

void MapView::addAnnotation(std::shared_ptr<PointAnnotation> annotation) {
  if (!annotation || std::find(annotations_.begin(), annotations_.end(), annotation) != annotations_.end()) return;
  annotations_.push_back(std::move(annotation));
}

void MapView::removeAnnotation(const PointAnnotation* annotation) {
  std::erase_if(annotations_, [annotation](const auto& a) { return a.get() == annotation; });
}

void MapView::removeAnnotations() { annotations_.clear(); }

ImagePtr MapView::renderToImage() const { return snapshotView(*this, 0); }

void MapView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  facts.push_back("center=" + coordinate(region_.center));
  facts.push_back("span={" + number(region_.span.latitudeDelta) + ", " + number(region_.span.longitudeDelta) + "}");
  if (!annotations_.empty()) {
    std::string list = "annotations=[";
    for (std::size_t i = 0; i < annotations_.size(); ++i) {
      if (i) list += ", ";
      list += "\"" + annotations_[i]->title() + "\" " + coordinate(annotations_[i]->coordinate());
    }
    facts.push_back(list + "]");
  }
}

}  // namespace platform
