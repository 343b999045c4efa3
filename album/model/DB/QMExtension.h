// QMExtension: the operations the album module adds to every record class of
// the record layer (platform/db/record.h), as class operations of a record
// class `T`:
//
//   auto moments = QMExtension<PXMoment>::instancesWhereColumn("dateString", days);
//
// Album records derive from `QMExtension<T>` too, so that they read
// `PXMoment::instancesWhereColumn(...)`.
//
// - The transaction wrapper is the layer's own `T::inTransaction(block)`: the
//   block gets the open database and a rollback flag that starts false, runs
//   synchronously on the database queue between BEGIN and COMMIT (ROLLBACK
//   when it set the flag), and a transaction opened inside another runs at
//   once as a savepoint of it. `newInstance` is `T::create()`.
// - `instancesWhereColumn(column, values)`: the records whose column holds one
//   of the values, one "?" per value (`platform::inCondition`), the values
//   bound. Statements bind at most 32,766 values: a longer list is asked in
//   pieces, each record answered once, in the order the pieces find them.
// - `buildInSQLFromArray(values)`: the text of an SQL value list for "in ( %@ )"
//   as the module writes it down: a list whose first element is a number gives
//   the numbers' decimal texts; otherwise every element is put between single
//   quotes, a quote inside it doubled (so the text stays one literal whatever
//   the value holds; a non-number in a list of numbers is quoted the same way);
//   elements joined by "," without blanks. No statement of the module is built
//   from it: every statement binds its values.
// - `selectValues(property, condition, args)`: the property's value for every
//   record meeting the condition, in the order of the records.
//
// `column` and `property` are names written in the code, never values. An
// empty list answers nothing and runs no statement.
//
// Threads: any (statements run on the record layer's database queue).
// Failure: as the record layer: nothing answered when no database is open or
// a statement fails (logged there); a property that is no field of `T`
// answers nothing and is logged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/value.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"

// At most this many values are bound to one statement.
inline constexpr std::size_t kQMExtensionMaxBoundValues = 32766;

// The value-list text of `buildInSQLFromArray` (for any record class).
std::string qmBuildInSQLFromArray(const platform::List& values);

// Calls `each(start, end)` for the consecutive pieces of `count` values that
// one statement can bind: each at most `limit` long.
template <typename F>
void qmForEachPiece(std::size_t count, F&& each, std::size_t limit = kQMExtensionMaxBoundValues) {
  for (std::size_t start = 0; start < count; start += limit) each(start, std::min(count, start + limit));
}

// Row numbers a pass over a table in row order picks, and whether no row the
// pass met lies between two of them (then their range holds them alone).
class QMPickedRows {
 public:
  // The next row of the pass, picked or not.
  void pass(std::int64_t rowid, bool picked) {
    if (picked) {
      if (!lastPicked_ && !rows_.empty()) contiguous_ = false;
      rows_.push_back(rowid);
    }
    lastPicked_ = picked;
  }
  const std::vector<std::int64_t>& rows() const { return rows_; }
  bool contiguous() const { return contiguous_; }

 private:
  std::vector<std::int64_t> rows_;
  bool contiguous_ = true, lastPicked_ = false;
};

template <typename T>
struct QMExtension {
  static std::vector<std::shared_ptr<T>> instancesWhereColumn(std::string_view column, const platform::List& values) {
    std::vector<std::shared_ptr<T>> out;
    if (values.empty()) return out;
    if (values.size() <= kQMExtensionMaxBoundValues) {
      platform::List args;
      const std::string condition = platform::inCondition(column, values, args);
      return T::instancesWhere(condition, args);
    }
    std::unordered_set<const T*> seen;
    qmForEachPiece(values.size(), [&](std::size_t start, std::size_t end) {
      const platform::List piece(values.begin() + static_cast<std::ptrdiff_t>(start),
                                 values.begin() + static_cast<std::ptrdiff_t>(end));
      platform::List args;
      const std::string condition = platform::inCondition(column, piece, args);
      for (auto& record : T::instancesWhere(condition, args)) {
        if (seen.insert(record.get()).second) out.push_back(std::move(record));
      }
    });
    return out;
  }

  // The same, the values moved into the statement's arguments rather than
  // copied (a list that fits one statement).
  static std::vector<std::shared_ptr<T>> instancesWhereColumn(std::string_view column, platform::List&& values) {
    if (values.empty() || values.size() > kQMExtensionMaxBoundValues) {
      return instancesWhereColumn(column, static_cast<const platform::List&>(values));
    }
    return T::instancesWhere(platform::inCondition(column, values.size()), values);
  }

  // The records of the rows a pass picked, in row order, in one statement:
  // "rowid BETWEEN ? AND ?" when no other row lies between them, else their
  // numbers bound to "rowid IN (...)" (in pieces above the limit). Rows gone
  // since the pass are left out.
  static std::vector<std::shared_ptr<T>> instancesOfRows(const QMPickedRows& picked) {
    const auto& rows = picked.rows();
    if (rows.empty()) return {};
    if (picked.contiguous()) {
      return T::instancesWhere("rowid BETWEEN ? AND ? ORDER BY rowid",
                               {static_cast<long long>(rows.front()), static_cast<long long>(rows.back())});
    }
    std::vector<std::shared_ptr<T>> out;
    out.reserve(rows.size());
    qmForEachPiece(rows.size(), [&](std::size_t start, std::size_t end) {
      platform::List args;
      args.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) args.emplace_back(static_cast<long long>(rows[i]));
      auto piece = T::instancesWhere(platform::inCondition("rowid", args.size()) + " ORDER BY rowid", args);
      std::move(piece.begin(), piece.end(), std::back_inserter(out));
    });
    return out;
  }

  static std::string buildInSQLFromArray(const platform::List& values) { return qmBuildInSQLFromArray(values); }

  static platform::List selectValues(std::string_view property, std::string_view condition,
                                     const platform::List& args = {}) {
    const platform::RecordSchema& schema = T::classSchema();
    const int field = schema.fieldIndex(property);
    if (field < 0) {
      platform::logWarning(platform::kDbLog, "selectValues: no field '" + std::string(property) + "' in " +
                                                 schema.tableName());
      return {};
    }
    platform::List out;
    for (const auto& record : T::instancesWhere(condition, args)) {
      out.push_back(schema.fields()[static_cast<std::size_t>(field)].get(*record));
    }
    return out;
  }

  static std::shared_ptr<T> newInstance() { return T::create(); }
};
