/*
 * Translates between UTF-8 text and the UTF-16 code-unit indices and ranges used throughout the
 * platform, without converting the whole text except where ICU needs UTF-16. Helpers step one code
 * point at a time with nextCodePoint and count one unit per BMP or malformed code point and two
 * per supplementary code point. Range mapping walks from the text's start, and an end that lands
 * mid-pair or mid-sequence yields nothing. Grapheme lookups use a per-thread ICU character break
 * iterator and map its byte boundaries back to units with utf16Range.
 */
#include "platform/text/utf16.h"

#include "platform/text/utf8_cursor.h"

#include <unicode/brkiter.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <memory>

namespace platform {
namespace {

using text_internal::nextCodePoint;

// Malformed sequences count as one unit (as U+FFFD would).
inline std::size_t unitsOf(UChar32 c) { return c > 0xFFFF ? 2 : 1; }

// Byte offset of unit `unit`, walking from (`byte`, `atUnit`); nothing when the
// unit lies past the end or inside a surrogate pair.
std::optional<std::size_t> byteOfUnit(std::string_view text, std::size_t unit, std::size_t byte = 0,
                                      std::size_t atUnit = 0) {
  while (atUnit < unit && byte < text.size()) atUnit += unitsOf(nextCodePoint(text, byte));
  // Overshooting means the walk stepped over a surrogate pair that straddles `unit`. For example,
  // in "a中😀b", unit 3 goes a→1, 中→2, 😀→4, so the function gives nothing.
  if (atUnit != unit) return std::nullopt;
  return byte;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (nextCodePoint(text, i) < 0) return false;
  }
  return true;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) n += unitsOf(nextCodePoint(text, i));
  return n;
}

std::optional<Range> byteRange(std::string_view text, Range units) {
  // Capping both fields at kNotFound, which is PTRDIFF_MAX, keeps units.end() from wrapping around
  // size_t.
  if (units.location > kNotFound || units.length > kNotFound) return std::nullopt;
  auto start = byteOfUnit(text, units.location);
  if (!start) return std::nullopt;
  // Resumes the walk from the start position instead of rescanning from byte 0, so the whole call
  // is a single pass.
  auto end = byteOfUnit(text, units.end(), *start, units.location);
  if (!end) return std::nullopt;
  return Range{*start, *end - *start};
}

std::optional<Range> utf16Range(std::string_view text, Range bytes) {
  // Compares the length against the remaining size instead of computing location + length, which
  // could overflow.
  if (bytes.location > text.size() || bytes.length > text.size() - bytes.location) return std::nullopt;
  std::size_t i = 0, unit = 0;
  while (i < bytes.location) unit += unitsOf(nextCodePoint(text, i));
  // If `i` stepped past bytes.location, the start falls inside a UTF-8 sequence. For example, {2,
  // 1} in "a中😀b" jumps from byte 1 to 4.
  if (i != bytes.location) return std::nullopt;
  std::size_t start = unit;
  while (i < bytes.end()) unit += unitsOf(nextCodePoint(text, i));
  if (i != bytes.end()) return std::nullopt;
  return Range{start, unit - start};
}

std::optional<std::string> substring(std::string_view text, Range units) {
  auto bytes = byteRange(text, units);
  if (!bytes) return std::nullopt;
  return std::string(text.substr(bytes->location, bytes->length));
}

std::optional<std::string> replacingCharacters(std::string_view text, Range units, std::string_view replacement) {
  auto bytes = byteRange(text, units);
  if (!bytes) return std::nullopt;
  std::string out;
  out.reserve(text.size() - bytes->length + replacement.size());
  out.append(text.substr(0, bytes->location)).append(replacement).append(text.substr(bytes->end()));
  return out;
}

std::optional<Range> composedCharacterRange(std::string_view text, std::size_t index) {
  // The code point that holds the unit: a low surrogate belongs to the pair
  // that starts one unit earlier.
  std::size_t byte = 0, unit = 0;
  // Finds the byte at which the code point holding unit `index` begins. If `index` is not below
  // the length, `byte` ends at text.size() and the check below rejects it.
  while (byte < text.size()) {
    std::size_t at = byte;
    std::size_t n = unitsOf(nextCodePoint(text, byte));
    if (index < unit + n) {
      byte = at;
      break;
    }
    unit += n;
  }
  // ICU's break iterators index with 32 bits.
  if (byte >= text.size() || text.size() > INT32_MAX) return std::nullopt;

  // One character break iterator per thread (making one is costly).
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(b) : nullptr;
  }();
  if (!breaks) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Wraps the UTF-8 bytes without converting them, so ICU's boundary positions are byte offsets.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  breaks->setText(ut, status);
  // If `byte` is not itself a boundary, the cluster starts at the nearest boundary before it, for
  // example the 'e' ahead of a combining accent.
  int32_t start = breaks->isBoundary(static_cast<int32_t>(byte)) ? static_cast<int32_t>(byte)
                                                                   : breaks->preceding(static_cast<int32_t>(byte));
  int32_t end = breaks->following(static_cast<int32_t>(byte));
  // Closing here is safe because start and end are already plain integers. The iterator is rebound
  // by setText on the next call.
  utext_close(ut);
  if (U_FAILURE(status) || start < 0 || end <= start) return std::nullopt;
  // Maps the byte boundaries back to units. Because ICU boundaries fall on code points, this
  // mapping does not fail on a surrogate split.
  return utf16Range(text, Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
}

std::vector<Range> composedCharacterRanges(std::string_view text) {
  std::vector<Range> out;
  // Working on the UTF-16 copy makes ICU's boundaries unit indices directly. Malformed bytes count
  // one unit each, matching unitsOf.
  const std::u16string units = toUTF16(text);
  if (units.empty()) return out;
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(b) : nullptr;
  }();
  if (!breaks) return out;
  // The read-only aliasing UnicodeString points at `units` rather than copying it.
  breaks->setText(icu::UnicodeString(false, units.data(), static_cast<int32_t>(units.size())));
  int32_t start = breaks->first();
  // Each pair of consecutive boundaries becomes one range, so the ranges tile the text with no
  // gaps.
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    out.push_back(Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
  }
  return out;
}

std::u16string toUTF16(std::string_view text) {
  if (text.size() > INT32_MAX) return {};
  // One UTF-8 byte never yields more than one unit. A 4-byte code point gives 2 units, and each
  // substituted malformed sequence gives 1.
  std::u16string out(text.size(), u'\0');  // never more units than bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // The not-terminated warning means the units filled the buffer exactly with no room for a NUL,
  // for example all-ASCII text. Any other failure gives an empty string.
  out.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::optional<std::string> fromUTF16(std::u16string_view units) {
  if (units.size() > INT32_MAX / 3) return std::nullopt;
  std::string out(units.size() * 3, '\0');  // at most 3 bytes per unit
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), static_cast<int32_t>(units.size()),
              &status);
  // No substitution character is passed, so an unpaired surrogate fails the conversion.
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace platform
