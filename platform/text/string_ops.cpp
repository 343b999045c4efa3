/*
 * Implements the platform's string operations on UTF-8, decoding code points with the shared
 * cursor helpers and handing case folding and mapping to ICU strings. The number readers share one
 * white-space skip, which uses the white-space-and-newline set, and then scan ASCII digits only.
 * Search, split, replace and the prefix and suffix tests match raw bytes. Trimming and set
 * splitting decode code points and never count a malformed sequence as a member of a set. The two
 * built-in sets are immutable function-local statics, and a listed set holds its own sorted code
 * points.
 */
#include "platform/text/string_ops.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/text/icu_support.h"
#include "platform/text/utf8_cursor.h"

namespace platform {
namespace {

using text_internal::nextCodePoint;
using text_internal::previousCodePoint;
using text_internal::unicode;
using text_internal::utf8;

bool isSpaceSeparator(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// The byte where the text's leading white space and newlines end.
std::size_t skipWhitespace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    int32_t c = nextCodePoint(text, i);
    // A malformed sequence also ends the white space, so its bytes are left for the number scan
    // that follows.
    if (c < 0 || !CharacterSet::whitespaceAndNewline().contains(static_cast<char32_t>(c))) return at;
  }
  return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading integer of the text, clamped to [lo, hi].
long long leadingInteger(std::string_view text, long long lo, long long hi) {
  std::size_t i = skipWhitespace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number, whose range reaches the lower limit.
  long long value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    int digit = text[i] - '0';
    // Saturates instead of overflowing. C++ division truncates toward zero, which for this
    // negative quotient is the ceiling, so the test is true exactly when value * 10 - digit would
    // fall below the minimum.
    if (value < (std::numeric_limits<long long>::min() + digit) / 10) {
      value = std::numeric_limits<long long>::min();
    } else {
      value = value * 10 - digit;
    }
  }
  // A positive text has to fit in hi. For int, "2147483648" accumulates to -2147483648, which is
  // below -2147483647, so INT_MAX is returned; the saturated LLONG_MIN likewise gives hi.
  if (!negative) {
    if (value < -hi) return hi;
    return -value;
  }
  return std::max(value, lo);
}

}  // namespace

// Built once on first use; every caller shares the same immutable object.
const CharacterSet& CharacterSet::whitespace() {
  static const CharacterSet set(Kind::Whitespace);
  return set;
}

const CharacterSet& CharacterSet::whitespaceAndNewline() {
  static const CharacterSet set(Kind::WhitespaceAndNewline);
  return set;
}

CharacterSet CharacterSet::characters(std::string_view chars) {
  CharacterSet set(Kind::Listed);
  for (std::size_t i = 0; i < chars.size();) {
    int32_t c = nextCodePoint(chars, i);
    // A malformed sequence adds U+FFFD; duplicates are kept, which binary_search tolerates.
    set.listed_.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  std::sort(set.listed_.begin(), set.listed_.end());
  return set;
}

bool CharacterSet::contains(char32_t c) const {
  switch (kind_) {
    case Kind::Whitespace:
      return c == U'\t' || isSpaceSeparator(c);
    case Kind::WhitespaceAndNewline:
      return (c >= U'\t' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029' ||
             isSpaceSeparator(c);
    case Kind::Listed:
      return std::binary_search(listed_.begin(), listed_.end(), c);
  }
  return false;
}

int intValue(std::string_view text) {
  return static_cast<int>(
      leadingInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long longLongValue(std::string_view text) {
  return leadingInteger(text, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
}

double doubleValue(std::string_view text) {
  std::size_t start = skipWhitespace(text), i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  // Order of magnitude of the mantissa's first significant digit, to tell
  // overflow from underflow.
  long long magnitude = 0;
  bool significant = false;
  for (; i < text.size() && isDigit(text[i]); ++i, ++digits) {
    significant = significant || text[i] != '0';
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i, ++digits) {
      if (!significant && text[i] == '0') --magnitude;
      significant = significant || text[i] != '0';
    }
  }
  // Returning here keeps "inf", "nan", "." and a lone sign away from from_chars, which would
  // accept the first two. It also keeps the later read of *first inside the text.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t e = i + 1;
    bool negative = false;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) negative = text[e++] == '-';
    if (e < text.size() && isDigit(text[e])) {
      long long exponent = 0;
      // Capping the exponent at 2^40 keeps the magnitude sum far from overflow while still
      // settling its sign.
      for (; e < text.size() && isDigit(text[e]); ++e) exponent = std::min(exponent * 10 + (text[e] - '0'), 1LL << 40);
      magnitude += negative ? -exponent : exponent;
      i = e;
    }
  }
  const char* first = text.data() + start;
  if (*first == '+') ++first;
  double value = 0;
  auto [end, error] = std::from_chars(first, text.data() + i, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    bool negative = *first == '-';
    // from_chars does not say which way the range was exceeded, so the magnitude decides. "1e400"
    // has 1 + 400 > 0 and gives infinity, while "0.001e-400" has -2 - 400 and gives zero; the
    // text's sign is kept either way.
    double v = magnitude > 0 ? HUGE_VAL : 0.0;
    return negative ? -v : v;
  }
  return error == std::errc() ? value : 0;
}

bool boolValue(std::string_view text) {
  std::size_t i = skipWhitespace(text);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == text.size()) return false;
  char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
  // Full case folding of both texts makes "Straße" compare equal to "STRASSE".
  int8_t order = unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int numericCompare(std::string_view a, std::string_view b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Compare the runs by value: without leading zeros, the longer run is
      // the larger number, and runs of one length compare digit by digit.
      auto run = [&](std::string_view s, std::size_t& at) {
        while (at < s.size() && s[at] == '0') ++at;
        // Leading zeros are dropped first, so "01" equals "1", and a run of zeros alone becomes
        // empty, equal to any other run of zeros.
        const std::size_t start = at;
        while (at < s.size() && isDigit(s[at])) ++at;
        return s.substr(start, at - start);
      };
      const std::string_view x = run(a, i), y = run(b, j);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int order = x.compare(y); order != 0) return order < 0 ? -1 : 1;
      continue;
    }
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  // Whichever text still has characters left is the larger: "" against "0" gives -1.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

Range rangeOfString(std::string_view text, std::string_view needle) {
  std::size_t at = needle.empty() ? std::string_view::npos : text.find(needle);
  // A match that starts inside a malformed sequence is still a byte match:
  // count the units of the bytes before it.
  if (at == std::string_view::npos) return Range{kNotFound, 0};
  // Byte offsets become UTF-16 unit counts. In "😀中a中", "中" is found at byte 4, whose prefix "😀" is
  // 2 units, so the range is {2, 1}.
  return Range{utf16Length(text.substr(0, at)), utf16Length(needle)};
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.starts_with(prefix);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.ends_with(suffix);
}

std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  if (separator.empty()) return {std::string(text)};
  std::size_t from = 0;
  // Each match closes one piece and the search resumes after it, so n separators give n + 1
  // pieces, and "" gives one empty piece.
  for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size()) {
    out.emplace_back(text.substr(from, at - from));
  }
  out.emplace_back(text.substr(from));
  return out;
}

std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view text, const CharacterSet& set) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    int32_t c = nextCodePoint(text, i);
    // Each member code point ends a piece, so adjacent members produce empty pieces; a malformed
    // sequence never separates.
    if (c >= 0 && set.contains(static_cast<char32_t>(c))) {
      out.emplace_back(text.substr(from, at - from));
      from = i;
    }
  }
  out.emplace_back(text.substr(from));
  return out;
}

std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement) {
  if (target.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  // The search resumes after each match, so matches never overlap: replacing "aa" with "b" in
  // "aaa" gives "ba".
  for (std::size_t at; (at = text.find(target, from)) != std::string_view::npos; from = at + target.size()) {
    out.append(text.substr(from, at - from)).append(replacement);
  }
  out.append(text.substr(from));
  return out;
}

// The root locale keeps the mapping free of language-specific rules such as Turkish dotless i.
std::string uppercaseString(std::string_view text) { return utf8(unicode(text).toUpper(icu::Locale::getRoot())); }

std::string lowercaseString(std::string_view text) { return utf8(unicode(text).toLower(icu::Locale::getRoot())); }

std::string trimming(std::string_view text, const CharacterSet& set) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t i = start;
    int32_t c = nextCodePoint(text, i);
    // A malformed sequence stops trimming from either end, so "\xFF a \xFF" is returned whole.
    if (c < 0 || !set.contains(static_cast<char32_t>(c))) break;
    start = i;
  }
  std::size_t end = text.size();
  // The end > start test stops the backward scan from reaching bytes the forward scan already
  // dropped, so a text made only of members becomes empty.
  while (end > start) {
    std::size_t i = end;
    int32_t c = previousCodePoint(text, i);
    if (c < 0 || !set.contains(static_cast<char32_t>(c))) break;
    end = i;
  }
  return std::string(text.substr(start, end - start));
}

std::string escapingControlCharacters(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const int32_t c = nextCodePoint(text, at);
    if (c < 0) {
      // Each byte of a malformed sequence, as it stands.
      for (std::size_t b = start; b < at; ++b) {
        const auto byte = static_cast<unsigned char>(text[b]);
        out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      }
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      // Remaining C0 controls and DEL use two hex digits: ESC, 0x1b, gives "\x1b".
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    } else if (c >= 0x80 && c <= 0x9F) {
      out += {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  return out;
}

}  // namespace platform
