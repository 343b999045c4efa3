// libFuzzer target: the camera entry point on arbitrary frames (every reader
// the scan mode selects: binarisers, finder and alignment search, geometry
// detector, sampler and decoder; the region locator).
// Built by hand, not by CMake or CI. From the repository root:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     barcode/fuzz/frame_fuzz.cpp \
//     $(find barcode -name '*.cpp' ! -name '*_test.cpp' ! -path '*/fuzz/*') -o /tmp/frame_fuzz
//   bash barcode/fuzz/make_frame_seeds.sh /tmp/frame_corpus   # frames of zint symbols
//   /tmp/frame_fuzz -max_len=70000 -max_total_time=300 /tmp/frame_corpus
//
// Input: width − 21, height − 21 (one byte each), the scan mode (bit 0: every
// reader, else QR only), the region (bits 0–1: the whole frame, its centre
// square resampled, a crop of one pixel less each side, or a region past the
// edge), then the pixels, one luma byte each, row by row (missing: white).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "barcode/vd_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = 21 + data[0];
  const int height = 21 + data[1];
  const int scanMode = (data[2] & 1) ? 0x6ff : VD_SCAN_QR;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
  for (std::size_t i = 0; i < pixels.size() && 4 + i < size; ++i) pixels[i] = data[4 + i];

  VDarImage image{};
  image.width = width;
  image.height = height;
  image.bytesPerRow = width;
  image.pixels = pixels.data();
  image.isBuffer = 1;
  const int side = width < height ? width : height;
  switch (data[3] & 3) {
    case 0:
      image.roi = {0, 0, width, height};
      break;
    case 1:
      image.roi = {(width - side) / 2, (height - side) / 2, side, side};
      image.scaleToWorking = 1;
      break;
    case 2:
      image.roi = {1, 1, width - 2, height - 2};
      break;
    default:
      image.roi = {width / 2, height / 2, width, height};
      break;
  }
  VDarResult results[3];
  int count = -1;
  if (VDDecode(&image, results, 3, &count, scanMode) != 1) __builtin_trap();
  if (count != 0 && count != 1) __builtin_trap();
  if (count == 1 && std::memchr(results[0].text, 0, VD_TEXT_BYTES) == nullptr) __builtin_trap();
  return 0;
}
