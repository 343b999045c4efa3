/*
 * Table-driven tests of the string operations. Each case pairs an input with its exact expected
 * result and echoes the input on failure. Together they pin the edge behaviour of the number
 * readers, sets, comparisons, search, splitting, replacement, case mapping and control escaping:
 * clamping, malformed bytes, empty inputs and UTF-16 offsets.
 */
#include "platform/text/string_ops.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace platform;

// The int cases cover sign handling and clamping one past each limit. They also check that Unicode
// white space is accepted by the skip step and that full-width digits are rejected, because only
// ASCII digits are read.
TEST(StringOps, IntValueReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"12abc", 12},
      {"  42", 42},
      {"\t\n 7", 7},
      {"+5", 5},
      {"-17x", -17},
      {"007", 7},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+-3", 0},
      {"1 2", 1},
      {"3.9", 3},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"\xE3\x80\x80" "8", 8},  // ideographic space (Zs)
      {"\xEF\xBC\x91", 0},      // full-width digit one is not a digit here
  };
  for (const auto& c : cases) EXPECT_EQ(intValue(c.text), c.value) << c.text;
  EXPECT_EQ(longLongValue("9223372036854775807"), LLONG_MAX);
  // One past LLONG_MAX saturates during accumulation and is then clamped to hi.
  EXPECT_EQ(longLongValue("9223372036854775808"), LLONG_MAX);
  EXPECT_EQ(longLongValue("-9223372036854775808"), LLONG_MIN);
  EXPECT_EQ(longLongValue("-99999999999999999999"), LLONG_MIN);
  EXPECT_EQ(longLongValue(" 4294967296z"), 4294967296LL);
}

// Cases where the scan stops early, such as "1e", "1,5" and the unit after "-0.25", check that
// from_chars reads only the validated prefix.
TEST(StringOps, DoubleValueReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"3.5", 3.5},   {"  -0.25kg", -0.25}, {"1e3", 1000}, {"3.5e2x", 350}, {"1e", 1},   {".5", 0.5},
      {"5.", 5},      {"+2", 2},            {"abc", 0},    {".", 0},        {"-", 0},    {"inf", 0},
      {"nan", 0},     {"1,5", 1},           {"1e-400", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(doubleValue(c.text), c.value) << c.text;
  // Overflow becomes infinity with the text's sign, decided by the magnitude estimate.
  EXPECT_EQ(doubleValue("1e400"), HUGE_VAL);
  EXPECT_EQ(doubleValue("-1e400"), -HUGE_VAL);
}

// Only the first character after sign and zeros decides: "-1" and "+0001" are true, "-0" and "0.5"
// false.
TEST(StringOps, BoolValueTable) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {
      {"Y", true},    {"y", true},     {"T", true},    {"t", true},     {"YES", true},   {"true", true},
      {"1", true},    {"9", true},     {"  5", true},  {"-1", true},    {"+0001", true}, {"0", false},
      {"000", false}, {"N", false},    {"no", false},  {"false", false}, {"", false},    {"  ", false},
      {"x1", false},  {"0.5", false},  {"-0", false},  {"\n7", true},
  };
  for (const auto& c : cases) EXPECT_EQ(boolValue(c.text), c.value) << c.text;
}

// Each case states both sets' results. Newlines, NEL, U+2028, vertical tab and form feed are
// trimmed only by the newline set, while U+3000 and U+00A0, both Zs, are trimmed by both.
TEST(StringOps, TrimmingWithBothSets) {
  const std::string ideographicSpace = "\xE3\x80\x80";  // U+3000, Zs
  const std::string nbsp = "\xC2\xA0";                   // U+00A0, Zs
  const std::string lineSeparator = "\xE2\x80\xA8";      // U+2028, Zl
  const std::string nel = "\xC2\x85";                    // U+0085
  struct Case {
    std::string text;
    std::string whitespace;  // trimmed with the white-space set
    std::string both;        // trimmed with the white-space-and-newline set
  } cases[] = {
      {"  a b  ", "a b", "a b"},
      {"\ta\t", "a", "a"},
      {"\na\n", "\na\n", "a"},
      {"\r\n a \r\n", "\r\n a \r\n", "a"},
      {" \n a", "\n a", "a"},
      {ideographicSpace + "中" + nbsp, "中", "中"},
      {lineSeparator + "x" + nel, lineSeparator + "x" + nel, "x"},
      {"\v\fx", "\v\fx", "x"},
      {"   ", "", ""},
      {"", "", ""},
      {"\xFF a \xFF", "\xFF a \xFF", "\xFF a \xFF"},  // malformed bytes are kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimming(c.text, CharacterSet::whitespace()), c.whitespace) << c.text;
    EXPECT_EQ(trimming(c.text, CharacterSet::whitespaceAndNewline()), c.both) << c.text;
  }
  // A listed set trims only its own characters at the ends and keeps the inner "-".
  EXPECT_EQ(trimming("--a-b--", CharacterSet::characters("-")), "a-b");
}

// "1.01" equals "1.1" because leading zeros are dropped from each run. Twenty-digit runs compare
// by length and digits, never as integers, so they cannot overflow.
TEST(StringOps, NumericCompare) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"2.9", "2.10", -1},          {"2.10", "2.9", 1},        {"3.2.0.100", "3.2.0.101", -1},
      {"3.2.0.100", "3.2.0.99", 1}, {"1.0", "1.0", 0},         {"1.0", "1.0.1", -1},
      {"1.01", "1.1", 0},           {"a10", "a9", 1},          {"1.a", "1.b", -1},
      {"", "", 0},                  {"", "0", -1},             {"99999999999999999999", "100000000000000000000", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(numericCompare(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(StringOps, CompareSearchPrefixAndSuffix) {
  EXPECT_EQ(caseInsensitiveCompare("abc", "ABC"), 0);
  EXPECT_EQ(caseInsensitiveCompare("Straße", "STRASSE"), 0);
  EXPECT_EQ(caseInsensitiveCompare("a", "B"), -1);
  EXPECT_EQ(caseInsensitiveCompare("b", "A"), 1);
  EXPECT_EQ(caseInsensitiveCompare("", "a"), -1);

  const std::string text = "😀中a中";  // units: 2 + 1 + 1 + 1
  // Offsets count UTF-16 units, not bytes: the first "中" is at byte 4 but unit 2.
  EXPECT_EQ(rangeOfString(text, "中"), (Range{2, 1}));
  EXPECT_EQ(rangeOfString(text, "a中"), (Range{3, 2}));
  EXPECT_EQ(rangeOfString(text, "x"), (Range{kNotFound, 0}));
  EXPECT_EQ(rangeOfString(text, ""), (Range{kNotFound, 0}));

  EXPECT_TRUE(hasPrefix("file://x", "file://"));
  EXPECT_FALSE(hasPrefix("file", "file://"));
  EXPECT_FALSE(hasPrefix("abc", ""));
  EXPECT_TRUE(hasSuffix("a.TXT", ".TXT"));
  EXPECT_FALSE(hasSuffix("abc", ""));
}

TEST(StringOps, SplitReplaceAndCase) {
  using V = std::vector<std::string>;
  EXPECT_EQ(componentsSeparatedByString("a,,b,", ","), (V{"a", "", "b", ""}));
  EXPECT_EQ(componentsSeparatedByString("", ","), (V{""}));
  EXPECT_EQ(componentsSeparatedByString("a::b", "::"), (V{"a", "b"}));
  EXPECT_EQ(componentsSeparatedByString("abc", ""), (V{"abc"}));
  // The white-space set lacks "\n", so "c\nd" stays one piece.
  EXPECT_EQ(componentsSeparatedByCharactersInSet("a b\tc\nd", CharacterSet::whitespace()), (V{"a", "b", "c\nd"}));
  EXPECT_EQ(componentsSeparatedByCharactersInSet("1.2-3", CharacterSet::characters(".-")), (V{"1", "2", "3"}));
  EXPECT_EQ(componentsSeparatedByCharactersInSet("中，文", CharacterSet::characters("，")), (V{"中", "文"}));

  EXPECT_EQ(replacingOccurrences("a_b_c", "_", "/"), "a/b/c");
  // The first "aa" is replaced and the leftover "a" is kept.
  EXPECT_EQ(replacingOccurrences("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replacingOccurrences("abc", "", "x"), "abc");
  EXPECT_EQ(replacingOccurrences("zh_Hans_CN", "_", "-"), "zh-Hans-CN");

  // Full case mapping: "ß" grows to "SS", the dz digraph maps to its capital form, and "é" keeps
  // its accent.
  EXPECT_EQ(uppercaseString("straße ǆ éa"), "STRASSE Ǆ ÉA");
  EXPECT_EQ(lowercaseString("ÀÉ JPG İ"), "àé jpg i̇");
  EXPECT_EQ(uppercaseString("中文"), "中文");
  EXPECT_EQ(lowercaseString("A\xFF"), "a\xEF\xBF\xBD");  // malformed byte becomes U+FFFD
}

// Covers each class the escaper rewrites: ESC sequences, forged newlines, tab and carriage return,
// NUL, DEL, C1 controls, invalid and truncated UTF-8, and a literal backslash that must not read
// as an escape.
TEST(StringOps, EscapingControlCharactersLeavesNothingATerminalWouldObey) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"report 1.pdf", "report 1.pdf"},
      {"中文 ünï.txt", "中文 ünï.txt"},  // printable text of any script stays
      {"red\x1b[31mname", "red\\x1b[31mname"},
      {"a\nsummary: forged", "a\\nsummary: forged"},
      {"tab\there\rback", "tab\\there\\rback"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x85 \xc2\x9b", "c1 \\u0085 \\u009b"},  // NEL and CSI of the C1 set
      {"bad \xff\xfe utf8", "bad \\xff\\xfe utf8"},
      {"cut \xe4\xb8", "cut \\xe4\\xb8"},           // a sequence cut short
      {"back\\x1b", "back\\\\x1b"},                 // a backslash of the text stays told apart
  };
  for (const auto& c : cases) EXPECT_EQ(escapingControlCharacters(c.text), c.shown) << c.shown;
}
