/*
 * Builds the album cover card and the album list row in code, registers them as interface files,
 * and fills either one from an album. buildOutlets lays out the subview tree both views share.
 * coverNib and rowNib choose the sizes, and the row adds its detail label. loadView loads a
 * registered file and runs initialize on its last view. setAlbum in the shared base sets the texts
 * through the subclass's fillTexts, shows the cover image or the placeholder, and picks the badge
 * images.
 */
#include "album/screens/PXAlbumCoverView.h"

#include "album/model/Cache/UIImageViewPXPhoto.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXAlbumKitResources.h"
#include "app/Categories/UIKitExtensions.h"
#include "platform/core/check.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"

using namespace platform;

namespace {

// A missing image yields null instead of a resized copy; caps of 20 on every side keep the corners
// while the middle stretches.
ImagePtr decoration(const char* name) {
  ImagePtr image = imageNamed(name);
  return image ? image->resizableImageWithCapInsets(EdgeInsets{20, 20, 20, 20}, ImageResizingMode::Stretch) : nullptr;
}

// Shared by both views so that they get the same outlets. The image and its decoration share the
// photo rect, so the frame overlays the photo. The badge background sits 44 points in from the
// photo's right edge and 4 below its top. For the cover's photo at 5,5,140,140 that puts it at x
// 101, y 9.
template <typename V>
void buildOutlets(V& view, const Rect& photo, const Rect& text) {
  const Rect bounds = view.bounds();
  view.bgDecorationView = std::make_shared<ImageView>(bounds);
  view.containerView = std::make_shared<View>(bounds);
  view.centerImageView = std::make_shared<ImageView>(photo);
  view.centerImageView->setClipsToBounds(true);
  view.imageDecorationView = std::make_shared<ImageView>(photo);
  view.textLabel = std::make_shared<Label>(text);
  view.textLabel->setFont(Font::systemFontOfSize(15));
  view.tipBgView = std::make_shared<View>(Rect::make(photo.maxX() - 44, photo.minY() + 4, 40, 20));
  view.firstTip = std::make_shared<ImageView>(Rect::make(2, 2, 16, 16));
  view.secondTip = std::make_shared<ImageView>(Rect::make(22, 2, 16, 16));
  view.tipBgView->addSubview(view.firstTip);
  view.tipBgView->addSubview(view.secondTip);
  // Adding order sets stacking: the background goes behind the container, the frame over the
  // photo, and the badges above everything.
  view.addSubview(view.bgDecorationView);
  view.addSubview(view.containerView);
  view.containerView->addSubview(view.centerImageView);
  view.containerView->addSubview(view.imageDecorationView);
  view.containerView->addSubview(view.textLabel);
  view.containerView->addSubview(view.tipBgView);
}

// The cover card, 150 by 190: the photo above, the name and count below.
std::vector<std::shared_ptr<Responder>> coverNib(Responder*) {
  auto view = std::make_shared<PXAlbumCoverView>(Rect::make(0, 0, 150, 190));
  buildOutlets(*view, Rect::make(5, 5, 140, 140), Rect::make(5, 155, 140, 25));
  return {view};
}

// The row, 320 by 90: the photo on the left, the name and count beside it.
std::vector<std::shared_ptr<Responder>> rowNib(Responder*) {
  auto view = std::make_shared<PXAlbumListView>(Rect::make(0, 0, 320, 90));
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  buildOutlets(*view, Rect::make(10, 10, 70, 70), Rect::make(95, 22, 200, 22));
  // Only the row has a detail label, so fillTexts for the row writes the count there.
  view->detailTextLabel = std::make_shared<Label>(Rect::make(95, 50, 200, 18));
  view->detailTextLabel->setFont(Font::systemFontOfSize(13));
  view->detailTextLabel->setTextColor(colorWithHexValue(0x999999));
  view->containerView->addSubview(view->detailTextLabel);
  return {view};
}

template <typename V>
std::shared_ptr<V> loadView(const char* nib) {
  // An empty load fails the check and returns null instead of reading back() of an empty vector.
  const auto views = Nib::loadNibNamed(nib, nullptr);
  if (views.empty()) {
    checkFailed("views.count > 0");
    return nullptr;
  }
  // A last view of another type casts to null and is returned without initialize.
  auto view = std::dynamic_pointer_cast<V>(views.back());
  if (view) view->initialize();
  return view;
}

}  // namespace

void PXRegisterAlbumViewNibs() {
  registerAlbumScreensResources();
  Nib::registerNib(kPXAlbumCoverViewNibName, coverNib);
  Nib::registerNib(kPXAlbumListViewNibName, rowNib);
}

void PXAlbumContentView::initialize() {
  if (bgDecorationView) bgDecorationView->setImage(decoration("icon_album_bg_decoration"));
  if (imageDecorationView) imageDecorationView->setImage(decoration("icon_album_image_decoration"));
  if (textLabel) textLabel->setAdjustsFontSizeToFitWidth(true);
  placeholder_ = imageNamed(placeholderName());  // made once: a reused row shows it again and again
}

void PXAlbumContentView::setAlbum(std::shared_ptr<QMAlbum> album) {
  album_ = std::move(album);
  if (!album_) return;
  fillTexts(*album_);

  if (centerImageView) {
    // Falls back to loading the placeholder for a view whose initialize did not run.
    ImagePtr placeholder = placeholder_ ? placeholder_ : imageNamed(placeholderName());
    if (album_->haveCoverImage()) {
      centerImageView->setContentMode(ContentMode::ScaleAspectFill);
      if (auto cover = coverPhotoWithAlbum(*album_)) setImageWithPhoto(*centerImageView, *cover, placeholder, 2);
    } else {
      // Cancels any load started for an earlier album so that it cannot replace the placeholder on
      // this reused view.
      ca_cancelCurrentImageLoad(*centerImageView);
      centerImageView->setContentMode(ContentMode::Center);
      centerImageView->setImage(placeholder);
    }
  }

  // Shared and bound shows link then tv; shared alone shows link with the second emptied; bound
  // alone shows tv first; neither hides the badge background.
  const bool shared = album_->isShared;
  const bool bound = album_->bindedTV() != nullptr;
  if (!shared && !bound) {
    if (tipBgView) tipBgView->setHidden(true);
    return;
  }
  if (tipBgView) tipBgView->setHidden(false);
  if (firstTip) firstTip->setImage(imageNamed(shared ? "icon_album_cover_link" : "icon_album_cover_tv"));
  if (secondTip) secondTip->setImage(shared && bound ? imageNamed("icon_album_cover_tv") : nullptr);
}

std::shared_ptr<PXAlbumCoverView> PXAlbumCoverView::albumCoverView() {
  return loadView<PXAlbumCoverView>(kPXAlbumCoverViewNibName);
}

void PXAlbumCoverView::fillTexts(QMAlbum& album) {
  if (!textLabel) return;
  AttributedString text(album.name, TextAttributes{.foregroundColor = colorWithHexValue(0x666666)});
  // The count is cast to int to match %d; the two leading spaces separate it from the name within
  // the one label.
  text.append(AttributedString(stringWithFormat("  %d", static_cast<int>(album.pictureCount)),
                               TextAttributes{.foregroundColor = colorWithHexValue(0x999999)}));
  textLabel->setAttributedText(std::move(text));
}

std::shared_ptr<PXAlbumListView> PXAlbumListView::albumListView() {
  return loadView<PXAlbumListView>(kPXAlbumListViewNibName);
}

void PXAlbumListView::fillTexts(QMAlbum& album) {
  if (textLabel) textLabel->setText(album.name);
  // The row puts the bare count in its own label instead of appending it to the name.
  if (detailTextLabel) detailTextLabel->setText(stringWithFormat("%d", static_cast<int>(album.pictureCount)));
}
