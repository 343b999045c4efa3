// The region picker pushed on a navigation controller and driven through the
// UI driver: the tick, the pop 0.1 s after a choice, an empty list, an index
// outside the rows, and the picker answers.
#include "print/recipients/GLWRegionController.h"

#include <gtest/gtest.h>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "print/GLWWidgetController.h"

namespace {

using platform::Dict;
using platform::IndexPath;
using platform::List;
using platform::TableViewCellAccessoryType;
using platform::Value;

// Three regions in a fixed order (China, Japan, United States), so row 0 is "China" and row 2 is
// "United States" in the assertions below.
List regions() {
  List out;
  for (const auto& [code, name] : {std::pair{"CN", "China"}, {"JP", "Japan"}, {"US", "United States"}})
    out.push_back(Value(Dict{{"countryCode", Value(code)}, {"countryName", Value(name)}}));
  return out;
}

// The shared controller is reset before and after each test so kit state does not carry over. A
// plain root under the navigation controller means the stack holds 2 while the screen is up and 1
// once it has popped.
class RegionControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GLWWidgetController::sharedController().resetForTesting();
    root = std::make_shared<platform::ViewController>();
    nav = std::make_shared<platform::NavigationController>(root);
    driver.window().setRootViewController(nav);
    driver.settle();
  }
  void TearDown() override { GLWWidgetController::sharedController().resetForTesting(); }

  // Regions and index are set before the push so the table reads them when it first loads.
  // advance(1) lets the push animation finish.
  std::shared_ptr<GLWRegionController> push(List rows, int selected) {
    auto screen = GLWRegionController::create();
    screen->setRegions(std::move(rows));
    screen->setSelectedIndex(selected);
    nav->pushViewController(screen, true);
    driver.advance(1);
    return screen;
  }
  // The ticked rows, by their texts.
  std::vector<std::string> ticked(GLWRegionController& screen) {
    // Only visible cells are read; the three rows all fit on screen, so every row is checked.
    std::vector<std::string> out;
    for (const auto& cell : screen.tableView()->visibleCells())
      if (cell->accessoryType() == TableViewCellAccessoryType::Checkmark) out.push_back(cell->textLabel().text());
    return out;
  }

  platform::UiDriver driver;
  std::shared_ptr<platform::ViewController> root;
  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(RegionControllerTest, ChoosingARowTicksItAndPopsAfterATenthOfASecond) {
  auto screen = push(regions(), 0);
  const std::string dump = driver.dump();
  EXPECT_NE(dump.find("SELECT COUNTRY"), std::string::npos) << dump;
  for (const char* name : {"China", "Japan", "United States"}) EXPECT_NE(dump.find(name), std::string::npos);
  EXPECT_EQ(ticked(*screen), (std::vector<std::string>{"China"}));

  // Tapping row 2 moves selectedIndex from 0 to 2, moves the tick to "United States" and deselects
  // the row at once, before the delayed pop.
  driver.tapRow(*screen->tableView(), IndexPath::forRow(2, 0));
  EXPECT_EQ(screen->selectedIndex(), 2);
  EXPECT_EQ(ticked(*screen), (std::vector<std::string>{"United States"}));
  EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow()) << "deselected";
  // 0.09 s is short of the 0.1 s delay, so the screen is still pushed. The next 0.02 s brings the
  // total to 0.11 s, past the delay, and advance(1) lets the pop animation end.
  driver.advance(0.09);
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "not before 0.1 s";
  driver.advance(0.02);
  driver.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // selectedIndex survives the pop, which is how the pushing screen reads the choice.
  EXPECT_EQ(screen->selectedIndex(), 2);
}

TEST_F(RegionControllerTest, ChoosingTheTickedRowAgainStillPopsWithTheSameIndex) {
  auto screen = push(regions(), 1);
  driver.tapRow(*screen->tableView(), IndexPath::forRow(1, 0));
  // Advancing exactly 0.1 s reaches the delay; re-choosing the ticked row pops all the same.
  driver.advance(0.1);
  driver.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(screen->selectedIndex(), 1);
}

TEST_F(RegionControllerTest, AnEmptyListAndAnIndexOutsideTheRows) {
  // With an empty list the table has zero rows and no cells.
  auto empty = push({}, 0);
  EXPECT_EQ(empty->tableView()->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(empty->tableView()->visibleCells().empty());
  // An unanimated pop plus settle returns the stack to the root before the next push.
  nav->popViewControllerAnimated(false);
  driver.settle();
  // -1, 3 and 99 all lie outside rows 0 to 2: all three rows still show, but none is ticked.
  for (int index : {-1, 3, 99}) {
    SCOPED_TRACE(index);
    auto screen = push(regions(), index);
    EXPECT_EQ(screen->tableView()->visibleCells().size(), 3u);
    EXPECT_TRUE(ticked(*screen).empty());
    nav->popViewControllerAnimated(false);
    driver.settle();
  }
}

TEST_F(RegionControllerTest, TheBackButtonPopsAndThePickerAnswersTwentyRows) {
  auto screen = push(regions(), 0);
  screen->backButtonClicked();
  driver.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // The picker methods are called directly on a standalone picker; the titles are the row numbers
  // as text.
  platform::PickerView picker;
  EXPECT_EQ(screen->numberOfComponentsInPickerView(picker), 1);
  EXPECT_EQ(screen->pickerViewNumberOfRowsInComponent(picker, 0), 20);
  EXPECT_EQ(screen->pickerViewTitleForRow(picker, 0, 0), "0");
  EXPECT_EQ(screen->pickerViewTitleForRow(picker, 19, 0), "19");
}

}  // namespace
