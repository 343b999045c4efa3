// Test support of platform/image: the independent oracles (Pillow, through
// testdata/oracle.py, and exiftool, both installed by scripts/install.sh),
// raw RGBA files, and small pictures made in code.
//
// Threads: tests only. Failure: a command that fails makes the reading
// helpers answer nothing, so the test fails where it looks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <optional>
#include <string>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "platform/image/image.h"

namespace platform::image_test {

inline std::string oracleScript() {
  const char* root = std::getenv("PLIMBO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/platform/image/testdata/oracle.py";
}

// Runs the oracle with the arguments (already quoted where needed): true
// when it exits with success.
inline bool oracle(const std::string& arguments) {
  // Debian's own python3, the one python3-pil is installed for.
  const std::string command = "/usr/bin/python3 '" + oracleScript() + "' " + arguments + " 2>&1";
  const int status = std::system(command.c_str());
  return status == 0;
}

// The standard output of exiftool with the arguments.
inline std::string exiftool(const std::string& arguments) {
  return commandOutput("exiftool " + arguments + " 2>/dev/null");
}

// A raw RGBA file: width and height (32-bit little-endian), then the pixels.
inline std::optional<Bitmap> readRaw(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes || bytes->size() < 8) return std::nullopt;
  auto u32 = [&](std::size_t at) {
    return static_cast<int>((*bytes)[at] | ((*bytes)[at + 1] << 8) | ((*bytes)[at + 2] << 16) |
                            (static_cast<std::uint32_t>((*bytes)[at + 3]) << 24));
  };
  Bitmap b;
  b.width = u32(0);
  b.height = u32(4);
  b.pixels.assign(bytes->begin() + 8, bytes->end());
  if (b.pixels.size() != static_cast<std::size_t>(b.width) * b.height * 4) return std::nullopt;
  return b;
}

inline bool writeRaw(const std::string& path, const Bitmap& b) {
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t header[2] = {static_cast<std::uint32_t>(b.width), static_cast<std::uint32_t>(b.height)};
  out.write(reinterpret_cast<const char*>(header), sizeof(header));
  out.write(reinterpret_cast<const char*>(b.pixels.data()), static_cast<std::streamsize>(b.pixels.size()));
  return static_cast<bool>(out);
}

inline bool writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A photo-like picture: smooth colour gradients under a soft pattern of
// light and shade, every pixel opaque.
inline Bitmap gradientBitmap(int width, int height) {
  Bitmap b = Bitmap::filled(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.pixel(x, y);
      const int shade = static_cast<int>(40 * std::sin(x / 5.0) * std::cos(y / 7.0));
      p[0] = static_cast<std::uint8_t>(std::clamp(40 + x * 170 / std::max(1, width - 1) + shade, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(40 + y * 170 / std::max(1, height - 1) + shade, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(120 + shade, 0, 255));
      p[3] = 255;
    }
  }
  return b;
}

// Vertical (or horizontal) bands of the colours, `band` pixels each.
inline Bitmap bandsBitmap(int width, int height, bool vertical, const std::vector<std::array<std::uint8_t, 4>>& colours) {
  Bitmap b = Bitmap::filled(width, height);
  const int count = static_cast<int>(colours.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = vertical ? x * count / width : y * count / height;
      std::memcpy(b.pixel(x, y), colours[static_cast<std::size_t>(i)].data(), 4);
    }
  }
  return b;
}

// The largest difference of one component between two pixels.
inline int pixelDistance(const std::uint8_t* a, const std::uint8_t* b) {
  int d = 0;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
  return d;
}

}  // namespace platform::image_test
