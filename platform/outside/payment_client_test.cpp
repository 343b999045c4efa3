// The payment client against the local payment page, over real HTTP.
#include "platform/outside/payment_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view_driver.h"
#include "platform/ui/web_view_screen.h"
#include "testing/payment_service.h"

namespace platform {
namespace {

// The fields are quoted values joined by "&", with sign and sign_type last. The page is expected
// to show out_trade_no and total_fee from this order.
const std::string kOrder =
    "partner=\"2088000000000001\"&out_trade_no=\"GLW_P_20240101\"&subject=\"照片冲印\"&body=\"4x6\"&total_fee=\"12.50\""
    "&notify_url=\"http://127.0.0.1/notify\"&service=\"mobile.securitypay.pay\"&_input_charset=\"utf-8\""
    "&payment_type=\"1\"&seller_id=\"seller@example.com\"&it_b_pay=\"1d\"&sign=\"c2lnbg%3D%3D\"&sign_type=\"RSA\"";

// The application's delegate: the URLs it is reopened with.
struct Reopened : ApplicationDelegate {
  std::vector<std::string> urls;
  std::vector<std::string> sources;
  // Records each reopening URL and the source application named with it. Returning true claims the
  // URL.
  bool openURL(Application&, const URL& url, const std::string& source, const Value&) override {
    urls.push_back(url.absoluteString());
    sources.push_back(source);
    return true;
  }
};

// The signed content and the signature of a result text.
struct Signed {
  std::string content;
  std::string signature;
};
// Finds `&sign_type="`, whose 12 characters end at the opening quote, and skips to the quote that
// closes its value. It then takes the value of the `sign="` that follows, whose 6 characters end
// at its quote. The content is everything before the sign_type marker. For example,
// `a="1"&sign_type="RSA"&sign="xyz"` gives `a="1"` and `xyz`. Both markers must be present.
Signed split(const std::string& result) {
  const auto marker = result.find("&sign_type=\"");
  const auto sign = result.find("sign=\"", result.find('"', marker + 12) + 1);
  const auto start = sign + 6;
  return {result.substr(0, marker), result.substr(start, result.find('"', start) - start)};
}

class PaymentClientTest : public ::testing::Test {
 protected:
  // Each test gets a fresh key and service, the Reopened delegate, and a plain root controller on
  // the driver's window, so pay has something to present over.
  void SetUp() override {
    PaymentClient::defaultService().reset();
    auto key = localsvc::RSATestKey::generate();
    ASSERT_TRUE(key);
    payments = std::make_shared<localsvc::PaymentService>(*key);
    service.addService(payments);
    ASSERT_TRUE(service.start());
    Application::shared().setDelegate(reopened);
    root = std::make_shared<ViewController>();
    driver.window().setRootViewController(root);
    driver.settle();
  }
  void TearDown() override {
    service.stop();
    PaymentClient::defaultService().reset();
  }

  // The top screen of the presented navigation controller; nullptr when nothing, or something
  // else, is presented.
  WebViewScreen* page() const {
    auto* nav = dynamic_cast<NavigationController*>(root->presentedViewController());
    return nav ? dynamic_cast<WebViewScreen*>(nav->topViewController()) : nullptr;
  }
  // Runs the main loop until the page has finished loading with full progress, within a limit of
  // 10.
  bool pageLoaded() {
    return MainLoop::shared().runUntil(
        [&] { return page() && !page()->webView().isLoading() && page()->progress() == 1; }, 10);
  }
  // Waits for exactly one reopening; callers clear urls beforehand so earlier reopenings do not
  // count.
  bool reopenedOnce() {
    return MainLoop::shared().runUntil([&] { return reopened->urls.size() == 1; }, 10);
  }

  UiDriver driver;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::PaymentService> payments;
  std::shared_ptr<Reopened> reopened = std::make_shared<Reopened>();
  std::shared_ptr<ViewController> root;
  std::vector<Value> answers;
  // Collects every direct answer. Tests that expect the result through the URL check that this
  // list stays empty.
  PaymentClient::Completion answer = [this](const Value& result) { answers.push_back(result); };
};

TEST_F(PaymentClientTest, PayingOnThePageReopensTheApplicationWithAVerifiableResult) {
  PaymentClient::setPageAddress(service.baseURL() + "/pay");
  PaymentClient::defaultService().pay(kOrder, "PXPrintoApp", answer);
  driver.settle();
  ASSERT_TRUE(pageLoaded());
  driver.settle();
  const std::string dump = driver.dump();
  EXPECT_NE(dump.find("page=" + service.baseURL() + "/pay?order="), std::string::npos) << dump;
  EXPECT_NE(dump.find("GLW_P_20240101"), std::string::npos) << dump;
  EXPECT_NE(dump.find("12.50"), std::string::npos) << dump;
  ASSERT_EQ(PaymentClient::defaultService().payCalls().size(), 1u);
  EXPECT_EQ(PaymentClient::defaultService().payCalls()[0].orderString, kOrder);
  ASSERT_EQ(payments->payments().size(), 1u);
  EXPECT_EQ(payments->payments()[0].order.at("out_trade_no"), "GLW_P_20240101");
  EXPECT_EQ(page()->webView().page()->title, "付款");

  // The confirm link makes the service lead to the application's scheme; the screen catches that,
  // dismisses itself and reopens the application.
  tapWebLink(driver, page()->webView(), "/pay/confirm?payment=0&action=pay");
  ASSERT_TRUE(reopenedOnce());
  driver.settle();
  EXPECT_EQ(root->presentedViewController(), nullptr) << "the page is dismissed";
  EXPECT_TRUE(answers.empty()) << "the answer travels through the URL";
  EXPECT_EQ(reopened->sources[0], kPaymentSourceApplication);

  const auto url = URL::parse(reopened->urls[0]);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), "safepay");
  std::optional<Value> decoded;
  EXPECT_TRUE(PaymentClient::defaultService().processOrderWithPaymentResult(
      *url, [&](const Value& result) { decoded = result; }));
  ASSERT_TRUE(decoded);
  // Exactly three keys, whatever the URL's query holds.
  EXPECT_EQ(decoded->dict().size(), 3u);
  EXPECT_EQ((*decoded)[kPaymentResultStatusKey].text(), "9000");
  EXPECT_EQ((*decoded)[kPaymentMemoKey].text(), "");
  const std::string result = (*decoded)[kPaymentResultKey].text();
  const Signed s = split(result);
  // The signed content covers only partner, out_trade_no, total_fee and success, not the whole
  // order.
  EXPECT_EQ(s.content,
            "partner=\"2088000000000001\"&out_trade_no=\"GLW_P_20240101\"&total_fee=\"12.50\"&success=\"true\"");
  EXPECT_TRUE(payments->key().verifySHA1(s.content, s.signature));
  EXPECT_NE(result.find("&sign_type=\"RSA\"&sign=\""), std::string::npos);
}

TEST_F(PaymentClientTest, CancellingAndScriptedOutcomesComeBackThroughTheURL) {
  PaymentClient::setPageAddress(service.baseURL() + "/pay");
  struct Case {
    const char* link;
    std::optional<localsvc::PaymentService::Outcome> script;
    const char* status;
    bool verifies;
  };
  using Outcome = localsvc::PaymentService::Outcome;
  // Cancelling gives "6001", a Refused script gives "4000", and WrongSignature still says "9000"
  // but fails verification. The payment index i matches the service's list because each pay adds
  // one entry.
  const std::vector<Case> cases = {
      {"cancel", std::nullopt, "6001", true},
      {"pay", Outcome::Refused, "4000", true},
      {"pay", Outcome::WrongSignature, "9000", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.status);
    reopened->urls.clear();
    // A script applies only to the next payment.
    if (c.script) payments->scriptNextPayment(*c.script);
    PaymentClient::defaultService().pay(kOrder, "PXPrintoApp", answer);
    ASSERT_TRUE(pageLoaded());
    tapWebLink(driver, page()->webView(),
               "/pay/confirm?payment=" + std::to_string(i) + "&action=" + std::string(c.link));
    ASSERT_TRUE(reopenedOnce());
    driver.settle();
    const Value decoded = PaymentClient::decodeReturnURL(*URL::parse(reopened->urls[0]));
    EXPECT_EQ(decoded[kPaymentResultStatusKey].text(), c.status);
    const Signed s = split(decoded[kPaymentResultKey].text());
    EXPECT_EQ(payments->key().verifySHA1(s.content, s.signature), c.verifies);
  }
  EXPECT_TRUE(answers.empty());
}

// reset in SetUp cleared the page address, so pay answers "6002" synchronously and presents
// nothing.
TEST_F(PaymentClientTest, WithoutAPageAddressPayAnswers6002AtOnce) {
  PaymentClient::defaultService().pay(kOrder, "PXPrintoApp", answer);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0][kPaymentResultStatusKey].text(), "6002");
  driver.settle();
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(PaymentClient::defaultService().payCalls().size(), 1u) << "the call is recorded all the same";
}

TEST_F(PaymentClientTest, APageThatFailsStaysWithItsErrorAndCloseAnswers6001) {
  const std::string closed = service.baseURL() + "/pay";
  // Stopping the service first makes the page load fail; progress reaching 1 marks the end of the
  // failed load.
  service.stop();
  PaymentClient::setPageAddress(closed);
  PaymentClient::defaultService().pay(kOrder, "PXPrintoApp", answer);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return page() && page()->progress() == 1; }, 10));
  driver.settle();
  EXPECT_NE(driver.dump().find("付款页面加载失败"), std::string::npos) << driver.dump();
  EXPECT_TRUE(answers.empty());

  // Tapping close both dismisses the page and answers once, with no reopening.
  driver.tap(driver.oneWithText("关闭"));
  driver.settle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0][kPaymentResultStatusKey].text(), "6001");
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_TRUE(reopened->urls.empty());
}

TEST_F(PaymentClientTest, OnlySafepayAndPlatformapiReturnsAreTheClients) {
  // The stand-in's own return URLs, and the authorisation return of "/auth".
  const std::string paid = payments->resultURL("PXPrintoApp", kOrder, "9000");
  const Value decoded = PaymentClient::decodeReturnURL(*URL::parse(paid));
  EXPECT_EQ(decoded[kPaymentResultStatusKey].text(), "9000");
  EXPECT_TRUE(payments->key().verifySHA1(split(decoded[kPaymentResultKey].text()).content,
                                         split(decoded[kPaymentResultKey].text()).signature));

  const auto auth = URL::parse("pxprintoapp://platformapi/?resultStatus=9000&memo=&result=success%3D%22true%22");
  int heard = 0;
  EXPECT_TRUE(PaymentClient::defaultService().processOrderWithPaymentResult(*auth, [&](const Value& r) {
    ++heard;
    EXPECT_EQ(r[kPaymentResultKey].text(), "success=\"true\"");
  }));
  EXPECT_EQ(heard, 1);

  // Covers another host, another scheme, an http URL whose host only starts with "safepay", and a
  // URL with no host. None of them is taken, and the completion is never called.
  for (const char* other : {"pxprintoapp://other/?resultStatus=9000", "plimbo://photos", "http://safepay.example/x",
                            "pxprintoapp:safepay"}) {
    SCOPED_TRACE(other);
    const auto url = URL::parse(other);
    ASSERT_TRUE(url);
    EXPECT_FALSE(PaymentClient::defaultService().processOrderWithPaymentResult(*url, [&](const Value&) { ++heard; }));
  }
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace platform
