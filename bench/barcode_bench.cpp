// The barcode library's camera entry point: time per frame, and how many
// pictures of a corpus made with the encoders it reads.
//
//   BM_Frame/<frame>/<content>/<scan>: VDDecode on one frame, again and
//     again (the reader rotates its binariser from call to call). Frames:
//     640 × 480 read whole (crop), 1280 × 720 with a 720 × 720 region
//     resampled to 480 × 480 (scaled) or reduced 3 to 2 (reduced). Content:
//     a textured scene without a code (0), or the same scene with a QR code
//     (1), an EAN-13 symbol (2), a DataMatrix symbol (3) or the same
//     DataMatrix symbol filling most of the working image (4). Scan: QR only
//     (0, the TV-code screen), every reader (1, 0x6ff) or QR and the
//     one-dimensional reader without DataMatrix (2, 0x2ff): on a frame
//     without a code, 1 against 2 is what the DataMatrix reader costs.
//   BM_ReadRateOneD/<variant>, BM_ReadRateDataMatrix/<variant>: as
//     BM_ReadRate for a corpus of one-dimensional symbols (EAN-13, EAN-8,
//     UPC-E, Code 39, Code 128, ITF; bars upright, 2.5 pixels a module) and
//     one of DataMatrix symbols (sizes 12 × 12 to 48 × 48 from zint and
//     dmtxwrite, a third of the frame's height) in a 640 × 480 crop, read with
//     every reader (0x6ff); "three" counts a read within three calls, since a
//     product code without an accepted prefix is reported at its second
//     read.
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

#include "barcode/dataMatrix/decoder/version.h"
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
  const int content = static_cast<int>(state.range(1));
  const int scanModes[] = {VD_SCAN_QR, 0x6ff, 0x6ff & ~VD_SCAN_DATA_MATRIX};
  const int scanMode = scanModes[state.range(2)];
  std::vector<std::uint8_t> pixels = scene(f.width, f.height, 7);
  const float scale = f.width > 1000 ? 1.5f : 1.0f;
  using barcode_test::Encoding;
  if (content == 1) {
    static const ModuleMatrix tv = barcode_test::zintQr(kTvCode, 4, 2, -1);
    pixels = withSymbol(pixels, tv, {.width = f.width, .height = f.height, .moduleSize = 4.5f * scale, .angle = 8.0f});
  } else if (content == 2) {
    static const ModuleMatrix ean = barcode_test::encodeAll({{Encoding::kZintLinear, "4006381333931", "-b EANX", 30}})[0];
    pixels = withSymbol(pixels, ean, {.width = f.width, .height = f.height, .moduleSize = 3.0f * scale, .angle = 2.0f, .quietZone = 12});
  } else if (content >= 3) {
    static const ModuleMatrix dm = barcode_test::encodeAll({{Encoding::kZintDataMatrix, kTvCode, "--vers=10"}})[0];
    // Turned 4 degrees: the locator grows upright boxes, and past about 6
    // degrees their corners leave the quiet zone for the scene.
    const float module = content == 3 ? 6.0f : 10.0f;
    pixels = withSymbol(pixels, dm, {.width = f.width, .height = f.height, .moduleSize = module * scale, .angle = 4.0f});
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
    ->ArgNames({"frame", "code", "scan"})
    ->ArgsProduct({{kCrop640, kScaled1280, kReduced1280}, {0, 1, 2, 3, 4}, {0, 1, 2}})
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

const std::vector<Symbol>& oneDCorpus() {
  static const std::vector<Symbol> symbols = [] {
    using barcode_test::Encoding;
    struct Entry {
      const char* options;
      const char* data;
      const char* text;
    };
    const Entry entries[] = {
        {"-b EANX", "6901234567892", "6901234567892"}, {"-b EANX", "4006381333931", "4006381333931"},
        {"-b EANX", "9787111111115", "9787111111115"}, {"-b UPCA", "03600029145", "0036000291452"},
        {"-b EANX", "9638507", "96385074"},            {"-b UPCE", "01234565", "01234565"},
        {"-b CODE39", "PLIMBO-39", "PLIMBO-39"},       {"-b CODE39", "TV 2024", "TV 2024"},
        {"-b CODE128", "Hello, plimbo!", "Hello, plimbo!"}, {"-b CODE128", "TV20241231x", "TV20241231x"},
        {"-b GS1_128", "[01]12345678901231", "12345678901231"},
        {"-b C25INTER", "123456789012345678901234", "123456789012345678901234"},
    };
    std::vector<Encoding> requests;
    for (const Entry& e : entries) requests.push_back({Encoding::kZintLinear, e.data, e.options, 30});
    const std::vector<ModuleMatrix> matrices = barcode_test::encodeAll(requests);
    std::vector<Symbol> out;
    for (std::size_t i = 0; i < matrices.size(); ++i) out.push_back({matrices[i], entries[i].text});
    return out;
  }();
  return symbols;
}

const std::vector<Symbol>& dataMatrixCorpus() {
  static const std::vector<Symbol> symbols = [] {
    using barcode_test::Encoding;
    std::vector<Encoding> requests;
    std::mt19937 random(17);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh0123456789-./:";
    const int versions[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
    for (int i = 0; i < 12; ++i) {
      // Half as many characters as the size holds data codewords.
      int data = 0;
      const auto& version = dmlib::core::datamatrix::ZVersion::versions()[static_cast<std::size_t>(versions[i] - 1)];
      for (const auto& group : version->getECBlocks().getECBlocks()) data += group.getCount() * group.getDataCodewords();
      std::string text;
      for (int k = 0; k < data / 2; ++k) text += alphabet[random() % alphabet.size()];
      if (i % 2 == 0) {
        requests.push_back({Encoding::kZintDataMatrix, text, "--vers=" + std::to_string(versions[i])});
      } else {
        requests.push_back({Encoding::kDmtxwrite, text, ""});
      }
    }
    const std::vector<ModuleMatrix> matrices = barcode_test::encodeAll(requests);
    std::vector<Symbol> out;
    for (std::size_t i = 0; i < matrices.size(); ++i) {
      if (matrices[i].dimension > 0) out.push_back({matrices[i], requests[i].data});
    }
    return out;
  }();
  return symbols;
}

enum class Kind { kQr, kOneD, kDataMatrix };

// The share of a corpus read at the first call and within three. QR: a
// 640 × 480 frame, its 480 × 480 centre resampled, QR only, the symbol half
// the frame's height; the others: the 640 × 480 frame cropped, every reader.
void readRate(benchmark::State& state, const std::vector<Symbol>& symbols, const Variant& v, Kind kind) {
  state.SetLabel(v.name);
  std::vector<VDarResult> results(3);
  int first = 0, three = 0, total = 0;
  for (auto _ : state) {
    first = three = total = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      Scene s = v.scene;
      s.width = 640;
      s.height = 480;
      const bool unsized = s.moduleSize == Scene{}.moduleSize;
      if (kind == Kind::kOneD) {
        s.quietZone = 12;
        if (unsized) s.moduleSize = 2.5f;
        s.moduleSize = std::min(s.moduleSize, 600.0f / static_cast<float>(symbols[i].matrix.dimension + 24));
      } else {
        // Fits the 480 × 480 region.
        const float side = static_cast<float>(symbols[i].matrix.dimension + 8);
        if (unsized) s.moduleSize = (kind == Kind::kQr ? 240.0f : 160.0f) / side;
        s.moduleSize = std::min(s.moduleSize, 440.0f / side);
      }
      s.seed = static_cast<unsigned>(i + 1);
      const bool inverted = s.invert;
      s.invert = false;
      std::vector<std::uint8_t> pixels = withSymbol(scene(640, 480, static_cast<unsigned>(100 + i)), symbols[i].matrix, s);
      if (inverted) {
        for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(255 - p);
      }
      const VDarImage image = kind == Kind::kQr ? barcode_test::cameraFrame(pixels, 640, 480, {80, 0, 480, 480}, 1)
                                                : barcode_test::cameraFrame(pixels, 640, 480, {0, 0, 640, 480}, 0);
      const std::string expected = kind == Kind::kDataMatrix ? "#" + symbols[i].text : symbols[i].text;
      ++total;
      for (int call = 0; call < 3; ++call) {
        int count = 0;
        VDDecode(&image, results.data(), 3, &count, kind == Kind::kQr ? VD_SCAN_QR : 0x6ff);
        if (count == 1 && std::string(results[0].text) == expected) {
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

void BM_ReadRate(benchmark::State& state) { readRate(state, corpus(), kVariants[state.range(0)], Kind::kQr); }
BENCHMARK(BM_ReadRate)->DenseRange(0, static_cast<int>(std::size(kVariants)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

const Variant kOneDVariants[] = {
    {"upright", {}},
    {"tilted_5", {.angle = 5}},
    {"upside_down", {.angle = 180}},
    {"quarter_turn", {.angle = 90}},
    {"small_modules", {.moduleSize = 1.6f}},
    {"blur", {.angle = 3, .blur = 1.0f}},
    {"noise", {.angle = 3, .noise = 14.0f}},
    {"low_contrast", {.angle = 3, .dark = 100, .light = 150, .background = 140}},
    {"perspective", {.angle = 3, .perspective = 0.1f}},
};

const Variant kDataMatrixVariants[] = {
    {"upright", {}},
    {"rotated_15", {.angle = 15}},
    {"rotated_45", {.angle = 45}},
    {"upside_down", {.angle = 180}},
    {"large_modules", {.moduleSize = 7.0f, .angle = 10}},
    {"perspective", {.angle = 10, .perspective = 0.1f}},
    {"blur", {.angle = 10, .blur = 1.2f}},
    {"noise", {.angle = 10, .noise = 14.0f}},
    {"low_contrast", {.angle = 10, .dark = 100, .light = 150, .background = 140}},
    {"inverted", {.angle = 10, .invert = true}},
};

void BM_ReadRateOneD(benchmark::State& state) {
  readRate(state, oneDCorpus(), kOneDVariants[state.range(0)], Kind::kOneD);
}
BENCHMARK(BM_ReadRateOneD)->DenseRange(0, static_cast<int>(std::size(kOneDVariants)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadRateDataMatrix(benchmark::State& state) {
  readRate(state, dataMatrixCorpus(), kDataMatrixVariants[state.range(0)], Kind::kDataMatrix);
}
BENCHMARK(BM_ReadRateDataMatrix)
    ->DenseRange(0, static_cast<int>(std::size(kDataMatrixVariants)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
