#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include "platform/text/testdata.h"

using namespace platform;

namespace {

// The fixtures were written with iconv from this text (see testdata/encodings).
const std::string kText = "中文文本，GB 18030 编码。😀€\n";

std::string fixture(const std::string& name) { return textTestData("encodings/" + name); }

}  // namespace

TEST(Encoding, DetectsByteOrderMarksAndUTF8) {
  struct Case {
    const char* file;
    TextEncoding encoding;
    std::string text;
  } cases[] = {
      {"utf16le-bom.txt", TextEncoding::utf16, kText},
      {"utf16be-bom.txt", TextEncoding::utf16, kText},
      {"utf32le-bom.txt", TextEncoding::utf32, kText},
      {"utf32be-bom.txt", TextEncoding::utf32, kText},
      {"utf8.txt", TextEncoding::utf8, kText},
      {"ascii.txt", TextEncoding::ascii, "plain ASCII text\n"},
  };
  for (const auto& c : cases) {
    auto decoded = decodeDetectingEncoding(fixture(c.file));
    ASSERT_TRUE(decoded) << c.file;
    EXPECT_EQ(decoded->encoding, c.encoding) << c.file;
    EXPECT_EQ(decoded->text, c.text) << c.file;
  }
  auto marked = decodeDetectingEncoding("\xEF\xBB\xBF" "abc");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->text, "abc");
  EXPECT_EQ(marked->encoding, TextEncoding::utf8);
  auto empty = decodeDetectingEncoding("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->encoding, TextEncoding::ascii);
}

TEST(Encoding, GB18030IsNotDetectedButDecodesWhenNamed) {
  std::string bytes = fixture("gb18030.txt");
  EXPECT_FALSE(decodeDetectingEncoding(bytes));  // not UTF-8, no mark
  EXPECT_EQ(decode(bytes, TextEncoding::gb18030), kText);
  EXPECT_FALSE(decode(bytes, TextEncoding::utf8));
  // ASCII reads the same in GB 18030.
  EXPECT_EQ(decode("plain", TextEncoding::gb18030), "plain");
  // GB 2312 holds the common characters but neither the emoji nor the euro.
  EXPECT_EQ(decode("\xD6\xD0\xCE\xC4", TextEncoding::gb2312), "中文");
  EXPECT_FALSE(decode(bytes, TextEncoding::gb2312));
  EXPECT_EQ(encode(kText, TextEncoding::gb18030), Bytes(bytes.begin(), bytes.end()));
}

TEST(Encoding, WritesUTF16WithAMark) {
  auto bytes = encode("a中😀", TextEncoding::utf16);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (Bytes{0xFF, 0xFE, 'a', 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE}));
  auto back = decodeDetectingEncoding(bytesView(*bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, "a中😀");
  EXPECT_EQ(back->encoding, TextEncoding::utf16);
  EXPECT_EQ(encode("a", TextEncoding::utf16BigEndian), (Bytes{0, 'a'}));
  EXPECT_EQ(encode("a", TextEncoding::utf32), (Bytes{0xFF, 0xFE, 0, 0, 'a', 0, 0, 0}));
}

TEST(Encoding, BadBytesAndTextGiveNothing) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
  } cases[] = {
      {"\xFF\xFE" "a", TextEncoding::utf16},                  // odd byte count
      {std::string("\xFF\xFE\x00\xD8", 4), TextEncoding::utf16},  // lone high surrogate
      {std::string("\x00\x00\xFE\xFF\x00\x11\x00\x00", 8), TextEncoding::utf32},  // above U+10FFFF
      {"\x80", TextEncoding::gb18030},
      {"\xFF", TextEncoding::gb18030},
      {"\x81", TextEncoding::gb18030},  // truncated
      {"\xC3", TextEncoding::utf8},
      {"\xC3\xA9", TextEncoding::ascii},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode(c.bytes, c.encoding)) << static_cast<int>(c.encoding);
  EXPECT_FALSE(decodeDetectingEncoding("\xFF\xFE" "a"));
  EXPECT_FALSE(decodeDetectingEncoding("caf\xE9"));  // Latin-1, not UTF-8
  EXPECT_FALSE(encode("中", TextEncoding::ascii));
  EXPECT_FALSE(encode("😀", TextEncoding::gb2312));
  EXPECT_FALSE(encode("\xFF", TextEncoding::utf16));
  // Every byte alone, in every encoding: an answer or nothing, never a crash.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    for (auto e : {TextEncoding::gb18030, TextEncoding::gb2312, TextEncoding::utf16, TextEncoding::utf32}) {
      (void)decode(one, e);
    }
    (void)decodeDetectingEncoding(one);
  }
}

TEST(Encoding, GB2312NeverDropsACharacterItCannotHold) {
  // Characters that ICU's converters treat as ignorable: GB 2312 has none
  // of them, so the text cannot be written; GB 18030 holds them all.
  for (const char* text : {"a\u200Bb", "\uFEFFab", "a\u00ADb", "\u2060"}) {
    EXPECT_FALSE(encode(text, TextEncoding::gb2312)) << text;
    auto bytes = encode(text, TextEncoding::gb18030);
    ASSERT_TRUE(bytes) << text;
    EXPECT_EQ(decode(bytesView(*bytes), TextEncoding::gb18030), text);
  }
  // Text GB 2312 holds comes back unchanged.
  for (const char* text : {"", "abc 123", "中文，。", "电视盒子：已绑定"}) {
    for (auto e : {TextEncoding::gb2312, TextEncoding::gb18030}) {
      auto bytes = encode(text, e);
      ASSERT_TRUE(bytes) << text;
      EXPECT_EQ(decode(bytesView(*bytes), e), text);
    }
  }
  EXPECT_EQ(encode("中文", TextEncoding::gb2312), (Bytes{0xD6, 0xD0, 0xCE, 0xC4}));
}

TEST(Encoding, GB2312ReadsAndWritesOnlyTheSetsOwnCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"ASCII and two characters", "A\xD6\xD0\xCE\xC4z", "A中文z"},
      {"the first and the last character", "\xA1\xA1\xF7\xFE", "\u3000齄"},
      {"the horizontal bar and the middle dot", "\xA1\xAA\xA1\xA4", "\u2015\u30FB"},
      {"NUL and DEL are ASCII", std::string("\x00\x7F", 2), std::string("\x00\x7F", 2)},
      {"a lone 0x84", "\x84", std::nullopt},
      {"a lone 0x80", "a\x80", std::nullopt},
      {"FE FE, past the last row", "\xFE\xFE", std::nullopt},
      {"an empty row (10)", "\xAA\xA1", std::nullopt},
      {"an empty cell of row 2", "\xA2\xA1", std::nullopt},
      {"an empty cell of row 55", "\xD7\xFA", std::nullopt},
      {"a lead byte at the end", "\xD6\xD0\xCE", std::nullopt},
      {"an ASCII second byte (GBK)", "\xB0\x41", std::nullopt},
      {"a lead byte below the set (GBK)", "\x81\x40", std::nullopt},
      {"a second byte of 0xFF", "\xB0\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, TextEncoding::gb2312), c.text) << c.name;
  }
  // Every pair of 0xA1..0xFE that reads is one of the 7445 characters and
  // is written back as the same two bytes.
  int characters = 0;
  for (int row = 0xA1; row <= 0xFE; ++row) {
    for (int cell = 0xA1; cell <= 0xFE; ++cell) {
      const std::string pair{static_cast<char>(row), static_cast<char>(cell)};
      auto text = decode(pair, TextEncoding::gb2312);
      if (!text) continue;
      ++characters;
      ASSERT_EQ(encode(*text, TextEncoding::gb2312), Bytes(pair.begin(), pair.end())) << row << " " << cell;
    }
  }
  EXPECT_EQ(characters, 7445);
  // Characters outside the set are not written, not even as bytes another
  // code page gives them.
  for (const char* text : {"\u0084", "\u25BC", "\u00B7", "\u20AC", "a\u2014"}) {
    EXPECT_FALSE(encode(text, TextEncoding::gb2312)) << text;
  }
}
