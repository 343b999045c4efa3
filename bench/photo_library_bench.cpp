// The folder-backed photo library with 10,000 generated photos, each figure
// beside its plain baseline measured in the same iteration:
//
// - the first enumeration of the camera roll newest first (the manifest not
//   parsed yet: its modification date is moved before each one), and a second
//   one with the manifest unchanged, against one plain read and parse of the
//   manifest (readFile + JSONSerialization);
// - 10,000 lookups by URL against one enumeration (the second kind);
// - the fast hash of every asset through CommonUtil::getFileHashString
//   against a plain loop that opens each file, takes its size, reads the 16
//   bytes at size / 2 with pread and takes their MD5 with the size.
//
// Ratios are figure / baseline (smaller is better).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_cleanup.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

constexpr std::size_t kPhotos = 10000;
constexpr std::size_t kPhotoSize = 4096;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The library, written once per run and removed at exit.
class BenchLibrary {
 public:
  BenchLibrary() {
    folder_ = benchsupport::temporaryFolder("photo-library-bench");
    photostest::writeLibrary(folder_, photostest::generatePhotos(kPhotos, kPhotoSize));
    library_ = platform::ALAssetsLibrary::create(folder_);
  }
  ~BenchLibrary() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::string& folder() const { return folder_; }
  std::string manifest() const { return folder_ + "/manifest.json"; }
  const std::shared_ptr<platform::ALAssetsLibrary>& library() const { return library_; }

  // Moves the manifest's modification date on, so that the library reads it anew.
  void touchManifest() {
    auto when = std::filesystem::last_write_time(manifest());
    std::filesystem::last_write_time(manifest(), when + std::chrono::seconds(1));
  }

 private:
  std::string folder_;
  std::shared_ptr<platform::ALAssetsLibrary> library_;
};

BenchLibrary& bench() {
  static BenchLibrary b;
  return b;
}

// Waits for `done` (set on the library's queue).
void waitFor(const std::atomic<bool>& done) {
  while (!done.load(std::memory_order_acquire)) std::this_thread::yield();
}

// The camera roll's assets, newest first.
std::vector<std::shared_ptr<platform::FolderAsset>> enumerateNewestFirst() {
  std::vector<std::shared_ptr<platform::FolderAsset>> assets;
  std::atomic<bool> done{false};
  bench().library()->enumerateGroupsWithTypes(
      platform::ALAssetsGroupSavedPhotos,
      [&](std::shared_ptr<platform::ALAssetsGroup> group, bool*) {
        if (!group) return;
        assets.reserve(group->numberOfAssets());
        // Queued behind this group answer, on the same queue.
        group->enumerateAssetsWithOptions(platform::NSEnumerationReverse,
                                          [&](std::shared_ptr<platform::FolderAsset> a, std::int64_t, bool*) {
                                            if (a) assets.push_back(std::move(a));
                                            else done.store(true, std::memory_order_release);
                                          });
      },
      [&](const platform::Error&) { done.store(true, std::memory_order_release); });
  waitFor(done);
  return assets;
}

double plainReadAndParse() {
  const auto start = Clock::now();
  auto bytes = platform::readFile(bench().manifest());
  auto json = bytes ? platform::JSONSerialization::JSONObjectWithData(*bytes) : std::nullopt;
  benchmark::DoNotOptimize(json);
  return secondsSince(start);
}

void BM_EnumerationNewestFirstVsPlainParse(benchmark::State& state) {
  double parse = 0, first = 0, second = 0;
  for (auto _ : state) {
    parse += plainReadAndParse();
    bench().touchManifest();
    auto start = Clock::now();
    auto assets = enumerateNewestFirst();
    first += secondsSince(start);
    if (assets.size() != kPhotos) state.SkipWithError("the camera roll is incomplete");
    start = Clock::now();
    assets = enumerateNewestFirst();
    second += secondsSince(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_parse_ms"] = parse / n * 1e3;
  state.counters["first_enumeration_ms"] = first / n * 1e3;
  state.counters["second_enumeration_ms"] = second / n * 1e3;
  state.counters["first_to_parse_ratio"] = first / parse;
  state.counters["second_to_parse_ratio"] = second / parse;
  state.counters["manifest_bytes"] = static_cast<double>(std::filesystem::file_size(bench().manifest()));
}

void BM_LookupsByURLVsOneEnumeration(benchmark::State& state) {
  std::vector<std::string> urls;
  for (const auto& a : enumerateNewestFirst()) urls.push_back(a->url());
  double enumeration = 0, lookups = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(enumerateNewestFirst());
    enumeration += secondsSince(start);
    start = Clock::now();
    std::atomic<std::size_t> found{0};
    std::atomic<bool> done{false};
    for (std::size_t i = 0; i < urls.size(); ++i) {
      const bool last = i + 1 == urls.size();
      bench().library()->assetForURL(
          urls[i],
          [&, last](std::shared_ptr<platform::FolderAsset> a) {
            if (a) found.fetch_add(1, std::memory_order_relaxed);
            if (last) done.store(true, std::memory_order_release);
          },
          [&, last](const platform::Error&) {
            if (last) done.store(true, std::memory_order_release);
          });
    }
    waitFor(done);
    lookups += secondsSince(start);
    if (found != urls.size()) state.SkipWithError("a lookup found nothing");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["enumeration_ms"] = enumeration / n * 1e3;
  state.counters["lookups_ms"] = lookups / n * 1e3;
  state.counters["lookups_to_enumeration_ratio"] = lookups / enumeration;
}

// The plain fast hash of a file: MD5 of its size and the 16 bytes at size / 2.
bool plainFastHash(const std::string& path, unsigned char digest[16]) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::uint8_t message[24] = {};
  bool ok = ::fstat(fd, &st) == 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(size >> (8 * i));
  ok = ok && ::pread(fd, message + 8, 16, static_cast<off_t>(size / 2)) == 16;
  ::close(fd);
  unsigned int length = 0;
  return ok && EVP_Digest(message, sizeof message, digest, &length, EVP_md5(), nullptr) == 1;
}

void BM_FastHashVsPlainLoop(benchmark::State& state) {
  const auto assets = enumerateNewestFirst();
  std::vector<std::string> paths;
  for (const auto& a : assets) paths.push_back(a->path());
  double plain = 0, hashes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    unsigned char digest[16];
    for (const auto& p : paths) {
      if (!plainFastHash(p, digest)) state.SkipWithError("plain read failed");
      benchmark::DoNotOptimize(digest);
    }
    plain += secondsSince(start);
    start = Clock::now();
    for (const auto& a : assets) {
      auto hash = CommonUtil::getFileHashString(a);
      if (hash.size() != 32) state.SkipWithError("no fast hash");
      benchmark::DoNotOptimize(hash);
    }
    hashes += secondsSince(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_loop_ms"] = plain / n * 1e3;
  state.counters["fast_hash_ms"] = hashes / n * 1e3;
  state.counters["fast_hash_to_plain_ratio"] = hashes / plain;
}

}  // namespace

BENCHMARK(BM_EnumerationNewestFirstVsPlainParse)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LookupsByURLVsOneEnumeration)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FastHashVsPlainLoop)->Unit(benchmark::kMillisecond)->MinTime(3);
