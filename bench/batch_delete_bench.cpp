// Deleting 1,000 entries in the folder browser's batch mode, as a person
// does it through the UI driver against the local drive over real HTTP:
// batch mode entered through the "more" button and "选择文件" (not timed),
// then "全选", the toolbar's delete and the confirmation, timed until the
// browser has removed the rows and left batch mode. The confirmation
// presents the progress overlay ("正在删除..."), whose blurred picture of
// the window is part of what a person waits for. Against it, in the same run, one `QMFileService::deleteFiles` of
// 1,000 entries of another folder of the same kind, timed until its
// completion. Both folders are seeded and fully listed before each pass
// (not timed). The rows' thumbnails are asked of local file-storage hosts,
// as the application asks its own. The batch delete should cost at most 1.3 times the plain
// delete; the counter "ratio" is the median of the passes' ratios (wall
// clock: most of the work is the drive's, on the service's threads). A
// table whose row counts and entries disagree raises, so a pass that ends
// has kept them in step.
//
//   cmake --preset release && cmake --build --preset release --target batch_delete_bench
//   build/release/bench/batch_delete_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Navigation/QMBaseNav.h"
#include "app/View/test_support.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "browser/QMFolderViewController.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/bars.h"
#include "platform/ui/durations.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/storage_service.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

constexpr int kEntries = 1'000;
constexpr const char* kUid = "U-bench";

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "batch_delete_bench: %s\n", why.c_str());
  std::abort();
}

struct World {
  platform::TemporaryRoot root;
  localsvc::LocalService service;
  // The file-storage hosts the rows' thumbnails are asked of.
  std::shared_ptr<localsvc::StorageBackend> storage = std::make_shared<localsvc::StorageBackend>();
  localsvc::StorageHosts storageHosts{storage};
  std::shared_ptr<localsvc::GatewayService> gateway;
  std::shared_ptr<localsvc::DriveService> drive;
  std::unique_ptr<platform::UiDriver> ui;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate;
  int folders = 0;

  World() {
    benchsupport::removeAtEnd(root.path());
    platform::MainLoop::shared().bindToCurrentThread();
    gateway = std::make_shared<localsvc::GatewayService>(nullptr, "127.0.0.1");
    drive = std::make_shared<localsvc::DriveService>(gateway, root.path() + "/drive");
    service.addService(gateway);
    service.addService(drive);
    if (!service.start()) fail("the local service did not start");
    storage->addApp("plimbo", "local-storage-secret");
    if (!storageHosts.start()) fail("the file-storage hosts did not start");
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + service.baseURL() +
                                   "/apple1'}, 'tessel_api_up_down': {'default': ['" + storageHosts.apiHost() + "', '" +
                                   storageHosts.uploadHost() + "', '" + storageHosts.downloadHost() +
                                   "']}, 'tessel_app_secret': 'local-storage-secret'}");
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setUserName("bench");
    user.setUserID(kUid);
    if (!QMDBManager::reInitializeSharedInstanceWithUserId(kUid)) fail("no database");
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(kUid);
    credential->setSessionId(gateway->openSession(kUid));
    ui = std::make_unique<platform::UiDriver>();
    windowDelegate = std::make_unique<ScopedWindowDelegate>(*ui);
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    QMRegisterBrowserInterface();
  }

  template <typename Pred>
  void waitFor(Pred done, const char* what) {
    if (!platform::MainLoop::shared().runUntil(done, 120)) fail(std::string("waited in vain for ") + what);
  }

  // A new folder of kEntries files.
  std::string seed() {
    const std::string folder = "/F" + std::to_string(++folders);
    drive->addFolder(kUid, folder);
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
      drive->addFile(kUid, folder + name, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B", "t-" + folder + name,
                     100'000 + i, 1'420'070'400 + i);
    }
    return folder;
  }

  // The browser of a seeded folder with every page loaded.
  std::shared_ptr<QMFolderViewController> showBrowser(const std::string& folder) {
    auto screen = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
    screen->setCurrentPath(folder);
    ui->window().setRootViewController(std::make_shared<QMFolderNav>(screen));
    ui->settle();
    auto files = QMFileService::sharedService();
    const auto loaded = [&] { return screen->hasLoaded() && !screen->isFetching() && files->listingsInFlight() == 0; };
    waitFor(loaded, "the first page");
    while (!screen->fetchResult()->hasAllPages()) {
      auto& table = *screen->tableView();
      const auto last = table.numberOfRowsInSection(0) - 1;
      ui->scrollTo(table, table.offsetShowingRow({0, last}, platform::TableViewScrollPosition::Bottom));
      waitFor(loaded, "a page");
      ui->settle();
    }
    if (screen->files().size() != static_cast<std::size_t>(kEntries)) fail("the browser did not list every entry");
    return screen;
  }

  // The entries of a seeded folder as the file service lists them.
  std::vector<std::shared_ptr<QMFile>> listAll(const std::string& folder) {
    std::vector<std::shared_ptr<QMFile>> out;
    for (std::uint64_t offset = 0; offset < static_cast<std::uint64_t>(kEntries); offset += 50) {
      bool done = false;
      QMFileService::sharedService()->fetchFilesWithPath(
          folder, {offset, 50}, [&](const XRAPIResponsePtr&, bool, const platform::Value& data) {
            if (auto page = data.object<QMFetchResult>())
              out.insert(out.end(), page->items().begin(), page->items().end());
            done = true;
          });
      waitFor([&] { return done; }, "a listing");
    }
    waitFor([] { return QMFileService::sharedService()->listingsInFlight() == 0; }, "the listings");
    if (out.size() != static_cast<std::size_t>(kEntries)) fail("the listing is short");
    return out;
  }

  platform::BarButtonItem& barItem(const std::function<bool(platform::BarButtonItem&)>& is) {
    for (auto* view : ui->find<platform::BarButtonItemView>())
      if (view->item() && is(*view->item())) return *view->item();
    fail("a bar button is missing");
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

// One batch delete of a fresh folder; the seconds from "全选" to the rows gone.
double batchPass() {
  World& w = world();
  auto screen = w.showBrowser(w.seed());
  auto& ui = *w.ui;
  w.barItem([](platform::BarButtonItem& i) { return i.imageName() == "icon_navbar_more"; }).sendAction();
  ui.settle();
  ui.tap(screen->operationView()->editButton());
  ui.advance(kQMFolderBatchViewDuration);
  const auto start = std::chrono::steady_clock::now();
  w.barItem([](platform::BarButtonItem& i) { return i.title() == "全选"; }).sendAction();
  ui.settle();
  ui.tap(*screen->batchRemoveButton());
  ui.advance(platform::kAlertAnimationDuration);
  ui.alert().tap(0);  // the destructive confirmation
  w.waitFor([&] { return !screen->isBatchEditing(); }, "the batch delete");
  ui.settle();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (screen->tableView()->numberOfRowsInSection(0) != 0 || !screen->files().empty()) fail("rows are left");
  ui.advance(2);  // the success goes
  return seconds;
}

// One plain delete of a fresh folder's entries; the seconds to its completion.
double plainPass() {
  World& w = world();
  const auto entries = w.listAll(w.seed());
  bool done = false;
  bool success = false;
  const auto start = std::chrono::steady_clock::now();
  QMFileService::sharedService()->deleteFiles(entries, [&](const XRAPIResponsePtr&, bool ok, const platform::Value&) {
    success = ok;
    done = true;
  });
  w.waitFor([&] { return done; }, "the plain delete");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!success) fail("the plain delete failed");
  return seconds;
}

void BatchDeleteAgainstPlainDelete(benchmark::State& state) {
  bench::pairedPasses(state, bench::passesFrom("BATCH_DELETE_PASSES"), batchPass, plainPass, "batch_ms", "plain_ms");
}
BENCHMARK(BatchDeleteAgainstPlainDelete)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
