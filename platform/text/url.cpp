/*
 * Validates URI references and resolves them against a base with the uriparser library, then cuts
 * the accepted text itself into scheme, host, port, path, query and fragment with plain string
 * searches, so each part keeps the text's own spelling apart from a lower-cased scheme. Every URL
 * is built by split after validation, except on the fast path of appending. That path copies an
 * existing URL and lengthens its query or fragment once a vectorized byte check shows the suffix
 * cannot break the text. Free functions turn query strings into dictionaries and treat
 * slash-separated path texts.
 */
#include "platform/text/url.h"

#include <uriparser/Uri.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/text/percent_encoding.h"
#include "platform/text/string_ops.h"

namespace platform {
namespace {

// A parsed reference whose members are freed with it.
struct ParsedURI {
  UriUriA uri{};
  bool ok = false;
  explicit ParsedURI(std::string_view text) {
    const char* errorPos = nullptr;
    // The end pointer is passed, so the text needs no terminating NUL and a string_view slice can
    // be parsed as it stands.
    ok = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
  }
  ~ParsedURI() { uriFreeUriMembersA(&uri); }
  // Copying is deleted because the destructor frees the members uriparser allocated, and two
  // copies would free them twice.
  ParsedURI(const ParsedURI&) = delete;
  ParsedURI& operator=(const ParsedURI&) = delete;
};

std::optional<std::string> toText(const UriUriA& uri) {
  int required = 0;
  if (uriToStringCharsRequiredA(&uri, &required) != URI_SUCCESS) return std::nullopt;
  std::string out(static_cast<std::size_t>(required) + 1, '\0');
  int written = 0;
  if (uriToStringA(out.data(), &uri, required + 1, &written) != URI_SUCCESS) return std::nullopt;
  out.resize(static_cast<std::size_t>(written > 0 ? written - 1 : 0));  // written counts the NUL
  return out;
}

// RFC 3986's query and fragment characters: pchar, "/" and "?", as byte
// ranges; "%" is one of them here and its two digits are checked apart.
unsigned queryByte(unsigned char c) {
  // Each range test subtracts the low bound as an unsigned char, so lower bytes wrap to large
  // values: '#' minus '$' becomes 255, above the span of 23 from '$' to ';', and fails. The ranges
  // take digits, '%', '&', '/', ':', '@', '?' and letters of both cases; '#', space and bytes
  // above '~' give 0.
  return static_cast<unsigned>(c == '!') | (static_cast<unsigned char>(c - '$') <= ';' - '$') | (c == '=') |
         (static_cast<unsigned char>(c - '?') <= 'Z' - '?') | (c == '_') |
         (static_cast<unsigned char>(c - 'a') <= 'z' - 'a') | (c == '~');
}

// Returns 1 for '0'-'9' and, through the c | 0x20 fold, for both 'a'-'f' and 'A'-'F', using the
// same wrap-around test as queryByte.
unsigned hexDigit(unsigned char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c - '0') <= 9) |
         (static_cast<unsigned char>((c | 0x20) - 'a') <= 5);
}

// The same tests on 16 bytes at once (the compilers' vector extension; a
// target without vector registers gets plain code from it).
using Block = unsigned char __attribute__((vector_size(16)));
using Mask = signed char __attribute__((vector_size(16)));

Block loadBlock(const unsigned char* p) {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

// Lane-wise form of the wrap-around test; each result lane is all ones where the byte lies in
// lo..hi and zero elsewhere, so masks combine with | and &.
Mask inRange(Block c, unsigned char lo, unsigned char hi) {
  return reinterpret_cast<Mask>(static_cast<Block>(c - lo) <= static_cast<unsigned char>(hi - lo));
}

Mask hexDigits(Block c) { return inRange(c, '0', '9') | inRange(c | 0x20, 'a', 'f'); }

// Whether the text is made of query characters and whole escapes only.
bool isQueryText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  Mask bad{};
  // Runs only while 18 bytes remain from i, because the escape test also loads the blocks one and
  // two bytes later; a 40-byte text gets blocks at 0 and 16, and offsets 32 to 39 go to the byte
  // loop. Failing lanes accumulate in bad instead of leaving early.
  for (; i + sizeof(Block) + 2 <= n; i += sizeof(Block)) {  // each byte with the two after it
    const Block c = loadBlock(p + i);
    const Mask ok = reinterpret_cast<Mask>(c == '!') | inRange(c, '$', ';') | reinterpret_cast<Mask>(c == '=') |
                    inRange(c, '?', 'Z') | reinterpret_cast<Mask>(c == '_') | inRange(c, 'a', 'z') |
                    reinterpret_cast<Mask>(c == '~');
    const Mask escape = reinterpret_cast<Mask>(c == '%');
    bad |= ~ok | (escape & ~(hexDigits(loadBlock(p + i + 1)) & hexDigits(loadBlock(p + i + 2))));
  }
  // The mask's two 8-byte halves are or-ed so one integer test tells whether any lane failed.
  std::uint64_t halves[2];
  std::memcpy(halves, &bad, sizeof halves);
  unsigned rest = (halves[0] | halves[1]) != 0;
  for (; i < n; ++i) {
    // A '%' within the last two bytes has no room for two digits, so digits stays 0 and the escape
    // counts as bad; a text ending in "%4" is rejected this way.
    const unsigned digits = i + 2 < n ? hexDigit(p[i + 1]) & hexDigit(p[i + 2]) : 0u;
    rest |= (queryByte(p[i]) ^ 1u) | ((p[i] == '%') & (digits ^ 1u));
  }
  return rest == 0;
}

}  // namespace

// The parts come from split on the original text, not from uriparser's fields, so absoluteString
// keeps its case and escapes exactly as given.
std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  ParsedURI parsed(text);
  if (!parsed.ok) return std::nullopt;
  return split(std::string(text));
}

std::optional<URL> URL::parse(std::string_view reference, const URL& base) {
  // The base is parsed again from its text, since a URL keeps no uriparser structure; strict
  // resolution keeps "http:g" as its own absolute URL.
  ParsedURI ref(reference), b(base.text_);
  if (!ref.ok || !b.ok || base.scheme_.empty()) return std::nullopt;
  UriUriA resolved{};
  std::optional<std::string> text;
  // resolved is freed whether or not resolution succeeded; the text then goes through the
  // single-text parse, which validates and splits it.
  if (uriAddBaseUriExA(&resolved, &ref.uri, &b.uri, URI_RESOLVE_STRICTLY) == URI_SUCCESS) text = toText(resolved);
  uriFreeUriMembersA(&resolved);
  if (!text) return std::nullopt;
  return parse(*text);
}

std::optional<URL> URL::fileURL(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string absolute(path);
  if (absolute[0] != '/') {
    std::error_code ec;
    absolute = std::filesystem::absolute(std::filesystem::path(absolute), ec).string();
    if (ec) return std::nullopt;
  }
  return parse("file://" + percentEscape(absolute, PercentEscapeSet::path()));
}

// Splits a valid reference into its parts (RFC 3986, appendix B).
std::optional<URL> URL::split(std::string text) {
  URL u;
  std::string_view rest(text);
  // A scheme needs a ':' after at least one character and before any '/', '?' or '#': "mailto:x"
  // has one, while in "../a:b" the '/' at 2 precedes the ':' at 4.
  if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 &&
                                   rest.find_first_of("/?#") > colon) {
    u.scheme_ = lowercaseString(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    rest.remove_prefix(authority.size());
    // Userinfo up to the last '@' is dropped; the host keeps its case.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view port;
    if (authority.starts_with('[')) {
      auto close = authority.find(']');
      u.host_ = std::string(authority.substr(1, close - 1));
      port = authority.substr(close + 1);
    } else {
      auto colon = authority.find(':');
      u.host_ = std::string(authority.substr(0, colon));
      if (colon != std::string_view::npos) port = authority.substr(colon);
    }
    if (port.size() > 1) {  // ":" and digits (the parser checked the digits)
      port.remove_prefix(1);
      if (port.size() > 5) return std::nullopt;
      int p = intValue(port);
      if (p > 65535) return std::nullopt;
      u.port_ = p;
    }
  }
  // An empty query or fragment after its sign is kept as an empty string, distinct from an absent
  // one.
  auto queryAt = rest.find_first_of("?#");
  u.path_ = std::string(rest.substr(0, queryAt));
  rest.remove_prefix(queryAt == std::string_view::npos ? rest.size() : queryAt);
  if (rest.starts_with('?')) {
    auto hash = rest.find('#');
    u.query_ = std::string(rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (rest.starts_with('#')) u.fragment_ = std::string(rest.substr(1));
  u.text_ = std::move(text);
  return u;
}

std::string URL::path() const {
  std::string decoded = percentDecode(path_).value_or("");
  // A size of at least 2 keeps the root: "/" stays "/" while "/a/" becomes "/a".
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::vector<std::string> URL::pathComponents() const { return platform::pathComponents(path()); }
std::string URL::lastPathComponent() const { return platform::lastPathComponent(path()); }
std::string URL::pathExtension() const { return platform::pathExtension(path()); }

URL URL::appendingQuery(const Dict& parameters) const {
  std::string pairs;
  // Pairs follow the dictionary's iteration order; '&' and '=' inside keys and values are escaped,
  // so they cannot split pairs.
  for (const auto& [key, value] : parameters) {
    if (!pairs.empty()) pairs += '&';
    pairs += percentEscape(key, PercentEscapeSet::queryValue());
    if (!value.isNull()) pairs += '=' + percentEscape(value.stringValue(), PercentEscapeSet::queryValue());
  }
  if (pairs.empty()) return *this;
  std::string text = text_;
  std::size_t fragmentAt = fragment_ ? text.size() - fragment_->size() - 1 : text.size();
  // A missing query is opened with '?', an empty one takes the pairs directly, and a non-empty one
  // is joined with '&'.
  std::string insert = (query_ ? (query_->empty() ? "" : "&") : "?") + pairs;
  text.insert(fragmentAt, insert);
  return *split(std::move(text));  // escaped pairs keep the reference valid
}

std::optional<URL> URL::appending(std::string_view suffix) const {
  if (suffix.empty()) return *this;
  // The fast path needs the suffix to land inside a query or fragment: one already exists, or the
  // suffix opens a query.
  const bool extends = fragment_ || query_ || suffix.front() == '?';
  if (!extends || !isQueryText(suffix)) {
    std::string text;
    text.reserve(text_.size() + suffix.size());
    text.append(text_).append(suffix);
    return parse(text);
  }
  // The suffix holds no "#": it stays in the fragment when there is one,
  // else in the query, which it opens when there is none.
  URL u = *this;
  u.text_.reserve(text_.size() + suffix.size());
  u.text_.append(suffix);
  if (u.fragment_) u.fragment_->append(suffix);
  else if (u.query_) u.query_->append(suffix);
  else u.query_ = std::string(suffix.substr(1));
  return u;
}

std::optional<Dict> queryDictionary(std::string_view query) {
  Dict out;
  bool taken = false;
  for (const std::string& piece : componentsSeparatedByString(query, "&")) {
    std::vector<std::string> parts = componentsSeparatedByString(piece, "=");
    // A piece such as "d=x=y" splits in three parts and is skipped, leaving the other pieces in
    // place.
    if (parts.size() > 2) continue;
    auto key = percentDecode(parts[0]);
    if (!key) continue;
    Value value;
    // An empty value keeps value default-constructed, stored as null; '+' is not turned into a
    // space.
    if (parts.size() == 2 && !parts[1].empty()) {
      auto decoded = percentDecode(parts[1]);
      if (!decoded) continue;
      value = Value(std::move(*decoded));
    }
    out[std::move(*key)] = std::move(value);
    taken = true;
  }
  // query.empty() is tested too, so an empty query always gives nothing.
  if (!taken || query.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> pathComponents(std::string_view path) {
  std::vector<std::string> out;
  // The leading "/" becomes its own component and empty pieces are dropped, so "a//b/" gives "a",
  // "b".
  if (path.starts_with('/')) out.emplace_back("/");
  for (std::string& piece : componentsSeparatedByString(path, "/")) {
    if (!piece.empty()) out.push_back(std::move(piece));
  }
  return out;
}

std::string lastPathComponent(std::string_view path) {
  auto components = pathComponents(path);
  return components.empty() ? std::string() : components.back();
}

std::string deletingLastPathComponent(std::string_view path) {
  auto components = pathComponents(path);
  // With one component or none the parent is "/" for the root alone and "" otherwise.
  if (components.size() <= 1) return components == std::vector<std::string>{"/"} ? "/" : "";
  components.pop_back();
  std::string out;
  for (const std::string& c : components) {
    // A '/' goes between components but not after the leading "/": {"/", "a"} joins to "/a".
    if (!out.empty() && out.back() != '/') out += '/';
    out += c;
  }
  return out;
}

std::string pathExtension(std::string_view path) {
  std::string name = lastPathComponent(path);
  auto dot = name.rfind('.');
  // A dot at position 0, as in ".profile", means no extension; a trailing dot as in "name." gives
  // "".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace platform
