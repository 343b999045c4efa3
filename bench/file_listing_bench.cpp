// The folder listing of a folder of 10,000 entries, over real HTTP against
// the local drive, on the user's real database file:
// - FirstListing: the folder's cache cleared, the whole folder asked for in
//   one listing ({0, 10000}); the drive reads and sends 10,000 rows, the
//   client parses them and stores them in one transaction. Timed until the
//   completion has the result.
// - Reopen: the folder opened again from the cache, the whole folder
//   ({0, 10000}) or its first page ({0, 50}); no entry object is held between
//   runs, so every run makes its objects from their rows. Timed until the
//   completion has the cached result; the stamp check that follows (one small
//   request, "status" "0") is not timed.
// - ReopenWithStampCheck: the same, timed until the stamp check's answer has
//   been applied (it changes nothing).
// Wall-clock times (the work runs on the service's queue, the database queue
// and the transport's thread while the caller waits).
//
//   cmake --preset release && cmake --build --preset release --target file_listing_bench
//   build/release/bench/file_listing_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_cleanup.h"
#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

constexpr int kEntries = 10'000;
constexpr const char* kUid = "U-bench";
constexpr const char* kFolder = "/Big";

// The service, the signed-in user and the seeded folder, made once.
struct World {
  platform::TemporaryRoot root;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::GatewayService> gateway;
  std::shared_ptr<localsvc::DriveService> drive;
  std::shared_ptr<QMFileService> files;

  World() {
    // The world lives for the whole program: its folder goes at the program's end.
    benchsupport::removeAtEnd(root.path());
    platform::MainLoop::shared().bindToCurrentThread();
    gateway = std::make_shared<localsvc::GatewayService>(nullptr, "127.0.0.1");
    drive = std::make_shared<localsvc::DriveService>(gateway, root.path() + "/drive");
    service.addService(gateway);
    service.addService(drive);
    if (!service.start()) std::abort();
    drive->addFolder(kUid, kFolder);
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
      drive->addFile(kUid, std::string(kFolder) + "/" + name, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B",
                     "tessel-" + std::to_string(i), 1'000'000 + i, 1'420'070'400 + i);
    }
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + service.baseURL() + "/apple1'}}");
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(kUid);
    credential->setSessionId(gateway->openSession(kUid));
    QMDBManager::reInitializeSharedInstanceWithUserId(kUid);
    files = QMFileService::create();
  }

  // Lists and waits for the completion; the number of entries it got.
  std::size_t list(QMFetchRange range) {
    std::size_t count = 0;
    bool done = false;
    files->fetchFilesWithPath(kFolder, range, [&](const XRAPIResponsePtr&, bool ok, const platform::Value& data) {
      if (auto r = data.object<QMFetchResult>(); ok && r) count = r->items().size();
      done = true;
    });
    if (!platform::MainLoop::shared().runUntil([&] { return done; }, 60)) std::abort();
    return count;
  }
  void settle() {
    if (!platform::MainLoop::shared().runUntil([&] { return files->listingsInFlight() == 0; }, 60)) std::abort();
    platform::MainLoop::shared().runUntilIdle();
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

void FirstListing(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    w.settle();
    w.files->cleanFilesWithPath(kFolder);
    state.ResumeTiming();
    if (w.list({0, kEntries}) != static_cast<std::size_t>(kEntries)) state.SkipWithError("short listing");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(FirstListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void Reopen(benchmark::State& state) {
  World& w = world();
  const QMFetchRange range{0, static_cast<std::uint64_t>(state.range(0))};
  w.list({0, kEntries});  // the folder cached as a whole
  w.settle();
  for (auto _ : state) {
    if (w.list(range) != range.limit) state.SkipWithError("short listing");
    state.PauseTiming();
    w.settle();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Reopen)->Arg(kEntries)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReopenWithStampCheck(benchmark::State& state) {
  World& w = world();
  w.list({0, kEntries});
  w.settle();
  for (auto _ : state) {
    w.list({0, kEntries});
    w.settle();
  }
}
BENCHMARK(ReopenWithStampCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
