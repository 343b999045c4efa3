/*
 * Tests the gesture recognizers through a UiDriver that makes taps, pans, long presses and raw
 * touches on a 320x568 phone window. Each test builds TouchView subviews that log the touch calls
 * they get, and attaches recognizers whose actions append "<label> <state>" to the fixture's
 * `actions`. It then drives input and time and compares both logs. Timing depends on `ui.advance`
 * and on the step durations given to `ui.pan`, so waits such as the double-tap interval come out
 * the same on every run. The Delegate struct lets a test change the three delegate answers between
 * gestures.
 */
#include "platform/ui/gesture_recognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/ui_driver.h"
#include "platform/ui/view.h"

using namespace platform;
using ::testing::ElementsAre;
using State = GestureRecognizerState;

namespace {

// A view that records the touches it is sent.
class TouchView : public View {
 public:
  using View::View;
  // The order of touch calls the view received; a trailing "cancelled" instead of "ended" shows
  // that a recognizer took the touch from the view.
  std::vector<std::string> log;
  void touchesBegan(const TouchList&, const Event*) override { log.push_back("began"); }
  void touchesMoved(const TouchList&, const Event*) override { log.push_back("moved"); }
  void touchesEnded(const TouchList&, const Event*) override { log.push_back("ended"); }
  void touchesCancelled(const TouchList&, const Event*) override { log.push_back("cancelled"); }
};

// Each flag is returned by its matching callback; the defaults let a recognizer begin, forbid
// simultaneous recognition and deliver every touch.
struct Delegate : GestureRecognizerDelegate {
  bool shouldBegin = true;
  bool simultaneous = false;
  bool receive = true;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return shouldBegin; }
  bool shouldRecognizeSimultaneouslyWith(GestureRecognizer&, GestureRecognizer&) override { return simultaneous; }
  bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return receive; }
};

// Velocities are distances divided by step durations, so they are compared with a tolerance rather
// than exactly.
void expectPointNear(Point got, Point expected) {
  EXPECT_NEAR(got.x, expected.x, 1e-6);
  EXPECT_NEAR(got.y, expected.y, 1e-6);
}

// Gives the state word used in action log lines; "?" is only reached for a value outside the
// listed enumerators.
const char* name(State s) {
  switch (s) {
    case State::Possible: return "possible";
    case State::Began: return "began";
    case State::Changed: return "changed";
    case State::Ended: return "ended";
    case State::Cancelled: return "cancelled";
    case State::Failed: return "failed";
  }
  return "?";
}

class GestureTest : public ::testing::Test {
 protected:
  // With no parent the view goes into the window, otherwise into `in`; the returned shared_ptr
  // keeps it alive for the test.
  std::shared_ptr<TouchView> makeView(const Rect& frame, View* in = nullptr) {
    auto v = std::make_shared<TouchView>(frame);
    (in ? *in : ui.window()).addSubview(v);
    return v;
  }
  // A recogniser of type T on `view` whose actions append "<name> <state>".
  template <typename T>
  std::shared_ptr<T> attach(View& view, const std::string& label) {
    // The state is read when the action fires, not when it is attached, so each log line shows the
    // state the recognizer was in at that moment.
    auto r =
        std::make_shared<T>([this, label](GestureRecognizer& g) { actions.push_back(label + " " + name(g.state())); });
    view.addGestureRecognizer(r);
    return r;
  }

  // Full-screen frames in the tests (320x568) match this profile's window.
  UiDriver ui{ScreenProfile::phone320x568};
  std::vector<std::string> actions;
};

}  // namespace

TEST_F(GestureTest, TapRecognisesAndCancelsTheTouchForTheView) {
  auto button = makeView(Rect::make(10, 10, 100, 44));
  auto tap = attach<TapGestureRecognizer>(*button, "tap");
  // A tap is discrete: its action fires once, already in Ended, and the view's touch is cancelled
  // because the recognizer cancels touches by default.
  ui.tap(*button);
  EXPECT_THAT(actions, ElementsAre("tap ended"));
  EXPECT_THAT(button->log, ElementsAre("began", "cancelled"));
  EXPECT_EQ(tap->state(), State::Possible) << "reset once the touches ended";
  // (50, 22) is the centre of the 100x44 button in its own coordinates, so `ui.tap` touches a
  // view's centre.
  EXPECT_EQ(tap->locationInView(button.get()), (Point{50, 22}));

  // With cancelling off, the view keeps its touch even though the tap is recognised, so it gets
  // "ended".
  tap->setCancelsTouchesInView(false);
  button->log.clear();
  ui.tap(*button);
  EXPECT_THAT(button->log, ElementsAre("began", "ended"));

  // Recognisers of ancestors take the touch too; a disabled one does not.
  actions.clear();
  // The inner view has no recognizer; the button's tap still fires because touches on a descendant
  // reach the recognizers of its ancestors.
  auto inner = makeView(Rect::make(0, 0, 10, 10), button.get());
  ui.tap(*inner);
  EXPECT_THAT(actions, ElementsAre("tap ended"));
  tap->setEnabled(false);
  ui.tap(*inner);
  EXPECT_EQ(actions.size(), 1u);

  // A finger that moves too far is no tap.
  tap->setEnabled(true);
  // The finger travels 30 points before it lifts, and no tap is reported.
  ui.pan(*button, {{{30, 0}}});
  EXPECT_EQ(actions.size(), 1u);
}

TEST_F(GestureTest, SingleTapThatRequiresADoubleTapToFailWaitsTheDoubleTapInterval) {
  auto photo = makeView(Rect::make(0, 0, 320, 400));
  auto single = attach<TapGestureRecognizer>(*photo, "single");
  auto twice = attach<TapGestureRecognizer>(*photo, "double");
  twice->numberOfTapsRequired = 2;
  // The single tap now has to wait until the double tap fails before it may end.
  single->requireGestureRecognizerToFail(twice);

  ui.tap(*photo);
  EXPECT_TRUE(actions.empty());
  // 0.01 s short of the interval nothing fires; the last 0.01 s makes the double tap fail, which
  // releases the single tap.
  ui.advance(kDoubleTapInterval - 0.01);
  EXPECT_TRUE(actions.empty());
  ui.advance(0.01);
  EXPECT_THAT(actions, ElementsAre("single ended"));

  actions.clear();
  ui.tap(*photo);
  // A second tap within half the interval completes the double tap, so the single tap fails and
  // stays silent even after another second.
  ui.advance(kDoubleTapInterval / 2);
  ui.tap(*photo);
  EXPECT_THAT(actions, ElementsAre("double ended"));
  ui.advance(1);
  EXPECT_THAT(actions, ElementsAre("double ended")) << "the single tap failed";
  EXPECT_EQ(single->state(), State::Possible);
}

TEST_F(GestureTest, PanTranslationAndVelocity) {
  auto panel = makeView(Rect::make(0, 0, 320, 568));
  auto pan = attach<PanGestureRecognizer>(*panel, "pan");
  std::vector<Point> translations, velocities;
  pan->addTarget([&](GestureRecognizer&) {
    translations.push_back(pan->translationInView(panel.get()));
    velocities.push_back(pan->velocityInView(panel.get()));
  });
  // Offsets are cumulative from (100, 100). The 5-point step does not begin the pan, so it begins
  // at 20. The velocity at (60, 2) is 40/0.02 = 2000 and 2/0.02 = 100, and the final step gives
  // -10/0.01 = -1000.
  ui.pan(*panel, {{{5, 0}, 0.02}, {{20, 0}, 0.02}, {{60, 2}, 0.02}, {{50, 2}, 0.01}}, Point{100, 100});
  EXPECT_THAT(actions, ElementsAre("pan began", "pan changed", "pan changed", "pan ended"));
  EXPECT_THAT(translations, ElementsAre(Point{20, 0}, Point{60, 2}, Point{50, 2}, Point{50, 2}));
  ASSERT_EQ(velocities.size(), 4u);
  expectPointNear(velocities[1], {2000, 100});     // from the last two samples
  expectPointNear(velocities.back(), {-1000, 0});  // leftward at the end
  // The view sees one move before the pan takes the touch, then the cancel.
  EXPECT_THAT(panel->log, ElementsAre("began", "moved", "cancelled"));

  // Translation and velocity in a scaled view's coordinates; setTranslation.
  actions.clear();
  translations.clear();
  auto scaled = makeView(Rect::make(0, 0, 100, 100), panel.get());
  // Scaling by 2 halves window distances when they are measured in the scaled view's coordinates.
  scaled->setTransform(AffineTransform::scale(2, 2));
  Point inScaled, inWindow, velocity;
  pan->addTarget([&](GestureRecognizer& g) {
    // Zeroing at Began drops the 40 points moved before recognition. The final 20 window points
    // therefore read as 10 in the scaled view, and 20/0.1 = 200 points per second in the window
    // becomes 100 there.
    if (g.state() == State::Began) pan->setTranslation({0, 0}, scaled.get());
    if (g.state() != State::Ended) return;
    inScaled = pan->translationInView(scaled.get());
    inWindow = pan->translationInView(nullptr);
    velocity = pan->velocityInView(scaled.get());
  });
  ui.pan(*panel, {{{40, 0}, 0.1}, {{60, 0}, 0.1}}, Point{200, 200});
  EXPECT_EQ(inScaled, (Point{10, 0}));
  EXPECT_EQ(inWindow, (Point{20, 0}));
  expectPointNear(velocity, {100, 0});
  // Outside a gesture the translation reads zero again.
  EXPECT_EQ(pan->translationInView(nullptr), (Point{0, 0})) << "reset after the gesture";

  // A finger that goes up without moving far makes the pan fail.
  actions.clear();
  // A 5-point move and a lift never begin the pan, so no action is logged.
  ui.pan(*panel, {{{5, 5}, 0.1}});
  EXPECT_TRUE(actions.empty());
}

TEST_F(GestureTest, LongPressBeginsAfterTheMinimumDuration) {
  auto cell = makeView(Rect::make(0, 0, 100, 100));
  auto press = attach<LongPressGestureRecognizer>(*cell, "press");
  // Holding 0.01 s less than the minimum fires nothing; the next call uses the driver's default
  // hold.
  ui.longPress(*cell, kLongPressMinimumDuration - 0.01);
  EXPECT_TRUE(actions.empty());
  ui.longPress(*cell);
  EXPECT_THAT(actions, ElementsAre("press began", "press ended"));

  // Began while the finger is still down, at the minimum duration.
  actions.clear();
  const int finger = ui.touches().touchDown({50, 50});
  // Began fires during the time advance while the finger is still down, not when it lifts.
  ui.advance(kLongPressMinimumDuration);
  EXPECT_THAT(actions, ElementsAre("press began"));
  // After Began, a 30-point move is reported as Changed; the movement limit only applies before
  // recognition.
  ui.touches().touchMove(finger, {80, 50});
  ui.touches().touchUp(finger);
  EXPECT_THAT(actions, ElementsAre("press began", "press changed", "press ended"));

  // Moving too far first makes it fail.
  actions.clear();
  const int moving = ui.touches().touchDown({50, 50});
  // Moving 20 points before the minimum duration makes the press fail, and it is back in Possible
  // once the finger lifts.
  ui.touches().touchMove(moving, {50, 70});
  ui.advance(kLongPressMinimumDuration);
  ui.touches().touchUp(moving);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(press->state(), State::Possible);
}

TEST_F(GestureTest, PinchSwipeAndScreenEdgePan) {
  auto view = makeView(Rect::make(0, 0, 320, 568));
  auto pinch = attach<PinchGestureRecognizer>(*view, "pinch");
  TouchInjector& touches = ui.touches();
  // The fingers start 100 apart; after 0.1 s they are 200 apart, so scale = 2 and velocity = (2 -
  // 1) / 0.1 = 10 per second.
  const int a = touches.touchDown({100, 100});
  const int b = touches.touchDown({200, 100});
  ui.advance(0.1);
  touches.touchMove(b, {300, 100});
  EXPECT_DOUBLE_EQ(pinch->scale(), 2);
  EXPECT_DOUBLE_EQ(pinch->velocity(), 10);
  touches.touchUp(b);
  touches.touchUp(a);
  EXPECT_THAT(actions, ElementsAre("pinch began", "pinch ended"));
  // Removing each recognizer before attaching the next keeps the following checks about one
  // recognizer only.
  view->removeGestureRecognizer(pinch.get());

  actions.clear();
  auto swipe = attach<SwipeGestureRecognizer>(*view, "swipe");
  // Moving 60 points right in 0.1 s is a swipe; the same path over 0.6 s and a leftward path are
  // not.
  ui.pan(*view, {{{30, 0}, 0.05}, {{60, 5}, 0.05}}, Point{100, 300});
  EXPECT_THAT(actions, ElementsAre("swipe ended"));
  ui.pan(*view, {{{30, 0}, 0.3}, {{60, 5}, 0.3}}, Point{100, 300});  // too slow
  ui.pan(*view, {{{-60, 0}, 0.05}}, Point{200, 300});                // the wrong way
  EXPECT_THAT(actions, ElementsAre("swipe ended"));
  view->removeGestureRecognizer(swipe.get());

  actions.clear();
  auto edge = attach<ScreenEdgePanGestureRecognizer>(*view, "edge");
  // Only a touch starting at the left edge counts: x = 5 begins, x = 100 does not.
  edge->edges = ScreenEdgePanGestureRecognizer::EdgeLeft;
  ui.pan(*view, {{{50, 0}, 0.05}}, Point{5, 300});
  EXPECT_THAT(actions, ElementsAre("edge began", "edge ended"));
  ui.pan(*view, {{{50, 0}, 0.05}}, Point{100, 300});
  EXPECT_EQ(actions.size(), 2u) << "a finger away from the edge";
}

TEST_F(GestureTest, ExclusionDelegateQuestionsAndSimultaneousRecognition) {
  auto list = makeView(Rect::make(0, 0, 320, 568));
  auto row = makeView(Rect::make(0, 0, 320, 44), list.get());
  auto pan = attach<PanGestureRecognizer>(*list, "pan");
  auto press = attach<LongPressGestureRecognizer>(*row, "press");
  auto tap = attach<TapGestureRecognizer>(*row, "tap");

  // The pan begins first: the tap and the long press can no longer.
  ui.pan(*row, {{{40, 0}, 0.1}, {{80, 0}, 0.6}});
  EXPECT_THAT(actions, ElementsAre("pan began", "pan changed", "pan ended"));

  // Once the long press began, the pan may not, unless a delegate allows both.
  actions.clear();
  const int finger = ui.touches().touchDown({100, 20});
  // Here the press begins before any movement, so the later 60-point move goes to the press as
  // Changed and the pan is held back.
  ui.advance(kLongPressMinimumDuration);
  ui.touches().touchMove(finger, {160, 20});
  ui.touches().touchUp(finger);
  EXPECT_THAT(actions, ElementsAre("press began", "press changed", "press ended"));

  actions.clear();
  auto delegate = std::make_shared<Delegate>();
  // With simultaneous recognition allowed on the pan, it begins during the same move while the
  // press is still active, and both end at the lift.
  delegate->simultaneous = true;
  pan->setDelegate(delegate);
  const int again = ui.touches().touchDown({100, 20});
  ui.advance(kLongPressMinimumDuration);
  ui.touches().touchMove(again, {160, 20});
  ui.touches().touchUp(again);
  EXPECT_THAT(actions, ElementsAre("press began", "press changed", "pan began", "press ended", "pan ended"));

  // shouldBegin refuses; shouldReceiveTouch keeps the touch away.
  actions.clear();
  row->log.clear();
  auto tapDelegate = std::make_shared<Delegate>();
  // A refused begin makes the tap fail, so nothing takes the touch and the view ends it normally.
  tapDelegate->shouldBegin = false;
  tap->setDelegate(tapDelegate);
  ui.tap(*row);
  EXPECT_TRUE(actions.empty());
  EXPECT_THAT(row->log, ElementsAre("began", "ended")) << "nothing recognised, the view keeps the touch";
  tapDelegate->shouldBegin = true;
  // Refusing the touch keeps it away from the tap altogether, so no action fires until delivery is
  // allowed again.
  tapDelegate->receive = false;
  ui.tap(*row);
  EXPECT_TRUE(actions.empty());
  tapDelegate->receive = true;
  ui.tap(*row);
  EXPECT_THAT(actions, ElementsAre("tap ended"));
}
