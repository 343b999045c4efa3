/*
 * Checks a payment result text in two steps. GLWVerifyPaymentResult splits the text into signed
 * content and signature, verifies the signature with RSASHA1Verify under the key from the
 * environment table, and parses the content into key/value pairs. GLWPaymentResultNamesOrder then
 * matches those pairs against a wrapper's server order id and the amount in its order string. The
 * helpers are stateless text scanners: splitSignedResult finds the markers, parsePairs reads
 * quoted pairs, and decimalAmount writes amounts in one form so they compare as text.
 */
#include "print/orders/GLWPaymentResult.h"

#include <algorithm>
#include <cctype>

#include "print/orders/GLWImageUploadWrapper.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/RSAAdditions.h"

using platform::Dict;
using platform::Value;

namespace {

// Case-insensitive search of `needle` in `text` from `from`.
std::size_t findIgnoringCase(const std::string& text, const std::string& needle, std::size_t from) {
  // Starting past the end finds nothing; starting exactly at the end searches an empty range and
  // returns npos.
  if (from > text.size()) return std::string::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), needle.begin(), needle.end(),
                        [](char a, char b) {
                          // Characters go through unsigned char before tolower, since a negative
                          // char value is outside its accepted range.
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
  // Example: for a="1"&sign_type="RSA"&sign="xyz" the content is a="1" and the signature is xyz.
  const std::string typeMarker = "&sign_type=\"";
  const std::size_t type = result.find(typeMarker);
  if (type == std::string::npos) return std::nullopt;
  const std::size_t typeEnd = result.find('"', type + typeMarker.size());
  if (typeEnd == std::string::npos) return std::nullopt;
  const std::string signMarker = "sign=\"";
  // The signature marker is looked for only after the type's closing quote, so a sign=" inside the
  // content or the type is never taken.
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
  // Using <= lets the piece after a trailing "&", or an empty content, be visited; empty pieces
  // then fail the form check.
  while (start <= content.size()) {
    std::size_t end = content.find('&', start);
    if (end == std::string::npos) end = content.size();
    const std::string_view pair(content.data() + start, end - start);
    const std::size_t eq = pair.find('=');
    // A pair needs a non-empty key, a quote right after "=", and a closing quote distinct from it
    // (size at least eq + 3). a="1" gives key a and value 1, a="" gives an empty value, and a=" is
    // skipped. A later duplicate key overwrites an earlier one.
    if (eq != std::string_view::npos && eq > 0 && pair.size() >= eq + 3 && pair[eq + 1] == '"' && pair.back() == '"')
      pairs[std::string(pair.substr(0, eq))] = Value(std::string(pair.substr(eq + 2, pair.size() - eq - 3)));
    // After the last piece, start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return pairs;
}

std::string pairText(const Dict& pairs, const char* key) {
  const auto found = pairs.find(key);
  return found != pairs.end() && found->second.isText() ? found->second.text() : std::string();
}

// An unsigned decimal amount ("10.45", "0.3", "12") written one way: the
// integer part without leading zeros, the fraction without trailing zeros
// (and without its point when nothing is left), so "0.30" and "00.3" read
// as "0.3". Nothing for any other text: empty, a sign, an exponent, a
// space, a point without digits on both sides.
std::optional<std::string> decimalAmount(const std::string& text) {
  const std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  const auto digits = [](const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // "5." and ".5" fail here, as does any text with a second point, since it lands in the fraction.
  if (whole.empty() || !digits(whole) || !digits(fraction) || (point != std::string::npos && fraction.empty()))
    return std::nullopt;
  // At least one digit is kept: "000" becomes "0" and "007" becomes "7".
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  // "30" becomes "3". An all-zero fraction is cleared because npos + 1 wraps to 0, so "12.00"
  // reads as "12".
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return fraction.empty() ? whole : whole + "." + fraction;
}

}  // namespace

std::optional<Dict> GLWVerifyPaymentResult(const std::string& resultText, std::string* why) {
  const auto signedResult = splitSignedResult(resultText);
  if (!signedResult) {
    *why = "the result carries no signature";
    return std::nullopt;
  }
  // The key is read from the environment table on each call.
  const Value key = QMEnvConfig::defaultConfig()->currentEnvValueForKey("print_kit.payment_public_key");
  if (!key.isText()) {
    *why = "no payment key";
    return std::nullopt;
  }
  platform::OptionalError error;
  // Verification runs on the content exactly as received, before any parsing.
  if (!RSASHA1Verify(signedResult->content, signedResult->signature, key.text(), &error)) {
    *why = error ? error->localizedDescription() : std::string("wrong signature");
    return std::nullopt;
  }
  Dict pairs = parsePairs(signedResult->content);
  // The full text is stored under "result" after parsing, replacing any pair of that name from the
  // content.
  pairs["result"] = Value(resultText);
  return pairs;
}

bool GLWPaymentResultNamesOrder(const Dict& pairs, const GLWImageUploadWrapper& wrapper, std::string* why) {
  // Checks run in order: id, amount asked, amount signed, success. The first failure sets why and
  // stops.
  const auto& order = wrapper.serverOrder();
  if (!order || !order->orderId) {
    *why = "the processing order has no order id";
    return false;
  }
  if (pairText(pairs, "out_trade_no") != *order->orderId) {
    *why = "it names another order";
    return false;
  }
  // An absent order-string value becomes "", which decimalAmount rejects.
  const auto asked = decimalAmount(wrapper.getCoinloValueWithKey("total_fee").value_or(""));
  if (!asked) {
    *why = "the order string names no amount";
    return false;
  }
  // An unreadable signed amount becomes nullopt and so never equals the asked amount, which is
  // present at this point.
  if (decimalAmount(pairText(pairs, "total_fee")) != asked) {
    *why = "it names another amount";
    return false;
  }
  // An absent success pair is accepted; a present one must read exactly "true".
  if (pairs.count("success") && pairText(pairs, "success") != "true") {
    *why = "it does not say paid";
    return false;
  }
  return true;
}
