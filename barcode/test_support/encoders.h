// Test fixtures made at run time by the encoders of the system's packages
// (zint, qrencode and dmtxwrite, installed by scripts/install.sh): the module
// matrix of a QR, DataMatrix or one-dimensional symbol, and gray pictures of
// a symbol as a camera would see it (`Scene`, `render`). Header only; tests
// and benchmarks only.
//
// Failures (a missing program, an encoder error) are reported as GoogleTest
// failures and give an empty matrix (dimension 0).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/base/perspective_transform.h"
#include "barcode/qr/common/bit_matrix.h"
#include "barcode/vd_decode.h"

namespace barcode_test {

// A symbol's modules, row by row, true for dark: `dimension` modules per row
// (the side of a square symbol) and `rows()` rows (`height`, or `dimension`
// when height is 0).
struct ModuleMatrix {
  int dimension = 0;
  int height = 0;
  std::vector<bool> dark;

  int rows() const { return height > 0 ? height : dimension; }
  bool get(int x, int y) const { return dark[static_cast<std::size_t>(y * dimension + x)]; }
  void flip(int x, int y) { dark[static_cast<std::size_t>(y * dimension + x)] = !get(x, y); }

  std::unique_ptr<qrlib::BitMatrix> toBitMatrix() const {
    auto bits = std::make_unique<qrlib::BitMatrix>(static_cast<std::size_t>(dimension));
    for (int y = 0; y < dimension; ++y) {
      for (int x = 0; x < dimension; ++x) {
        if (get(x, y)) bits->flip(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
      }
    }
    return bits;
  }
};

// Data handed to an encoder through a file, so that any bytes pass.
class DataFile {
 public:
  explicit DataFile(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plimbo-barcode-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      path_ = pattern;
      std::ofstream(path_, std::ios::binary) << bytes;
    }
  }
  ~DataFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command and returns what it wrote; a failing command is a test
// failure.
inline std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return output;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = ::pclose(pipe);
  if (status != 0) {
    ADD_FAILURE() << command << " failed (" << status << "): " << output;
    output.clear();
  }
  return output;
}

// A matrix whose finder patterns are not where a QR symbol has them is a
// fault of the fixture (of reading the encoder's output), reported as such:
// error correction must not hide it.
inline ModuleMatrix checkedFinderPatterns(ModuleMatrix matrix) {
  int d = matrix.dimension;
  if (d < 21) return matrix;
  // Each finder pattern: the dark 7 × 7 ring, then its light separator.
  const int origins[3][2] = {{0, 0}, {d - 7, 0}, {0, d - 7}};
  for (const auto& origin : origins) {
    for (int i = 0; i < 7; ++i) {
      bool ok = matrix.get(origin[0] + i, origin[1]) && matrix.get(origin[0] + i, origin[1] + 6) &&
                matrix.get(origin[0], origin[1] + i) && matrix.get(origin[0] + 6, origin[1] + i);
      if (!ok) {
        ADD_FAILURE() << "no finder pattern at " << origin[0] << "," << origin[1];
        return ModuleMatrix();
      }
    }
  }
  return matrix;
}

// zint's --dump: one line per row, in groups of two hexadecimal digits
// (eight modules, the leftmost in the top bit); a last group of one digit
// holds four modules. Rows are cut to `width` modules (0: as many as there
// are rows; negative: every bit of the longest row).
inline ModuleMatrix parseZintRows(const std::string& dump, int width) {
  ModuleMatrix matrix;
  std::vector<std::vector<bool>> rows;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream bytes(line);
    std::string hex;
    std::vector<bool> row;
    while (bytes >> hex) {
      unsigned value = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
      for (int bit = 4 * static_cast<int>(hex.size()) - 1; bit >= 0; --bit) row.push_back(((value >> bit) & 1u) != 0);
    }
    if (!row.empty()) rows.push_back(row);
  }
  std::size_t longest = 0;
  for (const auto& row : rows) longest = std::max(longest, row.size());
  matrix.dimension = width > 0 ? width : width == 0 ? static_cast<int>(rows.size()) : static_cast<int>(longest);
  matrix.height = static_cast<int>(rows.size());
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(matrix.dimension));
    matrix.dark.insert(matrix.dark.end(), row.begin(), row.end());
  }
  return matrix;
}

// A QR symbol's dump: as many modules per row as rows.
inline ModuleMatrix parseZintDump(const std::string& dump) {
  ModuleMatrix matrix = parseZintRows(dump, 0);
  matrix.height = 0;
  return checkedFinderPatterns(matrix);
}

// A QR symbol made by zint: version 1 to 40, level 1 (L) to 4 (H), mask 0 to
// 7 or −1 for zint's choice; extra options are passed as they stand.
inline ModuleMatrix zintQr(const std::string& data, int version, int level, int mask,
                           const std::string& extraOptions = "") {
  DataFile file(data);
  std::string command = "zint -b QRCODE --dump --vers=" + std::to_string(version) +
                        " --secure=" + std::to_string(level) + " " + extraOptions;
  if (mask >= 0) command += " --mask=" + std::to_string(mask);
  command += " -i " + file.path();
  return parseZintDump(runCommand(command));
}

// A QR symbol made by qrencode (its own mask choice): version 1 to 40 (the
// smallest that holds the data when it is larger), level 'L', 'M', 'Q' or 'H'.
inline ModuleMatrix qrencodeQr(const std::string& data, int version, char level,
                               const std::string& extraOptions = "") {
  DataFile file(data);
  std::string output = runCommand("qrencode -t ASCII -m 0 -o - -v " + std::to_string(version) + " -l " +
                                  std::string(1, level) + " " + extraOptions + " < " + file.path());
  ModuleMatrix matrix;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    matrix.dimension = static_cast<int>(line.size() / 2);
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) matrix.dark.push_back(line[i] == '#');
  }
  if (matrix.dark.size() != static_cast<std::size_t>(matrix.dimension) * static_cast<std::size_t>(matrix.dimension)) {
    ADD_FAILURE() << "unexpected qrencode output: " << output;
    return ModuleMatrix();
  }
  return checkedFinderPatterns(matrix);
}

// Runs shell commands in parallel (encoders spend most of their time
// starting) and returns what each wrote; a failing command is a test
// failure and gives an empty output.
inline std::vector<std::string> runCommands(const std::vector<std::string>& commands) {
  std::string pattern = (std::filesystem::temp_directory_path() / "plimbo-barcode-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return std::vector<std::string>(commands.size());
  }
  const std::filesystem::path dir = pattern;
  std::ostringstream script;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string out = (dir / std::to_string(i)).string();
    script << "( " << commands[i] << " ) > " << out << " 2>&1 || mv " << out << " " << out << ".failed &\n";
  }
  script << "wait\n";
  std::ofstream(dir / "run.sh") << script.str();
  runCommand("sh " + (dir / "run.sh").string());
  std::vector<std::string> outputs(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::filesystem::path out = dir / std::to_string(i);
    std::ifstream in(std::filesystem::exists(out) ? out : dir / (std::to_string(i) + ".failed"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::filesystem::exists(out)) {
      outputs[i] = std::move(text);
    } else {
      ADD_FAILURE() << commands[i] << " failed: " << text;
    }
  }
  std::filesystem::remove_all(dir);
  return outputs;
}

// A DataMatrix symbol from zint's dump: its bottom row is solid, which gives
// the width.
inline ModuleMatrix parseZintDataMatrix(const std::string& dump) {
  ModuleMatrix rows = parseZintRows(dump, -1);
  if (rows.height == 0) return ModuleMatrix();
  int width = 0;
  while (width < rows.dimension && rows.get(width, rows.height - 1)) ++width;
  return parseZintRows(dump, width);
}

// A one-dimensional symbol from zint's dump, `height` modules tall: the
// symbol ends with its last bar.
inline ModuleMatrix parseZintLinear(const std::string& dump, int height) {
  ModuleMatrix row = parseZintRows(dump, -1);
  if (row.height == 0) return ModuleMatrix();
  int width = 0;
  for (int x = 0; x < row.dimension; ++x) {
    if (row.get(x, 0)) width = x + 1;
  }
  ModuleMatrix matrix;
  matrix.dimension = width;
  matrix.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) matrix.dark.push_back(row.get(x, 0));
  }
  return matrix;
}

// dmtxwrite's preview: one line per row, two characters per module ("XX"
// dark) after four spaces; the bottom row is solid.
inline ModuleMatrix parseDmtxPreview(const std::string& preview) {
  std::vector<std::string> lines;
  std::istringstream in(preview);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find('X') != std::string::npos) lines.push_back(line.size() > 4 ? line.substr(4) : "");
  }
  ModuleMatrix matrix;
  if (lines.empty()) return matrix;
  matrix.dimension = static_cast<int>(lines.back().find_first_not_of('X') == std::string::npos
                                          ? lines.back().size() / 2
                                          : lines.back().find_first_not_of('X') / 2);
  matrix.height = static_cast<int>(lines.size());
  for (const std::string& l : lines) {
    for (int x = 0; x < matrix.dimension; ++x) {
      matrix.dark.push_back(static_cast<std::size_t>(2 * x) < l.size() && l[static_cast<std::size_t>(2 * x)] == 'X');
    }
  }
  return matrix;
}

// What to encode, and with which encoder.
struct Encoding {
  enum Tool { kZintDataMatrix, kDmtxwrite, kZintLinear } tool;
  std::string data;
  // zint: its options ("--vers=3", "-b EANX"); dmtxwrite: its options ("-e c -s 12x12").
  std::string options;
  int height = 40;  // one-dimensional symbols: modules tall
};

// Encodes each request (in parallel); a failed one gives an empty matrix.
inline std::vector<ModuleMatrix> encodeAll(const std::vector<Encoding>& requests) {
  std::vector<std::unique_ptr<DataFile>> files;
  std::vector<std::string> commands;
  for (const Encoding& e : requests) {
    files.push_back(std::make_unique<DataFile>(e.data));
    const std::string& path = files.back()->path();
    switch (e.tool) {
      case Encoding::kZintDataMatrix:
        commands.push_back("zint -b DATAMATRIX --dump " + e.options + " -i " + path);
        break;
      case Encoding::kDmtxwrite:
        commands.push_back("dmtxwrite -p -o /dev/null " + e.options + " < " + path);
        break;
      case Encoding::kZintLinear:
        commands.push_back("zint --dump " + e.options + " -i " + path);
        break;
    }
  }
  const std::vector<std::string> outputs = runCommands(commands);
  std::vector<ModuleMatrix> matrices;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    switch (requests[i].tool) {
      case Encoding::kZintDataMatrix: matrices.push_back(parseZintDataMatrix(outputs[i])); break;
      case Encoding::kDmtxwrite: matrices.push_back(parseDmtxPreview(outputs[i])); break;
      case Encoding::kZintLinear: matrices.push_back(parseZintLinear(outputs[i], requests[i].height)); break;
    }
  }
  return matrices;
}

// How a symbol appears in a gray picture (0 black, 255 white): its module
// size, where its centre lies, its rotation, a mild perspective (the top
// edge shorter than the bottom by a fraction of the side), the quiet zone
// around it and the picture's background, contrast, blur, noise, inversion
// and a mirror image.
struct Scene {
  int width = 480;
  int height = 480;
  float moduleSize = 4.0f;  // pixels per module
  float centerX = -1.0f;    // the symbol's centre; negative: the picture's
  float centerY = -1.0f;
  float angle = 0.0f;        // degrees, clockwise on the screen
  float perspective = 0.0f;  // 0 … 0.3
  int quietZone = 4;         // modules
  int dark = 20;
  int light = 235;
  int background = 200;
  float blur = 0.0f;   // Gaussian sigma, pixels
  float noise = 0.0f;  // Gaussian sigma, gray levels
  bool invert = false;
  bool mirror = false;  // left and right exchanged
  unsigned seed = 1;

  float cx() const { return centerX < 0 ? width / 2.0f : centerX; }
  float cy() const { return centerY < 0 ? height / 2.0f : centerY; }
};

// The image corners of the symbol with its quiet zone: top-left, top-right,
// bottom-right, bottom-left.
inline std::array<float, 8> sceneCorners(const ModuleMatrix& m, const Scene& s) {
  const float halfW = (m.dimension + 2.0f * s.quietZone) * s.moduleSize / 2.0f;
  const float halfH = (m.rows() + 2.0f * s.quietZone) * s.moduleSize / 2.0f;
  const float top = halfW * (1.0f - s.perspective);
  const float corners[4][2] = {{-top, -halfH}, {top, -halfH}, {halfW, halfH}, {-halfW, halfH}};
  const float a = s.angle * 3.14159265f / 180.0f;
  std::array<float, 8> out{};
  for (int k = 0; k < 4; ++k) {
    out[2 * k] = s.cx() + corners[k][0] * std::cos(a) - corners[k][1] * std::sin(a);
    out[2 * k + 1] = s.cy() + corners[k][0] * std::sin(a) + corners[k][1] * std::cos(a);
  }
  return out;
}

// Where module-space point (x, y) (modules from the symbol's top-left corner)
// lands in the picture.
inline std::pair<float, float> scenePoint(const ModuleMatrix& m, const Scene& s, float x, float y) {
  const std::array<float, 8> c = sceneCorners(m, s);
  const float lo = static_cast<float>(-s.quietZone);
  const float hiX = static_cast<float>(m.dimension + s.quietZone);
  const float hiY = static_cast<float>(m.rows() + s.quietZone);
  PerspectiveTransform t = PerspectiveTransform::quadrilateralToQuadrilateral(
      lo, lo, hiX, lo, hiX, hiY, lo, hiY, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  float p[2] = {x, y};
  t.transformPoints(p, 2);
  return {p[0], p[1]};
}

// The picture of a symbol, width × height bytes, row by row; each pixel
// averages 4 × 4 samples.
inline std::vector<std::uint8_t> render(const ModuleMatrix& m, const Scene& s) {
  const std::array<float, 8> c = sceneCorners(m, s);
  const float lo = static_cast<float>(-s.quietZone);
  const float hiX = static_cast<float>(m.dimension + s.quietZone);
  const float hiY = static_cast<float>(m.rows() + s.quietZone);
  PerspectiveTransform toModules = PerspectiveTransform::quadrilateralToQuadrilateral(
      c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], lo, lo, hiX, lo, hiX, hiY, lo, hiY);
  const int d = m.dimension;
  const int rows = m.rows();
  std::vector<float> image(static_cast<std::size_t>(s.width) * s.height);
  constexpr int kSamples = 4;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      float sum = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          float p[2] = {x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples};
          toModules.transformPoints(p, 2);
          float v = static_cast<float>(s.background);
          if (p[0] >= lo && p[0] < hiX && p[1] >= lo && p[1] < hiY) {
            v = static_cast<float>(s.light);
            int mx = static_cast<int>(std::floor(p[0]));
            int my = static_cast<int>(std::floor(p[1]));
            if (mx >= 0 && mx < d && my >= 0 && my < rows && m.get(s.mirror ? d - 1 - mx : mx, my)) {
              v = static_cast<float>(s.dark);
            }
          }
          sum += v;
        }
      }
      image[static_cast<std::size_t>(y) * s.width + x] = sum / (kSamples * kSamples);
    }
  }
  if (s.blur > 0) {
    const int r = static_cast<int>(std::ceil(3 * s.blur));
    std::vector<float> kernel(static_cast<std::size_t>(2 * r + 1));
    float total = 0;
    for (int k = -r; k <= r; ++k) total += kernel[static_cast<std::size_t>(k + r)] = std::exp(-k * k / (2 * s.blur * s.blur));
    for (float& k : kernel) k /= total;
    std::vector<float> pass(image.size());
    auto at = [&s](int x, int y) {
      return static_cast<std::size_t>(std::clamp(y, 0, s.height - 1)) * s.width + std::clamp(x, 0, s.width - 1);
    };
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        float v = 0;
        for (int k = -r; k <= r; ++k) v += kernel[static_cast<std::size_t>(k + r)] * image[at(x + k, y)];
        pass[at(x, y)] = v;
      }
    }
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        float v = 0;
        for (int k = -r; k <= r; ++k) v += kernel[static_cast<std::size_t>(k + r)] * pass[at(x, y + k)];
        image[at(x, y)] = v;
      }
    }
  }
  std::mt19937 random(s.seed);
  std::normal_distribution<float> noise(0.0f, s.noise > 0 ? s.noise : 1.0f);
  std::vector<std::uint8_t> out(image.size());
  for (std::size_t i = 0; i < image.size(); ++i) {
    float v = image[i] + (s.noise > 0 ? noise(random) : 0.0f);
    if (s.invert) v = 255.0f - v;
    out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }
  return out;
}

// The input record of a camera frame over the given pixels (one luma byte
// per pixel unless isBuffer is 0; rows bytesPerRow apart, by default the
// width).
inline VDarImage cameraFrame(std::vector<std::uint8_t>& pixels, int width, int height, VDarRect roi,
                             int scaleToWorking, int bytesPerRow = 0, int isBuffer = 1) {
  VDarImage image{};
  image.width = width;
  image.height = height;
  image.bytesPerRow = bytesPerRow > 0 ? bytesPerRow : width;
  image.pixels = pixels.data();
  image.roi = roi;
  image.isBuffer = isBuffer;
  image.scaleToWorking = scaleToWorking;
  return image;
}

}  // namespace barcode_test
