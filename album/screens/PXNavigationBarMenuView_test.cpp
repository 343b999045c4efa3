// The navigation-bar menu and the album menu built on it, over a real
// database file (the album's pictures are counted there), in the driver's
// window inside a navigation controller.
#include "album/screens/PXNavigationBarMenuView.h"

#include <gtest/gtest.h>

#include "album/model/Client/test_support.h"
#include "album/model/Models/QMTV.h"
#include "app/View/test_support.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"

namespace {

using platform::Value;

// Adds a UI driver with a 320×568 phone profile and a window delegate on top of the album service
// fixture; TearDown releases them in reverse order.
class PXNavigationBarMenuTest : public albumtest::AlbumServiceTest {
 protected:
  void SetUp() override {
    albumtest::AlbumServiceTest::SetUp();
    ui_ = std::make_unique<platform::UiDriver>(platform::ScreenProfile::phone320x568);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
  }
  void TearDown() override {
    // Clearing the root controller first lets screens and any shown menu go before the driver
    // does.
    if (ui_) ui_->window().setRootViewController(nullptr);
    windowDelegate_.reset();
    ui_.reset();
    albumtest::AlbumServiceTest::TearDown();
  }
  // Saves one TV record under a fixed key for albums to bind; repeated calls find the same record.
  std::shared_ptr<QMTV> box() {
    auto tv = QMTV::findOrCreateByPrimaryKey(Value("TV1"));
    tv->deviceName = "客厅";
    tv->deviceSerial = "SER000001";
    EXPECT_TRUE(tv->save());
    return tv;
  }
  // A screen in a navigation controller in the window.
  std::shared_ptr<QMBaseViewController> screen() {
    // Replaces the window's root with a new navigation controller around a fresh screen. Settling
    // gives the bar its frame before any menu reads it.
    auto s = std::make_shared<QMBaseViewController>();
    ui_->window().setRootViewController(std::make_shared<platform::NavigationController>(s));
    ui_->settle();
    return s;
  }

  std::unique_ptr<platform::UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
};

// Heights are 300 when the strip collapses (neither shared nor bound), otherwise 300 + 50. Centres
// 35 and 95 come from the strip's 10-point gaps.
TEST_F(PXNavigationBarMenuTest, TheAlbumMenuHasSixRowsAndAStripForTheLinkAndTheTV) {
  struct Case {
    const char* name;
    bool shared;
    bool bound;
    double height;
    double linkX;  // 0: hidden
    double tvX;
  };
  auto tv = box();
  for (const Case& c : {Case{"plain", false, false, 300, 0, 0}, Case{"shared", true, false, 350, 35, 0},
                        Case{"bound", false, true, 350, 0, 35}, Case{"shared and bound", true, true, 350, 35, 95}}) {
    SCOPED_TRACE(c.name);
    // Every case reuses album id 1; the record is deleted at the end of each pass so the next case
    // starts clean.
    auto a = album(1, c.name);
    a->isShared = c.shared;
    if (c.bound) a->bindTV(tv);
    std::vector<std::int64_t> taps;
    auto menu = PXNavigationBarMenuView::instanceForAlbum(a, [&](std::int64_t i) { taps.push_back(i); });
    ASSERT_EQ(menu->buttons().size(), 6u);
    EXPECT_EQ(menu->itemsView()->bounds().size.height, 300);
    EXPECT_EQ(menu->bounds().size, (platform::Size{320, c.height}));
    // The strip is attached even when it has zero size, so the cast must succeed in all four
    // cases.
    auto strip = std::dynamic_pointer_cast<PXBottomView>(menu->bottomView());
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->linkButton()->isHidden(), c.linkX == 0);
    EXPECT_EQ(strip->tvButton()->isHidden(), c.tvX == 0);
    if (c.linkX) {
      EXPECT_EQ(strip->linkButton()->center().x, c.linkX);
    }
    if (c.tvX) {
      EXPECT_EQ(strip->tvButton()->center().x, c.tvX);
    }
    // The rows: an icon 12 points in, the title 20 points after it.
    auto& row = *menu->buttons()[2];
    // Row 2 starts at 2 × 50 = 100.
    EXPECT_EQ(row.frame(), platform::Rect::make(0, 100, 320, 50));
    EXPECT_EQ(row.titleLabel().text(), "修改相册名");
    // Applies the edge insets before the frames are read.
    row.layoutIfNeeded();
    EXPECT_EQ(row.imageView().frame().minX(), 12);
    EXPECT_EQ(row.titleLabel().frame().minX(), 12 + row.imageView().frame().size.width + 20);
    if (c.linkX) {
      // The strip forwards tag 6 to the same block the rows use.
      strip->doPressButton(*strip->linkButton());
      EXPECT_EQ(taps, std::vector<std::int64_t>{kPXAlbumMenuLinkTag});
    }
    a->deleteRecord();
  }
}

TEST_F(PXNavigationBarMenuTest, RowsOneThreeAndFourNeedPictures) {
  auto empty = album(1, "空");
  auto full = album(2, "满", 1);
  picture("P1", "g1");
  // Linking P1 to album 2 gives it a nonzero picture count; album 1 stays empty.
  QMAlbumMembership::createWith("P1", 2);
  auto menuOf = [](const std::shared_ptr<QMAlbum>& a) {
    std::vector<bool> enabled;
    // A null tap block is accepted.
    auto menu = PXNavigationBarMenuView::instanceForAlbum(a, nullptr);
    for (const auto& b : menu->buttons()) enabled.push_back(b->isEnabled());
    return enabled;
  };
  EXPECT_EQ(menuOf(empty), (std::vector<bool>{true, false, true, false, false, true}));
  EXPECT_EQ(menuOf(full), (std::vector<bool>{true, true, true, true, true, true}));
}

TEST_F(PXNavigationBarMenuTest, TheMenuSlidesFromUnderTheBarAndTheOverlayClosesItWithoutTheBlock) {
  auto s = screen();
  std::vector<std::int64_t> taps;
  int dismissed = 0;
  auto menu = PXNavigationBarMenuView::instanceForAlbum(album(1, "a"), [&](std::int64_t i) { taps.push_back(i); });
  menu->setDismissBlock([&] { ++dismissed; });
  menu->showInController(*s);
  // Runs the 0.3 s slide to its end.
  ui_->advance(kPXNavigationMenuDuration);
  auto* overlay = menu->superview();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->superview(), s->view().get());
  // Hanging below the bar (20 + 44 points).
  EXPECT_EQ(menu->frame(), platform::Rect::make(0, 64, 320, 300));
  // Centre y -86 puts the menu's bottom edge on the bar's bottom at 64.
  EXPECT_EQ(menu->originCenter(), (platform::Point{160, 64 - 150}));

  ui_->tap(*menu->buttons()[0]);
  EXPECT_EQ(taps, std::vector<std::int64_t>{0});
  EXPECT_TRUE(menu->superview()) << "a row does not close the menu by itself";

  // y 500 is below the menu (64 to 364), so the touch hits the overlay.
  ui_->tap(*overlay, {160, 500});
  EXPECT_TRUE(menu->superview()) << "closing takes 0.3 s";
  ui_->advance(kPXNavigationMenuDuration);
  EXPECT_FALSE(menu->superview());
  // The overlay is gone too, leaving the screen's view empty.
  EXPECT_EQ(s->view()->subviews().size(), 0u) << ui_->dump();
  EXPECT_EQ(taps, std::vector<std::int64_t>{0});
  // Closing through the overlay ran the dismiss block once and never called the tap block.
  EXPECT_EQ(dismissed, 1);
}

TEST_F(PXNavigationBarMenuTest, TheTopViewFormHangsItsViewAboveTheRows) {
  auto s = screen();
  auto top = std::make_shared<platform::View>(platform::Rect::make(0, 0, 200, 40));
  auto caption = std::make_shared<platform::Label>(top->bounds());
  caption->setText("最近添加");
  top->addSubview(caption);
  std::vector<std::int64_t> taps;
  auto menu = PXNavigationBarMenuView::instanceWithItemsTopView({{"a", "一"}, {"b", "二"}}, top,
                                                                [&](std::int64_t i) { taps.push_back(i); });
  EXPECT_EQ(menu->topView(), top);
  EXPECT_EQ(top->superview(), menu.get());
  // 40 for the top view plus 2 rows × 50.
  EXPECT_EQ(menu->bounds().size, (platform::Size{320, 40 + 100}));
  EXPECT_EQ(menu->backgroundColor(), platform::Color::whiteColor().withAlpha(0.95));
  // The menu's slot is weak; this checks that the subview link alone keeps the view alive.
  std::weak_ptr<platform::View> kept = top;
  top.reset();
  ASSERT_FALSE(kept.expired()) << "the menu keeps its top view";

  menu->showInController(*s);
  ui_->advance(kPXNavigationMenuDuration);
  EXPECT_EQ(menu->frame(), platform::Rect::make(0, 64, 320, 140));
  // The view centred across the screen at the menu's top, the rows below it.
  EXPECT_EQ(menu->topView()->frame(), platform::Rect::make(60, 0, 200, 40));
  EXPECT_EQ(menu->itemsView()->frame(), platform::Rect::make(0, 40, 320, 100));
  // Row 1 in window coordinates: 64 + 40 + 50 = 154.
  EXPECT_EQ(menu->buttons()[1]->convertRectToView(menu->buttons()[1]->bounds(), nullptr),
            platform::Rect::make(0, 64 + 40 + 50, 320, 50));
  EXPECT_EQ(ui_->oneWithText("最近添加").window(), &ui_->window());
  ui_->tap(*menu->buttons()[1]);
  EXPECT_EQ(taps, std::vector<std::int64_t>{1});
  // Closing directly, without the overlay, follows the same 0.3 s path.
  menu->dismiss();
  ui_->advance(kPXNavigationMenuDuration);
  EXPECT_FALSE(menu->superview());
}

TEST_F(PXNavigationBarMenuTest, OneSelectionMarkAtATime) {
  // Never shown, so the mark's x comes from the screen width alone.
  auto menu = PXNavigationBarMenuView::instanceWithItems({{"a", "一"}, {"b", "二"}, {"c", "三"}}, nullptr);
  menu->setSelectedForIndex(0);
  menu->setSelectedForIndex(2);
  int marks = 0;
  for (const auto& b : menu->buttons())
    if (auto* mark = b->viewWithTag(kPXNavigationMenuSelectionTag)) {
      ++marks;
      EXPECT_EQ(b, menu->buttons()[2]);
      // x 320 - 37 = 283, y (50 - 25) / 2 = 12.5.
      EXPECT_EQ(mark->frame(), platform::Rect::make(320 - 25 - 12, 12.5, 25, 25));
    }
  EXPECT_EQ(marks, 1);
}

}  // namespace
