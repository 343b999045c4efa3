// libFuzzer target: the DataMatrix symbol decoder and bit-stream parser on
// arbitrary module grids and codewords.
// Built by hand, not by CMake or CI. From the repository root:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     barcode/fuzz/dm_decoder_fuzz.cpp \
//     $(find barcode -name '*.cpp' ! -name '*_test.cpp' ! -path '*/fuzz/*') -o /tmp/dm_decoder_fuzz
//   bash barcode/fuzz/make_dm_seeds.sh /tmp/dm_corpus   # valid symbols made by zint
//   /tmp/dm_decoder_fuzz -max_total_time=300 /tmp/dm_corpus
//
// Input: one byte; from 0x80 on, the rest are data codewords for the
// bit-stream parser; below it, b % 32 chooses the grid (0 to 29: the 30
// symbol sizes; 30 and 31: a size of b' = next byte rows and columns, most
// of them no symbol size), then the modules row by row, eight to a byte,
// most significant bit first (missing bytes are light modules). Every
// failure must be one of the DataMatrix exceptions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "barcode/dataMatrix/core/exceptions.h"
#include "barcode/dataMatrix/decoder/decoded_bit_stream_parser.h"
#include "barcode/dataMatrix/decoder/decoder.h"
#include "barcode/dataMatrix/decoder/version.h"

using namespace dmlib::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  try {
    if (data[0] >= 0x80) {
      std::vector<char> codewords(data + 1, data + size);
      ZRef<ZDecoderResult> result = datamatrix::ZDecodedBitStreamParser::decode(ZArrayRef<char>(codewords));
      if (!result || result->getRawBytes().size() != static_cast<int>(size - 1)) __builtin_trap();
      return 0;
    }
    int rows;
    int columns;
    std::size_t first = 1;
    const int choice = data[0] % 32;
    if (choice < 30) {
      const ZRef<datamatrix::ZVersion>& v = datamatrix::ZVersion::versions()[static_cast<std::size_t>(choice)];
      rows = v->getSymbolSizeRows();
      columns = v->getSymbolSizeColumns();
    } else {
      rows = 1 + data[1] % 150;
      columns = choice == 30 ? rows : 1 + data[1] / 2;
      first = 2;
    }
    ZRef<ZBitMatrix> bits(new ZBitMatrix(columns, rows));
    const std::size_t modules = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    for (std::size_t i = 0; i < modules && first + i / 8 < size; ++i) {
      if ((data[first + i / 8] >> (7 - i % 8)) & 1) {
        bits->set(static_cast<int>(i % static_cast<std::size_t>(columns)), static_cast<int>(i / static_cast<std::size_t>(columns)));
      }
    }
    ZRef<ZDecoderResult> result = datamatrix::ZDataMatrixDecoder().decode(bits);
    if (!result || !result->getText()) __builtin_trap();
  } catch (const ZException&) {
  }
  return 0;
}
