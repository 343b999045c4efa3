/*
 * Implements percent-escaping with sets that are tables of kept ASCII bytes. Each named set is
 * built once, as a function-local static, from the alphanumerics plus its extra characters. adding
 * and removing copy a set and flip entries. percentEscape walks the text byte by byte through a
 * set, and percentDecode reverses it and then checks the joined result as UTF-8.
 */
#include "platform/text/percent_encoding.h"

#include "platform/text/utf16.h"

namespace platform {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::string_view kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string alphanumericAnd(std::string_view more) { return std::string(kAlphanumeric) + std::string(more); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Bytes of 128 and above in kept are ignored, so a non-ASCII byte is never kept and is always
// escaped.
PercentEscapeSet::PercentEscapeSet(std::string_view kept, bool spaceAsPlus) : spaceAsPlus_(spaceAsPlus) {
  for (unsigned char c : kept) {
    if (c < 128) kept_[c] = true;
  }
}

const PercentEscapeSet& PercentEscapeSet::queryValue() {
  static const PercentEscapeSet set(alphanumericAnd("-._~/"));
  return set;
}

const PercentEscapeSet& PercentEscapeSet::formValue() {
  static const PercentEscapeSet set(alphanumericAnd("*-._"), true);
  return set;
}

const PercentEscapeSet& PercentEscapeSet::pathSegment() {
  static const PercentEscapeSet set(alphanumericAnd("-._~!$&'()*+,;=:@"));
  return set;
}

const PercentEscapeSet& PercentEscapeSet::path() {
  // Built from pathSegment's set, so path keeps exactly those characters plus "/".
  static const PercentEscapeSet set = pathSegment().adding("/");
  return set;
}

const PercentEscapeSet& PercentEscapeSet::legacy() {
  static const PercentEscapeSet set(alphanumericAnd("!$&'()*+,-./:;=?@_~"));
  return set;
}

PercentEscapeSet PercentEscapeSet::adding(std::string_view characters) const {
  PercentEscapeSet s = *this;
  for (unsigned char c : characters) {
    if (c < 128) s.kept_[c] = true;
  }
  return s;
}

PercentEscapeSet PercentEscapeSet::removing(std::string_view characters) const {
  PercentEscapeSet s = *this;
  for (unsigned char c : characters) {
    if (c < 128) s.kept_[c] = false;
  }
  return s;
}

std::string percentEscape(std::string_view text, const PercentEscapeSet& set) {
  std::string out;
  // Reserves for the worst case, where every byte becomes three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (set.keeps(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && set.spaceAsPlus()) {
      out += '+';
    } else {
      out += '%';
      // High nibble, then low nibble: a space (0x20) gives "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A "%" needs two more characters. In "a%4" (size 3), at i = 1 the sum i + 2 = 3 is not
      // below the size, so the text is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      int h = hexValue(text[i + 1]), l = hexValue(text[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      // The two digits make one byte, which may be part of a multibyte character; UTF-8 is checked
      // only after every byte has been joined.
      out += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      out += plusAsSpace && c == '+' ? ' ' : c;
    }
  }
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

}  // namespace platform
