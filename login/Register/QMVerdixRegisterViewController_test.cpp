// The web registration screen through the UI driver: its web view loads the
// local registration pages over real HTTP (the account service's own host is
// "passport.localhost", which resolves to 127.0.0.1), and the token sign-in
// goes to the local gateway.
#include "login/Register/QMVerdixRegisterViewController.h"

#include <gtest/gtest.h>

#include "app/Utilities/QMPrefsHelper.h"
#include "login/test_support.h"
#include "platform/core/clock.h"
#include "session/QMSessionService.h"

namespace login_test {
namespace {

using platform::MainLoop;

class RegisterTest : public MergeScreensFixture {
 protected:
  void SetUp() override {
    MergeScreensFixture::SetUp();
    if (HasFatalFailure()) return;
    QMPrefsHelper::sharedHelper().setLastRefreshSessionTime(std::nullopt);
  }

  // As the welcome screen opens it: the root of a presented navigation
  // screen; answers once the registration page is on screen.
  std::shared_ptr<QMVerdixRegisterViewController> showPresented() {
    auto page = presentNavigation<QMVerdixRegisterViewController>(kQMVerdixRegisterNavIdentifier,
                                                                   [](QMVerdixRegisterViewController&) {});
    if (page) waitForPage(*page, "注册");
    return page;
  }

  void waitForPage(QMVerdixRegisterViewController& page, const std::string& title) {
    ASSERT_TRUE(MainLoop::shared().runUntil([&] {
      return !page.webview()->isLoading() && page.webview()->page() && page.webview()->page()->title == title;
    })) << ui.dump();
    ui.settle();
  }

  // Follows a link of the page and waits until the load ended (refused,
  // finished or failed).
  void follow(QMVerdixRegisterViewController& page, const std::string& href) {
    page.webview()->followLink(href);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !page.webview()->isLoading(); }));
    ui.settle();
  }

  int requestsTo(const std::string& path) const {
    int n = 0;
    for (const auto& r : service_.requests()) n += r.path == path;
    return n;
  }
};

TEST_F(RegisterTest, CaughtTokenSignsTheNewAccountInAndHandsOverInOrder) {
  platform::LogCapture log;
  struct Seen {
    bool refreshTimeSet, recordFilled;
    std::size_t shellCalls;
  };
  std::vector<Seen> seen;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiLoginSuccess, nullptr, nullptr, [&](const platform::Notification&) {
        seen.push_back({QMPrefsHelper::sharedHelper().lastRefreshSessionTime().has_value(),
                        !QMUserInfo::getInstance().userID().empty(), shell_->calls.size()});
      });
  auto page = showPresented();
  ASSERT_TRUE(page);
  // Bar items, the loading tip gone, the page's own bar hidden by the script.
  ASSERT_TRUE(page->navigationItem().leftBarButtonItem());
  ASSERT_TRUE(page->navigationItem().rightBarButtonItem());
  EXPECT_EQ(page->navigationItem().rightBarButtonItem()->title(), "前往登录");
  EXPECT_EQ(page->webview()->evaluatedScripts(),
            std::vector<std::string>{kQMHideRegisterNavigationBarScript});

  follow(*page, "/register/submit?account=newbie&password=pw9");
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return seen.size() == 2; })) << [&] {
    std::string out = "seen " + std::to_string(seen.size()) + ", shell " + std::to_string(shell_->calls.size()) + "\n";
    for (const auto& line : log.lines()) out += line.category + ": " + line.message + "\n";
    return out;
  }();
  ui.settle();
  // The redirect with the token was refused: the page stays, the address
  // with the token was never asked for.
  EXPECT_EQ(page->webview()->page()->title, "注册");
  EXPECT_EQ(requestsTo("/register/done"), 0);
  ASSERT_EQ(gateway_->callCount("loginByTokenNew"), 1);
  const std::string token = gateway_->calls().back().para["token"].text();
  EXPECT_EQ(accounts_->userForAccessToken(token), "newbie");

  // The hand-over, in order: refresh time and user record before the
  // session's own post, the main screens before the screen's post.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].refreshTimeSet);
  EXPECT_TRUE(seen[0].recordFilled);
  EXPECT_EQ(seen[0].shellCalls, 0u);
  EXPECT_EQ(seen[1].shellCalls, 1u);
  EXPECT_EQ(shell_->calls, std::vector<std::string>{"showMainView"});
  EXPECT_EQ(*QMPrefsHelper::sharedHelper().lastRefreshSessionTime(), platform::Clock::now());

  // Never a token or an address that carries one in the log.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find(token), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("token="), std::string::npos) << line.message;
  }
  EXPECT_TRUE(log.contains("registration page loads from host passport.localhost"));

  // The known limit: the record holds no user name and no account-service
  // tokens, so it counts as signed out, now and after a restart.
  EXPECT_EQ(QMUserInfo::getInstance().userName(), "");
  EXPECT_FALSE(QMUserInfo::getInstance().isLogin());
  QMUserInfo afterRestart;
  EXPECT_FALSE(afterRestart.isLogin());
  ASSERT_TRUE(QMSessionService::sharedService());
  EXPECT_FALSE(QMSessionService::sharedService()->isUserLogin());
}

TEST_F(RegisterTest, TokensFromAnyOtherAddressLoadAsTheyStandAndSignNobodyIn) {
  auto page = showPresented();
  ASSERT_TRUE(page);
  const std::string port = std::to_string(service_.port());
  struct Case {
    const char* name;
    std::string href;
    std::string title;
  } cases[] = {
      {"a foreign passport host, by redirect", "/register/foreign", "完成"},
      {"another host", service_.baseURL() + "/register/done?token=abc", "完成"},
      {"the passport host without a token", passportBase_ + "/register/done", "完成"},
      {"the passport host with an empty token", passportBase_ + "/register/done?token=", "完成"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t scripts = page->webview()->evaluatedScripts().size();
    follow(*page, c.href);
    EXPECT_EQ(page->webview()->page()->title, c.title);
    EXPECT_EQ(page->webview()->evaluatedScripts().size(), scripts + 1);  // after every finished load
    EXPECT_EQ(gateway_->callCount("loginByTokenNew"), 0);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  }
  EXPECT_TRUE(shell_->calls.empty());
}

TEST(QMRegistrationTokenOfTest, OnlyTheAccountServicesOwnHostOverHttpsHandsOverAToken) {
  struct Case {
    const char* passport;
    const char* url;
    std::optional<std::string> token;
  } cases[] = {
      {"https://passport.verdix.com", "https://passport.verdix.com/done?a=1&token=t1", "t1"},
      {"https://passport.verdix.com", "https://PASSPORT.verdix.com/done?token=t%2B1", "t+1"},
      {"https://passport.verdix.com", "https://passport.verdix.com/done?token=a&token=b", "b"},
      {"https://passport.verdix.com", "http://passport.verdix.com/done?token=t1", std::nullopt},
      {"https://passport.verdix.com", "https://passport.verdix.com:8443/done?token=t1", std::nullopt},
      {"https://passport.verdix.com", "https://passport.evil.com/done?token=t1", std::nullopt},
      {"https://passport.verdix.com", "https://passportverdix.com/done?token=t1", std::nullopt},
      {"https://passport.verdix.com", "https://m.verdix.com/done?token=t1", std::nullopt},
      {"https://passport.verdix.com", "https://passport.verdix.com/done?tok=t1", std::nullopt},
      {"https://passport.verdix.com", "https://passport.verdix.com/done", std::nullopt},
      {"http://passport.localhost:8080", "http://passport.localhost:8080/done?token=t1", "t1"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/done?token=t1", "t1"},
      {"http://10.10.21.40:8087", "http://10.10.21.40:8087/done?token=t1", std::nullopt},
  };
  for (const Case& c : cases) {
    QMEnvConfig::overrideTableText(std::string("{'sorano': {'passportURL': {'default': '") + c.passport + "'}}}");
    EXPECT_EQ(QMRegistrationTokenOf(*platform::URL::parse(c.url)), c.token) << c.url;
  }
  QMEnvConfig::overrideTableText(std::nullopt);
}

TEST_F(RegisterTest, RefusedTokenSignInShowsLoginErrorAndStaysOnThePage) {
  auto page = showPresented();
  ASSERT_TRUE(page);
  follow(*page, passportBase_ + "/register/done?token=bogus");
  ASSERT_TRUE(MainLoop::shared().runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  auto alert = ui.alert();
  EXPECT_EQ(alert.title(), "Login Error");
  EXPECT_EQ(alert.message(), "QMLoginErrorDomain error -998");
  EXPECT_EQ(alert.buttons(), std::vector<std::string>{"OK"});
  alert.tap("OK");
  ui.advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(page->webview()->page()->title, "注册");
  EXPECT_EQ(requestsTo("/register/done"), 0);
  EXPECT_TRUE(shell_->calls.empty());
  EXPECT_TRUE(root_->presentedViewController());
}

TEST_F(RegisterTest, FailedLoadShowsItsErrorAndTheScreenStays) {
  auto page = showPresented();
  ASSERT_TRUE(page);
  follow(*page, "http://127.0.0.1:1/register");
  EXPECT_NE(hudText(), "");
  EXPECT_EQ(page->webview()->page()->title, "注册");
  EXPECT_TRUE(root_->presentedViewController());
}

TEST_F(RegisterTest, BackDismissesTheOnlyScreenAndPopsAPushedOne) {
  auto page = showPresented();
  ASSERT_TRUE(page);
  page->navigationItem().leftBarButtonItem()->sendAction();
  ui.advance(platform::kModalTransitionDuration);
  ui.settle();
  EXPECT_FALSE(root_->presentedViewController());

  auto base = std::make_shared<platform::ViewController>();
  auto nav = std::make_shared<platform::NavigationController>(base);
  root_->presentViewController(nav, false);
  ui.settle();
  auto pushed = std::dynamic_pointer_cast<QMVerdixRegisterViewController>(
      platform::Storyboard::storyboardWithName(kQMLoginStoryboardName)
          ->instantiateViewControllerWithIdentifier("QMVerdixRegisterViewController"));
  nav->pushViewController(pushed, false);
  ui.settle();
  pushed->navigationItem().leftBarButtonItem()->sendAction();
  ui.advance(platform::kPushTransitionDuration);
  ui.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(root_->presentedViewController());
  // "前往登录" without a callback does nothing.
  pushed->actionLogin();
}

}  // namespace
}  // namespace login_test
