// The record layer against the sqlite3 C API alone: 100,000 rows inserted in
// one transaction, then read back by a condition. Each benchmark reports rows
// per second (items_per_second) of the CPU time of all the process's threads
// (the work runs on a queue's thread while the caller waits), which stays
// steady on a loaded machine; the Time column is the wall-clock time.
//
// Both sides do the same work with the same statements, on databases opened
// alike (write-ahead log, synchronous NORMAL), and both make their row
// objects on the queue's thread and free them on the caller's:
// - Insert: one hop to a serial queue, BEGIN, the same 10-column INSERT
//   prepared once and run per row with every value bound (integers as int64,
//   texts without a copy), COMMIT. Each row is an object made and filled by
//   the caller, held until the end and then freed: BenchTask records through
//   `create()` / `save()` inside `inTransaction` (whose insert notification
//   holds them until the main loop delivers it), or a shared Row struct.
// - Read back: one hop to a serial queue, "SELECT * ... WHERE taskPriority
//   >= ? AND hasCompleted = ? ORDER BY taskId" with two bound values, each row
//   read into a new object that is handed to the caller and freed when the
//   caller drops the list. The layer also keeps each object in its identity
//   map and a snapshot of its values for change tracking; nothing else holds
//   the records, so every pass makes every object from its row.
//
//   cmake --preset release && cmake --build --preset release --target record_bench
//   build/release/bench/record_bench
//
// Steadiness: each benchmark first runs one untimed pass of its own work, so
// that neither side pays for growing the heap (and the file) from nothing in
// its timed passes, whichever runs first; then every repetition runs the same
// fixed number of passes (iterations) on both sides.
//
// BM_InsertPairs and BM_QueryPairs run the same passes of both sides in
// turn and report the median ratio of their CPU times ("ratio", the layer's
// over the plain side's): on a shared machine, whose load moves the separate
// benchmarks' times from one minute to the next, both passes of a pair meet
// the same load.
//
// RECORD_BENCH_ROWS=10000 sets another row count, RECORD_BENCH_PASSES another
// number of timed passes. For instruction counts, which ignore load, run one
// benchmark under callgrind with 1 and with 2 passes: the difference is one
// pass of that benchmark, on every thread, with nothing else in it (an insert
// pass also counts the untimed opening and closing of its fresh database):
//   RECORD_BENCH_ROWS=10000 RECORD_BENCH_PASSES=1 valgrind --tool=callgrind
//   build/release/bench/record_bench --benchmark_filter='^BM_SqliteQuery/'
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_cleanup.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"

namespace {

int countFromEnv(const char* name, int fallback) {
  const char* env = std::getenv(name);
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : fallback;
}
const int kRows = countFromEnv("RECORD_BENCH_ROWS", 100'000);

// The heap keeps what it has grown to: freed memory is neither given back
// to the system nor taken in separate mappings, so that no pass pays page
// faults for memory an earlier pass held (whether the allocator gives it
// back depends on where its last free block lies, not on the work).
const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  return true;
}();
// Timed passes per repetition: about a second of each side at 100,000 rows.
const int kInsertPasses = countFromEnv("RECORD_BENCH_PASSES", 4);
const int kQueryPasses = countFromEnv("RECORD_BENCH_PASSES", 12);

class BenchTask : public platform::RecordOf<BenchTask> {
 public:
  std::int64_t taskId = 0;
  std::int32_t taskState = 0;
  std::int32_t uploadPhase = 0;
  std::int32_t taskPriority = 1;
  std::int64_t taskCreatedTime = 0;
  bool hasCompleted = false;
  std::optional<std::string> localPath;
  std::optional<std::string> fileName;
  std::optional<std::string> gcid;
  std::uint64_t fileSize = 0;

  static platform::RecordSchema describeRecord() {
    return platform::RecordSchema::of<BenchTask>("BenchTask",
                                                 {
                                                     {"taskId", &BenchTask::taskId},
                                                     {"taskState", &BenchTask::taskState},
                                                     {"uploadPhase", &BenchTask::uploadPhase},
                                                     {"taskPriority", &BenchTask::taskPriority},
                                                     {"taskCreatedTime", &BenchTask::taskCreatedTime},
                                                     {"hasCompleted", &BenchTask::hasCompleted},
                                                     {"localPath", &BenchTask::localPath},
                                                     {"fileName", &BenchTask::fileName},
                                                     {"gcid", &BenchTask::gcid},
                                                     {"fileSize", &BenchTask::fileSize},
                                                 })
        .autoIncrementKey("taskId");
  }
};

const char* const kCreate =
    "CREATE TABLE IF NOT EXISTS BenchTask (taskId INTEGER PRIMARY KEY AUTOINCREMENT, taskState INTEGER, "
    "uploadPhase INTEGER, taskPriority INTEGER, taskCreatedTime INTEGER, hasCompleted BOOLEAN NOT NULL DEFAULT 0, "
    "localPath TEXT, fileName TEXT, gcid TEXT, fileSize INTEGER)";
const char* const kInsert =
    "INSERT INTO BenchTask (taskId, taskState, uploadPhase, taskPriority, taskCreatedTime, hasCompleted, "
    "localPath, fileName, gcid, fileSize) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kSelect = "SELECT * FROM BenchTask WHERE taskPriority >= ? AND hasCompleted = ? ORDER BY taskId";

// The plain side's row object: the same fields as BenchTask.
struct Row {
  std::int64_t taskId = 0;
  std::int32_t taskState = 0, uploadPhase = 0, taskPriority = 1;
  std::int64_t taskCreatedTime = 0;
  bool hasCompleted = false;
  std::optional<std::string> localPath, fileName, gcid;
  std::uint64_t fileSize = 0;
};

std::string fileName(int i) { return "IMG_" + std::to_string(i) + ".JPG"; }
std::string localPath(int i) { return "assets-library://asset/asset.JPG?id=" + std::to_string(i); }
const std::string kGcid = "0123456789ABCDEF0123456789ABCDEF01234567";

std::string freshFile(const char* name) {
  static std::string dir = benchsupport::temporaryFolder("record_bench");
  std::string path = dir + "/" + name;
  for (const char* suffix : {"", "-journal", "-wal"}) std::filesystem::remove(path + suffix);
  return path;
}

// The plain runs work on a serial queue too, as the record layer does, so both
// allocate on a worker thread under the same conditions (one hop per run).
const platform::DispatchQueuePtr& plainQueue() {
  static platform::DispatchQueuePtr q = platform::DispatchQueue::serial("bench.plain");
  return q;
}

// Opened as the record layer opens its database: no per-call locking, a
// write-ahead log, flushed at checkpoints (synchronous NORMAL). SQLite's
// defaults (a rollback journal, a full sync at every commit) would measure
// the disk rather than the layer.
void openPlain(const std::string& path, sqlite3** db) {
  sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(*db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(*db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
}

platform::OptionalError createTable(platform::SQLiteDatabase& db, int& version) {
  db.execute(kCreate);
  version = 1;
  return std::nullopt;
}

// The values of row `i`, set alike on both sides' objects (BenchTask, Row).
template <typename R>
void fillRow(R& r, int i) {
  r.taskPriority = i % 2;
  r.taskCreatedTime = 1'700'000'000 + i;
  r.localPath = localPath(i);
  r.fileName = fileName(i);
  r.gcid = kGcid;
  r.fileSize = 1'000'000 + static_cast<std::uint64_t>(i);
}

void fillWithRecords() {
  BenchTask::inTransaction([](platform::SQLiteDatabase&, bool&) {
    for (int i = 0; i < kRows; ++i) {
      auto t = BenchTask::create();
      fillRow(*t, i);
      t->save();
    }
  });
}

// The process's CPU time so far, in seconds (both sides' work runs on a
// queue's thread while the caller waits).
double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Where a pass counts its time: the benchmark's own timer (`state`), or a
// sum of process CPU seconds of its own (`cpu`, for the pairs below), or
// neither (the untimed warm-up). A pass starts with the clock running and
// stops it for its set-up and tear-down.
struct PassClock {
  benchmark::State* state = nullptr;
  double* cpu = nullptr;

  void pause() const {
    if (state) state->PauseTiming();
    if (cpu) *cpu += processCpuSeconds();
  }
  void resume() const {
    if (state) state->ResumeTiming();
    if (cpu) *cpu -= processCpuSeconds();
  }
};

// One insert pass of the record layer: a fresh database (opened and closed
// untimed), every row saved in one transaction, the insert notification
// delivered (which frees the records).
void recordInsertPass(const PassClock& clock) {
  clock.pause();
  platform::RecordStore::shared().open(freshFile("records.db"), createTable);
  clock.resume();
  fillWithRecords();
  platform::MainLoop::shared().runUntilIdle();  // deliver the insert notifications
  clock.pause();
  platform::RecordStore::shared().close();
  clock.resume();
}

void BM_RecordLayerInsert(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  recordInsertPass({});  // warm-up
  for (auto _ : state) recordInsertPass({&state});
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RecordLayerInsert)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(kInsertPasses);

// Like the record layer: each row is an object made and filled by the caller
// (held until the end, as the layer's insert notification holds its records
// until delivered), inserted with the same statement in one transaction on
// one hop to a serial queue, and freed on the calling thread.
// `failed` is set when a row could not be inserted.
void plainInsertPass(const PassClock& clock, bool& failed) {
  clock.pause();
  sqlite3* db = nullptr;
  openPlain(freshFile("plain.db"), &db);
  sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
  clock.resume();
  std::vector<std::shared_ptr<Row>> made;
  plainQueue()->sync([&] {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    auto text = [&](int at, const std::optional<std::string>& s) {
      if (s) {
        sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
      } else {
        sqlite3_bind_null(stmt, at);
      }
    };
    for (int i = 0; i < kRows; ++i) {
      auto r = std::make_shared<Row>();
      r->taskId = i + 1;
      fillRow(*r, i);
      sqlite3_bind_int64(stmt, 1, r->taskId);
      sqlite3_bind_int64(stmt, 2, r->taskState);
      sqlite3_bind_int64(stmt, 3, r->uploadPhase);
      sqlite3_bind_int64(stmt, 4, r->taskPriority);
      sqlite3_bind_int64(stmt, 5, r->taskCreatedTime);
      sqlite3_bind_int64(stmt, 6, r->hasCompleted ? 1 : 0);
      text(7, r->localPath);
      text(8, r->fileName);
      text(9, r->gcid);
      sqlite3_bind_int64(stmt, 10, static_cast<std::int64_t>(r->fileSize));
      if (sqlite3_step(stmt) != SQLITE_DONE) failed = true;
      sqlite3_reset(stmt);
      made.push_back(std::move(r));
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  made.clear();
  clock.pause();
  sqlite3_close(db);
  clock.resume();
}

void BM_SqliteInsert(benchmark::State& state) {
  bool failed = false;
  plainInsertPass({}, failed);  // warm-up
  for (auto _ : state) plainInsertPass({&state}, failed);
  if (failed) state.SkipWithError("insert failed");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(kInsertPasses);

// One query pass of the record layer. Nothing else holds the records, so
// each pass makes every object from its row.
std::vector<std::shared_ptr<BenchTask>> recordQueryPass() {
  return BenchTask::instancesWhere("taskPriority >= ? AND hasCompleted = ? ORDER BY taskId", {0, 0});
}

// The record layer's database of the query passes, with its rows, and one
// pass run: the statement is prepared before the timed passes (as the plain
// side prepares its own) and the heap has grown.
void openRecordQuery() {
  platform::MainLoop::shared().bindToCurrentThread();
  platform::RecordStore::shared().open(freshFile("records_query.db"), createTable);
  fillWithRecords();
  platform::MainLoop::shared().runUntilIdle();
  recordQueryPass();
}

void BM_RecordLayerQuery(benchmark::State& state) {
  openRecordQuery();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto found = recordQueryPass();
    rows = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * kRows);
  platform::RecordStore::shared().close();
}
BENCHMARK(BM_RecordLayerQuery)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(kQueryPasses);

// One query pass of the plain side: the rows are made on the queue and
// handed to the caller, as the record layer does.
std::vector<std::shared_ptr<Row>> plainQueryPass(sqlite3_stmt* stmt) {
  auto text = [](sqlite3_stmt* s, int i) -> std::optional<std::string> {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
  };
  std::vector<std::shared_ptr<Row>> found;
  plainQueue()->sync([&] {
    sqlite3_bind_int64(stmt, 1, 0);
    sqlite3_bind_int64(stmt, 2, 0);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto r = std::make_shared<Row>();
      r->taskId = sqlite3_column_int64(stmt, 0);
      r->taskState = sqlite3_column_int(stmt, 1);
      r->uploadPhase = sqlite3_column_int(stmt, 2);
      r->taskPriority = sqlite3_column_int(stmt, 3);
      r->taskCreatedTime = sqlite3_column_int64(stmt, 4);
      r->hasCompleted = sqlite3_column_int(stmt, 5) != 0;
      r->localPath = text(stmt, 6);
      r->fileName = text(stmt, 7);
      r->gcid = text(stmt, 8);
      r->fileSize = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 9));
      found.push_back(std::move(r));
    }
    sqlite3_reset(stmt);
  });
  return found;
}

// The plain side's database of the query passes (`db`), with the same rows,
// and its prepared query, run once (as the layer keeps its statements and
// runs one pass first).
sqlite3_stmt* openPlainQuery(sqlite3** db) {
  openPlain(freshFile("plain_query.db"), db);
  sqlite3_exec(*db, kCreate, nullptr, nullptr, nullptr);
  sqlite3_exec(*db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(*db, kInsert, -1, &ins, nullptr);
  for (int i = 0; i < kRows; ++i) {
    std::string path = localPath(i), name = fileName(i);
    sqlite3_bind_int64(ins, 1, i + 1);
    sqlite3_bind_int(ins, 2, 0);
    sqlite3_bind_int(ins, 3, 0);
    sqlite3_bind_int(ins, 4, i % 2);
    sqlite3_bind_int64(ins, 5, 1'700'000'000 + i);
    sqlite3_bind_int(ins, 6, 0);
    sqlite3_bind_text(ins, 7, path.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 8, name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 9, kGcid.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 10, 1'000'000 + i);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(*db, "COMMIT", nullptr, nullptr, nullptr);

  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(*db, kSelect, -1, &stmt, nullptr);
  plainQueryPass(stmt);
  return stmt;
}

void BM_SqliteQuery(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = openPlainQuery(&db);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto found = plainQueryPass(stmt);
    rows = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteQuery)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(kQueryPasses);

// Side by side: passes of the two sides alternate (the layer's, the plain
// one's, then the plain one's first), each timed in process CPU seconds, so
// that both sides of a pair meet the same load of a shared machine, where
// the separate benchmarks above run seconds apart. Reports the median of
// the pairs' ratios (layer / plain) and each side's median pass in ms.
template <typename Layer, typename Plain>
void runPairs(benchmark::State& state, Layer layerPass, Plain plainPass) {
  std::vector<double> ratios, layerMs, plainMs;
  for (auto _ : state) {
    state.PauseTiming();
    double layer = 0, plain = 0;
    auto timed = [](auto& pass, double& cpu) {
      const PassClock clock{nullptr, &cpu};
      clock.resume();
      pass(clock);
      clock.pause();
    };
    if (ratios.size() % 2 == 0) {
      timed(layerPass, layer);
      timed(plainPass, plain);
    } else {
      timed(plainPass, plain);
      timed(layerPass, layer);
    }
    ratios.push_back(layer / plain);
    layerMs.push_back(layer * 1e3);
    plainMs.push_back(plain * 1e3);
    state.ResumeTiming();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ratio"] = median(ratios);
  state.counters["layer_ms"] = median(layerMs);
  state.counters["plain_ms"] = median(plainMs);
}

void BM_InsertPairs(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  bool failed = false;
  recordInsertPass({});  // warm-up, both sides
  plainInsertPass({}, failed);
  runPairs(state, recordInsertPass, [&](const PassClock& clock) { plainInsertPass(clock, failed); });
  if (failed) state.SkipWithError("insert failed");
}
BENCHMARK(BM_InsertPairs)->Unit(benchmark::kMillisecond)->Iterations(3 * kInsertPasses);

void BM_QueryPairs(benchmark::State& state) {
  openRecordQuery();
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = openPlainQuery(&db);
  std::size_t layerRows = 0, plainRows = 0;
  runPairs(
      state,
      [&](const PassClock&) { layerRows = recordQueryPass().size(); },
      [&](const PassClock&) { plainRows = plainQueryPass(stmt).size(); });
  if (layerRows != static_cast<std::size_t>(kRows) || plainRows != layerRows) {
    state.SkipWithError("wrong row count");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  platform::RecordStore::shared().close();
}
BENCHMARK(BM_QueryPairs)->Unit(benchmark::kMillisecond)->Iterations(3 * kQueryPasses);

}  // namespace
