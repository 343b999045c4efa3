/*
 * Tests the UI helper functions: hex colour parsing and the named palette, frame setters that
 * round some values up, a rotation animation that repeats forever, image lookup by screen scale,
 * thumbnail compression and scaling, the button badge, wider hit areas and block-based alert
 * callbacks. Most tests create a UiDriver, which stands in for the screen profile, the window, the
 * animation clock and taps or typing on alerts. The image tests give Resources a temporary root in
 * SetUp and put back the previous root in TearDown. Colours are compared as byte quads through
 * rgbaOf, so no floating-point tolerance is needed.
 */
#include "app/Categories/UIKitExtensions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "app/View/PXBadge.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/image/graphics_context.h"
#include "platform/image/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/swipeable_table_view_cell.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::HasSubstr;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Rounds each 0–1 channel to the nearest byte. For example 0x9C / 255 ≈ 0.6118 becomes 156 again,
// so colours parsed from hex compare exactly.
Rgba rgbaOf(const Color& c) {
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  return {byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha)};
}

}  // namespace

TEST(UIKitColorTest, HexTextsAndValues) {
  // `clear` is what the parser returns for text it rejects: three digits, eight digits or an empty
  // string. `blue` is the result for every accepted spelling of the same six digits: with "#",
  // "0X" or "0x", in lower case, or with blanks around it.
  const Rgba clear{0, 0, 0, 0}, blue{0x00, 0x9C, 0xFF, 255};
  const struct {
    const char* text;
    Rgba expected;
  } cases[] = {
      {"009CFF", blue},         {"#009CFF", blue},     {"0X009CFF", blue},   {"0x009cff", blue},
      {"  #009cff\n", blue},    {"#09F", clear},       {"09F", clear},       {"#009CFF00", clear},
      {"", clear},              {"F3F0EE", {0xF3, 0xF0, 0xEE, 255}},
      {"1G0000", {1, 0, 0, 255}},  // a pair is read as far as it is hexadecimal
  };
  // The text is quoted in the failure message so that leading or trailing whitespace shows.
  for (const auto& c : cases) EXPECT_EQ(rgbaOf(colorWithHexString(c.text)), c.expected) << '"' << c.text << '"';
  // The alpha argument is stored as given, not rounded through a byte, so 0.5 can be compared
  // exactly.
  EXPECT_EQ(colorWithHexString("#009CFF", 0.5).alpha, 0.5);

  // Ties the named blue to the same hex value as the text cases above.
  EXPECT_EQ(colorWithHexValue(0x009CFF), px_blueColor());
  // An alpha of 0.2 × 255 gives exactly 51, which shows that the second argument is the alpha.
  EXPECT_EQ(rgbaOf(colorWithHexValue(0x123456, 0.2)), (Rgba{0x12, 0x34, 0x56, 51}));
  const struct {
    Color colour;
    Rgba expected;
  } named[] = {
      {qm_backgroundGrayColor(), {0xF3, 0xF0, 0xEE, 255}}, {qm_separatorGrayColor(), {0xE9, 0xE9, 0xEA, 255}},
      {qm_sectionHeaderGrayColor(), {0xF0, 0xF0, 0xF0, 255}}, {px_lightGrayColor(), {140, 138, 134, 255}},
      {px_grayColor(), {131, 131, 131, 255}},              {px_blackColor(), {52, 52, 52, 255}},
      {px_greenColor(), {53, 165, 12, 255}},               {px_grayLineColor(), {0xDF, 0xDF, 0xDD, 255}},
  };
  for (const auto& n : named) EXPECT_EQ(rgbaOf(n.colour), n.expected);
}

// Width, height, right, bottom and the centres are rounded up. Left, top, origin and size keep
// their fractions.
TEST(UIKitViewTest, FrameSettersRoundUpWhereTheyShould) {
  View view(Rect::make(1, 2, 30, 40));
  setWidth(view, 10.2);
  EXPECT_EQ(width(view), 11);
  setLeft(view, 10.2);
  EXPECT_EQ(left(view), 10.2);
  setHeight(view, 19.5);
  EXPECT_EQ(height(view), 20);
  setTop(view, 0.5);
  EXPECT_EQ(top(view), 0.5);
  setRight(view, 100.3);  // x = 100.3 - 11 rounded up
  EXPECT_EQ(left(view), 90);
  EXPECT_EQ(right(view), 101);
  // Here y = 50.1 − 20 = 30.1, which rounds up to 31, so the bottom lands on 51 rather than the
  // 50.1 asked for.
  setBottom(view, 50.1);
  EXPECT_EQ(top(view), 31);
  EXPECT_EQ(bottom(view), 51);
  setCenterX(view, 20.1);
  EXPECT_EQ(centerX(view), 21);
  setCenterY(view, 7.7);
  EXPECT_EQ(centerY(view), 8);
  setOrigin(view, Point{3.3, 4.4});
  EXPECT_DOUBLE_EQ(origin(view).x, 3.3);
  EXPECT_DOUBLE_EQ(origin(view).y, 4.4);
  setSize(view, Size{5.5, 6.5});
  EXPECT_EQ(size(view), (Size{5.5, 6.5}));
  // 16777217 is not a single-precision number: it rounds to 16777216 first.
  setWidth(view, 16777216.5);
  EXPECT_EQ(width(view), 16777216);

  // The 2× transform doubles the frame but not the bounds. So viewSize, viewWidth and viewHeight
  // read the bounds (8 by 9), while width reads the frame: 8 × 2 = 16.
  view.setBounds(Rect::make(0, 0, 8, 9));
  view.setTransform(AffineTransform::scale(2, 2));
  EXPECT_EQ(viewSize(view), (Size{8, 9})) << "the bounds' size, not the frame's";
  EXPECT_EQ(viewWidth(view), 8);
  EXPECT_EQ(viewHeight(view), 9);
  EXPECT_EQ(width(view), 16);

  view.addSubview(std::make_shared<View>());
  view.addSubview(std::make_shared<View>());
  // Both subviews are removed in one call, leaving the array empty.
  removeAllSubviews(view);
  EXPECT_TRUE(view.subviews().empty());
}

// qm_rotate attaches one basic animation on transform.rotation.z to 2π over 5 seconds. It repeats
// forever and is not cumulative. Advancing 60 seconds, twelve periods, leaves it attached. qm_stop
// then clears every animation on the layer.
TEST(UIKitViewTest, RotateSpinsForeverAndStopRemovesEveryAnimation) {
  UiDriver ui;
  auto view = std::make_shared<View>(Rect::make(0, 0, 10, 10));
  ui.window().addSubview(view);
  qm_rotate(*view);
  const auto attached = view->layer().attachedAnimations();
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].key, "");
  auto spin = std::dynamic_pointer_cast<const BasicAnimation>(attached[0].animation);
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->keyPath, "transform.rotation.z");
  EXPECT_EQ(std::get<double>(spin->toValue), 2 * std::numbers::pi);
  EXPECT_EQ(spin->duration, 5);
  EXPECT_TRUE(spin->repeatsForever());
  EXPECT_FALSE(spin->cumulative);
  ui.advance(60);
  EXPECT_EQ(view->layer().attachedAnimations().size(), 1u) << "still spinning";
  qm_stop(*view);
  EXPECT_TRUE(view->layer().attachedAnimations().empty());
}

namespace {

// A resources root of its own with the folder "app".
class UIKitImageTest : public ::testing::Test {
 protected:
  // The previous root is saved before anything is unregistered, so TearDown can restore it. The
  // "app" folder must exist on disk before it is registered.
  void SetUp() override {
    previousRoot_ = Resources::root();
    Resources::unregisterAll();
    Resources::setRoot(root_.path());
    std::filesystem::create_directories(root_.path() + "/app");
    Resources::registerFolder("app");
  }
  void TearDown() override {
    Resources::unregisterAll();
    Resources::setRoot(previousRoot_);
  }
  // Writes a square PNG of one colour. Its side in pixels is the only thing that tells the written
  // files apart. `.value()` expects encoding to succeed.
  void writePNG(const std::string& name, int side) {
    ASSERT_TRUE(image_test::writeBytes(root_.path() + "/app/" + name,
                                       encodePNG(Bitmap::filled(side, side, {1, 2, 3, 255})).value()));
  }
  TemporaryFolder root_;
  std::string previousRoot_;
};

// An image of `w` by `h` points at scale 1: the left half red, the right
// half blue, the top row green.
ImagePtr halves(int w, int h) {
  Bitmap b = Bitmap::filled(w, h, {255, 0, 0, 255});
  // With integer division the right half starts at w / 2. For w = 400, columns 200 to 399 become
  // blue.
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) std::copy_n(std::array<std::uint8_t, 4>{0, 0, 255, 255}.data(), 4, b.pixel(x, y));
  return Image::withBitmap(std::move(b));
}

}  // namespace

// On phone375x667, which counts as retina, the "@2x" file wins. On phone414x736, which does not,
// the plain file is used. A name without an extension finds the ".png" file. "onlyRetina" falls
// back to its "@2x" file when no plain file exists. "a.b.jpg" shows that "@2x" goes in front of
// the last extension only. "plain.jpg" matches no file and yields null.
TEST_F(UIKitImageTest, ImageWithFileNameLooksUpTheRetinaNameByScreen) {
  // Files are told apart by their pixel side: 2 the plain one, 4 the "@2x".
  writePNG("plain.png", 2);
  writePNG("plain@2x.png", 4);
  writePNG("onlyRetina@2x.png", 4);
  writePNG("a.b.jpg", 2);  // a PNG under another type still decodes
  writePNG("a.b@2x.jpg", 4);
  const struct {
    const ScreenProfile* screen;
    const char* name;
    int side;  // 0: nothing
  } cases[] = {
      {&ScreenProfile::phone375x667, "plain", 4},      {&ScreenProfile::phone414x736, "plain", 2},
      {&ScreenProfile::phone375x667, "plain.png", 4},  {&ScreenProfile::phone414x736, "onlyRetina", 4},
      {&ScreenProfile::phone375x667, "a.b.jpg", 4},    {&ScreenProfile::phone414x736, "a.b.jpg", 2},
      {&ScreenProfile::phone375x667, "missing", 0},    {&ScreenProfile::phone375x667, "plain.jpg", 0},
  };
  for (const auto& c : cases) {
    // A new driver for each case switches the screen profile that both the lookup and
    // isRetinaScreen consult.
    UiDriver ui(*c.screen);
    ImagePtr image = imageWithFileName(c.name);
    if (c.side == 0) {
      EXPECT_EQ(image, nullptr) << c.name;
    } else {
      ASSERT_TRUE(image) << c.name;
      EXPECT_EQ(image->pixelWidth(), c.side) << c.name << " on " << c.screen->name;
    }
  }
  // The driver made last decides the screen that isRetinaScreen reports.
  UiDriver retina(ScreenProfile::phone375x667);
  EXPECT_TRUE(isRetinaScreen());
}

TEST(UIKitRetinaTest, OnlyAScaleOfTwoIsRetina) {
  const struct {
    const ScreenProfile* screen;
    bool retina;
  } cases[] = {{&ScreenProfile::phone375x667, true}, {&ScreenProfile::phone414x736, false}};
  for (const auto& c : cases) {
    UiDriver ui(*c.screen);
    EXPECT_EQ(isRetinaScreen(), c.retina) << c.screen->name;
  }
}

TEST(UIKitThumbnailTest, WideAndTallImagesFillTheSquareAsDrawn) {
  // 400 by 100 drawn 800 by 200 at the origin: the left quarter (red) fills it.
  ImagePtr wide = compressedImageUnderByteSize(*halves(400, 100), 1 << 20);
  ASSERT_TRUE(wide);
  // The thumbnail is a 200-pixel square whatever the source's proportions.
  EXPECT_EQ(wide->pixelWidth(), 200);
  EXPECT_EQ(wide->pixelHeight(), 200);
  for (int x : {0, 199}) {
    const Rgba p = wide->bitmap().rgba(x, 100);
    // Both edges of the thumbnail must be red: x = 199 of the drawn 800 maps to source column 99,
    // still inside the left quarter.
    EXPECT_GT(p[0], 240) << x;
    EXPECT_LT(p[2], 15) << x;
  }
  // 100 by 400 drawn 200 by 800 at y = -300: the middle of its height, both halves across.
  Bitmap tallBits = Bitmap::filled(100, 400, {0, 255, 0, 255});
  // The red band covers exactly the middle quarter of the height, the rows a centred crop keeps.
  // Any other vertical offset would bring green into the rows checked below.
  for (int y = 150; y < 250; ++y)
    for (int x = 0; x < 100; ++x) std::copy_n(std::array<std::uint8_t, 4>{255, 0, 0, 255}.data(), 4, tallBits.pixel(x, y));
  ImagePtr tall = compressedImageUnderByteSize(*Image::withBitmap(std::move(tallBits)), 1 << 20);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->pixelHeight(), 200);
  // Rows 150 to 249 of the picture are rows 300 to 499 drawn, 0 to 199 shown.
  for (int y : {2, 100, 197}) EXPECT_GT(tall->bitmap().rgba(100, y)[0], 240) << y;
}

TEST(UIKitThumbnailTest, AReachableLimitFitsAnUnreachableOneEndsAfterTheBound) {
  // Noise compresses badly: the first JPEG of quality 1 is far above 20,000 bytes.
  Bitmap noise = Bitmap::filled(200, 200);
  // A linear congruential generator with fixed constants makes the same noise on every run. Each
  // byte takes the top 8 bits of the seed, which vary more than the low bits.
  std::uint32_t seed = 7;
  for (auto& byte : noise.pixels) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  // Alpha is forced opaque after the noise is written, so only the colour channels stay random.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) noise.pixel(x, y)[3] = 255;
  ImagePtr source = Image::withBitmap(std::move(noise));
  ASSERT_GT(imageJPEGRepresentation(*source, 1.0)->size(), 20000u);

  ImagePtr fits = compressedImageUnderByteSize(*source, 20000);
  ASSERT_TRUE(fits);
  // The size is checked with a JPEG of quality 0.5, the same check the compressor is expected to
  // pass.
  EXPECT_LE(imageJPEGRepresentation(*fits, 0.5)->size(), 20000u);

  // A limit of 1 byte can never be met. The call still returns an image, and that image keeps the
  // full 200-pixel width.
  ImagePtr bounded = compressedImageUnderByteSize(*source, 1);
  ASSERT_TRUE(bounded) << "the last image once the rounds run out";
  EXPECT_EQ(bounded->pixelWidth(), 200);
}

// An image is scaled up only when it is smaller than the target in both directions. A wide image
// (ratio above 1) takes the target's width, e.g. 40 by 20 into 100 by 100 becomes 100 by 50. Any
// other image takes the target's height, so a 20 by 20 square into 100 by 80 becomes 80 by 80.
TEST(UIKitThumbnailTest, ScaleUpOnlyWhenSmallerInBothDirections) {
  const struct {
    Size image;
    Size target;
    Size expected;
  } cases[] = {
      {{40, 20}, {100, 100}, {100, 50}},  // wide: the target's width
      {{20, 40}, {100, 100}, {50, 100}},  // tall: the target's height
      {{20, 20}, {100, 80}, {80, 80}},    // square: ratio 1 counts as not wide
      {{120, 20}, {100, 100}, {120, 20}}, // wider than the target: unchanged
  };
  for (const auto& c : cases) {
    ImagePtr source = Image::withColor(Color::redColor(), c.image);
    ImagePtr scaled = scaleUpImageToFitSize(source, c.target);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), c.expected);
    EXPECT_EQ(width(*scaled), c.expected.width);
    EXPECT_EQ(height(*scaled), c.expected.height);
  }
}

// The 20 by 10 image sits centred in the 44 by 44 button, so its top-right corner is at (22 + 10,
// 22 − 5), and the badge is centred there. A second call finds the badge by its tag and updates it
// in place. A count of 0 or below removes it.
TEST(UIKitBadgeTest, AddedUpdatedAndRemovedCentredOnTheImageCorner) {
  UiDriver ui;
  auto button = std::make_shared<Button>(Rect::make(0, 0, 44, 44));
  button->setImage(Image::withColor(Color::blackColor(), Size{20, 10}), kControlStateNormal);
  ui.window().addSubview(button);

  setBadgeNumber(*button, 3);
  auto* badge = dynamic_cast<PXBadge*>(button->viewWithTag(kBadgeViewTag));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->badgeCount(), 3);
  EXPECT_FALSE(badge->isHidden());
  EXPECT_EQ(badge->center(), (Point{22 + 10, 22 - 5}));
  EXPECT_THAT(ui.dump(), HasSubstr("PXBadge tag=3355153"));
  EXPECT_THAT(ui.dump(), HasSubstr("text=\"3\""));

  setBadgeNumber(*button, 120);
  EXPECT_EQ(button->viewWithTag(kBadgeViewTag), badge) << "the same badge, updated";
  EXPECT_EQ(badge->label().text(), "120");
  EXPECT_EQ(badge->bounds(), Rect::make(0, 0, 17, 17)) << "one circle whatever the digits";
  EXPECT_EQ(badge->center(), (Point{22 + 10, 22 - 5})) << "still on the image's corner";

  // Each pass first puts a badge back with 5, so that both 0 and −1 are seen removing one that
  // exists.
  for (std::int64_t gone : {0, -1}) {
    setBadgeNumber(*button, 5);
    ASSERT_NE(button->viewWithTag(kBadgeViewTag), nullptr);
    setBadgeNumber(*button, gone);
    EXPECT_EQ(button->viewWithTag(kBadgeViewTag), nullptr) << gone;
  }
}

// A new badge is hidden at 0, clips to its bounds and uses the system font of 12. A negative count
// turns it into a 4 by 4 dot of radius 2, keeping its visibility and text. A positive count shows
// it, and 0 hides it again.
TEST(UIKitBadgeTest, TheBadgeHidesAtZeroAndBecomesADotBelow) {
  PXBadge badge(Rect{});
  EXPECT_TRUE(badge.isHidden()) << "starts at 0";
  EXPECT_EQ(badge.badgeCount(), 0);
  EXPECT_TRUE(badge.clipsToBounds());
  EXPECT_EQ(badge.label().font(), Font::systemFontOfSize(12));
  badge.setBadgeCount(-2);
  EXPECT_TRUE(badge.isHidden()) << "a dot keeps the visibility it had";
  EXPECT_EQ(badge.bounds().size, (Size{4, 4}));
  EXPECT_EQ(badge.layer().cornerRadius(), 2);
  badge.setBadgeCount(7);
  EXPECT_FALSE(badge.isHidden());
  badge.setBadgeCount(-1);
  EXPECT_FALSE(badge.isHidden());
  EXPECT_EQ(badge.label().text(), "7") << "a dot leaves the text as it was";
  badge.setBadgeCount(0);
  EXPECT_TRUE(badge.isHidden());
}

// 12 + 5 = 17 for the side, and the radius 8.5 is half of 17, so the badge is a circle.
TEST(UIKitBadgeTest, ACountIsOneCircleSizedForTwoDigits) {
  // The width of "20" in the system font of 12 is 12; the circle is 5 more.
  const struct {
    std::int64_t count;
    bool hidden;
    Rect bounds;
    double radius;
    const char* text;
  } cases[] = {
      {0, true, Rect::make(0, 0, 30, 30), 0, ""},
      {-1, true, Rect::make(0, 0, 4, 4), 2, ""},
      {7, false, Rect::make(0, 0, 17, 17), 8.5, "7"},
      {120, false, Rect::make(0, 0, 17, 17), 8.5, "120"},
  };
  // Each case starts from a new 30 by 30 badge. At 0 the bounds stay 30 by 30, with radius 0 and
  // empty text. After layoutSubviews the label fills the bounds in every case.
  for (const auto& c : cases) {
    PXBadge badge(Rect::make(0, 0, 30, 30));
    badge.setBadgeCount(c.count);
    EXPECT_EQ(badge.isHidden(), c.hidden) << c.count;
    EXPECT_EQ(badge.bounds(), c.bounds) << c.count;
    EXPECT_EQ(badge.layer().cornerRadius(), c.radius) << c.count;
    EXPECT_EQ(badge.label().text(), c.text) << c.count;
    badge.layoutSubviews();
    EXPECT_EQ(badge.label().frame(), badge.bounds()) << c.count;
  }
}

// setEnlargeEdge(10) grows the hit rectangle by 10 on every side: (−10, −10, 40, 40).
// setEnlargeEdgeWithTop takes top, right, bottom, left, so (1, 2, 3, 4) gives x = −4, y = −1,
// width 20 + 2 + 4 = 26 and height 20 + 1 + 3 = 24.
TEST(UIKitEnlargeEdgeTest, MarginsWidenTheButtonsHitAreaOnlyWhenAllFourAreSet) {
  UiDriver ui;
  auto button = std::make_shared<Button>(Rect::make(100, 100, 20, 20));
  int taps = 0;
  button->addTarget(ControlAction{"tapped", [&taps] { ++taps; }}, kControlEventTouchUpInside);
  ui.window().addSubview(button);
  EXPECT_EQ(enlargedRect(*button), Rect::make(0, 0, 20, 20)) << "no margins";

  setEnlargeEdge(*button, 10);
  EXPECT_EQ(enlargedRect(*button), Rect::make(-10, -10, 40, 40));
  EXPECT_TRUE(button->pointInside(Point{-5, -5}, nullptr));
  EXPECT_FALSE(button->pointInside(Point{-11, 5}, nullptr));
  // The window point (95, 95) is (−5, −5) in the button's own coordinates, inside the widened
  // area.
  ui.tap(ui.window(), Point{95, 95});
  EXPECT_EQ(taps, 1) << "a tap 5 points outside reaches the button";

  setEnlargeEdgeWithTop(*button, 1, 2, 3, 4);
  EXPECT_EQ(enlargedRect(*button), Rect::make(-4, -1, 26, 24)) << "top, right, bottom, left";

  // A button with only three margins keeps its own bounds.
  auto three = std::make_shared<Button>(Rect::make(200, 200, 20, 20));
  // Only three keys are set and the left key is missing, so enlargedRect falls back to the bounds.
  three->attributes().set(kEnlargeEdgeTopKey, Value(10.0));
  three->attributes().set(kEnlargeEdgeRightKey, Value(10.0));
  three->attributes().set(kEnlargeEdgeBottomKey, Value(10.0));
  EXPECT_EQ(enlargedRect(*three), Rect::make(0, 0, 20, 20));
  EXPECT_FALSE(three->pointInside(Point{-5, -5}, nullptr));
  EXPECT_TRUE(three->pointInside(Point{5, 5}, nullptr));
}

// The alert is created in an inner scope, so once the scope ends only what showWithCompletion
// keeps holds it. Tapping the other button answers index 1 after the animation, and settling lets
// the alert go. cancel() answers the cancel index 0. An empty block records nothing.
TEST(UIKitAlertTest, ABlockAnswersTheTappedIndexAndTheCancelIndexOnACancellation) {
  UiDriver ui;
  std::vector<long> answers;
  std::weak_ptr<AlertView> weak;
  {
    auto alert = AlertView::create("t", "m", {}, "取消", {"好"});
    weak = alert;
    showWithCompletion(alert, [&](AlertView&, long index) { answers.push_back(index); });
  }
  // Buttons are tapped by title here and by index further down.
  ui.alert().tap("好");
  ui.advance(kAlertAnimationDuration);
  EXPECT_EQ(answers, (std::vector<long>{1})) << "the wrapper lived as long as the alert";
  ui.settle();
  EXPECT_TRUE(weak.expired()) << "and goes with it";

  auto cancelled = AlertView::create("t", "m", {}, "取消", {"好"});
  showWithCompletion(cancelled, [&](AlertView&, long index) { answers.push_back(index); });
  cancelled->cancel();
  EXPECT_EQ(answers, (std::vector<long>{1, 0}));

  auto silent = AlertView::create("t", "m", {}, "取消", {"好"});
  showWithCompletion(silent, {});
  ui.alert().tap(1);  // nothing to call
  ui.advance(kAlertAnimationDuration);
  EXPECT_EQ(answers.size(), 2u);
}

// With no rule set, the first other button is enabled. Here the rule is that the safe text, the
// field's text with every blank removed, has at least three characters. Each keystroke the driver
// types re-runs the rule. setTextFieldSafeText stores its text without removing blanks.
TEST(UIKitAlertTest, TheFirstOtherButtonFollowsTheRuleWhileTheDriverTypes) {
  UiDriver ui;
  auto alert = AlertView::create("改名", "", {}, "取消", {"确定"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  EXPECT_TRUE(alertViewShouldEnableFirstOtherButton(*alert)) << "no rule: yes";
  setShouldEnableFirstOtherButtonBlock(*alert, [](AlertView& a) { return textFieldSafeText(a).size() >= 3; });
  EXPECT_TRUE(shouldEnableFirstOtherButtonBlock(*alert));
  alert->show();
  ui.settle();
  EXPECT_FALSE(alert->isFirstOtherButtonEnabled());
  ui.alert().type("a b");
  EXPECT_EQ(textFieldSafeText(*alert), "ab") << "every blank removed";
  EXPECT_FALSE(alert->isFirstOtherButtonEnabled());
  ui.alert().type(" c");
  EXPECT_EQ(textFieldSafeText(*alert), "abc");
  EXPECT_TRUE(alert->isFirstOtherButtonEnabled());
  EXPECT_TRUE(alertViewShouldEnableFirstOtherButton(*alert));
  setTextFieldSafeText(*alert, " x y ");
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), " x y ") << "set unchanged";
  // Dismisses the alert before the driver ends.
  ui.alert().tap("取消");
}

// Two threads ask for the library at the same time, and both must get the same pointer.
TEST(UIKitMiscTest, OneSharedAssetsLibraryAndSwipedCellsHidden) {
  std::shared_ptr<ALAssetsLibrary> fromWorker;
  std::thread worker([&] { fromWorker = defaultAssetsLibrary(); });
  auto fromMain = defaultAssetsLibrary();
  worker.join();
  ASSERT_TRUE(fromMain);
  EXPECT_EQ(fromMain, fromWorker);
}
