/*
 * Tests BlurView over a fixture of a white 40 by 20 view split into red and blue halves. Most
 * tests use makeBlur's one-pixel, one-pass blur, so edge pixels can be worked out by hand. Redraws
 * are driven either at once through updateAsynchronously(false) or by letting UiDriver settle the
 * main loop and display pass. The tests check pixel values, the chosen underlying view, the redraw
 * triggers for static and dynamic views, the defaults, the dump line, and that a released view's
 * asynchronous redraw runs nothing.
 */
#include "platform/ui/blur_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/image/effects.h"
#include "platform/ui/screen.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

using namespace platform;
using ::testing::HasSubstr;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A 40 by 20 point view in the window: red on its left half, blue on its
// right half.
class BlurViewTest : public ::testing::Test {
 protected:
  BlurViewTest() {
    back->setBackgroundColor(Color::whiteColor());
    red->setBackgroundColor(Color::redColor());
    blue->setBackgroundColor(Color::rgba(0, 0, 1));
    back->addSubview(red);
    back->addSubview(blue);
    ui.window().addSubview(back);
  }

  // Each blur view starts dynamic; tests that must control redraws call setDynamic(false) before
  // adding it.
  std::shared_ptr<BlurView> makeBlur(const Rect& frame) {
    auto blur = std::make_shared<BlurView>(frame);
    blur->setBlurRadius(0.5);  // one pixel at the screen's scale of 2
    blur->setIterations(1);
    return blur;
  }

  UiDriver ui;
  std::shared_ptr<View> back = std::make_shared<View>(Rect::make(0, 0, 40, 20));
  std::shared_ptr<View> red = std::make_shared<View>(Rect::make(0, 0, 20, 20));
  std::shared_ptr<View> blue = std::make_shared<View>(Rect::make(20, 0, 20, 20));
};

}  // namespace

TEST_F(BlurViewTest, TheRedrawIsTheBlurOfTheSnapshotBeneathIt) {
  ASSERT_EQ(Screen::main().scale(), 2);
  const Color tint = Color::blackColor().withAlpha(0.25);
  ImagePtr beneath = snapshotView(*back, 0);
  ASSERT_TRUE(beneath);
  // The expected picture comes from the same boxBlur with the same radius, passes and tint,
  // applied to a snapshot of back, so the comparison can be bit for bit.
  ImagePtr expected = boxBlur(*beneath, 3, 2, tint);

  auto blur = std::make_shared<BlurView>(back->bounds());
  blur->setBlurRadius(3);
  blur->setIterations(2);
  blur->setTintColor(tint);
  blur->setBackgroundColor(Color::rgba(0, 1, 0));  // its own picture is left out
  back->addSubview(blur);
  blur->updateAsynchronously(false);

  ImagePtr shown = blur->layer().contents();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->scale(), 2);
  EXPECT_EQ(shown->bitmap(), expected->bitmap());
  // The tint over the untouched middle of the red half: 255 × 0.75.
  EXPECT_EQ(shown->bitmap().rgba(10, 20), (Rgba{191, 0, 0, 255}));
  // The layer hidden during rendering is shown again afterwards.
  EXPECT_FALSE(blur->isHidden());
}

TEST_F(BlurViewTest, OnlyTheCoveredRectangleIsBlurredAtTheScreensScale) {
  // Covers points 10 to 30 of back, across the red-blue edge at point 20.
  auto blur = makeBlur(Rect::make(10, 0, 20, 20));
  auto child = std::make_shared<View>(blur->bounds());
  child->setBackgroundColor(Color::rgba(0, 1, 0));
  // The green child must not show, because the blur view's own layer is hidden while rendering.
  blur->addSubview(child);
  blur->setDynamic(false);
  back->addSubview(blur);
  blur->updateAsynchronously(false);

  ImagePtr shown = blur->layer().contents();
  ASSERT_TRUE(shown);
  // 20 points at the screen scale of 2 give 40 pixels each way.
  ASSERT_EQ(shown->pixelWidth(), 40);
  ASSERT_EQ(shown->pixelHeight(), 40);
  const Bitmap& b = shown->bitmap();
  // Points 10 to 30 of the view: pixels 0 to 19 red, 20 to 39 blue, the
  // edge between pixels 19 and 20 smeared over one pixel on each side.
  const struct {
    int x;
    Rgba rgba;
  } cases[] = {
      {0, {255, 0, 0, 255}},   // the edge pixel of the picture repeats
      {18, {255, 0, 0, 255}},  // (red, red, red)
      {19, {170, 0, 85, 255}}, // (red, red, blue): (510 + 1) / 3, (255 + 1) / 3
      {20, {85, 0, 170, 255}}, // (red, blue, blue)
      {21, {0, 0, 255, 255}},
      {39, {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    for (int y : {0, 39}) EXPECT_EQ(b.rgba(c.x, y), c.rgba) << "pixel " << c.x << ", " << y;
  }
}

TEST_F(BlurViewTest, AStaticViewRedrawsOnlyWhenAskedADynamicOneAlsoWhenPlacedOrMoved) {
  auto still = makeBlur(Rect::make(0, 0, 10, 10));
  still->setDynamic(false);
  back->addSubview(still);
  // Settling runs the display pass; a static view was never marked, so it stays empty.
  ui.settle();
  EXPECT_EQ(still->layer().contents(), nullptr) << "a static view is not drawn unasked";

  still->setNeedsDisplay();
  ui.settle();
  ImagePtr first = still->layer().contents();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bitmap().rgba(0, 0), (Rgba{255, 0, 0, 255}));

  red->setBackgroundColor(Color::blackColor());
  // Both the change beneath and the move happen before the next settle, yet a static view ignores
  // them.
  still->setFrame(Rect::make(0, 10, 10, 10));
  ui.settle();
  EXPECT_EQ(still->layer().contents(), first) << "changes beneath it and its own moves redraw nothing";

  bool done = false;
  still->updateAsynchronously(true, [&] { done = true; });
  // The asynchronous path only posts; nothing changes until the main loop turns.
  EXPECT_FALSE(done);
  EXPECT_EQ(still->layer().contents(), first);
  ui.settle();
  EXPECT_TRUE(done);
  ASSERT_NE(still->layer().contents(), first);
  // The new draw sees the red half, now black, at the view's new place.
  EXPECT_EQ(still->layer().contents()->bitmap().rgba(0, 0), (Rgba{0, 0, 0, 255}));

  auto moving = makeBlur(Rect::make(0, 0, 10, 10));
  // Dynamic by default, so entering the window alone marks it for display.
  back->addSubview(moving);
  ui.settle();
  ASSERT_TRUE(moving->layer().contents()) << "drawn when it comes into the window";
  EXPECT_EQ(moving->layer().contents()->bitmap().rgba(0, 0), (Rgba{0, 0, 0, 255}));
  // Moving to x 30 puts it over the blue half, and the frame observer marks it again.
  moving->setFrame(Rect::make(30, 0, 10, 10));
  ui.settle();
  EXPECT_EQ(moving->layer().contents()->bitmap().rgba(0, 0), (Rgba{0, 0, 255, 255})) << "drawn again where it went";
}

TEST_F(BlurViewTest, TheUnderlyingViewIsTheOneSetWhileItLivesElseTheSuperview) {
  // The blur view lies in a clear container over the picture; blurring its
  // superview would show nothing.
  auto container = std::make_shared<View>(Rect::make(0, 0, 40, 20));
  ui.window().addSubview(container);
  auto blur = makeBlur(Rect::make(20, 0, 20, 20));
  blur->setDynamic(false);
  container->addSubview(blur);
  // Nothing is set, so the superview is used.
  EXPECT_EQ(blur->underlyingView(), container.get());
  blur->updateAsynchronously(false);
  ASSERT_TRUE(blur->layer().contents());
  // The container has no background, so the render is fully transparent.
  EXPECT_EQ(blur->layer().contents()->bitmap().rgba(0, 0), (Rgba{0, 0, 0, 0}));

  auto under = std::make_shared<View>(Rect::make(0, 0, 40, 20));
  // Moves blue out of back into a view that is in no window.
  under->addSubview(blue);
  blur->setUnderlyingView(under);
  EXPECT_EQ(blur->underlyingView(), under.get());
  blur->updateAsynchronously(false);
  EXPECT_EQ(blur->layer().contents()->bitmap().rgba(0, 0), (Rgba{0, 0, 255, 255}))
      << "the set view, even outside any window, in its own coordinates";

  under.reset();
  blue->removeFromSuperview();
  // With the set view released, the weak reference expires and the superview is used again.
  EXPECT_EQ(blur->underlyingView(), container.get());

  blur->removeFromSuperview();
  EXPECT_EQ(blur->underlyingView(), nullptr);
  blur->updateAsynchronously(false);
  EXPECT_EQ(blur->layer().contents(), nullptr) << "nothing beneath: no contents";
  // A zero-width frame covers an empty rectangle, which also clears the contents.
  auto empty = makeBlur(Rect::make(0, 0, 0, 10));
  back->addSubview(empty);
  empty->updateAsynchronously(false);
  EXPECT_EQ(empty->layer().contents(), nullptr);
}

TEST_F(BlurViewTest, SettingsAreKeptAndDumped) {
  BlurView plain;
  EXPECT_EQ(plain.blurRadius(), 40);
  EXPECT_EQ(plain.iterations(), 3);
  EXPECT_EQ(plain.tintColor(), Color::clearColor());
  EXPECT_TRUE(plain.isDynamic());

  auto blur = std::make_shared<BlurView>(Rect::make(0, 0, 40, 20));
  blur->setTintColor(Color::blackColor());
  blur->setBlurRadius(20);
  blur->setDynamic(false);
  back->addSubview(blur);
  blur->updateAsynchronously(false);
  const std::string dump = ui.dump();
  // Iterations stay at the default 3; contents gives the picture's size in points, not in pixels.
  EXPECT_THAT(dump, HasSubstr("BlurView {{0, 0}, {40, 20}} radius=20 iterations=3 tint=#000000 static contents=40x20"))
      << dump;
}

TEST_F(BlurViewTest, AnAsynchronousRedrawOfAViewThatHasGoneRunsNothing) {
  auto blur = makeBlur(Rect::make(0, 0, 10, 10));
  bool done = false;
  blur->updateAsynchronously(true, [&] { done = true; });
  // The only strong reference goes before settling, so the posted task finds an expired weak
  // pointer and runs neither the redraw nor the completion.
  blur.reset();
  ui.settle();
  EXPECT_FALSE(done);
}
