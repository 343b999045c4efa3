// SQLiteDatabase: one open SQLite 3 database file, the handle that the record
// layer's schema steps and transaction blocks receive.
//
// Every statement takes its values as bound parameters ("?" placeholders,
// bound in order from a platform::List): no value is ever written into the
// statement's text, which is the code's own (a literal, or pieces of the
// code's own joined); `inCondition` makes the placeholders of an "IN (...)"
// list. Values bind as: null → NULL, bool and integer → INTEGER,
// real → REAL, text → TEXT, bytes → BLOB, date → REAL seconds since 1970.
// Lists, dictionaries and objects cannot be bound; such a statement fails.
// Columns read back as null, integer, real, text or bytes Values.
//
// Prepared statements are kept in a cache keyed by their text, so a statement
// run many times (the record layer's inserts) is compiled once.
//
// Threads: not synchronised. The record layer uses a database only on its
// serial database queue (record.h); code handed a database by the layer must
// use it only inside the block that received it.
// Ownership: the object owns the SQLite handle and closes it when destroyed.
// Failure: `execute`, `query` and friends answer false / nothing, keep the
// failure in `lastError()` (domain kSQLiteErrorDomain, code the SQLite result
// code, description SQLite's message and the statement) and count it in
// `failureCount()`; failures are also logged (category "db", warning level)
// when `logsFailures()` is on.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/log.h"
#include "platform/core/value.h"

namespace platform {

inline constexpr const char* kSQLiteErrorDomain = "SQLiteErrorDomain";

// The log category of the database layer (log.h).
inline constexpr LogCategory kDbLog{"db"};

// One result row: the column names of the statement and this row's values.
struct SQLiteRow {
  std::shared_ptr<const std::vector<std::string>> columns;
  std::vector<Value> values;

  // The value of the named column, or a null Value.
  const Value& operator[](std::string_view column) const;
};

class SQLiteDatabase {
 public:
  // Opens (creating when missing) the file at `path`; nothing on failure,
  // with the reason in `error`.
  static std::unique_ptr<SQLiteDatabase> open(const std::string& path, OptionalError* error = nullptr);
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  // Runs one statement that returns no rows (or whose rows are not wanted).
  bool execute(std::string_view sql, const List& args = {});
  // Runs one query; every row in order, or nothing when it failed.
  std::optional<std::vector<SQLiteRow>> query(std::string_view sql, const List& args = {});
  // Runs one statement that returns no rows, its values bound by `bind`
  // (sqlite3_bind_* calls straight from the caller's storage, which must
  // outlive the call; it answers an SQLite result code).
  bool executeBinding(std::string_view sql, const std::function<int(sqlite3_stmt*)>& bind);
  // Runs one query and calls `row` with the prepared statement on each row
  // (the fast path of the record layer); false when it failed. `row` answers
  // false to stop early.
  bool forEachRow(std::string_view sql, const List& args, const std::function<bool(sqlite3_stmt*)>& row);
  // The first column of the first row; null when there is no row or it failed.
  Value scalar(std::string_view sql, const List& args = {});

  std::int64_t lastInsertRowId() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;

  // A stamp of the rows as this connection sees them: it moves whenever this
  // connection changes rows (INSERT, UPDATE or DELETE, also inside triggers,
  // also through `handle()`) and whenever a transaction ends or a savepoint is
  // rolled back. Two equal stamps taken inside one transaction, after it has
  // read, mean the rows are as they were (no other connection can commit
  // into what this transaction sees), so a value read from them still holds;
  // the record layer keeps the highest key of a table this way. Outside a
  // transaction a stamp says nothing about other connections. A "ROLLBACK TO"
  // run through `handle()` itself is not seen.
  struct ChangeStamp {
    std::int64_t changes = -1;
    std::uint64_t transactionEnds = 0;
    friend bool operator==(const ChangeStamp&, const ChangeStamp&) = default;
  };
  ChangeStamp changeStamp() const;

  // "PRAGMA user_version".
  int userVersion();
  bool setUserVersion(int version);

  bool beginTransaction();
  bool commit();
  bool rollback();
  bool inTransaction() const;

  // Statement tracing: when on, every statement text is logged.
  void setTraceEnabled(bool enabled) { trace_ = enabled; }
  bool traceEnabled() const { return trace_; }
  void setLogsFailures(bool on) { logFailures_ = on; }
  bool logsFailures() const { return logFailures_; }

  const OptionalError& lastError() const { return lastError_; }
  // Number of statements that failed since the database was opened.
  std::uint64_t failureCount() const { return failures_; }

  // Reads column `i` of a stepped statement as a Value.
  static Value columnValue(sqlite3_stmt* stmt, int i);
  // Quotes an identifier (table or column name) for a statement: "name".
  static std::string quoteIdentifier(std::string_view name);

 private:
  explicit SQLiteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // A statement in use: from the cache, or a one-off one when the cached
  // statement of that text is busy (a query run from inside another's rows).
  class Lease;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  bool bind(sqlite3_stmt* stmt, std::string_view sql, const List& args);
  bool run(std::string_view sql, sqlite3_stmt* stmt, const std::function<bool(sqlite3_stmt*)>& row);
  void fail(int rc, std::string_view sql, std::string message = {});

  sqlite3* db_;
  std::string path_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
  std::pair<const std::string, Cached>* lastUsed_ = nullptr;  // an entry of cache_ (nodes do not move)
  OptionalError lastError_;
  std::uint64_t failures_ = 0;
  std::uint64_t transactionEnds_ = 0;  // commits and rollbacks, also of savepoints
  bool trace_ = false;
  bool logFailures_ = true;
};

// "<column> IN (?, ?, ...)": one placeholder for each of `values`, which are
// appended to `args` in order, so the condition goes after the placeholders
// whose values `args` already holds. The values never enter the text,
// whatever they contain; `column` is a name written in the code. No values
// give "<column> IN ()", which SQLite reads as false. A statement binds at
// most 32766 values.
std::string inCondition(std::string_view column, const List& values, List& args);
// The same text with `count` placeholders, for values the caller puts in the
// arguments itself.
std::string inCondition(std::string_view column, std::size_t count);

}  // namespace platform
