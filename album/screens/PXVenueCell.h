// The place picker's small views.
//
// PXVenueCell: a row of a place list, the subtitle style of the platform's
// cell: the title black in the system font of 13 points, the detail gray in
// the system font of 10 points. The picker fills the texts, the image and the
// check mark.
//
// PXVenueAnnotation: a place as a map annotation: the venue's coordinate
// (the invalid one for a venue without a position) and its name as title.
//
// PXAnnotationView: the pin of every annotation of the picker's map; it shows
// the image "icon_pin" from creation; `setImageName` with another name shows
// that image instead (the same name changes nothing).
//
// Threads: main thread only. Ownership: a cell owns its labels; an annotation
// holds its venue; an annotation view holds its annotation (the map owns the
// view). Failure: none; a missing image shows no picture.
#pragma once

#include <memory>
#include <string>

#include "album/model/Models/PXVenue.h"
#include "platform/ui/map_view.h"
#include "platform/ui/table_view_cell.h"

inline constexpr const char* kPXVenueCellIdentifier = "PXVenueCell";
inline constexpr const char* kPXAnnotationViewIdentifier = "PXAnnotationView";
inline constexpr const char* kPXAnnotationDefaultImage = "icon_pin";

class PXVenueCell : public platform::TableViewCell {
 public:
  explicit PXVenueCell(std::string reuseIdentifier = kPXVenueCellIdentifier);
};

class PXVenueAnnotation : public platform::Annotation {
 public:
  explicit PXVenueAnnotation(std::shared_ptr<PXVenue> venue) : venue_(std::move(venue)) {}
  const std::shared_ptr<PXVenue>& venue() const { return venue_; }
  platform::CLLocationCoordinate2D coordinate() const override;
  std::string title() const override;

 private:
  std::shared_ptr<PXVenue> venue_;
};

class PXAnnotationView : public platform::AnnotationView {
 public:
  PXAnnotationView(std::shared_ptr<platform::Annotation> annotation, std::string reuseIdentifier);
  const std::string& imageName() const { return imageName_; }
  void setImageName(const std::string& name);

 private:
  std::string imageName_;
};
