// The record layer: classes whose objects are rows of the one open SQLite
// database (sqlite_database.h).
//
// A record class derives from `RecordOf<T>` (or `RecordOf<T, Base>` to share
// fields of a record base class) and describes itself once:
//
//   class Note : public platform::RecordOf<Note> {
//    public:
//     std::int64_t noteId = 0;
//     std::string title;
//     std::optional<std::string> body;   // nothing is stored as NULL
//     std::int32_t state = 0;
//     static platform::RecordSchema describeRecord() {
//       return platform::RecordSchema::of<Note>("Note", {
//                  {"noteId", &Note::noteId},
//                  {"title", &Note::title},
//                  {"body", &Note::body},
//                  {"state", &Note::state},
//              }).autoIncrementKey("noteId");
//     }
//   };
//
// Mapping: the class is stored in the table named in its schema (by
// convention the class's own name), each field in the column of the same name;
// the table itself is made by the schema steps of `RecordStore::open`. Field
// types: bool, the signed and unsigned integers, float, double, std::string,
// Bytes and Date, each also as std::optional (nothing ↔ NULL). A field may
// also be given with its own getter and setter (`RecordField::custom`).
//
// Objects and rows:
// - One object per row (identity map): every lookup that meets a row that is
//   already in memory answers that same object. The map holds no object alive
//   (it reaches each by the object's own weak reference): a row's object is
//   freed when nobody uses it, and the next lookup makes a new one from the row.
// - `create()` makes a new, unsaved record. When the key is declared
//   auto-increment, the record gets its key at once: one more than the highest
//   key the table gave (its rows', and SQLite's count for an AUTOINCREMENT table:
//   a deleted row's key never comes back) and the unsaved records' still alive.
// - `save()` inserts an unsaved record and updates a saved one (only the
//   fields that differ from the row as last read or written; the key of a
//   saved record cannot change). `deleteRecord()` deletes the row; a deleted
//   record is never written again. Dates are stored as REAL seconds since 1970.
// - Records belong to the database that was open when they were made or
//   loaded: after `close` or another `open` (even of the same file) they can
//   no longer be saved or deleted, so nothing reaches another user's file.
// - Lookups: by primary key; by condition, a text that follows WHERE (or
//   starts with ORDER BY / LIMIT) in which "$T" stands for the table and each
//   "?" takes the next bound value (ORDER BY, LIMIT/OFFSET, LIKE, IN (?, ?)...).
// - Conditions and statements are SQL text of the code's own: every value
//   (a key, a name, a path, a number, anything from a user, a file or a
//   server) goes through a "?" placeholder and the bound arguments, never
//   into the text. `inCondition` (sqlite_database.h) makes the placeholders
//   of an "IN (...)" list: `Task::instancesWhere(inCondition("taskId", ids,
//   args), args)`.
// - `executeUpdate(sql, values)` runs a bulk statement ("$T" as above), then
//   reloads every record of the class held in memory from its row: a field
//   without unsaved changes takes the row's value; a field with unsaved
//   changes keeps its in-memory value, unless the schema names it in
//   `reloadTakesRowValue` (then the row's value wins). Records whose rows are
//   gone become deleted.
//
// Notifications (platform::NotificationCenter, delivered on the main loop,
// object `classObject<T>()` of the record class, after the statement - or,
// inside `inTransaction`, after the commit; none after a rollback):
// - kRecordsDidInsertNotification: user info kRecordsKey (a List of the
//   inserted records, see `recordsIn`).
// - kRecordsDidUpdateNotification: kRecordsKey and kRecordChangedFieldsKey (a
//   List of the names of the fields that changed, see `changedFieldsIn`).
// - kRecordsDidDeleteNotification: kRecordsKey.
// A save posts one notification for its record; a bulk statement posts one
// update and one delete notification for the records its reload changed.
// Inside a transaction, an insert joins the transaction's insert notification
// of its class (1,000 inserts arrive as one set, also among saves of others),
// and another notification the one before it if alike (name, class, fields).
//
// Threads: every operation may be called from any thread. Each statement runs
// synchronously on the one serial database queue (`RecordStore::queue()`);
// calls made from inside that queue (in an `inTransaction` block) run at once,
// so they take part in the transaction. A record object itself is not locked:
// callers that share one must not change it from two threads at once.
// Ownership: records are held by std::shared_ptr (`create()`, lookups);
// notifications hold the records they carry until delivered.
// Failure: operations answer false, nothing or 0, and log the reason (no open
// database, a failed statement, a record of a database that was closed since).
//
// Schema steps and transaction blocks receive the open `SQLiteDatabase`:
// include platform/db/sqlite_database.h where they use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/db/identity_map.h"

// A prepared SQLite statement (sqlite3.h); the layer's own files read it.
struct sqlite3_stmt;

namespace platform {

class SQLiteDatabase;  // sqlite_database.h: what schema steps and transaction blocks receive

inline constexpr const char* kRecordsDidInsertNotification = "RecordsDidInsertNotification";
inline constexpr const char* kRecordsDidUpdateNotification = "RecordsDidUpdateNotification";
inline constexpr const char* kRecordsDidDeleteNotification = "RecordsDidDeleteNotification";
inline constexpr const char* kRecordsKey = "records";
inline constexpr const char* kRecordChangedFieldsKey = "changedFields";

enum class ColumnType { Integer, Real, Text, Blob };

class Record;
class RecordSchema;

// The values of a record's row as last read or written (the layer's change
// tracking), and what packs them; defined in row_snapshot.h.
class RowSnapshot;
class RowPacker;
struct RowSnapshotDeleter {
  void operator()(RowSnapshot* snapshot) const noexcept;
};
using RowSnapshotPtr = std::unique_ptr<RowSnapshot, RowSnapshotDeleter>;

// Makes a record of class T held by a std::shared_ptr, its allocation
// `spare` bytes longer for the record's first row snapshot (the layer places
// the snapshot there when it fits, saving an allocation per row; see
// `RecordSchema::spareHint`). Defined after Record.
template <typename T, typename... Args>
std::shared_ptr<T> makeRecord(std::size_t spare, Args&&... args);

// How one field maps to its column.
struct RecordField {
  std::string name;
  ColumnType type = ColumnType::Text;
  std::function<Value(const Record&)> get;
  std::function<void(Record&, const Value&)> set;
  // The Value `get` would give after `set` of the given column value.
  std::function<Value(const Value&)> normalize;
  // Sets the field from column `column` of a stepped statement (the fast path
  // of lookups; by default `set` of the column's Value).
  std::function<void(Record&, sqlite3_stmt*, int column)> load;
  // `load`, then `pack` of the value loaded: one call where a lookup makes
  // the record and its snapshot from the same columns (by default the two).
  std::function<void(Record&, sqlite3_stmt*, int column, RowPacker&)> loadAndPack;
  // Appends the field's value to a row snapshot (the fast path of inserts and
  // lookups; by default the Value `get` gives).
  std::function<void(const Record&, RowPacker&)> pack;
  // For a field that is a member (none for `custom`): the member's address
  // in a record, and `loadAndPack` straight into the member at an address
  // (lookups find the address once per statement, then call this per row).
  std::function<void*(Record&)> memberOf;
  void (*loadAndPackMember)(sqlite3_stmt* stmt, int column, void* member, RowPacker& out) = nullptr;
  // `pack` of the member at an address; and the member read or set as an
  // integer (as `get` / `set` of an integer Value would), false for a member
  // that is not an integer. The layer finds a class's member addresses once
  // (RecordSchema::memberOffsets), then calls these per record.
  void (*packMember)(const void* member, RowPacker& out) = nullptr;
  bool (*integerOfMember)(const void* member, std::int64_t& out) = nullptr;
  bool (*setIntegerOfMember)(void* member, std::int64_t value) = nullptr;

  static RecordField custom(std::string name, ColumnType type, std::function<Value(const Record&)> get,
                            std::function<void(Record&, const Value&)> set);
};

// Conversions between member types and column values.
template <typename M, typename = void>
struct RecordColumn;

template <typename M>
struct RecordColumn<M, std::enable_if_t<std::is_integral_v<M> && !std::is_same_v<M, bool>>> {
  static constexpr ColumnType type = ColumnType::Integer;
  static Value toValue(const M& m) { return Value(static_cast<long long>(m)); }
  static void fromValue(const Value& v, M& m) {
    if constexpr (std::is_unsigned_v<M>) {
      m = static_cast<M>(static_cast<std::uint64_t>(v.intValue()));
    } else {
      m = static_cast<M>(v.intValue());
    }
  }
};
template <>
struct RecordColumn<bool> {
  static constexpr ColumnType type = ColumnType::Integer;
  static Value toValue(const bool& m) { return Value(m); }
  static void fromValue(const Value& v, bool& m) { m = v.intValue() != 0 || (v.isReal() && v.doubleValue() != 0); }
};
template <typename M>
struct RecordColumn<M, std::enable_if_t<std::is_floating_point_v<M>>> {
  static constexpr ColumnType type = ColumnType::Real;
  static Value toValue(const M& m) { return Value(static_cast<double>(m)); }
  static void fromValue(const Value& v, M& m) { m = static_cast<M>(v.doubleValue()); }
};
template <>
struct RecordColumn<std::string> {
  static constexpr ColumnType type = ColumnType::Text;
  static Value toValue(const std::string& m) { return Value(m); }
  static void fromValue(const Value& v, std::string& m) {
    m = v.isBytes() ? std::string(v.bytes().begin(), v.bytes().end()) : v.stringValue();
  }
};
template <>
struct RecordColumn<Bytes> {
  static constexpr ColumnType type = ColumnType::Blob;
  static Value toValue(const Bytes& m) { return Value(m); }
  static void fromValue(const Value& v, Bytes& m) {
    if (v.isBytes()) {
      m = v.bytes();
    } else {
      std::string s = v.stringValue();
      m.assign(s.begin(), s.end());
    }
  }
};
template <>
struct RecordColumn<Date> {
  static constexpr ColumnType type = ColumnType::Real;
  static Value toValue(const Date& m) { return Value(m); }
  static void fromValue(const Value& v, Date& m) { m = v.isDate() ? v.date() : Date{v.doubleValue()}; }
};
template <typename M>
struct RecordColumn<std::optional<M>> {
  static constexpr ColumnType type = RecordColumn<M>::type;
  static Value toValue(const std::optional<M>& m) { return m ? RecordColumn<M>::toValue(*m) : Value(); }
  static void fromValue(const Value& v, std::optional<M>& m) {
    if (v.isNull()) {
      m.reset();
    } else {
      M inner{};
      RecordColumn<M>::fromValue(v, inner);
      m = std::move(inner);
    }
  }
};

// The member types a record field may have: bool, the integer types, float,
// double, std::string, Bytes and Date, and std::optional of each.
template <typename M>
inline constexpr bool kRecordMemberType =
    std::is_same_v<M, bool> || std::is_same_v<M, char> || std::is_same_v<M, signed char> ||
    std::is_same_v<M, unsigned char> || std::is_same_v<M, short> || std::is_same_v<M, unsigned short> ||
    std::is_same_v<M, int> || std::is_same_v<M, unsigned> || std::is_same_v<M, long> ||
    std::is_same_v<M, unsigned long> || std::is_same_v<M, long long> || std::is_same_v<M, unsigned long long> ||
    std::is_same_v<M, float> || std::is_same_v<M, double> || std::is_same_v<M, std::string> ||
    std::is_same_v<M, Bytes> || std::is_same_v<M, Date>;
template <typename M>
inline constexpr bool kRecordMemberType<std::optional<M>> = kRecordMemberType<M>;

// The fast paths of a member of type M: reading column `column` of a stepped
// statement straight into it (no Value in between), and packing it into a
// row snapshot. Defined in record_schema.cpp for every member type above.
template <typename M>
struct RecordMember {
  static void load(sqlite3_stmt* stmt, int column, M& member);
  static void pack(const M& member, RowPacker& out);
  static void loadAndPack(sqlite3_stmt* stmt, int column, M& member, RowPacker& out);
  // `loadAndPack` and `pack` of the member at `member` (an M).
  static void loadAndPackAt(sqlite3_stmt* stmt, int column, void* member, RowPacker& out);
  static void packAt(const void* member, RowPacker& out);
  // The member at `member` as an integer, or set from one, when M is an
  // integer type or an optional of one (false, nothing done, otherwise).
  static bool integerAt(const void* member, std::int64_t& out);
  static bool setIntegerAt(void* member, std::int64_t value);
};

// The description of a record class: table, fields, key and reload policy.
class RecordSchema {
 public:
  // One entry of the field table of class T: a name and a member pointer (of
  // T or of a base class of T).
  template <typename T>
  struct Field {
    RecordField field;
    template <typename C, typename M>
    Field(std::string name, M C::*member) {
      static_assert(std::is_base_of_v<C, T>, "member of another class");
      static_assert(kRecordMemberType<M>, "a member type the record layer does not store (see kRecordMemberType)");
      using Col = RecordColumn<M>;
      field.name = std::move(name);
      field.type = Col::type;
      field.get = [member](const Record& r) { return Col::toValue(static_cast<const T&>(r).*member); };
      field.set = [member](Record& r, const Value& v) { Col::fromValue(v, static_cast<T&>(r).*member); };
      field.normalize = [](const Value& v) {
        M m{};
        Col::fromValue(v, m);
        return Col::toValue(m);
      };
      field.load = [member](Record& r, sqlite3_stmt* stmt, int c) {
        RecordMember<M>::load(stmt, c, static_cast<T&>(r).*member);
      };
      field.pack = [member](const Record& r, RowPacker& out) {
        RecordMember<M>::pack(static_cast<const T&>(r).*member, out);
      };
      field.loadAndPack = [member](Record& r, sqlite3_stmt* stmt, int c, RowPacker& out) {
        RecordMember<M>::loadAndPack(stmt, c, static_cast<T&>(r).*member, out);
      };
      field.memberOf = [member](Record& r) -> void* { return &(static_cast<T&>(r).*member); };
      field.loadAndPackMember = &RecordMember<M>::loadAndPackAt;
      field.packMember = &RecordMember<M>::packAt;
      field.integerOfMember = &RecordMember<M>::integerAt;
      field.setIntegerOfMember = &RecordMember<M>::setIntegerAt;
    }
    Field(RecordField f) : field(std::move(f)) {}
  };

  template <typename T>
  static RecordSchema of(std::string table, std::initializer_list<Field<T>> fields) {
    std::vector<RecordField> list;
    for (const auto& f : fields) list.push_back(f.field);
    // A class that keeps Record's own (empty) didInit needs no call of it.
    constexpr bool initializes = !std::is_same_v<decltype(&T::didInit), void (Record::*)()>;
    return RecordSchema(
        std::move(table), std::move(list), platform::classObject<T>(),
        [](std::size_t spare) -> std::shared_ptr<Record> { return makeRecord<T>(spare); }, initializes);
  }

  // The primary key field; the first field when none is named.
  RecordSchema primaryKey(std::string field) &&;
  // The primary key, declared AUTOINCREMENT in its table (an integer field).
  RecordSchema autoIncrementKey(std::string field) &&;
  // Fields that take the row's value on reload even when they hold unsaved changes.
  RecordSchema reloadTakesRowValue(std::vector<std::string> fields) &&;

  const std::string& tableName() const { return table_; }
  const std::vector<RecordField>& fields() const { return fields_; }
  std::size_t keyIndex() const { return key_; }
  const RecordField& keyField() const { return fields_[key_]; }
  bool autoIncrement() const { return autoIncrement_; }
  bool reloadTakesRowValue(std::size_t field) const { return rowWins_[field]; }
  // The index of the named field, or -1.
  int fieldIndex(std::string_view name) const;
  const void* classObject() const { return classObject_; }
  // A new record of the class, with `spare` bytes for its snapshot (see makeRecord).
  std::shared_ptr<Record> makeInstance(std::size_t spare = 0) const { return make_(spare); }
  // False when the class keeps Record's empty `didInit` (no call needed).
  bool initializesRecords() const { return initializes_; }
  // The spare bytes to give a new record of the class: room for a snapshot
  // of the larger size of the class's last two, with a little slack (rows of
  // two shapes may alternate); 0 (no spare) before the first and for
  // snapshots beyond a few hundred bytes. Any thread.
  std::size_t spareHint() const;
  // Notes the size of a snapshot made for a record of the class. Any thread.
  void noteSnapshotSize(std::size_t bytes) const;

  // Where each field's member lies in a record of the class, from the
  // record itself (its `Record` part); kNoMember for a field that has none
  // (`RecordField::custom`). The same in every record of the class: found
  // once, in the first record asked about. Any thread.
  static constexpr std::ptrdiff_t kNoMember = PTRDIFF_MIN;
  const std::vector<std::ptrdiff_t>& memberOffsets(const Record& record) const {
    if (const auto* found = memberPlaces_->found.load(std::memory_order_acquire)) return *found;
    return findMemberOffsets(record);
  }

  // Statement texts, made once.
  const std::string& quotedTable() const { return quotedTable_; }
  const std::string& insertSql() const { return insertSql_; }
  const std::string& selectByKeySql() const { return selectByKeySql_; }
  const std::string& deleteByKeySql() const { return deleteByKeySql_; }
  const std::string& maxKeySql() const { return maxKeySql_; }

 private:
  using Maker = std::shared_ptr<Record> (*)(std::size_t spare);
  RecordSchema(std::string table, std::vector<RecordField> fields, const void* cls, Maker make, bool initializes);
  void build();

  std::string table_;
  std::vector<RecordField> fields_;
  std::size_t key_ = 0;
  bool autoIncrement_ = false;
  std::vector<bool> rowWins_;
  const void* classObject_;
  Maker make_;
  bool initializes_ = true;
  // Read and written through std::atomic_ref.
  mutable std::uint32_t lastSnapshotSize_ = 0, previousSnapshotSize_ = 0;
  // memberOffsets, once found (then `found` points at `offsets`).
  struct MemberPlaces {
    std::atomic<const std::vector<std::ptrdiff_t>*> found{nullptr};
    std::mutex finding;
    std::vector<std::ptrdiff_t> offsets;
  };
  std::shared_ptr<MemberPlaces> memberPlaces_ = std::make_shared<MemberPlaces>();
  const std::vector<std::ptrdiff_t>& findMemberOffsets(const Record& record) const;
  std::string quotedTable_, insertSql_, selectByKeySql_, deleteByKeySql_, maxKeySql_;
};

// The base of every record class.
class Record : public std::enable_shared_from_this<Record> {
 public:
  virtual ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  virtual const RecordSchema& recordSchema() const = 0;

  // Inserts or updates the row (see the file comment). False when nothing
  // could be written: no open database, a deleted record, a failed statement
  // (a full disk: kSQLiteErrorDomain SQLITE_FULL), with the reason in
  // `error`; the record then keeps its unsaved changes (see `revert`).
  // Only records held by a std::shared_ptr can be saved.
  virtual bool save(OptionalError* error = nullptr);
  // Deletes the row; an unsaved record is only marked deleted. False, with
  // the reason in `error`, when the row could not be deleted.
  virtual bool deleteRecord(OptionalError* error = nullptr);
  // Puts every field back to the row as last read or written, dropping the
  // unsaved changes (after a failed save, so that nothing acts on values
  // that were never stored). False, and nothing changed, for a record that
  // has no row.
  bool revert();

  bool isDeleted() const { return deleted_.load(); }
  // True while the record has a row (saved or loaded, and not deleted).
  bool isSaved() const;
  // Names of the fields whose values differ from the row as last read or written.
  std::vector<std::string> unsavedFieldNames() const;

  // Called by the layer after `create()` and after making a record from a row.
  virtual void didInit() {}

 protected:
  Record() = default;

 private:
  friend class RecordStore;
  template <typename T, typename... Args>
  friend std::shared_ptr<T> makeRecord(std::size_t spare, Args&&... args);
  const RecordSchema* schema_ = nullptr;  // set when the layer first handles the record
  RowSnapshotPtr saved_;                  // the row's values as last read or written (none: unsaved)
  // Bytes after the record in its own allocation for its first snapshot, at
  // `spareOffset_` from the record (none when `spareSize_` is 0: used, or
  // never there). The snapshot placed there lives no longer than the
  // allocation: it is held by the record or by the layer's undo log beside a
  // reference to the record.
  char* spare() { return spareSize_ ? reinterpret_cast<char*>(this) + spareOffset_ : nullptr; }
  // Where the spare bytes start, also once a snapshot took them (nullptr:
  // the record never had any).
  const char* spareStart() const { return spareOffset_ ? reinterpret_cast<const char*>(this) + spareOffset_ : nullptr; }
  // Its entry in the identity map (see liveKind_): the key it was entered
  // with, or for a text key the hash the map gave it (IdentityMap::set). A
  // key read from a row may differ from the one its field keeps (a 64-bit
  // value in a 32-bit key field), so the entry is found by this, never by
  // the field or the snapshot. While its entry waits among the rows of a
  // statement still to be entered (kPending), the place of that entry.
  // An unsaved record has no entry: while it has an unsaved key
  // (hasUnsavedKey_), that key, counted among the class's unsaved keys.
  union {
    std::int64_t liveInteger_ = 0;
    std::size_t liveTextHash_;
    std::size_t pendingAt_;
    std::int64_t unsavedKey_;
  };
  std::uint32_t generation_ = 0;  // the database it belongs to (0: none yet)
  std::uint16_t spareOffset_ = 0;
  std::uint16_t spareSize_ = 0;
  bool inserted_ = false;
  std::atomic<bool> deleted_{false};
  enum : std::uint8_t { kNotLive, kLiveInteger, kLiveText, kPending } liveKind_ = kNotLive;
  bool hasUnsavedKey_ = false;
};

namespace detail {

// What the next allocation of makeRecord on this thread adds: `spare`
// bytes, whose start goes to `at` (nothing asked when `at` is nullptr).
struct SpareRequest {
  std::size_t spare = 0;
  char** at = nullptr;
};
inline thread_local SpareRequest spareRequest;

// The allocator of makeRecord: the shared block it is asked for, then the
// spare bytes of the thread's request, in one allocation. It holds nothing
// (the shared block keeps a copy of it), so the block carries no state of it.
template <typename U>
struct SpareAllocator {
  using value_type = U;

  SpareAllocator() = default;
  template <typename V>
  SpareAllocator(const SpareAllocator<V>&) {}

  U* allocate(std::size_t n) {
    // The spare bytes start at the next 8-byte boundary (what a snapshot needs).
    constexpr std::size_t kAlign = alignof(void*);
    const std::size_t head = (n * sizeof(U) + kAlign - 1) / kAlign * kAlign;
    const SpareRequest request = std::exchange(spareRequest, SpareRequest{});  // only the block's own allocation
    const std::size_t spare = request.at ? request.spare : 0;
    char* memory = static_cast<char*>(::operator new(head + spare));
    if (request.at) *request.at = spare ? memory + head : nullptr;
    return reinterpret_cast<U*>(memory);
  }
  void deallocate(U* p, std::size_t) noexcept { ::operator delete(static_cast<void*>(p)); }

  template <typename V>
  bool operator==(const SpareAllocator<V>&) const noexcept {
    return true;
  }
};

}  // namespace detail

template <typename T, typename... Args>
std::shared_ptr<T> makeRecord(std::size_t spare, Args&&... args) {
  static_assert(std::is_base_of_v<Record, T>, "makeRecord makes records");
  if (spare == 0 || alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__ || spare > UINT16_MAX) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }
  char* at = nullptr;
  detail::spareRequest = detail::SpareRequest{spare, &at};
  auto r = std::allocate_shared<T>(detail::SpareAllocator<T>(), std::forward<Args>(args)...);
  Record& base = *r;
  // The spare bytes follow the record in its block: a small offset from it
  // (left unused behind a record too large for the offset's 16 bits).
  const std::ptrdiff_t offset = at ? at - reinterpret_cast<char*>(&base) : 0;
  if (offset > 0 && offset <= UINT16_MAX) {
    base.spareOffset_ = static_cast<std::uint16_t>(offset);
    base.spareSize_ = static_cast<std::uint16_t>(spare);
  }
  return r;
}

// The one open database of the process, its queue and the identity maps.
class RecordStore {
 public:
  // Schema steps: run inside one transaction by `open` with the version read
  // from "PRAGMA user_version"; they change `version` to the version reached,
  // and answer an error to undo everything.
  using SchemaSteps = std::function<OptionalError(SQLiteDatabase& db, int& version)>;
  using TransactionBlock = std::function<void(SQLiteDatabase& db, bool& rollback)>;

  static RecordStore& shared();

  // Closes the open database (if any), opens the file and runs `steps` in one
  // transaction; when they succeed, stores the new version ("PRAGMA
  // user_version") in the same transaction and commits. When a step's
  // statement fails or the steps answer an error, everything is rolled back,
  // the file keeps its old version, no database stays open, and the failure is
  // answered in `error` (and logged).
  // The file is kept in write-ahead-log mode ("-wal" and "-shm" files beside
  // it while open; a clean close folds the log back in), flushed to disk at
  // checkpoints rather than at every commit: a commit costs no disk flush, a
  // process that ends at any point (a crash, a kill) loses no committed
  // transaction, and a power loss may take back the last commits but never
  // leaves one half-written.
  bool open(const std::string& path, const SchemaSteps& steps, OptionalError* error = nullptr);
  // Closes the database. Records in memory stay but belong to no database:
  // saving or deleting them fails.
  void close();
  bool isOpen() const;
  std::string path() const;

  // Runs `block` synchronously on the database queue with the open database
  // (nullptr when none is open).
  void inDatabase(const std::function<void(SQLiteDatabase*)>& block);
  // Runs `block` synchronously on the database queue between BEGIN and COMMIT,
  // or ROLLBACK when it sets `rollback` (then also the in-memory records it
  // saved, deleted or reloaded are put back as they were, and no notification
  // of it is posted). Nested calls use savepoints. Answers true when committed;
  // false when rolled back, when the commit failed, or when no database is open
  // (the block is then not run).
  bool inTransaction(const TransactionBlock& block);

  const DispatchQueuePtr& queue() const;

  // Posts one of the layer's notifications (kRecordsDid...Notification) for
  // records of one class, as the layer itself does: on the main loop, or after
  // the commit when called inside a transaction. For record classes whose
  // changes are not always written (an object that is only sometimes stored
  // still announces its changes). `changedFields` only for updates.
  void announce(const char* name, const std::vector<std::shared_ptr<Record>>& records,
                const std::vector<std::string>& changedFields = {});

  // The layer's own operations behind RecordOf<T> (see there).
  void prepareNew(const std::shared_ptr<Record>& record, const Value* key);
  std::vector<std::shared_ptr<Record>> select(const RecordSchema& schema, std::string_view condition, const List& args,
                                              bool firstOnly);
  // `select` handing each record to `sink` (with `context`) as its row is
  // read, in order; false when the statement failed (the sink may then have
  // received the records of the rows read before).
  using RecordSink = void (*)(void* context, std::shared_ptr<Record>&& record);
  bool select(const RecordSchema& schema, std::string_view condition, const List& args, bool firstOnly,
              RecordSink sink, void* context);
  std::shared_ptr<Record> findByKey(const RecordSchema& schema, const Value& key);
  std::int64_t count(const RecordSchema& schema, std::string_view condition, const List& args);
  bool executeUpdate(const RecordSchema& schema, std::string_view statement, const List& args);
  bool save(Record& record, OptionalError* error = nullptr);
  // Inserts `count` new records of the class of `schema` (see
  // RecordOf<T>::insertAll); `at(list, i)` gives the i-th.
  using RecordAt = std::shared_ptr<Record> (*)(const void* list, std::size_t i);
  bool insertAll(const RecordSchema& schema, std::size_t count, RecordAt at, const void* list,
                 OptionalError* error = nullptr);
  bool remove(Record& record, OptionalError* error = nullptr);
  bool revert(Record& record);
  void forget(Record& record);  // from ~Record

  // The statement with "$T" replaced by the quoted table name.
  static std::string expandTable(const RecordSchema& schema, std::string_view text);

 private:
  RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  struct Impl;
  Impl* impl_;
};

// The records a notification of the layer carries, as class T (others skipped).
template <typename T = Record>
std::vector<std::shared_ptr<T>> recordsIn(const Notification& n) {
  std::vector<std::shared_ptr<T>> out;
  if (const Value* list = n.userInfo.find(kRecordsKey)) {
    for (const Value& v : list->list()) {
      if (auto r = std::dynamic_pointer_cast<T>(v.object<Record>())) out.push_back(std::move(r));
    }
  }
  return out;
}
// The changed field names of an update notification.
std::vector<std::string> changedFieldsIn(const Notification& n);

// The class operations every record class T gets.
template <typename T, typename Base = Record>
class RecordOf : public Base {
 public:
  static const RecordSchema& classSchema() {
    static const RecordSchema schema = T::describeRecord();
    return schema;
  }
  const RecordSchema& recordSchema() const override { return classSchema(); }

  // A new, unsaved record (key assigned for auto-increment keys).
  template <typename... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    auto r = makeRecord<T>(classSchema().spareHint(), std::forward<Args>(args)...);
    RecordStore::shared().prepareNew(r, nullptr);
    r->didInit();
    return r;
  }
  // Inserts new records of this class as one step: each as `save` would
  // insert it (an auto-increment key given when it is 0), through one
  // prepared statement, with the rows written together or not at all. The
  // records are entered in the identity map and announced in one insert
  // notification, in the list's order (inside a transaction they join its
  // insert set of the class, as saves do); a rollback of an enclosing
  // transaction puts them all back to unsaved. False, with nothing written
  // and no record changed, when a row cannot be inserted (the reason in
  // `error`), when no database is open, or when a record is null, deleted,
  // already saved, of a closed database or not of this class exactly. An
  // override of `save` is not called.
  static bool insertAll(std::span<const std::shared_ptr<T>> records, OptionalError* error = nullptr) {
    auto at = [](const void* list, std::size_t i) -> std::shared_ptr<Record> {
      return static_cast<const std::shared_ptr<T>*>(list)[i];
    };
    return RecordStore::shared().insertAll(classSchema(), records.size(), at, records.data(), error);
  }
  // The record of the row with this key, or nullptr.
  static std::shared_ptr<T> findByPrimaryKey(const Value& key) {
    return std::static_pointer_cast<T>(RecordStore::shared().findByKey(classSchema(), key));
  }
  // The record of the row with this key, else a new unsaved record with that key.
  static std::shared_ptr<T> findOrCreateByPrimaryKey(const Value& key) {
    if (auto r = findByPrimaryKey(key)) return r;
    auto r = makeRecord<T>(classSchema().spareHint());
    RecordStore::shared().prepareNew(r, &key);
    r->didInit();
    return r;
  }
  // The records meeting the condition (every record for an empty one).
  static std::vector<std::shared_ptr<T>> instancesWhere(std::string_view condition = {}, const List& args = {}) {
    std::vector<std::shared_ptr<T>> out;
    auto add = [](void* context, std::shared_ptr<Record>&& r) {
      static_cast<std::vector<std::shared_ptr<T>>*>(context)->push_back(std::static_pointer_cast<T>(std::move(r)));
    };
    if (!RecordStore::shared().select(classSchema(), condition, args, false, add, &out)) out.clear();
    return out;
  }
  static std::shared_ptr<T> firstInstanceWhere(std::string_view condition = {}, const List& args = {}) {
    auto rows = RecordStore::shared().select(classSchema(), condition, args, true);
    return rows.empty() ? nullptr : std::static_pointer_cast<T>(rows.front());
  }
  static std::int64_t countWhere(std::string_view condition = {}, const List& args = {}) {
    return RecordStore::shared().count(classSchema(), condition, args);
  }
  // A bulk statement, then the reload of the class's records in memory.
  static bool executeUpdate(std::string_view statement, const List& args = {}) {
    return RecordStore::shared().executeUpdate(classSchema(), statement, args);
  }
  static bool inTransaction(const RecordStore::TransactionBlock& block) {
    return RecordStore::shared().inTransaction(block);
  }
};

}  // namespace platform
