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
    for (std::size_t start = 0; start < values.size(); start += kQMExtensionMaxBoundValues) {
      const std::size_t end = std::min(values.size(), start + kQMExtensionMaxBoundValues);
      const platform::List piece(values.begin() + static_cast<std::ptrdiff_t>(start),
                                 values.begin() + static_cast<std::ptrdiff_t>(end));
      platform::List args;
      const std::string condition = platform::inCondition(column, piece, args);
      for (auto& record : T::instancesWhere(condition, args)) {
        if (seen.insert(record.get()).second) out.push_back(std::move(record));
      }
    }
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
