#include "platform/text/regex.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
const char* kMobile = "^(13[0-9]|14[0-9]|15[0-9]|18[0-9])\\d{8}$";
const char* kEmail = "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}";
}  // namespace

TEST(Regex, SelfMatchesIsAWholeStringMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"13812345678", kMobile, true},
      {"12812345678", kMobile, false},
      {"1381234567", kMobile, false},
      {"138123456789", kMobile, false},
      {"a@b.com", kEmail, true},
      {"x a@b.com", kEmail, false},  // the whole text must match, anchors or not
      {"a@b.comx1", kEmail, false},
      {"user@example.c", kEmail, false},
      {"中文", "\\p{Han}+", true},
      {"😀", "^.$", true},  // one code point, two units
      {"abc", "b", false},
      // Texts longer than a string's inline storage (27 UTF-16 units).
      {"first.last+tag@example.co.uk", kEmail, true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.com", kEmail, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesWhole(c.text, c.pattern, 64), c.matches) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(Regex::make(c.pattern)->matchesWhole(c.text), c.matches) << c.text;
  }
}

TEST(Regex, BoundsAndBadInput) {
  // Over the bound: refused without matching, counted in UTF-16 units.
  EXPECT_TRUE(matchesWhole("13812345678", kMobile, 11));
  EXPECT_FALSE(matchesWhole("13812345678", kMobile, 10));
  EXPECT_TRUE(matchesWhole("😀😀", ".+", 4));
  EXPECT_FALSE(matchesWhole("😀😀", ".+", 3));
  EXPECT_FALSE(matchesWhole(std::string(10000, 'a'), "a+", 100));
  // A rejected pattern, invalid UTF-8.
  EXPECT_FALSE(matchesWhole("abc", "(abc", 10));
  EXPECT_FALSE(matchesWhole("abc", "(abc", 10));  // asked again: still false, still no crash
  EXPECT_FALSE(Regex::make("(abc"));
  EXPECT_FALSE(Regex::make("[z-a]"));
  EXPECT_FALSE(Regex::make("\xFF"));
  EXPECT_FALSE(matchesWhole("a\xFF", ".*", 10));
  // Catastrophic backtracking ends as no match.
  std::string evil(40, 'a');
  evil += '!';
  EXPECT_FALSE(matchesWhole(evil, "(a+)+$", 100));
  EXPECT_FALSE(Regex::make("(a|aa)+$")->firstMatch(std::string(60, 'a') + "!"));
}

TEST(Regex, FindAnswersUTF16RangesAndGroups) {
  auto r = Regex::make("(\\d+)年(\\d+)?月");
  ASSERT_TRUE(r);
  auto m = r->firstMatch("😀 2014年月 2015年3月");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->ranges.size(), 3u);
  EXPECT_EQ(m->ranges[0], (Range{3, 6}));  // "2014年月" after the emoji (2 units) and a space
  EXPECT_EQ(m->texts[0], "2014年月");
  EXPECT_EQ(m->ranges[1], (Range{3, 4}));
  EXPECT_EQ(m->texts[1], "2014");
  EXPECT_EQ(m->ranges[2], (Range{kNotFound, 0}));
  EXPECT_EQ(m->texts[2], "");
  EXPECT_FALSE(r->firstMatch("no digits"));
  EXPECT_FALSE(r->firstMatch("\xFF"));
  EXPECT_EQ(r->pattern(), "(\\d+)年(\\d+)?月");
}
