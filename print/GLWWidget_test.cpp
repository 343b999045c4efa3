/*
 * Exercises the GLWWidget entry object against a local print service: its initialiser bodies,
 * guest checkout, the one-time hand-out of the order and error screens, project checks, granting
 * and fetching promotions, the orders-to-handle alert, the account screens, and the cancelling of
 * cached cash-on-delivery and payment-service orders. WidgetTest prepares the service and
 * environment in SetUp: the developer site URL, the promotion mapping, promotions, one account,
 * the kit's resources and the not-first-start flag. TearDown clears the global registries again.
 * Asynchronous results are awaited by spinning MainLoop, with a bound of 10, until a delegate
 * counter or the host's answer count moves. CachedOrdersTest adds helpers that place real orders
 * and read only the local notices raised since the test began.
 */
#include "print/GLWWidget.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/text/resources.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/reinstall.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/durations.h"
#include "platform/ui/ui_driver.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWCouponViewControllers.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWPromotion.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/screens/GLWKitScreens.h"
#include "print/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

using platform::Dict;
using platform::MainLoop;
using platform::Value;

// The host application as the entry object answers it.
class Host : public GLWWidgetDelegate {
 public:
  // Counts successful grants only; this override receives no payload.
  void grantPromotionsToGlimperaSucceeded() override { ++granted; }
  // Grant failures and fetch failures go into one list, so a test checks the error's code to tell
  // which call failed.
  void grantPromotionsToGlimperaFailedWithError(const platform::Error& e) override { errors.push_back(e); }
  // Keeps each answer with its account type. The cases below expect 0 for the immediate empty
  // answer, 1 for a guest, 2 for the host's own account and 3 for any other account.
  void fetchCurrentAccountPromotionsSucceededWithData(const Value& data, int accountType) override {
    promotions.push_back({data, accountType});
  }
  void fetchCurrentAccountPromotionsFailedWithError(const platform::Error& e) override { errors.push_back(e); }
  // Total callbacks of every kind that the four overrides record. waitForHost compares against
  // this, so a wait for n answers ends on successes or failures alike, and the test asserts the
  // kind afterwards.
  std::size_t answers() const { return granted + errors.size() + promotions.size(); }

  // Public so tests can read these directly and clear them between cases.
  int granted = 0;
  std::vector<platform::Error> errors;
  std::vector<std::pair<Value, int>> promotions;
};

// Fixture for all widget tests. It uses print for the fake service's state, service for its
// recorded requests and scripted answers, and controller() for the kit's shared controller.
class WidgetTest : public PrintKitTest {
 protected:
  void SetUp() override {
    // The base setup runs first, so print and service exist before the environment table below
    // reads the service's base URL.
    PrintKitTest::SetUp();
    // Overrides the environment config so the kit's developer site resolves to the local service
    // and guest accounts get addresses under guests.print.test, which the promotion test checks by
    // suffix.
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"developer_site\": {\"default\": \"" + service.baseURL() +
                                   "\"}, \"guest_mail_domain\": {\"default\": \"guests.print.test\"}}}");
    // The developer site's mapping of the partner's events to promotions.
    print->setPromotionMapping(promotionMapping());
    // Registers every promotion id the mapping refers to, so a grant of a mapped event finds a
    // promotion on the service. Each one gets a description of the form "Gift <id>", merchant 1001
    // and quantity 5.
    for (const char* id : {"P-L1", "P-L2", "P-L3", "P-SDK"})
      print->setPromotion(id, Dict{{"promotionDescription", Value(std::string("Gift ") + id)},
                                   {"mrchOid", Value(1001)},
                                   {"grantedQuantity", Value(5)}});
    // Taken before the account is added; makeWidget and the direct initialiser calls all pass
    // these credentials.
    credentials = controller().credentials();
    // The only account on the service; signIn and every stored record use this address.
    print->addAccount("ann@example.com", "secret");
    // The kit's own resources (its skin and texts); not a first start.
    platform::Resources::registerFolder("print");
    // Marks the kit as already started. Without it, the first widget made in a test would sign the
    // kit out, as the first test shows.
    platform::UserDefaults::standard().setBool(kGLWIsNotInitialKey, true);
  }
  void TearDown() override {
    // Clears the process-wide registries so a later test in the same process does not see this
    // test's resources, alerts, driver, device classes or config override.
    platform::Resources::unregisterAll();
    platform::AlertView::resetRegistry();
    // driver is filled only through hostScreen; resetting it drops the window it drove.
    driver.reset();
    GLWUIUtils::resetDeviceClassesForTesting();
    QMEnvConfig::overrideTableText(std::nullopt);
    PrintKitTest::TearDown();
  }
  // The designated initialiser with the partner's credentials.
  std::shared_ptr<GLWWidget> makeWidget(std::optional<Dict> userData = Dict{{"clientName", Value("PrintoApp")},
                                                                          {"urlType", Value("PXPrintoApp")}}) {
    // The designated body: locale en_US, website glimpera_cn, retail flag false, a null delegate
    // argument, then the user data. The default user data carries clientName and urlType; passing
    // std::nullopt tests its absence.
    auto widget = GLWWidget::initWithCredentials(credentials, "en_US", "glimpera_cn", false, nullptr, std::move(userData));
    // Every widget reports to the same Host, so answers add up across widgets within one test
    // unless a test clears them.
    widget->setDelegate(host);
    return widget;
  }
  // Signs "ann" in through the service, as the kit's sign-in screen does.
  void signIn() {
    // Minimal task delegate that counts either login outcome; respondsTo limits it to the two
    // login selectors.
    struct Login : GLWTaskDelegate {
      bool respondsTo(std::string_view s) const override {
        return s == "loginSucceededWithData:" || s == "loginFailedWithError:";
      }
      void performWithObject(std::string_view, const Value&) override { ++calls; }
      // The comma operator increments calls and then sets failed, both in one statement.
      void performWithError(std::string_view, const platform::Error&) override { ++calls, failed = true; }
      int calls = 0;
      bool failed = false;
    };
    auto login = std::make_shared<Login>();
    // The task is started and left to its own shared ownership; the test keeps only the delegate.
    std::make_shared<GLWLoginTask>(controller().auth(), "ann@example.com", "secret", login)->start();
    // Spins until either callback fires. ASSERT_* in a helper only returns from the helper, so a
    // failure is recorded and the calling test carries on.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return login->calls > 0; }, 10));
    ASSERT_FALSE(login->failed);
    // Kept as the kit's sign-in screen keeps it.
    controller().setEmailAddress("ann@example.com");
    // Writes the login settings to the keychain cache, which makes currentLoggedInState read 1. A
    // guest sign-in makes it 2 in a later test, and signed out it reads 0.
    controller().auth()->oAuth2()->saveLoginSettingsToCache(*controller().auth()->getLoginSettings());
    ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
  }
  // The service's user id for the signed-in account. Its md5 is what the account-type test passes
  // as userId to mark the host's own account.
  std::string accountUserId() { return controller().auth()->getLoginSettings()->at("userId").text(); }
  // The partner's events: the host's campaign levels and the launch.
  std::string promotionMapping() const {
    // Builds one event element per pair, mapping the host's campaign and launch event names to the
    // promotion ids registered in SetUp.
    std::string events;
    for (const auto& [event, id] : std::vector<std::pair<std::string, std::string>>{
             {"20141212_level1", "P-L1"}, {"20141212_level2", "P-L2"}, {"20141212_level3", "P-L3"},
             {"sdk_launch", "P-SDK"}})
      events += "<event><name>" + event + "</name><promotion><id>" + id + "</id><description>" + event +
                "</description></promotion></event>";
    // The app element carries appKey and turns the guest flow on; the promotion test then expects
    // grants to reach a guest account while nobody is signed in.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><promotionsMapping><app><key>" + appKey +
           "</key><is_guest_flow_enabled>true</is_guest_flow_enabled>" + events + "</app></promotionsMapping>";
  }
  // Prints of a product the catalogue sells, with two photos.
  std::shared_ptr<GLWProjectPrints> project(std::int32_t productType = 1) {
    // Type 1 is sold in the kit's country; the invalid-project test passes 9 to get one that is
    // not.
    auto p = GLWProjectBase::create<GLWProjectPrints>(productType);
    // Two print-service images, enough for the project to count as valid.
    p->setPhotoList({GLWImage::imageFromGlimperaId("G-1"), GLWImage::imageFromGlimperaId("G-2")});
    return p;
  }
  // A window whose root is the host's screen.
  std::shared_ptr<platform::ViewController> hostScreen(
      const platform::ScreenProfile& profile = platform::ScreenProfile::phone375x667) {
    // Also fills driver. Tests call settle, advance and dump on driver only after calling this.
    return printtest::hostScreenOn(driver, profile);
  }
  // Processing records of the account as a save leaves them with the
  // service: each record's JSON text in segments beside its count.
  void storeRecords(const std::string& email, const std::vector<Dict>& records, Dict extra = {}) {
    // Extra members go in first, so a record member with the same name would replace one. The
    // orders test uses extra to add a count that has no segments.
    Dict members = std::move(extra);
    for (const Dict& record : records) {
      // Serialises each record to JSON text; a failure ends this helper through ASSERT.
      const auto text = platform::JSONSerialization::stringWithJSONObject(Value(record));
      ASSERT_TRUE(text);
      // Splits the text into segments and names them under the record's order id, together with
      // its count, as a save stores them.
      for (auto& [name, value] : GLWProcessingRecordMembers(record.at("orderId").text(), GLWSegmentRecordText(*text)))
        members[name] = value;
    }
    // Replaces the account's whole app data with these members; the orders-to-handle flow reads
    // them back from the service.
    print->setAppData(email, std::move(members));
  }
  // True if any recorded request had exactly this path, whatever its method or position.
  bool requested(const std::string& path) const {
    for (const auto& r : service.requests())
      if (r.path == path) return true;
    return false;
  }
  // Waits until the host has heard at least this many answers of any kind, with a bound of 10.
  bool waitForHost(std::size_t answers) {
    return MainLoop::shared().runUntil([&] { return host->answers() >= answers; }, 10);
  }

  GLWCredentialsByWebsite credentials;
  std::shared_ptr<Host> host = std::make_shared<Host>();
  // Empty until hostScreen fills it; TearDown resets it.
  std::optional<platform::UiDriver> driver;
};

// --- initialisers ---

TEST_F(WidgetTest, OnlyTheFirstStartAfterInstallationSignsTheKitOut) {
  // A login the kit's keychain item keeps, as an earlier run left it.
  const auto keepLogin = [&] {
    // Writes login settings made from the values RT-kept and 600 to the keychain cache, then drops
    // the in-memory auth so the state must be read back from the keychain.
    controller().auth()->oAuth2()->saveLoginSettingsToCache(userSettings("RT-kept", 600));
    controller().setAuth(nullptr);
    ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1) << "read back from the keychain";
  };
  // With the flag removed this is a first start, so the designated body signs out and then sets
  // the flag.
  platform::UserDefaults::standard().removeObjectForKey(kGLWIsNotInitialKey);
  keepLogin();
  makeWidget();
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kGLWIsNotInitialKey));
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
  // The keychain login was cleared, not only hidden: the cache read returns nothing.
  EXPECT_FALSE(controller().getLoginSettingsFromCache());

  // A second entry object leaves the login alone.
  keepLogin();
  // The flag is now set, so a second widget keeps the login it finds.
  makeWidget();
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 1);

  // Reinstalled: the user defaults are gone, the keychain is not; the login
  // kept there is not reused.
  ASSERT_TRUE(platform::simulateReinstall());
  platform::UserDefaults::standard().reload();
  controller().setAuth(nullptr);
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1) << "the keychain kept it";
  // The flag is gone again, so this counts as a first start and signs out the login the keychain
  // kept.
  makeWidget();
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kGLWIsNotInitialKey));

  // The other bodies never check.
  platform::UserDefaults::standard().removeObjectForKey(kGLWIsNotInitialKey);
  keepLogin();
  // Body B (locale, website, name, retail flag) and body C (credentials, optional name) neither
  // sign out nor set the flag, even when the flag is missing.
  GLWWidget::initWithCredentials(credentials, "en_US", "glimpera_cn", "PrintoApp", false);
  GLWWidget::initWithCredentials(credentials);
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
  EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(kGLWIsNotInitialKey));
}

TEST_F(WidgetTest, TheClientNameComesFromTheUserDataOrTheArgument) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<GLWWidget>()> make;
    std::string appName;
  };
  // AppNameNotSet is expected wherever neither the user data nor an argument gives a client name.
  const std::vector<Case> cases = {
      {"user data with a client name",
       [&] { return makeWidget(Dict{{"clientName", Value("PrintoApp")}}); }, "PrintoApp"},
      {"user data without one", [&] { return makeWidget(Dict{{"urlType", Value("PXPrintoApp")}}); }, "AppNameNotSet"},
      {"no user data", [&] { return makeWidget(std::nullopt); }, "AppNameNotSet"},
      {"a nil client name", [&] { return GLWWidget::initWithCredentials(credentials, std::nullopt); }, "AppNameNotSet"},
      {"a nil client name with locale and website",
       [&] { return GLWWidget::initWithCredentials(credentials, "en_US", "glimpera_cn", std::nullopt, true); },
       "AppNameNotSet"},
      {"a client name", [&] { return GLWWidget::initWithCredentials(credentials, "PrintoApp"); }, "PrintoApp"},
  };
  for (const auto& c : cases) {
    // Reset before each case, so the checks see only what this initialiser set.
    controller().setAppName("");
    controller().setTracker(nullptr);
    auto widget = c.make();
    EXPECT_EQ(controller().appName(), c.appName) << c.what;
    // Every body makes a tracker, starts the widget out of use, enables guest checkout, creates a
    // user info marked as guest checkout and loads the skin items.
    EXPECT_TRUE(controller().tracker()) << c.what;
    EXPECT_FALSE(widget->inUse()) << c.what;
    EXPECT_TRUE(widget->enableGuestCheckout()) << c.what;
    ASSERT_TRUE(controller().userInfo()) << c.what;
    EXPECT_TRUE(controller().userInfo()->isGuestCheckout) << c.what;
    EXPECT_TRUE(controller().uiSkinItems()) << c.what;
  }
  // Body B keeps its locale and website and the retail flag; body C the user data.
  GLWWidget::initWithCredentials(credentials, "zh_Hans_CN", "glimpera_cn", "PrintoApp", true);
  EXPECT_EQ(controller().globalLocale(), "zh_Hans_CN");
  // The true passed last in the call above is the retail flag that shouldShowretail reports.
  EXPECT_TRUE(controller().shouldShowretail());
  // The designated body passes false, so the flag returns to false; the user data is kept on the
  // controller as given.
  makeWidget(Dict{{"userId", Value("abc")}});
  EXPECT_EQ(controller().userData().at("userId").text(), "abc");
  EXPECT_FALSE(controller().shouldShowretail());
}

// Body A takes the signed-in user's stored address as the order's and the
// return address; bodies B and C leave the order's state as it was.
TEST_F(WidgetTest, BodyALoadsTheSignedInUsersStoredAddresses) {
  // Signed in as the kit's sign-in leaves it: the e-mail and the settings in the keychain.
  controller().setEmailAddress(std::string("ann@example.com"));
  // Lifetime values as in the first test; only the signed-in state matters here.
  controller().auth()->oAuth2()->saveLoginSettingsToCache(userSettings("RT-ann", 600));
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
  GLWAddressBook mine, back;
  mine.firstName = "Bob";
  back.firstName = "Amy";
  // Stores Bob as the user's own address and Amy as the return address, under the keys the kit
  // reads from.
  controller().setObject(mine.toJSON(), kGLWMyAddressKey);
  controller().setObject(back.toJSON(), kGLWReturnAddressKey);

  // Body B and then the designated body both run while addresses are stored, and neither sets
  // them.
  GLWWidget::initWithCredentials(credentials, "en_US", "glimpera_cn", "PrintoApp", true);
  makeWidget();
  EXPECT_FALSE(controller().orderAddress());
  EXPECT_FALSE(controller().returnAddress());
  // Only this body (credentials and a client name) loads the stored addresses onto the controller.
  GLWWidget::initWithCredentials(credentials, "PrintoApp");
  ASSERT_TRUE(controller().orderAddress());
  EXPECT_EQ(controller().orderAddress()->firstName, "Bob");
  ASSERT_TRUE(controller().returnAddress());
  EXPECT_EQ(controller().returnAddress()->firstName, "Amy");
}

TEST_F(WidgetTest, GuestCheckoutUpdatesTheUserInfoOrMakesOne) {
  auto widget = makeWidget();
  auto info = controller().userInfo();
  ASSERT_TRUE(info);
  // Turning guest checkout off updates the existing user info in place, so the pointer stays the
  // same.
  widget->setEnableGuestCheckout(false);
  EXPECT_EQ(controller().userInfo(), info) << "the same user info, updated";
  EXPECT_FALSE(info->isGuestCheckout);
  controller().setUserInfo(nullptr);
  // With no user info at all, turning it on makes a new one, marked as guest checkout and with no
  // billing address.
  widget->setEnableGuestCheckout(true);
  ASSERT_TRUE(controller().userInfo());
  EXPECT_TRUE(controller().userInfo()->isGuestCheckout);
  EXPECT_FALSE(controller().userInfo()->billingAddress);
}

// --- screens and the project ---

TEST_F(WidgetTest, EachEntryHandsOutItsScreenOnce) {
  auto widget = makeWidget();
  widget->setProject(project());
  // The first request returns a navigation controller with the order summary on top, marks the kit
  // in use and shares the widget's project with the controller.
  auto nav = widget->orderViewController();
  ASSERT_TRUE(nav);
  EXPECT_TRUE(dynamic_cast<GLWOrderSummaryViewController*>(nav->topViewController()));
  EXPECT_TRUE(controller().sdkInUse());
  EXPECT_EQ(controller().project(), widget->project());
  // Runs ask and expects the in-use GLWException. If ask returns normally, a failure is added
  // instead.
  const auto expectInUse = [&](const std::function<void()>& ask) {
    try {
      ask();
      ADD_FAILURE() << "no exception";
    } catch (const GLWException& e) {
      EXPECT_EQ(e.name(), "GLWException");
      EXPECT_EQ(e.reason(), "This instance of GLWWidget is in use.");
    }
  };
  // A second request to the same widget throws.
  expectInUse([&] { widget->orderViewController(); });
  // Closing the kit does not make the same widget usable again, and its error screen is refused
  // too.
  controller().closeWidget();
  expectInUse([&] { widget->orderViewController(); });
  expectInUse([&] { widget->errorViewController(); });

  // A fresh entry object: the error screen once, pushed on the kit's stack.
  auto shown = makeWidget();
  // shown takes the order screen, so the kit is in use while other asks for the error screen.
  shown->setProject(project());
  shown->orderViewController();
  auto other = makeWidget();
  // The error screen is handed out once; other is in use afterwards and refuses the order screen.
  auto errorNav = other->errorViewController();
  ASSERT_TRUE(errorNav);
  EXPECT_TRUE(dynamic_cast<GLWOrderErrorController*>(errorNav->topViewController()));
  expectInUse([&] { other->orderViewController(); });
  // A widget that handed out the error screen offers no resume screen, and canResumeOrder is
  // false.
  EXPECT_FALSE(other->resumeOrderViewController());
  EXPECT_FALSE(other->canResumeOrder());
}

TEST_F(WidgetTest, AMissingOrInvalidProjectThrowsWithItsReason) {
  const auto expectThrow = [](const std::function<void()>& ask, const std::string& name, const std::string& reason) {
    try {
      ask();
      ADD_FAILURE() << "no exception for " << name;
    } catch (const GLWException& e) {
      EXPECT_EQ(e.name(), name);
      EXPECT_EQ(e.reason(), reason);
    }
  };
  // With no project set, the name and reason differ from the invalid-project case below.
  expectThrow([&] { makeWidget()->orderViewController(); }, "Project has not been set",
              "The project object must be set before an order can be processed");
  auto widget = makeWidget();
  auto sold = project();
  widget->setProject(sold);
  // setProject already accepted the project. Emptying its photos afterwards is caught only when
  // the screen is asked for, so validity is checked at that point.
  sold->setPhotoList({});  // no longer valid when the screen is asked for
  expectThrow([&] { widget->orderViewController(); }, "Project is invalid",
              "A valid project object must be set before an order can be processed");

  // A product the catalogue does not sell in the kit's country.
  auto unknown = project(9);
  // Read first so the expected reason can be built; for a country code XX the reason ends with
  // "(XX)".
  const std::string country = GLWUIUtils::getCountryCode();
  try {
    // An unsupported product is refused by setProject itself, before any screen is asked for.
    makeWidget()->setProject(unknown);
    ADD_FAILURE() << "no exception";
  } catch (const GLWException& e) {
    EXPECT_EQ(e.name(), "Bad Project");
    EXPECT_EQ(e.reason(), "Invalid Project: SDK product id (9) is not supported for the current country (" + country +
                              ")");
    // The exception's user info holds a platform::Error under "error", with the publisher-auth
    // domain, the product-not-supported code and the country code.
    auto error = e.userInfo()["error"].object<platform::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kGLWPublisherAuthDomain);
    EXPECT_EQ(error->code, kGLWErrorProductNotSupported);
    EXPECT_EQ(error->userInfo["countryCode"].text(), country);
  }
  auto accepted = makeWidget();
  auto known = project();
  // A supported project is kept as the same object.
  accepted->setProject(known);
  EXPECT_EQ(accepted->project(), known);
}

TEST_F(WidgetTest, PrintServiceImagesAndTheProductImageReachTheController) {
  auto empty = project();
  empty->setPhotoList({});
  // A project with no photos does not count as all print-service images.
  EXPECT_FALSE(GLWWidget::areAllGlimperaImagesInProject(*empty));
  auto p = project();
  p->setPhotoList({GLWImage::imageFromData({1, 2, 3}), GLWImage::imageFromGlimperaId("G-77"),
                   GLWImage::imageFromURL(*platform::URL::parse("assets-library://asset/1.JPG"))});
  // This list has one print-service picture next to a data picture and a device-library picture,
  // and the check answers yes. The later project with no print-service picture answers no.
  EXPECT_TRUE(GLWWidget::areAllGlimperaImagesInProject(*p));
  // The product image's bytes are what getImageData reports once the order screen has been asked
  // for.
  p->setProductImage(GLWImage::imageFromData({9, 8, 7}));
  auto widget = makeWidget();
  widget->setProject(p);
  widget->orderViewController();
  EXPECT_TRUE(controller().areGlimperaImagesOnly());
  // Asking for the order screen is what passes the image flag and the product image's bytes on to
  // the controller.
  EXPECT_EQ(controller().getImageData(), (platform::Bytes{9, 8, 7}));

  // Pictures of the device library are not copied; no print-service picture: NO.
  auto local = project();
  // Only a data picture, and a library URL as the product image.
  local->setPhotoList({GLWImage::imageFromData({1})});
  local->setProductImage(GLWImage::imageFromURL(*platform::URL::parse("assets-library://asset/2.JPG")));
  // Cleared so the check below sees only what the second widget sets; a library URL leaves it
  // empty.
  controller().setImageData(std::nullopt);
  auto second = makeWidget();
  second->setProject(local);
  second->orderViewController();
  EXPECT_FALSE(controller().areGlimperaImagesOnly());
  EXPECT_FALSE(controller().getImageData());
}

// --- promotions ---

TEST_F(WidgetTest, PromotionIdsAreMappedAndGrantedInOrder) {
  auto widget = makeWidget();
  // One call with four ids yields one host answer and one grant request to the service, not one
  // per id.
  widget->grantPromotionsToGlimpera({"vd_vip_1212_2", "sdk_launch", "vd_vip_1212_1", "vd_vip_1212_3"});
  ASSERT_TRUE(waitForHost(1));
  EXPECT_EQ(host->granted, 1);
  EXPECT_TRUE(controller().isPromotionGrantToGuestEnabled());
  // Nobody was signed in: the guest account takes them. Each host id went
  // out as its event ("vd_vip_1212_2" as "20141212_level2") and reached the
  // service as that event's promotion, in the host's order.
  const auto grants = print->promotionGrants();
  // The single grant went to a guest address under the domain that SetUp configured.
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_TRUE(grants[0].account.ends_with("@guests.print.test")) << grants[0].account;
  EXPECT_EQ(grants[0].ids, (std::vector<std::string>{"P-L2", "P-SDK", "P-L1", "P-L3"}));

  // A refused grant reaches the host as an error.
  localsvc::ScriptedAnswer refused;
  // Used once (times = 1), so only the next grant is refused, with 400.
  refused.status = 400;
  refused.body = R"({"error": "INVALID_INPUT", "error_description": "unknown promotion"})";
  refused.times = 1;
  service.script("PUT", "/services/rest/v2/grantPromotion", refused);
  widget->grantPromotionsToGlimpera({"sdk_launch"});
  // The count of 2 includes the earlier success. The refusal adds one error with the not-granted
  // code and no second success.
  ASSERT_TRUE(waitForHost(2));
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].code, kGLWErrorPromotionsNotGranted);
  EXPECT_EQ(host->granted, 1);
}

TEST_F(WidgetTest, WithoutScreensAndNobodySignedInTheAnswerIsEmptyAtOnce) {
  auto widget = makeWidget();
  // With noUI set and nobody signed in, the answer comes synchronously, before any loop spin, as a
  // null value with account type 0.
  widget->setNoUI(true);
  widget->fetchCurrentAccountPromotions();
  ASSERT_EQ(host->promotions.size(), 1u) << "at once, on the main thread";
  EXPECT_TRUE(host->promotions[0].first.isNull());
  EXPECT_EQ(host->promotions[0].second, 0);
  // Spinning afterwards shows nothing was queued: no grant, no request and no navigation
  // controller.
  MainLoop::shared().runUntilIdle();
  EXPECT_TRUE(print->grants().empty()) << "nobody was signed in";
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(controller().navigationController());
}

TEST_F(WidgetTest, TheAccountTypeSaysWhoseAccountIsSignedIn) {
  // Gives ann exactly one promotion, so every case can check that the first list entry is P-SDK.
  print->addAccountPromotion("ann@example.com", Value(Dict{{"promotionOid", Value("P-SDK")},
                                                           {"promotionDescription", Value("Gift P-SDK")}}));
  signIn();
  // The md5 of the signed-in user's service id. As userId in the user data it makes the kit answer
  // type 2.
  const std::string hostsId = *GLWWidget::md5(accountUserId());
  struct Case {
    const char* what;
    std::optional<Dict> userData;
    bool noUI;
    int accountType;
  };
  // Type 2 when userId equals that hash, with or without screens. Type 3 when userId is missing,
  // empty or another account's hash.
  const std::vector<Case> cases = {
      {"the host's own print account", Dict{{"userId", Value(hostsId)}}, false, 2},
      {"the same, without screens (asked from the global queue)", Dict{{"userId", Value(hostsId)}}, true, 2},
      {"no userId", Dict{{"clientName", Value("PrintoApp")}}, false, 3},
      {"an empty userId", Dict{{"userId", Value("")}}, false, 3},
      {"another account's", Dict{{"userId", Value(*GLWWidget::md5("someone-else"))}}, false, 3},
  };
  for (const auto& c : cases) {
    // Cleared for each case, since every widget reports to the same host.
    host->promotions.clear();
    auto widget = makeWidget(c.userData);
    widget->setNoUI(c.noUI);
    widget->fetchCurrentAccountPromotions();
    ASSERT_TRUE(waitForHost(1)) << c.what;
    ASSERT_EQ(host->promotions.size(), 1u) << c.what;
    EXPECT_EQ(host->promotions[0].second, c.accountType) << c.what;
    ASSERT_TRUE(host->promotions[0].first.isList()) << c.what;
    // The answer is a list whose first entry wraps a GLWPromotion.
    auto promotion = host->promotions[0].first.list().at(0).object<GLWPromotion>();
    ASSERT_TRUE(promotion) << c.what;
    EXPECT_EQ(promotion->promotionOid.text(), "P-SDK") << c.what;
  }
}

TEST_F(WidgetTest, AFailedGuestSignInReachesTheHost) {
  auto widget = makeWidget();
  // The guest is unknown and its registration refused.
  localsvc::ScriptedAnswer refused;
  // Nobody is signed in, so the fetch first needs a guest account; a 503 on its registration stops
  // it there.
  refused.status = 503;
  refused.body = R"({"error": "API_ERROR", "error_description": "registrations are closed"})";
  service.script("PUT", "/services/rest/v2/registrationrestricted", refused);
  // The fetch's only answer is the failure; no promotion list follows.
  widget->fetchCurrentAccountPromotions();
  ASSERT_TRUE(waitForHost(1));
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_TRUE(host->promotions.empty());
}

TEST_F(WidgetTest, TheGuestAccountsPromotionsAnswerWithTypeOne) {
  auto widget = makeWidget();
  // Unscripted, the guest registration and sign-in succeed: the answer has type 1 and the kit's
  // logged-in state becomes 2.
  widget->fetchCurrentAccountPromotions();
  ASSERT_TRUE(waitForHost(1));
  // On failure, the first error's description is shown to explain why there was no answer.
  ASSERT_EQ(host->promotions.size(), 1u) << (host->errors.empty() ? "" : host->errors[0].localizedDescription());
  EXPECT_EQ(host->promotions[0].second, 1);
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 2);
}

// --- orders still to handle ---

TEST_F(WidgetTest, SignedOutNothingIsAskedAndNothingShown) {
  auto parent = hostScreen();
  // Signed out, handling processing orders sends no request, raises no alert and presents nothing
  // on the parent.
  makeWidget()->handleProcessingOrdersWithParentController(parent, credentials);
  MainLoop::shared().runUntilIdle();
  // Lets any pending animation finish before the checks.
  driver->settle();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(parent->presentedViewController());
}

TEST_F(WidgetTest, AnEmptyAnswerShowsNoAlert) {
  signIn();
  auto parent = hostScreen();
  makeWidget()->handleProcessingOrdersWithParentController(parent, credentials);
  // The answer has been handed on once the request is taken and nothing is owed.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] {
    // The app-data path is the account's stored records, which are empty here.
    return requested("/services/rest/v2/appData/@me/@self/@app") && platform::AwaitedAnswers::owed() == 0;
  }, 10));
  driver->settle();
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  // If an alert delegate exists, it must not be tied to this parent: no offer was made for an
  // empty record set.
  EXPECT_FALSE(GLWWidget::processingOrdersAlertDelegate() &&
               GLWWidget::processingOrdersAlertDelegate()->orderToHandleParentController.lock() == parent);
}

TEST_F(WidgetTest, OrdersToHandleAreOfferedAndHandleNowPresentsThemInAFlippingSheet) {
  // Two records, the older first, and one whose segment is missing.
  storeRecords("ann@example.com",
               {Dict{{"orderId", Value("GLW_CN_501")}, {"total", Value(12.5)}, {"orderPlacedDate", Value(100.0)}},
                Dict{{"orderId", Value("GLW_CN_502")}, {"total", Value(3.0)}, {"orderPlacedDate", Value(200.0)}}},
               Dict{{std::string("GLW_CN_503") + kGLWSegmentedNumberSuffix, Value(1)}});
  signIn();
  // A tablet profile; the form-sheet style of the handling screen is checked below.
  auto parent = hostScreen(platform::ScreenProfile::tablet768x1024);
  auto widget = makeWidget();
  widget->handleProcessingOrdersWithParentController(parent, credentials);
  ASSERT_TRUE(MainLoop::shared().runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }, 10));
  // The widget keeps the parent that was given for the offer.
  EXPECT_EQ(widget->orderToHandleParentController(), parent);
  auto alert = platform::AlertView::visibleAlerts().back();
  EXPECT_EQ(alert->title(), "Glimpera Indicator Information");
  EXPECT_EQ(alert->message(), "You have orders to handle, please handle");
  ASSERT_EQ(alert->numberOfButtons(), 2);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "Handle now");
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "I have known");
  // No cancel button: index 0 handles the orders and index 1 only dismisses.
  EXPECT_EQ(alert->cancelButtonIndex(), -1);
  driver->settle();
  // The dump shows the alert was actually put on screen, not only registered.
  EXPECT_NE(driver->dump().find("title=\"Glimpera Indicator Information\""), std::string::npos) << driver->dump();

  alert->tapButtonAtIndex(0);
  // Advances past the alert's removal and the modal transition before the presented controller is
  // read.
  driver->advance(platform::kAlertAnimationDuration + platform::kModalTransitionDuration);
  auto* nav = dynamic_cast<platform::NavigationController*>(parent->presentedViewController());
  ASSERT_TRUE(nav) << driver->dump();
  EXPECT_EQ(nav->modalPresentationStyle(), platform::ModalPresentationStyle::FormSheet);
  EXPECT_EQ(nav->modalTransitionStyle(), platform::ModalTransitionStyle::FlipHorizontal);
  auto* screen = dynamic_cast<GLWOrderToHandleController*>(nav->topViewController());
  ASSERT_TRUE(screen);
  // The records as read back: whole, newest first, the broken one left out.
  ASSERT_EQ(screen->ordersToHandle().size(), 2u);
  EXPECT_EQ(screen->ordersToHandle()[0]["orderId"].text(), "GLW_CN_502");
  EXPECT_EQ(screen->ordersToHandle()[1]["orderId"].text(), "GLW_CN_501");
  EXPECT_EQ(screen->ordersToHandle()[1]["total"].doubleValue(), 12.5);
  // The alert delegate keeps the screen it presented.
  EXPECT_EQ(GLWWidget::processingOrdersAlertDelegate()->presented().get(), screen);
  // The screen's work runs on the global dispatch queue.
  EXPECT_EQ(screen->childThread(), platform::DispatchQueue::globalQueue());
  // The screen's rows show at once: each order's number, newest first.
  const std::string dump = driver->dump();
  EXPECT_NE(dump.find("text=\"Orders to handle\""), std::string::npos) << dump;
  ASSERT_NE(dump.find("text=\"502\""), std::string::npos) << dump;
  // Rows appear in list order, each showing the number after the order id's prefix, so "502" comes
  // before "501" in the dump.
  EXPECT_LT(dump.find("text=\"502\""), dump.find("text=\"501\"")) << dump;
}

TEST_F(WidgetTest, IHaveKnownDoesNothing) {
  storeRecords("ann@example.com", {Dict{{"orderId", Value("GLW_CN_501")}}});
  signIn();
  auto parent = hostScreen();
  makeWidget()->handleProcessingOrdersWithParentController(parent, credentials);
  ASSERT_TRUE(MainLoop::shared().runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }, 10));
  // Button 1 dismisses the alert and presents nothing on the parent.
  platform::AlertView::visibleAlerts().back()->tapButtonAtIndex(1);
  driver->advance(platform::kAlertAnimationDuration + platform::kModalTransitionDuration);
  EXPECT_FALSE(parent->presentedViewController());
}

TEST_F(WidgetTest, TheHostsScreensComeAtOnceWhenSignedInElseAfterTheSignIn) {
  auto parent = hostScreen();
  // The same widget serves every display below, both before and after the sign-in.
  auto widget = makeWidget();
  // Signed out: the kit's sign-in screen first.
  widget->displayAccountCouponWithParentController(parent, credentials);
  driver->advance(platform::kModalTransitionDuration);
  auto* nav = dynamic_cast<platform::NavigationController*>(parent->presentedViewController());
  ASSERT_TRUE(nav);
  auto* login = dynamic_cast<GLWLoginController*>(nav->topViewController());
  ASSERT_TRUE(login) << driver->dump();
  // The sign-in screen is flagged as reached from the coupon entry.
  EXPECT_TRUE(login->isFromOutsideCoupon());
  // Dismissed without animation, so the next presentation starts from a bare parent.
  parent->dismissViewControllerAnimated(false);
  driver->settle();

  signIn();
  struct Case {
    const char* what;
    std::function<void()> display;
    std::function<bool(platform::ViewController*)> isScreen;
  };
  // Signed in, each display call presents its screen at once, full screen, inside a navigation
  // controller.
  const std::vector<Case> cases = {
      {"order history", [&] { widget->displayOrderHistoryWithParentController(parent, credentials); },
       [](platform::ViewController* s) { return dynamic_cast<GLWOrderHistoryController*>(s) != nullptr; }},
      {"orders to handle", [&] { widget->displayOrdersToHandleWithParentController(parent, credentials); },
       [](platform::ViewController* s) {
         // The orders-to-handle screen must also run its work on the global queue.
         auto* screen = dynamic_cast<GLWOrderToHandleController*>(s);
         return screen && screen->childThread() == platform::DispatchQueue::globalQueue();
       }},
      {"coupons", [&] { widget->displayAccountCouponWithParentController(parent, credentials); },
       [](platform::ViewController* s) { return dynamic_cast<GLWCouponListViewController*>(s) != nullptr; }},
  };
  for (const auto& c : cases) {
    c.display();
    driver->advance(platform::kModalTransitionDuration);
    auto* shown = dynamic_cast<platform::NavigationController*>(parent->presentedViewController());
    ASSERT_TRUE(shown) << c.what;
    EXPECT_TRUE(c.isScreen(shown->topViewController())) << c.what;
    EXPECT_EQ(shown->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen) << c.what;
    parent->dismissViewControllerAnimated(false);
    driver->settle();
  }
}

// --- cached orders ---

class CachedOrdersTest : public WidgetTest {
 protected:
  // A cached order of the payment service as the processing-order record
  // keeps it: the authentication without its secret and tokens, which stay
  // in the keychain.
  Value coinloEntry(const std::shared_ptr<GLWOrder>& order) {
    // getCurrentOrderDict describes the controller's current order, so the server order is set
    // first to pick which order the record holds.
    controller().setServerOrder(order);
    Dict record = controller().getCurrentOrderDict(2);
    // The auth moves from kGLWProcessingOrderAuth to the payment-service auth key, the key the
    // later checks read.
    record[kGLWProcessingCoinloOrderAuthKey] = record.at("kGLWProcessingOrderAuth");
    record.erase("kGLWProcessingOrderAuth");
    return Value(std::move(record));
  }
  // An order placed with the service in the current sign-in, as the save
  // answers it (its id "PLB_<account>_<number>_<check>").
  std::shared_ptr<GLWOrder> placeOrder() {
    struct Saved : GLWTaskDelegate {
      bool respondsTo(std::string_view s) const override {
        return s == kGLWSaveOrderSucceeded || s == kGLWSaveOrderFailed;
      }
      // The comma operator stores the order and then counts the call; a failure only counts,
      // leaving order null.
      void performWithObject(std::string_view, const Value& v) override { order = v.object<GLWOrder>(), ++calls; }
      void performWithError(std::string_view, const platform::Error&) override { ++calls; }
      std::shared_ptr<GLWOrder> order;
      int calls = 0;
    };
    auto saved = std::make_shared<Saved>();
    // Saves an empty new order under the current sign-in; the service answers with the placed
    // order and its id.
    std::make_shared<GLWSaveOrderTask>(controller().auth(), std::make_shared<GLWOrder>(), saved)->start();
    // EXPECT rather than ASSERT, so a failure still returns the order, which may be null; callers
    // ASSERT on it.
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return saved->calls > 0; }, 10));
    EXPECT_TRUE(saved->order && saved->order->orderId);
    return saved->order;
  }
  // The saves of existing orders the service was sent, oldest first.
  std::vector<localsvc::RecordedRequest> voids() {
    std::vector<localsvc::RecordedRequest> out;
    for (const auto& r : service.requests())
      if (r.method == "PUT" && r.path.rfind("/services/rest/v2/order/@me/@self/", 0) == 0) out.push_back(r);
    return out;
  }
  // The notices presented since the test began (the application keeps
  // those of earlier tests in the same process).
  std::vector<std::string> notices() {
    std::vector<std::string> texts;
    const auto presented = platform::Application::shared().presentedLocalNotifications();
    // Skips notices present before the test; with 3 earlier notices and 5 now, only indices 3 and
    // 4 are returned.
    for (std::size_t i = noticesBefore; i < presented.size(); ++i) texts.push_back(presented[i].alertBody);
    return texts;
  }
  void SetUp() override {
    WidgetTest::SetUp();
    // Taken after the base setup, so notices raised during setup are excluded too.
    noticesBefore = platform::Application::shared().presentedLocalNotifications().size();
  }
  std::size_t noticesBefore = 0;
  void TearDown() override {
    platform::Application::shared().cancelAllLocalNotifications();
    WidgetTest::TearDown();
  }
};

TEST_F(CachedOrdersTest, CashOnDeliveryOrdersAreAnnouncedOnlyWithAnOrderNumber) {
  platform::Application::shared().cancelAllLocalNotifications();
  auto& defaults = platform::UserDefaults::standard();
  // Of these five ids, only GLW_CN_1001 and GLW_CN_1003_x yield a number (1001 and 1003);
  // GLW_1002, plain and the empty id are skipped.
  defaults.setObject(kGLWProcessingCODOrdersKey,
                     Value(platform::List{Value("GLW_CN_1001"), Value("GLW_1002"), Value("plain"), Value(""),
                                          Value("GLW_CN_1003_x")}));
  platform::LogCapture log;
  makeWidget()->cancelCoinloOrdersInCache();
  EXPECT_EQ(notices(), (std::vector<std::string>{"Order 1001 cancelled successfully!",
                                                 "Order 1003 cancelled successfully!"}));
  // The list is emptied whether or not an entry was announced, and cash-on-delivery orders cause
  // no service request.
  EXPECT_TRUE(defaults.objectForKey(kGLWProcessingCODOrdersKey).list().empty());
  // Each skipped id is logged in quotes.
  EXPECT_TRUE(log.contains("\"GLW_1002\"")) << "each skip says why";
  EXPECT_TRUE(log.contains("\"plain\""));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CachedOrdersTest, PaymentServiceOrdersAreVoidedWithTheirOwnSignIn) {
  platform::Application::shared().cancelAllLocalNotifications();
  // Two orders, placed in two sign-ins.
  signIn();
  auto& defaults = platform::UserDefaults::standard();
  // Placed under the first sign-in; its record holds that sign-in's tokens.
  const auto firstOrder = placeOrder();
  ASSERT_TRUE(firstOrder);
  const Value first = coinloEntry(firstOrder);
  // Signed out in between, so the first record's tokens stay its own.
  controller().setAuth(nullptr);
  // Clearing both the auth and the cached settings makes the next sign-in a new one, with new
  // tokens.
  controller().setLoginSettingsToCache(std::nullopt);
  signIn();
  const auto secondOrder = placeOrder();
  ASSERT_TRUE(secondOrder);
  const Value second = coinloEntry(secondOrder);
  // The stored record keeps no client secret in its oAuth2 part.
  ASSERT_FALSE(first[kGLWProcessingCoinloOrderAuthKey]["oAuth2"].find("clientSecret"));
  // The kit is signed out since: the voids sign with the records' own tokens.
  controller().setAuth(nullptr);
  // Signed out again, so a void can only sign with the tokens stored in its own record.
  controller().setLoginSettingsToCache(std::nullopt);
  ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 0);
  // Kept set so this widget is not a first start and does not run the sign-out.
  platform::UserDefaults::standard().setBool(kGLWIsNotInitialKey, true);
  auto widget = makeWidget();
  // An order record without its id: a save of it would place a new order.
  Dict withoutId = first.dict();
  // Without an id, this record is left alone rather than saved again.
  withoutId.erase("orderId");
  // The request count so far; exactly two more, the voids, are expected below.
  const std::size_t placed = service.requests().size();
  defaults.setObject(kGLWProcessingCoinloOrdersKey,
                     Value(platform::List{first, Value("not a record"), Value(withoutId), second}));
  widget->cancelCoinloOrdersInCache();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return notices().size() == 2; }, 10));
  const std::string voided = " cancelled successfully! Costs will be returned to your coinlo account!";
  // The two voids run side by side and may answer in either order.
  auto heard = notices();
  // Sorted because the two voids may answer in either order.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"Order " + GLWOrderNumber(*firstOrder->orderId) + voided,
                                             "Order " + GLWOrderNumber(*secondOrder->orderId) + voided}));
  const auto saves = voids();
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(service.requests().size(), placed + 2) << "no new order was placed";
  for (const auto& save : saves) {
    // Each void sends the full order with status VOIDED, payment type ALP and the partner id, and
    // without the stored authentication.
    const Value body = *platform::JSONSerialization::JSONObjectWithString(save.body);
    EXPECT_EQ(body["status"].text(), "VOIDED") << save.path;
    EXPECT_EQ(body["paymentInfo"].list().at(0)["paymentType"].text(), "ALP");
    EXPECT_EQ(body["partnerId"].text(), "Plimbo");
    EXPECT_FALSE(body.find(kGLWProcessingCoinloOrderAuthKey)) << "the authentication is not part of the order";
  }
  std::vector<std::string> paths{saves[0].path, saves[1].path};
  // Sorted for the same reason as the notices.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/services/rest/v2/order/@me/@self/" + *firstOrder->orderId,
                                             "/services/rest/v2/order/@me/@self/" + *secondOrder->orderId}));
  // The service holds both as voided.
  for (const Value& held : print->ordersOf("ann@example.com")) EXPECT_EQ(held["status"].text(), "VOIDED");
  // Each voided order left the list; the entries that are no usable record stay.
  EXPECT_EQ(defaults.objectForKey(kGLWProcessingCoinloOrdersKey).list(),
            (platform::List{Value("not a record"), Value(withoutId)}));
}

TEST_F(CachedOrdersTest, AVoidTheServiceRefusesIsAnnouncedAndKept) {
  platform::Application::shared().cancelAllLocalNotifications();
  signIn();
  const auto order = placeOrder();
  ASSERT_TRUE(order);
  const Value entry = coinloEntry(order);
  localsvc::ScriptedAnswer refused;
  refused.status = 500;
  refused.body = R"({"error": "API_ERROR", "error_description": "try later"})";
  // Refuses the void of this one order with 500.
  service.script("PUT", "/services/rest/v2/order/@me/@self/" + *order->orderId, refused);
  platform::UserDefaults::standard().setObject(kGLWProcessingCoinloOrdersKey, Value(platform::List{entry}));
  makeWidget()->cancelCoinloOrdersInCache();
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !notices().empty(); }, 10));
  EXPECT_EQ(notices(), std::vector<std::string>{"Order " + GLWOrderNumber(*order->orderId) +
                                                " cancelled unsuccessfully!"});
  // The refused record stays in the list, which still holds its one entry.
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey(kGLWProcessingCoinloOrdersKey).list().size(), 1u);
}

// --- credentials are never logged ---

TEST_F(WidgetTest, ThePartnersKeyAndSecretNeverReachTheLog) {
  // Captures every log line from the sign-in through granting, fetching and cancelling.
  platform::LogCapture log;
  signIn();
  auto widget = makeWidget();
  widget->grantPromotionsToGlimpera({"sdk_launch"});
  widget->fetchCurrentAccountPromotions();
  ASSERT_TRUE(waitForHost(2));
  // A one-entry cash-on-delivery list, so the cancel path logs as well.
  platform::UserDefaults::standard().setObject(kGLWProcessingCODOrdersKey, Value(platform::List{Value("x")}));
  widget->cancelCoinloOrdersInCache();
  ASSERT_FALSE(log.lines().empty());
  for (const auto& line : log.lines()) {
    // Neither appKey nor secret may appear in any captured message.
    EXPECT_EQ(line.message.find(appKey), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
  }
}

TEST_F(WidgetTest, SmallOperations) {
  // The widget's md5 agrees with the controller's and yields a lowercase hex digest; an empty or
  // absent input gives no value.
  EXPECT_EQ(GLWWidget::md5("u-1"), GLWWidgetController::md5("u-1"));
  EXPECT_EQ(GLWWidget::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(GLWWidget::md5(""));
  EXPECT_FALSE(GLWWidget::md5(std::nullopt));
  auto widget = makeWidget();
  EXPECT_EQ(widget->delegate(), host);
  // Clearing the widget's delegate also clears the controller's.
  widget->setDelegate(nullptr);
  EXPECT_FALSE(controller().delegate());

  auto parent = hostScreen();
  // start takes the view controller by reference and stop by shared pointer; in between, the
  // spinner is found by its tag.
  GLWWidget::startGlimperaActivityIndicator(*parent);
  driver->settle();
  EXPECT_TRUE(parent->view()->viewWithTag(kGLWSpinnerIndicatorTag));
  GLWWidget::stopGlimperaActivityIndicator(parent);
  driver->settle();
  EXPECT_FALSE(parent->view()->viewWithTag(kGLWSpinnerIndicatorTag));
}

}  // namespace

namespace {

TEST_F(WidgetTest, TheApplicationsInformationIsAskedForTheGivenDelegate) {
  // Signed in first, as the app info request here is made for the signed-in account.
  signIn();
  struct Heard : GLWTaskDelegate {
    bool respondsTo(std::string_view s) const override {
      return s == kGLWAppInfoSucceeded || s == kGLWAppInfoFailed;
    }
    // The comma operator records the selector and then the decoded app info.
    void performWithObject(std::string_view s, const Value& v) override { selector = s, info = v.object<GLWAppInfo>(); }
    void performWithError(std::string_view s, const platform::Error&) override { selector = s; }
    std::string selector;
    std::shared_ptr<GLWAppInfo> info;
  };
  auto heard = std::make_shared<Heard>();
  // The given delegate, not the host, hears the answer, after a request to the appMrchInfo path.
  makeWidget()->getAppInfoForAppKey(appKey, heard);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !heard->selector.empty(); }, 10));
  EXPECT_EQ(heard->selector, kGLWAppInfoSucceeded);
  EXPECT_TRUE(heard->info);
  EXPECT_TRUE(requested("/services/rest/v2/appMrchInfo"));
}

}  // namespace
