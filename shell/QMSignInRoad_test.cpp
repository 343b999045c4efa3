// The main road's sign-in, driven as a person would: the application
// launches signed out, the welcome pages are swiped, the form is opened and
// "demo" signs in against the local account service and gateway over real
// HTTP, and the root container's content becomes the main screens; there the
// file browser lists the drive's root, and the side menu and the pop follow
// the person's pans.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <optional>

#include "app/Navigation/QMBaseNav.h"
#include "app/Startup/QMApplicationShell.h"
#include "browser/QMFolderViewController.h"
#include "login/QMLoginStoryboard.h"
#include "login/View/QMGuideViews.h"
#include "platform/db/record.h"
#include "platform/ui/animation.h"
#include "platform/ui/durations.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Core/Common/CommonUtil.h"
#include "session/QMSessionService.h"
#include "shell/AppDelegate.h"
#include "shell/PXAccountViewController.h"
#include "shell/QMApplicationMain.h"
#include "shell/QMMenuViewController.h"
#include "shell/QMRootViewController.h"
#include "shell/test_support.h"
#include "tracking/Tracker/start_test_support.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

using namespace shell_test;
using platform::Point;
using platform::Rect;

class SignInRoadTest : public LaunchedApplicationTest {
 protected:
  // The tests launch themselves, signed out or signed in.
  bool launchesAtSetUp() const override { return false; }
  void beforeLaunch() override {
    services_.accounts->addAccount("demo", "demo");
    services_.gateway->setUserId("demo", "U-demo");
    services_.drive->seedDemoTreeIfEmpty("U-demo");
    // The shared account-service client keeps the address it was first made with.
    auto sorano = QMRPCClient::sharedClient()->soranoClient();
    sorano->setAppKey("cid");
    sorano->setAppSecret("csecret");
    sorano->setOAuthURL(services_.service.baseURL() + "/oauth2/token");
    QMRegisterApplicationInterfaces();
  }

  std::string dump() const { return platform::UiDriver::dump(*delegate_->window()); }

  // Launches the application signed out: the welcome screen.
  std::shared_ptr<QMGuideViewController> launchSignedOut() {
    auto& app = platform::Application::shared();
    delegate_ = std::make_shared<AppDelegate>();
    app.setDelegate(delegate_);
    app.finishLaunching({});
    ui_->settle();
    auto root = delegate_->drawerController();
    EXPECT_TRUE(root);
    return root ? std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController()) : nullptr;
  }
  // From the welcome screen: the login button, "demo" and "demo", "登录";
  // answers the container once the main screens are in it (nullptr if not).
  std::shared_ptr<QMRootViewController> signInAsDemo() {
    auto guide = launchSignedOut();
    EXPECT_TRUE(guide) << dump();
    if (!guide) return nullptr;
    auto& ui = *ui_;
    ui.tap(*guide->loginButton());
    ui.advance(0.4);
    ui.type("demo");
    ui.pressReturn();
    ui.type("demo");
    ui.tap(*guide->currentLoginView()->loginButton());
    ui.advance(kQMGuideFormAnimationDuration);
    auto root = delegate_->drawerController();
    const bool signedIn =
        platform::MainLoop::shared().runUntil([&] { return root->menuViewController() != nullptr; });
    EXPECT_TRUE(signedIn) << dump();
    ui.settle();
    return signedIn ? root : nullptr;
  }
};

TEST_F(SignInRoadTest, ASignedOutUserSwipesTheWelcomePagesAndSignsInToTheMainScreens) {
  auto guide = launchSignedOut();
  ASSERT_TRUE(guide) << dump();
  auto& ui = *ui_;
  auto root = delegate_->drawerController();
  std::cout << "--- the welcome pages\n" << dump();

  // Halfway to page 2 and back.
  auto& pages = *guide->pageScrollView();
  const double width = pages.bounds().width();
  ui.drag(pages, {-width / 2, 0});
  EXPECT_EQ(guide->blurImageView()->alpha(), 0.5);
  EXPECT_EQ(guide->layerView()->alpha(), 0.5);
  ui.drag(pages, {width / 2, 0});
  EXPECT_EQ(guide->blurImageView()->alpha(), 0);
  EXPECT_EQ(guide->layerView()->alpha(), 0);
  // Released without momentum at 60 % and at 40 % of a page.
  ui.drag(pages, {-width * 0.6, 0});
  ui.advance(platform::kScrollDecelerationDuration);
  EXPECT_EQ(guide->pageControl()->currentPage(), 1);
  ui.drag(pages, {width * 0.4, 0});
  ui.advance(platform::kScrollDecelerationDuration);
  EXPECT_EQ(guide->pageControl()->currentPage(), 1);
  ui.drag(pages, {width * 0.6, 0});
  ui.advance(platform::kScrollDecelerationDuration);
  ASSERT_EQ(guide->pageControl()->currentPage(), 0);
  ASSERT_EQ(pages.contentOffset().x, 0);

  // The login button on page 1 blurs at once, and the form drops in: −h,
  // y + 20, y − 10 and y within 0.4 s.
  ui.tap(*guide->loginButton());
  EXPECT_EQ(guide->blurImageView()->alpha(), 1);
  auto first = guide->currentLoginView();
  ASSERT_TRUE(first);
  const double y = first->frame().origin.y;
  EXPECT_EQ(y, std::floor((guide->view()->bounds().height() - platform::Keyboard::shared().frame().height() - 168) / 2));
  auto bounce = std::dynamic_pointer_cast<const platform::KeyframeAnimation>(
      first->layer().animationForKey(kBounceAnimationKey));
  ASSERT_TRUE(bounce);
  ASSERT_EQ(bounce->values.size(), 4u);
  const double tops[] = {-168, y + 20, y - 10, y};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(std::get<platform::Point>(bounce->values[i]).y, tops[i] + 84) << i;
  EXPECT_EQ(bounce->duration, 0.4);
  ui.advance(0.4);
  std::cout << "--- the form\n" << dump();
  // A tap outside the form unblurs.
  ui.tap(*guide->buttonLayerView(), {5, 5});
  EXPECT_EQ(guide->blurImageView()->alpha(), 0);
  ui.advance(kQMGuideFormAnimationDuration + platform::kKeyboardAnimationDuration);
  // On page 3 the blur is left as it is; the same keyboard leaves the new
  // form at its created top edge.
  ui.scrollTo(pages, {2 * width, 0});
  ASSERT_EQ(guide->pageControl()->currentPage(), 2);
  const double blur = guide->blurImageView()->alpha();
  ui.tap(*guide->loginButton());
  EXPECT_EQ(guide->blurImageView()->alpha(), blur);
  auto& form = *guide->currentLoginView();
  EXPECT_EQ(form.frame().origin.y, 90);

  // "demo" and "demo", then "登录".
  ui.type("demo");
  ui.pressReturn();
  ui.type("demo");
  const Rect formFrame = form.frame();
  ui.tap(*form.loginButton());
  auto overlay = guide->operatingProgressView();
  EXPECT_EQ(overlay->superview(), guide->view().get());
  ui.advance(kQMGuideFormAnimationDuration);
  EXPECT_EQ(overlay->frame(), Rect::make(formFrame.origin.x, formFrame.origin.y + 20, 280, 128));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return root->menuViewController() != nullptr; }))
      << dump();
  ui.settle();
  auto menu = std::dynamic_pointer_cast<QMMenuViewController>(root->menuViewController());
  ASSERT_TRUE(menu);
  EXPECT_EQ(root->contentViewController(), menu->defaultContentViewController());
  EXPECT_EQ(dump().find("一键冲印"), std::string::npos);
  std::cout << "--- the main screens\n" << dump();
  auto& defaults = platform::UserDefaults::standard();
  EXPECT_EQ(defaults.objectForKey(kHistoryAccountKey), platform::Value(platform::List{platform::Value("demo")}));
  EXPECT_EQ(defaults.stringForKey(kLastLoginAccountKey), "demo");
  EXPECT_EQ(QMUserInfo::getInstance().userID(), "U-demo");

  // A failed credential refresh sends the user back to the welcome screen.
  platform::NotificationCenter::defaultCenter().post(kNotifiRefreshToken);
  ui.settle();
  EXPECT_FALSE(root->menuViewController());
  EXPECT_TRUE(std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController()));
  EXPECT_NE(dump().find("一键冲印"), std::string::npos) << dump();
}

// The road out: the menu, the avatar, the account screen with its figures,
// "退出当前账号", "退出", and the welcome screen of the application's own
// container (the delegate's sign-out dismisses the account screen).
TEST_F(SignInRoadTest, ASignedInUserSignsOutThroughTheAccountScreenToTheWelcomeScreen) {
  storeSignedInUser(*services_.gateway);
  platform::UserDefaults::standard().setBool(kQMBackupGuideShownKey, true);
  auto& app = platform::Application::shared();
  delegate_ = std::make_shared<AppDelegate>();
  app.setDelegate(delegate_);
  app.finishLaunching({});
  ui_->settle();
  auto& ui = *ui_;
  auto root = delegate_->drawerController();
  ASSERT_TRUE(root);
  auto menu = std::dynamic_pointer_cast<QMMenuViewController>(root->menuViewController());
  ASSERT_TRUE(menu) << dump();
  auto db = QMDBManager::sharedInstance();
  ASSERT_TRUE(db);
  db->setMetaValue(platform::Value("10737418240"), kPXUserInfoTotalSpaceKey);
  db->setMetaValue(platform::Value("3500"), kPXUserInfoUsedSpaceKey);
  db->setMetaValue(platform::Value("2"), kPXUserInfoSavedImageCountKey);

  // The screen shows the cached figures at once and the drive's when its
  // answer comes (the account screen's own tests hold that answer back to
  // see both); here the drive holds nothing of this user's.
  int answers = 0;
  auto figures = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiGetUserInfoFinish, nullptr, nullptr, [&](const platform::Notification&) { ++answers; });
  root->presentMenuViewController();
  ui.advance(0.5);
  ui.tap(*menu->menuAccountView()->avatarButton());
  ui.advance(1);  // the menu closes, then the account screen comes up
  auto* nav = dynamic_cast<platform::NavigationController*>(root->presentedViewController());
  ASSERT_TRUE(nav) << dump();
  auto* screen = dynamic_cast<PXAccountViewController*>(nav->topViewController());
  ASSERT_TRUE(screen) << dump();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return answers > 0; }, 30)) << dump();
  ui.settle();
  auto& header = *screen->accountInfoView();
  EXPECT_EQ(header.userNameTextLabel()->text(), kUser);
  EXPECT_EQ(header.photosCountTextLabel()->text(), "0");
  EXPECT_EQ(header.usageTextLabel()->text(),
            CommonUtil::formativeDiskSize(0) + "/" + CommonUtil::formativeDiskSize(10737418240LL));
  const std::string account = dump();
  for (const char* text : {"我的冲印", "退出当前账号", "已备份照片", "已备份联系人"})
    EXPECT_NE(account.find(text), std::string::npos) << text << "\n" << account;
  std::cout << "--- the account screen\n" << account;

  ui.tap(*screen->logoutButton());
  auto alert = ui.alert();
  EXPECT_EQ(alert.message(), "确认退出当前账号？");
  alert.tap("退出");
  ui.settle();
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(root->menuViewController());
  EXPECT_TRUE(std::dynamic_pointer_cast<QMGuideViewController>(root->contentViewController())) << dump();
  EXPECT_NE(dump().find("一键冲印"), std::string::npos) << dump();
  EXPECT_EQ(QMUserInfo::getInstance().userID(), "");
  EXPECT_EQ(queues_->pauses, 1);
  std::cout << "--- after the sign-out\n" << dump();
  if (auto files = QMFileService::sharedService()) {
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 30));
  }
}

// After the sign-in the main screens are the demo account's: the file
// browser lists its root folder from the drive; the side menu opens from a
// pan in the left half of a root screen only; the pop gesture goes back only
// while two or more screens are stacked and no push runs.
TEST_F(SignInRoadTest, TheSignedInDemoAccountSeesItsFilesAndTheGesturesFollowTheStack) {
  auto& ui = *ui_;
  auto root = signInAsDemo();
  ASSERT_TRUE(root);
  // The after-login guide of a first sign-in: backup stays off.
  const auto notNow = ui.withText("暂不开启");
  ASSERT_EQ(notNow.size(), 1u) << dump();
  ui.tap(*notNow.front());
  ui.settle();
  ASSERT_TRUE(ui.withText("暂不开启").empty()) << dump();
  auto nav = std::dynamic_pointer_cast<QMBaseNav>(root->contentViewController());
  ASSERT_TRUE(nav) << dump();
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  auto folders = std::dynamic_pointer_cast<QMFolderViewController>(nav->viewControllers().front());
  ASSERT_TRUE(folders) << dump();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return folders->files().size() == 4; }, 30)) << dump();
  ui.settle();
  const std::string browser = dump();
  std::cout << "--- the file browser\n" << browser;
  std::size_t at = 0;
  for (const char* name : {"Documents", "Music", "Photos", "notes.txt"}) {
    const std::size_t found = browser.find("text=\"" + std::string(name) + "\"", at);
    ASSERT_NE(found, std::string::npos) << name << " in its place";
    at = found;
  }

  // A pan from the right half leaves the menu closed; one from the left half
  // opens it.
  // (From below the browser's rows: a finger on a row is the row's.)
  const auto panFrom = [&](double x) {
    ui.pan(*nav->view(), {{{40, 0}}, {{120, 0}}, {{200, 0}}}, Point{x, 600});
    ui.advance(1);
  };
  const double half = nav->view()->bounds().width() / 2;
  panFrom(half + 10);
  EXPECT_FALSE(root->visible()) << dump();
  panFrom(half - 60);
  ASSERT_TRUE(root->visible()) << dump();
  const std::string menu = platform::UiDriver::dump(*root->menuViewController()->view());
  std::cout << "--- the menu\n" << menu;
  for (const char* row : {"文件", "照片", "传输列表", "通讯录备份"}) EXPECT_NE(menu.find(row), std::string::npos) << row;
  root->hideMenuViewController();
  ui.advance(1);
  ASSERT_FALSE(root->visible());

  // A second screen: no pop while it is being pushed, no menu on it.
  const std::vector<platform::PanSample> edgeSwipe{{{40, 0}}, {{120, 0}}, {{260, 0}}};
  // Below the rows as well: a row's own swipe shows its buttons.
  const auto swipeFromTheEdge = [&] { ui.pan(*nav->view(), edgeSwipe, Point{5, 600}); };
  nav->pushViewController(std::make_shared<platform::ViewController>(), true);
  ASSERT_TRUE(nav->isPushingViewController());
  swipeFromTheEdge();
  ui.advance(platform::kPushTransitionDuration);
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "no pop during the push";
  if (root->visible()) {
    root->hideMenuViewController();
    ui.advance(1);
  }
  panFrom(half - 60);
  EXPECT_FALSE(root->visible()) << "a pushed screen\n" << dump();
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // With two screens and no push the swipe from the edge goes back.
  swipeFromTheEdge();
  ui.advance(platform::kPushTransitionDuration);
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->topViewController(), folders.get());
  EXPECT_FALSE(root->visible());

  // With one screen it does not pop: the drawer takes it and the menu opens.
  swipeFromTheEdge();
  ui.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->topViewController(), folders.get());
  EXPECT_TRUE(root->visible()) << dump();
}

}  // namespace
