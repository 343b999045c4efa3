#include "share/CVApiSDK/CVApiUtils.h"

#include <charconv>

#include "platform/text/percent_encoding.h"

namespace {

const platform::PercentEscapeSet& kitEscapeSet() {
  static const platform::PercentEscapeSet set = platform::PercentEscapeSet::legacy().removing("!#$&'()*+,/:;=?@[]");
  return set;
}

std::string decimal(const platform::Value& number) {
  if (number.isReal()) {
    const double d = number.doubleValue();
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
  }
  return std::to_string(number.intValue());
}

// A URL's text is ASCII, so a part without an escape is already its own
// decoded text.
std::optional<std::string> decodePart(std::string_view part) {
  if (part.find('%') == std::string_view::npos) return std::string(part);
  return CVApiUtils::urldecode(part);
}

// The pairs of the query; `strict` refuses a piece of two parts that does not decode.
std::optional<platform::Dict> params(const platform::URL& url, bool strict) {
  platform::Dict out;
  const std::string& text = url.absoluteString();
  const auto mark = text.find('?');
  if (mark == std::string::npos) return out;
  std::string_view rest(text);
  rest.remove_prefix(mark + 1);
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
      auto key = decodePart(piece.substr(0, eq));
      auto value = decodePart(piece.substr(eq + 1));
      if (key && value) {
        out.insert_or_assign(std::move(*key), platform::Value(std::move(*value)));
      } else if (strict) {
        return std::nullopt;
      }
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace

void CVApiParams::put(const std::string& key, platform::Value value) {
  for (auto& pair : pairs_) {
    if (pair.first == key) {
      pair.second = std::move(value);
      return;
    }
  }
  pairs_.emplace_back(key, std::move(value));
}

void CVApiParams::putAll(const CVApiParams& other) {
  for (const auto& [key, value] : other.pairs_) put(key, value);
}

const platform::Value* CVApiParams::find(std::string_view key) const {
  for (const auto& pair : pairs_)
    if (pair.first == key) return &pair.second;
  return nullptr;
}

std::vector<std::string> CVApiParams::keys() const {
  std::vector<std::string> out;
  for (const auto& pair : pairs_) out.push_back(pair.first);
  return out;
}

std::string CVApiUtils::urlencode(std::string_view text) { return platform::percentEscape(text, kitEscapeSet()); }

std::optional<std::string> CVApiUtils::urldecode(std::string_view text) { return platform::percentDecode(text); }

std::optional<platform::URL> CVApiUtils::urlAddParams(const platform::URL& url, const CVApiParams& params) {
  std::string text = url.absoluteString();
  text.reserve(text.size() + 64 * params.pairs().size());
  text += text.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : params.pairs()) {
    if (value.isText()) {
      if (value.text().empty()) continue;
      text.append(key).append(1, '=').append(urlencode(value.text())).append(1, '&');
    } else if (value.isNumber()) {
      text.append(key).append(1, '=').append(decimal(value)).append(1, '&');
    }
  }
  text.pop_back();
  return platform::URL::parse(text);
}

platform::Dict CVApiUtils::urlParams(const platform::URL& url) { return *params(url, false); }

std::optional<platform::Dict> CVApiUtils::readableUrlParams(const platform::URL& url) { return params(url, true); }

std::string CVApiUtils::urlProtocol(const platform::URL& url) {
  const std::string& text = url.absoluteString();
  const auto end = text.find("://");
  return end == std::string::npos ? std::string() : text.substr(0, end);
}
