/*
 * Drives NavigationController through a UiDriver and checks the order of lifecycle calls, which
 * RecordingController instances and a recording delegate write into one shared LifeCycleJournal.
 * Each test builds controllers with `make`, often shows a navigation controller as the window root
 * with `showNavigation`, then pushes, pops, taps or pans and compares the journal lines taken
 * since the last `take`. Animated steps are checked in two halves: the will-phase lines appear at
 * once, and the did-phase lines only after `ui.advance` runs the transition to its end. Other
 * tests cover the bar's contents and frames, the toolbar, the interactive pop and a surrounding
 * tab bar.
 */
#include "platform/ui/navigation_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/ui/exception.h"
#include "platform/ui/recording_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Recording controllers report the name they were made with; any other controller, such as the
// navigation controller itself, is named by its class, which is why journal lines can read
// "delegate shouldSelect NavigationController".
std::string nameOf(const ViewController& c) {
  auto* r = dynamic_cast<const RecordingController*>(&c);
  return r ? r->name() : classNameOf(typeid(c));
}

// Writes into the same journal as the controllers, so its calls are checked in order among theirs;
// the " animated" suffix matches the one the controllers write.
struct RecordingNavigationDelegate : NavigationControllerDelegate {
  explicit RecordingNavigationDelegate(std::shared_ptr<LifeCycleJournal> j) : journal(std::move(j)) {}
  void willShowViewController(NavigationController&, ViewController& c, bool animated) override {
    journal->write("delegate willShow " + nameOf(c) + (animated ? " animated" : ""));
  }
  void didShowViewController(NavigationController&, ViewController& c, bool animated) override {
    journal->write("delegate didShow " + nameOf(c) + (animated ? " animated" : ""));
  }
  std::shared_ptr<LifeCycleJournal> journal;
};

class NavigationControllerTest : public ::testing::Test {
 protected:
  // Every controller made here writes into the fixture's journal.
  std::shared_ptr<RecordingController> make(const std::string& name) {
    return std::make_shared<RecordingController>(name, journal);
  }
  // A navigation controller with `root`, shown as the window's root.
  std::shared_ptr<NavigationController> showNavigation(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>(std::move(root));
    // The delegate is set before the controller is shown, so the first showing also reaches it;
    // those lines are dropped below.
    nav->setDelegate(delegate);
    ui.window().setRootViewController(nav);
    ui.settle();
    // Drops the lines of the first showing, so a test's first take holds only what the test itself
    // caused.
    journal->take();
    return nav;
  }
  View& barButton(const std::string& title) { return ui.oneWithText(title); }
  // Lists each bar subview as its class name, a space and its displayed text, in subview order; a
  // view without text gives a trailing space, as in "View ".
  std::vector<std::string> barTexts(NavigationBar& bar) {
    std::vector<std::string> texts;
    for (const auto& v : bar.subviews()) texts.push_back(v->className() + " " + v->displayedText());
    return texts;
  }

  UiDriver ui;
  // Declared before `delegate`, whose initialiser reads it: members are initialised in declaration
  // order.
  std::shared_ptr<LifeCycleJournal> journal = std::make_shared<LifeCycleJournal>();
  std::shared_ptr<RecordingNavigationDelegate> delegate = std::make_shared<RecordingNavigationDelegate>(journal);
};

}  // namespace

TEST_F(NavigationControllerTest, PushAndPopRows) {
  // The same scenario runs unanimated and then animated; `a_` adds the " animated" suffix that the
  // recorded lines carry only in the animated pass.
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "not animated");
    const std::string a_ = animated ? " animated" : "";
    auto a = make("A");
    // Each pass shows a new navigation controller as the window root.
    auto nav = showNavigation(a);
    auto b = make("B");
    nav->pushViewController(b, animated);
    EXPECT_THAT(nav->viewControllers(), ElementsAre(a, b)) << "the stack changes at once";
    // The will-phase comes out during the push itself: B joins the parent, loads its view, the
    // delegate hears willShow, then A's disappearance starts before B's appearance.
    EXPECT_THAT(journal->take(),
                ElementsAre("B willMoveToParent NavigationController +moving-to", "B viewDidLoad +moving-to",
                            "delegate willShow B" + a_, "A viewWillDisappear" + a_,
                            "B viewWillAppear" + a_ + " +moving-to", "B view in window +moving-to"));
    if (animated) {
      const auto running = ViewAnimation::runningFor(b->view().get());
      ASSERT_EQ(running.size(), 1u);
      EXPECT_EQ(running[0]->duration, kPushTransitionDuration);
      // The push slides B in from x = 375, one screen width to the right, and A out to x = -125, a
      // third of that width to the left.
      EXPECT_EQ(running[0]->changeOf(b->view().get(), "frame")->from, AnimationValue(Rect::make(375, 0, 375, 667)));
      EXPECT_EQ(running[0]->changeOf(a->view().get(), "frame")->to, AnimationValue(Rect::make(-125, 0, 375, 667)));
      // Halfway through nothing more is written, since the did-phase waits for the transition's
      // end; `lines` is read without taking, so the next take still holds everything.
      ui.advance(kPushTransitionDuration / 2);
      EXPECT_THAT(journal->lines, IsEmpty());
    }
    // Runs the other half of the transition; unanimated, an advance of 0 is enough for the
    // did-phase lines.
    ui.advance(animated ? kPushTransitionDuration / 2 : 0);
    EXPECT_THAT(journal->take(), ElementsAre("A view out of window", "A viewDidDisappear" + a_,
                                             "B viewDidAppear" + a_ + " +moving-to",
                                             "B didMoveToParent NavigationController", "delegate didShow B" + a_));
    EXPECT_EQ(b->navigationController(), nav.get());

    // A pop returns the controller it removed and changes the stack at once.
    EXPECT_EQ(nav->popViewControllerAnimated(animated), b);
    EXPECT_THAT(nav->viewControllers(), ElementsAre(a));
    EXPECT_THAT(journal->take(), ElementsAre("B willMoveToParent nil +moving-from", "delegate willShow A" + a_,
                                             "B viewWillDisappear" + a_ + " +moving-from", "A viewWillAppear" + a_,
                                             "A view in window"));
    EXPECT_EQ(b->navigationController(), nav.get()) << "until the pop ends";
    ui.advance(animated ? kPushTransitionDuration : 0);
    EXPECT_THAT(journal->take(), ElementsAre("B view out of window +moving-from",
                                             "B viewDidDisappear" + a_ + " +moving-from", "A viewDidAppear" + a_,
                                             "B didMoveToParent nil", "delegate didShow A" + a_));
    // B's link to the navigation controller ends with its didMoveToParent nil.
    EXPECT_EQ(b->navigationController(), nullptr);
    EXPECT_EQ(nav->popViewControllerAnimated(animated), nullptr) << "the root stays";
  }
}

TEST_F(NavigationControllerTest, StackOperationsOffScreenAndDuringATransition) {
  auto a = make("A");
  auto nav = std::make_shared<NavigationController>(a);
  auto b = make("B");
  auto c = make("C");
  nav->pushViewController(b, true);
  nav->pushViewController(c, true);
  EXPECT_THAT(journal->take(), ElementsAre("A willMoveToParent NavigationController +moving-to",
                                           "A didMoveToParent NavigationController",
                                           "B willMoveToParent NavigationController +moving-to",
                                           "B didMoveToParent NavigationController",
                                           "C willMoveToParent NavigationController +moving-to",
                                           "C didMoveToParent NavigationController"))
      << "no view yet: no views, no appearance calls";
  // Pushing a controller already in the stack throws, and so does pushing a navigation controller.
  EXPECT_THROW(nav->pushViewController(b, false), Exception);
  EXPECT_THROW(nav->pushViewController(std::make_shared<NavigationController>(), false), Exception);

  // Once shown, only the top controller, C, loads its view and appears; A and B stay unloaded.
  ui.window().setRootViewController(nav);
  ui.settle();
  EXPECT_THAT(journal->take(), ElementsAre("C viewDidLoad", "C viewWillAppear", "C view in window", "C viewDidAppear"));

  // A pop during a running push ends the push first.
  auto d = make("D");
  nav->pushViewController(d, true);
  nav->popToRootViewControllerAnimated(false);
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a));
  ui.advance(1);
  // D's whole push finishes first; then the pop removes B, C and D in stack order, and A, the new
  // top, only now loads its view.
  EXPECT_THAT(journal->take(),
              ElementsAre("D willMoveToParent NavigationController +moving-to", "D viewDidLoad +moving-to",
                          "C viewWillDisappear animated", "D viewWillAppear animated +moving-to",
                          "D view in window +moving-to", "C view out of window", "C viewDidDisappear animated",
                          "D viewDidAppear animated +moving-to", "D didMoveToParent NavigationController",
                          "B willMoveToParent nil +moving-from", "C willMoveToParent nil +moving-from",
                          "D willMoveToParent nil +moving-from", "A viewDidLoad", "D viewWillDisappear +moving-from",
                          "A viewWillAppear", "A view in window", "D view out of window +moving-from",
                          "D viewDidDisappear +moving-from", "A viewDidAppear", "B didMoveToParent nil",
                          "C didMoveToParent nil", "D didMoveToParent nil"));

  // Replacing the stack puts B on top: its view is in the window and A's is not.
  nav->setViewControllers({a, b}, false);
  ui.settle();
  EXPECT_EQ(nav->topViewController(), b.get());
  EXPECT_EQ(b->view()->window(), &ui.window());
  EXPECT_EQ(a->view()->window(), nullptr);
}

TEST_F(NavigationControllerTest, TheBarShowsTheTopItemWithTheBackItemRule) {
  auto a = make("A");
  a->setTitle("Files");
  auto nav = showNavigation(a);
  NavigationBar& bar = nav->navigationBar();
  EXPECT_EQ(bar.frame(), Rect::make(0, kStatusBarHeight, 375, kBarHeight)) << "below the status bar";
  // With one controller the bar shows only the title view, with the root's title.
  EXPECT_THAT(barTexts(bar), ElementsAre("NavigationBarTitleView Files"));

  auto b = make("B");
  b->setTitle("Photos");
  nav->pushViewController(b, false);
  ui.settle();
  // After the push the title is the top item's, and the back button takes the title of the item
  // below.
  EXPECT_THAT(barTexts(bar), ElementsAre("NavigationBarTitleView Photos", "BarButtonItemView Files"));
  // The back button sits kBarMargin from the left edge, with the fixed item width and the full bar
  // height.
  EXPECT_EQ(ui.oneWithText("Files").frame(), Rect::make(kBarMargin, 0, kBarButtonItemWidth, kBarHeight));

  // The cases run in order and each change stays in force, so later cases build on earlier ones:
  // "or supplements it" still shows the List back title and the Menu item.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> shown;
  };
  // Items whose action does nothing; only their titles matter here.
  auto item = [](const char* title) {
    return std::make_shared<BarButtonItem>(title, BarButtonItemStyle::Plain, ControlAction{});
  };
  // With no title on the item below, the back button reads "Back".
  const Case cases[] = {
      {"the item below has no title", [&] { a->setTitle(""); },
       {"NavigationBarTitleView Photos", "BarButtonItemView Back"}},
      {"the item below names its back button", [&] { a->navigationItem().setBackBarButtonItem(item("List")); },
       {"NavigationBarTitleView Photos", "BarButtonItemView List"}},
      {"a left item replaces the back button", [&] { b->navigationItem().setLeftBarButtonItem(item("Menu")); },
       {"NavigationBarTitleView Photos", "BarButtonItemView Menu"}},
      {"or supplements it", [&] { b->navigationItem().setLeftItemsSupplementBackButton(true); },
       {"NavigationBarTitleView Photos", "BarButtonItemView List", "BarButtonItemView Menu"}},
      {"the top item hides the back button",
       [&] {
         // The left item is dropped first, so hiding the back button leaves the title alone.
         b->navigationItem().setLeftBarButtonItem(nullptr);
         b->navigationItem().setHidesBackButton(true);
       },
       {"NavigationBarTitleView Photos"}},
      {"right items and a title view",
       [&] {
         b->navigationItem().setRightBarButtonItems({item("Edit"), item("Add")});
         // The title view has no text and shows as "View "; right items appear in the order given.
         b->navigationItem().setTitleView(std::make_shared<View>(Rect::make(0, 0, 100, 30)));
       },
       {"View ", "BarButtonItemView Edit", "BarButtonItemView Add"}},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_THAT(barTexts(bar), ::testing::ElementsAreArray(c.shown)) << c.what;
  }
  // Settles so the right items get their frames.
  ui.settle();
  EXPECT_EQ(ui.oneWithText("Edit").frame().maxX(), 375 - kBarMargin) << "the first right item is right-most";
  // Each further right item lies one item width more to the left: Edit ends at 375 - margin, Add
  // at 375 - margin - width.
  EXPECT_EQ(ui.oneWithText("Add").frame().maxX(), 375 - kBarMargin - kBarButtonItemWidth);
}

TEST_F(NavigationControllerTest, BarButtonTapsSendTheirActionsThroughTheApplication) {
  auto a = make("A");
  a->setTitle("Files");
  auto nav = showNavigation(a);
  auto b = make("B");
  int edits = 0;
  // The action's name appears in the log when the application sends it; the closure counts the
  // calls.
  auto edit = std::make_shared<BarButtonItem>("Edit", BarButtonItemStyle::Done, ControlAction{"onEdit:", [&] { ++edits; }});
  b->navigationItem().setRightBarButtonItem(edit);
  nav->pushViewController(b, false);
  ui.settle();

  // Captures the log from here on, for the checks at the end.
  LogCapture log;
  ui.tap(ui.oneWithText("Edit"));
  EXPECT_EQ(edits, 1);
  edit->setEnabled(false);
  ui.tap(ui.oneWithText("Edit"));
  EXPECT_EQ(edits, 1) << "a disabled item sends nothing";
  // "Files" is the back button, which sends popViewControllerAnimated: through the application.
  ui.tap(ui.oneWithText("Files"));
  // Runs the animated pop to its end.
  ui.advance(kPushTransitionDuration);
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a)) << "the back button pops, animated";
  EXPECT_TRUE(log.contains("action onEdit: sent"));
  EXPECT_TRUE(log.contains("action popViewControllerAnimated: sent"));
}

TEST_F(NavigationControllerTest, BarAndToolbarHide) {
  auto a = make("A");
  auto nav = showNavigation(a);
  NavigationBar& bar = nav->navigationBar();
  // An animated hide gives the frame its final, off-screen value at once while the animation runs;
  // the bar is marked hidden only when the animation ends.
  nav->setNavigationBarHidden(true, true);
  const auto running = ViewAnimation::runningFor(&bar);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0]->duration, kNavigationBarHideShowDuration);
  EXPECT_EQ(bar.frame(), Rect::make(0, -kBarHeight, 375, kBarHeight)) << "slid up out of the view";
  EXPECT_FALSE(bar.isHidden());
  ui.advance(kNavigationBarHideShowDuration);
  EXPECT_TRUE(bar.isHidden());
  // An unanimated show restores visibility and the frame below the status bar straight away.
  nav->setNavigationBarHidden(false, false);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.frame(), Rect::make(0, kStatusBarHeight, 375, kBarHeight));

  Toolbar& toolbar = nav->toolbar();
  // The toolbar starts hidden.
  EXPECT_TRUE(nav->isToolbarHidden());
  EXPECT_TRUE(toolbar.isHidden());
  // The toolbar shows the top controller's toolbar items, placed at the bottom of the 667-point
  // screen.
  a->setToolbarItems({std::make_shared<BarButtonItem>("Share", BarButtonItemStyle::Plain, ControlAction{})});
  nav->setToolbarHidden(false, false);
  ui.settle();
  EXPECT_EQ(toolbar.frame(), Rect::make(0, 667 - kBarHeight, 375, kBarHeight));
  EXPECT_EQ(ui.oneWithText("Share").superview(), &toolbar);
  nav->setToolbarHidden(true, false);
  EXPECT_TRUE(toolbar.isHidden());
}

TEST_F(NavigationControllerTest, TheInteractivePopNeedsTwoControllers) {
  auto a = make("A");
  auto nav = showNavigation(a);
  // Pan samples of growing horizontal translation, started at x = 5 near the left edge.
  const std::vector<PanSample> swipe{{{40, 0}}, {{120, 0}}, {{260, 0}}};
  ui.pan(*nav->view(), swipe, Point{5, 300});
  EXPECT_THAT(journal->take(), IsEmpty()) << "one controller: no pop";

  auto b = make("B");
  nav->pushViewController(b, false);
  ui.settle();
  journal->take();
  ui.pan(*nav->view(), swipe, Point{5, 300});
  // Releasing far to the right starts an animated pop, whose will-phase matches
  // popViewControllerAnimated(true).
  EXPECT_THAT(journal->take(), ElementsAre("B willMoveToParent nil +moving-from", "delegate willShow A animated",
                                           "B viewWillDisappear animated +moving-from", "A viewWillAppear animated",
                                           "A view in window"));
  // The rest follows when the transition runs to its end.
  ui.advance(kPushTransitionDuration);
  EXPECT_THAT(journal->take(), ElementsAre("B view out of window +moving-from",
                                           "B viewDidDisappear animated +moving-from", "A viewDidAppear animated",
                                           "B didMoveToParent nil", "delegate didShow A animated"));
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a));

  // A swipe that goes back to the left turns the pop back.
  nav->pushViewController(b, false);
  ui.settle();
  journal->take();
  // Translation rises to 150 and falls back to 100 before release, so the pop is cancelled: after
  // A's will-appear, A disappears again, B reappears and stays in the parent, and the delegate
  // hears no didShow.
  ui.pan(*nav->view(), {{{40, 0}}, {{150, 0}}, {{100, 0}}}, Point{5, 300});
  ui.advance(kPushTransitionDuration);
  EXPECT_THAT(journal->take(),
              ElementsAre("B willMoveToParent nil +moving-from", "delegate willShow A animated",
                          "B viewWillDisappear animated +moving-from", "A viewWillAppear animated", "A view in window",
                          "A viewWillDisappear animated", "B viewWillAppear animated", "A view out of window",
                          "A viewDidDisappear animated", "B viewDidAppear animated",
                          "B didMoveToParent NavigationController"));
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a, b));
  // The cancelled pop puts B's view back over the whole content area.
  EXPECT_EQ(b->view()->frame(), nav->view()->bounds());
}

TEST_F(NavigationControllerTest, TabsSelectWithTheDelegateAndHideTheBarForPushedControllers) {
  // A tab delegate that records its calls and refuses any selection while `allow` is false.
  struct Tabs : TabBarControllerDelegate {
    std::shared_ptr<LifeCycleJournal> journal;
    bool allow = true;
    bool shouldSelectViewController(TabBarController&, ViewController& c) override {
      journal->write("delegate shouldSelect " + nameOf(c));
      return allow;
    }
    void didSelectViewController(TabBarController&, ViewController& c) override {
      journal->write("delegate didSelect " + nameOf(c));
    }
  };
  auto tabsDelegate = std::make_shared<Tabs>();
  tabsDelegate->journal = journal;
  auto moments = make("M");
  moments->tabBarItem().setTitle("时光");
  auto albums = make("L");
  // The navigation controller is the second tab, with L as its root.
  auto nav = std::make_shared<NavigationController>(albums);
  nav->tabBarItem().setTitle("相册");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setDelegate(tabsDelegate);
  tabs->setViewControllers({moments, nav});
  ui.window().setRootViewController(tabs);
  ui.settle();
  // The first tab starts selected, and the tab bar sits at the bottom of the 667-point screen.
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(tabs->tabBar().frame(), Rect::make(0, 667 - kTabBarHeight, 375, kTabBarHeight));
  journal->take();

  tabsDelegate->allow = false;
  // A refused tap asks the delegate and changes nothing else.
  ui.tap(ui.oneWithText("相册"));
  EXPECT_THAT(journal->take(), ElementsAre("delegate shouldSelect NavigationController")) << "refused";
  tabsDelegate->allow = true;
  ui.tap(ui.oneWithText("相册"));
  // An allowed tap loads L's view on first selection, swaps the appearance of M and L, then tells
  // the delegate.
  EXPECT_THAT(journal->take(),
              ElementsAre("delegate shouldSelect NavigationController", "L viewDidLoad", "M viewWillDisappear",
                          "L viewWillAppear", "M view out of window", "L view in window", "M viewDidDisappear",
                          "L viewDidAppear", "delegate didSelect NavigationController"));
  EXPECT_EQ(tabs->selectedViewController(), nav.get());
  // The root of a tab's navigation controller reaches the tab bar controller through that
  // navigation controller.
  EXPECT_EQ(albums->tabBarController(), tabs.get());

  auto detail = make("D");
  // A pushed controller that hides the bottom bar hides the tab bar as soon as the push starts;
  // popping it shows the bar again.
  detail->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(detail, true);
  EXPECT_TRUE(tabs->tabBar().isHidden());
  ui.advance(kPushTransitionDuration);
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(tabs->tabBar().isHidden());
  tabs->setSelectedIndex(0);  // from code: the delegate is not asked
  journal->take();
  // An index past the two tabs leaves the selection as it was.
  tabs->setSelectedIndex(7);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
}
