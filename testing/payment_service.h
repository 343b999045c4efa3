// PaymentService: the local stand-in of the payment service's page on the
// device (what the payment application shows), at "/pay" of the local
// service.
//
//   GET /pay?order=<order string>&scheme=<return scheme>
//       a page (text/html) showing the order's "out_trade_no", "subject" and
//       "total_fee" (read from the order string's key="value" pairs) and two
//       links, "付款" (pay) and "取消" (cancel), to "/pay/confirm".
//   GET /pay/confirm?payment=<n>&action=pay|cancel
//       answers 302 to the return URL of payment n (`resultURL`): status 9000
//       for pay (or the status scripted for the next payment), 6001 for
//       cancel.
//   GET /auth?scheme=<return scheme>
//       answers 302 to an authorisation return, "<scheme>://platformapi/?…".
//
// Return URLs: "<scheme>://safepay/?resultStatus=<status>&memo=<memo>&result=<result>",
// each value percent-escaped. The result text is the signed content, the
// pairs partner, out_trade_no, total_fee and success (each key="value",
// joined by "&"), followed by `&sign_type="RSA"` and `&sign="<Base64>"`,
// the PKCS#1 v1.5 signature over SHA-1 of the content under the service's
// private key (made at test time, testing/rsa_test_key.h; `plimbo_service
// --payment KEYFILE` reads a PEM file).
//
// Tests script the next payment's outcome (a refusal with 4000, a wrong
// signature, another order id, another amount, or the return of the latest
// earlier payment that was paid: that payment's genuine signed result handed
// back for this one) and read back every payment.
//
// Threads: any (handlers run on the service's threads). Failure: a payment
// number that is not known answers 404, and so does a pay scripted to hand
// back an earlier result when no earlier payment was paid; an order string
// without pairs shows empty fields.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/local_service.h"
#include "testing/rsa_test_key.h"

namespace localsvc {

class PaymentService : public Service {
 public:
  enum class Outcome { AsAsked, Refused, WrongSignature, OtherOrderId, OtherAmount, EarlierResult };

  struct Payment {
    std::string orderString;
    std::string scheme;
    std::map<std::string, std::string> order;  // the order string's pairs, unquoted
    std::string action;                        // "", "pay" or "cancel"
    std::string status;                        // of the return, once confirmed
    std::string returnURL;
  };

  explicit PaymentService(RSATestKey key) : key_(std::move(key)) {}

  std::string name() const override { return "payment"; }
  void install(LocalService& host) override;

  const RSATestKey& key() const { return key_; }
  // The outcome of the next payment that is paid (once).
  void scriptNextPayment(Outcome outcome);
  std::vector<Payment> payments() const;

  // The return URL of a payment of `orderString` with `status` (9000 paid,
  // 6001 cancelled, 4000 refused), as the page redirects to it.
  std::string resultURL(const std::string& scheme, const std::string& orderString, const std::string& status,
                        Outcome outcome = Outcome::AsAsked) const;

  // The key="value" pairs of an order string, unquoted.
  static std::map<std::string, std::string> orderPairs(const std::string& orderString);

 private:
  RSATestKey key_;
  mutable std::mutex mu_;
  std::vector<Payment> payments_;
  Outcome next_ = Outcome::AsAsked;
};

}  // namespace localsvc
