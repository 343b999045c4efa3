/*
 * Tests the locale switches of platform/text/locale.h and formatDecimal against expected texts.
 * The fixture sets the current locale to zh_Hans_CN before each test, and afterwards restores the
 * previous locale and an empty preferred-language list, so no test leaves locale state behind for
 * the next one.
 */
#include "platform/text/number_format.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/text/locale.h"

using namespace platform;

namespace {

class NumberFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the switch so that TearDown can put back whatever locale the process had.
    previous_ = Locale::currentIdentifier();
    Locale::setCurrent("zh_Hans_CN");
  }
  void TearDown() override {
    Locale::setCurrent(previous_);
    // As the test below shows, an empty list makes preferredLanguages answer the current locale
    // again, in dash form.
    Locale::setPreferredLanguages({});
  }

 private:
  std::string previous_;
};

}  // namespace

TEST_F(NumberFormatTest, LocaleAndDecimalNumbers) {
  EXPECT_EQ(Locale::currentIdentifier(), "zh_Hans_CN");
  EXPECT_EQ(Locale::countryCode(), "CN");
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"zh-Hans-CN"}));
  Locale::setCurrent("en-US");
  EXPECT_EQ(Locale::currentIdentifier(), "en_US");
  EXPECT_EQ(Locale::countryCode(), "US");
  EXPECT_EQ(Locale::countryCode("fr"), "");
  Locale::setPreferredLanguages({"zh-Hant-TW", "en"});
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"zh-Hant-TW", "en"}));
  Locale::setPreferredLanguages({});
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"en-US"}));

  // Made with python3-babel: babel.numbers.format_decimal(value, locale=L).
  struct Case {
    double value;
    const char* locale;
    const char* text;
  } cases[] = {
      {1234567.891, "en_US", "1,234,567.891"},   {1234567.891, "zh_Hans_CN", "1,234,567.891"},
      {1234567.891, "de_DE", "1.234.567,891"},   {1234.56789, "en_US", "1,234.568"},
      {1234.56789, "de_DE", "1.234,568"},        {-0.5, "de_DE", "-0,5"},
      {-0.5, "en_US", "-0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDecimal(c.value, c.locale), c.text) << c.locale;
  EXPECT_EQ(formatDecimal(1234.5), "1,234.5");  // the current locale, en_US now
  // Only non-emptiness is checked, since the NaN symbol's text belongs to the locale.
  EXPECT_FALSE(formatDecimal(NAN, "en_US").empty());
}
