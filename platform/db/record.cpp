#include "platform/db/record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/db/row_snapshot.h"
#include "platform/db/sqlite_database.h"

namespace platform {

// ---------------------------------------------------------------- helpers

namespace {

RecordKey keyOf(const RecordSchema& schema, const Value& v) {
  if (schema.keyField().type == ColumnType::Integer) return RecordKey(v.intValue());
  return RecordKey(v.stringValue());
}

std::string keyText(const RecordKey& k) {
  return std::holds_alternative<std::int64_t>(k) ? std::to_string(std::get<std::int64_t>(k)) : std::get<std::string>(k);
}

// True when the condition begins with a clause rather than an expression.
bool startsWithClause(std::string_view cond) {
  std::size_t i = 0;
  while (i < cond.size() && std::isspace(static_cast<unsigned char>(cond[i]))) ++i;
  auto starts = [&](std::string_view word) {
    if (cond.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (std::toupper(static_cast<unsigned char>(cond[i + k])) != word[k]) return false;
    }
    return cond.size() - i == word.size() || !std::isalnum(static_cast<unsigned char>(cond[i + word.size()]));
  };
  return starts("ORDER") || starts("LIMIT") || starts("GROUP");
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Field `i` of a row as last read or written (null when there is none).
Value savedValue(const RowSnapshotPtr& saved, std::size_t i) { return saved ? saved->value(i) : Value(); }
std::vector<Value> savedValues(const RowSnapshotPtr& saved) { return saved ? saved->values() : std::vector<Value>{}; }

// The most rows one statement of insertAll inserts, and the most values
// it binds (the least limit of SQLite's builds).
constexpr std::size_t kRowsPerInsert = 32;
constexpr std::size_t kMostParams = 999;

// The one-row insert `sql` ("... VALUES (?, ...)") made to insert `rows` rows.
std::string insertOfRows(const std::string& sql, std::size_t rows) {
  const std::size_t open = sql.rfind('(');
  const std::string tuple = sql.substr(open);
  std::string out = sql;
  out.reserve(sql.size() + (rows - 1) * (tuple.size() + 2));
  for (std::size_t r = 1; r < rows; ++r) out += ", " + tuple;
  return out;
}

// The record's key field read in place, when it is an integer member (the
// integer its snapshot packs); nothing for any other key field.
std::optional<std::int64_t> integerMemberKey(const RecordSchema& schema, const Record& r) {
  const RecordField& kf = schema.keyField();
  const std::ptrdiff_t at = schema.memberOffsets(r)[schema.keyIndex()];
  std::int64_t key = 0;
  if (at != RecordSchema::kNoMember && kf.integerOfMember &&
      kf.integerOfMember(reinterpret_cast<const char*>(&r) + at, key)) {
    return key;
  }
  return std::nullopt;
}

// The integer of the record's key field, as `get` answers it.
std::int64_t integerKeyOf(const RecordSchema& schema, const Record& r) {
  if (auto key = integerMemberKey(schema, r)) return *key;
  return schema.keyField().get(r).intValue();
}

// Sets the record's key field to an integer, as `set` of its Value would.
void setIntegerKey(const RecordSchema& schema, Record& r, std::int64_t key) {
  const RecordField& kf = schema.keyField();
  const std::ptrdiff_t at = schema.memberOffsets(r)[schema.keyIndex()];
  if (at != RecordSchema::kNoMember && kf.setIntegerOfMember &&
      kf.setIntegerOfMember(reinterpret_cast<char*>(&r) + at, key)) {
    return;
  }
  kf.set(r, Value(static_cast<long long>(key)));
}

// The key of the row a snapshot holds (an integer or a text read in place).
RecordKey snapshotKey(const RecordSchema& schema, const RowSnapshotPtr& saved) {
  if (saved && schema.keyField().type == ColumnType::Integer) {
    if (auto integer = saved->integerAt(schema.keyIndex())) return RecordKey(*integer);
  } else if (saved && schema.keyField().type == ColumnType::Text) {
    if (auto text = saved->textAt(schema.keyIndex())) return RecordKey(std::in_place_type<std::string>, *text);
  }
  return keyOf(schema, savedValue(saved, schema.keyIndex()));
}

// The registry's lock. It is held for a few steps at a time (an entry of
// the identity map, an unsaved key), by the database queue and by threads
// destroying records, and almost never found held: taking it is one atomic
// exchange and giving it back one store, where a mutex costs a call and two
// atomic steps. A thread that finds it held yields until it is given back.
class RegistryLock {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace

std::vector<std::string> changedFieldsIn(const Notification& n) {
  std::vector<std::string> out;
  if (const Value* list = n.userInfo.find(kRecordChangedFieldsKey)) {
    for (const Value& v : list->list()) out.push_back(v.stringValue());
  }
  return out;
}

// ---------------------------------------------------------------- store

struct RecordStore::Impl {
  // The keys of a class's unsaved records, sorted (a key may be held twice).
  // New keys mostly come at the end and leave from either end, which a deque
  // does without an allocation per key.
  struct UnsavedKeys {
    std::deque<std::int64_t> sorted;
    void insert(std::int64_t key) {
      if (sorted.empty() || key >= sorted.back()) {
        sorted.push_back(key);
      } else {
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), key), key);
      }
    }
    void erase(std::int64_t key) {
      if (!sorted.empty() && sorted.back() == key) {
        sorted.pop_back();
        return;
      }
      auto it = std::lower_bound(sorted.begin(), sorted.end(), key);
      if (it != sorted.end() && *it == key) sorted.erase(it);
    }
    std::int64_t highest() const { return sorted.empty() ? 0 : sorted.back(); }
  };
  struct ClassState {
    IdentityMap live;
    UnsavedKeys unsavedKeys;
    // Records a statement made whose map entries wait to be made together
    // (one lock for many rows; see RowReader). The queue adds to them
    // without the lock, before it hands a record out; a record destroyed
    // meanwhile (any thread) clears its own slot under `mu`; every reader
    // of `live` on the queue enters them first (stateOf), so none misses them.
    struct PendingEntry {
      // The key: an integer, or (isText) a text.
      std::int64_t integer = 0;
      std::string text;
      bool isText = false;
      Record* record = nullptr;  // nullptr: destroyed before it was entered
    };
    static constexpr std::size_t kPendingBatch = 64;
    std::array<PendingEntry, kPendingBatch> pending;
    std::size_t pendingCount = 0;
  };
  // A transaction level: what to undo in memory on rollback, what to post on commit.
  // One change of a record in memory, as it is put back on rollback.
  struct Undo {
    // Inserts: records of one class newly stored one after another (by saves
    // and insertAll), put back to unsaved last first.
    enum Kind { Inserts, Update, Delete, Reload } kind;
    const RecordSchema* schema;
    std::shared_ptr<Record> record;  // Update, Delete and Reload
    // One inserted record, as it was before. (The reference of a record a
    // save inserted holds nothing: the insert notification of the same
    // transaction level holds the record as long; it joins the level's
    // notifications, moves to the enclosing level with the undo, and is
    // dropped only after the undo is.)
    struct Inserted {
      std::shared_ptr<Record> record;
      std::int64_t unsavedKey = 0;  // the unsaved key it had, if any
      std::uint32_t generationBefore = 0;
      bool hadUnsavedKey = false;
    };
    // Update and Reload: the snapshot, and (Reload) the field values, before;
    // Inserts: its records (`record` is then null). Kept apart so that an
    // entry stays small.
    struct Before {
      RowSnapshotPtr saved;
      std::vector<Value> fields;
      std::deque<Inserted> inserted = {};  // grows without moving, nor one large block
    };
    std::shared_ptr<Before> before = nullptr;
  };
  // A notification waiting for the commit.
  struct Pending {
    std::string name;
    const void* object;
    // The records as the notification carries them, each made a Value
    // while the record is at hand (its dynamic type read then, not when
    // posting), so that posting only moves the list.
    List records;
    std::optional<std::vector<std::string>> fields;  // updates only

    void add(std::shared_ptr<Record> r) {
      // As Value::object makes it, with the reference moved rather than copied.
      const std::type_info* type = r ? &typeid(*r) : &typeid(Record);
      records.push_back(Value(ObjectRef{std::static_pointer_cast<void>(std::move(r)), typeid(Record), type}));
    }

    // Inside a transaction, a notification like the one before it (same
    // name, class and changed fields) joins it: observers get the records as
    // one set.
    bool joins(std::string_view otherName, const void* otherObject, const std::vector<std::string>* otherFields) const {
      return name == otherName && object == otherObject && fields.has_value() == (otherFields != nullptr) &&
             (!otherFields || *fields == *otherFields);
    }
  };
  struct Frame {
    std::deque<Undo> undo;  // grows without moving what it holds
    std::vector<Pending> posts;
    // Per record class, the position in `posts` of its insert notification:
    // every insert of the transaction joins it, so that inserts of classes
    // saved in turn (a picture, its membership, the next picture...) still
    // arrive as one set per class.
    std::vector<std::pair<const void*, std::size_t>> inserts;

    Pending* insertsOf(const void* object) {
      for (const auto& [cls, at] : inserts) {
        if (cls == object) return &posts[at];
      }
      return nullptr;
    }
    // Adds a notification: joined to the class's insert set, or to the one
    // before it when alike, else after the others.
    void add(Pending p) {
      const bool insert = p.name == kRecordsDidInsertNotification;
      Pending* into = insert ? insertsOf(p.object) : nullptr;
      if (!into && !posts.empty() && posts.back().joins(p.name, p.object, p.fields ? &*p.fields : nullptr)) {
        into = &posts.back();
      }
      if (into) {
        auto& held = into->records;
        held.insert(held.end(), std::make_move_iterator(p.records.begin()), std::make_move_iterator(p.records.end()));
        return;
      }
      if (insert) inserts.emplace_back(p.object, posts.size());
      posts.push_back(std::move(p));
    }
  };
  // The highest key of an auto-increment table, read by "SELECT MAX" and
  // moved on by the layer's own inserts; it holds while the database's change
  // stamp is the one noted with it (see highestRowKey).
  struct HighestKey {
    std::int64_t key = 0;
    SQLiteDatabase::ChangeStamp stamp;
  };

  DispatchQueuePtr queue = DispatchQueue::serial("platform.records.database");

  // Registry: guarded by `mu` (records are destroyed on any thread).
  mutable RegistryLock mu;
  std::unordered_map<const RecordSchema*, ClassState> classes;
  // The state of the class asked for last (cleared with `classes`).
  const RecordSchema* lastClass = nullptr;
  ClassState* lastState = nullptr;

  // The state of a class, made when missing, its pending entries entered;
  // under `mu`, on the queue.
  ClassState& stateOf(const RecordSchema& schema) {
    if (lastClass != &schema) {
      lastState = &classes[&schema];
      lastClass = &schema;
    }
    if (lastState->pendingCount) enterPending(*lastState);
    return *lastState;
  }
  // The state of a class, or nullptr; under `mu` (its pending entries are
  // not entered: any thread may ask).
  ClassState* findState(const RecordSchema* schema) {
    if (lastClass == schema) return lastState;
    auto it = classes.find(schema);
    return it == classes.end() ? nullptr : &it->second;
  }
  std::uint32_t generation = 1;

  // Queue-only state.
  std::unique_ptr<SQLiteDatabase> db;
  std::vector<Frame> frames;
  std::unordered_map<const RecordSchema*, HighestKey> highestKeys;
  const RecordSchema* lastHighestKeyOf = nullptr;  // the class of lastHighestKey (cleared with highestKeys)
  HighestKey* lastHighestKey = nullptr;
  bool sequenceTableSeen = false;  // SQLite's table of AUTOINCREMENT keys exists (it is never dropped)

  // Path, readable from any thread.
  mutable std::mutex pathMu;
  std::string path;

  // Runs `block` on the database queue and waits; at once when already on it
  // (inside a transaction), without wrapping it in a std::function.
  template <typename F>
  void onQueue(F&& block) {
    if (queue->isCurrent()) {
      block();
    } else {
      queue->sync(std::forward<F>(block));
    }
  }

  // Queue only: `generation` changes only on the queue (under `mu`, for the
  // readers on other threads), so the queue reads it without the lock.
  std::uint32_t currentGeneration() const {
    assertOnQueue(*queue);
    return generation;
  }

  void notify(const char* name, const RecordSchema& schema, std::vector<std::shared_ptr<Record>> records,
              const std::vector<std::string>* fields) {
    if (records.empty()) return;
    Pending p{name, schema.classObject(), {}, fields ? std::optional<std::vector<std::string>>(*fields) : std::nullopt};
    p.records.reserve(records.size());
    for (auto& r : records) p.add(std::move(r));
    if (frames.empty()) {
      post(std::move(p));
    } else {
      frames.back().add(std::move(p));
    }
  }

  // One record's notification: joined to its set without building a new
  // one (1,000 inserts in a transaction make one set).
  void notifyOne(const char* name, const RecordSchema& schema, std::shared_ptr<Record> record,
                 const std::vector<std::string>* fields) {
    if (!frames.empty()) {
      Frame& frame = frames.back();
      // (The layer names its notifications by the constants themselves.)
      const bool insert = name == kRecordsDidInsertNotification ||
                          std::string_view(name) == std::string_view(kRecordsDidInsertNotification);
      Pending* into = insert ? frame.insertsOf(schema.classObject()) : nullptr;
      if (!into && !frame.posts.empty() && frame.posts.back().joins(name, schema.classObject(), fields)) {
        into = &frame.posts.back();
      }
      if (into) {
        into->add(std::move(record));
        return;
      }
    }
    notify(name, schema, {std::move(record)}, fields);
  }

  // Posts on the main loop; the records move into the notification.
  static void post(Pending p) {
    Dict info;
    info[kRecordsKey] = Value(std::move(p.records));
    if (p.fields) {
      List names(p.fields->begin(), p.fields->end());
      info[kRecordChangedFieldsKey] = Value(std::move(names));
    }
    NotificationCenter::defaultCenter().postOnMain(std::move(p.name), p.object, Value(std::move(info)));
  }

  void onRollback(Undo undo) {
    if (!frames.empty()) frames.back().undo.push_back(std::move(undo));
  }

  // Where records of the class just inserted are noted for a rollback: the
  // run of inserts the transaction level noted last, when nothing came
  // since, else a new one; nullptr outside a transaction.
  std::deque<Undo::Inserted>* insertsToUndo(const RecordSchema& schema) {
    if (frames.empty()) return nullptr;
    std::deque<Undo>& undo = frames.back().undo;
    if (undo.empty() || undo.back().kind != Undo::Inserts || undo.back().schema != &schema) {
      undo.push_back(Undo{Undo::Inserts, &schema, nullptr, std::make_shared<Undo::Before>()});
    }
    return &undo.back().before->inserted;
  }

  // Puts an inserted record back to unsaved.
  void undoInsert(const RecordSchema& schema, Record& r, const Undo::Inserted& before) {
    unregisterLive(schema, r);
    r.inserted_ = false;
    r.saved_.reset();
    r.generation_ = before.generationBefore;
    if (before.hadUnsavedKey) addUnsavedKey(schema, r, before.unsavedKey);
  }

  void apply(Undo& u) {
    const RecordSchema& schema = *u.schema;
    if (u.kind == Undo::Inserts) {
      auto& inserted = u.before->inserted;
      for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
        undoInsert(schema, *it->record, *it);
      }
      return;
    }
    Record& r = *u.record;
    switch (u.kind) {
      case Undo::Inserts:
        break;
      case Undo::Update:
        r.saved_ = std::move(u.before->saved);
        break;
      case Undo::Delete:
        r.deleted_ = false;
        registerLive(schema, u.record, keyOf(schema, savedValue(r.saved_, schema.keyIndex())));
        break;
      case Undo::Reload:
        for (std::size_t i = 0; i < u.before->fields.size(); ++i) schema.fields()[i].set(r, u.before->fields[i]);
        r.saved_ = std::move(u.before->saved);
        break;
    }
  }

  void undoAll(Frame& frame) {
    for (auto it = frame.undo.rbegin(); it != frame.undo.rend(); ++it) apply(*it);
  }

  void registerLive(const RecordSchema& schema, const std::shared_ptr<Record>& r, RecordKey key) {
    std::lock_guard lock(mu);
    enterSaved(stateOf(schema), *r, std::move(key));
  }

  // A record just stored under `key`: its unsaved key no longer counts, and
  // it is the object of `key`. Under `mu`.
  static void enterSaved(ClassState& state, Record& r, RecordKey key) {
    if (r.hasUnsavedKey_) {
      state.unsavedKeys.erase(r.unsavedKey_);
      r.hasUnsavedKey_ = false;
    }
    enterLive(state, r, std::move(key));
  }

  void unregisterLive(const RecordSchema& schema, Record& r) {
    std::lock_guard lock(mu);
    if (r.liveKind_ == Record::kNotLive) return;
    leaveLive(stateOf(schema), r);
  }

  // Makes `r` the object of `key` in the class's map, leaving the entry it
  // had; an object it replaces (one being destroyed) no longer has an entry.
  // Under `mu`.
  static void enterLive(ClassState& state, Record& r, RecordKey key) {
    leaveLive(state, r);
    enterEntry(state, r, std::move(key));
  }

  // Enters the pending entries of a statement's records still alive, in
  // the order they were read. Under `mu`, on the queue.
  static void enterPending(ClassState& state) {
    for (std::size_t i = 0; i < state.pendingCount; ++i) {
      ClassState::PendingEntry& p = state.pending[i];
      if (Record* r = std::exchange(p.record, nullptr)) {
        r->liveKind_ = Record::kNotLive;
        if (p.isText) {
          enterEntry(state, *r, RecordKey(std::move(p.text)));
        } else {
          enterEntry(state, *r, p.integer);
        }
      }
    }
    state.pendingCount = 0;
  }

  // Enters `r`, which has no entry, as the object of `key`. Under `mu`.
  static void enterEntry(ClassState& state, Record& r, std::int64_t key) {
    if (Record* replaced = state.live.set(key, &r)) replaced->liveKind_ = Record::kNotLive;
    r.liveInteger_ = key;
    r.liveKind_ = Record::kLiveInteger;
  }
  static void enterEntry(ClassState& state, Record& r, RecordKey key) {
    if (const auto* integer = std::get_if<std::int64_t>(&key)) return enterEntry(state, r, *integer);
    std::size_t textHash = 0;
    if (Record* replaced = state.live.set(std::move(key), &r, &textHash)) replaced->liveKind_ = Record::kNotLive;
    r.liveTextHash_ = textHash;
    r.liveKind_ = Record::kLiveText;
  }

  // Removes the entry of `r` from the class's map, if it has one. Under `mu`.
  static void leaveLive(ClassState& state, Record& r) {
    if (r.liveKind_ == Record::kLiveInteger) {
      state.live.erase(r.liveInteger_, &r);
    } else if (r.liveKind_ == Record::kLiveText) {
      state.live.eraseText(r.liveTextHash_, &r);
    } else if (r.liveKind_ == Record::kPending) {
      // (Only the slot is read: the queue may be adding others meanwhile.)
      if (r.pendingAt_ < ClassState::kPendingBatch && state.pending[r.pendingAt_].record == &r) {
        state.pending[r.pendingAt_].record = nullptr;
      }
    }
    r.liveKind_ = Record::kNotLive;
  }

  // The live records of a class (kept alive by the answer).
  std::vector<std::shared_ptr<Record>> liveRecords(const RecordSchema& schema) {
    std::vector<std::shared_ptr<Record>> out;
    std::lock_guard lock(mu);
    auto it = classes.find(&schema);
    if (it == classes.end()) return out;
    if (it->second.pendingCount) enterPending(it->second);
    out.reserve(it->second.live.size());
    it->second.live.forEach([&](const IdentityMap::Entry& e) {
      if (auto r = e.lock()) out.push_back(std::move(r));
    });
    return out;
  }

  std::shared_ptr<Record> liveRecord(const RecordSchema& schema, const RecordKey& key) {
    std::lock_guard lock(mu);
    ClassState* state = findState(&schema);
    if (!state) return nullptr;
    if (state->pendingCount) enterPending(*state);
    const IdentityMap::Entry* e = state->live.find(key);
    return e ? e->lock() : nullptr;
  }

  // The next auto-increment key (queue only); counted among the unsaved keys
  // for `reserveFor` when given.
  std::int64_t nextKey(const RecordSchema& schema, Record* reserveFor) {
    assertOnQueue(*queue);
    std::int64_t maxRow = db ? highestRowKey(schema) : 0;
    std::lock_guard lock(mu);
    auto& keys = stateOf(schema).unsavedKeys;
    std::int64_t key = std::max(maxRow, keys.highest()) + 1;
    if (reserveFor) {
      keys.insert(key);
      reserveFor->unsavedKey_ = key;
      reserveFor->hasUnsavedKey_ = true;
    }
    return key;
  }

  // The highest key in the table (queue only). Inside a transaction it is
  // read once and then moved on by the layer's own inserts, and read again
  // whenever rows may have changed otherwise (a raw or bulk statement, a
  // delete, a rollback); outside one, other connections may write, so it is
  // always read.
  std::int64_t highestRowKey(const RecordSchema& schema) {
    assertOnQueue(*queue);
    if (!db->inTransaction()) return readHighestKey(schema);
    SQLiteDatabase::ChangeStamp stamp = db->changeStamp();
    HighestKey* known = knownHighestKey(schema);
    if (known && known->stamp == stamp) return known->key;
    std::int64_t key = readHighestKey(schema);
    lastHighestKey = &(highestKeys[&schema] = HighestKey{key, stamp});
    lastHighestKeyOf = &schema;
    return key;
  }

  // The highest key noted for the class, or nullptr (the class asked for
  // last is remembered).
  HighestKey* knownHighestKey(const RecordSchema& schema) {
    if (lastHighestKeyOf != &schema) {
      auto it = highestKeys.find(&schema);
      if (it == highestKeys.end()) return nullptr;
      lastHighestKey = &it->second;
      lastHighestKeyOf = &schema;
    }
    return lastHighestKey;
  }

  // The highest key the table has given out: its rows' highest, and for a
  // table declared AUTOINCREMENT also SQLite's own count of the keys it used,
  // so that the key of a deleted row is never given to a new record (stale
  // references to the old row, such as a group id kept by its tasks, must not
  // come to name the new one).
  std::int64_t readHighestKey(const RecordSchema& schema) {
    std::int64_t key = db->scalar(schema.maxKeySql()).intValue();
    if (!sequenceTableSeen) {
      sequenceTableSeen =
          !db->scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'").isNull();
    }
    if (sequenceTableSeen) {
      key = std::max(key, db->scalar("SELECT seq FROM sqlite_sequence WHERE name = ?", {Value(schema.tableName())})
                              .intValue());
    }
    return key;
  }

  // After the layer inserted one row with `key`: the known highest key moves
  // on when the insert was the only change since it was known.
  void noteInsertedKey(const RecordSchema& schema, std::int64_t key, SQLiteDatabase::ChangeStamp before,
                       std::int64_t rows = 1) {
    HighestKey* known = knownHighestKey(schema);
    if (!known || !(known->stamp == before)) return;
    SQLiteDatabase::ChangeStamp expected = before;
    expected.changes += rows;
    if (db->changeStamp() == expected) {
      known->key = std::max(known->key, key);
      known->stamp = expected;
    }
  }

  void addUnsavedKey(const RecordSchema& schema, Record& r, std::int64_t key) {
    std::lock_guard lock(mu);
    stateOf(schema).unsavedKeys.insert(key);
    r.unsavedKey_ = key;
    r.hasUnsavedKey_ = true;
  }

  // Makes or finds the records of the rows of one statement (queue only).
  // A row whose record is in memory answers that record; a new record is
  // made from the row's columns and its snapshot packed from the values
  // loaded. Its map entry is pending (ClassState::pending) until a batch
  // of them is entered under one lock: when the batch is full, when the
  // reader ends, or first thing when anything on the queue reads the map
  // (stateOf), so that a later row of the same key, or a lookup by code the
  // statement runs (a setter, a constructor), answers it (only the database
  // queue looks records up).
  class RowReader {
   public:
    RowReader(Impl& im, const RecordSchema& schema, sqlite3_stmt* stmt, std::uint32_t gen)
        : im_(im), schema_(schema), gen_(gen) {
      int n = sqlite3_column_count(stmt);
      fieldOfColumn_.reserve(static_cast<std::size_t>(n));
      std::size_t next = 0;  // the field the next column must give for `fieldOrder_`
      fieldOrder_ = true;
      for (int c = 0; c < n; ++c) {
        int f = schema.fieldIndex(sqlite3_column_name(stmt, c));
        fieldOfColumn_.push_back(f);
        if (f == static_cast<int>(schema.keyIndex())) keyColumn_ = c;
        if (f >= 0) fieldOrder_ = fieldOrder_ && static_cast<std::size_t>(f) == next++;
      }
      fieldOrder_ = fieldOrder_ && next == schema.fields().size();
      std::lock_guard lock(im.mu);
      state_ = &im.stateOf(schema);
      // Only the database queue enters records, so a class with none in
      // memory now has none but those this statement makes.
      inMemory_ = state_->live.size() != 0;
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;
    ~RowReader() {
      if (state_->pendingCount == 0) return;
      std::lock_guard lock(im_.mu);
      im_.stateOf(schema_);  // enters them
    }

    // The record of the current row, and whether it was made now.
    std::pair<std::shared_ptr<Record>, bool> read(sqlite3_stmt* stmt) {
      const RecordSchema& schema = schema_;
      // The row's key: an integer (the common case, kept as such), else a
      // text in `textKey`.
      const bool hasKey = keyColumn_ >= 0;
      std::int64_t integerKey = 0;
      std::optional<RecordKey> textKey;
      if (hasKey) {
        const ColumnType keyType = schema.keyField().type;
        // Read through the column's value at once, on the statement's
        // thread (as the fields' fast paths read theirs).
        sqlite3_value* keyValue = sqlite3_column_value(stmt, keyColumn_);
        const int columnType = sqlite3_value_type(keyValue);
        if (keyType == ColumnType::Integer && columnType == SQLITE_INTEGER) {
          integerKey = sqlite3_value_int64(keyValue);
        } else if (keyType == ColumnType::Text && columnType == SQLITE_TEXT) {
          // A text column keys a text field as it stands (what the field's
          // normalized value would give), without a Value in between.
          const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(keyValue));
          textKey.emplace(std::in_place_type<std::string>, p ? p : "",
                          static_cast<std::size_t>(sqlite3_value_bytes(keyValue)));
        } else {
          RecordKey key = keyOf(schema, schema.keyField().normalize(SQLiteDatabase::columnValue(stmt, keyColumn_)));
          if (const auto* integer = std::get_if<std::int64_t>(&key)) {
            integerKey = *integer;
          } else {
            textKey.emplace(std::move(key));
          }
        }
        // (With none in memory before the statement, a row met twice is
        // found when its second record is entered, below.)
        if (inMemory_) {
          std::lock_guard lock(im_.mu);
          if (const IdentityMap::Entry* e = findLive(integerKey, textKey)) {
            if (auto live = e->lock()) return {std::move(live), false};
          }
        }
      }
      std::shared_ptr<Record> r = schema.makeInstance(schema.spareHint());
      r->schema_ = &schema;
      const auto& fields = schema.fields();
      bool placed = false;
      if (fieldOrder_) {
        if (loads_.empty()) findMembers(*r);
        char* const base = reinterpret_cast<char*>(r.get());
        for (const ColumnLoad& load : loads_) {
          if (load.member) {
            load.member(stmt, load.column, base + load.offset, packer_);
          } else {
            fields[load.field].loadAndPack(*r, stmt, load.column, packer_);
          }
        }
        r->saved_ = packer_.finish(r->spare(), r->spareSize_, placed);
      } else {
        for (std::size_t c = 0; c < fieldOfColumn_.size(); ++c) {
          int f = fieldOfColumn_[c];
          if (f >= 0) fields[static_cast<std::size_t>(f)].load(*r, stmt, static_cast<int>(c));
        }
        r->saved_ = RowSnapshot::of(schema, *r, r->spare(), r->spareSize_, placed);
      }
      if (placed) r->spareSize_ = 0;
      if (r->saved_) schema.noteSnapshotSize(r->saved_->bytes());
      r->inserted_ = true;
      r->generation_ = gen_;
      if (hasKey) {
        if (!inMemory_ && !followsLastKey(textKey ? nullptr : &integerKey)) {
          std::lock_guard lock(im_.mu);
          // A row this statement may have given before: its record stays,
          // this one is dropped.
          if (const IdentityMap::Entry* e = findLive(integerKey, textKey)) {
            if (auto first = e->lock()) return {std::move(first), false};
          }
          enterLive(*state_, *r, textKey ? std::move(*textKey) : RecordKey(integerKey));
        } else {
          // Pending: a new record, and no record of its key in memory (a
          // row found above) nor among the rows before (keys increasing).
          if (state_->pendingCount == ClassState::kPendingBatch) {
            std::lock_guard lock(im_.mu);
            im_.stateOf(schema);  // enters them
          }
          const std::size_t at = state_->pendingCount;
          ClassState::PendingEntry& p = state_->pending[at];
          p.isText = textKey.has_value();
          if (p.isText) {
            p.text = std::get<std::string>(std::move(*textKey));
          } else {
            p.integer = integerKey;
          }
          p.record = r.get();
          r->pendingAt_ = at;
          r->liveKind_ = Record::kPending;
          state_->pendingCount = at + 1;
        }
      }
      return {std::move(r), true};
    }

   private:
    // How column `column` is read: straight into the member at `offset`
    // from the record (`member`), else through field `field`'s loadAndPack.
    struct ColumnLoad {
      int column;
      std::size_t field;
      void (*member)(sqlite3_stmt*, int, void*, RowPacker&);
      std::ptrdiff_t offset;
    };
    // The columns' loads, the members' places found in the statement's
    // first record (the same in every record of the class).
    void findMembers(Record& r) {
      const auto& fields = schema_.fields();
      for (std::size_t c = 0; c < fieldOfColumn_.size(); ++c) {
        const int f = fieldOfColumn_[c];
        if (f < 0) continue;
        const RecordField& field = fields[static_cast<std::size_t>(f)];
        ColumnLoad load{static_cast<int>(c), static_cast<std::size_t>(f), nullptr, 0};
        if (field.loadAndPackMember && field.memberOf) {
          load.member = field.loadAndPackMember;
          load.offset = static_cast<char*>(field.memberOf(r)) - reinterpret_cast<char*>(&r);
        }
        loads_.push_back(load);
      }
    }

    // True when every integer key of the statement so far, this one
    // included, came in increasing order (as "ORDER BY" the key or a rowid
    // scan gives them): then no row of this key was given before.
    // (`key` is nullptr for a text key.)
    bool followsLastKey(const std::int64_t* key) {
      increasing_ = increasing_ && key && (!lastKey_ || *key > *lastKey_);
      if (key) lastKey_ = *key;
      return increasing_;
    }

    // The class's map entry of an integer or (when given) a text key, its
    // pending entries entered first. Under `mu`.
    const IdentityMap::Entry* findLive(std::int64_t integerKey, const std::optional<RecordKey>& textKey) {
      const IdentityMap& live = im_.stateOf(schema_).live;
      return textKey ? live.find(*textKey) : live.find(integerKey);
    }

    Impl& im_;
    const RecordSchema& schema_;
    std::uint32_t gen_;
    std::optional<std::int64_t> lastKey_;  // the integer key of the row before
    bool increasing_ = true;
    ClassState* state_ = nullptr;  // stays while the database is open (queue only)
    std::vector<int> fieldOfColumn_;  // field index per column, -1 when none
    int keyColumn_ = -1;
    std::vector<ColumnLoad> loads_;  // when fieldOrder_, once the first record is made
    bool fieldOrder_ = false;  // the columns give every field once, in field order
    bool inMemory_ = true;     // the class had records in memory when the statement began
    RowPacker packer_;
  };

  // Reload of the class's live records after a bulk statement (queue only).
  void reloadLive(const RecordSchema& schema) {
    assertOnQueue(*queue);
    auto records = liveRecords(schema);
    std::vector<std::shared_ptr<Record>> updated, deleted;
    std::set<std::string> changedNames;
    const auto& fields = schema.fields();
    for (auto& r : records) {
      if (r->deleted_.load() || !r->inserted_) continue;
      Value keyValue = r->saved_ ? r->saved_->value(schema.keyIndex()) : fields[schema.keyIndex()].get(*r);
      std::vector<Value> row;
      bool found = false;
      db->forEachRow(schema.selectByKeySql(), {keyValue}, [&](sqlite3_stmt* stmt) {
        found = true;
        row.assign(fields.size(), Value());
        std::vector<bool> seen(fields.size(), false);
        int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c) {
          int f = schema.fieldIndex(sqlite3_column_name(stmt, c));
          if (f >= 0) {
            row[static_cast<std::size_t>(f)] =
                fields[static_cast<std::size_t>(f)].normalize(SQLiteDatabase::columnValue(stmt, c));
            seen[static_cast<std::size_t>(f)] = true;
          }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (!seen[i]) row[i] = r->saved_ ? r->saved_->value(i) : fields[i].get(*r);
        }
        return false;
      });
      if (!found) {
        r->deleted_ = true;
        unregisterLive(schema, *r);
        onRollback(Undo{Undo::Delete, &schema, r});
        deleted.push_back(r);
        continue;
      }
      std::vector<Value> before, saved = savedValues(r->saved_);
      bool changed = false;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        Value cur = fields[i].get(*r);
        bool dirty = i < saved.size() && cur != saved[i];
        before.push_back(cur);
        if ((!dirty || schema.reloadTakesRowValue(i)) && cur != row[i]) {
          fields[i].set(*r, row[i]);
          changedNames.insert(fields[i].name);
          changed = true;
        }
      }
      RowSnapshotPtr savedBefore = std::exchange(r->saved_, RowSnapshot::of(row));
      if (!frames.empty()) {
        onRollback(Undo{Undo::Reload, &schema, r,
                        std::make_shared<Undo::Before>(Undo::Before{std::move(savedBefore), std::move(before)})});
      }
      if (changed) updated.push_back(r);
    }
    std::vector<std::string> names(changedNames.begin(), changedNames.end());
    notify(kRecordsDidUpdateNotification, schema, updated, &names);
    notify(kRecordsDidDeleteNotification, schema, deleted, nullptr);
  }

  bool usable(Record& r, const char* what, OptionalError* error = nullptr) {
    const char* reason = !db ? "no open database"
                         : r.generation_ != 0 && r.generation_ != currentGeneration()
                             ? "the record belongs to a closed database"
                             : nullptr;
    if (!reason) return true;
    const std::string text = std::string(what) + " " + r.recordSchema().tableName() + ": " + reason;
    logWarning(kDbLog, text);
    if (error) *error = Error(kSQLiteErrorDomain, SQLITE_MISUSE, text);
    return false;
  }

  void closeLocked() {
    db.reset();
    frames.clear();
    highestKeys.clear();
    lastHighestKeyOf = nullptr;
    lastHighestKey = nullptr;
    sequenceTableSeen = false;
    std::lock_guard lock(mu);
    classes.clear();
    lastClass = nullptr;
    lastState = nullptr;
    ++generation;
  }
};

RecordStore::RecordStore() : impl_(new Impl()) {}

RecordStore& RecordStore::shared() {
  static RecordStore* s = new RecordStore();  // lives for the whole process
  return *s;
}

const DispatchQueuePtr& RecordStore::queue() const { return impl_->queue; }

bool RecordStore::open(const std::string& path, const SchemaSteps& steps, OptionalError* error) {
  bool ok = false;
  OptionalError failure;
  impl_->onQueue([&] {
    impl_->closeLocked();
    {
      std::lock_guard lock(impl_->pathMu);
      impl_->path.clear();
    }
    OptionalError openError;
    auto db = SQLiteDatabase::open(path, &openError);
    if (!db) {
      failure = openError;
      return;
    }
    // Write-ahead log, flushed to disk at checkpoints rather than at every
    // commit (see `open` in record.h). A file where the log cannot be used
    // keeps its rollback journal.
    db->scalar("PRAGMA journal_mode = WAL");
    db->execute("PRAGMA synchronous = NORMAL");
    int version = db->userVersion();
    std::uint64_t failuresBefore = db->failureCount();
    if (!db->beginTransaction()) {
      failure = db->lastError();
      return;
    }
    int newVersion = version;
    OptionalError stepError = steps ? steps(*db, newVersion) : OptionalError{};
    if (!stepError && db->failureCount() != failuresBefore) stepError = db->lastError();
    if (!stepError && newVersion != version && !db->setUserVersion(newVersion)) stepError = db->lastError();
    if (!stepError && !db->commit()) stepError = db->lastError();
    if (stepError) {
      if (db->inTransaction()) db->rollback();
      logWarning(kDbLog, "schema steps of " + path + " from version " + std::to_string(version) +
                             " failed, rolled back: " + stepError->localizedDescription());
      failure = stepError;
      return;
    }
    impl_->db = std::move(db);
    {
      std::lock_guard lock(impl_->pathMu);
      impl_->path = path;
    }
    ok = true;
  });
  if (error) *error = failure;
  return ok;
}

void RecordStore::close() {
  impl_->onQueue([&] {
    impl_->closeLocked();
    std::lock_guard lock(impl_->pathMu);
    impl_->path.clear();
  });
}

bool RecordStore::isOpen() const {
  std::lock_guard lock(impl_->pathMu);
  return !impl_->path.empty();
}

std::string RecordStore::path() const {
  std::lock_guard lock(impl_->pathMu);
  return impl_->path;
}

void RecordStore::inDatabase(const std::function<void(SQLiteDatabase*)>& block) {
  impl_->onQueue([&] { block(impl_->db.get()); });
}

bool RecordStore::inTransaction(const TransactionBlock& block) {
  bool committed = false;
  impl_->onQueue([&] {
    auto& im = *impl_;
    if (!im.db) {
      logWarning(kDbLog, "transaction: no open database");
      return;
    }
    SQLiteDatabase& db = *im.db;
    bool nested = !im.frames.empty();
    std::string savepoint = "record_tx_" + std::to_string(im.frames.size());
    if (!(nested ? db.execute("SAVEPOINT " + savepoint) : db.beginTransaction())) return;
    im.frames.emplace_back();
    bool rollback = false;
    try {
      block(db, rollback);
    } catch (...) {
      rollback = true;
      Impl::Frame frame = std::move(im.frames.back());
      im.frames.pop_back();
      nested ? (db.execute("ROLLBACK TO " + savepoint), db.execute("RELEASE " + savepoint)) : db.rollback();
      im.undoAll(frame);
      throw;
    }
    if (!im.db) return;  // closed inside the block
    Impl::Frame frame = std::move(im.frames.back());
    im.frames.pop_back();
    if (!rollback && !(nested ? db.execute("RELEASE " + savepoint) : db.commit())) rollback = true;
    if (rollback) {
      if (nested) {
        db.execute("ROLLBACK TO " + savepoint);
        db.execute("RELEASE " + savepoint);
      } else if (db.inTransaction()) {
        db.rollback();
      }
      im.undoAll(frame);
      return;
    }
    committed = true;
    if (nested) {
      auto& parent = im.frames.back();
      for (auto& u : frame.undo) parent.undo.push_back(std::move(u));
      for (auto& p : frame.posts) parent.add(std::move(p));
    } else {
      for (auto& p : frame.posts) Impl::post(std::move(p));
    }
  });
  return committed;
}

void RecordStore::announce(const char* name, const std::vector<std::shared_ptr<Record>>& records,
                           const std::vector<std::string>& changedFields) {
  if (records.empty()) return;
  const RecordSchema& schema = records.front()->recordSchema();
  bool update = std::string_view(name) == kRecordsDidUpdateNotification;
  impl_->onQueue([&] { impl_->notify(name, schema, records, update ? &changedFields : nullptr); });
}

std::string RecordStore::expandTable(const RecordSchema& schema, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  // Copied in runs between the "$T"s (a condition of thousands of "?" is
  // mostly one run).
  std::size_t from = 0;
  for (std::size_t at = text.find("$T"); at != std::string_view::npos; at = text.find("$T", from)) {
    out.append(text.substr(from, at - from));
    out += schema.quotedTable();
    from = at + 2;
  }
  out.append(text.substr(from));
  return out;
}

void RecordStore::prepareNew(const std::shared_ptr<Record>& r, const Value* key) {
  const RecordSchema& schema = r->recordSchema();
  r->schema_ = &schema;
  impl_->onQueue([&] {
    auto& im = *impl_;
    r->generation_ = im.currentGeneration();
    const RecordField& kf = schema.keyField();
    if (key) kf.set(*r, *key);
    if (!schema.autoIncrement()) return;
    if (key) {
      im.addUnsavedKey(schema, *r, key->intValue());
    } else {
      setIntegerKey(schema, *r, im.nextKey(schema, r.get()));
    }
  });
}

std::vector<std::shared_ptr<Record>> RecordStore::select(const RecordSchema& schema, std::string_view condition,
                                                         const List& args, bool firstOnly) {
  std::vector<std::shared_ptr<Record>> out;
  auto add = [](void* context, std::shared_ptr<Record>&& r) {
    static_cast<std::vector<std::shared_ptr<Record>>*>(context)->push_back(std::move(r));
  };
  if (!select(schema, condition, args, firstOnly, add, &out)) out.clear();
  return out;
}

bool RecordStore::select(const RecordSchema& schema, std::string_view condition, const List& args, bool firstOnly,
                         RecordSink sink, void* context) {
  bool ok = false;
  impl_->onQueue([&] {
    auto& im = *impl_;
    if (!im.db) {
      logWarning(kDbLog, "query of " + schema.tableName() + ": no open database");
      return;
    }
    std::string sql = "SELECT * FROM " + schema.quotedTable();
    if (!blank(condition)) {
      sql += startsWithClause(condition) ? " " : " WHERE ";
      sql += expandTable(schema, condition);
    }
    std::uint32_t gen = im.currentGeneration();
    std::optional<Impl::RowReader> rr;
    // The records made now, for their didInit once the statement is done
    // (held by the sink meanwhile); none kept for a class without one.
    std::vector<Record*> made;
    const bool initializes = schema.initializesRecords();
    ok = im.db->forEachRow(sql, args, [&](sqlite3_stmt* stmt) {
      if (!rr) rr.emplace(im, schema, stmt, gen);
      auto [r, isNew] = rr->read(stmt);
      if (isNew && initializes) made.push_back(r.get());
      sink(context, std::move(r));
      return !firstOnly;
    });
    for (Record* r : made) r->didInit();
  });
  return ok;
}

std::shared_ptr<Record> RecordStore::findByKey(const RecordSchema& schema, const Value& key) {
  // A text keys a text field as it stands (what normalizing it would give).
  const bool textAsIs = schema.keyField().type == ColumnType::Text && key.isText();
  std::optional<Value> normalized;
  if (!textAsIs) normalized = schema.keyField().normalize(key);
  RecordKey k = textAsIs ? RecordKey(key.text()) : keyOf(schema, *normalized);
  std::shared_ptr<Record> found;
  bool isNew = false;
  impl_->onQueue([&] {
    auto& im = *impl_;
    if (auto live = im.liveRecord(schema, k); live && !live->isDeleted()) {
      found = live;
      return;
    }
    if (!im.db) {
      logWarning(kDbLog, "lookup in " + schema.tableName() + ": no open database");
      return;
    }
    // The bound value: a text key moves from the map's key (no second copy).
    List args;
    args.reserve(1);
    if (textAsIs) {
      args.emplace_back(std::get<std::string>(std::move(k)));
    } else {
      args.push_back(std::move(*normalized));
    }
    std::uint32_t gen = im.currentGeneration();
    im.db->forEachRow(schema.selectByKeySql(), args, [&](sqlite3_stmt* stmt) {
      Impl::RowReader rr(im, schema, stmt, gen);
      std::tie(found, isNew) = rr.read(stmt);
      return false;
    });
    if (isNew) found->didInit();
  });
  return found;
}

std::int64_t RecordStore::count(const RecordSchema& schema, std::string_view condition, const List& args) {
  std::int64_t n = 0;
  impl_->onQueue([&] {
    if (!impl_->db) {
      logWarning(kDbLog, "count of " + schema.tableName() + ": no open database");
      return;
    }
    std::string sql = "SELECT COUNT(*) FROM " + schema.quotedTable();
    if (!blank(condition)) {
      sql += startsWithClause(condition) ? " " : " WHERE ";
      sql += expandTable(schema, condition);
    }
    n = impl_->db->scalar(sql, args).intValue();
  });
  return n;
}

bool RecordStore::executeUpdate(const RecordSchema& schema, std::string_view statement, const List& args) {
  bool ok = false;
  impl_->onQueue([&] {
    auto& im = *impl_;
    if (!im.db) {
      logWarning(kDbLog, "statement on " + schema.tableName() + ": no open database");
      return;
    }
    ok = im.db->execute(expandTable(schema, statement), args);
    if (ok) im.reloadLive(schema);
  });
  return ok;
}

bool RecordStore::save(Record& record, OptionalError* error) {
  std::shared_ptr<Record> r = record.weak_from_this().lock();
  const RecordSchema& schema = record.recordSchema();
  // Logs the reason a save cannot be made and answers it.
  auto refuse = [&](const std::string& reason) {
    const std::string text = "save of " + schema.tableName() + ": " + reason;
    logWarning(kDbLog, text);
    if (error) *error = Error(kSQLiteErrorDomain, SQLITE_MISUSE, text);
  };
  if (!r) {
    refuse("the record is not held by a shared pointer");
    return false;
  }
  if (error) error->reset();
  bool ok = false;
  impl_->onQueue([&] {
    auto& im = *impl_;
    if (r->deleted_.load()) {
      refuse("the record was deleted");
      return;
    }
    if (!im.usable(*r, "save of", error)) return;
    r->schema_ = &schema;
    const auto& fields = schema.fields();
    std::uint32_t gen = im.currentGeneration();
    if (!r->inserted_) {
      if (schema.autoIncrement() && integerKeyOf(schema, *r) == 0) setIntegerKey(schema, *r, im.nextKey(schema, nullptr));
      // The snapshot of the new row is also what the insert binds; it takes
      // the record's spare bytes once the row is stored.
      bool placed = false;
      RowSnapshotPtr values = RowSnapshot::of(schema, *r, r->spare(), r->spareSize_, placed);
      SQLiteDatabase::ChangeStamp before = im.db->changeStamp();
      if (!im.db->executeBinding(schema.insertSql(),
                                 [&](sqlite3_stmt* stmt) { return values ? values->bind(stmt) : SQLITE_OK; })) {
        if (error) *error = im.db->lastError();
        return;
      }
      // The key as stored (an integer member's is the integer packed).
      const std::optional<std::int64_t> memberKey =
          schema.keyField().type == ColumnType::Integer ? integerMemberKey(schema, *r) : std::nullopt;
      RecordKey key = memberKey ? RecordKey(*memberKey) : snapshotKey(schema, values);
      if (schema.autoIncrement() && std::holds_alternative<std::int64_t>(key)) {
        im.noteInsertedKey(schema, std::get<std::int64_t>(key), before);
      }
      // As it was, for a rollback (read before it is entered in the map,
      // where its entry takes the unsaved key's room).
      Impl::Undo::Inserted asBefore{std::shared_ptr<Record>(), r->hasUnsavedKey_ ? r->unsavedKey_ : 0,
                                    r->generation_, r->hasUnsavedKey_};
      r->inserted_ = true;
      r->generation_ = gen;
      r->saved_ = std::move(values);
      if (placed) r->spareSize_ = 0;
      if (r->saved_) schema.noteSnapshotSize(r->saved_->bytes());
      im.registerLive(schema, r, std::move(key));
      // The undo reaches the record without holding it (see Undo::Inserted):
      // the insert notification that the record joins below holds it.
      if (auto* undo = im.insertsToUndo(schema)) {
        asBefore.record = std::shared_ptr<Record>(std::shared_ptr<Record>(), r.get());
        undo->push_back(std::move(asBefore));
      }
      im.notifyOne(kRecordsDidInsertNotification, schema, std::move(r), nullptr);
      ok = true;
      return;
    }
    std::vector<std::size_t> changed;
    std::vector<Value> current, saved = savedValues(r->saved_);
    current.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      current.push_back(fields[i].get(*r));
      if (current[i] != saved[i]) changed.push_back(i);
    }
    if (changed.empty()) {
      ok = true;
      return;
    }
    if (std::find(changed.begin(), changed.end(), schema.keyIndex()) != changed.end()) {
      refuse("the primary key of a saved record cannot change");
      return;
    }
    std::string sql = "UPDATE " + schema.quotedTable() + " SET ";
    List args;
    std::vector<std::string> names;
    for (std::size_t n = 0; n < changed.size(); ++n) {
      if (n) sql += ", ";
      sql += SQLiteDatabase::quoteIdentifier(fields[changed[n]].name) + " = ?";
      args.push_back(current[changed[n]]);
      names.push_back(fields[changed[n]].name);
    }
    sql += " WHERE " + SQLiteDatabase::quoteIdentifier(fields[schema.keyIndex()].name) + " = ?";
    args.push_back(saved[schema.keyIndex()]);
    if (!im.db->execute(sql, args)) {
      if (error) *error = im.db->lastError();
      return;
    }
    if (im.db->changes() == 0) {
      refuse(keyText(keyOf(schema, saved[schema.keyIndex()])) + ": the row is gone");
      return;
    }
    for (std::size_t i : changed) saved[i] = current[i];
    RowSnapshotPtr savedBefore = std::exchange(r->saved_, RowSnapshot::of(saved));
    if (!im.frames.empty()) {
      im.onRollback(Impl::Undo{Impl::Undo::Update, &schema, r,
                               std::make_shared<Impl::Undo::Before>(Impl::Undo::Before{std::move(savedBefore), {}})});
    }
    im.notifyOne(kRecordsDidUpdateNotification, schema, std::move(r), &names);
    ok = true;
  });
  return ok;
}

bool RecordStore::insertAll(const RecordSchema& schema, std::size_t count, RecordAt at, const void* list,
                            OptionalError* error) {
  if (error) error->reset();
  bool ok = false;
  impl_->onQueue([&] {
    auto& im = *impl_;
    auto refuse = [&](const std::string& reason) {
      const std::string text = "insert of " + schema.tableName() + ": " + reason;
      logWarning(kDbLog, text);
      if (error) *error = Error(kSQLiteErrorDomain, SQLITE_MISUSE, text);
    };
    if (!im.db) {
      refuse("no open database");
      return;
    }
    std::vector<std::shared_ptr<Record>> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::shared_ptr<Record> r = at(list, i);
      if (!r || &r->recordSchema() != &schema) {
        refuse(r ? "a record of another class" : "a null record");
        return;
      }
      if (r->deleted_.load() || r->inserted_) {
        refuse(r->inserted_ ? "a record that is saved already" : "the record was deleted");
        return;
      }
      if (!im.usable(*r, "insert of", error)) return;
      records.push_back(std::move(r));
    }
    if (records.empty()) {
      ok = true;
      return;
    }
    SQLiteDatabase& db = *im.db;
    // The rows go in together or not at all: a savepoint of their own (a
    // transaction of their own when none is open). The records change only
    // once every row is in.
    static constexpr const char* kSavepoint = "record_insert_all";
    if (!db.execute(std::string("SAVEPOINT ") + kSavepoint)) {
      if (error) *error = db.lastError();
      return;
    }
    // The spare bytes a snapshot took, given back when the rows are not kept
    // (taken at once, so a record listed twice never has two snapshots there).
    std::vector<std::uint16_t> placedAt(records.size(), 0);  // the spare's size, when taken
    auto rollBack = [&] {
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (placedAt[i]) records[i]->spareSize_ = placedAt[i];
      }
      OptionalError reason = db.lastError();
      db.execute(std::string("ROLLBACK TO ") + kSavepoint);
      db.execute(std::string("RELEASE ") + kSavepoint);
      if (error) *error = reason;
    };
    const std::size_t n = records.size();
    std::vector<RowSnapshotPtr> values(n);
    std::vector<RecordKey> keys;
    keys.reserve(n);
    // Rows go kRowsPerInsert to a statement (fewer when the class has many
    // columns); a record whose auto-increment key is still 0, and the rows
    // after the last full group, one to a statement.
    const std::size_t columns = schema.fields().size();
    const std::size_t perStatement = columns ? std::max<std::size_t>(1, std::min(kRowsPerInsert, kMostParams / columns)) : 1;
    std::string groupSql;
    for (std::size_t i = 0; i < n;) {
      std::size_t rows = std::min(perStatement, n - i);
      if (rows < perStatement) rows = 1;
      for (std::size_t j = i; j < i + rows && rows > 1; ++j) {
        if (schema.autoIncrement() && integerKeyOf(schema, *records[j]) == 0) rows = 1;
      }
      for (std::size_t j = i; j < i + rows; ++j) {
        Record& r = *records[j];
        if (schema.autoIncrement() && integerKeyOf(schema, r) == 0) setIntegerKey(schema, r, im.nextKey(schema, nullptr));
        bool inPlace = false;
        values[j] = RowSnapshot::of(schema, r, r.spare(), r.spareSize_, inPlace);
        if (inPlace) placedAt[j] = std::exchange(r.spareSize_, 0);
      }
      if (rows > 1 && groupSql.empty()) groupSql = insertOfRows(schema.insertSql(), rows);
      SQLiteDatabase::ChangeStamp before = db.changeStamp();
      const bool written = db.executeBinding(rows > 1 ? groupSql : schema.insertSql(), [&](sqlite3_stmt* stmt) {
        for (std::size_t j = 0; j < rows; ++j) {
          const RowSnapshotPtr& row = values[i + j];
          if (int rc = row ? row->bind(stmt, static_cast<int>(1 + j * columns)) : SQLITE_OK; rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
      });
      if (!written) {
        rollBack();
        return;
      }
      std::optional<std::int64_t> highest;
      for (std::size_t j = i; j < i + rows; ++j) {
        keys.push_back(snapshotKey(schema, values[j]));
        if (const auto* k = std::get_if<std::int64_t>(&keys.back())) highest = std::max(highest.value_or(*k), *k);
      }
      if (schema.autoIncrement() && highest) {
        im.noteInsertedKey(schema, *highest, before, static_cast<std::int64_t>(rows));
      }
      i += rows;
    }
    if (!db.execute(std::string("RELEASE ") + kSavepoint)) {
      if (db.inTransaction()) rollBack();
      return;
    }
    const std::uint32_t gen = im.currentGeneration();
    const bool undoable = !im.frames.empty();
    std::vector<Impl::Undo::Inserted> inserted;
    if (undoable) inserted.reserve(records.size());
    {
      std::lock_guard lock(im.mu);
      Impl::ClassState& state = im.stateOf(schema);
      for (std::size_t i = 0; i < records.size(); ++i) {
        Record& r = *records[i];
        if (undoable) {
          inserted.push_back(
              Impl::Undo::Inserted{records[i], r.hasUnsavedKey_ ? r.unsavedKey_ : 0, r.generation_, r.hasUnsavedKey_});
        }
        r.schema_ = &schema;
        r.inserted_ = true;
        r.generation_ = gen;
        r.saved_ = std::move(values[i]);
        Impl::enterSaved(state, r, std::move(keys[i]));
      }
    }
    if (const Record& last = *records.back(); last.saved_) schema.noteSnapshotSize(last.saved_->bytes());
    if (auto* undo = undoable ? im.insertsToUndo(schema) : nullptr) {
      undo->insert(undo->end(), std::make_move_iterator(inserted.begin()), std::make_move_iterator(inserted.end()));
    }
    im.notify(kRecordsDidInsertNotification, schema, std::move(records), nullptr);
    ok = true;
  });
  return ok;
}

bool RecordStore::remove(Record& record, OptionalError* error) {
  std::shared_ptr<Record> r = record.weak_from_this().lock();
  const RecordSchema& schema = record.recordSchema();
  if (!r) {
    const std::string text = "delete of " + schema.tableName() + ": the record is not held by a shared pointer";
    logWarning(kDbLog, text);
    if (error) *error = Error(kSQLiteErrorDomain, SQLITE_MISUSE, text);
    return false;
  }
  if (error) error->reset();
  bool ok = false;
  impl_->onQueue([&] {
    auto& im = *impl_;
    if (r->deleted_.load()) {
      ok = true;
      return;
    }
    if (!r->inserted_) {
      r->deleted_ = true;
      forget(*r);
      ok = true;
      return;
    }
    if (!im.usable(*r, "delete of", error)) return;
    if (!im.db->execute(schema.deleteByKeySql(), {savedValue(r->saved_, schema.keyIndex())})) {
      if (error) *error = im.db->lastError();
      return;
    }
    r->deleted_ = true;
    im.unregisterLive(schema, *r);
    im.onRollback(Impl::Undo{Impl::Undo::Delete, &schema, r});
    im.notifyOne(kRecordsDidDeleteNotification, schema, std::move(r), nullptr);
    ok = true;
  });
  return ok;
}

bool RecordStore::revert(Record& record) {
  bool ok = false;
  impl_->onQueue([&] {
    if (!record.inserted_ || record.deleted_.load() || !record.saved_) return;
    const auto& fields = record.recordSchema().fields();
    const std::vector<Value> saved = savedValues(record.saved_);
    for (std::size_t i = 0; i < fields.size() && i < saved.size(); ++i) fields[i].set(record, saved[i]);
    ok = true;
  });
  return ok;
}

void RecordStore::forget(Record& r) {
  if (!r.schema_) return;
  std::lock_guard lock(impl_->mu);
  if (r.generation_ != impl_->generation) return;
  Impl::ClassState* state = impl_->findState(r.schema_);
  if (!state) return;
  if (r.hasUnsavedKey_) {
    state->unsavedKeys.erase(r.unsavedKey_);
    r.hasUnsavedKey_ = false;
  }
  Impl::leaveLive(*state, r);
}

// ---------------------------------------------------------------- record

Record::~Record() {
  RecordStore::shared().forget(*this);
  // A snapshot in the record's own spare bytes holds nothing of its own
  // (RowSnapshot::make places none that does): it goes with the record's
  // allocation, and is not read again to be freed.
  if (const char* own = spareStart(); own && reinterpret_cast<const char*>(saved_.get()) == own) {
    static_cast<void>(saved_.release());
  }
}

bool Record::save(OptionalError* error) { return RecordStore::shared().save(*this, error); }

bool Record::deleteRecord(OptionalError* error) { return RecordStore::shared().remove(*this, error); }

bool Record::revert() { return RecordStore::shared().revert(*this); }

bool Record::isSaved() const { return inserted_ && !deleted_.load(); }

std::vector<std::string> Record::unsavedFieldNames() const {
  std::vector<std::string> out;
  const RecordSchema& schema = recordSchema();
  std::vector<Value> saved = savedValues(saved_);
  for (std::size_t i = 0; i < schema.fields().size(); ++i) {
    const auto& f = schema.fields()[i];
    if (i >= saved.size() || f.get(*this) != saved[i]) out.push_back(f.name);
  }
  return out;
}

}  // namespace platform
