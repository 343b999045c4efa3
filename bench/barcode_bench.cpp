// The barcode library's camera entry point: time per frame, and how many
// pictures of a corpus made with the encoders it reads.
//
//   BM_Frame/<frame>/<content>/<scan>: VDDecode on one frame, again and
//     again (the reader rotates its binariser from call to call). Frames:
//     640 × 480 read whole (crop), 1280 × 720 with a 720 × 720 region
//     resampled to 480 × 480 (scaled) or reduced 3 to 2 (reduced). Content:
//     a textured scene without a code, or the same scene with a QR code.
//     Scan: QR only (the TV-code screen) or every reader (0x6ff).
//   BM_ReadRate/<variant>: the share of a corpus of 24 symbols (versions 1
//     to 10, every level, from qrencode and zint) read in a 640 × 480 frame
//     over a textured scene, its 480 × 480 centre resampled, at the first
//     call ("first") and within three calls ("three"), for each variant of
//     the picture (rotation, module size, blur, noise, contrast,
//     perspective, inversion). The symbol fills half the frame's height
//     (modules of 3.7 to 8.3 pixels) unless the variant sets the module size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "barcode/qr/decoder/version.h"
#include "barcode/test_support/encoders.h"
#include "barcode/vd_decode.h"

namespace {

using barcode_test::ModuleMatrix;
using barcode_test::Scene;

// A camera-like scene: soft shading, a few sharp-edged shapes, sensor noise.
std::vector<std::uint8_t> scene(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<float> v(static_cast<std::size_t>(width) * height);
  std::uniform_real_distribution<float> phase(0.0f, 6.28f);
  const float p1 = phase(random), p2 = phase(random), p3 = phase(random);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      v[static_cast<std::size_t>(y) * width + x] = 130 + 40 * std::sin(x * 0.011f + p1) * std::cos(y * 0.017f + p2) +
                                                    20 * std::sin((x + y) * 0.031f + p3);
    }
  }
  std::uniform_int_distribution<int> px(0, width - 1), py(0, height - 1), size(10, 120), level(20, 235);
  for (int k = 0; k < 40; ++k) {
    const int x0 = px(random), y0 = py(random), w = size(random), h = size(random);
    const float g = static_cast<float>(level(random));
    for (int y = y0; y < std::min(height, y0 + h); ++y) {
      for (int x = x0; x < std::min(width, x0 + w); ++x) v[static_cast<std::size_t>(y) * width + x] = g;
    }
  }
  std::normal_distribution<float> noise(0.0f, 4.0f);
  std::vector<std::uint8_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<std::uint8_t>(std::clamp(v[i] + noise(random), 0.0f, 255.0f));
  return out;
}

// The scene with a symbol pasted over it (its picture, quiet zone included).
std::vector<std::uint8_t> withSymbol(std::vector<std::uint8_t> background, const ModuleMatrix& m, Scene s) {
  const std::vector<std::uint8_t> symbol = barcode_test::render(m, s);
  const std::array<float, 8> c = barcode_test::sceneCorners(m, s);
  const float minX = std::min({c[0], c[2], c[4], c[6]}), maxX = std::max({c[0], c[2], c[4], c[6]});
  const float minY = std::min({c[1], c[3], c[5], c[7]}), maxY = std::max({c[1], c[3], c[5], c[7]});
  for (int y = std::max(0, static_cast<int>(minY) + 2); y < std::min(s.height, static_cast<int>(maxY) - 1); ++y) {
    for (int x = std::max(0, static_cast<int>(minX) + 2); x < std::min(s.width, static_cast<int>(maxX) - 1); ++x) {
      auto [u, w] = std::pair{x, y};
      // Inside the quadrilateral of the quiet zone's corners (convex).
      bool inside = true;
      for (int k = 0; k < 4 && inside; ++k) {
        const float ax = c[2 * k], ay = c[2 * k + 1], bx = c[2 * ((k + 1) % 4)], by = c[2 * ((k + 1) % 4) + 1];
        inside = (bx - ax) * (w - ay) - (by - ay) * (u - ax) >= 0;
      }
      if (inside) background[static_cast<std::size_t>(y) * s.width + x] = symbol[static_cast<std::size_t>(y) * s.width + x];
    }
  }
  return background;
}

const std::string kTvCode = "https://tv.example.com/bind?devc_serial=K7Q2M9X4P";

enum FrameKind { kCrop640, kScaled1280, kReduced1280 };

struct Frame {
  int width, height;
  VDarRect roi;
  int scaleToWorking;
};

Frame frameOf(int kind) {
  switch (kind) {
    case kCrop640:
      return {640, 480, {0, 0, 640, 480}, 0};
    case kScaled1280:
      return {1280, 720, {280, 0, 720, 720}, 1};
    default:
      return {1280, 720, {280, 0, 720, 720}, 0};
  }
}

void BM_Frame(benchmark::State& state) {
  const Frame f = frameOf(static_cast<int>(state.range(0)));
  const bool withCode = state.range(1) != 0;
  const int scanMode = state.range(2) != 0 ? 0x6ff : VD_SCAN_QR;
  std::vector<std::uint8_t> pixels = scene(f.width, f.height, 7);
  if (withCode) {
    static const ModuleMatrix tv = barcode_test::zintQr(kTvCode, 4, 2, -1);
    pixels = withSymbol(pixels, tv, {.width = f.width, .height = f.height, .moduleSize = f.width > 1000 ? 6.0f : 4.5f, .angle = 8.0f});
  }
  const VDarImage image = barcode_test::cameraFrame(pixels, f.width, f.height, f.roi, f.scaleToWorking);
  std::vector<VDarResult> results(3);
  int found = 0;
  int calls = 0;
  for (auto _ : state) {
    int count = 0;
    VDDecode(&image, results.data(), 3, &count, scanMode);
    found += count;
    ++calls;
  }
  state.counters["found"] = calls > 0 ? static_cast<double>(found) / calls : 0.0;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)
    ->ArgNames({"frame", "code", "all"})
    ->ArgsProduct({{kCrop640, kScaled1280, kReduced1280}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

struct Symbol {
  ModuleMatrix matrix;
  std::string text;
};

// Bytes a symbol holds at least, whatever modes the encoder picks.
int capacity(int version, const qrlib::qrcode::ErrorCorrectionLevel& level) {
  int data = 0;
  for (const auto& group : qrlib::qrcode::Version::getVersionForNumber(version)->getECBlocksForLevel(level).getECBlocks()) {
    data += group.getCount() * group.getDataCodewords();
  }
  return data - 3;  // mode and length
}

const std::vector<Symbol>& corpus() {
  static const std::vector<Symbol> symbols = [] {
    using qrlib::qrcode::ErrorCorrectionLevel;
    const ErrorCorrectionLevel* levels[] = {&ErrorCorrectionLevel::L, &ErrorCorrectionLevel::M,
                                            &ErrorCorrectionLevel::Q, &ErrorCorrectionLevel::H};
    std::vector<Symbol> out;
    std::mt19937 random(11);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789/:.?=&-";
    for (int i = 0; i < 24; ++i) {
      const int version = 1 + i % 10;
      const int level = i % 4;
      const int room = capacity(version, *levels[level]);
      const int length = room / 2 + static_cast<int>(random() % static_cast<unsigned>(room - room / 2));
      std::string text;
      while (static_cast<int>(text.size()) < length) text += alphabet[random() % alphabet.size()];
      Symbol s{i % 2 == 0 ? barcode_test::qrencodeQr(text, version, levels[level]->name()[0])
                          : barcode_test::zintQr(text, version, level + 1, -1),
               text};
      if (s.matrix.dimension == 17 + 4 * version) out.push_back(s);
    }
    return out;
  }();
  return symbols;
}

struct Variant {
  const char* name;
  Scene scene;
};

const Variant kVariants[] = {
    {"upright", {}},
    {"rotated_15", {.angle = 15}},
    {"rotated_45", {.angle = 45}},
    {"rotated_135", {.angle = 135}},
    {"upside_down", {.angle = 180}},
    {"small_modules", {.moduleSize = 2.2f, .angle = 10}},
    {"large_modules", {.moduleSize = 8.0f, .angle = 10}},
    {"perspective_mild", {.angle = 10, .perspective = 0.1f}},
    {"perspective_strong", {.angle = 10, .perspective = 0.2f}},
    {"blur", {.angle = 10, .blur = 1.2f}},
    {"noise", {.angle = 10, .noise = 14.0f}},
    {"low_contrast", {.angle = 10, .dark = 100, .light = 150, .background = 140}},
    {"inverted", {.angle = 10, .invert = true}},
};

void BM_ReadRate(benchmark::State& state) {
  const Variant& v = kVariants[state.range(0)];
  state.SetLabel(v.name);
  const std::vector<Symbol>& symbols = corpus();
  std::vector<VDarResult> results(3);
  int first = 0, three = 0, total = 0;
  for (auto _ : state) {
    first = three = total = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      Scene s = v.scene;
      s.width = 640;
      s.height = 480;
      // The symbol fills half the frame's height unless the variant sets the
      // module size; it always fits the 480 × 480 region.
      const float side = static_cast<float>(symbols[i].matrix.dimension + 8);
      if (s.moduleSize == Scene{}.moduleSize) s.moduleSize = 240.0f / side;
      s.moduleSize = std::min(s.moduleSize, 440.0f / side);
      s.seed = static_cast<unsigned>(i + 1);
      const bool inverted = s.invert;
      s.invert = false;
      std::vector<std::uint8_t> pixels = withSymbol(scene(640, 480, static_cast<unsigned>(100 + i)), symbols[i].matrix, s);
      if (inverted) {
        for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(255 - p);
      }
      const VDarImage image = barcode_test::cameraFrame(pixels, 640, 480, {80, 0, 480, 480}, 1);
      ++total;
      for (int call = 0; call < 3; ++call) {
        int count = 0;
        VDDecode(&image, results.data(), 3, &count, VD_SCAN_QR);
        if (count == 1 && std::string(results[0].text) == symbols[i].text) {
          if (call == 0) ++first;
          ++three;
          break;
        }
      }
    }
  }
  state.counters["first"] = static_cast<double>(first) / total;
  state.counters["three"] = static_cast<double>(three) / total;
  state.counters["symbols"] = total;
}
BENCHMARK(BM_ReadRate)->DenseRange(0, static_cast<int>(std::size(kVariants)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
