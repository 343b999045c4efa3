/*
 * Checks stringWithFormat against fixed expected texts. It covers the specifiers in use, integers
 * re-read as the type their length modifier names, and every kind of text argument, including nil
 * ones and texts longer than the formatter's stack buffer.
 */
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace platform;

TEST(Format, TheSpecifiersTheSystemUses) {
  std::string name = "IMG_0001.JPG";
  EXPECT_EQ(stringWithFormat("%@_%@", std::string("20140305_081500"), name), "20140305_081500_IMG_0001.JPG");
  EXPECT_EQ(stringWithFormat("%d/%i", -12, 34), "-12/34");
  EXPECT_EQ(stringWithFormat("%u", 7u), "7");
  EXPECT_EQ(stringWithFormat("%ld", 1234567890123L), "1234567890123");
  EXPECT_EQ(stringWithFormat("%lld", std::int64_t{-9000000000}), "-9000000000");
  EXPECT_EQ(stringWithFormat("%lli B", 1023LL), "1023 B");
  EXPECT_EQ(stringWithFormat("%lu", std::size_t{42}), "42");
  EXPECT_EQ(stringWithFormat("%f", 1.5), "1.500000");
  EXPECT_EQ(stringWithFormat("%.1f %@", 1.0, "KB"), "1.0 KB");
  // The "l" is dropped, precision 2 rounds 0.87988 to 0.88, and the width of 1 is already
  // exceeded, so nothing is padded.
  EXPECT_EQ(stringWithFormat("%01.02lf %@", 0.87988, "KB/s"), "0.88 KB/s");
  EXPECT_EQ(stringWithFormat("%06d", 42), "000042");
  EXPECT_EQ(stringWithFormat("%02x", 10), "0a");
  EXPECT_EQ(stringWithFormat("%02X%02X", 0xAB, 0xC), "AB0C");
  EXPECT_EQ(stringWithFormat("%s!", "hi"), "hi!");
  EXPECT_EQ(stringWithFormat("%+.6f,%+.6f", 31.2, -121.5), "+31.200000,-121.500000");
  // UTF-8 bytes are copied through unchanged as literal text and as the argument.
  EXPECT_EQ(stringWithFormat("100%% %@", "中文"), "100% 中文");
  EXPECT_EQ(stringWithFormat("no conversions"), "no conversions");
}

TEST(Format, IntegersAreReadAsTheTypeTheSpecifierNames) {
  EXPECT_EQ(stringWithFormat("%u", -1), "4294967295");
  // 2^32 narrowed to int keeps only its low 32 bits, which are zero.
  EXPECT_EQ(stringWithFormat("%d", 4294967296LL), "0");
  EXPECT_EQ(stringWithFormat("%lld", 4294967296LL), "4294967296");
  EXPECT_EQ(stringWithFormat("%llu", -1LL), "18446744073709551615");
  // 300 narrowed to signed char gives 300 - 256 = 44.
  EXPECT_EQ(stringWithFormat("%hhd", 300), "44");
  // A char is an integral type, so it is taken as an integer and prints its code.
  EXPECT_EQ(stringWithFormat("%d", 'A'), "65");
}

TEST(Format, TextArgumentsOfEveryKind) {
  const char* none = nullptr;
  std::optional<std::string> nil;
  // A null const char* and an empty optional both set the null flag.
  EXPECT_EQ(stringWithFormat("%@ %@", none, nil), "(null) (null)");
  EXPECT_EQ(stringWithFormat("%@", std::optional<std::string>("x")), "x");
  // Each Value prints through its `stringValue`, which is held in `owned`.
  EXPECT_EQ(stringWithFormat("%@|%@|%@", Value(12), Value("t"), Value(2.5)), "12|t|2.5");
  std::string_view view = "view";
  EXPECT_EQ(stringWithFormat("%@", view), "view");
  // Texts longer than any internal buffer.
  std::string longText(1000, 'x');
  // Text is appended without snprintf, so its length has no limit.
  EXPECT_EQ(stringWithFormat("<%@>", longText), "<" + longText + ">");
  // The 300 digits overflow the 128-byte buffer and take the second snprintf pass.
  EXPECT_EQ(stringWithFormat("%0300d", 1).size(), 300u);
}

// Formats that do not fit their arguments do not compile, for instance:
//   stringWithFormat("%d", "text");       // an integer conversion needs an integer
//   stringWithFormat("%@ %@", "one");     // more conversions than arguments
//   stringWithFormat("%10@", "x");        // no width for texts
//   stringWithFormat(runtimeText, 1);     // not a literal
