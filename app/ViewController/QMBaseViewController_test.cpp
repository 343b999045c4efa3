/*
 * Exercises both base screens under a UiDriver, whose settle and advance run queued main-thread
 * work and move animation time forward. The tests cover the storyboard factory's nullptr cases,
 * and the observer registry across pushes and pops, including results dropped off-window and the
 * folder browser's self-kept observers. They also cover the table screen's registry and back
 * button, cleanup when a screen is destroyed, the begin/operation/finish chain, album-name
 * refusals, the single loading view and portrait-only answers. QMBaseProgressTest installs a
 * window delegate so the shared progress overlay can show. It then checks each shortcut, and the
 * screen extensions on plain screens compared with base screens.
 */
#include "app/ViewController/QMBaseViewController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/View/QMLoadingView.h"
#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

// A plain notification name used only by these tests, so the counts cannot pick up postings from
// elsewhere.
inline constexpr const char* kPlainName = "QMBaseTestPlainNotification";

// A screen that hears one result notification and one plain notification
// while it is on screen.
class ListeningScreen : public QMBaseViewController {
 public:
  // Two registrations per appearance, which is why an on-screen ListeningScreen counts 2.
  void registerObservers() override {
    registerObserverWithNotificationBlock(
        [this](const std::shared_ptr<QMNotification>& result) {
          // A null result is recorded as "(nil)" and a result with no errNo as an empty string, so
          // each delivery leaves exactly one entry.
          results.push_back(result ? result->errNo.value_or("") : "(nil)");
        },
        kNotifiActivateSite);
    registerObserverWithBlock([this](const Notification& n) { plain.push_back(n.name); }, kPlainName);
  }
  std::vector<std::string> results;
  std::vector<std::string> plain;
};

// The folder browser: it keeps its own observers.
class FolderBrowser : public ListeningScreen {
 public:
  // Answering true makes the base screen skip both registration on appearance and removal on
  // disappearance.
  bool registersOwnObservers() const override { return true; }
};

class ListeningTableScreen : public QMBaseTableViewController {
 public:
  void registerObservers() override {
    // Calls the default first, which empties the registry. Registering again therefore leaves 1
    // observation, not 2.
    QMBaseTableViewController::registerObservers();
    registerObserverWithBlock([this](const Notification& n) { plain.push_back(n.name); }, kPlainName);
  }
  std::vector<std::string> plain;
};

// Inherits the nullopt storyboardName, so every factory call for it answers nullptr.
class NoStoryboardScreen : public QMBaseViewController {};

class ScreenWithoutNav : public QMBaseViewController {
 public:
  // Has no storyboardIdentifier, so its scene is looked up under the class name, which the
  // registration below supplies as "ScreenWithoutNav".
  static std::optional<std::string> storyboardName() { return "BaseTest"; }
};

class ScreenWithNav : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName() { return "BaseTest"; }
  static std::optional<std::string> navStoryboardIdentifier() { return "screenNav"; }
};

class NamedSceneScreen : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName() { return "BaseTest"; }
  static std::optional<std::string> storyboardIdentifier() { return "named"; }
};

// Posts with no sender and the result packed into userInfo, the same path a real result
// notification takes to addNotificationBlock observers.
void postResult(const std::string& errNo) {
  auto result = std::make_shared<QMNotification>();
  result->errNo = errNo;
  NotificationCenter::defaultCenter().post(kNotifiActivateSite, nullptr, QMNotification::userInfoWith(result));
}

class QMBaseViewControllerTest : public ::testing::Test {
 protected:
  UiDriver ui;
};

TEST_F(QMBaseViewControllerTest, TheStoryboardFactoryAnswersNilWithoutAStoryboardOrANavigationScene) {
  // Each scene name maps to a factory. The "screenNav" scene wraps a fresh ScreenWithNav in a
  // NavigationController, so initNavFromStoryboard can be checked for its top controller.
  Storyboard::registerStoryboard(
      "BaseTest",
      {"", {{"ScreenWithNav", {[] { return std::make_shared<ScreenWithNav>(); }, {}}},
            {"ScreenWithoutNav", {[] { return std::make_shared<ScreenWithoutNav>(); }, {}}},
            {"named", {[] { return std::make_shared<NamedSceneScreen>(); }, {}}},
            {"screenNav",
             {[] { return std::make_shared<NavigationController>(std::make_shared<ScreenWithNav>()); }, {}}}}});

  EXPECT_EQ(QMBaseViewController::initControllerFromStoryboard<NoStoryboardScreen>(), nullptr);
  // Even a registered scene name gives nullptr when the class names no storyboard, because
  // instantiate returns before any lookup.
  EXPECT_EQ(QMBaseViewController::initControllerFromStoryboardWithId<NoStoryboardScreen>("ScreenWithNav"), nullptr);
  EXPECT_EQ(QMBaseViewController::initNavFromStoryboard<NoStoryboardScreen>(), nullptr);
  EXPECT_EQ(QMBaseViewController::initNavFromStoryboard<ScreenWithoutNav>(), nullptr)
      << "a storyboard but no navigation scene";

  auto byClassName = QMBaseViewController::initControllerFromStoryboard<ScreenWithoutNav>();
  ASSERT_NE(byClassName, nullptr) << "the scene named after the class";
  // The factories run on every call, so two calls give two distinct controllers.
  EXPECT_NE(QMBaseViewController::initControllerFromStoryboard<ScreenWithoutNav>(), byClassName) << "a new one each time";
  EXPECT_NE(QMBaseViewController::initControllerFromStoryboard<NamedSceneScreen>(), nullptr);
  auto nav = std::dynamic_pointer_cast<NavigationController>(QMBaseViewController::initNavFromStoryboard<ScreenWithNav>());
  ASSERT_NE(nav, nullptr);
  EXPECT_NE(dynamic_cast<ScreenWithNav*>(nav->topViewController()), nullptr);
}

TEST_F(QMBaseViewControllerTest, AScreenHearsEachNotificationOnceAcrossDisappearingAndOnlyWhileShown) {
  auto screen = std::make_shared<ListeningScreen>();
  auto nav = std::make_shared<NavigationController>(screen);
  ui.window().setRootViewController(nav);
  ui.settle();
  // Becoming the window's root makes the screen appear, and the appearance registered both
  // observations.
  EXPECT_EQ(screen->observerCount(), 2u);

  // Pushing a screen on top makes this one disappear, which empties its registry.
  nav->pushViewController(std::make_shared<ViewController>(), false);
  ui.settle();
  EXPECT_EQ(screen->observerCount(), 0u) << "removed when the screen disappears";
  // These postings happen while the screen is covered, and no observer should hear them.
  postResult("7");
  NotificationCenter::defaultCenter().post(kPlainName);
  ui.settle();
  EXPECT_TRUE(screen->results.empty());
  EXPECT_TRUE(screen->plain.empty());

  nav->popViewControllerAnimated(false);
  ui.settle();
  // Popping makes the screen reappear. The count is 2 rather than 4 because the earlier
  // disappearance cleared the registry.
  EXPECT_EQ(screen->observerCount(), 2u) << "registered again on reappearing, not twice";
  postResult("0");
  NotificationCenter::defaultCenter().post(kPlainName);
  ui.settle();
  EXPECT_EQ(screen->results, std::vector<std::string>{"0"});
  EXPECT_EQ(screen->plain, std::vector<std::string>{kPlainName});
}

TEST_F(QMBaseViewControllerTest, AResultArrivingOffWindowIsDroppedAndTheFolderBrowserKeepsItsObservers) {
  auto screen = std::make_shared<ListeningScreen>();
  // Loads the view without putting it in any window, then registers by hand.
  screen->view();
  screen->registerObservers();
  postResult("0");
  NotificationCenter::defaultCenter().post(kPlainName);
  ui.settle();
  EXPECT_TRUE(screen->results.empty()) << "the view is in no window";
  EXPECT_EQ(screen->plain.size(), 1u) << "plain observers are not wrapped";

  auto browser = std::make_shared<FolderBrowser>();
  auto nav = std::make_shared<NavigationController>(browser);
  ui.window().setRootViewController(nav);
  ui.settle();
  // The folder browser appeared but registered nothing, since registersOwnObservers answers true.
  EXPECT_EQ(browser->observerCount(), 0u) << "no registration on appearing";
  browser->registerObservers();
  nav->pushViewController(std::make_shared<ViewController>(), false);
  ui.settle();
  // Covering the browser did not clear its registry.
  EXPECT_EQ(browser->observerCount(), 2u) << "kept while covered";
  postResult("0");
  NotificationCenter::defaultCenter().post(kPlainName);
  ui.settle();
  // The covered view is out of the window, so the wrapper still drops the result, while the
  // unwrapped plain block still runs.
  EXPECT_TRUE(browser->results.empty()) << "a result off-window is still dropped";
  EXPECT_EQ(browser->plain.size(), 1u);
}

TEST_F(QMBaseViewControllerTest, TheTableScreenStartsFromAnEmptyRegistryAndAddsABackButton) {
  auto table = std::make_shared<ListeningTableScreen>();
  auto nav = std::make_shared<NavigationController>(table);
  ui.window().setRootViewController(nav);
  ui.settle();
  // One plain observation after appearing.
  EXPECT_EQ(table->observerCount(), 1u);
  ASSERT_NE(table->navigationItem().leftBarButtonItem(), nullptr);
  // The back button is recognised by its image name.
  EXPECT_EQ(table->navigationItem().leftBarButtonItem()->imageName(), "icon_navbar_back");
  table->registerObservers();
  EXPECT_EQ(table->observerCount(), 1u) << "the default empties the registry first";
  NotificationCenter::defaultCenter().post(kPlainName);
  ui.settle();
  EXPECT_EQ(table->plain.size(), 1u);
  nav->pushViewController(std::make_shared<ViewController>(), false);
  ui.settle();
  EXPECT_EQ(table->observerCount(), 0u);
}

TEST_F(QMBaseViewControllerTest, ADestroyedScreenLeavesNoObserverOfItsOwn) {
  auto& center = NotificationCenter::defaultCenter();
  // Observers from other tests are counted too, so only the difference is compared.
  const auto before = center.observerCount();
  {
    auto screen = std::make_shared<QMBaseViewController>();
    const auto withScreen = center.observerCount();
    // A registration under the screen's own pointer, which only the destructor's
    // removeObserver(this) takes away.
    center.addObserver(screen.get(), kPlainName, nullptr, nullptr, [](const Notification&) {});
    screen->registerObserverWithBlock([](const Notification&) {}, kPlainName);
    EXPECT_EQ(center.observerCount(), withScreen + 2);
  }
  // Both registrations are gone once the screen is destroyed: the registry's and the one made
  // under the screen's pointer.
  EXPECT_EQ(center.observerCount(), before);
}

TEST_F(QMBaseViewControllerTest, TheChainRunsBeginOperationAndFinishInOrderOnTheirQueues) {
  auto screen = std::make_shared<QMBaseViewController>();
  // The operation step runs on a worker thread, so the shared vector needs a lock.
  std::mutex mutex;
  std::vector<std::string> steps;
  auto step = [&](std::string what) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(what));
  };
  screen->addOperationWithBeginBlock(
      [&] { step(std::string("begin ") + (isMainThread() ? "main" : "other")); },
      [&] {
        auto* queue = DispatchQueue::current();
        step(std::string("operation ") + (isMainThread() ? "main" : "worker") + " " + (queue ? queue->label() : ""));
      },
      [&] { step(std::string("finish ") + (isMainThread() ? "main" : "other")); });
  // Nothing has run yet, because even the begin block was only queued.
  EXPECT_TRUE(steps.empty()) << "queued, even when called on the main thread";
  // Pumps the main loop until all three steps are recorded. A false answer, a timeout, fails the
  // test.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] {
    std::lock_guard lock(mutex);
    return steps.size() == 3;
  }));
  // Begin and finish ran on the main thread, and the operation ran on a worker of the queue
  // labelled "com.plimbo.operation".
  EXPECT_EQ(steps, (std::vector<std::string>{"begin main", "operation worker com.plimbo.operation", "finish main"}));

  // Missing blocks are skipped; the chain goes on.
  std::atomic<int> finished = 0;
  // Only a finish block is given. It must still arrive on the main thread.
  screen->addOperationWithBeginBlock({}, {}, [&] {
    EXPECT_TRUE(isMainThread());
    ++finished;
  });
  // Only a begin block is given. The wait below needs both lone blocks to run, which brings
  // finished to 2.
  screen->addOperationWithBeginBlock([&] { ++finished; }, {}, {});
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return finished == 2; }));
}

TEST(AlbumName, RefusalsAsTheyStand) {
  struct Case {
    std::string name;
    std::optional<std::string> error;
  };
  // Twenty CJK characters, each one UTF-16 unit, the longest accepted length.
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  const Case cases[] = {
      {twenty, std::nullopt},
      {twenty + "x", "相册名称长度不能超过20"},
      {"", "名称不能为空"},
      {"旅行/2014", "输入包含非法字符"},
      {"abcdefghij/abcdefghijklmn", "相册名称长度不能超过20"},  // 25 units with a slash
      {std::string(18, 'a') + "😀", std::nullopt},           // the emoji counts two units: 20
      {std::string(19, 'a') + "😀", "相册名称长度不能超过20"},  // 21
  };
  for (const auto& c : cases) EXPECT_EQ(albumNameError(c.name), c.error) << c.name;
}

TEST_F(QMBaseViewControllerTest, OneLoadingViewAtATimeOnBothScreens) {
  auto screen = std::make_shared<QMBaseViewController>();
  auto table = std::make_shared<QMBaseTableViewController>();
  struct Step {
    std::function<void()> show, hide;
    ViewController* controller;
    const char* text;
  };
  const Step steps[] = {
      {[&] { screen->showLoadingView(); }, [&] { screen->hideLoadingView(); }, screen.get(), "正在读取..."},
      {[&] { table->showLoadingView(); }, [&] { table->hideLoadingView(); }, table.get(), "请稍后..."},
  };
  for (const auto& s : steps) {
    s.show();
    // A second show while one view is up must not add another.
    s.show();
    std::vector<QMLoadingView*> shown;
    for (const auto& v : s.controller->view()->subviews()) {
      if (auto* loading = dynamic_cast<QMLoadingView*>(v.get())) shown.push_back(loading);
    }
    ASSERT_EQ(shown.size(), 1u) << s.text;
    EXPECT_EQ(shown[0]->textLabel()->text(), s.text);
    // The loading view covers the whole view, matching its bounds.
    EXPECT_EQ(shown[0]->frame(), s.controller->view()->bounds());
    s.hide();
    // After hide, no QMLoadingView remains among the subviews.
    for (const auto& v : s.controller->view()->subviews()) EXPECT_EQ(dynamic_cast<QMLoadingView*>(v.get()), nullptr);
  }
}

TEST_F(QMBaseViewControllerTest, ScreensArePortraitOnly) {
  QMBaseViewController screen;
  QMBaseTableViewController table;
  EXPECT_EQ(screen.supportedInterfaceOrientations(), kInterfaceOrientationMaskPortrait);
  EXPECT_EQ(table.supportedInterfaceOrientations(), kInterfaceOrientationMaskPortrait);
  EXPECT_EQ(screen.preferredInterfaceOrientationForPresentation(), InterfaceOrientation::Portrait);
  EXPECT_TRUE(screen.shouldAutorotate());
  for (auto o : {InterfaceOrientation::PortraitUpsideDown, InterfaceOrientation::LandscapeLeft,
                 InterfaceOrientation::LandscapeRight}) {
    // Every non-portrait orientation is refused by both screens.
    EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(o));
    EXPECT_FALSE(table.shouldAutorotateToInterfaceOrientation(o));
  }
  EXPECT_TRUE(table.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
}

// What the progress overlay shows.
struct Shown {
  bool showing = false;
  // -1 is no progress type, so the empty Shown stands for "nothing showing".
  int type = -1;
  std::string message;
  bool operator==(const Shown&) const = default;
};

// Lets gtest print a Shown when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << (s.showing ? "shown" : "not shown") << " type " << s.type << " \"" << s.message << "\"";
}

class QMBaseProgressTest : public ::testing::Test {
 protected:
  // Clears the overlay so the shared controller does not carry state into the next test.
  ~QMBaseProgressTest() override { clear(); }
  Shown shown() {
    auto& hud = QMProgressController::sharedController();
    // Reports the empty Shown when nothing is showing, so no view of the overlay is read.
    if (!QMProgressController::hasProgressShowing()) return {};
    return {true, hud.progressView()->progressType(), hud.progressView()->messageLabel()->text()};
  }
  void clear() {
    QMProgressController::dismiss();
    // Advancing by the animation duration lets the dismissal finish, so the next case starts with
    // no overlay.
    ui.advance(kQMProgressAnimationDuration);
  }

  UiDriver ui;
  // Declared after ui because members are built in declaration order, and the delegate needs ui's
  // window.
  ScopedWindowDelegate delegate{ui};
  std::shared_ptr<QMBaseViewController> screen = std::make_shared<QMBaseViewController>();
  std::shared_ptr<QMBaseTableViewController> table = std::make_shared<QMBaseTableViewController>();
};

TEST_F(QMBaseProgressTest, EachShortcutIsOneCallOfTheOverlay) {
  const struct {
    const char* name;
    std::function<void()> call;
    Shown expected;
  } cases[] = {
      {"showErrorMsg", [&] { screen->showErrorMsg("失败"); }, {true, QMProgressTypeFail, "失败"}},
      {"showErrorMsg:DismissAfter:", [&] { screen->showErrorMsg("失败", 30); }, {true, QMProgressTypeFail, "失败"}},
      {"showFaildMessage", [&] { screen->showFaildMessage("失败"); }, {true, QMProgressTypeFail, "失败"}},
      {"showloadingTip", [&] { screen->showloadingTip("读取中"); }, {true, QMProgressTypeActivity, "读取中"}},
      {"showActivityMessage", [&] { screen->showActivityMessage("读取中"); }, {true, QMProgressTypeActivity, "读取中"}},
      {"showFinishMsg", [&] { screen->showFinishMsg("完成"); }, {true, QMProgressTypeSuccess, "完成"}},
      {"showSuccessMessage", [&] { screen->showSuccessMessage("完成"); }, {true, QMProgressTypeSuccess, "完成"}},
      {"table showErrorMsg", [&] { table->showErrorMsg("失败"); }, {true, QMProgressTypeFail, "失败"}},
      {"table showloadingTip", [&] { table->showloadingTip("读取中"); }, {true, QMProgressTypeActivity, "读取中"}},
      {"table showFinishMsg", [&] { table->showFinishMsg("完成"); }, {true, QMProgressTypeSuccess, "完成"}},
  };
  for (const auto& c : cases) {
    c.call();
    ui.settle();
    EXPECT_EQ(shown(), c.expected) << c.name;
    clear();
  }

  const struct {
    const char* name;
    std::function<void()> hide;
  } hides[] = {
      {"hideLoadingTip", [&] { screen->hideLoadingTip(); }},
      {"hideActivityMessage", [&] { screen->hideActivityMessage(); }},
      {"table hideLoadingTip", [&] { table->hideLoadingTip(); }},
  };
  for (const auto& h : hides) {
    QMProgressController::showProgressMessage("读取中");
    ui.settle();
    h.hide();
    // Lets the dismissal animation finish before checking that the overlay is gone.
    ui.advance(kQMProgressAnimationDuration);
    EXPECT_EQ(shown(), Shown{}) << h.name;
  }
}

TEST_F(QMBaseProgressTest, TheScreenExtensionsTurnAShownOverlayIntoTheResultExceptOnBaseScreens) {
  auto plain = std::make_shared<ViewController>();

  // A plain screen: the result replaces the progress in place.
  QMProgressController::showProgressMessage("正在删除");
  ui.settle();
  // Kept to show that the error below replaces the progress inside this same overlay view.
  std::shared_ptr<View> overlay = QMProgressController::sharedController().backgroundView();
  showErrorMsg(*plain, "删除失败");
  // On a plain screen the extension shows the error type, not the fail type the base screens use.
  EXPECT_EQ(shown(), (Shown{true, QMProgressTypeError, "删除失败"}));
  EXPECT_EQ(QMProgressController::sharedController().backgroundView(), overlay) << "no second overlay";
  // Goes just past the automatic dismissal and its animation, so the overlay must be gone by now.
  ui.advance(QMProgressDismissDuration + kQMProgressAnimationDuration + 0.01);
  EXPECT_EQ(shown(), Shown{});

  QMProgressController::showProgressMessage("正在保存");
  ui.settle();
  showFinishMsg(*plain, "已保存");
  EXPECT_EQ(shown(), (Shown{true, QMProgressTypeSuccess, "已保存"}));
  ui.advance(QMProgressDismissDuration + kQMProgressAnimationDuration + 0.01);
  EXPECT_EQ(shown(), Shown{});

  // Nothing shown: the result is shown.
  showErrorMsg(*plain, "网络错误");
  ui.settle();
  EXPECT_EQ(shown(), (Shown{true, QMProgressTypeError, "网络错误"}));
  clear();
  showFinishMsg(*plain, "完成");
  ui.settle();
  EXPECT_EQ(shown(), (Shown{true, QMProgressTypeSuccess, "完成"}));
  clear();
  // The extension's showMsg shows a success type.
  showMsg(*plain, "已复制", 5);
  ui.settle();
  EXPECT_EQ(shown(), (Shown{true, QMProgressTypeSuccess, "已复制"}));
  clear();
  showLoadingTip(*plain, "请稍候");
  ui.settle();
  EXPECT_EQ(shown(), (Shown{true, QMProgressTypeActivity, "请稍候"}));
  hideLoadingTip(*plain);
  ui.advance(kQMProgressAnimationDuration);
  EXPECT_EQ(shown(), Shown{});

  // The base screens' own versions come first: a failure (not an error in
  // place) over a shown progress.
  for (ViewController* base : {static_cast<ViewController*>(screen.get()), static_cast<ViewController*>(table.get())}) {
    QMProgressController::showProgressMessage("正在删除");
    ui.settle();
    showErrorMsg(*base, "删除失败");
    // The fail type, not the in-place error type, shows that the base screen's showErrorMsg ran.
    EXPECT_EQ(shown(), (Shown{true, QMProgressTypeFail, "删除失败"}));
    showFinishMsg(*base, "完成");
    EXPECT_EQ(shown(), (Shown{true, QMProgressTypeSuccess, "完成"}));
    hideLoadingTip(*base);
    ui.advance(kQMProgressAnimationDuration);
    EXPECT_EQ(shown(), Shown{});
  }
}

TEST_F(QMBaseProgressTest, AlbumNamesAreRefusedWithTheirMessageShown) {
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  const struct {
    std::string name;
    const char* refusal;  // nullptr: accepted, nothing shown
  } cases[] = {
      {twenty, nullptr},
      {twenty + "x", "相册名称长度不能超过20"},
      {"", "名称不能为空"},
      {"旅行/2014", "输入包含非法字符"},
      {"abcdefghij/abcdefghijklmn", "相册名称长度不能超过20"},  // 25 units with a slash
      {std::string(18, 'a') + "😀", nullptr},                 // the emoji counts two units: 20
      {std::string(19, 'a') + "😀", "相册名称长度不能超过20"},  // 21
  };
  for (const auto& c : cases) {
    for (bool onTable : {false, true}) {
      // Each name is checked on both screens, clearing the overlay between them, so each check's
      // message is seen alone.
      const bool accepted = onTable ? table->validateAlbumName(c.name) : screen->validateAlbumName(c.name);
      ui.settle();
      EXPECT_EQ(accepted, c.refusal == nullptr) << c.name;
      // An accepted name must leave nothing showing, and a refused one shows its message as a
      // failure.
      const Shown expected = c.refusal ? Shown{true, QMProgressTypeFail, c.refusal} : Shown{};
      EXPECT_EQ(shown(), expected) << c.name << (onTable ? " on the table screen" : "");
      clear();
    }
  }
}

}  // namespace

