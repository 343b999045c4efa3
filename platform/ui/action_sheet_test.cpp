/*
 * Exercises ActionSheet through the UI driver on phone and tablet profiles. SheetSteps records
 * every delegate call as a string, so each test can compare the exact order of steps. The tests
 * cover button index order, the phone's tap and cancellation sequence, the tablet popover (hidden
 * cancel button, tap outside), and the anchor string each show call records.
 */
#include "platform/ui/action_sheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

// Records delegate calls in the order they arrive. Index-carrying calls include the index, for
// example "clicked 1".
class SheetSteps : public ActionSheetDelegate {
 public:
  void actionSheetClickedButtonAtIndex(ActionSheet&, long i) override { heard.push_back("clicked " + std::to_string(i)); }
  void actionSheetCancel(ActionSheet&) override { heard.emplace_back("cancel"); }
  void willPresentActionSheet(ActionSheet&) override { heard.emplace_back("will-present"); }
  void didPresentActionSheet(ActionSheet&) override { heard.emplace_back("did-present"); }
  void actionSheetWillDismissWithButtonIndex(ActionSheet&, long i) override {
    heard.push_back("will-dismiss " + std::to_string(i));
  }
  void actionSheetDidDismissWithButtonIndex(ActionSheet&, long i) override {
    heard.push_back("did-dismiss " + std::to_string(i));
  }
  std::vector<std::string> heard;
};

using Steps = std::vector<std::string>;

struct IndexCase {
  std::optional<std::string> cancel, destructive;
  std::vector<std::string> others;
  long count, cancelIndex, destructiveIndex, firstOther;
};

// For example, the third row adds 删除 as destructive (0), then 设为封面 (1), then 取消 as cancel (2),
// giving 3 buttons. Without a cancel title the cancel index is -1.
const IndexCase kIndexCases[] = {
    {"取消", "清空", {}, 2, 1, 0, -1},
    {"取消", std::nullopt, {"上传照片", "上传视频"}, 3, 2, -1, 0},
    {"取消", "删除", {"设为封面"}, 3, 2, 0, 1},
    {std::nullopt, "删除", {"a"}, 2, -1, 0, 1},
    {std::nullopt, std::nullopt, {}, 0, -1, -1, -1},
};

TEST(ActionSheet, IndicesAreDestructiveThenOthersThenCancelOnPhoneAndTablet) {
  for (const ScreenProfile* profile : {&ScreenProfile::phone375x667, &ScreenProfile::tablet768x1024}) {
    UiDriver driver(*profile);
    for (const auto& c : kIndexCases) {
      auto sheet = ActionSheet::create("", {}, c.cancel, c.destructive, c.others);
      sheet->showInView(driver.window());
      EXPECT_EQ(sheet->numberOfButtons(), c.count);
      EXPECT_EQ(sheet->cancelButtonIndex(), c.cancelIndex);
      EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructiveIndex);
      EXPECT_EQ(sheet->firstOtherButtonIndex(), c.firstOther);
      // The added button goes after every existing button, cancel included, so its index equals
      // the old count and the cancel index is unchanged.
      EXPECT_EQ(sheet->addButtonWithTitle("更多"), c.count);
      EXPECT_EQ(sheet->cancelButtonIndex(), c.cancelIndex);
      EXPECT_EQ(sheet->isPopover(), profile == &ScreenProfile::tablet768x1024);
      // Dismisses each case's sheet so that sheets do not remain in the modal registry into the
      // next case.
      sheet->dismissWithClickedButtonIndex(0, false);
    }
  }
}

TEST(ActionSheet, OnAPhoneATapOnCancelAnswersItAndATapOutsideIsNoTap) {
  UiDriver driver;
  auto delegate = std::make_shared<SheetSteps>();
  auto sheet = ActionSheet::create("", delegate, std::string("取消"), std::string("清空"));
  std::vector<long> answered;
  sheet->setClickedHandler([&](ActionSheet&, long i) { answered.push_back(i); });
  sheet->showInView(driver.window());
  // Only will-present has been heard so far, because did-present waits for
  // kAlertAnimationDuration.
  EXPECT_EQ(delegate->heard, Steps{"will-present"});
  driver.advance(kAlertAnimationDuration);
  // On a phone the sheet rejects a tap outside, and the driver reports that as UiDriverError.
  EXPECT_THROW(driver.alert().tapOutside(), UiDriverError);
  // The destructive button is listed before cancel, matching indices 0 and 1.
  EXPECT_EQ(driver.alert().buttons(), (std::vector<std::string>{"清空", "取消"}));
  driver.alert().tap("取消");
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, (Steps{"will-present", "did-present", "clicked 1", "will-dismiss 1", "did-dismiss 1"}));
  EXPECT_EQ(answered, std::vector<long>{1});

  // The system's cancellation.
  delegate->heard.clear();
  sheet->showInView(driver.window());
  sheet->cancel();
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, (Steps{"will-present", "cancel"}));
  EXPECT_EQ(answered, (std::vector<long>{1, 1}));
}

TEST(ActionSheet, OnATabletTheSheetPointsAtItsButtonHidesCancelAndATapOutsideAnswersCancel) {
  UiDriver driver(ScreenProfile::tablet768x1024);
  auto button = std::make_shared<Button>(Rect::make(600, 20, 80, 30));
  driver.window().addSubview(button);
  auto delegate = std::make_shared<SheetSteps>();
  auto sheet = ActionSheet::create("", delegate, std::string("取消"), std::string("删除"), {"设为封面"});
  std::vector<long> answered;
  sheet->setClickedHandler([&](ActionSheet&, long i) { answered.push_back(i); });
  const Rect inView = button->convertRectToView(button->bounds(), &driver.window());
  // The button's rect in window coordinates equals its frame, because it sits directly in the
  // window at the origin.
  sheet->showFromRect(inView, driver.window());
  ASSERT_TRUE(sheet->shownFromRect().has_value());
  EXPECT_EQ(*sheet->shownFromRect(), Rect::make(600, 20, 80, 30));
  EXPECT_EQ(sheet->shownFrom(), "rect {{600, 20}, {80, 30}} in Window {{0, 0}, {768, 1024}}");

  // The indices are 删除 0, 设为封面 1, 取消 2. As a popover the sheet keeps the cancel index but hides
  // that button, so both the direct tap and the driver tap fail.
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  EXPECT_FALSE(sheet->tapButtonAtIndex(2));  // not shown
  EXPECT_THROW(driver.alert().tap("取消"), UiDriverError);
  // Here the tap outside arrives before did-present, so the expected steps have no did-present.
  // Cancel's index 2 reaches both the delegate and the handler.
  driver.alert().tapOutside();
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, (Steps{"will-present", "clicked 2", "will-dismiss 2", "did-dismiss 2"}));
  EXPECT_EQ(answered, std::vector<long>{2});
  EXPECT_FALSE(sheet->isVisible());
}

TEST(ActionSheet, EachShowingRecordsWhereItCameFrom) {
  UiDriver driver(ScreenProfile::tablet768x1024);
  auto toolbar = std::make_shared<Toolbar>(Rect::make(0, 980, 768, 44));
  auto tabBar = std::make_shared<TabBar>();
  tabBar->setFrame(Rect::make(0, 975, 768, 49));
  auto item = std::make_shared<BarButtonItem>("更多", BarButtonItemStyle::Plain, ControlAction{});
  driver.window().addSubview(toolbar);
  driver.window().addSubview(tabBar);
  struct Case {
    std::function<void(ActionSheet&)> show;
    std::string from;
  };
  // Every anchor except the bar button item includes the class and the frame in its window. The
  // item is described by its quoted title.
  const Case cases[] = {
      {[&](ActionSheet& s) { s.showInView(driver.window()); }, "view Window {{0, 0}, {768, 1024}}"},
      {[&](ActionSheet& s) { s.showFromToolbar(*toolbar); }, "toolbar Toolbar {{0, 980}, {768, 44}}"},
      {[&](ActionSheet& s) { s.showFromTabBar(*tabBar); }, "tab-bar TabBar {{0, 975}, {768, 49}}"},
      {[&](ActionSheet& s) { s.showFromBarButtonItem(*item); }, "bar-button-item \"更多\""},
  };
  for (const auto& c : cases) {
    auto sheet = ActionSheet::create("t", {}, std::string("取消"), std::nullopt);
    c.show(*sheet);
    EXPECT_EQ(sheet->shownFrom(), c.from);
    // Only showFromRect records a rectangle.
    EXPECT_FALSE(sheet->shownFromRect().has_value());
    sheet->dismissWithClickedButtonIndex(0, false);
  }
}

}  // namespace
}  // namespace platform
