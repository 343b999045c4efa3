#include "platform/text/date_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/foundation/test_support.h"
#include "platform/text/locale.h"

using namespace platform;

namespace {

// The device is in Shanghai and speaks Chinese for these tests.
class DateFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousZone_ = TimeZone::device();
    previousLocale_ = Locale::currentIdentifier();
    TimeZone::setDevice(*TimeZone::named("Asia/Shanghai"));
    Locale::setCurrent("zh_Hans_CN");
  }
  void TearDown() override {
    TimeZone::setDevice(previousZone_);
    Locale::setCurrent(previousLocale_);
  }

 private:
  TimeZone previousZone_ = TimeZone::utc();
  std::string previousLocale_;
};

}  // namespace

// The expected texts were made outside this code, with GNU date:
//   TZ=Asia/Shanghai date -d @T '+%Y%m%d_%H%M%S|%Y年%m月%d日|%-H:%M'
//   LC_ALL=C TZ=Asia/Shanghai date -d @T '+%b %d, %Y'
//   TZ=UTC date -d @T '+%Y-%m-%d %H:%M:%S %z'
TEST_F(DateFormatTest, PatternsInThePinnedZoneAgainstKnownTexts) {
  struct Case {
    double seconds;
    const char* stamp;    // yyyyMMdd_HHmmss
    const char* day;      // yyyy年MM月dd日
    const char* time;     // H:mm
    const char* english;  // MMM dd, yyyy in en_US
    const char* utc;      // the platform's default text
  } cases[] = {
      {1394000000, "20140305_141320", "2014年03月05日", "14:13", "Mar 05, 2014", "2014-03-05 06:13:20 +0000"},
      {1393948800, "20140305_000000", "2014年03月05日", "0:00", "Mar 05, 2014", "2014-03-04 16:00:00 +0000"},
      {0, "19700101_080000", "1970年01月01日", "8:00", "Jan 01, 1970", "1970-01-01 00:00:00 +0000"},
      {-1, "19700101_075959", "1970年01月01日", "7:59", "Jan 01, 1970", "1969-12-31 23:59:59 +0000"},
      {1700000000, "20231115_061320", "2023年11月15日", "6:13", "Nov 15, 2023", "2023-11-14 22:13:20 +0000"},
      // Shanghai kept summer time in 1988 (+0900).
      {583718400, "19880701_090000", "1988年07月01日", "9:00", "Jul 01, 1988", "1988-07-01 00:00:00 +0000"},
  };
  for (const auto& c : cases) {
    Date d{c.seconds};
    EXPECT_EQ(DateFormatter("yyyyMMdd_HHmmss").stringFromDate(d), c.stamp);
    EXPECT_EQ(DateFormatter("yyyy年MM月dd日").stringFromDate(d), c.day);
    EXPECT_EQ(DateFormatter("H:mm").stringFromDate(d), c.time);
    EXPECT_EQ(DateFormatter("MMM dd, yyyy", "en_US").stringFromDate(d), c.english);
    EXPECT_EQ(defaultDateText(d), c.utc);
  }
  // A fraction of a second does not round up.
  EXPECT_EQ(DateFormatter("HH:mm:ss").stringFromDate(Date{1394000000.999}), "14:13:20");
}

TEST_F(DateFormatTest, ParsesTheWholeTextOrNothing) {
  // 5 March 2014 at 00:00 in Shanghai (TZ=Asia/Shanghai date -d '2014-03-05 00:00:00' +%s).
  EXPECT_EQ(DateFormatter("yyyy年MM月dd日").dateFromString("2014年03月05日"), Date{1393948800});
  EXPECT_EQ(DateFormatter("yyyyMMdd_HHmmss").dateFromString("20140305_141320"), Date{1394000000});
  EXPECT_EQ(DateFormatter("MMM dd, yyyy", "en_US").dateFromString("Mar 05, 2014"), Date{1393948800});
  // 1988-07-01 12:00 in Shanghai, during its summer time.
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm").dateFromString("1988-07-01 12:00"), Date{583729200});
  const char* bad[] = {"2014-03-05", "2014年03月05日x", "", "年月日", "2014年13月45日", "\xFF\xFE"};
  for (const char* text : bad) EXPECT_FALSE(DateFormatter("yyyy年MM月dd日").dateFromString(text)) << text;
}

TEST_F(DateFormatTest, NamedZonesAndFixedOffsets) {
  Date d{1394000000};
  auto newYork = TimeZone::named("America/New_York");
  ASSERT_TRUE(newYork);
  // TZ=America/New_York date -d @1394000000 '+%Y-%m-%d %H:%M %z'
  EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm Z", "en_US", *newYork).stringFromDate(d), "2014-03-05 01:13 -0500");
  EXPECT_EQ(newYork->secondsFromGMT(d), -5 * 3600);
  EXPECT_EQ(TimeZone::device().secondsFromGMT(Date{583718400}), 9 * 3600);

  auto plus8 = TimeZone::forSecondsFromGMT(8 * 3600);
  ASSERT_TRUE(plus8);
  EXPECT_EQ(plus8->identifier(), "GMT+08:00");
  EXPECT_EQ(DateFormatter("HH:mm", "en_US", *plus8).stringFromDate(Date{583718400}), "08:00");  // no summer time
  auto odd = TimeZone::forSecondsFromGMT(-(5 * 3600 + 30 * 60));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->secondsFromGMT(d), -(5 * 3600 + 30 * 60));
  EXPECT_EQ(TimeZone::forSecondsFromGMT(0)->secondsFromGMT(d), 0);
  EXPECT_FALSE(TimeZone::forSecondsFromGMT(19 * 3600));
  EXPECT_FALSE(TimeZone::named("Mars/Olympus_Mons"));
  EXPECT_FALSE(TimeZone::named(""));
  EXPECT_EQ(DateFormatter("HH:mm", "en_US", TimeZone::utc()).stringFromDate(d), "06:13");
}

TEST_F(DateFormatTest, PatternFromATemplate) {
  // Made with python3-babel: Locale.parse(L).datetime_skeletons[template].
  struct Case {
    const char* templ;
    const char* english;  // en_US
    const char* chinese;  // zh_Hans_CN
  } cases[] = {
      {"yMMMd", "MMM d, y", "y年M月d日"},
      {"yMd", "M/d/y", "y/M/d"},
      {"MMMd", "MMM d", "M月d日"},
      {"Hm", "HH:mm", "HH:mm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dateFormatFromTemplate(c.templ, "en_US"), c.english) << c.templ;
    EXPECT_EQ(dateFormatFromTemplate(c.templ, "zh_Hans_CN"), c.chinese) << c.templ;
    EXPECT_EQ(dateFormatFromTemplate(c.templ, "zh-Hans-CN"), c.chinese) << c.templ;
  }
  EXPECT_FALSE(dateFormatFromTemplate("", "en_US"));
  auto pattern = dateFormatFromTemplate("yMMMd", "en_US");
  EXPECT_EQ(DateFormatter(*pattern, "en_US").stringFromDate(Date{1394000000}), "Mar 5, 2014");
}

TEST_F(DateFormatTest, GregorianComponentsBothWays) {
  Calendar calendar = Calendar::current();
  EXPECT_EQ(calendar.timeZone().identifier(), "Asia/Shanghai");
  DateComponents c = calendar.components(Date{1394000000.25});
  // 2014-03-05 14:13:20 in Shanghai, a Wednesday.
  EXPECT_EQ(c, (DateComponents{2014, 3, 5, 14, 13, 20, 250'000'000, 4}));
  EXPECT_EQ(calendar.dateFromComponents({2014, 3, 5, 0, 0, 0}), Date{1393948800});
  // Out-of-range components roll over.
  EXPECT_EQ(calendar.dateFromComponents({2014, 2, 33, 0, 0, 0}), Date{1393948800});
  EXPECT_EQ(calendar.dateFromComponents({2013, 15, 5, 0, 0, 0}), Date{1393948800});
  // The snapshot keeps its zone when the device moves.
  TimeZone::setDevice(TimeZone::utc());
  EXPECT_EQ(calendar.components(Date{1393948800}).hour, 0);
  EXPECT_EQ(Calendar::current().components(Date{1393948800}).hour, 16);
  EXPECT_FALSE(calendar.dateFromComponents({2014, INT32_MIN, 1}));
  (void)calendar.components(Date{NAN});
  (void)calendar.components(Date{1e300});
}

TEST_F(DateFormatTest, OneFormatterPerThreadGivesTheSameTexts) {
  std::string texts[4];
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = std::thread([&, i] {
      for (int n = 0; n < 200; ++n) texts[i] = DateFormatter("yyyyMMdd_HHmmss").stringFromDate(Date{1394000000});
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& t : texts) EXPECT_EQ(t, "20140305_141320");
}

TEST_F(DateFormatTest, BadPatternsAndDatesGiveEmptyTexts) {
  // "T" is no pattern letter.
  EXPECT_EQ(DateFormatter("yyyyTT").stringFromDate(Date{0}), "");
  EXPECT_FALSE(DateFormatter("yyyyTT").dateFromString("1970TT"));
  EXPECT_EQ(DateFormatter("yyyy").stringFromDate(Date{NAN}), "");
  (void)DateFormatter("yyyy").stringFromDate(Date{1e300});
}

// Every TZ the C library honours gives the local times that GNU date prints
// (the oracle), also once it is the device's zone and is read back from it.
// Each zone is read in a child process of its own, whose environment it sets.
TEST_F(DateFormatTest, TheZoneOfTheEnvironmentGivesTheLocalTimesOfDate) {
  const long long instants[] = {
      1394000000,                // 2014-03-05, winter in the north
      1404172800,                // 2014-07-01, summer in the north
      1615705199, 1615705200,    // around the change to summer time in the USA, 2021
      1632578399, 1632578400,    // around the change to summer time in New Zealand, 2021
      2539036800,                // 2050-06-17
      -631152000,                // 1950-01-01
  };
  struct Case {
    const char* tz;
    const char* identifier;  // "" when any
  };
  const Case cases[] = {
      {"CST-8", "GMT+08:00"},
      {"JST-9", "GMT+09:00"},
      {"<+0530>-5:30", "GMT+05:30"},
      {"EST5EDT,M3.2.0,M11.1.0", ""},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", ""},
      {"AAA-1BBB,J60/2,J300/2", ""},
      {"Asia/Shanghai", "Asia/Shanghai"},
      {":Asia/Tokyo", "Asia/Tokyo"},
      {"America/New_York", "America/New_York"},
      {"/usr/share/zoneinfo/Europe/Paris", "Europe/Paris"},
      {"UTC0", ""},
      {"CST", "UTC"},  // a name without an offset is UTC to the C library
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    std::string command;
    for (long long t : instants) {
      command += "TZ='" + std::string(c.tz) + "' LC_ALL=C date -d @" + std::to_string(t) + " '+%Y-%m-%d %H:%M:%S %z';";
    }
    const std::string expected = commandOutput(command);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), static_cast<long>(std::size(instants))) << expected;
    const auto statuses = runInChildProcesses(1, [&](int) {
      ::setenv("TZ", c.tz, 1);
      const TimeZone zone = TimeZone::system();
      TimeZone::setDevice(zone);
      std::string own, device;
      for (long long t : instants) {
        const Date d{static_cast<double>(t)};
        own += DateFormatter("yyyy-MM-dd HH:mm:ss Z", "en_US_POSIX", zone).stringFromDate(d) + "\n";
        device += DateFormatter("yyyy-MM-dd HH:mm:ss Z", "en_US_POSIX").stringFromDate(d) + "\n";
        if (zone.secondsFromGMT(d) != TimeZone::device().secondsFromGMT(d)) return false;
      }
      const bool named = !*c.identifier || zone.identifier() == c.identifier;
      if (own != expected || device != expected || !named) {
        std::fprintf(stderr, "TZ=%s (%s):\n%sdevice:\n%sdate:\n%s", c.tz, zone.identifier().c_str(), own.c_str(),
                     device.c_str(), expected.c_str());
        return false;
      }
      return true;
    });
    EXPECT_TRUE(exitedWithSuccess(statuses[0]));
  }
}
