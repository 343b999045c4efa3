// The merge forms through the UI driver, over real HTTP against the local
// account service (password grants, check codes) and gateway
// ("mergeAccountNew").
#include "login/Merge/QMMergeLoginViewController.h"

#include <gtest/gtest.h>

#include "app/View/QMWidgets.h"
#include "login/test_support.h"
#include "platform/foundation/json.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen.h"

namespace login_test {
namespace {

using platform::MainLoop;
using platform::Rect;

class MergeFormTest : public MergeScreensFixture {
 protected:
  void SetUp() override {
    MergeScreensFixture::SetUp();
    // If the base fixture's setup failed, the session and account below are not created, because
    // the gateway and services may not be usable.
    if (HasFatalFailure()) return;
    sid_ = gateway_->openSession("U-alice");
    accounts_->addAccount("old@x.com", "pw1", 71);
    gateway_->setUserId("old@x.com", "U-old");
  }

  // Builds the scene from the login storyboard by its identifier; a scene of another type gives a
  // null pointer through the cast.
  template <typename T>
  std::shared_ptr<T> make(const char* scene) {
    return std::dynamic_pointer_cast<T>(
        platform::Storyboard::storyboardWithName(kQMLoginStoryboardName)->instantiateViewControllerWithIdentifier(scene));
  }

  // The own-account form of `info` for the signed-in maker account "alice",
  // shown as the root of a presented navigation screen.
  std::shared_ptr<QMPlimboLoginViewController> showPlimboForm(std::shared_ptr<QMAccountMemberInfo> info) {
    auto form = make<QMPlimboLoginViewController>("QMPlimboLoginViewController");
    form->vdSoranoId = "S-alice";
    form->userId = "U-alice";
    form->sessionId = sid_;
    form->accessToken = "alice-access";
    form->refreshToken = "alice-refresh";
    form->accountInfo = std::move(info);
    // The callback reads form_ when it runs, not when it is set, and records the confirm title at
    // that moment; this shows that the done title was posted before the callback.
    form->mergeFromPlimboCallback = [this](const std::shared_ptr<QMLoginResult>& r) {
      merged_ = r;
      titleAtCallback_ = form_->loginButton()->titleForState(platform::kControlStateNormal).value_or("");
    };
    // show also sets form_, which the callbacks and confirmTitle read.
    show(form);
    return form;
  }

  // The maker form for the signed-in own account "bob".
  std::shared_ptr<QMVerdixLoginViewController> showVerdixForm() {
    // Opens a separate "U-bob" session, so the maker form's merge carries bob's session and not
    // sid_.
    const std::string sid = gateway_->openSession("U-bob");
    auto form = make<QMVerdixLoginViewController>("QMVerdixLoginViewController");
    form->qmSoranoId = "S-bob";
    form->userId = "U-bob";
    form->sessionId = sid;
    form->accessToken = "bob-access";
    form->refreshToken = "bob-refresh";
    form->mergeToVerdixCallback = [this](const std::shared_ptr<QMLoginResult>& r) { merged_ = r; };
    show(form);
    return form;
  }

  // Wraps the form as the root of a navigation screen with the bar hidden and presents it without
  // animation. The settle lets loading and layout finish before any frame is read.
  void show(const std::shared_ptr<QMMergeLoginViewController>& form) {
    form_ = form;
    nav_ = std::make_shared<platform::NavigationController>(form);
    nav_->setNavigationBarHidden(true, false);
    root_->presentViewController(nav_, false);
    ui.settle();
  }

  // The tap makes the field first responder so the typed text goes to it. Old text is cleared so a
  // field that is reused, such as the password across attempts, holds only the new text.
  void typeInto(platform::TextField& field, const std::string& text) {
    ui.tap(field);
    if (!field.text().empty()) ui.clearField();
    ui.type(text);
  }

  std::string confirmTitle() const {
    return form_->loginButton()->titleForState(platform::kControlStateNormal).value_or("");
  }

  // Taps "确定" and waits until the form is idle again (or merged).
  void confirm() {
    // The wait ends on either outcome: the button is enabled again after a failure, or merged_ is
    // set after a merge.
    ui.tap(*form_->loginButton());
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return form_->loginButton()->isEnabled() || merged_; }));
    ui.settle();
  }

  // Keeps the recorded requests that match both method and path, in the order they were recorded.
  std::vector<localsvc::RecordedRequest> requestsTo(const std::string& method, const std::string& path) const {
    std::vector<localsvc::RecordedRequest> out;
    for (auto& r : service_.requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  std::string sid_;
  std::shared_ptr<QMMergeLoginViewController> form_;
  std::shared_ptr<platform::NavigationController> nav_;
  std::shared_ptr<QMLoginResult> merged_;
  std::string titleAtCallback_;
};

TEST_F(MergeFormTest, OwnAccountFormShowsEachStepInOrderAndHandsBackTheMakerTokens) {
  auto form = showPlimboForm(member("S-old", std::string(" old@x.com "), std::string("13800000001")));
  // The controls at their places (W = the screen's width).
  const double W = platform::Screen::main().bounds().size.width;
  EXPECT_EQ(form->accountView()->frame(), Rect::make(30, 20, W - 60, 64));
  EXPECT_EQ(form->passwordTextField()->frame(), Rect::make(30, 104, W - 60, 30));
  EXPECT_EQ(form->forgetPasswordButton()->frame(), Rect::make(W - 95, 164, 75, 30));
  EXPECT_EQ(form->loginButton()->frame(), Rect::make(20, 224, W - 40, 45));
  EXPECT_EQ(form->contentView()->contentSize().height, 269);
  EXPECT_TRUE(form->verificationCodeView()->isHidden());
  EXPECT_EQ(form->mergeType(), 0u);

  typeInto(*form->passwordTextField(), " pw1 ");
  // The grant is held until the form has shown "验证中...", the merge until
  // it has shown "验证成功，开始迁移".
  const auto tokens = accounts_->issueTokens("old@x.com");
  localsvc::ScriptedAnswer held;
  held.body = *platform::JSONSerialization::stringWithJSONObject(platform::Value(platform::Dict{
      {"access_token", tokens.accessToken}, {"refresh_token", tokens.refreshToken}, {"username", "old@x.com"},
      {"expire_in", 3600}, {"re_expire_in", 7200}, {"member_id", 71}}));
  held.fault = localsvc::Fault::Stall;
  held.times = 1;
  service_.script("POST", "/oauth2/token", held);
  // Holding the merge keeps the verified title on screen and merged_ empty until the action is
  // released.
  gateway_->holdAction("mergeAccountNew");

  ui.tap(*form->loginButton());
  // Waits for the grant request to arrive, then settles so that the title posted before the grant
  // is on screen.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return requestsTo("POST", "/oauth2/token").size() == 1; }));
  ui.settle();
  EXPECT_EQ(confirmTitle(), kQMMergeVerifyingTitle);
  EXPECT_FALSE(form->loginButton()->isEnabled());
  const auto grant = requestsTo("POST", "/oauth2/token").front();
  EXPECT_EQ(grant.formValue("username"), "old@x.com");
  EXPECT_EQ(grant.formValue("password"), "pw1");
  EXPECT_EQ(grant.formValue("site"), "11");

  service_.releaseStalls();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return gateway_->callCount("mergeAccountNew") == 1; }));
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return confirmTitle() == kQMMergeVerifiedTitle; }));
  EXPECT_FALSE(merged_);
  const auto call = gateway_->calls().back();
  EXPECT_EQ(call.action, "mergeAccountNew");
  // HID comes from vdSoranoId and token is the access token the grant just issued; uid and sid are
  // the form's own values.
  EXPECT_EQ(call.para["HID"].text(), "S-alice");
  EXPECT_EQ(call.para["token"].text(), tokens.accessToken);
  EXPECT_EQ(call.para["type"].stringValue(), "0");
  EXPECT_EQ(call.para["uid"].text(), "U-alice");
  EXPECT_EQ(call.para["sid"].text(), sid_);

  gateway_->releaseAction("mergeAccountNew");
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return merged_ != nullptr; }));
  // With merge type 0 the result carries the username that was sent and the form's own tokens, not
  // the grant's.
  EXPECT_EQ(titleAtCallback_, kQMMergeDoneTitle);
  EXPECT_EQ(merged_->userName, "old@x.com");
  EXPECT_EQ(merged_->accessToken, "alice-access");
  EXPECT_EQ(merged_->refreshToken, "alice-refresh");
  ASSERT_TRUE(merged_->loginOutput);
}

// With merge type 1 the result takes the grant's new tokens. The access token maps back to maker9
// at the account service, and the refresh token is not bob's. Layout: user name at y 30, then
// password at 30+30+20 = 80.
TEST_F(MergeFormTest, MakerFormHandsBackTheTypedNameAndTheNewTokensThenDismisses) {
  accounts_->addAccount("maker9", "pw9", 99);
  gateway_->setUserId("maker9", "U-maker9");
  auto form = showVerdixForm();
  const double W = platform::Screen::main().bounds().size.width;
  EXPECT_EQ(form->userNameTextField()->frame(), Rect::make(30, 30, W - 60, 30));
  EXPECT_EQ(form->passwordTextField()->frame(), Rect::make(30, 80, W - 60, 30));
  EXPECT_EQ(form->userNameTextField()->placeholder(), "手机号/维迪昵称/邮箱");
  EXPECT_EQ(form->mergeType(), 1u);

  typeInto(*form->userNameTextField(), " maker9 ");
  typeInto(*form->passwordTextField(), "pw9");
  confirm();
  ASSERT_TRUE(merged_);
  EXPECT_EQ(merged_->userName, "maker9");
  ASSERT_TRUE(merged_->accessToken);
  EXPECT_EQ(accounts_->userForAccessToken(*merged_->accessToken), "maker9");
  EXPECT_NE(merged_->refreshToken, "bob-refresh");
  const auto call = gateway_->calls().back();
  EXPECT_EQ(call.para["type"].stringValue(), "1");
  EXPECT_EQ(call.para["HID"].text(), "S-bob");
  // The form dismisses the navigation screen it lives in.
  ui.advance(platform::kModalTransitionDuration);
  ui.settle();
  EXPECT_FALSE(root_->presentedViewController());
}

// The email is preferred once trimmed, and a whitespace-only email counts as blank, so the trimmed
// phone is used. With both blank, the grant carries no username field at all. The password is
// wrong, so no merge follows.
TEST_F(MergeFormTest, UserNameOfTheOwnAccountIsTheTrimmedEmailElseThePhoneElseNone) {
  struct Case {
    OptionalText email, phone;
    std::optional<std::string> sent;  // "username" of the grant; nothing: not sent
  } cases[] = {
      {std::string("a@x.com"), std::string("1380"), std::string("a@x.com")},
      {std::string(" \n"), std::string(" 13800000009 "), std::string("13800000009")},
      {std::nullopt, std::string("13800000009"), std::string("13800000009")},
      {std::string(" "), std::string(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.value_or("(none)"));
    // Clearing the requests means only this case's grant is counted.
    service_.clearRequests();
    merged_.reset();
    auto form = showPlimboForm(member("S-x", c.email, c.phone));
    typeInto(*form->passwordTextField(), "wrong");
    confirm();
    const auto grants = requestsTo("POST", "/oauth2/token");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].form.count("username"), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(grants[0].formValue("username"), *c.sent);
    }
    // Each case's form is dismissed before the next one is presented.
    root_->dismissViewControllerAnimated(false);
    ui.settle();
  }
}

// The service refuses the grant and asks for a code with an id. The code view shows under the
// password at 104+30+20 = 154, with a fixed size of 260x40. The buttons move down by 40+20 = 60,
// and the content ends 40 below the confirm button.
TEST_F(MergeFormTest, CheckCodeViewShowsUnderThePasswordAndItsCodeAndIdGoOut) {
  accounts_->requireCheckCode("old@x.com", "ab12");
  auto form = showPlimboForm(member("S-old", std::string("old@x.com"), std::nullopt));
  const Rect forgetBefore = form->forgetPasswordButton()->frame();
  const Rect confirmBefore = form->loginButton()->frame();
  typeInto(*form->passwordTextField(), "pw1");
  confirm();
  // The service's message, the view under the password, the buttons moved
  // down by its height plus 20.
  EXPECT_NE(hudText(), "");
  EXPECT_EQ(hudText(), "check code required");
  auto code = form->verificationCodeView();
  ASSERT_FALSE(code->isHidden());
  EXPECT_EQ(code->frame(), Rect::make(30, 154, 260, 40));
  EXPECT_EQ(form->forgetPasswordButton()->frame().minY(), forgetBefore.minY() + 60);
  EXPECT_EQ(form->loginButton()->frame().minY(), confirmBefore.minY() + 60);
  EXPECT_EQ(form->contentView()->contentSize().height, form->loginButton()->frame().maxY() + 40);
  // Once the code view shows, return on the password moves on to the code, so the key reads Next.
  EXPECT_EQ(form->passwordTextField()->returnKeyType(), platform::ReturnKeyType::Next);
  EXPECT_EQ(confirmTitle(), kQMMergeConfirmTitle);
  const auto ccId = accounts_->lastCheckCodeId("old@x.com");
  ASSERT_TRUE(ccId);
  // The check-code id from the refusal is kept by the account-service client.
  EXPECT_EQ(sorano_->cc_id(), ccId);

  // The image: a new "qmrand" on every load (the message goes first, it
  // covers the form).
  QMProgressController::dismiss();
  ui.advance(1);
  auto images = [&] { return requestsTo("GET", "/checkcode"); };
  // The first image load comes from showing the view, and each tap reloads it. The clock moves
  // between loads so each qmrand, which is built from the current time, differs.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return images().size() == 1; }));
  ui.advance(1);
  ui.tap(*code->imageView());
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return images().size() == 2; }));
  ui.advance(0.25);
  ui.tap(*code->imageView());
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return images().size() == 3; }));
  const auto loads = images();
  // The image address keeps the cc_id query of the service's URL, and qmrand is added after it.
  EXPECT_EQ(loads[1].queryValue("cc_id"), *ccId);
  EXPECT_NE(loads[1].queryValue("qmrand"), "");
  EXPECT_NE(loads[1].queryValue("qmrand"), loads[2].queryValue("qmrand"));

  // A wrong password with the right code: the service's message, a new image.
  QMProgressController::dismiss();
  ui.advance(1);
  typeInto(*code->textField(), "ab12");
  typeInto(*form->passwordTextField(), "nope");
  confirm();
  // The kept cc_id goes out with the next grant. A refusal that asks for no code reloads the
  // showing image, which makes the fourth load.
  EXPECT_EQ(requestsTo("POST", "/oauth2/token").back().formValue("cc_id"), *ccId);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return images().size() == 4; }));
  EXPECT_EQ(confirmTitle(), kQMMergeConfirmTitle);

  // The right password: the code and the id go out and the merge is made.
  QMProgressController::dismiss();
  ui.advance(1);
  typeInto(*form->passwordTextField(), "pw1");
  confirm();
  const auto last = requestsTo("POST", "/oauth2/token").back();
  // The typed code and the kept id both go out with the correct password, so the grant succeeds
  // and the merge follows.
  EXPECT_EQ(last.formValue("check_code"), "ab12");
  EXPECT_EQ(last.formValue("cc_id"), *ccId);
  ASSERT_TRUE(merged_);
}

// Each case must end with its own text shown, no merge and confirm enabled. The "10238" case
// arranges nothing and relies on the local gateway's answer for that sign-in.
TEST_F(MergeFormTest, FailuresShowTheirTextAndLeaveConfirmEnabled) {
  accounts_->addAccount("alice@x.com", "pw", 1);  // the signed-in account itself
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* email;
    const char* password;
    std::string shown;
  } cases[] = {
      {"refused grant", [] {}, "old@x.com", "bad", "wrong user name or password"},
      {"failed grant", [&] {
         localsvc::ScriptedAnswer a;
         a.fault = localsvc::Fault::CloseConnection;
         a.times = 1;
         // A closed connection on the grant is a failed request, not a refusal, so the fixed
         // login-failed text shows instead of a service message.
         service_.script("POST", "/oauth2/token", a);
       }, "old@x.com", "pw1", kQMMergeLoginFailedText},
      {"10237", [&] { gateway_->scriptErrno("mergeAccountNew", "10237"); }, "old@x.com", "pw1", "不能合并到云舟账号哦!"},
      {"10238", [] {}, "alice", "pw", "不能和原账号合并哦!"},
      {"no answer", [&] {
         localsvc::ScriptedAnswer a;
         a.fault = localsvc::Fault::CloseConnection;
         // This script has no count, so it keeps answering the gateway path until the next case
         // clears the scripts.
         service_.script("POST", "/apple1", a);
       }, "old@x.com", "pw1", "网络连接错误!"},
      {"no error number", [&] {
         service_.clearScripts();
         localsvc::ScriptedAnswer a;
         // A gateway answer without an error number maps to the server-error text.
         a.body = "{\"DATA\": {}}";
         service_.script("POST", "/apple1", a);
       }, "old@x.com", "pw1", "服务器开小差了!"},
      {"other", [&] {
         service_.clearScripts();
         gateway_->scriptErrno("mergeAccountNew", "10500");
       }, "old@x.com", "pw1", "出错了!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dismissing the last case's message and moving the clock makes hudText read only this case's
    // message.
    QMProgressController::dismiss();
    ui.advance(1);
    merged_.reset();
    c.arrange();
    auto form = showPlimboForm(member("S-x", std::string(c.email), std::nullopt));
    typeInto(*form->passwordTextField(), c.password);
    confirm();
    EXPECT_FALSE(merged_);
    EXPECT_EQ(hudText(), c.shown);
    EXPECT_TRUE(form->loginButton()->isEnabled());
    EXPECT_EQ(confirmTitle(), kQMMergeConfirmTitle);
    root_->dismissViewControllerAnimated(false);
    ui.settle();
  }
  // Clears the scripts that are left so they cannot affect later tests.
  service_.clearScripts();
}

TEST(QMMergeErrorTextTest, EachCodeHasItsText) {
  // -998 and -997 share one text; codes without their own text, such as -1000 or 10500, get the
  // generic text.
  const std::pair<std::int64_t, const char*> cases[] = {
      {10237, "不能合并到云舟账号哦!"}, {10238, "不能和原账号合并哦!"}, {-999, "网络连接错误!"},
      {-998, "服务器开小差了!"},        {-997, "服务器开小差了!"},    {-996, "账号不存在!"},
      {-1000, "出错了!"},               {10500, "出错了!"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(QMMergeErrorTextForCode(code), text) << code;
}

TEST(QMCheckCodeImageURLTest, TheTimeJoinsTheQueryOrStartsOne) {
  // "%f" gives six decimals. A URL that already has a query gets "&", and one without gets "?".
  EXPECT_EQ(QMCheckCodeImageURL("http://h/c?id=1", 12.5), "http://h/c?id=1&qmrand=12.500000");
  EXPECT_EQ(QMCheckCodeImageURL("http://h/c", 3), "http://h/c?qmrand=3.000000");
}

TEST_F(MergeFormTest, TheBaseFormMergesNothing) {
  // The base form is built directly, without the storyboard. It merges nothing, returns null and
  // reports the not-implemented code under an empty domain.
  QMMergeLoginViewController base;
  platform::OptionalError error;
  EXPECT_FALSE(base.mergeWithAccessToken("t", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "");
  EXPECT_EQ(error->code, kQMMergeNotImplemented);
  EXPECT_FALSE(base.userName());
}

// Return keys only move the focus. No case sends a grant, which the empty token request list
// shows.
TEST_F(MergeFormTest, ReturnKeysMoveTheFocusAndNeverConfirm) {
  auto own = showPlimboForm(member("S-old", std::string("old@x.com"), std::nullopt));
  ui.tap(*own->passwordTextField());
  ui.pressReturn();
  EXPECT_FALSE(own->passwordTextField()->isFirstResponder());
  // Shows the code view directly, without a refused grant, so the password's return moves to the
  // code field.
  own->presentCheckCodeView(service_.baseURL() + "/checkcode?cc_id=1");
  ui.tap(*own->passwordTextField());
  ui.pressReturn();
  EXPECT_TRUE(own->verificationCodeView()->textField()->isFirstResponder());
  ui.pressReturn();
  EXPECT_FALSE(own->verificationCodeView()->textField()->isFirstResponder());
  EXPECT_TRUE(requestsTo("POST", "/oauth2/token").empty());
  root_->dismissViewControllerAnimated(false);
  ui.settle();

  // On the maker form, the user name's return moves to the password, and the password's return
  // drops the focus.
  auto maker = showVerdixForm();
  ui.tap(*maker->userNameTextField());
  ui.pressReturn();
  EXPECT_TRUE(maker->passwordTextField()->isFirstResponder());
  ui.pressReturn();
  EXPECT_FALSE(maker->passwordTextField()->isFirstResponder());
  EXPECT_TRUE(requestsTo("POST", "/oauth2/token").empty());
}

TEST_F(MergeFormTest, KeyboardInsetsTheFormAndForgotPasswordOpensTheRecoveryPage) {
  auto form = showPlimboForm(member("S-old", std::string("old@x.com"), std::nullopt));
  ui.tap(*form->passwordTextField());
  // The insets follow did-show, so the clock moves past the keyboard animation before they are
  // checked.
  ui.advance(platform::kKeyboardAnimationDuration);
  const double keyboard = platform::Screen::main().keyboardHeight();
  EXPECT_EQ(form->contentView()->contentInset().bottom, keyboard);
  EXPECT_EQ(form->contentView()->scrollIndicatorInsets().bottom, keyboard);
  // Return drops the focus and hides the keyboard; will-hide sets both bottom insets back to 0.
  ui.pressReturn();
  EXPECT_EQ(form->contentView()->contentInset().bottom, 0);
  EXPECT_EQ(form->contentView()->scrollIndicatorInsets().bottom, 0);

  // The reset page is opened outside the application, so it is checked through the application's
  // list of opened URLs.
  ui.tap(*form->forgetPasswordButton());
  const auto opened = platform::Application::shared().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().absoluteString(), "https://passport.example.test/account/password_reset.htm?fromSite=11");
}

TEST_F(MergeFormTest, AccountCardLaysOutByWhichLinesAreBlank) {
  const double W = platform::Screen::main().bounds().size.width;
  QMPlimboAccountView card(Rect::make(30, 20, W - 60, 64));
  // The avatar is 35 high in a 64-high card, so its top is (64-35)/2 = 14.5.
  EXPECT_EQ(card.avatarView()->frame(), Rect::make(40, 14.5, 35, 35));
  card.setAccountInfo(member("S", std::string(" a@x.com "), std::string("1380")));
  // With both lines shown, they sit at y 10 and y 30. The labels start at x 85 and are W-140 wide,
  // and the email is shown trimmed.
  EXPECT_EQ(card.emailLabel()->frame(), Rect::make(85, 10, W - 140, 16));
  EXPECT_EQ(card.phoneLabel()->frame(), Rect::make(85, 30, W - 140, 16));
  EXPECT_EQ(card.emailLabel()->text(), "a@x.com");
  EXPECT_FALSE(card.emailLabel()->isHidden());
  EXPECT_FALSE(card.phoneLabel()->isHidden());
  EXPECT_EQ(card.layer().borderWidth(), 0.5);
  EXPECT_EQ(card.layer().cornerRadius(), 2);

  card.setAccountInfo(member("S", std::nullopt, std::string("1380")));
  EXPECT_TRUE(card.emailLabel()->isHidden());
  // With one line blank, that line is hidden and the other is centred at (64-16)/2 = 24; a
  // whitespace-only value counts as blank.
  EXPECT_EQ(card.phoneLabel()->frame(), Rect::make(85, 24, W - 140, 16));
  card.setAccountInfo(member("S", std::string("a@x.com"), std::string(" ")));
  EXPECT_TRUE(card.phoneLabel()->isHidden());
  EXPECT_FALSE(card.emailLabel()->isHidden());
  EXPECT_EQ(card.emailLabel()->frame(), Rect::make(85, 24, W - 140, 16));
  card.setAccountInfo(member("S", std::nullopt, std::nullopt));
  EXPECT_TRUE(card.emailLabel()->isHidden());
  EXPECT_TRUE(card.phoneLabel()->isHidden());
}

}  // namespace
}  // namespace login_test
