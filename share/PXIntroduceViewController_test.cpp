// The moment-share introduction screen, presented in a navigation controller
// over a host screen in the driver's window.
#include "share/PXIntroduceViewController.h"

#include <gtest/gtest.h>

#include "app/View/test_support.h"
#include "platform/ui/durations.h"
#include "platform/ui/movie_player.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

class PXIntroduceViewControllerTest : public ::testing::Test {
 protected:
  // The default profile is a 320 by 568 phone screen, and the frame checks below depend on that
  // width.
  explicit PXIntroduceViewControllerTest(const ScreenProfile& profile = ScreenProfile::phone320x568) : ui(profile) {
    // The app interface is registered before any screen is built.
    QMRegisterAppInterface();
    ui.window().setRootViewController(host);
    // Settles the window so the host is on screen before a test presents anything over it.
    ui.settle();
  }
  // Clearing the root screen releases the host, and whatever it still presents, when a test ends.
  ~PXIntroduceViewControllerTest() override { ui.window().setRootViewController(nullptr); }

  void present() {
    // The screen is wrapped in a navigation controller so that its title and left bar item are
    // shown. The presentation is animated, so time is advanced by the transition's duration.
    host->presentViewController(std::make_shared<NavigationController>(intro), true);
    ui.advance(kModalTransitionDuration);
  }

  UiDriver ui;
  std::shared_ptr<ViewController> host = std::make_shared<ViewController>();
  // A fresh screen for each test; a test may replace it to present a second one.
  std::shared_ptr<PXIntroduceViewController> intro = std::make_shared<PXIntroduceViewController>();
};

TEST_F(PXIntroduceViewControllerTest, ViewsByTheScreenWidth) {
  present();
  EXPECT_EQ(intro->title(), "消息详情");
  // On the 320-wide profile the banner spans 0 to 200, the label 210 to 310 and the video area 320
  // to 470. The start button sits at 470 + 15 = 485.
  EXPECT_EQ(intro->bannerImageView()->frame(), Rect::make(0, 0, 320, 200));
  EXPECT_EQ(intro->introduceLabel()->frame(), Rect::make(10, 210, 300, 100));
  EXPECT_EQ(intro->introduceLabel()->numberOfLines(), 5u);
  EXPECT_EQ(intro->videoImageView()->frame(), Rect::make(20, 320, 280, 150));
  EXPECT_TRUE(intro->videoImageView()->isUserInteractionEnabled());
  EXPECT_EQ(intro->videoPlayButton()->frame(), Rect::make(0, 0, 280, 150));
  EXPECT_EQ(intro->beginShareButton()->frame(), Rect::make(50, 485, 220, 60));
  // The window's dump has to contain all three texts, which shows the views are on screen.
  const std::string dump = ui.dump();
  EXPECT_NE(dump.find("点我，开始制作你的分享"), std::string::npos) << dump;
  EXPECT_NE(dump.find("播放"), std::string::npos);
  EXPECT_NE(dump.find("出去旅游照片拍爆卡？"), std::string::npos);
}

TEST_F(PXIntroduceViewControllerTest, TheStartButtonRunsTheCallbackWhenSetAndCloses) {
  int started = 0;
  intro->setOnClickedShareBtnCallback([&] { ++started; });
  present();
  // After the tap, the clock runs through the dismissal before the checks are made.
  ui.tap(*intro->beginShareButton());
  ui.advance(kModalTransitionDuration);
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(host->presentedViewController());

  // Without a callback it only closes.
  intro = std::make_shared<PXIntroduceViewController>();
  // The second screen has no callback. The count staying at one shows the tap only closes it.
  present();
  ui.tap(*intro->beginShareButton());
  ui.advance(kModalTransitionDuration);
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(host->presentedViewController());
}

TEST_F(PXIntroduceViewControllerTest, CancelClosesAndPlayPresentsTheMoviePlayer) {
  present();
  // The player is presented over the introduction screen itself, not over the host.
  ui.tap(*intro->videoPlayButton());
  ui.advance(kModalTransitionDuration);
  auto* player = dynamic_cast<MoviePlayerViewController*>(intro->presentedViewController());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->contentURL().absoluteString(), kPXIntroduceVideoURL);
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
  // The player's done button closes only the player; the introduction screen stays until cancel is
  // tapped.
  ui.tap(*ui.withText(kMoviePlayerDoneTitle).front());
  ui.advance(kModalTransitionDuration);
  EXPECT_FALSE(intro->presentedViewController());

  // The cancel item is found by its image name, which serves as its label.
  ui.tap(ui.oneWithLabel("icon_navbar_cancel"));
  ui.advance(kModalTransitionDuration);
  EXPECT_FALSE(host->presentedViewController());
}

}  // namespace
