// PaymentClient: the stand-in of the payment service's client library. On a
// phone, paying hands a signed order string to the payment application,
// which returns to this application by opening a URL of its scheme; here the
// payment application is a web page of the device (`setPageAddress`: the main
// job's process entry and tests set it, the local service serves it,
// testing/payment_service.h).
//
//   auto& client = platform::PaymentClient::defaultService();
//   client.pay(orderString, "PXPrintoApp", [](const platform::Value& result) { ... });
//   ...  // later the application's openURL hears "pxprintoapp://safepay/?…"
//   client.processOrderWithPaymentResult(url, [](const platform::Value& result) { ... });
//
// - `pay(orderString, scheme, completion)` records the call and presents,
//   full screen over the key window's top-most controller, a web view screen
//   (in a navigation controller, with a "关闭" button) on
//   "<page address>?order=<order string>&scheme=<scheme>". When the page
//   leads to an address of `scheme` (a link, or a redirect, which the web
//   view then cannot load), the page is dismissed and the application is
//   reopened with that URL (`Application::deliverURL`), as the payment
//   application does; `completion` is not called then: the answer travels
//   through the URL.
// - No page address set (or no window to present over): `completion` at once
//   with resultStatus "6002" (network error), and a log line.
// - A page that fails to load stays on screen with its error (a label
//   showing "付款页面加载失败" and the error's text); "关闭" dismisses the page
//   and answers "6001" (cancelled by the user), as it does on a page that
//   loaded.
// - `processOrderWithPaymentResult(url, completion)` decodes a return URL
//   whose host is "safepay" (payment result) or "platformapi" (authorisation
//   result): its query's "resultStatus", "memo" and "result" values
//   (percent-decoded; "" when absent) into a Dict with those three keys,
//   handed to `completion` before the call returns; it answers true. A URL
//   of another host is not the client's: false, and `completion` is not
//   called.
//
// `payCalls` and `returnCalls` record what the client was handed (for
// tests); `reset` forgets them.
//
// Threads: main thread only. Ownership: the presented screen holds the
// completion until it answers or is dismissed.
// Failure: none thrown; the result statuses above.
#pragma once

#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/text/url.h"

namespace platform {

inline constexpr const char* kPaymentResultStatusKey = "resultStatus";
inline constexpr const char* kPaymentMemoKey = "memo";
inline constexpr const char* kPaymentResultKey = "result";
// The source application named when the payment page reopens this one.
inline constexpr const char* kPaymentSourceApplication = "payment-service";

class PaymentClient {
 public:
  using Completion = RepeatingCallback<void(const Value& result)>;

  struct PayCall {
    std::string orderString;
    std::string scheme;
  };

  static PaymentClient& defaultService();
  // The device's payment page, an http or https address ("" for none).
  static void setPageAddress(std::string address);
  static std::string pageAddress();

  void pay(const std::string& orderString, const std::string& scheme, Completion completion);
  bool processOrderWithPaymentResult(const URL& url, const Completion& completion);
  // The Dict of a return URL of host "safepay" or "platformapi"; null otherwise.
  static Value decodeReturnURL(const URL& url);

  std::vector<PayCall> payCalls() const { return calls_.get(); }
  // The return URLs handed to `processOrderWithPaymentResult`, oldest first,
  // with what they were taken for.
  enum class ReturnKind { PaymentResult, AuthorisationResult, NotTheClients };
  struct ReturnCall {
    std::string url;
    ReturnKind kind;
    friend bool operator==(const ReturnCall&, const ReturnCall&) = default;
  };
  std::vector<ReturnCall> returnCalls() const { return returns_.get(); }
  // Forgets the recorded calls and the page address (tests).
  void reset();

 private:
  PaymentClient() = default;
  PaymentClient(const PaymentClient&) = delete;
  PaymentClient& operator=(const PaymentClient&) = delete;

  Guarded<std::vector<PayCall>> calls_;
  Guarded<std::vector<ReturnCall>> returns_;
};

}  // namespace platform
