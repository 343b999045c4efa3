/*
 * Tests View's geometry (frame, bounds and centre, also under transforms), subview tree editing
 * and its callback order, autoresizing, point and rect conversion, hit testing, key-value
 * observation, deferred layout and drawing, owner hooks, first-responder handling and the
 * main-thread check. Each test gets a fresh fixture whose UiDriver supplies the window that views
 * are added to and settle(), which runs the pending end-of-turn layout and drawing. Recorder
 * appends every callback it receives to a vector owned by the test, so whole call sequences can be
 * compared exactly. makeView and expectRectNear shorten view creation and the tolerant comparison
 * of transformed rects.
 */
#include "platform/ui/view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/check.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Used for quarter and eighth turns in the transform cases.
constexpr double kPi = std::numbers::pi;

// Returns a shared_ptr because addSubview and the subview lists work with shared pointers.
std::shared_ptr<View> makeView(double x, double y, double w, double h) {
  return std::make_shared<View>(Rect::make(x, y, w, h));
}

// Compares each component within 1e-9, since frames under rotation or scale come from
// floating-point math; the actual rect is printed on failure.
void expectRectNear(const Rect& got, const Rect& expected) {
  EXPECT_NEAR(got.origin.x, expected.origin.x, 1e-9) << toString(got);
  EXPECT_NEAR(got.origin.y, expected.origin.y, 1e-9) << toString(got);
  EXPECT_NEAR(got.size.width, expected.size.width, 1e-9) << toString(got);
  EXPECT_NEAR(got.size.height, expected.size.height, 1e-9) << toString(got);
}

// Records the tree callbacks it receives, and its layouts and drawings.
class Recorder : public View {
 public:
  // Starts as a 10 x 10 view; the log is held by reference, so the vector must outlive the
  // Recorder.
  Recorder(std::string name, std::vector<std::string>& log)
      : View(Rect::make(0, 0, 10, 10)), name_(std::move(name)), log_(log) {}
  void willMoveToSuperview(View* s) override {
    log_.push_back(name_ + ".willMoveToSuperview(" + (s ? "view" : "nil") + ")");
  }
  void didMoveToSuperview() override { log_.push_back(name_ + ".didMoveToSuperview"); }
  void willMoveToWindow(Window* w) override {
    log_.push_back(name_ + ".willMoveToWindow(" + (w ? "window" : "nil") + ")");
  }
  void didMoveToWindow() override { log_.push_back(name_ + ".didMoveToWindow"); }
  void didAddSubview(View*) override { log_.push_back(name_ + ".didAddSubview"); }
  void willRemoveSubview(View*) override { log_.push_back(name_ + ".willRemoveSubview"); }
  // The base layout runs first, so the entry is logged only after it finishes.
  void layoutSubviews() override {
    View::layoutSubviews();
    log_.push_back(name_ + ".layoutSubviews");
  }
  void drawRect(const Rect&) override { log_.push_back(name_ + ".drawRect"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// A new UiDriver per test keeps windows, pending layout and first responder from leaking between
// tests.
class ViewTest : public ::testing::Test {
 protected:
  UiDriver ui;
};

}  // namespace

TEST_F(ViewTest, FrameBoundsCenterAndTransform) {
  auto v = makeView(10, 20, 100, 50);
  EXPECT_EQ(v->bounds(), Rect::make(0, 0, 100, 50));
  // The centre is the frame origin plus half the size: (10 + 50, 20 + 25).
  EXPECT_EQ(v->center(), (Point{60, 45}));

  v->setCenter({100, 100});
  // The new centre (100, 100) minus half of 100 x 50 gives the origin (50, 75).
  EXPECT_EQ(v->frame(), Rect::make(50, 75, 100, 50));
  v->setBounds(Rect::make(5, 5, 40, 20));  // the centre stays
  // Centre (100, 100) minus half of 40 x 20 gives (80, 90); the bounds origin (5, 5) does not move
  // the frame.
  EXPECT_EQ(v->frame(), Rect::make(80, 90, 40, 20));
  v->setFrame(Rect::make(0, 0, 100, 50));  // the bounds' origin stays
  EXPECT_EQ(v->bounds(), Rect::make(5, 5, 100, 50));

  // Scale 1.2 about the centre: the frame grows around it, bounds stay.
  v->setTransform(AffineTransform::scale(1.2, 1.2));
  // The centre is (50, 25) after the frame set just above; half of 120 x 60 taken from it gives
  // (-10, -5).
  expectRectNear(v->frame(), Rect::make(-10, -5, 120, 60));
  EXPECT_EQ(v->bounds().size, (Size{100, 50}));
  // Setting the frame under the scale: the centre goes to the frame's centre
  // and the bounds take the size whose scaled box is the frame.
  v->setFrame(Rect::make(0, 0, 60, 120));
  EXPECT_EQ(v->center(), (Point{30, 60}));
  // 60 / 1.2 = 50 and 120 / 1.2 = 100; the origin (5, 5) is the one kept by the earlier setFrame.
  expectRectNear(v->bounds(), Rect::make(5, 5, 50, 100));

  // A quarter turn either way swaps the frame's sides about the centre.
  for (double angle : {kPi / 2, -kPi / 2}) {
    auto r = makeView(0, 0, 100, 40);
    r->setTransform(AffineTransform::rotation(angle));
    // The centre is (50, 20); the swapped 40 x 100 box around it starts at (30, -30).
    expectRectNear(r->frame(), Rect::make(30, -30, 40, 100));
    r->setFrame(Rect::make(0, 0, 20, 60));
    EXPECT_NEAR(r->center().x, 10, 1e-9);
    EXPECT_NEAR(r->center().y, 30, 1e-9);
    // Only an unrotated 60 x 20 turns into the 20 x 60 frame.
    expectRectNear(r->bounds(), Rect::make(0, 0, 60, 20));
    r->setTransform(AffineTransform::identity());
    // Centre (10, 30) minus half of 60 x 20 gives (-20, 20).
    expectRectNear(r->frame(), Rect::make(-20, 20, 60, 20));
  }

  // A turn that is no multiple of a right angle has no solution: the size stays.
  auto slanted = makeView(0, 0, 10, 10);
  slanted->setTransform(AffineTransform::rotation(kPi / 4));
  slanted->setFrame(Rect::make(0, 0, 30, 40));
  EXPECT_EQ(slanted->bounds().size, (Size{10, 10}));
  // The centre still moves to the frame's centre even though no size could be solved.
  EXPECT_EQ(slanted->center(), (Point{15, 20}));
}

TEST_F(ViewTest, ViewWithTagSearchesInPreOrder) {
  auto root = makeView(0, 0, 10, 10);
  auto a = makeView(0, 0, 1, 1), a1 = makeView(0, 0, 1, 1), b = makeView(0, 0, 1, 1);
  a->setTag(1);
  a1->setTag(2);
  b->setTag(2);
  root->addSubview(a);
  a->addSubview(a1);
  root->addSubview(b);
  EXPECT_EQ(root->viewWithTag(2), a1.get()) << "depth first, in subview order";
  // root never had setTag called, so its tag is 0 and it matches before any subview is searched.
  EXPECT_EQ(root->viewWithTag(0), root.get()) << "the view itself first";
  EXPECT_EQ(root->viewWithTag(3), nullptr);
  // The search starts at the receiver, so b finds itself.
  EXPECT_EQ(b->viewWithTag(2), b.get());
}

TEST_F(ViewTest, TreeCallbacksInThePlatformsOrder) {
  std::vector<std::string> log;
  auto parent = std::make_shared<Recorder>("parent", log);
  auto other = std::make_shared<Recorder>("other", log);
  auto child = std::make_shared<Recorder>("child", log);
  auto grandchild = std::make_shared<Recorder>("grandchild", log);
  child->addSubview(grandchild);
  ui.window().addSubview(parent);
  log.clear();

  parent->addSubview(child);
  // The mover hears willMoveToSuperview first, then the window calls walk its subtree (all will
  // calls, then all did calls), then didMoveToSuperview, and the new superview hears didAddSubview
  // last.
  EXPECT_THAT(log, ElementsAre("child.willMoveToSuperview(view)", "child.willMoveToWindow(window)",
                               "grandchild.willMoveToWindow(window)", "child.didMoveToWindow",
                               "grandchild.didMoveToWindow", "child.didMoveToSuperview", "parent.didAddSubview"));
  log.clear();

  other->addSubview(child);  // a move out of the window
  // Reparenting removes from the old superview first, and because other is in no window the
  // subtree hears window calls with nil.
  EXPECT_THAT(log,
              ElementsAre("parent.willRemoveSubview", "child.willMoveToSuperview(view)", "child.willMoveToWindow(nil)",
                          "grandchild.willMoveToWindow(nil)", "child.didMoveToWindow", "grandchild.didMoveToWindow",
                          "child.didMoveToSuperview", "other.didAddSubview"));
  EXPECT_EQ(child->superview(), other.get());
  EXPECT_TRUE(parent->subviews().empty());
  log.clear();

  child->removeFromSuperview();
  EXPECT_THAT(log, ElementsAre("other.willRemoveSubview", "child.willMoveToSuperview(nil)", "child.didMoveToSuperview"))
      << "no window calls for a view that was in no window";
  EXPECT_EQ(child->superview(), nullptr);

  // Order of subviews and their layers.
  auto a = makeView(0, 0, 1, 1), b = makeView(0, 0, 1, 1), c = makeView(0, 0, 1, 1);
  // A layer with no view, used to show that view layers are placed around foreign sublayers.
  auto standalone = std::make_shared<Layer>();
  parent->addSubview(a);
  parent->layer().addSublayer(standalone);
  parent->addSubview(b);
  parent->insertSubviewBelow(c, a.get());
  // insertSubviewBelow put c ahead of a, the first subview.
  EXPECT_THAT(parent->subviews(), ElementsAre(c, a, b));
  // Layer order follows subview order; the standalone layer stays where it was added, between a's
  // and b's.
  EXPECT_THAT(parent->layer().sublayers(), ElementsAre(c->layer().shared_from_this(), a->layer().shared_from_this(),
                                                       standalone, b->layer().shared_from_this()));
  parent->bringSubviewToFront(c.get());
  parent->addSubview(a);  // adding again brings to the front
  // From c, a, b: bringing c to the front gives a, b, c, and re-adding a gives b, c, a.
  EXPECT_THAT(parent->subviews(), ElementsAre(b, c, a));
  parent->sendSubviewToBack(a.get());
  parent->insertSubviewAbove(b, c.get());
  // Sending a back gives a, b, c; placing b above c gives a, c, b.
  EXPECT_THAT(parent->subviews(), ElementsAre(a, c, b));
  // b's layer ends up above the standalone layer as well.
  EXPECT_EQ(parent->layer().sublayers().back(), b->layer().shared_from_this());
  parent->addSubview(parent);  // into itself: ignored
  a->addSubview(parent);       // into its own subtree: ignored
  // Both cyclic adds left the tree unchanged.
  EXPECT_EQ(parent->superview(), &ui.window());
}

TEST_F(ViewTest, AutoresizingMasks) {
  using M = AutoresizingMask;
  struct Case {
    M mask;
    // The change is 100 wide and 60 high; margins are 10 left, 190 right, 20 top, 130 bottom.
    Rect expected;  // of a (10, 20, 100, 50) view when its 300 x 200 superview becomes 400 x 260
  };
  const Case cases[] = {
      {kViewAutoresizingNone, Rect::make(10, 20, 100, 50)},
      {kViewAutoresizingFlexibleWidth, Rect::make(10, 20, 200, 50)},
      {kViewAutoresizingFlexibleHeight, Rect::make(10, 20, 100, 110)},
      {kViewAutoresizingFlexibleLeftMargin, Rect::make(110, 20, 100, 50)},
      // Margins 20 and 130 share 60: 8 and 52.
      {kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin, Rect::make(10, 28, 100, 50)},
      // The change is shared in proportion: margins 10 and 190 get 5 and 95.
      {kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin, Rect::make(15, 20, 100, 50)},
      // Width 100 and right margin 190 share 100: 34.48... and 65.51...
      {kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleRightMargin,
       Rect::make(10, 20, 100 + 100 * 100 / 290.0, 50)},
      {kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleRightMargin |
           kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleHeight | kViewAutoresizingFlexibleBottomMargin,
       Rect::make(10 + 100 * 10 / 300.0, 20 + 60 * 20 / 200.0, 100 + 100 * 100 / 300.0, 50 + 60 * 50 / 200.0)},
  };
  // A fresh superview and view per case, so one case's resize cannot affect the next.
  for (const Case& c : cases) {
    auto superview = makeView(0, 0, 300, 200);
    auto v = makeView(10, 20, 100, 50);
    v->setAutoresizingMask(c.mask);
    superview->addSubview(v);
    // The frame is read right after the superview's resize, with no settle, so autoresizing
    // happens inside the setter.
    superview->setFrame(Rect::make(0, 0, 400, 260));
    expectRectNear(v->frame(), c.expected);
  }

  // Margins of 0 share the change evenly.
  auto superview = makeView(0, 0, 100, 100);
  auto full = makeView(0, 0, 100, 100);
  full->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  superview->addSubview(full);
  // Bounds changes also autoresize; both margins are 0, so the 40 extra splits as 20 and 20,
  // giving x = 20.
  superview->setBounds(Rect::make(0, 0, 140, 100));
  EXPECT_EQ(full->frame(), Rect::make(20, 0, 100, 100));

  // No autoresizing when the superview does not autoresize its subviews.
  auto still = makeView(0, 0, 10, 10);
  still->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  superview->addSubview(still);
  // Turned off after still is added, and before the resize.
  superview->setAutoresizesSubviews(false);
  superview->setBounds(Rect::make(0, 0, 200, 100));
  EXPECT_EQ(still->frame(), Rect::make(0, 0, 10, 10));
}

TEST_F(ViewTest, ConvertsPointsAndRectsBetweenViews) {
  auto outer = makeView(10, 20, 200, 200);
  auto inner = makeView(30, 40, 100, 100);
  auto scaled = makeView(0, 0, 50, 50);
  ui.window().addSubview(outer);
  outer->addSubview(inner);
  inner->addSubview(scaled);
  scaled->setTransform(AffineTransform::scale(2, 2));  // frame (-25, -25, 100, 100) in inner

  // A null target means the window: inner's origin is (10 + 30, 20 + 40).
  EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{40, 60}));
  EXPECT_EQ(inner->convertPointToView({0, 0}, outer.get()), (Point{30, 40}));
  EXPECT_EQ(outer->convertPointFromView({0, 0}, inner.get()), (Point{30, 40}));
  EXPECT_EQ(inner->convertPointFromView({40, 60}, nullptr), (Point{0, 0}));
  // (50, 50) lies (25, 25) from the bounds centre; scaled by 2 it is (50, 50) from the centre (25,
  // 25) in inner, giving (75, 75).
  EXPECT_EQ(scaled->convertPointToView({50, 50}, inner.get()), (Point{75, 75}));
  EXPECT_EQ(scaled->convertPointFromView({75, 75}, inner.get()), (Point{50, 50}));
  // scaled's frame in inner, (-25, -25, 100, 100), shifted by inner's window origin (40, 60).
  EXPECT_EQ(scaled->convertRectToView(scaled->bounds(), nullptr), Rect::make(15, 35, 100, 100));

  outer->setBounds(Rect::make(0, 100, 200, 200));  // scrolled by 100
  // The bounds origin y of 100 moves everything inside outer up by 100: 60 - 100 = -40.
  EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{40, -40}));

  // Between windows, through the screen.
  auto second = std::make_shared<Window>(Rect::make(0, 300, 100, 100));
  second->makeKeyAndVisible();
  auto there = makeView(5, 5, 10, 10);
  second->addSubview(there);
  // there's origin is (5, 305) on screen; in outer, which sits at (10, 20) and is scrolled by 100,
  // that is (5 - 10, 305 - 20 + 100).
  EXPECT_EQ(there->convertPointToView({0, 0}, outer.get()), (Point{-5, 285 + 100}));
}

TEST_F(ViewTest, HitTestingThroughHiddenTransparentAndClippedViews) {
  auto container = makeView(0, 0, 200, 200);
  auto back = makeView(0, 0, 100, 100);
  auto front = makeView(0, 0, 100, 100);
  auto outside = makeView(150, 150, 100, 100);  // half outside the container
  ui.window().addSubview(container);
  container->addSubview(back);
  container->addSubview(front);
  container->addSubview(outside);

  // front was added after back, so it is above and is tested first.
  EXPECT_EQ(container->hitTest({50, 50}, nullptr), front.get()) << "front to back";
  front->setHidden(true);
  EXPECT_EQ(container->hitTest({50, 50}, nullptr), back.get());
  front->setHidden(false);
  front->setAlpha(0.01);
  // Alpha 0.01 makes a view miss hits while 0.02 does not, so the cut-off lies between them.
  EXPECT_EQ(container->hitTest({50, 50}, nullptr), back.get());
  front->setAlpha(0.02);
  EXPECT_EQ(container->hitTest({50, 50}, nullptr), front.get());
  front->setUserInteractionEnabled(false);
  EXPECT_EQ(container->hitTest({50, 50}, nullptr), back.get());

  EXPECT_EQ(container->hitTest({175, 175}, nullptr), outside.get());
  // The point lies inside outside's frame but outside container's bounds, so container rejects it
  // before looking at subviews.
  EXPECT_EQ(container->hitTest({225, 225}, nullptr), nullptr) << "outside the superview's bounds";
  container->setClipsToBounds(true);
  EXPECT_EQ(container->hitTest({175, 175}, nullptr), outside.get()) << "clipping does not change hits inside";
  // container misses the point, so the window itself is the hit.
  EXPECT_EQ(ui.window().hitTest({225, 225}, nullptr), &ui.window());
  EXPECT_EQ(container->hitTest({300, 300}, nullptr), nullptr);

  // pointInside may be overridden (a larger touch area).
  class Enlarged : public View {
   public:
    using View::View;
    // Widens the hit area by 20 on every side of the 10 x 10 bounds, to (-20, -20, 50, 50).
    bool pointInside(Point p, const Event*) const override { return bounds().insetBy(-20, -20).contains(p); }
  };
  auto small = std::make_shared<Enlarged>(Rect::make(120, 20, 10, 10));
  container->addSubview(small);
  // (105, 15) is (-15, -5) in small's coordinates: outside its frame but inside the widened area.
  EXPECT_EQ(container->hitTest({105, 15}, nullptr), small.get());
}

TEST_F(ViewTest, KeyValueObservationOfFrameAndFriends) {
  auto v = makeView(0, 0, 10, 10);
  std::vector<std::string> seen;
  // observe returns a token; the observation lasts while the token lives and stops when it is
  // reset.
  auto frame = v->observe("frame", [&](View& view) { seen.push_back("frame " + toString(view.frame())); });
  auto alpha = v->observe("alpha", [&](View& view) { seen.push_back("alpha " + formatNumber(view.alpha())); });
  auto hidden = v->observe("hidden", [&](View&) { seen.push_back("hidden"); });
  auto center = v->observe("center", [&](View&) { seen.push_back("center"); });
  auto bounds = v->observe("bounds", [&](View&) { seen.push_back("bounds"); });
  // Each setter notifies only its own key: setFrame does not notify center or bounds observers,
  // though both change.
  v->setFrame(Rect::make(1, 2, 3, 4));
  // Setting an equal frame still notifies, so observers must tolerate repeats.
  v->setFrame(Rect::make(1, 2, 3, 4));  // announced again, unchanged
  v->setAlpha(0.5);
  v->setHidden(true);
  v->setCenter({0, 0});
  v->setBounds(Rect::make(0, 0, 8, 8));
  frame.reset();
  // Not seen, because the frame token was reset just before.
  v->setFrame(Rect::make(0, 0, 1, 1));
  EXPECT_THAT(
      seen, ElementsAre("frame {{1, 2}, {3, 4}}", "frame {{1, 2}, {3, 4}}", "alpha 0.5", "hidden", "center", "bounds"));
}

TEST_F(ViewTest, LayoutRunsAtTheEndOfTheTurnAndOnLayoutIfNeeded) {
  std::vector<std::string> log;
  auto parent = std::make_shared<Recorder>("parent", log);
  auto child = std::make_shared<Recorder>("child", log);
  parent->addSubview(child);
  ui.window().addSubview(parent);
  // addSubview ran no layout; the last logged call is still a tree callback.
  EXPECT_EQ(log.back(), "parent.didMoveToSuperview") << "nothing laid out inside the call";
  log.clear();
  ui.settle();
  // Layout was deferred to settle and ran once per new view, parent before child.
  EXPECT_THAT(log, ElementsAre("parent.layoutSubviews", "child.layoutSubviews")) << "each new view once, top down";
  log.clear();

  child->setNeedsLayout();
  // Marking twice still gives a single layoutSubviews.
  child->setNeedsLayout();
  parent->setFrame(Rect::make(0, 0, 50, 50));  // a new size needs layout
  parent->setFrame(Rect::make(5, 5, 50, 50));  // a move does not add any
  ui.settle();
  EXPECT_THAT(log, ElementsAre("parent.layoutSubviews", "child.layoutSubviews"));
  log.clear();

  child->setNeedsLayout();
  // Only the child was marked, so the parent's layoutIfNeeded lays out just the child.
  parent->layoutIfNeeded();
  EXPECT_THAT(log, ElementsAre("child.layoutSubviews"));
  EXPECT_FALSE(child->needsLayout());
  log.clear();

  child->setNeedsDisplay();
  // Like layout, repeated display requests give one drawRect at settle, and views that were not
  // marked are not drawn.
  child->setNeedsDisplay();
  EXPECT_TRUE(child->needsDisplay());
  ui.settle();
  EXPECT_THAT(log, ElementsAre("child.drawRect"));

  // Views out of a window are laid out only on request.
  log.clear();
  auto loose = std::make_shared<Recorder>("loose", log);
  loose->setNeedsLayout();
  // settle skips views outside any window, even when they are marked.
  ui.settle();
  EXPECT_TRUE(log.empty());
  loose->layoutIfNeeded();
  EXPECT_THAT(log, ElementsAre("loose.layoutSubviews"));
}

TEST_F(ViewTest, OwnerHearsLayoutAndStandsNextInTheResponderChain) {
  struct Owner : ViewOwner {
    std::vector<std::string> log;
    void viewWillLayoutSubviews() override { log.push_back("willLayout"); }
    void viewDidLayoutSubviews() override { log.push_back("didLayout"); }
    void viewWillMoveToWindow(Window* w) override { log.push_back(w ? "willMoveToWindow" : "willLeaveWindow"); }
    void viewDidMoveToWindow(Window* w) override { log.push_back(w ? "didMoveToWindow" : "didLeaveWindow"); }
  } owner;
  std::vector<std::string> viewLog;
  auto view = std::make_shared<Recorder>("view", viewLog);
  view->setOwner(&owner);
  ui.window().addSubview(view);
  ui.settle();
  // The owner hears the window move during addSubview, then brackets the view's layout at settle.
  EXPECT_THAT(owner.log, ElementsAre("willMoveToWindow", "didMoveToWindow", "willLayout", "didLayout"));
  EXPECT_THAT(viewLog, ElementsAre("view.willMoveToSuperview(view)", "view.willMoveToWindow(window)",
                                   "view.didMoveToWindow", "view.didMoveToSuperview", "view.layoutSubviews"));
  // An owned view's next responder is its owner.
  EXPECT_EQ(view->nextResponder(), &owner);
  auto child = makeView(0, 0, 1, 1);
  view->addSubview(child);
  // A view without an owner passes to its superview.
  EXPECT_EQ(child->nextResponder(), view.get());
  view->removeFromSuperview();
  // Leaving the window calls the owner's viewDidMoveToWindow with null.
  EXPECT_EQ(owner.log.back(), "didLeaveWindow");
}

TEST_F(ViewTest, FirstResponderAndEndEditing) {
  class Field : public View {
   public:
    using View::View;
    // A plain View refuses first responder; Field accepts it.
    bool canBecomeFirstResponder() const override { return true; }
    bool requiresKeyboard() const override { return true; }
  };
  auto form = makeView(0, 0, 100, 100);
  auto field = std::make_shared<Field>(Rect::make(0, 0, 10, 10));
  form->addSubview(field);
  // Becoming first responder fails outside a window.
  EXPECT_FALSE(field->becomeFirstResponder()) << "not in a window";
  ui.window().addSubview(form);
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  // endEditing(false) resigns the field, and the static first responder becomes null.
  EXPECT_TRUE(form->endEditing(false));
  EXPECT_EQ(Responder::firstResponder(), nullptr);

  EXPECT_TRUE(field->becomeFirstResponder());
  form->removeFromSuperview();
  // Removing an ancestor from the window resigns the field.
  EXPECT_FALSE(field->isFirstResponder()) << "leaving the window resigns";
}

TEST_F(ViewTest, TheModelLivesOnTheMainThread) {
  // Without checks, no failure can be captured, so the test is skipped.
  if (!platform::kChecksEnabled) GTEST_SKIP() << "checks are off in this build";
  auto v = makeView(0, 0, 10, 10);
  auto child = makeView(0, 0, 1, 1);
  // Collects check failures so they can be read back below.
  CheckFailureCapture capture;
  // join waits until the call has finished before the failures are inspected.
  std::thread([&] { v->addSubview(child); }).join();
  ASSERT_FALSE(capture.failures().empty());
  // The message names the main-thread rule and the source location in view.cpp.
  EXPECT_THAT(capture.failures().front(), HasSubstr("must run on the main thread (view.cpp:"));
}
