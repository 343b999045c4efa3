// The order road from the print screen to the kit's success screen, driven
// through the UI driver against the local storage, print service and payment
// page: the three photos printed, the checkout run against the print service
// (no start-up result held), the order placed and paid online (also at a
// total with a half cent, paid as the service signed it), or placed by a
// guest who leaves an e-mail address on the guest screen; "Close widget"
// closes the kit and the print screen. A second order of the same run, and
// one after the kit's sign-out by another account, start from nothing of
// the earlier one.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/foundation/network_monitor.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/status_bar_message.h"
#include "platform/ui/web_view_driver.h"
#include "service/Models/QMUserInfo.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/print_road_support.h"
#include "print/recipients/GLWKitContactEditController.h"
#include "print/screens/GLWGuestRegistrationController.h"
#include "print/screens/GLWOrderSuccessViewController.h"

namespace {

using platform::Value;
using printtest::PrintRoadTest;

using printtest::tx;

constexpr const char* kBuyer = "ann@example.com";
constexpr const char* kGuest = "gus@example.com";
constexpr const char* kOther = "cy@example.com";

// Hears every operation the kit's login task reports with.
class HeardLogin : public GLWTaskDelegate {
 public:
  bool respondsTo(std::string_view) const override { return true; }
  void performWithObject(std::string_view, const Value&) override { ++calls; }
  void performWithError(std::string_view, const platform::Error& e) override {
    error = e;
    ++calls;
  }
  platform::OptionalError error;
  int calls = 0;
};

class PrintOrderRoad : public PrintRoadTest {
 protected:
  std::string printKitEntries() const override { return ", " + pay_.configEntry(); }
  void SetUp() override {
    // The kit's configuration names the page's key: the page comes first.
    ASSERT_TRUE(pay_.start(*printKit_));
    PrintRoadTest::SetUp();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    printKit_->setCheckoutPricing(localsvc::PrintService::CheckoutPricing{});
    // The payment page's return reaches the kit through the application's routing.
    router_->shownWindow = std::static_pointer_cast<platform::Window>(ui_->window().shared_from_this());
    platform::Application::shared().setDelegate(router_);
    // The application's session at the gateway, which the print account calls use.
    QMUserInfo::getInstance().setUserID(uploadtest::kUid);
    QMUserInfo::getInstance().setSessionID(gateway_->openSession(uploadtest::kUid));
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        kGLWOrderProcessingNotification, nullptr, nullptr, [this](const platform::Notification&) {
          if (ui_) progressDumps_.push_back(ui_->dump());
        }));
  }
  void TearDown() override {
    observations_.clear();
    if (ui_) ui_->settle();
    loop().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    auto& kit = GLWWidgetController::sharedController();
    for (const auto& w : std::vector(kit.processingImageUploadWrappers())) kit.removeProcessingImageUploadWrapper(w);
    GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(false);
    platform::Application::shared().setDelegate(nullptr);
    QMUserInfo::getInstance().setUserID(std::nullopt);
    QMUserInfo::getInstance().setSessionID(std::nullopt);
    PrintRoadTest::TearDown();
    pay_.stop();
  }

  GLWWidgetController& kit() { return GLWWidgetController::sharedController(); }
  platform::NavigationController* kitStack() { return kit().navigationController().get(); }
  GLWOrderSummaryViewController* checkout() {
    auto* nav = kitStack();
    return nav && !nav->viewControllers().empty()
               ? dynamic_cast<GLWOrderSummaryViewController*>(nav->viewControllers().front().get())
               : nullptr;
  }
  template <typename T>
  T* kitTop() {
    auto* nav = kitStack();
    return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
  }
  // The checkout's order priced by the service, its spinner gone.
  bool priced() {
    const bool ready = drive([&] {
      auto* c = checkout();
      return c && kit().serverOrder() && kit().serverOrder()->orderId && c->photoPriceLabel->text() != "--" &&
             !c->view()->viewWithTag(kGLWSpinnerIndicatorTag) && !platform::ModalRegistry::front();
    });
    ui_->settle();
    return ready;
  }
  // Signs the kit in with `email` as its own login would.
  void signInToTheKit(const std::string& email, const std::string& password) {
    // The widget is made once, as the print screen makes it, so the kit has its partner.
    ASSERT_TRUE(PXPrintPhotoService::sharedInstance().createGlimperaWidget());
    auto heard = std::make_shared<HeardLogin>();
    std::make_shared<GLWLoginTask>(kit().auth(), email, password, heard)->start();
    ASSERT_TRUE(drive([&] { return heard->calls > 0; }));
    ASSERT_FALSE(heard->error) << heard->error->code;
    // The kit's sign-in screen keeps the login in its keychain item.
    auto auth = kit().auth();
    ASSERT_TRUE(auth->getLoginSettings());
    auth->oAuth2()->saveLoginSettingsToCache(*auth->getLoginSettings());
    ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
  }
  static std::string signedInUserId() {
    auto auth = GLWWidgetController::sharedController().auth();
    auto settings = auth ? auth->getLoginSettings() : std::nullopt;
    return settings && settings->count("userId") ? settings->at("userId").stringValue() : "";
  }
  void addRecipient(const std::string& account) {
    printKit_->addRecipient(account, *platform::JSONSerialization::JSONObjectWithString(R"({"typeName": "contactType", "firstName": "Bob",
        "lastName": "Young", "address": {"typeName": "addressType", "street1": "文一路 1 号", "city": "杭州市",
        "province": "浙江省", "postalCode": "310000", "country": "CN"}})"));
  }
  // Chooses `label` ("Coinlo" or "Cash on Delivery") on the payment row's sheet.
  void choose(GLWOrderSummaryViewController& screen, const std::string& label) {
    ui_->tap(*screen.payMethodButton);
    ui_->settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<platform::ActionSheet>(platform::ModalRegistry::front())) << ui_->dump();
    ui_->alert().tap(tx(label));
    ui_->settle();
    ASSERT_EQ(screen.payMethodLabel->text(), tx(label));
  }
  std::shared_ptr<GLWImageUploadWrapper> placed() {
    if (!drive([&] { return !kit().processingImageUploadWrappers().empty(); })) return nullptr;
    return kit().processingImageUploadWrappers().back();
  }
  std::string servedStatus(const std::string& account, const std::string& orderId) {
    for (const auto& o : printKit_->ordersOf(account))
      if (o["orderId"].text() == orderId) return o["status"].stringValue();
    return "";
  }
  platform::WebViewScreen* page() { return printtest::PaymentPage::shownOver(shell_->drawer.get()); }

  // The checkout at rest: the start-up over, no call on its way, no spinner.
  bool checkoutRests() {
    const bool rests = drive([&] {
      auto* c = kitTop<GLWOrderSummaryViewController>();
      return c && kit().projectSpec() && c->numAPICallsMade() == 0 && !c->view()->viewWithTag(kGLWSpinnerIndicatorTag) &&
             platform::RunningRequests::count() == 0;
    });
    ui_->settle();
    return rests;
  }
  // Types `code` into the checkout's promotion row and sends it.
  void applyCode(GLWOrderSummaryViewController& screen, const std::string& code) {
    ui_->tap(*screen.couponCodeButton);
    ui_->settle();
    ui_->type(code);
    ui_->pressReturn();
    ASSERT_TRUE(drive([&] { return !screen.discountLabel->isHidden() && screen.couponCodeLabel->text() == code; }))
        << ui_->dump();
    ui_->settle();
  }
  // What a new checkout must not show of an earlier order: its recipient,
  // its promotion code, its order.
  void showsNothingOf(const std::string& orderId, const std::string& code) {
    auto* c = kitTop<GLWOrderSummaryViewController>();
    ASSERT_TRUE(c) << ui_->dump();
    const std::string shown = ui_->dump();
    EXPECT_EQ(shown.find("Bob"), std::string::npos) << shown;
    EXPECT_NE(shown.find("text=\"" + tx("Please add an address") + "\""), std::string::npos) << shown;
    EXPECT_FALSE(kit().orderAddress());
    EXPECT_EQ(shown.find(code), std::string::npos) << shown;
    EXPECT_EQ(c->couponCodeTitle->text(), tx("ENTER PROMOTION CODE"));
    EXPECT_TRUE(c->couponCodeLabel->isHidden()) << shown;
    EXPECT_TRUE(!kit().serverOrder() || kit().serverOrder()->orderId != orderId);
    EXPECT_TRUE(kit().promotionIds().empty());
  }
  // The buyer, signed in to the kit, at the checkout of the three, priced
  // with the recipient Bob of the service.
  void pricedCheckout() {
    printKit_->addAccount(kBuyer, "secret");
    addRecipient(kBuyer);
    ASSERT_TRUE(printTheThree()) << ui_->dump();
    signInToTheKit(kBuyer, "secret");
    // The application's print account is the one the kit signed in with.
    printAccounts_->bind(uploadtest::kUid, *GLWWidgetController::md5(signedInUserId()));
    tapPrint();
    ASSERT_TRUE(priced()) << ui_->dump();
    ASSERT_TRUE(checkout());
    EXPECT_NE(ui_->dump().find(tx("Received Name:") + "Bob"), std::string::npos) << ui_->dump();
  }
  // The buyer's priced checkout with the promotion code "SPRING".
  void checkoutWithACode() {
    localsvc::PrintService::CheckoutPricing pricing;
    pricing.coupons["SPRING"] = {1.0, "", 0, 0};
    printKit_->setCheckoutPricing(pricing);
    ASSERT_NO_FATAL_FAILURE(pricedCheckout());
    applyCode(*checkout(), "SPRING");
  }
  // Drives until `done`, going on with the order when the amount-changed
  // alert asks.
  bool goingOnUntil(const std::function<bool()>& done) {
    return drive([&] {
      if (platform::ModalRegistry::front() && ui_->alert().title() == tx("Indicator Information")) {
        ui_->alert().tap(tx("Continue to place order"));
        ui_->settle();
      }
      return done();
    });
  }
  // An order of `account` as the service holds it.
  platform::Value servedOrder(const std::string& account, const std::string& orderId) {
    for (const auto& o : printKit_->ordersOf(account))
      if (o["orderId"].text() == orderId) return o;
    return {};
  }

  // The order finished on the success screen: the status bar's text, the
  // print list emptied; "Close widget" closes the kit and the print screen.
  void finishAndClose(const std::shared_ptr<GLWImageUploadWrapper>& wrapper) {
    ASSERT_TRUE(drive([&] {
      auto* success = kitTop<GLWOrderSuccessViewController>();
      return success && success->progressLabel->text() == tx("Your order has been finished.");
    })) << ui_->dump();
    const std::string done = "冲印订单" + wrapper->orderNumber() + "下单成功";
    ASSERT_TRUE(drive([&] { return platform::StatusBarMessage::shared().text() == done; }, 0.1))
        << platform::StatusBarMessage::shared().text();
    EXPECT_TRUE(listed().empty()) << "the print list is emptied once the order is under way";
    const std::string finished = ui_->dump();
    EXPECT_NE(finished.find(tx("Close widget")), std::string::npos) << finished;
    ui_->tap(ui_->oneWithText(tx("Close widget")));
    ui_->settle();
    ASSERT_TRUE(drive([&] { return !shell_->drawer->presentedViewController(); })) << ui_->dump();
    EXPECT_FALSE(printScreen());
    EXPECT_FALSE(kit().navigationController());
    EXPECT_EQ(ui_->dump().find(tx("Close widget")), std::string::npos);
  }

  printtest::PaymentPage pay_;
  std::shared_ptr<printtest::KitRouter> router_ = std::make_shared<printtest::KitRouter>();
  std::vector<platform::Observation> observations_;
  std::vector<std::string> progressDumps_;
};

TEST_F(PrintOrderRoad, OnlinePaymentFromThePrintScreen) {
  ASSERT_NO_FATAL_FAILURE(pricedCheckout());
  const std::string shown = ui_->dump();
  EXPECT_EQ(shown.find("Have account?please login"), std::string::npos) << "signed in" << shown;
  choose(*checkout(), "Coinlo");
  ui_->tap(ui_->oneWithText("PLACE ORDER"));
  auto wrapper = placed();
  ASSERT_TRUE(wrapper) << ui_->dump();
  const std::string orderId = *wrapper->serverOrder()->orderId;

  // The success screen follows the upload as the print service receives the photos.
  ASSERT_TRUE(drive([&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }))
      << ui_->dump();
  EXPECT_EQ(printKit_->photoUploads().size(), 3u);
  bool sawProgress = false;
  for (const auto& dump : progressDumps_)
    if (dump.find("text=\"" + GLWFillFormat(tx("Processing %d of %d images..."), {"2", "3"}) + "\"") !=
        std::string::npos)
      sawProgress = true;
  EXPECT_TRUE(sawProgress) << (progressDumps_.empty() ? std::string("no progress") : progressDumps_.back());

  // The page shows the order's number and amount.
  const std::string pageDump = ui_->dump();
  EXPECT_NE(pageDump.find("page="), std::string::npos) << pageDump;
  EXPECT_NE(pageDump.find(orderId), std::string::npos) << pageDump;
  char amount[32];
  std::snprintf(amount, sizeof amount, "%.2f", wrapper->serverOrder()->total.doubleValue());
  EXPECT_NE(pageDump.find(amount), std::string::npos) << pageDump;

  // "付款": the signed return confirms the order on the print service.
  const auto payments = pay_.service->payments();
  ASSERT_FALSE(payments.empty());
  platform::tapWebLink(*ui_, page()->webView(),
                       "/pay/confirm?payment=" + std::to_string(payments.size() - 1) + "&action=pay");
  ASSERT_TRUE(drive([&] { return servedStatus(kBuyer, orderId) == "CONFIRMED"; }))
      << servedStatus(kBuyer, orderId) << "\n"
      << ui_->dump();
  ASSERT_FALSE(router_->opened.empty());
  finishAndClose(wrapper);
}

// The service prices the order at 10.455 and signs its payment string with
// the total to the cent: the page asks that amount, and its payment confirms
// the order, which ends on the success screen with the update slot free.
TEST_F(PrintOrderRoad, ATotalWithAHalfCentIsPaidAsAskedAndTheOrderConfirmed) {
  ASSERT_NO_FATAL_FAILURE(pricedCheckout());
  printKit_->setOrderTotals(*kit().serverOrder()->orderId, platform::Dict{{"total", Value(10.455)}});
  choose(*checkout(), "Coinlo");
  ui_->tap(ui_->oneWithText("PLACE ORDER"));
  auto wrapper = placed();
  ASSERT_TRUE(wrapper) << ui_->dump();
  const std::string orderId = *wrapper->serverOrder()->orderId;
  // The amount the service priced differs from the checkout's: the person goes on.
  ASSERT_TRUE(goingOnUntil([&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }))
      << ui_->dump();
  const std::string pageDump = ui_->dump();
  EXPECT_NE(pageDump.find("total_fee%3D%2210.46%22"), std::string::npos) << pageDump;
  const auto payments = pay_.service->payments();
  ASSERT_FALSE(payments.empty());
  EXPECT_EQ(payments.back().order.at("total_fee"), "10.46");
  platform::tapWebLink(*ui_, page()->webView(),
                       "/pay/confirm?payment=" + std::to_string(payments.size() - 1) + "&action=pay");
  ASSERT_TRUE(drive([&] { return servedStatus(kBuyer, orderId) == "CONFIRMED"; }))
      << servedStatus(kBuyer, orderId) << "\n"
      << ui_->dump();
  EXPECT_EQ(servedOrder(kBuyer, orderId)["total"], Value(10.455));
  finishAndClose(wrapper);
  EXPECT_FALSE(kit().isProcessingOrderAfterUploadCompleted());
  EXPECT_TRUE(kit().processingImageUploadWrappers().empty());
}

// Guest checkout on and signed out of the print service: the address added
// in the checkout, PLACE ORDER opens the guest screen; an e-mail the service
// refuses shows its text and stays typed; submitted again, the checkout takes
// the order as the guest's and places it.
TEST_F(PrintOrderRoad, AGuestLeavesAnEmailAndPlacesTheOrderFromThePrintScreen) {
  auto screen = printTheThree();
  ASSERT_TRUE(screen) << ui_->dump();
  tapPrint();
  ASSERT_TRUE(drive([&] {
    auto* c = checkout();
    return c && kit().projectSpec() && c->numAPICallsMade() == 0 && !c->view()->viewWithTag(kGLWSpinnerIndicatorTag);
  })) << ui_->dump();
  ui_->settle();
  ASSERT_NE(GLWAuthUtils::currentLoggedInState(), 1);
  ASSERT_FALSE(kit().orderAddress());

  // The address row, signed out and without an address: the add screen at once.
  auto* summary = checkout();
  const auto& addressButton = *summary->addressButton;
  ui_->tap(addressButton, {addressButton.frame().size.width / 2, addressButton.frame().size.height - 10});
  ASSERT_TRUE(drive([&] { return kitTop<GLWKitContactEditController>() != nullptr; })) << ui_->dump();
  ui_->advance(platform::kPushTransitionDuration);
  auto* edit = kitTop<GLWKitContactEditController>();
  // Province and city come from their wheels; the rest is typed.
  edit->state->setText("浙江省");
  edit->city->setText("杭州市");
  for (const auto& [field, text] : {std::pair{edit->street1.get(), "文一路 1 号"}, std::pair{edit->zipCode.get(), "310000"},
                                    std::pair{edit->firstName.get(), "Bob"},
                                    std::pair{edit->teleNumber.get(), "13912345678"}}) {
    ui_->tap(*field);
    ui_->type(text);
  }
  auto done = edit->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(done && done->customView());
  ui_->tap(*done->customView());
  ASSERT_TRUE(drive([&] { return kitTop<GLWOrderSummaryViewController>() && kit().orderAddress(); })) << ui_->dump();
  ASSERT_TRUE(priced()) << ui_->dump();

  // PLACE ORDER signed out: the guest screen.
  ui_->tap(ui_->oneWithText("PLACE ORDER"));
  ASSERT_TRUE(drive([&] {
    auto* guest = kitTop<GLWGuestRegistrationController>();
    return guest && guest->nextButton->isEnabled();
  })) << ui_->dump();
  ui_->settle();
  auto* guest = kitTop<GLWGuestRegistrationController>();
  const std::string guestDump = ui_->dump();
  EXPECT_NE(guestDump.find(tx("Please enter your email and then finish your registration")), std::string::npos)
      << guestDump;
  EXPECT_TRUE(kit().processingImageUploadWrappers().empty()) << "nothing is placed yet";

  // An e-mail the service refuses: its text, and the address stays typed.
  printKit_->refuseNext("registrationrestricted", "INVALID_EMAIL_ADDRESS");
  ui_->tap(*guest->emailTextField);
  ui_->type(kGuest);
  guest->dismissKeyboard();
  ui_->settle();
  ui_->tap(*guest->termsSwitch);
  ui_->settle();
  ASSERT_TRUE(guest->termsSwitch->isOn());
  ui_->tap(*guest->nextButton);
  ASSERT_TRUE(drive([] { return platform::ModalRegistry::front() != nullptr; })) << ui_->dump();
  const std::string refused = ui_->dump();
  EXPECT_NE(refused.find(tx("Please enter a valid email.")), std::string::npos) << refused;
  ui_->alert().tap(0);
  ui_->settle();
  EXPECT_EQ(guest->emailTextField->text(), kGuest);
  EXPECT_FALSE(printKit_->accountPassword(kGuest));

  // Submitted again: back on the checkout as the guest.
  ui_->tap(*guest->nextButton);
  ASSERT_TRUE(drive([&] { return kitTop<GLWOrderSummaryViewController>() && !kitTop<GLWGuestRegistrationController>(); }))
      << ui_->dump();
  EXPECT_TRUE(printKit_->accountPassword(kGuest)) << "the guest account is registered";
  EXPECT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
  // The application's print account is another: the checkout's hint, and
  // the guest continues.
  ASSERT_TRUE(drive([] { return platform::ModalRegistry::front() != nullptr; })) << ui_->dump();
  EXPECT_EQ(ui_->alert().title(), tx("Login Hint"));
  ui_->alert().tap(tx("Continue to use"));
  ui_->settle();
  ASSERT_TRUE(priced()) << ui_->dump();
  EXPECT_EQ(printKit_->contactsOf(kGuest).size(), 1u) << "the address is saved again for the guest";

  // PLACE ORDER again, paid on delivery: the success screen.
  choose(*checkout(), "Cash on Delivery");
  ui_->tap(ui_->oneWithText("PLACE ORDER"));
  auto wrapper = placed();
  ASSERT_TRUE(wrapper) << ui_->dump();
  ASSERT_TRUE(drive([&] { return kitTop<GLWOrderSuccessViewController>() != nullptr; })) << ui_->dump();
  const std::string orderId = *wrapper->serverOrder()->orderId;
  ASSERT_TRUE(drive([&] { return servedStatus(kGuest, orderId) == "CONFIRMED"; }))
      << "status " << servedStatus(kGuest, orderId) << "\n"
      << [&] {
           std::string out;
           for (const auto& r : service_->requests())
             if (r.path.find("/services/") == 0) out += r.method + " " + r.path + "\n";
           return out;
         }();
  EXPECT_TRUE(pay_.service->payments().empty());
  finishAndClose(wrapper);
}

// Two orders in one run: the second checkout starts from nothing of the
// first (its order, its promotion code); it finds its recipient anew (the
// account's most recent address) and leaves the placed order as it is.
TEST_F(PrintOrderRoad, ASecondOrderInTheSameRunStartsAfresh) {
  ASSERT_NO_FATAL_FAILURE(checkoutWithACode());
  choose(*checkout(), "Cash on Delivery");
  ui_->tap(ui_->oneWithText("PLACE ORDER"));
  auto first = placed();
  ASSERT_TRUE(first) << ui_->dump();
  const std::string firstId = *first->serverOrder()->orderId;
  // The code's discount changed the amount: the person goes on with the order.
  ASSERT_TRUE(goingOnUntil([&] { return servedStatus(kBuyer, firstId) == "CONFIRMED"; })) << ui_->dump();
  finishAndClose(first);
  const platform::Value served = servedOrder(kBuyer, firstId);

  // The second order of the same photos.
  ASSERT_TRUE(printAllOf(*timeline_)) << ui_->dump();
  tapPrint();
  ASSERT_TRUE(priced()) << ui_->dump();
  auto* second = checkout();
  ASSERT_TRUE(second);
  const std::string shown = ui_->dump();
  EXPECT_NE(kit().serverOrder()->orderId, firstId) << "a new order, not the placed one";
  EXPECT_EQ(second->couponCodeTitle->text(), tx("ENTER PROMOTION CODE"));
  EXPECT_TRUE(second->discountLabel->isHidden()) << shown;
  EXPECT_EQ(shown.find("SPRING"), std::string::npos) << shown;
  EXPECT_NE(shown.find(tx("Received Name:") + "Bob"), std::string::npos) << "the account's latest address\n" << shown;
  EXPECT_EQ(servedOrder(kBuyer, firstId), served) << "the placed order is left as it was";
  ASSERT_EQ(printKit_->ordersOf(kBuyer).size(), 2u);
}

// The application signs the kit out after an order was priced with a
// promotion code; the next checkout, signed out and then signed in as
// another print account, shows nothing of it and gives the new account
// nothing of the first (no address saved in its book, no order of the first
// account updated).
TEST_F(PrintOrderRoad, AfterTheKitsSignOutAnotherAccountsCheckoutStartsAfresh) {
  printKit_->addAccount(kOther, "secret2");
  ASSERT_NO_FATAL_FAILURE(checkoutWithACode());
  const std::string firstId = *kit().serverOrder()->orderId;
  const platform::Value served = servedOrder(kBuyer, firstId);

  // The person leaves the checkout; the application signs the kit out.
  ui_->tap(ui_->oneWithLabel("CloseButton"));
  ASSERT_TRUE(drive([&] { return !kit().navigationController() && printScreen() && !printScreen()->presentedViewController(); }))
      << ui_->dump();
  PXPrintPhotoService::sharedInstance().logoutGlimperaWidget();
  ASSERT_FALSE(kit().existingAuth());
  ASSERT_FALSE(kit().getLoginSettingsFromCache());

  // Signed out: the next checkout.
  const auto before = service_->requests().size();
  tapPrint();
  ASSERT_TRUE(checkoutRests()) << ui_->dump() << [&] {
    std::string out;
    const auto all = service_->requests();
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].path.find("/services/") == 0) out += all[i].method + " " + all[i].path + " " + all[i].body.substr(0, 300) + "\n";
    return out;
  }();
  showsNothingOf(firstId, "SPRING");

  // Another account signs in from the checkout.
  ui_->tap(ui_->oneWithText(tx("Have account?please login")));
  // The sign-in comes in a stack of its own over the checkout.
  const auto signInScreen = [&]() -> GLWLoginController* {
    auto* c = kitTop<GLWOrderSummaryViewController>();
    auto* nav = c ? dynamic_cast<platform::NavigationController*>(c->presentedViewController()) : nullptr;
    return nav ? dynamic_cast<GLWLoginController*>(nav->topViewController()) : nullptr;
  };
  ASSERT_TRUE(drive([&] { return signInScreen() != nullptr; })) << ui_->dump();
  ui_->advance(platform::kModalTransitionDuration);
  auto* login = signInScreen();
  ui_->tap(*login->userNameField);
  ui_->type(kOther);
  ui_->tap(*login->passwordField);
  ui_->type("secret2");
  login->dismissKeyboard();
  ui_->settle();
  ui_->tap(*login->signInButton);
  ASSERT_TRUE(drive([&] {
    if (auto front = platform::ModalRegistry::front(); front && ui_->alert().title() == tx("Login Hint")) {
      // This account is not the one the application is bound to: go on with it.
      ui_->alert().tap(tx("Continue to use"));
      ui_->settle();
    }
    return GLWAuthUtils::currentLoggedInState() == 1 && !signInScreen() && !platform::ModalRegistry::front();
  })) << ui_->dump();
  ASSERT_TRUE(checkoutRests()) << ui_->dump();
  EXPECT_EQ(signedInUserId(), printKit_->userIdOf(kOther));
  showsNothingOf(firstId, "SPRING");
  EXPECT_TRUE(printKit_->contactsOf(kOther).empty()) << "nothing of the first account reaches the new one's book";
  EXPECT_EQ(servedOrder(kBuyer, firstId), served) << "the first account's order is left as it was";
}

}  // namespace
