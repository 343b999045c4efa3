/*
 * Drives the sign-in views through a UI driver on a 320x480 phone profile, and checks what the
 * user sees and what the handlers receive. Each test builds a view, adds it to the driver's window
 * and settles the layout. It then taps, types and presses return, and checks focus, frames,
 * enabled states and the recorded calls. The login fixture records each handler's calls in order,
 * so one test can compare a whole sequence. The verification-code fixture starts a local HTTP
 * image service, so the code image really arrives over the network.
 */
#include "login/View/QMGuideViews.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/View/QMWidgets.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/responder.h"
#include "platform/ui/ui_driver.h"
#include "testing/image_service.h"
#include "testing/local_service.h"

using namespace platform;
using ::testing::ElementsAre;

namespace {

// One recorded login call; the defaulted equality lets ElementsAre compare whole calls, including
// whether a check code was sent.
struct LoginCall {
  std::string account, password;
  std::optional<std::string> checkcode;
  friend bool operator==(const LoginCall&, const LoginCall&) = default;
};

class QMGuideLoginViewTest : public ::testing::Test {
 protected:
  QMGuideLoginViewTest() {
    form->setLoginHandler([this](const std::string& a, const std::string& p, const std::optional<std::string>& c) {
      logins.push_back({a, p, c});
    });
    form->setReturnHandler([this](const std::string& a) { returns.push_back(a); });
    // Written as "YES before -> after" or "NO before -> after", so one string comparison checks
    // the flag and both account texts.
    form->setChangeHandler([this](bool off, const std::string& before, const std::string& after) {
      changes.push_back(std::string(off ? "YES " : "NO ") + before + " -> " + after);
    });
    ui.window().addSubview(form);
    ui.settle();
  }

  // ASSERT inside a void helper only ends the helper, not the test; a later expectation then fails
  // on the wrong focus instead.
  void focus(TextField& field) {
    ui.tap(field);
    ASSERT_TRUE(field.isFirstResponder());
  }

  UiDriver ui{ScreenProfile::phone320x480};
  // At 280x168 the rows are laid out as follows: fields at y 10 and 64, each 44 high; the
  // separator at 117; the bottom bar from 118 to 118+50=168.
  std::shared_ptr<QMGuideLoginView> form = std::make_shared<QMGuideLoginView>(Rect::make(20, 100, 280, 168));
  std::vector<LoginCall> logins;
  std::vector<std::string> returns;
  std::vector<std::string> changes;
};

TEST_F(QMGuideLoginViewTest, TheLoginButtonFollowsEachEdit) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool enabled;
  };
  TextField& account = *form->accountField();
  TextField& password = *form->passwordField();
  TextField& code = *form->checkcodeField();
  // Steps run in order and each depends on the previous text. "pw" minus two backspaces plus two
  // spaces is blank after trimming, so the button is disabled. Typing into the account empties the
  // password. With the row on, "12" minus one character leaves "1", so the button stays enabled;
  // the second deletion empties the code and disables it.
  const Step steps[] = {
      {"account typed", [&] { focus(account); ui.type("alice"); }, false},
      {"password typed", [&] { focus(password); ui.type("pw"); }, true},
      {"password blanked", [&] { ui.backspace(2); ui.type("  "); }, false},
      {"password typed again", [&] { ui.type("x"); }, true},
      {"account edited: password emptied", [&] { focus(account); ui.type("2"); }, false},
      {"password typed", [&] { focus(password); ui.type("pw"); }, true},
      {"check-code row on, code typed", [&] { form->setNeedsCheckcode(true); focus(code); ui.type("12"); }, true},
      {"one of two code characters deleted", [&] { ui.backspace(); }, true},
      {"the last code character deleted", [&] { ui.backspace(); }, false},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(form->loginButton()->isEnabled(), s.enabled) << s.what;
  }
}

TEST_F(QMGuideLoginViewTest, ReturnIsRefusedOnABlankFieldAndKeepsTheFocus) {
  focus(*form->accountField());
  // A space and a tab trim to nothing, so return is refused and no account is reported.
  ui.type(" \t");
  ui.pressReturn();
  EXPECT_TRUE(form->accountField()->isFirstResponder());
  EXPECT_TRUE(returns.empty());
  // The field now holds " \tbob ", which trims to "bob".
  ui.type("bob ");
  ui.pressReturn();
  EXPECT_EQ(returns, std::vector<std::string>{"bob"});
  EXPECT_TRUE(form->passwordField()->isFirstResponder());
  // The password field is empty, so return is refused before any sign-in.
  ui.pressReturn();
  EXPECT_TRUE(form->passwordField()->isFirstResponder()) << "an empty password";
  EXPECT_TRUE(logins.empty());
}

TEST_F(QMGuideLoginViewTest, ReturnInThePasswordSignsInWithTrimmedTextsEvenWithABlankAccount) {
  focus(*form->accountField());
  ui.type("  carol@example.com ");
  focus(*form->passwordField());
  ui.type(" secret\t");
  ui.pressReturn();
  EXPECT_THAT(logins, ElementsAre(LoginCall{"carol@example.com", "secret", std::nullopt}));

  // A blank account: the password field's return still signs in.
  logins.clear();
  // Assigned directly rather than typed. The expected call keeps "pw", so the account-edit rule
  // that empties the password does not apply here.
  form->accountField()->setText("   ");
  form->passwordField()->setText("pw");
  focus(*form->passwordField());
  ui.pressReturn();
  // The blank account trims to "". The password field's return signs in without looking at the
  // button's state.
  EXPECT_THAT(logins, ElementsAre(LoginCall{"", "pw", std::nullopt}));
}

TEST_F(QMGuideLoginViewTest, TheCheckCodeRowItsReturnKeysAndAnAccountEdit) {
  form->setNeedsCheckcode(true);
  ui.settle();
  // While the row is on, return in the password moves on (Next) and the code field finishes
  // (Done).
  EXPECT_EQ(form->passwordField()->returnKeyType(), ReturnKeyType::Next);
  EXPECT_EQ(form->checkcodeField()->returnKeyType(), ReturnKeyType::Done);
  ASSERT_NE(form->checkcodeImageView(), nullptr);
  // The image view exists only once the row has been shown. Its right edge is 190+80=270, 10
  // points in from the 280-wide form.
  EXPECT_EQ(form->checkcodeImageView()->frame(), Rect::make(190, 118, 80, 44));
  int refreshes = 0;
  form->setRefreshHandler([&] { ++refreshes; });
  ui.tap(ui.oneWithLabel("刷新验证码"));
  EXPECT_EQ(refreshes, 1);

  // Typing "dave" takes the row off and logs a YES change. That entry is cleared below, before the
  // sequence under test.
  focus(*form->accountField());
  ui.type("dave");
  EXPECT_FALSE(form->needsCheckcode()) << "an account edit takes the row off";
  form->setNeedsCheckcode(true);
  // The view does not grow itself for the row. The bar then sits at 223-50=173 and the separator
  // just above it at 172.
  form->setFrame(Rect::make(20, 100, 280, 168 + 55));  // the owner makes room for the row
  ui.settle();
  EXPECT_EQ(form->loginButton()->frame(), Rect::make(141, 173, 139, 50)) << "the bar keeps to the bottom";
  EXPECT_EQ(form->horizontalSeparator()->frame(), Rect::make(0, 172, 280, 0.5));
  changes.clear();
  focus(*form->passwordField());
  ui.type("pw");
  ui.pressReturn();
  EXPECT_TRUE(form->checkcodeField()->isFirstResponder()) << "the code is next";
  // The leading and trailing spaces are trimmed, so "123456" is sent.
  ui.type(" 123456 ");
  ui.pressReturn();
  EXPECT_TRUE(logins.empty()) << "return in the code field does nothing more";
  ui.tap(*form->loginButton());
  EXPECT_THAT(logins, ElementsAre(LoginCall{"dave", "pw", "123456"}));

  // The row was turned on again above. The first edit therefore reports YES and clears both
  // password and code; the backspace finds the row already off and reports NO.
  focus(*form->accountField());
  ui.type("x");
  EXPECT_EQ(form->passwordField()->text(), "");
  EXPECT_EQ(form->checkcodeField()->text(), "");
  EXPECT_FALSE(form->needsCheckcode());
  EXPECT_EQ(form->checkcodeField()->superview(), nullptr);
  EXPECT_EQ(form->checkcodeImageView()->superview(), nullptr);
  EXPECT_EQ(form->passwordField()->returnKeyType(), ReturnKeyType::Done);
  ui.backspace();
  EXPECT_THAT(changes, ElementsAre("YES dave -> davex", "NO davex -> dave"));
}

TEST_F(QMGuideLoginViewTest, TheBottomButtonsAndTheScreenDump) {
  int forgets = 0;
  form->setForgetHandler([&] { ++forgets; });
  ui.tap(*form->forgetButton());
  EXPECT_EQ(forgets, 1);
  // The forget button takes 140 points and the vertical separator the half point at x 140. The
  // login button fills 141 to 141+139=280.
  EXPECT_EQ(form->forgetButton()->frame(), Rect::make(0, 118, 140, 50));
  EXPECT_EQ(form->loginButton()->frame(), Rect::make(141, 118, 139, 50));
  EXPECT_EQ(form->horizontalSeparator()->frame(), Rect::make(0, 117, 280, 0.5));
  EXPECT_EQ(form->verticalSeparator()->frame(), Rect::make(140, 118, 0.5, 50));
  EXPECT_EQ(form->loginButton()->titleColorForState(kControlStateNormal)->hexString(), "#0094F2");

  focus(*form->accountField());
  ui.type("erin");
  // The dump shows each field's 10-point left padding view and the keyboard 216 high at
  // 480-216=264. The focused field's window position is 20+10, 100+10.
  EXPECT_EQ(ui.dump(),
            "Window {{0, 0}, {320, 480}} key\n"
            "  QMGuideLoginView {{20, 100}, {280, 168}}\n"
            "    TextField text=\"erin\" {{10, 10}, {260, 44}} clear-button first-responder caret=4\n"
            "      View {{0, 0}, {10, 44}}\n"
            "    TextField {{10, 64}, {260, 44}} placeholder=\"密码\"\n"
            "      View {{0, 0}, {10, 44}}\n"
            "    View {{0, 117}, {280, 0.5}}\n"
            "    Button text=\"忘记密码?\" {{0, 118}, {140, 50}}\n"
            "      Label text=\"忘记密码?\" {{36, 15.5}, {68, 19}}\n"
            "    View {{140, 118}, {0.5, 50}}\n"
            "    Button text=\"登录\" {{141, 118}, {139, 50}} disabled\n"
            "      Label text=\"登录\" {{54.5, 15.5}, {30, 19}}\n"
            "keyboard: {{0, 264}, {320, 216}} for TextField text=\"erin\" {{30, 110}, {260, 44}}\n");
}

// Unlike the login form, this form refuses return only on an empty field, and it sends its texts
// untrimmed.
TEST(QMGuideRegisterViewTest, TheBottomTogglesWithTypingAndTheLinksOpenOutside) {
  UiDriver ui{ScreenProfile::phone320x480};
  auto form = std::make_shared<QMGuideRegisterView>(Rect::make(20, 100, 280, 168));
  std::vector<std::pair<std::string, std::string>> registrations;
  form->setRegisterHandler([&](const std::string& a, const std::string& p) { registrations.emplace_back(a, p); });
  ui.window().addSubview(form);
  ui.settle();
  EXPECT_EQ(form->agreementLabel()->superview(), form.get());
  EXPECT_EQ(form->registerButton()->superview(), nullptr);
  // The driver records each link's URL in the application's opened list instead of leaving the
  // application.
  ui.tapLink(*form->agreementLabel(), "维迪协议");
  ui.tapLink(*form->agreementLabel(), "币路协议");
  std::vector<std::string> opened;
  for (const auto& url : Application::shared().openedURLs()) opened.push_back(url.absoluteString());
  EXPECT_THAT(opened, ElementsAre("https://support.verdix.com/support/service-agreement.htm",
                                  "https://www.verdix.com/go/chn/member/coinlo_agreement.php"));

  ui.tap(*form->accountField());
  ui.pressReturn();
  EXPECT_TRUE(form->accountField()->isFirstResponder()) << "an empty field is refused";
  // Two spaces are not empty, so return moves on even though the text is blank.
  ui.type("  ");
  ui.pressReturn();
  EXPECT_TRUE(form->passwordField()->isFirstResponder()) << "a blank one moves on";

  // The first character typed into the password swaps the agreement label for the full-width
  // register button.
  ui.type("p");
  EXPECT_EQ(form->agreementLabel()->superview(), nullptr);
  EXPECT_EQ(form->registerButton()->superview(), form.get());
  EXPECT_EQ(form->registerButton()->frame(), Rect::make(0, 118, 280, 50));
  ui.type("w");
  // Any deletion empties the whole password and puts the agreement label back, inset 10 points on
  // each side.
  ui.backspace();
  EXPECT_EQ(form->passwordField()->text(), "") << "a deletion clears the whole password";
  EXPECT_EQ(form->registerButton()->superview(), nullptr);
  EXPECT_EQ(form->agreementLabel()->frame(), Rect::make(10, 118, 260, 50));

  ui.type(" pw ");
  ui.pressReturn();
  // The account is still the two spaces typed earlier; both texts go out exactly as typed.
  EXPECT_THAT(registrations, ElementsAre(std::pair<std::string, std::string>{"  ", " pw "})) << "as typed";
}

TEST(QMGuideActiveAccountViewTest, TheConfirmButtonAndTheAgreementLink) {
  UiDriver ui{ScreenProfile::phone320x480};
  auto panel = std::make_shared<QMGuideActiveAccountView>(Rect::make(0, 0, 320, 480));
  int actives = 0;
  panel->setActiveHandler([&] { ++actives; });
  ui.window().addSubview(panel);
  ui.settle();
  ui.tap(*panel->activeButton());
  EXPECT_EQ(actives, 1);
  // The button sits 10 points in from the sides and 10 from the bottom: 420+50=470 of 480.
  EXPECT_EQ(panel->activeButton()->frame(), Rect::make(10, 420, 300, 50));
  ui.tapLink(*panel->agreementLabel(), "《云舟用户协议》");
  ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(Application::shared().openedURLs()[0].absoluteString(), "https://www.plimbo.com/related/agreement");
}

TEST(QMGuideProgressViewTest, ANilTipLeavesItSpinningATextReplacesTheSpinner) {
  UiDriver ui;
  auto progress = std::make_shared<QMGuideProgressView>(Rect::make(0, 0, 100, 60));
  ui.window().addSubview(progress);
  ui.settle();
  EXPECT_TRUE(progress->indicatorView()->isAnimating());
  // (100-39)/2=30.5 becomes 31 and (60-39)/2=10.5 becomes 11.
  EXPECT_EQ(progress->indicatorView()->frame(), Rect::make(31, 11, 39, 39)) << "centred, rounded up";
  progress->setTipText(std::nullopt);
  ui.settle();
  EXPECT_EQ(progress->indicatorView()->superview(), progress.get());
  EXPECT_EQ(progress->progressLabel()->superview(), nullptr);
  progress->setTipText("正在登录...");
  ui.settle();
  EXPECT_EQ(progress->indicatorView()->superview(), nullptr);
  EXPECT_EQ(progress->progressLabel()->text(), "正在登录...");
  progress->setTipText(std::nullopt);
  // Once a tip has been shown, a nil tip keeps the last text; the spinner does not come back.
  EXPECT_EQ(progress->progressLabel()->text(), "正在登录...") << "it never goes back to spinning";
}

TEST(PXLoginPageViewTest, ThePageComesFromItsNib) {
  UiDriver ui;
  // Registration comes before loading so that the nib can be found.
  QMRegisterLoginInterface();
  auto image = Image::withColor(Color::redColor(), Size{10, 10});
  auto page = PXLoginPageView::instanceFromXibWithImage(image, "随时随地", "照片自动备份");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->imageView()->image(), image);
  EXPECT_EQ(page->textLabel()->text(), "随时随地");
  EXPECT_EQ(page->detailLabel()->text(), "照片自动备份");
}

class QMVerificationCodeViewTest : public ::testing::Test {
 protected:
  QMVerificationCodeViewTest() {
    // Resetting the shared cache ensures an earlier download cannot supply the image, so the
    // request count below stays meaningful.
    ImageCache::resetSharedImageCache();
    service.addService(images);
    EXPECT_TRUE(service.start());
  }
  ~QMVerificationCodeViewTest() override {
    ImageCache::sharedImageCache()->diskCount();
    ImageCache::resetSharedImageCache();
  }

  // Declared first, so it is destroyed after the driver and the service.
  TemporaryRoot root;
  UiDriver ui;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::ImageService> images = std::make_shared<localsvc::ImageService>();
};

TEST_F(QMVerificationCodeViewTest, TheImageArrivesOverHTTPFromExactlyTheURLGiven) {
  // The ImageService path helper builds the URL, so the service can count requests for
  // "checkcode.png" by name.
  const std::string url = service.baseURL() + localsvc::ImageService::pathFor("checkcode.png");
  auto view = QMVerificationCodeView::make({}, url);
  view->setFrame(Rect::make(20, 100, 280, 40));
  int taps = 0;
  view->setCodeImageTapBlock([&] { ++taps; });
  ui.window().addSubview(view);
  // ASSERT, so a wait that never sees the image stops the test before the image is dereferenced.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return view->imageView()->image() != nullptr; }));
  EXPECT_EQ(view->imageView()->image()->size(), (Size{80, 30}));
  // One request for that exact file shows the view fetched the URL as given, once.
  EXPECT_EQ(images->requestCount("checkcode.png"), 1u);
  EXPECT_EQ(view->textField()->frame(), Rect::make(0, 15, 128, 25));
  EXPECT_EQ(view->imageView()->frame(), Rect::make(160, 0, 100, 40));
  EXPECT_EQ(view->textField()->placeholder(), "请输入验证码");

  ui.tap(*view->imageView());
  EXPECT_EQ(taps, 1);
  ui.tap(*view->textField());
  ui.type(" 12 ");
  // This view keeps the spaces, unlike the trimmed login form.
  EXPECT_EQ(view->verificationCode(), " 12 ") << "as typed";
}

}  // namespace
