/*
 * Styles the place picker's rows, exposes a venue to the map as an annotation, and keeps the pin
 * view's image matched to its stored name.
 */
#include "album/screens/PXVenueCell.h"

#include "platform/image/named_images.h"
#include "platform/ui/label.h"

using namespace platform;

PXVenueCell::PXVenueCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {
  textLabel().setTextColor(Color::blackColor());
  textLabel().setFont(Font::systemFontOfSize(13));
  // The detail label is reached by pointer and styled only when the cell has one.
  if (auto* detail = detailTextLabel()) {
    detail->setTextColor(Color::grayColor());
    detail->setFont(Font::systemFontOfSize(10));
  }
}

CLLocationCoordinate2D PXVenueAnnotation::coordinate() const {
  // A null venue gives the invalid coordinate, which the map's validity checks reject.
  return venue_ ? venue_->coordinate() : kCLLocationCoordinate2DInvalid;
}

// Empty when there is no venue or the venue has no name.
std::string PXVenueAnnotation::title() const { return venue_ && venue_->name ? *venue_->name : std::string(); }

PXAnnotationView::PXAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier)), imageName_(kPXAnnotationDefaultImage) {
  setImage(imageNamed(imageName_));
}

void PXAnnotationView::setImageName(const std::string& name) {
  // The same name returns early, so the image is not looked up again.
  if (name == imageName_) return;
  imageName_ = name;
  setImage(imageNamed(name));
}
