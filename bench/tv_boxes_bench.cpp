// The TV boxes and the album picker, each beside its plain baseline in one
// run (paired passes, the process's CPU seconds: the record layer works on
// its queue while the caller waits; the ratio is the median of the pairs').
//
// - Box list: 500 boxes of 10 albums each stored as the TV box manager
//   stores a list (every stored box erased and each row read by the box
//   record, its albums bound, in one transaction), against the same rows
//   written by plain INSERT statements through SQLiteDatabase in one
//   transaction.
// - Album picker: the picker over 1,000 stored albums opened in a window,
//   its list read and scrolled to its end through the UI driver, against
//   reading the same albums in "lastModifyTime desc".
//
//   cmake --preset release && cmake --build --preset release --target tv_boxes_bench
//   build/release/bench/tv_boxes_bench        (TV_BOXES_BENCH_PASSES: passes, 7)
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Models/QMAlbum.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "bench/paired_passes.h"
#include "bench/sqlite_bench_support.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "share/TVModule/QMTVManager.h"

namespace {

constexpr int kBoxes = 500;
constexpr int kAlbumsPerBox = 10;
constexpr int kPickerAlbums = 1'000;

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <typename F>
std::function<double()> timedProcess(F f) {
  return [f]() mutable {
    const double t0 = processCpuSeconds();
    f();
    return processCpuSeconds() - t0;
  };
}

platform::Value boxRows() {
  platform::List rows;
  for (int b = 0; b < kBoxes; ++b) {
    platform::List albums;
    for (int a = 0; a < kAlbumsPerBox; ++a) {
      const int id = b * kAlbumsPerBox + a + 1;
      albums.emplace_back(platform::List{id, CommonUtil::encBase64Str("相册 " + std::to_string(id))});
    }
    rows.emplace_back(platform::List{"TV" + std::to_string(b), CommonUtil::encBase64Str("电视 " + std::to_string(b)),
                                     "SER" + std::to_string(100000 + b), std::move(albums)});
  }
  return platform::Value(std::move(rows));
}

void openFresh(const char* name) {
  platform::RecordStore::shared().close();
  platform::RecordStore::shared().open(benchsupport::freshFile("tv_boxes_bench", name), QMDBManager::migrate);
}

void BM_BoxListStoredByTheManagerAgainstPlainInserts(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  const platform::Value rows = boxRows();
  auto manager = [&] {
    openFresh("manager.db");
    const double t = timedProcess([&] {
      if (!QMTVManager::storeTVRows(rows)) state.SkipWithError("not stored");
      platform::MainLoop::shared().runUntilIdle();  // deliver the notifications
    })();
    if (QMTV::countWhere() != kBoxes || QMAlbum::countWhere("deviceUserId IS NOT NULL") != kBoxes * kAlbumsPerBox)
      state.SkipWithError("wrong boxes");
    return t;
  };
  auto plain = [&] {
    openFresh("plain.db");
    return timedProcess([&] {
      platform::RecordStore::shared().inDatabase([&](platform::SQLiteDatabase* db) {
        db->execute("BEGIN");
        db->execute("DELETE FROM QMTV");
        for (const auto& row : rows.list()) {
          const std::string uid = row.at(0).stringValue();
          db->execute("INSERT INTO QMTV (deviceUserId, deviceSerial, deviceName) VALUES (?, ?, ?)",
                      {uid, row.at(2).stringValue(), CommonUtil::decodeBase64Str(row.at(1).stringValue()).value_or("")});
          for (const auto& album : row.at(3).list())
            db->execute("INSERT INTO QMAlbum (name, remoteID, deviceUserId) VALUES (?, ?, ?)",
                        {CommonUtil::decodeBase64Str(album.at(1).stringValue()).value_or(""), album.at(0).intValue(),
                         uid});
        }
        db->execute("COMMIT");
      });
    })();
  };
  bench::pairedPasses(state, bench::passesFrom("TV_BOXES_BENCH_PASSES"), manager, plain, "manager_ms", "plain_ms");
  platform::RecordStore::shared().close();
}
BENCHMARK(BM_BoxListStoredByTheManagerAgainstPlainInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AlbumPickerScrolledAgainstReadingTheAlbums(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  openFresh("picker.db");
  QMAlbum::inTransaction([](platform::SQLiteDatabase&, bool&) {
    for (int i = 1; i <= kPickerAlbums; ++i) {
      auto album = QMAlbum::create();
      album->remoteID = i;
      album->name = "相册 " + std::to_string(i);
      album->pictureCount = static_cast<std::uint64_t>(i % 40);
      album->lastModifyTime = 1'500'000'000 + i;
      album->save();
    }
  });
  platform::MainLoop::shared().runUntilIdle();
  platform::UiDriver ui(platform::ScreenProfile::phone320x568);
  PXRegisterAlbumPicker();
  auto picker = [&] {
    std::shared_ptr<PXSelectAlbumViewController> screen;
    const double t = timedProcess([&] {
      screen = PXSelectAlbumViewController::initForAddPhotos({});
      ui.window().setRootViewController(std::make_shared<platform::NavigationController>(screen));
      ui.settle();
      screen->refreshList();
      ui.settle();
      auto& table = *screen->talbleView();
      const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
      ui.scrollTo(table, {0, end});
      ui.settle();
    })();
    if (screen->albums().size() != kPickerAlbums || screen->talbleView()->visibleCells().empty())
      state.SkipWithError("wrong albums");
    ui.window().setRootViewController(nullptr);
    ui.settle();
    return t;
  };
  auto plain = [&] {
    return timedProcess([&] {
      auto albums = QMAlbum::instancesWhere("ORDER BY lastModifyTime desc");
      if (albums.size() != kPickerAlbums) state.SkipWithError("wrong albums");
      benchmark::DoNotOptimize(albums);
    })();
  };
  bench::pairedPasses(state, bench::passesFrom("TV_BOXES_BENCH_PASSES"), picker, plain, "picker_ms", "read_ms");
  platform::RecordStore::shared().close();
}
BENCHMARK(BM_AlbumPickerScrolledAgainstReadingTheAlbums)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
