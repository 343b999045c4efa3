#include "album/model/Models/PXNumericDateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/text/locale.h"

namespace {

// Sets the device's zone and the current locale, and restores both.
class NumericDateTextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::TimeZone::setDevice(zone_);
    platform::Locale::setCurrent(locale_);
  }
  static void use(const std::string& zone, const std::string& locale) {
    auto named = platform::TimeZone::named(zone);
    ASSERT_TRUE(named) << zone;
    platform::TimeZone::setDevice(*named);
    platform::Locale::setCurrent(locale);
  }

 private:
  platform::TimeZone zone_ = platform::TimeZone::device();
  std::string locale_ = platform::Locale::currentIdentifier();
};

// The formatter's text is the oracle: the two must never differ.
void expectFormattersText(const std::string& pattern, const std::vector<double>& dates, const std::string& setting) {
  const PXNumericDateText text(pattern);
  const platform::DateFormatter oracle(pattern);
  for (double seconds : dates) {
    const platform::Date date{seconds};
    EXPECT_EQ(text.stringFromDate(date), oracle.stringFromDate(date))
        << pattern << " " << setting << " at " << std::to_string(seconds);
  }
}

// Edges: the ends of the fast range, fractions at a second's end, dates
// ICU writes but the fast way leaves alone, none at all.
const std::vector<double> kEdges = {
    -86'400.5,       -0.001,        0,
    0.9999999,       86'399.9995,   1'394'006'950,
    1'394'006'950.9999999,          1'400'000'000,
    4'102'444'799.999,              4'102'444'800,
    1e12,            std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
};

TEST_F(NumericDateTextTest, EveryLocaleAndPatternGetsTheFormattersText) {
  // Locales of ASCII digits, of other digits and of other calendars; numeric
  // patterns and patterns the fast way does not take.
  const char* const locales[] = {"zh_Hans_CN", "en_US", "ar_EG", "fa_IR", "th_TH", "ja_JP@calendar=japanese"};
  const char* const patterns[] = {"yyyy年MM月dd日", "yyyyMMdd_HHmmss", "HH:mm", "yyyy年MM月",
                                  "MMM dd, yyyy",  "yyyy'T'HH",       "yy-M-d"};
  for (const char* zone : {"Asia/Shanghai", "America/New_York"}) {
    for (const char* locale : locales) {
      use(zone, locale);
      for (const char* pattern : patterns) expectFormattersText(pattern, kEdges, std::string(zone) + " " + locale);
    }
  }
}

TEST_F(NumericDateTextTest, EveryZoneGetsTheFormattersTextAcrossTheYears) {
  // Zones with summer time (one changing at midnight), half- and
  // quarter-hour offsets and an offset of odd seconds (Monrovia until 1972);
  // dates spread over the fast range, each with its neighbours, and the
  // changes of summer time.
  std::vector<double> dates = kEdges;
  for (double t = 0; t < 4'102'444'800; t += 13'131'313) {
    for (double d : {-1.0, 0.0, 1.0, 0.5}) dates.push_back(t + d);
  }
  for (double change : {1'394'348'400.0, 1'415'512'800.0, 1'541'300'400.0, 1'550'368'800.0, 63'072'000.0}) {
    for (double d : {-3601.0, -1.0, 0.0, 1.0, 3599.0, 3600.0}) dates.push_back(change + d);
  }
  for (const char* zone : {"Asia/Shanghai", "America/New_York", "America/Sao_Paulo", "Asia/Kolkata", "Asia/Kathmandu",
                           "Australia/Lord_Howe", "Africa/Monrovia", "UTC"}) {
    use(zone, "zh_Hans_CN");
    for (const char* pattern : {"yyyy年MM月dd日", "yyyyMMdd_HHmmss"}) expectFormattersText(pattern, dates, zone);
  }
}

TEST_F(NumericDateTextTest, ASettingChangedBetweenCallsIsSeen) {
  const PXNumericDateText text("yyyyMMdd_HHmmss");
  use("Asia/Shanghai", "zh_Hans_CN");
  EXPECT_EQ(text.stringFromDate(platform::Date{1'394'006'950}), "20140305_160910");
  use("UTC", "zh_Hans_CN");
  EXPECT_EQ(text.stringFromDate(platform::Date{1'394'006'950}), "20140305_080910");
  use("UTC", "ar_EG");
  EXPECT_EQ(text.stringFromDate(platform::Date{1'394'006'950}),
            platform::DateFormatter("yyyyMMdd_HHmmss").stringFromDate(platform::Date{1'394'006'950}));
  EXPECT_NE(text.stringFromDate(platform::Date{1'394'006'950}), "20140305_080910");
}

}  // namespace
