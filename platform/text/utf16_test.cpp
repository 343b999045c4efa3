#include "platform/text/utf16.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
// "a", "中", "😀" (U+1F600, a surrogate pair), "b": 1 + 1 + 2 + 1 units,
// 1 + 3 + 4 + 1 bytes.
const std::string kMixed = "a\xE4\xB8\xAD\xF0\x9F\x98\x80" "b";
}  // namespace

TEST(UTF16, LengthsCountUnitsOfMixedText) {
  struct Case {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE4\xB8\xAD\xE6\x96\x87", 2},                  // 中文
      {"\xF0\x9F\x98\x80", 2},                          // 😀
      {kMixed, 5},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 5},  // 👨‍👩: pair, ZWJ, pair
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(UTF16, RangesMapToBytesAndBack) {
  EXPECT_EQ(byteRange(kMixed, {0, 1}), (Range{0, 1}));
  EXPECT_EQ(byteRange(kMixed, {1, 1}), (Range{1, 3}));
  EXPECT_EQ(byteRange(kMixed, {2, 2}), (Range{4, 4}));
  EXPECT_EQ(byteRange(kMixed, {4, 1}), (Range{8, 1}));
  EXPECT_EQ(byteRange(kMixed, {5, 0}), (Range{9, 0}));
  EXPECT_EQ(utf16Range(kMixed, {4, 4}), (Range{2, 2}));
  EXPECT_EQ(utf16Range(kMixed, {1, 8}), (Range{1, 4}));
  // Ends inside a surrogate pair or a UTF-8 sequence, or past the end.
  EXPECT_FALSE(byteRange(kMixed, {3, 1}));
  EXPECT_FALSE(byteRange(kMixed, {2, 1}));
  EXPECT_FALSE(byteRange(kMixed, {4, 2}));
  EXPECT_FALSE(byteRange(kMixed, {kNotFound, 0}));
  EXPECT_FALSE(byteRange(kMixed, {1, kNotFound}));
  EXPECT_FALSE(utf16Range(kMixed, {2, 1}));
  EXPECT_FALSE(utf16Range(kMixed, {9, 1}));
}

TEST(UTF16, SubstringAndReplaceInAUnitRange) {
  EXPECT_EQ(substring(kMixed, {1, 3}), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(substring(kMixed, {5, 0}), "");
  EXPECT_FALSE(substring(kMixed, {3, 2}));
  EXPECT_EQ(replacingCharacters(kMixed, {2, 2}, "!"), "a\xE4\xB8\xAD!b");
  EXPECT_EQ(replacingCharacters(kMixed, {0, 0}, "<"), "<" + kMixed);
  EXPECT_FALSE(replacingCharacters(kMixed, {0, 6}, ""));
}

TEST(UTF16, BackspaceOverAnEmojiRemovesBothUnits) {
  // What a backspace at the end removes: the composed character before it.
  const std::size_t last = utf16Length(kMixed.substr(0, 8)) - 1;  // the emoji's low surrogate
  auto r = composedCharacterRange(kMixed, last);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Range{2, 2}));
  EXPECT_EQ(replacingCharacters(kMixed, *r, ""), "a\xE4\xB8\xAD" "b");
  // From the high surrogate too.
  EXPECT_EQ(composedCharacterRange(kMixed, 2), (Range{2, 2}));

  struct Case {
    std::string text;
    std::size_t index;
    Range range;
  } cases[] = {
      {"e\xCC\x81x", 0, {0, 2}},                                    // e + combining acute
      {"e\xCC\x81x", 1, {0, 2}},
      {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", 3, {0, 4}},              // flag: two regional indicators
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 4, {0, 5}},  // ZWJ sequence
      {"\r\n", 1, {0, 2}},
      {"ab", 1, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(composedCharacterRange(c.text, c.index), c.range) << c.text;
  EXPECT_FALSE(composedCharacterRange(kMixed, 5));
  EXPECT_FALSE(composedCharacterRange("", 0));

  // The whole text cut into characters: a, 中, 😀, b; e with its accent; a joined pair.
  EXPECT_EQ(composedCharacterRanges(kMixed), (std::vector<Range>{{0, 1}, {1, 1}, {2, 2}, {4, 1}}));
  EXPECT_EQ(composedCharacterRanges("e\xCC\x81\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"),
            (std::vector<Range>{{0, 2}, {2, 5}}));
  EXPECT_TRUE(composedCharacterRanges("").empty());
}

TEST(UTF16, InvalidUTF8IsReportedAndNeverCrashes) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {kMixed, true},
      {"\xFF", false},
      {"a\xC3", false},                // truncated sequence
      {"\xC0\xAF", false},             // overlong "/"
      {"\xED\xA0\x80", false},         // an encoded surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {std::string("a\0b", 3), true},  // NUL is a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.text;
    // Every call answers something (or nothing) for any bytes.
    std::size_t n = utf16Length(c.text);
    for (std::size_t i = 0; i <= n; ++i) {
      (void)composedCharacterRange(c.text, i);
      (void)substring(c.text, {0, i});
    }
  }
  EXPECT_EQ(toUTF16("a\xFF" "b"), u"a\uFFFDb");
}

TEST(UTF16, ConvertsToAndFromUnits) {
  EXPECT_EQ(toUTF16(kMixed), u"a\u4E2D\U0001F600b");
  EXPECT_EQ(fromUTF16(u"a\u4E2D\U0001F600b"), kMixed);
  EXPECT_FALSE(fromUTF16(std::u16string(1, u'\xD83D')));  // unpaired high surrogate
}
