/*
 * Tests a collection view that realises only the items its layout places within the visible
 * bounds, reuses cells that scroll away, and checks batch inserts, deletes, reloads and section
 * changes against the data source's counts before applying them. The tests also cover selection,
 * highlighting, scrolling, decoration and supplementary views. Each fixture test builds its view
 * with show(), which registers the cell and header and footer classes, wires one Photos object as
 * both data source and delegate, and settles the UI driver. A test then sets Photos::counts to the
 * new counts before an update, because the view compares the counts it asks for again with the
 * counts it held, plus the items inserted and minus those deleted. Photos records delegate calls
 * in its log, CountingCell's static counters show how many cells were made and reused, and the
 * driver's clock is advanced by hand so animations, touch delays and deceleration end at known
 * moments.
 */
#include "platform/ui/collection_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "platform/ui/app_driver.h"
#include "platform/ui/collection_view_controller.h"
#include "platform/ui/exception.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Log = std::vector<std::string>;

// Formats a path as section, dot, row, so {0, 14} becomes "0.14"; the log and the expectations use
// this form.
std::string at(IndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

// Keeps the order of the paths, so ElementsAre can check both which items there are and their
// order.
std::vector<std::string> names(const std::vector<IndexPath>& paths) {
  std::vector<std::string> out;
  for (const IndexPath& ip : paths) out.push_back(at(ip));
  return out;
}

// Counts the cells made and their reuse.
class CountingCell : public CollectionViewCell {
 public:
  CountingCell() { ++made; }
  // Keeps the base behaviour and adds one to the reuse count each time a cell already made is
  // prepared again.
  void prepareForReuse() override {
    CollectionViewCell::prepareForReuse();
    ++reused;
  }
  // Static, so every instance shares the two counts; the fixture constructor zeroes them so each
  // test starts from nothing made.
  static inline int made = 0;
  static inline int reused = 0;
};

class HeaderView : public CollectionReusableView {};
class FooterView : public CollectionReusableView {};
class CardView : public CollectionReusableView {};

// Sections of photos (counts the tests change between updates); notes the delegate's calls.
class Photos : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  // One entry per section, read straight by the data source methods, so a test changes it right
  // before an update and the view's check sees the new counts.
  std::vector<std::int64_t> counts;
  // With a flag off, the supplementary callback returns null for that kind; only the layout test
  // turns both on.
  bool headers = false;
  bool footers = false;
  // Turns the should-select answer to false; the question is still logged, so a test can see it
  // was asked.
  bool refuseSelection = false;
  Log log;

  explicit Photos(std::vector<std::int64_t> sectionCounts) : counts(std::move(sectionCounts)) {}

  std::int64_t numberOfSectionsInCollectionView(CollectionView&) override {
    return static_cast<std::int64_t>(counts.size());
  }
  std::int64_t collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t s) override { return counts[s]; }
  // Every cell is dequeued under "cell", which show() registers to CountingCell, so each new cell
  // raises CountingCell::made.
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    return cv.dequeueReusableCellWithReuseIdentifier("cell", ip);
  }
  std::shared_ptr<CollectionReusableView> collectionViewViewForSupplementaryElementOfKind(CollectionView& cv,
                                                                                        const std::string& kind,
                                                                                        IndexPath ip) override {
    // Each kind dequeues under its own identifier, the pairing that show() registers; a mismatch
    // would raise, as the layout test shows.
    if (kind == kCollectionElementKindSectionHeader && headers) return cv.dequeueReusableSupplementaryViewOfKind(kind, "header", ip);
    if (kind == kCollectionElementKindSectionFooter && footers) return cv.dequeueReusableSupplementaryViewOfKind(kind, "footer", ip);
    return nullptr;
  }
  bool collectionViewShouldSelectItemAtIndexPath(CollectionView&, IndexPath ip) override {
    log.push_back("should select " + at(ip));
    return !refuseSelection;
  }
  void collectionViewDidSelectItemAtIndexPath(CollectionView&, IndexPath ip) override {
    log.push_back("did select " + at(ip));
  }
  void collectionViewDidDeselectItemAtIndexPath(CollectionView&, IndexPath ip) override {
    log.push_back("did deselect " + at(ip));
  }
  // Logged for each cell that comes into view, so a test clears the log first and then counts the
  // arrivals an action caused.
  void collectionViewWillDisplayCell(CollectionView&, CollectionViewCell&, IndexPath ip) override {
    log.push_back("will display " + at(ip));
  }
};

// Squares of 100 points, 10 apart: 3 to a line of 320, a line every 110 points.
std::shared_ptr<CollectionViewFlowLayout> squares() {
  // Three items take 3 × 100 + 2 × 10 = 320, so item i lies in line i / 3 at y = 110 × (i / 3) and
  // x = 110 × (i % 3); item 4, for one, sits at (110, 110).
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setItemSize({100, 100});
  layout->setMinimumInteritemSpacing(10);
  layout->setMinimumLineSpacing(10);
  return layout;
}

class CollectionViewTest : public ::testing::Test {
 protected:
  // Runs before each fixture test, so the static counts from one test never leak into the next.
  CollectionViewTest() {
    CountingCell::made = 0;
    CountingCell::reused = 0;
  }

  // The default frame is 320 × 480 inside the 320 × 568 window; photos_ is kept so the test can
  // change the counts and read the log after the view is up.
  std::shared_ptr<CollectionView> show(std::shared_ptr<Photos> photos,
                                       std::shared_ptr<CollectionViewLayout> layout = squares(),
                                       Rect frame = Rect::make(0, 0, 320, 480)) {
    photos_ = std::move(photos);
    auto cv = std::make_shared<CollectionView>(frame, std::move(layout));
    // Registration comes before the view joins the window and settles, because the first layout
    // pass already dequeues cells.
    cv->registerClassForCellWithReuseIdentifier(CollectionView::cellClass<CountingCell>(), "cell");
    cv->registerClassForSupplementaryViewOfKind(CollectionView::reusableViewClass<HeaderView>(),
                                                kCollectionElementKindSectionHeader, "header");
    cv->registerClassForSupplementaryViewOfKind(CollectionView::reusableViewClass<FooterView>(),
                                                kCollectionElementKindSectionFooter, "footer");
    cv->setDataSource(photos_);
    cv->setDelegate(photos_);
    ui.window().addSubview(cv);
    // Lays out and realises the visible cells, so the caller can fetch cells as soon as show
    // returns.
    ui.settle();
    return cv;
  }

  UiDriver ui{ScreenProfile::phone320x568};
  std::shared_ptr<Photos> photos_;
};

// The lines of a dump that describe realised elements, in order.
std::vector<std::string> elementLines(const std::string& dump) {
  // Keeps lines that contain " at=" (cells, headers, footers) or "decoration=", with their
  // indentation stripped; the last line without a newline is kept too, since find then gives npos
  // and substr takes the rest before the loop breaks.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < dump.size()) {
    const std::size_t end = dump.find('\n', start);
    std::string line = dump.substr(start, end - start);
    if (line.find(" at=") != std::string::npos || line.find("decoration=") != std::string::npos) {
      out.push_back(line.substr(line.find_first_not_of(' ')));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

TEST_F(CollectionViewTest, OnlyTheItemsInTheBoundsAreRealisedAndThoseThatLeaveAreReused) {
  // 60 items make 20 lines of three.
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{60}));
  // Lines at 0, 110, 220, 330 and 440 meet the 480 points shown.
  EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 15u);
  // Five lines of three show, so the items are 0 to 14 and the last is 0.14.
  EXPECT_EQ(names(cv->indexPathsForVisibleItems()).back(), "0.14");
  EXPECT_EQ(cv->visibleCells().size(), 15u);
  // One cell per visible item on the first load, no spares.
  EXPECT_EQ(CountingCell::made, 15);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 15}), nullptr);
  CollectionViewCell* cell = cv->cellForItemAtIndexPath({0, 4});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->frame(), Rect::make(110, 110, 100, 100));
  EXPECT_EQ(cv->indexPathForCell(*cell), (IndexPath{0, 4}));
  // (150, 115) lies inside 110 to 210 on both axes, so it hits item 4.
  EXPECT_EQ(cv->indexPathForItemAtPoint({150, 115}), (IndexPath{0, 4}));
  EXPECT_EQ(cv->indexPathForItemAtPoint({105, 50}), std::nullopt);  // between two items
  EXPECT_EQ(cv->contentSize(), (Size{320, 20 * 100 + 19 * 10}));
  // The dump line gives the frame, the content size and the per-section counts.
  EXPECT_THAT(ui.dump(), HasSubstr("CollectionView {{0, 0}, {320, 480}} clips content={320, 2190} items=60"));

  // Scrolled by 550: lines 5 to 9 show; the cells of lines 0 to 4 serve them.
  photos_->log.clear();
  ui.scrollTo(*cv, {0, 550});
  EXPECT_EQ(cv->contentOffset(), (Point{0, 550}));
  EXPECT_EQ(names(cv->indexPathsForVisibleItems()).front(), "0.15");
  EXPECT_EQ(names(cv->indexPathsForVisibleItems()).back(), "0.29");
  // On the way 6 lines meet the bounds at most (from 91.7 to 571.7, say):
  // 3 cells more were made, and the 15 items that came got 12 cells reused.
  EXPECT_EQ(CountingCell::made, 18);
  EXPECT_EQ(CountingCell::reused, 12);
  // Item 4's line ends at 210, well above the offset, so its cell was taken back.
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 4}), nullptr);
  // Each of items 15 to 29 is announced once and none of 0 to 14 again: 15 entries, first 0.15.
  EXPECT_EQ(photos_->log.front(), "will display 0.15");
  EXPECT_EQ(photos_->log.size(), 15u);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 15})->frame(), Rect::make(0, 550, 100, 100));
}

TEST_F(CollectionViewTest, ABatchInsertShowsTheNewItemsAndCompletesAfterTheAnimation) {
  // A section of 30 photos of which the data source first reports 9.
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{9}), squares(), Rect::make(0, 0, 320, 568));
  EXPECT_EQ(cv->numberOfItemsInSection(0), 9);
  // Nine items make three lines: 3 × 100 + 2 × 10 = 320.
  EXPECT_EQ(cv->contentSize(), (Size{320, 320}));
  // Kept to check that an item already shown keeps its cell through the insert.
  CollectionViewCell* first = cv->cellForItemAtIndexPath({0, 0});
  std::vector<Size> sizes;
  auto observation = cv->observe("contentSize", [&](View& v) { sizes.push_back(static_cast<ScrollView&>(v).contentSize()); });

  std::vector<bool> finished;
  std::vector<IndexPath> inserted;
  // Items 9 to 29, 21 paths; forItem takes the item first, then the section.
  for (std::int64_t i = 9; i < 30; ++i) inserted.push_back(IndexPath::forItem(i, 0));
  cv->performBatchUpdates(
      [&] {
        // The count is changed inside the updates block, before the insert; the view asks again
        // once the block returns.
        photos_->counts[0] = 30;
        cv->insertItemsAtIndexPaths(inserted);
      },
      [&](bool done) { finished.push_back(done); });
  // The new count holds as soon as performBatchUpdates returns, before any settle.
  EXPECT_EQ(cv->numberOfItemsInSection(0), 30);
  // All 21 insertions are recorded as one update.
  ASSERT_EQ(cv->lastUpdates().size(), 1u);
  EXPECT_EQ(cv->lastUpdates()[0].indexPaths.size(), 21u);

  ui.settle();
  // The new items show; those already shown keep their cells.
  EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 18u);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0}), first);
  ASSERT_NE(cv->cellForItemAtIndexPath({0, 17}), nullptr);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 17})->frame(), Rect::make(220, 550, 100, 100));
  EXPECT_EQ(cv->contentSize(), (Size{320, 10 * 100 + 9 * 10}));
  // Only one change is announced, from 320 straight to 1090.
  EXPECT_THAT(sizes, ElementsAre(Size{320, 1090}));
  // The completion comes with the animation's end, on the clock.
  EXPECT_TRUE(finished.empty());
  // Settling alone does not finish the batch; half the duration does not either, and the other
  // half delivers true.
  ui.advance(kBatchUpdateAnimationDuration / 2);
  EXPECT_TRUE(finished.empty());
  ui.advance(kBatchUpdateAnimationDuration / 2);
  EXPECT_THAT(finished, ElementsAre(true));
}

TEST_F(CollectionViewTest, ADeletionTheDataSourceDoesNotReflectRaisesWithTheCountsAndChangesNothing) {
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{30}));
  // Multiple selection keeps both items; the selection is reported later in the order 5, 0.
  cv->setAllowsMultipleSelection(true);
  cv->selectItemAtIndexPath(IndexPath{0, 5}, false, CollectionViewScrollPosition::None);
  cv->selectItemAtIndexPath(IndexPath{0, 0}, false, CollectionViewScrollPosition::None);
  CollectionViewCell* fourth = cv->cellForItemAtIndexPath({0, 3});
  // The dump before the update, to show afterwards that the rejected batch left no trace.
  const std::string before = ui.dump();
  bool completed = false;

  // Runs the update, fails the test if nothing is thrown, and otherwise checks the exception's
  // name and that the reason names section 0 and the given counts.
  auto raisesWithCounts = [&](const std::function<void()>& update, const std::string& counts) {
    try {
      update();
      ADD_FAILURE() << "the batch passed the check";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), kInternalInconsistencyException);
      EXPECT_THAT(e.reason(), AllOf(HasSubstr("invalid number of items in section 0"), HasSubstr(counts)));
    }
  };
  // The data source still answers 30 after two of them are deleted.
  raisesWithCounts(
      [&] {
        // The completion must never run, because the batch is rejected.
        cv->performBatchUpdates([&] { cv->deleteItemsAtIndexPaths({{0, 1}, {0, 2}}); },
                                [&](bool) { completed = true; });
      },
      "after the update (30) must be the number before the update (30), plus or minus the items inserted or "
      "deleted (0 inserted, 2 deleted)");
  ui.settle();
  // A full animation's time passes with no completion.
  ui.advance(kBatchUpdateAnimationDuration);
  EXPECT_FALSE(completed);
  EXPECT_EQ(cv->numberOfItemsInSection(0), 30);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 3}), fourth);
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.5", "0.0"));
  EXPECT_TRUE(cv->lastUpdates().empty());
  EXPECT_EQ(ui.dump(), before);

  // A reload just before the deletion: the reload has taken the new count already.
  photos_->counts[0] = 28;
  // reloadData takes 28 at once; a delete outside performBatchUpdates is checked in the same way:
  // 28 before, 28 after, 26 expected.
  cv->reloadData();
  raisesWithCounts([&] { cv->deleteItemsAtIndexPaths({{0, 1}, {0, 2}}); },
                   "after the update (28) must be the number before the update (28), plus or minus the items "
                   "inserted or deleted (0 inserted, 2 deleted)");
  EXPECT_EQ(cv->numberOfItemsInSection(0), 28);

  // A deletion the data source reflects passes: the cells and the selection move up.
  cv->selectItemAtIndexPath(IndexPath{0, 5}, false, CollectionViewScrollPosition::None);
  cv->selectItemAtIndexPath(IndexPath{0, 0}, false, CollectionViewScrollPosition::None);
  // Realises the cells after the reload so the cell of item 3 can be fetched.
  ui.settle();
  fourth = cv->cellForItemAtIndexPath({0, 3});
  // 28 − 2 = 26, so this deletion passes.
  photos_->counts[0] = 26;
  cv->deleteItemsAtIndexPaths({{0, 1}, {0, 2}});
  EXPECT_EQ(cv->numberOfItemsInSection(0), 26);
  // Item 3 moves up past the two deleted items to 1 and keeps its cell, before any settle.
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 1}), fourth);
  // Item 5 becomes 3, since two deleted items lay before it; item 0 stays.
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.3", "0.0"));
  ui.settle();
  // After the settle the moved cell takes index 1's place: (110, 0).
  EXPECT_EQ(fourth->frame(), Rect::make(110, 0, 100, 100));
  EXPECT_THAT(ui.dump(), HasSubstr("CountingCell {{0, 110}, {100, 100}} at=0.3 selected"));
}

TEST_F(CollectionViewTest, SectionsAreInsertedDeletedAndReloadedAndTheirCountsChecked) {
  // Three sections of two; the last item's cell is kept to follow its move.
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{2, 2, 2}));
  CollectionViewCell* last = cv->cellForItemAtIndexPath({2, 1});
  // Old section 0 goes, old 1 becomes 0 with 2, new sections 1 and 2 come with 3 and 1, and old 2
  // becomes 3 with 2: 3 − 1 + 2 = 4 sections.
  photos_->counts = {2, 3, 1, 2};
  cv->performBatchUpdates(
      [&] {
        cv->deleteSections({0});
        cv->insertSections({1, 2});
        cv->reloadSections({1});
      },
      nullptr);
  EXPECT_EQ(cv->numberOfSections(), 4);
  EXPECT_EQ(cv->cellForItemAtIndexPath({3, 1}), last);  // old section 2 is now 3
  ui.settle();

  // A reloaded item gets its cell from the data source again; the others keep theirs.
  photos_->log.clear();
  // Only 3.0 is announced again: the reloaded item gets a cell from the data source.
  cv->reloadItemsAtIndexPaths({{3, 0}});
  ui.settle();
  EXPECT_THAT(photos_->log, ElementsAre("will display 3.0"));
  EXPECT_EQ(cv->cellForItemAtIndexPath({3, 1}), last);

  // The data source still reports 4 sections, but 4 + 1 are expected, so the insert raises.
  EXPECT_THROW(cv->insertSections({3}), Exception);
  try {
    cv->deleteSections({0});
    FAIL() << "no check";
  } catch (const Exception& e) {
    EXPECT_THAT(e.reason(), HasSubstr("invalid number of sections. The number of sections after the update (4) must "
                                      "be the number before the update (4), plus or minus the sections inserted or "
                                      "deleted (0 inserted, 1 deleted)"));
  }
  try {
    // Section 0, old section 1, holds 2 items, so item 7 is out of range.
    cv->reloadItemsAtIndexPaths({{0, 7}});
    FAIL() << "no check";
  } catch (const Exception& e) {
    EXPECT_THAT(e.reason(), HasSubstr("attempt to reload item 7 from section 0 which only contains 2 items"));
  }
  // The rejected updates left the section count at 4.
  EXPECT_EQ(cv->numberOfSections(), 4);
}

TEST_F(CollectionViewTest, ABatchOfMixedItemUpdatesMovesTheCellsAndChecksEachIndexPath) {
  // Two sections of 10 and 4; all ten of section 0 lie within the first four lines, above 480.
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{10, 4}));
  std::vector<CollectionViewCell*> old;
  for (std::int64_t r = 0; r < 10; ++r) old.push_back(cv->cellForItemAtIndexPath({0, r}));
  CollectionViewCell* sectionOneFirst = cv->cellForItemAtIndexPath({1, 0});
  CollectionViewCell* sectionOneSecond = cv->cellForItemAtIndexPath({1, 1});
  ASSERT_NE(old[9], nullptr);
  ASSERT_NE(sectionOneSecond, nullptr);

  // Paths out of order and one repeated: items 1 and 3 go, new items take
  // the places 0, 2 and 5, the second item of section 1 is reloaded.
  photos_->counts[0] = 11;
  cv->performBatchUpdates(
      [&] {
        // Deletions name places before the update and insertions places after it, which is what
        // the moves below show.
        cv->deleteItemsAtIndexPaths({{0, 3}, {0, 1}});
        cv->insertItemsAtIndexPaths({{0, 5}, {0, 0}});
        cv->insertItemsAtIndexPaths({{0, 2}, {0, 5}});
        cv->reloadItemsAtIndexPaths({{1, 1}});
      },
      nullptr);
  // The survivors 0, 2, 4 to 9 fill, in order, the places not inserted: 1, 3, 4 and 6 to 10; old 2
  // goes to 3, for one.
  const std::vector<std::pair<std::int64_t, std::int64_t>> moves{{0, 1}, {2, 3}, {4, 4}, {5, 6},
                                                                  {6, 7}, {7, 8}, {8, 9}, {9, 10}};
  for (const auto& [from, to] : moves) {
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, to}), old[static_cast<std::size_t>(from)]) << from << " to " << to;
  }
  EXPECT_EQ(cv->cellForItemAtIndexPath({1, 0}), sectionOneFirst);
  // The reloaded item gets a new cell while its neighbour keeps its cell.
  EXPECT_NE(cv->cellForItemAtIndexPath({1, 1}), sectionOneSecond);
  ui.settle();

  // Each bad path is named, the first of the batch in the order deleted,
  // reloaded, inserted; the view stays as it was.
  struct Case {
    std::function<void()> updates;
    std::string reason;
  };
  // Every case starts from 11 items. Item 11 is past the last place, 10; section 2 does not exist,
  // so it has 0 items; −1 is named though 4 is valid; section 1 holds items 0 to 3.
  const std::vector<Case> cases{
      {[&] { cv->insertItemsAtIndexPaths({{0, 11}}); },
       "attempt to insert item 11 into section 0, but there are only 11 items in section 0 after the update"},
      {[&] { cv->insertItemsAtIndexPaths({{2, 0}}); },
       "attempt to insert item 0 into section 2, but there are only 0 items in section 2 after the update"},
      {[&] { cv->deleteItemsAtIndexPaths({{0, 4}, {0, -1}}); },
       "attempt to delete item -1 from section 0 which only contains 11 items before the update"},
      {[&] { cv->reloadItemsAtIndexPaths({{1, 4}}); },
       "attempt to reload item 4 from section 1 which only contains 4 items before the update"},
      {[&] {
         // All three calls hold a bad path, yet the deletion is named, and of 20 and 12 it is 12,
         // not the first one given.
         cv->insertItemsAtIndexPaths({{0, 30}});
         cv->reloadItemsAtIndexPaths({{-1, 0}});
         cv->deleteItemsAtIndexPaths({{0, 20}, {0, 12}});
       },
       "attempt to delete item 12 from section 0 which only contains 11 items before the update"},
      // A path given twice is one item: the data source's count must show it once.
      {[&] {
         // 11 + 1 = 12 is expected, while the data source answers 13.
         photos_->counts[0] = 13;
         cv->insertItemsAtIndexPaths({{0, 3}, {0, 3}});
       },
       "invalid number of items in section 0. The number of items in this section after the update (13) must be "
       "the number before the update (11), plus or minus the items inserted or deleted (1 inserted, 0 deleted)"},
  };
  const std::string before = ui.dump();
  for (const Case& c : cases) {
    try {
      // No completion is passed; only the exception matters.
      cv->performBatchUpdates(c.updates, nullptr);
      ADD_FAILURE() << "no check for: " << c.reason;
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), kInternalInconsistencyException);
      EXPECT_THAT(e.reason(), HasSubstr(c.reason));
    }
    // Restores 11, which the duplicate case changed to 13.
    photos_->counts[0] = 11;
  }
  EXPECT_EQ(cv->numberOfItemsInSection(0), 11);
  // None of the rejected batches changed what shows.
  EXPECT_EQ(ui.dump(), before);
  // The duplicated path counts once, so 11 + 1 = 12 passes outside a batch too.
  photos_->counts[0] = 12;
  cv->insertItemsAtIndexPaths({{0, 3}, {0, 3}});
  EXPECT_EQ(cv->numberOfItemsInSection(0), 12);
}

TEST_F(CollectionViewTest, ADecorationBelowZeroLiesBehindTheCellsAndHeadersAndFootersComeByKind) {
  // A flow layout that lays a card under the whole content, as the timeline's does.
  class CardLayout : public CollectionViewFlowLayout {
   public:
    // The decoration's kind must be registered with the layout before a view is realised for it;
    // StrayCard below shows what happens without it.
    CardLayout() { registerClassForDecorationViewOfKind(CollectionView::reusableViewClass<CardView>(), "card"); }
    // Adds the card to every query, whatever the rect.
    std::vector<CollectionViewLayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect& rect) override {
      auto out = CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
      out.push_back(layoutAttributesForDecorationViewOfKind("card", {0, 0}));
      return out;
    }
    CollectionViewLayoutAttributesPtr layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                             IndexPath ip) override {
      auto a = CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(kind, ip);
      // The card covers the whole content, and z-index −1 puts it behind the cells, so the dump
      // lists it first.
      a->setFrame(Rect{{}, collectionViewContentSize()});
      a->setZIndex(-1);
      return a;
    }
  };
  auto layout = std::make_shared<CardLayout>();
  // Two items of 150 fit a 320 line; the dump puts them at x 0 and 160.
  layout->setItemSize({150, 100});
  // Header 40 and footer 20 high; the section then spans 40 + 100 + 20 = 160, the card's height.
  layout->setHeaderReferenceSize({0, 40});
  layout->setFooterReferenceSize({0, 20});
  auto photos = std::make_shared<Photos>(std::vector<std::int64_t>{2});
  // Both flags on, so the supplementary callback dequeues a header and a footer.
  photos->headers = photos->footers = true;
  auto cv = show(photos, layout);

  // Order: the card (z −1), the header, the two cells, the footer.
  EXPECT_THAT(elementLines(ui.dump()),
              ElementsAre("CardView {{0, 0}, {320, 160}} decoration=card", "HeaderView {{0, 0}, {320, 40}} header at=0.0",
                          "CountingCell {{0, 40}, {150, 100}} at=0.0", "CountingCell {{160, 40}, {150, 100}} at=0.1",
                          "FooterView {{0, 140}, {320, 20}} footer at=0.0"));

  // Nothing registered under an identifier: the dequeue raises.
  auto raises = [](const std::function<void()>& f, const std::string& what) {
    try {
      f();
      ADD_FAILURE() << "no exception for " << what;
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), kInternalInconsistencyException);
      EXPECT_THAT(e.reason(), HasSubstr(what));
    }
  };
  // Nothing was registered under "photo".
  raises([&] { cv->dequeueReusableCellWithReuseIdentifier("photo", {0, 0}); }, "with identifier photo");
  // "header" is registered only for the header kind, so the footer kind with it raises.
  raises([&] { cv->dequeueReusableSupplementaryViewOfKind(kCollectionElementKindSectionFooter, "header", {0, 0}); },
         "kind: footer with identifier header");
  // A decoration whose kind the layout registered no class for raises as it is realised.
  class StrayCard : public CollectionViewFlowLayout {
   public:
    // Hands out a "card" decoration though this layout registered no class for that kind.
    std::vector<CollectionViewLayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect&) override {
      auto a = CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind("card", {0, 0});
      a->setFrame(Rect::make(0, 0, 10, 10));
      return {a};
    }
  };
  // Not added to a window and given no data source; layoutIfNeeded alone forces the layout pass.
  auto plain = std::make_shared<CollectionView>(Rect::make(0, 0, 320, 200), std::make_shared<StrayCard>());
  raises([&] { plain->layoutIfNeeded(); }, "kind: card");
}

TEST_F(CollectionViewTest, ADecorationHandedOutOncePerPreparationStaysWhileItShows) {
  // As the timeline's layout does: the card goes with the first query after
  // its flag was cleared, and not again.
  class OnceCard : public CollectionViewFlowLayout {
   public:
    // Set when the card is handed out; only the test clears it again.
    bool handed = false;
    OnceCard() { registerClassForDecorationViewOfKind(CollectionView::reusableViewClass<CardView>(), "card"); }
    // Every query gets the flow layout's elements; only the first after the flag was cleared also
    // gets the card.
    std::vector<CollectionViewLayoutAttributesPtr> layoutAttributesForElementsInRect(const Rect& rect) override {
      auto out = CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
      if (!handed) {
        auto card = CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind("card", {0, 0});
        card->setFrame(Rect{{}, collectionViewContentSize()});
        card->setZIndex(-1);
        out.push_back(card);
        handed = true;
      }
      return out;
    }
  };
  auto layout = std::make_shared<OnceCard>();
  layout->setItemSize({100, 100});
  layout->setMinimumInteritemSpacing(10);
  layout->setMinimumLineSpacing(10);
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{60}), layout);
  // Counts the CardView instances the driver finds.
  auto cards = [&] { return ui.find<CardView>().size(); };
  EXPECT_EQ(cards(), 1u);

  // The queries for the newly shown rects return no card, yet the card realised before stays.
  ui.scrollTo(*cv, {0, 700});
  EXPECT_EQ(cards(), 1u);
  // Its height equals the content height of 2190, and it still comes first.
  EXPECT_EQ(elementLines(ui.dump()).front(), "CardView {{0, 0}, {320, 2190}} decoration=card");
  EXPECT_EQ(names(cv->indexPathsForVisibleItems()).front(), "0.18");

  // Prepared again without clearing its flag, the layout hands out no card: none shows.
  layout->invalidateLayout();
  ui.settle();
  EXPECT_EQ(cards(), 0u);
  // With the flag cleared, the next preparation hands out the card again.
  layout->handed = false;
  layout->invalidateLayout();
  ui.settle();
  EXPECT_EQ(cards(), 1u);
}

TEST_F(CollectionViewTest, MultipleSelectionIsAnnouncedOncePerChangeAndATapTogglesAnItem) {
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{6}));
  int heard = 0;
  // Counts the announcements of that property.
  auto observation = cv->observe("allowsMultipleSelection", [&](View&) { ++heard; });
  cv->setAllowsMultipleSelection(true);
  // Setting the value it already has announces nothing, so the count stays at 1.
  cv->setAllowsMultipleSelection(true);
  EXPECT_EQ(heard, 1);
  photos_->log.clear();

  // Items 1, 4 and 0 are selected; the second tap on 4 deselects it without asking should-select,
  // as the log shows.
  ui.tapItem(*cv, {0, 1});
  ui.tapItem(*cv, {0, 4});
  ui.tapItem(*cv, {0, 0});
  ui.tapItem(*cv, {0, 4});
  // The selection keeps the order it was made in: 1, then 0.
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.1", "0.0"));
  EXPECT_THAT(photos_->log, ElementsAre("should select 0.1", "did select 0.1", "should select 0.4", "did select 0.4",
                                        "should select 0.0", "did select 0.0", "did deselect 0.4"));
  // Item 1 sits at (110, 0) and is marked selected.
  EXPECT_THAT(ui.dump(), HasSubstr("CountingCell {{110, 0}, {100, 100}} at=0.1 selected"));

  // Single selection again: a tap selects one and deselects the others.
  cv->setAllowsMultipleSelection(false);
  // Again only one announcement, for the real change.
  cv->setAllowsMultipleSelection(false);
  EXPECT_EQ(heard, 2);
  photos_->log.clear();
  // should-select comes first, then the others are deselected in selection order, then did-select.
  ui.tapItem(*cv, {0, 2});
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.2"));
  EXPECT_THAT(photos_->log,
              ElementsAre("should select 0.2", "did deselect 0.1", "did deselect 0.0", "did select 0.2"));
  photos_->log.clear();
  photos_->refuseSelection = true;
  // Refused: only the question is logged and the selection stays 0.2.
  ui.tapItem(*cv, {0, 3});
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.2"));
  EXPECT_THAT(photos_->log, ElementsAre("should select 0.3"));
  // A reload clears the selection.
  cv->reloadData();
  ui.settle();
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  EXPECT_FALSE(cv->cellForItemAtIndexPath({0, 2})->isSelected());
}

TEST_F(CollectionViewTest, AFingerHighlightsTheCellAfterTheDelayAndSelectsItAsItLifts) {
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{6}));
  CollectionViewCell* cell = cv->cellForItemAtIndexPath({0, 4});
  // The cell's centre, (50, 50) in its own space, converted to the point the touch driver takes.
  const Point centre = cell->convertPointToView({50, 50}, nullptr);
  // Returns the finger's id, used to lift it.
  const int finger = ui.touches().touchDown(centre);
  ui.settle();
  EXPECT_FALSE(cell->isHighlighted());
  // Settling alone does not highlight; the highlight waits for kScrollContentTouchDelay.
  ui.advance(kScrollContentTouchDelay);
  EXPECT_TRUE(cell->isHighlighted());
  EXPECT_THAT(ui.dump(), HasSubstr("at=0.4 highlighted"));
  // Lifting clears the highlight and selects the item.
  ui.touches().touchUp(finger);
  ui.settle();
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_TRUE(cell->isSelected());
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.4"));
}

TEST_F(CollectionViewTest, TheSelectionSurvivesScrollingAwayAndBack) {
  // 90 items make 30 lines, enough to scroll item 1 well out of view.
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{90}));
  ui.tapItem(*cv, {0, 1});
  ASSERT_TRUE(cv->cellForItemAtIndexPath({0, 1})->isSelected());

  ui.scrollTo(*cv, {0, 1100});
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 1}), nullptr);
  // The cell that served item 1 serves another now, unselected.
  for (CollectionViewCell* cell : cv->visibleCells()) EXPECT_FALSE(cell->isSelected()) << at(*cv->indexPathForCell(*cell));

  // Back at the top item 1 gets a cell again, with its selection shown.
  ui.scrollTo(*cv, {0, 0});
  ASSERT_NE(cv->cellForItemAtIndexPath({0, 1}), nullptr);
  EXPECT_TRUE(cv->cellForItemAtIndexPath({0, 1})->isSelected());
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.1"));
  EXPECT_THAT(ui.dump(), HasSubstr("CountingCell {{110, 0}, {100, 100}} at=0.1 selected"));
}

TEST_F(CollectionViewTest, ItemsAreScrolledToByPositionAndTappedAfterTheLeastScroll) {
  auto cv = show(std::make_shared<Photos>(std::vector<std::int64_t>{90}));  // 30 lines, 3290 high
  struct Case {
    CollectionViewScrollPosition position;
    double y;
  };
  // Item 30 lies at 1100 to 1200.
  for (const Case& c : std::vector<Case>{{CollectionViewScrollPosition::Top, 1100},
                                         {CollectionViewScrollPosition::CenteredVertically, 1150 - 240},
                                         {CollectionViewScrollPosition::Bottom, 1200 - 480},
                                         {CollectionViewScrollPosition::None, 1200 - 480}}) {
    // Each case starts from the top, so None measures the least scroll from 0.
    cv->setContentOffset({0, 0});
    // Not animated, so the offset is set at once.
    cv->scrollToItemAtIndexPath({0, 30}, c.position, false);
    // Top: 1100; centred: the middle, 1150, minus half the bounds, 240 = 910; bottom: 1200 − 480 =
    // 720; None: the item lies below the bounds, so the least scroll also gives 720.
    EXPECT_EQ(cv->contentOffset().y, c.y) << static_cast<unsigned>(c.position);
  }
  // Near the end the offset stops at the end of the range.
  cv->scrollToItemAtIndexPath({0, 89}, CollectionViewScrollPosition::Top, false);
  EXPECT_EQ(cv->contentOffset().y, 3290 - 480);
  // Section 0 holds items 0 to 89.
  EXPECT_THROW(cv->scrollToItemAtIndexPath({0, 90}, CollectionViewScrollPosition::Top, false), Exception);

  cv->setContentOffset({0, 0});
  ui.settle();
  ui.tapItem(*cv, {0, 46});  // 1650 to 1750: shown with its bottom at the bounds' bottom
  EXPECT_EQ(cv->contentOffset().y, 1750 - 480);
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.46"));
  // For an item that does not exist, the driver throws its own error type.
  EXPECT_THROW(ui.tapItem(*cv, {0, 90}), UiDriverError);
}

TEST_F(CollectionViewTest, ADragTellsTheDelegateItsStepsInOrder) {
  class Steps : public Photos {
   public:
    using Photos::Photos;
    // Each scroll step the view reports is logged through note.
    void scrollViewWillBeginDragging(ScrollView&) override { note("will begin dragging"); }
    void scrollViewDidScroll(ScrollView&) override { note("did scroll"); }
    void scrollViewWillEndDragging(ScrollView& sv, Point velocity, Point& target) override {
      note("will end dragging at " + toString(sv.contentOffset()) + " velocity " + toString(velocity) + " target " +
           toString(target));
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
      note(std::string("did end dragging") + (decelerate ? ", will decelerate" : ""));
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { note("will begin decelerating"); }
    void scrollViewDidEndDecelerating(ScrollView& sv) override {
      note("did end decelerating at " + toString(sv.contentOffset()));
    }
    // Empty, so cell arrivals stay out of the log and only scroll steps are checked.
    void collectionViewWillDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) override {}
    // Runs of did-scroll count as one step.
    void note(const std::string& step) {
      // Collapses runs of the same step, so the many did-scroll calls count once between other
      // steps.
      if (log.empty() || log.back() != step) log.push_back(step);
    }
  };
  auto cv = show(std::make_shared<Steps>(std::vector<std::int64_t>{90}));
  // The finger moves 200 up at 600 a second; the offset becomes 200, and the log shows the
  // projected target of 500.
  ui.drag(*cv, {0, -200}, {0, -600});
  // A deceleration's full time brings the view to rest at the target.
  ui.advance(kScrollDecelerationDuration);
  EXPECT_THAT(photos_->log, ElementsAre("will begin dragging", "did scroll",
                                        "will end dragging at {0, 200} velocity {0, 600} target {0, 500}",
                                        "did end dragging, will decelerate", "will begin decelerating", "did scroll",
                                        "did end decelerating at {0, 500}"));
  EXPECT_EQ(names(cv->indexPathsForVisibleItems()).front(), "0.12");  // lines from 440 show
}

TEST(CollectionViewControllerTest, ItsViewIsACollectionViewWithItsLayoutAndItPassesEditingOn) {
  // Its own driver; this test uses no fixture.
  UiDriver ui{ScreenProfile::phone320x568};
  // The controller acts as data source: one section queried with 4 items, cells under "c".
  class Grid : public CollectionViewController {
   public:
    using CollectionViewController::CollectionViewController;
    // Registered in viewDidLoad, before the first layout pass dequeues.
    void viewDidLoad() override {
      collectionView().registerClassForCellWithReuseIdentifier(CollectionView::cellClass<CollectionViewCell>(), "c");
    }
    std::int64_t collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t) override { return 4; }
    std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv,
                                                                             IndexPath ip) override {
      return cv.dequeueReusableCellWithReuseIdentifier("c", ip);
    }
  };
  auto layout = squares();
  auto grid = std::make_shared<Grid>(layout);
  ui.window().setRootViewController(grid);
  ui.settle();
  CollectionView& cv = grid->collectionView();
  // The view uses the same layout object the controller was given.
  EXPECT_EQ(&cv.collectionViewLayout(), layout.get());
  // The view fills the 320 × 568 screen.
  EXPECT_EQ(cv.frame(), Rect::make(0, 0, 320, 568));
  EXPECT_EQ(cv.visibleCells().size(), 4u);
  // The controller passes its editing state to the view, both on and off.
  grid->setEditing(true, false);
  EXPECT_TRUE(grid->isEditing());
  EXPECT_TRUE(cv.isEditing());
  grid->setEditing(false, false);
  EXPECT_FALSE(cv.isEditing());

  // Another layout takes over at the next layout pass.
  auto wide = std::make_shared<CollectionViewFlowLayout>();
  // Items the full 320 wide, one to a line.
  wide->setItemSize({320, 50});
  cv.setCollectionViewLayout(wide);
  ui.settle();
  EXPECT_EQ(&cv.collectionViewLayout(), wide.get());
  EXPECT_EQ(cv.cellForItemAtIndexPath({0, 3})->frame(), Rect::make(0, 180, 320, 50));
  // 4 × 50 + 3 × 10 = 230.
  EXPECT_EQ(cv.contentSize(), (Size{320, 4 * 50 + 3 * 10}));
}

TEST(CollectionViewAppDriverTest, TheApplicationsDriverScrollsToAnItemAndTapsIt) {
  // The driver provides the window; the app driver below does the tapping.
  UiDriver model{ScreenProfile::phone320x480};
  // The clock runs on real time in this test.
  Clock::useRealTime();
  auto photos = std::make_shared<Photos>(std::vector<std::int64_t>{30});
  auto cv = std::make_shared<CollectionView>(Rect::make(0, 0, 320, 480), squares());
  cv->registerClassForCellWithReuseIdentifier(CollectionView::cellClass<CollectionViewCell>(), "cell");
  cv->setDataSource(photos);
  cv->setDelegate(photos);
  model.window().addSubview(cv);
  AppDriver app;
  app.settle();
  app.tapItem(*cv, {0, 25});  // 880 to 980
  EXPECT_EQ(cv->contentOffset().y, 980 - 480);
  EXPECT_THAT(names(cv->indexPathsForSelectedItems()), ElementsAre("0.25"));
}

namespace {

// Photos whose counts come in one answer; the per-section questions are counted.
class BulkPhotos : public Photos {
 public:
  using Photos::Photos;
  // perSection counts calls to both per-section methods, the section count included; bulk counts
  // the calls that ask for all counts at once.
  int perSection = 0;
  int bulk = 0;
  std::int64_t numberOfSectionsInCollectionView(CollectionView& cv) override {
    ++perSection;
    return Photos::numberOfSectionsInCollectionView(cv);
  }
  std::int64_t collectionViewNumberOfItemsInSection(CollectionView& cv, std::int64_t s) override {
    ++perSection;
    return Photos::collectionViewNumberOfItemsInSection(cv, s);
  }
  // Expects an empty vector and fills it with every count, negatives included, then returns true
  // to answer for all sections.
  bool collectionViewNumberOfItemsInSections(CollectionView&, std::vector<std::int64_t>& out) override {
    ++bulk;
    EXPECT_TRUE(out.empty());
    out = counts;
    return true;
  }
};

}  // namespace

TEST_F(CollectionViewTest, CountsAnsweredAtOnceAreLoadedAndCheckedWithoutAskingEachSection) {
  // Section 1 answers −3.
  auto photos = std::make_shared<BulkPhotos>(std::vector<std::int64_t>{4, -3, 2});
  auto cv = show(photos);
  // The first load asks once, in bulk.
  EXPECT_EQ(photos->bulk, 1);
  EXPECT_EQ(cv->numberOfSections(), 3);
  // The negative count is taken as 0.
  EXPECT_EQ(cv->numberOfItemsInSections(), (std::vector<std::int64_t>{4, 0, 2})) << "a negative count is 0";
  // Section 0 holds 4 items, 2 lines or 210; section 1 adds nothing; section 2 adds one line, 100:
  // 310 in all.
  EXPECT_EQ(cv->contentSize(), (Size{320, 110 + 100 + 100})) << "section 1 is empty";
  EXPECT_THAT(ui.dump(), HasSubstr("items=4,0,2"));

  // A batch checks the counts it gets in the same way.
  photos->counts = {4, 0, 3};
  // Section 2 goes from 2 to 3 with one insert, so this passes.
  cv->insertItemsAtIndexPaths({{2, 2}});
  EXPECT_EQ(cv->numberOfItemsInSection(2), 3);
  try {
    // Section 0 still reports 4, but 4 + 1 are expected.
    cv->insertItemsAtIndexPaths({{0, 0}});
    ADD_FAILURE() << "the batch passed the check";
  } catch (const Exception& e) {
    EXPECT_THAT(e.reason(), HasSubstr("invalid number of items in section 0"));
  }
  photos->counts = {4, 0, 3, 1};
  // A fourth section with 1 item: 3 + 1 = 4 sections.
  cv->insertSections({3});
  EXPECT_EQ(cv->numberOfSections(), 4);
  // Each update asked in bulk once, the rejected one too: the load, two inserts and the section
  // insert make 4, with no per-section call.
  EXPECT_EQ(photos->perSection, 0);
  EXPECT_EQ(photos->bulk, 4);

  // A reload asks once more.
  photos->counts = {1};
  // The reload asks once more in bulk, making 5.
  cv->reloadData();
  ui.settle();
  EXPECT_EQ(cv->numberOfItemsInSections(), std::vector<std::int64_t>{1});
  EXPECT_EQ(photos->bulk, 5);
  EXPECT_EQ(photos->perSection, 0);
}
