// The print kit's payment return as a person meets it: the local payment
// page paid or cancelled, the application reopened with the return URL
// (Application::deliverURL), routed by the application delegate to the kit,
// whose controller checks the signed result and lets the processing order
// confirm or fail.
#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"
#include "platform/ui/web_view_screen.h"
#include "print/GLWWidgetController.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "shell/AppDelegate.h"
#include "testing/local_service.h"
#include "testing/payment_service.h"

namespace {

using platform::MainLoop;

// Its out_trade_no matches the order id given to the wrapper in SetUp; the paid test reads it back
// from the wrapper's order dictionary.
constexpr const char* kReturnOrder =
    "partner=\"2088000000000001\"&out_trade_no=\"GLW_P_7\"&subject=\"prints\"&total_fee=\"12.50\"";

class PrintPaymentReturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PaymentClient::defaultService().reset();
    GLWWidgetController::sharedController().resetForTesting();
    // Each test uses a fresh key pair. The kit verifies returns against the public half, which is
    // put into the config table below.
    auto key = localsvc::RSATestKey::generate();
    ASSERT_TRUE(key);
    payments = std::make_shared<localsvc::PaymentService>(*key);
    service.addService(payments);
    ASSERT_TRUE(service.start());
    // TearDown clears this override with nullopt, so later tests see the default table.
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"payment_public_key\": {\"default\": \"" +
                                   key->publicKeyBase64 + "\"}}}");
    // Without the delegate, `deliverURL` would not be routed to the kit; TearDown sets it back to
    // null.
    platform::Application::shared().setDelegate(delegate);
    root = std::make_shared<platform::ViewController>();
    // The payment page is presented over this root, and `page` looks for it there.
    driver.window().setRootViewController(root);
    driver.settle();
    platform::PaymentClient::setPageAddress(service.baseURL() + "/pay");
    wrapper = std::make_shared<GLWImageUploadWrapper>();
    auto order = std::make_shared<GLWOrder>();
    order->orderId = "GLW_P_7";
    order->total = platform::Value(12.5);
    order->signature = kReturnOrder;  // the order string the page is asked to pay
    wrapper->setServerOrder(order);
    // The forged-return test checks that the processing flag set here is still set after the
    // forged deliveries.
    wrapper->setOrderPlaceState(2);
    wrapper->setIsCoinloProcessing(true);
    // Registering the wrapper with the shared controller is how a delivered return reaches it.
    GLWWidgetController::sharedController().addProcessingImageUploadWrapper(wrapper);
  }
  void TearDown() override {
    platform::Application::shared().setDelegate(nullptr);
    service.stop();
    platform::PaymentClient::defaultService().reset();
    QMEnvConfig::overrideTableText(std::nullopt);
    GLWWidgetController::sharedController().resetForTesting();
  }
  // Null when nothing is presented or the top screen is not a web screen; `answerOnThePage` uses
  // that as the sign the page has closed.
  platform::WebViewScreen* page() const {
    auto* nav = dynamic_cast<platform::NavigationController*>(root->presentedViewController());
    return nav ? dynamic_cast<platform::WebViewScreen*>(nav->topViewController()) : nullptr;
  }
  // Pays (or cancels) on the page; true once the application was reopened
  // and the page is gone.
  bool answerOnThePage(const std::string& action) {
    // The completion is ignored; the outcome is observed through the wrapper's recorded calls.
    platform::PaymentClient::defaultService().pay(kReturnOrder, "PXPrintoApp", [](const platform::Value&) {});
    driver.settle();
    if (!MainLoop::shared().runUntil(
            [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 10))
      return false;
    driver.settle();
    // Checks that the page actually received this order string.
    EXPECT_NE(driver.dump().find("GLW_P_7"), std::string::npos) << driver.dump();
    platform::tapWebLink(driver, page()->webView(), "/pay/confirm?payment=0&action=" + action);
    // Success needs both things: a call on the wrapper and the page gone.
    return MainLoop::shared().runUntil([&] { return !wrapper->calls.empty() && !page(); }, 10);
  }

  platform::TemporaryRoot temporary;
  platform::UiDriver driver;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::PaymentService> payments;
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::shared_ptr<platform::ViewController> root;
  std::shared_ptr<GLWImageUploadWrapper> wrapper;
};

TEST_F(PrintPaymentReturnTest, PaidOnThePageTheOrderIsConfirmed) {
  ASSERT_TRUE(answerOnThePage("pay"));
  // Order matters: the order dictionary is set before the confirm.
  EXPECT_EQ(wrapper->calls, (std::vector<std::string>{"setCoinloOrderDic:", "confirmOrder"}));
  EXPECT_FALSE(wrapper->isCoinloProcessing());
  EXPECT_TRUE(wrapper->coinloCompleted());
  EXPECT_EQ(wrapper->coinloOrderDic().at("out_trade_no").text(), "GLW_P_7");
}

TEST_F(PrintPaymentReturnTest, CancelledOnThePageTheOrderFails) {
  ASSERT_TRUE(answerOnThePage("cancel"));
  EXPECT_EQ(wrapper->calls, (std::vector<std::string>{"notifyOtherProcessingAfterUploadCompletedStartNeededOrder",
                                                      "handleOrderFailed"}));
  EXPECT_FALSE(wrapper->isCoinloProcessing());
  EXPECT_FALSE(wrapper->coinloCompleted());
}

TEST_F(PrintPaymentReturnTest, AForgedReturnDeliveredToTheApplicationChangesNothing) {
  using Outcome = localsvc::PaymentService::Outcome;
  // Each outcome spoils one part of an otherwise paid ("9000") return: the signature, the order id
  // or the amount.
  for (Outcome outcome : {Outcome::WrongSignature, Outcome::OtherOrderId, Outcome::OtherAmount}) {
    auto url = platform::URL::parse(payments->resultURL("PXPrintoApp", kReturnOrder, "9000", outcome));
    ASSERT_TRUE(url);
    std::optional<bool> handled;
    platform::Application::shared().deliverURL(*url, platform::kPaymentSourceApplication, {},
                                               [&](bool h) { handled = h; });
    driver.settle();
    // The application still takes every forged URL; the rejection happens inside the kit, which is
    // why the wrapper checks below carry the test.
    EXPECT_EQ(handled, true);
  }
  EXPECT_TRUE(wrapper->calls.empty());
  EXPECT_TRUE(wrapper->isCoinloProcessing());
}

}  // namespace
