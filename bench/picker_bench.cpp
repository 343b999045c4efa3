// The photo multi-picker: picking 1,000 photos of a 10,000-photo library
// through the UI driver and queuing their uploads, beside its baseline,
// the transfer facade's `uploadAssets` of the same 1,000 assets called
// directly, measured in the same iteration (CPU time of the process).
//
// One iteration: the picker presented, the camera roll's grid opened (it
// opens on its newest rows), dragged row by row towards its oldest ones,
// the 1,000 newest tiles tapped as they come into view, "上传" tapped; the
// delegate queues the picked assets with `uploadAssets` into "/bench". Then
// the baseline queues the same assets (by URL, found beforehand) into
// "/bench-direct". The upload engine hands out nothing (its priority gate
// is closed), so only the queuing is measured. Counters: "ratio" (picker /
// direct, the median), "queue_ms" (the delegate's `uploadAssets` inside the
// picker's time), "direct_ms", "tiles" (tiles built) and "rows_shown" (rows
// the grid displayed, times the tiles a row holds: the bound on "tiles").
//
// Run with the release preset: build/release/bench/picker_bench
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Categories/UIKitExtensions.h"
#include "browser/LumoAssetTablePicker.h"
#include "browser/LumoImagePickerController.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "transfer/Services/QMTransferService/QMTransferService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

using namespace platform;

namespace {

constexpr std::size_t kLibrary = 10'000;
constexpr std::size_t kPicked = 1'000;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Queuer : LumoImagePickerControllerDelegate {
  std::size_t queued = 0;
  double seconds = 0;
  void lumoImagePickerController(LumoImagePickerController& picker,
                                 const std::vector<std::shared_ptr<ALAsset>>& info) override {
    const double start = cpuSeconds();
    auto tasks = QMTransferService::sharedService()->uploadAssets(info, std::string("/bench"));
    seconds = cpuSeconds() - start;
    queued = tasks ? tasks->size() : 0;
    picker.dismissViewControllerAnimated(false);
  }
  void lumoImagePickerControllerDidCancel(LumoImagePickerController& picker) override {
    picker.dismissViewControllerAnimated(false);
  }
};

void BM_PickThousandPhotos(benchmark::State& state) {
  TemporaryRoot root;
  // Small real JPEGs, so that every tile decodes its thumbnail.
  auto photos = photostest::generatePhotos(kLibrary, 64);
  const Bytes jpeg = photostest::jpegImage(16, 12);
  for (auto& p : photos) {
    p.bytes = jpeg;
    p.dimensions.reset();
  }
  photostest::writeLibrary(ALAssetsLibrary::defaultFolder(), photos);
  QMUserInfo::getInstance().setUserID("U-bench");
  if (!QMDBManager::reInitializeSharedInstanceWithUserId("U-bench")) {
    state.SkipWithError("no database");
    return;
  }
  auto engine = QMUploadManager::defaultManager();
  engine->setLowestPriorityAllowed(1000);

  // The newest 1,000 assets, for the direct calls.
  std::vector<std::shared_ptr<ALAsset>> newest;
  {
    bool done = false;
    std::shared_ptr<ALAssetsGroup> roll;
    defaultAssetsLibrary()->enumerateGroupsWithTypes(
        ALAssetsGroupSavedPhotos, [&](std::shared_ptr<ALAssetsGroup> g, bool*) {
          if (g) roll = g;
          else done = true;
        },
        [&](const Error&) { done = true; });
    MainLoop::shared().runUntil([&] { return done; }, 60);
    std::vector<std::size_t> indexes;
    for (std::size_t i = kLibrary - kPicked; i < kLibrary; ++i) indexes.push_back(i);
    bool listed = false;
    roll->enumerateAssetsAtIndexes(indexes, 0, [&](std::shared_ptr<FolderAsset> a, std::int64_t, bool*) {
      if (a) newest.push_back(a);
      else listed = true;
    });
    MainLoop::shared().runUntil([&] { return listed; }, 60);
  }

  std::vector<double> ratios, queueMs, directMs;
  std::size_t tiles = 0, shownBound = 0;
  for (auto _ : state) {
    UiDriver ui;
    auto host = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    ui.window().setRootViewController(host);
    ui.settle();
    auto queuer = std::make_shared<Queuer>();

    const double start = cpuSeconds();
    auto list = std::make_shared<LumoAlbumPickerController>();
    auto picker = std::make_shared<LumoImagePickerController>(list);
    list->setParent(picker);
    picker->setDelegate(queuer);
    host->presentViewController(picker, false);
    ui.settle();
    defaultAssetsLibrary()->queue()->sync([] {});
    ui.settle();
    ui.tapRow(list->tableView(), IndexPath{0, 0});
    ui.advance(kPushTransitionDuration);
    auto* grid = dynamic_cast<LumoAssetTablePicker*>(picker->topViewController());
    auto& table = grid->tableView();
    std::set<std::int64_t> rowsShown;
    std::size_t ticked = 0;
    while (ticked < kPicked) {
      for (auto* cell : ui.find<LumoAssetCell>()) {
        auto path = table.indexPathForCell(*cell);
        if (!path) continue;
        rowsShown.insert(path->row);
        if (static_cast<std::size_t>(path->row) * 4 < kLibrary - kPicked) continue;
        for (const auto& tile : cell->rowAssets()) {
          if (ticked >= kPicked || tile->selected()) continue;
          try {
            ui.tap(*tile);
            ++ticked;
          } catch (const UiDriverError&) {
            // Under the navigation bar: the next drag brings it in.
          }
        }
      }
      if (ticked >= kPicked || table.contentOffset().y <= -table.contentInset().top) break;
      ui.scrollTo(table, Point{0, std::max(-table.contentInset().top, table.contentOffset().y - 400)});
    }
    for (auto* view : ui.find<BarButtonItemView>())
      if (view->displayedText() == kLumoUploadTitle && view->item()) {
        ui.tap(*view);
        break;
      }
    ui.settle();
    const double picked = cpuSeconds() - start;

    const double direct0 = cpuSeconds();
    auto directTasks = QMTransferService::sharedService()->uploadAssets(newest, std::string("/bench-direct"));
    const double direct = cpuSeconds() - direct0;
    benchmark::DoNotOptimize(directTasks);
    if (queuer->queued != kPicked) {
      state.SkipWithError("the picker did not queue 1,000 uploads");
      break;
    }
    ratios.push_back(picked / direct);
    queueMs.push_back(queuer->seconds * 1e3);
    directMs.push_back(direct * 1e3);
    tiles = grid->builtTiles();
    shownBound = rowsShown.size() * LumoAssetTablePicker::tilesPerRow(375);
  }
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) state.counters["ratio"] = ratios[ratios.size() / 2];
  std::sort(queueMs.begin(), queueMs.end());
  std::sort(directMs.begin(), directMs.end());
  if (!queueMs.empty()) state.counters["queue_ms"] = queueMs[queueMs.size() / 2];
  if (!directMs.empty()) state.counters["direct_ms"] = directMs[directMs.size() / 2];
  state.counters["tiles"] = static_cast<double>(tiles);
  state.counters["rows_shown"] = static_cast<double>(shownBound);
  QMDBManager::releaseSharedInstance();
}

BENCHMARK(BM_PickThousandPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
