// 1,000 files of 100 KiB through the whole upload engine (hash, storage
// upload, commit, with every task a row of the user's database file) against
// the local services, next to the same work done without the engine in the
// same run: the raw storage uploads alone, and the raw steps one file after
// the other (digests, the storage upload with its head query, the "addFile"
// commit).
//
// Each benchmark writes 1,000 new files first (outside the timing) whose
// content the service does not hold yet. The services (account service,
// gateway and drive; the file-storage hosts) run in this process on loopback.
// Counters: files_per_s, and ms_per_file.
//
// Two parts of the engine's cost are measured apart, one unit per iteration
// (ms_each): a change of a task row saved on its own (one commit of the
// user's database file, as each of the engine's mutations is), and one
// request and its answer over loopback through the HTTP client (a "ping"
// route of the local service answering "{}"), with a body of 2 bytes and of
// one file's size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_cleanup.h"
#include "bench/storage_bench_support.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/db/record.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/input_stream.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/http_client.h"
#include "platform/text/url.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"
#include "service/RPC/QMRPCClient.h"
#include "testing/account_service.h"
#include "testing/drive_service.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/storage_service.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

constexpr int kFiles = 1000;
constexpr std::size_t kFileSize = 100 * 1024;
constexpr const char* kUid = "U-bench";

class Environment {
 public:
  static Environment& shared() {
    static Environment e;
    return e;
  }

  platform::MainLoop& loop() { return platform::MainLoop::shared(); }
  const HttpTesselClient::Ptr& client() const { return client_; }
  const std::shared_ptr<QMFileService>& fileService() const { return fileService_; }
  std::string pingURL() const { return service_.baseURL() + "/bench/ping"; }

  // kFiles new files of kFileSize bytes (content no earlier batch had) in a
  // new folder, locally and at the drive; answers their paths.
  std::vector<std::string> newBatch(std::string& remoteFolder) {
    ++batch_;
    remoteFolder = "/batch" + std::to_string(batch_);
    drive_->addFolder(kUid, remoteFolder);
    const std::string local = folder_ + "/local" + std::to_string(batch_);
    std::filesystem::create_directories(local);
    std::vector<std::string> paths;
    std::string bytes(kFileSize, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ULL + batch_;
    for (int i = 0; i < kFiles; ++i) {
      for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
        x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
        const std::uint64_t v = x * 0x2545F4914F6CDD1DULL;
        std::memcpy(bytes.data() + k, &v, 8);
      }
      paths.push_back(local + "/f" + std::to_string(i) + ".bin");
      platform::writeFileAtomically(paths.back(), bytes);
    }
    return paths;
  }

  // Runs the main loop until `pred` (real time, bounded).
  bool waitFor(const std::function<bool()>& pred) { return loop().runUntil(pred, 600); }

 private:
  Environment() {
    folder_ = benchsupport::temporaryFolder("upload-bench");
    platform::Paths::setRoot(folder_ + "/root");
    loop().bindToCurrentThread();
    platform::UserDefaults::standard().reload();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    drive_ = std::make_shared<localsvc::DriveService>(gateway_, folder_ + "/drive");
    service_.addService(accounts_);
    service_.addService(gateway_);
    service_.addService(drive_);
    service_.route("POST", "/bench/ping",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    service_.start();
    backend_->addApp("bench", "bench-secret");
    hosts_.start();
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + service_.baseURL() + "/apple1'}}");
    QMUserInfo::getInstance().setUserID(kUid);
    auto credential = QMRPCClient::sharedClient()->rpcCredentialProvider();
    credential->setUserId(kUid);
    credential->setSessionId(gateway_->openSession(kUid));
    QMDBManager::reInitializeSharedInstanceWithUserId(kUid);
    client_ = benchsupport::storageClient(hosts_, "bench", "bench-secret");
    fileService_ = QMFileService::create();
    // Uploads start on Wi-Fi only; the network status reaches the device on the main loop.
    loop().runUntil([] { return CommonUtil::isConnectedViaWiFi(); }, 10);
  }

  std::string folder_;
  int batch_ = 0;
  localsvc::LocalService service_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::DriveService> drive_;
  std::shared_ptr<localsvc::StorageBackend> backend_ = std::make_shared<localsvc::StorageBackend>(
      localsvc::StorageBackend::Options{benchsupport::temporaryFolder("upload-bench-storage")});
  localsvc::StorageHosts hosts_{backend_};
  HttpTesselClient::Ptr client_;
  std::shared_ptr<QMFileService> fileService_;
};

void report(benchmark::State& state) {
  const double files = kFiles * static_cast<double>(state.iterations());
  state.counters["files_per_s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
  state.counters["ms_per_file"] =
      benchmark::Counter(files / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The storage client alone: one upload after the other (head query, then the
// single request), digests given.
void BM_RawStorageUploads(benchmark::State& state) {
  auto& env = Environment::shared();
  for (auto _ : state) {
    state.PauseTiming();
    std::string folder;
    auto paths = env.newBatch(folder);
    std::vector<platform::Value> digests;
    for (const auto& p : paths) digests.push_back(*HttpTesselClient::calcMD5AndGCID(*platform::InputStream::withFileAtPath(p)));
    state.ResumeTiming();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      bool done = false;
      env.client()->uploadFileWithPath(
          paths[i], platform::lastPathComponent(paths[i]), digests[i]["gcid"].text(), digests[i]["md5"].text(),
          [&](const std::optional<TesselTransaction>&) { done = true; },
          [&](const platform::Error& e) {
            state.SkipWithError(e.localizedDescription().c_str());
            done = true;
          });
      env.waitFor([&] { return done; });
    }
  }
  report(state);
}

// The steps without the engine, one file after the other: digests, the
// storage upload, the commit.
void BM_RawStepsInSequence(benchmark::State& state) {
  auto& env = Environment::shared();
  for (auto _ : state) {
    state.PauseTiming();
    std::string folder;
    auto paths = env.newBatch(folder);
    state.ResumeTiming();
    for (const auto& path : paths) {
      auto d = *HttpTesselClient::calcMD5AndGCID(*platform::InputStream::withFileAtPath(path));
      bool done = false;
      std::optional<TesselTransaction> stored;
      env.client()->uploadFileWithPath(
          path, platform::lastPathComponent(path), d["gcid"].text(), d["md5"].text(),
          [&](const std::optional<TesselTransaction>& t) {
            stored = t;
            done = true;
          },
          [&](const platform::Error& e) {
            state.SkipWithError(e.localizedDescription().c_str());
            done = true;
          });
      env.waitFor([&] { return done; });
      if (!stored) break;
      QMAddFileParams params;
      params.path = folder + "/" + platform::lastPathComponent(path);
      params.serverDirectoryPath = folder;
      params.gcid = stored->gcid;
      params.fileSize = stored->size;
      params.tesselId = stored->tesselId;
      done = false;
      env.fileService()->addFile(params, [&](const XRAPIResponsePtr&, bool ok, const platform::Value&) {
        if (!ok) state.SkipWithError("addFile failed");
        done = true;
      });
      env.waitFor([&] { return done; });
    }
  }
  report(state);
}

// The engine: the batch enqueued as the user's own uploads, until every task
// has completed.
void BM_Engine(benchmark::State& state) {
  auto& env = Environment::shared();
  auto engine = QMUploadManager::create(env.client(), env.fileService());
  std::atomic<int> succeeded{0}, dropped{0};
  auto success = platform::NotificationCenter::defaultCenter().addObserver(
      QMUploadTaskSuccessNotification, nullptr, nullptr, [&](const platform::Notification&) { ++succeeded; });
  auto failure = platform::NotificationCenter::defaultCenter().addObserver(
      QMUploadTaskFailedNotification, nullptr, nullptr, [&](const platform::Notification&) { ++dropped; });
  for (auto _ : state) {
    state.PauseTiming();
    std::string folder;
    auto paths = env.newBatch(folder);
    QMUploadManager::TaskList tasks;
    for (const auto& path : paths) {
      auto task = QMUploadTask::taskForLocalURL(platform::URL::fileURL(path)->absoluteString(),
                                                platform::lastPathComponent(path), folder);
      task->taskSource = QMUploadTaskSourceTransfer;
      task->taskStore = QMUploadTaskStoreTransferList;
      tasks.push_back(task);
    }
    succeeded = 0;
    state.ResumeTiming();
    engine->enqueueUploadTaskList(tasks);
    if (!env.waitFor([&] { return succeeded.load() == kFiles || dropped.load() > 0; }) || dropped.load() > 0) {
      state.SkipWithError("the engine did not finish the batch");
    }
  }
  engine->pauseQueue();
  success.remove();
  failure.remove();
  report(state);
}

void reportEach(benchmark::State& state) {
  state.counters["ms_each"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One change of a task row, saved on its own: one commit of the database file.
void BM_TaskRowCommit(benchmark::State& state) {
  Environment::shared();
  auto task = QMUploadTask::taskForLocalURL("file:///bench/commit.bin", "commit.bin", "/");
  task->save();
  std::int32_t next = QMUploadTaskStateWaiting;
  for (auto _ : state) {
    next = next == QMUploadTaskStateWaiting ? QMUploadTaskStateRunning : QMUploadTaskStateWaiting;
    task->taskState = next;
    if (!task->save()) state.SkipWithError("the save failed");
  }
  task->deleteRecord();
  reportEach(state);
}

// One POST of state.range(0) bytes and its answer over loopback (the
// connection kept open).
void BM_RequestRoundTrip(benchmark::State& state) {
  platform::URLRequest request(Environment::shared().pingURL(), "POST");
  request.body.assign(static_cast<std::size_t>(state.range(0)), '{');
  request.setValue("application/octet-stream", "Content-Type");
  for (auto _ : state) {
    platform::OptionalError error;
    if (!platform::HTTPClient::sendSynchronousRequest(request, nullptr, &error)) {
      state.SkipWithError(error ? error->localizedDescription().c_str() : "no answer");
    }
  }
  reportEach(state);
}

}  // namespace

BENCHMARK(BM_TaskRowCommit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RequestRoundTrip)->Arg(2)->Arg(kFileSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawStorageUploads)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawStepsInSequence)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
