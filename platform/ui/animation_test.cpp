/*
 * Tests of layer animation descriptions and of the view block animations that turn property
 * changes into them, run on a UiDriver's virtual clock. The fixture puts views into the driver's
 * window and records completion blocks as "name finished" or "name interrupted"; AnimationRecorder
 * logs layer delegate calls in the same way. The tests check that model values change at once,
 * that completions and delegate calls arrive on later turns (after `settle`) and never inside the
 * call, and when animations end, are replaced or are removed.
 */
#include "platform/ui/animation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <numbers>

#include "platform/ui/layer.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view.h"
#include "platform/ui/view_animation.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class AnimationTest : public ::testing::Test {
 protected:
  std::shared_ptr<View> makeView(const Rect& frame) {
    auto v = std::make_shared<View>(frame);
    ui.window().addSubview(v);
    return v;
  }

  UiDriver ui;
  std::vector<std::string> done;
  // Each completion becomes one line, so the order of completions can be checked with ElementsAre.
  AnimationCompletion record(std::string name) {
    return [this, name](bool finished) { done.push_back(name + (finished ? " finished" : " interrupted")); };
  }
};

struct AnimationRecorder : AnimationDelegate {
  std::vector<std::string> log;
  void animationDidStart(const Animation& a) override { log.push_back("start " + a.describe()); }
  void animationDidStop(const Animation& a, bool finished) override {
    log.push_back(std::string(finished ? "stop finished " : "stop removed ") + a.describe());
  }
};

}  // namespace

TEST_F(AnimationTest, ValuesAreFinalAtOnceAndTheCompletionComesAtDelayPlusDuration) {
  // Moving a 100×100 frame from x 0 to 50 moves the centre from {50, 50} to {100, 50}. That is why
  // a position animation is expected with those values, and why no bounds key appears.
  auto v = makeView(Rect::make(0, 0, 100, 100));
  View::animateWithDuration(
      kPushTransitionDuration, 0.1, kViewAnimationOptionCurveEaseOut,
      [&] {
        v->setFrame(Rect::make(50, 0, 100, 100));
        v->setAlpha(0.5);
      },
      record("move"));
  EXPECT_EQ(v->frame(), Rect::make(50, 0, 100, 100));
  EXPECT_EQ(v->alpha(), 0.5);

  const auto running = ViewAnimation::runningFor(v.get());
  ASSERT_EQ(running.size(), 1u);
  const ViewAnimationRecord& r = *running.front();
  EXPECT_EQ(r.duration, kPushTransitionDuration);
  EXPECT_EQ(r.delay, 0.1);
  const auto* frame = r.changeOf(v.get(), "frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->from, AnimationValue(Rect::make(0, 0, 100, 100)));
  EXPECT_EQ(frame->to, AnimationValue(Rect::make(50, 0, 100, 100)));
  EXPECT_EQ(v->layer().animationKeys(), (std::vector<std::string>{"position", "opacity"})) << "bounds unchanged";
  auto position = std::dynamic_pointer_cast<const BasicAnimation>(v->layer().animationForKey("position"));
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->fromValue, AnimationValue(Point{50, 50}));
  EXPECT_EQ(position->toValue, AnimationValue(Point{100, 50}));
  EXPECT_EQ(position->timingFunction, kMediaTimingFunctionEaseOut);

  ui.settle();
  // One millisecond before delay plus duration nothing has completed; the last millisecond brings
  // the completion.
  ui.advance(0.1 + kPushTransitionDuration - 0.001);
  EXPECT_TRUE(done.empty());
  ui.advance(0.001);
  EXPECT_THAT(done, ElementsAre("move finished"));
  // When an animation finishes, its layer animations are gone.
  EXPECT_TRUE(v->layer().animationKeys().empty());
  EXPECT_EQ(ViewAnimation::journal().back()->state, ViewAnimationRecord::State::Finished);
}

TEST_F(AnimationTest, ALaterAnimationOfTheSamePropertyOrRemovalEndsTheEarlierOneUnfinished) {
  auto v = makeView(Rect::make(0, 0, 100, 100));
  View::animateWithDuration(
      kModalTransitionDuration,
      [&] {
        v->setCenter({10, 10});
      },
      record("first"));
  // This changes the same property (position, by way of the centre), so it interrupts the first
  // animation. The interruption is reported only on the next settle.
  View::animateWithDuration(
      kAlertAnimationDuration,
      [&] {
        v->setCenter({20, 20});
      },
      record("second"));
  EXPECT_TRUE(done.empty()) << "never inside the call";
  ui.settle();
  EXPECT_THAT(done, ElementsAre("first interrupted"));
  ui.advance(kAlertAnimationDuration);
  EXPECT_THAT(done, ElementsAre("first interrupted", "second finished"));

  // A different property of the same view does not interrupt.
  done.clear();
  // Opacity and position are different keys, so both animations run to their end.
  View::animateWithDuration(
      kAlertAnimationDuration, [&] { v->setAlpha(0); }, record("fade"));
  View::animateWithDuration(
      kAlertAnimationDuration,
      [&] {
        v->setCenter({0, 0});
      },
      record("move"));
  ui.advance(kAlertAnimationDuration);
  EXPECT_THAT(done, ElementsAre("fade finished", "move finished"));

  // Removing the layer's animations (a stop) or the view ends them.
  done.clear();
  View::animateWithDuration(
      kAlertAnimationDuration, [&] { v->setAlpha(1); }, record("stopped"));
  // Removing the layer's animations interrupts the alpha animation; removing the parent view below
  // interrupts its child's animation in the same way.
  v->layer().removeAllAnimations();
  auto child = std::make_shared<View>();
  v->addSubview(child);
  View::animateWithDuration(
      kAlertAnimationDuration, [&] { child->setAlpha(0); }, record("removed"));
  v->removeFromSuperview();
  ui.settle();
  EXPECT_THAT(done, ElementsAre("stopped interrupted", "removed interrupted"));
  ui.advance(kAlertAnimationDuration);
  // An interrupted animation does not complete a second time when its duration runs out.
  EXPECT_EQ(done.size(), 2u) << "no second completion";
}

TEST_F(AnimationTest, FrameObserversHearTheFinalValueInsideTheBlock) {
  auto v = makeView(Rect::make(0, 0, 100, 100));
  std::vector<std::string> seen;
  auto observation = v->observe("frame", [&](View& view) {
    seen.push_back(toString(view.frame()) + (ViewAnimation::isInAnimationBlock() ? " in block" : ""));
  });
  View::animateWithDuration(0.5, 0, 0.8, 1.0, kViewAnimationOptionCurveEaseOut,
                            [&] { v->setFrame(Rect::make(-270, 0, 270, 480)); }, {});
  // The observer runs inside the block and already sees the final frame.
  EXPECT_THAT(seen, ElementsAre("{{-270, 0}, {270, 480}} in block"));
  const auto r = ViewAnimation::runningFor(v.get()).front();
  EXPECT_EQ(r->kind, ViewAnimationRecord::Kind::Spring);
  EXPECT_EQ(r->springDamping, 0.8);
  EXPECT_EQ(r->springVelocity, 1.0);
  EXPECT_THAT(r->describe(), HasSubstr("spring 0.5s damping 0.8 velocity 1"));
}

TEST_F(AnimationTest, TransitionsRepeatsAndLayoutInsideABlock) {
  auto container = makeView(Rect::make(0, 0, 100, 100));
  auto overlay = std::make_shared<View>(Rect::make(0, 0, 10, 10));
  View::transitionWithView(
      container, 0.1, kViewAnimationOptionTransitionCrossDissolve,
      [&] {
        container->addSubview(overlay);
        overlay->setAlpha(0.3);
      },
      record("dissolve"));
  auto transition = std::dynamic_pointer_cast<const Transition>(container->layer().animationForKey("transition"));
  ASSERT_NE(transition, nullptr);
  EXPECT_EQ(transition->type, kTransitionFade);
  // A cross-dissolve records one fade transition on the container; the overlay's changes are
  // journalled but get no layer animations of their own.
  EXPECT_TRUE(overlay->layer().animationKeys().empty()) << "the transition covers the block's changes";
  EXPECT_NE(ViewAnimation::journal().back()->changeOf(overlay.get(), "alpha"), nullptr);
  ui.advance(0.1);
  EXPECT_THAT(done, ElementsAre("dissolve finished"));

  // With the repeat option an animation runs until it is ended.
  done.clear();
  View::animateWithDuration(
      1.6, 0, kViewAnimationOptionRepeat | kViewAnimationOptionAllowUserInteraction,
      [&] {
        overlay->setCenter({5, 100});
      },
      record("net"));
  // With the repeat option, even 100 seconds bring no completion; only removing the position key
  // ends it, as interrupted.
  ui.advance(100);
  EXPECT_TRUE(done.empty());
  overlay->layer().removeAnimationForKey("position");
  ui.settle();
  EXPECT_THAT(done, ElementsAre("net interrupted"));

  // Frames that layout sets inside a block belong to the animation.
  class Row : public View {
   public:
    using View::View;
    double inset = 0;
    void layoutSubviews() override {
      View::layoutSubviews();
      subviews().front()->setFrame(bounds().insetBy(inset, 0));
    }
  };
  auto row = std::make_shared<Row>(Rect::make(0, 0, 100, 40));
  container->addSubview(row);
  auto content = std::make_shared<View>();
  row->addSubview(content);
  ui.settle();
  View::animateWithDuration(0.3, [&] {
    row->inset = 10;
    row->setNeedsLayout();
    row->layoutIfNeeded();
  });
  // The layout run inside the block insets the 100×40 bounds by 10 on each side, giving {10, 0,
  // 80, 40}, and that frame change is recorded in the animation.
  EXPECT_EQ(content->frame(), Rect::make(10, 0, 80, 40));
  EXPECT_NE(ViewAnimation::journal().back()->changeOf(content.get(), "frame"), nullptr);
}

TEST_F(AnimationTest, KeyFrameAnimationIsRecordedWithItsValuesAndKey) {
  auto form = makeView(Rect::make(20, 90, 280, 169));
  auto delegate = std::make_shared<AnimationRecorder>();
  auto bounce = KeyframeAnimation::animationWithKeyPath("position");
  bounce->values = {Point{160, -84.5}, Point{160, 194.5}, Point{160, 164.5}, Point{160, 174.5}};
  bounce->duration = 0.4;
  bounce->removedOnCompletion = false;
  bounce->fillMode = kFillModeForwards;
  bounce->delegate = delegate;
  form->layer().addAnimation(*bounce, "bounceAnimation");
  bounce->values.clear();  // the layer keeps its own copy

  // The centre of {20, 90, 280, 169} is {160, 174.5}; this matches the last keyframe only because
  // the test placed the view there, since adding an animation moves nothing.
  EXPECT_EQ(form->center(), (Point{160, 174.5})) << "adding never changes the model value";
  auto recorded = std::dynamic_pointer_cast<const KeyframeAnimation>(form->layer().animationForKey("bounceAnimation"));
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->keyPath, "position");
  // The caller's values were cleared after the add, but the layer's copy still has all four.
  EXPECT_EQ(recorded->values.size(), 4u);
  EXPECT_EQ(recorded->values[1], AnimationValue(Point{160, 194.5}));
  EXPECT_TRUE(delegate->log.empty()) << "delegate calls come on later turns";
  ui.settle();
  EXPECT_THAT(delegate->log, ElementsAre(HasSubstr("start keyframe position")));
  EXPECT_THAT(ui.dump(), HasSubstr("~ keyframe position [{160, -84.5}, {160, 194.5}, {160, 164.5}, {160, 174.5}] "
                                   "key=\"bounceAnimation\" (0.4s left)"));

  ui.advance(0.4);
  EXPECT_THAT(delegate->log, ElementsAre(HasSubstr("start"), HasSubstr("stop finished keyframe position")));
  // With removedOnCompletion false, the finished animation stays on the layer; removing it
  // afterwards does not report a second stop.
  EXPECT_NE(form->layer().animationForKey("bounceAnimation"), nullptr) << "not removed on completion";
  form->layer().removeAnimationForKey("bounceAnimation");
  ui.settle();
  EXPECT_EQ(delegate->log.size(), 2u) << "an ended animation stops only once";
}

TEST_F(AnimationTest, EndlessSpinStopsOnlyWhenRemoved) {
  auto icon = makeView(Rect::make(0, 0, 20, 20));
  auto delegate = std::make_shared<AnimationRecorder>();
  auto spin = BasicAnimation::animationWithKeyPath("transform.rotation.z");
  spin->toValue = 2 * std::numbers::pi;
  spin->duration = 5;
  spin->repeatCount = FLT_MAX;
  spin->cumulative = false;
  spin->delegate = delegate;
  // An empty key attaches the animation without listing it among the keys.
  icon->layer().addAnimation(*spin, "");
  EXPECT_TRUE(icon->layer().animationKeys().empty()) << "no key";
  ASSERT_EQ(icon->layer().attachedAnimations().size(), 1u);
  EXPECT_THAT(ui.dump(), HasSubstr("~ basic transform.rotation.z to 6.283185307 (forever)"));
  // An hour of virtual time brings no stop to an endless animation; only its removal stops it, as
  // removed.
  ui.advance(3600);
  EXPECT_THAT(delegate->log, ElementsAre(HasSubstr("start")));
  icon->layer().removeAllAnimations();
  ui.settle();
  EXPECT_THAT(delegate->log, ElementsAre(HasSubstr("start"), HasSubstr("stop removed")));

  // Replacing the animation under a key stops the earlier one.
  delegate->log.clear();
  auto fade = BasicAnimation::animationWithKeyPath("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  fade->repeatCount = 2;
  fade->autoreverses = true;
  fade->delegate = delegate;
  EXPECT_DOUBLE_EQ(fade->activeDuration(), 4 * kDefaultLayerAnimationDuration);
  icon->layer().addAnimation(*fade, "animateOpacity");
  // Adding under the same key again stops the earlier copy as removed, then starts the new one.
  icon->layer().addAnimation(*fade, "animateOpacity");
  ui.settle();
  EXPECT_THAT(delegate->log, ElementsAre(HasSubstr("start"), HasSubstr("stop removed"), HasSubstr("start")));
  ui.advance(fade->activeDuration());
  EXPECT_THAT(delegate->log.back(), HasSubstr("stop finished"));
  // removedOnCompletion defaults to true, so the finished fade is detached.
  EXPECT_TRUE(icon->layer().attachedAnimations().empty());

  // A group and a transition describe themselves.
  AnimationGroup group;
  group.animations = {fade, spin};
  // The spin has only toValue set, so its part shows only "to".
  EXPECT_EQ(group.describe(), "group (basic opacity from 1 to 0; basic transform.rotation.z to 6.283185307)");
  Transition t;
  EXPECT_EQ(t.describe(), "transition fade");
}
