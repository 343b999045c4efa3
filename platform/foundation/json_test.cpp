/*
 * Tests JSONSerialization's reader and writer: which Value kind each JSON form becomes, integers
 * versus reals at the edges of the 64-bit range, code 3840 for malformed, too deep or scalar
 * input, the fragments option, compact and pretty output that reads back as equal values of the
 * same kinds, and code 3852 for values with no JSON form.
 */
#include "platform/foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/file_util.h"

using namespace platform;

TEST(JSON, ReadsEveryKindAndKeepsIntegersApartFromReals) {
  auto v = JSONSerialization::JSONObjectWithString(
      R"({"i": 42, "neg": -7, "r": 2.5, "whole": 1.0, "exp": 1e3, "t": true, "f": false, "n": null,
          "s": "caf\u00e9 \/", "l": [1, "x", [ ]], "d": {}})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["i"].isInteger());
  EXPECT_EQ((*v)["i"].intValue(), 42);
  EXPECT_EQ((*v)["neg"].intValue(), -7);
  EXPECT_TRUE((*v)["r"].isReal());
  // 1.0 has a fraction, so it is a Real even though its value is whole.
  EXPECT_TRUE((*v)["whole"].isReal());
  EXPECT_TRUE((*v)["exp"].isReal());
  EXPECT_DOUBLE_EQ((*v)["exp"].doubleValue(), 1000);
  EXPECT_EQ((*v)["t"], Value(true));
  EXPECT_EQ((*v)["f"], Value(false));
  ASSERT_NE(v->find("n"), nullptr);
  EXPECT_TRUE((*v)["n"].isNull());
  EXPECT_EQ((*v)["s"].text(), "caf\xC3\xA9 /");
  EXPECT_EQ((*v)["l"].size(), 3u);
  EXPECT_TRUE((*v)["d"].isDict());
}

TEST(JSON, NumbersAtTheEdgesOfTheIntegerRange) {
  // Index by index: one past INT64_MAX, the unsigned maximum and the 30-digit number exceed the
  // signed range and become Reals; -9223372036854775809 becomes the nearest double, -2^63; -0 has
  // no fraction, so it is the Integer 0.
  auto v = JSONSerialization::JSONObjectWithString(
      "[9223372036854775807, -9223372036854775808, 9223372036854775808, 18446744073709551615, "
      "123456789012345678901234567890, -9223372036854775809, -0]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(0), Value(INT64_MAX));
  EXPECT_EQ(v->at(1), Value(INT64_MIN));
  EXPECT_TRUE(v->at(2).isReal());
  EXPECT_DOUBLE_EQ(v->at(2).doubleValue(), 9223372036854775808.0);
  EXPECT_TRUE(v->at(3).isReal());
  EXPECT_TRUE(v->at(4).isReal());
  EXPECT_TRUE(v->at(5).isReal());
  EXPECT_DOUBLE_EQ(v->at(5).doubleValue(), -9223372036854775808.0);
  EXPECT_EQ(v->at(6), Value(0));
  // The writer keeps the kinds apart: the integer prints without a fraction, 1e300 with an
  // exponent, and -0.0 with a fraction so that it reads back as a Real.
  EXPECT_EQ(*JSONSerialization::stringWithJSONObject(Value(List{Value(INT64_MIN), Value(1e300), Value(-0.0)})),
            "[-9223372036854775808,1e+300,-0.0]");
  // A number beyond any double is refused, as the platform's reader does.
  OptionalError err;
  EXPECT_FALSE(JSONSerialization::JSONObjectWithString("[1e400]", 0, &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, 3840);
}

TEST(JSON, BadInputGivesTheReadErrorNeverACrash) {
  const char* cases[] = {
      "",           "{",          "[1,]",        "{\"a\" 1}",   "[1] [2]",          "nul",
      "\"\\u12\"",  "[\"\xff\"]", "{\"a\":01}",  "[NaN]",       "\x00",             "[1, 2",
      "{'a': 1}",   "[\"a\"\n",   "}",           "[--1]",       "[1e]",             "[tru]",
  };
  for (const char* c : cases) {
    OptionalError err;
    EXPECT_FALSE(JSONSerialization::JSONObjectWithString(c, 0, &err)) << c;
    ASSERT_TRUE(err) << c;
    EXPECT_TRUE(err->is("NSCocoaErrorDomain", 3840)) << c;
    EXPECT_FALSE(err->localizedDescription().empty());
  }
}

TEST(JSON, DeepNestingIsRefusedNotOverflowed) {
  // 100000 opening brackets go far past the 512-level limit, so the read must fail with 3840.
  std::string deep(100000, '[');
  OptionalError err;
  EXPECT_FALSE(JSONSerialization::JSONObjectWithString(deep, 0, &err));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, 3840);
  // 500 levels, under the limit, still read.
  std::string ok = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(JSONSerialization::JSONObjectWithString(ok));
}

TEST(JSON, FragmentsOnlyWhenAllowed) {
  OptionalError err;
  EXPECT_FALSE(JSONSerialization::JSONObjectWithString("42", 0, &err));
  EXPECT_TRUE(err);
  auto v = JSONSerialization::JSONObjectWithString("42", kJSONReadingFragmentsAllowed);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, Value(42));
  EXPECT_EQ(*JSONSerialization::JSONObjectWithString("\"x\"", kJSONReadingFragmentsAllowed), Value("x"));
  Bytes data{'[', '1', ']'};
  EXPECT_EQ(*JSONSerialization::JSONObjectWithData(data), Value(List{Value(1)}));
}

TEST(JSON, WritesCompactAndPrettyAndReadsBackTheSameKinds) {
  // Keys are given out of order (b, a, big); the compact output below lists them sorted, leaves
  // "/" unescaped and writes 3.0 as "3.0".
  Value v{{"b", Value(List{Value(1), Value(2.5), Value(3.0), Value(true), Value()})},
          {"a", Value("x/\"y\"\n")},
          {"big", Value(INT64_MAX)}};
  auto compact = JSONSerialization::stringWithJSONObject(v);
  ASSERT_TRUE(compact);
  EXPECT_EQ(*compact, R"({"a":"x/\"y\"\n","b":[1,2.5,3.0,true,null],"big":9223372036854775807})");
  auto pretty = JSONSerialization::stringWithJSONObject(v, kJSONWritingPrettyPrinted);
  ASSERT_TRUE(pretty);
  EXPECT_NE(pretty->find("\n  \"a\": "), std::string::npos);
  for (const std::string& text : {*compact, *pretty}) {
    auto back = JSONSerialization::JSONObjectWithString(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    // 3.0 was written with its fraction, so it comes back as a Real, not as the Integer 3.
    EXPECT_TRUE((*back)["b"].at(2).isReal());
  }
  auto data = JSONSerialization::dataWithJSONObject(v);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), *compact);
}

TEST(JSON, ValuesWithoutJSONFormAreRefused) {
  struct Thing {};
  // Bytes, a date, an object, NaN, infinity, text and a key that are not valid UTF-8, and a scalar
  // at the top without the fragments option.
  const Value cases[] = {
      Value(List{Value(Bytes{1, 2})}),
      Value(Dict{{"d", Value(Date{5})}}),
      Value(List{Value::object(std::make_shared<Thing>())}),
      Value(List{Value(std::nan(""))}),
      Value(List{Value(HUGE_VAL)}),
      Value(List{Value(std::string("\xff\xfe"))}),
      Value(Dict{{std::string("\xc3"), Value(1)}}),
      Value("top-level text"),
  };
  for (const Value& v : cases) {
    OptionalError err;
    EXPECT_FALSE(JSONSerialization::stringWithJSONObject(v, 0, &err));
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->is("NSCocoaErrorDomain", 3852)) << err->localizedDescription();
    EXPECT_FALSE(JSONSerialization::isValidJSONObject(v));
  }
  EXPECT_EQ(*JSONSerialization::stringWithJSONObject(Value(7), kJSONWritingFragmentsAllowed), "7");
  EXPECT_TRUE(JSONSerialization::isValidJSONObject(Value(Dict{})));
}
