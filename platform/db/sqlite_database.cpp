/*
 * Runs SQL on one SQLite connection: each call leases a prepared statement by its text (from the
 * cache or prepared on the spot), binds the argument list in order, steps it, and hands each row
 * to a callback or collects it as Values. The cache entry's busy flag lets a statement run from
 * inside another's rows get its own one-off statement. Failures go through `fail`, which counts
 * them and keeps the last error. Commit and rollback hooks, plus a text check for ROLLBACK, feed
 * the transaction-end count behind `changeStamp`.
 */
#include "platform/db/sqlite_database.h"

#include "platform/db/sqlite_vfs.h"

namespace platform {

// A linear scan by name; with duplicate column names the first one wins. The loop stops at the
// shorter of names and values, and a row without names always gives null.
const Value& SQLiteRow::operator[](std::string_view column) const {
  if (columns) {
    for (std::size_t i = 0; i < columns->size() && i < values.size(); ++i) {
      if ((*columns)[i] == column) return values[i];
    }
  }
  return nullValue();
}

// Takes a statement for one run and gives it back (reset, bindings cleared).
class SQLiteDatabase::Lease {
 public:
  // Precondition: `sql` is the exact text, because the cache key is the text and two spellings of
  // one statement get two entries.
  Lease(SQLiteDatabase& db, std::string_view sql) : db_(db) {
    // The statement run last is most often run again (a loop of inserts).
    if (db.lastUsed_ && db.lastUsed_->first == sql && !db.lastUsed_->second.busy) {
      cached_ = &db.lastUsed_->second;
      cached_->busy = true;
      stmt_ = cached_->stmt;
      return;
    }
    auto it = db.cache_.find(sql);
    if (it != db.cache_.end() && !it->second.busy) {
      db.lastUsed_ = &*it;
      cached_ = &it->second;
      cached_->busy = true;
      stmt_ = cached_->stmt;
      return;
    }
    sqlite3_stmt* stmt = nullptr;
    // Only a statement that will enter the cache is flagged persistent; a one-off one, made
    // because the cached one is busy, is finalized when the lease ends.
    int rc = sqlite3_prepare_v3(db.db_, sql.data(), static_cast<int>(sql.size()),
                                it == db.cache_.end() ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
      if (stmt) sqlite3_finalize(stmt);
      // When SQLite returns OK but no statement (empty or comment-only text), the call is reported
      // as SQLITE_MISUSE so the caller still sees a failure.
      db.fail(rc == SQLITE_OK ? SQLITE_MISUSE : rc, sql, rc == SQLITE_OK ? "empty statement" : "");
      return;
    }
    stmt_ = stmt;
    if (it == db.cache_.end()) {
      // At 512 entries the idle statements are finalized and erased. `lastUsed_` is cleared first
      // because it may point at an erased node.
      if (db.cache_.size() >= 512) {
        db.lastUsed_ = nullptr;
        // Drop the idle statements; busy ones stay (they are in use above us).
        for (auto c = db.cache_.begin(); c != db.cache_.end();) {
          if (!c->second.busy) {
            sqlite3_finalize(c->second.stmt);
            c = db.cache_.erase(c);
          } else {
            ++c;
          }
        }
      }
      // The new entry starts busy. `lastUsed_` is set only on a later cache hit.
      cached_ = &db.cache_.emplace(std::string(sql), Cached{stmt, true}).first->second;
    }
  }
  // When preparing failed, `stmt_` stays null and there is nothing to give back.
  ~Lease() {
    if (!stmt_) return;
    if (cached_) {
      // The bindings stay until the next run binds every parameter anew (a
      // statement is never stepped without a complete binding).
      sqlite3_reset(stmt_);
      cached_->busy = false;
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  SQLiteDatabase& db_;
  Cached* cached_ = nullptr;  // stable: unordered_map nodes do not move
  sqlite3_stmt* stmt_ = nullptr;
};

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const std::string& path, OptionalError* error) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      fileSystemVfsName());
  if (rc != SQLITE_OK) {
    // On failure SQLite may still hand back a handle, which carries the message and must be
    // closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    logWarning(kDbLog, "cannot open " + path + ": " + message);
    if (error) *error = Error(kSQLiteErrorDomain, rc, "cannot open " + path + ": " + message);
    return nullptr;
  }
  // Off, so every result code stored in `lastError()` is a primary code such as 5 (SQLITE_BUSY),
  // not an extended one.
  sqlite3_extended_result_codes(db, 0);
  // Waits up to 5000 ms for another connection's lock before a step fails with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<SQLiteDatabase> out(new SQLiteDatabase(db, path));
  // Every end of a whole transaction (asked for, or forced by an error).
  sqlite3_rollback_hook(
      db, [](void* self) { ++static_cast<SQLiteDatabase*>(self)->transactionEnds_; }, out.get());
  sqlite3_commit_hook(
      db,
      [](void* self) {
        ++static_cast<SQLiteDatabase*>(self)->transactionEnds_;
        return 0;  // let the commit go on
      },
      out.get());
  return out;
}

SQLiteDatabase::~SQLiteDatabase() {
  // Statements must be finalized before the close for the close to complete; an open transaction
  // is rolled back first.
  for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
  cache_.clear();
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

void SQLiteDatabase::fail(int rc, std::string_view sql, std::string message) {
  if (message.empty()) message = sqlite3_errmsg(db_);
  ++failures_;
  // For example, rc 1 with SQLite's message gives "no such table: t (1) in \"SELECT * FROM t\"".
  std::string text = message + " (" + std::to_string(rc) + ") in \"" + std::string(sql) + "\"";
  lastError_ = Error(kSQLiteErrorDomain, rc, text);
  if (logFailures_) logWarning(kDbLog, "statement failed: " + text);
}

bool SQLiteDatabase::bind(sqlite3_stmt* stmt, std::string_view sql, const List& args) {
  int expected = sqlite3_bind_parameter_count(stmt);
  // The count must match exactly: "SELECT ?, ?" with three values fails with SQLITE_RANGE and
  // "statement takes 2 values, 3 given", before anything is bound.
  if (expected != static_cast<int>(args.size())) {
    fail(SQLITE_RANGE, sql,
         "statement takes " + std::to_string(expected) + " values, " + std::to_string(args.size()) + " given");
    return false;
  }
  for (int i = 0; i < expected; ++i) {
    const Value& v = args[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    int at = i + 1;
    switch (v.kind()) {
      case Value::Kind::Null:
        rc = sqlite3_bind_null(stmt, at);
        break;
      case Value::Kind::Bool:
        // Bools are stored as the integers 0 and 1, so they read back as integer Values.
        rc = sqlite3_bind_int64(stmt, at, v.boolValue() ? 1 : 0);
        break;
      case Value::Kind::Integer:
        rc = sqlite3_bind_int64(stmt, at, v.intValue());
        break;
      case Value::Kind::Real:
        rc = sqlite3_bind_double(stmt, at, v.doubleValue());
        break;
      case Value::Kind::Date:
        rc = sqlite3_bind_double(stmt, at, v.date().seconds);
        break;
      // `args` outlives every step of the statement, so SQLite need not copy.
      case Value::Kind::Text:
        rc = sqlite3_bind_text64(stmt, at, v.text().data(), v.text().size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case Value::Kind::Bytes:
        // An empty blob still binds as a (zero-length) blob, not as NULL.
        rc = sqlite3_bind_blob64(stmt, at, v.bytes().empty() ? "" : static_cast<const void*>(v.bytes().data()),
                                 v.bytes().size(), SQLITE_STATIC);
        break;
      default:
        fail(SQLITE_MISMATCH, sql, "value " + std::to_string(at) + " cannot be stored (list, dictionary or object)");
        return false;
    }
    if (rc != SQLITE_OK) {
      fail(rc, sql);
      return false;
    }
  }
  return true;
}

namespace {

// True for "ROLLBACK ..." (also "ROLLBACK TO" a savepoint, which the rollback
// hook does not report).
bool isRollback(std::string_view sql) {
  // Leading blanks are skipped; the rest needs at least 8 characters to hold the word.
  std::size_t i = sql.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || sql.size() - i < 8) return false;
  static constexpr std::string_view kWord = "ROLLBACK";
  for (std::size_t k = 0; k < kWord.size(); ++k) {
    // Clearing bit 0x20 upper-cases an ASCII letter ('r' 0x72 becomes 'R' 0x52), so the match
    // ignores case.
    if ((sql[i + k] & ~0x20) != kWord[k]) return false;
  }
  return true;
}

}  // namespace

bool SQLiteDatabase::forEachRow(std::string_view sql, const List& args, const std::function<bool(sqlite3_stmt*)>& row) {
  if (trace_) logInfo(kDbLog, "trace: " + std::string(sql));
  // Counted before the statement runs, because the rollback hook does not report "ROLLBACK TO". A
  // plain ROLLBACK may also be counted by the hook; the stamp only has to move.
  if (isRollback(sql)) ++transactionEnds_;
  // The lease lives until this function returns, so the statement is reset only after `run` has
  // stepped it to the end or stopped.
  Lease lease(*this, sql);
  sqlite3_stmt* stmt = lease.get();
  if (!stmt || !bind(stmt, sql, args)) return false;
  return run(sql, stmt, row);
}

bool SQLiteDatabase::executeBinding(std::string_view sql, const std::function<int(sqlite3_stmt*)>& bind) {
  if (trace_) logInfo(kDbLog, "trace: " + std::string(sql));
  if (isRollback(sql)) ++transactionEnds_;
  Lease lease(*this, sql);
  sqlite3_stmt* stmt = lease.get();
  if (!stmt) return false;
  // A bind callback answers SQLITE_MISMATCH for a value it cannot store; that code gets the
  // specific message.
  if (int rc = bind(stmt); rc != SQLITE_OK) {
    fail(rc, sql, rc == SQLITE_MISMATCH ? "a value cannot be stored (list, dictionary or object)" : "");
    return false;
  }
  return run(sql, stmt, nullptr);
}

bool SQLiteDatabase::run(std::string_view sql, sqlite3_stmt* stmt, const std::function<bool(sqlite3_stmt*)>& row) {
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      // A callback answering false stops stepping early, and the call still counts as a success.
      if (row && !row(stmt)) return true;
      continue;
    }
    if (rc == SQLITE_DONE) return true;
    fail(rc, sql);
    return false;
  }
}

bool SQLiteDatabase::execute(std::string_view sql, const List& args) { return forEachRow(sql, args, nullptr); }

std::optional<std::vector<SQLiteRow>> SQLiteDatabase::query(std::string_view sql, const List& args) {
  std::vector<SQLiteRow> rows;
  std::shared_ptr<std::vector<std::string>> columns;
  // Column names are read once, on the first row, and shared by every row. A query with no rows
  // gives an empty vector, which differs from `nullopt` for a failure.
  bool ok = forEachRow(sql, args, [&](sqlite3_stmt* stmt) {
    int n = sqlite3_column_count(stmt);
    if (!columns) {
      columns = std::make_shared<std::vector<std::string>>();
      for (int i = 0; i < n; ++i) columns->emplace_back(sqlite3_column_name(stmt, i));
    }
    SQLiteRow r;
    r.columns = columns;
    r.values.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) r.values.push_back(columnValue(stmt, i));
    rows.push_back(std::move(r));
    return true;
  });
  if (!ok) return std::nullopt;
  return rows;
}

Value SQLiteDatabase::scalar(std::string_view sql, const List& args) {
  Value out;
  forEachRow(sql, args, [&](sqlite3_stmt* stmt) {
    if (sqlite3_column_count(stmt) > 0) out = columnValue(stmt, 0);
    // Stops after the first row, so a failure and an empty result both leave `out` null.
    return false;
  });
  return out;
}

Value SQLiteDatabase::columnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, so the count is of the UTF-8 form that was
      // returned. The length is taken from that count, not from a terminator, so embedded NULs
      // survive.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return Value(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      int n = sqlite3_column_bytes(stmt, i);
      return Value(Bytes(p, p + n));
    }
    default:
      return Value();
  }
}

std::string SQLiteDatabase::quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Each double quote is doubled: the name a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string inCondition(std::string_view column, const List& values, List& args) {
  args.insert(args.end(), values.begin(), values.end());
  return inCondition(column, values.size());
}

std::string inCondition(std::string_view column, std::size_t count) {
  std::string text;
  // Reserves the exact length: 5 bytes for " IN (", 1 for ")", and 3·count−2 for the placeholders.
  // With count 3 and column x this gives "x IN (?, ?, ?)", 14 bytes.
  text.reserve(column.size() + 6 + (count == 0 ? 0 : 3 * count - 2));
  text.append(column).append(" IN (");
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
  return text + ")";
}

std::int64_t SQLiteDatabase::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
int SQLiteDatabase::changes() const { return sqlite3_changes(db_); }

SQLiteDatabase::ChangeStamp SQLiteDatabase::changeStamp() const {
  // The total count covers every INSERT, UPDATE and DELETE of this connection; `transactionEnds_`
  // adds commits and rollbacks, which can restore rows without changing that total.
  return ChangeStamp{sqlite3_total_changes64(db_), transactionEnds_};
}

int SQLiteDatabase::userVersion() { return static_cast<int>(scalar("PRAGMA user_version").intValue()); }

bool SQLiteDatabase::setUserVersion(int version) {
  // A pragma takes no bound parameter; the text is built from an integer.
  return execute("PRAGMA user_version = " + std::to_string(version));
}

bool SQLiteDatabase::beginTransaction() { return execute("BEGIN"); }
bool SQLiteDatabase::commit() { return execute("COMMIT"); }
bool SQLiteDatabase::rollback() { return execute("ROLLBACK"); }
bool SQLiteDatabase::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace platform
