// Test support of the timeline's kit: moments of plain display photos, and a
// data source and delegate that serve them to an expandable collection view
// laid out by PXMomentLayout, configuring each photo square as the
// timeline's provider does.
//
// Threads: the test's (main) thread. Ownership: the fixture owns the view,
// its source and the moments. Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/Models/PXMomentWrapper.h"
#include "album/model/Models/PXPhoto.h"
#include "album/screens/PXExpandableCollectionView.h"
#include "album/screens/PXMomentLayout.h"
#include "album/screens/PXPhotoSquareCell.h"
#include "platform/foundation/device.h"
#include "platform/ui/ui_driver.h"

inline std::shared_ptr<PXMomentWrapper> makeMoment(std::size_t photos) {
  auto moment = std::make_shared<PXMomentWrapper>();
  for (std::size_t i = 0; i < photos; ++i) {
    auto photo = std::make_shared<PXPhoto>();
    photo->remoteID.set("R" + std::to_string(i));
    photo->moment = moment;
    moment->photoCollection.push_back(photo);
  }
  return moment;
}

class MomentsSource : public PXExpandableCollectionViewDataSource,
                      public PXExpandableCollectionViewDelegate,
                      public PXPhotoSquareCellDelegate {
 public:
  std::vector<std::shared_ptr<PXMomentWrapper>> moments;
  std::vector<std::string> keys;  // one per moment; empty: no keys
  std::shared_ptr<PXMomentLayout> layout;
  std::vector<PXPhotoSquareCell*> longPressed;
  std::vector<platform::IndexPath> expanded;
  std::weak_ptr<PXPhotoSquareCellDelegate> self;

  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override {
    return static_cast<std::int64_t>(moments.size());
  }
  std::int64_t collectionViewNumberOfItemsInSection(platform::CollectionView&, std::int64_t section) override {
    return static_cast<std::int64_t>(moments[static_cast<std::size_t>(section)]->photoCollection.size());
  }
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      platform::CollectionView& view, platform::IndexPath path) override {
    auto cell = std::static_pointer_cast<PXPhotoSquareCell>(view.dequeueReusableCellWithReuseIdentifier("cell", path));
    const auto& moment = moments[static_cast<std::size_t>(path.section)];
    cell->setPhoto(moment->photoCollection[static_cast<std::size_t>(path.item())]);
    cell->setDelegate(self);
    cell->setMoment(moment);
    cell->switchToMultiSelectMode(view.allowsMultipleSelection());
    auto& expandable = static_cast<PXExpandableCollectionView&>(view);
    if (!expandable.isSectionExpanded(path.section)) cell->toggleExpandModeWithIndex(path, layout->collapseThreshold());
    cell->setIndexPath(path);
    return cell;
  }
  std::optional<std::string> collectionViewKeyForSection(platform::CollectionView&, std::int64_t section) override {
    if (keys.empty()) return std::nullopt;
    return keys[static_cast<std::size_t>(section)];
  }
  std::int64_t collectionViewCollapseThresholdForSection(platform::CollectionView&, std::int64_t) override {
    return layout->collapseThreshold();
  }
  void collectionViewDidExpandItemAtIndexPath(platform::CollectionView&, platform::IndexPath path) override {
    expanded.push_back(path);
  }
  std::optional<platform::Size> collectionViewLayoutSizeForItemAtIndexPath(platform::CollectionView&,
                                                                          platform::CollectionViewLayout&,
                                                                          platform::IndexPath path) override {
    return layout->sizeForItemAtIndexPath(path);
  }
  void photoSquareCellDidLongPressed(PXPhotoSquareCell& cell) override { longPressed.push_back(&cell); }
};

// A timeline of `counts` photos per moment, in a full-window collection view
// with the timeline's insets (8 on each side) and 2-point gaps.
struct Timeline {
  std::shared_ptr<MomentsSource> source = std::make_shared<MomentsSource>();
  std::shared_ptr<PXMomentLayout> layout = std::make_shared<PXMomentLayout>();
  std::shared_ptr<PXExpandableCollectionView> view;

  Timeline(platform::UiDriver& ui, const std::vector<std::size_t>& counts) {
    for (std::size_t n : counts) source->moments.push_back(makeMoment(n));
    source->layout = layout;
    source->self = source;
    layout->setSectionInset(platform::EdgeInsets{0, 8, 10, 8});
    layout->setMinimumLineSpacing(2);
    layout->setMinimumInteritemSpacing(2);
    view = std::make_shared<PXExpandableCollectionView>(ui.window().bounds(), layout);
    view->registerClassForCellWithReuseIdentifier(platform::CollectionView::cellClass<PXPhotoSquareCell>(), "cell");
    view->setDataSource(source);
    view->setDelegate(source);
    ui.window().addSubview(view);
    ui.settle();
  }
};

// Sets the device's idiom and system version for a test's life.
class ScopedDevice {
 public:
  ScopedDevice(platform::UserInterfaceIdiom idiom, std::string version)
      : idiom_(platform::Device::current().userInterfaceIdiom()),
        name_(platform::Device::current().systemName()),
        version_(platform::Device::current().systemVersion()) {
    platform::Device::current().setUserInterfaceIdiom(idiom);
    platform::Device::current().setSystem(name_, std::move(version));
  }
  ~ScopedDevice() {
    platform::Device::current().setUserInterfaceIdiom(idiom_);
    platform::Device::current().setSystem(name_, version_);
  }

 private:
  platform::UserInterfaceIdiom idiom_;
  std::string name_, version_;
};
