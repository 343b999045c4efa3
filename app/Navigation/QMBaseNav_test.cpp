/*
 * Drives QMBaseNav inside a VelourViewController through the UI driver, with a root screen whose
 * rotation answers each test sets. Each test checks one part of the controller: what loading sets
 * up, when the drawer pan opens the menu, how a push switches that pan off, when the pop may
 * begin, the orientation answers, and the two segues. A last test checks the side-drawer mask
 * switches.
 */
#include "app/Navigation/QMBaseNav.h"

#include <gtest/gtest.h>

#include "app/Navigation/QMSideDrawerController.h"
#include "app/VelourViewController/VelourViewController.h"
#include "platform/foundation/device.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_bar_fixed_height.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

// Counts how many times the container reports that it is starting to show the menu, so a test can
// tell that a pan reached the container.
struct Menu : VelourViewControllerDelegate {
  void startShowMenuViewController(VelourViewController&, ViewController*) override { ++starts; }
  int starts = 0;
};

// A screen with a chosen autorotation answer and orientations.
class Screen_ : public ViewController {
 public:
  // Defaults to not rotating with a landscape-only mask, so the tablet case can tell the top
  // screen's mask apart from portrait.
  bool rotates = false;
  InterfaceOrientationMask mask = kInterfaceOrientationMaskLandscape;
  bool shouldAutorotate() const override { return rotates; }
  InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
};

class QMBaseNavTest : public ::testing::Test {
 protected:
  // The menu is 325 points wide (375 less 50), and the container becomes the window's root so that
  // the controller's view loads and its delegates are set.
  QMBaseNavTest() {
    container->setDelegate(delegate);
    container->setLimitMenuViewSize(true);
    container->setMenuViewSize({375 - 50, 667});
    ui.window().setRootViewController(container);
    ui.settle();
  }
  // Each pan moves through the translations 40, 120 and 200 from x. The recogniser's starting
  // point is therefore x + 40, which is what the half-width check sees.
  void panFrom(double x) { ui.pan(*nav->view(), {{{40, 0}}, {{120, 0}}, {{200, 0}}}, Point{x, 300}); }
  void closeMenu() {
    container->hideMenuViewController();
    ui.advance(1);
  }

  UiDriver ui;
  std::shared_ptr<Screen_> root = std::make_shared<Screen_>();
  std::shared_ptr<QMBaseNav> nav = std::make_shared<QMBaseNav>(root);
  std::shared_ptr<VelourViewController> container =
      std::make_shared<VelourViewController>(nav, std::make_shared<ViewController>());
  std::shared_ptr<Menu> delegate = std::make_shared<Menu>();
};

TEST_F(QMBaseNavTest, LoadingMakesItsOwnDelegatesTheFixedBarAndTheDrawerPan) {
  EXPECT_EQ(nav->delegate().get(), static_cast<NavigationControllerDelegate*>(nav.get()));
  EXPECT_EQ(nav->interactivePopGestureRecognizer()->delegate().get(), static_cast<GestureRecognizerDelegate*>(nav.get()));
  EXPECT_TRUE(fixedHeightWhenStatusBarHidden(nav->navigationBar()));
  ASSERT_TRUE(nav->drawerPanGesture());
  EXPECT_EQ(nav->drawerPanGesture()->view(), nav->view().get());
  EXPECT_TRUE(nav->drawerPanGesture()->isEnabled());
  nav->setDrawerPanGestureEnable(false);
  EXPECT_FALSE(nav->drawerPanGesture()->isEnabled());
  nav->setDrawerPanGestureEnable(true);
  EXPECT_TRUE(nav->drawerPanGesture()->isEnabled());
}

TEST_F(QMBaseNavTest, APanFromTheLeftHalfOfARootScreenOpensTheMenu) {
  // Starts at 340, far to the right of 187.5.
  panFrom(300);
  ui.advance(1);
  EXPECT_FALSE(container->visible()) << "the right half";

  panFrom(150);
  ui.advance(1);
  EXPECT_FALSE(container->visible()) << "begins at 190, past half the width";
  panFrom(140);
  ui.advance(1);
  // Shows the boundary: 150 + 40 = 190 is refused and 140 + 40 = 180 opens the menu.
  EXPECT_TRUE(container->visible()) << "begins at 180 < 187.5";
  EXPECT_GT(delegate->starts, 0);
  closeMenu();

  // The pan ends editing first.
  auto field = std::make_shared<TextField>(Rect::make(10, 100, 200, 30));
  root->view()->addSubview(field);
  field->becomeFirstResponder();
  ASSERT_TRUE(field->isFirstResponder());
  // With the pan switched off, its action never runs, so editing goes on and the field keeps its
  // focus.
  nav->setDrawerPanGestureEnable(false);
  panFrom(50);
  ui.advance(1);
  EXPECT_FALSE(container->visible()) << "switched off";
  EXPECT_TRUE(field->isFirstResponder());
  nav->setDrawerPanGestureEnable(true);
  panFrom(50);
  ui.advance(1);
  EXPECT_TRUE(container->visible());
  // Once the pan is on again, the same gesture ends editing before the menu opens.
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(QMBaseNavTest, APushedScreenTurnsTheDrawerPanOffUntilTheRootShowsAgain) {
  auto second = std::make_shared<ViewController>();
  nav->pushViewController(second, true);
  // The flag is true at once, before any animation time has passed.
  EXPECT_TRUE(nav->isPushingViewController());
  ui.advance(kPushTransitionDuration);
  EXPECT_FALSE(nav->isPushingViewController());
  // The did-show callback cleared the flag and, with two screens, switched the drawer pan off.
  EXPECT_FALSE(nav->drawerPanGesture()->isEnabled());
  panFrom(50);
  ui.advance(1);
  EXPECT_FALSE(container->visible()) << "a pushed screen";
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  nav->popViewControllerAnimated(true);
  ui.advance(kPushTransitionDuration);

  // Popping back to one screen fires did-show again, and that switches the pan back on.
  EXPECT_TRUE(nav->drawerPanGesture()->isEnabled());
  panFrom(50);
  ui.advance(1);
  EXPECT_TRUE(container->visible());
}

TEST_F(QMBaseNavTest, ThePopBeginsOnlyWithTwoScreensAndNoPushRunning) {
  const std::vector<PanSample> swipe{{{40, 0}}, {{120, 0}}, {{260, 0}}};
  // The drawer pan is switched off so that a swipe from x = 5 can only reach the pop recogniser.
  nav->setDrawerPanGestureEnable(false);
  ui.pan(*nav->view(), swipe, Point{5, 300});
  ui.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(*nav->interactivePopGestureRecognizer()));

  nav->pushViewController(std::make_shared<ViewController>(), true);
  // The push was started just now, so the flag still blocks the pop.
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(*nav->interactivePopGestureRecognizer())) << "during the push";
  ui.pan(*nav->view(), swipe, Point{5, 300});
  ui.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "no pop during the push";

  // By this point the one-second advance has let the push finish, so the pop is allowed.
  EXPECT_TRUE(nav->gestureRecognizerShouldBegin(*nav->interactivePopGestureRecognizer()));
  ui.pan(*nav->view(), swipe, Point{5, 300});
  ui.advance(kPushTransitionDuration);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // The pop returns to one screen, so did-show has switched the drawer pan back on.
  EXPECT_TRUE(nav->drawerPanGesture()->isEnabled());
}

TEST_F(QMBaseNavTest, OrientationAnswers) {
  struct Case {
    UserInterfaceIdiom idiom;
    bool topRotates;
    bool autorotates;
    InterfaceOrientationMask supported;
  };
  // The phone rows show portrait whatever the top screen wants. The tablet row passes on the
  // root's landscape mask and its autorotation answer.
  const Case cases[] = {
      {UserInterfaceIdiom::Phone, false, false, kInterfaceOrientationMaskPortrait},
      {UserInterfaceIdiom::Phone, true, true, kInterfaceOrientationMaskPortrait},
      {UserInterfaceIdiom::Pad, true, true, kInterfaceOrientationMaskLandscape},
  };
  for (const auto& c : cases) {
    Device::current().setUserInterfaceIdiom(c.idiom);
    root->rotates = c.topRotates;
    EXPECT_EQ(nav->shouldAutorotate(), c.autorotates);
    EXPECT_EQ(nav->supportedInterfaceOrientations(), c.supported);
    EXPECT_EQ(nav->preferredInterfaceOrientationForPresentation(), InterfaceOrientation::Portrait);
    EXPECT_TRUE(nav->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_FALSE(nav->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(nav->preferredStatusBarStyle(), StatusBarStyle::Default);
  }
  Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
  // QMFolderNav answers yes even though its top screen says no.
  QMFolderNav folders(root);
  root->rotates = false;
  EXPECT_TRUE(folders.shouldAutorotate());
}

TEST_F(QMBaseNavTest, TheSeguesSetTheContentOrPresentThroughTheContainer) {
  Storyboard::Definition definition;
  definition.scenes["source"] = Storyboard::Scene{
      [] { return std::make_shared<ViewController>(); },
      {{"content", {"destination", Storyboard::segueOf<QMMenuSegue>()}},
       {"drawer", {"destination", Storyboard::segueOf<QMDrawerSegue>()}}}};
  definition.scenes["destination"] = Storyboard::Scene{[] { return std::make_shared<QMContactNav>(); }, {}};
  Storyboard::registerStoryboard("QMBaseNavTest", std::move(definition));
  auto source = Storyboard::storyboardWithName("QMBaseNavTest")->instantiateViewControllerWithIdentifier("source");
  // The source is pushed into the nav, so that both segues can find the container above it.
  nav->pushViewController(source, false);
  ui.settle();

  // The drawer segue makes the container present a new QMContactNav.
  source->performSegueWithIdentifier("drawer", Value());
  ui.advance(kModalTransitionDuration);
  ASSERT_TRUE(container->presentedViewController());
  EXPECT_TRUE(dynamic_cast<QMContactNav*>(container->presentedViewController()));
  container->dismissViewControllerAnimated(false);
  ui.settle();

  // The content segue makes a QMContactNav the container's content.
  source->performSegueWithIdentifier("content", Value());
  ui.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<QMContactNav>(container->contentViewController()));
}

TEST(QMSideDrawerControllerTest, TheSwitchesSetTheOpenGestureMask) {
  QMSideDrawerController drawer;
  enableDrawer(drawer);
  // 30 is kQMDrawerOpenGestureMask; disabling sets the mask back to zero.
  EXPECT_EQ(drawer.openDrawerGestureModeMask(), 30u);
  disableDrawer(drawer);
  EXPECT_EQ(drawer.openDrawerGestureModeMask(), 0u);
}

}  // namespace
