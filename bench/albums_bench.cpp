// The album records against the sqlite3 C API alone, each beside its plain
// baseline in one run (items per second of the CPU time of all the process's
// threads; the record layer works on its queue while the caller waits).
//
// - Album list: 1,000 albums merged into a table that holds 500 of them
//   (`mergeAlbums`: the 500 stored ones renamed and recounted, 500 new ones
//   inserted). The plain side runs, in one transaction with statements
//   prepared once, a lookup by remote id per album, then an update or an
//   insert.
// - Photo list: 10,000 photo rows of one album replacing its 1,000
//   memberships (`mergeRawPictures`). The plain side runs the delete and
//   10,000 inserts in one transaction.
//
//   cmake --preset release && cmake --build --preset release --target albums_bench
//   build/release/bench/albums_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Models/QMAlbum.h"
#include "bench/sqlite_bench_support.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace {

constexpr int kAlbums = 1'000;
// Of the 1,000 service rows, remote ids 1..500 match stored albums and are renamed and recounted,
// while 501..1,000 are new and inserted, so each merge does 500 updates and 500 inserts.
constexpr int kStoredAlbums = 500;
constexpr int kPhotoRows = 10'000;
// The memberships of album kAlbumId stored before each photo merge; both photo sides must remove
// all of them and leave only the 10,000 new ones.
constexpr int kOldMemberships = 1'000;
constexpr std::int64_t kAlbumId = 4242;

std::string freshFile(const char* name) { return benchsupport::freshFile("albums_bench", name); }
using benchsupport::bindText;
using benchsupport::plainQueue;

// The service's album rows: remote ids 1..1,000 with new names and counts.
std::vector<std::shared_ptr<QMAlbumVO>> albumRows() {
  std::vector<std::shared_ptr<QMAlbumVO>> rows;
  for (int i = 1; i <= kAlbums; ++i) {
    // Row i gets a base64-encoded name, a count of i % 50 and a lastModifyTime of 1,500,000,000 +
    // i, so every row differs from the "old" stored values.
    rows.push_back(QMAlbumVO::initWithResponseArray(platform::List{
        i, CommonUtil::encBase64Str("相册 " + std::to_string(i)), i % 50, 1'500'000'000 + i,
        CommonUtil::encBase64Str("/photos/" + std::to_string(i) + ".jpg"), "gcid" + std::to_string(i) + "|tessel", "",
        "0", "", 0, "tessel" + std::to_string(i)}));
  }
  return rows;
}

platform::List photoRows() {
  platform::List rows;
  for (int i = 0; i < kPhotoRows; ++i)
    rows.emplace_back(platform::List{"g", "t", "p", "h", 1, 2, "0", "0", "UGhvdG8g" + std::to_string(i)});
  return rows;
}

// A fresh database with the stored albums (remote ids 1..500, old names)
// and the album's old memberships.
void openFilled(const char* name) {
  // Every call starts from a new file with the migrated schema, so no iteration sees rows left by
  // the one before.
  platform::RecordStore::shared().open(freshFile(name), QMDBManager::migrate);
  // The 500 albums and 1,000 memberships are written in one transaction.
  QMAlbum::inTransaction([](platform::SQLiteDatabase&, bool&) {
    for (int i = 1; i <= kStoredAlbums; ++i) {
      auto album = QMAlbum::create();
      album->remoteID = i;
      album->name = "old " + std::to_string(i);
      album->save();
    }
    for (int i = 0; i < kOldMemberships; ++i) QMAlbumMembership::createWith("old" + std::to_string(i), kAlbumId);
  });
  // Drains main-loop work queued by the fill, so it does not run inside the timed part that
  // follows.
  platform::MainLoop::shared().runUntilIdle();
}

// Both plain benchmarks start from the same filled content as the record side, then take a raw
// sqlite3 handle that the caller must close.
sqlite3* reopenPlain(const char* name) {
  openFilled(name);
  return benchsupport::reopenRecordStoreFile();
}

void BM_RecordsMergeAlbums(benchmark::State& state) {
  // The record layer answers on the main loop, so the loop has to be bound to this thread before
  // runUntilIdle can deliver anything here.
  platform::MainLoop::shared().bindToCurrentThread();
  const auto rows = albumRows();
  for (auto _ : state) {
    // Filling the file and turning the rows into QMAlbum objects stay outside the timing; only the
    // merge and its delivery are measured.
    state.PauseTiming();
    openFilled("records_albums.db");
    std::vector<std::shared_ptr<QMAlbum>> albums;
    for (const auto& row : rows) albums.push_back(row->buildAlbum());
    state.ResumeTiming();
    QMAlbum::mergeAlbums(albums);
    platform::MainLoop::shared().runUntilIdle();  // deliver the notifications
    state.PauseTiming();
    // Exactly 1,000 rows and no "old" name means each stored album was matched by remote id and
    // renamed, not duplicated.
    if (QMAlbum::countWhere() != kAlbums || QMAlbum::countWhere("name LIKE 'old%'") != 0)
      state.SkipWithError("wrong albums");
    albums.clear();
    // Closing lets the next iteration open a new file through openFilled.
    platform::RecordStore::shared().close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAlbums);
}
BENCHMARK(BM_RecordsMergeAlbums)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PlainMergeAlbums(benchmark::State& state) {
  const auto rows = albumRows();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = reopenPlain("plain_albums.db");
    state.ResumeTiming();
    // Runs on a queue while this thread waits, as the record layer does; the process CPU time
    // counts both threads.
    plainQueue()->sync([&] {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt *lookup = nullptr, *update = nullptr, *insert = nullptr;
      // Column 0 of this SELECT * is read as the row id that the update's WHERE clause binds.
      sqlite3_prepare_v2(db, "SELECT * FROM QMAlbum WHERE remoteID = ? LIMIT 1", -1, &lookup, nullptr);
      sqlite3_prepare_v2(db,
                         "UPDATE QMAlbum SET name = ?, pictureCount = ?, lastModifyTime = ?, coverPath = ?, "
                         "coverGCID = ?, coverTesselID = ? WHERE id = ?",
                         -1, &update, nullptr);
      sqlite3_prepare_v2(db,
                         "INSERT INTO QMAlbum (id, name, remoteID, pictureCount, lastModifyTime, coverPath, "
                         "coverGCID, coverTesselID, isShared, shareKey, shareTime, deviceUserId) VALUES (NULL, ?, ?, "
                         "?, ?, ?, ?, ?, 0, NULL, 0, NULL)",
                         -1, &insert, nullptr);
      for (const auto& vo : rows) {
        sqlite3_bind_int64(lookup, 1, vo->remoteID);
        const bool found = sqlite3_step(lookup) == SQLITE_ROW;
        const std::int64_t id = found ? sqlite3_column_int64(lookup, 0) : 0;
        // Reset lets the one prepared lookup serve all 1,000 rows.
        sqlite3_reset(lookup);
        sqlite3_stmt* s = found ? update : insert;
        // Parameter positions differ per statement: the update binds name 1, count 2, time 3,
        // cover fields 4–6 and id 7; the insert binds name 1, remoteID 2, count 3, time 4 and
        // cover fields 5–7.
        int at = 1;
        // SQLITE_STATIC suffices because the string lives in rows, which outlasts the step.
        sqlite3_bind_text(s, at++, vo->name.data(), static_cast<int>(vo->name.size()), SQLITE_STATIC);
        if (!found) sqlite3_bind_int64(s, at++, vo->remoteID);
        sqlite3_bind_int64(s, at++, static_cast<std::int64_t>(vo->pictureCount));
        sqlite3_bind_int64(s, at++, vo->lastModifyTime);
        bindText(s, at++, vo->coverPath);
        bindText(s, at++, vo->coverGCID);
        bindText(s, at++, vo->coverTesselID);
        if (found) sqlite3_bind_int64(s, at++, id);
        // SkipWithError marks the run as failed, but the loop still goes on to the remaining rows.
        if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("statement failed");
        sqlite3_reset(s);
      }
      // All statements are finalized before COMMIT.
      for (sqlite3_stmt* s : {lookup, update, insert}) sqlite3_finalize(s);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAlbums);
}
BENCHMARK(BM_PlainMergeAlbums)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RecordsMergeRawPictures(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  const auto rows = photoRows();
  for (auto _ : state) {
    state.PauseTiming();
    openFilled("records_photos.db");
    // The album with remote id kAlbumId is the one that already holds the 1,000 old memberships
    // from openFilled.
    auto album = QMAlbum::create();
    album->remoteID = kAlbumId;
    album->save();
    state.ResumeTiming();
    album->mergeRawPictures(rows);
    platform::MainLoop::shared().runUntilIdle();
    state.PauseTiming();
    // Exactly 10,000 means the old 1,000 were removed and each photo row added one membership.
    if (QMAlbumMembership::countWhere("albumID = ?", {kAlbumId}) != kPhotoRows) state.SkipWithError("wrong count");
    album.reset();
    platform::RecordStore::shared().close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPhotoRows);
}
BENCHMARK(BM_RecordsMergeRawPictures)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PlainMergeRawPictures(benchmark::State& state) {
  const auto rows = photoRows();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = reopenPlain("plain_photos.db");
    state.ResumeTiming();
    plainQueue()->sync([&] {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt *remove = nullptr, *insert = nullptr;
      sqlite3_prepare_v2(db, "DELETE FROM QMAlbumMembership WHERE albumID = ?", -1, &remove, nullptr);
      sqlite3_prepare_v2(db, "INSERT INTO QMAlbumMembership (id, photoID, albumID) VALUES (NULL, ?, ?)", -1, &insert,
                         nullptr);
      // Removes the old 1,000 memberships inside the same transaction as the inserts.
      sqlite3_bind_int64(remove, 1, kAlbumId);
      sqlite3_step(remove);
      for (const auto& row : rows) {
        // Rows that are not lists of at least nine elements are skipped; all rows built by
        // photoRows pass this check.
        if (!row.isList() || row.size() < 9) continue;
        const std::string id = row.at(8).stringValue();
        // SQLITE_TRANSIENT makes SQLite copy the text, since id is destroyed at the end of each
        // loop turn.
        sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, kAlbumId);
        if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(insert);
      }
      for (sqlite3_stmt* s : {remove, insert}) sqlite3_finalize(s);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  // Items counted per photo row, so both photo sides report comparable items per second.
  state.SetItemsProcessed(state.iterations() * kPhotoRows);
}
BENCHMARK(BM_PlainMergeRawPictures)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
