// libFuzzer target: the QR symbol decoder on arbitrary module matrices.
// Built by hand, not by CMake or CI. From the repository root:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     barcode/fuzz/qr_symbol_fuzz.cpp \
//     $(find barcode -name '*.cpp' ! -name '*_test.cpp' ! -path '*/fuzz/*') -o /tmp/qr_symbol_fuzz
//   bash barcode/fuzz/make_seeds.sh /tmp/qr_symbol_corpus   # valid symbols made by zint
//   /tmp/qr_symbol_fuzz -max_total_time=300 /tmp/qr_symbol_corpus
//
// Input: one byte choosing the dimension (below 0x80: the dimension of
// version 1 + b % 40; from 0x80 on: 17 + (b − 0x80), any size, most of them
// no QR size), then the modules row by row, eight to a byte, most significant
// bit first (missing bytes are light modules).
#include <cstddef>
#include <cstdint>

#include "barcode/qr/decoder/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t dimension = data[0] < 0x80 ? 21 + 4 * (data[0] % 40) : 17 + (data[0] - 0x80);
  qrlib::BitMatrix bits(dimension);
  std::size_t modules = dimension * dimension;
  for (std::size_t i = 0; i < modules && 1 + i / 8 < size; ++i) {
    if ((data[1 + i / 8] >> (7 - i % 8)) & 1) bits.flip(i % dimension, i / dimension);
  }
  int status = -1;
  qrlib::Ref<qrlib::DecoderResult> result = qrlib::qrcode::Decoder().decode(bits, status);
  if (status != 0 && status != 1) __builtin_trap();
  if (result && status != 1) __builtin_trap();
  return 0;
}
