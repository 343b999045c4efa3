/*
 * Serves the payment page routes on the host: "/pay" records each request as a numbered Payment
 * and shows a page whose pay and cancel links carry that number, "/pay/confirm" looks the number
 * up and redirects to a signed return URL built by `resultURL`, and "/auth" redirects to a fixed
 * authorisation result. `orderPairs` splits order strings both when a payment is recorded and when
 * its result is built. The payments list and the scripted next outcome are shared between handler
 * threads and guarded by `mu_`; `resultURL` reads only `key_` and its arguments.
 */
#include "testing/payment_service.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/percent_encoding.h"

namespace localsvc {
namespace {

// Applied to each of the return URL's three query values, so the nested result text is carried as
// a single value.
std::string escapeValue(const std::string& text) {
  return platform::percentEscape(text, platform::PercentEscapeSet::queryValue());
}

// Escapes text placed in the page, one character at a time, so nothing is escaped twice: `a<"b"&c`
// becomes `a&lt;&quot;b&quot;&amp;c`.
std::string html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Paid ("9000") and any status other than 6001 and 4000 get an empty memo.
std::string memoFor(const std::string& status) {
  if (status == "9000") return "";
  if (status == "6001") return "用户中途取消";
  if (status == "4000") return "订单支付失败";
  return "";
}

}  // namespace

// Splits on every '&' and then on the first '=', so `a="1"&b=2&c` gives {a: 1, b: 2}, and "c" is
// dropped for having no '='. A later duplicate key overwrites an earlier one; an empty string
// yields one empty segment and so an empty map.
std::map<std::string, std::string> PaymentService::orderPairs(const std::string& orderString) {
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  while (start <= orderString.size()) {
    std::size_t end = orderString.find('&', start);
    if (end == std::string::npos) end = orderString.size();
    const std::string pair = orderString.substr(start, end - start);
    if (const auto eq = pair.find('='); eq != std::string::npos) {
      std::string value = pair.substr(eq + 1);
      // Quotes are removed only when both ends carry one, so a lone `"` stays as it is.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      pairs[pair.substr(0, eq)] = value;
    }
    // When the last segment ends at the string's end, `start` becomes size + 1 and the loop stops.
    start = end + 1;
  }
  return pairs;
}

// Only a "pay" confirmation takes this outcome (and resets it); a cancel leaves it waiting.
void PaymentService::scriptNextPayment(Outcome outcome) {
  std::lock_guard lock(mu_);
  next_ = outcome;
}

std::vector<PaymentService::Payment> PaymentService::payments() const {
  std::lock_guard lock(mu_);
  return payments_;
}

std::string PaymentService::resultURL(const std::string& scheme, const std::string& orderString,
                                      const std::string& status, Outcome outcome) const {
  auto order = orderPairs(orderString);
  // `order[...]` inserts empty values for missing keys, so the content always has all four pairs
  // even for an order string without them.
  if (outcome == Outcome::OtherOrderId) order["out_trade_no"] += "-other";
  if (outcome == Outcome::OtherAmount) order["total_fee"] = "0.01";
  const std::string content = "partner=\"" + order["partner"] + "\"&out_trade_no=\"" + order["out_trade_no"] +
                              "\"&total_fee=\"" + order["total_fee"] + "\"&success=\"" +
                              (status == "9000" ? "true" : "false") + "\"";
  // For WrongSignature the signed text has an extra pair that the sent content lacks, so the
  // signature does not verify against what is sent.
  const std::string signature =
      key_.signSHA1(outcome == Outcome::WrongSignature ? content + "&tampered=\"1\"" : content);
  const std::string result = content + "&sign_type=\"RSA\"&sign=\"" + signature + "\"";
  return scheme + "://safepay/?resultStatus=" + escapeValue(status) + "&memo=" + escapeValue(memoFor(status)) +
         "&result=" + escapeValue(result);
}

void PaymentService::install(LocalService& host) {
  host.route("GET", "/pay", [this](const httplib::Request& req, httplib::Response& res) {
    Payment p;
    p.orderString = req.get_param_value("order");
    p.scheme = req.get_param_value("scheme");
    p.order = orderPairs(p.orderString);
    std::size_t number;
    {
      std::lock_guard lock(mu_);
      number = payments_.size();
      payments_.push_back(p);
    }
    // The page's links carry this index, which `/pay/confirm` checks against `payments_`.
    const std::string n = std::to_string(number);
    const std::string page =
        "<html><head><meta charset=\"utf-8\"><title>付款</title></head><body>\n"
        "<p>订单号 " + html(p.order["out_trade_no"]) + "</p>\n"
        "<p>商品 " + html(p.order["subject"]) + "</p>\n"
        "<p>金额 " + html(p.order["total_fee"]) + "</p>\n"
        "<a href=\"/pay/confirm?payment=" + n + "&amp;action=pay\">付款</a>\n"
        "<a href=\"/pay/confirm?payment=" + n + "&amp;action=cancel\">取消</a>\n"
        "</body></html>\n";
    res.set_content(page, "text/html; charset=utf-8");
  });

  host.route("GET", "/pay/confirm", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string action = req.get_param_value("action");
    char* end = nullptr;
    const std::string number = req.get_param_value("payment");
    // Rejects an empty number and any trailing characters ("2x" stops at 'x'); "-1" parses to a
    // huge value that fails the range check.
    const unsigned long n = std::strtoul(number.c_str(), &end, 10);
    std::lock_guard lock(mu_);
    if (number.empty() || *end != '\0' || n >= payments_.size() || (action != "pay" && action != "cancel")) {
      res.status = 404;
      res.set_content("{}", "application/json");
      return;
    }
    Payment& p = payments_[n];
    Outcome outcome = Outcome::AsAsked;
    if (action == "pay") {
      // The scripted outcome is consumed here, before knowing whether an EarlierResult can be
      // served.
      outcome = next_;
      next_ = Outcome::AsAsked;
    }
    // `rend() - n` is the reverse position of index n - 1, so for n = 3 payments 2, 1 and 0 are
    // searched, newest first; for n = 0 the range is empty and the answer is 404.
    if (outcome == Outcome::EarlierResult) {
      // The latest earlier payment that was paid: its return, as it was signed.
      auto earlier = std::find_if(payments_.rend() - static_cast<std::ptrdiff_t>(n), payments_.rend(),
                                  [](const Payment& e) { return e.status == "9000"; });
      if (earlier == payments_.rend()) {
        res.status = 404;
        res.set_content("{}", "application/json");
        return;
      }
      p.action = action;
      p.status = earlier->status;
      // The earlier payment's URL is reused verbatim, so it names that payment's order and carries
      // its valid signature.
      p.returnURL = earlier->returnURL;
      res.status = 302;
      res.set_header("Location", p.returnURL);
      return;
    }
    p.action = action;
    // Cancel always gives 6001; a pay gives 4000 only when Refused was scripted, and 9000 for
    // every other outcome.
    p.status = action == "cancel" ? "6001" : outcome == Outcome::Refused ? "4000" : "9000";
    p.returnURL = resultURL(p.scheme, p.orderString, p.status, outcome);
    res.status = 302;
    res.set_header("Location", p.returnURL);
  });

  // Only the "scheme" parameter is used; the result text is the same on every request.
  host.route("GET", "/auth", [](const httplib::Request& req, httplib::Response& res) {
    const std::string result = "success=\"true\"&auth_code=\"local-auth-code\"&result_code=\"200\"";
    res.status = 302;
    res.set_header("Location", req.get_param_value("scheme") + "://platformapi/?resultStatus=9000&memo=&result=" +
                                   escapeValue(result));
  });
}

}  // namespace localsvc
