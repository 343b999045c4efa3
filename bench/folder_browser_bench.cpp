// The folder browser over a folder of 10,000 entries on the local drive
// (over real HTTP, in-process on loopback, on the user's real database
// file), against the file service alone in the same run:
// - BM_BrowseToTheEnd: the folder's cached listing dropped, the browser
//   opened on it and scrolled to its end through the UI driver (a drag that
//   shows the last loaded row, which asks the next page ten rows before the
//   end; then the wait for its answer), page after page until the listing
//   has all its pages. Plain: the same pages ({0, 50}, {50, 50} ... up to
//   the empty one that ends the listing) fetched one after another through
//   `QMFileService::fetchFilesWithPath`, the cache dropped first too.
//   Counters: "pages" (the listing requests of a browser pass),
//   "realised_max" (the most cells the list held after any layout pass of
//   every pass) and "visible_rows" (the rows the list's height holds,
//   rounded up); the program aborts when realised_max passes visible_rows + 2.
// - BM_ReopenFirstPage: the folder cached whole (by the browser), a new
//   browser opened on it, timed until its first page shows (the list laid
//   out with its rows); plain: the service's `fetchFilesWithPath` of
//   {0, 50} from the cache, timed until its completion has the result (the
//   file listing benchmark's first-page reopen). The stamp check that follows
//   either (one small request) is waited for outside the timing.
// Each runs both sides in turn (paired_passes.h) and reports each side's
// median pass in milliseconds and the median ratio (browser / plain). The
// passes are timed on the wall clock, not the thread's CPU time: the listing
// work runs on the service's queue, the database queue and the transport's
// thread while the main thread waits. The UI runs on the virtual clock (a
// drag's frames and decelerations take no real time), so what is timed is
// the work itself.
//
//   cmake --preset release && cmake --build --preset release --target folder_browser_bench
//   build/release/bench/folder_browser_bench   (FOLDER_BROWSER_PASSES=n: n passes, 7 by default)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Navigation/QMBaseNav.h"
#include "app/View/QMAppInterface.h"
#include "app/View/test_support.h"
#include "bench/bench_cleanup.h"
#include "bench/paired_passes.h"
#include "browser/QMFolderCell.h"
#include "browser/QMFolderViewController.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

constexpr int kEntries = 10'000;
constexpr const char* kUid = "U-bench";
constexpr const char* kFolder = "/Big";

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "folder_browser_bench: %s\n", what);
  std::abort();
}

// The service, the signed-in user, the seeded folder and the UI, made once.
struct World {
  platform::TemporaryRoot root;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::GatewayService> gateway;
  std::shared_ptr<localsvc::DriveService> drive;
  std::unique_ptr<platform::UiDriver> ui;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate;
  std::size_t realisedMax = 0;
  std::size_t visibleRows = 0;

  World() {
    benchsupport::removeAtEnd(root.path());
    platform::MainLoop::shared().bindToCurrentThread();
    gateway = std::make_shared<localsvc::GatewayService>(nullptr, "127.0.0.1");
    drive = std::make_shared<localsvc::DriveService>(gateway, root.path() + "/drive");
    service.addService(gateway);
    service.addService(drive);
    require(service.start(), "the local service did not start");
    drive->addFolder(kUid, kFolder);
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "report_%05d.pdf", i);  // no thumbnails to load
      drive->addFile(kUid, std::string(kFolder) + "/" + name, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B",
                     "tessel-" + std::to_string(i), 1'000'000 + i, 1'420'070'400 + i);
    }
    const std::string base = service.baseURL();
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
                                   "/api'}}");
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setUserName("bench");
    user.setUserID(kUid);
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(kUid);
    credential->setSessionId(gateway->openSession(kUid));
    require(QMDBManager::reInitializeSharedInstanceWithUserId(kUid) != nullptr, "no database");
    ui = std::make_unique<platform::UiDriver>();
    windowDelegate = std::make_unique<ScopedWindowDelegate>(*ui);  // the loading view's window
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    QMRegisterAppInterface();
    QMRegisterBrowserInterface();
  }

  static QMFileService& files() { return *QMFileService::sharedService(); }

  // Waits until every listing has applied its answer, and lets the UI settle.
  void settle() {
    require(platform::MainLoop::shared().runUntil([] { return files().listingsInFlight() == 0; }, 60),
            "a listing did not answer");
    ui->settle();
  }

  // A browser of the folder as the window's root; the table's cells counted
  // after every layout pass (each offset change follows the last pass).
  std::shared_ptr<QMFolderViewController> open() {
    auto screen = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
    require(screen != nullptr, "no browser in the storyboard");
    screen->setCurrentPath(kFolder);
    ui->window().setRootViewController(std::make_shared<QMFolderNav>(screen));
    ui->settle();
    return screen;
  }
  void close() {
    ui->window().setRootViewController(std::make_shared<platform::ViewController>());
    settle();
  }
  void noteRealised(platform::TableView& table) {
    realisedMax = std::max(realisedMax, table.visibleCells().size());
    visibleRows = static_cast<std::size_t>(std::ceil(table.bounds().size.height / kQMFolderCellHeight));
  }
  static bool loaded(const QMFolderViewController& screen) {
    return screen.hasLoaded() && !screen.isFetching() && files().listingsInFlight() == 0;
  }

  // The browser opened on the folder, scrolled to its end; answers the pages asked.
  int browseToTheEnd() {
    const int callsBefore = gateway->callCount("getFileListWithSorting");
    auto screen = open();
    auto& table = *screen->tableView();
    auto observation = table.observe("contentOffset", [this](platform::View& v) {
      noteRealised(static_cast<platform::TableView&>(v));
    });
    require(platform::MainLoop::shared().runUntil([&] { return loaded(*screen); }, 60), "no first page");
    ui->settle();
    while (!screen->fetchResult()->hasAllPages()) {
      const auto rows = static_cast<std::int64_t>(screen->fetchResult()->numberOfTotalEntries());
      ui->scrollTo(table, table.offsetShowingRow({0, rows - 1}, platform::TableViewScrollPosition::Bottom));
      require(platform::MainLoop::shared().runUntil([&] { return loaded(*screen); }, 60), "a page did not come");
      ui->settle();
      require(screen->lastErrorMessage().empty(), "the browser showed an error");
    }
    noteRealised(table);
    require(screen->fetchResult()->numberOfTotalEntries() == static_cast<std::uint64_t>(kEntries), "short listing");
    return gateway->callCount("getFileListWithSorting") - callsBefore;
  }

  // The same pages through the file service alone.
  void fetchAllPages() {
    auto result = QMFetchResult::beginResult();
    while (!result->hasAllPages()) {
      bool done = false;
      std::shared_ptr<QMFetchResult> page;
      files().fetchFilesWithPath(kFolder, result->nextResultRange(),
                                 [&](const XRAPIResponsePtr&, bool ok, const platform::Value& data) {
                                   if (ok) page = data.object<QMFetchResult>();
                                   done = true;
                                 });
      require(platform::MainLoop::shared().runUntil([&] { return done; }, 60), "a page did not come");
      require(page && result->appendResult(*page), "a page did not follow");
    }
    require(result->numberOfTotalEntries() == static_cast<std::uint64_t>(kEntries), "short listing");
  }
};

World& world() {
  static World* w = new World();  // lives for the program
  return *w;
}

void BM_BrowseToTheEnd(benchmark::State& state) {
  World& w = world();
  int pages = 0;
  auto browser = [&] {
    w.files().cleanFilesWithPath(kFolder);
    const double t0 = wallSeconds();
    pages = w.browseToTheEnd();
    const double t = wallSeconds() - t0;
    w.close();
    return t;
  };
  auto plain = [&] {
    w.files().cleanFilesWithPath(kFolder);
    const double t0 = wallSeconds();
    w.fetchAllPages();
    const double t = wallSeconds() - t0;
    w.settle();
    return t;
  };
  bench::pairedPasses(state, bench::passesFrom("FOLDER_BROWSER_PASSES"), browser, plain, "browser_ms", "plain_ms");
  state.counters["pages"] = pages;
  state.counters["realised_max"] = static_cast<double>(w.realisedMax);
  state.counters["visible_rows"] = static_cast<double>(w.visibleRows);
  require(w.realisedMax <= w.visibleRows + 2, "the list held more cells than its visible rows plus 2");
}
BENCHMARK(BM_BrowseToTheEnd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReopenFirstPage(benchmark::State& state) {
  World& w = world();
  w.files().cleanFilesWithPath(kFolder);
  w.browseToTheEnd();  // the whole folder cached, page by page
  w.close();
  auto browser = [&] {
    const double t0 = wallSeconds();
    auto screen = w.open();
    require(platform::MainLoop::shared().runUntil([&] { return screen->hasLoaded(); }, 60), "no first page");
    w.ui->settle();  // laid out with its rows
    const double t = wallSeconds() - t0;
    require(!screen->tableView()->visibleCells().empty(), "the first page does not show");
    w.settle();
    w.close();
    return t;
  };
  auto plain = [&] {
    bool done = false;
    std::size_t count = 0;
    const double t0 = wallSeconds();
    w.files().fetchFilesWithPath(kFolder, {0, QMFetchResult::kDefaultPageSize},
                                 [&](const XRAPIResponsePtr&, bool ok, const platform::Value& data) {
                                   if (auto r = data.object<QMFetchResult>(); ok && r) count = r->items().size();
                                   done = true;
                                 });
    require(platform::MainLoop::shared().runUntil([&] { return done; }, 60), "no first page");
    const double t = wallSeconds() - t0;
    require(count == QMFetchResult::kDefaultPageSize, "short first page");
    w.settle();
    return t;
  };
  bench::pairedPasses(state, bench::passesFrom("FOLDER_BROWSER_PASSES"), browser, plain, "browser_ms", "plain_ms");
}
BENCHMARK(BM_ReopenFirstPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
