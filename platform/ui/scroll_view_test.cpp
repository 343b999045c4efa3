#include "platform/ui/scroll_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/appearance.h"
#include "platform/ui/control.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Log = std::vector<std::string>;

std::string fmt(Point p) { return "{" + formatNumber(std::round(p.x * 1000) / 1000) + ", " + formatNumber(std::round(p.y * 1000) / 1000) + "}"; }

// Notes each delegate call (scrolls are counted, not noted) and may change the target.
class ScrollRecorder : public ScrollViewDelegate {
 public:
  Log log;
  int scrolls = 0;
  std::vector<Point> offsets;
  std::optional<Point> newTarget;
  std::function<void(ScrollView&)> onEndDragging;
  View* zoomView = nullptr;

  void scrollViewDidScroll(ScrollView& s) override {
    ++scrolls;
    offsets.push_back(s.contentOffset());
  }
  void scrollViewWillBeginDragging(ScrollView& s) override { log.push_back("willBeginDragging"); }
  void scrollViewWillEndDragging(ScrollView& s, Point velocity, Point& target) override {
    log.push_back("willEndDragging v=" + fmt(velocity) + " target=" + fmt(target) + " dragging=" +
                  (s.isDragging() ? "yes" : "no"));
    if (newTarget) target = *newTarget;
  }
  void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override {
    log.push_back(std::string("didEndDragging decelerate=") + (decelerate ? "yes" : "no") + " at " +
                  fmt(s.contentOffset()));
    if (onEndDragging) onEndDragging(s);
  }
  void scrollViewWillBeginDecelerating(ScrollView& s) override { log.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView& s) override {
    log.push_back("didEndDecelerating at " + fmt(s.contentOffset()) + " after " + std::to_string(scrolls));
  }
  void scrollViewDidEndScrollingAnimation(ScrollView& s) override {
    log.push_back("didEndScrollingAnimation at " + fmt(s.contentOffset()) + " after " + std::to_string(scrolls));
  }
  View* viewForZoomingInScrollView(ScrollView& s) override { return zoomView; }
  void scrollViewDidZoom(ScrollView& s) override { log.push_back("didZoom " + formatNumber(s.zoomScale())); }
  void scrollViewDidEndZooming(ScrollView& s, View* view, double scale) override {
    log.push_back("didEndZooming " + formatNumber(scale));
  }
};

class ScrollViewTest : public ::testing::Test {
 protected:
  UiDriver ui{ScreenProfile::phone320x568};
  std::shared_ptr<ScrollRecorder> delegate = std::make_shared<ScrollRecorder>();

  std::shared_ptr<ScrollView> make(Size content, Rect frame = Rect::make(0, 0, 320, 568)) {
    auto s = std::make_shared<ScrollView>(frame);
    s->setContentSize(content);
    s->setDelegate(delegate);
    ui.window().addSubview(s);
    ui.settle();
    return s;
  }
};

// The eased offset of frame k of n of a motion from a to b.
double eased(double a, double b, int k, int n) {
  const double u = static_cast<double>(k) / n;
  return a + (b - a) * (1 - (1 - u) * (1 - u));
}

}  // namespace

TEST_F(ScrollViewTest, ADragFollowsTheFingerAndDeceleratesToTheProjectedTarget) {
  auto s = make({320, 5000});
  std::vector<Point> observed;
  auto observation = s->observe("contentOffset", [&](View& v) { observed.push_back(v.bounds().origin); });

  ui.drag(*s, {0, -200}, {0, -600});
  EXPECT_EQ(s->contentOffset(), (Point{0, 200}));
  EXPECT_FALSE(s->isDragging());
  EXPECT_TRUE(s->isDecelerating());
  // The target is offset + velocity x the deceleration's duration.
  EXPECT_THAT(delegate->log, ElementsAre("willBeginDragging", "willEndDragging v={0, 600} target={0, 500} dragging=yes",
                                         "didEndDragging decelerate=yes at {0, 200}", "willBeginDecelerating"));
  EXPECT_EQ(observed.back(), (Point{0, 200}));

  const int before = delegate->scrolls;
  ui.advance(kScrollFrameInterval);
  EXPECT_EQ(delegate->scrolls, before + 1);
  EXPECT_DOUBLE_EQ(s->contentOffset().y, eased(200, 500, 1, 30));
  ui.advance(kScrollDecelerationDuration - 2 * kScrollFrameInterval);
  EXPECT_TRUE(s->isDecelerating());
  ui.advance(kScrollFrameInterval);
  EXPECT_EQ(delegate->scrolls, before + 30);  // one did-scroll every 1/60 s over 0.5 s
  EXPECT_NEAR(s->contentOffset().y, 500, 1e-9);  // the finger's velocity, measured on the clock
  EXPECT_FALSE(s->isDecelerating());
  EXPECT_EQ(delegate->log.back(), "didEndDecelerating at {0, 500} after " + std::to_string(before + 30));
}

TEST_F(ScrollViewTest, TheDelegateMayChangeTheTargetAndItIsHonoured) {
  auto s = make({320, 5000});
  delegate->newTarget = Point{0, 260};
  ui.drag(*s, {0, -200}, {0, -600});
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, 260}));
  EXPECT_EQ(delegate->log.back(), "didEndDecelerating at {0, 260} after " + std::to_string(delegate->scrolls));

  // A target that is the offset itself: no deceleration.
  delegate->log.clear();
  delegate->newTarget = Point{0, 160};
  ui.drag(*s, {0, 100});
  EXPECT_EQ(delegate->log.back(), "didEndDragging decelerate=no at {0, 160}");
  EXPECT_FALSE(s->isDecelerating());
}

TEST_F(ScrollViewTest, PagingSnapsInTheVelocitysDirectionOrToTheNearestPageAtRest) {
  struct Case {
    double from;
    double delta;     // the finger, along x
    double velocity;  // the finger's, at the lift
    double target;
  };
  const Case cases[] = {
      {0, -100, -300, 320},  // a short flick onwards goes to the next page
      {0, -200, 300, 0},     // moving back at the lift returns
      {0, -192, 0, 320},     // 60 % of a page at rest: the next page
      {0, -128, 0, 0},       // 40 %: back
      {640, 100, 200, 320},  // backwards from the third page
      {960, -50, -400, 960}, // past the last page: springs back to it
  };
  auto s = make({1280, 568});
  s->setPagingEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + formatNumber(c.from) + " delta " + formatNumber(c.delta));
    s->setContentOffset({c.from, 0});
    delegate->log.clear();
    ui.drag(*s, {c.delta, 0}, {c.velocity, 0});
    ASSERT_GE(delegate->log.size(), 2u);
    EXPECT_THAT(delegate->log[1], HasSubstr("target={" + formatNumber(c.target) + ", 0}"));
    ui.advance(kScrollDecelerationDuration);
    EXPECT_EQ(s->contentOffset(), (Point{c.target, 0}));
  }
}

TEST_F(ScrollViewTest, PastAnEdgeTheDragHalvesAndSpringsBackOrHoldsWithoutBouncing) {
  auto s = make({320, 2000});
  ui.drag(*s, {0, 100});
  EXPECT_EQ(s->contentOffset(), (Point{0, -50}));  // half of the finger's way past the top
  EXPECT_THAT(delegate->log, ElementsAre("willBeginDragging", "willEndDragging v={0, 0} target={0, 0} dragging=yes",
                                         "didEndDragging decelerate=yes at {0, -50}", "willBeginDecelerating"));
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  EXPECT_THAT(delegate->log.back(), HasSubstr("didEndDecelerating at {0, 0}"));

  // Dragged past the bottom: 2000 - 568 is the last offset.
  ui.scrollTo(*s, {0, 1432});
  EXPECT_EQ(s->contentOffset(), (Point{0, 1432}));
  ui.drag(*s, {0, -60});
  EXPECT_EQ(s->contentOffset(), (Point{0, 1462}));
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, 1432}));

  s->setBounces(false);
  s->setContentOffset({0, 0});
  delegate->log.clear();
  ui.drag(*s, {0, 100});
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));  // held at the edge
  EXPECT_THAT(delegate->log.back(), "didEndDragging decelerate=no at {0, 0}");
}

TEST_F(ScrollViewTest, AContentThatFitsMovesOnlyWhenItAlwaysBounces) {
  auto s = make({320, 300});
  ui.drag(*s, {0, -80});
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  EXPECT_THAT(delegate->log, ::testing::IsEmpty());  // the pan never began

  s->setAlwaysBounceVertical(true);
  ui.drag(*s, {0, -80});
  EXPECT_EQ(s->contentOffset(), (Point{0, 40}));
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));

  s->setScrollEnabled(false);
  ui.drag(*s, {0, -80});
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  EXPECT_FALSE(s->panGestureRecognizer()->isEnabled());
}

TEST_F(ScrollViewTest, AVerticalListLeavesSidewaysDragsToAPagingViewAroundIt) {
  auto pager = make({640, 568});
  pager->setPagingEnabled(true);
  auto list = std::make_shared<ScrollView>(Rect::make(0, 0, 320, 568));
  list->setContentSize({320, 3000});
  pager->addSubview(list);
  ui.settle();

  ui.drag(*list, {0, -300});
  EXPECT_EQ(list->contentOffset(), (Point{0, 300}));
  EXPECT_EQ(pager->contentOffset(), (Point{0, 0}));

  ui.drag(*list, {-200, 0});
  EXPECT_EQ(list->contentOffset(), (Point{0, 300}));
  EXPECT_EQ(pager->contentOffset(), (Point{200, 0}));
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(pager->contentOffset(), (Point{320, 0}));
}

TEST_F(ScrollViewTest, AnInsetSetAsTheDragEndsHoldsTheSpringBackAndAChangedInsetKeepsTheOffsetInRange) {
  auto s = make({320, 2000});
  // A pull header that holds itself in view: 60 points of inset when the finger lifts.
  delegate->onEndDragging = [](ScrollView& v) { v.setContentInset({60, 0, 0, 0}); };
  ui.drag(*s, {0, 200});  // 100 points past the top against the resistance, lifted at rest
  EXPECT_EQ(s->contentOffset(), (Point{0, -100}));
  EXPECT_TRUE(s->isDecelerating());
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, -60})) << "it springs back to the inset set as the drag ended";
  EXPECT_EQ(delegate->log.back(), "didEndDecelerating at {0, -60} after " + std::to_string(delegate->scrolls));
  delegate->onEndDragging = nullptr;

  // At rest, an inset taken away brings the offset into the range at once.
  const int scrolls = delegate->scrolls;
  s->setContentInset({});
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  EXPECT_EQ(delegate->scrolls, scrolls + 1);
  s->setContentInset({60, 0, 0, 0});
  EXPECT_EQ(s->contentOffset(), (Point{0, 0})) << "an offset in the range stays";

  // Taken away during the spring back, the spring back goes on into the new range.
  delegate->onEndDragging = [](ScrollView& v) { v.setContentInset({60, 0, 0, 0}); };
  ui.drag(*s, {0, 200});
  delegate->onEndDragging = nullptr;
  ui.advance(kScrollFrameInterval);
  const double y = s->contentOffset().y;
  s->setContentInset({});
  EXPECT_EQ(s->contentOffset().y, y) << "no jump";
  delegate->log.clear();
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  EXPECT_THAT(delegate->log, ElementsAre("didEndDecelerating at {0, 0} after " + std::to_string(delegate->scrolls)));

  // While a finger drags, an inset change moves nothing.
  const int finger = ui.touches().touchDown(s->convertPointToView({160, 284}, nullptr));
  ui.settle();
  ui.touches().touchMove(finger, s->convertPointToView({160, 324}, nullptr));
  ui.settle();
  ASSERT_TRUE(s->isDragging());
  const Point dragged = s->contentOffset();
  s->setContentInset({100, 0, 0, 0});
  s->setContentInset({});
  EXPECT_EQ(s->contentOffset(), dragged);
  ui.touches().touchUp(finger);
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
}

TEST_F(ScrollViewTest, AnAnimatedOffsetScrollsEveryFrameAndEndsAfterTheAnimationsDuration) {
  auto s = make({320, 5000});
  s->setContentOffset({0, 300}, true);
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  ui.advance(kScrollFrameInterval);
  EXPECT_DOUBLE_EQ(s->contentOffset().y, eased(0, 300, 1, 18));
  ui.advance(kScrollAnimationDuration - 2 * kScrollFrameInterval);
  EXPECT_THAT(delegate->log, ::testing::IsEmpty());
  ui.advance(kScrollFrameInterval);
  EXPECT_EQ(s->contentOffset(), (Point{0, 300}));
  EXPECT_THAT(delegate->log, ElementsAre("didEndScrollingAnimation at {0, 300} after 18"));

  // Already there: nothing. At once: one did-scroll, and it stops an animation.
  delegate->log.clear();
  s->setContentOffset({0, 300}, true);
  ui.advance(kScrollAnimationDuration);
  EXPECT_THAT(delegate->log, ::testing::IsEmpty());
  s->setContentOffset({0, 900}, true);
  ui.advance(kScrollFrameInterval);
  const int before = delegate->scrolls;
  s->setContentOffset({0, 40});
  ui.advance(kScrollAnimationDuration);
  EXPECT_EQ(delegate->scrolls, before + 1);
  EXPECT_EQ(s->contentOffset(), (Point{0, 40}));
  EXPECT_THAT(delegate->log, ::testing::IsEmpty());
}

TEST_F(ScrollViewTest, TheOffsetIsTheBoundsOriginForConversionsAndTouches) {
  auto s = make({320, 2000});
  auto button = std::make_shared<Control>(Rect::make(0, 600, 320, 44));
  s->addSubview(button);
  s->setDelaysContentTouches(false);
  s->setContentOffset({0, 500});
  EXPECT_EQ(s->bounds().origin, (Point{0, 500}));
  EXPECT_EQ(button->convertPointToView({0, 0}, nullptr), (Point{0, 100}));
  EXPECT_EQ(ui.window().hitTest({10, 110}, nullptr), button.get());
  EXPECT_THAT(UiDriver::dump(*s), HasSubstr("offset={0, 500} content={320, 2000}"));
  s->setContentInset({64, 0, 0, 0});
  EXPECT_THAT(UiDriver::dump(*s), HasSubstr("inset={64, 0, 0, 0}"));
}

TEST_F(ScrollViewTest, ScrollingARectIntoViewMovesTheLeastClampedToTheRange) {
  struct Case {
    Point from;
    Rect rect;
    Point to;
  };
  const Case cases[] = {
      {{0, 0}, Rect::make(0, 100, 320, 44), {0, 0}},        // shows already
      {{0, 0}, Rect::make(0, 600, 320, 44), {0, 76}},       // below: its bottom at the bottom
      {{0, 500}, Rect::make(0, 300, 320, 44), {0, 300}},    // above: its top at the top
      {{0, 0}, Rect::make(0, 1950, 320, 200), {0, 1432}},   // clamped to the last offset
      {{0, 0}, Rect::make(0, 700, 320, 900), {0, 700}},     // taller than the bounds: its top
  };
  auto s = make({320, 2000});
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.rect));
    s->setContentOffset(c.from);
    s->scrollRectToVisible(c.rect, false);
    EXPECT_EQ(s->contentOffset(), c.to);
  }
  s->setContentOffset({0, 0});
  s->scrollRectToVisible(Rect::make(0, 600, 320, 44), true);
  ui.advance(kScrollAnimationDuration);
  EXPECT_EQ(s->contentOffset(), (Point{0, 76}));
  EXPECT_THAT(delegate->log.back(), HasSubstr("didEndScrollingAnimation at {0, 76}"));
}

TEST_F(ScrollViewTest, AFingerThatLandsStopsADecelerationAndTracksUntilItLifts) {
  auto s = make({320, 5000});
  ui.drag(*s, {0, -200}, {0, -600});
  ui.advance(0.1);
  const Point stopped = s->contentOffset();
  const int finger = ui.touches().touchDown({160, 300});
  ui.settle();
  EXPECT_FALSE(s->isDecelerating());
  EXPECT_TRUE(s->isTracking());
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(s->contentOffset(), stopped);
  EXPECT_THAT(delegate->log.back(), "willBeginDecelerating");  // no end call
  ui.touches().touchUp(finger);
  ui.settle();
  EXPECT_FALSE(s->isTracking());
}

TEST_F(ScrollViewTest, ContentTouchesWaitForTheDelayAndADragTakesThemFirst) {
  auto s = make({320, 2000});
  Log events;
  auto control = std::make_shared<Control>(Rect::make(0, 100, 320, 44));
  control->addTarget(ControlAction{"down", [&] { events.push_back("down"); }}, kControlEventTouchDown);
  control->addTarget(ControlAction{"up", [&] { events.push_back("up"); }}, kControlEventTouchUpInside);
  control->addTarget(ControlAction{"cancel", [&] { events.push_back("cancel"); }}, kControlEventTouchCancel);
  s->addSubview(control);
  ui.settle();

  // Held back until the delay has passed.
  int finger = ui.touches().touchDown({160, 120});
  ui.settle();
  EXPECT_FALSE(control->isHighlighted());
  ui.advance(kScrollContentTouchDelay);
  EXPECT_TRUE(control->isHighlighted());
  ui.touches().touchUp(finger);
  ui.settle();
  EXPECT_THAT(events, ElementsAre("down", "up"));

  // A quick tap: both at the lift.
  events.clear();
  ui.tap(*control);
  EXPECT_THAT(events, ElementsAre("down", "up"));

  // A drag that starts within the delay never reaches the control.
  events.clear();
  ui.drag(*s, {0, -100});
  EXPECT_THAT(events, ::testing::IsEmpty());

  // Without the delay the control has the touch at once, and a drag cancels it.
  s->setContentOffset({0, 0});
  s->setDelaysContentTouches(false);
  finger = ui.touches().touchDown({160, 120});
  ui.settle();
  EXPECT_TRUE(control->isHighlighted());
  ui.touches().touchMove(finger, {160, 60});
  ui.touches().touchUp(finger);
  ui.settle();
  EXPECT_THAT(events, ElementsAre("down", "cancel"));
}

// Asks before held touches go on to the content; a no keeps them from it.
class AskingScrollView : public ScrollView {
 public:
  using ScrollView::ScrollView;
  bool answer = true;
  std::vector<std::string> asked;  // the touch's phase and the content view's tag
  bool touchesShouldBegin(const TouchList& touches, const Event* event, View* contentView) override {
    asked.push_back(std::to_string(static_cast<int>(touches.front()->phase())) + " " +
                    std::to_string(contentView ? contentView->tag() : -1));
    return answer;
  }
};

class LoggingView : public View {
 public:
  using View::View;
  std::vector<std::string> log;
  void touchesBegan(const TouchList&, const Event*) override { log.push_back("began"); }
  void touchesEnded(const TouchList&, const Event*) override { log.push_back("ended"); }
  void touchesCancelled(const TouchList&, const Event*) override { log.push_back("cancelled"); }
};

TEST_F(ScrollViewTest, HeldTouchesGoOnToTheContentOnlyAsTheScrollViewAgrees) {
  auto s = std::make_shared<AskingScrollView>(Rect::make(0, 0, 320, 568));
  s->setContentSize({320, 2000});
  auto content = std::make_shared<LoggingView>(Rect::make(0, 100, 320, 44));
  content->setTag(7);
  s->addSubview(content);
  ui.window().addSubview(s);
  ui.settle();

  // A quick tap: asked with the ended touch, then began and ended.
  ui.tap(*content);
  EXPECT_THAT(s->asked, ElementsAre("3 7"));
  EXPECT_THAT(content->log, ElementsAre("began", "ended"));

  // A finger held past the delay: asked while it is down.
  s->asked.clear();
  content->log.clear();
  int finger = ui.touches().touchDown({160, 120});
  ui.advance(kScrollContentTouchDelay * 2);
  ui.touches().touchUp(finger);
  ui.settle();
  EXPECT_THAT(s->asked, ElementsAre("0 7"));
  EXPECT_THAT(content->log, ElementsAre("began", "ended"));

  // A no: the content hears nothing of either.
  s->answer = false;
  s->asked.clear();
  content->log.clear();
  ui.tap(*content);
  finger = ui.touches().touchDown({160, 120});
  ui.advance(kScrollContentTouchDelay * 2);
  ui.touches().touchUp(finger);
  ui.settle();
  EXPECT_EQ(s->asked.size(), 2u);
  EXPECT_TRUE(content->log.empty());
}

TEST_F(ScrollViewTest, ZoomingScalesTheDelegatesViewAndKeepsTheCentre) {
  auto s = make({});
  auto image = std::make_shared<View>(Rect::make(0, 0, 320, 568));
  s->addSubview(image);
  s->setMaximumZoomScale(4);
  s->setMinimumZoomScale(0.5);

  s->setZoomScale(2);  // no view for zooming yet: nothing
  EXPECT_EQ(s->zoomScale(), 1);
  delegate->zoomView = image.get();

  s->setZoomScale(2);
  EXPECT_EQ(s->zoomScale(), 2);
  EXPECT_EQ(image->frame(), Rect::make(0, 0, 640, 1136));
  EXPECT_EQ(s->contentSize(), (Size{640, 1136}));
  EXPECT_EQ(s->contentOffset(), (Point{160, 284}));  // the centre stays
  EXPECT_THAT(delegate->log, ElementsAre("didZoom 2"));

  s->setZoomScale(10);  // clamped to the maximum
  EXPECT_EQ(s->zoomScale(), 4);

  delegate->log.clear();
  s->zoomToRect(Rect::make(0, 0, 160, 284), true);  // the top-left quarter fills the view
  ui.advance(kScrollAnimationDuration);
  EXPECT_EQ(s->zoomScale(), 2);
  EXPECT_EQ(s->contentOffset(), (Point{0, 0}));
  EXPECT_EQ(delegate->log.size(), 19u);  // 18 frames and the end
  EXPECT_EQ(delegate->log.back(), "didEndZooming 2");
  EXPECT_THAT(UiDriver::dump(*s), HasSubstr("zoom=2"));
}

TEST_F(ScrollViewTest, APullPastSixtyPointsBeginsRefreshingAndSendsValueChangedOnce) {
  RefreshControl::appearance().setTintColor(Color::grayColor());
  auto s = make({320, 2000});
  auto refresh = std::make_shared<RefreshControl>();
  int pulls = 0;
  refresh->addTarget(ControlAction{"refreshControlDidPull:", [&] { ++pulls; }}, kControlEventValueChanged);
  s->insertSubviewAtIndex(refresh, 0);
  EXPECT_EQ(refresh->frame(), Rect::make(0, -kRefreshControlHeight, 320, kRefreshControlHeight));
  EXPECT_EQ(refresh->tintColor(), Color::grayColor());

  ui.drag(*s, {0, 100});  // 50 points past the top
  EXPECT_FALSE(refresh->isRefreshing());
  ui.advance(kScrollDecelerationDuration);

  ui.drag(*s, {0, 260});  // past 60 on the way, 130 at the end
  EXPECT_TRUE(refresh->isRefreshing());
  EXPECT_EQ(pulls, 1);
  EXPECT_THAT(UiDriver::dump(*s), HasSubstr("RefreshControl {{0, -60}, {320, 60}} refreshing"));
  ui.advance(kScrollDecelerationDuration);

  ui.drag(*s, {0, 200});  // while refreshing: nothing more
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(pulls, 1);

  refresh->endRefreshing();
  ui.drag(*s, {0, 200});
  EXPECT_EQ(pulls, 2);
  refresh->endRefreshing();

  // Moved by code (as a screen places it over a grey background), it stays there.
  refresh->setFrame(Rect::make(0, -200, 320, 200));
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(refresh->frame(), Rect::make(0, -200, 320, 200));
  refresh->beginRefreshing();
  EXPECT_TRUE(refresh->isRefreshing());
  EXPECT_EQ(pulls, 2);
}
