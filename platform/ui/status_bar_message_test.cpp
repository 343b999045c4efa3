/*
 * Checks StatusBarMessage against the UiDriver's virtual clock. The cases are window placement and
 * styling, the timed dismissal, replacement, immediate and animated dismissal, a show during a
 * dismissal, unknown styles and touch pass-through. The fixture registers three styles that differ
 * only in animation: notify fades, plain has none and move slides.
 */
#include "platform/ui/status_bar_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

using namespace platform;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class StatusBarMessageTest : public ::testing::Test {
 protected:
  StatusBarMessageTest() {
    StatusBarMessageStyle style;
    style.font = Font::boldSystemFontOfSize(13);
    style.textColor = Color::blackColor();
    style.barColor = Color::white(0.5);
    style.animation = StatusBarMessageAnimation::Fade;
    bar.registerStyle("notify", style);
    // registerStyle takes the style by value, so changing this local afterwards leaves the earlier
    // registrations as they were.
    style.animation = StatusBarMessageAnimation::None;
    bar.registerStyle("plain", style);
    style.animation = StatusBarMessageAnimation::Move;
    bar.registerStyle("move", style);
  }
  UiDriver ui;
  StatusBarMessage& bar = StatusBarMessage::shared();
};

}  // namespace

TEST_F(StatusBarMessageTest, ShownInAWindowAtTheStatusBarLevelForItsTime) {
  ASSERT_TRUE(bar.showWithStatus("正在备份照片", "notify", 2.8));
  ui.settle();
  ASSERT_NE(bar.window(), nullptr);
  EXPECT_EQ(bar.window()->windowLevel(), kWindowLevelStatusBar);
  EXPECT_EQ(bar.window()->frame(), Rect::make(0, 0, 375, kStatusBarHeight));
  EXPECT_FALSE(bar.window()->isKeyWindow()) << "the key window stays the application's";
  EXPECT_EQ(bar.label()->font(), Font::boldSystemFontOfSize(13));
  EXPECT_EQ(bar.label()->backgroundColor(), Color::white(0.5));
  const std::string dump = ui.dump();
  EXPECT_THAT(dump, HasSubstr("Window {{0, 0}, {375, 20}} level=1000 clips\n"
                              "  Label text=\"正在备份照片\" {{0, 0}, {375, 20}}"))
      << dump;
  EXPECT_EQ(Window::windows().back(), bar.window()) << "in front of the application's window";

  // One hundredth of a second before the 2.8 s timer it still shows. At 2.8 s, dismiss(true)
  // clears isShowing at once while the fade runs for another kStatusBarMessageAnimationDuration.
  ui.advance(2.8 - 0.01);
  EXPECT_TRUE(bar.isShowing());
  ui.advance(0.01);
  EXPECT_FALSE(bar.isShowing());
  ui.advance(kStatusBarMessageAnimationDuration);
  EXPECT_THAT(ui.dump(), Not(HasSubstr("正在备份照片"))) << "gone after its fade";
  EXPECT_TRUE(bar.window()->isHidden());
}

TEST_F(StatusBarMessageTest, ASecondTextReplacesTheFirstAndTheFirstTimerRemovesNothing) {
  bar.showWithStatus("first", "notify", 2.8);
  ui.advance(2.0);
  bar.showWithStatus("second", "notify", 2.8);
  ui.settle();
  EXPECT_EQ(bar.text(), "second");
  // The second call finds a text showing, so it skips the fade and sets alpha 1 directly.
  EXPECT_EQ(bar.label()->alpha(), 1) << "a replacing text shows at once";
  ui.advance(1.0);  // the first text's 2.8 s have passed
  EXPECT_TRUE(bar.isShowing());
  EXPECT_THAT(ui.dump(), HasSubstr("\"second\""));
  // 2.0 + 1.0 + 1.8 = 4.8 s, which is 2.8 s after the second show.
  ui.advance(1.8);
  EXPECT_FALSE(bar.isShowing());
}

TEST_F(StatusBarMessageTest, DismissRemovesAtOnceOrAfterItsAnimation) {
  bar.showWithStatus("now", "notify", 2.8);
  ui.settle();
  bar.dismiss(false);
  ui.settle();
  EXPECT_FALSE(bar.isShowing());
  EXPECT_TRUE(bar.window()->isHidden());
  EXPECT_THAT(ui.dump(), Not(HasSubstr("level=1000")));
  // dismiss bumped the generation, so the 2.8 s timer that fires during this advance is ignored.
  ui.advance(3.0);  // its timer was cancelled: nothing comes back or fails
  EXPECT_TRUE(bar.window()->isHidden());

  struct Case {
    const char* style;
    double hiddenAfter;
  };
  // A duration of 0 sets no timer, and one animation duration completes the entry, so the label
  // has its full frame. plain hides at dismiss; the others hide only after their exit animation.
  for (const Case& c : {Case{"plain", 0.0}, Case{"move", kStatusBarMessageAnimationDuration},
                        Case{"notify", kStatusBarMessageAnimationDuration}}) {
    bar.showWithStatus("animated", c.style, 0);
    ui.advance(kStatusBarMessageAnimationDuration);
    EXPECT_EQ(bar.label()->frame(), Rect::make(0, 0, 375, 20)) << c.style;
    bar.dismiss(true);
    ui.settle();
    EXPECT_EQ(bar.window()->isHidden(), c.hiddenAfter == 0) << c.style;
    ui.advance(c.hiddenAfter);
    EXPECT_TRUE(bar.window()->isHidden()) << c.style;
  }
}

TEST_F(StatusBarMessageTest, ANewTextDuringTheDismissalStays) {
  bar.showWithStatus("old", "move", 1.0);
  // At 1.0 s the timer starts the upward move. The new show bumps the generation, so that move's
  // completion no longer hides the window, and the new text slides down from above.
  ui.advance(1.0);  // the dismissal moves the bar up
  bar.showWithStatus("new", "move", 0);
  ui.advance(kStatusBarMessageAnimationDuration * 2);
  EXPECT_TRUE(bar.isShowing());
  EXPECT_FALSE(bar.window()->isHidden());
  EXPECT_EQ(bar.label()->frame(), Rect::make(0, 0, 375, 20));
}

TEST_F(StatusBarMessageTest, UnknownStyleShowsNothingAndTouchesPassThrough) {
  EXPECT_FALSE(bar.showWithStatus("x", "missing", 1));
  EXPECT_FALSE(bar.isShowing());
  EXPECT_EQ(bar.window(), nullptr);

  auto under = std::make_shared<View>(Rect::make(0, 0, 375, 40));
  under->setAccessibilityLabel("under");
  ui.window().addSubview(under);
  bar.showWithStatus("over", "plain", 0);
  ui.settle();
  // Point (100, 10) lies inside both the 20-point bar and the 40-point view under it; the hit
  // lands on the view because the bar's window disables interaction.
  const int finger = ui.touches().touchDown(Point{100, 10});
  EXPECT_EQ(ui.touches().touch(finger)->view(), under.get()) << "the bar takes no touches";
  ui.touches().touchUp(finger);
}
