// The column view in a window of the UI model, driven through the UI driver.
#include "share/TVViewController/VDHDHorizontalScrollView.h"

#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"

using namespace platform;

namespace {

// Columns of the given widths; every made column is a cell "C" holding a
// button of 20 × 20 at its top left.
class Columns : public VDHDHorizontalScrollViewDataSource, public VDHDHorizontalScrollViewDelegate {
 public:
  // The source reports these widths, and their count is the column count.
  std::vector<double> widths;
  std::vector<std::size_t> selected;
  // made counts new cells and reused counts pool hits; together they show whether recycling
  // happened.
  std::size_t made = 0;
  std::size_t reused = 0;

  std::optional<std::size_t> numberOfColumnsInHorizontalScrollView(VDHDHorizontalScrollView&) override {
    return widths.size();
  }
  std::shared_ptr<View> horizontalScrollViewViewForColumn(VDHDHorizontalScrollView& view, std::size_t index) override {
    // The cell is dequeued before a new one is made, as the view expects.
    auto cell = std::dynamic_pointer_cast<TableViewCell>(view.dequeueReusableCellWithIdentifier("C"));
    if (cell) {
      ++reused;
    } else {
      ++made;
      // The identifier "C" makes reuseIdentifierOf file this cell under "C" once it leaves view.
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "C");
      // The button gives a test a control to tap inside a column.
      auto button = std::make_shared<Button>(Rect::make(0, 0, 20, 20));
      cell->contentView().addSubview(button);
    }
    // The tag is set on every call, so a reused cell shows its new column in the window dump.
    cell->setTag(static_cast<std::int64_t>(index));
    return cell;
  }
  std::optional<double> horizontalScrollViewWidthForColumn(VDHDHorizontalScrollView&, std::size_t index) override {
    // at() throws for an index past the widths, so the count and the widths must stay in step.
    return widths.at(index);
  }
  void horizontalScrollViewDidSelectColumn(VDHDHorizontalScrollView&, std::size_t index) override {
    selected.push_back(index);
  }
};

class ColumnViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_shared<ViewController>();
    ui_.window().setRootViewController(root_);
    // Bounds of 320 × 200: the width sets the visible span and the height appears in the expected
    // content sizes and frames.
    columns_ = std::make_shared<VDHDHorizontalScrollView>(Rect::make(0, 100, 320, 200));
    // One object plays both roles; the view holds it weakly, and the fixture's source_ keeps it
    // alive.
    columns_->setViewDataSource(source_);
    columns_->setViewDelegate(source_);
    root_->view()->addSubview(columns_);
  }
  void TearDown() override { ui_.window().setRootViewController(nullptr); }

  void show(std::vector<double> widths) {
    source_->widths = std::move(widths);
    // No layout has run yet, so these widths are read by the first measurement.
    columns_->setNeedsLayout();
    ui_.settle();
  }
  void scrollTo(double x) {
    columns_->setContentOffset({x, 0});
    // The layout runs now, so the range and the shown views match the new offset before the
    // checks.
    columns_->layoutIfNeeded();
  }
  std::vector<std::size_t> shown() const {
    std::vector<std::size_t> out;
    for (const auto& [index, view] : columns_->onScreenViews()) {
      // Every tracked column view must also be a subview, which shows that recycled views were
      // added back.
      EXPECT_EQ(view->superview(), columns_.get());
      out.push_back(index);
    }
    return out;
  }

  UiDriver ui_{ScreenProfile::phone320x480};
  std::shared_ptr<ViewController> root_;
  std::shared_ptr<Columns> source_ = std::make_shared<Columns>();
  std::shared_ptr<VDHDHorizontalScrollView> columns_;
};

TEST_F(ColumnViewTest, ShowsTheColumnsInViewAndPoolsTheOthers) {
  show({320, 320});
  // Two 320-wide columns in a 200-high view give a content size of 640 × 200 and origins 0 and
  // 320.
  EXPECT_EQ(columns_->contentSize(), (Size{640, 200}));
  EXPECT_EQ(columns_->originPointList(), (std::vector<float>{0, 320}));
  EXPECT_FALSE(columns_->showsHorizontalScrollIndicator());

  struct Case {
    double offset;
    std::vector<std::size_t> shown;
    std::size_t start, end, pooled;
  };
  // Trace: offset 3 makes column 1 (made 2); offset 320 pools column 0; offset -40 gives left 0
  // and right 280, which dequeues column 0 and pools column 1; offset 3 again dequeues column 1,
  // leaving the pool empty.
  const Case cases[] = {
      {0, {0}, 0, 0, 0},
      {3, {0, 1}, 0, 1, 0},
      {320, {1}, 1, 1, 1},  // an origin on the left edge is the first in view
      {-40, {0}, 0, 0, 1},  // bouncing at the start counts as 0
      {3, {0, 1}, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    scrollTo(c.offset);
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(columns_->startIndex(), c.start);
    EXPECT_EQ(columns_->endIndex(), c.end);
    EXPECT_EQ(columns_->pooledCount("C"), c.pooled);
  }
  // Column 1's frame is its origin 320, its width 320 and the bounds height 200.
  EXPECT_EQ(columns_->cellForColumn(1)->frame(), Rect::make(320, 0, 320, 200));
  // Column 0 came back from the pool rather than being made again.
  EXPECT_EQ(source_->made, 2u);
  // The second reuse is column 1 coming back at the last offset.
  EXPECT_EQ(source_->reused, 2u);
  // Column 1's cell carries tag 1, which shows in the window dump.
  EXPECT_NE(ui_.dump().find("TableViewCell tag=1"), std::string::npos) << ui_.dump();
}

TEST_F(ColumnViewTest, AColumnWhoseOriginIsTheRightEdgeIsNotInView) {
  show({100, 220, 50.5, 400});
  EXPECT_EQ(columns_->contentSize().width, 770.5);
  // Origins are the running sums: 0, 100, 100 + 220 = 320 and 320 + 50.5 = 370.5.
  EXPECT_EQ(columns_->originPointList(), (std::vector<float>{0, 100, 320, 370.5f}));
  // At offset 0 the right edge is 320, equal to column 2's origin, so only columns 0 and 1 show.
  EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 1}));
  scrollTo(50.5);  // the right edge at 370.5, column 3's origin
  EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 1, 2}));
  // The right edge is now 371, past 370.5, so column 3 enters; the left edge of 51 keeps column 0.
  scrollTo(51);
  EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 1, 2, 3}));
  scrollTo(100);
  // The left edge now equals column 1's origin, which makes column 1 the first in view.
  EXPECT_EQ(columns_->startIndex(), 1u);
}

TEST_F(ColumnViewTest, ATapReportsTheColumnStrictlyInside) {
  show({320, 320});
  // At offset 3 both columns are in view, so either can be tapped.
  scrollTo(3);
  struct Case {
    double x;  // content coordinates
    std::vector<std::size_t> selected;
  };
  // x = 320 is column 0's right edge and column 1's left edge, strictly inside neither; 319.5 is
  // still inside column 0.
  const Case cases[] = {{100, {0}}, {322, {1}}, {319.5, {0}}, {320, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    source_->selected.clear();
    ui_.tap(*columns_, {c.x, 150});
    EXPECT_EQ(source_->selected, c.selected);
  }
  // A tap on a control inside a column reports nothing; the control hears it.
  source_->selected.clear();
  auto& cell = dynamic_cast<TableViewCell&>(*columns_->cellForColumn(0));
  Button* button = nullptr;
  for (const auto& v : cell.contentView().subviews())
    if (auto* b = dynamic_cast<Button*>(v.get())) button = b;
  ASSERT_TRUE(button);
  int taps = 0;
  button->addTarget(ControlAction{"tap", [&] { ++taps; }}, kControlEventTouchUpInside);
  // touchesShouldBegin sees a Control as the content view and returns before any reporting.
  ui_.tap(*button);
  EXPECT_TRUE(source_->selected.empty());
  EXPECT_EQ(taps, 1);
}

TEST_F(ColumnViewTest, AHeightChangeWaitsForAReload) {
  show({320, 320});
  // The height shrinks to 120, but layout does not measure again while the content width and the
  // origins are set.
  columns_->setFrame(Rect::make(0, 100, 320, 120));
  ui_.settle();
  EXPECT_EQ(columns_->contentSize(), (Size{640, 200}));
  // Column 0 keeps its old height because its frame is set only when it is added.
  EXPECT_EQ(columns_->cellForColumn(0)->frame().size.height, 200);

  source_->widths = {160, 160, 160};
  // reloadData reads the new height and the three widths; two 160-wide columns fill the 320-wide
  // span.
  columns_->reloadData();
  ui_.settle();
  EXPECT_EQ(columns_->contentSize(), (Size{480, 120}));
  // The right edge is 320, equal to column 2's origin, so columns 0 and 1 show.
  EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(columns_->cellForColumn(0)->frame(), Rect::make(0, 0, 160, 120));
  // The reload emptied the pool, and no column has left the range since.
  EXPECT_EQ(columns_->pooledCount(), 0u);
}

TEST_F(ColumnViewTest, WithoutAnswersTheViewIsEmptyOrItsColumnsAHundredWide) {
  // An empty weak pointer acts as no data source, so the first layout measures 0 columns.
  columns_->setViewDataSource({});
  ui_.settle();
  EXPECT_EQ(columns_->numberOfColumns(), 0u);
  EXPECT_TRUE(shown().empty());

  columns_->setViewDataSource(source_);
  // Without a delegate each column is 100 wide whatever the widths say: five columns give 500, and
  // origins 0 to 300 lie before the right edge of 320, while 400 does not.
  columns_->setViewDelegate({});
  source_->widths = {1, 1, 1, 1, 1};
  columns_->reloadData();
  ui_.settle();
  EXPECT_EQ(columns_->contentSize().width, 500);
  EXPECT_EQ(shown(), (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
