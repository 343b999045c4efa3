#include "album/screens/PXExpandableCollectionView.h"

#include <gtest/gtest.h>

#include "album/screens/test_support.h"
#include "platform/ui/durations.h"

using namespace platform;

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
  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 1), [&](bool f) { answers.push_back(f); });
  EXPECT_EQ(view.numberOfItemsInSection(1), 9);
  EXPECT_FALSE(view.isSectionExpanded(1));

  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 0), [&](bool f) { answers.push_back(f); });
  EXPECT_TRUE(view.isSectionExpanded(0));
  EXPECT_EQ(view.numberOfItemsInSection(0), 30);
  ASSERT_EQ(view.lastUpdates().size(), 1u) << "one batch";
  const auto& update = view.lastUpdates()[0];
  EXPECT_EQ(update.kind, CollectionViewUpdate::Kind::InsertItems);
  ASSERT_EQ(update.indexPaths.size(), 21u);
  EXPECT_EQ(update.indexPaths.front(), IndexPath::forItem(9, 0));
  EXPECT_EQ(update.indexPaths.back(), IndexPath::forItem(29, 0));
  EXPECT_TRUE(answers.empty()) << "the completion waits for the batch";
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(answers, std::vector<bool>{true}) << "the nine-photo section called nothing";
  EXPECT_EQ(timeline.source->expanded, std::vector<IndexPath>{IndexPath::forItem(8, 0)});
  EXPECT_EQ(timeline.layout->sizeForItemAtIndexPath(IndexPath::forItem(20, 0)), (Size{100, 100}));
  ui.settle();
  auto cards = ui.find<PXMomentCardView>();
  ASSERT_EQ(cards.size(), 1u) << "the card is back under the grown content";
  EXPECT_EQ(cards[0]->frame().size, timeline.layout->collectionViewContentSize());

  view.expandSectionWithItemIndexPath(IndexPath::forItem(8, 0), [&](bool f) { answers.push_back(f); });
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_EQ(answers.size(), 1u) << "already expanded: nothing";

  view.collapseSectionWithItemIndexPath(IndexPath::forItem(3, 0));
  EXPECT_FALSE(view.isSectionExpanded(0));
  EXPECT_EQ(view.numberOfItemsInSection(0), 9);
  ASSERT_EQ(view.lastUpdates().size(), 1u);
  EXPECT_EQ(view.lastUpdates()[0].kind, CollectionViewUpdate::Kind::DeleteItems);
  EXPECT_EQ(view.lastUpdates()[0].indexPaths.size(), 21u);
  ui.advance(kBatchUpdateAnimationDuration);
}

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
