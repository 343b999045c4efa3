/*
 * Drives PXExpandableCollectionView through a Timeline fixture (view, moments source and layout)
 * on a simulated phone screen. With the collapse threshold of nine that these moments get, the
 * tests check the reported counts, the single insert or delete batch and when its completion runs,
 * keyed expansion surviving a reload that shifts sections, the first-item tap filter, and a source
 * that answers in bulk compared against an ordinary section-by-section reference.
 * `ui.advance(kBatchUpdateAnimationDuration)` ends pending batches so completions and delegate
 * calls run; `ui.settle()` lets layout finish.
 */
#include "album/screens/PXExpandableCollectionView.h"

#include <gtest/gtest.h>

#include "album/screens/test_support.h"
#include "platform/ui/durations.h"

using namespace platform;

// Counts 30, 9 and 3 cover each case of the rule: 30 > 9 reports the threshold, 9 is not greater
// so it reports its real 9, and 3 reports 3. The expand action item is threshold − 1, so item 8.
TEST(PXExpandableCollectionViewTest, ALongSectionShowsNineUntilExpandedInOneBatch) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  Timeline timeline(ui, {30, 9, 3});
  auto& view = *timeline.view;
  EXPECT_EQ(view.numberOfItemsInSection(0), 9);
  EXPECT_EQ(view.numberOfItemsInSection(1), 9);
  EXPECT_EQ(view.numberOfItemsInSection(2), 3);
  EXPECT_TRUE(view.sectionShouldCollapse(0));
  EXPECT_FALSE(view.sectionShouldCollapse(1)) << "exactly the threshold";
  EXPECT_EQ(view.indexPathForExpandActionItemWithSection(0), IndexPath::forItem(8, 0));
  EXPECT_EQ(view.indexPathForExpandActionItemWithSection(1), std::nullopt);

  std::vector<bool> answers;
  // Section 1 does not collapse, so this changes nothing and calls nothing. The completion never
  // runs, which the single `true` checked after the batch confirms.
  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 1), [&](bool f) { answers.push_back(f); });
  EXPECT_EQ(view.numberOfItemsInSection(1), 9);
  EXPECT_FALSE(view.isSectionExpanded(1));

  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 0), [&](bool f) { answers.push_back(f); });
  EXPECT_TRUE(view.isSectionExpanded(0));
  EXPECT_EQ(view.numberOfItemsInSection(0), 30);
  ASSERT_EQ(view.lastUpdates().size(), 1u) << "one batch";
  const auto& update = view.lastUpdates()[0];
  EXPECT_EQ(update.kind, CollectionViewUpdate::Kind::InsertItems);
  // 30 − 9 = 21 inserted paths, items 9 through 29, in the one InsertItems update.
  ASSERT_EQ(update.indexPaths.size(), 21u);
  EXPECT_EQ(update.indexPaths.front(), IndexPath::forItem(9, 0));
  EXPECT_EQ(update.indexPaths.back(), IndexPath::forItem(29, 0));
  EXPECT_TRUE(answers.empty()) << "the completion waits for the batch";
  // Only when the batch animation ends does the completion get true and the delegate hear the
  // starting path (8, 0).
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(answers, std::vector<bool>{true}) << "the nine-photo section called nothing";
  EXPECT_EQ(timeline.source->expanded, std::vector<IndexPath>{IndexPath::forItem(8, 0)});
  // Item 20 lies past the old nine and now has a size in the layout.
  EXPECT_EQ(timeline.layout->sizeForItemAtIndexPath(IndexPath::forItem(20, 0)), (Size{100, 100}));
  ui.settle();
  auto cards = ui.find<PXMomentCardView>();
  ASSERT_EQ(cards.size(), 1u) << "the card is back under the grown content";
  EXPECT_EQ(cards[0]->frame().size, timeline.layout->collectionViewContentSize());

  // Expanding an expanded section is a no-op, so its completion is never called and `answers`
  // stays at one entry.
  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 0), [&](bool f) { answers.push_back(f); });
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(answers.size(), 1u) << "already expanded: nothing";

  // Any item of the section can start the collapse, not only the expand action item. The same 21
  // items are deleted.
  view.collapseSectionWithItemIndexPath(IndexPath::forItem(3, 0));
  EXPECT_FALSE(view.isSectionExpanded(0));
  EXPECT_EQ(view.numberOfItemsInSection(0), 9);
  ASSERT_EQ(view.lastUpdates().size(), 1u);
  EXPECT_EQ(view.lastUpdates()[0].kind, CollectionViewUpdate::Kind::DeleteItems);
  EXPECT_EQ(view.lastUpdates()[0].indexPaths.size(), 21u);
  ui.advance(kBatchUpdateAnimationDuration);
}

// Sections of 12, 20 and 15 are keyed m1 to m3. Expanding section 1 marks key m2 as expanded.
TEST(PXExpandableCollectionViewTest, AnExpandedMomentStaysExpandedWhenNewMomentsArriveOnTop) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  Timeline timeline(ui, {12, 20, 15});
  timeline.source->keys = {"m1", "m2", "m3"};
  auto& view = *timeline.view;
  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 1));
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(view.numberOfItemsInSection(1), 20);

  // A new moment arrives on top: the expanded one is now section 2.
  auto& moments = timeline.source->moments;
  // After the new 11-item moment goes on top, m2 is section 2. It still reports 20, and 11, 12 and
  // 15 each report 9.
  moments.insert(moments.begin(), makeMoment(11));
  timeline.source->keys = {"m0", "m1", "m2", "m3"};
  view.reloadData();
  ui.settle();
  const std::vector<bool> expanded{false, false, true, false};
  const std::vector<std::int64_t> counts{9, 9, 20, 9};
  for (std::int64_t s = 0; s < 4; ++s) {
    EXPECT_EQ(view.isSectionExpanded(s), expanded[static_cast<std::size_t>(s)]) << s;
    EXPECT_EQ(view.numberOfItemsInSection(s), counts[static_cast<std::size_t>(s)]) << s;
  }
}

// Without keys, the expanded state is held by section number and `reloadData` drops it. The
// sections 30, 12 and 20 all exceed nine and each reports 9 again.
TEST(PXExpandableCollectionViewTest, WithoutKeysAReloadForgetsTheExpandedSections) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  Timeline timeline(ui, {12, 20});
  auto& view = *timeline.view;
  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 1));
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_TRUE(view.isSectionExpanded(1));
  timeline.source->moments.insert(timeline.source->moments.begin(), makeMoment(30));
  view.reloadData();
  ui.settle();
  for (std::int64_t s = 0; s < 3; ++s) {
    EXPECT_FALSE(view.isSectionExpanded(s)) << s;
    EXPECT_EQ(view.numberOfItemsInSection(s), 9) << s;
  }
}

// Both sections have four items. The filter rejects the touch on item 1 of section 1 and passes
// the one on item 0. Only the Ended state counts as a tap.
TEST(PXExpandableCollectionViewTest, TheTapFilterLetsOnlyTheFirstItemOfASectionThrough) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  Timeline timeline(ui, {4, 4});
  auto& view = *timeline.view;
  int taps = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
    if (r.state() == GestureRecognizerState::Ended) ++taps;
  });
  view.addGestureRecognizer(tap);
  view.setTapGestureRecognizer(tap);
  auto* first = view.cellForItemAtIndexPath(IndexPath::forItem(0, 1));
  auto* second = view.cellForItemAtIndexPath(IndexPath::forItem(1, 1));
  ASSERT_TRUE(first && second);
  ui.tap(*second);
  ui.settle();
  EXPECT_EQ(taps, 0);
  ui.tap(*first);
  ui.settle();
  EXPECT_EQ(taps, 1);
}

namespace {

// The same moments answered at once: counts, one threshold and the
// sections of keys (unless `findsKeys` is off); each question counted.
class BulkMomentsSource : public MomentsSource {
 public:
  // Turning `findsKeys` off makes `collectionViewSectionsForKeys` answer false. `perSection` and
  // `bulk` count how often each kind of question is asked.
  bool findsKeys = true;
  int perSection = 0;
  int bulk = 0;
  std::int64_t collectionViewNumberOfItemsInSection(CollectionView& view, std::int64_t section) override {
    ++perSection;
    return MomentsSource::collectionViewNumberOfItemsInSection(view, section);
  }
  bool collectionViewNumberOfItemsInSections(CollectionView&, std::vector<std::int64_t>& counts) override {
    ++bulk;
    // One count per moment, in section order: the size of its photo collection.
    for (const auto& m : moments) counts.push_back(static_cast<std::int64_t>(m->photoCollection.size()));
    return true;
  }
  std::optional<std::int64_t> collectionViewCollapseThresholdForEverySection(CollectionView&) override {
    // One threshold for every section, taken from the layout.
    return layout->collapseThreshold();
  }
  bool collectionViewSectionsForKeys(CollectionView&, const std::set<std::string>& wanted,
                                     std::vector<std::int64_t>& sections) override {
    // Answering false leaves the view to ask each section's key, so it cannot give a bulk answer
    // while moments are expanded by key.
    if (!findsKeys) return false;
    for (std::size_t s = 0; s < keys.size(); ++s)
      if (wanted.count(keys[s])) sections.push_back(static_cast<std::int64_t>(s));
    return true;
  }
};

}  // namespace

// The reference timeline uses the ordinary source. The other timeline gets a BulkMomentsSource
// holding the same moments and acting as the view's delegate too. At each stage both are reloaded
// and their counts and content sizes compared.
TEST(PXExpandableCollectionViewTest, CountsAnsweredAtOnceCollapseAndExpandAsSectionBySection) {
  UiDriver ui(ScreenProfile::phone320x568);
  ScopedDevice device(UserInterfaceIdiom::Phone, "8.1");
  const std::vector<std::size_t> counts{12, 20, 9, 3, 15};
  Timeline reference(ui, counts);
  Timeline timeline(ui, {});
  auto source = std::make_shared<BulkMomentsSource>();
  source->moments = reference.source->moments;
  source->layout = timeline.layout;
  source->self = source;
  timeline.source = source;
  timeline.view->setDataSource(source);
  timeline.view->setDelegate(source);
  for (auto* t : {&reference, &timeline}) t->source->keys = {"m0", "m1", "m2", "m3", "m4"};
  auto& view = *timeline.view;

  // Both views are reloaded and settled so the comparison uses fresh answers from each source.
  auto sameAsReference = [&](const char* what) {
    view.reloadData();
    reference.view->reloadData();
    ui.settle();
    EXPECT_EQ(view.numberOfItemsInSections(), reference.view->numberOfItemsInSections()) << what;
    EXPECT_EQ(view.contentSize(), reference.view->contentSize()) << what;
  };
  source->perSection = 0;
  sameAsReference("collapsed");
  // 12, 20, 9, 3 and 15 collapse to 9, 9, 9, 3 and 9, and no per-section count is asked.
  EXPECT_EQ(view.numberOfItemsInSections(), (std::vector<std::int64_t>{9, 9, 9, 3, 9}));
  EXPECT_EQ(source->perSection, 0);

  // Expanded by key: the expanded moments keep their counts, in one answer.
  for (auto* t : {&reference, &timeline}) {
    // Sections 1 and 4 (keys m1 and m4) are expanded in both views.
    t->view->expandSectionWithItemIndexPath(IndexPath::forItem(8, 1));
    t->view->expandSectionWithItemIndexPath(IndexPath::forItem(8, 4));
  }
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(view.numberOfItemsInSections(), (std::vector<std::int64_t>{9, 20, 9, 3, 15}));
  source->perSection = 0;
  const int bulkBefore = source->bulk;
  sameAsReference("expanded");
  EXPECT_EQ(source->perSection, 0);
  // A single reload costs exactly one bulk question.
  EXPECT_EQ(source->bulk, bulkBefore + 1);

  // Collapsing one again.
  for (auto* t : {&reference, &timeline}) t->view->collapseSectionWithItemIndexPath(IndexPath::forItem(3, 1));
  ui.advance(kBatchUpdateAnimationDuration);
  sameAsReference("one collapsed");
  // Section 1 is back to 9, while m4 keeps its 15.
  EXPECT_EQ(view.numberOfItemsInSections(), (std::vector<std::int64_t>{9, 9, 9, 3, 15}));

  // A source that cannot find sections by key is asked section by section.
  source->findsKeys = false;
  source->perSection = 0;
  sameAsReference("keys not found at once");
  EXPECT_GT(source->perSection, 0);
  source->findsKeys = true;

  // Sections expanded by number (no keys) are known section by section only.
  for (auto* t : {&reference, &timeline}) {
    t->source->keys.clear();
    t->view->reloadData();
    ui.settle();
    t->view->expandSectionWithItemIndexPath(IndexPath::forItem(8, 0));
  }
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(view.numberOfItemsInSection(0), 12);
  source->perSection = 0;
  std::vector<std::int64_t> answered;
  // With section 0 expanded by number, the bulk answer is refused and nothing is appended.
  EXPECT_FALSE(view.collectionViewNumberOfItemsInSections(view, answered));
  EXPECT_TRUE(answered.empty());
  view.collapseSectionWithItemIndexPath(IndexPath::forItem(8, 0));
  reference.view->collapseSectionWithItemIndexPath(IndexPath::forItem(8, 0));
  ui.advance(kBatchUpdateAnimationDuration);
  source->perSection = 0;  // the collapse itself reads the section's real count
  sameAsReference("collapsed by number");
  EXPECT_EQ(source->perSection, 0) << "nothing expanded by number any more";
}
