/*
 * Builds the mini tracker's utilities on the platform's digest, Base64, clock, random,
 * percent-escaping, JSON and application services; apart from the escape set, built once, no
 * function keeps state. Several functions answer nothing for empty input instead of a value
 * computed from it. Query parsing undoes percent escapes by hand and decodes the collected bytes
 * in the requested encoding only at the end. RC4 runs a fresh key schedule on each call and XORs
 * the key stream over a copy cut to the requested length.
 */
#include "tracking/MiniTracker/QKMCUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/clock.h"
#include "platform/core/random.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/text/format.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "platform/ui/application.h"
#include "service/Utils/DigestAdditions.h"
#include "tracking/Common/QKTrackerSettings.h"
#include "tracking/MiniTracker/QKMCLogger.h"

using platform::Bytes;
using platform::Dict;
using platform::List;
using platform::Value;

namespace {

// The characters a URL never holds, and the 30 that `encodeURL` escapes
// beyond them, leave letters, digits, "-", "." and "_".
const platform::PercentEscapeSet& urlEscapes() {
  // A function-local static is built on the first call, and C++ makes that first construction
  // happen once even across threads.
  static const platform::PercentEscapeSet set =
      platform::PercentEscapeSet::legacy().removing(":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`");
  return set;
}

// -1 marks a character that is not a hex digit, so unescape can reject the escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes replaced, the bytes read in `encoding`; nothing for a "%"
// without two hex digits or bytes the encoding does not define.
std::optional<std::string> unescape(std::string_view text, platform::TextEncoding encoding) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    // Needs two characters after "%": for "%4" (i 0, size 2) the result is nothing, while "%41"
    // passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4*16+1 = 65; the pushed byte joins the bytes collected so far.
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Decoding only after every escape is replaced lets one character span several escapes, as
  // "%C3%A9" does in UTF-8.
  return platform::decode(bytes, encoding);
}

}  // namespace

bool QKMCUtils::isEmpty(const Value& object) { return object.isNull() || (object.isText() && object.text().empty()); }

std::optional<std::string> QKMCUtils::sha1ForString(std::string_view text) {
  // Empty text answers nothing instead of the SHA-1 of "".
  if (text.empty()) return std::nullopt;
  return hexDescription(sha1Hash(text));
}

std::optional<std::string> QKMCUtils::md5StrForData(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  return hexDescription(md5Hash(data));
}

std::optional<std::string> QKMCUtils::md5StrForNSString(std::string_view text) {
  return md5StrForData(Bytes(text.begin(), text.end()));
}

std::optional<Bytes> QKMCUtils::md5ForData(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  return md5Hash(data);
}

// floor rounds toward the earlier second, also for times before 1970.
std::int64_t QKMCUtils::timestamp() { return static_cast<std::int64_t>(std::floor(platform::Clock::now())); }

std::int64_t QKMCUtils::millseconds() {
  // Seconds times 1000 plus the microseconds divided by 1000, as the system
  // clock's two fields give it.
  const double now = platform::Clock::now();
  const double seconds = std::floor(now);
  const auto micros = static_cast<std::int64_t>((now - seconds) * 1e6);
  // For now = 12.3456789: seconds 12, micros 345678, result 12000 + 345 = 12345.
  return static_cast<std::int64_t>(seconds) * 1000 + micros / 1000;
}

std::uint32_t QKMCUtils::nextInt() { return platform::Random::uint32(); }

bool QKMCUtils::isSuccessResponse(std::string_view answer) {
  const std::optional<Value> json = platform::JSONSerialization::JSONObjectWithString(answer);
  // Arrays, numbers and text that is not JSON all count as failure.
  if (!json || !json->isDict()) return false;
  const Value* success = json->find("success");
  // "success" must be the text "success"; a boolean true or the number 1 does not count.
  return success && success->isText() && success->text() == "success";
}

std::string QKMCUtils::encodeURL(std::string_view text) { return platform::percentEscape(text, urlEscapes()); }

Dict QKMCUtils::convertUrlEncodeFormat(const Dict& dict) {
  Dict out;
  for (const auto& [key, value] : dict) {
    if (value.isText()) {
      // For text entries, both key and value are escaped.
      out[encodeURL(key)] = encodeURL(value.text());
    } else {
      // emplace keeps an entry already written under that key, so a non-text entry never replaces
      // one that was escaped there.
      out.emplace(key, value);
    }
  }
  return out;
}

List QKMCUtils::sortNSArrayForNSString(const List& list, bool ascending) {
  // An insertion sort: texts among themselves in order, anything else where
  // it meets an equal, which a comparison sort may not be handed.
  auto before = [ascending](const Value& a, const Value& b) {
    // A pair with a non-text element is never "before", so a non-text element stops every
    // insertion that reaches it.
    if (!a.isText() || !b.isText()) return false;
    // UTF-16 units order characters beyond U+FFFF by their surrogates, which puts them before
    // U+E000..U+FFFF, unlike code point order.
    const std::u16string ua = platform::toUTF16(a.text()), ub = platform::toUTF16(b.text());
    return ascending ? ua < ub : ub < ua;
  };
  List sorted;
  sorted.reserve(list.size());
  for (const Value& v : list) {
    auto at = sorted.end();
    while (at != sorted.begin() && before(v, *(at - 1))) --at;
    sorted.insert(at, v);
  }
  return sorted;
}

std::optional<Bytes> QKMCUtils::rc4(const Bytes& data, std::size_t length) {
  const std::optional<std::string> key = QKTrackerSetting(kQKSettingRC4PayloadKey);
  // Rejects an over-long key here with a log message; rc4WithKey would reject it silently.
  if (!key || key->size() > 256) {
    platform::logError(platform::LogCategory{"minitracker"},
                       "the payload key (tracker setting \"rc4_payload_key\") is not set or longer than 256 "
                       "characters; nothing is enciphered");
    return std::nullopt;
  }
  return rc4WithKey(data, length, Bytes(key->begin(), key->end()));
}

std::optional<Bytes> QKMCUtils::rc4WithKey(const Bytes& data, std::size_t length, const Bytes& key) {
  // An empty key would make `i % key.size()` divide by zero.
  if (key.empty() || key.size() > 256) return std::nullopt;
  std::array<std::uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // The uint8_t cast makes j wrap modulo 256.
    j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  // The copy holds min(length, size) bytes, so a length beyond the data is not an error.
  Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(length, data.size())));
  std::uint8_t i = 0;
  j = 0;
  for (std::uint8_t& byte : out) {
    i = static_cast<std::uint8_t>(i + 1);
    // i and j wrap at 256 through their uint8_t type.
    j = static_cast<std::uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    byte ^= s[static_cast<std::uint8_t>(s[i] + s[j])];
  }
  return out;
}

std::optional<std::string> QKMCUtils::NSData2Base64(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  return newBase64Encode(data.data(), data.size(), true);
}

std::string QKMCUtils::newBase64Encode(const std::uint8_t* data, std::size_t length, bool lineBreaks) {
  const std::string plain = platform::base64Encode(data, length);
  if (!lineBreaks) return plain;
  std::string out;
  // Reserves two break characters for every 64 output characters, which is size/32.
  out.reserve(plain.size() + plain.size() / 32);
  // 88 characters give 64, "\r\n", 24; no break follows the last chunk.
  for (std::size_t at = 0; at < plain.size(); at += 64) {
    if (at > 0) out += "\r\n";
    out.append(plain, at, 64);
  }
  return out;
}

std::optional<std::string> QKMCUtils::getAppState() {
  // The switch has no default, so an active state, and any value outside the three cases, answers
  // nothing.
  switch (platform::Application::shared().applicationState()) {
    case platform::ApplicationState::Inactive:
      return "IA";
    case platform::ApplicationState::Background:
      return "B";
    case platform::ApplicationState::Active:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> QKMCUtils::getDictDescribe(const Dict& dict) { return describeDict(dict, ",", false); }

std::optional<std::string> QKMCUtils::describeDict(const Dict& dict, std::string_view separator, bool escapeValues) {
  std::string out;
  bool first = true;
  for (const auto& [key, value] : dict) {
    // Empty keys are skipped, and the separator goes only between entries that are written.
    if (key.empty()) continue;
    if (!first) out += separator;
    first = false;
    const std::string text = value.stringValue();
    out += platform::stringWithFormat("%@=%@", key, escapeValues ? encodeURL(text) : text);
  }
  // A dictionary whose keys are all empty gives nothing, not "".
  if (out.empty()) return std::nullopt;
  return out;
}

Dict QKMCUtils::queryURLDictionaryUsingEncoding(const platform::URL& url, platform::TextEncoding encoding) {
  Dict out;
  if (!url.query()) return out;
  for (const std::string& piece :
       platform::componentsSeparatedByCharactersInSet(*url.query(), platform::CharacterSet::characters("&;"))) {
    const std::size_t equals = piece.find('=');
    // "a=" and "a" are skipped, but "=x" is kept under the empty key.
    if (equals == std::string::npos || equals + 1 == piece.size()) continue;
    std::optional<std::string> key = unescape(std::string_view(piece).substr(0, equals), encoding);
    std::optional<std::string> value = unescape(std::string_view(piece).substr(equals + 1), encoding);
    if (!key || !value) continue;
    // A repeated key overwrites, so "a=1&a=2" gives a = 2.
    out[*key] = *value;
  }
  return out;
}
