/*
 * Exercises the flow layout through a real collection view under a UiDriver. Each test builds a
 * layout and passes it to `makeCollection` (or to an AlbumGrid controller) with an `Items` object
 * that serves as both data source and delegate. It then settles the driver so the layout is
 * prepared, and reads frames back from the collection view, its cells or the layout's rectangle
 * query. Expected frames are worked out by hand from the line rule, for vertical and horizontal
 * scrolling. Later tests subclass the layout to declare item size classes, or the delegate to
 * answer section metrics at once. They compare frames and rectangle answers with a plain layout's
 * while counting how often the delegate is asked.
 */
#include "platform/ui/collection_view_layout.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/collection_view.h"
#include "platform/ui/collection_view_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Names an element by "section.row", so section 2 row 3 reads "2.3"; expectations below compare
// these strings.
std::string at(IndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

// Sections of items with chosen sizes (nullopt: the layout's item size),
// and headers and footers of the layout's reference sizes.
class Items : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  // Outer index is the section, inner the item; a nullopt entry makes the size question answer
  // nullopt, so the layout's own item size applies.
  std::vector<std::vector<std::optional<Size>>> sections;

  static std::shared_ptr<Items> of(std::vector<std::vector<std::optional<Size>>> sections) {
    auto items = std::make_shared<Items>();
    items->sections = std::move(sections);
    return items;
  }
  std::int64_t numberOfSectionsInCollectionView(CollectionView&) override {
    return static_cast<std::int64_t>(sections.size());
  }
  std::int64_t collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t s) override {
    return static_cast<std::int64_t>(sections[s].size());
  }
  // The "cell" identifier is the one `makeCollection` registers.
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    return cv.dequeueReusableCellWithReuseIdentifier("cell", ip);
  }
  std::shared_ptr<CollectionReusableView> collectionViewViewForSupplementaryElementOfKind(CollectionView& cv,
                                                                                        const std::string& kind,
                                                                                        IndexPath ip) override {
    // The kind serves as both kind and reuse identifier, matching the registration in
    // `makeCollection`.
    return cv.dequeueReusableSupplementaryViewOfKind(kind, kind, ip);
  }
  std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&,
                                                                 IndexPath ip) override {
    // Reads the vector without a bounds check, so the layout must only ask about items the counts
    // above report.
    return sections[ip.section][ip.row];
  }
};

// Registers one cell class and a header and a footer class, sets `items` as both data source and
// delegate, adds the view to the window and settles. The layout has therefore been prepared and
// the visible cells placed by the time the view is returned.
std::shared_ptr<CollectionView> makeCollection(UiDriver& ui, const std::shared_ptr<CollectionViewLayout>& layout,
                                               const std::shared_ptr<Items>& items, Rect frame) {
  auto cv = std::make_shared<CollectionView>(frame, layout);
  cv->registerClassForCellWithReuseIdentifier(CollectionView::cellClass<CollectionViewCell>(), "cell");
  for (const char* kind : {kCollectionElementKindSectionHeader, kCollectionElementKindSectionFooter}) {
    cv->registerClassForSupplementaryViewOfKind(CollectionView::reusableViewClass<CollectionReusableView>(), kind,
                                                kind);
  }
  cv->setDataSource(items);
  cv->setDelegate(items);
  ui.window().addSubview(cv);
  ui.settle();
  return cv;
}

// Asks the collection view for each item's attributes in order and dereferences them, so every
// item of the section must have attributes.
std::vector<Rect> itemFrames(CollectionView& cv, std::int64_t section = 0) {
  std::vector<Rect> out;
  for (std::int64_t i = 0; i < cv.numberOfItemsInSection(section); ++i) {
    out.push_back(cv.layoutAttributesForItemAtIndexPath(IndexPath::forItem(i, section))->frame());
  }
  return out;
}

// The album grid: square items of (width - 20) / 3 points, or (width - 25) / 4
// on the phone 736 points high, taken down to whole points in single
// precision; spacing 5, insets 5 but 50 at the bottom.
class AlbumGrid : public CollectionViewController {
 public:
  // Worked numbers: on a 320-point screen (320 - 20) / 3 = 100; on the 414 x 736 screen (414 - 25)
  // / 4 = 97.25, floored to 97.
  static std::shared_ptr<CollectionViewFlowLayout> defaultLayout() {
    const Size screen = Screen::main().bounds().size;
    const auto width = static_cast<float>(screen.width);
    const float side = screen.height == 736 ? (width - 25) / 4 : (width - 20) / 3;
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setItemSize({std::floor(side), std::floor(side)});
    layout->setMinimumLineSpacing(5);
    layout->setMinimumInteritemSpacing(5);
    // Insets read top, left, bottom, right here: 5 on three sides and 50 below.
    layout->setSectionInset({5, 5, 50, 5});
    return layout;
  }
  AlbumGrid(std::int64_t photos) : CollectionViewController(defaultLayout()), photos_(photos) {}
  // Registers the "PictureCell" identifier that `collectionViewCellForItemAtIndexPath` dequeues.
  void viewDidLoad() override {
    collectionView().registerClassForCellWithReuseIdentifier(CollectionView::cellClass<CollectionViewCell>(),
                                                             "PictureCell");
  }
  std::int64_t collectionViewNumberOfItemsInSection(CollectionView&, std::int64_t) override { return photos_; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    return cv.dequeueReusableCellWithReuseIdentifier("PictureCell", ip);
  }

 private:
  std::int64_t photos_;
};

}  // namespace

// Seven photos. On 320 points the line is 310 long and holds 3 x 100 + 2 x 5 = 310 exactly, so the
// lines are 3, 3, 1. On 414 points the line is 404 long and holds 4 x 97 + 3 x 5 = 403, so the
// lines are 4, 3.
TEST(CollectionViewFlowLayoutTest, TheAlbumGridHasThreeColumnsAndFourOnTheLargePhone) {
  struct Case {
    const ScreenProfile* profile;
    double side;
    std::vector<double> fullLine;  // x of the items of a line that is not the last
    std::vector<double> lastLine;  // x of the items of the last line (7 photos)
    double rows[3];                // y of the lines
    double contentHeight;
  };
  // On the large phone a line of 404 points holds 4 x 97: its 16 free points
  // are shared by the 3 gaps (5 1/3 each) of every line but the last.
  const double gap = 16.0 / 3;
  // x3 = 5 + 3 x (97 + 16/3) = 312 = 414 - 5 - 97, so the justified line's last item ends exactly
  // at the line's end.
  const double x1 = 5 + (97 + gap), x2 = x1 + (97 + gap), x3 = x2 + (97 + gap);
  EXPECT_NEAR(x3, 312, 1e-9);
  // Content heights: 5 + 300 + 10 + 50 = 365 for three rows of 100, and 5 + 194 + 5 + 50 = 254 for
  // two rows of 97; the third row of the large phone is unused.
  const std::vector<Case> cases = {
      {&ScreenProfile::phone320x568, 100, {5, 110, 215}, {5}, {5, 110, 215}, 5 + 3 * 100 + 2 * 5 + 50},
      {&ScreenProfile::phone414x736, 97, {5, x1, x2, x3}, {5, 107, 209}, {5, 107, 0}, 5 + 2 * 97 + 5 + 50},
  };
  for (const Case& c : cases) {
    UiDriver ui{*c.profile};
    // Names the screen width in any failure, telling the two cases apart.
    SCOPED_TRACE(Screen::main().bounds().size.width);
    auto grid = std::make_shared<AlbumGrid>(7);
    ui.window().setRootViewController(grid);
    ui.settle();
    CollectionView& cv = grid->collectionView();
    const auto columns = static_cast<std::int64_t>(c.fullLine.size());
    std::vector<Rect> expected;
    for (std::int64_t i = 0; i < 7; ++i) {
      const std::int64_t line = i / columns, column = i % columns;
      const bool last = line == (7 - 1) / columns;
      expected.push_back(Rect::make(last ? c.lastLine[column] : c.fullLine[column], c.rows[line], c.side, c.side));
    }
    EXPECT_THAT(itemFrames(cv), ElementsAreArray(expected));
    // The cells stand where the layout puts them.
    for (std::int64_t i = 0; i < 7; ++i) {
      // Asserted first because the next line dereferences the cell.
      ASSERT_NE(cv.cellForItemAtIndexPath(IndexPath::forItem(i, 0)), nullptr) << i;
      const Rect frame = cv.cellForItemAtIndexPath(IndexPath::forItem(i, 0))->frame();
      // A view keeps its centre: its frame reads back within rounding.
      EXPECT_NEAR(frame.minX(), expected[i].minX(), 1e-9) << i;
      EXPECT_EQ(frame.minY(), expected[i].minY()) << i;
      EXPECT_EQ(frame.size, expected[i].size) << i;
    }
    // The content's width is the whole screen width, since the collection view has no content
    // inset here.
    EXPECT_EQ(cv.contentSize(), (Size{Screen::main().bounds().size.width, c.contentHeight}));
  }
}

// Every case runs on a fresh driver and layout, with insets of 10 left and right only, no header,
// and the default spacings of 10.
TEST(CollectionViewFlowLayoutTest, LinesAreJustifiedButTheLastAndItemsAreCentredInTheTallestsHeight) {
  // A line of 300 points (320 less insets of 10), minimum spacing 10.
  struct Case {
    std::string what;
    std::vector<std::optional<Size>> items;
    std::vector<Rect> frames;
  };
  // Case 1: 220 fits in 300 in one line, which is the last, so x is 10, 120, 180, and the small
  // items sit at (200 - 50) / 2 = 75. Case 2: three of 80 plus two gaps make 260; a fourth would
  // need 350. The 60 free points give gaps of 30, and the second line starts at y 40 + 10.
  const std::vector<Case> cases = {
      {"a tall item beside two small ones, centred vertically in one line",
       {Size{100, 200}, Size{50, 50}, Size{50, 50}},
       {Rect::make(10, 0, 100, 200), Rect::make(120, 75, 50, 50), Rect::make(180, 75, 50, 50)}},
      {"a full line justified, the last line left-aligned at the minimum spacing",
       {Size{80, 40}, Size{80, 40}, Size{80, 40}, Size{80, 40}, Size{80, 40}},
       {Rect::make(10, 0, 80, 40), Rect::make(120, 0, 80, 40), Rect::make(230, 0, 80, 40),
        Rect::make(10, 50, 80, 40), Rect::make(100, 50, 80, 40)}},
      {"one item alone on a line that is not the last is centred",
       {Size{250, 30}, Size{100, 30}, Size{20, 30}},
       {Rect::make(35, 0, 250, 30), Rect::make(10, 40, 100, 30), Rect::make(120, 40, 20, 30)}},
      {"sizes that fill the line exactly keep the minimum spacing on every line",
       {Size{140, 20}, Size{150, 20}, Size{140, 20}, Size{150, 20}},
       {Rect::make(10, 0, 140, 20), Rect::make(160, 0, 150, 20), Rect::make(10, 30, 140, 20),
        Rect::make(160, 30, 150, 20)}},
      {"an item wider than the line has one of its own",
       {Size{400, 20}, Size{10, 20}},
       {Rect::make(-40, 0, 400, 20), Rect::make(10, 30, 10, 20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiDriver ui{ScreenProfile::phone320x568};
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setSectionInset({0, 10, 0, 10});
    auto cv = makeCollection(ui, layout, Items::of({c.items}), Rect::make(0, 0, 320, 568));
    EXPECT_THAT(itemFrames(*cv), ElementsAreArray(c.frames));
  }
}

// Section 0 fills its 320-point line exactly with 3 items, so its 4 items take two lines. Section
// 1's delegate inset gives a 300-point line, and its line spacing of 1 goes unused with a single
// line.
TEST(CollectionViewFlowLayoutTest, SectionsFollowOneAnotherWithHeadersInsetsAndFootersAndTheDelegatesAnswers) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setItemSize({100, 100});
  layout->setHeaderReferenceSize({0, 30});
  // The width 999 would show up in the frame if the layout read the wrong axis.
  layout->setFooterReferenceSize({999, 20});  // only the height counts in a vertical layout
  layout->setSectionInset({5, 0, 5, 0});
  class PerSection : public Items {
   public:
    std::optional<EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(CollectionView&, CollectionViewLayout&,
                                                                        std::int64_t s) override {
      // Only section 1 gets delegate answers; nullopt sends the others to the layout's own
      // properties.
      if (s == 1) return EdgeInsets{0, 10, 0, 10};
      return std::nullopt;
    }
    std::optional<Size> collectionViewLayoutReferenceSizeForHeaderInSection(CollectionView&, CollectionViewLayout&,
                                                                           std::int64_t s) override {
      // A header height of 0 means section 1 has no header, so the query for it answers nullptr.
      if (s == 1) return Size{0, 0};  // no header
      return std::nullopt;
    }
    std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(CollectionView&,
                                                                                CollectionViewLayout&,
                                                                                std::int64_t s) override {
      // The footer is not answered by the delegate, so both sections take the layout's 20-point
      // footer: 250..270 for section 0 and 370..390 for section 1.
      return s == 1 ? 1.0 : 10.0;
    }
  };
  auto items = std::make_shared<PerSection>();
  items->sections = {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}};
  auto cv = makeCollection(ui, layout, items, Rect::make(0, 0, 320, 568));

  // Section 0: header 0..30, inset 5, two lines of 100 with 10 between, inset 5, footer 20.
  EXPECT_EQ(cv->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader, {0, 0})->frame(),
            Rect::make(0, 0, 320, 30));
  EXPECT_THAT(itemFrames(*cv, 0), ElementsAre(Rect::make(0, 35, 100, 100), Rect::make(110, 35, 100, 100),
                                              Rect::make(220, 35, 100, 100), Rect::make(0, 145, 100, 100)));
  EXPECT_EQ(cv->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionFooter, {0, 0})->frame(),
            Rect::make(0, 250, 320, 20));
  // Section 1: no header, its own insets: a line of 300 holding two items.
  EXPECT_EQ(cv->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader, {1, 0}), nullptr);
  // Section 1 starts right after section 0's footer at 270, since it has no header and a top inset
  // of 0; its single line is the last, hence left-aligned at 10 and 120.
  EXPECT_THAT(itemFrames(*cv, 1), ElementsAre(Rect::make(10, 270, 100, 100), Rect::make(120, 270, 100, 100)));
  EXPECT_EQ(cv->contentSize(), (Size{320, 270 + 100 + 20}));

  // The dump lists the headers and footers realised, by kind, with the cells.
  const std::string dump = ui.dump();
  // The dump's text gives the frame, the kind and the index path as "at=section.row"; headers and
  // footers appear only once realised.
  EXPECT_THAT(dump, HasSubstr("CollectionReusableView {{0, 0}, {320, 30}} header at=0.0"));
  EXPECT_THAT(dump, HasSubstr("CollectionReusableView {{0, 250}, {320, 20}} footer at=0.0"));
  EXPECT_THAT(dump, HasSubstr("CollectionViewCell {{120, 270}, {100, 100}} at=1.1"));
}

// Horizontal scrolling swaps the axes. The line is the 100-point height with top and bottom insets
// of 0, and the section inset's left and right of 5 lie along x after the 20-point header.
TEST(CollectionViewFlowLayoutTest, AHorizontalLayoutMakesColumnsFromTheLeft) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setScrollDirection(CollectionViewScrollDirection::Horizontal);
  layout->setItemSize({50, 40});
  layout->setMinimumLineSpacing(10);
  layout->setMinimumInteritemSpacing(10);
  layout->setHeaderReferenceSize({20, 999});
  layout->setSectionInset({0, 5, 0, 5});
  // A column of 100: two items of 40 justified, then the last column.
  auto cv = makeCollection(ui, layout, Items::of({{std::nullopt, std::nullopt, std::nullopt}}),
                           Rect::make(0, 0, 320, 100));
  // Two items of 40 plus 10 fit in 100 and are justified, with the 20 free points in the one gap,
  // giving y 0 and 60. The first column starts at x 20 + 5 = 25 and the second at 25 + 50 + 10 =
  // 85, and the last column starts at the top.
  EXPECT_THAT(itemFrames(*cv), ElementsAre(Rect::make(25, 0, 50, 40), Rect::make(25, 60, 50, 40),
                                           Rect::make(85, 0, 50, 40)));
  EXPECT_EQ(cv->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader, {0, 0})->frame(),
            Rect::make(0, 0, 20, 100));
  // Along x: header 20, inset 5, columns 50 + 10 + 50 = 110, inset 5, giving a content width of
  // 140.
  EXPECT_EQ(cv->contentSize(), (Size{20 + 5 + 110 + 5, 100}));
}

TEST(CollectionViewFlowLayoutTest, ARectangleQueryAnswersWhatMeetsIt) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setItemSize({100, 100});
  layout->setMinimumInteritemSpacing(10);
  layout->setMinimumLineSpacing(10);
  layout->setHeaderReferenceSize({0, 20});
  // 5 sections of 6 items: each section 20 + 2 x 100 + 10 = 230 high.
  std::vector<std::vector<std::optional<Size>>> sections(5, std::vector<std::optional<Size>>(6));
  auto cv = makeCollection(ui, layout, Items::of(sections), Rect::make(0, 0, 320, 568));
  auto names = [&](const Rect& r) {
    std::vector<std::string> out;
    for (const auto& a : layout->layoutAttributesForElementsInRect(r)) {
      out.push_back(a->representedElementCategory() == CollectionElementCategory::Cell
                        ? at(a->indexPath())
                        : a->representedElementKind() + " " + at(a->indexPath()));
    }
    return out;
  };
  // The second line of section 2 and the header of section 3; touching edges do not meet.
  EXPECT_THAT(names(Rect::make(0, 2 * 230 + 130, 320, 100)), ElementsAre("2.3", "2.4", "2.5"));
  EXPECT_THAT(names(Rect::make(0, 2 * 230 + 130, 320, 101)), ElementsAre("2.3", "2.4", "2.5", "header 3.0"));
  // 580..590 is exactly the spacing between section 2's lines; both lines only touch it, so
  // nothing is answered.
  EXPECT_THAT(names(Rect::make(0, 2 * 230 + 20 + 100, 320, 10)), ElementsAre());
  // Across: only the middle column.
  EXPECT_THAT(names(Rect::make(150, 4 * 230 + 20, 10, 300)), ElementsAre("4.1", "4.4"));
  // 1150 is where the content ends, so the rectangle starts past every element.
  EXPECT_THAT(names(Rect::make(0, 5 * 230, 320, 100)), ElementsAre());
}

TEST(CollectionViewFlowLayoutTest, FramesChangedInPlaceShowUntilTheLayoutIsInvalidated) {
  UiDriver ui{ScreenProfile::phone320x568};
  // Three items of 100 with spacing 10 fill 320 in one last line: x 0, 110, 220.
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setItemSize({100, 100});
  layout->setMinimumInteritemSpacing(10);
  auto cv = makeCollection(ui, layout, Items::of({{std::nullopt, std::nullopt, std::nullopt}}),
                           Rect::make(0, 0, 320, 568));
  auto answered = layout->layoutAttributesForElementsInRect(cv->bounds());
  ASSERT_EQ(answered.size(), 3u);
  // Changes the layout's cached objects in place; nothing invalidates the layout here.
  answered[0]->setFrame(Rect::make(0, 0, 210, 210));
  answered[1]->setFrame(Rect::make(220, 0, 100, 100));

  // The objects are the layout's own: the next query and the single-item query answer the change.
  auto again = layout->layoutAttributesForElementsInRect(cv->bounds());
  EXPECT_EQ(again[0], answered[0]);
  EXPECT_EQ(again[0]->frame(), Rect::make(0, 0, 210, 210));
  EXPECT_EQ(cv->layoutAttributesForItemAtIndexPath({0, 1})->frame(), Rect::make(220, 0, 100, 100));
  // The next layout pass places the cells there.
  cv->setNeedsLayout();
  ui.settle();
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0})->frame(), Rect::make(0, 0, 210, 210));
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 1})->frame(), Rect::make(220, 0, 100, 100));
  // Item 2 was never changed and still stands at 220, on top of item 1's new frame.
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 2})->frame(), Rect::make(220, 0, 100, 100));

  // Invalidated, the layout makes its frames again.
  layout->invalidateLayout();
  ui.settle();
  EXPECT_NE(layout->layoutAttributesForElementsInRect(cv->bounds())[0], answered[0]);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0})->frame(), Rect::make(0, 0, 100, 100));
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 1})->frame(), Rect::make(110, 0, 100, 100));
}

TEST(CollectionViewFlowLayoutTest, ANewWidthLaysTheItemsOutAgain) {
  UiDriver ui{ScreenProfile::phone320x568};
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->setItemSize({100, 100});
  // With no spacing, 320 points hold three items of 100, so four items take two lines (height
  // 200); at 400 points all four fill one line exactly.
  layout->setMinimumInteritemSpacing(0);
  layout->setMinimumLineSpacing(0);
  auto cv = makeCollection(ui, layout, Items::of({std::vector<std::optional<Size>>(4)}), Rect::make(0, 0, 320, 568));
  EXPECT_EQ(cv->contentSize(), (Size{320, 200}));
  // Scrolling is no reason to lay out again; a new size is.
  EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange(Rect::make(0, 50, 320, 568)));
  cv->setFrame(Rect::make(0, 0, 400, 568));
  ui.settle();
  EXPECT_EQ(cv->contentSize(), (Size{400, 100}));
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 3})->frame(), Rect::make(300, 0, 100, 100));
}

// Sizes that follow from the section's count: one item of 300 alone, else
// halves of 150 but a 300 every fifth item; each size question counted.
class CountedItems : public Items {
 public:
  int asked = 0;
  std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView& cv, CollectionViewLayout& layout,
                                                                 IndexPath ip) override {
    ++asked;
    return Items::collectionViewLayoutSizeForItemAtIndexPath(cv, layout, ip);
  }
  static std::shared_ptr<CountedItems> of(const std::vector<int>& counts) {
    auto items = std::make_shared<CountedItems>();
    for (int n : counts) {
      std::vector<std::optional<Size>> sizes;
      // Worked example for n = 7: items 0 to 3 are 150 wide, item 4 is 300, items 5 and 6 are 150;
      // every size question is counted before being answered.
      for (int i = 0; i < n; ++i) sizes.push_back(n == 1 || i % 5 == 4 ? Size{300, 80} : Size{150, 40});
      items->sections.push_back(std::move(sizes));
    }
    return items;
  }
};

// A flow layout that says its sizes follow from the count.
class ByCount : public CollectionViewFlowLayout {
 public:
  // Answers one class for every section, so only the count and the line rule tell shapes apart.
  std::optional<std::int64_t> itemSizeClassOfSection(std::int64_t, std::int64_t) override { return 1; }
};

// The counts sum to 28 items. The distinct non-zero counts 3, 1 and 7 need only one section each
// for the shared layout, and the empty section asks nothing.
TEST(CollectionViewFlowLayoutTest, SectionsOfOneSizeClassAndCountArePlacedAlikeAndAskedOnce) {
  UiDriver ui(ScreenProfile::phone320x568);
  const std::vector<int> counts{3, 1, 3, 7, 1, 3, 7, 0, 3};
  // Both layouts get the same insets and spacings, and CountedItems answers no per-section
  // metrics, so sections of equal count share one line rule.
  auto setUp = [](CollectionViewFlowLayout& layout) {
    layout.setScrollDirection(CollectionViewScrollDirection::Vertical);
    layout.setSectionInset(EdgeInsets{4, 10, 6, 10});
    layout.setMinimumLineSpacing(2);
    layout.setMinimumInteritemSpacing(0);
    layout.setHeaderReferenceSize({0, 20});
  };
  auto plainLayout = std::make_shared<CollectionViewFlowLayout>();
  auto sharedLayout = std::make_shared<ByCount>();
  setUp(*plainLayout);
  setUp(*sharedLayout);
  auto plainItems = CountedItems::of(counts);
  auto sharedItems = CountedItems::of(counts);
  auto plain = makeCollection(ui, plainLayout, plainItems, Rect::make(0, 0, 320, 568));
  auto shared = makeCollection(ui, sharedLayout, sharedItems, Rect::make(0, 0, 320, 568));

  EXPECT_EQ(plainItems->asked, 28) << "every item";
  // 3 + 1 + 7 = 11 size questions: one section each for the counts 3, 1 and 7.
  EXPECT_EQ(sharedItems->asked, 3 + 1 + 7) << "one section per count";
  EXPECT_EQ(shared->contentSize(), plain->contentSize());
  for (std::int64_t s = 0; s < static_cast<std::int64_t>(counts.size()); ++s) {
    EXPECT_EQ(itemFrames(*shared, s), itemFrames(*plain, s)) << "section " << s;
    EXPECT_EQ(shared->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader, {0, s})->frame(),
              plain->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader, {0, s})->frame());
  }
  // Rectangle queries answer the same elements at the same places, anywhere.
  const double end = plain->contentSize().height;
  for (double y : {0.0, 100.0, 333.0, end - 50}) {
    std::vector<std::string> a, b;
    // Each element is written as index path, kind and top edge, so the two layouts must agree on
    // order, identity and place.
    for (const auto& x : plainLayout->layoutAttributesForElementsInRect(Rect::make(0, y, 320, 90)))
      a.push_back(at(x->indexPath()) + (x->representedElementKind().empty() ? "" : x->representedElementKind()) +
                  "@" + std::to_string(x->frame().minY()));
    for (const auto& x : sharedLayout->layoutAttributesForElementsInRect(Rect::make(0, y, 320, 90)))
      b.push_back(at(x->indexPath()) + (x->representedElementKind().empty() ? "" : x->representedElementKind()) +
                  "@" + std::to_string(x->frame().minY()));
    EXPECT_FALSE(a.empty()) << y;
    EXPECT_EQ(b, a) << y;
  }
  // A new preparation asks again (the delegate may answer otherwise now).
  sharedItems->asked = 0;
  // A reload makes a new preparation, and shared shapes are not carried over from the previous
  // one, so the same 11 questions are asked again.
  shared->reloadData();
  ui.settle();
  EXPECT_EQ(sharedItems->asked, 11);

  // Columns from the left: the sections are shifted along x alike.
  for (auto* layout : {static_cast<CollectionViewFlowLayout*>(plainLayout.get()),
                       static_cast<CollectionViewFlowLayout*>(sharedLayout.get())}) {
    // The settle below is expected to prepare both layouts again with columns, making the content
    // wider than the 568-point screen.
    layout->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    layout->setHeaderReferenceSize({20, 0});
  }
  ui.settle();
  EXPECT_EQ(shared->contentSize(), plain->contentSize());
  EXPECT_GT(plain->contentSize().width, 568);
  for (std::int64_t s = 0; s < static_cast<std::int64_t>(counts.size()); ++s) {
    EXPECT_EQ(itemFrames(*shared, s), itemFrames(*plain, s)) << "section " << s << " in columns";
  }
}

namespace {

// The same sections as CountedItems, whose inset, spacings, header and footer
// the delegate answers: section by section (`bulk` false, every question
// counted) or all at once.
class MetricItems : public CountedItems {
 public:
  bool bulk = false;
  // Leaves one section without a header length, so the bulk answer's array is shorter than the
  // section count.
  bool wrongSize = false;  // a bulk answer of one header length too few
  // Counts every per-section metric question, so a test can see whether the layout fell back to
  // them.
  int perSection = 0;
  static constexpr EdgeInsets kInset{4, 10, 6, 10};
  // Headers are 35 for every third section starting at 0, and 20 otherwise, so sections differ in
  // their header lengths.
  static double headerOf(std::int64_t s) { return s % 3 == 0 ? 35 : 20; }

  static std::shared_ptr<MetricItems> of(const std::vector<int>& counts, bool bulk) {
    auto items = std::make_shared<MetricItems>();
    items->sections = CountedItems::of(counts)->sections;
    items->bulk = bulk;
    return items;
  }
  std::optional<EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(CollectionView&, CollectionViewLayout&,
                                                                      std::int64_t) override {
    ++perSection;
    return kInset;
  }
  std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(CollectionView&, CollectionViewLayout&,
                                                                               std::int64_t) override {
    ++perSection;
    return 2;
  }
  std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(CollectionView&,
                                                                                    CollectionViewLayout&,
                                                                                    std::int64_t) override {
    ++perSection;
    return 0;
  }
  std::optional<Size> collectionViewLayoutReferenceSizeForHeaderInSection(CollectionView&, CollectionViewLayout&,
                                                                         std::int64_t s) override {
    ++perSection;
    return Size{0, headerOf(s)};
  }
  std::optional<Size> collectionViewLayoutReferenceSizeForFooterInSection(CollectionView&, CollectionViewLayout&,
                                                                         std::int64_t) override {
    ++perSection;
    return Size{0, 7};
  }
  bool collectionViewLayoutUniformSectionMetrics(CollectionView& cv, CollectionViewLayout&,
                                                 CollectionViewFlowSectionMetrics& metrics,
                                                 std::vector<double>& headerLengths) override {
    // Declining the bulk answer sends the layout to the per-section questions above, which give
    // the same values.
    if (!bulk) return false;
    metrics.inset = kInset;
    metrics.minimumLineSpacing = 2;
    metrics.minimumInteritemSpacing = 0;
    metrics.footerReferenceSize = {0, 7};
    // With wrongSize the array holds one length fewer than there are sections.
    const std::int64_t n = cv.numberOfSections() - (wrongSize ? 1 : 0);
    for (std::int64_t s = 0; s < n; ++s) headerLengths.push_back(headerOf(s));
    return true;
  }
};

// Every section of one size class.
class EveryByCount : public CollectionViewFlowLayout {
 public:
  std::optional<std::int64_t> itemSizeClassOfEverySection() override { return 1; }
};

// Lists each answered element as index path, kind and full frame, in the order the layout answers
// them.
std::vector<std::string> elementsIn(CollectionViewLayout& layout, const Rect& rect) {
  std::vector<std::string> out;
  for (const auto& x : layout.layoutAttributesForElementsInRect(rect)) {
    const Rect f = x->frame();
    out.push_back(at(x->indexPath()) + x->representedElementKind() + "@" + std::to_string(f.minX()) + "," +
                  std::to_string(f.minY()) + "," + std::to_string(f.width()) + "," + std::to_string(f.height()));
  }
  return out;
}

}  // namespace

// The 2000-item section makes the content long, so the rectangle queries below also reach deep
// into it. The reference uses a plain layout and per-section answers only.
TEST(CollectionViewFlowLayoutTest, ADelegateAnsweringEverySectionAtOnceGivesTheSamePlacesAndIsAskedNoMore) {
  UiDriver ui(ScreenProfile::phone320x568);
  const std::vector<int> counts{3, 1, 3, 7, 1, 3, 7, 0, 3, 2000};
  auto referenceItems = MetricItems::of(counts, false);
  auto reference = makeCollection(ui, std::make_shared<CollectionViewFlowLayout>(), referenceItems,
                                  Rect::make(0, 0, 320, 568));
  EXPECT_GT(referenceItems->perSection, 0);

  struct Case {
    const char* name;
    std::shared_ptr<CollectionViewFlowLayout> layout;
    bool wrongSize;
    bool askedPerSection;
    int sizesAsked;  // -1: not checked
  };
  const Case cases[] = {
      {"the plain layout", std::make_shared<CollectionViewFlowLayout>(), false, false, -1},
      {"one class by count", std::make_shared<ByCount>(), false, false, 3 + 1 + 7 + 2000},
      {"one class for every section", std::make_shared<EveryByCount>(), false, false, 3 + 1 + 7 + 2000},
      {"an answer of the wrong size", std::make_shared<EveryByCount>(), true, true, 3 + 1 + 7 + 2000},
  };
  const double end = reference->contentSize().height;
  for (const Case& c : cases) {
    auto items = MetricItems::of(counts, true);
    items->wrongSize = c.wrongSize;
    auto cv = makeCollection(ui, c.layout, items, Rect::make(0, 0, 320, 568));
    EXPECT_EQ(items->perSection > 0, c.askedPerSection) << c.name;
    if (c.sizesAsked >= 0) {
      EXPECT_EQ(items->asked, c.sizesAsked) << c.name;
    }
    EXPECT_EQ(cv->contentSize(), reference->contentSize()) << c.name;
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(counts.size()); ++s) {
      EXPECT_EQ(itemFrames(*cv, s), itemFrames(*reference, s)) << c.name << ", section " << s;
      for (const char* kind : {kCollectionElementKindSectionHeader, kCollectionElementKindSectionFooter}) {
        EXPECT_EQ(cv->layoutAttributesForSupplementaryElementOfKind(kind, {0, s})->frame(),
                  reference->layoutAttributesForSupplementaryElementOfKind(kind, {0, s})->frame())
            << c.name << ", " << kind << " of section " << s;
      }
    }
    // end / 2 lands inside the 2000-item section, where frames come from a shape shifted rather
    // than placed item by item.
    for (double y : {0.0, 100.0, 333.0, end / 2, end - 50}) {
      const auto expected = elementsIn(reference->collectionViewLayout(), Rect::make(0, y, 320, 90));
      EXPECT_FALSE(expected.empty()) << y;
      EXPECT_EQ(elementsIn(*c.layout, Rect::make(0, y, 320, 90)), expected) << c.name << " at " << y;
    }
    // The counts change: a reload lays the sections out again.
    items->sections.erase(items->sections.begin());
    referenceItems->sections.erase(referenceItems->sections.begin());
    cv->reloadData();
    reference->reloadData();
    ui.settle();
    EXPECT_EQ(cv->contentSize(), reference->contentSize()) << c.name << " after the reload";
    EXPECT_EQ(itemFrames(*cv, 1), itemFrames(*reference, 1)) << c.name << " after the reload";
    // The reference gets its original sections back before the next case, which starts from the
    // full counts again.
    referenceItems->sections = MetricItems::of(counts, false)->sections;
    reference->reloadData();
    ui.settle();
    // Taken out of the window so each case's collection view is the only one besides the
    // reference.
    cv->removeFromSuperview();
  }
}
