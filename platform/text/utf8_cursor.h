// Internal to platform/text: stepping through UTF-8 one code point at a time.
//
// Threads: pure functions. Failure: a malformed sequence (its longest valid
// prefix, or one byte) reads as a negative value and is stepped over whole.
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace platform::text_internal {

// The code point at byte `i` (negative when malformed); moves `i` past it.
inline int32_t nextCodePoint(std::string_view text, std::size_t& i) {
  UChar32 c;
  int64_t pos = static_cast<int64_t>(i);
  const int64_t length = static_cast<int64_t>(text.size());
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

// The code point ending just before byte `i` (negative when malformed); moves
// `i` to its start. `i` must be above 0.
inline int32_t previousCodePoint(std::string_view text, std::size_t& i) {
  const std::size_t end = i;
  std::size_t start = end - 1;
  // Back over up to three continuation bytes to a lead byte.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t at = start;
  int32_t c = nextCodePoint(text, at);
  if (at != end) {  // no sequence ends exactly here: the last byte alone
    i = end - 1;
    return -1;
  }
  i = start;
  return c;
}

}  // namespace platform::text_internal
