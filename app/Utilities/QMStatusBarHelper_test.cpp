// The status-bar messages on the virtual clock, through the UI model's bar.
#include "app/Utilities/QMStatusBarHelper.h"

#include <gtest/gtest.h>

#include "app/Categories/UIKitExtensions.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/status_bar_message.h"
#include "platform/ui/ui_driver.h"

namespace {

using platform::StatusBarMessage;

// The UiDriver member is constructed before helper_, which binds to the process-wide singleton, so
// the same helper serves every test.
class QMStatusBarHelperTest : public ::testing::Test {
 protected:
  // Answers an empty string when the bar is hidden, so one comparison checks both visibility and
  // which text shows.
  static std::string shown() { return StatusBarMessage::shared().isShowing() ? StatusBarMessage::shared().text() : ""; }

  platform::UiDriver ui_;
  QMStatusBarHelper& helper_ = QMStatusBarHelper::sharedHelper();
};

TEST_F(QMStatusBarHelperTest, ATextShowsAfterTheDelayInTheHouseStyleForItsTime) {
  helper_.displayStatusMessage("正在备份照片 (还剩 3 张)...");
  // The checks straddle each boundary by 0.01 s. At 0.29 s nothing shows and at 0.31 s the text
  // does. At 3.09 s it still shows, while 3.13 s is past 0.3 + 2.8 = 3.1, so it is gone.
  ui_.advance(kQMStatusMessageDelay - 0.01);
  EXPECT_EQ(shown(), "");
  ui_.advance(0.02);
  EXPECT_EQ(shown(), "正在备份照片 (还剩 3 张)...");
  const platform::StatusBarMessageStyle* style = StatusBarMessage::shared().style(kQMStatusNotifyStyle);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->font, platform::Font::boldSystemFontOfSize(13));
  EXPECT_EQ(style->textColor, platform::Color::blackColor());
  EXPECT_EQ(style->barColor, colorWithHexValue(0xF8F8F8));
  EXPECT_EQ(style->animation, platform::StatusBarMessageAnimation::Fade);
  ui_.advance(kQMStatusMessageDuration - 0.02);
  EXPECT_EQ(shown(), "正在备份照片 (还剩 3 张)...");
  ui_.advance(0.04);
  EXPECT_EQ(shown(), "");
}

TEST_F(QMStatusBarHelperTest, CallsWithinTheDelayShowOnlyTheLast) {
  helper_.displayStatusMessage("one");
  // Calls at 0, 0.1 and 0.2 s each cancel the previous timer, so only the last fires, at 0.5 s:
  // 0.49 s shows nothing and 0.51 s shows "three".
  ui_.advance(0.1);
  helper_.displayStatusMessage("two");
  ui_.advance(0.1);
  helper_.displayStatusMessage("three");
  ui_.advance(kQMStatusMessageDelay - 0.01);
  EXPECT_EQ(shown(), "");
  ui_.advance(0.02);
  EXPECT_EQ(shown(), "three");
  ui_.advance(kQMStatusMessageDuration + 1);
  EXPECT_EQ(shown(), "");
}

TEST_F(QMStatusBarHelperTest, ACallWhileATextShowsReplacesItAfterTheDelay) {
  helper_.displayStatusMessage("first");
  ui_.advance(kQMStatusMessageDelay + 1);
  ASSERT_EQ(shown(), "first");
  helper_.displayStatusMessage("second");
  // The old text stays up until the replacement timer fires 0.3 s after the call.
  ui_.advance(kQMStatusMessageDelay - 0.01);
  EXPECT_EQ(shown(), "first");
  ui_.advance(0.02);
  EXPECT_EQ(shown(), "second");
  // The new text has its own 2.8 s.
  ui_.advance(kQMStatusMessageDuration - 0.1);
  EXPECT_EQ(shown(), "second");
}

TEST_F(QMStatusBarHelperTest, LeavingTheForegroundRemovesTheTextAndComingBackDoesNotBringItBack) {
  auto& app = platform::Application::shared();
  using platform::ApplicationState;
  // Resigning active (from active), entering the background (from inactive).
  for (auto [from, to] : {std::pair{ApplicationState::Active, ApplicationState::Inactive},
                          std::pair{ApplicationState::Inactive, ApplicationState::Background}}) {
    // The starting state is set and settled before the display, so only the transition to `to` can
    // dismiss the text.
    app.setApplicationState(from);
    ui_.settle();
    helper_.displayStatusMessage("shown");
    ui_.advance(kQMStatusMessageDelay + 0.01);
    ASSERT_EQ(shown(), "shown");
    app.setApplicationState(to);
    ui_.settle();
    EXPECT_EQ(shown(), "");
    app.setApplicationState(ApplicationState::Active);
    // Becoming active is observed but does nothing, so a second later the bar is still empty.
    ui_.advance(1);
    EXPECT_EQ(shown(), "");
  }
}

}  // namespace
