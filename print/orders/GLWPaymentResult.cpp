#include "print/orders/GLWPaymentResult.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/RSAAdditions.h"

using platform::Dict;
using platform::Value;

namespace {

// Case-insensitive search of `needle` in `text` from `from`.
std::size_t findIgnoringCase(const std::string& text, const std::string& needle, std::size_t from) {
  if (from > text.size()) return std::string::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), needle.begin(), needle.end(),
                        [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

struct SignedResult {
  std::string content;
  std::string signature;
};

// The signed content and the signature of a result text; nothing when a
// marker is missing.
std::optional<SignedResult> splitSignedResult(const std::string& result) {
  const std::string typeMarker = "&sign_type=\"";
  const std::size_t type = result.find(typeMarker);
  if (type == std::string::npos) return std::nullopt;
  const std::size_t typeEnd = result.find('"', type + typeMarker.size());
  if (typeEnd == std::string::npos) return std::nullopt;
  const std::string signMarker = "sign=\"";
  const std::size_t sign = findIgnoringCase(result, signMarker, typeEnd);
  if (sign == std::string::npos) return std::nullopt;
  const std::size_t from = sign + signMarker.size();
  const std::size_t end = result.find('"', from);
  if (end == std::string::npos) return std::nullopt;
  return SignedResult{result.substr(0, type), result.substr(from, end - from)};
}

// key="value" pairs joined by "&".
Dict parsePairs(const std::string& content) {
  Dict pairs;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('&', start);
    if (end == std::string::npos) end = content.size();
    const std::string_view pair(content.data() + start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && eq > 0 && pair.size() >= eq + 3 && pair[eq + 1] == '"' && pair.back() == '"')
      pairs[std::string(pair.substr(0, eq))] = Value(std::string(pair.substr(eq + 2, pair.size() - eq - 3)));
    start = end + 1;
  }
  return pairs;
}

std::string pairText(const Dict& pairs, const char* key) {
  const auto found = pairs.find(key);
  return found != pairs.end() && found->second.isText() ? found->second.text() : std::string();
}

}  // namespace

std::optional<Dict> GLWVerifyPaymentResult(const std::string& resultText, std::string* why) {
  const auto signedResult = splitSignedResult(resultText);
  if (!signedResult) {
    *why = "the result carries no signature";
    return std::nullopt;
  }
  const Value key = QMEnvConfig::defaultConfig()->currentEnvValueForKey("print_kit.payment_public_key");
  if (!key.isText()) {
    *why = "no payment key";
    return std::nullopt;
  }
  platform::OptionalError error;
  if (!RSASHA1Verify(signedResult->content, signedResult->signature, key.text(), &error)) {
    *why = error ? error->localizedDescription() : std::string("wrong signature");
    return std::nullopt;
  }
  Dict pairs = parsePairs(signedResult->content);
  pairs["result"] = Value(resultText);
  return pairs;
}

bool GLWPaymentResultNamesOrder(const Dict& pairs, const GLWOrder* order, std::string* why) {
  if (!order || !order->orderId) {
    *why = "the processing order has no order id";
    return false;
  }
  if (pairText(pairs, "out_trade_no") != *order->orderId) {
    *why = "it names another order";
    return false;
  }
  const std::string fee = pairText(pairs, "total_fee");
  char* end = nullptr;
  const double amount = std::strtod(fee.c_str(), &end);
  if (fee.empty() || end != fee.c_str() + fee.size() || !order->total.isNumber() ||
      !(std::fabs(amount - order->total.doubleValue()) < 0.005)) {
    *why = "it names another amount";
    return false;
  }
  if (pairs.count("success") && pairText(pairs, "success") != "true") {
    *why = "it does not say paid";
    return false;
  }
  return true;
}
