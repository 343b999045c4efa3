/*
 * Tests the striped activity indicator through a UI driver that settles layout and drawing and
 * advances a simulated clock. The fixture puts a 375 by 200 plain-form indicator in the window.
 * The product form is made with no frame after the app interface is registered, and it gets its
 * own test. Each test moves the stripe offset by timer ticks, by direct decrement and increment
 * calls, or by progress values. It then checks the offset, the colour index picked when the
 * indicator draws, and the polygons of the last drawing.
 */
#include "app/View/PXActivityIndicatorView.h"

#include <gtest/gtest.h>

#include "app/View/QMAppInterface.h"
#include "platform/core/check.h"
#include "platform/image/graphics_context.h"
#include "platform/ui/layer.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

namespace {

using platform::DrawingOperation;

class PXActivityIndicatorViewTest : public ::testing::Test {
 protected:
  // Every test starts from this indicator already in the window, settled, and at offset 0, which
  // the later offset arithmetic assumes.
  void SetUp() override {
    indicator_ = std::make_shared<PXActivityIndicatorView>(platform::Rect::make(0, 0, 375, 200));
    ui_.window().addSubview(indicator_);
    ui_.settle();
  }
  // The polygons of the indicator's last drawing.
  static std::vector<DrawingOperation> polygons(const PXActivityIndicatorView& view) {
    std::vector<DrawingOperation> found;
    // With no drawing yet the list is empty. Only fill-polygon operations are kept, so save,
    // restore and other operations don't shift the indices the tests compare.
    if (auto drawing = view.lastDrawing())
      for (const auto& op : drawing->operations())
        if (op.kind == DrawingOperation::Kind::FillPolygon) found.push_back(op);
    return found;
  }
  platform::UiDriver ui_;
  std::shared_ptr<PXActivityIndicatorView> indicator_;
};

TEST_F(PXActivityIndicatorViewTest, ThePlainFormIsAClearStripedViewThatNeverHides) {
  EXPECT_TRUE(indicator_->isPlainForm());
  EXPECT_EQ(indicator_->frame(), platform::Rect::make(0, 0, 375, 200));
  EXPECT_EQ(indicator_->backgroundColor(), platform::Color::clearColor());
  EXPECT_EQ(indicator_->stripeWidth(), 64);
  // At 0.002 s per tick, the 32 ticks that cross the 64-point stripe take 0.064 s.
  EXPECT_EQ(indicator_->animationTimeInterval(), 0.002);
  EXPECT_FALSE(indicator_->isHidden()) << "stopped, the stripes still show";
  // Only the product form carries a mask layer.
  EXPECT_FALSE(indicator_->layer().mask());
}

TEST_F(PXActivityIndicatorViewTest, TheProductFormIsTheIndicatorImagesSizeMaskedByIt) {
  // The no-frame constructor is expected to take its 30 by 30 frame and mask image from the
  // indicator image, so the app interface is registered first.
  QMRegisterAppInterface();
  auto product = std::make_shared<PXActivityIndicatorView>();
  EXPECT_FALSE(product->isPlainForm());
  EXPECT_EQ(product->frame(), platform::Rect::make(0, 0, 30, 30));
  EXPECT_EQ(product->stripeWidth(), 15);
  EXPECT_EQ(product->animationTimeInterval(), 0.02);
  ASSERT_TRUE(product->layer().mask());
  EXPECT_EQ(product->layer().mask()->frame(), platform::Rect::make(0, 0, 30, 30));
  ASSERT_TRUE(product->layer().mask()->contents());
  EXPECT_EQ(product->layer().mask()->contents()->size(), (platform::Size{30, 30}));

  // 8 ticks of 0.02 s: 0, -2, ..., -14, -16, and the next jumps back to 0.
  ui_.window().addSubview(product);
  product->startAnimating();
  // The extra 0.001 s puts the clock just past the eighth tick, so timing rounding cannot leave it
  // one tick short.
  ui_.advance(0.02 * 8 + 0.001);
  // The stripe is 15 and the steps are 2, so the first value at or below -15 is -16, not -15.
  EXPECT_EQ(product->offset(), -16);
  ui_.advance(0.02);
  EXPECT_EQ(product->offset(), 0);
  product->stopAnimating();
  EXPECT_FALSE(product->isAnimating());
}

TEST_F(PXActivityIndicatorViewTest, ThirtyTwoTicksReachMinusTheStripeAndTheNextReturnsToZero) {
  indicator_->startAnimating();
  const auto timer = indicator_->timer();
  indicator_->startAnimating();  // a second start adds no timer
  EXPECT_EQ(indicator_->timer(), timer);
  // Thirty-two steps of 2 take the offset from 0 to -64. The half-tick margin keeps the 33rd tick
  // from firing.
  ui_.advance(0.002 * 32 + 0.0005);
  EXPECT_EQ(indicator_->offset(), -64);
  // The last step went left, so increment reads false.
  EXPECT_FALSE(indicator_->increment());
  // The driver's dump reports the animating state together with the current offset.
  EXPECT_NE(ui_.dump().find("animating stripes=-64"), std::string::npos) << ui_.dump();
  ui_.advance(0.002);
  EXPECT_EQ(indicator_->offset(), 0);
  // Once the animation is stopped, more time leaves the offset where it is.
  indicator_->stopAnimating();
  ui_.advance(0.002 * 5);
  EXPECT_EQ(indicator_->offset(), 0);
  EXPECT_FALSE(indicator_->isAnimating());
}

TEST_F(PXActivityIndicatorViewTest, TheDrawAtAWholeStripeLeftMovesTheColoursOnAndWrapsAfterFive) {
  for (std::int32_t expected = 1; expected <= 6; ++expected) {
    for (int i = 0; i < 33; ++i) indicator_->decrementOffset();  // 0 -> -64 (32 steps) -> 0 (1) ... -64
    while (indicator_->offset() != -64) indicator_->decrementOffset();
    ui_.settle();
    // Each round's draw at -64 moves the index on by one: 1, 2, 3, 4, 5, and then 6 % 6 wraps it
    // to 0.
    EXPECT_EQ(indicator_->nextStripColorIndex(), expected % 6) << "round " << expected;
  }
  // A draw elsewhere changes nothing.
  indicator_->decrementOffset();  // -> 0 after a left step
  ui_.settle();
  EXPECT_EQ(indicator_->nextStripColorIndex(), 0);
}

TEST_F(PXActivityIndicatorViewTest, ARightStepFromZeroJumpsToMinusTheStripeAndTheDrawAtZeroMovesTheColoursBack) {
  // A right step from 0 wraps straight to -64 instead of going to +2.
  indicator_->incrementOffset();
  EXPECT_EQ(indicator_->offset(), -64);
  EXPECT_TRUE(indicator_->increment());
  indicator_->incrementOffset();
  EXPECT_EQ(indicator_->offset(), -62);
  // Thirty-one more steps of 2 from -62 reach 0.
  for (int i = 0; i < 31; ++i) indicator_->incrementOffset();
  EXPECT_EQ(indicator_->offset(), 0);
  // A draw at 0 after a right step moves the index back by one, so 0 wraps round to 5.
  ui_.settle();
  EXPECT_EQ(indicator_->nextStripColorIndex(), 5) << "back from 0 to 5";
  indicator_->incrementOffset();  // -64 after a right step: no change
  ui_.settle();
  EXPECT_EQ(indicator_->nextStripColorIndex(), 5);
}

TEST_F(PXActivityIndicatorViewTest, EachStripeIsAParallelogramLeaningLeftInThePaletteFromTheIndex) {
  auto small = std::make_shared<PXActivityIndicatorView>(platform::Rect::make(0, 0, 100, 20));
  ui_.window().addSubview(small);
  // A 40-point stripe in a 100 by 20 view keeps the polygon count small enough to list.
  small->setStripeWidth(40);
  small->decrementOffset();  // offset -2
  ui_.settle();
  const auto shapes = polygons(*small);
  // x = -2, 38, 78, 118 (< 40 + 100), then 158 stops.
  ASSERT_EQ(shapes.size(), 4u);
  // Along the bottom edge (y 20) each parallelogram spans x to x + 40, and along the top edge (y
  // 0) it spans x - 40 to x, so it leans left by one stripe width.
  EXPECT_EQ(shapes[0].points, (std::vector<platform::Point>{{-2, 20}, {-42, 0}, {-2, 0}, {38, 20}}));
  EXPECT_EQ(shapes[3].points, (std::vector<platform::Point>{{118, 20}, {78, 0}, {118, 0}, {158, 20}}));
  // The four colours follow in palette order, starting from colour index 0.
  const char* colours[] = {"#54E8F5", "#1BB2F1", "#DF6565", "#BDF161"};
  for (std::size_t i = 0; i < shapes.size(); ++i) EXPECT_EQ(shapes[i].color.hexString(), colours[i]) << i;
  auto drawing = small->lastDrawing();
  ASSERT_TRUE(drawing);
  // Save and restore of the graphics state enclose the whole drawing.
  EXPECT_EQ(drawing->operations().front().kind, DrawingOperation::Kind::SaveGState);
  EXPECT_EQ(drawing->operations().back().kind, DrawingOperation::Kind::RestoreGState);

  // Setting a zero stripe width must trip exactly one check, which the capture collects so it can
  // be inspected.
  platform::CheckFailureCapture checks;
  small->setStripeWidth(0);
  ui_.settle();
  ASSERT_EQ(checks.failures().size(), 1u);
  EXPECT_NE(checks.failures()[0].find("self.stripeWidth != 0"), std::string::npos);
}

TEST_F(PXActivityIndicatorViewTest, AProgressStepsByItsDirectionAndTheSameValueStartsTheAnimation) {
  struct Step {
    double points;
    double offset;
    bool animating;
  };
  // Progress is given in points. 20 steps left to -2, and 30, a larger value, steps left again to
  // -4. 25, a smaller value, steps right back to -2. Repeating 25 changes no offset and starts the
  // animation instead.
  for (const Step s : {Step{20, -2, false}, Step{30, -4, false}, Step{25, -2, false}, Step{25, -2, true}}) {
    SCOPED_TRACE(s.points);
    indicator_->setProgress(s.points);
    EXPECT_EQ(indicator_->offset(), s.offset);
    EXPECT_EQ(indicator_->progress(), s.points);
    EXPECT_EQ(indicator_->isAnimating(), s.animating);
  }
}

}  // namespace
