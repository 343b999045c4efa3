// The time scroll bar: the handle's geometry and touch region, the drag, the
// grow and shrink with the side menu's pan, the tap that opens the month
// list, the list itself and the clock face.
#include "album/screens/scrollBar/PXVerticalScrollBar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "album/screens/scrollBar/PXTableScrollBar.h"
#include "album/screens/test_support.h"
#include "app/Navigation/QMBaseNav.h"

using namespace platform;
using namespace momentstest;
using ::testing::HasSubstr;

namespace {

// Answers three months with the second one selected, so a tap on the handle can open a month list,
// and records each index the list hands back.
class MonthsDelegate : public PXVerticalScrollBarDelegate {
 public:
  // Every index passed to verticalScrollBarDidSelectIndex, in order.
  std::vector<std::int64_t> chosen;
  std::optional<std::vector<std::string>> verticalScrollBarDataArrayForExpandedTable() override {
    return std::vector<std::string>{"2014年03月", "2014年02月", "2013年12月"};
  }
  std::optional<std::int64_t> verticalScrollBarselectedIndexForExpandedTable() override { return 1; }
  void verticalScrollBarDidSelectIndex(PXVerticalScrollBar&, std::int64_t index) override { chosen.push_back(index); }
};

class ScrollBarTest : public MomentsScreenTest {
 protected:
  // A full-screen scroll view of five screens of content and the bar the
  // timeline makes over it: B = 390, V = 667, H = 3335, so L = 78.
  void SetUp() override {
    MomentsScreenTest::SetUp();
    scroll_ = std::make_shared<ScrollView>(Rect::make(0, 0, 375, 667));
    scroll_->setContentSize(Size{375, 3335});
    ui().window().addSubview(scroll_);
    // The bar lies over the scroll view as a sibling in the window; the given frame (0, 135, 375,
    // 418) becomes (0, 149, 375, 390), 14 lower and 28 shorter.
    bar_ = PXVerticalScrollBar::make(Rect::make(0, 135, 375, 418), scroll_, delegate_);
    ui().window().addSubview(bar_);
    // Settling runs the first layout, so hitArea already holds the region for offset 0 when each
    // test starts.
    ui().settle();
  }
  void TearDown() override {
    // The bar goes before its scroll view, then the base fixture drops the screen, the database
    // and the driver.
    bar_.reset();
    scroll_.reset();
    MomentsScreenTest::TearDown();
  }
  // A drag of the handle by `dy` from the middle of its touch region.
  void dragHandle(double dy) {
    // The region is read anew for every drag, because each drag moves the handle and the region
    // with it.
    const Rect area = bar_->hitArea();
    // The start is held within [1, B − 1] in y: at offset 0 the region's middle is y 0, on the
    // bar's top edge; the second sample ends the move at dy.
    ui().pan(*bar_, {PanSample{Point{0, dy / 2}}, PanSample{Point{0, dy}}},
             Point{area.midX(), std::clamp(area.midY(), 1.0, bar_->bounds().size.height - 1)});
  }

  // Held by the fixture so the bar's weak pointer to its delegate stays live.
  std::shared_ptr<MonthsDelegate> delegate_ = std::make_shared<MonthsDelegate>();
  std::shared_ptr<ScrollView> scroll_;
  std::shared_ptr<PXVerticalScrollBar> bar_;
};

TEST_F(ScrollBarTest, TheHandleFollowsTheOffsetAtTheRightEdge) {
  EXPECT_EQ(bar_->frame(), Rect::make(0, 149, 375, 390));
  EXPECT_EQ(bar_->tag(), kPXVerticalScrollBarTag);
  EXPECT_FALSE(bar_->isEnabled());
  EXPECT_FALSE(scroll_->showsVerticalScrollIndicator());
  struct Case {
    double offset;
    double y;
  };
  // Offsets 0, half and all of H − V = 2668: f = 0.5 gives y = 0.5 · 390 − 0.5 · 78 = 156, and f =
  // 1 gives 390 − 78 = 312.
  for (const Case& c : {Case{0, 0}, Case{1334, 156}, Case{2668, 312}}) {
    scroll_->setContentOffset(Point{0, c.offset});
    ui().settle();
    EXPECT_EQ(bar_->virtualHandleLength(), 78) << c.offset;
    EXPECT_EQ(bar_->accesoryView().layer().position(), (Point{375, c.y})) << c.offset;
    // The handle hangs by its right edge at x 375, so its 91 × 28 frame starts at 375 − 91 = 284
    // and 14 above y.
    EXPECT_EQ(bar_->hitArea(), Rect::make(284, c.y - 14, 91, 28)) << c.offset;
  }
  // updateFrame takes off only 14, so the same frame now gives height 404.
  bar_->updateFrame(Rect::make(0, 135, 375, 418));
  EXPECT_EQ(bar_->frame(), Rect::make(0, 149, 375, 404));
}

TEST_F(ScrollBarTest, ContentNoTallerThanTheViewKeepsTheHandleTransparentAndTakesNoTouch) {
  // Over taller content a touch outside the handle passes through.
  EXPECT_EQ(ui().window().hitTest(Point{100, 300}, nullptr), scroll_.get());
  // Window point (330, 154) is bar point (330, 5), inside the region at offset 0, which spans y
  // −14 to 14 from x 284.
  EXPECT_EQ(ui().window().hitTest(Point{330, 149 + 5}, nullptr), bar_.get()) << "the handle's region";

  auto scroll = std::make_shared<ScrollView>(Rect::make(0, 0, 375, 667));
  // 600 ≤ 667, so layout only makes the handle transparent and never sets a region.
  scroll->setContentSize(Size{375, 600});
  ui().window().addSubview(scroll);
  auto bar = PXVerticalScrollBar::make(Rect::make(0, 135, 375, 418), scroll, delegate_);
  ui().window().addSubview(bar);
  ui().settle();
  EXPECT_EQ(bar->accesoryView().alpha(), 0);
  EXPECT_TRUE(bar->hitArea().isEmpty());
  EXPECT_EQ(ui().window().hitTest(Point{340, 160}, nullptr), scroll.get());
  EXPECT_EQ(ui().window().hitTest(Point{330, 154}, nullptr), scroll.get());
}

TEST_F(ScrollBarTest, ADragMapsToOffsetsClampedAtBothEnds) {
  // A disabled bar takes no touch, so the drags wait for the fade in to end.
  bar_->growHandleIfNeeded();
  ui().advance(kPXScrollBarFadeDuration);
  ASSERT_TRUE(bar_->isEnabled());
  dragHandle(39);
  // 39 / 390 · 3335 = 333.5.
  EXPECT_EQ(scroll_->contentOffset().y, 333.5);
  EXPECT_TRUE(bar_->visible()) << "a drag leaves the handle shown";
  dragHandle(300);
  // 333.5 + 300 / 390 · 3335 ≈ 2898.9, held at H − V = 2668.
  EXPECT_EQ(scroll_->contentOffset().y, 2668);
  dragHandle(-380);
  // −380 from 2668 goes below zero and is held at 0.
  EXPECT_EQ(scroll_->contentOffset().y, 0);
  EXPECT_TRUE(ui().find<PXTableScrollBar>().empty()) << "a drag opens no month list";
}

TEST_F(ScrollBarTest, ARegrowthWithinTheSecondCancelsThePendingShrink) {
  bar_->growHandleIfNeeded();
  EXPECT_TRUE(bar_->visible());
  bar_->shrinkHandleIfNeeded();
  EXPECT_TRUE(bar_->isShrinkPending());
  ui().advance(0.5);
  // Half a second in, a growth invalidates the timer before it fires.
  bar_->growHandleIfNeeded();
  EXPECT_FALSE(bar_->isShrinkPending());
  ui().advance(kPXScrollBarShrinkDelay + kPXScrollBarFadeDuration);
  EXPECT_TRUE(bar_->visible());
  EXPECT_TRUE(bar_->isEnabled());
  bar_->shrinkHandleIfNeeded();
  ui().advance(kPXScrollBarShrinkDelay - 0.01);
  EXPECT_TRUE(bar_->visible());
  // visible() already reads false when the timer fires at the full delay, before the fade out
  // ends, and the bar is disabled at that moment.
  ui().advance(0.01);
  EXPECT_FALSE(bar_->visible());
  EXPECT_FALSE(bar_->isEnabled());
}

TEST_F(ScrollBarTest, TheMonthListSlidesInCentredAndHandsBackTheChosenMonth) {
  struct Case {
    std::size_t months;
    std::int64_t selected;
    std::int64_t height;
    double selectedOffset;
  };
  // The expectations match 36 points a row: three rows give 108, twenty are held at 216, and row 5
  // is scrolled to 5 × 36 = 180 while three rows need no scroll.
  for (const Case& c : {Case{3, 1, 108, 0}, Case{20, 5, 216, 180}}) {
    std::vector<std::string> months;
    for (std::size_t i = 0; i < c.months; ++i) months.push_back("M" + std::to_string(i));
    std::vector<std::int64_t> chosen;
    auto list = std::make_shared<PXTableScrollBar>(months, c.selected, [&](std::int64_t i) { chosen.push_back(i); });
    list->show();
    ui().advance(kPXMonthListSlideDuration);
    EXPECT_EQ(list->viewHeight(), c.height);
    const double h = static_cast<double>(c.height);
    // 93 wide at the right edge, centred in 667 − 20 = 647: for 108 the top is (647 − 108) / 2 =
    // 269.5.
    EXPECT_EQ(list->frame(), Rect::make(375 - 93, (667 - 20 - h) / 2, 93, h)) << c.months;
    EXPECT_EQ(list->tableView().indexPathForSelectedRow(), IndexPath::forRow(0, c.selected));
    EXPECT_EQ(list->tableView().contentOffset().y, c.selectedOffset);
    ASSERT_NE(list->toolbar(), nullptr);
    EXPECT_EQ(list->toolbar()->barStyle(), BarStyle::Black);
    EXPECT_THAT(ui().dump(), HasSubstr("text=\"M" + std::to_string(c.selected) + "\""));

    // The last row is picked, so the reported choice differs from the preselected one.
    const std::int64_t pick = static_cast<std::int64_t>(c.months) - 1;
    ui().tapRow(list->tableView(), IndexPath::forRow(0, pick));
    EXPECT_EQ(chosen, std::vector<std::int64_t>{pick});
    ui().advance(kPXMonthListSlideDuration);
    EXPECT_EQ(list->cover(), nullptr) << "the list and its cover are gone";
    EXPECT_TRUE(ui().find<PXTableScrollBar>().empty());
  }

  std::vector<std::int64_t> chosen;
  auto list = std::make_shared<PXTableScrollBar>(std::vector<std::string>{"a", "b"}, 0,
                                                 [&](std::int64_t i) { chosen.push_back(i); });
  list->show();
  ui().advance(kPXMonthListSlideDuration);
  ASSERT_NE(list->cover(), nullptr);
  // A tap on the cover closes the list without reporting any choice.
  ui().tap(*list->cover(), Point{20, 20});
  ui().advance(kPXMonthListSlideDuration);
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(ui().find<PXTableScrollBar>().empty());
}

TEST_F(ScrollBarTest, TheClockShowsTheTimeWithTheHourHandInWholeHours) {
  PXAccessoryView& handle = bar_->accesoryView();
  // Noon plus 3 h 42 min reads 15:42 in the zone the base fixture pins.
  const Date at1542{kMarch3Noon + 3 * 3600 + 42 * 60};
  handle.setDate(at1542);
  ui().advance(kPXClockHandTurnDuration);
  EXPECT_EQ(handle.timeLabel().text(), "15:42");
  EXPECT_EQ(handle.dateLabel().text(), "3月3日");
  // Compares only the 2 × 2 part of the transform with a rotation by the given fraction of a turn,
  // within 1e-9.
  auto near = [](const AffineTransform& t, double turns) {
    const AffineTransform r = AffineTransform::rotation(turns * 2 * std::numbers::pi);
    return std::fabs(t.a - r.a) < 1e-9 && std::fabs(t.b - r.b) < 1e-9 && std::fabs(t.c - r.c) < 1e-9 &&
           std::fabs(t.d - r.d) < 1e-9;
  };
  // The hour hand counts whole hours of 12: 15 mod 12 = 3 gives a quarter turn, and the 42 minutes
  // add nothing.
  EXPECT_TRUE(near(handle.hourHand().transform(), 3.0 / 12)) << "15:00 points as 3:00";
  EXPECT_TRUE(near(handle.minuteHand().transform(), 42.0 / 60));
  // Anchored at its bottom middle with its centre at (14, 14), the hand turns about the clock's
  // centre.
  EXPECT_EQ(handle.hourHand().layer().anchorPoint(), (Point{0.5, 1}));
  EXPECT_EQ(handle.hourHand().center(), (Point{14, 14}));

  handle.setDate(at1542);
  EXPECT_TRUE(handle.hourHand().layer().attachedAnimations().empty()) << "the same date leaves the hands still";
  EXPECT_TRUE(handle.minuteHand().layer().attachedAnimations().empty());
  // One minute later gives the minute hand an animation and updates the time text.
  handle.setDate(Date{at1542.seconds + 60});
  EXPECT_FALSE(handle.minuteHand().layer().attachedAnimations().empty());
  EXPECT_EQ(handle.timeLabel().text(), "15:43");
}

// The bar of the timeline's provider, in a QMBaseNav: the side menu's pan.
class ScrollBarPanTest : public MomentsScreenTest {};

TEST_F(ScrollBarPanTest, TheSideMenuPanIsOffWhileTheHandleShowsAndATapTurnsItBackOn) {
  // Twelve moments a day apart, going back from kMarch3Noon, six pictures each.
  for (int d = 0; d < 12; ++d) storedMoment("d" + std::to_string(d), kMarch3Noon - d * kDay, 6);
  std::shared_ptr<QMBaseNav> nav;
  // The screen is shown inside a QMBaseNav, so the provider's bar finds that navigation as
  // momentsNav.
  auto& screen = showScreen([&](std::shared_ptr<FakeMomentsScreen> root) {
    nav = std::make_shared<QMBaseNav>(root);
    return nav;
  });
  auto& bar = *screen.provider->verticalScrollBar();
  ASSERT_EQ(bar.momentsNav(), nav.get());
  auto& pan = *nav->drawerPanGesture();
  ASSERT_TRUE(pan.isEnabled());

  bar.growHandleIfNeeded();
  ui().advance(kPXScrollBarFadeDuration);
  EXPECT_FALSE(pan.isEnabled()) << "a drag at the edge moves the handle";
  bar.shrinkHandleIfNeeded();
  // Firing the timer starts the fade out; the pan comes back only when the fade ends.
  ui().advance(kPXScrollBarShrinkDelay);
  EXPECT_FALSE(pan.isEnabled());
  ui().advance(kPXScrollBarFadeDuration);
  EXPECT_TRUE(pan.isEnabled());

  bar.growHandleIfNeeded();
  ui().advance(kPXScrollBarFadeDuration);
  ASSERT_FALSE(pan.isEnabled());
  const Rect area = bar.hitArea();
  // At offset 0 the region's middle is y 0, so the tap is held at y 1 inside the bar.
  ui().tap(bar, Point{area.midX(), std::max(1.0, area.midY())});
  // A tap hides at once, so the pan is on without any advance.
  EXPECT_TRUE(pan.isEnabled()) << "a tap hides the handle as the shrink does";
  EXPECT_FALSE(bar.isEnabled());
  EXPECT_FALSE(bar.visible());
  ui().advance(kPXMonthListSlideDuration);
  auto lists = ui().find<PXTableScrollBar>();
  ASSERT_EQ(lists.size(), 1u);
  // The provider's months: twelve days back from the third reach into the previous month, so two
  // months are listed.
  EXPECT_EQ(lists[0]->dataArray(), (std::vector<std::string>{"2014年03月", "2014年02月"}));
}

}  // namespace
