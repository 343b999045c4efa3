// Currency texts, country names, month names and the "MMMdd" pattern
// against the answers of python3-babel (CLDR data of its own), asked by hand
// with the commands quoted beside each table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/text/date_format.h"
#include "platform/text/locale.h"
#include "platform/text/number_format.h"

using namespace platform;

namespace {

class LocaleTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Locale::currentIdentifier();
    Locale::setCurrent("zh_Hans_CN");
  }
  void TearDown() override { Locale::setCurrent(previous_); }

 private:
  std::string previous_;
};

}  // namespace

TEST_F(LocaleTextsTest, CurrencyTextsInTheLocalesCurrencyStyle) {
  // babel.numbers.format_currency(V, C, locale=L), C = USD for en_US and CNY
  // for zh_Hans_CN (babel.numbers.get_territory_currencies), V the amount as a
  // single-precision value reads it: struct.unpack('f', struct.pack('f', x)).
  struct Case {
    float amount;
    const char* english;
    const char* chinese;
  } cases[] = {
      {12.5f, "$12.50", "¥12.50"},
      {-12.5f, "-$12.50", "-¥12.50"},
      {0.0f, "$0.00", "¥0.00"},
      {0.1f, "$0.10", "¥0.10"},
      {19.99f, "$19.99", "¥19.99"},
      {-1234.56f, "-$1,234.56", "-¥1,234.56"},
      {1234567.891f, "$1,234,567.88", "¥1,234,567.88"},  // 1234567.875 in single precision
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatCurrency(c.amount, "en_US"), c.english) << c.amount;
    EXPECT_EQ(formatCurrency(c.amount, "zh_Hans_CN"), c.chinese) << c.amount;
    EXPECT_EQ(formatCurrency(c.amount, "zh-Hans-CN"), c.chinese) << c.amount;
  }
  // The current locale without one.
  EXPECT_EQ(formatCurrency(12.5f), "¥12.50");
  Locale::setCurrent("en_US");
  EXPECT_EQ(formatCurrency(12.5f), "$12.50");
  // Other locales' own forms: the euro after the amount, no yen fractions.
  EXPECT_EQ(formatCurrency(-12.5f, "de_DE"), "-12,50\u00a0€");
  EXPECT_EQ(formatCurrency(12.5f, "ja_JP"), "￥12");
}

TEST_F(LocaleTextsTest, AnAmountThatIsNoNumberOrALocaleICUDoesNotKnowGivesAPlainText) {
  EXPECT_EQ(formatCurrency(std::numeric_limits<float>::quiet_NaN(), "en_US"), "NaN");
  EXPECT_EQ(formatCurrency(std::numeric_limits<float>::infinity(), "en_US"), "∞");
  EXPECT_EQ(formatCurrency(-std::numeric_limits<float>::infinity(), "zh_Hans_CN"), "-∞");
  // The root locale's pattern and the generic currency sign, whatever the
  // current locale is.
  for (const char* locale : {"", "xx_YY", "@@@", "not a locale!"}) {
    EXPECT_EQ(formatCurrency(12.5f, std::string(locale)), "¤\u00a012.50") << locale;
  }
  // A language without a country has no currency of its own.
  EXPECT_EQ(formatCurrency(12.5f, "en"), "¤12.50");
}

TEST_F(LocaleTextsTest, CountryNamesInALocale) {
  // babel.Locale.parse(L).territories.get(C)
  struct Case {
    const char* code;
    const char* chinese;  // zh_Hans
    const char* english;  // en
  } cases[] = {
      {"CN", "中国", "China"},
      {"GB", "英国", "United Kingdom"},
      {"US", "美国", "United States"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countryDisplayName(c.code, "zh_Hans"), c.chinese) << c.code;
    EXPECT_EQ(countryDisplayName(c.code, "zh_Hans_CN"), c.chinese) << c.code;
    EXPECT_EQ(countryDisplayName(c.code, "en"), c.english) << c.code;
    EXPECT_EQ(countryDisplayName(c.code, "en_US"), c.english) << c.code;
  }
  // A whole identifier names its country, as the current locale's own name is asked.
  EXPECT_EQ(countryDisplayName("en_US", "en_US"), "United States");
  EXPECT_EQ(countryDisplayName("zh_Hans_CN", "zh_Hans_CN"), "中国");
  EXPECT_EQ(countryDisplayName("zh-Hans-CN", "en"), "China");
  EXPECT_EQ(countryDisplayName("cn", "en"), "China");

  // Codes that name no country, or none the locale knows.
  for (const char* code : {"QQ", "XY", "", "en", "zh_Hans", "C", "../etc", "\xff\xfe"}) {
    EXPECT_EQ(countryDisplayName(code, "en"), std::nullopt) << code;
  }
  // babel.Locale.parse('root').territories.get('CN') is None: the root locale
  // names no country, and an empty or malformed locale asks it.
  for (const char* locale : {"", "@@@", "xx_YY", "not a locale!"}) {
    EXPECT_EQ(countryDisplayName("CN", locale), std::nullopt) << locale;
  }
}

TEST_F(LocaleTextsTest, StandaloneMonthNames) {
  // babel.dates.get_month_names('wide', context='stand-alone', locale=L)
  EXPECT_EQ(standaloneMonthNames("en_US"),
            (std::vector<std::string>{"January", "February", "March", "April", "May", "June", "July", "August",
                                      "September", "October", "November", "December"}));
  const std::vector<std::string> chinese = {"一月", "二月", "三月", "四月",   "五月",   "六月",
                                            "七月", "八月", "九月", "十月", "十一月", "十二月"};
  EXPECT_EQ(standaloneMonthNames("zh_Hans_CN"), chinese);
  EXPECT_EQ(standaloneMonthNames(), chinese);  // the current locale
  // The root locale's names, whatever the current locale is.
  for (const char* locale : {"", "@@@", "xx_YY"}) {
    const auto root = standaloneMonthNames(std::string(locale));
    ASSERT_EQ(root.size(), 12u) << locale;
    EXPECT_EQ(root.front(), "M01") << locale;
    EXPECT_EQ(root.back(), "M12") << locale;
  }
}

TEST_F(LocaleTextsTest, TheDayAndMonthPatternAgainstTheSkeletonPatterns) {
  // babel.Locale.parse(L).datetime_skeletons has no "MMMdd"; its best match
  // (babel.dates.match_skeleton('MMMdd', ...)) is "MMMd": "MMM d" in en_US,
  // "M月d日" in zh_Hans_CN. The pattern generator answers that pattern with
  // the day widened to the two digits the template asks for.
  EXPECT_EQ(dateFormatFromTemplate("MMMd", "en_US"), "MMM d");
  EXPECT_EQ(dateFormatFromTemplate("MMMd", "zh_Hans_CN"), "M月d日");
  EXPECT_EQ(dateFormatFromTemplate("MMMdd", "en_US"), "MMM dd");
  EXPECT_EQ(dateFormatFromTemplate("MMMdd", "zh_Hans_CN"), "M月dd日");
}
