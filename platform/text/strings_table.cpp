/*
 * Reads a strings table. The bytes are first decoded by detected encoding, then a single-pass
 * parser reads entries of the form key = value; or a bare key; into a map, skipping white space
 * and both comment styles between tokens. Keys and values are either runs of unquoted identifier
 * characters or quoted texts with C-like escapes. The parser keeps its position and the first
 * failure's message. Any failure makes the whole parse yield no table, and the reason goes into
 * the caller's error when one is requested.
 */
#include "platform/text/strings_table.h"

#include "platform/foundation/file_util.h"
#include "platform/text/encoding.h"
#include "platform/text/utf16.h"

namespace platform {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::optional<StringsTable> parse() {
    StringsTable table;
    for (skipSpaceAndComments(); ok_ && i_ < s_.size(); skipSpaceAndComments()) {
      auto key = text("a key");
      if (!key) return std::nullopt;
      skipSpaceAndComments();
      // A key without "= value" maps to itself.
      std::string value = *key;
      if (peek() == '=') {
        ++i_;
        skipSpaceAndComments();
        auto v = text("a value after \"=\"");
        if (!v) return std::nullopt;
        value = std::move(*v);
        skipSpaceAndComments();
      }
      if (peek() != ';') return fail("expected \";\" after an entry");
      ++i_;
      // A repeated key keeps the value of its last entry.
      table[std::move(*key)] = std::move(value);
    }
    // An unterminated comment fails inside skipSpaceAndComments, which returns nothing, so the
    // flag must be checked here.
    if (!ok_) return std::nullopt;
    return table;
  }

  const std::string& why() const { return why_; }

 private:
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  // Only the first failure is recorded, with the line of the current position. Returning nullopt_t
  // lets every parsing step write return fail(...) whatever optional it returns.
  std::nullopt_t fail(std::string what) {
    if (ok_) {
      std::size_t line = 1;
      for (std::size_t k = 0; k < i_ && k < s_.size(); ++k) line += s_[k] == '\n';
      why_ = what + " (line " + std::to_string(line) + ")";
      ok_ = false;
    }
    return std::nullopt;
  }

  void skipSpaceAndComments() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (s_.substr(i_, 2) == "//") {
        auto end = s_.find('\n', i_);
        i_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (s_.substr(i_, 2) == "/*") {
        auto end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) {
          fail("unterminated comment");
          return;
        }
        i_ = end + 2;
      } else {
        return;
      }
    }
  }

  static bool isUnquoted(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  std::optional<std::string> text(const char* what) {
    if (peek() == '"' || peek() == '\'') return quoted();
    std::size_t start = i_;
    while (i_ < s_.size() && isUnquoted(s_[i_])) ++i_;
    if (i_ == start) return fail(std::string("expected ") + what);
    return std::string(s_.substr(start, i_ - start));
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hexadecimal digits after "\U"; -1 when they are not there.
  int unit() {
    if (i_ + 4 > s_.size()) return -1;
    int u = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(s_[i_ + k]);
      if (h < 0) return -1;
      u = u * 16 + h;
    }
    i_ += 4;
    return u;
  }

  std::optional<std::string> quoted() {
    std::size_t open = i_;
    const char quote = s_[i_++];
    // Escaped units gather here rather than in out, so two \U escapes naming a surrogate pair are
    // joined into one character; a lone surrogate makes the conversion fail.
    std::u16string units;  // escaped units, joined at the end of each run
    std::string out;
    auto flushUnits = [&]() -> bool {
      if (units.empty()) return true;
      auto utf8 = fromUTF16(units);
      units.clear();
      if (!utf8) return false;
      out += *utf8;
      return true;
    };
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == quote) {
        if (!flushUnits()) return fail("a \\U escape names half a surrogate pair");
        return out;
      }
      if (c != '\\') {
        // Any literal character ends the run of escaped units, so a surrogate pair split by other
        // text fails.
        if (!flushUnits()) return fail("a \\U escape names half a surrogate pair");
        out += c;
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      if (e == 'U' || e == 'u') {
        int u = unit();
        if (u < 0) return fail("\\U needs four hexadecimal digits");
        units += static_cast<char16_t>(u);
        continue;
      }
      if (!flushUnits()) return fail("a \\U escape names half a surrogate pair");
      if (e >= '0' && e <= '7') {
        int v = e - '0';
        // Up to three octal digits in all, taken as one UTF-16 unit, so "\351" stands for U+00E9
        // rather than a raw byte.
        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) v = v * 8 + (s_[i_++] - '0');
        if (v > 0377) return fail("octal escape above \\377");
        units += static_cast<char16_t>(v);
        continue;
      }
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        default: out += e;  // \" \\ \' and any other character stand for themselves
      }
    }
    // Rewinding to the opening quote makes the error name the line where the text began; a
    // backslash at the very end also lands here.
    i_ = open;
    return fail("unterminated text");
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool ok_ = true;
  std::string why_;
};

// The error carries a fixed description for users and the parser's reason as its debug
// description.
Error corrupt(const std::string& why) {
  return Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
               Value(Dict{{kLocalizedDescriptionKey, Value("The strings table couldn't be read.")},
                          {"NSDebugDescription", Value(why)}}));
}

}  // namespace

std::optional<StringsTable> parseStringsTable(std::string_view bytes, OptionalError* error) {
  auto decoded = decodeDetectingEncoding(bytes);
  if (!decoded) {
    if (error) *error = corrupt("neither UTF-8 nor UTF-16 with a byte-order mark");
    return std::nullopt;
  }
  Parser parser(decoded->text);
  auto table = parser.parse();
  if (!table && error) *error = corrupt(parser.why());
  return table;
}

}  // namespace platform
