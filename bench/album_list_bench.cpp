// The album list at the scale of a large account.
//
// 1,000 albums at the local album service (in this process, over real HTTP
// on loopback) and stored in the per-user database. In one run, pass after
// pass (bench/paired_passes.h):
//
// - list: a new PXAlbumListViewController shown in a navigation controller
//   on a 375 x 667 phone (first appearance: the stored albums read and the
//   table loaded, in cover style), then scrolled to its end, a screen at a
//   time, through `UiDriver::scrollTo`. Its list fetch is held at the
//   gateway while it shows and let go, untimed, before the scroll (the
//   service's answer and its merge are not the list's drawing);
// - plain: the same albums read by "lastModifyTime desc"
//   (`QMAlbum::instancesWhere`) and each set into its own cover view
//   (`PXAlbumCoverView`, made from its interface file) at a row's frame and
//   laid out, in a plain loop.
//
// Reported: the median of the pairs' ratios ("ratio", list over plain; it
// must stay at or below 2), each side's median pass ("list_ms", "plain_ms";
// the list's split into "show_ms" and "scroll_ms"),
// and the most cells the table held realised at any step of the scroll
// ("cells_max") against the rows on screen at that step plus one
// ("cells_allowed", the largest such count seen); "cells_over" counts the
// steps where the realised cells passed it (must be 0).
//
// Thread CPU time of the benchmark thread (the held fetch waits at the
// service on both sides alike).
//
//   cmake --preset release && cmake --build --preset release --target album_list_bench
//   build/release/bench/album_list_bench
//
// ALBUM_LIST_BENCH_PASSES sets another number of timed passes (default 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Models/QMAlbum.h"
#include "album/screens/PXAlbumCoverView.h"
#include "album/screens/PXAlbumListViewController.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/View/QMAppInterface.h"
#include "app/ViewController/QMBaseViewController.h"
#include "bench/album_services_support.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "platform/core/awaited_answers.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/paths.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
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

constexpr int kAlbums = 1'000;
constexpr const char* kUid = "U-list";
constexpr const char* kListAction = "getAlbumListToDevc";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "album_list_bench: %s\n", what);
  std::abort();
}

int passes() { return bench::passesFrom("ALBUM_LIST_BENCH_PASSES"); }

// The application's window is the driver's (alerts and overlays find it).
class BenchWindow : public ApplicationDelegate {
 public:
  explicit BenchWindow(std::shared_ptr<Window> window) : window_(std::move(window)) {}
  std::shared_ptr<Window> window() override { return window_; }

 private:
  std::shared_ptr<Window> window_;
};

struct Fixture : benchsupport::AlbumServices {
  std::unique_ptr<UiDriver> ui;
  std::vector<double> showMs, scrollMs;
  std::size_t cellsMax = 0, cellsAllowed = 0, cellsOver = 0;

  Fixture() : AlbumServices("album_list_bench", kUid) {

    // The albums at the service and stored here, each changed a minute
    // after the one before.
    for (int i = 0; i < kAlbums; ++i) {
      const std::string name = "相册" + std::to_string(i);
      std::pair<std::string, Value> added;
      for (int attempt = 0; attempt < 3 && added.first != "0"; ++attempt)
        added = localsvc::callGateway(service.port(), "addAlbum",
                                      Value{{"uid", kUid}, {"sid", sid}, {"name", CommonUtil::encBase64Str(name)}},
                                      "127.0.0.1");
      if (added.first != "0") fail("an album was refused");
      auto album = QMAlbum::create();
      album->remoteID = added.second["albumId"].intValue();
      album->name = name;
      album->pictureCount = i % 7;
      album->lastModifyTime = 1'600'000'000 + i * 60;
      if (!album->save()) fail("an album was not stored");
    }

    ui = std::make_unique<UiDriver>(ScreenProfile::phone375x667);
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
    Resources::registerFolder("browser");
    Application::shared().setDelegate(
        std::make_shared<BenchWindow>(std::static_pointer_cast<Window>(ui->window().shared_from_this())));
    gateway->holdAction(kListAction);
  }

  // Shows a new list, scrolls it to its end, takes it down; the list's part
  // in thread CPU seconds.
  double listPass() {
    double t0 = bench::threadCpuSeconds();
    auto list = std::make_shared<PXAlbumListViewController>();
    auto nav = std::make_shared<NavigationController>(list);
    ui->window().setRootViewController(nav);
    ui->settle();
    if (list->albums().size() != kAlbums) fail("the list did not show the stored albums");
    double timed = bench::threadCpuSeconds() - t0;
    showMs.push_back(timed * 1e3);
    // Untimed: the held fetch is let go and answered (its loading view goes).
    ui->advance(kQMLoadingViewDelay);
    gateway->releaseAction(kListAction);
    auto answered = [&] {
      ui->settle();
      return !qm_loadingView(*list) && AwaitedAnswers::owed() == 0;
    };
    if (!MainLoop::shared().runUntil(answered, 60)) fail("the list fetch");
    ui->advance(kPXAlbumListPullEndDelay);
    gateway->holdAction(kListAction);
    if (list->albums().size() != kAlbums) fail("the list lost albums");

    t0 = bench::threadCpuSeconds();
    TableView& table = *list->tableView();
    const double rowPitch = list->rowHeight() + 10;  // 5-point header and footer
    auto check = [&] {
      const std::size_t realised = table.visibleCells().size();
      const double top = table.contentOffset().y, height = table.bounds().size.height;
      // The rows the viewport shows in part or whole, plus one.
      std::size_t allowed = 1;
      const auto first = static_cast<std::int64_t>(std::max(0.0, top / rowPitch - 1));
      for (std::int64_t s = first; s < std::min<std::int64_t>(kAlbums, first + height / rowPitch + 3); ++s) {
        const Rect r = table.rectForRowAtIndexPath(IndexPath::forRow(0, s));
        if (r.origin.y < top + height && r.origin.y + r.size.height > top) ++allowed;
      }
      cellsMax = std::max(cellsMax, realised);
      cellsAllowed = std::max(cellsAllowed, allowed);
      if (realised > allowed) ++cellsOver;
    };
    check();
    const double end = table.contentSize().height + table.contentInset().bottom - table.bounds().size.height;
    for (double y = table.contentOffset().y; y < end;) {
      y = std::min(end, y + table.bounds().size.height);
      ui->scrollTo(table, {0, y});
      check();
    }
    scrollMs.push_back((bench::threadCpuSeconds() - t0) * 1e3);
    timed += bench::threadCpuSeconds() - t0;
    const auto shown = table.indexPathsForVisibleRows();
    if (shown.empty() || shown.back().section != kAlbums - 1) fail("the scroll did not reach the last album");
    ui->window().setRootViewController(nullptr);
    ui->settle();
    return timed;
  }

  std::size_t plainPass() {
    const auto stored = QMAlbum::instancesWhere("ORDER BY lastModifyTime desc");
    if (stored.size() != kAlbums) fail("the stored albums");
    std::size_t n = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      auto view = PXAlbumCoverView::albumCoverView();
      view->setFrame(Rect::make(0, static_cast<double>(i) * (kPXAlbumCoverRowHeight + 10), 375,
                                kPXAlbumCoverRowHeight));
      view->setAlbum(stored[i]);
      view->layoutIfNeeded();
      n += view->subviews().size();
    }
    return n;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_AlbumList(benchmark::State& state) {
  Fixture& f = fixture();
  bench::pairedPasses(
      state, passes(), [&] { return f.listPass(); },
      bench::timedWhole([&] { benchmark::DoNotOptimize(f.plainPass()); }), "list_ms", "plain_ms");
  state.counters["show_ms"] = bench::median(f.showMs);
  state.counters["scroll_ms"] = bench::median(f.scrollMs);
  state.counters["cells_max"] = static_cast<double>(f.cellsMax);
  state.counters["cells_allowed"] = static_cast<double>(f.cellsAllowed);
  state.counters["cells_over"] = static_cast<double>(f.cellsOver);
}

}  // namespace

BENCHMARK(BM_AlbumList)->Iterations(1)->Unit(benchmark::kMillisecond);
