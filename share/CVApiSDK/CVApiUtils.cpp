#include "share/CVApiSDK/CVApiUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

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

// The key's first eight bytes as a big-endian number (zeros after a shorter
// key): most keys are ordered by it without a full comparison.
std::uint64_t headOf(std::string_view key) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) head = head << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return head;
}

// The pairs of the query; `strict` refuses a piece of two parts that does not decode.
std::optional<platform::Dict> params(const platform::URL& url, bool strict) {
  platform::Dict out;
  const std::string& text = url.absoluteString();
  const auto mark = text.find('?');
  if (mark == std::string::npos) return out;
  std::string_view rest(text);
  rest.remove_prefix(mark + 1);
  // The decoded pairs in their order, then their places sorted by key.
  std::vector<std::pair<std::string, std::string>> pairs;
  struct Place {
    std::uint64_t head;
    std::uint32_t index;
  };
  std::vector<Place> places;
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
      auto key = decodePart(piece.substr(0, eq));
      auto value = decodePart(piece.substr(eq + 1));
      if (key && value) {
        places.push_back({headOf(*key), static_cast<std::uint32_t>(pairs.size())});
        pairs.emplace_back(std::move(*key), std::move(*value));
      } else if (strict) {
        return std::nullopt;
      }
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  // The dictionary is filled in key order, each pair after the last one
  // (no search down the tree); of equal keys the later pair is kept.
  if (places.empty()) return out;
  // By the heads first, a byte at a time from the last (a stable radix
  // sort: equal heads stay in the query's order; a byte that all heads share
  // is skipped), then each run of equal heads by the whole keys.
  std::uint64_t anyBits = 0, allBits = ~std::uint64_t{0};
  for (const Place& p : places) anyBits |= p.head, allBits &= p.head;
  std::vector<Place> sorted(places.size());
  for (int shift = 0; shift < 64; shift += 8) {
    if ((((anyBits ^ allBits) >> shift) & 0xff) == 0) continue;
    std::array<std::uint32_t, 256> starts{};
    for (const Place& p : places) ++starts[(p.head >> shift) & 0xff];
    std::uint32_t sum = 0;
    for (auto& start : starts) sum += std::exchange(start, sum);
    for (const Place& p : places) sorted[starts[(p.head >> shift) & 0xff]++] = p;
    places.swap(sorted);
  }
  for (auto run = places.begin(); run != places.end();) {
    const auto end = std::find_if(run + 1, places.end(), [&](const Place& p) { return p.head != run->head; });
    if (end - run > 1) {
      std::stable_sort(run, end,
                       [&](const Place& a, const Place& b) { return pairs[a.index].first < pairs[b.index].first; });
    }
    run = end;
  }
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto& [key, value] = pairs[places[i].index];
    if (i + 1 < places.size() && places[i + 1].head == places[i].head && pairs[places[i + 1].index].first == key)
      continue;  // a later one replaces it
    out.emplace_hint(out.end(), std::move(key), platform::Value(std::move(value)));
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
  // Only the pairs are new: the URL adds them to its text without reading
  // again the part it already parsed.
  std::string pairs;
  // Room for the longest text the pairs can make (every byte of a text
  // escaped), so that it is written without moving.
  std::size_t room = 1;
  for (const auto& [key, value] : params.pairs())
    room += key.size() + 2 + (value.isText() ? 3 * value.text().size() : 32);
  pairs.reserve(room);
  pairs += url.absoluteString().find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : params.pairs()) {
    if (value.isText()) {
      if (value.text().empty()) continue;
      pairs.append(key).append(1, '=').append(urlencode(value.text())).append(1, '&');
    } else if (value.isNumber()) {
      pairs.append(key).append(1, '=').append(decimal(value)).append(1, '&');
    }
  }
  pairs.pop_back();
  return url.appending(pairs);
}

platform::Dict CVApiUtils::urlParams(const platform::URL& url) { return *params(url, false); }

std::optional<platform::Dict> CVApiUtils::readableUrlParams(const platform::URL& url) { return params(url, true); }

std::string CVApiUtils::urlProtocol(const platform::URL& url) {
  const std::string& text = url.absoluteString();
  const auto end = text.find("://");
  return end == std::string::npos ? std::string() : text.substr(0, end);
}
