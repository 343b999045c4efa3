#include "app/View/PXActivityIndicatorView.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

namespace {

class PXActivityIndicatorViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    indicator_ = std::make_shared<PXActivityIndicatorView>(platform::Rect::make(0, 0, 375, 200));
    ui_.window().addSubview(indicator_);
    ui_.settle();
  }
  platform::UiDriver ui_;
  std::shared_ptr<PXActivityIndicatorView> indicator_;
};

TEST_F(PXActivityIndicatorViewTest, ThePlainFormIsAClearStripedViewThatNeverHides) {
  EXPECT_TRUE(indicator_->isPlainForm());
  EXPECT_EQ(indicator_->frame(), platform::Rect::make(0, 0, 375, 200));
  EXPECT_EQ(indicator_->backgroundColor(), platform::Color::clearColor());
  EXPECT_EQ(indicator_->stripeWidth(), 64);
  EXPECT_EQ(indicator_->timerStep(), 0.002);
  EXPECT_FALSE(indicator_->isHidden()) << "stopped, the stripes still show";
  EXPECT_FALSE(PXActivityIndicatorView().isPlainForm());
}

TEST_F(PXActivityIndicatorViewTest, EachTickMovesTheStripesOneStepBackUntilStopped) {
  indicator_->startAnimating();
  indicator_->startAnimating();  // a second start adds no timer
  ui_.advance(0.002 * 5 + 0.001);
  EXPECT_EQ(indicator_->stripeOffset(), 64 - 5) << "one step per tick, not two";
  EXPECT_NE(ui_.dump().find("animating stripes=59"), std::string::npos) << ui_.dump();
  indicator_->stopAnimating();
  ui_.advance(0.002 * 5 + 0.001);
  EXPECT_EQ(indicator_->stripeOffset(), 64 - 5);
  EXPECT_FALSE(indicator_->isAnimating());
}

TEST_F(PXActivityIndicatorViewTest, AProgressMovesTheStripesByItsDirectionAndTheSameValueStartsTheAnimation) {
  struct Step {
    double points;
    double offset;
    bool animating;
  };
  for (const Step s : {Step{20, 63, false}, Step{30, 62, false}, Step{25, 63, false}, Step{25, 63, true}}) {
    SCOPED_TRACE(s.points);
    indicator_->setProgress(s.points);
    EXPECT_EQ(indicator_->stripeOffset(), s.offset);
    EXPECT_EQ(indicator_->progress(), s.points);
    EXPECT_EQ(indicator_->isAnimating(), s.animating);
  }
}

}  // namespace
