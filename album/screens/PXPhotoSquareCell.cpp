/*
 * Shows a square photo cell in a collection view. It holds a thumbnail that starts as a
 * placeholder, an upload icon, a check button for multi-select, and a lazily made dark cover. The
 * cover shows how many photos are left and asks the parent expandable collection view to expand
 * the section. setPhoto swaps the observers on the photo's remote ID and upload flag, so
 * refreshUploadState reruns whenever either changes. toggleExpandModeWithIndex records the index
 * path that the cover's action later passes to the parent. prepareForReuse hides the cover and
 * leaves multi-select.
 */
#include "album/screens/PXPhotoSquareCell.h"

#include <cmath>

#include "album/model/Cache/UIImageViewPXPhoto.h"
#include "album/screens/PXAlbumKitResources.h"
#include "album/screens/PXExpandableCollectionView.h"
#include "app/Categories/UIKitExtensions.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/ui/application.h"
#include "platform/ui/device_orientation.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

// Set at once on every photo change, before the real image loads.
constexpr const char* kPlaceholderName = "img_default.png";

// Screen width, except in landscape on system versions from 7.0 up to but not including 8.0, where
// it is the screen height minus 20.
double usableScreenWidth() {
  const Rect b = Screen::main().bounds();
  const DeviceOrientation o = deviceOrientation();
  if (o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight) {
    const std::string version = Device::current().systemVersion();
    if (numericCompare(version, "7.0") >= 0 && numericCompare(version, "8.0") < 0) return b.size.height - 20;
  }
  return b.size.width;
}

}  // namespace

PXCoverButton::PXCoverButton(const Rect& frame) : Button(frame, ButtonType::Custom) {}

// The title is a 30-high band centred on the middle, with a 10-high image band right under it. For
// content 100 high: title y 35 to 65, image y 65 to 75.
Rect PXCoverButton::titleRectForContentRect(const Rect& contentRect) const {
  return Rect::make(0, contentRect.size.height / 2 - 15, contentRect.size.width, 30);
}

Rect PXCoverButton::imageRectForContentRect(const Rect& contentRect) const {
  return Rect::make(0, contentRect.size.height / 2 + 15, contentRect.size.width, 10);
}

// On a 320 screen: w0 = floor(300 / 3) = 100; kind 1 = floor(302 / 2) = 151; kind 2 = 3 × 100 + 4
// = 304.
double PXPhotoSquareCell::widthForCellSize(std::int64_t kind) {
  const double s = usableScreenWidth();
  const double w0 = std::floor((s - 16 - 4) / 3);
  if (kind == 1) return std::floor((s - 16 - 2) / 2);
  if (kind == 2) return 3 * w0 + 4;
  return w0;
}

// Frames narrower than the kind-1 width give 0, others 500; the value is passed as the size to
// setImageWithPhoto.
int PXPhotoSquareCell::sizeFromFrame(const Rect& frame) { return frame.size.width < widthForCellSize(1) ? 0 : 500; }

PXPhotoSquareCell::PXPhotoSquareCell(const Rect& frame) : CollectionViewCell(frame) { loadComponents(); }

void PXPhotoSquareCell::loadComponents() {
  registerAlbumScreensResources();
  const Rect b = bounds();
  imageView_ = std::make_shared<ImageView>(b);
  imageView_->setContentMode(ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  imageView_->setBackgroundColor(colorWithHexValue(0xFBF9F6));
  contentView().addSubview(imageView_);

  uploadingIconView_ = std::make_shared<ImageView>(imageNamed("icon_photoSaving"));
  uploadingIconView_->setHidden(true);
  contentView().addSubview(uploadingIconView_);

  // Not interactive, so touches reach the cell and selection comes only from the selected
  // observation below; layoutSubviews re-centres it at (width - 19, 19).
  selectButton_ = std::make_shared<PXCheckButton>(Rect::make(b.size.width - 47, 0, 47, 47));
  selectButton_->setType(1);
  selectButton_->setHidden(true);
  selectButton_->setUserInteractionEnabled(false);
  contentView().addSubview(selectButton_);

  // The observation is the cell's own and ends with it.
  selectedObservation_ = observe("selected", [this](View&) { selectButton_->setSelected(isSelected()); });

  longPressGesture_ = std::make_shared<LongPressGestureRecognizer>(
      [this](GestureRecognizer& recognizer) { onLongPressedPhoto(recognizer); });
  addGestureRecognizer(longPressGesture_);
}

void PXPhotoSquareCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  const Rect b = bounds();
  imageView_->setFrame(b);
  // For a 100-point cell, the icon is centred at (84, 84).
  uploadingIconView_->setCenter(Point{b.size.width - 16, b.size.height - 16});
  selectButton_->setCenter(Point{b.size.width - 19, 19});
  // The cover follows the cell's bounds when it is resized.
  if (expandActionButton_) expandActionButton_->setFrame(b);
}

void PXPhotoSquareCell::setPhoto(std::shared_ptr<PXPhoto> photo) {
  // The same photo returns early, so it is not reloaded and the placeholder does not flash.
  if (photo == photo_) return;
  ImagePtr placeholder = imageNamed(kPlaceholderName);
  imageView_->setImage(placeholder);
  // Dropped before the swap so the old photo's changes stop refreshing this cell.
  remoteIDToken_.reset();
  uploadingToken_.reset();
  photo_ = std::move(photo);
  if (photo_) {
    // The tokens are the cell's, so the observers go with it.
    remoteIDToken_ = photo_->remoteID.observe([this](const auto&, const auto&) { refreshUploadState(); });
    uploadingToken_ = photo_->isUploading.observe([this](const auto&, const auto&) { refreshUploadState(); });
  }
  // Also runs for a null photo, which hides the icon.
  refreshUploadState();
  if (photo_) setImageWithPhoto(*imageView_, *photo_, placeholder, sizeFromFrame(frame()), {});
}

void PXPhotoSquareCell::refreshUploadState() {
  // Stops any spin first, so the icon rotates only while the photo is uploading.
  qm_stop(*uploadingIconView_);
  // A photo with a remote ID, or no photo, hides the icon. Without a remote ID the icon shows,
  // still unless uploading.
  if (!photo_ || photo_->remoteID.get()) {
    uploadingIconView_->setHidden(true);
    return;
  }
  uploadingIconView_->setHidden(false);
  if (photo_->isUploading.get()) qm_rotate(*uploadingIconView_);
}

void PXPhotoSquareCell::switchToMultiSelectMode(bool on) {
  selectButton_->setHidden(!on);
  // Leaving multi-select clears the check but not the cell's own selection.
  if (!on) selectButton_->setSelected(false);
}

void PXPhotoSquareCell::toggleExpandModeWithIndex(IndexPath indexPath, std::int64_t collapseThreshold) {
  indexPath_ = indexPath;
  const std::int64_t count = moment_ ? static_cast<std::int64_t>(moment_->photoCollection.size()) : 0;
  // For threshold 9 with 12 photos, unexpanded, only item 8 shows the cover.
  const bool show = !inExpandMode() && indexPath.item() == collapseThreshold - 1 && count > collapseThreshold;
  showExpandActionButton(show);
}

void PXPhotoSquareCell::showExpandActionButton(bool show) {
  if (!show) {
    if (expandActionButton_) expandActionButton_->setHidden(true);
    return;
  }
  if (!expandActionButton_) {
    // Made once and reused; added to the cell itself, above the content view.
    expandActionButton_ = std::make_shared<PXCoverButton>(bounds());
    expandActionButton_->setBackgroundColor(Color::white(0, 0.4));
    expandActionButton_->titleLabel().setFont(Font::systemFontOfSize(28));
    expandActionButton_->titleLabel().setTextAlignment(TextAlignment::Center);
    expandActionButton_->imageView().setContentMode(ContentMode::Center);
    expandActionButton_->setImage(imageNamed("icon_expanding_arrow"), kControlStateNormal);
    // The cover belongs to the cell, so its action cannot outlive it.
    expandActionButton_->addTarget(ControlAction{"_expandButtonDidClicked:", [this] { performExpandActionWithCompletion({}); }},
                                   kControlEventTouchUpInside);
    addSubview(expandActionButton_);
  }
  const std::int64_t count = moment_ ? static_cast<std::int64_t>(moment_->photoCollection.size()) : 0;
  // With 12 photos the title reads "3".
  expandActionButton_->setTitle(stringWithFormat("%u", static_cast<unsigned>(count - 9)), kControlStateNormal);
  expandActionButton_->setHidden(false);
}

void PXPhotoSquareCell::performExpandActionWithCompletion(ExpandCompletion completion) {
  // Expands only when the superview is a PXExpandableCollectionView and an index path was
  // recorded; the cover hides either way.
  if (PXExpandableCollectionView* parent = parentCollectionView(); parent && indexPath_)
    parent->expandSectionWithItemIndexPath(*indexPath_, std::move(completion));
  showExpandActionButton(false);
}

PXExpandableCollectionView* PXPhotoSquareCell::parentCollectionView() const {
  return dynamic_cast<PXExpandableCollectionView*>(superview());
}

void PXPhotoSquareCell::onLongPressedPhoto(GestureRecognizer& recognizer) {
  // Acts only when the press begins and only outside multi-select. The delegate is weak and
  // skipped once released.
  if (recognizer.state() != GestureRecognizerState::Began || !selectButton_->isHidden()) return;
  if (auto d = delegate_.lock()) d->photoSquareCellDidLongPressed(*this);
}

void PXPhotoSquareCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  // Reuse resets the cover and multi-select; the photo and recorded index path stay until set
  // again.
  showExpandActionButton(false);
  switchToMultiSelectMode(false);
}
