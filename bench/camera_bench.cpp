// The headless camera's share of a scan: 1920 x 1080 frames made from a
// fixture picture (a QR code written by qrencode, laid on mid-gray) and
// delivered one after another on the delivery queue to a receiver that does
// nothing, against a plain baseline in the same pass: copying the same
// number of bytes (the frame's memory) into a buffer of the same size, with
// no conversion and no queue. Counters: both rates in frames per second and
// the ratio of the baseline's rate to the camera's.
//
// Run with the release preset: build/release/bench/camera_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/frame_source.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"

using namespace platform;

namespace {

constexpr int kFrames = 60;

class Receiver : public CaptureVideoDataOutputSampleBufferDelegate {
 public:
  std::atomic<int> frames{0};
  void captureOutputDidOutputSampleBuffer(CaptureOutput&, const SampleBuffer& b, CaptureConnection&) override {
    benchmark::DoNotOptimize(b.imageBuffer().get());
    ++frames;
  }
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void BM_CameraFrames_vs_PlainCopy(benchmark::State& state) {
  TemporaryRoot root;
  MainLoop::shared().bindToCurrentThread();
  CaptureDeviceTesting::reset();
  CaptureDeviceTesting::setAuthorizationStatus(kCaptureAuthorizationStatusAuthorized);
  auto device = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
  std::filesystem::create_directories(device->sceneFolder());
  const std::string png = device->sceneFolder() + "/code.png";
  if (std::system(("qrencode -s 6 -m 4 -o '" + png + "' 'https://tv.example/bind?devc_serial=ABC123XYZ'").c_str()) != 0) {
    return state.SkipWithError("qrencode failed");
  }
  auto session = std::make_shared<CaptureSession>();
  session->addInput(CaptureDeviceInput::deviceInputWithDevice(device));
  auto output = std::make_shared<CaptureVideoDataOutput>();
  session->addOutput(output);
  auto receiver = std::make_shared<Receiver>();
  output->setSampleBufferDelegate(receiver, DispatchQueue::serial("bench.frames"));
  session->startRunning();
  // The frame's memory, for the baseline.
  PixelBuffer sample(1920, 1080);
  const std::size_t bytes = sample.bytesPerRowOfPlane(0) * 1080 + sample.bytesPerRowOfPlane(1) * 540;
  std::vector<std::uint8_t> from(bytes, 7), to(bytes);

  std::vector<double> camera, plain;
  for (auto _ : state) {
    double t = now();
    const int before = receiver->frames.load();
    device->frameSource().deliver(kFrames);
    while (receiver->frames.load() < before + kFrames) {
      if (now() - t > 60) return state.SkipWithError("the frames do not come");
    }
    camera.push_back(kFrames / (now() - t));

    t = now();
    for (int i = 0; i < kFrames; ++i) {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
    plain.push_back(kFrames / (now() - t));
  }
  session->stopRunning();
  std::sort(camera.begin(), camera.end());
  std::sort(plain.begin(), plain.end());
  const double c = camera[camera.size() / 2], p = plain[plain.size() / 2];
  state.counters["camera_fps"] = c;
  state.counters["copy_fps"] = p;
  state.counters["ratio"] = p / c;
  state.SetItemsProcessed(state.iterations() * kFrames);
  CaptureDeviceTesting::reset();
}
BENCHMARK(BM_CameraFrames_vs_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace
