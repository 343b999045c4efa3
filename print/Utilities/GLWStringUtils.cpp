/*
 * Gives a one-character index letter for text: scalars inside the kit's letter range map through
 * kGLWFirstLetters and are upper-cased, other ASCII is upper-cased, anything else becomes "#", and
 * empty text gives an empty string.
 */
#include "print/Utilities/GLWStringUtils.h"

#include <cctype>

namespace {

// The first scalar of UTF-8 text, or U+FFFD for a malformed start.
char32_t firstScalar(std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) return b;
  // The lead byte sets the length: e.g. 0xE4 is at least 0xE0, so 3 bytes, keeping its low 4 bits
  // (0x3F >> 2 = 0x0F).
  int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() < static_cast<std::size_t>(length)) return 0xFFFD;
  char32_t scalar = b & (0x3F >> (length - 1));
  for (int i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    scalar = (scalar << 6) | (c & 0x3F);
  }
  return scalar;
}

}  // namespace

std::string GLWStringUtils::getFirstLetterWithString(std::string_view text) {
  if (text.empty()) return "";
  const char32_t first = firstScalar(text);
  if (first >= kGLWFirstLetterFirst && first <= kGLWFirstLetterLast)
    return std::string(1, static_cast<char>(std::toupper(kGLWFirstLetters[first - kGLWFirstLetterFirst])));
  if (first < 0x80) return std::string(1, static_cast<char>(std::toupper(static_cast<int>(first))));
  return "#";
}
