/*
 * Tests the print kit's screens, processing-order records and payment return, each in a fixture
 * built on PrintKitTest. KitScreensTest drives a simulated device window and checks which layout
 * each screen id gets per screen size, how screen 5 and the sign-in pops reshape the stack, and
 * the tablet form sheet. ProcessingOrdersTest places an order, saves and restores its record
 * through user defaults and the keychain, and renews its token against the local print service.
 * PaymentReturnTest has a local payment service sign results with a freshly made RSA key, delivers
 * them as URLs, and records which calls reach the wrapper.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/foundation/json.h"
#include "platform/foundation/keychain.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWWidget.h"
#include "print/Networking/GLWTask.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProject.h"
#include "print/orders/GLWServerProject.h"
#include "print/screens/GLWKitScreens.h"
#include "print/screens/checkout_test_support.h"
#include "print/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/payment_service.h"

namespace {

using platform::Dict;
using platform::ScreenProfile;
using platform::Value;

// driver_ is optional so each device can get a fresh driver of its own profile.
class KitScreensTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    // The guest registration screen reads the promotions mapping as it loads.
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"developer_site\": {\"default\": \"" + service.baseURL() +
                                   "\"}}}");
  }
  void TearDown() override {
    // The config override, driver and cached device classes are cleared before the base fixture
    // tears down.
    QMEnvConfig::overrideTableText(std::nullopt);
    driver_.reset();
    GLWUIUtils::resetDeviceClassesForTesting();
    PrintKitTest::TearDown();
  }
  void useDevice(const ScreenProfile& profile) {
    // The old driver goes first so only one exists; device classes are reset so the next layout
    // choice reads the new screen size.
    driver_.reset();
    driver_.emplace(profile);
    GLWUIUtils::resetDeviceClassesForTesting();
  }
  // The kit's stack on the order summary, presented on the window's root.
  platform::NavigationController& presentKit() {
    holdCheckoutStartUpResults();
    // Screen 5 builds the stack on an order summary, which is then presented without animation
    // from a fresh root; settle lets the presentation finish.
    controller().showUIScreen(5, nullptr);
    auto root = std::make_shared<platform::ViewController>();
    driver_->window().setRootViewController(root);
    root->presentViewController(controller().navigationController(), false);
    driver_->settle();
    return *controller().navigationController();
  }
  std::optional<platform::UiDriver> driver_;
};

TEST_F(KitScreensTest, TheFactoryMakesEachScreenWithItsLayoutPerDevice) {
  // Each row gives the layout expected on every device, in the order of the devices array below.
  struct Row {
    int id;
    const char* plain;    // 320 points
    const char* six;      // 375 points
    const char* sixPlus;  // 414 points
    const char* tablet;
    bool animated;
  };
  const Row rows[] = {
      {1, "GLWLoginController", "GLWIphone6LoginController", "GLWIphone6PlusLoginController", "GLWPadLoginController", false},
      {2, "GLWForgotPasswordController", "GLWIphone6ForgotPasswordController",
       "GLWIphone6PlusForgotPasswordController", "GLWPadForgotPasswordController", false},
      {3, "GLWRegistrationController", "GLWIphone6RegistrationController", "GLWIphone6PlusRegistrationController",
       "GLWPadRegistrationController", false},
      {8, "GLWOrderErrorController", "GLWIphone6OrderErrorController", "GLWIphone6PlusOrderErrorController",
       "GLWPadOrderErrorController", true},
      {10, "GLWKitContactListController", "GLWKitContactListController", "GLWKitContactListController",
       "GLWPadKitContactListController", true},
      {12, "GLWKitContactEditController", "GLWKitContactEditController", "GLWKitContactEditController",
       "GLWPadKitContactEditController", true},
      {19, "GLWGuestRegistrationController", "GLWIphone6GuestRegistrationController",
       "GLWIphone6PlusGuestRegistrationController", "GLWPadGuestRegistrationController", true},
  };
  const ScreenProfile* devices[] = {&ScreenProfile::phone320x480, &ScreenProfile::phone375x667,
                                    &ScreenProfile::phone414x736, &ScreenProfile::tablet768x1024};
  // 4 is the number of devices and of layout columns in each row.
  for (std::size_t d = 0; d < 4; ++d) {
    useDevice(*devices[d]);
    // Each device starts from a reset controller so stacks from the last device do not carry over.
    controller().resetForTesting();
    auto& nav = presentKit();
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(devices[d]->name) + " screen " + std::to_string(row.id));
      // Every screen is shown with this context; only ids above 3 keep it.
      const Value context(Dict{{"mode", Value("edit")}});
      controller().showUIScreen(row.id, nullptr, context);
      auto* top = dynamic_cast<GLWKitScreen*>(controller().getTopViewController());
      ASSERT_TRUE(top);
      const char* expected[] = {row.plain, row.six, row.sixPlus, row.tablet};
      EXPECT_EQ(top->layoutName(), expected[d]);
      EXPECT_EQ(top->context().isNull(), row.id <= 3) << "the context goes to screens made with one";
      // A pushed screen that animates is still sliding in before the turn ends.
      EXPECT_EQ(driver_->dump().find("~ ") != std::string::npos, row.animated) << driver_->dump();
      // Settling and a one-step advance let an animated push finish before the next check.
      driver_->settle();
      driver_->advance(1);
      // The guest screen's promotions mapping answers before the device changes.
      if (auto* guest = dynamic_cast<GLWGuestRegistrationController*>(top)) {
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return guest->nextButton->isEnabled(); }, 10));
      }
      // Back to the summary before the next row, so each screen is pushed on the same stack.
      nav.popToRootViewControllerAnimated(false);
      driver_->settle();
    }
  }
  // Class by id.
  controller().showUIScreen(1, nullptr);
  // These run on the last device of the loop, the tablet.
  EXPECT_TRUE(dynamic_cast<GLWLoginController*>(controller().getTopViewController()));
  controller().showUIScreen(19, nullptr);
  auto* guest = dynamic_cast<GLWGuestRegistrationController*>(controller().getTopViewController());
  ASSERT_TRUE(guest);
  EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return guest->nextButton->isEnabled(); }, 10));
}

// An id with no screen throws a GLWException with this name and reason; screen 5 on a stack
// without a summary leaves it as it is.
TEST_F(KitScreensTest, AnUnknownScreenThrowsAndScreenFiveOnlyPopsToASummary) {
  useDevice(ScreenProfile::phone375x667);
  try {
    controller().showUIScreen(4, nullptr);
    ADD_FAILURE() << "screen 4 does not exist";
  } catch (const GLWException& e) {
    EXPECT_EQ(e.name(), "UIException");
    EXPECT_EQ(e.reason(), "Bad programmer: trying to show screen that doesn't exist!");
  }
  // A stack without an order summary: nothing made, nothing pushed.
  controller().initializeNavController(std::make_shared<GLWOrderHistoryController>());
  auto& nav = *controller().navigationController();
  nav.pushViewController(std::make_shared<GLWLoginController>(), false);
  controller().showUIScreen(5, nullptr);
  // The history root plus the pushed login: still 2, and no new stack was made.
  EXPECT_EQ(nav.viewControllers().size(), 2u);
  EXPECT_EQ(controller().navigationController().get(), &nav);
  // With one, the stack goes back to it.
  controller().resetForTesting();
  auto& kit = presentKit();
  controller().showUIScreen(10, nullptr);
  controller().showUIScreen(12, nullptr);
  controller().showUIScreen(5, nullptr);
  driver_->advance(1);
  ASSERT_EQ(kit.viewControllers().size(), 1u);
  EXPECT_TRUE(dynamic_cast<GLWOrderSummaryViewController*>(kit.topViewController()));
}

// Login and registration pushed over the summary are popped, leaving the summary presented.
TEST_F(KitScreensTest, SignInScreensAreClearedOrTheirStackDismissed) {
  useDevice(ScreenProfile::phone375x667);
  auto& nav = presentKit();
  controller().showUIScreen(1, nullptr);
  controller().showUIScreen(3, nullptr);
  controller().popLoginAndRegControllers();
  driver_->settle();
  ASSERT_EQ(nav.viewControllers().size(), 1u);
  EXPECT_TRUE(dynamic_cast<GLWOrderSummaryViewController*>(nav.topViewController()));
  EXPECT_TRUE(driver_->window().rootViewController()->presentedViewController()) << "the summary stays up";

  // A stack rooted at a login screen goes as a whole.
  auto login = std::make_shared<GLWNavigationController>(std::make_shared<GLWLoginController>());
  login->pushViewController(std::make_shared<GLWForgotPasswordController>(), false);
  auto parent = std::make_shared<platform::ViewController>();
  driver_->window().setRootViewController(parent);
  parent->presentViewController(login, false);
  driver_->settle();
  // Called on a stack whose root is a login screen, it dismisses the whole stack from its parent.
  GLWWidgetController::popLoginRegAndPasswordControllers(*login);
  driver_->advance(1);
  EXPECT_FALSE(parent->presentedViewController());
}

// On a 768 by 1024 tablet the 540 by 620 sheet sits centered: (768 − 540) / 2 = 114 and (1024 −
// 620) / 2 = 202.
TEST_F(KitScreensTest, OnATabletTheKitsStackIsAFlippingFormSheet) {
  useDevice(ScreenProfile::tablet768x1024);
  auto& nav = presentKit();
  EXPECT_EQ(nav.modalPresentationStyle(), platform::ModalPresentationStyle::FormSheet);
  const std::string dump = driver_->dump();
  EXPECT_NE(dump.find("{{114, 202}, {540, 620}} flip-horizontal"), std::string::npos) << dump;
  // The title text is looked up through the kit's own text table.
  EXPECT_NE(dump.find("text=\"" + GLWUIUtils::text("ORDER SUMMARY") + "\""), std::string::npos) << dump;

  // On a phone: full screen, no flip.
  useDevice(ScreenProfile::phone375x667);
  controller().resetForTesting();
  presentKit();
  EXPECT_EQ(driver_->dump().find("flip-horizontal"), std::string::npos);
}

// --- records ---

// A project whose counts and merchandise id are given, as a host's product would answer them.
struct RecordedProject : GLWProjectBase {
  // Fixed answers; the merchandise id 9001 is checked in the record below.
  std::int64_t getMrchId() const override { return 9001; }
  std::int32_t getImageCount() const override { return 3; }
  std::uint64_t getMediaItemCount() const override { return 4; }
};

class ProcessingOrdersTest : public PrintKitTest {
 protected:
  // Sets every value a record can hold except the global website, which stays as the base fixture
  // leaves it, and gives the authentication login settings holding a refresh token the local print
  // service issued.
  void placeOrder(const std::string& orderId) {
    auto order = std::make_shared<GLWOrder>();
    order->orderId = orderId;
    order->total = Value(12.5);
    order->shippingOption = "MAIL";
    controller().setServerOrder(order);
    auto project = std::make_shared<RecordedProject>();
    project->setProductType(2);
    project->setProductDescription("Prints 4x6");
    project->setDeliveryOption("MailOrder");
    controller().setProject(project);
    auto server = std::make_shared<GLWProject>();
    server->projectId = Value(77);
    controller().setServerProject(server);
    controller().setAppName("Plimbo");
    controller().auth()->setLoginSettings(userSettings(print->issueRefreshToken(), 600));
  }
  platform::List stored() {
    // The stored list, read straight from the defaults.
    return platform::UserDefaults::standard().objectForKey(kGLWProcessingOrdersKey).list();
  }
};

TEST_F(ProcessingOrdersTest, ARecordHoldsEveryKeyButNoSecretAndNoToken) {
  placeOrder("A_1_xyz");
  controller().saveOrderInfoToCache(2);
  // Reloaded so the checks read what was stored, not what is held in memory.
  platform::UserDefaults::standard().reload();
  ASSERT_EQ(stored().size(), 1u);
  const Value record = stored()[0];
  // All 15 keys must be present: the order's own, the date, the authentication and every kGLW
  // value.
  for (const char* key :
       {"orderId", "total", "shippingOption", "orderPlacedDate", "kGLWProcessingOrderAuth", "kGLWProcessingOrderType",
        "kGLWProcessingOrderAppName", "kGLWProcessingOrderGlobalWebsite", "kGLWProcessingOrderProjectImageCount",
        "kGLWProcessingOrderProjectMediaItemCount", "kGLWProcessingOrderProjectMrchId",
        "kGLWProcessingOrderProjectProductType", "kGLWProcessingOrderProjectProductDescription",
        "kGLWProcessingOrderProjectDeliveryOption", "kGLWProcessingOrderServerProject"})
    EXPECT_TRUE(record.find(key)) << key;
  EXPECT_EQ(record["kGLWProcessingOrderType"].intValue(), 2);
  EXPECT_EQ(record["kGLWProcessingOrderProjectMrchId"].intValue(), 9001);
  EXPECT_EQ(record["kGLWProcessingOrderGlobalWebsite"].text(), "glimpera_cn");
  EXPECT_EQ(record["kGLWProcessingOrderServerProject"]["projectId"].intValue(), 77);
  // Within one second of the clock moved to the 2001 reference date.
  EXPECT_NEAR(record["orderPlacedDate"].doubleValue(), platform::Clock::now() - 978307200, 1);
  const auto text = platform::JSONSerialization::dataWithJSONObject(record);
  ASSERT_TRUE(text);
  const std::string json(text->begin(), text->end());
  // The whole record as JSON text must hold neither the client secret nor the refresh or access
  // token; only the keychain reference remains.
  EXPECT_EQ(json.find(secret), std::string::npos) << "no client secret";
  EXPECT_EQ(json.find("clientSecret"), std::string::npos);
  const std::string refresh = controller().auth()->getLoginSettings()->at("refresh_token").text();
  EXPECT_EQ(json.find(refresh), std::string::npos) << "no refresh token";
  EXPECT_EQ(json.find("AT-login"), std::string::npos) << "no access token";
  EXPECT_EQ(record["kGLWProcessingOrderAuth"]["oAuth2"][kGLWProcessingOrderTokensRef].text(),
            "processing-order-A_1_xyz");

  // Read back, it renews its token against the service.
  auto restored = controller().authenticationFromProcessingOrder(record.dict());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->secret(), secret);
  ASSERT_TRUE(restored->getLoginSettings());
  bool done = false;
  platform::OptionalError error;
  restored->oAuth2()->refreshAccessToken(refresh, [&](const platform::OptionalError& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }, 10));
  EXPECT_FALSE(error) << error->localizedDescription();
  EXPECT_EQ(print->grants().back().status, 200);

  // Removed: the record and its tokens.
  controller().removeOrderInfoInCache("A_1_xyz");
  platform::UserDefaults::standard().reload();
  EXPECT_TRUE(stored().empty());
  EXPECT_FALSE(platform::Keychain::password(kGLWKeychainIdentifier, "processing-order-A_1_xyz"));
}

TEST_F(ProcessingOrdersTest, MissingValuesAreLeftOut) {
  // A controller with no server order, project or server project still yields a record with its
  // type; removing an unknown id leaves the list empty.
  const Dict record = controller().getCurrentOrderDict(1);
  EXPECT_FALSE(record.count("orderId"));
  EXPECT_FALSE(record.count("kGLWProcessingOrderProjectMrchId"));
  EXPECT_FALSE(record.count("kGLWProcessingOrderServerProject"));
  EXPECT_EQ(record.at("kGLWProcessingOrderType").intValue(), 1);
  controller().removeOrderInfoInCache("none");  // nothing to remove
  EXPECT_TRUE(stored().empty());
}

// A wrapper of order `id` whose payment string, as the service signs it,
// asks `total` to the cent.
std::shared_ptr<GLWImageUploadWrapper> wrapperFor(const std::string& id, double total, int state, bool startNeeded,
                                                  bool completed, bool processing) {
  auto w = std::make_shared<GLWImageUploadWrapper>();
  auto order = std::make_shared<GLWOrder>();
  order->orderId = id;
  order->total = Value(total);
  char fee[32];
  std::snprintf(fee, sizeof fee, "%.2f", total);
  order->signature = "out_trade_no=\"" + id + "\"&total_fee=\"" + fee + "\"";
  w->setServerOrder(order);
  w->setOrderPlaceState(state);
  w->setStartOrderProcessingAfterUploadCompletedNeeded(startNeeded);
  w->setCoinloCompleted(completed);
  w->setIsCoinloProcessing(processing);
  return w;
}

// Two wrappers share id "a"; the earlier added is found until it is removed. The first is the only
// one needing a start, the second the only one in payment; the third is completed and so skipped.
TEST_F(ProcessingOrdersTest, WrappersAreFoundInTheOrderAdded) {
  EXPECT_FALSE(controller().fetchImageUploadWrapperWithOrderId("a"));
  auto first = wrapperFor("a", 1, 1, true, false, false);
  auto second = wrapperFor("a", 1, 2, false, false, true);
  auto third = wrapperFor("b", 1, 2, false, true, true);
  controller().addProcessingImageUploadWrapper(first);
  controller().addProcessingImageUploadWrapper(second);
  controller().addProcessingImageUploadWrapper(third);
  EXPECT_EQ(controller().fetchImageUploadWrapperWithOrderId("a"), first);
  EXPECT_EQ(controller().fetchImageUploadWrapperWithOrderId("b"), third);
  EXPECT_EQ(controller().fetchImageUploadWrapperForOrderProcessingAfterUploadCompleted(), first);
  EXPECT_EQ(controller().fetchProcessingCoinloImageUploadWrapper(), second);
  controller().removeProcessingImageUploadWrapper(first);
  EXPECT_EQ(controller().fetchImageUploadWrapperWithOrderId("a"), second);
  EXPECT_FALSE(controller().fetchImageUploadWrapperForOrderProcessingAfterUploadCompleted());
}

// --- payment return ---

class PaymentReturnTest : public ProcessingOrdersTest {
 protected:
  void SetUp() override {
    ProcessingOrdersTest::SetUp();
    // A fresh key per test: the local service signs with it and its public key goes into the
    // config the payment check reads.
    auto key = localsvc::RSATestKey::generate();
    ASSERT_TRUE(key);
    payment = std::make_shared<localsvc::PaymentService>(*key);
    useKey(key->publicKeyBase64);
  }
  void TearDown() override {
    QMEnvConfig::overrideTableText(std::nullopt);
    ProcessingOrdersTest::TearDown();
  }
  static void useKey(const std::string& key) {
    // The override replaces the whole config table, so it is set again to change the key.
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"payment_public_key\": {\"default\": \"" + key + "\"}}}");
  }
  // The URL handed over as the application's routing hands it.
  void deliver(const std::string& url) {
    auto parsed = platform::URL::parse(url);
    ASSERT_TRUE(parsed) << url;
    // Delivered through a new GLWWidget, which hands the result to the shared controller.
    GLWWidget().parse(*parsed, platform::Application::shared());
  }
  std::string orderString(const std::string& partner = "2088") {
    // ORD-7 and 12.50 match the order wrapperFor("ORD-7", 12.5) builds; partner can be varied.
    return "partner=\"" + partner + "\"&out_trade_no=\"ORD-7\"&subject=\"prints\"&total_fee=\"12.50\"";
  }
  std::shared_ptr<localsvc::PaymentService> payment;
};

// Each row starts from a reset controller and a fresh wrapper in payment. Only the signed,
// matching "9000" result confirms; a bad signature, another order or another amount leaves the
// wrapper untouched and processing; "6001" fails it and clears processing.
TEST_F(PaymentReturnTest, OnlyASignedResultNamingTheOrderConfirmsIt) {
  using Outcome = localsvc::PaymentService::Outcome;
  struct Row {
    const char* name;
    const char* status;
    Outcome outcome;
    std::vector<std::string> calls;
    bool stillProcessing;
  };
  const std::vector<Row> rows = {
      {"paid", "9000", Outcome::AsAsked, {"setCoinloOrderDic:", "confirmOrder"}, false},
      {"wrong signature", "9000", Outcome::WrongSignature, {}, true},
      {"another order", "9000", Outcome::OtherOrderId, {}, true},
      {"another amount", "9000", Outcome::OtherAmount, {}, true},
      {"cancelled", "6001", Outcome::AsAsked,
       {"notifyOtherProcessingAfterUploadCompletedStartNeededOrder", "handleOrderFailed"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    controller().resetForTesting();
    auto wrapper = wrapperFor("ORD-7", 12.5, 2, false, false, true);
    controller().addProcessingImageUploadWrapper(wrapper);
    deliver(payment->resultURL("PXPrintoApp", orderString(), row.status, row.outcome));
    EXPECT_EQ(wrapper->calls, row.calls);
    EXPECT_EQ(wrapper->isCoinloProcessing(), row.stillProcessing);
    // Completion is set only on the path that confirms.
    EXPECT_EQ(wrapper->coinloCompleted(), row.calls.size() == 2 && row.calls[1] == "confirmOrder");
  }
}

TEST_F(PaymentReturnTest, AValueHoldingAnEqualsSignKeepsIt) {
  auto wrapper = wrapperFor("ORD-7", 12.5, 2, false, false, true);
  controller().addProcessingImageUploadWrapper(wrapper);
  // A partner value of "a=b" comes back whole, so a pair is split only at its first '='.
  deliver(payment->resultURL("PXPrintoApp", orderString("a=b"), "9000"));
  EXPECT_EQ(wrapper->coinloOrderDic().at("partner").text(), "a=b");
  EXPECT_EQ(wrapper->coinloOrderDic().at("out_trade_no").text(), "ORD-7");
  EXPECT_EQ(wrapper->coinloOrderDic().at("success").text(), "true");
}

// A wrapper in place state 1 is never picked, so neither a paid nor a cancelled result reaches it.
TEST_F(PaymentReturnTest, NoProcessingOrderOrNoKeyOrABadURLChangesNothing) {
  // No processing payment: nothing happens.
  auto cash = wrapperFor("ORD-7", 12.5, 1, false, false, true);
  controller().addProcessingImageUploadWrapper(cash);
  deliver(payment->resultURL("PXPrintoApp", orderString(), "9000"));
  deliver(payment->resultURL("PXPrintoApp", orderString(), "6001"));
  EXPECT_TRUE(cash->calls.empty());

  auto wrapper = wrapperFor("ORD-7", 12.5, 2, false, false, true);
  controller().addProcessingImageUploadWrapper(wrapper);
  const std::string paid = payment->resultURL("PXPrintoApp", orderString(), "9000");
  // An empty key, a malformed key and a placeholder each make verification fail, so the wrapper
  // stays processing.
  for (const std::string& key : {std::string(), std::string("not-a-key"), std::string("PAYMENT-SERVICE-PUBLIC-KEY-PLACEHOLDER")}) {
    useKey(key);
    deliver(paid);
  }
  // A truncated result and another host.
  useKey(payment->key().publicKeyBase64);
  deliver(paid.substr(0, paid.rfind('%', paid.size() - 20)));  // cut before an escape, so still a URL
  // Another host is turned away before the payment service sees the URL.
  deliver("PXPrintoApp://elsewhere/?resultStatus=9000");
  EXPECT_TRUE(wrapper->calls.empty());
  EXPECT_TRUE(wrapper->isCoinloProcessing());
  // The right key again: it is confirmed.
  deliver(paid);
  EXPECT_EQ(wrapper->calls, (std::vector<std::string>{"setCoinloOrderDic:", "confirmOrder"}));
}

// After a confirmed payment the processing screen is pushed back only when it is not marked as SDK
// background.
TEST_F(PaymentReturnTest, TheProcessingScreenComesBackUnlessTheKitWasClosed) {
  platform::UiDriver driver(ScreenProfile::phone375x667);
  controller().showUIScreen(5, nullptr);
  auto& nav = *controller().navigationController();
  for (bool background : {true, false}) {
    SCOPED_TRACE(background ? "kit closed" : "kit open");
    auto screen = std::make_shared<GLWOrderSuccessViewController>();
    screen->setIsSDKBackground(background);
    auto wrapper = wrapperFor("ORD-7", 12.5, 2, false, false, true);
    wrapper->setDelegate(screen);
    controller().addProcessingImageUploadWrapper(wrapper);
    deliver(payment->resultURL("PXPrintoApp", orderString(), "9000"));
    EXPECT_EQ(wrapper->calls.back(), "confirmOrder");
    EXPECT_EQ(nav.topViewController() == screen.get(), !background);
    // The confirmed wrapper is removed so the next round's wrapper is the one found.
    controller().removeProcessingImageUploadWrapper(wrapper);
  }
}

}  // namespace
