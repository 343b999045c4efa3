/*
 * Tests the view-controller extensions through a UI driver that owns a window, a simulated clock
 * (`advance`) and queries over the view tree. The first fixture makes a plain screen the window's
 * root, and each test calls the free functions and then checks the tree by tag, text or view type.
 * Loading views are checked against the delayed show and its cancellation, and the empty view
 * against its update in place. Bar buttons are checked by tapping their shown views, and the back
 * swipe by simulated pans. A second fixture reloads user defaults and resets the analytics
 * singleton around each test, so the event queue holds only what the menu button records.
 */
#include "app/Categories/QMViewControllerExtensions.h"

#include <gtest/gtest.h>

#include "app/VelourViewController/VelourViewController.h"
#include "app/View/PXActivityIndicatorView.h"
#include "app/View/QMAppInterface.h"
#include "app/View/QMLoadingView.h"
#include "platform/core/log.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/image.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

class QMViewControllerExtensionsTest : public ::testing::Test {
 protected:
  // The app interface is registered before the screen becomes root, and settle runs pending work
  // so the screen's view exists with its bounds before a test reads them.
  QMViewControllerExtensionsTest() {
    QMRegisterAppInterface();
    ui.window().setRootViewController(screen);
    ui.settle();
  }

  // Counts every tagged view in the window's tree rather than looking up one, so a duplicate
  // loading view shows up as 2.
  std::size_t loadingViews() { return ui.withTag(kQMLoadingViewTag).size(); }
  // The bar button view of the left item of `controller`.
  View& leftBarButton(ViewController& controller) {
    // The tap must land on the shown view, not on the item, so the view is matched by its item;
    // throwing fails the test when the button is not on screen.
    auto item = controller.navigationItem().leftBarButtonItem();
    for (auto* view : ui.find<BarButtonItemView>()) {
      if (view->item() == item) return *view;
    }
    throw std::runtime_error("no left bar button shown");
  }

  UiDriver ui;
  std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
};

TEST_F(QMViewControllerExtensionsTest, ALoadThatEndsWithinTheDelayShowsNoLoadingView) {
  qm_showLoadingView(*screen);
  // 0.32 s is just short of the delay, so the hide cancels a show step that has not run yet; the
  // extra second then proves it never fires.
  ui.advance(kQMLoadingViewDelay - 0.01);
  qm_hideLoadingView(*screen);
  ui.advance(1);
  EXPECT_EQ(loadingViews(), 0u);

  qm_showLoadingView(*screen);
  // Advancing by exactly the delay is enough for the show step to have run.
  ui.advance(kQMLoadingViewDelay);
  ASSERT_EQ(loadingViews(), 1u) << ui.dump();
  auto& loading = dynamic_cast<QMLoadingView&>(*qm_loadingView(*screen));
  EXPECT_EQ(loading.textLabel()->text(), "正在读取...");
  EXPECT_EQ(loading.frame(), screen->view()->bounds());
  EXPECT_TRUE(loading.indicator()->isAnimating());
  // The container sits 20 points above the centre of the bounds: on 320 by 480 bounds it is at
  // (160, 220).
  EXPECT_EQ(loading.containerView()->center(),
            (Point{screen->view()->bounds().width() / 2, screen->view()->bounds().height() / 2 - 20}));
  qm_hideLoadingView(*screen);
  EXPECT_EQ(loadingViews(), 0u);

  // Without the delay the view appears at once, and a second call adds nothing while one is shown.
  qm_showLoadingViewWithDelay(*screen, false);
  EXPECT_EQ(loadingViews(), 1u) << "at once without the delay";
  qm_showLoadingViewWithDelay(*screen, false);
  EXPECT_EQ(loadingViews(), 1u) << "nothing while one is shown";
}

TEST_F(QMViewControllerExtensionsTest, TwoQuickShowsLeaveOneLoadingViewThatOneHideClears) {
  // The second show at 0.2 s replaces the pending one. At 0.4 s nothing is shown, though the first
  // step was due at 0.33 s. At 0.6 s (0.2 + 0.33 = 0.53 passed) one view is shown, and another
  // second adds no second view.
  qm_showLoadingView(*screen);
  ui.advance(0.2);
  qm_showLoadingView(*screen);
  ui.advance(0.2);
  EXPECT_EQ(loadingViews(), 0u) << "the second show started the delay again";
  ui.advance(0.2);
  EXPECT_EQ(loadingViews(), 1u);
  ui.advance(1);
  EXPECT_EQ(loadingViews(), 1u);
  qm_hideLoadingView(*screen);
  EXPECT_EQ(loadingViews(), 0u);

  // Loading views added by hand with the tag go too.
  for (int i = 0; i < 2; ++i) {
    // Two views added by hand with the loading tag both go on a single hide, so the hide removes
    // by tag and not only the view it showed.
    auto extra = QMLoadingView::getInstance();
    extra->setTag(kQMLoadingViewTag);
    screen->view()->addSubview(extra);
  }
  qm_hideLoadingView(*screen);
  EXPECT_EQ(loadingViews(), 0u);
}

TEST_F(QMViewControllerExtensionsTest, ThePendingShowOfAScreenThatWentShowsNothing) {
  {
    // The screen is released at the end of the block while its show is pending, so the weakly held
    // step finds no screen and adds nothing.
    auto gone = std::make_shared<ViewController>();
    // Loads the view so the show has a view to work on.
    gone->view();
    qm_showLoadingView(*gone);
  }
  ui.advance(1);
  EXPECT_EQ(loadingViews(), 0u);
}

TEST_F(QMViewControllerExtensionsTest, TheEmptyViewIsAddedOnceAndUpdatedInPlace) {
  auto first = Image::withColor(Color::redColor(), Size{10, 10})->withName("empty_a");
  auto second = Image::withColor(Color::redColor(), Size{12, 12})->withName("empty_b");
  // The second call gets other text and another image; one view must carry the second pair, so the
  // view is updated rather than added again.
  qm_showEmptyView(*screen, "没有文件", first, *screen->view());
  qm_showEmptyView(*screen, "没有照片", second, *screen->view());
  ui.settle();
  ASSERT_EQ(ui.withTag(kQMEmptyViewTag).size(), 1u);
  auto& empty = dynamic_cast<QMEmptyView&>(*qm_emptyView(*screen));
  EXPECT_EQ(empty.infoLabel()->text(), "没有照片");
  EXPECT_EQ(empty.infoLabel()->textColor().hexString(), "#666666");
  EXPECT_EQ(empty.imageView()->image(), second);
  EXPECT_EQ(empty.imageView()->contentMode(), ContentMode::Center);
  EXPECT_EQ(empty.backgroundColor().hexString(), "#F8F8F8");
  EXPECT_EQ(empty.frame(), screen->view()->bounds());
  EXPECT_EQ(ui.withText("没有照片").size(), 1u) << ui.dump();
  // The second hide runs with no empty view and must do nothing.
  qm_hideEmptyView(*screen);
  EXPECT_EQ(qm_emptyView(*screen), nullptr);
  qm_hideEmptyView(*screen);
}

TEST_F(QMViewControllerExtensionsTest, QMLoadingViewShowOnlyInfoLeavesTheTextAndNoSpinner) {
  // A fresh instance has its default text; `showOnlyInfo` drops the indicator, leaving only the
  // label in the container.
  auto loading = QMLoadingView::getInstance();
  EXPECT_EQ(loading->textLabel()->text(), "请稍后...");
  loading->showOnlyInfo("加载失败");
  EXPECT_EQ(loading->indicator(), nullptr);
  EXPECT_EQ(loading->containerView()->subviews().size(), 1u);
  EXPECT_EQ(loading->textLabel()->text(), "加载失败");
}

// Covers both branches of `doBack`: on a pushed screen it pops (one screen left, the navigation
// still presented), and on the root of a presented navigation it dismisses.
TEST_F(QMViewControllerExtensionsTest, DoBackDismissesAPresentedRootAndPopsAPushedScreen) {
  auto root = std::make_shared<ViewController>();
  auto presented = std::make_shared<NavigationController>(root);
  addBackButton(*root);
  screen->presentViewController(presented, false);
  ui.settle();
  auto pushed = std::make_shared<ViewController>();
  addBackButton(*pushed);
  presented->pushViewController(pushed, false);
  ui.settle();

  ui.tap(leftBarButton(*pushed));
  // The pop animates, so the stack is read only after the transition duration.
  ui.advance(kPushTransitionDuration);
  EXPECT_EQ(presented->viewControllers().size(), 1u);
  EXPECT_EQ(screen->presentedViewController(), presented.get());

  ui.tap(leftBarButton(*root));
  ui.advance(kModalTransitionDuration);
  EXPECT_EQ(screen->presentedViewController(), nullptr);

  // The cancel button dismisses too.
  auto sheet = std::make_shared<ViewController>();
  // The cancel button carries its own image and also dismisses the presented navigation.
  auto sheetNav = std::make_shared<NavigationController>(sheet);
  addCancelButton(*sheet);
  screen->presentViewController(sheetNav, false);
  ui.settle();
  EXPECT_EQ(sheet->navigationItem().leftBarButtonItem()->imageName(), "icon_navbar_cancel");
  ui.tap(leftBarButton(*sheet));
  ui.advance(kModalTransitionDuration);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(QMViewControllerExtensionsTest, TheBackSwipeIsOffWhileDisabled) {
  auto a = std::make_shared<ViewController>();
  auto nav = std::make_shared<NavigationController>(a);
  ui.window().setRootViewController(nav);
  ui.settle();
  // A second screen is pushed so there is something to pop.
  nav->pushViewController(std::make_shared<ViewController>(), false);
  ui.settle();
  EXPECT_TRUE(hasInteractivePopGestureRecognizer(*nav));
  EXPECT_TRUE(isInteractivePopGestureRecognizerEnabled(*nav));
  EXPECT_FALSE(isInteractivePoping(*nav));

  setInteractivePopGestureRecognizerEnabled(*nav, false);
  // Three samples moving right to 40, 120 and 260 points, starting at x 5 near the left edge;
  // disabled, the pan leaves two screens, enabled, it pops to one.
  const std::vector<PanSample> swipe{{{40, 0}}, {{120, 0}}, {{260, 0}}};
  ui.pan(*nav->view(), swipe, Point{5, 300});
  ui.advance(kPushTransitionDuration);
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  setInteractivePopGestureRecognizerEnabled(*nav, true);
  ui.pan(*nav->view(), swipe, Point{5, 300});
  ui.advance(kPushTransitionDuration);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(QMViewControllerExtensionsTest, BarItemsAndSpacers) {
  bool sent = false;
  // The pressed image name is given but the item keeps only the first; `sendAction` proves the
  // action is wired.
  auto image = qm_barButtonItemWithImage("icon_a", "icon_a_pressed", {"go:", [&] { sent = true; }});
  EXPECT_EQ(image->imageName(), "icon_a");
  EXPECT_EQ(image->style(), BarButtonItemStyle::Plain);
  image->sendAction();
  EXPECT_TRUE(sent);
  auto title = qm_barButtonItemWithTitle("完成", {"done:", [] {}});
  EXPECT_EQ(title->title(), "完成");
  EXPECT_EQ(title->style(), BarButtonItemStyle::Plain);
  auto tab = itemWithTitle("照片", "tab_photo", "tab_photo_selected");
  EXPECT_EQ(tab.title(), "照片");
  EXPECT_EQ(tab.imageName(), "tab_photo");
  EXPECT_EQ(tab.selectedImageName(), "tab_photo_selected");

  // Both spacers are custom views of 40 by 30 points.
  addLeftFixSpaceButton(*screen);
  addRightFixSpaceButton(*screen);
  for (const auto& item : {screen->navigationItem().leftBarButtonItem(), screen->navigationItem().rightBarButtonItem()}) {
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->customView(), nullptr);
    EXPECT_EQ(item->customView()->frame(), Rect::make(0, 0, 40, 30));
  }
}

TEST_F(QMViewControllerExtensionsTest, ChildControllersTabBarAndSizes) {
  auto child = std::make_shared<ViewController>();
  // With a view given, the child's view is added to it and sized to the parent's bounds.
  addChildController(*screen, child, screen->view().get());
  ui.settle();
  EXPECT_EQ(child->parentViewController(), screen.get());
  EXPECT_EQ(child->view()->superview(), screen->view().get());
  EXPECT_EQ(child->view()->frame(), screen->view()->bounds());
  // The same child again, a nil child and a child with no view to go to each leave the count at 1.
  addChildController(*screen, child, screen->view().get());
  addChildController(*screen, nullptr, screen->view().get());
  addChildController(*screen, std::make_shared<ViewController>(), nullptr);
  EXPECT_EQ(screen->childViewControllers().size(), 1u) << "a present, nil or viewless child adds nothing";
  removeChildController(*screen, child);
  EXPECT_EQ(child->parentViewController(), nullptr);
  EXPECT_EQ(child->view()->superview(), nullptr);

  auto tabs = std::make_shared<TabBarController>();
  auto inTab = std::make_shared<ViewController>();
  tabs->setViewControllers({inTab});
  ui.window().setRootViewController(tabs);
  ui.settle();
  // Hiding and showing act on the tab bar of the enclosing tab-bar controller; a screen outside
  // one is left alone.
  hideTabBar(*inTab);
  EXPECT_TRUE(tabs->tabBar().isHidden());
  showTabBar(*inTab);
  EXPECT_FALSE(tabs->tabBar().isHidden());
  hideTabBar(*screen);  // not in a tab-bar controller: nothing

  // The size helpers answer the view's bounds, except `viewFrame`, which answers its frame.
  EXPECT_EQ(viewSize(*screen), screen->view()->bounds().size);
  EXPECT_EQ(viewWidth(*screen), screen->view()->bounds().width());
  EXPECT_EQ(viewHeight(*screen), screen->view()->bounds().height());
  EXPECT_EQ(viewFrame(*screen), screen->view()->frame());
  EXPECT_EQ(viewBounds(*screen), screen->view()->bounds());
}

// Counts how often the side menu starts to show.
struct MenuDelegate : VelourViewControllerDelegate {
  void startShowMenuViewController(VelourViewController&, ViewController*) override { ++starts; }
  int starts = 0;
};

class MenuButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::standard().reload();
    // A 32-character key and a 128-character secret made of repeated letters; a flush interval of
    // 0 and a reset leave the event queue empty at the start.
    analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
    analytics->setFlushInterval(0);
    analytics->reset();
  }
  void TearDown() override {
    analytics->reset();
    // An empty sync block on the serial queue waits for queued analytics work before defaults are
    // reloaded for the next test.
    analytics->serialQueue()->sync([] {});
    UserDefaults::standard().reload();
  }

  TemporaryRoot root_;
  LogCapture log_;
  UiDriver ui;
  FDAnalytics::Ptr analytics;
  std::shared_ptr<MenuDelegate> delegate = std::make_shared<MenuDelegate>();
};

// The files screen sits in a navigation inside the side-menu container, as in the app. A tap on
// its menu button, followed by the container's animation time, makes the menu visible and records
// exactly one event.
TEST_F(MenuButtonTest, TheMenuButtonRecordsEvent3000AndOpensTheSideMenu) {
  auto files = std::make_shared<ViewController>();
  auto nav = std::make_shared<NavigationController>(files);
  auto velour = std::make_shared<VelourViewController>(nav, std::make_shared<ViewController>());
  velour->setDelegate(delegate);
  ui.window().setRootViewController(velour);
  ui.settle();
  addDrawerMenuButton(*files);
  ui.settle();
  auto item = files->navigationItem().leftBarButtonItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->imageName(), "icon_navbar_menu");
  View* button = nullptr;
  for (auto* view : ui.find<BarButtonItemView>()) {
    if (view->item() == item) button = view;
  }
  ASSERT_NE(button, nullptr) << ui.dump();
  ui.tap(*button);
  ui.advance(velour->animationDuration());
  EXPECT_TRUE(velour->visible());
  std::vector<std::string> events;
  // Collects each queued record's event name in order.
  for (const Value& record : analytics->eventsQueue()) events.push_back(record["event"].text());
  EXPECT_EQ(events, std::vector<std::string>{"E3000"});
}

}  // namespace
