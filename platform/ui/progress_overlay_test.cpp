/*
 * These tests drive ProgressOverlay on a UiDriver whose clock moves only when the test calls
 * `advance` or `settle`. The first test shows a text overlay, asks for a hide after a 1-second
 * delay, and follows it: still showing, then hidden at alpha 0 while it fades, then gone from its
 * host with the completion run once. The second test counts and hides every overlay of a host,
 * leaving its other subviews in place. The third test checks that a pending delayed hide does not
 * hide an overlay that was shown again.
 */
#include "platform/ui/progress_overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

TEST(ProgressOverlay, ATextMessageHidesAfterItsDelayOnTheClockAndLeavesItsHost) {
  UiDriver driver;
  auto host = std::make_shared<View>(Rect::make(0, 0, 375, 667));
  driver.window().addSubview(host);
  auto overlay = ProgressOverlay::showOverlayAddedTo(*host, true);
  overlay->setMode(ProgressOverlayMode::Text);
  overlay->setLabelText("配置错误");
  overlay->setMargin(10);
  overlay->setYOffset(10);
  overlay->setRemoveFromSuperViewOnHide(true);
  int completions = 0;
  overlay->setCompletion([&] { ++completions; });
  // Animated, with a delay of 1.0 on the driver's clock; the moments checked below count from
  // here.
  overlay->hide(true, 1.0);
  driver.settle();

  // Four wide characters in bold 16: 64 by 20, and 10 of margin around.
  EXPECT_EQ(overlay->superview(), host.get());
  EXPECT_EQ(overlay->frame(), host->bounds());
  // The panel is 64 + 2 × 10 = 84 wide and 20 + 2 × 10 = 40 high. It is centred, so x = (375 − 84)
  // / 2 = 145.5. The y offset of 10 moves it down: y = (667 − 40) / 2 + 10 = 323.5.
  EXPECT_EQ(overlay->panelFrame(), Rect::make(145.5, 323.5, 84, 40));
  EXPECT_EQ(driver.oneWithText("配置错误").superview()->superview(), overlay.get());
  EXPECT_NE(UiDriver::dump(*host).find("ProgressOverlay {{0, 0}, {375, 667}} mode=text-only"), std::string::npos);

  // Half the delay has gone by, so the hide has not begun.
  driver.advance(0.5);
  EXPECT_TRUE(overlay->isShowing());
  driver.advance(0.5);
  EXPECT_FALSE(overlay->isShowing());
  // At the end of the delay the overlay stops showing and its alpha is already 0, but with
  // removeFromSuperViewOnHide it stays in the host until the fade's duration has passed.
  EXPECT_EQ(overlay->alpha(), 0);
  EXPECT_EQ(overlay->superview(), host.get()) << "still fading out";
  driver.advance(kProgressOverlayAnimationDuration);
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(completions, 1);
}

TEST(ProgressOverlay, HidingEveryOverlayOfAView) {
  UiDriver driver;
  auto host = std::make_shared<View>(Rect::make(0, 0, 200, 200));
  driver.window().addSubview(host);
  auto first = ProgressOverlay::showOverlayAddedTo(*host, false);
  auto second = ProgressOverlay::showOverlayAddedTo(*host, false);
  second->setMode(ProgressOverlayMode::Determinate);
  second->setProgress(0.5);
  // A plain subview, so the check after the hide shows that only the overlays were removed.
  host->addSubview(std::make_shared<View>());
  EXPECT_EQ(ProgressOverlay::allOverlaysForView(*host).size(), 2u);
  // Only the determinate overlay holds a ProgressView.
  EXPECT_EQ(driver.find<ProgressView>().size(), 1u);
  EXPECT_NE(UiDriver::dump(*host).find("mode=determinate progress=0.5"), std::string::npos);

  // Not animated, so both overlays leave the host at once. The call answers how many it hid.
  EXPECT_EQ(ProgressOverlay::hideAllOverlaysForView(*host, false), 2u);
  EXPECT_TRUE(ProgressOverlay::allOverlaysForView(*host).empty());
  EXPECT_EQ(host->subviews().size(), 1u);
  // With no overlay left there is nothing to hide, and the call answers false.
  EXPECT_FALSE(ProgressOverlay::hideOverlayForView(*host, true));
}

TEST(ProgressOverlay, ALateDelayedHideDoesNotHideAnOverlayShownAgain) {
  UiDriver driver;
  auto host = std::make_shared<View>(Rect::make(0, 0, 200, 200));
  driver.window().addSubview(host);
  auto overlay = ProgressOverlay::showOverlayAddedTo(*host, false);
  // A hide due at 0.8. The `show` just after it must make that pending hide do nothing, as checked
  // once the clock passes 0.8.
  overlay->hide(false, 0.8);
  overlay->show(false);
  driver.advance(1.0);
  EXPECT_TRUE(overlay->isShowing());
  EXPECT_TRUE(ProgressOverlay::hideOverlayForView(*host, false));
  EXPECT_EQ(overlay->superview(), nullptr);
}

}  // namespace
}  // namespace platform
