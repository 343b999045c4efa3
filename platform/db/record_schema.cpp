// The schema of a record class (record.h): its fields, their fast paths from
// a column and into a row snapshot, and the statement texts made from them.
#include "platform/db/record.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/db/row_snapshot.h"
#include "platform/db/sqlite_database.h"

namespace platform {
namespace {

template <typename M>
struct IsOptional : std::false_type {};
template <typename M>
struct IsOptional<std::optional<M>> : std::true_type {};
// The type an optional holds (M itself for any other M).
template <typename M>
struct OptionalValueOf {
  using type = M;
};
template <typename M>
struct OptionalValueOf<std::optional<M>> {
  using type = M;
};
template <typename M>
using OptionalValue = typename OptionalValueOf<M>::type;
// The integer member types (RecordColumn's integers: not bool).
template <typename M>
struct IsInteger : std::bool_constant<std::is_integral_v<M> && !std::is_same_v<M, bool>> {};

// Reads a column straight into a member (no Value in between for the common
// cases); anything else goes through the member's RecordColumn conversion.
// `v` is the column's value (sqlite3_column_value): read through it at once,
// on the statement's thread, it spares the per-call checks of the
// sqlite3_column_* functions.
template <typename M>
void loadRecordColumn(sqlite3_stmt* stmt, int c, sqlite3_value* v, M& m) {
  int type = sqlite3_value_type(v);
  if constexpr (std::is_same_v<M, bool>) {
    if (type == SQLITE_INTEGER) {
      m = sqlite3_value_int64(v) != 0;
      return;
    }
  } else if constexpr (std::is_integral_v<M>) {
    if (type == SQLITE_INTEGER) {
      m = static_cast<M>(sqlite3_value_int64(v));
      return;
    }
  } else if constexpr (std::is_floating_point_v<M> || std::is_same_v<M, Date>) {
    // As Value::doubleValue reads a real or an integer column.
    if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
      const double d =
          type == SQLITE_FLOAT ? sqlite3_value_double(v) : static_cast<double>(sqlite3_value_int64(v));
      if constexpr (std::is_same_v<M, Date>) {
        m = Date{d};
      } else {
        m = static_cast<M>(d);
      }
      return;
    }
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (type == SQLITE_TEXT) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      m.assign(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
      return;
    }
  } else if constexpr (IsOptional<M>::value) {
    if (type == SQLITE_NULL) {
      m.reset();
      return;
    }
    if constexpr (std::is_same_v<typename M::value_type, std::string>) {
      if (type == SQLITE_TEXT && !m) {  // a new text is made at its size at once
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        m.emplace(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
        return;
      }
    }
    if (!m) m.emplace();
    loadRecordColumn(stmt, c, v, *m);
    return;
  }
  RecordColumn<M>::fromValue(SQLiteDatabase::columnValue(stmt, c), m);
}
template <typename M>
void loadRecordColumn(sqlite3_stmt* stmt, int c, M& m) {
  loadRecordColumn(stmt, c, sqlite3_column_value(stmt, c), m);
}

template <typename M>
void packRecordColumn(const M& m, RowPacker& out) {
  if constexpr (std::is_same_v<M, bool>) {
    out.addBool(m);
  } else if constexpr (std::is_integral_v<M>) {
    out.addInteger(static_cast<std::int64_t>(static_cast<long long>(m)));
  } else if constexpr (std::is_floating_point_v<M>) {
    out.addReal(static_cast<double>(m));
  } else if constexpr (std::is_same_v<M, std::string>) {
    out.addText(m);
  } else if constexpr (IsOptional<M>::value) {
    if (m) {
      packRecordColumn(*m, out);
    } else {
      out.addNull();
    }
  } else {
    out.add(RecordColumn<M>::toValue(m));
  }
}

}  // namespace

template <typename M>
void RecordMember<M>::load(sqlite3_stmt* stmt, int column, M& member) {
  loadRecordColumn(stmt, column, member);
}

template <typename M>
void RecordMember<M>::pack(const M& member, RowPacker& out) {
  packRecordColumn(member, out);
}

template <typename M>
void RecordMember<M>::loadAndPack(sqlite3_stmt* stmt, int column, M& member, RowPacker& out) {
  loadRecordColumn(stmt, column, member);
  packRecordColumn(member, out);
}

template <typename M>
void RecordMember<M>::loadAndPackAt(sqlite3_stmt* stmt, int column, void* member, RowPacker& out) {
  loadAndPack(stmt, column, *static_cast<M*>(member), out);
}

template <typename M>
void RecordMember<M>::packAt(const void* member, RowPacker& out) {
  packRecordColumn(*static_cast<const M*>(member), out);
}

template <typename M>
bool RecordMember<M>::integerAt(const void* member, std::int64_t& out) {
  const M& m = *static_cast<const M*>(member);
  if constexpr (IsInteger<M>::value) {
    out = static_cast<std::int64_t>(m);
    return true;
  } else if constexpr (IsOptional<M>::value && IsInteger<OptionalValue<M>>::value) {
    out = m ? static_cast<std::int64_t>(*m) : 0;  // nothing reads as 0, as a null Value does
    return true;
  } else {
    return false;
  }
}

template <typename M>
bool RecordMember<M>::setIntegerAt(void* member, std::int64_t value) {
  M& m = *static_cast<M*>(member);
  if constexpr (IsInteger<M>::value) {
    m = static_cast<M>(value);
    return true;
  } else if constexpr (IsOptional<M>::value && IsInteger<OptionalValue<M>>::value) {
    m = static_cast<OptionalValue<M>>(value);
    return true;
  } else {
    return false;
  }
}

// Every member type of kRecordMemberType (record.h), plain and optional.
#define PLATFORM_RECORD_MEMBER(M)  \
  template struct RecordMember<M>; \
  template struct RecordMember<std::optional<M>>;
PLATFORM_RECORD_MEMBER(bool)
PLATFORM_RECORD_MEMBER(char)
PLATFORM_RECORD_MEMBER(signed char)
PLATFORM_RECORD_MEMBER(unsigned char)
PLATFORM_RECORD_MEMBER(short)
PLATFORM_RECORD_MEMBER(unsigned short)
PLATFORM_RECORD_MEMBER(int)
PLATFORM_RECORD_MEMBER(unsigned)
PLATFORM_RECORD_MEMBER(long)
PLATFORM_RECORD_MEMBER(unsigned long)
PLATFORM_RECORD_MEMBER(long long)
PLATFORM_RECORD_MEMBER(unsigned long long)
PLATFORM_RECORD_MEMBER(float)
PLATFORM_RECORD_MEMBER(double)
PLATFORM_RECORD_MEMBER(std::string)
PLATFORM_RECORD_MEMBER(Bytes)
PLATFORM_RECORD_MEMBER(Date)
#undef PLATFORM_RECORD_MEMBER

RecordField RecordField::custom(std::string name, ColumnType type, std::function<Value(const Record&)> get,
                                std::function<void(Record&, const Value&)> set) {
  RecordField f;
  f.name = std::move(name);
  f.type = type;
  f.get = std::move(get);
  f.set = std::move(set);
  f.normalize = [](const Value& v) { return v; };
  f.load = [set = f.set](Record& r, sqlite3_stmt* stmt, int c) { set(r, SQLiteDatabase::columnValue(stmt, c)); };
  f.pack = [get = f.get](const Record& r, RowPacker& out) { out.add(get(r)); };
  f.loadAndPack = [load = f.load, pack = f.pack](Record& r, sqlite3_stmt* stmt, int c, RowPacker& out) {
    load(r, stmt, c);
    pack(r, out);
  };
  return f;
}

RecordSchema::RecordSchema(std::string table, std::vector<RecordField> fields, const void* cls, Maker make,
                           bool initializes)
    : table_(std::move(table)),
      fields_(std::move(fields)),
      classObject_(cls),
      make_(make),
      initializes_(initializes) {
  rowWins_.assign(fields_.size(), false);
  build();
}

const std::vector<std::ptrdiff_t>& RecordSchema::findMemberOffsets(const Record& record) const {
  MemberPlaces& places = *memberPlaces_;
  std::lock_guard lock(places.finding);
  if (!places.found.load(std::memory_order_relaxed)) {
    auto& r = const_cast<Record&>(record);  // (only the members' addresses are taken)
    for (const RecordField& f : fields_) {
      places.offsets.push_back(f.memberOf && f.packMember
                                   ? static_cast<char*>(f.memberOf(r)) - reinterpret_cast<char*>(&r)
                                   : kNoMember);
    }
    places.found.store(&places.offsets, std::memory_order_release);
  }
  return places.offsets;
}

std::size_t RecordSchema::spareHint() const {
  // Rows of a class are mostly alike, or of a few shapes read in turn: room
  // for the larger of the last two sizes, rounded up, and a little more for
  // a longer text; none for large rows, which would make every record carry
  // their size.
  constexpr std::size_t kSlack = 16, kLargest = 512;
  std::size_t size = std::max(std::atomic_ref<std::uint32_t>(lastSnapshotSize_).load(std::memory_order_relaxed),
                              std::atomic_ref<std::uint32_t>(previousSnapshotSize_).load(std::memory_order_relaxed));
  if (size == 0 || size > kLargest) return 0;
  return (size + 7) / 8 * 8 + kSlack;
}

void RecordSchema::noteSnapshotSize(std::size_t bytes) const {
  auto size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, UINT32_MAX));
  std::atomic_ref<std::uint32_t> last(lastSnapshotSize_), previous(previousSnapshotSize_);
  // Stored only when they change: rows of one shape leave both alone.
  const std::uint32_t was = last.load(std::memory_order_relaxed);
  if (previous.load(std::memory_order_relaxed) != was) previous.store(was, std::memory_order_relaxed);
  if (was != size) last.store(size, std::memory_order_relaxed);
}

int RecordSchema::fieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

RecordSchema RecordSchema::primaryKey(std::string field) && {
  int i = fieldIndex(field);
  if (i < 0) {
    logWarning(kDbLog, "record class of " + table_ + ": no field " + field + " for the primary key");
  } else {
    key_ = static_cast<std::size_t>(i);
  }
  build();
  return std::move(*this);
}

RecordSchema RecordSchema::autoIncrementKey(std::string field) && {
  RecordSchema s = std::move(*this).primaryKey(std::move(field));
  s.autoIncrement_ = true;
  return s;
}

RecordSchema RecordSchema::reloadTakesRowValue(std::vector<std::string> fields) && {
  for (const auto& f : fields) {
    int i = fieldIndex(f);
    if (i < 0) {
      logWarning(kDbLog, "record class of " + table_ + ": no field " + f);
    } else {
      rowWins_[static_cast<std::size_t>(i)] = true;
    }
  }
  return std::move(*this);
}

void RecordSchema::build() {
  quotedTable_ = SQLiteDatabase::quoteIdentifier(table_);
  std::string cols, marks;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i) {
      cols += ", ";
      marks += ", ";
    }
    cols += SQLiteDatabase::quoteIdentifier(fields_[i].name);
    marks += "?";
  }
  std::string key = fields_.empty() ? "rowid" : SQLiteDatabase::quoteIdentifier(fields_[key_].name);
  insertSql_ = "INSERT INTO " + quotedTable_ + " (" + cols + ") VALUES (" + marks + ")";
  selectByKeySql_ = "SELECT * FROM " + quotedTable_ + " WHERE " + key + " = ? LIMIT 1";
  deleteByKeySql_ = "DELETE FROM " + quotedTable_ + " WHERE " + key + " = ?";
  maxKeySql_ = "SELECT MAX(" + key + ") FROM " + quotedTable_;
}

}  // namespace platform
