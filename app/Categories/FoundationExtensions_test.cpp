/*
 * Checks each extension against fixed inputs. These cover day texts under a pinned time zone,
 * character counts over several scripts, and the notification shortcuts with and without a result
 * object. They also cover the getters on each kind of value, setting and removing keys, grouping
 * and hashing by an optional key, the edges of binary search, and that a shuffled copy keeps its
 * elements. Each case table pairs an input with its expected answer and prints the input when a
 * check fails.
 */
#include "app/Categories/FoundationExtensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/foundation/json.h"
#include "platform/text/date_format.h"
#include "service/Core/Protocol/QMNotification.h"

namespace {

using platform::Value;

// Parses JSON text into a value; text that fails to parse gives an empty value.
Value J(std::string_view text) { return platform::JSONSerialization::JSONObjectWithString(text).value_or(Value()); }

class FoundationExtensionsTest : public ::testing::Test {
 protected:
  // Pinning the device zone to Shanghai (UTC+8) makes the day texts the same on every machine.
  void SetUp() override { platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai")); }
  void TearDown() override { platform::TimeZone::setDevice(previous_); }
  // Initialised when the fixture is built, before SetUp changes the zone, so TearDown puts back
  // the zone the run started with.
  platform::TimeZone previous_ = platform::TimeZone::device();
};

TEST_F(FoundationExtensionsTest, DayTextsInTheDeviceZone) {
  // 2014-03-04 16:30 UTC is 2014-03-05 00:30 in Shanghai.
  const double seconds = 1393950600;
  EXPECT_EQ(dateWithTime(seconds), "2014-03-05");
  EXPECT_EQ(monthDateWithTime(seconds), "03-05");
  // 1393948800 is 00:00 on 5 March in Shanghai, 16:00 UTC on 4 March: 1393950600 minus the 1800
  // seconds past midnight. The other texts do not parse, so each gives 0.
  const struct {
    const char* text;
    double seconds;
  } cases[] = {
      {"2014年03月05日", 1393948800},  // 5 March 2014, 00:00 in Shanghai
      {"2014-03-05", 0},
      {"", 0},
      {"2014年13月45日x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(time(c.text), c.seconds) << c.text;
}

TEST_F(FoundationExtensionsTest, CharacterCountOnMixedScripts) {
  const struct {
    const char* text;
    std::size_t count;
  } cases[] = {
      {"", 0}, {"ab", 2}, {"ab中文", 6}, {"一", 1}, {"é", 1}, {"😀", 3}, {"a\xe4\xb8\x80" "b", 3},
  };
  // Traces: "ab中文" is 1 + 1 + 2 + 2 = 6. "é" is U+00E9, one non-zero byte. The emoji is a
  // surrogate pair counting 2 + 1 = 3.
  for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST_F(FoundationExtensionsTest, NotificationShortcuts) {
  auto ok = std::make_shared<QMNotification>();
  ok->extraData = Value{{"shareKey", "k-1"}};
  auto failed = std::make_shared<QMNotification>();
  failed->errNo = "31001";
  // One notification carries a good result, one a failed result, and one only an unrelated key, so
  // each shortcut is tried on every path.
  const platform::Notification withOK{"n", nullptr, QMNotification::userInfoWith(ok)};
  const platform::Notification withFailure{"n", nullptr, QMNotification::userInfoWith(failed)};
  const platform::Notification without{"n", nullptr, Value{{"other", 1}}};
  EXPECT_TRUE(isResultOK(withOK));
  EXPECT_FALSE(isResultOK(withFailure));
  EXPECT_FALSE(isResultOK(without));
  EXPECT_EQ(shareKey(withOK), "k-1");
  // The failed result has no extra data, so it has no share key either.
  EXPECT_FALSE(shareKey(withFailure));
  EXPECT_FALSE(shareKey(without));
  // Compared with the object's own message, so the check does not depend on the wording for any
  // error code.
  EXPECT_EQ(errorMessage(withFailure), failed->msgFromErrorCode());
  EXPECT_FALSE(errorMessage(without));
}

TEST_F(FoundationExtensionsTest, GettersOnWrongTypesAndKeyPaths) {
  // One key for each kind the getters must tell apart, including null and a number beyond 32 bits.
  // The date is set afterwards, since JSON has no date kind.
  Value d = J(R"({"n": 7, "r": 2.9, "t": "12ab", "neg": " -3", "b": true, "big": 4294967297,
      "dict": {"inner": {"s": "deep", "l": [1]}}, "list": [1, 2], "null": null})");
  d["date"] = platform::Date{5};
  const struct {
    const char* key;
    std::int32_t asInt;
  } ints[] = {{"n", 7}, {"r", 2}, {"t", 12}, {"neg", -3}, {"b", 1}, {"big", 1}, {"dict", 0}, {"list", 0},
              {"null", 0}, {"missing", 0}, {"date", 0}};
  // A dictionary, a list, null, a missing key and a date all read as 0.
  for (const auto& c : ints) EXPECT_EQ(safeGetInt(d, c.key), c.asInt) << c.key;
  EXPECT_TRUE(safeGetBool(d, "t"));
  EXPECT_FALSE(safeGetBool(d, "dict"));

  EXPECT_EQ(safeGetString(d, "t"), "12ab");
  EXPECT_FALSE(safeGetString(d, "n"));  // a number is no text
  EXPECT_EQ(safeGetDate(d, "date"), platform::Date{5});
  EXPECT_FALSE(safeGetDate(d, "n"));
  ASSERT_TRUE(safeGetDictionary(d, "dict"));
  EXPECT_FALSE(safeGetDictionary(d, "list"));
  ASSERT_TRUE(safeGetArray(d, "list"));
  EXPECT_EQ(safeGetArray(d, "list")->size(), 2u);
  EXPECT_FALSE(safeGetArray(d, "dict"));
  // A value that is not a dictionary finds no key, so the getter gives nothing.
  EXPECT_FALSE(safeGetString(Value("not a dictionary"), "t"));

  EXPECT_EQ(safeGetStringForKeyPath(d, "dict.inner.s"), "deep");
  // The path ends at a list rather than text, so nothing; the paths through a missing key and
  // through a list also give nothing.
  EXPECT_FALSE(safeGetStringForKeyPath(d, "dict.inner.l"));
  EXPECT_FALSE(safeGetStringForKeyPath(d, "dict.missing.s"));
  EXPECT_FALSE(safeGetStringForKeyPath(d, "list.s"));
  EXPECT_TRUE(safeGetDictionaryForKeyPath(d, "dict.inner"));
  EXPECT_FALSE(safeGetDictionaryForKeyPath(d, "dict.inner.s"));
  EXPECT_TRUE(safeGetArrayForKeyPath(d, "dict.inner.l"));
  EXPECT_FALSE(safeGetArrayForKeyPath(d, "dict.inner"));
}

TEST_F(FoundationExtensionsTest, SafeSetObject) {
  Value d;
  safeSetObject(d, "a", Value(1));
  safeSetObject(d, "b", Value("x"));
  // Removing "a", then a key that was never set, leaves only "b".
  safeSetObject(d, "a", std::nullopt);
  safeSetObject(d, "missing", std::nullopt);
  EXPECT_EQ(d, (Value{{"b", "x"}}));
}

// An element whose key may be absent, to test how both functions treat nothing.
struct Photo {
  std::optional<int> album;
  std::string id;
  friend bool operator==(const Photo&, const Photo&) = default;
};

TEST_F(FoundationExtensionsTest, GroupAndHashByKey) {
  auto albumOf = [](const Photo& p) { return p.album; };
  const std::vector<Photo> photos{{1, "a"}, {2, "b"}, {1, "c"}, {std::nullopt, "d"}};
  // Three groups: album 1, album 2, and the photo without an album under nothing.
  const auto groups = groupBykey(photos, albumOf);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups.at(1), (std::vector<Photo>{{1, "a"}, {1, "c"}}));
  EXPECT_EQ(groups.at(std::nullopt), (std::vector<Photo>{{std::nullopt, "d"}}));
  // hashBykey leaves out the photo without an album, so two keys remain.
  const auto hashed = hashBykey(photos, albumOf);
  ASSERT_EQ(hashed.size(), 2u);
  EXPECT_EQ(hashed.at(1).id, "c");  // the last one wins
  EXPECT_TRUE(groupBykey(std::vector<Photo>{}, albumOf).empty());
  EXPECT_TRUE(hashBykey(std::vector<Photo>{}, albumOf).empty());
}

TEST_F(FoundationExtensionsTest, BinarySearchEdges) {
  // Answers -1 when the object lies before the element, as binarySearch expects.
  auto compare = [](int object, int element) { return object < element ? -1 : object > element ? 1 : 0; };
  const std::vector<int> sorted{1, 3, 5, 7, 9, 11};
  const int one = 1, eleven = 11, seven = 7, zero = 0, four = 4, twelve = 12;
  const struct {
    const std::vector<int>* array;
    const int* object;
    std::size_t index;
  } cases[] = {
      {&sorted, &one, 0},
      {&sorted, &eleven, 5},
      {&sorted, &seven, 3},
      {&sorted, &zero, platform::kNotFound},
      {&sorted, &four, platform::kNotFound},
      {&sorted, &twelve, platform::kNotFound},
      {&sorted, nullptr, platform::kNotFound},
  };
  // Trace for 4: middle 2 holds 5, so max becomes 1. Middle 0 holds 1, so min becomes 1. Middle 1
  // holds 3, so min becomes 2. Now min exceeds max and kNotFound comes back.
  for (const auto& c : cases)
    EXPECT_EQ(binarySearch(*c.array, c.object, compare), c.index) << (c.object ? *c.object : -1);
  // With no elements maxIndex starts at -1, below minIndex 0, so the loop never runs; the signed
  // index type lets it drop below zero.
  EXPECT_EQ(binarySearch(std::vector<int>{}, &one, compare), platform::kNotFound);
  EXPECT_EQ(binarySearch(std::vector<int>{1}, &one, compare), 0u);
  // 9 sits at index 4, outside 0..2. Middle 1 holds 3, so min moves to 2. Middle 2 holds 5, so min
  // moves to 3 and the search ends.
  EXPECT_EQ(_binarySearch(sorted, 9, 0, 2, compare), platform::kNotFound);  // outside the range searched
}

TEST_F(FoundationExtensionsTest, ShuffledCopyIsAPermutation) {
  std::vector<int> values(50);
  std::iota(values.begin(), values.end(), 0);
  // moved records whether any round changed the order; with 50 elements, five unchanged copies in
  // a row are very unlikely.
  bool moved = false;
  for (int round = 0; round < 5; ++round) {
    std::vector<int> copy = shuffled(values);
    moved = moved || copy != values;
    // Sorting the copy must give back the original, so no element is lost or repeated.
    std::sort(copy.begin(), copy.end());
    EXPECT_EQ(copy, values);
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(shuffled(std::vector<int>{}).empty());
}

}  // namespace
