/*
 * Drives the account screens (sign-in, registration and forgotten password) through a UI driver
 * against the scripted account service of the PrintKitTest fixture, which supplies print, service,
 * controller() and root. Each test's SetUp registers the resources, builds a 375-point phone
 * window whose root is a bare host screen, and clears both account hints. The helpers open the
 * sign-in screen through GLWLoginWrapper, find the screen on top of the navigation controller the
 * host presents, type into fields and run the main loop until a condition holds. HeardLogin and
 * Host record what the wrapper and the widget controller report, so a test can check delegate
 * calls next to alerts, inline labels, stored hints and the requests the service received. The
 * keyboard tests switch the device profile and compare field bottoms, scroll offsets and insets
 * against the keyboard's frame.
 */
#include "print/screens/GLWAccountScreens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/resources.h"
#include "platform/text/utf16.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/durations.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/test_support.h"

namespace {

using platform::AlertView;
using platform::Dict;
using platform::Value;

// An account SetUp adds to the scripted service, so signing in with this pair succeeds unless a
// refusal is scripted; the sign-in test also checks that neither string reaches the log.
constexpr const char* kUser = "ann@example.com";
constexpr const char* kPassword = "secret1";

// Records every login-wrapper callback, so a test can count successes and cancellations and keep
// each error for its message.
class HeardLogin : public GLWLoginWrapperDelegate {
 public:
  void loginWrapperLoginSucceeded() override { ++succeeded; }
  void loginWrapperLoginFailedWithError(const platform::Error& error) override { errors.push_back(error); }
  // Answers true so that cancellations can reach loginWrapperLoginCancelled; the back-button test
  // expects exactly one.
  bool respondsToLoginWrapperLoginCancelled() const override { return true; }
  void loginWrapperLoginCancelled() override { ++cancelled; }
  // Counters start at zero for each wrapper because openSignIn makes a new HeardLogin every time.
  int succeeded = 0;
  int cancelled = 0;
  std::vector<platform::Error> errors;
};

// The host: answers the bind with a scripted result and counts the calls.
class Host : public GLWWidgetDelegate {
 public:
  // Records each MD5 user id it is asked to bind and returns the scripted answer; the
  // outside-sign-in cases script 0, 32001 and -1.
  int bindUserIdWithPlimbo(const std::string& userIdMD5) override {
    asked.push_back(userIdMD5);
    return answer;
  }
  int answer = 0;
  std::vector<std::string> asked;
};

// Fixture shared by every account test; the derived fixtures below add only helpers for their own
// screen.
class AccountScreensTest : public PrintKitTest {
 protected:
  // The base SetUp runs first so that print exists before the account is added.
  void SetUp() override {
    PrintKitTest::SetUp();
    print->addAccount(kUser, kPassword);
    const char* source = std::getenv("PLIMBO_SOURCE_DIR");
    // Unregisters everything before registering the folder, so resources left by an earlier test
    // cannot shadow this root; without the environment variable the root is ./resources.
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(std::string(source ? source : ".") + "/resources");
    platform::Resources::registerFolder("print");
    driver.emplace(platform::ScreenProfile::phone375x667);
    // Clears the device-class state of GLWUIUtils here and again in TearDown, so the profile of
    // one test does not carry into the next.
    GLWUIUtils::resetDeviceClassesForTesting();
    host = std::make_shared<platform::ViewController>();
    driver->window().setRootViewController(host);
    driver->settle();
    // Both hint keys start unset, so a hint that reads true afterwards was set by the code under
    // test.
    platform::UserDefaults::standard().removeObjectForKey(kGLWAccountNotBindedHintKey);
    platform::UserDefaults::standard().removeObjectForKey(kGLWAccountBindAnotherHintKey);
  }
  void TearDown() override {
    // Releases in the reverse order of SetUp: alerts first, then the host screen, then the driver
    // and its window.
    AlertView::resetRegistry();
    host.reset();
    driver.reset();
    GLWUIUtils::resetDeviceClassesForTesting();
    platform::Resources::unregisterAll();
    PrintKitTest::TearDown();
  }

  // Runs the main loop until done returns true or the limit of 10 given to runUntil passes; a
  // false result goes to ASSERT_TRUE, which fails the test instead of letting it hang.
  bool waitFor(const std::function<bool()>& done) { return platform::MainLoop::shared().runUntil(done, 10); }
  bool waitForAlert() {
    return waitFor([] { return !AlertView::visibleAlerts().empty(); });
  }
  // Reads the newest visible alert; "(no alert)" makes a failed comparison name the missing alert
  // instead of comparing with an empty string.
  std::string alertMessage() const {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? std::string("(no alert)") : alerts.back()->message();
  }
  std::string alertTitle() const {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? std::string("(no alert)") : alerts.back()->title();
  }
  // Taps the alert's first button and advances one step, so the alert is gone before the next case
  // looks for its own.
  void answerAlert() {
    driver->alert().tap(0);
    driver->advance(1);
  }

  // The kit's login wrapper on the host screen, its sign-in screen up.
  GLWLoginController& openSignIn(bool fromOutside = false) {
    // Each call makes a new HeardLogin, so counts and errors start at zero; the outside flag is
    // set before loginAndAllowUI, and the outside tests rely on it to take the binding path.
    heard = std::make_shared<HeardLogin>();
    auto wrapper = GLWLoginWrapper::create(heard, false);
    wrapper->setIsFromOutsideCoupon(fromOutside);
    wrapper->loginAndAllowUI(true, host, true);
    // Lets the presentation finish, so top() finds the sign-in screen; the returned reference
    // lasts only while that screen stays on the stack.
    driver->advance(1);
    return top<GLWLoginController>();
  }
  // The screen a button of the sign-in screen pushes.
  template <typename T>
  T& pushedFromSignIn(std::shared_ptr<platform::Button> GLWLoginController::*button, bool fromOutside = false) {
    // Takes a pointer to a button member of GLWLoginController, for example
    // &GLWLoginController::registrationButton, taps it and advances one step so the push is done
    // before top() looks.
    GLWLoginController& login = openSignIn(fromOutside);
    driver->tap(*(login.*button));
    driver->advance(1);
    return top<T>();
  }
  template <typename T>
  T& top() {
    // The host must be presenting a NavigationController; anything else, or a top screen of
    // another type, throws with the driver's dump, which the back-button case checks through
    // EXPECT_NO_THROW.
    auto* nav = dynamic_cast<platform::NavigationController*>(host->presentedViewController());
    T* screen = nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
    if (!screen) throw std::runtime_error("no such screen on top:\n" + driver->dump());
    return *screen;
  }
  // Deletes by UTF-16 length because that is what backspace counts: "王小明" takes three backspaces.
  // Empty text only clears the field, so typeInto(field, "") empties it.
  void typeInto(platform::TextField& field, const std::string& text) {
    driver->tap(field);
    if (!field.text().empty()) driver->backspace(platform::utf16Length(field.text()));
    if (!text.empty()) driver->type(text);
  }
  // Types and taps sign-in; waits for the wrapper's answer.
  bool signIn(GLWLoginController& login, const std::string& email, const std::string& password) {
    // Counts successes plus errors, so a caller reusing the same HeardLogin must clear errors
    // first, or the wait ends at once on an error already recorded.
    typeInto(*login.userNameField, email);
    typeInto(*login.passwordField, password);
    driver->tap(*login.signInButton);
    return waitFor([&] { return heard->succeeded + static_cast<int>(heard->errors.size()) > 0; });
  }
  // Takes userId from the OAuth2 login settings and hashes it; without one it returns "(not signed
  // in)", which can never equal a real digest.
  std::string accountUserIdMD5() {
    auto settings = controller().auth()->oAuth2()->loginSettings();
    const Value all = settings ? Value(*settings) : Value();
    const Value* id = all.find("userId");
    return id && id->isText() ? GLWCommonUtilities::generateMD5(id->text()) : std::string("(not signed in)");
  }
  // Signs the kit out; the host opens it again on its website.
  void signOutOfKit() {
    // After the logout the global website is set again, so the kit starts over as the host would
    // open it.
    GLWLoginWrapper::logout();
    controller().setGlobalWebsite("glimpera_cn");
  }
  static bool hint(const char* key) { return platform::UserDefaults::standard().boolForKey(key); }

  // Optional so SetUp can emplace it with a screen profile and TearDown can destroy it before the
  // base fixture goes.
  std::optional<platform::UiDriver> driver;
  std::shared_ptr<platform::ViewController> host;
  std::shared_ptr<HeardLogin> heard;
};

TEST(AccountFormsTest, TheEmailCheckMatchesPerlsUnicodeWordClass) {
  // Expected answers from Perl's Unicode \w with the same pattern.
  const std::pair<const char*, bool> cases[] = {
      {"ann@example.com", true},
      {"ann@exa", true},  // no dot, three word characters: the pattern's dot takes one
      {"ann@ex", false},
      {"a@b.c", true},
      {"a@b", false},
      {"ann@e", false},  // a one-character domain
      {"a.b-c+d@x-y.example.org", true},
      {"ann@@example.com", false},
      {"ann@example.", false},
      {".ann@example.com", false},
      {"ann@example..com", false},
      {"王小明@例子.中国", true},
      {"王小明@例子中国", true},
      {"张@例.中", true},
      {"ann@例子.com", true},
      {"ann example@x.com", false},
      {"ann@example.com ", false},
      {"ann_1@mail_2.cn", true},
      {"é@ü.fr", true},
      {"ann@exam!ple.com", true},
      {"١٢٣@٤٥٦.com", true},
      {"", false},
  };
  // Streams each e-mail so a failing case names itself.
  for (const auto& [email, expected] : cases) EXPECT_EQ(GLWAccountForms::validateEmail(email), expected) << email;
  // An empty input yields no digest, which tests as false, while "abc" yields a lowercase
  // 32-character hex digest.
  EXPECT_FALSE(GLWAccountForms::md5(""));
  EXPECT_EQ(GLWAccountForms::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// Each case fails exactly one check; calling signIn() directly skips the button, and the request
// count taken before the cases must stay unchanged.
TEST_F(AccountScreensTest, LocalChecksShowTheirAlertsInOrderAndSendNothing) {
  GLWLoginController& login = openSignIn();
  const auto before = service.requests().size();
  struct Case {
    const char* email;
    const char* password;
    const char* message;
  };
  // Each case passes every check before its own, so the alert shown proves the order: blank
  // e-mail, e-mail format, blank password, then length. Blanks count as empty, and three control
  // characters count as three characters, which is fewer than six.
  const Case cases[] = {
      {"   ", "secret1", "Please input email"},
      {"ann@e", "secret1", "Email input incorrectly"},
      {"ann@example.com", "   ", "Please input password"},
      {"ann@example.com", "12345", "The password needs to have at least six digits"},
      {"ann@example.com", "\x01\x02\x03", "The password needs to have at least six digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    typeInto(*login.userNameField, c.email);
    typeInto(*login.passwordField, c.password);
    login.signIn();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertTitle(), "Error Hint");
    EXPECT_EQ(alertMessage(), c.message);
    answerAlert();
  }
  EXPECT_EQ(service.requests().size(), before) << "nothing is sent";
  EXPECT_EQ(login.userNameField->text(), "ann@example.com") << "the typed e-mail stays";
}

// The second round proves that a later sign-in stores the e-mail and arms the hints again, not
// just the first one.
TEST_F(AccountScreensTest, TwoSignInsFromTheKitStoreTheEmailAndArmBothHints) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The capture is made fresh in each round, so the log check covers only that round's sign-in.
    platform::LogCapture log;
    GLWLoginController& login = openSignIn();
    ASSERT_TRUE(signIn(login, kUser, kPassword));
    EXPECT_EQ(heard->succeeded, 1);
    EXPECT_EQ(controller().getEmailAddress(), kUser);
    EXPECT_TRUE(hint(kGLWAccountNotBindedHintKey));
    EXPECT_TRUE(hint(kGLWAccountBindAnotherHintKey));
    auto settings = controller().auth()->oAuth2()->loginSettings();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->count("userId"));
    // One more step lets the dismissal of the sign-in screens complete before the check.
    driver->advance(1);
    EXPECT_FALSE(host->presentedViewController()) << "the sign-in screens went";
    // The e-mail, the password and the tokens stay out of the log.
    const std::string token = (*settings)["access_token"].stringValue();
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.message.find(kUser), std::string::npos) << line.message;
      EXPECT_EQ(line.message.find(kPassword), std::string::npos) << line.message;
      EXPECT_EQ(line.message.find(token), std::string::npos) << line.message;
    }
    // Only the not-bound hint is reset, so round two shows a sign-in turning it on again; the
    // bind-another hint stays true from round one.
    platform::UserDefaults::standard().setBool(kGLWAccountNotBindedHintKey, false);
  }
}

// One screen serves all four refusals, so it must stay usable after each of them.
TEST_F(AccountScreensTest, RefusalsShowInlineOrInAnAlertWithTheErrorId) {
  GLWLoginController& login = openSignIn();
  // Code 0: the default inline text.
  print->refuseNext("loginrestricted", "INVALID_EMAIL_ADRESS");
  ASSERT_TRUE(signIn(login, kUser, kPassword));
  ASSERT_TRUE(waitFor([&] { return !login.userNameError->isHidden(); }));
  EXPECT_EQ(login.userNameError->text(), "Does not match an existing account");

  // Code 1: the inline text under the e-mail, no alert.
  heard->errors.clear();
  // No refusal is scripted here; the service itself refuses the wrong password.
  ASSERT_TRUE(signIn(login, kUser, "wrong-password"));
  ASSERT_TRUE(waitFor([&] { return !login.userNameError->isHidden(); }));
  EXPECT_EQ(login.userNameError->text(), "Account doesn't exist or the password is incorrect");
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_EQ(login.userNameField->text(), kUser) << "the typed e-mail stays";
  EXPECT_TRUE(login.signInButton->isEnabled());

  // Anything else: "Sign in failed" with the error id.
  print->refuseNext("loginrestricted", "SYSTEM_EXCEPTION");
  heard->errors.clear();
  ASSERT_TRUE(signIn(login, kUser, kPassword));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTitle(), "Sign in failed");
  EXPECT_EQ(alertMessage(), "Unknown error (E-SYSTEM_EXCEPTION). Please try again later.");
  answerAlert();
  // Answering the alert clears errorPopup, so a later refusal can show a new one.
  EXPECT_FALSE(login.errorPopup);
  EXPECT_EQ(heard->errors.size(), 1u) << "the delegate heard it";

  // An e-mail of 300 characters goes to the service and comes back refused.
  heard->errors.clear();
  // The e-mail passes the local checks, so the refusal shown inline has to come from the service.
  ASSERT_TRUE(signIn(login, std::string(290, 'a') + "@example.com", kPassword));
  ASSERT_TRUE(waitFor([&] { return !login.userNameError->isHidden(); }));
  EXPECT_EQ(heard->succeeded, 0);
}

// Each case signs out, installs a new Host and sets the host's user id before signing in from
// outside, so nothing from an earlier case is reused.
TEST_F(AccountScreensTest, FromOutsideTheHostsAnswersDecideTheAlertsAndBothHintsAreNo) {
  struct Case {
    const char* what;
    int answer;
    std::string hostUserId;  // "self" for this account's MD5
    bool asked;
    const char* alertMessage;  // nullptr: none
  };
  // Case columns: host answer, host user id ("" none, "self" this account, else another 32-hex
  // id), whether the host is asked to bind, and the alert expected.
  const Case cases[] = {
      {"bound now", 0, "", true, "Binding successfully indicator"},
      {"already bound to this account", 0, "self", false, nullptr},
      {"the host bound to another", 0, "0123456789abcdef0123456789abcdef", false,
       "Your current account is not align with the account binded with your Plimbo account when logining outside"},
      {"bound to another host account", 32001, "", true,
       "Current glimpera account has been binded with another Plimbo account when logining outside"},
      {"no reply", -1, "", true, "Binding failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    signOutOfKit();
    auto hostDelegate = std::make_shared<Host>();
    hostDelegate->answer = c.answer;
    controller().setDelegate(hostDelegate);
    // The account's id is known once it signed in once; "self" needs it.
    std::string hostUserId = c.hostUserId;
    // "self" becomes the MD5 of "U-1"; the case expects that to equal this account's id, so the
    // host sees the account as already bound and is not asked.
    if (hostUserId == "self") hostUserId = GLWCommonUtilities::generateMD5("U-1");
    controller().setUserData(Dict{{"userId", Value(hostUserId)}});
    // Arms the hint first, so the false read below shows that an outside sign-in turns it off.
    platform::UserDefaults::standard().setBool(kGLWAccountNotBindedHintKey, true);
    GLWLoginController& login = openSignIn(true);
    ASSERT_TRUE(signIn(login, kUser, kPassword));
    ASSERT_EQ(heard->succeeded, 1) << (heard->errors.empty() ? "" : heard->errors[0].localizedDescription());
    EXPECT_EQ(hostDelegate->asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      // The host is asked with the MD5 of the signed-in account's userId, not with the e-mail.
      EXPECT_EQ(hostDelegate->asked[0], accountUserIdMD5());
    }
    EXPECT_FALSE(hint(kGLWAccountNotBindedHintKey));
    EXPECT_FALSE(hint(kGLWAccountBindAnotherHintKey));
    if (c.alertMessage) {
      ASSERT_TRUE(waitForAlert());
      EXPECT_EQ(alertMessage(), c.alertMessage);
      answerAlert();
    } else {
      EXPECT_TRUE(AlertView::visibleAlerts().empty()) << alertMessage();
    }
    // After a successful bind the host's user data takes the account's id, and the bound-e-mail
    // map stores the e-mail under that id.
    if (c.answer == 0 && c.asked) {
      EXPECT_EQ(controller().userData().at("userId"), Value(accountUserIdMD5()));
      auto bound = controller().bindedEmails();
      ASSERT_TRUE(bound);
      EXPECT_EQ((*bound)[accountUserIdMD5()], Value(kUser));
    }
    // Lets the sign-in screens go before the next case opens new ones.
    driver->advance(1);
  }
}

// A promotion id is queued so a grant is attempted; the scripted refusal answers only once (times
// = 1).
TEST_F(AccountScreensTest, AFailedGrantStillReportsTheSignInBeforeItsAlert) {
  auto hostDelegate = std::make_shared<Host>();
  controller().setDelegate(hostDelegate);
  controller().setPromotionIds({"P-unknown"});
  localsvc::ScriptedAnswer refused;
  refused.status = 500;
  refused.body = R"({"error":"SYSTEM_EXCEPTION","error_description":"down","errorid":"E-1"})";
  refused.times = 1;
  service.script("PUT", "/services/rest/v2/grantPromotion", refused);
  GLWLoginController& login = openSignIn(true);
  ASSERT_TRUE(signIn(login, kUser, kPassword));
  EXPECT_EQ(heard->succeeded, 1);
  // Scans every visible alert, not just the newest, because another alert may be on top of this
  // one.
  ASSERT_TRUE(waitFor([] {
    for (const auto& alert : AlertView::visibleAlerts())
      if (alert->message() == "Grant promotion failed") return true;
    return false;
  })) << alertMessage();
  // The refused id stays queued, so a later grant can try again.
  EXPECT_EQ(controller().promotionIds(), std::vector<std::string>{"P-unknown"}) << "kept for a later grant";
}

// The back button of registration returns to sign-in, and the back button of sign-in cancels the
// whole flow.
TEST_F(AccountScreensTest, BackPopsTheSignInScreensAndOnlyTheHiddenOneHidesItsButton) {
  GLWLoginController& login = openSignIn();
  EXPECT_FALSE(login.hidesBackButton());
  driver->tap(*login.registrationButton);
  driver->advance(1);
  // The 375-point profile of SetUp picks this layout name.
  EXPECT_EQ(top<GLWRegistrationController>().layoutName(), "GLWIphone6RegistrationController");
  top<GLWRegistrationController>().backButtonClicked();
  driver->advance(1);
  GLWLoginController& again = top<GLWLoginController>();
  again.backButtonClicked();
  driver->advance(1);
  EXPECT_EQ(heard->cancelled, 1);
  EXPECT_FALSE(host->presentedViewController());

  // Built directly with the "hideLoginBackButton" option; the second screen, built with no
  // options, proves the flag belongs to the first screen only.
  auto hidden = std::make_shared<GLWLoginController>("GLWIphone6LoginController",
                                                     Value(Dict{{"hideLoginBackButton", Value("hide")}}));
  auto later = std::make_shared<GLWLoginController>();
  EXPECT_TRUE(hidden->hidesBackButton());
  EXPECT_FALSE(later->hidesBackButton()) << "a flag of that screen only";
}

// Guest mode must be allowed before loginAndAllowUI presents the screen.
TEST_F(AccountScreensTest, GuestModeSignsInTheExpressAccountOfTheEmail) {
  heard = std::make_shared<HeardLogin>();
  auto wrapper = GLWLoginWrapper::create(heard, false);
  wrapper->setAllowGuestAccount(true);
  wrapper->loginAndAllowUI(true, host, true);
  driver->advance(1);
  GLWLoginController& login = top<GLWLoginController>();
  EXPECT_TRUE(login.guestCheckout->isHidden());
  // Guest mode hides the password and sign-in controls and shows the guest button, which stays
  // disabled until an e-mail is typed.
  login.toggleGuestMode();
  EXPECT_TRUE(login.passwordField->isHidden());
  EXPECT_TRUE(login.signInButton->isHidden());
  EXPECT_FALSE(login.guestCheckout->isHidden());
  EXPECT_FALSE(login.guestCheckout->isEnabled()) << "no e-mail yet";
  typeInto(*login.userNameField, "guest@example.com");
  EXPECT_TRUE(login.guestCheckout->isEnabled());
  driver->tap(*login.guestCheckout);
  ASSERT_TRUE(waitFor([&] { return heard->succeeded > 0; }));
  EXPECT_EQ(controller().getEmailAddress(), "guest@example.com");
  // A guest sign-in leaves the not-bound hint unset.
  EXPECT_FALSE(hint(kGLWAccountNotBindedHintKey)) << "no hints for a guest";
}

TEST_F(AccountScreensTest, TheBoundEmailOfTheHostsUserIsPrefilled) {
  // The keychain maps the host user id to an e-mail; a host user with that id finds it prefilled
  // on the sign-in screen.
  controller().writeToKeychainWithBindedEmail("bo@example.com", "feedfacefeedfacefeedfacefeedface");
  controller().setUserData(Dict{{"userId", Value("feedfacefeedfacefeedfacefeedface")}});
  GLWLoginController& login = openSignIn();
  EXPECT_EQ(login.userNameField->text(), "bo@example.com");
  // A blank host user id finds no bound e-mail, so the next sign-in screen opens empty; the back
  // button first closes the current one.
  controller().setUserData(Dict{{"userId", Value("  ")}});
  login.backButtonClicked();
  driver->advance(1);
  EXPECT_EQ(openSignIn().userNameField->text(), "");
}

// --- registration ---

class RegistrationTest : public AccountScreensTest {
 protected:
  // Starts a new flow each call, so registration always sits one push above a fresh sign-in
  // screen.
  GLWRegistrationController& openRegistration() {
    return pushedFromSignIn<GLWRegistrationController>(&GLWLoginController::registrationButton);
  }
  void fill(GLWRegistrationController& reg, const std::string& name, const std::string& email,
            const std::string& password, const std::string& confirm) {
    typeInto(*reg.mFirstNameTextField, name);
    typeInto(*reg.mEmailAddressTextField, email);
    typeInto(*reg.mPasswordTextField, password);
    typeInto(*reg.mPasswordConfTextField, confirm);
    // Tapping the first field again ends editing of the confirm field, which is the step that
    // decides whether "Get started" shows.
    driver->tap(*reg.mFirstNameTextField);
  }
};

// With the confirm field empty there is no right bar button; one character in it and the end of
// its editing bring the button.
TEST_F(RegistrationTest, GetStartedComesWithTheFourthFieldAndTheChecksRunInOrder) {
  GLWRegistrationController& reg = openRegistration();
  fill(reg, "Bo", "bo@example.com", "secret1", "");
  EXPECT_FALSE(reg.navigationItem().rightBarButtonItem());
  typeInto(*reg.mPasswordConfTextField, "x");
  driver->tap(*reg.mFirstNameTextField);
  ASSERT_TRUE(reg.navigationItem().rightBarButtonItem());
  EXPECT_TRUE(reg.mRegButton->isEnabled());

  struct Case {
    const char* name;
    const char* email;
    const char* password;
    const char* confirm;
    bool terms;
    const char* message;  // alert
    const char* label;    // or the error label
  };
  // Each case passes every earlier check, so the alert shows the order: name, e-mail, format,
  // password, length, mismatch, terms. A blank at the start or end of the password gives the
  // inline label instead of an alert.
  const Case cases[] = {
      {" ", "bo@example.com", "secret1", "secret1", true, "Please input name", nullptr},
      {"Bo", " ", "secret1", "secret1", true, "Please input email", nullptr},
      {"Bo", "bo@e", "secret1", "secret1", true, "Email input incorrectly", nullptr},
      {"Bo", "bo@example.com", "  ", "  ", true, "Please input password", nullptr},
      {"Bo", "bo@example.com", "12345", "12345", true, "The password needs to have at least six digits", nullptr},
      {"Bo", "bo@example.com", "secret1", "secret2", true, "The passords don't match", nullptr},
      {"Bo", "bo@example.com", "secret1", "secret1", false,
       "Please confirm that you have read the terms and condition", nullptr},
      {"Bo", "bo@example.com", " secret1", " secret1", true, nullptr, "Do not use white spaces"},
      {"Bo", "bo@example.com", "secret1 ", "secret1 ", true, nullptr, "Do not use white spaces"},
  };
  const auto before = service.requests().size();
  for (const Case& c : cases) {
    // Either a message or a label is set in each case, so the trace always has text.
    SCOPED_TRACE(std::string(c.message ? c.message : c.label) + " / " + c.password);
    fill(reg, c.name, c.email, c.password, c.confirm);
    reg.mTermsSwitch->setOn(c.terms);
    reg.startRegistration();
    if (c.message) {
      ASSERT_TRUE(waitForAlert());
      EXPECT_EQ(alertTitle(), "Error Hint");
      EXPECT_EQ(alertMessage(), c.message);
      answerAlert();
    } else {
      EXPECT_TRUE(AlertView::visibleAlerts().empty()) << alertMessage();
      EXPECT_FALSE(reg.mErrorLabel->isHidden());
      EXPECT_EQ(reg.mErrorLabel->text(), c.label);
    }
  }
  // None of the failed checks sent a request.
  EXPECT_EQ(service.requests().size(), before);

  // A blank inside the password passes.
  fill(reg, "Bo", "bo@example.com", "sec ret1", "sec ret1");
  reg.mTermsSwitch->setOn(true);
  reg.startRegistration();
  ASSERT_TRUE(waitFor([&] { return heard->succeeded > 0; }));
  EXPECT_EQ(print->accountPassword("bo@example.com"), "sec ret1");
  EXPECT_TRUE(hint(kGLWAccountNotBindedHintKey));
}

// The country part of the website is matched in either case, as "glimpera_AU" and "glimpera_au"
// both start the offers switch off; the terms switch always starts off.
TEST_F(RegistrationTest, TheOffersSwitchStartsOffForFourCountries) {
  const std::pair<const char*, bool> cases[] = {
      {"glimpera_AU", false}, {"glimpera_au", false}, {"glimpera_NZ", false}, {"glimpera_de", false},
      {"glimpera_GB", true},  {"glimpera_cn", true},
  };
  for (const auto& [website, on] : cases) {
    SCOPED_TRACE(website);
    controller().setGlobalWebsite(website);
    auto reg = std::make_shared<GLWRegistrationController>();
    // Loads the view so the switches exist before they are read.
    reg->view();
    EXPECT_EQ(reg->mSendOffersSwitch->isOn(), on);
    EXPECT_FALSE(reg->mTermsSwitch->isOn());
  }
}

TEST_F(RegistrationTest, ServerCodesMarkTheirFieldsOrShowTheirAlerts) {
  GLWRegistrationController& reg = openRegistration();
  struct Case {
    const char* name;
    const char* label;  // nullptr: no label
    const char* alert;  // nullptr: no alert
  };
  // Each server code gives a label, an alert or neither; unknown codes and some known ones change
  // nothing visible.
  const Case cases[] = {
      {"EMAIL_ADDRESS_EXISTS", "Email address already exists", nullptr},
      {"AGREEMENT_DENIED", nullptr, "Accept the Glimpera Terms and Conditions and try again."},
      {"INVALID_EMAIL_ADDRESS", "Email address is invalid", nullptr},
      {"INVALID_PASSWORD", "Invalid password", nullptr},
      {"INVALID_CONFIRM_PASSWORD", "Invalid confirm password", nullptr},
      {"INVALID_FIRST_NAME", "Invalid first name", nullptr},
      {"INVALID_LAST_NAME", nullptr, nullptr},
      {"MISMATCH_PASSWORD", "Oops! Your passwords don't not match", nullptr},
      {"PASSWORDS_DO_NOT_MATCH", nullptr, nullptr},
      {"SOMETHING_NEW", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(reg, "Bo", "bo@example.com", "secret1", "secret1");
    reg.mTermsSwitch->setOn(true);
    print->refuseNext("registrationrestricted", c.name);
    const auto failures = heard->errors.size();
    reg.startRegistration();
    // The form is disabled while the request runs; its first field coming back enabled is the
    // signal that the answer was handled.
    EXPECT_FALSE(reg.mFirstNameTextField->isEnabled()) << "disabled while it runs";
    ASSERT_TRUE(waitFor([&] { return reg.mFirstNameTextField->isEnabled(); }));
    // A failed registration reports no error to the login delegate.
    EXPECT_EQ(heard->errors.size(), failures) << "the wrapper does nothing with a failed registration";
    if (c.label) {
      EXPECT_FALSE(reg.mErrorLabel->isHidden());
      EXPECT_EQ(reg.mErrorLabel->text(), c.label);
    } else {
      EXPECT_TRUE(reg.mErrorLabel->isHidden()) << reg.mErrorLabel->text();
    }
    if (c.alert) {
      ASSERT_TRUE(waitForAlert());
      EXPECT_EQ(alertMessage(), c.alert);
      answerAlert();
    } else {
      EXPECT_TRUE(AlertView::visibleAlerts().empty()) << alertMessage();
    }
  }
}

TEST_F(RegistrationTest, TheTermsOfTheLocaleOpenAndTheirLinksGoOutside) {
  // Locale to document: en_GB uses the UK document, en_CA the US one, and de_DE its own name.
  EXPECT_EQ(GLWRegistrationController::termsDocumentName("en_GB"), "en_UK_T&C.rtf");
  EXPECT_EQ(GLWRegistrationController::termsDocumentName("en_CA"), "en_US_T&C.rtf");
  EXPECT_EQ(GLWRegistrationController::termsDocumentName("de_DE"), "de_DE_T&C.rtf");
  // The locale is set before the screen opens, so the terms page of en_GB loads.
  controller().setGlobalLocale("en_GB");
  GLWRegistrationController& reg = openRegistration();
  driver->tap(*reg.mShowTermsButton);
  // termsWebView is weak, so the lock shows the web view is alive while shown.
  auto web = reg.termsWebView.lock();
  ASSERT_TRUE(web);
  ASSERT_TRUE(waitFor([&] { return web->page() != nullptr; }));
  driver->advance(1);
  EXPECT_NE(web->request()->url.find("en_UK_T&C.rtf"), std::string::npos) << web->request()->url;
  // A link inside the terms goes to the application's openURL and the terms page stays loaded.
  platform::tapWebLink(*driver, *web, "https://www.glimpera.example/privacy");
  const auto opened = platform::Application::shared().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().absoluteString(), "https://www.glimpera.example/privacy");
  EXPECT_NE(web->request()->url.find("en_UK_T&C.rtf"), std::string::npos) << "the page stays";
  // The back button first closes the terms view, so registration is still on top afterwards.
  reg.backButtonClicked();
  driver->advance(1);
  EXPECT_EQ(&top<GLWRegistrationController>(), &reg);
}

TEST_F(RegistrationTest, AMissingTermsDocumentShowsTheLoadErrorAndTheFormStaysUsable) {
  // An empty resources folder under the test's temporary root makes the terms document impossible
  // to find.
  const std::string resources = root.path() + "/resources";
  std::filesystem::create_directories(resources + "/print");
  platform::Resources::unregisterAll();
  platform::Resources::setRoot(resources);
  platform::Resources::registerFolder("print");
  GLWRegistrationController& reg = openRegistration();
  driver->tap(*reg.mShowTermsButton);
  auto error = reg.termsError.lock();
  ASSERT_TRUE(error);
  ASSERT_TRUE(waitFor([&] { return !error->isHidden(); }));
  EXPECT_FALSE(error->text().empty());
  // Once the terms view with its error is closed, the form must still register.
  reg.backButtonClicked();
  driver->advance(1);
  fill(reg, "Bo", "bo@example.com", "secret1", "secret1");
  reg.mTermsSwitch->setOn(true);
  reg.startRegistration();
  ASSERT_TRUE(waitFor([&] { return heard->succeeded > 0; }));
}

// --- forgotten password ---

class ForgotPasswordTest : public AccountScreensTest {
 protected:
  // Pushes the forgotten-password screen from a new sign-in screen; fromOutside sets the binding
  // path as for sign-in.
  GLWForgotPasswordController& openForgot(bool fromOutside = false) {
    return pushedFromSignIn<GLWForgotPasswordController>(&GLWLoginController::forgotPasswordButton, fromOutside);
  }
  void requestReset(GLWForgotPasswordController& screen, const std::string& email) {
    typeInto(*screen.emailAddress, email);
    driver->tap(*screen.requestPasswordBtn);
  }
  void fillUpdate(GLWForgotPasswordController& screen, const std::string& temp, const std::string& password,
                  const std::string& confirm) {
    typeInto(*screen.temporaryPassword, temp);
    typeInto(*screen.password, password);
    typeInto(*screen.confirmPassword, confirm);
  }
};

// The button is enabled by any text, blanks included, but blanks still trigger the e-mail alert.
TEST_F(ForgotPasswordTest, TheButtonFollowsTypingAndBlanksAskForTheEmail) {
  GLWForgotPasswordController& screen = openForgot();
  EXPECT_FALSE(screen.requestPasswordBtn->isEnabled());
  typeInto(*screen.emailAddress, "   ");
  EXPECT_TRUE(screen.requestPasswordBtn->isEnabled());
  screen.requestPassword();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertMessage(), "Please input email");
  answerAlert();
  typeInto(*screen.emailAddress, "");
  EXPECT_FALSE(screen.requestPasswordBtn->isEnabled());
  // No temporary password was mailed, so no request went out.
  EXPECT_TRUE(print->mailedTemporaryPasswords().empty());
}

TEST_F(ForgotPasswordTest, ARefusalAndATransportFailureShowTheirOwnWarnings) {
  GLWForgotPasswordController& screen = openForgot();
  requestReset(screen, "nobody@example.com");
  ASSERT_TRUE(waitFor([&] { return !screen.errorText->isHidden(); }));
  // An e-mail with no account gets the refusal text; changing the e-mail hides it again.
  EXPECT_EQ(screen.errorText->text(), "Sorry, that email doesn\u2019t match our records.");
  // Editing the e-mail takes the warning away.
  typeInto(*screen.emailAddress, "x");
  EXPECT_TRUE(screen.errorText->isHidden());
  // Stops the scripted service, so the next request fails in transport and gets a warning of its
  // own.
  service.stop();
  requestReset(screen, kUser);
  ASSERT_TRUE(waitFor([&] { return !screen.errorText->isHidden(); }));
  EXPECT_EQ(screen.errorText->text(), "Network Error");
  EXPECT_TRUE(screen.requestPasswordBtn->isEnabled()) << "ready for another try";
}

// A successful request locks the e-mail: it moves to a disabled field and the previous segment is
// off.
TEST_F(ForgotPasswordTest, TheUpdatesCodesMarkTheirFieldsAndTheLengthAlertComesFirst) {
  GLWForgotPasswordController& screen = openForgot();
  requestReset(screen, kUser);
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTitle(), "Email Sent");
  answerAlert();
  EXPECT_EQ(screen.disabledEmailTextField->text(), kUser);
  EXPECT_FALSE(screen.disabledEmailTextField->isEnabled());
  driver->tap(*screen.temporaryPassword);
  EXPECT_FALSE(screen.prevNext->isEnabledForSegmentAtIndex(0)) << "the e-mail is locked after a request";

  // "12345" is also unlike "other", yet the length alert shows, so length is checked before the
  // match.
  fillUpdate(screen, "tmp", "12345", "other");
  screen.updatePassword();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertMessage(), "The password needs to have at least six digits");
  answerAlert();
  fillUpdate(screen, "tmp", "secret2", "other2");
  screen.updatePassword();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertMessage(), "The passords don't match");
  answerAlert();

  struct Case {
    const char* refusal;  // nullptr: the service's own answer to a wrong temporary password
    const char* message;
  };
  // A null refusal leaves the wrong temporary password to the service; the other codes are
  // scripted.
  const Case cases[] = {
      {nullptr, "Invalid temporary password"},
      {"INVALID_PASSWORD", "Invalid password"},
      {"PASSWORDS_DO_NOT_MATCH", "Password does not match"},
      {"SYSTEM_EXCEPTION", "Sorry, could not update password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.refusal) print->refuseNext("resetPassword", c.refusal);
    fillUpdate(screen, "wrong-temp", "secret2", "secret2");
    screen.updatePassword();
    // Continue is disabled while the update runs and comes back once the error label shows.
    EXPECT_FALSE(screen.continueButton->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !screen.errorLabel->isHidden(); }));
    EXPECT_EQ(screen.errorLabel->text(), c.message);
    EXPECT_TRUE(screen.continueButton->isEnabled());
  }
  EXPECT_EQ(heard->succeeded, 0);

  // The mailed password signs the user in; both hints armed.
  fillUpdate(screen, print->mailedTemporaryPasswords().back().second, "secret2", "secret2");
  screen.updatePassword();
  ASSERT_TRUE(waitFor([&] { return heard->succeeded > 0; }));
  EXPECT_TRUE(hint(kGLWAccountNotBindedHintKey));
  EXPECT_TRUE(hint(kGLWAccountBindAnotherHintKey));
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
}

// From outside, the host is asked to bind once, the not-bound hint turns off and the new password
// is stored.
TEST_F(ForgotPasswordTest, AnUpdateFromOutsideBindsAndSetsBothHintsNo) {
  auto hostDelegate = std::make_shared<Host>();
  controller().setDelegate(hostDelegate);
  platform::UserDefaults::standard().setBool(kGLWAccountNotBindedHintKey, true);
  GLWForgotPasswordController& screen = openForgot(true);
  requestReset(screen, kUser);
  ASSERT_TRUE(waitForAlert());
  answerAlert();
  ASSERT_EQ(print->mailedTemporaryPasswords().size(), 1u);
  fillUpdate(screen, print->mailedTemporaryPasswords()[0].second, "secret2", "secret2");
  screen.updatePassword();
  ASSERT_TRUE(waitFor([&] { return heard->succeeded > 0; }));
  EXPECT_EQ(hostDelegate->asked.size(), 1u);
  EXPECT_FALSE(hint(kGLWAccountNotBindedHintKey));
  EXPECT_EQ(print->accountPassword(kUser), "secret2");
}

// The road a person takes from a host screen, signed out of the print service.
TEST_F(ForgotPasswordTest, ARegistrationAndAResetThroughTheScreens) {
  // One host delegate serves both halves, so asked counts the bind of the registration only.
  auto hostDelegate = std::make_shared<Host>();
  controller().setDelegate(hostDelegate);
  GLWLoginController& login = openSignIn(true);
  ASSERT_TRUE(signIn(login, kUser, "wrong-password"));
  ASSERT_TRUE(waitFor([&] { return !login.userNameError->isHidden(); }));
  // The inline refusal text must appear in the driver's dump, which reads what is drawn.
  EXPECT_NE(driver->dump().find("Account doesn't exist or the password is incorrect"), std::string::npos);

  driver->tap(*login.registrationButton);
  driver->advance(1);
  auto& reg = top<GLWRegistrationController>();
  typeInto(*reg.mFirstNameTextField, "Cy");
  typeInto(*reg.mEmailAddressTextField, "cy@example.com");
  typeInto(*reg.mPasswordTextField, "secret3");
  typeInto(*reg.mPasswordConfTextField, "secret3");
  driver->tap(*reg.mFirstNameTextField);
  // Taps the switch itself, as a person would, instead of setting it.
  driver->tap(*reg.mTermsSwitch);
  EXPECT_TRUE(reg.mTermsSwitch->isOn());
  driver->tap(*reg.mShowTermsButton);
  auto web = reg.termsWebView.lock();
  ASSERT_TRUE(web);
  ASSERT_TRUE(waitFor([&] { return web->page() != nullptr; }));
  driver->advance(1);
  platform::tapWebLink(*driver, *web, "https://www.glimpera.example/privacy");
  // Closes the terms view and keeps the form, so "Get started" can be found by its text.
  reg.backButtonClicked();
  driver->advance(1);
  const std::string form = driver->dump();
  EXPECT_NE(form.find("Get started"), std::string::npos) << form;
  driver->tap(driver->oneWithText("Get started"));
  ASSERT_TRUE(waitFor([&] { return heard->succeeded > 0; }));
  // After a registration from outside, the binding alert shows after the success is reported.
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTitle(), "Account binding hint");
  answerAlert();
  ASSERT_EQ(hostDelegate->asked.size(), 1u);
  EXPECT_EQ(controller().getEmailAddress(), "cy@example.com");
  driver->advance(1);
  EXPECT_FALSE(host->presentedViewController());

  // Signed out of the kit, a reset signs in again.
  signOutOfKit();
  controller().setDelegate(hostDelegate);
  // Before the second half the delegate is set again and the host's user data emptied.
  controller().setUserData(Dict{});
  auto& again = openSignIn(true);
  driver->tap(*again.forgotPasswordButton);
  driver->advance(1);
  auto& forgot = top<GLWForgotPasswordController>();
  requestReset(forgot, "cy@example.com");
  ASSERT_TRUE(waitForAlert());
  answerAlert();
  // Exactly one mail in this test, since the registration mailed none.
  ASSERT_EQ(print->mailedTemporaryPasswords().size(), 1u);
  fillUpdate(forgot, print->mailedTemporaryPasswords()[0].second, "secret4", "secret4");
  driver->tap(*forgot.continueButton);
  ASSERT_TRUE(waitFor([&] { return heard->succeeded > 0; }));
  EXPECT_EQ(print->accountPassword("cy@example.com"), "secret4");
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
}

// --- the keyboard ---

class AccountKeyboardTest : public AccountScreensTest {
 protected:
  // A fresh model on `profile`, the host screen at its root.
  void useDevice(const platform::ScreenProfile& profile) {
    // The old host is released before the new one is made on the given profile.
    host.reset();
    host = printtest::hostScreenOn(driver, profile);
  }
  // The bottom of `view` on the screen, and the keyboard's top.
  static double bottomOnScreen(const platform::View& view) {
    // Converts the bounds to window coordinates (nullptr target), so the bottom compares with the
    // keyboard's frame.
    return view.convertRectToView(view.bounds(), nullptr).maxY();
  }
  static double keyboardTop() { return platform::Keyboard::shared().frame().origin.y; }
  // Taps `field` and lets the keyboard come up and the form scroll.
  void edit(platform::TextField& field) {
    driver->tap(field);
    // Advances by the longer of the two animations, so both the keyboard and the scroll have
    // finished.
    driver->advance(std::max(platform::kKeyboardAnimationDuration, platform::kScrollAnimationDuration));
  }
};

// On a 3.5-inch phone each account screen scrolls what the person edits clear
// of the keyboard and makes room below it while the keyboard is up: the
// sign-in and forgotten-password screens by the scroll view's bottom insets,
// the registration screen by a taller content.
TEST_F(AccountKeyboardTest, AFieldUnderTheKeyboardScrollsIntoViewAndTheFormMakesRoom) {
  struct Opened {
    platform::ScrollView* scroll;
    platform::TextField* field;   // tapped
    platform::View* mustClear;    // to be above the keyboard
    std::function<void()> done;   // the keyboard's Done
    bool insets;                  // room by insets, else by the content size
  };
  struct Case {
    const char* screen;
    std::function<Opened()> open;
  };
  // Each case opens its screen and returns pointers into it; the pointers stay valid until the
  // host dismisses that screen at the end of the round.
  const std::vector<Case> cases = {
      {"sign-in",
       [&] {
         auto& login = openSignIn();
         return Opened{login.rootView.get(), login.passwordField.get(), login.forgotPasswordButton.get(),
                       [&login] { login.dismissKeyboard(); }, true};
       }},
      {"registration",
       [&] {
         auto& reg = pushedFromSignIn<GLWRegistrationController>(&GLWLoginController::registrationButton);
         return Opened{reg.mScrollView.get(), reg.mPasswordConfTextField.get(), reg.mPasswordConfTextField.get(),
                       [&reg] { reg.dismissKeyboard(); }, false};
       }},
      {"forgotten password",
       [&] {
         // Taps directButton and settles before confirmPassword, the field this case edits, is
         // used.
         auto& forgot = pushedFromSignIn<GLWForgotPasswordController>(&GLWLoginController::forgotPasswordButton);
         driver->tap(*forgot.directButton);
         driver->settle();
         return Opened{forgot.rootView.get(), forgot.confirmPassword.get(), forgot.confirmPassword.get(),
                       [&forgot] { forgot.dismissKeyboard(); }, true};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    // Each round starts on a new 320x480 host, so no scroll state carries over.
    useDevice(platform::ScreenProfile::phone320x480);
    const Opened screen = c.open();
    ASSERT_EQ(screen.scroll->contentOffset().y, 0);
    // Saved so the registration case can check that its content height comes back.
    const double contentHeight = screen.scroll->contentSize().height;
    // Where the keyboard will stand.
    const double screenHeight = platform::Screen::main().bounds().size.height;
    // keyboardHeight below is screenHeight minus top, so it includes the 44 as well.
    const double top = screenHeight - platform::Screen::main().keyboardHeight() - 44;
    // The field must start under the keyboard, or the scroll checks below would prove nothing.
    ASSERT_GT(bottomOnScreen(*screen.mustClear), top) << "under the keyboard before the tap\n" << driver->dump();

    edit(*screen.field);
    ASSERT_TRUE(platform::Keyboard::shared().isVisible());
    ASSERT_EQ(keyboardTop(), top);
    EXPECT_LT(bottomOnScreen(*screen.mustClear), keyboardTop()) << driver->dump();
    EXPECT_GT(screen.scroll->contentOffset().y, 0);
    const double keyboardHeight = screenHeight - top;
    if (screen.insets) {
      EXPECT_EQ(screen.scroll->contentInset().bottom, keyboardHeight);
      EXPECT_EQ(screen.scroll->scrollIndicatorInsets().bottom, keyboardHeight);
    } else {
      // Registration makes room by growing its content to the screen height minus the status bar
      // plus the keyboard height.
      EXPECT_EQ(screen.scroll->contentSize().height,
                screenHeight - platform::StatusBar::shared().height() + keyboardHeight);
    }

    screen.done();
    // The registration form scrolls back to the top once the keyboard is down.
    driver->advance(platform::kKeyboardAnimationDuration + platform::kScrollAnimationDuration);
    ASSERT_FALSE(platform::Keyboard::shared().isVisible());
    EXPECT_EQ(screen.scroll->contentInset().bottom, 0);
    EXPECT_EQ(screen.scroll->scrollIndicatorInsets().bottom, 0);
    if (!screen.insets) {
      EXPECT_EQ(screen.scroll->contentSize().height, contentHeight);
      EXPECT_EQ(screen.scroll->contentOffset().y, 0);
    }
    // Dismisses without animation and settles, so the next round opens on a bare host.
    host->dismissViewControllerAnimated(false);
    driver->settle();
  }
}

// "CREATE AN ACCOUNT" takes the keyboard away before the registration screen
// slides in; moving between the fields keeps it up; the return key waits for
// text.
TEST_F(AccountKeyboardTest, CreatingAnAccountTakesTheKeyboardAwayBeforeThePush) {
  // The return key does nothing on an empty e-mail; once there is text it moves focus to the
  // password.
  auto& login = openSignIn();
  driver->tap(*login.userNameField);
  driver->pressReturn();
  EXPECT_TRUE(login.userNameField->isFirstResponder()) << "no return key while the e-mail is empty";
  driver->type(kUser);
  driver->pressReturn();
  EXPECT_TRUE(login.passwordField->isFirstResponder()) << driver->dump();
  driver->tap(*login.userNameField);
  EXPECT_TRUE(login.userNameField->isFirstResponder()) << driver->dump();
  driver->advance(platform::kKeyboardAnimationDuration);
  ASSERT_TRUE(platform::Keyboard::shared().isVisible());

  // Tapping "CREATE AN ACCOUNT" must drop the keyboard and the first responder at the tap itself,
  // before the push has advanced.
  driver->tap(*login.registrationButton);
  // At the tap, with the push just begun.
  EXPECT_FALSE(platform::Keyboard::shared().isVisible());
  EXPECT_EQ(platform::Responder::firstResponder(), nullptr);
  std::string shown = driver->dump();
  EXPECT_EQ(shown.find("keyboard:"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("first-responder"), std::string::npos) << shown;
  auto& reg = top<GLWRegistrationController>();
  // Both screens are in the window: the push has begun but not finished.
  ASSERT_TRUE(reg.isViewLoaded());
  EXPECT_TRUE(reg.view()->window()) << "the registration screen is sliding in";
  EXPECT_TRUE(login.view()->window()) << "the sign-in screen is still on screen";

  // After the push the sign-in screen leaves the window, the keyboard stays down and the form
  // starts at the top.
  driver->advance(platform::kPushTransitionDuration);
  EXPECT_EQ(&top<GLWRegistrationController>(), &reg);
  EXPECT_FALSE(login.view()->window());
  EXPECT_FALSE(platform::Keyboard::shared().isVisible());
  EXPECT_EQ(reg.mScrollView->contentOffset().y, 0);
}

// The registration form goes back to the top once the keyboard is down:
// scrolling there while the screen stays, at once while it slides away.
TEST_F(AccountKeyboardTest, TheRegistrationFormScrollsBackAnimatedUnlessTheScreenIsLeaving) {
  struct Case {
    const char* how;
    bool leaving;
  };
  // The back button's case pops the screen; the Done case keeps it.
  for (const Case& c : {Case{"the keyboard's Done", false}, Case{"the back button", true}}) {
    SCOPED_TRACE(c.how);
    useDevice(platform::ScreenProfile::phone320x480);
    auto& form = pushedFromSignIn<GLWRegistrationController>(&GLWLoginController::registrationButton);
    // Holds the screen by shared_ptr, because popping it in the back-button case would leave a
    // reference dangling.
    auto reg = std::static_pointer_cast<GLWRegistrationController>(form.shared_from_this());
    edit(*reg->mPasswordConfTextField);
    const double scrolled = reg->mScrollView->contentOffset().y;
    ASSERT_GT(scrolled, 0);
    if (c.leaving)
      driver->tap(*reg->navigationItem().leftBarButtonItem()->customView());
    else
      reg->dismissKeyboard();
    // Both ways drop the first responder and the keyboard at once.
    EXPECT_EQ(platform::Responder::firstResponder(), nullptr);
    EXPECT_FALSE(platform::Keyboard::shared().isVisible());

    driver->advance(platform::kKeyboardAnimationDuration);  // the keyboard is down
    ASSERT_TRUE(reg->view()->window()) << "still on screen";
    // A leaving form jumps to the top with no scroll; a staying one animates back to the top.
    if (c.leaving) {
      EXPECT_EQ(reg->mScrollView->contentOffset().y, 0) << "at once";
    } else {
      EXPECT_EQ(reg->mScrollView->contentOffset().y, scrolled) << "the scroll starts";
      driver->advance(platform::kScrollAnimationDuration / 2);
      EXPECT_GT(reg->mScrollView->contentOffset().y, 0);
      EXPECT_LT(reg->mScrollView->contentOffset().y, scrolled);
      driver->advance(platform::kScrollAnimationDuration / 2);
      EXPECT_EQ(reg->mScrollView->contentOffset().y, 0);
    }
    // After the push time the offset is still 0, and the screen on top shows which way was taken.
    driver->advance(platform::kPushTransitionDuration);
    EXPECT_EQ(reg->mScrollView->contentOffset().y, 0);
    if (c.leaving)
      EXPECT_NO_THROW(top<GLWLoginController>()) << "back on the sign-in screen";
    else
      EXPECT_EQ(&top<GLWRegistrationController>(), reg.get());
    host->dismissViewControllerAnimated(false);
    driver->settle();
  }
}

// A field tapped while the keyboard is still going down keeps it, and stays
// clear of it: the form does not take the late did-hide for its own.
TEST_F(AccountKeyboardTest, AFieldTappedWhileTheKeyboardGoesDownKeepsIt) {
  // Dismisses, then taps the field again halfway through the keyboard's hide animation.
  useDevice(platform::ScreenProfile::phone320x480);
  auto& reg = pushedFromSignIn<GLWRegistrationController>(&GLWLoginController::registrationButton);
  edit(*reg.mPasswordConfTextField);
  ASSERT_GT(reg.mScrollView->contentOffset().y, 0);
  reg.dismissKeyboard();
  driver->advance(platform::kKeyboardAnimationDuration / 2);
  edit(*reg.mPasswordConfTextField);
  // The field keeps the keyboard and stays above it, so the late hide does not scroll the form
  // back.
  EXPECT_TRUE(reg.mPasswordConfTextField->isFirstResponder());
  ASSERT_TRUE(platform::Keyboard::shared().isVisible());
  EXPECT_LT(bottomOnScreen(*reg.mPasswordConfTextField), keyboardTop()) << driver->dump();
}

// The sign-in screen of the 375 and 414-point phones fits above the
// keyboard: it neither scrolls nor sets insets there.
TEST_F(AccountKeyboardTest, TheSignInScreenOfTheLargerPhonesStaysAsItIs) {
  // On both larger profiles the forgotten-password button stays above the keyboard with no scroll
  // or inset.
  for (const auto* profile : {&platform::ScreenProfile::phone375x667, &platform::ScreenProfile::phone414x736}) {
    SCOPED_TRACE(profile->name);
    useDevice(*profile);
    auto& login = openSignIn();
    edit(*login.passwordField);
    ASSERT_TRUE(platform::Keyboard::shared().isVisible());
    EXPECT_LT(bottomOnScreen(*login.forgotPasswordButton), keyboardTop()) << driver->dump();
    EXPECT_EQ(login.rootView->contentOffset().y, 0);
    EXPECT_EQ(login.rootView->contentInset().bottom, 0);
    login.dismissKeyboard();
    driver->advance(platform::kKeyboardAnimationDuration);
    host->dismissViewControllerAnimated(false);
    driver->settle();
  }
}

}  // namespace
