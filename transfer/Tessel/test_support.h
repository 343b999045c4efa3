// Test fixture of the file-storage client: a fresh local file-storage service
// on its three hosts, a client pointed at it, virtual time, a temporary root
// folder, and helpers to wait for answers and read what the service received.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/network_monitor.h"
#include "platform/foundation/test_support.h"
#include "service/Utils/test_support.h"
#include "testing/storage_service.h"
#include "transfer/Tessel/HttpTesselClient.h"

namespace tesseltest {

// What a call answered.
template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  platform::OptionalError error;
  std::function<void(const T&)> success() {
    return [this](const T& v) {
      value = v;
      done = true;
    };
  }
  HttpTesselClient::ErrorBlock fail() {
    return [this](const platform::Error& e) {
      error = e;
      done = true;
    };
  }
};

// Query parameters of a GET, form fields of other requests.
inline std::map<std::string, std::string> paramsOf(const localsvc::RecordedRequest& r) {
  const auto& source = r.method == "GET" ? r.queryParams : r.form;
  return {source.begin(), source.end()};
}

// `size` bytes of a fixed pseudo-random pattern (`seed` varies it).
inline platform::Bytes patternBytes(std::size_t size, std::uint64_t seed = 1) {
  return utils_test::pseudoRandomBytes(size, 0x9E3779B97F4A7C15ULL + seed);
}

class TesselTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::useVirtualTime();
    loop().bindToCurrentThread();
    backend_->addApp("test-app", "test-secret");
    ASSERT_TRUE(hosts_.start());
    client_ = makeClient(hosts_);
    // The network's first report (at the first turn of the main loop) has
    // (re)started the token timers before a test begins.
    loop().runUntilIdle();
    client_->eventQueue()->waitUntilAllOperationsAreFinished();
  }
  void TearDown() override {
    if (client_) {
      client_->uploadQueue()->cancelAllOperations();
      client_->downloadQueue()->cancelAllOperations();
      client_->cancelAllOperations();
    }
    client_.reset();
    hosts_.stop();
    platform::NetworkMonitor::shared().setStatus(platform::NetworkStatus::ReachableViaWiFi);
    loop().runUntilIdle();
    platform::Clock::useRealTime();
  }

  static platform::MainLoop& loop() { return platform::MainLoop::shared(); }

  static HttpTesselClient::Ptr makeClient(localsvc::StorageHosts& hosts, bool https = false,
                                          const std::function<void(TesselConfig&)>& adjust = nullptr) {
    TesselConfig config = TesselConfig::onlineConfig();
    config.apiServerHost = hosts.apiHost();
    config.uploadServerHost = hosts.uploadHost();
    config.downloadServerHost = hosts.downloadHost();
    config.useHTTPS = https;
    if (adjust) adjust(config);
    auto client = HttpTesselClient::initWithConfig(config);
    client->setAppKey("test-app", "test-secret");
    return client;
  }
  // Replaces the client by one whose server set `adjust` changed.
  void remakeClient(const std::function<void(TesselConfig&)>& adjust) {
    client_.reset();
    client_ = makeClient(hosts_, false, adjust);
    loop().runUntilIdle();
    client_->eventQueue()->waitUntilAllOperationsAreFinished();
  }

  template <typename T>
  void wait(const Outcome<T>& o) {
    ASSERT_TRUE(loop().runUntil([&] { return o.done; }, 60)) << "no answer";
  }
  // Moves virtual time a second at a time (retries wait a second) until `o`
  // is answered; time moves only while no request is in flight, so the
  // service checks each timestamp at the instant it was signed.
  template <typename T>
  void waitAdvancing(const Outcome<T>& o, int seconds = 120) {
    for (int i = 0; i < seconds && !o.done; ++i) {
      ASSERT_TRUE(loop().runUntil([&] { return o.done || client_->operations().empty(); }, 60));
      loop().runUntil([&] { return o.done; }, 0.05);  // work between requests (reads, queued chunks)
      if (!o.done) loop().advanceTime(1.0);
    }
    ASSERT_TRUE(loop().runUntil([&] { return o.done; }, 60)) << "no answer";
  }
  // Requests of one host to this path (and method, when given).
  static std::vector<localsvc::RecordedRequest> requestsTo(localsvc::LocalService& host, const std::string& path,
                                                           const std::string& method = {}) {
    std::vector<localsvc::RecordedRequest> out;
    for (auto& r : host.requests())
      if (r.path == path && (method.empty() || r.method == method)) out.push_back(r);
    return out;
  }
  // Writes `bytes` to a file under the temporary root.
  std::string writeFile(const std::string& name, const platform::Bytes& bytes) {
    const std::string path = root_.path() + "/" + name;
    platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return path;
  }

  platform::TemporaryRoot root_;
  std::shared_ptr<localsvc::StorageBackend> backend_ = std::make_shared<localsvc::StorageBackend>();
  localsvc::StorageHosts hosts_{backend_};
  HttpTesselClient::Ptr client_;
};

// A file system whose partial downloads (files under "/Incomplete/") hold
// each write from the `heldFrom`-th on (1: the first) until `release`, or for
// `limitSeconds` at most; after `release` every write passes. `holding`: a
// write has been held; `timedOut`: a held write waited its whole limit.
class HeldPartialWritesFileSystem : public platform::FaultInjectingFileSystem {
 public:
  HeldPartialWritesFileSystem(int heldFrom, double limitSeconds) : heldFrom_(heldFrom), limit_(limitSeconds) {}
  std::unique_ptr<platform::WritableFile> openForWriting(const std::string& path, platform::WriteMode mode,
                                                         unsigned permissions,
                                                         platform::OptionalError* error) override {
    auto file = FaultInjectingFileSystem::openForWriting(path, mode, permissions, error);
    if (!file || path.find("/Incomplete/") == std::string::npos) return file;
    return std::make_unique<Held>(std::move(file), *this);
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  std::atomic<bool> holding{false};
  std::atomic<bool> timedOut{false};

 private:
  class Held : public platform::WritableFile {
   public:
    Held(std::unique_ptr<platform::WritableFile> file, HeldPartialWritesFileSystem& owner)
        : file_(std::move(file)), owner_(owner) {}
    bool append(const void* data, std::size_t size, platform::OptionalError* error) override {
      if (++written_ >= owner_.heldFrom_) owner_.hold();
      return file_->append(data, size, error);
    }
    bool sync(platform::OptionalError* error) override { return file_->sync(error); }
    bool close(platform::OptionalError* error) override { return file_->close(error); }

   private:
    std::unique_ptr<platform::WritableFile> file_;
    HeldPartialWritesFileSystem& owner_;
    int written_ = 0;
  };
  void hold() {
    std::unique_lock lock(mu_);
    if (released_) return;
    holding = true;
    const auto limit = std::chrono::duration<double>(limit_);
    if (!changed_.wait_for(lock, limit, [this] { return released_; })) timedOut = true;
  }

  const int heldFrom_;
  const double limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool released_ = false;
};

}  // namespace tesseltest
