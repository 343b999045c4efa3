// The scanning kit's pixel routines against plain forms, each pair timed in
// the same pass:
//   - YUVToRGB: the kit's fixed-point conversion of a 1920 x 1080 camera
//     frame into a picture (`FKGlobalFunction::dataFromSampleBuffer`) and the
//     platform's floating-point conversion of the same planes
//     (platform/image/yuv.h, `biPlanar420ToRGBA`);
//   - Blur: the kit's running-sum box blur (`blur`, one pass) of a 640 x 480
//     bitmap with an 8 x 8 window and the plain box sum that adds up every
//     window anew (as its test checks it).
// Counters: both times per item in milliseconds and the ratio plain / kit.
//
// Run with the release preset: build/release/bench/scan_kit_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "platform/camera/pixel_buffer.h"
#include "platform/image/yuv.h"
#include "scan/kit/FKGlobalFunction.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::shared_ptr<platform::PixelBuffer> randomFrame(int width, int height) {
  auto buffer = std::make_shared<platform::PixelBuffer>(width, height);
  std::mt19937 random(1);
  for (std::size_t plane = 0; plane < 2; ++plane) {
    std::uint8_t* bytes = buffer->writablePlane(plane);
    const std::size_t size = buffer->bytesPerRowOfPlane(plane) * buffer->heightOfPlane(plane);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(random());
  }
  return buffer;
}

void YUVToRGB(benchmark::State& state) {
  const int width = 1920, height = 1080;
  auto buffer = randomFrame(width, height);
  platform::SampleBuffer sample(buffer, 0);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  double kitMs = 0, platformMs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto image = FKGlobalFunction::dataFromSampleBuffer(sample, false);
    benchmark::DoNotOptimize(image);
    kitMs += msSince(start);
    start = Clock::now();
    platform::biPlanar420ToRGBA({buffer->writablePlane(0), buffer->bytesPerRowOfPlane(0), buffer->writablePlane(1),
                                 buffer->bytesPerRowOfPlane(1)},
                                width, height, rgba.data(), static_cast<std::size_t>(width) * 4);
    benchmark::DoNotOptimize(rgba.data());
    platformMs += msSince(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["kit_ms"] = kitMs / n;
  state.counters["platform_ms"] = platformMs / n;
  state.counters["platform_over_kit"] = platformMs / kitMs;
}
BENCHMARK(YUVToRGB)->Unit(benchmark::kMillisecond)->Iterations(20);

// The plain box sum: every window added up anew.
void plainBox(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, int width, int height, int side) {
  const int half = side / 2;
  int shift = 0;
  while ((1 << shift) < side) ++shift;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * width + x) * 4];
      o[0] = 255;
      for (int c = 1; c <= 3; ++c) {
        long sum = 0;
        for (int yy = std::max(0, y - half); yy <= std::min(height - 1, y + half - 1); ++yy) {
          for (int xx = std::max(0, x - half + 1); xx <= std::min(width - 1, x + half); ++xx) {
            sum += in[(static_cast<std::size_t>(yy) * width + xx) * 4 + c];
          }
        }
        o[c] = static_cast<std::uint8_t>(sum >> (2 * shift));
      }
    }
  }
}

void Blur(benchmark::State& state) {
  const int width = 640, height = 480, side = 8;
  std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * height * 4);
  std::mt19937 random(2);
  for (auto& b : source) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> kitOut(source.size()), plainOut(source.size());
  double kitMs = 0, plainMs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(blur(source.data(), kitOut.data(), width, height, side, 1));
    kitMs += msSince(start);
    start = Clock::now();
    plainBox(source, plainOut, width, height, side);
    benchmark::DoNotOptimize(plainOut.data());
    plainMs += msSince(start);
  }
  if (kitOut != plainOut) state.SkipWithError("the blur and the plain box sum differ");
  const double n = static_cast<double>(state.iterations());
  state.counters["kit_ms"] = kitMs / n;
  state.counters["plain_ms"] = plainMs / n;
  state.counters["plain_over_kit"] = plainMs / kitMs;
}
BENCHMARK(Blur)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
