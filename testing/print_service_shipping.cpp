// The print service's shipping options (see print_service.h).
#include <stdexcept>

#include "platform/foundation/json.h"
#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

using print_reply::refuse;
// Alias for print_reply::answer.
constexpr auto& answerJSON = print_reply::answer;

// One shipping option with a flat price: method("UFC", "Standard shipping", 8) prices UFC at 8.
Value method(const char* code, const char* description, double price) {
  return Value(Dict{{"typeName", Value("mrchShippingOption")},
                    {"shippingCode", Value(code)},
                    {"description", Value(description)},
                    {"shippingPrices", Value(Dict{{"typeName", Value("tagValueFlatSimplePrice")}, {"price", Value(price)}})}});
}

Value merchant(long long id, List methods) {
  return Value(Dict{{"typeName", Value("shippingMrch")}, {"mrchId", Value(id)}, {"mrchIdShippingOptions", Value(std::move(methods))}});
}

// The ids of "a,b,c"; nothing when one is no decimal number.
std::optional<std::vector<long long>> idsOf(const std::string& text) {
  std::vector<long long> ids;
  std::size_t start = 0;
  // Runs once per comma-separated piece, including the piece after the last comma: "1001,16472"
  // gives [1001, 16472], while "", "1,,2" and "1," each hit an empty piece and give nothing.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // stoll throws out_of_range for digit strings too large for long long, which ends in no
    // result.
    try {
      ids.push_back(std::stoll(piece));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    start = end + 1;
  }
  return ids;
}

}  // namespace

std::map<long long, platform::Value> PrintService::defaultShippingOptions() {
  std::map<long long, Value> m;
  m[1001] = merchant(1001, {method("UFC", "Standard shipping", 8), method("ASD", "Two-day shipping", 18),
                            method("FFC", "Express courier", 30), method("UIN", "International shipping", 60),
                            method("COD", "Cash on delivery", 10), method("CDN", "Shipping to Canada", 40)});
  // Merchant 1002's list gets a bare shippingMethod entry with code ASD and no description or
  // price at index 1, between UFC and AOE.
  List marked{method("UFC", "Standard shipping", 10), method("AOE", "Overnight shipping", 25)};
  marked.insert(marked.begin() + 1, Value(Dict{{"typeName", Value("shippingMethod")}, {"shippingCode", Value("ASD")}}));
  m[1002] = merchant(1002, std::move(marked));
  m[16472] = merchant(16472, {method("UFC", "Standard shipping", 8), method("ASD", "Two-day shipping", 18)});
  return m;
}

void PrintService::setShippingOptions(long long mrchId, platform::Value shippingMrch) {
  std::lock_guard lock(mu_);
  // A null value removes the merchant, which is then reported under invalidMrchIds; any other
  // value replaces its entry.
  if (shippingMrch.isNull())
    shipping_.erase(mrchId);
  else
    shipping_[mrchId] = std::move(shippingMrch);
}

void PrintService::failCall(const std::string& call, const std::string& errorName) {
  std::lock_guard lock(mu_);
  // An empty errorName makes the call answer 503 with an empty body; the failure stays until
  // clearCallFailures.
  callFailures_[call] = errorName;
}

void PrintService::clearCallFailures() {
  std::lock_guard lock(mu_);
  callFailures_.clear();
}

// Does not lock mu_; callers must already hold it, as the shippingOptions route does.
bool PrintService::answeredFailure(const std::string& call, httplib::Response& res) const {
  auto found = callFailures_.find(call);
  if (found == callFailures_.end()) return false;
  if (found->second.empty()) {
    res.status = 503;
    res.set_content("", "text/plain");
  } else {
    refuse(res, 400, found->second, call + " refused as the test asked");
  }
  return true;
}

void PrintService::installShipping(LocalService& host) {
  host.route("GET", "/services/rest/v2/shippingOptions", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    const std::string authorization = req.get_header_value("Authorization");
    const std::string prefix = "OAuth ";
    // Only a header starting "OAuth " yields a token; anything else looks up an empty token.
    const std::string token = authorization.rfind(prefix, 0) == 0 ? authorization.substr(prefix.size()) : "";
    auto live = accessTokens_.find(token);
    // The token must be issued and its steady-clock deadline not reached; this check comes before
    // the injected failure, so a failing call still needs a live token.
    if (live == accessTokens_.end() || std::chrono::steady_clock::now() >= live->second)
      return refuse(res, 401, "invalid_token", "an issued, live access token is required");
    if (answeredFailure("shippingOptions", res)) return;
    // The query exactly as the kit writes it: "locale=<l>&shippingMrchIds=<ids>".
    const auto q = req.target.find('?');
    const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);
    const std::string localeKey = "locale=", idsKey = "&shippingMrchIds=";
    const auto idsAt = query.find(idsKey);
    if (query.rfind(localeKey, 0) != 0 || idsAt == std::string::npos)
      return refuse(res, 400, "INVALID_INPUT", "locale and shippingMrchIds are expected, in that order");
    // "locale=en_US&shippingMrchIds=1001,9" gives locale en_US and ids [1001, 9]; idsKey is taken
    // at its first occurrence.
    const std::string locale = query.substr(localeKey.size(), idsAt - localeKey.size());
    const auto ids = idsOf(query.substr(idsAt + idsKey.size()));
    // A locale holding &, = or % is refused, so percent-encoded locales are not accepted.
    if (locale.empty() || locale.find_first_of("&=%") != std::string::npos || !ids)
      return refuse(res, 400, "INVALID_INPUT", "a locale and comma-separated merchandise ids are expected");
    List merchants, invalid;
    // Merchants come back in query order, with duplicates repeated; in the example above, unknown
    // 9 goes to invalidMrchIds.
    for (long long id : *ids) {
      auto found = shipping_.find(id);
      if (found == shipping_.end())
        invalid.push_back(Value(id));
      else
        merchants.push_back(found->second);
    }
    // currencyCode is always CNY, whatever the locale.
    answerJSON(res, 200,
               Value(Dict{{"entry", Value(Dict{{"typeName", Value("shippingOptions")},
                                               {"currencyCode", Value("CNY")},
                                               {"locale", Value(locale)},
                                               {"invalidMrchIds", Value(std::move(invalid))},
                                               {"shippingMrchIds", Value(std::move(merchants))}})}}));
  });
}

}  // namespace localsvc
