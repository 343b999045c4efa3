/*
 * Checks contentViewImage on a scale-2 phone. The image has the content view's bounds size in
 * points and scale 1, so it is 320 pixels across. It shows the background colour set after the
 * first layout, and a container built without a content controller gives no image.
 */
#include "app/VelourViewController/VelourViewControllerContentViewImage.h"

#include <gtest/gtest.h>

#include "platform/ui/recording_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

TEST(VelourContentViewImageTest, IsTheContentViewAtItsBoundsSizeAtScaleOne) {
  UiDriver ui{ScreenProfile::phone320x480};  // a scale-2 screen
  auto journal = std::make_shared<LifeCycleJournal>();
  auto content = std::make_shared<RecordingController>("content", journal);
  auto menu = std::make_shared<RecordingController>("menu", journal);
  auto velour = std::make_shared<VelourViewController>(content, menu);
  ui.window().setRootViewController(velour);
  ui.settle();
  content->view()->setBackgroundColor(Color::rgba(0, 0, 1));

  ImagePtr image = contentViewImage(*velour);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), content->view()->bounds().size);
  EXPECT_EQ(image->scale(), 1);
  EXPECT_EQ(image->pixelWidth(), 320);
  // Reads back the opaque blue background set above, as the bytes 0, 0, 255, 255.
  EXPECT_EQ(image->bitmap().rgba(10, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));

  auto empty = std::make_shared<VelourViewController>();
  EXPECT_EQ(contentViewImage(*empty), nullptr) << "no content controller, no image";
}
