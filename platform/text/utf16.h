// UTF-16 view of UTF-8 text.
//
// Every text of the system is a UTF-8 `std::string`; the phone's texts were
// UTF-16, and every length, index and range that the system's rules name
// counts UTF-16 code units (a Chinese character is one unit, an emoji outside
// the Basic Multilingual Plane is two: a surrogate pair). These functions
// translate between the two without copying the text to UTF-16:
//   - `utf16Length`: the number of UTF-16 units of a text;
//   - `byteRange` / `utf16Range`: a range of units to the range of bytes that
//     holds it, and back;
//   - `substring` / `replacingCharacters`: cut or replace a range of units;
//   - `composedCharacterRange`: the user-perceived character (grapheme
//     cluster) around a unit, which is what a backspace removes: both units of
//     an emoji, a letter with its combining accents, a flag's two regional
//     indicators; `composedCharacterRanges` cuts a whole text into them
//     (typing sends one at a time; a secure field shows one dot for each);
//   - `isValidUTF8`, `toUTF16`, `fromUTF16` for the places that need the units
//     themselves.
//
// Threads: pure functions; any thread.
// Ownership: results are new values; inputs are only read.
// Failure: never throws or crashes. Invalid UTF-8 counts one unit per
// malformed sequence (as U+FFFD would); a range that reaches past the end, or
// whose ends split a surrogate pair, gives nothing. `fromUTF16` answers nothing
// for an unpaired surrogate. Texts over 2 GiB (beyond ICU's 32-bit indexes)
// have no composed-character ranges and convert to empty UTF-16.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform's "not found" location.
inline constexpr std::size_t kNotFound = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

// A range of UTF-16 code units (or of bytes, where said).
struct Range {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  friend bool operator==(const Range&, const Range&) = default;
};

bool isValidUTF8(std::string_view text);

std::size_t utf16Length(std::string_view text);

// The bytes that hold the units of `units`; nothing when the range reaches past
// the end or one of its ends falls inside a surrogate pair.
std::optional<Range> byteRange(std::string_view text, Range units);
// The units held by the bytes of `bytes`; nothing when the range reaches past
// the end or one of its ends falls inside a UTF-8 sequence.
std::optional<Range> utf16Range(std::string_view text, Range bytes);

std::optional<std::string> substring(std::string_view text, Range units);
// `text` with the units of `units` replaced by `replacement`.
std::optional<std::string> replacingCharacters(std::string_view text, Range units, std::string_view replacement);

// The units of the user-perceived character that holds unit `index`; nothing
// when `index` is not below the length.
std::optional<Range> composedCharacterRange(std::string_view text, std::size_t index);
// The units of every user-perceived character of the text, in order.
std::vector<Range> composedCharacterRanges(std::string_view text);

// The UTF-16 units of the text (malformed UTF-8 becomes U+FFFD).
std::u16string toUTF16(std::string_view text);
std::optional<std::string> fromUTF16(std::u16string_view units);

}  // namespace platform
