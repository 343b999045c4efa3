/*
 * Tests the tip geometry for each visible position with a short text and a long one, the
 * bubble-less TopLeft case, the overlay's replace-then-fade cycle, and the base screen's observer
 * lifetime. Expected sizes are recomputed from the same measurement the constructor makes, so the
 * checks follow the font rather than fixed numbers. Each test creates a UiDriver first, which
 * supplies the key window, the main queue and the animation clock.
 */
#include "album/screens/PXTipView.h"

#include <gtest/gtest.h>

#include "platform/ui/font.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// Repeats the constructor's measurement (font 10, width 92, open height, word wrap) so the
// expected bubble is text plus 26 × 29.
Size measured(const std::string& text) {
  return platform::sizeWithFont(text, platform::Font::systemFontOfSize(10), Size{92, 1e7},
                                platform::LineBreakMode::WordWrap);
}

TEST(PXTipViewTest, TheBubbleIsTheTextPlusItsMarginsAndTheArrowSitsByThePosition) {
  platform::UiDriver ui;
  struct Case {
    const char* text;
    PXTipPosition position;
    const char* image;
    Point labelOrigin;
    // Example for TopRight with a 106 × 53 bubble: (82, 5). Frame minX plus 82 must then equal the
    // arrow's x.
    Point arrowInTip;  // where the arrow point lies in the tip's bounds (w, h: the bounds)
  };
  const std::string shortText = "点这里";
  const std::string longText = "这是一段很长的提示文字，它会在九十二点的宽度里折成好几行，比两行还要多出不少字来";
  // The long text wraps past two lines, so the sizing is also checked where the label cuts the
  // text.
  for (const std::string* text : {&shortText, &longText}) {
    const Size t = measured(*text);
    const double w = t.width + 26, h = t.height + 29;
    // BottomRight shares BottomLeft's image, label origin and arrow spot.
    const Case cases[] = {
        {text->c_str(), PXTipPosition::TopRight, "icon_tip_top_right", {13, 16}, {w - 24, 5}},
        {text->c_str(), PXTipPosition::BottomLeft, "icon_tip_bottom_left", {13, 13}, {24, h - 5}},
        {text->c_str(), PXTipPosition::BottomRight, "icon_tip_bottom_left", {13, 13}, {24, h - 5}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " position " + std::to_string(static_cast<int>(c.position)));
      auto tip = std::make_shared<PXTipView>(c.position, c.text);
      EXPECT_EQ(tip->bounds(), Rect::make(0, 0, w, h));
      EXPECT_EQ(tip->imageView()->frame(), tip->bounds());
      ASSERT_TRUE(tip->imageView()->image());
      EXPECT_TRUE(tip->imageView()->image()->isResizable());
      EXPECT_EQ(tip->imageView()->image()->name(), c.image);
      EXPECT_EQ(tip->label()->frame(), Rect::make(c.labelOrigin.x, c.labelOrigin.y, t.width, t.height));
      EXPECT_EQ(tip->label()->numberOfLines(), 2u);
      // The first subview is the lowest one, so this checks the bubble is drawn under the label.
      EXPECT_EQ(tip->subviews().front(), tip->imageView()) << "the bubble under the text";
      tip->setArrowPoint({200, 300});
      EXPECT_EQ(tip->arrowPoint(), (Point{200, 300}));
      // With the offset (−29, 21.5), minX is 200 − 82 = 118, and 118 + 82 = 200.
      EXPECT_DOUBLE_EQ(tip->frame().minX() + c.arrowInTip.x, 200);
      EXPECT_DOUBLE_EQ(tip->frame().minY() + c.arrowInTip.y, 300);
    }
  }
  // The long text needs more than two lines: the bubble is sized for all of
  // it while the label shows two.
  EXPECT_GT(measured(longText).height, 2 * measured(shortText).height);

  // The upper-left quarter has no bubble: centred on the spot, nothing shows.
  auto none = std::make_shared<PXTipView>(PXTipPosition::TopLeft, shortText);
  // TopLeft sets no image and leaves the label frame empty; the zero offset centres the tip on its
  // point.
  EXPECT_FALSE(none->imageView()->image());
  EXPECT_EQ(none->label()->frame(), Rect());
  none->setArrowPoint({50, 60});
  EXPECT_EQ(none->center(), (Point{50, 60}));
}

TEST(PXTipViewTest, AGuideTipReplacesTheOldTipAndGoesAtTheFirstTouch) {
  platform::UiDriver ui;
  auto guide = PXGuideTipView::defaultInstance();
  EXPECT_EQ(guide->tag(), kPXGuideTipViewTag);
  EXPECT_EQ(guide->frame(), ui.window().bounds());
  EXPECT_FALSE(guide->superview()) << "not yet added";

  const Rect b = ui.window().bounds();
  // x = maxX − 40 lies right of the centre and y = 60 lies above it, so this is TopRight.
  guide->showInPoint({b.maxX() - 40, 60}, "第一个");
  // settle() lets queued main-thread work and layout run before the checks.
  ui.settle();
  EXPECT_EQ(guide->superview(), &ui.window());
  auto first = guide->tipView();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tipPosition(), PXTipPosition::TopRight);

  // defaultInstance finds the added overlay by its tag instead of making a new one.
  EXPECT_EQ(PXGuideTipView::guideTipView(), guide) << "found again in the key window";
  guide->showInPoint({40, b.maxY() - 60}, "第二个");
  ui.settle();
  EXPECT_FALSE(first->superview()) << "the old tip went";
  // A single subview shows the new tip replaced the old one and did not stack on it.
  ASSERT_EQ(guide->subviews().size(), 1u);
  EXPECT_EQ(guide->tipView()->tipPosition(), PXTipPosition::BottomLeft);
  EXPECT_EQ(guide->tipView()->label()->text(), "第二个");
  EXPECT_NE(ui.dump().find("第二个"), std::string::npos) << ui.dump();

  // A touch anywhere on the overlay fades it and removes it.
  ui.tap(*guide, {b.midX(), b.midY()});
  // The fade has not run yet, so the overlay is still in the window until the clock moves by the
  // fade duration.
  EXPECT_EQ(guide->superview(), &ui.window()) << "still fading";
  ui.advance(kPXGuideTipFadeDuration);
  EXPECT_FALSE(guide->superview());
  EXPECT_EQ(ui.dump().find("第二个"), std::string::npos);
}

TEST(PXTipViewTest, TheBaseScreenKeepsItsObserversAndRemovesThemAtItsEnd) {
  platform::UiDriver ui;
  int heard = 0;
  // Loading the view runs viewDidLoad, which clears the observer list, so registrations must come
  // after it.
  auto screen = std::make_shared<PXBaseViewController>();
  screen->view();
  screen->registerObserverWithBlock([&](const platform::Notification&) { ++heard; }, "PXBaseTestNotification");
  screen->registerObserverWithBlock([&](const platform::Notification&) { ++heard; }, "PXBaseTestNotification");
  EXPECT_EQ(screen->observerCount(), 2u);
  platform::NotificationCenter::defaultCenter().post("PXBaseTestNotification");
  ui.settle();
  // Delivery goes through the main queue, so settle() is needed before counting.
  EXPECT_EQ(heard, 2) << "delivered on the main queue";
  screen->unregisterObservers();
  platform::NotificationCenter::defaultCenter().post("PXBaseTestNotification");
  ui.settle();
  EXPECT_EQ(heard, 2);

  screen->registerObserverWithBlock([&](const platform::Notification&) { ++heard; }, "PXBaseTestNotification");
  // Releasing the screen runs the destructor, which unregisters the remaining observer.
  screen.reset();
  platform::NotificationCenter::defaultCenter().post("PXBaseTestNotification");
  ui.settle();
  EXPECT_EQ(heard, 2) << "gone with the screen";
}

}  // namespace
