/*
 * Implements the moments timeline's flow layout and the card decoration drawn behind it. The
 * constructor builds the size map, registers the card view for its kind and starts observing
 * orientation changes. Each orientation change rebuilds the map, clears the decoration flag and
 * invalidates the layout. sizeForItemAtIndexPath looks each item up in the map by layoutType plus
 * ten times its section's item count, with the count capped at nine. The rectangle query turns the
 * first three items of a large section into one big square and two small ones beside it. It also
 * hands out the card's attributes once, until prepareLayout or a rotation clears
 * decorationViewExist_ again.
 */
#include "album/screens/PXMomentLayout.h"

#include <algorithm>

#include "album/screens/PXAlbumKitResources.h"
#include "album/screens/PXPhotoSquareCell.h"
#include "app/Categories/UIKitExtensions.h"
#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/ui/device_orientation.h"

using namespace platform;

namespace {
constexpr LogCategory kLog{"album"};
}  // namespace

PXMomentCardView::PXMomentCardView(const Rect& frame) : CollectionReusableView(frame) {
  registerAlbumScreensResources();
  const Rect b = bounds();
  // The card image is inset 5 on the left and right and starts 5 down, but keeps the full bounds
  // height, so its bottom edge sits 5 points below the view's.
  cardView_ = std::make_shared<ImageView>(Rect::make(5, 5, b.size.width - 10, b.size.height));
  cardView_->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  // Cap insets of 100 on every side keep the corners at their natural size and stretch only the
  // middle; if the named image is not found, the view simply has no image.
  if (ImagePtr card = imageNamed("icon_card_mid"))
    cardView_->setImage(card->resizableImageWithCapInsets(EdgeInsets{100, 100, 100, 100}, ImageResizingMode::Stretch));
  addSubview(cardView_);
  setBackgroundColor(qm_backgroundGrayColor());
}

void PXMomentCardView::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) {
  const Size size = attributes.size();
  // The registration lambda builds the view with an empty frame, so the inset card frame is
  // recomputed here from the attributes' size, e.g. a 320×900 content gives a 310×900 card at (5,
  // 5).
  cardView_->setFrame(Rect::make(5, 5, size.width - 10, size.height));
}

PXMomentLayout::PXMomentLayout() {
  // Set before updateItemMap, which builds nothing for any type other than 1.
  layoutType_ = 1;
  updateItemMap();
  registerClassForDecorationViewOfKind([](const std::string&) { return std::make_shared<PXMomentCardView>(); },
                                       PXMomentCardView::kind());
  // Cleared so that the first rectangle query adds the card.
  decorationViewExist_ = false;
  // The observer is the layout's own and is removed with it.
  qm_observe(kDeviceOrientationDidChangeNotification, [this](const Notification&) {
    logInfo(kLog, "Device orientation did change !");
    updateItemMap();
    decorationViewExist_ = false;
    invalidateLayout();
  });
}

void PXMomentLayout::updateItemMap() {
  // Any other layout type leaves the map exactly as it was.
  if (layoutType_ != 1) return;
  const UserInterfaceIdiom idiom = Device::current().userInterfaceIdiom();
  // An idiom the device does not report is treated like a phone.
  const bool phone = idiom == UserInterfaceIdiom::Phone || idiom == UserInterfaceIdiom::Unspecified;
  if (!phone && idiom != UserInterfaceIdiom::Pad) return;
  const double w0 = PXPhotoSquareCell::widthForCellSize(0);
  const double w1 = PXPhotoSquareCell::widthForCellSize(1);
  const double w2 = PXPhotoSquareCell::widthForCellSize(2);
  const Size s0{w0, w0}, s1{w1, w1}, s2{w2, w2};
  // Appends `times` copies of `size` to the given prefix, e.g. repeat({s1, s1}, s0, 6) gives two
  // half squares followed by six W0 squares.
  auto repeat = [](std::vector<Size> sizes, Size size, int times) {
    sizes.insert(sizes.end(), times, size);
    return sizes;
  };
  // With type 1 the keys run 11, 21, … 91 for moments of 1 to 9 shown photos.
  const std::int64_t t = layoutType_;
  itemSizeMap_.clear();
  itemSizeMap_[t + 10] = {phone ? s2 : s0};
  itemSizeMap_[t + 20] = {s1, s1};
  itemSizeMap_[t + 30] = {s1, s1, s2};
  itemSizeMap_[t + 40] = {s1, s1, s1, s1};
  itemSizeMap_[t + 50] = {s0, s0, s0, s1, s1};
  itemSizeMap_[t + 60] = repeat({}, s0, 6);
  itemSizeMap_[t + 70] = repeat({s1, s1, s1, s1}, s0, 3);
  itemSizeMap_[t + 80] = repeat({s1, s1}, s0, 6);
  // The first entry is W0 wide and 2 W0 + 2 high (100×202 when W0 is 100), which reserves a tall
  // slot in the flow; the rectangle query later widens it into the 202×202 square.
  itemSizeMap_[t + 90] = repeat({Size{w0, 2 * w0 + 2}}, s0, 8);
}

Size PXMomentLayout::sizeForItemAtIndexPath(IndexPath indexPath) {
  const double w0 = PXPhotoSquareCell::widthForCellSize(0);
  const Size fallback{w0, w0};
  CollectionView* view = collectionView();
  // A missing view or a section out of range gets the W0 square.
  if (!view || indexPath.section < 0 || indexPath.section >= view->numberOfSections()) return fallback;
  const std::int64_t n = view->numberOfItemsInSection(indexPath.section);
  // For example, a section of 12 items looks up key 91; that list has nine entries, so items 9–11
  // fall back to W0. A section of zero items looks up key 1, which is absent.
  const auto found = itemSizeMap_.find(layoutType_ + 10 * std::min(collapseThreshold(), n));
  if (found == itemSizeMap_.end() || indexPath.item() < 0 ||
      indexPath.item() >= static_cast<std::int64_t>(found->second.size()))
    return fallback;
  return found->second[static_cast<std::size_t>(indexPath.item())];
}

std::optional<std::int64_t> PXMomentLayout::itemSizeClassOfSection(std::int64_t, std::int64_t) {
  // Every moment's sizes come from the one size map by its count.
  return layoutType_;
}

void PXMomentLayout::prepareLayout() {
  CollectionViewFlowLayout::prepareLayout();
  // A preparation drops the realised decoration; the card comes again with
  // the next query.
  decorationViewExist_ = false;
}

std::vector<CollectionViewLayoutAttributesPtr> PXMomentLayout::layoutAttributesForElementsInRect(const Rect& rect) {
  // The result starts with the same pointers, so the setFrame calls below change the very objects
  // the flow layout answered.
  std::vector<CollectionViewLayoutAttributesPtr> answered = CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
  std::vector<CollectionViewLayoutAttributesPtr> result = answered;
  const double w0 = PXPhotoSquareCell::widthForCellSize(0);
  CollectionView* view = collectionView();
  for (const auto& attributes : answered) {
    if (attributes->representedElementCategory() == CollectionElementCategory::Cell && view) {
      const IndexPath path = attributes->indexPath();
      // The threshold test uses the view's reported count, not the size map.
      if (view->numberOfItemsInSection(path.section) >= collapseThreshold()) {
        if (path.item() == 0) {
          // The origin is remembered across queries, and items 1 and 2 are placed from it. With W0
          // = 100 and origin (8, 161), item 1 goes to (212, 161) and item 2 to (212, 263), each
          // 100×100.
          referOrigin_ = attributes->frame().origin;
          attributes->setFrame(Rect::make(referOrigin_.x, referOrigin_.y, 2 * w0 + 2, 2 * w0 + 2));
        } else if (path.item() == 1) {
          attributes->setFrame(Rect::make(referOrigin_.x + 2 * w0 + 4, referOrigin_.y, w0, w0));
        } else if (path.item() == 2) {
          attributes->setFrame(Rect::make(referOrigin_.x + 2 * w0 + 4, referOrigin_.y + w0 + 2, w0, w0));
        }
      }
    }
    // The card rides on whichever element comes first in the query, whatever its category, and
    // uses that element's index path.
    if (!decorationViewExist_) {
      if (auto card = layoutAttributesForDecorationViewOfKind(PXMomentCardView::kind(), attributes->indexPath()))
        result.push_back(card);
      decorationViewExist_ = true;
    }
  }
  return result;
}

CollectionViewLayoutAttributesPtr PXMomentLayout::layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                                         IndexPath indexPath) {
  auto attributes = CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(kind, indexPath);
  if (kind == PXMomentCardView::kind()) {
    const Size content = collectionViewContentSize();
    // The frame covers the whole content size from the origin, and z index −1 draws it behind the
    // cells.
    attributes->setFrame(Rect::make(0, 0, content.width, content.height));
    attributes->setZIndex(-1);
  }
  return attributes;
}
