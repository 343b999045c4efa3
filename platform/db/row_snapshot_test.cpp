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

// Integers at the edges of each width they may be packed in, and texts
// around the longest short length, come back alike from the snapshot, by
// position among others and bound to a statement.
TEST(RowSnapshotTest, IntegersAndTextsOfEveryWidthComeBackAlike) {
  const std::vector<Value> values = {
      Value(0),
      Value(127),
      Value(-128),
      Value(128),
      Value(-129),
      Value(32'767),
      Value(-32'768),
      Value(32'768),
      Value(-32'769),
      Value(2'147'483'647LL),
      Value(-2'147'483'648LL),
      Value(2'147'483'648LL),
      Value(-2'147'483'649LL),
      Value(9'223'372'036'854'775'807LL),
      Value(-9'223'372'036'854'775'807LL - 1),
      Value(std::string(255, 'a')),
      Value(std::string(256, 'b')),
      Value(std::string(70'000, 'c')),
      Value(std::string("\xff\0x", 3)),
      Value(true),
  };
  RowSnapshotPtr s = RowSnapshot::of(values);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->values(), values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(s->value(i), values[i]) << i;
    if (values[i].isText()) {
      EXPECT_EQ(s->textAt(i), std::optional<std::string_view>(values[i].text())) << i;
    } else {
      EXPECT_FALSE(s->textAt(i)) << i;
    }
  }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::string sql = "SELECT ?";
  for (std::size_t i = 1; i < values.size(); ++i) sql += ", ?";
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(s->bind(stmt), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int c = static_cast<int>(i);
    if (values[i].isText()) {
      ASSERT_EQ(sqlite3_column_type(stmt, c), SQLITE_TEXT) << i;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))),
                values[i].text())
          << i;
    } else {
      ASSERT_EQ(sqlite3_column_type(stmt, c), SQLITE_INTEGER) << i;
      EXPECT_EQ(sqlite3_column_int64(stmt, c), values[i].intValue()) << i;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A snapshot that keeps values with no packed form apart gives them back
// alike whether it has its own block or was placed in a record's spare
// bytes (whose size it counts), and frees them with itself.
TEST(RowSnapshotTest, ValuesKeptApartComeBackAndKeepTheSnapshotOutOfSpareBytes) {
  const std::vector<Value> values = {Value(1), Value(List{1, "x"}), Value("text"), Value(Dict{{"k", Value(2)}})};
  for (const bool withSpare : {false, true}) {
    alignas(8) char spare[256];
    RowPacker packer;
    for (const auto& v : values) packer.add(v);
    bool placed = false;
    RowSnapshotPtr s = withSpare ? packer.finish(spare, sizeof(spare), placed) : packer.finish();
    ASSERT_TRUE(s);
    // A snapshot that keeps values apart owns them: it never goes into spare
    // bytes, whose record frees nothing for its snapshot.
    EXPECT_FALSE(placed) << withSpare;
    EXPECT_EQ(s->values(), values) << withSpare;
    EXPECT_EQ(s->value(3), values[3]) << withSpare;
    EXPECT_EQ(s->clone()->values(), values) << withSpare;
  }
  // The same values without those kept apart fit the spare bytes and go there.
  alignas(8) char spare[256];
  RowPacker packer;
  packer.add(Value(1));
  packer.add(Value("text"));
  bool placed = false;
  RowSnapshotPtr s = packer.finish(spare, sizeof(spare), placed);
  EXPECT_TRUE(placed);
  EXPECT_EQ(reinterpret_cast<const char*>(s.get()), spare);
  EXPECT_EQ(s->values(), (std::vector<Value>{Value(1), Value("text")}));
  // Too small a spare: the snapshot takes a block of its own.
  alignas(8) char small[8];
  packer.add(Value(1));
  placed = true;
  s = packer.finish(small, sizeof(small), placed);
  EXPECT_FALSE(placed);
  EXPECT_EQ(s->values(), std::vector<Value>{Value(1)});
}

}  // namespace
}  // namespace platform
