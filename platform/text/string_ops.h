// The platform's string operations, on UTF-8 texts, with the platform's rules.
//
// Numbers read from the start of a text, as the platform's text class reads
// them, never failing:
//   - `intValue` / `longLongValue`: leading white space (and newlines)
//     skipped, an optional sign, then decimal digits up to the first other
//     character ("12abc" gives 12, "  -7" gives -7, "abc" gives 0); a value out
//     of range is clamped to the type's limits;
//   - `doubleValue`: the same start, then digits with an optional fraction and
//     exponent, always with "." as decimal point ("3.5e2x" gives 350); out of
//     range gives plus or minus infinity (too large) or 0 (too small); "inf"
//     and "nan" are not numbers;
//   - `boolValue`: after white space, an optional sign and leading zeros, true
//     when the next character is "Y", "y", "T", "t" or a digit 1 to 9.
// Texts:
//   - `caseInsensitiveCompare`: -1, 0 or 1, comparing full Unicode case folds
//     unit by unit;
//   - `localizedCaseInsensitiveCompare`: -1, 0 or 1 in the order of a locale
//     (the given one, else the current one, locale.h): ICU's collation of the
//     locale at secondary strength, so case does not count ("apple" equals
//     "Apple") but accents do ("Zoe" < "Zoë" < "Zof"), digits come before
//     letters, and in "zh_Hans_CN" Chinese sorts by its pinyin reading. An
//     identifier ICU does not know, or a malformed one, compares by the root
//     collation. The collator of a locale is made once per thread and kept,
//     as the date formatters are;
//   - `rangeOfString`: the UTF-16 range of the first occurrence, or
//     {kNotFound, 0} (also for an empty needle);
//   - `hasPrefix` / `hasSuffix`: false for an empty prefix or suffix, as on the
//     platform;
//   - `componentsSeparatedByString` / `componentsSeparatedByCharactersInSet`:
//     the pieces between separators, empty pieces kept ("a,,b," gives "a", "",
//     "b", ""); an empty separator gives the whole text;
//   - `replacingOccurrences`: every non-overlapping occurrence, left to right;
//   - `uppercaseString` / `lowercaseString`: full Unicode case mapping without
//     regard to the locale ("ß" upper-cases to "SS");
//   - `trimming`: the text without the leading and trailing characters of a set;
//   - `escapingControlCharacters`: the text as it may safely go to a terminal
//     or a log line: every control character (U+0000 to U+001F, U+007F to
//     U+009F) and every byte of a malformed sequence becomes a visible escape
//     ("\t", "\n", "\r", "\x1b" for bytes and C0 controls, "\u0085" for
//     C1 controls), and a backslash becomes "\\", so that no escape
//     sequence, new line or carriage return of the text reaches the reader
//     and the escaped text reads back unambiguously; everything else is kept.
// Character sets (`CharacterSet`): the platform's white-space set (general
// category Zs and tab U+0009), its white-space-and-newline set (Zs, Zl, Zp and
// U+0009 to U+000D, U+0085), or the characters of a given text.
//
// Threads: pure functions and immutable sets; any thread.
// Ownership: results are new values.
// Failure: never throws or crashes; malformed UTF-8 is read as U+FFFD where a
// character is needed, and kept as it is elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf16.h"

namespace platform {

class CharacterSet {
 public:
  static const CharacterSet& whitespace();
  static const CharacterSet& whitespaceAndNewline();
  // The code points of `chars` (UTF-8).
  static CharacterSet characters(std::string_view chars);

  bool contains(char32_t c) const;

 private:
  enum class Kind { Whitespace, WhitespaceAndNewline, Listed };
  explicit CharacterSet(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::u32string listed_;  // sorted
};

int intValue(std::string_view text);
long long longLongValue(std::string_view text);
double doubleValue(std::string_view text);
bool boolValue(std::string_view text);

int caseInsensitiveCompare(std::string_view a, std::string_view b);
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view locale);
// The platform's numeric comparison (-1, 0, 1): every run of decimal digits
// counts as one number compared by its value ("2.10" after "2.9"), other
// characters by their code; a text that begins the other is the smaller.
int numericCompare(std::string_view a, std::string_view b);
Range rangeOfString(std::string_view text, std::string_view needle);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator);
std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view text, const CharacterSet& set);
std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement);

std::string uppercaseString(std::string_view text);
std::string lowercaseString(std::string_view text);

std::string trimming(std::string_view text, const CharacterSet& set);

std::string escapingControlCharacters(std::string_view text);

}  // namespace platform
