// The print service's per-application data and the payment check of its
// orders (see print_service.h).
#include <cmath>
#include <cstdio>

#include "platform/foundation/json.h"
#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::Value;
using print_reply::answer;
using print_reply::refuse;

// Formats the amount with two decimals, e.g. 12.5 gives "12.50". The same text is written into the
// signature and compared again in paymentAccepted, so both sides round the total the same way.
std::string feeText(const Value& total) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", total.doubleValue());
  return text;
}

}  // namespace

// Returns a copy of the account's members, or an empty dict for an email with none; unlike the
// appData handler, it never creates an entry.
Dict PrintService::appDataOf(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = appData_.find(email);
  return it == appData_.end() ? Dict{} : it->second;
}

// Replaces the whole member set of the email; members sent by a later PUT are merged over it.
void PrintService::setAppData(const std::string& email, Dict members) {
  std::lock_guard lock(mu_);
  appData_[email] = std::move(members);
}

void PrintService::setPaymentKey(RSATestKey key) {
  std::lock_guard lock(mu_);
  paymentKey_ = std::move(key);
}

// Sets how a CONFIRMED save's answer is lost and how many times. orders() counts `times` down once
// per CONFIRMED save, so `times` 0 leaves every answer intact.
void PrintService::loseConfirmAnswers(LostAnswer lost, int times) {
  std::lock_guard lock(mu_);
  lostConfirm_ = lost;
  lostConfirms_ = times;
}

// Counts the saves refused with PAYMENT_NOT_VERIFIED, read under the same lock as the handler that
// increments it.
int PrintService::refusedConfirms() const {
  std::lock_guard lock(mu_);
  return refusedConfirms_;
}

// The "*" method routes every method here; appData dispatches on the method itself and answers 405
// to anything but GET, PUT and DELETE.
void PrintService::installAppData(LocalService& host) {
  host.route("*", "/services/rest/v2/appData/@me/@self/@app",
             [this](const httplib::Request& req, httplib::Response& res) { appData(req, res); });
}

void PrintService::appData(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  // accountOf reads the token maps, so it runs under the lock taken just above.
  auto account = accountOf(req, res);
  if (!account) return;
  // operator[] creates an empty member set on first use, so a GET for a new account answers
  // {"entry": {}}.
  Dict& members = appData_[*account];
  if (req.method == "GET") return answer(res, 200, Value(Dict{{"entry", Value(members)}}));
  if (req.method == "PUT") {
    auto body = platform::JSONSerialization::JSONObjectWithString(req.body);
    // PUT merges: each sent member replaces the one of that name and the rest stay. The answer
    // echoes only the sent members, not the merged set.
    if (!body || !body->isDict()) return refuse(res, 400, "INVALID_INPUT", "an object of members is expected");
    for (const auto& [name, value] : body->dict()) members[name] = value;
    return answer(res, 200, Value(Dict{{"entry", *body}}));
  }
  if (req.method == "DELETE") {
    const std::string fields = req.has_param("fields") ? req.get_param_value("fields") : "";
    if (fields.empty()) return refuse(res, 400, "INVALID_INPUT", "fields name the members to delete");
    std::size_t start = 0;
    // Splits on commas. For "a,b": start 0 finds 1 and erases "a"; start 2 finds none, so end is 3
    // and it erases "b"; start 4 exceeds 3 and the loop ends. Unknown names are ignored, and "a,"
    // also erases the empty name.
    while (start <= fields.size()) {
      auto end = fields.find(',', start);
      if (end == std::string::npos) end = fields.size();
      members.erase(fields.substr(start, end - start));
      start = end + 1;
    }
    return answer(res, 200, Value(Dict{}));
  }
  refuse(res, 405, "API_ERROR", "an appData method");
}

// Builds key="value" pairs joined by "&" in this fixed order. Only out_trade_no, body and
// total_fee change with the order; a missing orderId gives empty texts and a missing total gives
// "0.00".
std::string PrintService::paymentSignature(const Dict& order) {
  const auto id = order.find("orderId");
  const std::string orderId = id != order.end() ? id->second.stringValue() : "";
  const auto total = order.find("total");
  const std::pair<const char*, std::string> pairs[] = {
      {"partner", "2088000000000001"},
      {"out_trade_no", orderId},
      {"subject", "Plimbo prints"},
      {"body", "Photo prints of order " + orderId},
      {"total_fee", feeText(total != order.end() ? total->second : Value(0))},
      {"notify_url", "http://127.0.0.1/notify"},
      {"service", "mobile.securitypay.pay"},
      {"_input_charset", "utf-8"},
      {"payment_type", "1"},
      {"seller_id", "prints@plimbo.local"},
      {"it_b_pay", "30m"},
      {"sign", "c2lnbmVkLWJ5LXRoZS1wcmludC1zZXJ2aWNl"},
      {"sign_type", "RSA"},
  };
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += "&";
    out += std::string(key) + "=\"" + value + "\"";
  }
  return out;
}

// A confirmation passes when no payment key is set or when the held order is already PRECONFIRMED.
// Otherwise the body's "result" text must hold signed content followed by &sign_type="…" directly
// followed by &sign="…".
bool PrintService::paymentAccepted(const Value& body, const Value* held, const Dict& order) const {
  if (!paymentKey_) return true;
  if (held && held->find("status") && (*held)["status"].stringValue() == "PRECONFIRMED") return true;
  const Value* result = body.find("result");
  if (!result || !result->isText()) return false;
  const std::string& text = result->text();
  const std::string typeMarker = "&sign_type=\"";
  const auto type = text.find(typeMarker);
  if (type == std::string::npos) return false;
  const auto typeEnd = text.find('"', type + typeMarker.size());
  const std::string signMarker = "&sign=\"";
  // The sign marker must begin right after the closing quote of sign_type, so a reordered or
  // spaced pair is refused.
  if (typeEnd == std::string::npos || text.compare(typeEnd + 1, signMarker.size(), signMarker) != 0) return false;
  const auto from = typeEnd + 1 + signMarker.size();
  const auto end = text.find('"', from);
  if (end == std::string::npos) return false;
  // Only the text before &sign_type is verified, so neither the type nor the signature is part of
  // the signed content.
  const std::string content = text.substr(0, type);
  if (!paymentKey_->verifySHA1(content, text.substr(from, end - from))) return false;
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  // Parses the content's key="value" pairs and strips the quotes. For a="xy", eq is 1 and
  // substr(3, 2) gives "xy"; pieces not in that form are skipped.
  while (start <= content.size()) {
    auto stop = content.find('&', start);
    if (stop == std::string::npos) stop = content.size();
    const std::string pair = content.substr(start, stop - start);
    const auto eq = pair.find('=');
    if (eq != std::string::npos && pair.size() >= eq + 3 && pair[eq + 1] == '"' && pair.back() == '"')
      pairs[pair.substr(0, eq)] = pair.substr(eq + 2, pair.size() - eq - 3);
    start = stop + 1;
  }
  // Missing keys read as "" through operator[]. The result needs success="true", out_trade_no
  // equal to the order's id and total_fee equal to the saved total, which is taken after pricing
  // and any test totals.
  const auto id = order.find("orderId");
  const auto total = order.find("total");
  return id != order.end() && pairs["out_trade_no"] == id->second.stringValue() && pairs["success"] == "true" &&
         total != order.end() && pairs["total_fee"] == feeText(total->second);
}

}  // namespace localsvc
