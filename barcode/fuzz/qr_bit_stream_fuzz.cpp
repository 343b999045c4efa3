// libFuzzer target: the QR bit-stream parser on arbitrary data codewords.
// Built by hand, not by CMake or CI. From the repository root:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     barcode/fuzz/qr_bit_stream_fuzz.cpp \
//     $(find barcode -name '*.cpp' ! -name '*_test.cpp' ! -path '*/fuzz/*') -o /tmp/qr_bit_stream_fuzz
//   mkdir -p /tmp/qr_bit_stream_corpus && /tmp/qr_bit_stream_fuzz -max_total_time=300 /tmp/qr_bit_stream_corpus
//
// Input: one byte choosing the version (1 to 40, which sets the count widths)
// and the level, then the codewords.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "barcode/qr/decoder/decoded_bit_stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  using namespace qrlib::qrcode;
  const Version* version = Version::getVersionForNumber(1 + data[0] % 40);
  const ErrorCorrectionLevel& level = ErrorCorrectionLevel::forBits(data[0] >> 6);
  qrlib::ArrayRef<std::uint8_t> bytes(std::vector<std::uint8_t>(data + 1, data + size));
  qrlib::Ref<qrlib::DecoderResult> result = DecodedBitStreamParser::decode(bytes, version, level);
  if (result) {
    // Every byte segment is part of the text.
    std::size_t segmentBytes = 0;
    for (const auto& segment : result->getByteSegments()) segmentBytes += static_cast<std::size_t>(segment.size());
    if (segmentBytes > result->getText()->getText().size()) __builtin_trap();
  }
  return 0;
}
