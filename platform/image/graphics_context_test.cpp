#include "platform/image/graphics_context.h"

#include <gtest/gtest.h>

#include <numbers>
#include <thread>

#include "platform/foundation/device.h"
#include "platform/image/effects.h"
#include "platform/image/test_support.h"

using namespace platform;
using namespace platform::image_test;

namespace {

using RGBA = std::array<std::uint8_t, 4>;
const RGBA kRed{230, 30, 30, 255}, kGreen{30, 200, 40, 255}, kBlue{30, 60, 220, 255}, kYellow{240, 220, 30, 255};

// Every pixel of the rectangle (pixels) within `tolerance` of the colour.
void expectArea(const Bitmap& b, int x0, int y0, int x1, int y1, const RGBA& colour, int tolerance,
                const char* what) {
  int bad = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (pixelDistance(b.pixel(x, y), colour.data()) > tolerance && bad++ < 3) {
        ADD_FAILURE() << what << ": pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(bad, 0) << what;
}

// A small picture whose every pixel differs.
Bitmap numbered(int width, int height) {
  Bitmap b = Bitmap::filled(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(10 + 20 * x);
      p[1] = static_cast<std::uint8_t>(10 + 20 * y);
      p[2] = static_cast<std::uint8_t>(100 + x * y);
      p[3] = 255;
    }
  }
  return b;
}

}  // namespace

TEST(GraphicsContextTest, SquareThumbnailGeometryKeepsTheLeftQuarterOrTheMiddleQuarter) {
  // A wide picture drawn 800 x 200 at the origin: its left quarter fills the square.
  auto wide = Image::withBitmap(bandsBitmap(400, 100, true, {kRed, kGreen, kBlue, kYellow}));
  auto context = GraphicsContext::make({200, 200}, false, 1);
  ASSERT_TRUE(context);
  context->drawImage(*wide, Rect::make(0, 0, 800, 200));
  auto square = context->makeImage();
  ASSERT_TRUE(square);
  EXPECT_EQ(square->pixelWidth(), 200);
  expectArea(square->bitmap(), 0, 0, 196, 200, kRed, 2, "left quarter");

  // A tall picture drawn 200 x 800 at y = -300: the middle quarter of its
  // height (rows 150 to 250, half of the second band and half of the third).
  auto tall = Image::withBitmap(bandsBitmap(100, 400, false, {kRed, kGreen, kBlue, kYellow}));
  context = GraphicsContext::make({200, 200}, false, 1);
  context->drawImage(*tall, Rect::make(0, -300, 200, 800));
  expectArea(context->bitmap(), 0, 0, 200, 96, kGreen, 2, "upper half");
  expectArea(context->bitmap(), 0, 104, 200, 200, kBlue, 2, "lower half");
}

TEST(GraphicsContextTest, QuarterTurnsByTransformEqualTheTurnsByPixels) {
  const Bitmap picture = numbered(3, 2);
  auto image = Image::withBitmap(picture);
  struct Case {
    const char* name;
    std::function<void(GraphicsContext&)> transform;
    int turns;
  };
  const Case cases[] = {
      // Clockwise: the picture's top-left lands at the top right.
      {"rotate +90 about the right edge", [](GraphicsContext& c) { c.translate(2, 0); c.rotate(std::numbers::pi / 2); }, 1},
      {"rotate -90", [](GraphicsContext& c) { c.translate(0, 3); c.rotate(-std::numbers::pi / 2); }, -1},
      // Mirrored both ways: a half turn more.
      {"rotate +90 and mirror both ways",
       [](GraphicsContext& c) { c.translate(0, 3); c.rotate(std::numbers::pi / 2); c.scaleBy(-1, -1); }, -1},
  };
  for (const Case& c : cases) {
    auto context = GraphicsContext::make({2, 3}, false, 1);
    c.transform(*context);
    context->drawImage(*image, Rect::make(0, 0, 3, 2));
    EXPECT_EQ(context->bitmap(), rotatedImage(*image, c.turns)->bitmap()) << c.name;
  }
  // And the pixel turns themselves.
  const Bitmap cw = rotatedImage(*image, 1)->bitmap();
  EXPECT_EQ(cw.width, 2);
  EXPECT_EQ(cw.rgba(1, 0), picture.rgba(0, 0));  // top-left to top-right
  EXPECT_EQ(cw.rgba(0, 2), picture.rgba(2, 1));  // bottom-right to bottom-left
  EXPECT_EQ(rotatedImage(*rotatedImage(*image, 1), -1)->bitmap(), picture);
  EXPECT_EQ(rotatedImage(*image, 2)->bitmap(), flippedImage(*flippedImage(*image, true), false)->bitmap());
}

TEST(GraphicsContextTest, DrawingAppliesTheImagesOrientation) {
  const Bitmap stored = numbered(3, 2);
  const struct {
    ImageOrientation orientation;
    int turns;
    bool mirror;  // mirrored left to right before the turn
  } cases[] = {
      {ImageOrientation::Up, 0, false},       {ImageOrientation::Right, 1, false},
      {ImageOrientation::Down, 2, false},     {ImageOrientation::Left, -1, false},
      {ImageOrientation::UpMirrored, 0, true}, {ImageOrientation::RightMirrored, 1, true},
      {ImageOrientation::LeftMirrored, -1, true}, {ImageOrientation::DownMirrored, 2, true},
  };
  for (const auto& c : cases) {
    auto image = Image::withBitmap(stored, 1, c.orientation);
    const Size size = image->size();
    auto context = GraphicsContext::make(size, false, 1);
    context->drawImage(*image, Rect::make(0, 0, size.width, size.height));
    auto base = Image::withBitmap(stored);
    if (c.mirror) base = flippedImage(*base, true);
    EXPECT_EQ(context->bitmap(), rotatedImage(*base, c.turns)->bitmap()) << int(c.orientation);
  }
  EXPECT_EQ(orientationFromExif(6), ImageOrientation::Right);
  EXPECT_EQ(orientationFromExif(8), ImageOrientation::Left);
  EXPECT_EQ(orientationFromExif(0), ImageOrientation::Up);
  for (int e = 1; e <= 8; ++e) EXPECT_EQ(exifOrientation(orientationFromExif(e)), e);
}

TEST(GraphicsContextTest, FillsClearsClipsAndStatesPaintPixelsAndAreRecorded) {
  auto context = GraphicsContext::make({10, 10}, false, 2);  // 20 x 20 pixels
  ASSERT_TRUE(context);
  context->setFillColor(Color::redColor());
  context->fillRect(Rect::make(0, 0, 10, 10));
  context->saveGState();
  context->clipToRect(Rect::make(5, 0, 5, 10));
  context->setFillColor(Color::rgba(0, 0, 1));
  context->fillRect(Rect::make(0, 0, 10, 5));  // only the right half is inside the clip
  context->restoreGState();
  context->fillRect(Rect::make(0, 8, 2, 2));  // red again, no clip
  context->clearRect(Rect::make(9, 9, 1, 1));
  context->setFillColor(Color::rgba(0, 1, 0, 0.5));
  context->translate(0, 5);
  context->fillRect(Rect::make(0, 0, 2, 2));  // half green over red

  const Bitmap& b = context->bitmap();
  expectArea(b, 0, 0, 10, 10, {255, 0, 0, 255}, 0, "left of the clip");
  expectArea(b, 10, 0, 20, 10, {0, 0, 255, 255}, 0, "inside the clip");
  expectArea(b, 18, 18, 20, 20, {0, 0, 0, 0}, 0, "cleared");
  expectArea(b, 0, 10, 4, 14, {128, 128, 0, 255}, 1, "half green over red");
  EXPECT_EQ(context->operationsText(),
            "fill {{0, 0}, {10, 10}} #FF0000\n"
            "save\n"
            "clip {{5, 0}, {5, 10}}\n"
            "fill {{0, 0}, {10, 5}} #0000FF\n"
            "restore\n"
            "fill {{0, 8}, {2, 2}} #FF0000\n"
            "clear {{9, 9}, {1, 1}}\n"
            "translate 0 5\n"
            "fill {{0, 0}, {2, 2}} #00FF0080\n");
  EXPECT_EQ(context->operations().back().ctm, AffineTransform::scale(2, 2).translatedBy(0, 5));

  // An opaque context clears to black and has no transparency.
  auto opaque = GraphicsContext::make({2, 2}, true, 1);
  EXPECT_EQ(opaque->bitmap().rgba(0, 0), (RGBA{0, 0, 0, 255}));
  opaque->setFillColor(Color::whiteColor());
  opaque->fillRect(Rect::make(0, 0, 2, 2));
  opaque->clearRect(Rect::make(0, 0, 1, 1));
  EXPECT_EQ(opaque->bitmap().rgba(0, 0), (RGBA{0, 0, 0, 255}));
  EXPECT_TRUE(opaque->makeImage()->bitmap().isOpaque());
}

TEST(GraphicsContextTest, APolygonFillsThePixelsInsideItAndIsRecorded) {
  auto context = GraphicsContext::make({20, 10}, false, 1);
  ASSERT_TRUE(context);
  context->setFillColor(Color::redColor());
  // A parallelogram leaning left: bottom edge 10..20, top edge 0..10.
  context->fillPolygon({{10, 10}, {0, 0}, {10, 0}, {20, 10}});
  context->fillPolygon({{0, 0}, {5, 5}});  // too few points: recorded only
  const Bitmap& b = context->bitmap();
  EXPECT_EQ(b.rgba(1, 0), (RGBA{255, 0, 0, 255})) << "top left corner inside";
  EXPECT_EQ(b.rgba(0, 9), (RGBA{0, 0, 0, 0})) << "below the left slant";
  EXPECT_EQ(b.rgba(15, 8), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(b.rgba(18, 2), (RGBA{0, 0, 0, 0})) << "above the right slant";
  EXPECT_EQ(context->operationsText(),
            "fill polygon {10, 10} {0, 0} {10, 0} {20, 10} #FF0000\n"
            "fill polygon {0, 0} {5, 5} #FF0000\n");
}

TEST(GraphicsContextTest, StrokesAndTextAreRecordedOnly) {
  auto context = GraphicsContext::make({20, 10}, false, 1);
  const Bitmap before = context->bitmap();
  context->setStrokeColor(Color::rgba(0, 0, 1));
  context->setLineWidth(2);
  context->strokeRect(Rect::make(1, 1, 10, 5));
  context->setLineDash(0, {3, 1});
  context->strokeLine({0, 9}, {20, 9});
  context->drawText("Hi", Rect::make(0, 0, 20, 10), {"Helvetica", 14, Color::blackColor()});
  context->rotate(std::numbers::pi / 2);
  EXPECT_EQ(context->bitmap(), before);
  EXPECT_EQ(context->operationsText(),
            "stroke rect {{1, 1}, {10, 5}} width 2 #0000FF\n"
            "stroke line {0, 9} -> {20, 9} width 2 dash [3, 1] #0000FF\n"
            "text \"Hi\" in {{0, 0}, {20, 10}} Helvetica 14 #000000\n"
            "rotate 1.570796327\n");
}

// The pixels of a context only recorded into are made at their first read:
// blank, of the context's size in pixels, opaque black in an opaque one.
TEST(GraphicsContextTest, PixelsReadAfterRecordingOnlyAreBlankOfTheContextsSize) {
  struct Case {
    bool opaque;
    double scale;
    RGBA blank;
  } cases[] = {{false, 1, {0, 0, 0, 0}}, {true, 1, {0, 0, 0, 255}}, {false, 2, {0, 0, 0, 0}}, {true, 3, {0, 0, 0, 255}}};
  for (const Case& c : cases) {
    auto context = GraphicsContext::make({7.5, 4}, c.opaque, c.scale);
    context->drawText("Hi", Rect::make(0, 0, 7.5, 4), {"Helvetica", 3, Color::blackColor()});
    context->strokeLine({0, 1}, {7, 1});
    const ImagePtr image = context->makeImage();
    const Bitmap& pixels = context->bitmap();
    EXPECT_EQ(pixels.width, static_cast<int>(std::ceil(7.5 * c.scale))) << c.opaque << " " << c.scale;
    EXPECT_EQ(pixels.height, static_cast<int>(4 * c.scale)) << c.opaque << " " << c.scale;
    expectArea(pixels, 0, 0, pixels.width, pixels.height, c.blank, 0, "blank");
    EXPECT_EQ(image->bitmap(), pixels);
    // A fill after the read paints the same pixels the read answered.
    context->setFillColor(Color::rgba(1, 0, 0));
    context->fillRect(Rect::make(0, 0, 1, 1));
    EXPECT_EQ(context->bitmap().pixel(0, 0)[0], 255);
    EXPECT_EQ(&context->bitmap(), &pixels);
  }
}

TEST(GraphicsContextTest, StretchableImagesKeepTheirCapPixels) {
  // 5 x 5 points at scale 2 (10 x 10 pixels): caps of 2 points, the middle
  // point (pixels 4 and 5) stretched.
  const Bitmap source = numbered(10, 10);
  auto image = Image::withBitmap(source, 2)->stretchableImage(2, 2);
  ASSERT_TRUE(image->isResizable());
  EXPECT_EQ(image->capInsets(), (EdgeInsets{2, 2, 2, 2}));
  EXPECT_EQ(image->resizingMode(), ImageResizingMode::Stretch);
  auto context = GraphicsContext::make({20, 12}, false, 2);
  context->drawImage(*image, Rect::make(0, 0, 20, 12));
  const Bitmap& b = context->bitmap();  // 40 x 24
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(b.rgba(x, y), source.rgba(x, y));                      // top left
      EXPECT_EQ(b.rgba(36 + x, y), source.rgba(6 + x, y));             // top right
      EXPECT_EQ(b.rgba(x, 20 + y), source.rgba(x, 6 + y));             // bottom left
      EXPECT_EQ(b.rgba(36 + x, 20 + y), source.rgba(6 + x, 6 + y));    // bottom right
    }
  }
  // The middle is the stretched middle of the picture, between its pixels 4 and 5.
  EXPECT_LE(pixelDistance(b.pixel(20, 12), source.pixel(4, 4)), 21);
  EXPECT_LE(pixelDistance(b.pixel(20, 12), source.pixel(5, 5)), 21);

  // The bar images' caps (top 10, left 2, bottom 10, right 2), tiled middle.
  auto bar = Image::withBitmap(numbered(8, 24), 1)->resizableImageWithCapInsets({10, 2, 10, 2});
  EXPECT_EQ(bar->resizingMode(), ImageResizingMode::Tile);
  context = GraphicsContext::make({20, 24}, false, 1);
  context->drawImage(*bar, Rect::make(0, 0, 20, 24));
  const Bitmap& tiled = context->bitmap();
  for (int y = 0; y < 24; ++y) {
    EXPECT_EQ(tiled.rgba(0, y), numbered(8, 24).rgba(0, y));
    EXPECT_EQ(tiled.rgba(19, y), numbered(8, 24).rgba(7, y));
    // Middle columns 2..5 of the picture repeat every 4 pixels.
    EXPECT_EQ(tiled.rgba(2, y), numbered(8, 24).rgba(2, y));
    EXPECT_EQ(tiled.rgba(6, y), numbered(8, 24).rgba(2, y));
    EXPECT_EQ(tiled.rgba(17, y), numbered(8, 24).rgba(5, y));
  }
  // Smaller than its caps: the caps shrink in proportion.
  context = GraphicsContext::make({2, 24}, false, 1);
  context->drawImage(*bar, Rect::make(0, 0, 2, 24));
  EXPECT_LE(pixelDistance(context->bitmap().pixel(0, 0), numbered(8, 24).pixel(0, 0)), 20);
}

TEST(GraphicsContextTest, TheStackOfCurrentContextsIsTheThreadsOwn) {
  Device::current().setScreen(375, 667, 2);
  EXPECT_EQ(currentContext(), nullptr);
  EXPECT_EQ(imageFromCurrentImageContext(), nullptr);
  beginImageContextWithOptions({10, 5}, false, 0);  // the device's scale
  ASSERT_TRUE(currentContext());
  EXPECT_EQ(currentContext()->scale(), 2);
  currentContext()->setFillColor(Color::redColor());
  currentContext()->fillRect(Rect::make(0, 0, 10, 5));

  auto view = GraphicsContext::make({4, 4}, false, 1);
  pushContext(view);
  EXPECT_EQ(currentContext(), view);
  std::thread([] { EXPECT_EQ(currentContext(), nullptr); }).join();
  popContext();

  beginImageContext({0, 5});  // no pixels: an entry without a context
  EXPECT_EQ(currentContext(), nullptr);
  endImageContext();

  auto image = imageFromCurrentImageContext();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{10, 5}));
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->bitmap().rgba(19, 9), (RGBA{255, 0, 0, 255}));
  endImageContext();
  EXPECT_EQ(currentContext(), nullptr);
  endImageContext();  // an empty stack stays empty
  beginImageContext({3, 3});
  EXPECT_EQ(currentContext()->scale(), 1);
  endImageContext();
  Device::current().reset();
}
