// PXExpandableCollectionView: a collection view whose long sections show
// only their first items until they are expanded, without the real data
// source knowing. The view stands between the platform and the data source
// given to `setDataSource` (`myDataSource`):
//
//   - It reports the data source's sections; a section "should collapse"
//     when its real item count is greater than its collapse threshold (the
//     delegate's `collectionViewCollapseThresholdForSection`; without a
//     PXExpandableCollectionViewDelegate nothing collapses). Such a section,
//     while not expanded, reports the threshold; any other, its real count.
//     Cells and supplementary views come from the data source unchanged.
//   - `expandSectionWithItemIndexPath` (of a collapsed section that should
//     collapse) inserts items threshold … n − 1 in one batch of updates;
//     `collapseSectionWithItemIndexPath` (of an expanded one) deletes them.
//     The expanded state changes inside the batch. When the batch ends the
//     delegate hears `collectionViewDidExpand...` / `...DidCollapse...` with
//     the path that started it, then the completion gets true. A call that
//     changes nothing calls nothing.
//   - `indexPathForExpandActionItemWithSection`: item threshold − 1 of a
//     section that should collapse (the square with the expand control).
//   - Expansion is kept per moment, not per position: when the data source
//     names its sections (PXExpandableCollectionViewDataSource's
//     `collectionViewKeyForSection`), a section's state is its key's, so a
//     reload that moves a moment keeps it expanded wherever it lands; a
//     section without a key is kept by number and forgotten on `reloadData`.
//   - Many sections: when the real data source answers every section's count
//     at once (`collectionViewNumberOfItemsInSections`, collection_view.h),
//     the delegate gives one threshold for every section
//     (`collectionViewCollapseThresholdForEverySection`) and, while moments
//     are expanded by key, the data source finds their sections
//     (`collectionViewSectionsForKeys`), the view answers the platform's
//     bulk question the same way from those arrays; otherwise (or with
//     sections expanded by number) it answers false and is asked section by
//     section.
//   - The optional tap filter: the recogniser set as `tapGestureRecognizer`
//     (the view as its delegate) receives a touch only while it is possible
//     and the touch lies on the first item of a section.
//
// Threads: main thread only. Ownership: the view is made with make_shared
// (it installs itself as the platform data source, held weakly); the real
// data source and the delegate are held weakly, the completion until the
// batch ends. Failure: none; a gone data source reports no sections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/collection_view.h"
#include "platform/ui/gesture_recognizer.h"

class PXExpandableCollectionViewDelegate : public platform::CollectionViewDelegate {
 public:
  virtual std::int64_t collectionViewCollapseThresholdForSection(platform::CollectionView& collectionView,
                                                                 std::int64_t section) = 0;
  // Optional: the threshold of every section, when they share one; nullopt
  // (the default): asked section by section.
  virtual std::optional<std::int64_t> collectionViewCollapseThresholdForEverySection(
      platform::CollectionView& collectionView) {
    return std::nullopt;
  }
  virtual void collectionViewDidExpandItemAtIndexPath(platform::CollectionView& collectionView,
                                                      platform::IndexPath indexPath) {}
  virtual void collectionViewDidCollapseItemAtIndexPath(platform::CollectionView& collectionView,
                                                        platform::IndexPath indexPath) {}
};

// A data source that names its sections by a key that stays with the same
// content across reloads (the timeline's: the moment id).
class PXExpandableCollectionViewDataSource : public platform::CollectionViewDataSource {
 public:
  virtual std::optional<std::string> collectionViewKeyForSection(platform::CollectionView& collectionView,
                                                                 std::int64_t section) {
    return std::nullopt;
  }
  // Optional: the sections whose keys are among `keys` (a key no section has
  // gives none), appended to `sections`, answering true; the default answers
  // false (the view then asks each section's key).
  virtual bool collectionViewSectionsForKeys(platform::CollectionView& collectionView,
                                             const std::set<std::string>& keys, std::vector<std::int64_t>& sections) {
    return false;
  }
};

class PXExpandableCollectionView : public platform::CollectionView,
                                   public platform::CollectionViewDataSource,
                                   public platform::GestureRecognizerDelegate {
 public:
  using Completion = std::function<void(bool finished)>;

  PXExpandableCollectionView(const platform::Rect& frame, std::shared_ptr<platform::CollectionViewLayout> layout);

  // Keeps `dataSource` as the real data source and installs the view itself.
  void setDataSource(std::weak_ptr<platform::CollectionViewDataSource> dataSource);
  std::shared_ptr<platform::CollectionViewDataSource> myDataSource() const { return myDataSource_.lock(); }
  // Forgets the sections expanded by number, then reloads.
  void reloadData();

  bool isSectionExpanded(std::int64_t section);
  bool sectionShouldCollapse(std::int64_t section);
  bool itemCountGreaterThanCollapseThresholdForSection(std::int64_t section);
  std::optional<platform::IndexPath> indexPathForExpandActionItemWithSection(std::int64_t section);
  void expandSectionWithItemIndexPath(platform::IndexPath indexPath, Completion completion = {});
  void collapseSectionWithItemIndexPath(platform::IndexPath indexPath);

  std::shared_ptr<platform::GestureRecognizer> tapGestureRecognizer() const { return tapGestureRecognizer_; }
  void setTapGestureRecognizer(std::shared_ptr<platform::GestureRecognizer> recognizer);

  // What the platform asks of the view.
  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView& collectionView) override;
  std::int64_t collectionViewNumberOfItemsInSection(platform::CollectionView& collectionView,
                                                   std::int64_t section) override;
  bool collectionViewNumberOfItemsInSections(platform::CollectionView& collectionView,
                                             std::vector<std::int64_t>& counts) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      platform::CollectionView& collectionView, platform::IndexPath indexPath) override;
  std::shared_ptr<platform::CollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
      platform::CollectionView& collectionView, const std::string& kind, platform::IndexPath indexPath) override;
  bool shouldReceiveTouch(platform::GestureRecognizer& recognizer, const platform::Touch& touch) override;

 private:
  std::int64_t thresholdForSection(std::int64_t section);
  std::int64_t realCount(std::int64_t section);
  std::optional<std::string> keyForSection(std::int64_t section);
  void setExpanded(std::int64_t section, bool expanded);
  void toggleExpandState(platform::IndexPath indexPath, Completion completion);

  std::weak_ptr<platform::CollectionViewDataSource> myDataSource_;
  std::set<std::int64_t> expandedSections_;
  std::set<std::string> expandedKeys_;
  std::shared_ptr<platform::GestureRecognizer> tapGestureRecognizer_;
};
