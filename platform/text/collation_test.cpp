#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/locale.h"
#include "platform/text/string_ops.h"

using namespace platform;

namespace {

class LocalizedCompareTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = Locale::currentIdentifier(); }
  void TearDown() override { Locale::setCurrent(previous_); }

 private:
  std::string previous_;
};

struct Person {
  std::string lastName;
  std::string displayName;
  int id;
};

// Sorted by last name, then display name, as the contact list sorts; equal
// keys keep their order.
std::vector<int> sortedIds(std::vector<Person> people, const std::string& locale) {
  std::stable_sort(people.begin(), people.end(), [&](const Person& a, const Person& b) {
    if (int order = localizedCaseInsensitiveCompare(a.lastName, b.lastName, locale); order != 0) return order < 0;
    return localizedCaseInsensitiveCompare(a.displayName, b.displayName, locale) < 0;
  });
  std::vector<int> ids;
  for (const auto& p : people) ids.push_back(p.id);
  return ids;
}

}  // namespace

TEST_F(LocalizedCompareTest, CaseDoesNotCountAccentsDoAndDigitsComeFirst) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"apple", "Apple", 0},
      {"APPLE", "apple", 0},
      {"Zoe", "Zoë", -1},
      {"Zoë", "Zof", -1},
      {"zoë", "ZOË", 0},
      // ICU orders "ß" after "ss" at this strength (a secondary difference)
      // and before "st".
      {"ß", "ss", 1},
      {"ß", "st", -1},
      {"Straße", "STRASSE", 1},
      {"9", "a", -1},
      {"2x", "Ab", -1},
      {"10", "9", -1},  // digit by digit, not by value
      {"", "a", -1},
      {"a", "a", 0},
  };
  for (const char* locale : {"en_US", "de_DE", "zh_Hans_CN"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(localizedCaseInsensitiveCompare(c.a, c.b, locale), c.order) << locale << ": " << c.a << " " << c.b;
      EXPECT_EQ(localizedCaseInsensitiveCompare(c.b, c.a, locale), -c.order) << locale << ": " << c.b << " " << c.a;
    }
  }
}

TEST_F(LocalizedCompareTest, ChineseSortsByPinyinInChineseAndByCodeElsewhere) {
  // 李 li, 王 wang, 张 zhang: pinyin order in Chinese; the root order (by
  // code point, after every Latin letter) elsewhere.
  const std::vector<std::string> names = {"张", "Zoe", "王", "adam", "李"};
  auto sorted = [&](const std::string& locale) {
    auto out = names;
    std::sort(out.begin(), out.end(),
              [&](const auto& a, const auto& b) { return localizedCaseInsensitiveCompare(a, b, locale) < 0; });
    return out;
  };
  EXPECT_EQ(sorted("zh_Hans_CN"), (std::vector<std::string>{"李", "王", "张", "adam", "Zoe"}));
  EXPECT_EQ(sorted("en_US"), (std::vector<std::string>{"adam", "Zoe", "张", "李", "王"}));

  // Without a locale the current one decides.
  Locale::setCurrent("zh_Hans_CN");
  EXPECT_EQ(localizedCaseInsensitiveCompare("张", "Zoe"), -1);
  Locale::setCurrent("en_US");
  EXPECT_EQ(localizedCaseInsensitiveCompare("张", "Zoe"), 1);
  EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "Apple"), 0);
}

TEST_F(LocalizedCompareTest, ASortByTwoKeysIsStableForEqualKeys) {
  const std::vector<Person> people = {
      {"zhang", "Zhang San", 1}, {"Li", "Li Si", 2},        {"ZHANG", "zhang san", 3},
      {"Zhang", "Zhang Er", 4},  {"li", "Li Si", 5},        {"王", "王五", 6},
      {"Zhang", "Zhang Sán", 7}, {"张", "张三", 8},
  };
  // Equal last and display names (1 and 3, 2 and 5) keep their order. "Sán"
  // comes after "San" in English; Chinese puts the pinyin tones before the
  // plain vowel, and its Chinese names before the Latin ones.
  EXPECT_EQ(sortedIds(people, "en_US"), (std::vector<int>{2, 5, 4, 1, 3, 7, 8, 6}));
  EXPECT_EQ(sortedIds(people, "zh_Hans_CN"), (std::vector<int>{6, 8, 2, 5, 4, 7, 1, 3}));
}

TEST_F(LocalizedCompareTest, AnUnknownOrMalformedLocaleSortsByTheRootCollation) {
  // The process's own locale must not leak in: Chinese is current here.
  Locale::setCurrent("zh_Hans_CN");
  for (const char* locale : {"xx_YY", "", "@@@", "not a locale!", "zz-ZZ-x-?"}) {
    EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "Apple", locale), 0) << locale;
    EXPECT_EQ(localizedCaseInsensitiveCompare("Zoe", "Zoë", locale), -1) << locale;
    EXPECT_EQ(localizedCaseInsensitiveCompare("张", "Zoe", locale), 1) << locale;  // root: Latin first
    EXPECT_EQ(localizedCaseInsensitiveCompare("张", "李", locale), -1) << locale;   // root: by code point
  }
  // Malformed UTF-8 compares too.
  EXPECT_EQ(localizedCaseInsensitiveCompare("\xff", "\xfe", "en_US"), 0);
}

TEST_F(LocalizedCompareTest, EachThreadKeepsItsOwnCollatorWithTheSameAnswers) {
  int answers[4][2] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = std::thread([&, i] {
      for (int n = 0; n < 200; ++n) {
        answers[i][0] = localizedCaseInsensitiveCompare("张", "Zoe", "zh_Hans_CN");
        answers[i][1] = localizedCaseInsensitiveCompare("张", "Zoe", "en_US");
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a[0], -1);
    EXPECT_EQ(a[1], 1);
  }
}
