/*
 * Drives the sheet the way a person would, through UiDriver and once through AppDriver. Each test
 * shows a sheet, settles, reads the dump's "alerts:" line and view tree, spins wheels, taps alert
 * or toolbar buttons and checks the strings the blocks recorded. `Answers` turns each block call
 * into one string, `quantities` gives rows whose text is one more than their index, and
 * `DayAndHour` is a two-wheel custom picker that records its own selections.
 */
#include "platform/ui/string_picker_sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/ui/app_driver.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// What the blocks heard.
struct Answers {
  std::vector<std::string> heard;
  StringPickerSheet::DoneBlock done() {
    return [this](StringPickerSheet&, long index, const std::optional<std::string>& value) {
      // Each Done call records e.g. "done 9 10", and "(none)" when no text came, as in "done -1
      // (none)".
      heard.push_back("done " + std::to_string(index) + " " + value.value_or("(none)"));
    };
  }
  StringPickerSheet::CancelBlock cancel() {
    return [this](StringPickerSheet& sheet) {
      // The sheet still stands while its block runs.
      heard.push_back(std::string("cancel") + (sheet.isShowing() ? "" : " (gone)"));
    };
  }
};

std::vector<std::string> quantities() {
  std::vector<std::string> rows;
  // Row i reads i + 1, so row 9 reads "10" and the last index is 999.
  for (int i = 1; i <= 1000; ++i) rows.push_back(std::to_string(i));
  return rows;
}

std::shared_ptr<Button> originIn(UiDriver& driver) {
  // Its frame, {{20, 300}, {120, 40}}, reappears in the "from" part of the sheet's alerts line.
  auto origin = std::make_shared<Button>(Rect::make(20, 300, 120, 40));
  origin->setTitle("1", kControlStateNormal);
  driver.window().addSubview(origin);
  driver.settle();
  return origin;
}

// Two pickers for a date: the custom picker a sheet shows in place of rows.
class DayAndHour : public PickerViewDataSource, public PickerViewDelegate {
 public:
  long numberOfComponentsInPickerView(PickerView&) override { return 2; }
  // Component 0 has 31 rows and component 1 has 24; titles count from 1.
  long pickerViewNumberOfRowsInComponent(PickerView&, long component) override { return component == 0 ? 31 : 24; }
  std::optional<std::string> pickerViewTitleForRow(PickerView&, long row, long) override {
    return std::to_string(row + 1);
  }
  void pickerViewDidSelectRow(PickerView&, long row, long component) override {
    // Records e.g. "14 in 0", showing that spins reach the caller's delegate rather than the
    // sheet.
    heard.push_back(std::to_string(row) + " in " + std::to_string(component));
  }
  std::vector<std::string> heard;
};

}  // namespace

TEST(StringPickerSheet, DoneHandsTheRowShownAndRunsOnlyItsBlock) {
  UiDriver driver;
  auto origin = originIn(driver);
  Answers answers;
  auto sheet = StringPickerSheet::showPickerWithTitle("Select Quantity", quantities(), 2, answers.done(),
                                                      answers.cancel(), origin);
  driver.settle();
  // The initial selection is the row shown, and the registry holds the sheet.
  EXPECT_EQ(sheet->pickerView()->selectedRowInComponent(0), 2);
  std::string dump = driver.dump();
  EXPECT_THAT(dump, HasSubstr("\nalerts: picker-sheet title=\"Select Quantity\" buttons=[0 \"Cancel\", 1 \"Done\"] "
                              "rows=1000 selected=2 from Button {{20, 300}, {120, 40}}\n"));
  // The picker sits under the 44-point toolbar across the 375-point screen, showing row 2's text
  // "3" and the selection indicator.
  EXPECT_THAT(dump, HasSubstr("PickerView {{0, 44}, {375, 216}} selected=[2 \"3\"] indicator"));
  EXPECT_THAT(dump, HasSubstr("BarButtonItemView text=\"Cancel\""));
  EXPECT_THAT(dump, HasSubstr("Label text=\"Select Quantity\""));
  EXPECT_THAT(dump, HasSubstr("BarButtonItemView text=\"Done\""));
  // The sheet slides up to the bottom of the screen (667 - 260 = 407).
  driver.advance(kAlertAnimationDuration);
  // 260 is the 44-point toolbar plus the 216-point picker.
  EXPECT_THAT(driver.dump(), HasSubstr("PickerSheetView {{0, 407}, {375, 260}}"));
  // The screen beneath is covered while it stands.
  EXPECT_THROW(driver.tap(*origin), UiDriverError);

  // Spinning changes the selection without running any block; only Done does.
  driver.spin(*sheet->pickerView(), 0, 9);
  EXPECT_TRUE(answers.heard.empty());
  EXPECT_THAT(driver.dump(), HasSubstr("rows=1000 selected=9 from"));
  driver.alert().tap("Done");
  // Index 9 reads "10" in `quantities`, and no cancel entry appears.
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"done 9 10"}));
  EXPECT_FALSE(sheet->isShowing());
  dump = driver.dump();
  EXPECT_THAT(dump, Not(HasSubstr("alerts:")));
  EXPECT_THAT(dump, Not(HasSubstr("PickerView")));
  driver.tap(*origin);  // the screen takes touches again
}

TEST(StringPickerSheet, CancelRunsOnlyItsBlockAndATapOutsideOnAPhoneDoesNothing) {
  UiDriver driver;
  auto origin = originIn(driver);
  Answers answers;
  auto sheet = StringPickerSheet::showPickerWithTitle("Please select province", {"北京", "上海", "广东"}, 1,
                                                      answers.done(), answers.cancel(), origin);
  driver.settle();
  // On a phone a tap outside is refused with an error and the sheet stays up.
  EXPECT_THROW(driver.alert().tapOutside(), UiDriverError);
  EXPECT_TRUE(sheet->isShowing());
  driver.spin(*sheet->pickerView(), 0, 2);
  // The toolbar's own item, tapped as a person taps it.
  driver.tap(*driver.withText("Cancel").at(0));
  // The spin to row 2 before Cancel does not reach the done block.
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"cancel"}));
  EXPECT_FALSE(sheet->isShowing());
  EXPECT_THAT(driver.dump(), Not(HasSubstr("alerts:")));

  // Without a cancel block Cancel only takes the sheet away.
  auto quiet = StringPickerSheet::showPickerWithTitle("t", {"a"}, 0, answers.done(), nullptr, origin);
  driver.settle();
  // Button 0 is Cancel; with no cancel block nothing is recorded, so the count stays at the
  // earlier single entry.
  driver.alert().tap(0);
  EXPECT_EQ(answers.heard.size(), 1u);
  EXPECT_FALSE(quiet->isShowing());
}

TEST(StringPickerSheet, BadSelectionsAndAnEmptySheet) {
  UiDriver driver;
  auto origin = originIn(driver);
  Answers answers;
  // 3 is one past the last of three rows, -1 is below the first and 1000 is far past the end; each
  // leaves row 0 selected, and Done answers row 0.
  for (long initial : {3L, -1L, 1000L}) {
    auto sheet = StringPickerSheet::showPickerWithTitle("t", {"a", "b", "c"}, initial, answers.done(),
                                                        answers.cancel(), origin);
    driver.settle();
    EXPECT_THAT(driver.dump(), HasSubstr("rows=3 selected=0 from")) << initial;
    driver.alert().tap("Done");
  }
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"done 0 a", "done 0 a", "done 0 a"}));

  answers.heard.clear();
  auto empty = StringPickerSheet::showPickerWithTitle("t", {}, 0, answers.done(), answers.cancel(), origin);
  driver.settle();
  // With no rows the picker reports -1, which Done passes on with no text.
  EXPECT_THAT(driver.dump(), HasSubstr("rows=0 selected=-1 from"));
  // The driver refuses to spin a wheel without rows.
  EXPECT_THROW(driver.spin(*empty->pickerView(), 0, 0), UiDriverError);
  driver.alert().tap("Done");
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"done -1 (none)"}));

  // An origin that has gone: the sheet shows without an anchor.
  answers.heard.clear();
  auto gone = std::make_shared<View>();
  auto orphan = StringPickerSheet::create("t", {"a"}, 0, answers.done(), answers.cancel(), gone);
  gone.reset();
  orphan->show();
  driver.settle();
  // The origin was released before `show`, so the alerts line ends right after "selected=0" with
  // no "from" part.
  EXPECT_THAT(driver.dump(), HasSubstr("alerts: picker-sheet title=\"t\" buttons=[0 \"Cancel\", 1 \"Done\"] rows=1 "
                                       "selected=0\n"));
  // `dismiss` takes the sheet away without running either block.
  orphan->dismiss();
  EXPECT_FALSE(orphan->isShowing());
  EXPECT_TRUE(answers.heard.empty());
}

TEST(StringPickerSheet, ACustomPickerReplacesTheRowsAndReachesTheDoneBlock) {
  UiDriver driver;
  auto origin = originIn(driver);
  auto days = std::make_shared<DayAndHour>();
  auto custom = std::make_shared<PickerView>();
  custom->setDataSource(days);
  custom->setDelegate(days);
  std::vector<std::string> heard;
  // The "ignored" row is replaced by the custom picker, and the done block checks that it receives
  // the custom picker, no text, and component 0's row as the index.
  auto sheet = StringPickerSheet::create(
      "Date", {"ignored"}, 0,
      [&](StringPickerSheet& s, long index, const std::optional<std::string>& value) {
        EXPECT_EQ(s.pickerView(), custom);
        EXPECT_FALSE(value);
        heard.push_back("done " + std::to_string(index) + " " + std::to_string(s.pickerView()->selectedRowInComponent(1)));
      },
      nullptr, origin);
  // Set before `show`, since the sheet places its picker while building.
  sheet->setCustomPickerView(custom);
  sheet->show();
  driver.settle();
  EXPECT_EQ(sheet->pickerView(), custom);
  // Placement only: the custom picker moves under the toolbar at the screen's width while keeping
  // its own data source.
  EXPECT_EQ(custom->frame(), Rect::make(0, 44, 375, kPickerViewHeight));
  // rows=31 is component 0 of `DayAndHour`.
  EXPECT_THAT(driver.dump(), HasSubstr("rows=31 selected=0 from"));
  EXPECT_THAT(driver.dump(), Not(HasSubstr("ignored")));

  driver.spin(*custom, 0, 14);
  driver.spin(*custom, 1, 20);
  EXPECT_EQ(days->heard, (std::vector<std::string>{"14 in 0", "20 in 1"}));
  driver.alert().tap("Done");
  // 14 is component 0's row handed over as the index; 20 is read from component 1 inside the
  // block.
  EXPECT_EQ(heard, (std::vector<std::string>{"done 14 20"}));
}

TEST(StringPickerSheet, ItsItemsCanBeReplacedAndADisabledOneCannotBeTapped) {
  UiDriver driver;
  auto origin = originIn(driver);
  Answers answers;
  auto sheet = StringPickerSheet::create("t", {"a", "b"}, 1, answers.done(), answers.cancel(), origin);
  // Items replaced before `show` give the toolbar and the alerts line their titles.
  sheet->setCancelButton(std::make_shared<BarButtonItem>("取消", BarButtonItemStyle::Plain, ControlAction{}));
  sheet->setDoneButton(std::make_shared<BarButtonItem>("完成", BarButtonItemStyle::Plain, ControlAction{}));
  sheet->show();
  driver.settle();
  EXPECT_THAT(driver.dump(), HasSubstr("buttons=[0 \"取消\", 1 \"完成\"]"));
  sheet->doneButton()->setEnabled(false);
  // A disabled Done item cannot be tapped through the driver, and no block runs.
  EXPECT_THROW(driver.alert().tap("完成"), UiDriverError);
  sheet->doneButton()->setEnabled(true);
  driver.alert().tap("完成");
  // Initial selection 1 is row "b".
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"done 1 b"}));
}

TEST(StringPickerSheet, OnATabletItIsAPopoverFromItsOriginAndATapOutsideCancels) {
  UiDriver driver(ScreenProfile::tablet768x1024);
  auto origin = originIn(driver);
  Answers answers;
  auto sheet = StringPickerSheet::showPickerWithTitle("Please select city", {"广州", "深圳"}, 1, answers.done(),
                                                      answers.cancel(), origin);
  driver.settle();
  // A tablet-sized screen makes the sheet a popover.
  ASSERT_NE(sheet->popover(), nullptr);
  EXPECT_TRUE(sheet->popover()->isPopoverVisible());
  const std::string dump = driver.dump();
  // The popover is 320 wide and 260 tall, pointing at the origin's own bounds, {{0, 0}, {120,
  // 40}}.
  EXPECT_THAT(dump, HasSubstr("\nalerts: popover content=ViewController size={320, 260} from rect {{0, 0}, {120, 40}} "
                              "in Button {{20, 300}, {120, 40}}"));
  EXPECT_THAT(dump, HasSubstr("\nalerts: picker-sheet title=\"Please select city\" buttons=[0 \"Cancel\", 1 \"Done\"] "
                              "rows=2 selected=1 from Button {{20, 300}, {120, 40}} popover\n"));
  // The popover's window holds the sheet: the wheel turns there.
  EXPECT_EQ(sheet->pickerView()->window(), sheet->popover()->window());
  driver.spin(*sheet->pickerView(), 0, 0);

  // On a tablet a tap outside cancels, running only the cancel block.
  driver.alert().tapOutside();
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"cancel"}));
  EXPECT_FALSE(sheet->isShowing());
  EXPECT_THAT(driver.dump(), Not(HasSubstr("alerts:")));

  // Done in a popover hands the row as on a phone.
  auto again = StringPickerSheet::showPickerWithTitle("Please select city", {"广州", "深圳"}, 1, answers.done(),
                                                      answers.cancel(), origin);
  driver.settle();
  driver.alert().tap("Done");
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"cancel", "done 1 深圳"}));
  EXPECT_THAT(driver.dump(), Not(HasSubstr("alerts:")));
}

TEST(StringPickerSheet, TheSameRoadThroughTheApplicationsDriver) {
  // The same show, spin and Done run through AppDriver on a 320x480 phone with the real clock.
  UiDriver model(ScreenProfile::phone320x480);
  Clock::useRealTime();
  auto origin = originIn(model);
  Answers answers;
  AppDriver app;
  auto sheet = StringPickerSheet::showPickerWithTitle("Select Quantity", quantities(), 0, answers.done(),
                                                      answers.cancel(), origin);
  app.settle();
  EXPECT_THAT(app.dump(), HasSubstr("alerts: picker-sheet title=\"Select Quantity\""));
  app.spin(*sheet->pickerView(), 0, 4);
  // Row 1000 is one past the last index, 999, so the spin is refused.
  EXPECT_THROW(app.spin(*sheet->pickerView(), 0, 1000), UiDriverError);
  app.tapAlertButton("Done");
  // Row 4 reads "5".
  EXPECT_EQ(answers.heard, (std::vector<std::string>{"done 4 5"}));
  EXPECT_THAT(app.dump(), Not(HasSubstr("alerts:")));
}
