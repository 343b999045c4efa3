/*
 * Tests JSONKeyMap end to end: each JSON text is read with JSONSerialization, then mapped into
 * small test structs through static key maps. The tests cover nested key paths and base-class
 * members, lists whose failing entries are dropped and reported, paths that leave defaults, wrong
 * kinds that fail with the domain's codes, and, width by width, which numbers at the ends of the
 * integer ranges fit or are refused.
 */
#include "platform/foundation/json_model.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"

using namespace platform;

namespace {

// A base class, so that answerMap fills members named through &Base:: pointers.
struct Base {
  std::int32_t code = 0;
  std::string msg;
};
struct Entry {
  std::string name;
  std::uint64_t size = 0;
};
struct Answer : Base {
  std::string token;
  std::uint64_t expireTime = 0;
  double progress = 0;
  bool flag = false;
  Value ext;
  std::vector<Entry> entries;
};

// Built once and kept static, because the list entry in answerMap holds a reference to this map,
// so this map must outlive every map that uses it.
const JSONKeyMap<Entry>& entryMap() {
  static const auto m = JSONKeyMap<Entry>().map("name", &Entry::name).map("size", &Entry::size);
  return m;
}
const JSONKeyMap<Answer>& answerMap() {
  static const auto m = JSONKeyMap<Answer>()
                            .map("code", &Base::code)
                            .map("msg", &Base::msg)
                            .map("data.token", &Answer::token)
                            .map("data.expireTime", &Answer::expireTime)
                            .map("data.progress", &Answer::progress)
                            .map("data.flag", &Answer::flag)
                            .map("data.ext", &Answer::ext)
                            .map("data.entries", &Answer::entries, entryMap());
  return m;
}

// Dereferences the read without a check, so each text passed here must be valid JSON with an
// object or array at the top.
Value json(std::string_view text) { return *JSONSerialization::JSONObjectWithString(text); }

}  // namespace

TEST(JSONKeyMap, FillsNestedKeyPathsAndBaseMembers) {
  // 1700000300000 has no fraction and fits 64 bits, so it is read as an Integer and passes the
  // unsigned range check for expireTime.
  auto a = answerMap().model(json(R"({"code": 0, "msg": "ok", "data": {"token": "T", "expireTime": 1700000300000,
      "progress": 0.5, "flag": true, "ext": {"k": 1},
      "entries": [{"name": "a", "size": 3}, {"name": 7}, {"size": 4}]}})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->msg, "ok");
  EXPECT_EQ(a->token, "T");
  EXPECT_EQ(a->expireTime, 1700000300000u);
  EXPECT_DOUBLE_EQ(a->progress, 0.5);
  EXPECT_TRUE(a->flag);
  EXPECT_EQ(a->ext, (Value{{"k", 1}}));
  // The entry whose name is a number is left out; a missing member stays empty.
  ASSERT_EQ(a->entries.size(), 2u);
  EXPECT_EQ(a->entries[0].name, "a");
  EXPECT_EQ(a->entries[1].name, "");
  EXPECT_EQ(a->entries[1].size, 4u);
}

TEST(JSONKeyMap, MissingPathsLeaveDefaultsAndWrongKindsFail) {
  struct Case {
    const char* json;
    bool maps;
    std::int64_t code;  // of the error when it does not map
  };
  // In order: nothing present; "data" is text, so the path passes through a non-object; a null
  // token; the real 1.9e3 for the unsigned expireTime; a top-level array (code 1); a number for
  // the text token; text, then -1, for the unsigned expireTime; 4294967296, beyond the int32 code;
  // an object where a list is expected.
  const Case cases[] = {
      {R"({})", true, 0},
      {R"({"data": "not an object"})", true, 0},
      {R"({"data": {"token": null}})", true, 0},
      {R"({"data": {"expireTime": 1.9e3}})", true, 0},
      {R"([1, 2])", false, kJSONModelErrorNotAnObject},
      {R"({"data": {"token": 12}})", false, kJSONModelErrorInvalidValue},
      {R"({"data": {"expireTime": "12"}})", false, kJSONModelErrorInvalidValue},
      {R"({"data": {"expireTime": -1}})", false, kJSONModelErrorInvalidValue},
      {R"({"code": 4294967296})", false, kJSONModelErrorInvalidValue},
      {R"({"data": {"entries": {}}})", false, kJSONModelErrorInvalidValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    OptionalError error;
    auto a = answerMap().model(json(c.json), &error);
    EXPECT_EQ(a.has_value(), c.maps);
    if (!c.maps) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain, kJSONModelErrorDomain);
      EXPECT_EQ(error->code, c.code);
    } else {
      EXPECT_FALSE(error);
      // In every mapping case the token stays at its empty default, since none of them supplies
      // text under data.token.
      EXPECT_EQ(a->token, "");
    }
  }
  // trunc(1900.0) is 1900, inside [0, 2^64), so the real lands as an exact integer.
  EXPECT_EQ(answerMap().model(json(R"({"data": {"expireTime": 1.9e3}})"))->expireTime, 1900u);
}

TEST(JSONKeyMap, ListsReportTheEntriesLeftOut) {
  int dropped = 0;
  // The bare 3 fails as not an object (code 1) and {"size": "x"} fails its unsigned property (code
  // 2); both are reported and left out, and the order of the rest is kept.
  auto entries = entryMap().models(json(R"([{"name": "a"}, 3, {"size": "x"}, {"name": "b"}])"),
                                   [&](const Error&) { ++dropped; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_EQ(dropped, 2);
  // A text value holds no list entries, so nothing is mapped; the empty std::function is never
  // called because models tests it first.
  EXPECT_TRUE(entryMap().models(Value("no list"), {}).empty());
}

namespace {

struct Widths {
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
};

// The number `text` under "v" mapped to one property: its value, or nothing
// when the mapping refuses it.
template <typename I>
std::optional<I> mapped(I Widths::*member, const std::string& text) {
  // Wraps the number in an object so that the default reading options, which refuse a top-level
  // scalar, accept it.
  const auto json = JSONSerialization::JSONObjectWithString("{\"v\": " + text + "}");
  if (!json) return std::nullopt;
  // A one-entry map built per call; no error pointer, since only success matters here.
  const auto m = JSONKeyMap<Widths>().map("v", member).model(*json);
  if (!m) return std::nullopt;
  return (*m).*member;
}

}  // namespace

TEST(JSONKeyMap, EdgeNumbersFitExactlyOrAreRefused) {
  // The largest value that fits, the first that does not, and reals around
  // the ends: a real is read as the double it parses to, so
  // 18446744073709551615 and 18446744073709551607 are 2^64, past the range.
  struct Case {
    const char* text;
    std::optional<std::int64_t> i32, i64;
    std::optional<std::uint64_t> u32, u64;
  };
  using std::nullopt;
  // Traced through toInteger: "2147483648.0" is a Real truncated to 2^31, which is not below
  // int32's bound 2^31, so i32 refuses it while u32's bound is 2^32. "-0.5" truncates to -0.0,
  // which compares >= 0, so even the unsigned widths take 0. "-1" is an Integer and fails the i <
  // 0 check for unsigned widths.
  const Case cases[] = {
      {"2147483647", 2147483647, 2147483647, 2147483647u, 2147483647u},
      {"2147483648", nullopt, 2147483648, 2147483648u, 2147483648u},
      {"-2147483648", -2147483648LL, -2147483648LL, nullopt, nullopt},
      {"-2147483649", nullopt, -2147483649LL, nullopt, nullopt},
      {"2147483647.9", 2147483647, 2147483647, 2147483647u, 2147483647u},
      {"2147483648.0", nullopt, 2147483648, 2147483648u, 2147483648u},
      {"4294967295", nullopt, 4294967295, 4294967295u, 4294967295u},
      {"4294967296", nullopt, 4294967296, nullopt, 4294967296u},
      {"4294967296.0", nullopt, 4294967296, nullopt, 4294967296u},
      {"9223372036854775807", nullopt, INT64_MAX, nullopt, 9223372036854775807u},
      {"9223372036854775808", nullopt, nullopt, nullopt, 9223372036854775808u},
      {"9.223372036854775807e18", nullopt, nullopt, nullopt, 9223372036854775808u},  // 2^63 as a double
      {"-9223372036854775808", nullopt, INT64_MIN, nullopt, nullopt},
      {"-9.3e18", nullopt, nullopt, nullopt, nullopt},
      {"18446744073709549568", nullopt, nullopt, nullopt, 18446744073709549568u},  // the largest double below 2^64
      {"18446744073709551615", nullopt, nullopt, nullopt, nullopt},
      {"18446744073709551607", nullopt, nullopt, nullopt, nullopt},
      {"1.8446744073709552e19", nullopt, nullopt, nullopt, nullopt},
      {"18446744073709551616", nullopt, nullopt, nullopt, nullopt},
      {"1e300", nullopt, nullopt, nullopt, nullopt},
      {"-1e300", nullopt, nullopt, nullopt, nullopt},
      {"-0.5", 0, 0, 0u, 0u},
      {"-1", -1, -1, nullopt, nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mapped(&Widths::i32, c.text), c.i32);
    EXPECT_EQ(mapped(&Widths::u32, c.text), c.u32);
    EXPECT_EQ(mapped(&Widths::i64, c.text), c.i64);
    EXPECT_EQ(mapped(&Widths::u64, c.text), c.u64);
  }
  // NaN and infinities are not JSON: no number reaches the mapping.
  for (const char* text : {"NaN", "Infinity", "-Infinity", "1e400"}) {
    EXPECT_FALSE(JSONSerialization::JSONObjectWithString(std::string("{\"v\": ") + text + "}")) << text;
  }
}
