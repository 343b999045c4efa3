/*
 * Checks GLWLoginWrapper and GLWDummyAccountUtilities against the kit's test harness and a local
 * print service. A recording delegate counts every answer, and the fixture sets the guest mail
 * domain so that guest e-mails can be predicted. Each test drives the wrapper with or without UI,
 * then runs the main loop until the first answer arrives. The UI tests put a plain root screen on
 * a phone-sized driver and look at what gets presented on it. The guest tests compare the stored
 * identity and its keychain password with the account the service registered.
 */
#include "print/GLWLoginWrapper.h"

#include <gtest/gtest.h>

#include "platform/foundation/keychain.h"
#include "platform/ui/ui_driver.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

using platform::Dict;
using platform::Value;

// Stores each answer by kind; `wantsSettings` decides whether the wrapper sends the settings form
// of success instead of the plain call.
class RecordingDelegate : public GLWLoginWrapperDelegate {
 public:
  void loginWrapperLoginSucceeded() override { ++succeeded; }
  void loginWrapperLoginFailedWithError(const platform::Error& error) override { errors.push_back(error); }
  bool respondsToLoginWrapperSuccededWithLoginSettings() const override { return wantsSettings; }
  void loginWrapperSuccededWithLoginSettings(const Dict& s) override { settings.push_back(s); }
  // Counts answers of every kind, so waiting on it stops at the first answer whichever form it
  // takes.
  int answers() const { return succeeded + static_cast<int>(errors.size() + settings.size()); }
  int succeeded = 0;
  bool wantsSettings = false;
  std::vector<platform::Error> errors;
  std::vector<Dict> settings;
};

class LoginWrapperTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    // Guest e-mails become "<uuid>@guests.print.test", which the guest tests build and compare.
    QMEnvConfig::overrideTableText(
        "{\"print_kit\": {\"guest_mail_domain\": {\"default\": \"guests.print.test\"}}}");
  }
  void TearDown() override {
    // Removes the override and the UI driver before the base teardown, so no later test inherits a
    // domain or a window.
    QMEnvConfig::overrideTableText(std::nullopt);
    driver_.reset();
    PrintKitTest::TearDown();
  }
  // False only if no answer came within the limit of 10; tests assert on it so that a hang fails
  // instead of passing silently.
  bool waitForAnswer() {
    return platform::MainLoop::shared().runUntil([&] { return delegate->answers() > 0; }, 10);
  }
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::optional<platform::UiDriver> driver_;
};

// 600 s left is above the 120 s renewal threshold, so the stored settings answer synchronously: no
// grant reaches the service and no screen stack is made.
TEST_F(LoginWrapperTest, AStoredTokenWithTimeLeftAnswersAtOnce) {
  controller().auth()->setLoginSettings(userSettings("RT-stored", 600));
  delegate->wantsSettings = true;
  auto wrapper = GLWLoginWrapper::create(delegate, false);
  wrapper->loginAndAllowUI(false);
  ASSERT_EQ(delegate->settings.size(), 1u) << "at once";
  EXPECT_EQ(delegate->settings[0].at("refresh_token").text(), "RT-stored");
  EXPECT_EQ(delegate->succeeded, 0) << "the settings form is preferred";
  EXPECT_TRUE(print->grants().empty());
  EXPECT_FALSE(controller().navigationController());
}

// Nothing is stored and UI is refused, so the failure is synchronous and comes from the kit's own
// domain, not from the transport.
TEST_F(LoginWrapperTest, NobodySignedInWithoutUIGivesNineteen) {
  auto wrapper = GLWLoginWrapper::create(delegate, false);
  wrapper->loginAndAllowUI(false);
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].domain, kGLWPublisherAuthDomain);
  EXPECT_EQ(delegate->errors[0].code, 19);
  EXPECT_EQ(delegate->errors[0].userInfo["errorCode"].text(), "user_not_loggedin");
  EXPECT_FALSE(controller().navigationController());
}

// Trace: the fresh identity is unknown to the service, so its login is refused and the wrapper
// registers that same identity with the keychain password; the UUID therefore stays unchanged.
TEST_F(LoginWrapperTest, AGuestIsRegisteredUnderItsStoredIdentityWithAPasswordOfItsOwn) {
  const std::string uuid = GLWDummyAccountUtilities::uuid();
  ASSERT_EQ(uuid.size(), 36u);
  const auto password = GLWDummyAccountUtilities::passwordForUUID(uuid);
  ASSERT_TRUE(password);
  EXPECT_EQ(password->find(uuid), std::string::npos) << "the password is not the identity";
  const std::string email = uuid + "@guests.print.test";

  auto wrapper = GLWLoginWrapper::create(delegate, true);
  wrapper->loginAndAllowUI(false);
  ASSERT_TRUE(waitForAnswer());
  EXPECT_EQ(delegate->succeeded, 1) << (delegate->errors.empty() ? "" : delegate->errors[0].localizedDescription());
  // The login was refused (unknown identity); the same identity registered.
  EXPECT_EQ(GLWDummyAccountUtilities::uuid(), uuid);
  EXPECT_EQ(print->accountPassword(email), password);
  EXPECT_EQ(controller().dummyEmailAddress(), email);

  // After logout a new identity and password.
  GLWLoginWrapper::logout();
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(kGLWDummyAccountUUIDKey).isNull());
  EXPECT_FALSE(GLWDummyAccountUtilities::passwordForUUID(uuid));
  controller().setGlobalWebsite("glimpera_cn");  // the kit opened again
  auto next = std::make_shared<RecordingDelegate>();
  auto again = GLWLoginWrapper::create(next, true);
  again->loginAndAllowUI(false);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return next->answers() > 0; }, 10));
  EXPECT_EQ(next->succeeded, 1) << (next->errors.empty() ? "" : next->errors[0].localizedDescription());
  const std::string fresh = GLWDummyAccountUtilities::uuid();
  EXPECT_NE(fresh, uuid);
  EXPECT_NE(GLWDummyAccountUtilities::passwordForUUID(fresh), password);
  EXPECT_TRUE(print->accountPassword(fresh + "@guests.print.test"));
}

// The expiry is one second in the past, so a renewal is forced; with the service stopped, the
// transport's error is passed through unchanged instead of being wrapped in the kit's domain.
TEST_F(LoginWrapperTest, ARefusedConnectionDuringAGuestRenewalReachesTheDelegate) {
  auto guest = controller().dummyAuth();
  guest->setLoginSettings(Dict{{"access_token", Value("AT")},
                               {"refresh_token", Value("RT")},
                               {"expiration_time", Value(platform::Date{platform::Clock::now() - 1})}});
  service.stop();
  auto wrapper = GLWLoginWrapper::create(delegate, true);
  wrapper->loginAndAllowUI(false);
  ASSERT_TRUE(waitForAnswer());
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_NE(delegate->errors[0].domain, kGLWPublisherAuthDomain);
}

// 10 s left is under the 120 s threshold, so a renewal is tried; the service does not know the
// token, and without UI this ends in exactly one failure.
TEST_F(LoginWrapperTest, ARefusedRenewalInNormalModeWithoutUIFails) {
  controller().auth()->setLoginSettings(userSettings("RT-unknown", 10));
  auto wrapper = GLWLoginWrapper::create(delegate, false);
  wrapper->loginAndAllowUI(false);
  ASSERT_TRUE(waitForAnswer());
  EXPECT_EQ(delegate->errors.size(), 1u);
}

// A phone 375x667 profile with the device classes reset makes the kit pick its iPhone 6 login
// layout, which the first UI test checks.
class LoginScreenOnParentTest : public LoginWrapperTest {
 protected:
  void SetUp() override {
    LoginWrapperTest::SetUp();
    driver_.emplace(platform::ScreenProfile::phone375x667);
    GLWUIUtils::resetDeviceClassesForTesting();
    parent = std::make_shared<platform::ViewController>();
    driver_->window().setRootViewController(parent);
    driver_->settle();
  }
  // Finds the login screen at the top of the stack presented on `parent`.
  GLWLoginController& shownLogin() {
    auto* nav = dynamic_cast<platform::NavigationController*>(parent->presentedViewController());
    EXPECT_TRUE(nav);
    auto* login = nav ? dynamic_cast<GLWLoginController*>(nav->topViewController()) : nullptr;
    EXPECT_TRUE(login);
    return *login;
  }
  std::shared_ptr<platform::ViewController> parent;
};

// The order-history delegate is the wrapper's delegate; the observer filters on the wrapper as
// object. Screens on a parent leave `hasNavigationController` false.
TEST_F(LoginScreenOnParentTest, TheNotificationFollowsTheDismissalAndOpensTheOrderHistory) {
  auto history = std::make_shared<GLWOrderHistoryLoginWrapperDelegate>();
  history->setOrderHistoryParentController(parent);
  auto wrapper = GLWLoginWrapper::create(history, false);
  int posted = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kGLWLoginSucceededNotification, wrapper.get(), nullptr, [&](const platform::Notification&) { ++posted; });
  wrapper->loginAndAllowUI(true, parent);
  driver_->advance(1);
  GLWLoginController& login = shownLogin();
  EXPECT_EQ(login.layoutName(), "GLWIphone6LoginController");
  EXPECT_FALSE(wrapper->hasNavigationController());

  login.reportSucceeded("ann@example.com", userSettings("RT-ann", 600));
  // The post waits for the login stack's dismissal, which takes one advance of the driver.
  EXPECT_EQ(posted, 0) << "not before the dismissal";
  driver_->advance(1);
  EXPECT_EQ(posted, 1);
  // The order history's screen is up in its own stack.
  auto* nav = dynamic_cast<platform::NavigationController*>(parent->presentedViewController());
  ASSERT_TRUE(nav);
  EXPECT_TRUE(dynamic_cast<GLWOrderHistoryController*>(nav->topViewController()));
}

// An observer with no object filter sees a post from any sender, so zero proves nothing was posted
// at all.
TEST_F(LoginScreenOnParentTest, WithoutAStoredEmailNothingIsPosted) {
  auto wrapper = GLWLoginWrapper::create(delegate, false);
  int posted = 0;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kGLWLoginSucceededNotification, nullptr, nullptr, [&](const platform::Notification&) { ++posted; });
  wrapper->loginAndAllowUI(true, parent);
  driver_->advance(1);
  GLWLoginController& login = shownLogin();
  // An empty e-mail still counts as success for the delegate, but it leaves no stored e-mail, so
  // the notification is skipped and the stack is just dismissed.
  login.reportSucceeded("", userSettings("RT-ann", 600));
  driver_->advance(1);
  EXPECT_EQ(delegate->succeeded, 1);
  EXPECT_EQ(posted, 0);
  EXPECT_FALSE(parent->presentedViewController());
}

// A country change renews even with 600 s left: one grant, sent with the refresh_token field.
TEST_F(LoginWrapperTest, ANewCountryRenewsTheStoredTokenEvenWithTimeLeft) {
  controller().auth()->setLoginSettings(userSettings(print->issueRefreshToken(), 600));
  auto wrapper = GLWLoginWrapper::create(delegate, false);
  wrapper->changeUserToNewCountry();
  ASSERT_TRUE(waitForAnswer());
  EXPECT_EQ(delegate->succeeded, 1);
  ASSERT_EQ(print->grants().size(), 1u);
  EXPECT_EQ(print->grants()[0].fields[0].second, "refresh_token");

  // Without a refresh token nothing happens.
  controller().auth()->logout();
  auto quiet = std::make_shared<RecordingDelegate>();
  GLWLoginWrapper::create(quiet, false)->changeUserToNewCountry();
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(quiet->answers(), 0);
  EXPECT_EQ(print->grants().size(), 1u);
}

// The identity is an upper-case, hyphenated 36-character UUID kept in user defaults; neither reset
// nor generating another one replaces a stored identity while its password exists.
TEST_F(LoginWrapperTest, TheGuestIdentityStaysUntilItsPasswordIsLost) {
  const std::string uuid = GLWDummyAccountUtilities::uuid();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kGLWDummyAccountUUIDKey), uuid);
  EXPECT_EQ(uuid[8], '-');
  EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << "upper case";
  GLWDummyAccountUtilities::resetDummyAccountUUID();
  EXPECT_EQ(GLWDummyAccountUtilities::uuid(), uuid);
  const std::string other = GLWDummyAccountUtilities::_generateUUID();
  EXPECT_NE(other, uuid);
  EXPECT_EQ(GLWDummyAccountUtilities::uuid(), uuid) << "a stored identity is not replaced";

  // The registration params reuse the kept password for both password fields and are fixed
  // otherwise: "Dummy Account", not subscribed, terms accepted, no type code.
  const GLWLoginRegisterParams params = GLWDummyAccountUtilities::createLoginRegParamsForDummyAccount();
  EXPECT_EQ(params.email, uuid + "@guests.print.test");
  EXPECT_EQ(params.password, GLWDummyAccountUtilities::passwordForUUID(uuid));
  EXPECT_EQ(params.confirmPassword, params.password);
  EXPECT_NE(params.password, uuid);
  EXPECT_EQ(params.firstName, "Dummy");
  EXPECT_EQ(params.lastName, "Account");
  EXPECT_FALSE(params.subscribed);
  EXPECT_TRUE(params.acceptedTerms);
  EXPECT_FALSE(params.typeCode);

  // The password lost (a keychain emptied): a fresh identity.
  ASSERT_TRUE(platform::Keychain::deleteItem(kGLWKeychainIdentifier, "guest-password-" + uuid));
  const std::string fresh = GLWDummyAccountUtilities::uuid();
  EXPECT_NE(fresh, uuid);
  EXPECT_TRUE(GLWDummyAccountUtilities::passwordForUUID(fresh));
}

}  // namespace
