/*
 * Drives a popover controller through a UiDriver, on a tablet screen profile and on the driver's
 * default profile. The first test checks placement and a tap inside the content. It also checks
 * that only a tap outside consults the delegate, while a dismissal from code tells the delegate
 * nothing. The second test checks the order of the content controller's appearance calls. The
 * third expects presenting to raise.
 */
#include "platform/ui/popover_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/exception.h"
#include "platform/ui/recording_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

// Records each delegate call in order, so a test can compare the whole sequence; `allow` is the
// answer given to should-dismiss.
class PopoverSteps : public PopoverControllerDelegate {
 public:
  bool popoverControllerShouldDismissPopover(PopoverController&) override {
    heard.emplace_back("should-dismiss");
    return allow;
  }
  void popoverControllerDidDismissPopover(PopoverController&) override { heard.emplace_back("did-dismiss"); }
  bool allow = true;
  std::vector<std::string> heard;
};

using Steps = std::vector<std::string>;

// A content controller with one button.
class InfoController : public ViewController {
 public:
  void viewDidLoad() override {
    button = std::make_shared<Button>(Rect::make(10, 10, 100, 40));
    button->setTitle(std::string("地图"), kControlStateNormal);
    // The action counts taps in `taps`, so a test can see that a tap through the driver reached
    // the button inside the popover.
    button->addTarget(ControlAction{"showMap:", [this] { ++taps; }}, kControlEventTouchUpInside);
    view()->addSubview(button);
  }
  std::shared_ptr<Button> button;
  int taps = 0;
};

TEST(PopoverController, ATapOutsideAsksTheDelegateAndAProgramDismissalTellsNothing) {
  UiDriver driver(ScreenProfile::tablet768x1024);
  auto content = std::make_shared<InfoController>();
  auto delegate = std::make_shared<PopoverSteps>();
  auto popover = PopoverController::create(content);
  popover->setDelegate(delegate);
  popover->setPopoverContentSize({460, 920});
  auto anchor = std::make_shared<View>(Rect::make(700, 20, 44, 44));
  driver.window().addSubview(anchor);
  // Both up and left are allowed here; the expectation below shows that up is the direction
  // chosen.
  popover->presentPopoverFromRect(anchor->bounds(), *anchor, kPopoverArrowDirectionUp | kPopoverArrowDirectionLeft,
                                  true);
  driver.settle();

  // Up does not fit below the anchor (64 + 920 > 1024 fits; centred x is clamped).
  EXPECT_EQ(popover->popoverArrowDirection(), kPopoverArrowDirectionUp);
  ASSERT_NE(popover->window(), nullptr);
  // The size is 460 by 920, as set. Centring on the anchor's middle (700 + 22 = 722) would give x
  // = 722 − 230 = 492 and run past 768, so x is 768 − 460 = 308, flush with the right screen edge.
  // The y of 64 is the anchor's bottom (20 + 44).
  EXPECT_EQ(popover->window()->frame(), Rect::make(308, 64, 460, 920));
  EXPECT_EQ(popover->window()->windowLevel(), kWindowLevelPopover);
  driver.tap(driver.oneWithText("地图"));
  EXPECT_EQ(content->taps, 1);

  // With allow false, the delegate is asked but the popover stays up and did-dismiss is not sent.
  delegate->allow = false;
  driver.alert().tapOutside();
  EXPECT_EQ(delegate->heard, Steps{"should-dismiss"});
  EXPECT_TRUE(popover->isPopoverVisible());
  delegate->allow = true;
  driver.alert().tapOutside();
  // The second tap asks again and, being allowed, dismisses: heard grows by one more
  // should-dismiss and then did-dismiss.
  EXPECT_EQ(delegate->heard, (Steps{"should-dismiss", "should-dismiss", "did-dismiss"}));
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_EQ(popover->window(), nullptr);
  // After the dismissal the popover's window is gone, and the button's title is no longer found on
  // screen.
  EXPECT_TRUE(driver.withText("地图").empty());

  delegate->heard.clear();
  // Presented and dismissed from code with no tap outside, the delegate hears neither call. After
  // settling, driver.alert() throws because nothing is left to tap outside of.
  popover->presentPopoverFromRect(anchor->bounds(), *anchor, kPopoverArrowDirectionAny, false);
  popover->dismissPopoverAnimated(true);
  driver.settle();
  EXPECT_TRUE(delegate->heard.empty());
  EXPECT_THROW(driver.alert(), UiDriverError);
}

TEST(PopoverController, TheContentControllerAppearsAndDisappearsWithThePopover) {
  UiDriver driver(ScreenProfile::tablet768x1024);
  auto journal = std::make_shared<LifeCycleJournal>();
  auto content = std::make_shared<RecordingController>("info", journal);
  auto popover = PopoverController::create(content);
  auto item = std::make_shared<BarButtonItem>("信息", BarButtonItemStyle::Plain, ControlAction{});
  popover->presentPopoverFromBarButtonItem(*item, kPopoverArrowDirectionUp, true);
  driver.settle();
  // shownFrom names the bar button item by its title.
  EXPECT_EQ(popover->shownFrom(), "bar-button-item \"信息\"");
  popover->dismissPopoverAnimated(false);
  driver.settle();
  // The content controller loads once and is in the window before it appears. It leaves the window
  // only after it has disappeared.
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"info viewDidLoad", "info view in window", "info viewWillAppear",
                                                       "info viewDidAppear", "info viewWillDisappear",
                                                       "info viewDidDisappear", "info view out of window"}));
}

TEST(PopoverController, PresentingOnAPhoneRaises) {
  UiDriver driver;
  auto popover = PopoverController::create(std::make_shared<ViewController>());
  try {
    // Thrown from presentPopoverFromRect with kInvalidArgumentException; the popover must not
    // count as visible afterward.
    popover->presentPopoverFromRect(Rect::make(0, 0, 10, 10), driver.window(), kPopoverArrowDirectionAny, true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), kInvalidArgumentException);
  }
  EXPECT_FALSE(popover->isPopoverVisible());
}

}  // namespace
}  // namespace platform
