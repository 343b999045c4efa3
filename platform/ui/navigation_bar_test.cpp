// The navigation bar's fixed height while the status bar is hidden.
#include <gtest/gtest.h>

#include "platform/ui/bars.h"
#include "platform/ui/navigation_bar_fixed_height.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

// Runs the four combinations of the fixed-height flag and status-bar visibility on one bar,
// checking its frame and where the title sits in window coordinates.
TEST(NavigationBarTest, AFixedHeightBarKeepsItsBottomWhileTheStatusBarIsHidden) {
  UiDriver driver;
  StatusBar::shared().setViewControllerBasedAppearance(false);
  auto screen = std::make_shared<ViewController>();
  screen->navigationItem().setTitle("Files");
  auto nav = std::make_shared<NavigationController>(screen);
  driver.window().setRootViewController(nav);
  driver.settle();
  NavigationBar& bar = nav->navigationBar();

  struct Case {
    bool fixed;
    bool statusBarHidden;
    Rect frame;
  };
  // With the status bar shown, the flag changes nothing: the bar is at y 20 and 44 high. Hidden, a
  // plain bar moves up to 0. A fixed bar stays 64 high (44 + 20) from 0, so its bottom stays at
  // 64.
  const Case cases[] = {
      {false, false, Rect::make(0, 20, 375, 44)},
      {true, false, Rect::make(0, 20, 375, 44)},
      {false, true, Rect::make(0, 0, 375, 44)},
      {true, true, Rect::make(0, 0, 375, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixed ? "fixed" : "plain") + (c.statusBarHidden ? ", hidden" : ", shown"));
    setFixedHeightWhenStatusBarHidden(bar, c.fixed);
    StatusBar::shared().setHidden(c.statusBarHidden, StatusBarAnimation::None);
    // Forces a layout pass so layOutBars reads the new flag and status-bar state before the frame
    // is checked.
    nav->view()->setNeedsLayout();
    driver.settle();
    EXPECT_EQ(bar.frame(), c.frame);
    // The title stays in the bar's lower 44 points, where the content below meets it.
    View& title = driver.oneWithText("Files");
    // The title's bottom in window coordinates is 64 in every case but plain-and-hidden, where the
    // bar ends at 44 (64 - 20).
    EXPECT_EQ(title.convertPointToView({0, title.bounds().height()}, nullptr).y, 64 - (c.statusBarHidden && !c.fixed ? 20 : 0));
  }
  // The last case (fixed, hidden) leaves the bar's bottom at 64.
  EXPECT_EQ(bar.frame().maxY(), 64);
}

}  // namespace
}  // namespace platform
