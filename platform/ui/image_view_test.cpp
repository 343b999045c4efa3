/*
 * Tests deferred drawing, snapshot compositing and image view behaviour against a UI driver whose
 * settle runs the end of a turn and whose advance moves the virtual clock. The drawing tests use a
 * view that strokes one line and counts its draws; the snapshot tests compare single pixels of
 * small view trees and check how content modes place an image; the image view tests check which
 * image shows, how it is dumped, and how animation steps and stops.
 */
#include "platform/ui/image_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/image/graphics_context.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::HasSubstr;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// An image filled with one colour at the given point size, carrying the name when one is given so
// that dumps print it quoted.
ImagePtr solid(const Color& color, double w, double h, const std::string& name = {}) {
  ImagePtr image = Image::withColor(color, Size{w, h});
  return name.empty() ? image : image->withName(name);
}

// A view that strokes a line under its title, as an underlined button does.
class UnderlineView : public View {
 public:
  using View::View;
  // Counts each call and records one stroked line, which the drawing tests read back as the only
  // operation.
  void drawRect(const Rect& rect) override {
    ++draws;
    GraphicsContextPtr context = currentContext();
    ASSERT_TRUE(context);
    context->setStrokeColor(Color::rgba(209.0 / 255, 224.0 / 255, 239.0 / 255));
    context->setLineWidth(1);
    // 10 + 20 + 2 - 3.5 = 28.5, the y the first test expects at both ends of the line.
    const double y = 10 + 20 + 2 - 3.5;  // label top + height + 2 + descender
    context->strokeLine({5, y}, {75, y});
  }
  int draws = 0;
};

}  // namespace

TEST(ViewDrawingTest, DrawRectRunsOnceAtTheEndOfTheTurnWithARecordingCanvas) {
  UiDriver ui;
  auto view = std::make_shared<UnderlineView>(Rect::make(0, 0, 80, 40));
  ui.window().addSubview(view);
  ui.settle();
  // Adding the view and settling does not draw it by itself, so there is no recorded drawing yet.
  EXPECT_EQ(view->lastDrawing(), nullptr) << "nothing asked for a drawing yet";

  // Two requests in one turn are expected to coalesce into a single draw.
  view->setNeedsDisplay();
  view->setNeedsDisplay();
  EXPECT_EQ(view->draws, 0) << "drawing waits for the end of the turn";
  ui.settle();
  EXPECT_EQ(view->draws, 1);
  ASSERT_TRUE(view->lastDrawing());
  EXPECT_EQ(view->lastDrawing()->size(), (Size{80, 40}));
  const auto& ops = view->lastDrawing()->operations();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, DrawingOperation::Kind::StrokeLine);
  EXPECT_EQ(ops[0].from, (Point{5, 28.5}));
  EXPECT_EQ(ops[0].to, (Point{75, 28.5}));
  EXPECT_EQ(ops[0].lineWidth, 1);
  EXPECT_EQ(currentContext(), nullptr) << "the canvas is popped after the drawing";

  ui.settle();
  EXPECT_EQ(view->draws, 1) << "no second draw without a new request";
}

TEST(ViewDrawingTest, ABoundsOriginIsTheCanvasUserSpace) {
  UiDriver ui;
  auto view = std::make_shared<UnderlineView>(Rect::make(0, 0, 80, 40));
  // A bounds origin of (5, 0) shifts the user space left by 5, which the recording shows as a
  // translate of -5 0.
  view->setBounds(Rect::make(5, 0, 80, 40));
  ui.window().addSubview(view);
  view->setNeedsDisplay();
  ui.settle();
  ASSERT_TRUE(view->lastDrawing());
  EXPECT_THAT(view->lastDrawing()->operationsText(), HasSubstr("translate -5 0"));
}

TEST(SnapshotTest, CompositesColoursAlphaAndImagesPixelForPixel) {
  UiDriver ui;
  auto root = std::make_shared<View>(Rect::make(0, 0, 4, 2));
  root->setBackgroundColor(Color::whiteColor());
  auto red = std::make_shared<View>(Rect::make(0, 0, 2, 2));
  red->setBackgroundColor(Color::redColor());
  // The blue view covers only pixels (1, 0) and (2, 0), one of them over the red, and its 0.5
  // alpha blends with what lies beneath.
  auto blue = std::make_shared<View>(Rect::make(1, 0, 2, 1));  // half over the red
  blue->setBackgroundColor(Color::rgba(0, 0, 1));
  blue->setAlpha(0.5);
  auto image = std::make_shared<ImageView>(Rect::make(3, 1, 1, 1));
  image->setImage(solid(Color::rgba(0, 1, 0), 1, 1));
  auto hidden = std::make_shared<View>(Rect::make(0, 0, 4, 2));
  hidden->setBackgroundColor(Color::blackColor());
  hidden->setHidden(true);
  // Added in this order, later views paint over earlier ones; the hidden black view covers
  // everything yet must not show.
  for (const auto& v : {red, blue, std::static_pointer_cast<View>(image), hidden}) root->addSubview(v);

  ImagePtr shot = snapshotView(*root, 1);
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->pixelWidth(), 4);
  ASSERT_EQ(shot->pixelHeight(), 2);
  const Bitmap& b = shot->bitmap();
  const Rgba white{255, 255, 255, 255}, redPx{255, 0, 0, 255}, green{0, 255, 0, 255};
  EXPECT_EQ(b.rgba(0, 0), redPx);
  // An alpha of 0.5 is 128 of 255: the blue gives 128, what lies beneath keeps 127 of 255.
  EXPECT_EQ(b.rgba(1, 0), (Rgba{127, 0, 128, 255})) << "half blue over red";
  // Over white the red and green channels keep 127 of 255, while blue gets 128 plus 127, giving
  // 255.
  EXPECT_EQ(b.rgba(2, 0), (Rgba{127, 127, 255, 255})) << "half blue over white";
  EXPECT_EQ(b.rgba(3, 0), white);
  EXPECT_EQ(b.rgba(0, 1), redPx);
  EXPECT_EQ(b.rgba(1, 1), redPx);
  EXPECT_EQ(b.rgba(2, 1), white);
  EXPECT_EQ(b.rgba(3, 1), green);

  // At scale 2 each point is two pixels on a side, so the green point (3, 1) fills pixels 6 to 7
  // across and 2 to 3 down, including (7, 3).
  ImagePtr twice = snapshotView(*root, 2);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->size(), (Size{4, 2}));
  EXPECT_EQ(twice->pixelWidth(), 8);
  EXPECT_EQ(twice->bitmap().rgba(7, 3), green);
}

TEST(SnapshotTest, ClippingBoundsOriginAndEmptyViews) {
  UiDriver ui;
  auto root = std::make_shared<View>(Rect::make(0, 0, 4, 4));
  auto clip = std::make_shared<View>(Rect::make(0, 0, 2, 2));
  clip->setClipsToBounds(true);
  auto wide = std::make_shared<View>(Rect::make(0, 0, 4, 4));
  wide->setBackgroundColor(Color::redColor());
  clip->addSubview(wide);
  root->addSubview(clip);
  ImagePtr shot = snapshotView(*root, 1);
  ASSERT_TRUE(shot);
  // The red child is 4 by 4, but clipping to its 2 by 2 parent leaves point (3, 3) transparent.
  EXPECT_EQ(shot->bitmap().rgba(1, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(shot->bitmap().rgba(3, 3), (Rgba{0, 0, 0, 0})) << "clipped away";

  clip->setClipsToBounds(false);
  // With bounds origin (2, 2), snapshot pixel (1, 1) reads content point (3, 3), inside the now
  // unclipped red view, while pixel (2, 2) reads (4, 4), past its edge.
  root->setBounds(Rect::make(2, 2, 4, 4));  // the snapshot shows the bounds
  shot = snapshotView(*root, 1);
  EXPECT_EQ(shot->bitmap().rgba(1, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(shot->bitmap().rgba(2, 2), (Rgba{0, 0, 0, 0}));

  // A view made with no frame yields no snapshot.
  EXPECT_EQ(snapshotView(View(), 1), nullptr);
}

TEST(SnapshotTest, ContentModePlacesTheImage) {
  const Rect b = Rect::make(0, 0, 100, 50);
  EXPECT_EQ(imageRectForContentMode({20, 10}, b, ContentMode::ScaleToFill), b);
  // Aspect fit scales 20 by 20 by the smaller factor, 50 / 20 = 2.5, to 50 by 50 centred at x 25;
  // aspect fill uses the larger, 100 / 20 = 5, to 100 by 100 centred at y -25.
  EXPECT_EQ(imageRectForContentMode({20, 20}, b, ContentMode::ScaleAspectFit), Rect::make(25, 0, 50, 50));
  EXPECT_EQ(imageRectForContentMode({20, 20}, b, ContentMode::ScaleAspectFill), Rect::make(0, -25, 100, 100));
  // Center keeps the size and offsets by half the spare room, (100 - 20) / 2 = 40 and (50 - 10) /
  // 2 = 20; BottomRight puts it at 100 - 20 and 50 - 10.
  EXPECT_EQ(imageRectForContentMode({20, 10}, b, ContentMode::Center), Rect::make(40, 20, 20, 10));
  EXPECT_EQ(imageRectForContentMode({20, 10}, b, ContentMode::BottomRight), Rect::make(80, 40, 20, 10));
}

TEST(ImageViewTest, ShowsItsImageOrTheHighlightedOneAndFitsTheImage) {
  UiDriver ui;
  ImagePtr plain = solid(Color::redColor(), 40, 10, "icon_plain");
  ImagePtr lit = solid(Color::blackColor(), 40, 10);
  auto view = std::make_shared<ImageView>(plain, lit);
  // The image constructor takes the plain image's 40 by 10 size as the frame.
  EXPECT_EQ(view->frame(), Rect::make(0, 0, 40, 10));
  EXPECT_FALSE(view->isUserInteractionEnabled());
  EXPECT_EQ(view->displayedImage(), plain);
  EXPECT_EQ(view->layer().contents(), plain);
  view->setHighlighted(true);
  EXPECT_EQ(view->displayedImage(), lit);
  EXPECT_EQ(view->sizeThatFits({0, 0}), (Size{40, 10}));

  ui.window().addSubview(view);
  ui.settle();
  // The highlighted image has no name, so the dump gives its point size; once the named plain
  // image shows again the dump quotes its name.
  EXPECT_THAT(ui.dump(), HasSubstr("ImageView {{0, 0}, {40, 10}} image=40x10"));
  view->setHighlighted(false);
  EXPECT_THAT(ui.dump(), HasSubstr("ImageView {{0, 0}, {40, 10}} image=\"icon_plain\""));

  view->setImage(nullptr);
  view->setHighlightedImage(nullptr);
  // With neither image set the fit size is zero and the layer shows nothing.
  EXPECT_EQ(view->sizeThatFits({0, 0}), (Size{0, 0}));
  EXPECT_EQ(view->layer().contents(), nullptr);
}

TEST(ImageViewTest, AnimationStepsOnVirtualTimeAndStopsAfterItsRepeatCount) {
  UiDriver ui;
  std::vector<ImagePtr> frames = {solid(Color::redColor(), 1, 1, "f0"), solid(Color::redColor(), 1, 1, "f1"),
                                  solid(Color::redColor(), 1, 1, "f2")};
  auto view = std::make_shared<ImageView>(solid(Color::blackColor(), 1, 1, "still"));
  ui.window().addSubview(view);
  view->setAnimationImages(frames);
  // 0.3 s over three frames steps every 0.1 s, so each advance below moves exactly one frame.
  view->setAnimationDuration(0.3);
  view->setAnimationRepeatCount(2);
  view->startAnimating();
  EXPECT_TRUE(view->isAnimating());
  EXPECT_EQ(view->displayedImage(), frames[0]);
  EXPECT_THAT(ui.dump(), HasSubstr("image=\"f0\" animating"));

  std::vector<std::string> shown;
  for (int i = 0; i < 5; ++i) {
    ui.advance(0.1);
    shown.push_back(*view->displayedImage()->name());
  }
  // The first frame shows at the start, so the five steps run f1, f2, f0, f1, f2.
  EXPECT_EQ(shown, (std::vector<std::string>{"f1", "f2", "f0", "f1", "f2"}));
  EXPECT_TRUE(view->isAnimating());
  ui.advance(0.1);
  // The sixth step reaches 3 frames times 2 repeats and stops; the still image shows again.
  EXPECT_FALSE(view->isAnimating()) << "two rounds of three frames";
  EXPECT_EQ(*view->displayedImage()->name(), "still");
  EXPECT_EQ(view->layer().contents(), view->image());

  view->setAnimationRepeatCount(0);
  view->startAnimating();
  // With a repeat count of 0, no number of steps stops it.
  ui.advance(10);
  EXPECT_TRUE(view->isAnimating()) << "0 repeats until stopped";
  view->stopAnimating();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(*view->displayedImage()->name(), "still");

  // An empty list leaves nothing to animate, so starting does nothing.
  view->setAnimationImages({});
  view->startAnimating();
  EXPECT_FALSE(view->isAnimating()) << "nothing to animate";
}
