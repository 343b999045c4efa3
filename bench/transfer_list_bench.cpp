// The transfer list and the photo viewer, each beside its plain baseline in
// the same run (paired passes, bench/paired_passes.h: CPU seconds of the
// main thread, "ratio" the median of the pairs' ratios, smaller is better):
//
// - Progress: the transfer list (the storyboard's "kFileTransferNav", shown
//   in the UI driver's window) holding 5,000 stored download tasks, four of
//   them running at places spread over the list, takes 600 progress changes
//   of the running tasks, 60 a second for 10 s of virtual time: each change
//   reaches the list as the download engine's observer hands it on (the
//   task object the list holds, with its new percentage, bytes and speed),
//   then the clock moves a frame (1/60 s, the display pass included); one
//   of the running tasks is on screen. Baseline: the
//   same changes applied to a plain array of the same tasks (the task found
//   by id, its fields copied), no views. Goal: at most 2 times the baseline
//   ("ratio"; "list_us" and "plain_us" are the time per change).
// - Paging: the viewer opened on a folder listing of 1,000 photos whose
//   large images are in the asset cache, paged to the last one as a person
//   does (one drag of a page, its deceleration run out, then the late image
//   of the new page), against the paging view's own benchmark loop
//   (bench/paging_view_bench.cpp) over the same images in a bare paging view
//   of the window's size. Goal: at most 1.5 times the bare pager.
//
//   cmake --preset release && cmake --build --preset release --target transfer_list_bench
//   build/release/bench/transfer_list_bench    (TRANSFER_LIST_PASSES: passes, default 7)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "album/model/Cache/CAAssetCacheManager.h"
#include "app/View/QMAppInterface.h"
#include "app/ViewController/QMBaseViewController.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "browser/PXFileTransferViewController.h"
#include "browser/PXPhotoViewController.h"
#include "browser/QMFolderViewController.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/durations.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/paging_photo_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "testing/storage_service.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFile.h"

namespace {

constexpr int kTasks = 5'000;
constexpr int kChanges = 600;  // 60 a second for 10 s
constexpr double kFrame = 1.0 / 60;
constexpr std::size_t kPhotos = 1'000;
constexpr int kImages = 16;
constexpr const char* kUid = "U-bench";
constexpr int kLargeImageSize = 2;  // the asset cache's size code of the viewer's large images

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "transfer_list_bench: %s\n", why.c_str());
  std::abort();
}

struct World {
  platform::TemporaryRoot root;
  // The file-storage hosts the engine's client talks to (its token).
  std::shared_ptr<localsvc::StorageBackend> storage = std::make_shared<localsvc::StorageBackend>();
  localsvc::StorageHosts storageHosts{storage};
  std::unique_ptr<platform::UiDriver> ui;

  World() {
    benchsupport::removeAtEnd(root.path());
    platform::MainLoop::shared().bindToCurrentThread();
    storage->addApp("plimbo", "local-storage-secret");
    if (!storageHosts.start()) fail("the file-storage hosts did not start");
    QMEnvConfig::overrideTableText("{'tessel_api_up_down': {'default': ['" + storageHosts.apiHost() + "', '" +
                                   storageHosts.uploadHost() + "', '" + storageHosts.downloadHost() +
                                   "']}, 'tessel_app_secret': 'local-storage-secret'}");
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setUserName("bench");
    user.setUserID(kUid);
    if (!QMDBManager::reInitializeSharedInstanceWithUserId(kUid)) fail("no database");
    QMDownloadTask::setDownloadDirectoryPath(root.path() + "/Downloads");
    ui = std::make_unique<platform::UiDriver>();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    QMRegisterAppInterface();
    QMRegisterBrowserInterface();
    QMDownloadManager::defaultManager();
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

// --- progress ---

// One progress report of the engine.
struct Change {
  std::int64_t taskId = 0;
  std::int64_t percentage = 0;
  std::int64_t received = 0;
  std::int64_t speed = 0;
};

void applyChange(QMDownloadTask& task, const Change& change) {
  task.state = QMDownloadTaskStateRunning;
  task.percentage = change.percentage;
  task.setPartialBytes(change.received);
  task.speed = change.speed;
}

struct Progress {
  std::shared_ptr<platform::NavigationController> navigation;
  PXFileTransferViewController* screen = nullptr;
  // The running tasks as the list holds them (the record layer hands out one
  // object per row, so the engine changes these very objects).
  std::vector<std::shared_ptr<QMDownloadTask>> running;
  std::vector<Change> changes;
  // The plain side: the same tasks, newest first as the list holds them.
  std::vector<std::shared_ptr<QMDownloadTask>> plain;

  Progress() {
    World& w = world();
    std::vector<std::shared_ptr<QMDownloadTask>> tasks;
    // Oldest first: the list, newest first, shows them at rows 2, 1,700, 3,300 and 4,988.
    const int runningAt[] = {4'997, 3'299, 1'699, 11};
    for (int i = 0; i < kTasks; ++i) {
      auto task = QMDownloadTask::create();
      char name[32];
      std::snprintf(name, sizeof name, "report_%04d.pdf", i);
      task->fileName = name;
      task->tesselId = "T" + std::to_string(i);
      task->remoteURL = std::string("/files/") + name;
      task->createdTime = 1'700'000'000 + i;
      task->totalBytes = 10'000'000;
      task->options = QMDownloadTaskOptionPersist;
      task->state = std::find(std::begin(runningAt), std::end(runningAt), i) != std::end(runningAt)
                        ? QMDownloadTaskStateRunning
                        : QMDownloadTaskStateWaiting;
      tasks.push_back(task);
    }
    if (!QMDownloadTask::insertAll(std::span<const std::shared_ptr<QMDownloadTask>>(tasks))) fail("no tasks stored");
    navigation = std::dynamic_pointer_cast<platform::NavigationController>(
        platform::Storyboard::storyboardWithName(kQMFileTransferStoryboardName)
            ->instantiateViewControllerWithIdentifier(kQMFileTransferNavIdentifier));
    if (!navigation) fail("no transfer list scene");
    w.ui->window().setRootViewController(navigation);
    w.ui->settle();
    screen = dynamic_cast<PXFileTransferViewController*>(navigation->topViewController());
    if (!screen || screen->selectedSegment() != 0) fail("the download list is not shown");
    if (screen->notCompletedDownloadTasks().size() != static_cast<std::size_t>(kTasks)) fail("the list is short");
    for (const auto& task : screen->notCompletedDownloadTasks()) {
      auto copy = QMDownloadTask::create();
      copy->taskId = task->taskId;
      copy->fileName = task->fileName;
      copy->tesselId = task->tesselId;
      copy->state = task->state;
      copy->totalBytes = task->totalBytes;
      copy->createdTime = task->createdTime;
      plain.push_back(copy);
    }
    for (int at : runningAt) {
      for (const auto& task : screen->notCompletedDownloadTasks())
        if (task->tesselId == "T" + std::to_string(at)) running.push_back(task);
    }
    if (running.size() != std::size(runningAt)) fail("a running task is missing");
    // The running tasks in turn, a percentage point each.
    for (int i = 0; i < kChanges; ++i) {
      const std::int64_t step = i / static_cast<int>(running.size()) + 1;
      changes.push_back(Change{running[static_cast<std::size_t>(i) % running.size()]->taskId, step % 100,
                               step * 66'000, 4'000'000 + i});
    }
  }
};

Progress& progress() {
  static Progress* p = new Progress();
  return *p;
}

double listPass() {
  Progress& p = progress();
  auto& ui = *world().ui;
  const double start = bench::threadCpuSeconds();
  for (std::size_t i = 0; i < p.changes.size(); ++i) {
    // The engine's side: its cached task takes the report and is handed on.
    const auto& task = p.running[i % p.running.size()];
    applyChange(*task, p.changes[i]);
    p.screen->updateDownloadTask(task);
    ui.advance(kFrame);
  }
  const double seconds = bench::threadCpuSeconds() - start;
  if (p.screen->notCompletedDownloadTasks().size() != static_cast<std::size_t>(kTasks)) fail("the list lost tasks");
  return seconds;
}

double plainPass() {
  Progress& p = progress();
  const double start = bench::threadCpuSeconds();
  for (const auto& change : p.changes) {
    auto found = std::find_if(p.plain.begin(), p.plain.end(),
                              [&](const auto& held) { return held->taskId == change.taskId; });
    if (found != p.plain.end()) applyChange(**found, change);
    benchmark::ClobberMemory();
  }
  return bench::threadCpuSeconds() - start;
}

void TransferListProgress(benchmark::State& state) {
  bench::pairedPasses(state, bench::passesFrom("TRANSFER_LIST_PASSES"), listPass, plainPass, "list_ms", "plain_ms");
  state.counters["list_us"] = state.counters["list_ms"] * 1e3 / kChanges;
  state.counters["plain_us"] = state.counters["plain_ms"] * 1e3 / kChanges;
}
BENCHMARK(TransferListProgress)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- paging ---

std::vector<platform::ImagePtr>& images() {
  static auto* made = [] {
    auto* list = new std::vector<platform::ImagePtr>();
    for (int i = 0; i < kImages; ++i)
      list->push_back(platform::Image::withColor(platform::Color::white(i / 16.0), platform::Size{375, 500}));
    return list;
  }();
  return *made;
}

const platform::ImagePtr& imageAt(std::size_t index) { return images()[index % images().size()]; }

// The viewer's folder: 1,000 photos, their large images in the asset cache's memory.
const std::vector<std::shared_ptr<QMFile>>& folder() {
  static auto* files = [] {
    auto* list = new std::vector<std::shared_ptr<QMFile>>();
    auto cache = platform::ImageCache::sharedImageCache();
    for (std::size_t i = 0; i < kPhotos; ++i) {
      auto file = QMFile::create();
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04zu.JPG", i);
      file->fileName = name;
      file->parentPath = "/photos";
      file->tesselId = "P" + std::to_string(i);
      file->gcid = "G" + std::to_string(i);
      file->fileSize = 2'000'000;
      list->push_back(file);
      cache->storeImage(imageAt(i), CAAssetCacheManager::cache_key_with_id_size(*file->tesselId, kLargeImageSize), false);
    }
    return list;
  }();
  return *files;
}

// The same drag as the pager's own benchmark, then the new page's late image.
void pageOnce(platform::UiDriver& ui, platform::PagingPhotoView& view, std::size_t next) {
  ui.drag(view.scrollView(), platform::Point{-60, 0}, platform::Point{-600, 0});
  ui.advance(platform::kScrollDecelerationDuration);
  view.setLateImage(next, imageAt(next));
}

double viewerPass() {
  auto& ui = *world().ui;
  auto root = std::make_shared<QMBaseViewController>();
  auto navigation = std::make_shared<platform::NavigationController>(root);
  ui.window().setRootViewController(navigation);
  ui.settle();
  auto viewer = PXPhotoViewController::controllerWithFileIndex(0, folder());
  navigation->pushViewController(viewer, true);
  ui.advance(platform::kPushTransitionDuration);
  auto pager = viewer->mainPageScroll();
  if (!pager || pager->centerPageIndex() != 0) fail("the viewer did not open on the first photo");
  const double start = bench::threadCpuSeconds();
  for (std::size_t next = 1; next < kPhotos; ++next) pageOnce(ui, *pager, next);
  const double seconds = bench::threadCpuSeconds() - start;
  if (pager->centerPageIndex() != kPhotos - 1) fail("the viewer did not reach the last photo");
  if (viewer->titleView()->titleLabel().text() != "IMG_0999.JPG") fail("the viewer's title did not follow");
  ui.window().setRootViewController(nullptr);
  ui.settle();
  return seconds;
}

// The pager's own benchmark's data source, over the same images.
class Photos : public platform::PagingPhotoViewDataSource {
 public:
  std::size_t numberOfPagesInPhotoView(platform::PagingPhotoView&) override { return kPhotos; }
  std::shared_ptr<platform::ZoomingPhotoPage> photoViewPageAtIndex(platform::PagingPhotoView& view,
                                                                   std::size_t) override {
    if (auto page = view.dequeueReusablePageWithIdentifier("photoPage")) return page;
    return std::make_shared<platform::ZoomingPhotoPage>("photoPage");
  }
  platform::ImagePtr photoViewImageAtIndex(platform::PagingPhotoView&, std::size_t index,
                                           platform::PhotoImageKind& kind) override {
    kind = platform::PhotoImageKind::Full;
    return imageAt(index);
  }
};

double pagerPass() {
  auto& ui = *world().ui;
  auto photos = std::make_shared<Photos>();
  auto view = std::make_shared<platform::PagingPhotoView>(ui.window().bounds());
  view->setDataSource(photos);
  ui.window().addSubview(view);
  ui.settle();
  const double start = bench::threadCpuSeconds();
  for (std::size_t next = 1; next < kPhotos; ++next) pageOnce(ui, *view, next);
  const double seconds = bench::threadCpuSeconds() - start;
  if (view->centerPageIndex() != kPhotos - 1) fail("the pager did not reach the last photo");
  view->removeFromSuperview();
  ui.settle();
  return seconds;
}

void ViewerPaging(benchmark::State& state) {
  world();
  folder();
  bench::pairedPasses(state, std::max(1, bench::passesFrom("TRANSFER_LIST_PASSES") / 2), viewerPass, pagerPass,
                      "viewer_ms", "pager_ms");
}
BENCHMARK(ViewerPaging)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
