/*
 * Checks ViewController's life cycle against a shared LifeCycleJournal. Each RecordingController
 * writes its calls there as lines such as "B viewWillAppear animated +presented", and each test
 * compares `journal->take()` (the lines since the last take) with the exact order the header
 * promises. UiDriver owns the window and the clock: `settle` lets later main-loop turns and layout
 * passes run, and `advance` moves time so that animations end. Tests cover view loading, root
 * changes, presentation and its refusals, containment, rotation, the status bar, memory warnings
 * and titles.
 */
#include "platform/ui/view_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/log.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/recording_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The fixture gives every test a fresh driver and journal, so lines from one test never reach
// another's expectations.
class ViewControllerTest : public ::testing::Test {
 protected:
  // Every controller made here writes into the fixture's journal under `name`. The journal's order
  // across controllers is what the tests compare.
  std::shared_ptr<RecordingController> make(const std::string& name) {
    return std::make_shared<RecordingController>(name, journal);
  }
  // A completion that writes into the journal.
  OnceCallback<void()> completion(const std::string& line = "completion") {
    // The lambda holds its own copy of the journal pointer, so the line is written even if the
    // presenter or the presented controller has been released by the time the completion runs.
    return [j = journal, line] { j->write(line); };
  }

  UiDriver ui;
  std::shared_ptr<LifeCycleJournal> journal = std::make_shared<LifeCycleJournal>();
};

// Adds `child` to `parent` the way containers do.
void addChild(ViewController& parent, const std::shared_ptr<ViewController>& child) {
  // The containment protocol's order matters here. `addChildViewController` sends willMoveToParent
  // and sets the moving-to flag. Adding the view to a visible parent then brings the appearance
  // calls, and `didMoveToParentViewController` clears the flag. Putting the view in first would
  // make the child appear before it has a parent.
  parent.addChildViewController(child);
  parent.view()->addSubview(child->view());
  child->didMoveToParentViewController(&parent);
}

// Removal mirrors `addChild`. willMoveToParent(nullptr) sets the moving-from flag before the view
// leaves the window, so the disappearance calls carry it. `removeFromParentViewController` then
// sends didMoveToParent(nil) and drops the child.
void removeChild(ViewController& child) {
  child.willMoveToParentViewController(nullptr);
  child.view()->removeFromSuperview();
  child.removeFromParentViewController();
}

}  // namespace

// `loads` counts the calls of `loadView` to show that `view()` loads only once. The override still
// calls the base, which makes the screen-sized view.
TEST_F(ViewControllerTest, TheViewLoadsOnceOnFirstUseAndJoinsTheResponderChain) {
  struct Custom : RecordingController {
    using RecordingController::RecordingController;
    int loads = 0;
    void loadView() override {
      ++loads;
      ViewController::loadView();
    }
  };
  auto a = std::make_shared<Custom>("A", journal);
  EXPECT_FALSE(a->isViewLoaded());
  EXPECT_THAT(journal->lines, IsEmpty());
  // The first `view()` builds the view and sends viewDidLoad; the second call at 373 finds `view_`
  // set and returns it without loading.
  View& view = *a->view();
  a->view();
  EXPECT_EQ(a->loads, 1);
  EXPECT_THAT(journal->take(), ElementsAre("A viewDidLoad"));
  // The base `loadView` sizes the view to the screen's bounds; the nextResponder check shows the
  // controller sits between its view and the view's superview.
  EXPECT_EQ(view.frame(), Screen::main().bounds());
  EXPECT_EQ(view.owner(), a.get());
  EXPECT_EQ(view.nextResponder(), a.get());

  // Once it is the root, the controller's next responder is the window, because its view's
  // superview is the window. The window hands on to the application.
  ui.window().setRootViewController(a);
  EXPECT_EQ(a->nextResponder(), &ui.window());
  EXPECT_EQ(ui.window().nextResponder(), &Application::shared());
  // The test drops its own pointer; the window still holds the root, so the view's owner is still
  // that controller.
  a.reset();
  EXPECT_EQ(ui.window().rootViewController()->view()->owner(), ui.window().rootViewController().get());
}

TEST_F(ViewControllerTest, WindowRootSetRow) {
  // `layout` makes the journal record the layout calls as well. This shows viewDidAppear waits for
  // the layout pass on a later turn.
  journal->layout = true;
  auto a = make("A");
  ui.window().setRootViewController(a);
  EXPECT_THAT(journal->take(), ElementsAre("A viewDidLoad", "A viewWillAppear", "A view in window"));
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("A viewWillLayoutSubviews", "A viewDidLayoutSubviews", "A viewDidAppear"));
  EXPECT_EQ(a->view()->frame(), ui.window().bounds());

  auto b = make("B");
  ui.window().setRootViewController(b);
  // When the root is replaced, B loads first. A's willDisappear comes before B's willAppear. A's
  // view leaves and A finishes disappearing at once, while B's viewDidAppear waits for the layout
  // pass.
  EXPECT_THAT(journal->take(), ElementsAre("B viewDidLoad", "A viewWillDisappear", "B viewWillAppear",
                                           "A view out of window", "A viewDidDisappear", "B view in window"));
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("B viewWillLayoutSubviews", "B viewDidLayoutSubviews", "B viewDidAppear"));
  EXPECT_EQ(a->view()->superview(), nullptr);

  // Hiding the window makes the root disappear at once; showing it makes it
  // appear again after the layout pass.
  journal->layout = false;
  // With layout recording off, only the appearance calls remain. Hiding ends the disappearance at
  // once, but showing again leaves B appearing until `settle`.
  ui.window().setHidden(true);
  EXPECT_THAT(journal->take(), ElementsAre("B viewWillDisappear", "B viewDidDisappear"));
  ui.window().makeKeyAndVisible();
  EXPECT_THAT(journal->take(), ElementsAre("B viewWillAppear"));
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("B viewDidAppear"));
}

// This window is never made key and visible, so setting its root loads the view and places it with
// no appearance calls. Both calls come only after `makeKeyAndVisible` and a settle.
TEST_F(ViewControllerTest, ARootOfAHiddenWindowAppearsOnlyWhenTheWindowShows) {
  auto window = std::make_shared<Window>();
  auto a = make("A");
  window->setRootViewController(a);
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("A viewDidLoad", "A view in window"));
  window->makeKeyAndVisible();
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("A viewWillAppear", "A viewDidAppear"));
}

TEST_F(ViewControllerTest, PresentAndDismissRows) {
  // The same rows are checked for both modes. `a_` is the " animated" suffix that the journal adds
  // to calls made with animated true.
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "not animated");
    const std::string a_ = animated ? " animated" : "";
    auto a = make("A");
    ui.window().setRootViewController(a);
    ui.settle();
    journal->take();

    auto b = make("B");
    a->presentViewController(b, animated, completion());
    // Presenting at once loads B, sends both "will" calls and puts B's view in the window. The
    // "did" calls, and the removal of A's view, wait for the end of the transition.
    EXPECT_THAT(journal->take(), ElementsAre("B viewDidLoad +presented", "A viewWillDisappear" + a_,
                                             "B viewWillAppear" + a_ + " +presented", "B view in window +presented"));
    EXPECT_EQ(a->presentedViewController(), b.get());
    EXPECT_EQ(b->presentingViewController(), a.get());
    if (animated) {
      const auto running = ViewAnimation::runningFor(b->view().get());
      ASSERT_EQ(running.size(), 1u);
      EXPECT_EQ(running[0]->duration, kModalTransitionDuration);
      // The start frame is one window height below: for a 375 x 667 window the animation starts
      // from origin y 667 and slides up to y 0.
      EXPECT_EQ(running[0]->changeOf(b->view().get(), "frame")->from, AnimationValue(Rect::make(0, 667, 375, 667)));
      ui.advance(kModalTransitionDuration / 2);
      EXPECT_THAT(journal->lines, IsEmpty()) << "the calls wait for the end of the transition";
      // Two half steps add up to kModalTransitionDuration, so the animation ends here. All the
      // waiting calls and then the completion arrive together.
      ui.advance(kModalTransitionDuration / 2);
    } else {
      ui.settle();
    }
    EXPECT_THAT(journal->take(), ElementsAre("A view out of window", "A viewDidDisappear" + a_,
                                             "B viewDidAppear" + a_ + " +presented", "completion"));
    EXPECT_EQ(b->view()->frame(), ui.window().bounds());
    EXPECT_FALSE(b->isBeingPresented());

    // Dismissing from the presented controller goes to its presenter.
    b->dismissViewControllerAnimated(animated, completion());
    EXPECT_THAT(journal->take(), ElementsAre("B viewWillDisappear" + a_ + " +dismissed", "A viewWillAppear" + a_,
                                             "A view in window"));
    // A zero advance is enough when not animated, because the transition then ends on the next
    // main-loop turn.
    ui.advance(animated ? kModalTransitionDuration : 0);
    EXPECT_THAT(journal->take(), ElementsAre("B view out of window +dismissed",
                                             "B viewDidDisappear" + a_ + " +dismissed", "A viewDidAppear" + a_,
                                             "completion"));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(a->view()->window(), &ui.window());
  }
}

TEST_F(ViewControllerTest, ASecondPresentationIsRefusedWithTheWarningAndNoCompletion) {
  auto a = make("A");
  ui.window().setRootViewController(a);
  auto child = make("child");
  addChild(*a, child);
  ui.settle();
  // B is presented with animation and not settled, so A is still in a running presentation when C
  // is tried next.
  a->presentViewController(make("B"), true, completion("B presented"));
  journal->take();

  LogCapture log;
  // Both attempts are refused. A already presents B, and the child presents through its parent A,
  // its presentation context. Neither completion runs, and each writes a warning, two in all.
  a->presentViewController(make("C"), true, completion("C presented"));
  child->presentViewController(make("D"), false, completion("D presented"));  // through its parent
  ui.advance(1);
  // Only B's presentation finishes. The child gets A's disappearance calls because its view lies
  // in A's view and A forwards automatically.
  EXPECT_THAT(journal->take(), ElementsAre("A view out of window", "child view out of window",
                                           "A viewDidDisappear animated", "child viewDidDisappear animated",
                                           "B viewDidAppear animated +presented", "B presented"));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].level, LogLevel::Warning);
  EXPECT_THAT(log.lines()[0].message, ::testing::MatchesRegex(
                                          "Warning: Attempt to present <RecordingController: 0x[0-9a-f]+> on "
                                          "<RecordingController: 0x[0-9a-f]+> which is already presenting "
                                          "<RecordingController: 0x[0-9a-f]+>"));
  // A child answers `presentedViewController` for its top-most ancestor, so it reports B.
  EXPECT_EQ(child->presentedViewController(), a->presentedViewController());

  // A controller whose view is in no window cannot present either.
  make("E")->presentViewController(make("F"), false, completion("F presented"));
  ui.settle();
  EXPECT_THAT(journal->take(), IsEmpty());
  EXPECT_TRUE(log.contains("whose view is not in the window hierarchy!"));
}

TEST_F(ViewControllerTest, AFormSheetIsASheetOnATabletAndFullScreenOnAPhone) {
  struct Case {
    const ScreenProfile& profile;
    Rect frame;
    bool presenterStays;
  };
  // On a 768 x 1024 tablet the 540 x 620 sheet is centred. (768 - 540) / 2 = 114 and (1024 - 620)
  // / 2 = 202. On a 320 x 480 phone the form sheet fills the window.
  const Case cases[] = {
      {ScreenProfile::phone320x480, Rect::make(0, 0, 320, 480), false},
      {ScreenProfile::tablet768x1024, Rect::make(114, 202, 540, 620), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name);
    Screen::main().useProfile(c.profile);
    auto a = make("A");
    ui.window().setRootViewController(a);
    ui.settle();
    journal->take();
    auto b = make("B");
    b->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    a->presentViewController(b, false);
    ui.settle();
    EXPECT_EQ(b->view()->frame(), c.frame);
    EXPECT_EQ(a->view()->window() != nullptr, c.presenterStays);
    const auto lines = journal->take();
    // Only full screen takes the presenter's view out of the window and sends it viewDidDisappear;
    // the sheet leaves it in place with no calls.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A viewDidDisappear"), c.presenterStays ? 0 : 1);
    if (c.presenterStays) {
      // The sheet lies over a dimming view that covers the presenter.
      const auto& views = ui.window().subviews();
      // The window then holds the presenter's view, the dimming view and the sheet, bottom to top.
      // The dimming view is index 1.
      ASSERT_EQ(views.size(), 3u);
      EXPECT_EQ(views[1]->alpha(), 0.4);
      EXPECT_EQ(views[1]->frame(), ui.window().bounds());
      // The dimming view covers A, so the driver's tap cannot reach A's view and raises
      // UiDriverError.
      EXPECT_THROW(ui.tap(*a->view()), UiDriverError);
    }
    a->dismissViewControllerAnimated(false);
    ui.settle();
    EXPECT_EQ(ui.window().subviews().size(), 1u);
    if (c.presenterStays) {
      // When the presenter stayed, only B gets calls at dismissal; A was never told it
      // disappeared, so it gets no appearance calls back.
      EXPECT_THAT(journal->take(), ElementsAre("B viewWillDisappear +dismissed", "B view out of window +dismissed",
                                               "B viewDidDisappear +dismissed"));
    }
    journal->take();
  }
}

// The transition style is only recorded. The dump marks the presented view's line with
// "flip-horizontal", but the frame is the same centred sheet a cover-vertical one gets.
TEST_F(ViewControllerTest, AFlippingTransitionIsRecordedAndShownOnlyOnThePresentedView) {
  Screen::main().useProfile(ScreenProfile::tablet768x1024);
  auto a = make("A");
  ui.window().setRootViewController(a);
  ui.settle();
  auto b = make("B");
  EXPECT_EQ(b->modalTransitionStyle(), ModalTransitionStyle::CoverVertical);
  b->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  b->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
  EXPECT_EQ(ui.dump().find("flip-horizontal"), std::string::npos) << "not presented yet";
  a->presentViewController(b, false);
  ui.settle();
  const std::string dump = ui.dump();
  EXPECT_NE(dump.find("{{114, 202}, {540, 620}} flip-horizontal"), std::string::npos) << dump;
  // The first and last matches are at the same position, so the marker appears once: on the sheet
  // and not on the presenter's line.
  EXPECT_EQ(dump.find("flip-horizontal"), dump.rfind("flip-horizontal")) << "the presenter's line has none";
  EXPECT_EQ(b->view()->frame(), Rect::make(114, 202, 540, 620)) << "the presentation is the same";
  a->dismissViewControllerAnimated(false);
  ui.settle();
  EXPECT_EQ(ui.dump().find("flip-horizontal"), std::string::npos);
}

TEST_F(ViewControllerTest, DismissingAChainAndDismissingWhileATransitionRuns) {
  auto a = make("A");
  ui.window().setRootViewController(a);
  auto b = make("B");
  auto c = make("C");
  a->presentViewController(b, false);
  ui.settle();
  // C's animated presentation from B is still running, so A's dismissal at 576 is refused with the
  // log line. A and B belong to one running presentation context chain.
  b->presentViewController(c, true);
  LogCapture log;
  a->dismissViewControllerAnimated(false, completion("refused"));
  EXPECT_TRUE(log.contains("while a presentation or dismiss is in progress!"));
  ui.advance(kModalTransitionDuration);
  journal->take();

  // Dismissing from the root takes everything above it away; only the shown
  // one and the root get calls.
  a->dismissViewControllerAnimated(true, completion());
  ui.advance(kModalTransitionDuration);
  EXPECT_THAT(journal->take(), ElementsAre("C viewWillDisappear animated +dismissed", "A viewWillAppear animated",
                                           "A view in window", "C view out of window +dismissed",
                                           "C viewDidDisappear animated +dismissed", "A viewDidAppear animated",
                                           "completion"));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(b->presentedViewController(), nullptr);
  EXPECT_EQ(b->view()->window(), nullptr);
  // B's view is gone from the window and only the root's view remains.
  EXPECT_THAT(ui.window().subviews(), ElementsAre(a->view()));

  // Nothing to dismiss: the completion still comes, on a later turn.
  a->dismissViewControllerAnimated(true, completion());
  EXPECT_THAT(journal->lines, IsEmpty());
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("completion"));
}

TEST_F(ViewControllerTest, ChildAddedAndRemovedWhileVisibleRows) {
  auto parent = make("P");
  ui.window().setRootViewController(parent);
  ui.settle();
  journal->take();

  auto child = make("C");
  addChild(*parent, child);
  // The parent has appeared and forwards automatically, so adding the view to the visible parent
  // brings willAppear and the in-window line. The "did" call then ends the appearance, all before
  // didMoveToParent and all while the moving-to flag holds.
  EXPECT_THAT(journal->take(),
              ElementsAre("C willMoveToParent P +moving-to", "C viewDidLoad +moving-to",
                          "C viewWillAppear +moving-to", "C view in window +moving-to",
                          "C viewDidAppear +moving-to", "C didMoveToParent P"));
  EXPECT_EQ(child->parentViewController(), parent.get());
  EXPECT_THAT(parent->childViewControllers(), ElementsAre(child));

  removeChild(*child);
  // The moving-from flag holds from willMoveToParent(nil) through the disappearance calls and is
  // cleared before didMoveToParent(nil).
  EXPECT_THAT(journal->take(),
              ElementsAre("C willMoveToParent nil +moving-from", "C viewWillDisappear +moving-from",
                          "C view out of window +moving-from", "C viewDidDisappear +moving-from",
                          "C didMoveToParent nil"));
  EXPECT_EQ(child->parentViewController(), nullptr);
  EXPECT_THAT(parent->childViewControllers(), IsEmpty());
}

TEST_F(ViewControllerTest, ChildrenAppearWithTheirParentOnlyInAVisibleWindow) {
  auto parent = make("P");
  auto child = make("C");
  // The child is added while the parent is in no window, so this take only clears the containment
  // and load lines.
  addChild(*parent, child);
  journal->take();
  ui.window().setHidden(true);
  ui.window().setRootViewController(parent);
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("P view in window", "C view in window")) << "a hidden window: no calls";
  ui.window().makeKeyAndVisible();
  ui.settle();
  // Showing the window sends each call to the parent and then passes it on to the child, "will"
  // for both before "did" for both.
  EXPECT_THAT(journal->take(),
              ElementsAre("P viewWillAppear", "C viewWillAppear", "P viewDidAppear", "C viewDidAppear"));
  // A child whose view lies outside the parent's view hears nothing.
  auto loose = make("L");
  // L's view is never added to P's view, so the container leaves L out of the forwarded calls when
  // the window hides. Only L's containment line appears.
  parent->addChildViewController(loose);
  ui.window().setHidden(true);
  EXPECT_THAT(journal->take(), ElementsAre("L willMoveToParent P +moving-to", "P viewWillDisappear",
                                           "C viewWillDisappear", "P viewDidDisappear", "C viewDidDisappear"));
}

TEST_F(ViewControllerTest, RotationAsksTheControllerAndTheDelegateThenTurnsInsideOneAnimation) {
  // `Turning` writes each rotation call into `log`, a journal separate from the life-cycle one. It
  // then calls the base, which passes the call on to the children that get appearance calls.
  struct Turning : RecordingController {
    using RecordingController::RecordingController;
    bool autorotates = true;
    InterfaceOrientationMask mask = kInterfaceOrientationMaskAll;
    std::shared_ptr<LifeCycleJournal> log = std::make_shared<LifeCycleJournal>();
    bool shouldAutorotate() const override { return autorotates; }
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double d) override {
      log->write("will rotate " + std::to_string(int(o)) + " " + formatNumber(d));
      ViewController::willRotateToInterfaceOrientation(o, d);
    }
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double d) override {
      log->write(std::string("will animate, in a block: ") + (ViewAnimation::isInAnimationBlock() ? "yes" : "no") +
                 ", width " + formatNumber(view()->bounds().width()));
      ViewController::willAnimateRotationToInterfaceOrientation(o, d);
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
      log->write("did rotate from " + std::to_string(int(from)));
      ViewController::didRotateFromInterfaceOrientation(from);
    }
  };
  struct PortraitOnly : ApplicationDelegate {
    InterfaceOrientationMask supportedInterfaceOrientationsForWindow(Application&, Window*) override {
      return kInterfaceOrientationMaskPortrait;
    }
  };
  auto root = std::make_shared<Turning>("R", journal);
  auto child = std::make_shared<Turning>("C", journal);
  // Root and child share one log, so each rotation call shows up twice: once from the root and
  // once from the child the base forwards it to.
  child->log = root->log;
  ui.window().setRootViewController(root);
  addChild(*root, child);
  ui.settle();
  Application& app = Application::shared();

  app.deliverDeviceOrientation(InterfaceOrientation::LandscapeLeft);
  ui.settle();
  // The lines hold the orientation as an integer and the duration. "width 667" shows that inside
  // the animation block the view already has the landscape width of the turned 375 x 667 window.
  EXPECT_THAT(root->log->take(), ElementsAre("will rotate 4 0.4", "will rotate 4 0.4",
                                             "will animate, in a block: yes, width 667",
                                             "will animate, in a block: yes, width 667"));
  EXPECT_EQ(ui.window().bounds().size, (Size{667, 375}));
  ui.advance(kRotationAnimationDuration);
  // didRotate reaches both controllers only once the rotation animation has run its full duration;
  // the orientation before the turn is given as an integer.
  EXPECT_THAT(root->log->take(), ElementsAre("did rotate from 1", "did rotate from 1"));

  struct Case {
    const char* why;
    bool autorotates;
    InterfaceOrientationMask mask;
    bool portraitOnlyDelegate;
    InterfaceOrientation to;
  };
  // In each case one side says no: the controller's autorotation, its mask, the application
  // delegate's mask, or a phone, which supports no upside-down portrait. The interface must stay
  // in LandscapeLeft with no calls.
  const Case refused[] = {
      {"the controller does not autorotate", false, kInterfaceOrientationMaskAll, false, InterfaceOrientation::Portrait},
      {"the controller does not support it", true, kInterfaceOrientationMaskLandscape, false,
       InterfaceOrientation::Portrait},
      {"the application delegate does not support it", true, kInterfaceOrientationMaskAll, true,
       InterfaceOrientation::LandscapeRight},
      {"a phone does not turn upside down", true, kInterfaceOrientationMaskAll, false,
       InterfaceOrientation::PortraitUpsideDown},
  };
  for (const Case& c : refused) {
    root->autorotates = c.autorotates;
    root->mask = c.mask;
    // Passing nullptr clears the delegate, so a case without the portrait-only delegate is not
    // affected by the case before it.
    app.setDelegate(c.portraitOnlyDelegate ? std::make_shared<PortraitOnly>() : nullptr);
    app.deliverDeviceOrientation(c.to);
    ui.settle();
    EXPECT_THAT(root->log->take(), IsEmpty()) << c.why;
    EXPECT_EQ(Screen::main().interfaceOrientation(), InterfaceOrientation::LandscapeLeft) << c.why;
  }
}

TEST_F(ViewControllerTest, TheStatusBarFollowsTheControllerThatFillsTheWindow) {
  struct Styled : RecordingController {
    using RecordingController::RecordingController;
    StatusBarStyle style = StatusBarStyle::Default;
    bool hidden = false;
    ViewController* forStyle = nullptr;
    StatusBarStyle preferredStatusBarStyle() const override { return style; }
    bool prefersStatusBarHidden() const override { return hidden; }
    ViewController* childViewControllerForStatusBarStyle() const override { return forStyle; }
  };
  StatusBar& bar = StatusBar::shared();
  auto root = std::make_shared<Styled>("R", journal);
  auto child = std::make_shared<Styled>("C", journal);
  addChild(*root, child);
  child->style = StatusBarStyle::LightContent;
  root->hidden = true;
  // Setting the root on the visible window updates the bar at once. The root prefers hidden, and
  // its style is Default because it names no child for the style yet.
  ui.window().setRootViewController(root);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.style(), StatusBarStyle::Default);
  root->forStyle = child.get();
  // The root now names the child for the style. After the update request, the bar follows it to
  // the child's LightContent, while hiding still comes from the root.
  root->setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(bar.style(), StatusBarStyle::LightContent) << "the child named for the style answers";

  // A full-screen presentation answers once it is shown.
  auto presented = std::make_shared<Styled>("P", journal);
  // P fills the window once shown, so its defaults (not hidden, Default style) win. After
  // dismissal the root answers again and the bar hides.
  root->presentViewController(presented, false);
  ui.settle();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.style(), StatusBarStyle::Default);
  root->dismissViewControllerAnimated(false);
  ui.settle();
  EXPECT_TRUE(bar.isHidden());
}

TEST_F(ViewControllerTest, MemoryWarningsEditingAndTitles) {
  struct Warned : RecordingController {
    using RecordingController::RecordingController;
    // The override writes through its own `write` helper. It does not call the base, whose version
    // does nothing.
    void didReceiveMemoryWarning() override { write("memory warning"); }
    void write(const std::string& s) { journal->write(name() + " " + s); }
    std::shared_ptr<LifeCycleJournal> journal;
  };
  auto a = std::make_shared<Warned>("A", journal);
  a->journal = journal;
  auto b = std::make_shared<Warned>("B", journal);
  b->journal = journal;
  Application::shared().deliverMemoryWarning();
  ui.settle();
  // Observers may be called in any order, so the match is unordered. After B is released it no
  // longer hears the warning.
  EXPECT_THAT(journal->take(), ::testing::UnorderedElementsAre("A memory warning", "B memory warning"));
  b.reset();
  Application::shared().deliverMemoryWarning();
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("A memory warning"));

  EXPECT_FALSE(a->isEditing());
  a->setEditing(true, true);
  EXPECT_TRUE(a->isEditing());

  // `setTitle` also sets the navigation item's and the tab-bar item's titles, and does so again on
  // each later change.
  a->setTitle("Files");
  EXPECT_EQ(a->navigationItem().title(), "Files");
  EXPECT_EQ(a->tabBarItem().title(), "Files");
  a->setTitle("Photos");
  EXPECT_EQ(a->navigationItem().title(), "Photos");
  EXPECT_EQ(a->tabBarItem().title(), "Photos");
}
