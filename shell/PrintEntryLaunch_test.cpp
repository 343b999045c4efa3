// The print kit's payment return through the application as its process
// entry launches it (QMLaunchApplication): the local payment page reopens
// the application with the return URL (Application::deliverURL), the
// application delegate's routing hands it to the kit's entry object, and
// the kit's controller checks the signed result and confirms the processing
// order. Returns of another host, or with a garbled query, change nothing.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"
#include "platform/ui/web_view_screen.h"
#include "platform/ui/window.h"
#include "print/GLWWidgetController.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "service/RPC/QMRPCClient.h"
#include "session/QMSessionService.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "platform/db/record.h"
#include "shell/AppDelegate.h"
#include "shell/QMApplicationMain.h"
#include "shell/test_support.h"
#include "testing/payment_service.h"
#include "tracking/Tracker/start_test_support.h"

namespace {

using namespace shell_test;
using platform::MainLoop;

constexpr const char* kOrder =
    "partner=\"2088000000000001\"&out_trade_no=\"GLW_CN_8001\"&subject=\"prints\"&total_fee=\"20.00\"";

class PrintEntryLaunchTest : public LaunchedApplicationTest {
 protected:
  void prepareServices() override {
    auto key = localsvc::RSATestKey::generate();
    ASSERT_TRUE(key);
    paymentPublicKey_ = key->publicKeyBase64;
    payments_ = std::make_shared<localsvc::PaymentService>(*key);
    paymentService_.addService(payments_);
    ASSERT_TRUE(paymentService_.start());
  }
  std::string extraTableEntries() const override {
    return ", 'print_kit': {'payment_public_key': {'default': '" + paymentPublicKey_ + "'}}";
  }
  void beforeLaunch() override {
    platform::PaymentClient::defaultService().reset();
    platform::PaymentClient::setPageAddress(paymentService_.baseURL() + "/pay");
    GLWWidgetController::sharedController().resetForTesting();
    // The order that waits for its payment.
    wrapper_ = std::make_shared<GLWImageUploadWrapper>();
    auto order = std::make_shared<GLWOrder>();
    order->orderId = "GLW_CN_8001";
    order->total = platform::Value(20.0);
    order->signature = kOrder;  // the order string the page is asked to pay
    wrapper_->setServerOrder(order);
    wrapper_->setOrderPlaceState(2);
    wrapper_->setIsCoinloProcessing(true);
    GLWWidgetController::sharedController().addProcessingImageUploadWrapper(wrapper_);
  }
  void releaseOwnServices() override { paymentService_.stop(); }
  void afterLoopIdle() override {
    platform::PaymentClient::defaultService().reset();
    GLWWidgetController::sharedController().resetForTesting();
  }

  std::optional<bool> deliver(const std::string& text) {
    auto url = platform::URL::parse(text);
    EXPECT_TRUE(url) << text;
    if (!url) return std::nullopt;
    std::optional<bool> handled;
    platform::Application::shared().deliverURL(*url, platform::kPaymentSourceApplication, {},
                                               [&](bool h) { handled = h; });
    ui_->settle();
    return handled;
  }
  platform::WebViewScreen* page() const {
    auto* top = delegate_->window()->rootViewController().get();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    auto* nav = dynamic_cast<platform::NavigationController*>(top);
    return nav ? dynamic_cast<platform::WebViewScreen*>(nav->topViewController()) : nullptr;
  }

  localsvc::LocalService paymentService_;
  std::shared_ptr<localsvc::PaymentService> payments_;
  std::string paymentPublicKey_;
  std::shared_ptr<GLWImageUploadWrapper> wrapper_;
};

TEST_F(PrintEntryLaunchTest, ThePagesReturnConfirmsTheOrderAndOtherReturnsChangeNothing) {
  // Another host, and a garbled query: taken by the kit, nothing fails.
  platform::LogCapture log;
  EXPECT_EQ(deliver("PXPrintoApp://elsewhere/?resultStatus=9000"), true);
  EXPECT_EQ(deliver("PXPrintoApp://safepay/?resultStatus%3D9000&&result=%FF%FE"), true);
  EXPECT_TRUE(wrapper_->calls.empty());
  EXPECT_TRUE(wrapper_->isCoinloProcessing());
  EXPECT_TRUE(log.contains("a return of another host is not the payment service's: elsewhere"));
  EXPECT_TRUE(log.contains("payment return without a readable result status"));
  using Kind = platform::PaymentClient::ReturnKind;
  const auto returns = platform::PaymentClient::defaultService().returnCalls();
  ASSERT_EQ(returns.size(), 1u) << "only the payment service's host reaches its client";
  EXPECT_EQ(returns[0].kind, Kind::PaymentResult);

  // Paid on the payment page: the application is reopened with the signed return.
  platform::PaymentClient::defaultService().pay(kOrder, "PXPrintoApp", [](const platform::Value&) {});
  ui_->settle();
  ASSERT_TRUE(MainLoop::shared().runUntil(
      [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 10));
  ui_->settle();
  platform::tapWebLink(*ui_, page()->webView(), "/pay/confirm?payment=0&action=pay");
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !wrapper_->calls.empty() && !page(); }, 10));
  EXPECT_EQ(wrapper_->calls, (std::vector<std::string>{"setCoinloOrderDic:", "confirmOrder"}));
  EXPECT_TRUE(wrapper_->coinloCompleted());
  EXPECT_FALSE(wrapper_->isCoinloProcessing());
  EXPECT_EQ(wrapper_->coinloOrderDic().at("out_trade_no").text(), "GLW_CN_8001");
  EXPECT_EQ(platform::PaymentClient::defaultService().returnCalls().size(), 2u);
  EXPECT_EQ(payments_->payments().at(0).status, "9000");
}

}  // namespace
