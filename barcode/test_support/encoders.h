// Test fixtures made at run time by the QR encoders of the system's packages
// (zint and qrencode, installed by scripts/install.sh): the module matrix of
// a symbol for given data, version, level and mask. Header only; tests only.
//
// Failures (a missing program, an encoder error) are reported as GoogleTest
// failures and give an empty matrix (dimension 0).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/qr/common/bit_matrix.h"

namespace barcode_test {

// A symbol's modules, row by row, true for dark.
struct ModuleMatrix {
  int dimension = 0;
  std::vector<bool> dark;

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

// zint's --dump of a QR symbol: one line per row, in groups of two
// hexadecimal digits (eight modules, the leftmost in the top bit); a last
// group of one digit holds four modules.
inline ModuleMatrix parseZintDump(const std::string& dump) {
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
  matrix.dimension = static_cast<int>(rows.size());
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(matrix.dimension));
    matrix.dark.insert(matrix.dark.end(), row.begin(), row.end());
  }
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

}  // namespace barcode_test
