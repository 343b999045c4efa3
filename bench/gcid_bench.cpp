// Content id (gcid) of a 256 MiB file against a plain MD5 of the same bytes,
// both reading the file in 4 MiB blocks. The gcid does the same MD5 work (one
// MD5 per 4 KiB page) plus one SHA-1 over 16/4096 of the data per block, so its
// throughput should stay close to the plain MD5's.
//
// The file-storage client's calcMD5AndGCID computes both digests of a stream
// at once (the page digests on other cores, beside the whole-content MD5);
// its throughput is set against the plain MD5 alone, in one run, and its
// peak memory is reported (it must not grow with the file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_cleanup.h"
#include "platform/foundation/input_stream.h"
#include "service/Utils/QMGCIDUtils.h"
#include "transfer/Tessel/HttpTesselClient.h"

namespace {

constexpr std::size_t kFileSize = 256u * 1024 * 1024;
constexpr std::size_t kBlock = 4u * 1024 * 1024;

// The test file, written once per run with pseudo-random bytes and removed at exit.
class BenchFile {
 public:
  BenchFile() {
    folder_ = benchsupport::temporaryFolder("gcid-bench");
    path_ = folder_ + "/content.bin";
    std::vector<std::uint8_t> block(kBlock);
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    FILE* f = std::fopen(path_.c_str(), "wb");
    for (std::size_t written = 0; f && written < kFileSize; written += kBlock) {
      for (std::size_t i = 0; i < kBlock; i += 8) {
        x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
        const std::uint64_t v = x * 0x2545F4914F6CDD1DULL;
        for (int k = 0; k < 8; ++k) block[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
      }
      std::fwrite(block.data(), 1, kBlock, f);
    }
    if (f) std::fclose(f);
  }
  ~BenchFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

const std::string& benchFile() {
  static BenchFile file;
  return file.path();
}

// Plain MD5 of the whole file, read in 4 MiB blocks into one buffer.
std::vector<std::uint8_t> plainMD5(const std::string& path) {
  std::vector<std::uint8_t> buffer(kBlock);
  std::vector<std::uint8_t> digest(16);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex2(ctx, EVP_md5(), nullptr);
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n));
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &len);
  EVP_MD_CTX_free(ctx);
  ::close(fd);
  return digest;
}

void BM_Gcid(benchmark::State& state) {
  const std::string& path = benchFile();
  for (auto _ : state) {
    auto gcid = QMGCIDUtils::gcidForURL(path);
    if (!gcid) state.SkipWithError("gcid failed");
    benchmark::DoNotOptimize(gcid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_PlainMD5(benchmark::State& state) {
  const std::string& path = benchFile();
  for (auto _ : state) {
    auto digest = plainMD5(path);
    if (digest.size() != 16) state.SkipWithError("md5 failed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

double peakRSSMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// `digest` and a plain MD5 in one run, alternating, so that they see the same
// machine state; reports each throughput, MD5 / `name` and the peak memory.
void alternateWithPlainMD5(benchmark::State& state, const std::string& name,
                           const std::function<bool(const std::string&)>& digest) {
  const std::string& path = benchFile();
  double digestSeconds = 0, md5Seconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!digest(path)) state.SkipWithError((name + " failed").c_str());
    auto t1 = Clock::now();
    auto md5 = plainMD5(path);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(md5);
    digestSeconds += std::chrono::duration<double>(t1 - t0).count();
    md5Seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double bytes = static_cast<double>(state.iterations()) * kFileSize;
  state.counters[name + "_bytes_per_second"] = benchmark::Counter(bytes / digestSeconds);
  state.counters["md5_bytes_per_second"] = benchmark::Counter(bytes / md5Seconds);
  state.counters[name + "_to_md5_ratio"] = benchmark::Counter(md5Seconds / digestSeconds);
  state.counters["peak_rss_mib"] = benchmark::Counter(peakRSSMiB());
}

void BM_GcidVsPlainMD5(benchmark::State& state) {
  alternateWithPlainMD5(state, "gcid", [](const std::string& path) {
    auto gcid = QMGCIDUtils::gcidForURL(path);
    benchmark::DoNotOptimize(gcid);
    return gcid.has_value();
  });
}

// MD5 and gcid of the file's stream together, against the plain MD5 alone.
void BM_CalcMD5AndGCIDVsPlainMD5(benchmark::State& state) {
  alternateWithPlainMD5(state, "both", [](const std::string& path) {
    auto digests = HttpTesselClient::calcMD5AndGCID(*platform::InputStream::withFileAtPath(path));
    benchmark::DoNotOptimize(digests);
    return digests.has_value();
  });
}

// Registered first, so that the peak memory it reports is its own.
BENCHMARK(BM_CalcMD5AndGCIDVsPlainMD5)->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_Gcid)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PlainMD5)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GcidVsPlainMD5)->Unit(benchmark::kMillisecond)->MinTime(5);

}  // namespace
