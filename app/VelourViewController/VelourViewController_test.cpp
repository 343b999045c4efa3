/*
 * Drives a VelourViewController side-menu container on a simulated 320 by 480 point phone. It
 * checks the defaults and the order of delegate events and life-cycle calls around showing and
 * hiding. It also checks panel frames and backdrop alpha during pans, the menu size rules,
 * rotation, content replacement and finding the container from contained controllers. A recording
 * delegate tags each callback with a number so expected sequences stay short. The fixture makes
 * the container the window's root, settles it and clears the life-cycle journal, so each test
 * starts with the menu hidden and sees only the entries it causes.
 */
#include "app/VelourViewController/VelourViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/check.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/recording_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Writes each event with its number in the container's list of events.
struct RecordingDelegate : VelourViewControllerDelegate {
  explicit RecordingDelegate(std::shared_ptr<LifeCycleJournal> j) : journal(std::move(j)) {}
  // The orientation is written as its integer value, which is why a turn to LandscapeLeft appears
  // as "1 rotate to 4" below.
  void willAnimateRotationToInterfaceOrientation(VelourViewController&, InterfaceOrientation o, double d) override {
    journal->write("1 rotate to " + std::to_string(int(o)));
  }
  // Pan events are written only while pans is set, so tests that do not look at pans see no extra
  // entries.
  void didRecognizePanGesture(VelourViewController&, GestureRecognizer&) override {
    if (pans) journal->write("2 pan");
  }
  void willShowMenuViewController(VelourViewController&, ViewController* menu) override { write("3 will show", menu); }
  void didShowMenuViewController(VelourViewController&, ViewController* menu) override { write("4 did show", menu); }
  void willHideMenuViewController(VelourViewController&, ViewController* menu) override { write("5 will hide", menu); }
  // Records visible as seen inside the callback, showing whether the container already counts as
  // hidden when event 6 arrives.
  void didHideMenuViewController(VelourViewController& v, ViewController* menu) override {
    write(std::string("6 did hide, visible ") + (v.visible() ? "yes" : "no"), menu);
  }
  void startShowMenuViewController(VelourViewController&, ViewController* menu) override {
    write("7 start show", menu);
  }
  // Names the menu by its RecordingController name, or nil for a null pointer or another type, so
  // expectations show which controller the container passed.
  void write(const std::string& event, ViewController* menu) {
    auto* named = dynamic_cast<RecordingController*>(menu);
    journal->write(event + (named ? " " + named->name() : std::string(" nil")));
  }
  std::shared_ptr<LifeCycleJournal> journal;
  // Off unless a test switches it on, as PansFromOutsideTheOverlayPresentTheMenuFirst does.
  bool pans = false;
};

class VelourViewControllerTest : public ::testing::Test {
 protected:
  // The delegate is set before the container goes on screen. Settling runs the first layout and
  // appearance, and taking the life-cycle journal discards those entries.
  VelourViewControllerTest() {
    velour->setDelegate(delegate);
    ui.window().setRootViewController(velour);
    ui.settle();
    lifeCycle->take();
  }

  // The overlay controller that holds the menu panel and the backdrop; its view loads only at the
  // first presentation.
  VelourContainerViewController& overlay() { return velour->containerViewController(); }
  View& panel() { return *overlay().containerView(); }
  // Goes from 0 with the panel hidden to 1 with it fully open.
  double backdropAlpha() { return overlay().backgroundView()->alpha(); }
  // The root container's settings on a phone: the menu as wide as the screen less 50.
  void useRootContainerSettings() {
    // On this 320-point screen the menu becomes 270 by 480.
    velour->setLimitMenuViewSize(true);
    velour->setMenuViewSize({Screen::main().bounds().width() - 50, Screen::main().bounds().height()});
  }
  // A finger on the overlay that moves right by each of `moves`, one frame apart.
  void drag(std::initializer_list<double> moves, const std::function<void(double)>& after = {}) {
    const int finger = ui.touches().touchDown({160, 240});
    for (double t : moves) {
      ui.advance(1.0 / 60);
      ui.touches().touchMove(finger, {160 + t, 240});
      if (after) after(t);
    }
    ui.touches().touchUp(finger);
    ui.settle();
  }

  // A scale-2 screen of 320 by 480 points; most expected frames below derive from these numbers,
  // such as the 270-point menu, which is 320 less 50.
  UiDriver ui{ScreenProfile::phone320x480};
  // The controllers write life-cycle calls here and the delegate writes to events, so each journal
  // can be checked without the other's entries.
  std::shared_ptr<LifeCycleJournal> lifeCycle = std::make_shared<LifeCycleJournal>();
  std::shared_ptr<LifeCycleJournal> events = std::make_shared<LifeCycleJournal>();
  std::shared_ptr<RecordingController> content = std::make_shared<RecordingController>("content", lifeCycle);
  std::shared_ptr<RecordingController> menu = std::make_shared<RecordingController>("menu", lifeCycle);
  std::shared_ptr<VelourViewController> velour = std::make_shared<VelourViewController>(content, menu);
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(events);
};

}  // namespace

// These defaults are what the other tests rely on: left direction, a 0.35 s animation duration, no
// width limit and automatic size. The content also supplies the status bar style.
TEST_F(VelourViewControllerTest, ContentFillsTheContainerAndTheDefaults) {
  EXPECT_EQ(content->view()->frame(), ui.window().bounds());
  EXPECT_EQ(content->parentViewController(), velour.get());
  EXPECT_TRUE(velour->panGestureEnabled());
  EXPECT_EQ(velour->direction(), VelourDirection::Left);
  EXPECT_EQ(velour->animationDuration(), 0.35);
  EXPECT_FALSE(velour->limitMenuViewSize());
  EXPECT_TRUE(velour->automaticSize());
  EXPECT_FALSE(velour->visible());
  EXPECT_FALSE(overlay().isViewLoaded()) << "the overlay waits for the first presentation";
  EXPECT_EQ(velour->childViewControllerForStatusBarStyle(), content.get());
}

// Showing uses a 0.5 s spring with damping 0.8 and velocity 1. Hiding uses the container's 0.35 s
// animationDuration, and both animate the panel and the backdrop together.
TEST_F(VelourViewControllerTest, EventsInOrderWhenShownAndHiddenWithAnimation) {
  velour->presentMenuViewController();
  EXPECT_TRUE(velour->visible());
  // Event 7 comes as the show animation starts and again after event 4 when it ends.
  EXPECT_THAT(events->take(), ElementsAre("3 will show menu", "7 start show menu")) << "7 as the animation starts";
  const auto show = ViewAnimation::runningFor(&panel());
  ASSERT_EQ(show.size(), 1u);
  EXPECT_EQ(show[0]->describe().substr(0, 6), "spring");
  EXPECT_EQ(show[0]->duration, 0.5);
  EXPECT_EQ(show[0]->delay, 0);
  EXPECT_EQ(show[0]->springDamping, 0.8);
  EXPECT_EQ(show[0]->springVelocity, 1.0);
  EXPECT_EQ(show[0]->options, kViewAnimationOptionCurveEaseOut);
  // The panel starts at minus its own 270-point width, just off the left edge, and slides to x 0.
  EXPECT_EQ(show[0]->changeOf(&panel(), "frame")->from, AnimationValue(Rect::make(-270, 0, 270, 480)));
  EXPECT_EQ(show[0]->changeOf(&panel(), "frame")->to, AnimationValue(Rect::make(0, 0, 270, 480)));
  EXPECT_NE(show[0]->changeOf(overlay().backgroundView().get(), "alpha"), nullptr)
      << "the backdrop fades in the same animation";
  ui.advance(0.5);
  EXPECT_THAT(events->take(), ElementsAre("4 did show menu", "7 start show menu"));
  // The menu is adopted by the overlay controller, not by the container itself, which is why its
  // parent shows as VelourContainerViewController.
  EXPECT_THAT(lifeCycle->take(),
              ElementsAre("menu willMoveToParent VelourContainerViewController +moving-to",
                          "menu viewDidLoad +moving-to", "menu didMoveToParent VelourContainerViewController",
                          "menu viewWillAppear", "menu viewDidAppear", "menu view in window"))
      << "the menu comes on screen with the overlay";

  bool handled = false;
  velour->hideMenuViewControllerWithCompletionHandler([&] {
    events->write(std::string("handler, visible ") + (velour->visible() ? "yes" : "no"));
    handled = true;
  });
  // Hiding reports event 5 at once; visible stays true until the animation ends. The handler then
  // runs after event 6, when visible is already false.
  EXPECT_THAT(events->take(), ElementsAre("5 will hide menu"));
  const auto hide = ViewAnimation::runningFor(&panel());
  ASSERT_EQ(hide.size(), 1u);
  EXPECT_EQ(hide[0]->duration, 0.35);
  EXPECT_TRUE(velour->visible()) << "until the hide animation ends";
  ui.advance(0.35);
  EXPECT_THAT(events->take(), ElementsAre("6 did hide, visible no menu", "handler, visible no"));
  EXPECT_FALSE(overlay().isAppearing());
  // After hiding, the overlay is detached from any parent.
  EXPECT_EQ(overlay().parentViewController(), nullptr);

  // The start-show flag is still set: only 3, 4 and the final 7.
  velour->presentMenuViewController();
  ui.advance(0.5);
  EXPECT_THAT(events->take(), ElementsAre("3 will show menu", "4 did show menu", "7 start show menu"));
  // Clearing the flag makes the next show report 7 at its start as well as after 4, giving four
  // events instead of three.
  overlay().resetAlreadyShowVar();
  velour->hideMenuViewController();
  ui.advance(0.35);
  // Discards the hide events, which this part does not check.
  events->take();
  velour->presentMenuViewController();
  ui.advance(0.5);
  EXPECT_THAT(events->take(), ElementsAre("3 will show menu", "7 start show menu", "4 did show menu",
                                          "7 start show menu"));
}

// Hiding while already hidden sends no events and never runs the handler, even after a second of
// clock time.
TEST_F(VelourViewControllerTest, HidingWhileHiddenDoesNothingAndTheBackdropTapHides) {
  bool called = false;
  velour->hideMenuViewControllerWithCompletionHandler([&] { called = true; });
  ui.advance(1);
  EXPECT_FALSE(called);
  EXPECT_THAT(events->take(), IsEmpty());

  velour->presentMenuViewController();
  ui.advance(0.5);
  events->take();
  // A tap on the backdrop at x 300, beyond the 270-point panel, hides the menu with the usual
  // events 5 and 6.
  ui.tap(*overlay().backgroundView(), {300, 240});
  ui.advance(0.35);
  EXPECT_THAT(events->take(), ElementsAre("5 will hide menu", "6 did hide, visible no menu"));
  EXPECT_FALSE(velour->visible());
}

TEST_F(VelourViewControllerTest, TheBackdropFollowsThePanelThroughAPanOnA320PointPhone) {
  useRootContainerSettings();
  // Presenting without animation leaves the panel at its hidden x of -270 with a clear backdrop,
  // ready for a pan to bring it in; only event 3 is sent.
  velour->presentMenuViewControllerWithAnimatedApperance(false);
  EXPECT_EQ(panel().frame(), Rect::make(-270, 0, 270, 480)) << "waiting at its hidden position";
  EXPECT_EQ(backdropAlpha(), 0);
  EXPECT_THAT(events->take(), ElementsAre("3 will show menu"));

  struct Step {
    double moved;
    double x;
    double alpha;
    bool startShow;  // event 7 comes at this step
  };
  // Except for the first move, which only begins the pan, the panel's x is -270 plus the finger's
  // offset, capped at 0. The alpha is the open fraction (x + 270) / 270; an offset of 135 gives x
  // -135 and alpha 0.5.
  const std::vector<Step> steps = {
      {15, -270, 0, false},  // the pan begins: the panel's origin is kept
      {20, -250, 20.0 / 270, false},
      {21, -249, 21.0 / 270, true},  // past -250: the show has started
      {135, -135, 0.5, false},
      {270, 0, 1, false},
      {300, 0, 1, false},  // no further than open
  };
  // i walks the steps in step with the moves passed to drag.
  std::size_t i = 0;
  drag({15, 20, 21, 135, 270, 300}, [&](double) {
    const Step& s = steps[i++];
    SCOPED_TRACE("moved " + formatNumber(s.moved));
    EXPECT_EQ(panel().frame(), Rect::make(s.x, 0, 270, 480));
    EXPECT_NEAR(backdropAlpha(), s.alpha, 1e-12);
    EXPECT_EQ(events->take(), s.startShow ? std::vector<std::string>{"7 start show menu"} : std::vector<std::string>{});
  });
  // After the finger lifts the panel finishes opening, and 4 then 7 follow.
  ui.advance(0.5);
  EXPECT_THAT(events->take(), ElementsAre("4 did show menu", "7 start show menu"));
  EXPECT_EQ(panel().frame(), Rect::make(0, 0, 270, 480));
}

// The samples are pan translations; only a last sample smaller than the one before, as 90 then 70,
// hides the menu. A repeated last sample or a last step to the right leaves the menu open at x 0,
// whatever the earlier movement.
TEST_F(VelourViewControllerTest, APanEndingWithLeftwardVelocityHidesOtherwiseItShows) {
  struct Case {
    const char* what;
    std::vector<PanSample> samples;
    bool hides;
  };
  const Case cases[] = {
      {"moving left", {{{-30, 0}}, {{-80, 0}}, {{-60, 0}}}, false},
      {"ending to the left", {{{40, 0}}, {{90, 0}}, {{70, 0}}}, true},
      {"at rest", {{{40, 0}}, {{90, 0}}, {{90, 0}}}, false},
      {"moving right", {{{-40, 0}}, {{-90, 0}}, {{-50, 0}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velour->presentMenuViewController();
    ui.advance(0.5);
    ui.pan(*overlay().view(), c.samples, Point{160, 240});
    ui.advance(1);
    EXPECT_EQ(velour->visible(), !c.hides);
    // Shown cases are hidden again so each case starts from a closed menu.
    if (!c.hides) {
      EXPECT_EQ(panel().frame(), Rect::make(0, 0, 270, 480));
      velour->hideMenuViewController();
      ui.advance(1);
    }
  }
}

// Without the limit, the panel widens with the finger's offset once the offset passes the menu's
// 270, up to the overlay's 320. With the limit it stays at 270, and the origin stays at 0 either
// way.
TEST_F(VelourViewControllerTest, TheWidthLimitOnAndOff) {
  for (bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "limited" : "not limited");
    velour->setLimitMenuViewSize(limit);
    velour->presentMenuViewControllerWithAnimatedApperance(false);
    std::vector<double> widths;
    drag({15, 300, 330, 400}, [&](double) { widths.push_back(panel().frame().width()); });
    EXPECT_EQ(panel().frame().origin.x, 0);
    if (limit) {
      EXPECT_THAT(widths, ElementsAre(270, 270, 270, 270));
    } else {
      EXPECT_THAT(widths, ElementsAre(270, 300, 320, 320)) << "wider up to the overlay's width";
    }
    // Each pass ends with the menu closed so the next pass starts hidden.
    ui.advance(0.5);
    velour->hideMenuViewController();
    ui.advance(1);
  }
}

// Automatic size is the content's width less 50 at its full height. Giving a size turns automatic
// sizing off, and a zero component takes the content's value, so 200 by 0 becomes 200 by 480.
TEST_F(VelourViewControllerTest, AutomaticSizeAndAGivenSize) {
  velour->presentMenuViewController();
  EXPECT_EQ(velour->calculatedMenuViewSize(), (Size{270, 480})) << "the content's width less 50";
  ui.advance(0.5);
  EXPECT_EQ(panel().frame(), Rect::make(0, 0, 270, 480));
  EXPECT_EQ(menu->view()->frame(), Rect::make(0, 0, 270, 480));
  velour->hideMenuViewController();
  ui.advance(1);

  velour->setMenuViewSize({200, 0});
  EXPECT_FALSE(velour->automaticSize());
  velour->presentMenuViewController();
  EXPECT_EQ(velour->calculatedMenuViewSize(), (Size{200, 480})) << "a zero component is the content's";
  ui.advance(0.5);
  EXPECT_EQ(panel().frame(), Rect::make(0, 0, 200, 480));
  // The resize animates to the new frame over the 0.35 s animation duration.
  velour->resizeMenuViewControllerToSize({250, 480});
  ui.advance(0.35);
  EXPECT_EQ(panel().frame(), Rect::make(0, 0, 250, 480));
}

// A rotation while shown brings delegate event 1 with the new orientation. The menu size then
// comes from the container's own landscape bounds: 480 less 50 by 320.
TEST_F(VelourViewControllerTest, RotationWhileShownAndWhileHidden) {
  velour->presentMenuViewController();
  ui.advance(0.5);
  events->take();
  const Rect shown = panel().frame();
  Application::shared().deliverDeviceOrientation(InterfaceOrientation::LandscapeLeft);
  ui.advance(kRotationAnimationDuration);
  EXPECT_THAT(events->take(), ElementsAre("1 rotate to 4"));
  EXPECT_EQ(velour->calculatedMenuViewSize(), (Size{430, 320})) << "from the container's own bounds";
  EXPECT_EQ(panel().frame(), shown) << "on the left the overlay's layout fix changes nothing";
  velour->hideMenuViewController();
  ui.advance(1);
  Application::shared().deliverDeviceOrientation(InterfaceOrientation::Portrait);
  ui.advance(kRotationAnimationDuration);
  // After turning back upright while hidden, the calculated size reads 0 by 0.
  EXPECT_EQ(velour->calculatedMenuViewSize(), (Size{0, 0}));
}

// A pan recognizer on the content view forwards to panGestureRecognized. The container's pan event
// comes first, then the presentation, then the overlay's own pan, and only the first three events
// are checked.
TEST_F(VelourViewControllerTest, PansFromOutsideTheOverlayPresentTheMenuFirst) {
  delegate->pans = true;
  auto outside = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) { velour->panGestureRecognized(r); });
  content->view()->addGestureRecognizer(outside);
  ui.pan(*content->view(), {{{15, 0}}, {{100, 0}}, {{150, 0}}}, Point{20, 240});
  const auto lines = events->take();
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 3), ElementsAre("2 pan", "3 will show menu", "2 pan"))
      << "the container's event, the presentation, then the overlay's event";
  EXPECT_TRUE(velour->visible());
  ui.advance(0.5);
  EXPECT_EQ(panel().frame(), Rect::make(0, 0, 270, 480));

  // With pan gestures switched off, the delegate still gets pan events but the menu is not
  // presented.
  velour->setPanGestureEnabled(false);
  velour->hideMenuViewController();
  ui.advance(1);
  events->take();
  ui.pan(*content->view(), {{{15, 0}}, {{100, 0}}}, Point{20, 240});
  EXPECT_THAT(events->take(), ElementsAre("2 pan", "2 pan", "2 pan")) << "switched off: the events only";
  EXPECT_FALSE(velour->visible());
}

// The lookup finds the container from its content, even through a navigation controller. It finds
// the menu only while shown, when it is a child of the overlay; the container itself and an
// unattached controller give null.
TEST_F(VelourViewControllerTest, AnyContainedControllerFindsTheContainer) {
  auto screen = std::make_shared<RecordingController>("screen", lifeCycle);
  auto nav = std::make_shared<NavigationController>(screen);
  velour->setContentViewController(nav);
  EXPECT_EQ(velourViewController(*screen), velour.get());
  EXPECT_EQ(velourViewController(*nav), velour.get());
  EXPECT_EQ(velourViewController(*menu), nullptr) << "the menu while hidden";
  velour->presentMenuViewController();
  EXPECT_EQ(velourViewController(*menu), velour.get()) << "the menu while shown, through the overlay";
  EXPECT_EQ(velourViewController(*velour), nullptr);
  EXPECT_EQ(velourViewController(*std::make_shared<ViewController>()), nullptr);
}

// The old content leaves completely before the new content moves in. Laying the new content out to
// the overlay's frame loads the overlay, which adopts the menu while the new content is appearing.
TEST_F(VelourViewControllerTest, ReplacingTheContent) {
  auto files = std::make_shared<RecordingController>("files", lifeCycle);
  velour->setContentViewController(files);
  EXPECT_THAT(lifeCycle->take(),
              ElementsAre("content willMoveToParent nil +moving-from", "content viewWillDisappear +moving-from",
                          "content view out of window +moving-from", "content viewDidDisappear +moving-from",
                          "content didMoveToParent nil", "files willMoveToParent VelourViewController +moving-to",
                          "files viewDidLoad +moving-to",
                          // the content takes the overlay's frame: the overlay loads, with the menu
                          "menu willMoveToParent VelourContainerViewController +moving-to",
                          "menu viewDidLoad +moving-to", "menu didMoveToParent VelourContainerViewController",
                          "files viewWillAppear +moving-to",
                          "files view in window +moving-to", "files viewDidAppear +moving-to",
                          "files didMoveToParent VelourViewController"));
  ui.settle();
  EXPECT_EQ(files->view()->frame(), ui.window().bounds());
  // The content view is the first subview, beneath the overlay.
  EXPECT_EQ(velour->view()->subviews().front(), files->view()) << "beneath everything";

  // No content, then a new one: it is attached at once to the loaded view.
  velour->setContentViewController(nullptr);
  auto photos = std::make_shared<RecordingController>("photos", lifeCycle);
  velour->setContentViewController(photos);
  ui.settle();
  // The new content is in the window at once, at the full window bounds.
  EXPECT_EQ(photos->view()->window(), &ui.window());
  EXPECT_EQ(photos->view()->frame(), ui.window().bounds());
}

// CheckFailureCapture records the failed check instead of stopping the test, and exactly one
// failure is expected.
TEST_F(VelourViewControllerTest, ThePanelMovingWithoutADelegateFailsACheck) {
  velour->setDelegate({});
  CheckFailureCapture checks;
  velour->presentMenuViewController();
  ASSERT_EQ(checks.failures().size(), 1u);
  EXPECT_THAT(checks.failures()[0], ::testing::HasSubstr("the side menu's panel moved without a delegate"));
}

// With the panel on the right, the shown frame is 0, 0, 250, 480. After turning to landscape it is
// 50, 0, 430, 320, and back upright 50, 0, 270, 480.
TEST_F(VelourViewControllerTest, ARotationPutsAPanelOnTheRightAgainstTheNewRightEdge) {
  velour->setDirection(VelourDirection::Right);
  velour->presentMenuViewController();
  ui.advance(0.5);
  EXPECT_EQ(panel().frame(), Rect::make(0, 0, 250, 480)) << "on the right the panel is left where it is";
  Application::shared().deliverDeviceOrientation(InterfaceOrientation::LandscapeLeft);
  // Inside the rotation's animation the frame is final at once, the change journaled on the panel.
  ui.settle();
  EXPECT_EQ(panel().frame(), Rect::make(50, 0, 430, 320)) << "the new width less the menu's, at the new size";
  // Either a position or a bounds animation on the panel's layer shows the change ran inside the
  // rotation's animation.
  EXPECT_TRUE(panel().layer().animationForKey("position") || panel().layer().animationForKey("bounds"));
  ui.advance(kRotationAnimationDuration);
  EXPECT_EQ(panel().frame(), Rect::make(50, 0, 430, 320));

  Application::shared().deliverDeviceOrientation(InterfaceOrientation::Portrait);
  ui.advance(kRotationAnimationDuration);
  EXPECT_EQ(panel().frame(), Rect::make(50, 0, 270, 480)) << "back upright: 320 less the 270 of the menu";
}
