#include "platform/db/row_snapshot.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The change-tracking snapshot gives back every kind of value as it was given.
TEST(RowSnapshotTest, KeepsEveryKindOfValue) {
  const std::vector<Value> values = {
      Value(),          Value(false),           Value(true),           Value(-7),     Value(9'223'372'036'854'775'807LL),
      Value(2.5),       Value(Date{1.25}),      Value(std::string()),  Value("text"), Value(std::string("a\0b", 3)),
      Value(Bytes{}),   Value(Bytes{0, 1, 255}), Value(List{1, "x"}),  Value(3),
  };
  RowSnapshotPtr s = RowSnapshot::of(values);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->values(), values);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(s->value(i), values[i]) << i;
  EXPECT_TRUE(s->value(values.size()).isNull());  // past the last field
  EXPECT_FALSE(RowSnapshot::of(std::vector<Value>{}));  // no values: no snapshot
}

// A clone keeps its own values; a packer grows past its first buffer, keeps
// every value, and starts over after each snapshot.
TEST(RowSnapshotTest, ClonesAndPackerReuse) {
  std::vector<Value> values;
  for (int i = 0; i < 40; ++i) values.push_back(i % 2 ? Value(std::string(static_cast<std::size_t>(i), 'x')) : Value(i));
  RowPacker packer;
  for (const auto& v : values) packer.add(v);
  RowSnapshotPtr a = packer.finish();
  RowSnapshotPtr copy = a->clone();
  a.reset();
  EXPECT_EQ(copy->values(), values);
  packer.add(Value(1));
  EXPECT_EQ(packer.finish()->values(), std::vector<Value>{Value(1)});
  EXPECT_FALSE(packer.finish());  // nothing packed since
}

}  // namespace
}  // namespace platform
