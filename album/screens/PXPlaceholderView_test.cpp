/*
 * Checks the placeholder on a 320 by 568 phone profile. The text-and-block view is checked for its
 * white background, centred button, images, gray title and the stacking of image and title around
 * the mid-line. A tap on it must call the block once. A view built with a null block must tolerate
 * a tap. A view built with a frame and block but no text must have no button and never call its
 * block.
 */
#include "album/screens/PXPlaceholderView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "album/screens/PXAlbumKitResources.h"
#include "platform/image/named_images.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::HasSubstr;

TEST(PXPlaceholderViewTest, TheDashedButtonStacksImageAndTitleAndCallsTheBlock) {
  UiDriver ui(ScreenProfile::phone320x568);
  registerAlbumScreensResources();
  int presses = 0;
  auto view = std::make_shared<PXPlaceholderView>(Rect::make(0, 64, 320, 504), "还没有相册", [&] { ++presses; });
  ui.window().addSubview(view);
  ui.settle();
  Button* button = view->button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(view->backgroundColor(), Color::whiteColor());
  // The view's bounds are 320 by 504, so the centre is (160, 252). Subtracting half of 190 by 245
  // gives the origin (65, 129.5).
  EXPECT_EQ(button->frame(), Rect::make(65, 129.5, 190, 245)) << "centred in the view";
  EXPECT_EQ(button->currentImage(), imageNamed("icon_album_empty"));
  EXPECT_EQ(button->currentBackgroundImage(), imageNamed("icon_dashline"));
  EXPECT_EQ(button->currentTitleColor(), Color::grayColor());
  // The image's bottom edge on the mid-line, the title's top 10 below it.
  const Rect image = button->imageView().frame();
  const Rect title = button->titleLabel().frame();
  // The mid-line is 122.5 points down the button, so the title's top is expected at 132.5. Both
  // centres sit at 95, half the button width.
  EXPECT_EQ(image.origin.y + image.size.height, 245 / 2.0);
  EXPECT_EQ(image.origin.x + image.size.width / 2, 95);
  EXPECT_EQ(title.origin.y, 245 / 2.0 + 10);
  EXPECT_EQ(title.origin.x + title.size.width / 2, 95);
  EXPECT_THAT(ui.dump(), HasSubstr("text=\"还没有相册\""));

  ui.tap(*button);
  EXPECT_EQ(presses, 1);

  auto silent = std::make_shared<PXPlaceholderView>(Rect::make(0, 0, 320, 480), "空", nullptr);
  ui.window().addSubview(silent);
  ui.settle();
  // A nullptr block leaves pressBlock_ empty, so the count stays at 1.
  ui.tap(*silent->button());  // nothing to call, nothing fails
  EXPECT_EQ(presses, 1);

  // The two-argument constructor drops its block, so doPressButton below must leave the count
  // unchanged.
  PXPlaceholderView bare(Rect::make(0, 0, 10, 10), [&] { ++presses; });
  EXPECT_EQ(bare.button(), nullptr);
  bare.doPressButton();
  EXPECT_EQ(presses, 1) << "a bare view keeps no block";
}
