/*
 * Checks Value's conversions and its accessors that answer null instead of failing. It also checks
 * how a Value carries objects: by identity, found only by the static type they were stored as, and
 * named by their dynamic class.
 */
#include "platform/core/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using platform::Value;

TEST(Value, ConvertsNumbersAndText) {
  struct Case {
    Value v;
    std::int64_t i;
    double d;
    bool b;
    std::string s;
  } cases[] = {
      {Value(), 0, 0, false, ""},
      {Value(true), 1, 1, true, "1"},
      {Value(42), 42, 42, true, "42"},
      {Value(2.5), 2, 2.5, true, "2.5"},
      {Value("17abc"), 17, 17, true, "17abc"},
      {Value("yes"), 0, 0, true, "yes"},
      {Value("0"), 0, 0, false, "0"},
  };
  // Each case is checked through all four conversions. "yes" shows that text can be true yet 0 as
  // a number, and "17abc" shows that numbers take only the leading digits.
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.intValue(), c.i) << c.s;
    EXPECT_DOUBLE_EQ(c.v.doubleValue(), c.d) << c.s;
    EXPECT_EQ(c.v.boolValue(), c.b) << c.s;
    EXPECT_EQ(c.v.stringValue(), c.s);
  }
}

TEST(Value, DictionaryAndListAccessNeverFails) {
  Value v{{"a", Value(platform::List{Value(1), Value("x")})}, {"b", Value("t")}};
  EXPECT_EQ(v["a"].at(1).text(), "x");
  EXPECT_TRUE(v["missing"].isNull());
  EXPECT_TRUE(v["a"].at(7).isNull());
  EXPECT_EQ(v.find("zz"), nullptr);
  // "b" holds text, so indexing it again finds no Dict and gives null.
  EXPECT_TRUE(v["b"]["deeper"].isNull());
  Value w;
  // The non-const operator[] turns the null w into a Dict and inserts the key.
  w["k"] = Value(3);
  EXPECT_EQ(w.size(), 1u);
  EXPECT_EQ(w["k"].intValue(), 3);
}

TEST(Value, CarriesObjectsByIdentity) {
  struct Thing {
    int n = 5;
  };
  auto t = std::make_shared<Thing>();
  Value v = Value::object(t);
  EXPECT_EQ(v.object<Thing>(), t);
  EXPECT_EQ(v.object<int>(), nullptr);
  EXPECT_EQ(v, Value::object(t));
  // A different Thing with the same contents is unequal, because objects compare by pointer.
  EXPECT_NE(v, Value::object(std::make_shared<Thing>()));
}

namespace shapes {
struct Shape {
  virtual ~Shape() = default;
};
struct Circle : Shape {};
struct Plain {};
}  // namespace shapes

TEST(Value, AnObjectNamesItsDynamicClassWithoutNamespaces) {
  auto circle = std::make_shared<shapes::Circle>();
  const Value asBase = Value::object(std::shared_ptr<shapes::Shape>(circle));
  EXPECT_EQ(asBase.objectClassName(), "Circle");
  EXPECT_EQ(Value::object(circle).objectClassName(), "Circle");
  EXPECT_EQ(asBase.object<shapes::Shape>().get(), circle.get()) << "still found by the type it was carried as";
  // Lookup goes by the static type the object was stored as, so asking for the dynamic Circle
  // finds nothing.
  EXPECT_EQ(asBase.object<shapes::Circle>(), nullptr);
  EXPECT_EQ(Value::object(std::make_shared<const shapes::Plain>()).objectClassName(), "Plain");
  // A null pointer has no dynamic type to read, so the static type Shape is named.
  EXPECT_EQ(Value::object(std::shared_ptr<shapes::Shape>()).objectClassName(), "Shape") << "nothing: the static type";
  EXPECT_EQ(Value("text").objectClassName(), "");

  // Rebuilt from its reference (a weak hold locked again), it keeps both types.
  platform::ObjectRef ref = *asBase.objectRef();
  // Copying the ObjectRef keeps both the static and the dynamic type, so the rebuilt Value names
  // Circle and equals the original.
  EXPECT_EQ(Value(ref).objectClassName(), "Circle");
  EXPECT_EQ(Value(ref), asBase);
  EXPECT_EQ(Value(42).objectRef(), nullptr);
}

TEST(Value, IntegersOfRealsAndDatesClampToTheRange) {
  // A real and a date's seconds alike: cut toward zero, NaN 0, beyond the
  // 64-bit range its nearest end.
  const double nan = std::nan("");
  struct Case {
    double seconds;
    std::int64_t i;
  } cases[] = {{1e300, INT64_MAX}, {-1e300, INT64_MIN}, {nan, 0}, {1700000000.75, 1700000000}, {-2.5, -2},
               {9.3e18, INT64_MAX}, {-9.3e18, INT64_MIN}, {HUGE_VAL, INT64_MAX}, {-HUGE_VAL, INT64_MIN}};
  // 9.3e18 and ±HUGE_VAL lie beyond the 64-bit range and take its ends; -2.5 is cut toward zero.
  for (const Case& c : cases) {
    EXPECT_EQ(Value(platform::Date{c.seconds}).intValue(), c.i) << c.seconds;
    EXPECT_EQ(Value(c.seconds).intValue(), c.i) << c.seconds;
  }
}
