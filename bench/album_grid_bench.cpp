// The album content grid at the scale of a large album.
//
// An album of 10,000 stored photos at the local album service (in this
// process, over real HTTP on loopback), their picture records in the
// per-user database. In one run, pass after pass (bench/paired_passes.h):
//
// - grid: a new PXPictureListViewController for the album pushed (on a 375
//   by 667 phone), its photo list fetched and merged (`getPhotosInAlbum`),
//   its items built and the grid reloaded (`refreshList`), then scrolled to
//   its end through `UiDriver::scrollTo`, and popped;
// - plain: the same photo list fetched and merged through `QMAlbumManager`
//   alone, then the album's photos read (`fetchAllPhotos`).
//
// Reported: the median of the pairs' ratios ("ratio", grid over plain; it
// must stay at or below 1.5: showing and scrolling the grid must cost little
// beside getting its photos), each side's median pass ("grid_ms",
// "plain_ms"), and the most cells the grid held realised at any step of the
// scroll ("cells_max") against the cells on screen plus one row
// ("cells_allowed").
//
// CPU time of the whole process (the service's threads do the same work on
// both sides).
//
//   cmake --preset release && cmake --build --preset release --target album_grid_bench
//   build/release/bench/album_grid_bench
//
// ALBUM_GRID_BENCH_PASSES sets another number of timed passes (default 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXPictureListViewController.h"
#include "app/View/QMAppInterface.h"
#include "app/ViewController/QMBaseViewController.h"
#include "bench/album_services_support.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/paths.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/album_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_call.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"
#include "testing/storage_service.h"

using namespace platform;

namespace {

constexpr int kPhotos = 10'000;
constexpr const char* kUid = "U-grid";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "album_grid_bench: %s\n", what);
  std::abort();
}

int passes() { return bench::passesFrom("ALBUM_GRID_BENCH_PASSES"); }

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Fixture : benchsupport::AlbumServices {
  std::unique_ptr<UiDriver> ui;
  std::shared_ptr<QMAlbum> album;
  std::shared_ptr<NavigationController> nav;

  Fixture() : AlbumServices("album_grid_bench", kUid) {

    // The album at the service and its pictures here.
    auto [errNo, added] = localsvc::callGateway(
        service.port(), "addAlbum",
        Value{{"uid", kUid}, {"sid", sid}, {"name", CommonUtil::encBase64Str("大相册")}}, "127.0.0.1");
    if (errNo != "0") fail("the album was refused");
    const std::int64_t albumId = added["albumId"].intValue();
    List ids;
    std::vector<std::shared_ptr<QMPicture>> pictures;
    for (int i = 0; i < kPhotos; ++i) {
      const std::string id = "P" + std::to_string(i);
      ids.push_back(Value(id));
      auto p = QMPicture::create();
      p->photoID = id;
      p->time = 1'600'000'000 + i;
      pictures.push_back(p);
    }
    // In batches of 100 (the service stores each membership on its own), each
    // sent again when a busy machine let it time out (adding is idempotent).
    for (std::size_t from = 0; from < ids.size(); from += 100) {
      List batch(ids.begin() + static_cast<std::ptrdiff_t>(from),
                 ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + 100)));
      std::string setErr;
      for (int attempt = 0; attempt < 3 && setErr != "0"; ++attempt)
        setErr = localsvc::callGateway(service.port(), "setAlbumPhotoByPhotoId",
                                       Value{{"uid", kUid},
                                             {"sid", sid},
                                             {"albumId", albumId},
                                             {"setType", 1},
                                             {"photoIdList", batch}},
                                       "127.0.0.1")
                     .first;
      if (setErr != "0") {
        std::fprintf(stderr, "ERRNO %s\n", setErr.c_str());
        fail("the album's photos were refused");
      }
    }
    QMPicture::insertAll(pictures);
    album = QMAlbum::create();
    album->remoteID = albumId;
    album->name = "大相册";
    album->pictureCount = kPhotos;
    album->save();

    ui = std::make_unique<UiDriver>(ScreenProfile::phone375x667);
    QMRegisterAppInterface();
    nav = std::make_shared<NavigationController>(std::make_shared<QMBaseViewController>());
    ui->window().setRootViewController(nav);
    ui->settle();
  }

  // Pushes a grid, waits for its items, scrolls to the end, pops it; the
  // most realised cells seen at a step of the scroll.
  std::size_t gridPass() {
    auto grid = PXPictureListViewController::initWithAlbum(album);
    nav->pushViewController(grid, false);
    ui->settle();
    if (!MainLoop::shared().runUntil([&] { return grid->photos().size() == kPhotos + 1; }, 60)) fail("the grid's photo list");
    ui->settle();
    CollectionView& view = grid->collectionView();
    std::size_t most = view.visibleCells().size();
    const double end = view.contentSize().height + view.contentInset().bottom - view.bounds().size.height;
    // Down in screens, the realised cells counted after each.
    for (double y = view.contentOffset().y; y < end;) {
      y = std::min(end, y + view.bounds().size.height * 4);
      ui->scrollTo(view, {0, y});
      most = std::max(most, view.visibleCells().size());
    }
    nav->popViewControllerAnimated(false);
    ui->settle();
    return most;
  }
  void plainPass() {
    bool done = false;
    QMAlbumManager::sharedInstance().getPhotosInAlbum(album, [&](bool ok, const OptionalError&) {
      if (!ok) fail("the photo list was refused");
      done = true;
    });
    if (!MainLoop::shared().runUntil([&] { return done; }, 60)) fail("the photo list did not come");
    if (album->fetchAllPhotos().size() != kPhotos) fail("the album's photos");
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_AlbumGrid(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t most = 0;
  auto timed = [](auto&& body) {
    const double t0 = processCpuSeconds();
    body();
    return processCpuSeconds() - t0;
  };
  bench::pairedPasses(
      state, passes(), [&] { return timed([&] { most = std::max(most, f.gridPass()); }); },
      [&] { return timed([&] { f.plainPass(); }); }, "grid_ms", "plain_ms");
  // On screen: the rows a 667-point view can show in part or whole (items of
  // 118 points and 5-point gaps);
  // allowed: those and one row more, three cells a row.
  const double side = PXPictureListViewController::defaultLayout()->itemSize().height;
  const double rowsOnScreen = std::ceil(667.0 / (side + 5)) + 1;
  state.counters["cells_max"] = static_cast<double>(most);
  state.counters["cells_allowed"] = (rowsOnScreen + 1) * 3;
}

}  // namespace

BENCHMARK(BM_AlbumGrid)->Iterations(1)->Unit(benchmark::kMillisecond);
