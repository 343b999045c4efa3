// The moments timeline screen at the scale of large camera rolls.
//
// Moments caches of 5,000 and 50,000 photos (about a year per 10,000, one
// moment of ten photos every 8.76 hours, moments by turns stored at the
// service and on the phone only) are generated into the per-user SQLite
// file and loaded into the shared moments cache; the timeline (in its tab
// bar controller, on a 375 by 667 phone) then shows each.
//
// - BM_FirstScreen: the time from `reloadTableView` to the first screen laid
//   out (the list reloaded and the layout pass settled), median of the
//   passes of each size, and their ratio (50,000 over 5,000; it must stay
//   at or below 1.5: the first screen must not cost the whole cache); the
//   realised cells and views of the window after it; the process's peak
//   resident memory after each size ("peak_kib_5k", "peak_kib_50k"); and,
//   of the first screen's time, the moment layout's preparation alone
//   ("prepare_ms_5k", "prepare_ms_50k").
// - BM_JumpNewest, BM_JumpMiddle, BM_JumpOldest (the 50,000 cache): a jump
//   through the time scroll bar (`verticalScrollBarDidSelectIndex` to the
//   month's newest moment, `scrollMomentToVisible`, its animation run out)
//   against setting the same content offset directly (animated the same
//   way); the ratio of the pairs' CPU times (bench/paired_passes.h).
//
// CPU time of the benchmark's thread; the UI model's virtual clock runs the
// animations.
//
//   cmake --preset release && cmake --build --preset release --target moments_timeline_bench
//   build/release/bench/moments_timeline_bench
//
// TIMELINE_BENCH_PASSES sets another number of timed passes (default 7).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Cache/PXMomentsCache.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMoment.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMAppInterface.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "bench/sqlite_bench_support.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/paths.h"
#include "platform/text/date_format.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "service/Core/QMDataBase/QMDBManager.h"

using namespace platform;

namespace {

constexpr double kNewest = 1'700'000'000;  // November 2023
constexpr int kPhotosPerMoment = 10;
constexpr double kMomentSpacing = 365.0 * 86400 / 1000;  // a year per 1,000 moments

int passes() { return bench::passesFrom("TIMELINE_BENCH_PASSES"); }

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// `photos` photos into a fresh per-user database file.
void generate(int photos, const char* file) {
  RecordStore::shared().open(benchsupport::freshFile("moments_timeline_bench", file), QMDBManager::migrate);
  std::vector<std::shared_ptr<PXMoment>> moments;
  const int count = photos / kPhotosPerMoment;
  for (int m = 0; m < count; ++m) {
    auto moment = PXMoment::create();
    if (m % 2 == 0) moment->remoteID = "M-" + std::to_string(m);
    moment->startAt = kNewest - kMomentSpacing * m;
    moment->dateString = dayStringOfTime(moment->startAt);
    moments.push_back(moment);
  }
  PXLocalPhoto::inTransaction([&](SQLiteDatabase&, bool&) { PXMoment::insertAll(moments); });
  moments = PXMoment::instancesWhere();
  std::vector<std::shared_ptr<PXLocalPhoto>> local;
  std::vector<std::shared_ptr<QMPicture>> stored;
  std::vector<std::shared_ptr<PXMomentMembership>> memberships;
  for (const auto& moment : moments) {
    for (int p = 0; p < kPhotosPerMoment; ++p) {
      const std::string id = "P-" + std::to_string(moment->id) + "-" + std::to_string(p);
      const double time = moment->startAt + 60 * p;
      if (moment->remoteID) {
        auto photo = QMPicture::create();
        photo->photoID = id;
        photo->time = time;
        photo->dateString = dayStringOfTime(time);
        stored.push_back(photo);
      } else {
        auto photo = PXLocalPhoto::create();
        photo->photoID = "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG";
        photo->time = time;
        photo->dateString = dayStringOfTime(time);
        photo->fastHash = "hash-" + id;
        local.push_back(photo);
      }
      auto membership = PXMomentMembership::create();
      membership->photoID = moment->remoteID ? id : "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG";
      membership->momentID = moment->id;
      memberships.push_back(membership);
    }
  }
  PXLocalPhoto::inTransaction([&](SQLiteDatabase&, bool&) {
    PXLocalPhoto::insertAll(local);
    QMPicture::insertAll(stored);
    PXMomentMembership::insertAll(memberships);
  });
}

// The shared cache reloaded from the open database.
void loadCache() {
  PXMomentsCache::releaseSharedInstance();
  auto cache = PXMomentsCache::sharedMomentCache();
  bool done = false;
  cache->tickReload([&done] { MainLoop::shared().post([&done] { done = true; }); }, false);
  MainLoop::shared().runUntil([&] { return done && cache->status() == 2; }, 600);
}

std::size_t viewsUnder(const View& view) {
  std::size_t n = 1;
  for (const auto& sub : view.subviews()) n += viewsUnder(*sub);
  return n;
}

// The driver, the screen's interfaces and the timeline in its tabs.
struct Timeline {
  UiDriver ui{ScreenProfile::phone375x667};
  std::shared_ptr<TabBarController> tabs;
  std::shared_ptr<PXMomentsViewController> screen;

  Timeline() {
    static bool once = [] {
      TimeZone::setDevice(*TimeZone::named("Asia/Shanghai"));
      Paths::setRoot(benchsupport::temporaryFolder("moments_timeline_root"));
      return true;
    }();
    (void)once;
    QMRegisterAppInterface();
    QMRegisterAlbumScreensInterface();
  }
  void show() {
    tabs = std::dynamic_pointer_cast<TabBarController>(
        Storyboard::storyboardWithName(kPXPixoryStoryboardName)->instantiateInitialViewController());
    ui.window().setRootViewController(tabs);
    ui.settle();
    auto* nav = dynamic_cast<NavigationController*>(tabs->viewControllers()[0].get());
    screen = std::static_pointer_cast<PXMomentsViewController>(nav->viewControllers()[0]);
  }
  double firstScreen() {
    auto list = screen->momentCollectionView();
    list->setContentOffset({0, 0});
    ui.settle();
    const double t0 = bench::threadCpuSeconds();
    screen->reloadTableView();
    ui.settle();
    return bench::threadCpuSeconds() - t0;
  }
};

Timeline& timeline() {
  static Timeline* t = new Timeline();
  return *t;
}

// Median first-screen time of a cache of `photos` photos; the cells and
// views realised after it.
double firstScreenOf(int photos, const char* file, benchmark::State& state, const std::string& suffix) {
  auto& t = timeline();
  generate(photos, file);
  loadCache();
  t.show();
  t.firstScreen();
  std::vector<double> times;
  for (int p = 0; p < passes(); ++p) times.push_back(t.firstScreen());
  state.counters["cells_" + suffix] = static_cast<double>(t.screen->momentCollectionView()->visibleCells().size());
  state.counters["views_" + suffix] = static_cast<double>(viewsUnder(t.ui.window()));
  state.counters["moments_" + suffix] = static_cast<double>(PXMomentsCache::sharedMomentCache()->moments().size());
  state.counters["peak_kib_" + suffix] = static_cast<double>(peakKiB());
  // Of that, the moment layout's preparation alone (every section's sizes).
  auto& layout = t.screen->momentCollectionView()->collectionViewLayout();
  std::vector<double> prepares;
  for (int p = 0; p < passes(); ++p) {
    const double t0 = bench::threadCpuSeconds();
    layout.prepareLayout();
    prepares.push_back(bench::threadCpuSeconds() - t0);
  }
  state.counters["prepare_ms_" + suffix] = bench::median(prepares) * 1e3;
  return bench::median(times);
}

void BM_FirstScreen(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small = firstScreenOf(5'000, "five-thousand.db", state, "5k");
    RecordStore::shared().close();
    large = firstScreenOf(50'000, "fifty-thousand.db", state, "50k");
  }
  state.counters["ms_5k"] = small * 1e3;
  state.counters["ms_50k"] = large * 1e3;
  state.counters["ratio"] = large / small;
}

// A jump to the month at `where` (0 newest, 1 the middle, 2 the oldest) of
// the 50,000 cache, against setting the offset it reaches directly.
void jump(benchmark::State& state, int where) {
  auto& t = timeline();
  auto provider = t.screen->dataProvider();
  auto list = t.screen->momentCollectionView();
  const auto months = provider->verticalScrollBarDataArrayForExpandedTable().value_or(std::vector<std::string>{});
  if (months.empty()) {
    state.SkipWithError("no months");
    return;
  }
  const std::int64_t index =
      where == 0 ? 0 : where == 1 ? static_cast<std::int64_t>(months.size() / 2) : static_cast<std::int64_t>(months.size() - 1);
  // Where the jump lands, from a point away from it.
  const auto away = [&] {
    list->setContentOffset({0, where == 0 ? list->contentSize().height / 2 : 0});
    t.ui.settle();
  };
  away();
  provider->verticalScrollBarDidSelectIndex(*provider->verticalScrollBar(), index);
  t.ui.advance(1);
  const Point target = list->contentOffset();
  auto viaBar = [&] {
    away();
    const double t0 = bench::threadCpuSeconds();
    provider->verticalScrollBarDidSelectIndex(*provider->verticalScrollBar(), index);
    t.ui.advance(1);
    return bench::threadCpuSeconds() - t0;
  };
  auto direct = [&] {
    away();
    const double t0 = bench::threadCpuSeconds();
    list->setContentOffset(target, true);
    t.ui.advance(1);
    return bench::threadCpuSeconds() - t0;
  };
  bench::pairedPasses(state, passes(), viaBar, direct, "bar_ms", "direct_ms");
  state.counters["offset_y"] = target.y;
}

void BM_JumpNewest(benchmark::State& state) { jump(state, 0); }
void BM_JumpMiddle(benchmark::State& state) { jump(state, 1); }
void BM_JumpOldest(benchmark::State& state) { jump(state, 2); }

}  // namespace

BENCHMARK(BM_FirstScreen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpNewest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpMiddle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpOldest)->Iterations(1)->Unit(benchmark::kMillisecond);
