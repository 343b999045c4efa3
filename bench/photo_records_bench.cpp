// The photo records against the sqlite3 C API alone, each beside its plain
// baseline in one run. Each benchmark reports items per second of the CPU
// time of all the process's threads (the record layer works on its queue
// while the caller waits); the Time column is the wall-clock time.
//
// - Moments: 10,000 picture rows (already read into PXPictureVO values) built
//   into stored pictures (`buildPicture`, a lookup by key that finds nothing)
//   and added to 100 new moments of 100 photos each (`addPhotos`: the picture
//   saved, a membership saved, the moment's end saved), all in one
//   transaction. Baseline, BM_PlainBuildPicturesIntoMoments: raw sqlite3
//   prepared statements doing the same work in one transaction (per moment an
//   insert, per picture a lookup by key and an insert, per membership an
//   insert, per moment an update of its end), bound straight from the parsed
//   rows. BM_PlainBuildPicturesIntoMomentsWithRowObjects also makes an object
//   for each row it writes, holds it to the end and frees it on the calling
//   thread (a fuller plain side, for comparison only).
// - Load: display photos for 10,000 ids, 5,000 camera-roll photos (half of
//   them held as stored pictures of the same fast hash) and 5,000 stored
//   pictures (`loadPhotosWithIDArrayPreferringRemotePhotos`). Baseline,
//   BM_PlainTwoInQueries: the two raw "IN" queries by key (one per table,
//   every id bound), one row object per row found.
//   BM_PlainLoadPhotosPreferringRemote does the operation's whole work by
//   hand (the same statements: one pass over the camera-roll photos' row
//   numbers, ids and fast hashes, as every one of them is asked for; one
//   pass over the stored pictures' row numbers, ids and fast hashes picking
//   the pictures asked for and the first of each hash, then their range of
//   rows; the camera-roll photos that stay, by row number; the groups in
//   order, the display photos), for comparison only. The issue's baseline
//   leaves out the operation's step by fast hash.
//
//   cmake --preset release && cmake --build --preset release --target photo_records_bench
//   build/release/bench/photo_records_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "album/model/Models/PXMoment.h"
#include "album/model/Models/PXPhoto.h"
#include "album/model/Models/PXPictureVO.h"
#include "bench/sqlite_bench_support.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace {

constexpr int kMoments = 100;
constexpr int kPerMoment = 100;
constexpr int kPictures = kMoments * kPerMoment;
constexpr int kLoadIds = 10'000;

std::string freshFile(const char* name) { return benchsupport::freshFile("photo_records_bench", name); }
using benchsupport::bindText;
using benchsupport::plainQueue;

// The service's picture rows, read.
std::vector<std::shared_ptr<PXPictureVO>> pictureRows() {
  std::vector<std::shared_ptr<PXPictureVO>> rows;
  rows.reserve(kPictures);
  for (int i = 0; i < kPictures; ++i) {
    const std::string id = "L3Bob3Rvcy9JTUdf" + std::to_string(i);
    rows.push_back(PXPictureVO::initWithResponseArray(platform::Value(platform::List{
        id, "/photos/IMG_" + std::to_string(i) + ".JPG", "0123456789ABCDEF0123456789ABCDEF01234567",
        "tessel-" + std::to_string(i), "fast" + std::to_string(i), "1", std::to_string(1'000'000 + i),
        std::to_string(1'400'000'000 + i * 60), "0.75"})));
  }
  return rows;
}

std::string day(int moment) { return "2014年05月" + std::to_string(10 + moment % 20) + "日"; }

void openRecords(const char* name) {
  platform::RecordStore::shared().open(freshFile(name), QMDBManager::migrate);
}

void BM_RecordsBuildPicturesIntoMoments(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  const auto rows = pictureRows();
  for (auto _ : state) {
    state.PauseTiming();
    openRecords("records_moments.db");
    state.ResumeTiming();
    PXMoment::inTransaction([&](platform::SQLiteDatabase&, bool&) {
      for (int m = 0; m < kMoments; ++m) {
        auto moment = PXMoment::createWithDateString(day(m), 1'400'000'000 + m);
        std::vector<std::shared_ptr<PXBasePhoto>> photos;
        photos.reserve(kPerMoment);
        for (int i = 0; i < kPerMoment; ++i) photos.push_back(rows[m * kPerMoment + i]->buildPicture());
        moment->addPhotos(photos);
      }
    });
    platform::MainLoop::shared().runUntilIdle();  // deliver the insert notifications
    state.PauseTiming();
    if (QMPicture::countWhere() != kPictures || PXMomentMembership::countWhere() != kPictures)
      state.SkipWithError("wrong row count");
    platform::RecordStore::shared().close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_RecordsBuildPicturesIntoMoments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The plain moments sides' database, opened as the record side's (the same
// tables, made by the same steps; a write-ahead log, synchronous NORMAL).
sqlite3* openPlainMoments() {
  openRecords("plain_moments.db");
  return benchsupport::reopenRecordStoreFile();
}

// Their statements, prepared once a run: per moment an insert, per picture a
// lookup by key and an insert, per membership an insert, per moment an update
// of its end.
class MomentStatements {
 public:
  explicit MomentStatements(sqlite3* db) {
    sqlite3_prepare_v2(db,
                       "INSERT INTO PXMoment (id, remoteID, startAt, dateString, endAt, venueId, cityCode, "
                       "collageType, lat, lng) VALUES (?, NULL, ?, ?, 0, NULL, NULL, NULL, 0, 0)",
                       -1, &s_[0], nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM QMPicture WHERE photoID = ?", -1, &s_[1], nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO QMPicture (photoID, fastHash, time, lastModifyTime, dateString, aspectRatio, "
                       "lat, lng, fileSize, tesselId, gcid, pathBase64, hasExif) VALUES (?, ?, ?, 0, NULL, ?, 0, "
                       "0, ?, ?, ?, ?, ?)",
                       -1, &s_[2], nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO PXMomentMembership (photoID, momentID) VALUES (?, ?)", -1, &s_[3], nullptr);
    sqlite3_prepare_v2(db, "UPDATE PXMoment SET endAt = ? WHERE id = ?", -1, &s_[4], nullptr);
  }
  ~MomentStatements() { finalize(); }
  MomentStatements(const MomentStatements&) = delete;
  MomentStatements& operator=(const MomentStatements&) = delete;

  // moment, lookup, picture, member, end
  std::tuple<sqlite3_stmt*, sqlite3_stmt*, sqlite3_stmt*, sqlite3_stmt*, sqlite3_stmt*> all() const {
    return {s_[0], s_[1], s_[2], s_[3], s_[4]};
  }
  void finalize() {
    for (sqlite3_stmt*& s : s_) {
      sqlite3_finalize(s);
      s = nullptr;
    }
  }

 private:
  sqlite3_stmt* s_[5] = {};
};

// The plain moments sides' row objects (the fuller side makes one for each
// row it writes, as the record side makes its records).
struct PlainMoment {
  std::int64_t id = 0;
  std::string dateString;
  double startAt = 0, endAt = 0;
};
struct PlainPicture {
  std::string photoID;
  std::optional<std::string> fastHash, tesselId, gcid, pathBase64;
  double time = 0;
  float aspectRatio = 0;
  std::uint64_t fileSize = 0;
  bool hasExif = false;
};
struct PlainMembership {
  std::string photoID;
  std::int64_t momentID = 0;
};

// The plain moments sides, one loop for both: the statements bound straight
// from the parsed rows (the issue's baseline), or, with `kRowObjects`, from
// an object made for each row written (moment, picture, membership), held to
// the end and freed on the calling thread.
template <bool kRowObjects>
void plainBuildPicturesIntoMoments(benchmark::State& state) {
  const auto rows = pictureRows();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = openPlainMoments();
    state.ResumeTiming();
    std::vector<std::shared_ptr<PlainMoment>> moments;
    std::vector<std::shared_ptr<PlainPicture>> pictures;
    std::vector<std::shared_ptr<PlainMembership>> memberships;
    plainQueue()->sync([&] {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      MomentStatements statements(db);
      auto [moment, lookup, picture, member, end] = statements.all();
      const auto run = [&](sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("statement failed");
        sqlite3_reset(stmt);
      };
      for (int m = 0; m < kMoments; ++m) {
        PlainMoment made{m + 1, day(m), 1'400'000'000.0 + m, 0};
        PlainMoment* mo = &made;
        if constexpr (kRowObjects) {
          moments.push_back(std::make_shared<PlainMoment>(std::move(made)));
          mo = moments.back().get();
        }
        sqlite3_bind_int64(moment, 1, mo->id);
        sqlite3_bind_double(moment, 2, mo->startAt);
        sqlite3_bind_text(moment, 3, mo->dateString.data(), static_cast<int>(mo->dateString.size()), SQLITE_STATIC);
        run(moment);
        // The picture's insert and its membership's, from the row or its object.
        const auto write = [&](const auto& p) {
          sqlite3_bind_text(picture, 1, p.photoID.data(), static_cast<int>(p.photoID.size()), SQLITE_STATIC);
          bindText(picture, 2, p.fastHash);
          sqlite3_bind_double(picture, 3, static_cast<double>(p.time));
          sqlite3_bind_double(picture, 4, p.aspectRatio);
          sqlite3_bind_int64(picture, 5, static_cast<std::int64_t>(p.fileSize));
          bindText(picture, 6, p.tesselId);
          bindText(picture, 7, p.gcid);
          bindText(picture, 8, p.pathBase64);
          sqlite3_bind_int(picture, 9, p.hasExif ? 1 : 0);
          run(picture);
          mo->endAt = std::max(mo->endAt, static_cast<double>(p.time));
          sqlite3_bind_text(member, 1, p.photoID.data(), static_cast<int>(p.photoID.size()), SQLITE_STATIC);
          sqlite3_bind_int64(member, 2, mo->id);
          run(member);
        };
        for (int i = 0; i < kPerMoment; ++i) {
          const PXPictureVO& vo = *rows[m * kPerMoment + i];
          sqlite3_bind_text(lookup, 1, vo.photoID.data(), static_cast<int>(vo.photoID.size()), SQLITE_STATIC);
          if (sqlite3_step(lookup) == SQLITE_ROW) state.SkipWithError("picture already stored");
          sqlite3_reset(lookup);
          if constexpr (kRowObjects) {
            pictures.push_back(std::make_shared<PlainPicture>(PlainPicture{vo.photoID, vo.fastHash, vo.tesselId, vo.gcid,
                                                                           vo.pathBase64, static_cast<double>(vo.time),
                                                                           vo.aspectRatio, vo.fileSize, vo.hasExif}));
            memberships.push_back(std::make_shared<PlainMembership>(PlainMembership{vo.photoID, mo->id}));
            write(*pictures.back());
          } else {
            write(vo);
          }
        }
        sqlite3_bind_double(end, 1, mo->endAt);
        sqlite3_bind_int64(end, 2, mo->id);
        run(end);
      }
      statements.finalize();
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    moments.clear();
    pictures.clear();
    memberships.clear();
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
}

// The issue's baseline.
void BM_PlainBuildPicturesIntoMoments(benchmark::State& state) { plainBuildPicturesIntoMoments<false>(state); }
BENCHMARK(BM_PlainBuildPicturesIntoMoments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// An extra, fuller plain side (not the issue's baseline), for comparison only.
void BM_PlainBuildPicturesIntoMomentsWithRowObjects(benchmark::State& state) {
  plainBuildPicturesIntoMoments<true>(state);
}
BENCHMARK(BM_PlainBuildPicturesIntoMomentsWithRowObjects)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// 5,000 camera-roll photos (the even ones share their fast hash with a stored
// picture "S<i>") and 5,000 stored pictures "R<i>"; the ids asked for: every
// camera-roll photo and every "R" picture, interleaved.
std::vector<std::string> fillLoadDatabase() {
  std::vector<std::string> ids;
  PXLocalPhoto::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    for (int i = 0; i < kLoadIds / 2; ++i) {
      auto local = PXLocalPhoto::create();
      local->photoID = "assets-library://asset/asset.JPG?id=" + std::to_string(i) + "&ext=JPG";
      local->fastHash = "hash-local-" + std::to_string(i);
      local->time = 1'400'000'000 + i;
      local->save();
      auto remote = QMPicture::create();
      remote->photoID = "R" + std::to_string(i);
      remote->fastHash = "hash-remote-" + std::to_string(i);
      remote->gcid = "0123456789ABCDEF0123456789ABCDEF01234567";
      remote->save();
      if (i % 2 == 0) {
        auto copy = QMPicture::create();
        copy->photoID = "S" + std::to_string(i);
        copy->fastHash = local->fastHash;
        copy->save();
      }
      ids.push_back(local->photoID);
      ids.push_back(remote->photoID);
    }
  });
  platform::MainLoop::shared().runUntilIdle();
  return ids;
}

void BM_RecordsLoadPhotosPreferringRemote(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  openRecords("records_load.db");
  const auto ids = fillLoadDatabase();
  PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids);  // statements prepared before the timed runs
  std::size_t found = 0;
  for (auto _ : state) {
    auto photos = PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids);
    found = photos.size();
    benchmark::DoNotOptimize(photos.data());
  }
  if (found != static_cast<std::size_t>(kLoadIds)) state.SkipWithError("wrong photo count");
  state.SetItemsProcessed(state.iterations() * kLoadIds);
  platform::RecordStore::shared().close();
}
BENCHMARK(BM_RecordsLoadPhotosPreferringRemote)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

struct PlainRow {
  std::string photoID;
  std::optional<std::string> fastHash;
  double time = 0;
  float aspectRatio = 0;
  std::optional<std::string> gcid, tesselId;
};
using PlainRows = std::vector<std::shared_ptr<PlainRow>>;

// The plain load sides' database: the record side's rows, the file reopened
// with sqlite3 alone; `ids` receives the ids asked for.
sqlite3* openPlainLoad(std::vector<std::string>& ids) {
  platform::MainLoop::shared().bindToCurrentThread();
  openRecords("plain_load.db");
  ids = fillLoadDatabase();
  return benchsupport::reopenRecordStoreFile();
}

// "<head> IN (?, ?, ...)" with `n` placeholders.
std::string inStatement(const std::string& head, std::size_t n) {
  std::string text = head + " IN (";
  for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "?" : ", ?";
  return text + ")";
}

void bindKey(sqlite3_stmt* stmt, int at, std::string_view key) {
  sqlite3_bind_text(stmt, at, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}
void bindKey(sqlite3_stmt* stmt, int at, std::int64_t key) { sqlite3_bind_int64(stmt, at, key); }

// Binds every key to the statement ("IN" or a range) and reads each row into a new
// row object (a stored picture's or a camera-roll photo's columns).
template <typename Keys>
void readPlainRows(sqlite3_stmt* stmt, const Keys& keys, bool picture, PlainRows& out) {
  const auto text = [stmt](int i) -> std::optional<std::string> {
    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
  };
  for (std::size_t i = 0; i < keys.size(); ++i) bindKey(stmt, static_cast<int>(i + 1), keys[i]);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto row = std::make_shared<PlainRow>();
    row->photoID = *text(0);
    row->fastHash = text(1);
    row->time = sqlite3_column_double(stmt, 2);
    row->aspectRatio = static_cast<float>(sqlite3_column_double(stmt, picture ? 5 : 4));
    if (picture) {
      row->tesselId = text(9);
      row->gcid = text(10);
    }
    out.push_back(std::move(row));
  }
  sqlite3_reset(stmt);
}

// The issue's baseline: the two raw "IN" queries by key (one per table, every
// id bound), one row object per row found.
void BM_PlainTwoInQueries(benchmark::State& state) {
  std::vector<std::string> ids;
  sqlite3* db = openPlainLoad(ids);
  std::vector<std::string> localIds, remoteIds;
  for (const auto& id : ids) (kPhotoIDIsLocalAsset(id) ? localIds : remoteIds).push_back(id);
  sqlite3_stmt *locals = nullptr, *remotes = nullptr;
  sqlite3_prepare_v2(db, inStatement("SELECT * FROM PXLocalPhoto WHERE photoID", localIds.size()).c_str(), -1,
                     &locals, nullptr);
  sqlite3_prepare_v2(db, inStatement("SELECT * FROM QMPicture WHERE photoID", remoteIds.size()).c_str(), -1,
                     &remotes, nullptr);
  std::size_t found = 0;
  for (auto _ : state) {
    PlainRows rows;
    plainQueue()->sync([&] {
      readPlainRows(locals, localIds, false, rows);
      readPlainRows(remotes, remoteIds, true, rows);
    });
    found = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  if (found != static_cast<std::size_t>(kLoadIds)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * kLoadIds);
  sqlite3_finalize(locals);
  sqlite3_finalize(remotes);
  sqlite3_close(db);
}
BENCHMARK(BM_PlainTwoInQueries)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// An extra, fuller plain side (not the issue's baseline): what
// `loadPhotosWithIDArrayPreferringRemotePhotos` does, by hand: the same
// statements (prepared once for each text, as the record layer keeps its
// statements), the same groups in the same order, the same display photos.
void BM_PlainLoadPhotosPreferringRemote(benchmark::State& state) {
  std::vector<std::string> ids;
  sqlite3* db = openPlainLoad(ids);
  std::map<std::string, sqlite3_stmt*> prepared;
  const auto statement = [&](const std::string& text) {
    sqlite3_stmt*& stmt = prepared[text];
    if (!stmt) sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr);
    return stmt;
  };
  // Rows picked by a pass in row order, read whole: their range when the
  // pass met no other row between them, else by row number.
  struct Picked {
    std::vector<std::int64_t> rows;
    bool contiguous = true, last = false;
    void pass(std::int64_t row, bool picked) {
      if (picked) {
        if (!last && !rows.empty()) contiguous = false;
        rows.push_back(row);
      }
      last = picked;
    }
  };
  const auto readPicked = [&](const std::string& table, const Picked& picked, bool picture, PlainRows& out) {
    if (picked.rows.empty()) return;
    const std::string head = "SELECT * FROM " + table + " WHERE rowid";
    if (picked.contiguous) {
      readPlainRows(statement(head + " BETWEEN ? AND ? ORDER BY rowid"),
                    std::vector<std::int64_t>{picked.rows.front(), picked.rows.back()}, picture, out);
    } else {
      readPlainRows(statement(inStatement(head, picked.rows.size()) + " ORDER BY rowid"), picked.rows, picture, out);
    }
  };
  const auto byKey = [&](const std::string& table, std::vector<std::string_view>& keys, bool picture, PlainRows& out) {
    if (keys.empty()) return;
    std::sort(keys.begin(), keys.end());
    readPlainRows(statement(inStatement("SELECT * FROM " + table + " WHERE photoID", keys.size())), keys, picture, out);
  };
  const auto display = [](const PlainRow& row, bool picture) {
    auto photo = std::make_shared<PXPhoto>();
    photo->aspectRatio = row.aspectRatio;
    photo->fastHash = row.fastHash;
    photo->time = row.time;
    if (picture) {
      photo->remoteID.set(row.photoID);
      photo->gcid = row.gcid;
      photo->tesselId = row.tesselId;
    } else {
      photo->assetURL = row.photoID;
    }
    return photo;
  };
  const auto textOf = [](sqlite3_stmt* stmt, int i) {
    return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
  };
  std::size_t found = 0;
  for (auto _ : state) {
    std::unordered_map<std::string_view, std::size_t> positions;
    positions.reserve(ids.size());
    std::vector<std::string_view> localIds, remoteIds;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (positions.emplace(ids[i], i).second) (kPhotoIDIsLocalAsset(ids[i]) ? localIds : remoteIds).push_back(ids[i]);
    }
    const auto sorted = [&](PlainRows& rows) {
      std::vector<std::pair<std::size_t, std::shared_ptr<PlainRow>>> keyed;
      keyed.reserve(rows.size());
      for (auto& r : rows) keyed.emplace_back(positions.at(r->photoID), std::move(r));
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < keyed.size(); ++i) rows[i] = std::move(keyed[i].second);
    };
    // The camera-roll photos' rows and stored hashes: one pass over the
    // table when those asked are a third of its rows or more, else by key.
    struct LocalRow {
      std::int64_t rowid = 0;
      std::size_t position = 0;
      std::optional<std::string> hash;
      bool gapBefore = true;
    };
    std::vector<LocalRow> localRows;
    plainQueue()->sync([&] {
      if (localIds.empty()) return;
      sqlite3_stmt* most = statement("SELECT max(rowid) FROM PXLocalPhoto");
      sqlite3_step(most);
      const bool pass = sqlite3_column_int64(most, 0) <= static_cast<std::int64_t>(3 * localIds.size());
      sqlite3_reset(most);
      const std::string head = "SELECT rowid, photoID, fastHash FROM PXLocalPhoto";
      sqlite3_stmt* stmt = nullptr;
      if (pass) {
        stmt = statement(head + " ORDER BY rowid");
      } else {
        std::sort(localIds.begin(), localIds.end());
        stmt = statement(inStatement(head + " WHERE photoID", localIds.size()));
        for (std::size_t i = 0; i < localIds.size(); ++i) bindKey(stmt, static_cast<int>(i + 1), localIds[i]);
      }
      std::size_t left = localIds.size();
      bool lastWanted = false;
      while (left > 0 && sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string_view id = textOf(stmt, 1);
        auto at = kPhotoIDIsLocalAsset(id) ? positions.find(id) : positions.end();
        const bool wanted = at != positions.end();
        if (wanted) {
          LocalRow row{sqlite3_column_int64(stmt, 0), at->second};
          if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) row.hash = std::string(textOf(stmt, 2));
          row.gapBefore = !pass || !lastWanted;
          localRows.push_back(std::move(row));
          --left;
        }
        lastWanted = wanted;
      }
      sqlite3_reset(stmt);
      if (!pass) std::sort(localRows.begin(), localRows.end(), [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
    });
    std::unordered_map<std::string_view, std::shared_ptr<PlainRow>> firstOfHash;
    firstOfHash.reserve(localRows.size());
    for (const auto& r : localRows) {
      if (r.hash) firstOfHash.emplace(*r.hash, nullptr);
    }
    PlainRows pictureRows, remoteRows, stayed, replacing;
    // The stored pictures: when a hash is wanted, one pass over the
    // pictures' row numbers, ids and hashes picks the pictures asked for and
    // the first of each hash; else by key. Then the camera-roll photos that
    // stay, read whole.
    plainQueue()->sync([&] {
      if (firstOfHash.empty()) {
        byKey("QMPicture", remoteIds, true, remoteRows);
      } else {
        sqlite3_stmt* pass = statement("SELECT rowid, photoID, fastHash FROM QMPicture ORDER BY rowid");
        std::unordered_set<std::string_view> taken;
        std::vector<std::uint8_t> reasons;  // 1: asked for, 2: first of a hash
        Picked picked;
        std::size_t idsFound = 0;
        while ((taken.size() < firstOfHash.size() || idsFound < remoteIds.size()) &&
               sqlite3_step(pass) == SQLITE_ROW) {
          std::uint8_t reason = 0;
          const std::string_view id = textOf(pass, 1);
          if (!kPhotoIDIsLocalAsset(id) && positions.count(id)) reason = 1;
          if (sqlite3_column_type(pass, 2) != SQLITE_NULL) {
            auto at = firstOfHash.find(textOf(pass, 2));
            if (at != firstOfHash.end() && taken.insert(at->first).second) reason |= 2;
          }
          picked.pass(sqlite3_column_int64(pass, 0), reason != 0);
          if (reason) reasons.push_back(reason);
          if (reason & 1) ++idsFound;
        }
        sqlite3_reset(pass);
        readPicked("QMPicture", picked, true, pictureRows);
        for (std::size_t i = 0; i < pictureRows.size() && i < reasons.size(); ++i) {
          if (reasons[i] & 1) remoteRows.push_back(pictureRows[i]);
          if (reasons[i] & 2) firstOfHash[*pictureRows[i]->fastHash] = pictureRows[i];
        }
      }
      const auto replacedBy = [&](const LocalRow& row) {
        return row.hash ? firstOfHash[*row.hash] : nullptr;
      };
      Picked staying;
      for (const auto& row : localRows) {
        if (row.gapBefore) staying.pass(0, false);
        staying.pass(row.rowid, !replacedBy(row));
      }
      readPicked("PXLocalPhoto", staying, false, stayed);
      std::sort(localRows.begin(), localRows.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
      for (const auto& row : localRows) {
        if (auto picture = replacedBy(row)) replacing.push_back(std::move(picture));
      }
    });
    sorted(stayed);
    sorted(remoteRows);
    std::vector<std::shared_ptr<PXPhoto>> photos;
    photos.reserve(stayed.size() + remoteRows.size() + replacing.size());
    for (const auto& r : stayed) photos.push_back(display(*r, false));
    for (const auto& r : remoteRows) photos.push_back(display(*r, true));
    for (const auto& r : replacing) photos.push_back(display(*r, true));
    found = photos.size();
    benchmark::DoNotOptimize(photos.data());
  }
  if (found != static_cast<std::size_t>(kLoadIds)) state.SkipWithError("wrong photo count");
  state.SetItemsProcessed(state.iterations() * kLoadIds);
  for (auto& [text, stmt] : prepared) sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_PlainLoadPhotosPreferringRemote)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
