/*
 * A collection view that acts as its own data source, proxying the real one held in
 * `myDataSource_`. It cuts any section whose item count exceeds a threshold from the delegate down
 * to that threshold until the section is expanded. Expansion is remembered by the section's key
 * when the data source gives one, and by section number otherwise; `reloadData` forgets the
 * number-based entries but keeps the keyed ones. `toggleExpandState` inserts or deletes the items
 * beyond the threshold in one batch update, then tells the delegate. As gesture delegate, it lets
 * its tap recognizer act only on item 0.
 */
#include "album/screens/PXExpandableCollectionView.h"

#include <limits>
#include <vector>

#include "platform/ui/touch.h"

using namespace platform;

PXExpandableCollectionView::PXExpandableCollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : CollectionView(frame, std::move(layout)) {}

// The real source is kept weakly and the base class is given this view instead, so every base
// query goes through the proxy methods below. This requires the view to be owned by a
// `shared_ptr`.
void PXExpandableCollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
  myDataSource_ = std::move(dataSource);
  auto self = std::static_pointer_cast<PXExpandableCollectionView>(shared_from_this());
  CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource>(
      std::static_pointer_cast<CollectionViewDataSource>(self)));
}

void PXExpandableCollectionView::reloadData() {
  // Section numbers may mean other sections after a reload, so only number-based expansions are
  // forgotten.
  expandedSections_.clear();
  CollectionView::reloadData();
}

std::int64_t PXExpandableCollectionView::thresholdForSection(std::int64_t section) {
  const auto held = delegate();
  auto* d = dynamic_cast<PXExpandableCollectionViewDelegate*>(held.get());
  // Without an expandable delegate the threshold is the maximum, which no count can exceed, so
  // nothing collapses.
  if (!d) return std::numeric_limits<std::int64_t>::max();
  return d->collectionViewCollapseThresholdForSection(*this, section);
}

std::int64_t PXExpandableCollectionView::realCount(std::int64_t section) {
  auto source = myDataSource_.lock();
  // A released data source reads as 0 items.
  return source ? source->collectionViewNumberOfItemsInSection(*this, section) : 0;
}

std::optional<std::string> PXExpandableCollectionView::keyForSection(std::int64_t section) {
  auto source = std::dynamic_pointer_cast<PXExpandableCollectionViewDataSource>(myDataSource_.lock());
  // A plain data source has no keys. A keyed source may also return no key, and in both cases the
  // section is tracked by number.
  if (!source) return std::nullopt;
  return source->collectionViewKeyForSection(*this, section);
}

bool PXExpandableCollectionView::isSectionExpanded(std::int64_t section) {
  // Nothing expanded: no section's key needs making (a reload asks of every section).
  if (expandedKeys_.empty() && expandedSections_.empty()) return false;
  // A section with a key is judged only by the key set, even if its number is also in
  // `expandedSections_`.
  if (auto key = keyForSection(section)) return expandedKeys_.count(*key) > 0;
  return expandedSections_.count(section) > 0;
}

void PXExpandableCollectionView::setExpanded(std::int64_t section, bool expanded) {
  // The store is chosen the same way as in `isSectionExpanded`, so each section is written and
  // read in the same set.
  if (auto key = keyForSection(section)) {
    if (expanded)
      expandedKeys_.insert(*key);
    else
      expandedKeys_.erase(*key);
    return;
  }
  if (expanded)
    expandedSections_.insert(section);
  else
    expandedSections_.erase(section);
}

bool PXExpandableCollectionView::sectionShouldCollapse(std::int64_t section) {
  return itemCountGreaterThanCollapseThresholdForSection(section);
}

bool PXExpandableCollectionView::itemCountGreaterThanCollapseThresholdForSection(std::int64_t section) {
  const std::int64_t threshold = thresholdForSection(section);
  const std::int64_t count = realCount(section);
  // Compared as unsigned, as counts are.
  return static_cast<std::uint64_t>(count) > static_cast<std::uint64_t>(threshold);
}

std::optional<IndexPath> PXExpandableCollectionView::indexPathForExpandActionItemWithSection(std::int64_t section) {
  if (!sectionShouldCollapse(section)) return std::nullopt;
  // The expand action sits on the last visible item of a collapsed section: with a threshold of 6
  // that is item 5.
  return IndexPath::forItem(thresholdForSection(section) - 1, section);
}

void PXExpandableCollectionView::expandSectionWithItemIndexPath(IndexPath indexPath, Completion completion) {
  // Expanding an already expanded section does nothing, and its completion is never called.
  if (isSectionExpanded(indexPath.section)) return;
  toggleExpandState(indexPath, std::move(completion));
}

void PXExpandableCollectionView::collapseSectionWithItemIndexPath(IndexPath indexPath) {
  if (!isSectionExpanded(indexPath.section)) return;
  toggleExpandState(indexPath, {});
}

void PXExpandableCollectionView::toggleExpandState(IndexPath indexPath, Completion completion) {
  const std::int64_t section = indexPath.section;
  // Sections at or under the threshold have nothing hidden, so toggling them does nothing.
  if (!sectionShouldCollapse(section)) return;
  const bool wasExpanded = isSectionExpanded(section);
  const std::int64_t threshold = thresholdForSection(section);
  const std::int64_t count = realCount(section);
  std::vector<IndexPath> paths;
  // `sectionShouldCollapse` holds here, so the count is above the threshold. For example,
  // threshold 6 and count 10 give paths for items 6 to 9, four items.
  paths.reserve(static_cast<std::size_t>(count - threshold));
  for (std::int64_t item = threshold; item < count; ++item) paths.push_back(IndexPath::forItem(item, section));
  const std::weak_ptr<PXExpandableCollectionView> weak =
      std::static_pointer_cast<PXExpandableCollectionView>(shared_from_this());
  performBatchUpdates(
      [&] {
        if (wasExpanded) {
          deleteItemsAtIndexPaths(paths);
          setExpanded(section, false);
        } else {
          insertItemsAtIndexPaths(paths);
          setExpanded(section, true);
        }
      },
      [weak, indexPath, wasExpanded, completion = std::move(completion)](bool) {
        if (auto self = weak.lock()) {
          if (auto d = std::dynamic_pointer_cast<PXExpandableCollectionViewDelegate>(self->delegate())) {
            if (wasExpanded)
              d->collectionViewDidCollapseItemAtIndexPath(*self, indexPath);
            else
              d->collectionViewDidExpandItemAtIndexPath(*self, indexPath);
          }
        }
        if (completion) completion(true);
      });
}

void PXExpandableCollectionView::setTapGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  tapGestureRecognizer_ = std::move(recognizer);
  if (tapGestureRecognizer_) {
    auto self = std::static_pointer_cast<PXExpandableCollectionView>(shared_from_this());
    // Only the recognizer passed here gets this view as its gesture delegate; `shouldReceiveTouch`
    // treats every other recognizer as always allowed.
    tapGestureRecognizer_->setDelegate(
        std::weak_ptr<GestureRecognizerDelegate>(std::static_pointer_cast<GestureRecognizerDelegate>(self)));
  }
}

std::int64_t PXExpandableCollectionView::numberOfSectionsInCollectionView(CollectionView&) {
  auto source = myDataSource_.lock();
  return source ? source->numberOfSectionsInCollectionView(*this) : 0;
}

// Uses the same unsigned rule as `itemCountGreaterThanCollapseThresholdForSection`. For example,
// threshold 6 and 10 real items give 6 while collapsed and 10 while expanded.
std::int64_t PXExpandableCollectionView::collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t section) {
  const std::int64_t count = realCount(section);
  const std::int64_t threshold = thresholdForSection(section);
  // Compared as unsigned, as counts are (see itemCountGreaterThanCollapseThresholdForSection).
  const bool shouldCollapse = static_cast<std::uint64_t>(count) > static_cast<std::uint64_t>(threshold);
  if (shouldCollapse && !isSectionExpanded(section)) return threshold;
  return count;
}

// Returning false tells the caller to ask section by section. That happens when there are
// number-based expansions, no source, a delegate without one threshold for every section, keys
// that cannot be mapped to sections, or a source without bulk counts.
bool PXExpandableCollectionView::collectionViewNumberOfItemsInSections(CollectionView&, std::vector<std::int64_t>& counts) {
  // Sections expanded by number are known only section by section.
  if (!expandedSections_.empty()) return false;
  auto source = myDataSource_.lock();
  if (!source) return false;
  // With no expandable delegate the maximum is kept, so no count is trimmed.
  std::int64_t threshold = std::numeric_limits<std::int64_t>::max();
  {
    const auto held = delegate();
    if (auto* d = dynamic_cast<PXExpandableCollectionViewDelegate*>(held.get())) {
      const auto every = d->collectionViewCollapseThresholdForEverySection(*this);
      if (!every) return false;
      threshold = *every;
    }
  }
  std::vector<std::int64_t> expanded;
  if (!expandedKeys_.empty()) {
    auto named = std::dynamic_pointer_cast<PXExpandableCollectionViewDataSource>(source);
    if (!named || !named->collectionViewSectionsForKeys(*this, expandedKeys_, expanded)) return false;
  }
  // A failed bulk read clears `counts`, so no partial counts reach the caller.
  if (!source->collectionViewNumberOfItemsInSections(*this, counts)) {
    counts.clear();
    return false;
  }
  // An expanded section keeps its real count; the others that should
  // collapse show the threshold (compared as unsigned, as counts are).
  std::vector<std::pair<std::size_t, std::int64_t>> real;
  // Real counts of expanded sections are saved before trimming; section numbers outside `counts`
  // are ignored.
  for (std::int64_t s : expanded) {
    if (s >= 0 && static_cast<std::size_t>(s) < counts.size())
      real.emplace_back(static_cast<std::size_t>(s), counts[static_cast<std::size_t>(s)]);
  }
  const auto limit = static_cast<std::uint64_t>(threshold);
  // Example: threshold 6, counts [3, 10, 8] and section 1 expanded give [3, 10, 6].
  for (std::int64_t& n : counts) n = static_cast<std::uint64_t>(n) > limit ? threshold : n;
  for (const auto& [s, n] : real) counts[s] = n;
  return true;
}

std::shared_ptr<CollectionViewCell> PXExpandableCollectionView::collectionViewCellForItemAtIndexPath(CollectionView&,
                                                                                                   IndexPath indexPath) {
  auto source = myDataSource_.lock();
  return source ? source->collectionViewCellForItemAtIndexPath(*this, indexPath) : nullptr;
}

std::shared_ptr<CollectionReusableView> PXExpandableCollectionView::collectionViewViewForSupplementaryElementOfKind(
    CollectionView&, const std::string& kind, IndexPath indexPath) {
  auto source = myDataSource_.lock();
  return source ? source->collectionViewViewForSupplementaryElementOfKind(*this, kind, indexPath) : nullptr;
}

bool PXExpandableCollectionView::shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
  if (&recognizer != tapGestureRecognizer_.get()) return true;
  // The tap is taken only while the recognizer is still undecided, and only when it lands on item
  // 0 of a section; touches outside any item are refused.
  if (recognizer.state() != GestureRecognizerState::Possible) return false;
  const auto path = indexPathForItemAtPoint(touch.locationInView(this));
  return path && path->item() == 0;
}
