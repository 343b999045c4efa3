/*
 * Drives the scanning kit's views through a UI driver and checks their layout, values and drawing.
 * The zoom slider's values follow its delegate, its min and max, and the current scan screen's
 * camera share. The clip window's drawing operations and pixels, the sweep animation, the
 * selected-region outline scaled from a 512-wide picture, and the shared tip strip are covered
 * too. The fixture builds a 40 x 258 slider in the window and clears the kit singleton's current
 * screen afterwards, so no test inherits another's screen.
 */
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/foundation/test_support.h"
#include "platform/image/graphics_context.h"
#include "platform/text/resources.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_driver.h"
#include "scan/kit/ClipRectView.h"
#include "scan/kit/clothesSelectedRegionView.h"
#include "scan/kit/customHud.h"
#include "scan/kit/ferrikSingleTon.h"
#include "scan/kit/staticTipView.h"

namespace {

using platform::DrawingOperation;
using platform::PanSample;
using platform::Rect;

// Records each reported value and each start and end event. `gestures` stays unset, meaning no
// answer, until a test sets it.
struct HudListener : CustomHudDelegate {
  void customHudValueChanged(float value) override { values.push_back(value); }
  void valueChangeEndEvent() override { events.push_back("end"); }
  void valueChangeStartEvent() override { events.push_back("start"); }
  std::optional<bool> getGestureEnable() override { return gestures; }
  std::vector<float> values;
  std::vector<std::string> events;
  std::optional<bool> gestures;
};

// A screen that shows half the camera's width and has no host delegate.
struct ZoomScreen : FKScanScreen {
  double cameraWidthPercent() const override { return 0.5; }
  std::shared_ptr<ferrikViewControllerDelegate> delegate() const override { return nullptr; }
};

class KitViewsTest : public ::testing::Test {
 protected:
  KitViewsTest() {
    hud_ = std::make_shared<customHud>(Rect::make(335, 200, 40, 258));
    hud_->setDelegate(listener_);
    ui_.window().addSubview(hud_);
    // Settling lays the slider out so that its parts' frames can be checked.
    ui_.settle();
  }
  // The singleton outlives the test, so the screen set here would otherwise leak into later tests.
  ~KitViewsTest() override { ferrikSingleTon::sharedInstance().setCurrentFerrikVC(nullptr); }

  // The knob's centre in the slider.
  double knobY() const { return hud_->roundView()->center().y; }

  platform::TemporaryRoot root_;
  platform::UiDriver ui_;
  std::shared_ptr<HudListener> listener_ = std::make_shared<HudListener>();
  std::shared_ptr<customHud> hud_;
};

// The slider 40 x 258: the track is 184 high from y 37 to 221.
constexpr double kTop = 37, kBottom = 221;

// The "+" button fills the top 40 points and "-" the bottom 40 of the 258. The knob, 12 across,
// starts centred on the track's bottom, and the filled part starts empty.
TEST_F(KitViewsTest, TheSliderIsBuiltAsItsPartsSay) {
  EXPECT_EQ(hud_->backView()->frame(), Rect::make(10, 10, 20, 238));
  EXPECT_EQ(hud_->backView()->layer().cornerRadius(), 10);
  EXPECT_EQ(hud_->upButton()->frame(), Rect::make(2, 0, 38, 40));
  EXPECT_EQ(hud_->downButton()->frame(), Rect::make(0, 218, 40, 40));
  EXPECT_EQ(hud_->shallowView()->frame(), Rect::make(19, kTop, 2, kBottom - kTop));
  EXPECT_EQ(hud_->whiteHudView()->frame(), Rect::make(19, kBottom, 2, 0));
  EXPECT_EQ(hud_->roundView()->frame(), Rect::make(14, kBottom - 6, 12, 12));
  const std::string dump = ui_.dump();
  EXPECT_NE(dump.find("Button text=\"+\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Button text=\"-\""), std::string::npos) << dump;
}

TEST_F(KitViewsTest, NothingMovesWhileAnEndOfTheRangeIsZeroThenValuesAreClampedIntoIt) {
  // Both ends start at zero, so neither a requested value nor a "+" tap moves anything or reports
  // a value.
  hud_->changeToValue(500, true);
  EXPECT_EQ(hud_->hudValue(), 0);
  EXPECT_EQ(knobY(), kBottom);
  EXPECT_TRUE(listener_->values.empty());
  ui_.tap(*hud_->upButton());
  EXPECT_EQ(hud_->hudValue(), 0);

  // With no current screen the range starts at its low end (no share shown).
  hud_->toSetMinValue(360, 1080);
  EXPECT_EQ(hud_->hudValue(), 360);
  auto screen = std::make_shared<ZoomScreen>();
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(screen);
  hud_->toSetMinValue(360, 1080);
  // With the zoom screen current, the value starts at the shown share of the maximum, 1080 x 0.5 =
  // 540, and it is reported to the delegate.
  EXPECT_EQ(hud_->hudValue(), 540);  // 1080 x 0.5
  EXPECT_EQ(listener_->values.back(), 540);

  struct Case {
    float asked, stored;
    double knob;
  };
  // Values are clamped: 2000 is stored as 1080 with the knob at the bottom, 100 as 360 with the
  // knob at the top, and 720 sits midway at (37 + 221) / 2 = 129.
  for (const Case& c : std::vector<Case>{{2000, 1080, kBottom}, {100, 360, kTop}, {720, 720, (kTop + kBottom) / 2}}) {
    hud_->changeToValue(c.asked, false);
    EXPECT_EQ(hud_->hudValue(), c.stored) << c.asked;
    EXPECT_EQ(knobY(), c.knob) << c.asked;
    EXPECT_EQ(hud_->whiteHudView()->frame(), Rect::make(19, c.knob, 2, kBottom - c.knob)) << c.asked;
  }
  EXPECT_NEAR(hud_->valueToHeight(hud_->heightToValue(100)), 100, 1e-3);
  // 92 is half of the 184-point track, so it covers half of the 720 range, 360.
  EXPECT_EQ(hud_->deltaHeightToDeltaValue(92), 360);
}

TEST_F(KitViewsTest, EachPlusLowersByAnEighthOfTheRangeDownToMinAndMinusRaisesItToMax) {
  hud_->setMinValue(360);
  hud_->setMaxValue(1080);
  hud_->changeToValue(1080, false);
  std::vector<float> seen;
  for (int i = 0; i < 9; ++i) {
    ui_.tap(*hud_->upButton());
    seen.push_back(hud_->hudValue());
  }
  // One eighth of 720 is 90, so eight taps reach 360 and the ninth stays there. Each tap still
  // reports a value and sends a start and an end event, which gives 9 values and 18 events.
  EXPECT_EQ(seen, (std::vector<float>{990, 900, 810, 720, 630, 540, 450, 360, 360}));
  EXPECT_EQ(knobY(), kTop);
  EXPECT_EQ(listener_->values.size(), 9u);
  EXPECT_EQ(listener_->events.size(), 18u);
  EXPECT_EQ(listener_->events[0], "start");
  EXPECT_EQ(listener_->events[1], "end");
  // From 360, eight "-" taps reach 1080 and the ninth is clamped.
  for (int i = 0; i < 9; ++i) ui_.tap(*hud_->downButton());
  EXPECT_EQ(hud_->hudValue(), 1080);
  EXPECT_EQ(knobY(), kBottom);
}

TEST_F(KitViewsTest, APanMovesTheKnobWithinTheTrackOnlyAndNotWhenGesturesAreOff) {
  hud_->setMinValue(360);
  hud_->setMaxValue(1080);
  hud_->changeToValue(1080, false);
  // Starting outside the track (above it, beside the "+" button), nothing moves.
  ui_.pan(*hud_, {{{0, 5}}, {{0, 10}}, {{4, 12}}}, platform::Point{1, 10});
  EXPECT_EQ(hud_->hudValue(), 1080);
  EXPECT_TRUE(listener_->values.empty());
  EXPECT_EQ(listener_->events, (std::vector<std::string>{"start", "end"}));

  // Within the track the value follows the finger.
  listener_->events.clear();
  // Starting at y 100 and moving 60 down in total, the finger ends at 160, which sets the value to
  // `heightToValue(160)`.
  ui_.pan(*hud_, {{{0, 20}}, {{0, 40}}, {{0, 60}}}, platform::Point{20, 100});
  EXPECT_FLOAT_EQ(hud_->hudValue(), hud_->heightToValue(160));
  EXPECT_EQ(knobY(), hud_->valueToHeight(hud_->hudValue()));
  EXPECT_FALSE(listener_->values.empty());
  EXPECT_EQ(listener_->events.front(), "start");
  EXPECT_EQ(listener_->events.back(), "end");

  // The delegate turns gestures off: pans are ignored, the buttons still work.
  listener_->gestures = false;
  const float before = hud_->hudValue();
  listener_->events.clear();
  ui_.pan(*hud_, {{{0, 20}}, {{0, 40}}}, platform::Point{20, 60});
  EXPECT_EQ(hud_->hudValue(), before);
  EXPECT_TRUE(listener_->events.empty());
  ui_.tap(*hud_->downButton());
  EXPECT_EQ(hud_->hudValue(), std::min(1080.f, before + 90));
}

TEST_F(KitViewsTest, TheClipWindowsDrawingAndCorners) {
  // The window is 240 x 200 at (40, 100). Each 20-point corner mark is centred on a window corner,
  // for example 40 - 10 = 30.
  auto clip = std::make_shared<ClipRectView>(Rect::make(0, 0, 320, 480), Rect::make(40, 100, 240, 200));
  ui_.window().addSubview(clip);
  ui_.settle();
  EXPECT_EQ(clip->topLeftCorner(), Rect::make(30, 90, 20, 20));
  EXPECT_EQ(clip->topRightCorner(), Rect::make(270, 90, 20, 20));
  EXPECT_EQ(clip->bottomLeftCorner(), Rect::make(30, 290, 20, 20));
  EXPECT_EQ(clip->bottomRightCorner(), Rect::make(270, 290, 20, 20));
  auto drawing = clip->lastDrawing();
  ASSERT_TRUE(drawing);
  std::vector<std::pair<DrawingOperation::Kind, Rect>> ops;
  for (const auto& op : drawing->operations()) {
    if (op.kind == DrawingOperation::Kind::SaveGState || op.kind == DrawingOperation::Kind::RestoreGState) continue;
    ops.emplace_back(op.kind, op.rect);
  }
  const double g = static_cast<double>(5.9999997f);
  using K = DrawingOperation::Kind;
  // The order is to dim the whole view, clip just outside the window and fill the four corner
  // marks, clip to the 2-point rim and clear and fill it, and finally clear the window itself.
  const std::vector<std::pair<K, Rect>> expected = {
      {K::FillRect, Rect::make(0, 0, 320, 480)},
      {K::ClipToRect, Rect::make(40 - g, 100 - g, 240 + 2 * g, 200 + 2 * g)},
      {K::FillRect, Rect::make(30, 90, 20, 20)},
      {K::FillRect, Rect::make(270, 90, 20, 20)},
      {K::FillRect, Rect::make(30, 290, 20, 20)},
      {K::FillRect, Rect::make(270, 290, 20, 20)},
      {K::ClipToRect, Rect::make(38, 98, 244, 204)},
      {K::ClearRect, Rect::make(38, 98, 244, 204)},
      {K::FillRect, Rect::make(38, 98, 244, 204)},
      {K::ClearRect, Rect::make(40, 100, 240, 200)},
  };
  EXPECT_EQ(ops, expected);
  // The pixels: dim outside, a blue mark 2 to 6 points outside the corner, clear inside.
  const auto& pixels = drawing->bitmap();
  const double s = drawing->scale();
  auto at = [&](double x, double y) { return pixels.rgba(static_cast<int>(x * s), static_cast<int>(y * s)); };
  // The dim area's alpha is 0.7 of 255, which rounds to 179.
  EXPECT_EQ(at(5, 5)[3], static_cast<std::uint8_t>(std::lround(0.7 * 255)));
  // This point lies between 2 and 6 points outside the top-left corner, where the blue corner mark
  // is.
  EXPECT_EQ(at(36, 96), (std::array<std::uint8_t, 4>{30, 178, 254, 255}));
  EXPECT_EQ(at(39, 99)[2], 62);  // the dim rim
  EXPECT_EQ(at(41, 101)[3], 0);
  EXPECT_EQ(at(160, 200)[3], 0);
}

TEST_F(KitViewsTest, TheSweepSlidesTheNetThroughTheWindowUntilStopped) {
  // The resource folder must be registered for the "scan_net" image to load.
  platform::Resources::registerFolder(kFerrikResourceFolder);
  auto clip = std::make_shared<ClipRectView>(Rect::make(0, 0, 320, 480), Rect::make(40, 100, 240, 200));
  ui_.window().addSubview(clip);
  clip->startAnimate();
  ui_.settle();
  ASSERT_TRUE(clip->animateView());
  EXPECT_EQ(clip->animateView()->frame(), Rect::make(40, 100, 240, 200));
  EXPECT_TRUE(clip->animateView()->clipsToBounds());
  auto* net = dynamic_cast<platform::ImageView*>(clip->animateView()->subviews().at(0).get());
  ASSERT_TRUE(net);
  ASSERT_TRUE(net->image());
  EXPECT_EQ(net->image()->name(), "scan_net");
  // The net's frame already holds the animation's end, one window height down at y 200, while the
  // animation itself sits on its layer.
  EXPECT_EQ(net->frame(), Rect::make(0, 200, 240, 200));  // the animation's end, at once
  EXPECT_FALSE(net->layer().animationKeys().empty());
  clip->stopAnimate();
  // Stopping the sweep takes the sweep view out of the hierarchy.
  EXPECT_EQ(clip->animateView()->superview(), nullptr);
}

TEST_F(KitViewsTest, TheSelectedRegionIsScaledFromA512WidePictureTo320Points) {
  auto region = std::make_shared<clothesSelectedRegionView>(Rect::make(0, 0, 320, 320));
  ui_.window().addSubview(region);
  region->setCropRegion("0,512,0,512");
  region->toDrawSelectedRegion();
  ui_.settle();
  // 320 / 512 scales the crop "0,512,0,512" to the view's full 320 points on each side.
  EXPECT_EQ(region->left(), 0);
  EXPECT_EQ(region->right(), 320);
  EXPECT_EQ(region->top(), 0);
  EXPECT_EQ(region->bottom(), 320);
  auto drawing = region->lastDrawing();
  ASSERT_TRUE(drawing);
  std::vector<std::pair<platform::Point, platform::Point>> lines;
  for (const auto& op : drawing->operations()) {
    if (op.kind != DrawingOperation::Kind::StrokeLine) continue;
    lines.emplace_back(op.from, op.to);
    EXPECT_EQ(op.lineWidth, 8);
    EXPECT_EQ(op.dash, (std::vector<double>{40, 8}));
    EXPECT_EQ(op.color, platform::Color::whiteColor());
  }
  // The lines are 8 wide. Three of them are lengthened by 4 points, half the line width, so the
  // dashed sides meet at the corners.
  EXPECT_EQ(lines, (std::vector<std::pair<platform::Point, platform::Point>>{
                       {{0, 0}, {320, 0}}, {{320, -4}, {320, 320}}, {{324, 320}, {0, 320}}, {{4, 324}, {4, 0}}}));
  // Fewer than four parts: the frame stays where it was.
  platform::LogCapture log;
  // Only two numbers are given, so the outline keeps its old edges and the problem is logged.
  region->setCropRegion("10,20");
  region->toDrawSelectedRegion();
  EXPECT_EQ(region->right(), 320);
  EXPECT_TRUE(log.contains("four numbers"));
}

TEST_F(KitViewsTest, TheSharedTipStripShowsAndHidesItsMessage) {
  auto parent = std::make_shared<platform::View>(Rect::make(0, 0, 375, 600));
  ui_.window().addSubview(parent);
  auto tip = staticTipView::sharedInst();
  // `sharedInst` answers one strip for the whole process.
  EXPECT_EQ(tip, staticTipView::sharedInst());
  tip->showStaticTipView("请将条码置于框内", *parent);
  ui_.settle();
  EXPECT_EQ(tip->superview(), parent.get());
  EXPECT_EQ(tip->frame(), Rect::make(0, 0, 375, 55));
  // The 300-wide label is centred in the 375-wide strip: (375 - 300) / 2 = 37.5.
  EXPECT_EQ(tip->msgLabel()->frame(), Rect::make(37.5, 12, 300, 30));
  EXPECT_NE(ui_.dump().find("请将条码置于框内"), std::string::npos) << ui_.dump();
  tip->hideStaticTipView();
  ui_.settle();
  EXPECT_EQ(ui_.dump().find("请将条码置于框内"), std::string::npos);
  // Hiding removes the message but keeps the strip in its parent. The test removes the strip
  // itself, so the shared strip does not carry this parent into later tests.
  EXPECT_EQ(tip->superview(), parent.get());
  tip->removeFromSuperview();
}

}  // namespace
