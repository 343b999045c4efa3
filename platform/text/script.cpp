/*
 * Walks the text one code point at a time with ICU's UTF-8 decoder and returns true at the first
 * character whose ICU script is Han, Hiragana, Katakana, Hangul or Bopomofo, else false.
 */
#include "platform/text/script.h"

#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform {

bool containsCJK(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // Malformed bytes decode to a negative value and are skipped.
    if (c < 0) continue;
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(c, &status)) {
      case USCRIPT_HAN:
      case USCRIPT_HIRAGANA:
      case USCRIPT_KATAKANA:
      case USCRIPT_HANGUL:
      case USCRIPT_BOPOMOFO:
        if (U_SUCCESS(status)) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace platform
