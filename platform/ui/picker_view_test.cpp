/*
 * Tests the picker model through a UiDriver. YearsAndMonths is both the data source and the
 * delegate for a two-wheel picker of years and months. Its public fields (counts, widths, row
 * height, views instead of titles) are set by each test before a layout or a reload. It logs the
 * selections it hears and the views it was handed to reuse. PickerOnScreen puts a 320-wide picker
 * in the driver's window and settles it, so the picker is loaded and laid out before any query.
 * Each test then drives selection, reloads or spins, and checks the results through queries and
 * the dump.
 */
#include "platform/ui/picker_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Years and months, as an expiry date's picker shows them: titles, or
// views made anew for each ask.
class YearsAndMonths : public PickerViewDataSource, public PickerViewDelegate {
 public:
  // A field rather than a constant, so a test can change the count (even to a negative one) before
  // calling reloadAllComponents.
  long numberOfComponentsInPickerView(PickerView&) override { return components; }
  long pickerViewNumberOfRowsInComponent(PickerView&, long component) override {
    // Component 0 is years; every other component answers the months count (11 and 12 by default).
    return component == 0 ? years : months;
  }
  std::optional<std::string> pickerViewTitleForRow(PickerView&, long row, long component) override {
    // With useViews set, no title is given, so the picker falls back to the view path and the dump
    // takes its title from the view's text.
    if (useViews) return std::nullopt;
    return text(row, component);
  }
  std::shared_ptr<View> pickerViewViewForRow(PickerView&, long row, long component,
                                             std::shared_ptr<View> reusing) override {
    if (!useViews) return nullptr;
    // Every ask is logged, including a nullptr `reusing` for a row that had no view before, so
    // tests can check what each ask was handed.
    reused.push_back(reusing);
    auto label = std::make_shared<Label>();
    // The leading spaces set view-made text apart from a title in the dump, as in "  2015" against
    // "2015".
    label->setText("  " + text(row, component));
    return label;
  }
  std::optional<double> pickerViewWidthForComponent(PickerView&, long component) override {
    // With no widths given, the columns share the picker's width equally: 320 / 2 = 160 each in
    // the first test.
    if (widths.empty()) return std::nullopt;
    // There is no bounds check, so a test that sets widths gives one per component.
    return widths[static_cast<std::size_t>(component)];
  }
  // Unset by default, which leaves the default row height of 32 in force.
  std::optional<double> pickerViewRowHeightForComponent(PickerView&, long) override { return rowHeight; }
  void pickerViewDidSelectRow(PickerView&, long row, long component) override {
    // Logged as "row in component" so a test can compare the whole sequence heard in order.
    heard.push_back(std::to_string(row) + " in " + std::to_string(component));
  }

  static std::string text(long row, long component) {
    static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    // Year rows count from 2014, so row 10 is "2024" and row 4 is "2018". Months wrap by 12, so
    // row 4 is "May".
    return component == 0 ? std::to_string(2014 + row) : kMonths[row % 12];
  }

  long components = 2;
  long years = 11;
  long months = 12;
  bool useViews = false;
  std::vector<double> widths;
  std::optional<double> rowHeight;
  std::vector<std::string> heard;
  std::vector<std::shared_ptr<View>> reused;
};

struct PickerOnScreen {
  explicit PickerOnScreen(UiDriver& driver) {
    // The origin at y = 100 is why the picker's frame dumps as {{0, 100}, {320, 216}}.
    picker = std::make_shared<PickerView>(Rect::make(0, 100, 320, kPickerViewHeight));
    // The shared pointer converts to the weak pointer the picker keeps; the fixture's `rows`
    // member is what keeps the object alive.
    picker->setDataSource(rows);
    picker->setDelegate(rows);
    driver.window().addSubview(picker);
    // Settling runs layout, which loads the counts and realises the visible rows before the test
    // queries anything.
    driver.settle();
  }
  std::shared_ptr<YearsAndMonths> rows = std::make_shared<YearsAndMonths>();
  std::shared_ptr<PickerView> picker;
};

}  // namespace

TEST(PickerView, ASelectionByCodeReportsNothingAndASpinReportsOnce) {
  UiDriver driver;
  PickerOnScreen on(driver);
  auto& picker = *on.picker;
  picker.setShowsSelectionIndicator(true);
  EXPECT_EQ(picker.numberOfComponents(), 2);
  // On the first load, each component that has rows selects row 0.
  EXPECT_EQ(picker.selectedRowInComponent(0), 0);
  EXPECT_EQ(picker.selectedRowInComponent(1), 0);

  // A selection made by code, animated or not, must leave `heard` empty.
  picker.selectRow(3, 0, true);
  picker.selectRow(1, 1, false);
  driver.settle();
  EXPECT_EQ(picker.selectedRowInComponent(0), 3);
  EXPECT_EQ(picker.selectedRowInComponent(1), 1);
  EXPECT_TRUE(on.rows->heard.empty());

  // The driver checks range and reach, calls spinToRow, then settles so the wheel rests and
  // exactly one selection is heard.
  driver.spin(picker, 1, 4);
  EXPECT_EQ(on.rows->heard, (std::vector<std::string>{"4 in 1"}));
  EXPECT_EQ(picker.selectedRowInComponent(1), 4);
  driver.spin(picker, 0, 10);
  EXPECT_EQ(on.rows->heard, (std::vector<std::string>{"4 in 1", "10 in 0"}));

  // The dump names the selected rows; each wheel shows its rows around the
  // selected one, at the middle of the picker ((216 - 32) / 2 = 92).
  const std::string dump = driver.dump();
  // Selected row 10 of years reads "2024" and row 4 of months reads "May".
  EXPECT_THAT(dump, HasSubstr("PickerView {{0, 100}, {320, 216}} selected=[10 \"2024\", 4 \"May\"] indicator"));
  EXPECT_THAT(dump, HasSubstr("PickerColumnView {{0, 0}, {160, 216}} clips"));
  EXPECT_THAT(dump, HasSubstr("PickerColumnView {{160, 0}, {160, 216}} clips"));
  EXPECT_THAT(dump, HasSubstr("Label text=\"2024\" {{0, 92}, {160, 32}}"));
  // Rows sit at 92 + (row - selected) × 32, relative to the column: row 9 is at 92 - 32 = 60.
  EXPECT_THAT(dump, HasSubstr("Label text=\"2023\" {{0, 60}, {160, 32}}"));
  EXPECT_THAT(dump, HasSubstr("Label text=\"May\" {{0, 92}, {160, 32}}"));
  // August is row 7: 92 + 3 × 32 = 188, which still starts inside the 216-high column. September
  // would start at 220, past it, so it is not realised.
  EXPECT_THAT(dump, HasSubstr("Label text=\"August\" {{0, 188}, {160, 32}}"));
  EXPECT_THAT(dump, Not(HasSubstr("September")));  // beyond the column
  EXPECT_EQ(picker.viewForRow(4, 1)->displayedText(), "May");
  // Row 9 would be at 92 + 5 × 32 = 252, outside the column, so it has no view.
  EXPECT_EQ(picker.viewForRow(9, 1), nullptr);
}

TEST(PickerView, RowsAndComponentsOutOfRangeAreIgnoredByCodeAndFailASpin) {
  UiDriver driver;
  PickerOnScreen on(driver);
  auto& picker = *on.picker;
  picker.selectRow(2, 0, false);
  // Every pair is out of range: row 11 of 11 years, row -1, component 2 of 2, component -1, and
  // row 12 of 12 months.
  for (auto [row, component] : {std::pair{11L, 0L}, {-1L, 0L}, {0L, 2L}, {0L, -1L}, {12L, 1L}}) {
    picker.selectRow(row, component, true);
    EXPECT_FALSE(picker.spinToRow(component, row));
  }
  EXPECT_EQ(picker.selectedRowInComponent(0), 2);
  EXPECT_EQ(picker.selectedRowInComponent(1), 0);
  // Component 2 does not exist, so it reads -1.
  EXPECT_EQ(picker.selectedRowInComponent(2), -1);

  struct Case {
    long component, row;
    const char* message;
  } cases[] = {
      {2, 0, "cannot spin component 2 of PickerView {{0, 100}, {320, 216}}: it has 2 components"},
      {-1, 0, "cannot spin component -1 of PickerView {{0, 100}, {320, 216}}: it has 2 components"},
      {0, 11, "cannot spin component 0 of PickerView {{0, 100}, {320, 216}} to row 11: it has 11 rows"},
      {1, -1, "cannot spin component 1 of PickerView {{0, 100}, {320, 216}} to row -1: it has 12 rows"},
  };
  // Each case must throw with exactly its message; a spin that returns normally is recorded as a
  // failure.
  for (const auto& c : cases) {
    try {
      driver.spin(picker, c.component, c.row);
      ADD_FAILURE() << "no failure for " << c.component << " " << c.row;
    } catch (const UiDriverError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A wheel a person cannot reach is not spun either.
  picker.setHidden(true);
  // A hidden picker fails the driver's reach check before spinToRow is ever called.
  EXPECT_THROW(driver.spin(picker, 0, 1), UiDriverError);
  picker.setHidden(false);
  // Added after the picker, this plain view lies over the picker's whole frame, so the reach check
  // names it as the cover.
  auto cover = std::make_shared<View>(Rect::make(0, 100, 320, 216));
  driver.window().addSubview(cover);
  try {
    driver.spin(picker, 0, 1);
    ADD_FAILURE() << "a covered wheel was spun";
  } catch (const UiDriverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("covered by View {{0, 100}, {320, 216}}"));
  }
  // None of the failed spins reached the delegate or moved the selection.
  EXPECT_TRUE(on.rows->heard.empty());
  EXPECT_EQ(picker.selectedRowInComponent(0), 2);
}

TEST(PickerView, AReloadKeepsTheSelectionWithinTheNewRows) {
  UiDriver driver;
  PickerOnScreen on(driver);
  auto& picker = *on.picker;
  picker.selectRow(9, 0, false);
  picker.selectRow(7, 1, false);

  on.rows->years = 5;
  on.rows->months = 0;
  // Years drop to 5, so the selected row 9 lies past the end and clamps to the last row, 4
  // ("2018"). Months drop to 0, so that component selects -1.
  picker.reloadAllComponents();
  EXPECT_EQ(picker.numberOfRowsInComponent(0), 5);
  EXPECT_EQ(picker.selectedRowInComponent(0), 4);
  EXPECT_EQ(picker.selectedRowInComponent(1), -1);  // a component without rows
  driver.settle();
  EXPECT_THAT(driver.dump(), HasSubstr("selected=[4 \"2018\", -1]"));
  // The months component has no rows, so row 7 has no view.
  EXPECT_EQ(picker.viewForRow(7, 1), nullptr);

  // One component at a time: the other keeps its rows until it is reloaded.
  on.rows->months = 12;
  on.rows->years = 11;
  picker.reloadComponent(1);
  // Months go from no rows to 12, so that component selects row 0.
  EXPECT_EQ(picker.selectedRowInComponent(1), 0);
  // Component 0 keeps its 5 rows although the data source now answers 11, because only component 1
  // was reloaded.
  EXPECT_EQ(picker.numberOfRowsInComponent(0), 5);
  picker.reloadComponent(0);
  EXPECT_EQ(picker.numberOfRowsInComponent(0), 11);
  // When the rows grow, the selection 4 is still in range and stays.
  EXPECT_EQ(picker.selectedRowInComponent(0), 4);
  picker.reloadComponent(5);  // no such component: nothing happens

  // A data source answering negative counts shows no rows.
  on.rows->years = -3;
  on.rows->months = -1;
  picker.reloadAllComponents();
  driver.settle();
  // The negative counts are taken as zero rows.
  EXPECT_EQ(picker.numberOfRowsInComponent(0), 0);
  EXPECT_EQ(picker.selectedRowInComponent(0), -1);
  EXPECT_THAT(driver.dump(), HasSubstr("selected=[-1, -1]"));
  on.rows->components = -2;
  picker.reloadAllComponents();
  // A negative component count leaves no components, so after layout there are no columns to look
  // up.
  EXPECT_EQ(picker.numberOfComponents(), 0);
  driver.settle();
  EXPECT_THAT(driver.dump(), HasSubstr("PickerView {{0, 100}, {320, 216}} selected=[]"));
  EXPECT_EQ(picker.columnView(0), nullptr);
}

TEST(PickerView, ARowViewAskedTwiceIsTwoViews) {
  UiDriver driver;
  auto rows = std::make_shared<YearsAndMonths>();
  rows->useViews = true;
  // The widths total 300, narrower than the 320-wide picker, and rows are 50 high instead of 32.
  rows->widths = {200, 100};
  rows->rowHeight = 50;
  auto picker = std::make_shared<PickerView>(Rect::make(0, 0, 320, kPickerViewHeight));
  picker->setDataSource(rows);
  picker->setDelegate(rows);
  driver.window().addSubview(picker);
  driver.settle();

  auto first = picker->viewForRow(0, 0);
  ASSERT_NE(first, nullptr);
  // The leading spaces show the row came from the view path, not a title.
  EXPECT_EQ(first->displayedText(), "  2014");
  // The components take the delegate's widths, centred ((320 - 300) / 2 = 10),
  // and rows its height: the selected row at (216 - 50) / 2 = 83.
  EXPECT_EQ(picker->columnView(0)->frame(), Rect::make(10, 0, 200, 216));
  // The second column starts where the first ends: 10 + 200 = 210.
  EXPECT_EQ(picker->columnView(1)->frame(), Rect::make(210, 0, 100, 216));
  // A row's frame is relative to its column, so x is 0 and its width is the column's width.
  EXPECT_EQ(first->frame(), Rect::make(0, 83, 200, 50));
  EXPECT_EQ(picker->rowSizeForComponent(1), (Size{100, 50}));

  // The log is cleared so that only the asks made by the reload are counted.
  rows->reused.clear();
  picker->reloadAllComponents();
  driver.settle();
  auto second = picker->viewForRow(0, 0);
  ASSERT_NE(second, nullptr);
  // The delegate builds a new Label on every ask, so a reload replaces the view that was shown.
  EXPECT_NE(second, first);
  // The replaced view is removed from its column.
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(second->superview(), picker->columnView(0).get());
  // Each shown row was asked with the view it showed before.
  EXPECT_NE(std::find(rows->reused.begin(), rows->reused.end(), first), rows->reused.end());

  // A row that stays in view keeps its view; one that comes into view is asked.
  const std::size_t asked = rows->reused.size();
  // Before the spin, with row 0 selected at 83, rows 0–2 sit at 83, 133 and 183. Spinning to row 1
  // moves them to 33, 83 and 133, and brings row 3 in at 183 < 216.
  driver.spin(*picker, 0, 1);
  // Row 0 stayed in view at y = 33, so it was not asked again.
  EXPECT_EQ(picker->viewForRow(0, 0), second);
  EXPECT_EQ(rows->reused.size(), asked + 1);  // row 3 came into view
  // Row 3 had no view before it came into view, so it was asked with nullptr.
  EXPECT_EQ(rows->reused.back(), nullptr);
  // With no titles, the dump takes each row's text from its view, spaces included.
  EXPECT_THAT(driver.dump(), HasSubstr("selected=[1 \"  2015\", 0 \"  January\"]"));
}
