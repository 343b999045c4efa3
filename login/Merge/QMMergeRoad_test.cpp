// One road end to end, over real HTTP against the local account service and
// gateway: the welcome screen signs in an account that has an older own
// account to merge (status 1), the candidates screen lists it, its form
// merges it, and the welcome screen signs in with the merged result.
#include <gtest/gtest.h>

#include "app/View/QMWidgets.h"
#include "login/Merge/QMMergeFromPlimboViewController.h"
#include "login/Merge/QMMergeLoginViewController.h"
#include "login/QMGuideViewController.h"
#include "login/test_support.h"

namespace login_test {
namespace {

using platform::MainLoop;
using platform::Value;

TEST_F(MergeScreensFixture, SignInWithAnOwnAccountToMergeLeadsThroughTheCandidatesToTheMainScreens) {
  accounts_->addAccount("old1@x.com", "pw1", 71);
  gateway_->setUserId("old1@x.com", "U-old1");
  const Value members{platform::List{Value{{"soranoId", "S-alice"}, {"accessType", 1}, {"nickName", "alice"}},
                                     Value{{"soranoId", "S-old1"}, {"accessType", 2}, {"email", "old1@x.com"}}}};
  gateway_->setSignInData("alice", Value{{"optCode", "3"}, {"memberList", members}});

  auto welcome = QMBaseViewController::initControllerFromStoryboard<QMGuideViewController>();
  ASSERT_TRUE(welcome);
  welcome->setLoginManager(manager_.get());
  ui.window().setRootViewController(welcome);
  ui.settle();
  ui.tap(*welcome->loginButton());
  ui.advance(platform::kKeyboardAnimationDuration);
  auto& form = *welcome->currentLoginView();
  ui.tap(*form.accountField());
  ui.type("alice");
  ui.pressReturn();
  ui.type("pw");
  ui.tap(*form.loginButton());
  // The request goes out once the form has made way for the working overlay.
  ui.advance(kQMGuideFormAnimationDuration);

  // Status 1: the candidates screen, presented in its navigation screen.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return welcome->presentedViewController() != nullptr; }));
  ui.advance(platform::kModalTransitionDuration);
  ui.settle();
  auto* nav = dynamic_cast<platform::NavigationController*>(welcome->presentedViewController());
  ASSERT_TRUE(nav);
  auto* candidates = dynamic_cast<QMMergeFromPlimboViewController*>(nav->topViewController());
  ASSERT_TRUE(candidates) << ui.dump();
  const std::string dump = ui.dump();
  EXPECT_NE(dump.find("QMLoginAccountView"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"old1@x.com\""), std::string::npos) << dump;
  ASSERT_EQ(candidates->accountViews().size(), 1u);
  EXPECT_TRUE(shell_->calls.empty());

  // "合并", the password of the own account, "确定".
  auto& card = *candidates->accountViews()[0];
  ui.tap(*card.mergeButton());
  ui.advance(platform::kPushTransitionDuration);
  ui.settle();
  auto* merge = dynamic_cast<QMPlimboLoginViewController*>(nav->topViewController());
  ASSERT_TRUE(merge) << ui.dump();
  ui.tap(*merge->passwordTextField());
  ui.type("pw1");
  ui.tap(*merge->loginButton());
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !card.mergeButton()->isEnabled(); }));
  ui.advance(platform::kModalTransitionDuration);
  ui.settle();

  // The last card merged: the screen has closed and the welcome screen
  // signed in with the merged result.
  EXPECT_FALSE(welcome->presentedViewController());
  EXPECT_EQ(shell_->calls, std::vector<std::string>{"showMainView"});
  EXPECT_EQ(gateway_->callCount("mergeAccountNew"), 1);
  EXPECT_EQ(QMUserInfo::getInstance().userName(), "old1@x.com");
}

}  // namespace
}  // namespace login_test
