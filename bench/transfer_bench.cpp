// Upload and download of a large file through the file-storage client against
// the local file-storage service, next to the same transfers made by the curl
// command-line tool against the same service in the same run.
//
// The service runs as its own process (plimbo_service), so this process's
// peak resident size (maxrss_MiB, reported after each benchmark) is the
// client's: it must not grow with the file (64 MiB runs before 256 MiB).
// Uploads go as the chunked transaction: the client computes each chunk's MD5
// and content id, asks the service whether it holds the chunk, then sends it;
// curl sends the same chunks (MD5s computed before the timing) with the same
// begin and end requests, without the "Expect: 100-continue" round trip as
// the client, one chunk at a time (BM_CurlUpload/<MiB>/1) or two at a time as
// the client's upload queue sends them (/2). Each upload changes 8 bytes of
// every chunk first, so the service never holds a chunk already. Downloads
// fetch the stored file into a new local file: the client after its metadata
// query, by one ranged request into its temporary file and a move; curl by
// one plain request.
// The curl runs also report the service's CPU time per MiB and its resident
// size before and after (service_*): an upload must not grow it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_cleanup.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {

constexpr std::size_t kChunk = 4194304;

double maxResidentMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The service process, a client pointed at it, and the test files.
class Environment {
 public:
  static Environment& shared() {
    static Environment e;
    return e;
  }

  HttpTesselClient& client() { return *client_; }
  platform::MainLoop& loop() { return platform::MainLoop::shared(); }
  const std::string& folder() const { return folder_; }
  std::string upload() const { return "http://" + hosts_.at("upload"); }
  std::string download() const { return "http://" + hosts_.at("download"); }

  // A file of `mib` MiB, made once; `touch` changes 8 bytes of every chunk.
  std::string file(std::size_t mib) {
    const std::string path = folder_ + "/content-" + std::to_string(mib) + ".bin";
    if (std::filesystem::exists(path)) return path;
    std::vector<std::uint8_t> block(kChunk);
    std::uint64_t x = 0x9E3779B97F4A7C15ULL + mib;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (std::size_t i = 0; f && i < mib / 4; ++i) {
      for (std::size_t k = 0; k < kChunk; k += 8) {
        x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
        const std::uint64_t v = x * 0x2545F4914F6CDD1DULL;
        std::memcpy(block.data() + k, &v, 8);
      }
      std::fwrite(block.data(), 1, block.size(), f);
    }
    if (f) std::fclose(f);
    return path;
  }
  void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    const std::uint64_t stamp = ++stamp_;
    for (std::size_t off = 0; fd >= 0 && off < std::filesystem::file_size(path); off += kChunk) {
      if (::pwrite(fd, &stamp, sizeof stamp, static_cast<off_t>(off)) != sizeof stamp) break;
    }
    if (fd >= 0) ::close(fd);
  }

  // The service process's resident size (MiB) and CPU time (seconds).
  std::pair<double, double> serviceUsage() const {
    double rss = 0, cpu = 0;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024.0;
    }
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.find(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stoull(field);
    }
    cpu = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {rss, cpu};
  }

  // Runs the main loop until `done` (real time, bounded).
  bool waitFor(const bool& done) { return loop().runUntil([&] { return done; }, 600); }

  std::string token() {
    bool done = false;
    client_->checkTokenWithSuccess([&](const std::optional<TesselToken>&) { done = true; },
                                   [&](const platform::Error&) { done = true; });
    waitFor(done);
    return client_->tesselToken();
  }

  ~Environment() {
    client_.reset();
    service_.reset();
  }

 private:
  Environment() {
    folder_ = benchsupport::temporaryFolder("transfer-bench");
    platform::Paths::setRoot(folder_ + "/root");
    loop().bindToCurrentThread();
    service_ = std::make_unique<benchsupport::ChildProcess>(
        std::vector<std::string>{PLIMBO_SERVICE_PROGRAM, "--port", "0", "--storage", "bench:bench-secret",
                                 "--storage-ports", "0,0,0", "--storage-dir", folder_ + "/service"});
    pid_ = service_->pid();
    benchsupport::readLinesUntil(*service_, [&](const std::string& text) {
      for (const char* kind : {"api", "upload", "download"}) {
        const std::string prefix = std::string("storage ") + kind + " http://";
        if (text.rfind(prefix, 0) == 0) hosts_[kind] = text.substr(prefix.size());
      }
      return hosts_.size() == 3;
    });
    TesselConfig config = TesselConfig::onlineConfig();
    config.apiServerHost = hosts_["api"];
    config.uploadServerHost = hosts_["upload"];
    config.downloadServerHost = hosts_["download"];
    client_ = HttpTesselClient::initWithConfig(config);
    client_->setAppKey("bench", "bench-secret");
  }

  std::string folder_;
  std::unique_ptr<benchsupport::ChildProcess> service_;  // stopped at the program's end
  pid_t pid_ = 0;
  std::map<std::string, std::string> hosts_;
  HttpTesselClient::Ptr client_;
  std::uint64_t stamp_ = 0;
  std::map<std::size_t, std::string> stored_;

 public:
  // The id of the latest upload of each size.
  std::map<std::size_t, std::string>& stored() { return stored_; }
};

// Before a timed run: what earlier runs wrote (stored uploads, downloaded
// files, the chunk files) goes to the disk first, so a run does not pay for
// flushing the bytes of the runs before it.
void settle() { ::sync(); }

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["maxrss_MiB"] = maxResidentMiB();
}

// The service's CPU time per MiB moved and its resident size around the runs.
void reportService(benchmark::State& state, std::size_t bytes, std::pair<double, double> before,
                   std::pair<double, double> after) {
  const double mib = static_cast<double>(state.iterations() * bytes) / 1048576.0;
  state.counters["service_cpu_ms_per_MiB"] = (after.second - before.second) * 1000.0 / mib;
  state.counters["service_rss_before_MiB"] = before.first;
  state.counters["service_rss_after_MiB"] = after.first;
}

// Uploads the file of `mib` MiB by the client; the error's text, or "".
std::string clientUpload(Environment& env, std::size_t mib) {
  bool done = false;
  std::string id, failure;
  env.client().uploadFileWithPath(
      env.file(mib), std::nullopt,
      [&](const std::optional<TesselTransaction>& t) {
        if (t) id = t->tesselId;
        done = true;
      },
      [&](const platform::Error& e) {
        failure = e.localizedDescription();
        done = true;
      });
  if (!env.waitFor(done)) failure = "the upload did not end";
  if (failure.empty() && id.empty()) failure = "the upload gave no id";
  if (failure.empty()) env.stored()[mib] = id;
  return failure;
}

// The id of a stored file of `mib` MiB, uploaded (untimed) when there is none
// yet: with interleaved repetitions a download may run before any upload.
std::string storedId(Environment& env, std::size_t mib) {
  if (env.stored()[mib].empty()) clientUpload(env, mib);
  return env.stored()[mib];
}

void BM_ClientUpload(benchmark::State& state) {
  auto& env = Environment::shared();
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  const std::string path = env.file(mib);
  for (auto _ : state) {
    state.PauseTiming();
    env.touch(path);
    settle();
    state.ResumeTiming();
    const std::string failure = clientUpload(env, mib);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  report(state, mib << 20);
}

void BM_CurlUpload(benchmark::State& state) {
  auto& env = Environment::shared();
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  const std::size_t width = static_cast<std::size_t>(state.range(1));
  const std::string path = env.file(mib);
  const std::string token = env.token();
  const std::size_t chunks = (mib << 20) / kChunk;
  const auto before = env.serviceUsage();
  for (auto _ : state) {
    state.PauseTiming();
    env.touch(path);
    // The chunks as files, with their MD5s, made before the timing.
    std::vector<std::string> md5s;
    {
      std::ifstream in(path, std::ios::binary);
      platform::Bytes chunk(kChunk);
      for (std::size_t k = 1; k <= chunks; ++k) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(kChunk));
        md5s.push_back(tessel_MD5String(chunk));
        std::ofstream(env.folder() + "/chunk" + std::to_string(k), std::ios::binary)
            .write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(kChunk));
      }
    }
    settle();
    state.ResumeTiming();
    const std::string begin = run("curl -s '" + env.upload() + "/rest/1.0/file/transaction?token=" + token +
                                  "&size=" + std::to_string(mib << 20) + "&number=" + std::to_string(chunks) +
                                  "&ext=bin'");
    const auto idAt = begin.find("\"id\":\"");
    const std::string id = idAt == std::string::npos ? "" : begin.substr(idAt + 6, 32);
    // As the client sends them: without the "Expect: 100-continue" round
    // trip, `width` chunks at a time.
    std::string command = "curl -s -o /dev/null";
    if (width > 1) command += " --parallel --parallel-immediate --parallel-max " + std::to_string(width);
    for (std::size_t k = 1; k <= chunks; ++k) {
      if (k > 1) command += " --next -o /dev/null";
      command += " -H Expect: -F token=" + token + " -F fileId=" + id + " -F sequence=" + std::to_string(k) +
                 " -F md5=" + md5s[k - 1] + " -F 'file=@" + env.folder() + "/chunk" + std::to_string(k) +
                 ";type=application/octet-stream' " + env.upload() + "/rest/1.0/file/chunk";
    }
    run(command + " 2>/dev/null");
    const std::string end = run("curl -s -d token=" + token + " -d fileId=" + id + " " + env.upload() +
                                "/rest/1.0/file/transaction");
    if (end.find("\"code\":0") == std::string::npos) {
      state.SkipWithError(("curl upload failed: " + end).c_str());
      break;
    }
    const auto endAt = end.find("\"id\":\"");
    if (endAt != std::string::npos) env.stored()[mib] = end.substr(endAt + 6, 32);
  }
  report(state, mib << 20);
  reportService(state, mib << 20, before, env.serviceUsage());
}

void BM_ClientDownload(benchmark::State& state) {
  auto& env = Environment::shared();
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  const std::string id = storedId(env, mib);
  const std::string target = env.folder() + "/downloaded.bin";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    settle();
    state.ResumeTiming();
    bool done = false;
    env.client().downloadFileWithId(
        id, target, std::nullopt, [&](const std::optional<std::string>&) { done = true; },
        [&](const platform::Error& e) {
          state.SkipWithError(e.localizedDescription().c_str());
          done = true;
        });
    env.waitFor(done);
    if (state.error_occurred()) break;
  }
  std::error_code ec;
  if (!state.error_occurred() && std::filesystem::file_size(target, ec) != mib << 20) {
    state.SkipWithError("the download has the wrong size");
  }
  report(state, mib << 20);
}

void BM_CurlDownload(benchmark::State& state) {
  auto& env = Environment::shared();
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  const std::string id = storedId(env, mib);
  const std::string token = env.token();
  const std::string target = env.folder() + "/downloaded-curl.bin";
  const auto before = env.serviceUsage();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    const std::string timestamp = std::to_string(tessel_unixTimestamp());
    const std::string acl = tessel_MD5String(id + timestamp + "uid" + "acl" + "bench-secret");
    settle();
    state.ResumeTiming();
    run("curl -s -b 'TESSEL_UID=uid;TESSEL_ACL=acl' -o " + target + " '" + env.download() +
        "/rest/1.0/file?token=" + token + "&fileIds=" + id + "&timestamp=" + timestamp + "&acl=" + acl + "'");
  }
  std::error_code ec;
  if (!state.error_occurred() && std::filesystem::file_size(target, ec) != mib << 20) {
    state.SkipWithError("the curl download has the wrong size");
  }
  report(state, mib << 20);
  reportService(state, mib << 20, before, env.serviceUsage());
}

}  // namespace

BENCHMARK(BM_ClientUpload)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlUpload)->Args({256, 1})->Args({256, 2})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ClientDownload)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
