/*
 * Drives the guest registration wrapper and the guest checkout screen against a local print
 * service, checking what they send, store and show. SetUp points the kit's developer site at the
 * local service, registers the print resources, builds a phone-sized UI driver and clears the two
 * bind hint defaults. TearDown resets the alerts, device classes, resources, system version and
 * config table, so no test inherits another's state. Wrapper tests use runWrapper, which spins the
 * main loop until the delegate has one answer. Screen tests use openGuestScreen, which pushes
 * screen 19 over a counting checkout and waits for the promotions mapping to enable the controls;
 * recorded requests are read back through accountCalls and lastBody.
 */
#include "print/screens/GLWGuestRegistrationController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/resources.h"
#include "platform/text/utf16.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWCommonUtilities.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/orders/GLWOrder.h"
#include "print/screens/GLWGuestLoginRegWrapper.h"
#include "print/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

using platform::AlertView;
using platform::Dict;
using platform::Value;

// The address most tests use; tests that run it twice make the second run meet an existing
// account.
constexpr const char* kGuest = "gus@example.com";

// What a wrapper's delegate heard.
class GuestHeard : public GLWGuestLoginRegWrapperDelegate {
 public:
  void guestLoginRegWrapperSucceeded() override { ++succeeded; }
  void guestLoginRegWrapperFailed(const platform::Error& error) override { errors.push_back(error); }
  void startActivityIndicator() override { ++spinners; }
  // Successes and failures count together, so runWrapper can wait for the first answer of either
  // kind; spinner calls are not answers.
  int answers() const { return succeeded + static_cast<int>(errors.size()); }
  int succeeded = 0;
  int spinners = 0;
  std::vector<platform::Error> errors;
};

// The checkout below the guest screen: counts the logins it is told of.
class Checkout : public platform::ViewController, public GLWLoginWrapperDelegate {
 public:
  // Each login the kit reports to the checkout below the guest screen bumps this; the screen tests
  // wait on it to know the screen finished.
  void loginWrapperLoginSucceeded() override { ++logins; }
  void loginWrapperLoginFailedWithError(const platform::Error&) override {}
  int logins = 0;
};

class GuestTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    // Routes the kit's developer site to the local service, so every REST call of the wrapper and
    // the screen lands in service.requests().
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"developer_site\": {\"default\": \"" + service.baseURL() +
                                   "\"}}}");
    // PLIMBO_SOURCE_DIR locates the resources; without it the path is taken relative to the
    // current directory.
    const char* source = std::getenv("PLIMBO_SOURCE_DIR");
    // Resources from an earlier test are dropped before the root changes, so text lookups resolve
    // only against the print folder.
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(std::string(source ? source : ".") + "/resources");
    platform::Resources::registerFolder("print");
    driver.emplace(platform::ScreenProfile::phone375x667);
    // Device classes are reset here and again in TearDown, so the layout is chosen for this
    // driver's profile and no test keeps another's class.
    GLWUIUtils::resetDeviceClassesForTesting();
    // Both bind hints start unset; the first screen test checks that a guest registration turns
    // both on.
    for (const char* key : {kGLWAccountNotBindedHintKey, kGLWAccountBindAnotherHintKey})
      platform::UserDefaults::standard().removeObjectForKey(key);
  }
  void TearDown() override {
    // Alerts left up by a failing test are dropped before the driver goes, so visibleAlerts starts
    // empty in the next test.
    AlertView::resetRegistry();
    checkout.reset();
    driver.reset();
    GLWUIUtils::resetDeviceClassesForTesting();
    platform::Resources::unregisterAll();
    // Restores the system version that the terms test lowers to 6.1.
    platform::Device::current().setSystem("PhoneOS", "8.1");
    QMEnvConfig::overrideTableText(std::nullopt);
    PrintKitTest::TearDown();
  }

  // Runs the main loop until done holds or the limit of 10 runs out; false means it ran out, which
  // the ASSERTs turn into failures.
  bool waitFor(const std::function<bool()>& done) { return platform::MainLoop::shared().runUntil(done, 10); }
  bool waitForAlert() {
    return waitFor([] { return !AlertView::visibleAlerts().empty(); });
  }
  // Only the newest alert's text is read; "(no alert)" makes a missing alert show up in the
  // failure message instead of indexing an empty list.
  static std::string alertMessage() {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? std::string("(no alert)") : alerts.back()->message();
  }
  static std::string alertTitle() {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? std::string("(no alert)") : alerts.back()->title();
  }
  // Taps a button of the top alert (0 by default) and advances the driver so the alert's delegate
  // runs and the dismissal finishes.
  void answerAlert(long index = 0) {
    driver->alert().tap(index);
    driver->advance(1);
  }
  // The REST calls of the sign-in servlet, in order: (call, password).
  std::vector<std::pair<std::string, std::string>> accountCalls() {
    // Keeps only the two account calls, in request order, each with the password of its JSON body
    // or an empty string when it is missing or not text; the order lets a test see the secret
    // tried before the formed password.
    std::vector<std::pair<std::string, std::string>> calls;
    for (const auto& r : service.requests()) {
      for (const char* call : {"registrationrestricted", "loginrestricted"}) {
        if (r.path != std::string("/services/rest/v2/") + call) continue;
        auto body = platform::JSONSerialization::JSONObjectWithString(r.body);
        const Value* password = body ? body->find("password") : nullptr;
        calls.emplace_back(call, password && password->isText() ? password->text() : "");
      }
    }
    return calls;
  }
  // Later matching requests overwrite earlier ones, so this is the body of the last such call, or
  // an empty Dict when none was made.
  Dict lastBody(const std::string& call) {
    Dict body;
    for (const auto& r : service.requests())
      if (r.path == "/services/rest/v2/" + call)
        body = platform::JSONSerialization::JSONObjectWithString(r.body)->dict();
    return body;
  }
  // True only when the live login settings hold the guest checkout key set to true; missing
  // settings or a missing key count as unmarked.
  bool guestCheckoutMarked() {
    auto settings = controller().auth()->getLoginSettings();
    return settings && settings->count(kGLWGuestCheckoutKey) && settings->at(kGLWGuestCheckoutKey).boolValue();
  }
  // The same check on the settings cached by the OAuth2 layer, which the wrapper tests expect to
  // be marked too.
  bool cachedGuestCheckoutMarked() {
    auto cached = controller().auth()->oAuth2()->getLoginSettingsFromCache();
    return cached && cached->count(kGLWGuestCheckoutKey) && cached->at(kGLWGuestCheckoutKey).boolValue();
  }

  // Runs one wrapper to its answer.
  std::shared_ptr<GuestHeard> runWrapper(const std::string& email, const std::optional<std::string>& password) {
    // Each call makes a fresh delegate and wrapper; a timeout is only an EXPECT failure, so the
    // caller can still inspect what was heard.
    auto heard = std::make_shared<GuestHeard>();
    auto wrapper = GLWGuestLoginRegWrapper::init(heard);
    wrapper->registerGuestUserWithEmail(email, password);
    EXPECT_TRUE(waitFor([&] { return heard->answers() > 0; }));
    return heard;
  }

  // The guest screen over a checkout in the kit's stack, the mapping answered.
  GLWGuestRegistrationController& openGuestScreen() {
    // A new checkout each time becomes the root of the kit's stack, so the guest screen is pushed
    // over it and a successful registration pops back to it.
    checkout = std::make_shared<Checkout>();
    controller().initializeNavController(checkout);
    driver->window().setRootViewController(controller().navigationController());
    driver->settle();
    // Screen 19 is pushed by the kit's factory; the advance lets the push finish before the top
    // controller is read.
    controller().showUIScreen(19, nullptr);
    driver->advance(1);
    auto* screen =
        dynamic_cast<GLWGuestRegistrationController*>(controller().navigationController()->topViewController());
    // Throws with the view dump when the top controller is not the guest screen, because every
    // caller needs a reference to it.
    if (!screen) throw std::runtime_error("no guest screen:\n" + driver->dump());
    // Next stays disabled until the promotions mapping answers, either way, so this wait is what
    // makes the screen usable.
    EXPECT_TRUE(waitFor([&] { return screen->nextButton->isEnabled(); })) << driver->dump();
    return *screen;
  }
  void typeInto(platform::TextField& field, const std::string& text) {
    driver->tap(field);
    // The current text is deleted by its UTF-16 length, the unit the driver's backspace counts in;
    // an empty text only clears the field.
    if (!field.text().empty()) driver->backspace(platform::utf16Length(field.text()));
    if (!text.empty()) driver->type(text);
  }
  // Leaves the keyboard by tapping the e-mail's instruction.
  void fill(GLWGuestRegistrationController& screen, const std::string& email, bool terms) {
    typeInto(*screen.emailTextField, email);
    screen.dismissKeyboard();
    // The terms switch is tapped only when its state differs, so repeated fills with the same
    // terms value leave it alone.
    if (screen.termsSwitch->isOn() != terms) driver->tap(*screen.termsSwitch);
  }
  bool left(GLWGuestRegistrationController& screen) {
    // Passes only when the checkout heard a login and is back on top, meaning the screen told it
    // and popped itself.
    return waitFor([&] { return checkout->logins > 0; }) &&
           controller().navigationController()->topViewController() == checkout.get();
  }

  std::optional<platform::UiDriver> driver;
  std::shared_ptr<Checkout> checkout;
};

// --- the wrapper ---

TEST_F(GuestTest, WithoutAPasswordTheGuestGetsARandomSecretThatTheKeychainKeeps) {
  // Runs twice, with no password and with three spaces; both take the guest road with a random
  // secret, each under its own address so neither meets an existing account.
  for (const std::optional<std::string>& password : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
    const std::string email = password ? "blank@example.com" : "none@example.com";
    SCOPED_TRACE(email);
    auto heard = runWrapper(email, password);
    ASSERT_EQ(heard->succeeded, 1);
    const auto secret = GLWGuestLoginRegWrapper::storedGuestSecret(email);
    ASSERT_TRUE(secret);
    // At least 32 characters, and not the formed password derived from the address.
    EXPECT_GE(secret->size(), 32u);
    // The service holds the same secret the keychain keeps, which lets a later run sign in with
    // it.
    EXPECT_EQ(print->accountPassword(email), secret);
    EXPECT_NE(*secret, GLWGuestLoginRegWrapper::formedPassword(email));
    const Dict body = lastBody("registrationrestricted");
    EXPECT_EQ(body.at("registrationContext"), Value("guest"));
    EXPECT_EQ(body.at("email"), Value(email));
    EXPECT_TRUE(guestCheckoutMarked());
    EXPECT_TRUE(cachedGuestCheckoutMarked());
    // After success the kit's e-mail is the registered address and both the live and the cached
    // settings carry the guest checkout flag.
    EXPECT_EQ(controller().getEmailAddress(), email);
  }
  // A typed password makes a complete account and keeps no secret.
  auto heard = runWrapper("full@example.com", "secret1");
  ASSERT_EQ(heard->succeeded, 1);
  EXPECT_EQ(print->accountPassword("full@example.com"), "secret1");
  EXPECT_FALSE(GLWGuestLoginRegWrapper::storedGuestSecret("full@example.com"));
}

TEST_F(GuestTest, AnExistingAddressSignsInWithTheKeptSecretFirstThenTheOldFormedPassword) {
  // Made earlier through the wrapper: the kept secret signs in at once.
  ASSERT_EQ(runWrapper(kGuest, std::nullopt)->succeeded, 1);
  const std::string secret = *GLWGuestLoginRegWrapper::storedGuestSecret(kGuest);
  controller().auth()->setLoginSettings(std::nullopt);
  struct Case {
    const char* errorName;  // the service's refusal; "" its own answer
  };
  // The service answers on its own, or refuses with either spelling of the existing-address error;
  // each case ends in one registration and one sign-in, both with the kept secret.
  for (const Case& c : {Case{""}, Case{"email_address_exists"}, Case{"ERR.EMAIL_ADDRESS_EXISTS.guest"}}) {
    SCOPED_TRACE(c.errorName);
    // An empty name scripts no refusal; the local service itself answers the repeated
    // registration.
    if (*c.errorName) print->refuseNext("registrationrestricted", c.errorName);
    service.clearRequests();
    auto heard = runWrapper(kGuest, std::nullopt);
    ASSERT_EQ(heard->succeeded, 1);
    EXPECT_EQ(accountCalls(), (std::vector<std::pair<std::string, std::string>>{
                                  {"registrationrestricted", secret}, {"loginrestricted", secret}}));
    EXPECT_TRUE(guestCheckoutMarked());
    // Cleared so the next case has to set the flag again.
    controller().auth()->setLoginSettings(std::nullopt);
  }

  // Made the old way: the secret drawn now fails, the formed password signs in.
  const std::string old = "old@example.com";
  print->addAccount(old, GLWGuestLoginRegWrapper::formedPassword(old));
  service.clearRequests();
  auto heard = runWrapper(old, std::nullopt);
  ASSERT_EQ(heard->succeeded, 1) << (heard->errors.empty() ? "" : heard->errors[0].localizedDescription());
  const std::string drawn = *GLWGuestLoginRegWrapper::storedGuestSecret(old);
  EXPECT_EQ(accountCalls(), (std::vector<std::pair<std::string, std::string>>{
                                {"registrationrestricted", drawn},
                                {"loginrestricted", drawn},
                                {"loginrestricted", GLWGuestLoginRegWrapper::formedPassword(old)}}));
  EXPECT_EQ(heard->spinners, 2);
  EXPECT_TRUE(guestCheckoutMarked());
  EXPECT_TRUE(cachedGuestCheckoutMarked());

  // A typed password is the only one tried.
  print->addAccount("typed@example.com", "other-password");
  service.clearRequests();
  heard = runWrapper("typed@example.com", "secret1");
  ASSERT_EQ(heard->errors.size(), 1u);
  EXPECT_EQ(accountCalls(), (std::vector<std::pair<std::string, std::string>>{
                                {"registrationrestricted", "secret1"}, {"loginrestricted", "secret1"}}));
  EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "the wrapper shows no alert of a sign-in";
}

TEST_F(GuestTest, OtherRegistrationErrorsShowOneAlertThenTellTheDelegate) {
  struct Case {
    std::function<void()> script;
    const char* title;
    const char* message;
  };
  // Each case scripts one failure of the registration: an invalid-address refusal gets its own
  // title and text, while a server error and an invalid-password refusal share the generic error.
  const Case cases[] = {
      {[&] { print->refuseNext("registrationrestricted", "INVALID_EMAIL_ADDRESS"); }, "Invalid email",
       "Please enter a valid email."},
      {[&] {
         service.script("PUT", "/services/rest/v2/registrationrestricted",
                        localsvc::ScriptedAnswer{500, "gateway down", "text/plain", {}, 0, localsvc::Fault::None, 1});
       },
       "Error", "Updating email failed, please try again."},
      {[&] { print->refuseNext("registrationrestricted", "INVALID_PASSWORD"); }, "Error",
       "Updating email failed, please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    c.script();
    auto heard = runWrapper("err@example.com", std::nullopt);
    ASSERT_EQ(heard->errors.size(), 1u);
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertTitle(), GLWUIUtils::text(c.title));
    EXPECT_EQ(alertMessage(), GLWUIUtils::text(c.message));
    // Exactly one alert per failure, and no password is stored for the address.
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    // Dismissed so the next case starts with no alert up.
    answerAlert();
    EXPECT_FALSE(print->accountPassword("err@example.com"));
  }
}

TEST_F(GuestTest, APartnerWithoutGuestCheckoutIsRefused) {
  // With guest checkout off for this app key the wrapper fails with GUEST_CHECKOUT_DISABLED in the
  // error's user info and the generic update alert; turned back on, the same address registers.
  print->setGuestCheckoutEnabled(appKey, false);
  auto heard = runWrapper(kGuest, std::nullopt);
  ASSERT_EQ(heard->errors.size(), 1u);
  EXPECT_EQ(heard->errors[0].userInfo["errorCode"], Value("GUEST_CHECKOUT_DISABLED"));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertMessage(), GLWUIUtils::text("Updating email failed, please try again."));
  answerAlert();
  print->setGuestCheckoutEnabled(appKey, true);
  EXPECT_EQ(runWrapper(kGuest, std::nullopt)->succeeded, 1);
}

TEST_F(GuestTest, AnUnreadableKeychainGivesAFreshSecretWithALogLineAndNoSecretIsLogged) {
  platform::LogCapture log;
  std::filesystem::create_directories(std::filesystem::path(platform::Keychain::storePath()).parent_path());
  // A store file that is not a property list makes the keychain read fail; the guest still
  // registers with a fresh secret and a log line says so.
  std::ofstream(platform::Keychain::storePath()) << "not a property list";
  auto heard = runWrapper(kGuest, std::nullopt);
  ASSERT_EQ(heard->succeeded, 1);
  EXPECT_TRUE(log.contains("the keychain could not be read, the guest gets a fresh secret"));
  const auto secret = print->accountPassword(kGuest);
  ASSERT_TRUE(secret);
  EXPECT_NE(*secret, GLWGuestLoginRegWrapper::formedPassword(kGuest));
  // Later roads: the fallback's tries of both passwords.
  print->addAccount("old@example.com", GLWGuestLoginRegWrapper::formedPassword("old@example.com"));
  ASSERT_EQ(runWrapper("old@example.com", std::nullopt)->succeeded, 1);
  // No password or secret used on either road may appear in the captured log; value_or keeps the
  // loop going when no secret was stored for the old account.
  for (const std::string& never :
       {*secret, GLWGuestLoginRegWrapper::formedPassword(kGuest),
        GLWGuestLoginRegWrapper::formedPassword("old@example.com"),
        GLWGuestLoginRegWrapper::storedGuestSecret("old@example.com").value_or("(none)")})
    EXPECT_FALSE(log.contains(never)) << never;
}

// --- the screen ---

TEST_F(GuestTest, ThePasswordTypedWithTheSwitchOnIsClearedWhenTheSwitchOffAnimationEnds) {
  // The after_upgrade promotion is offered so the mapping answers with a description; the register
  // switch starts off with the password hidden.
  print->setPromotionMapping(localsvc::PrintService::guestPromotionMapping(appKey, localsvc::PrintService::AfterUpgrade::Offered));
  GLWGuestRegistrationController& screen = openGuestScreen();
  EXPECT_TRUE(screen.passwordTextField->isHidden());
  // The switch block's origin before any move, to compare against after each animation.
  const double blockY = screen.switchView->frame().origin.y;
  driver->tap(*screen.registerSwitch);
  EXPECT_FALSE(screen.passwordTextField->isHidden());
  driver->advance(0.5);
  // After the 0.5 s animation the block sits one switchViewYOffset lower.
  EXPECT_EQ(screen.switchView->frame().origin.y, blockY + screen.switchViewYOffset());
  typeInto(*screen.passwordTextField, "secret1");
  driver->tap(*screen.registerSwitch);
  // Halfway through the switch-off animation the password is still there; it is cleared and
  // hidden, and the block is back at blockY, only once the animation has finished.
  driver->advance(0.25);
  EXPECT_EQ(screen.passwordTextField->text(), "secret1") << "cleared only when the animation has finished";
  driver->advance(0.5);
  EXPECT_EQ(screen.passwordTextField->text(), "");
  EXPECT_TRUE(screen.passwordTextField->isHidden());
  EXPECT_EQ(screen.switchView->frame().origin.y, blockY);

  // With the password cleared the registration goes as a guest: the service gets the keychain
  // secret and both bind hint defaults are set.
  fill(screen, kGuest, true);
  driver->tap(*screen.nextButton);
  ASSERT_TRUE(left(screen)) << driver->dump();
  EXPECT_EQ(print->accountPassword(kGuest), GLWGuestLoginRegWrapper::storedGuestSecret(kGuest));
  EXPECT_TRUE(guestCheckoutMarked());
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kGLWAccountNotBindedHintKey));
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kGLWAccountBindAnotherHintKey));
}

TEST_F(GuestTest, TheChecksRunInOrderAndSixCharactersWithSpacesPass) {
  GLWGuestRegistrationController& screen = openGuestScreen();
  struct Case {
    const char* email;
    bool terms;
    bool account;           // the register switch
    const char* password;
    const char* message;
  };
  // Rows in check order, each passing every earlier check so only its own fails; "gus@" with terms
  // off shows the e-mail check wins over the terms check.
  const Case cases[] = {
      {"   ", true, false, "", "Please input email"},
      {"g us@example.com", true, false, "", "Email input incorrectly"},
      {"gus@", false, false, "", "Email input incorrectly"},
      {kGuest, false, false, "", "Please confirm that you have read the terms and condition"},
      {kGuest, true, true, "      ", "Please input password"},
      {kGuest, true, true, "12345", "The password needs to have at least six digits"},
  };
  // No case may reach the service; the request count is compared after the loop.
  const auto before = service.requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fill(screen, c.email, c.terms);
    // The register switch is toggled only when needed, and the advance lets its move finish before
    // the password is typed.
    if (screen.registerSwitch->isOn() != c.account) {
      driver->tap(*screen.registerSwitch);
      driver->advance(1);
    }
    if (c.account) typeInto(*screen.passwordTextField, c.password);
    screen.dismissKeyboard();
    driver->tap(*screen.nextButton);
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertTitle(), GLWUIUtils::text("Error Hint"));
    EXPECT_EQ(alertMessage(), GLWUIUtils::text(c.message));
    answerAlert();
    // A refused submission leaves the typed address untouched.
    EXPECT_EQ(screen.emailTextField->text(), c.email) << "the fields stay as typed";
  }
  EXPECT_EQ(service.requests().size(), before);

  // Six characters, three of them spaces, pass, and the account gets exactly that string,
  // untrimmed.
  typeInto(*screen.passwordTextField, "1 3 5 ");
  screen.dismissKeyboard();
  fill(screen, kGuest, true);
  driver->tap(*screen.nextButton);
  ASSERT_TRUE(left(screen)) << driver->dump();
  EXPECT_EQ(print->accountPassword(kGuest), "1 3 5 ");
}

TEST_F(GuestTest, ReturnAndTheToolbarMoveBetweenTheFieldsOrSubmit) {
  GLWGuestRegistrationController& screen = openGuestScreen();
  auto& segments = *screen.mPrevNextSegment;
  driver->tap(*screen.emailTextField);
  // On the e-mail field with the password hidden both toolbar segments are off and return is the
  // default key, which submits.
  EXPECT_FALSE(segments.isEnabledForSegmentAtIndex(0));
  EXPECT_FALSE(segments.isEnabledForSegmentAtIndex(1)) << "no password to go to";
  EXPECT_EQ(screen.emailTextField->returnKeyType(), platform::ReturnKeyType::Default);
  // Return with the password hidden submits (and the blank e-mail is refused).
  driver->pressReturn();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertMessage(), GLWUIUtils::text("Please input email"));
  answerAlert();

  // With the switch on, return on the e-mail field becomes Next and moves to the password, where
  // only Previous is enabled.
  driver->tap(*screen.registerSwitch);
  driver->advance(1);
  EXPECT_EQ(screen.emailTextField->returnKeyType(), platform::ReturnKeyType::Next);
  driver->tap(*screen.emailTextField);
  EXPECT_TRUE(segments.isEnabledForSegmentAtIndex(1));
  driver->pressReturn();
  EXPECT_TRUE(screen.passwordTextField->isFirstResponder());
  EXPECT_TRUE(segments.isEnabledForSegmentAtIndex(0));
  EXPECT_FALSE(segments.isEnabledForSegmentAtIndex(1));
  // Selecting segment 0 and then calling the handler goes back to the e-mail field.
  segments.setSelectedSegmentIndex(0);
  screen.prevOrNextPressed();
  EXPECT_TRUE(screen.emailTextField->isFirstResponder());
  // Switched off again, the e-mail field's return key is Go rather than the Default seen at first.
  driver->tap(*screen.registerSwitch);
  driver->advance(1);
  EXPECT_EQ(screen.emailTextField->returnKeyType(), platform::ReturnKeyType::Go);
}

TEST_F(GuestTest, TheHostsGuestEmailGoesFirstAndTheTypedOneAfterARefusalThatKeepsIt) {
  // The host's user info carries a guest e-mail, which the first registration sends instead of the
  // typed address.
  controller().setUserInfo(GLWUserInfo::makeWithBillingShippingAddress(nullptr, nullptr, true, "host@example.com"));
  GLWGuestRegistrationController& screen = openGuestScreen();
  // That first try is refused as invalid; the screen keeps the typed address, sets its error flag
  // and enables Next again.
  print->refuseNext("registrationrestricted", "INVALID_EMAIL_ADDRESS");
  fill(screen, kGuest, true);
  driver->tap(*screen.nextButton);
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertMessage(), GLWUIUtils::text("Please enter a valid email."));
  EXPECT_EQ(lastBody("registrationrestricted").at("email"), Value("host@example.com"));
  answerAlert();
  EXPECT_TRUE(screen.guestLoginRegErrorOccured());
  EXPECT_EQ(screen.emailTextField->text(), kGuest);
  EXPECT_TRUE(screen.nextButton->isEnabled());

  // The second submission sends the typed address and succeeds.
  driver->tap(*screen.nextButton);
  ASSERT_TRUE(left(screen)) << driver->dump();
  EXPECT_EQ(lastBody("registrationrestricted").at("email"), Value(kGuest));
  EXPECT_TRUE(print->accountPassword(kGuest));
}

TEST_F(GuestTest, ThePromotionLineComesFromAfterUpgradeAndStaysEmptyWithoutOne) {
  using AU = localsvc::PrintService::AfterUpgrade;
  std::string withGift = GLWUIUtils::text("Complete Account Indicator");
  // The expected line is the indicator text with the gift description put in at its %@ mark;
  // without a mark the text stays as it is.
  if (auto at = withGift.find("%@"); at != std::string::npos) withGift.replace(at, 2, "Upgrade gift");
  struct Case {
    AU afterUpgrade;
    std::string label;
  };
  // An offered promotion fills the line; an empty or absent one leaves it empty, and the controls
  // end up enabled in every case.
  for (const Case& c : {Case{AU::Offered, withGift}, Case{AU::Empty, ""}, Case{AU::Absent, ""}}) {
    SCOPED_TRACE(c.label);
    print->setPromotionMapping(localsvc::PrintService::guestPromotionMapping(appKey, c.afterUpgrade));
    GLWGuestRegistrationController& screen = openGuestScreen();
    EXPECT_EQ(screen.passwordInfoLabel2->text(), c.label);
    EXPECT_TRUE(screen.loginButton->isEnabled());
  }
  // A failed mapping only ends the loading.
  service.script("GET", "/mobilesdk/keypromos", localsvc::ScriptedAnswer{503, "", "text/plain"});
  GLWGuestRegistrationController& screen = openGuestScreen();
  EXPECT_EQ(screen.passwordInfoLabel2->text(), "");
}

TEST_F(GuestTest, TermsOfAnotherLocaleAreTheUSOnesAndOlderSystemsShiftTheSwitches) {
  // en_CA has no terms document of its own, so the terms page loads the US one; termsDocumentName
  // maps en_GB to the UK file.
  controller().setGlobalLocale("en_CA");
  GLWGuestRegistrationController& screen = openGuestScreen();
  // Switch positions under the default system version, compared with the older one below.
  const double switchX = screen.termsSwitch->frame().origin.x;
  const double registerX = screen.registerSwitch->frame().origin.x;
  driver->tap(*screen.termsButton);
  driver->advance(1);
  auto web = screen.termsWebView.lock();
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->request());
  EXPECT_NE(web->request()->url.find("/en_US_T&C.rtf"), std::string::npos) << web->request()->url;
  EXPECT_EQ(GLWGuestRegistrationController::termsDocumentName("en_GB"), "en_UK_T&C.rtf");

  // On system 6.1 both switches sit 40 further left, on a second screen over a new checkout.
  platform::Device::current().setSystem("PhoneOS", "6.1");
  GLWGuestRegistrationController& old = openGuestScreen();
  EXPECT_EQ(old.termsSwitch->frame().origin.x, switchX - 40);
  EXPECT_EQ(old.registerSwitch->frame().origin.x, registerX - 40);
  // There the checkouts of the stack hear of the login before the pop.
  fill(old, kGuest, true);
  driver->tap(*old.nextButton);
  ASSERT_TRUE(waitFor([&] { return checkout->logins > 0; }));
  EXPECT_EQ(checkout->logins, 1);
}

TEST_F(GuestTest, AFailedSignInWithAnExistingAddressOffersTheSignInScreen) {
  // The address already has an account whose password the guest road does not know, so
  // registration and sign-in fail and the screen shows one alert.
  print->addAccount(kGuest, "secret1");
  GLWGuestRegistrationController& screen = openGuestScreen();
  fill(screen, kGuest, true);
  driver->tap(*screen.nextButton);
  ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
  EXPECT_EQ(alertMessage(),
            GLWUIUtils::text("Enter a different email or sign in with your glimpera acccount or reset your password"));
  EXPECT_TRUE(screen.guestLoginRegErrorOccured());
  // Button 1 presents the kit's sign-in screen in a navigation controller; the guest screen's
  // controls stay off while it is up.
  answerAlert(1);
  auto* nav = dynamic_cast<platform::NavigationController*>(screen.presentedViewController());
  auto* login = nav ? dynamic_cast<GLWLoginController*>(nav->topViewController()) : nullptr;
  ASSERT_TRUE(login) << driver->dump();
  EXPECT_FALSE(screen.nextButton->isEnabled());
  typeInto(*login->userNameField, kGuest);
  typeInto(*login->passwordField, "secret1");
  // Signing in there clears the screen's error flag first; the checkout hears of the login only
  // after the next advance, and the screen is popped.
  driver->tap(*login->signInButton);
  // The login is reported; the screen leaves once the sign-in screen is gone.
  ASSERT_TRUE(waitFor([&] { return !screen.guestLoginRegErrorOccured(); })) << driver->dump();
  EXPECT_EQ(checkout->logins, 0);
  driver->advance(1);
  EXPECT_EQ(checkout->logins, 1);
  EXPECT_EQ(controller().navigationController()->topViewController(), checkout.get());
}

}  // namespace

namespace {

TEST_F(GuestTest, TheOrderTransferMovesTheGuestsOrderAndKeepsItsPaymentRecords) {
  // A complete account, signed in, is the target of the transfer.
  ASSERT_EQ(runWrapper("full@example.com", "secret1")->succeeded, 1);  // the account now signed in
  GLWGuestRegistrationController& screen = openGuestScreen();
  const auto transfers = [&] {
    std::vector<Dict> bodies;
    for (const auto& r : service.requests())
      if (r.path == "/services/rest/v2/transfer")
        bodies.push_back(platform::JSONSerialization::JSONObjectWithString(r.body)->dict());
    return bodies;
  };
  // Nothing to move: no order, then no guest token.
  screen.transferOrder();
  // A guest order with one payment record but no guest access token yet: still no transfer
  // request.
  auto order = std::make_shared<GLWOrder>();
  order->orderId = "PLB_G_5_1";
  order->paymentInfos.push_back(std::make_shared<GLWOrderPaymentInfo>());
  order->paymentInfos.back()->paymentType = "ALP";
  controller().setServerOrder(order);
  screen.transferOrder();
  driver->advance(1);
  EXPECT_TRUE(transfers().empty());

  // The guest token in the dummy auth's settings is what the transfer sends as sourceToken.
  controller().dummyAuth()->setLoginSettings(Dict{{"access_token", Value("AT-guest")}});
  // The scripted answer names the order the service moved the guest order to.
  service.script("PUT", "/services/rest/v2/transfer",
                 localsvc::ScriptedAnswer{200,
                                          R"({"entry":{"typeName":"transferResponseType","targetOrder":)"
                                          R"({"typeName":"publisherOrder","orderId":"PLB_U_5_1"}}})",
                                          "application/json", {}, 0, localsvc::Fault::None, 1});
  screen.transferOrder();
  // The controls go off while the transfer runs and come back when it answers.
  EXPECT_FALSE(screen.nextButton->isEnabled());
  ASSERT_TRUE(waitFor([&] { return screen.nextButton->isEnabled(); }));
  ASSERT_EQ(transfers().size(), 1u);
  EXPECT_EQ(transfers()[0].at("sourceToken"), Value("AT-guest"));
  EXPECT_EQ(transfers()[0].at("sourceOrderId"), Value("PLB_G_5_1"));
  // The server order takes the new id while keeping the guest order's payment records.
  EXPECT_EQ(controller().serverOrder()->orderId, "PLB_U_5_1");
  ASSERT_EQ(controller().serverOrder()->paymentInfos.size(), 1u);
  EXPECT_EQ(controller().serverOrder()->paymentInfos[0]->paymentType, "ALP");
  EXPECT_TRUE(screen.nextButton->isEnabled());

  // A refusal only restores the controls.
  const auto moved = controller().serverOrder();
  // A 400 refusal: the controls come back and the server order stays the same object.
  service.script("PUT", "/services/rest/v2/transfer",
                 localsvc::ScriptedAnswer{400, R"({"error":"INVALID_INPUT","error_description":"no","errorid":"E"})",
                                          "application/json", {}, 0, localsvc::Fault::None, 1});
  screen.transferOrder();
  EXPECT_FALSE(screen.nextButton->isEnabled());
  ASSERT_TRUE(waitFor([&] { return screen.nextButton->isEnabled(); }));
  EXPECT_EQ(controller().serverOrder(), moved);
}

}  // namespace
