#include "platform/db/record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/core/main_loop.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"

namespace platform {
namespace {

class Task : public RecordOf<Task> {
 public:
  std::int64_t taskId = 0;
  std::int32_t taskState = 0;
  std::int32_t uploadPhase = 0;
  std::optional<std::string> fileName;
  std::string localPath;
  bool hasCompleted = false;
  std::uint64_t fileSize = 0;
  std::optional<Bytes> data;
  std::optional<Date> created;
  int didInitCalls = 0;  // memory only

  void didInit() override { ++didInitCalls; }

  static RecordSchema describeRecord() {
    return RecordSchema::of<Task>("Task",
                                  {
                                      {"taskId", &Task::taskId},
                                      {"taskState", &Task::taskState},
                                      {"uploadPhase", &Task::uploadPhase},
                                      {"fileName", &Task::fileName},
                                      {"localPath", &Task::localPath},
                                      {"hasCompleted", &Task::hasCompleted},
                                      {"fileSize", &Task::fileSize},
                                      {"data", &Task::data},
                                      {"created", &Task::created},
                                  })
        .autoIncrementKey("taskId")
        .reloadTakesRowValue({"taskState"});
  }
};

// A record class with a text key, set by its creator.
class Entry : public RecordOf<Entry> {
 public:
  std::string pathHash;
  std::string name;
  std::int64_t serverOrder = 0;

  static RecordSchema describeRecord() {
    return RecordSchema::of<Entry>("Entry",
                                   {
                                       {"pathHash", &Entry::pathHash},
                                       {"name", &Entry::name},
                                       {"serverOrder", &Entry::serverOrder},
                                   })
        .primaryKey("pathHash");
  }
};

// A record class whose table holds its columns in another order than its
// fields, and a column it does not map.
class Note : public RecordOf<Note> {
 public:
  std::int64_t noteId = 0;
  std::string title;
  std::optional<std::string> body;

  static RecordSchema describeRecord() {
    return RecordSchema::of<Note>("Note",
                                  {
                                      {"noteId", &Note::noteId},
                                      {"title", &Note::title},
                                      {"body", &Note::body},
                                  })
        .autoIncrementKey("noteId");
  }
};

OptionalError createTables(SQLiteDatabase& db, int& version) {
  if (version < 1) {
    db.execute(
        "CREATE TABLE Task (taskId INTEGER PRIMARY KEY AUTOINCREMENT, taskState INTEGER, uploadPhase INTEGER, "
        "fileName TEXT, localPath TEXT, hasCompleted BOOLEAN NOT NULL DEFAULT 0, fileSize INTEGER, data BLOB, "
        "created INTEGER)");
    db.execute("CREATE TABLE Entry (pathHash TEXT PRIMARY KEY, name TEXT, serverOrder INTEGER)");
    db.execute("CREATE TABLE Note (body TEXT, pinned INTEGER DEFAULT 7, title TEXT, noteId INTEGER PRIMARY KEY)");
    version = 1;
  }
  return std::nullopt;
}

struct Seen {
  std::string name;
  std::vector<std::shared_ptr<Task>> tasks;
  std::vector<std::string> fields;
  bool onMain = false;
};

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "record_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    MainLoop::shared().bindToCurrentThread();
    MainLoop::shared().reset();
    ASSERT_TRUE(RecordStore::shared().open(dbPath(), createTables));
    for (const char* name :
         {kRecordsDidInsertNotification, kRecordsDidUpdateNotification, kRecordsDidDeleteNotification}) {
      observers_.push_back(NotificationCenter::defaultCenter().addObserver(
          name, classObject<Task>(), nullptr, [this](const Notification& n) {
            seen_.push_back(Seen{n.name, recordsIn<Task>(n), changedFieldsIn(n), isMainThread()});
          }));
    }
  }
  void TearDown() override {
    observers_.clear();
    RecordStore::shared().close();
    MainLoop::shared().runUntilIdle();
    std::filesystem::remove_all(dir_);
  }
  std::string dbPath() const { return dir_ + "/records.db"; }
  std::vector<Seen> drain() {
    MainLoop::shared().runUntilIdle();
    return std::exchange(seen_, {});
  }

  std::string dir_;
  std::vector<Observation> observers_;
  std::vector<Seen> seen_;
};

TEST_F(RecordTest, KeysCountSavedAndUnsavedRecords) {
  auto a = Task::create();
  EXPECT_EQ(a->taskId, 1);  // empty table
  auto b = Task::create();
  EXPECT_EQ(b->taskId, 2);  // one more than the unsaved a
  ASSERT_TRUE(a->save());
  auto c = Task::create();
  EXPECT_EQ(c->taskId, 3);
  b.reset();  // dropped unsaved records no longer count
  c.reset();
  EXPECT_EQ(Task::create()->taskId, 2);
  // Rows written behind the records' back count too.
  ASSERT_TRUE(Task::executeUpdate("INSERT INTO $T (taskId, taskState) VALUES (?, ?)", {10, 0}));
  auto d = Task::create();
  EXPECT_EQ(d->taskId, 11);
  // A saved record's key stays taken after the object is freed.
  ASSERT_TRUE(d->save());
  d.reset();
  EXPECT_EQ(Task::create()->taskId, 12);
  EXPECT_EQ(a->didInitCalls, 1);
}

// The next key follows every change of the table's rows, however it was made.
TEST_F(RecordTest, KeysFollowRowsChangedOutsideTheRecords) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Task::create()->save());
  EXPECT_EQ(Task::create()->taskId, 4);

  // Raw statements on the database handle inside a transaction.
  ASSERT_TRUE(Task::inTransaction([](SQLiteDatabase& db, bool&) {
    EXPECT_TRUE(db.execute("INSERT INTO Task (taskId, taskState) VALUES (?, ?)", {20, 0}));
    EXPECT_EQ(Task::create()->taskId, 21);
    EXPECT_TRUE(db.execute("DELETE FROM Task WHERE taskId >= ?", {3}));
    EXPECT_EQ(Task::create()->taskId, 21);  // the deleted rows' keys are not given again
    sqlite3_exec(db.handle(), "INSERT INTO Task (taskId, taskState) VALUES (30, 0)", nullptr, nullptr, nullptr);
    EXPECT_EQ(Task::create()->taskId, 31);
  }));

  // Rows of a rolled-back transaction or savepoint no longer count.
  ASSERT_TRUE(Task::inTransaction([](SQLiteDatabase&, bool&) {
    Task::inTransaction([](SQLiteDatabase&, bool& rollback) {
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(Task::create()->save());
      EXPECT_EQ(Task::create()->taskId, 34);
      rollback = true;
    });
    EXPECT_EQ(Task::create()->taskId, 31);
  }));
  Task::inTransaction([](SQLiteDatabase&, bool& rollback) {
    ASSERT_TRUE(Task::create()->save());
    rollback = true;
  });
  EXPECT_EQ(Task::create()->taskId, 31);

  // Another connection to the same file.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "INSERT INTO Task (taskId, taskState) VALUES (50, 0)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(Task::create()->taskId, 51);
}

TEST_F(RecordTest, ACommitIsInTheFilesBeforeTheDatabaseCloses) {
  auto t = Task::create();
  t->fileName = "kept.jpg";
  ASSERT_TRUE(t->save());
  t->taskState = 2;
  ASSERT_TRUE(t->save());
  // What a process killed now leaves behind: the files as written, never
  // closed (the shared-memory index is rebuilt from the log).
  const std::string copy = dir_ + "/killed.db";
  for (const char* suffix : {"", "-wal"}) std::filesystem::copy_file(dbPath() + suffix, copy + suffix);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &other), SQLITE_OK);
  auto text = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(other, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  };
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(text("SELECT fileName || ':' || taskState FROM Task"), "kept.jpg:2");
  sqlite3_close(other);
}

TEST_F(RecordTest, OneObjectPerRowWhileInUse) {
  auto t = Task::create();
  t->fileName = "a.jpg";
  ASSERT_TRUE(t->save());
  EXPECT_EQ(Task::findByPrimaryKey(t->taskId), t);
  EXPECT_EQ(Task::firstInstanceWhere("fileName = ?", {"a.jpg"}), t);
  auto all = Task::instancesWhere();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], t);

  std::int64_t id = t->taskId;
  std::weak_ptr<Task> weak = t;
  t.reset();
  all.clear();
  drain();                      // the insert notification held it until delivered
  EXPECT_TRUE(weak.expired());  // the map does not keep rows alive
  auto again = Task::findByPrimaryKey(id);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->fileName, "a.jpg");
  EXPECT_EQ(again->didInitCalls, 1);  // made from the row
  EXPECT_EQ(Task::findByPrimaryKey(id), again);
  EXPECT_EQ(Task::findByPrimaryKey(999), nullptr);
}

// A 32-bit key field holds only the low bits of a row's 64-bit key: rows
// whose keys differ above them are still one object each, while held, and a
// freed object leaves no entry behind (the next lookups make new objects).
class Tally : public RecordOf<Tally> {
 public:
  std::int32_t tallyId = 0;
  std::string label;
  static RecordSchema describeRecord() {
    return RecordSchema::of<Tally>("Tally", {{"tallyId", &Tally::tallyId}, {"label", &Tally::label}})
        .primaryKey("tallyId");
  }
};

TEST_F(RecordTest, RowsWhoseKeysDifferAboveAShortKeyFieldAreOneObjectEach) {
  const std::int64_t high = (std::int64_t{1} << 32) + 5;
  RecordStore::shared().inDatabase([&](SQLiteDatabase* db) {
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->execute("CREATE TABLE Tally (tallyId INTEGER PRIMARY KEY, label TEXT)"));
    ASSERT_TRUE(db->execute("INSERT INTO Tally (tallyId, label) VALUES (?, ?), (?, ?)", {5, "low", high, "high"}));
  });
  for (int round = 0; round < 3; ++round) {
    auto all = Tally::instancesWhere("ORDER BY tallyId");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0], all[1]);
    EXPECT_EQ(all[0]->label, "low");
    EXPECT_EQ(all[1]->label, "high");
    EXPECT_EQ(all[1]->tallyId, 5);  // the low bits of its key
    auto again = Tally::instancesWhere("tallyId = ? OR tallyId = ? ORDER BY tallyId", {5, high});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], all[0]);
    EXPECT_EQ(again[1], all[1]);
    std::weak_ptr<Tally> low = all[0], far = all[1];
    all.clear();
    again.clear();
    EXPECT_TRUE(low.expired());
    EXPECT_TRUE(far.expired());
  }
}

TEST_F(RecordTest, ARowGivenTwiceIsOneObject) {
  auto t = Task::create();
  t->fileName = "twice";
  ASSERT_TRUE(t->save());
  const std::int64_t id = t->taskId;
  t.reset();
  drain();  // nothing holds the record now
  auto both = Task::instancesWhere("taskId = ? UNION ALL SELECT * FROM $T WHERE taskId = ?", {id, id});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], both[1]);
  EXPECT_EQ(both[0]->didInitCalls, 1);
  EXPECT_EQ(Task::findByPrimaryKey(id), both[0]);
}

// Keys in increasing order, then one given before (nothing of the class in
// memory when the statement begins): still the first row's object.
// A table declared AUTOINCREMENT never gives the key of a deleted row to a
// new record, also after the store is opened again: whatever still names the
// old row (a task's group id, a late answer about the task) cannot come to
// name the new one. A plain integer key follows the rows alone.
TEST_F(RecordTest, TheKeyOfADeletedRowIsNeverGivenAgain) {
  std::vector<std::shared_ptr<Task>> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(Task::create());
    ASSERT_TRUE(tasks.back()->save());
  }
  ASSERT_TRUE(tasks[2]->deleteRecord());
  EXPECT_EQ(Task::create()->taskId, 4);
  ASSERT_TRUE(tasks[1]->deleteRecord());
  ASSERT_TRUE(tasks[0]->deleteRecord());
  EXPECT_EQ(Task::countWhere("", {}), 0);
  auto next = Task::create();
  EXPECT_EQ(next->taskId, 4);
  ASSERT_TRUE(next->save());
  ASSERT_TRUE(next->deleteRecord());

  RecordStore::shared().close();
  ASSERT_TRUE(RecordStore::shared().open(dbPath(), createTables));
  EXPECT_EQ(Task::create()->taskId, 5);
  // Inside a transaction too, where the highest key is kept between inserts.
  ASSERT_TRUE(Task::inTransaction([](SQLiteDatabase&, bool&) {
    auto t = Task::create();
    ASSERT_TRUE(t->save());
    EXPECT_EQ(t->taskId, 5);
    ASSERT_TRUE(t->deleteRecord());
    EXPECT_EQ(Task::create()->taskId, 6);
  }));

  auto note = Note::create();
  ASSERT_TRUE(note->save());
  EXPECT_EQ(note->noteId, 1);
  ASSERT_TRUE(note->deleteRecord());
  EXPECT_EQ(Note::create()->noteId, 1);
}

TEST_F(RecordTest, ARowGivenAgainAfterAHigherKeyIsOneObject) {
  std::int64_t first = 0, second = 0;
  {
    auto a = Task::create();
    ASSERT_TRUE(a->save());
    auto b = Task::create();
    ASSERT_TRUE(b->save());
    first = a->taskId;
    second = b->taskId;
  }
  drain();  // nothing holds the records now
  auto rows = Task::instancesWhere("taskId IN (?, ?) UNION ALL SELECT * FROM $T WHERE taskId = ?",
                                   {first, second, first});
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::shared_ptr<Task>> ofFirst, ofSecond;
  for (const auto& r : rows) (r->taskId == first ? ofFirst : ofSecond).push_back(r);
  ASSERT_EQ(ofFirst.size(), 2u);
  ASSERT_EQ(ofSecond.size(), 1u);
  EXPECT_EQ(ofFirst[0], ofFirst[1]);
  EXPECT_EQ(ofFirst[0]->didInitCalls, 1);
  EXPECT_EQ(ofSecond[0]->didInitCalls, 1);
  EXPECT_EQ(Task::findByPrimaryKey(first), ofFirst[0]);
}

// A class whose custom field looks up the row before it while a statement
// reads its row (as a setter may), keeping what it found (memory only).
class Probe : public RecordOf<Probe> {
 public:
  std::int64_t probeId = 0;
  std::string mark;
  std::shared_ptr<Probe> previous;  // memory only
  static RecordSchema describeRecord() {
    return RecordSchema::of<Probe>(
               "Probe",
               {
                   {"probeId", &Probe::probeId},
                   {RecordField::custom(
                       "mark", ColumnType::Text,
                       [](const Record& r) { return Value(static_cast<const Probe&>(r).mark); },
                       [](Record& r, const Value& v) {
                         auto& p = static_cast<Probe&>(r);
                         p.mark = v.stringValue();
                         if (p.probeId > 1 && p.probeId % 2 == 0) p.previous = Probe::findByPrimaryKey(p.probeId - 1);
                       })},
               })
        .primaryKey("probeId");
  }
};

// Rows read by one statement are one object each from the moment they are
// read, across many rows: a lookup by code the statement runs answers the
// object the statement made; a record dropped (on the database queue, or on
// another thread while the statement goes on) before the statement ends
// leaves nothing behind, and the next lookup makes its record from the row.
std::string markOf(int i) {
  std::string mark = "m";
  mark += std::to_string(i);
  return mark;
}

TEST_F(RecordTest, RowsOfAStatementAreOneObjectEachBeforeItEnds) {
  constexpr int kRows = 300;  // several times the rows whose entries are made together
  RecordStore::shared().inDatabase([&](SQLiteDatabase* db) {
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->execute("CREATE TABLE Probe (probeId INTEGER PRIMARY KEY, mark TEXT)"));
    for (int i = 1; i <= kRows; ++i) {
      ASSERT_TRUE(db->execute("INSERT INTO Probe (probeId, mark) VALUES (?, ?)", {i, markOf(i)}));
    }
  });
  {
    auto all = Probe::instancesWhere("ORDER BY probeId");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows));
    for (std::size_t i = 1; i < all.size(); i += 2) EXPECT_EQ(all[i]->previous, all[i - 1]) << i;
    for (const auto& p : all) EXPECT_EQ(Probe::findByPrimaryKey(p->probeId), p);
    for (auto& p : all) p->previous.reset();
  }

  enum class Drop { OnTheQueue, OnAnotherThread };
  for (const Drop drop : {Drop::OnTheQueue, Drop::OnAnotherThread}) {
    SCOPED_TRACE(drop == Drop::OnTheQueue ? "dropped on the queue" : "dropped on another thread");
    struct Sink {
      std::vector<std::shared_ptr<Record>> kept;
      std::mutex mu;
      std::vector<std::shared_ptr<Record>> toDrop;
      bool onQueue = true;
    } sink;
    sink.onQueue = drop == Drop::OnTheQueue;
    std::atomic<bool> done{false};
    std::thread dropper([&] {
      for (;;) {
        std::vector<std::shared_ptr<Record>> batch;
        {
          std::lock_guard lock(sink.mu);
          batch.swap(sink.toDrop);
        }
        batch.clear();  // freed here, while the statement may go on
        if (done.load()) {
          std::lock_guard lock(sink.mu);
          if (sink.toDrop.empty()) return;
        }
        std::this_thread::yield();
      }
    });
    const bool ok = RecordStore::shared().select(
        Probe::classSchema(), "ORDER BY probeId", {}, false,
        [](void* context, std::shared_ptr<Record>&& r) {
          auto& s = *static_cast<Sink*>(context);
          const auto& p = static_cast<const Probe&>(*r);
          if (p.probeId % 3 != 0) {
            s.kept.push_back(std::move(r));
          } else if (!s.onQueue) {
            std::lock_guard lock(s.mu);
            s.toDrop.push_back(std::move(r));
          }  // else dropped here, on the queue
        },
        &sink);
    done = true;
    dropper.join();
    ASSERT_TRUE(ok);
    ASSERT_EQ(sink.kept.size(), static_cast<std::size_t>(kRows - kRows / 3));
    for (const auto& r : sink.kept) {
      auto p = std::static_pointer_cast<Probe>(r);
      EXPECT_EQ(Probe::findByPrimaryKey(p->probeId), p);
      p->previous.reset();
    }
    for (int i = 3; i <= kRows; i += 3) {
      auto again = Probe::findByPrimaryKey(i);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->mark, markOf(i));
      EXPECT_EQ(Probe::findByPrimaryKey(i), again);
    }
    auto all = Probe::instancesWhere("ORDER BY probeId");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows));
    for (const auto& r : sink.kept) {
      auto p = std::static_pointer_cast<Probe>(r);
      EXPECT_EQ(all[static_cast<std::size_t>(p->probeId - 1)], p);
    }
    for (auto& p : all) p->previous.reset();
  }
}

TEST_F(RecordTest, ColumnsInAnotherOrderThanTheFields) {
  std::int64_t id;
  {
    auto n = Note::create();
    n->title = "groceries";
    n->body = "milk";
    ASSERT_TRUE(n->save());
    id = n->noteId;
  }
  auto n = Note::findByPrimaryKey(id);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->title, "groceries");
  EXPECT_EQ(n->body, "milk");
  EXPECT_TRUE(n->unsavedFieldNames().empty());
  n->body.reset();
  EXPECT_EQ(n->unsavedFieldNames(), std::vector<std::string>{"body"});
  ASSERT_TRUE(n->save());
  n->title = "errands";
  ASSERT_TRUE(n->revert());
  EXPECT_EQ(n->title, "groceries");
  std::optional<std::vector<SQLiteRow>> rows;
  RecordStore::shared().inDatabase([&](SQLiteDatabase* db) { rows = db->query("SELECT * FROM Note"); });
  ASSERT_TRUE(rows && rows->size() == 1u);
  EXPECT_TRUE((*rows)[0]["body"].isNull());
  EXPECT_EQ((*rows)[0]["pinned"].intValue(), 7);  // the unmapped column is left alone
  EXPECT_EQ(Note::instancesWhere("title = ?", {"groceries"}), std::vector<std::shared_ptr<Note>>{n});
}

// Rows of very different sizes, one after the other, so that a record's
// snapshot sometimes fits the room its allocation has for it and sometimes
// not: every one tracks its changes, reverts, and is put back by a rollback.
TEST_F(RecordTest, ChangeTrackingWhateverTheRowsSize) {
  const std::string sizes[] = {"", "short", std::string(300, 'm'), "s", std::string(20'000, 'x'), "tiny", ""};
  std::vector<std::int64_t> ids;
  for (const auto& path : sizes) {
    auto t = Task::create();
    t->localPath = path;
    t->data = Bytes(path.size() / 2, 7);
    ASSERT_TRUE(t->save());
    ids.push_back(t->taskId);
    t->fileName = "changed";
    EXPECT_EQ(t->unsavedFieldNames(), std::vector<std::string>{"fileName"}) << path.size();
  }
  drain();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& path = sizes[i];
    auto t = Task::findByPrimaryKey(ids[i]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->localPath, path);
    EXPECT_FALSE(t->fileName.has_value());
    t->localPath += "+";
    EXPECT_EQ(t->unsavedFieldNames(), std::vector<std::string>{"localPath"}) << path.size();
    // The update's snapshot replaces the one read; the rollback puts that one back.
    EXPECT_FALSE(Task::inTransaction([&](SQLiteDatabase&, bool& rollback) {
      ASSERT_TRUE(t->save());
      EXPECT_TRUE(t->unsavedFieldNames().empty());
      rollback = true;
    }));
    EXPECT_EQ(t->unsavedFieldNames(), std::vector<std::string>{"localPath"}) << path.size();
    ASSERT_TRUE(t->revert());
    EXPECT_EQ(t->localPath, path);
    EXPECT_EQ(t->data, Bytes(path.size() / 2, 7));
    // Committed, the update's snapshot is the row as written.
    t->taskState = 3;
    ASSERT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) { ASSERT_TRUE(t->save()); }));
    EXPECT_TRUE(t->unsavedFieldNames().empty());
  }
  drain();
  EXPECT_EQ(Task::countWhere("taskState = ?", {3}), static_cast<std::int64_t>(ids.size()));
}

// The room a new record of a class gets for its first snapshot: the larger of
// the class's last two snapshot sizes, rounded up to 8, and 16 bytes more;
// none before the first snapshot, nor while the larger is beyond 512 bytes.
TEST(RecordSchemaTest, SpareRoomFitsTheLargerOfTheLastTwoSnapshots) {
  struct Case {
    std::vector<std::size_t> noted;
    std::size_t spare;
  };
  const Case cases[] = {
      {{}, 0},
      {{100}, 120},
      {{100, 60}, 120},      // rows of two shapes in turn: the larger
      {{60, 100}, 120},
      {{100, 60, 60}, 80},   // one shape again: the smaller
      {{100, 100, 60}, 120},
      {{600}, 0},
      {{600, 100}, 0},
      {{600, 100, 100}, 120},
  };
  for (const Case& c : cases) {
    const RecordSchema schema = Task::describeRecord();
    for (std::size_t bytes : c.noted) schema.noteSnapshotSize(bytes);
    EXPECT_EQ(schema.spareHint(), c.spare) << ::testing::PrintToString(c.noted);
  }
}

TEST_F(RecordTest, TextKeysAndFindOrCreate) {
  auto e = Entry::findOrCreateByPrimaryKey("k1");
  EXPECT_FALSE(e->isSaved());
  EXPECT_EQ(e->pathHash, "k1");
  e->name = "one";
  ASSERT_TRUE(e->save());
  EXPECT_EQ(Entry::findOrCreateByPrimaryKey("k1"), e);
  // A second new record with a key already stored cannot be inserted.
  auto dup = Entry::create();
  dup->pathHash = "k1";
  EXPECT_FALSE(dup->save());
  EXPECT_EQ(Entry::countWhere(), 1);
}

TEST_F(RecordTest, FieldTypesRoundTrip) {
  std::int64_t id;
  {
    auto t = Task::create();
    id = t->taskId;
    t->fileName.reset();
    t->localPath = "it's \"quoted\"";
    t->hasCompleted = true;
    t->fileSize = 18'000'000'000'000'000'000ull;  // above the signed range
    t->data = Bytes{0, 1, 2, 255};
    t->created = Date{4'102'444'800};  // 2100
    ASSERT_TRUE(t->save());
  }
  auto t = Task::findByPrimaryKey(id);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->fileName.has_value());
  EXPECT_EQ(t->localPath, "it's \"quoted\"");
  EXPECT_TRUE(t->hasCompleted);
  EXPECT_EQ(t->fileSize, 18'000'000'000'000'000'000ull);
  EXPECT_EQ(t->data, (Bytes{0, 1, 2, 255}));
  ASSERT_TRUE(t->created.has_value());
  EXPECT_EQ(t->created->seconds, 4'102'444'800);
  EXPECT_TRUE(t->unsavedFieldNames().empty());
}

TEST_F(RecordTest, QueriesByConditionWithBoundValues) {
  for (int i = 0; i < 6; ++i) {
    auto t = Task::create();
    t->taskState = i % 2;
    t->fileName = "file" + std::to_string(i) + (i == 5 ? "'; DROP TABLE Task; --" : "");
    t->localPath = i < 3 ? "/photos/a" : "/docs/b";
    ASSERT_TRUE(t->save());
  }
  struct Case {
    const char* condition;
    List args;
    std::vector<std::int64_t> ids;
  };
  const Case cases[] = {
      {"taskState = ? ORDER BY taskId DESC", {1}, {6, 4, 2}},
      {"ORDER BY taskId LIMIT ? OFFSET ?", {2, 3}, {4, 5}},
      {"localPath LIKE ? ORDER BY taskId", {"/photos%"}, {1, 2, 3}},
      {"taskId IN (?, ?, ?) ORDER BY taskId", {2, 5, 40}, {2, 5}},
      {"fileName = ?", {"file5'; DROP TABLE Task; --"}, {6}},
      {"taskId IN (SELECT taskId FROM $T WHERE taskState = ?) AND taskId > ?", {0, 3}, {5}},
      {"no_such_column = ?", {1}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> ids;
    for (auto& t : Task::instancesWhere(c.condition, c.args)) ids.push_back(t->taskId);
    EXPECT_EQ(ids, c.ids) << c.condition;
  }
  EXPECT_EQ(Task::countWhere(), 6);
  EXPECT_EQ(Task::countWhere("taskState = ? AND localPath = ?", {1, "/docs/b"}), 2);
  EXPECT_EQ(Task::countWhere("taskState = ?", {}), 0);  // a missing value fails, answers 0
  EXPECT_EQ(Task::firstInstanceWhere("ORDER BY taskId DESC")->taskId, 6);
}

TEST_F(RecordTest, InListsAreMadeOfPlaceholders) {
  for (const char* name : {"a", "it's", "x') OR 1=1 --", "b"}) {
    auto t = Task::create();
    t->fileName = name;
    ASSERT_TRUE(t->save());
  }
  struct Case {
    List leading;  // values of placeholders before the list
    List values;
    const char* text;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {{}, {}, "fileName IN ()", {}},
      {{}, {"b"}, "fileName IN (?)", {4}},
      {{}, {"it's", "x') OR 1=1 --", "none"}, "fileName IN (?, ?, ?)", {2, 3}},
      {{2}, {"a", "it's", "b"}, "fileName IN (?, ?, ?)", {4}},  // after "taskId > ?"
  };
  for (const auto& c : cases) {
    List args = c.leading;
    std::string condition = inCondition("fileName", c.values, args);
    EXPECT_EQ(condition, c.text);
    List expected = c.leading;
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(args, expected);
    if (!c.leading.empty()) condition = "taskId > ? AND " + condition;
    std::vector<std::int64_t> ids;
    for (auto& t : Task::instancesWhere(condition + " ORDER BY taskId", args)) ids.push_back(t->taskId);
    EXPECT_EQ(ids, c.ids) << condition;
  }
}

TEST_F(RecordTest, NotificationsForInsertUpdateAndDeleteArriveOnTheMainLoop) {
  auto t = Task::create();
  ASSERT_TRUE(t->save());
  EXPECT_TRUE(seen_.empty());  // not delivered before the main loop runs
  auto s = drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, kRecordsDidInsertNotification);
  EXPECT_EQ(s[0].tasks, std::vector<std::shared_ptr<Task>>{t});
  EXPECT_TRUE(s[0].onMain);

  t->taskState = 1;
  t->fileName = "b.png";
  ASSERT_TRUE(t->save());
  ASSERT_TRUE(t->save());  // nothing left to write: no second notification
  s = drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, kRecordsDidUpdateNotification);
  EXPECT_EQ(s[0].fields, (std::vector<std::string>{"taskState", "fileName"}));
  EXPECT_EQ(s[0].tasks[0], t);

  ASSERT_TRUE(t->deleteRecord());
  EXPECT_TRUE(t->isDeleted());
  s = drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, kRecordsDidDeleteNotification);
  EXPECT_EQ(s[0].tasks[0], t);
  // A deleted record is never written again.
  t->taskState = 3;
  EXPECT_FALSE(t->save());
  EXPECT_EQ(Task::countWhere(), 0);
  EXPECT_TRUE(drain().empty());
}

TEST_F(RecordTest, BulkStatementReloadsRecordsInMemory) {
  auto t = Task::create();
  t->localPath = "assets-library://1";
  ASSERT_TRUE(t->save());
  auto other = Task::create();
  ASSERT_TRUE(other->save());
  drain();

  // Unsaved changes: taskState and fileName.
  t->taskState = 1;
  t->fileName = "mine.jpg";
  ASSERT_TRUE(
      Task::executeUpdate("UPDATE $T SET taskState = ?, hasCompleted = ?, fileName = ?, uploadPhase = ? "
                          "WHERE localPath = ?",
                          {2, 1, "theirs.jpg", 1, "assets-library://1"}));
  EXPECT_EQ(t->taskState, 2);          // the row wins for taskState
  EXPECT_EQ(t->fileName, "mine.jpg");  // other unsaved fields keep their value
  EXPECT_TRUE(t->hasCompleted);        // unchanged fields take the row's value
  EXPECT_EQ(t->uploadPhase, 1);
  EXPECT_EQ(t->unsavedFieldNames(), std::vector<std::string>{"fileName"});
  auto s = drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, kRecordsDidUpdateNotification);
  EXPECT_EQ(s[0].tasks, std::vector<std::shared_ptr<Task>>{t});
  EXPECT_EQ(s[0].fields, (std::vector<std::string>{"hasCompleted", "taskState", "uploadPhase"}));

  // The kept value is still written by the next save.
  ASSERT_TRUE(t->save());
  EXPECT_EQ(Task::countWhere("fileName = ?", {"mine.jpg"}), 1);
  drain();

  ASSERT_TRUE(Task::executeUpdate("DELETE FROM $T WHERE taskId = ?", {t->taskId}));
  EXPECT_TRUE(t->isDeleted());
  EXPECT_FALSE(other->isDeleted());
  s = drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, kRecordsDidDeleteNotification);
  EXPECT_EQ(s[0].tasks, std::vector<std::shared_ptr<Task>>{t});

  EXPECT_FALSE(Task::executeUpdate("UPDATE $T SET nothing = ?", {1}));
}

TEST_F(RecordTest, RollbackLeavesNoTrace) {
  auto kept = Task::create();
  kept->fileName = "kept";
  ASSERT_TRUE(kept->save());
  drain();

  std::shared_ptr<Task> added;
  bool committed = Task::inTransaction([&](SQLiteDatabase& db, bool& rollback) {
    added = Task::create();
    ASSERT_TRUE(added->save());
    kept->fileName = "changed";
    ASSERT_TRUE(kept->save());
    ASSERT_TRUE(Task::executeUpdate("UPDATE $T SET taskState = ?", {4}));
    EXPECT_EQ(kept->taskState, 4);
    ASSERT_TRUE(kept->deleteRecord());
    EXPECT_TRUE(db.execute("INSERT INTO Entry (pathHash, name) VALUES (?, ?)", {"x", "y"}));
    rollback = true;
  });
  EXPECT_FALSE(committed);
  EXPECT_TRUE(drain().empty());  // nothing announced
  EXPECT_EQ(Task::countWhere(), 1);
  EXPECT_EQ(Entry::countWhere(), 0);
  // The records in memory are as before the transaction.
  EXPECT_FALSE(kept->isDeleted());
  EXPECT_EQ(kept->taskState, 0);
  EXPECT_EQ(kept->unsavedFieldNames(), std::vector<std::string>{"fileName"});  // "changed" is unsaved now
  EXPECT_FALSE(added->isSaved());
  EXPECT_EQ(Task::findByPrimaryKey(kept->taskId), kept);
  EXPECT_EQ(Task::firstInstanceWhere("fileName = ?", {"kept"}), kept);

  // Committed work is announced after the commit.
  committed = Task::inTransaction([&](SQLiteDatabase&, bool&) {
    ASSERT_TRUE(added->save());
    ASSERT_TRUE(kept->save());
    // A nested transaction rolled back on its own.
    Task::inTransaction([&](SQLiteDatabase&, bool& rollback) {
      auto t = Task::create();
      t->save();
      rollback = true;
    });
    EXPECT_TRUE(seen_.empty());
  });
  EXPECT_TRUE(committed);
  auto s = drain();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].tasks, std::vector<std::shared_ptr<Task>>{added});
  EXPECT_EQ(s[1].tasks, std::vector<std::shared_ptr<Task>>{kept});
  EXPECT_EQ(s[0].name, kRecordsDidInsertNotification);
  EXPECT_EQ(s[1].name, kRecordsDidUpdateNotification);
  EXPECT_EQ(Task::countWhere(), 2);
}

// Records saved in a transaction and held by nothing but the layer: its
// rollback still reaches them (no row, no entry, no notification; once
// freed, their keys are given again), also when a nested level saved them
// and was released into the level that rolls back.
TEST_F(RecordTest, ARollbackReachesInsertedRecordsNobodyElseHolds) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "saved in a released nested level" : "saved in the level rolled back");
    std::vector<std::weak_ptr<Task>> made;
    std::vector<std::int64_t> keys;
    const bool committed = Task::inTransaction([&](SQLiteDatabase&, bool& rollback) {
      auto saveSome = [&] {
        for (int i = 0; i < 3; ++i) {
          auto t = Task::create();
          t->fileName = "dropped";
          ASSERT_TRUE(t->save());
          made.push_back(t);
          keys.push_back(t->taskId);
        }  // nothing but the layer holds them now
      };
      if (nested) {
        EXPECT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) { saveSome(); }));
      } else {
        saveSome();
      }
      for (const auto& w : made) {
        auto t = w.lock();
        ASSERT_NE(t, nullptr);  // held until the transaction ends
        EXPECT_TRUE(t->isSaved());
        EXPECT_EQ(Task::findByPrimaryKey(t->taskId), t);
      }
      rollback = true;
    });
    EXPECT_FALSE(committed);
    EXPECT_TRUE(drain().empty());
    for (const auto& w : made) EXPECT_TRUE(w.expired());
    EXPECT_EQ(Task::countWhere("fileName = ?", {"dropped"}), 0);
    for (std::int64_t key : keys) EXPECT_EQ(Task::findByPrimaryKey(key), nullptr);
    auto again = Task::create();
    EXPECT_EQ(again->taskId, keys.front());  // no row took those keys
  }
}

TEST_F(RecordTest, ATransactionAnnouncesLikeChangesAsOneSet) {
  std::vector<std::shared_ptr<Task>> made;
  ASSERT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) {
    for (int i = 0; i < 3; ++i) {
      made.push_back(Task::create());
      made.back()->save();
    }
    made[0]->taskState = 1;
    made[0]->save();
    made[1]->taskState = 1;
    made[1]->save();
    made[2]->uploadPhase = 2;
    made[2]->save();
    made[2]->deleteRecord();
  }));
  auto s = drain();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].name, kRecordsDidInsertNotification);
  EXPECT_EQ(s[0].tasks, made);
  EXPECT_EQ(s[1].name, kRecordsDidUpdateNotification);
  EXPECT_EQ(s[1].tasks, (std::vector<std::shared_ptr<Task>>{made[0], made[1]}));
  EXPECT_EQ(s[1].fields, std::vector<std::string>{"taskState"});
  EXPECT_EQ(s[2].fields, std::vector<std::string>{"uploadPhase"});
  EXPECT_EQ(s[3].name, kRecordsDidDeleteNotification);
  EXPECT_EQ(s[3].tasks, std::vector<std::shared_ptr<Task>>{made[2]});
}

TEST_F(RecordTest, InsertsSavedInTurnWithOtherClassesArriveAsOneSetPerClass) {
  // A task, then an entry naming it, then an update: then the next task.
  std::vector<std::shared_ptr<Task>> made;
  std::vector<std::shared_ptr<Entry>> entries;
  std::vector<Observation> entryObservers;
  entryObservers.push_back(NotificationCenter::defaultCenter().addObserver(
      kRecordsDidInsertNotification, classObject<Entry>(), nullptr,
      [&](const Notification& n) { entries = recordsIn<Entry>(n); }));
  ASSERT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) {
    for (int i = 0; i < 3; ++i) {
      made.push_back(Task::create());
      ASSERT_TRUE(made.back()->save());
      auto entry = Entry::create();
      entry->pathHash = "entry-" + std::to_string(i);
      ASSERT_TRUE(entry->save());
      made.back()->taskState = 1;
      ASSERT_TRUE(made.back()->save());
    }
  }));
  // The inserts join their sets, so the updates stay next to each other too.
  auto s = drain();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].name, kRecordsDidInsertNotification);
  EXPECT_EQ(s[0].tasks, made);
  EXPECT_EQ(s[1].name, kRecordsDidUpdateNotification);
  EXPECT_EQ(s[1].tasks, made);
  EXPECT_EQ(s[1].fields, std::vector<std::string>{"taskState"});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2]->pathHash, "entry-2");
}

// A class stored as the record class it derives from (its schema).
class UrgentTask : public Task {};

TEST_F(RecordTest, AnInsertSetCarriesEachRecordsOwnType) {
  std::vector<const std::type_info*> types;
  Observation observer = NotificationCenter::defaultCenter().addObserver(
      kRecordsDidInsertNotification, classObject<Task>(), nullptr, [&](const Notification& n) {
        for (const Value& v : n.userInfo[kRecordsKey].list()) types.push_back(v.objectRef()->dynamicType);
      });
  std::vector<std::shared_ptr<Task>> made;
  auto save = [&](std::shared_ptr<Task> t) {
    ASSERT_TRUE(t->save());
    made.push_back(std::move(t));
  };
  // The inner transaction's set, with a subclass record first, joins the
  // outer one's after its first record.
  ASSERT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) {
    save(Task::create());
    ASSERT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) {
      save(std::make_shared<UrgentTask>());
      save(Task::create());
    }));
    save(std::make_shared<UrgentTask>());
  }));
  auto s = drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].tasks, made);
  const std::vector<const std::type_info*> expected = {&typeid(Task), &typeid(UrgentTask), &typeid(Task),
                                                       &typeid(UrgentTask)};
  ASSERT_EQ(types.size(), expected.size());
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(*types[i], *expected[i]) << i;
}

TEST_F(RecordTest, ChangesNotWrittenCanStillBeAnnounced) {
  auto t = Task::create();  // never saved
  RecordStore::shared().announce(kRecordsDidUpdateNotification, {t});
  auto s = drain();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, kRecordsDidUpdateNotification);
  EXPECT_EQ(s[0].tasks, std::vector<std::shared_ptr<Task>>{t});
  EXPECT_TRUE(s[0].fields.empty());
  EXPECT_EQ(Task::countWhere(), 0);
}

TEST_F(RecordTest, TransactionsFromTwoThreadsRunOneAfterTheOther) {
  auto worker = [](int n) {
    for (int i = 0; i < n; ++i) {
      Task::inTransaction([](SQLiteDatabase&, bool&) {
        auto a = Task::create();
        a->save();
        auto b = Task::create();
        b->save();
      });
    }
  };
  std::thread t1(worker, 50), t2(worker, 50);
  t1.join();
  t2.join();
  EXPECT_EQ(Task::countWhere(), 200);
  EXPECT_EQ(Task::firstInstanceWhere("ORDER BY taskId DESC")->taskId, 200);
}

// Rows loaded, freed and loaded again from many threads at once: while a
// row's object is in use every lookup answers that object, and an object
// freed on one thread never takes a newer object of its row out of the map.
TEST_F(RecordTest, OneObjectPerRowUnderChurnFromManyThreads) {
  constexpr int kRows = 300;
  ASSERT_TRUE(Task::inTransaction([](SQLiteDatabase&, bool&) {
    for (int i = 0; i < kRows; ++i) {
      auto t = Task::create();
      t->fileSize = static_cast<std::uint64_t>(t->taskId) * 10;
      t->save();
    }
  }));
  drain();
  Entry::inTransaction([](SQLiteDatabase&, bool&) {
    for (int i = 0; i < 50; ++i) {
      std::string key = "h";
      key += std::to_string(i);
      auto e = Entry::findOrCreateByPrimaryKey(key);
      e->serverOrder = i;
      e->save();
    }
  });
  std::atomic<int> failures{0};
  auto worker = [&](int seed) {
    std::vector<std::shared_ptr<Task>> held;
    for (int round = 0; round < 40; ++round) {
      std::int64_t from = (seed * 37 + round * 11) % kRows;
      auto some = Task::instancesWhere("taskId > ? AND taskId <= ?", {from, from + 40});
      for (const auto& t : some) {
        if (t->fileSize != static_cast<std::uint64_t>(t->taskId) * 10) ++failures;
        if (Task::findByPrimaryKey(t->taskId) != t) ++failures;
      }
      if (round % 3 == 0) held = some;  // some rows stay in use, the others are freed
      auto e = Entry::findByPrimaryKey("h" + std::to_string((seed + round) % 50));
      if (!e || Entry::findByPrimaryKey(e->pathHash) != e) ++failures;
    }
    for (const auto& t : held) {
      if (Task::findByPrimaryKey(t->taskId) != t) ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(worker, i);
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Everything was freed: each row comes back as a new object from its row.
  auto all = Task::instancesWhere();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows));
  for (const auto& t : all) {
    EXPECT_EQ(t->didInitCalls, 1);
    EXPECT_EQ(t->fileSize, static_cast<std::uint64_t>(t->taskId) * 10);
  }
}

TEST_F(RecordTest, FailedSchemaStepLeavesTheFileAtItsOldVersion) {
  auto t = Task::create();
  ASSERT_TRUE(t->save());
  RecordStore::shared().close();

  OptionalError error;
  bool opened = RecordStore::shared().open(
      dbPath(),
      [](SQLiteDatabase& db, int& version) -> OptionalError {
        EXPECT_EQ(version, 1);
        db.execute("CREATE TABLE Extra (a TEXT)");
        db.execute("ALTER TABLE Task ADD COLUMN oops");
        db.execute("ALTER TABLE Missing ADD COLUMN x TEXT");  // fails
        version = 2;
        return std::nullopt;
      },
      &error);
  EXPECT_FALSE(opened);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain, kSQLiteErrorDomain);
  EXPECT_FALSE(RecordStore::shared().isOpen());
  EXPECT_FALSE(t->save());  // no database open

  // Reopened without steps: version 1, no trace of the failed step.
  ASSERT_TRUE(RecordStore::shared().open(dbPath(), nullptr));
  int version = -1;
  std::int64_t extra = -1;
  RecordStore::shared().inDatabase([&](SQLiteDatabase* db) {
    version = db->userVersion();
    extra = db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {"Extra"}).intValue();
  });
  EXPECT_EQ(version, 1);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(Task::countWhere(), 1);
  // Records of the closed database are not written into the new one.
  t->taskState = 3;
  EXPECT_FALSE(t->save());
  EXPECT_NE(Task::findByPrimaryKey(1), t);

  // Steps may also refuse on their own.
  RecordStore::shared().close();
  opened = RecordStore::shared().open(
      dbPath(),
      [](SQLiteDatabase&, int& version) -> OptionalError {
        version = 9;
        return Error("Test", 1, std::string("refused"));
      },
      &error);
  EXPECT_FALSE(opened);
  EXPECT_EQ(error->localizedDescription(), "refused");
}

TEST_F(RecordTest, OperationsWithoutDatabaseFailQuietly) {
  RecordStore::shared().close();
  EXPECT_TRUE(Task::instancesWhere().empty());
  EXPECT_EQ(Task::countWhere(), 0);
  EXPECT_EQ(Task::findByPrimaryKey(1), nullptr);
  EXPECT_FALSE(Task::executeUpdate("DELETE FROM $T"));
  EXPECT_FALSE(Task::inTransaction([](SQLiteDatabase&, bool&) { FAIL() << "block ran"; }));
  auto t = Task::create();
  EXPECT_FALSE(t->save());
  Task stackRecord;  // not held by a shared pointer
  EXPECT_FALSE(stackRecord.save());
}

// Lists and dictionaries have no column form: a statement binding one fails
// and changes nothing, though every row would match it.
TEST_F(RecordTest, ValuesThatCannotBeBoundAreRefused) {
  auto t = Task::create();
  t->fileName = "kept";
  ASSERT_TRUE(t->save());
  ASSERT_EQ(Task::countWhere("fileName = ? OR 1 = 1", {Value("x")}), 1);  // the statements match the row
  LogCapture log;
  EXPECT_FALSE(Task::executeUpdate("UPDATE $T SET fileName = ?", List{Value(List{1, 2})}));
  EXPECT_TRUE(Task::instancesWhere("fileName = ? OR 1 = 1", {Dict{}}).empty());
  EXPECT_EQ(Task::countWhere("fileName = ? OR 1 = 1", {Value(List{})}), 0);
  EXPECT_TRUE(log.contains("statement failed"));
  EXPECT_EQ(Task::firstInstanceWhere()->fileName, "kept");
  EXPECT_TRUE(RecordStore::shared().inTransaction([](SQLiteDatabase&, bool&) {}));  // still usable
}

// The database's writes pass the file-system seam: with the disk full under
// it, saves and deletes fail with SQLite's own "full" code and say so, the
// record keeps its unsaved values until it is reverted to its row, nothing
// half-written reaches the file, and once space is back the same save goes
// through.
TEST_F(RecordTest, AFullDiskFailsTheSaveWithItsCauseAndLeavesTheRow) {
  auto t = Task::create();
  t->fileName = "kept";
  t->taskState = 1;
  ASSERT_TRUE(t->save());
  auto other = Task::create();
  ASSERT_TRUE(other->save());

  FaultInjectingFileSystem faults;
  ScopedFileSystem use(faults);
  faults.injectAlways(FileOperation::Write, FileFault::DiskFull, "records.db");
  t->taskState = 2;
  t->fileName = "changed";
  OptionalError error;
  EXPECT_FALSE(t->save(&error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kSQLiteErrorDomain, SQLITE_FULL)) << error->localizedDescription();
  EXPECT_NE(error->localizedDescription().find("database or disk is full"), std::string::npos);
  EXPECT_EQ(t->unsavedFieldNames(), (std::vector<std::string>{"taskState", "fileName"}));
  EXPECT_FALSE(other->deleteRecord(&error));
  EXPECT_TRUE(error && error->is(kSQLiteErrorDomain, SQLITE_FULL));
  EXPECT_FALSE(other->isDeleted());
  auto fresh = Task::create();
  EXPECT_FALSE(fresh->save(&error));
  EXPECT_FALSE(fresh->isSaved());
  EXPECT_GT(faults.faultsInjected(), 0);

  EXPECT_TRUE(t->revert());
  EXPECT_EQ(t->taskState, 1);
  EXPECT_EQ(t->fileName, "kept");
  EXPECT_TRUE(t->unsavedFieldNames().empty());
  EXPECT_FALSE(fresh->revert());  // no row to go back to

  faults.clear();
  t->taskState = 2;
  EXPECT_TRUE(t->save(&error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(fresh->save());
  RecordStore::shared().close();
  ASSERT_TRUE(RecordStore::shared().open(dbPath(), createTables));
  EXPECT_EQ(Task::countWhere(), 3);
  EXPECT_EQ(Task::findByPrimaryKey(t->taskId)->taskState, 2);
  EXPECT_EQ(Task::findByPrimaryKey(t->taskId)->fileName, "kept");
}

// New records inserted together end as saves of each would leave them:
// rows, keys, one object per row, nothing unsaved, and one insert set in the
// list's order (joining the transaction's set of the class). A rollback
// around them, also of a savepoint only, puts every one back to unsaved
// with its key kept, so that it can be inserted again.
TEST_F(RecordTest, RecordsInsertedTogetherEndAsSavedOneByOne) {
  enum class Around { Nothing, Transaction, RolledBack, NestedRolledBack };
  struct Case {
    const char* name;
    Around around;
  };
  const Case cases[] = {
      {"outside a transaction", Around::Nothing},
      {"inside a committed transaction", Around::Transaction},
      {"inside a rolled back transaction", Around::RolledBack},
      {"inside a savepoint rolled back, the transaction committed", Around::NestedRolledBack},
  };
  std::int64_t highestUsed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto top = Task::firstInstanceWhere("ORDER BY taskId DESC")) highestUsed = top->taskId;
    ASSERT_TRUE(Task::executeUpdate("DELETE FROM $T"));
    drain();
    // Enough records for inserts of many rows to a statement, and a rest.
    std::vector<std::shared_ptr<Task>> batch;
    for (int i = 0; i < 70; ++i) {
      batch.push_back(Task::create());
      batch.back()->fileName = "batch " + std::to_string(i);
      batch.back()->fileSize = static_cast<std::uint64_t>(i) * 1000;
    }
    // Given its key by the insert (only where the insert stays: as for a
    // single save, a key given by an insert rolled back is not kept for it).
    if (c.around == Around::Nothing || c.around == Around::Transaction) batch[1]->taskId = 0;
    const std::int64_t firstKey = batch[0]->taskId;
    EXPECT_GT(firstKey, highestUsed);  // the keys of the rows deleted are not given again
    std::shared_ptr<Task> before, after;
    bool kept = true;
    auto insert = [&] {
      before = Task::create();
      ASSERT_TRUE(before->save());
      if (c.around == Around::NestedRolledBack) {
        EXPECT_FALSE(Task::inTransaction([&](SQLiteDatabase&, bool& rollback) {
          ASSERT_TRUE(Task::insertAll(batch));
          rollback = true;
        }));
      } else {
        OptionalError error;
        ASSERT_TRUE(Task::insertAll(batch, &error));
        EXPECT_FALSE(error);
      }
      after = Task::create();
      ASSERT_TRUE(after->save());
    };
    switch (c.around) {
      case Around::Nothing:
        ASSERT_TRUE(Task::insertAll(batch));
        break;
      case Around::Transaction:
        ASSERT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) { insert(); }));
        break;
      case Around::RolledBack:
        ASSERT_FALSE(Task::inTransaction([&](SQLiteDatabase&, bool& rollback) {
          insert();
          rollback = true;
        }));
        kept = false;
        break;
      case Around::NestedRolledBack:
        ASSERT_TRUE(Task::inTransaction([&](SQLiteDatabase&, bool&) { insert(); }));
        kept = false;
        break;
    }
    auto seen = drain();
    if (kept) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].name, kRecordsDidInsertNotification);
      std::vector<std::shared_ptr<Task>> expected = batch;
      if (before) expected.insert(expected.begin(), before);
      if (after) expected.push_back(after);
      EXPECT_EQ(seen[0].tasks, expected);
      EXPECT_EQ(batch[0]->taskId, firstKey);
      EXPECT_GT(batch[1]->taskId, batch.back()->taskId);  // the next key when it was inserted
      for (const auto& t : batch) {
        EXPECT_TRUE(t->isSaved());
        EXPECT_TRUE(t->unsavedFieldNames().empty());
        EXPECT_EQ(Task::findByPrimaryKey(t->taskId), t);
      }
      EXPECT_EQ(Task::firstInstanceWhere("fileName = ?", {"batch 2"}), batch[2]);
      EXPECT_EQ(Task::countWhere("fileName LIKE 'batch %'"), 70);
      EXPECT_GT(Task::create()->taskId, batch[1]->taskId);
      continue;
    }
    // Rolled back: the rows and the records as before, apart from the key given.
    if (c.around == Around::NestedRolledBack) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].tasks, (std::vector<std::shared_ptr<Task>>{before, after}));
    } else {
      EXPECT_TRUE(seen.empty());
    }
    EXPECT_EQ(Task::countWhere("fileName LIKE 'batch %'"), 0);
    for (const auto& t : batch) {
      EXPECT_FALSE(t->isSaved());
      EXPECT_EQ(Task::findByPrimaryKey(t->taskId), nullptr);
    }
    // Their keys still count as taken by unsaved records.
    std::int64_t highest = 0;
    for (const auto& t : batch) highest = std::max(highest, t->taskId);
    EXPECT_GT(Task::create()->taskId, highest);
    ASSERT_TRUE(Task::insertAll(batch));
    EXPECT_EQ(Task::countWhere("fileName LIKE 'batch %'"), 70);
    EXPECT_EQ(Task::findByPrimaryKey(batch[2]->taskId), batch[2]);
    ASSERT_EQ(drain().size(), 1u);
  }
}

// A batch that cannot be written whole writes nothing and changes no
// record: a row refused midway (the key of a stored row), a record that is
// not new, a null one; inside a transaction, which goes on.
TEST_F(RecordTest, ABatchThatFailsMidwayLeavesNothingHalfSaved) {
  auto stored = Entry::create();
  stored->pathHash = "taken";
  ASSERT_TRUE(stored->save());
  auto deleted = Entry::create();
  deleted->pathHash = "gone";
  ASSERT_TRUE(deleted->save());
  ASSERT_TRUE(deleted->deleteRecord());
  enum class Bad { StoredKey, SavedRecord, DeletedRecord, Null, SameRecordTwice };
  struct Case {
    const char* name;
    Bad bad;
    bool inTransaction;
    int code;
    std::size_t size = 3;  // the bad record is the second, or the 41st of more
  };
  const Case cases[] = {
      {"the key of a stored row", Bad::StoredKey, false, SQLITE_CONSTRAINT},
      {"the key of a stored row, in a transaction", Bad::StoredKey, true, SQLITE_CONSTRAINT},
      {"the key of a stored row among many", Bad::StoredKey, true, SQLITE_CONSTRAINT, 100},
      {"a saved record", Bad::SavedRecord, false, SQLITE_MISUSE},
      {"a deleted record", Bad::DeletedRecord, true, SQLITE_MISUSE},
      {"a null record", Bad::Null, false, SQLITE_MISUSE},
      {"one record twice", Bad::SameRecordTwice, true, SQLITE_CONSTRAINT},
      {"one record twice among many", Bad::SameRecordTwice, false, SQLITE_CONSTRAINT, 100},
  };
  MainLoop::shared().runUntilIdle();
  std::vector<Observation> entryInserts;
  int announced = 0;
  entryInserts.push_back(NotificationCenter::defaultCenter().addObserver(
      kRecordsDidInsertNotification, classObject<Entry>(), nullptr, [&](const Notification&) { ++announced; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<Entry>> batch;
    for (std::size_t i = 0; i < c.size; ++i) {
      batch.push_back(Entry::create());
      batch.back()->pathHash = "k" + std::to_string(i);
      batch.back()->name = "name " + std::to_string(i);
    }
    const std::size_t bad = c.size > 3 ? 40 : 1;
    switch (c.bad) {
      case Bad::StoredKey: batch[bad]->pathHash = "taken"; break;
      case Bad::SavedRecord: batch[bad] = stored; break;
      case Bad::DeletedRecord: batch[bad] = deleted; break;
      case Bad::Null: batch[bad] = nullptr; break;
      case Bad::SameRecordTwice: batch[bad] = batch[bad + 1]; break;
    }
    OptionalError error;
    bool inserted = true;
    auto attempt = [&] { inserted = Entry::insertAll(batch, &error); };
    if (c.inTransaction) {
      std::shared_ptr<Entry> other = Entry::create();
      other->pathHash = "other";
      ASSERT_TRUE(Entry::inTransaction([&](SQLiteDatabase&, bool&) {
        ASSERT_TRUE(other->save());
        attempt();
      }));
      EXPECT_EQ(Entry::findByPrimaryKey("other"), other);  // the transaction went on
      ASSERT_TRUE(other->deleteRecord());
    } else {
      attempt();
    }
    MainLoop::shared().runUntilIdle();
    EXPECT_FALSE(inserted);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code & 0xff, c.code) << error->localizedDescription();
    EXPECT_EQ(Entry::countWhere("pathHash LIKE 'k%'"), 0);
    EXPECT_EQ(Entry::countWhere(), 1);
    for (const auto& e : batch) {
      if (e && e != stored && e != deleted) {
        EXPECT_FALSE(e->isSaved());
      }
    }
    EXPECT_EQ(Entry::findByPrimaryKey("k0"), nullptr);
    EXPECT_EQ(Entry::findByPrimaryKey("taken"), stored);
    // The same new records go in once the bad one is out.
    if (c.bad == Bad::StoredKey) batch[bad]->pathHash = "k" + std::to_string(bad);
    if (c.bad != Bad::StoredKey) batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(bad));
    ASSERT_TRUE(Entry::insertAll(batch));
    EXPECT_EQ(Entry::findByPrimaryKey("k0"), batch[0]);
    EXPECT_EQ(Entry::findByPrimaryKey(batch.back()->pathHash), batch.back());
    EXPECT_EQ(Entry::countWhere("pathHash LIKE 'k%'"), static_cast<std::int64_t>(batch.size()));
    ASSERT_TRUE(Entry::executeUpdate("DELETE FROM $T WHERE pathHash <> 'taken'"));
  }
  MainLoop::shared().runUntilIdle();
  // Each case's batch once it went in, and the other record of a transaction.
  int expected = 0;
  for (const Case& c : cases) expected += c.inTransaction ? 2 : 1;
  EXPECT_EQ(announced, expected);
}

}  // namespace
}  // namespace platform
