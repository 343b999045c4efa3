// PXMomentLayout: the flow layout of the moments timeline. Every photo
// square's size follows from how many photos its moment shows, a moment of
// nine or more shown photos starts with one big square and two small ones
// beside it, and one card-shaped decoration (PXMomentCardView) lies behind
// the whole content.
//
//   - The size map (`itemSizeMap`, rebuilt by `updateItemMap` from the grid
//     unit `PXPhotoSquareCell::widthForCellSize`: W0, W1, W2) is keyed
//     `layoutType` (1) + 10 × n for n = 1 … 9 shown photos (9 stands for
//     every moment of nine or more). A phone, and a device that does not say
//     its idiom, gets the phone tables; a pad the same but a lone photo is W0;
//     any other idiom leaves the map as it was (empty at first).
//   - `sizeForItemAtIndexPath`: the size of the item in the map under the key
//     of its section's reported item count, else W0 × W0 (an item past its
//     list, an expanded moment's later photos, an empty map). The timeline's
//     delegate answers the flow layout's size question with it, so a
//     moment's sizes follow from its reported count alone: the layout tells
//     the flow layout so (`itemSizeClassOfSection`), which then asks the
//     sizes of one moment per count and places the others alike, and a
//     preparation costs the moments, not their photos (every moment is of
//     that one class: `itemSizeClassOfEverySection`). A delegate of this
//     layout must answer item sizes by the section's count (as
//     `sizeForItemAtIndexPath` does).
//   - Rectangle queries take the flow layout's attributes and, for a section
//     of nine or more reported items, change the cached objects in place:
//     item 0 becomes the big square (2 W0 + 2 on each side) at its own
//     origin (`referOrigin`), items 1 and 2 the third column's two squares.
//     The first element of the first query after each rebuild brings the
//     card decoration's attributes (kind "cardView", the whole content, z
//     index −1) along; `isDecorationViewExist` tells whether it was handed out.
//     A rebuild is the layout's creation, a preparation of the layout (a
//     reload, a batch of updates, an invalidation: the collection view drops
//     a decoration then) and a device orientation change.
//   - On kDeviceOrientationDidChangeNotification (delivered on the main
//     queue) it logs "Device orientation did change !", rebuilds the map,
//     clears the decoration flag and invalidates itself.
//
// Threads: main thread only. Ownership: the collection view owns its layout;
// the orientation observer belongs to the layout and goes with it.
// Failure: none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Categories/QMObservers.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"

// The card behind the timeline's content: the gray background with the
// stretched card image inset 5 points at the top and the sides.
class PXMomentCardView : public platform::CollectionReusableView {
 public:
  static constexpr const char* kind() { return "cardView"; }
  static double uniqueInstanceTag() { return 3355152.0; }

  explicit PXMomentCardView(const platform::Rect& frame = {});
  platform::ImageView& cardView() const { return *cardView_; }
  // Made before its place is known, the card image takes its frame from
  // the attributes, as if the view had been made with their frame.
  void applyLayoutAttributes(const platform::CollectionViewLayoutAttributes& attributes) override;

 private:
  std::shared_ptr<platform::ImageView> cardView_;
};

class PXMomentLayout : public platform::CollectionViewFlowLayout, public QMObservers {
 public:
  PXMomentLayout();

  std::int64_t layoutType() const { return layoutType_; }
  void setLayoutType(std::int64_t type) { layoutType_ = type; }
  const std::map<std::int64_t, std::vector<platform::Size>>& itemSizeMap() const { return itemSizeMap_; }
  bool isDecorationViewExist() const { return decorationViewExist_; }
  void setIsDecorationViewExist(bool exist) { decorationViewExist_ = exist; }
  platform::Point referOrigin() const { return referOrigin_; }
  static constexpr std::int64_t collapseThreshold() { return 9; }

  void updateItemMap();
  platform::Size sizeForItemAtIndexPath(platform::IndexPath indexPath);

  void prepareLayout() override;
  std::vector<platform::CollectionViewLayoutAttributesPtr> layoutAttributesForElementsInRect(
      const platform::Rect& rect) override;
  platform::CollectionViewLayoutAttributesPtr layoutAttributesForDecorationViewOfKind(
      const std::string& kind, platform::IndexPath indexPath) override;

 protected:
  std::optional<std::int64_t> itemSizeClassOfSection(std::int64_t section, std::int64_t count) override;
  std::optional<std::int64_t> itemSizeClassOfEverySection() override { return layoutType_; }

 private:
  std::int64_t layoutType_ = 1;
  std::map<std::int64_t, std::vector<platform::Size>> itemSizeMap_;
  bool decorationViewExist_ = false;
  platform::Point referOrigin_;
};
