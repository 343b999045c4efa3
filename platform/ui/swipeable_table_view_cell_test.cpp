/*
 * Tests the swipeable cell through a UiDriver that drives a real table in a window, with pans,
 * taps and clock advances standing for a finger and time. The Rows fixture is the data source, the
 * table delegate and every cell's delegate, and it writes each callback into log. Tests check both
 * the cell state and the order of the reports. swipe() pans across a row's cell and then waits out
 * the snap, so each check reads a settled offset.
 */
#include "platform/ui/swipeable_table_view_cell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Log = std::vector<std::string>;

// Any state that is neither Right nor Left reads as center.
const char* stateName(SwipeableCellState s) {
  return s == SwipeableCellState::Right ? "right" : s == SwipeableCellState::Left ? "left" : "center";
}

// Rows of swipeable cells; row 1 of `withoutButtons` has none. Notes what the cells and the table report.
class Rows : public TableViewDataSource, public TableViewDelegate, public SwipeableTableViewCellDelegate {
 public:
  // count sets how many rows there are. withoutButtons lists rows built with no buttons, and
  // hideOthers and mayOpen are the answers given to the two delegate questions.
  int count = 3;
  std::set<std::int64_t> withoutButtons;
  bool hideOthers = false;
  bool mayOpen = true;
  Log log;

  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override { return count; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    auto cell = std::make_shared<SwipeableTableViewCell>(TableViewCellStyle::Default, "swipe");
    cell->textLabel().setText("Row " + std::to_string(ip.row));
    if (!withoutButtons.contains(ip.row)) {
      cell->setRightUtilityButtons(SwipeableTableViewCell::utilityButtons(
          {{"更多", Color::lightGrayColor()}, {"删除", Color::redColor()}}));
    }
    // Cells hold their delegate weakly, so the shared Rows object is handed over through self.
    cell->setDelegate(std::static_pointer_cast<SwipeableTableViewCellDelegate>(self.lock()));
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath ip) override {
    log.push_back("select " + std::to_string(ip.row));
  }
  void didTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell, std::size_t index) override {
    log.push_back(cell.textLabel().text() + " button " + std::to_string(index));
  }
  bool shouldHideUtilityButtonsOnSwipe(SwipeableTableViewCell&) override { return hideOthers; }
  bool canSwipeToState(SwipeableTableViewCell&, SwipeableCellState) override { return mayOpen; }
  void scrollingToState(SwipeableTableViewCell& cell, SwipeableCellState state) override {
    log.push_back(cell.textLabel().text() + " to " + stateName(state));
  }
  std::weak_ptr<Rows> self;
};

class SwipeableCellTest : public ::testing::Test {
 protected:
  SwipeableCellTest() {
    // self must be set before the table asks for cells, which it does once it is in the window and
    // has settled.
    rows->self = rows;
    table->setDataSource(rows);
    table->setDelegate(rows);
    ui.window().addSubview(table);
    ui.settle();
  }
  // Returns the table's current cell for the row. The reference cast throws if that cell is not
  // swipeable.
  SwipeableTableViewCell& cell(std::int64_t row) {
    return dynamic_cast<SwipeableTableViewCell&>(*table->cellForRowAtIndexPath(IndexPath::forRow(row, 0)));
  }
  // A sideways swipe across the cell by `dx` points, lifted at rest, and the snap that follows.
  void swipe(std::int64_t row, double dx) {
    std::vector<PanSample> samples;
    // The finger moves in six even steps, so dx -120 gives -20, -40 up to -120, and a repeated
    // last sample means it is still when it lifts.
    for (int i = 1; i <= 6; ++i) samples.push_back(PanSample{Point{dx * i / 6, 0}});
    samples.push_back(PanSample{Point{dx, 0}});
    ui.pan(cell(row), samples);
    // Waiting the deceleration duration lets the snap finish before the offset is read.
    ui.advance(kScrollDecelerationDuration);
  }

  UiDriver ui;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect::make(0, 0, 375, 600));
};

}  // namespace

// Two 90-wide buttons make 180. A 120-point drag passes 90 and snaps open, and taps on buttons 1
// then 0 log their indexes in tap order.
TEST_F(SwipeableCellTest, ASwipeRevealsTheButtonsATapReportsItsIndexAndTheTableHidesThemAll) {
  swipe(0, -120);
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Right);
  EXPECT_EQ(cell(0).cellScrollView().contentOffset(), (Point{180, 0})) << "snapped open past half of 180";
  const std::string dump = ui.dump();
  EXPECT_THAT(dump, HasSubstr("offset={180, 0}")) << dump;

  ui.tap(*cell(0).rightUtilityButtons()[1]);
  ui.tap(*cell(0).rightUtilityButtons()[0]);
  EXPECT_THAT(rows->log, ElementsAre("Row 0 to right", "Row 0 button 1", "Row 0 button 0"));

  // Row 1 is opened in code, and then the table closes both rows. The expected log has row 0
  // closing before row 1.
  cell(1).showRightUtilityButtonsAnimated(false);
  table->hideSwipedUtilityButtons();
  for (std::int64_t row : {0, 1}) {
    EXPECT_EQ(cell(row).cellState(), SwipeableCellState::Center);
    EXPECT_EQ(cell(row).cellScrollView().contentOffset(), (Point{0, 0}));
  }
  EXPECT_THAT(rows->log, ElementsAre("Row 0 to right", "Row 0 button 1", "Row 0 button 0", "Row 1 to right",
                                     "Row 0 to center", "Row 1 to center"));
}

TEST_F(SwipeableCellTest, TheCellSnapsAtHalfTheButtonsWidth) {
  struct Case {
    double dx;
    SwipeableCellState state;
    double offset;
  };
  // Half of 180 is 90: -89 stays closed, -90 opens, and -300 stops at 180 because the scroll view
  // does not bounce.
  for (const Case& c : {Case{-89, SwipeableCellState::Center, 0}, Case{-90, SwipeableCellState::Right, 180},
                        Case{-300, SwipeableCellState::Right, 180}}) {
    swipe(0, c.dx);
    EXPECT_EQ(cell(0).cellState(), c.state) << c.dx;
    EXPECT_EQ(cell(0).cellScrollView().contentOffset(), (Point{c.offset, 0})) << c.dx;
    // Each case starts from a closed cell.
    cell(0).hideUtilityButtonsAnimated(false);
  }
  // -150 opens the cell, so the next rightward swipes start from offset 180.
  swipe(0, -150);
  swipe(0, 60);  // from 180 back to 120: snaps open again
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Right);
  EXPECT_EQ(cell(0).cellScrollView().contentOffset(), (Point{180, 0}));
  swipe(0, 100);  // to 80: closes
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Center);
}

TEST_F(SwipeableCellTest, ATapOnAnOpenCellClosesItWithoutSelecting) {
  cell(0).showRightUtilityButtonsAnimated(true);
  ui.advance(kScrollAnimationDuration);
  // The point lies on the content, left of the revealed buttons, so the tap closes the cell
  // instead of selecting it. The later tap on the closed row selects it.
  ui.tap(cell(0), Point{40, 22});
  ui.advance(kScrollAnimationDuration);
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Center);
  EXPECT_EQ(cell(0).cellScrollView().contentOffset(), (Point{0, 0}));
  ui.tapRow(*table, IndexPath::forRow(0, 0));
  EXPECT_THAT(rows->log, ElementsAre("Row 0 to right", "Row 0 to center", "select 0"));
}

// With hideOthers set, swiping row 2 closes row 0. With mayOpen false, neither a swipe nor code
// opens row 1.
TEST_F(SwipeableCellTest, TheDelegateHidesOtherCellsAndMayRefuseToOpen) {
  rows->hideOthers = true;
  cell(0).showRightUtilityButtonsAnimated(false);
  swipe(2, -120);
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Center);
  EXPECT_EQ(cell(2).cellState(), SwipeableCellState::Right);

  rows->mayOpen = false;
  swipe(1, -120);
  EXPECT_EQ(cell(1).cellState(), SwipeableCellState::Center);
  EXPECT_EQ(cell(1).cellScrollView().contentOffset(), (Point{0, 0}));
  cell(1).showRightUtilityButtonsAnimated(false);
  EXPECT_EQ(cell(1).cellState(), SwipeableCellState::Center);
}

TEST_F(SwipeableCellTest, ARecogniserWaitsForTheCellsSwipe) {
  rows->withoutButtons = {1};
  // Reloading makes the table build its cells again, so row 1 comes without buttons.
  table->reloadData();
  ui.settle();
  Log outer;
  auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
    if (r.state() == GestureRecognizerState::Began) outer.push_back("began");
  });
  // The window's pan waits for both cells' pans to fail. Row 0's swipe succeeds, so the window's
  // pan never begins there, while row 1 without buttons lets it begin.
  pan->requireGestureRecognizerToFail(cell(0).panGestureRecognizer());
  pan->requireGestureRecognizerToFail(cell(1).panGestureRecognizer());
  ui.window().addGestureRecognizer(pan);

  swipe(0, -120);
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Right);
  EXPECT_TRUE(outer.empty()) << "the cell's swipe took it";
  swipe(1, -120);
  EXPECT_THAT(outer, ElementsAre("began")) << "a cell without buttons does not swipe, so the other goes on";
}

TEST_F(SwipeableCellTest, TheCellsSwipeWaitsForAnotherRecogniser) {
  // Gate decides whether menuPan may begin. While it is open, menuPan takes the swipe and the
  // cell's pan, which waits for it, never moves.
  struct Gate : GestureRecognizerDelegate {
    bool open = true;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return open; }
  };
  auto gate = std::make_shared<Gate>();
  auto menuPan = std::make_shared<PanGestureRecognizer>();
  menuPan->setDelegate(gate);
  ui.window().addGestureRecognizer(menuPan);
  cell(0).panGestureRecognizer()->requireGestureRecognizerToFail(menuPan);

  swipe(0, -120);
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Center) << "the other pan took the swipe";
  gate->open = false;
  swipe(0, -120);
  EXPECT_EQ(cell(0).cellState(), SwipeableCellState::Right) << "once the other fails the cell swipes";
}

// These cells are outside a table. Two buttons at the asked width: 100 is kept, 0 and -5 give the
// default 90, and the open offset is twice the width.
TEST(SwipeableCellWidthTest, ACellMayChooseItsButtonsWidthAndTheDefaultStays) {
  UiDriver ui;
  struct Case {
    double asked;
    double width;
  };
  for (const Case& c : {Case{100, 100}, Case{0, kSwipeableCellUtilityButtonWidth}, Case{-5, 90}}) {
    auto cell = std::make_shared<SwipeableTableViewCell>(TableViewCellStyle::Default, "wide");
    cell->setFrame(Rect::make(0, 0, 320, 80));
    cell->setRightUtilityButtons(SwipeableTableViewCell::utilityButtons({{"a", Color::redColor()}, {"b", Color::redColor()}}),
                                 c.asked);
    ui.window().addSubview(cell);
    // Layout places the buttons, so the second one's frame is at x equal to one width.
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->rightUtilityButtonWidth(), c.width) << c.asked;
    EXPECT_EQ(cell->rightUtilityButtons()[1]->frame(), Rect::make(c.width, 0, c.width, 80)) << c.asked;
    cell->showRightUtilityButtonsAnimated(false);
    EXPECT_EQ(cell->cellScrollView().contentOffset(), (Point{2 * c.width, 0})) << c.asked;
    // Removed so that each case's cell is alone in the window.
    cell->removeFromSuperview();
  }
}
