// libFuzzer target for the two Reed-Solomon decoders of the barcode library
// (QR: generator roots from α^0; DataMatrix: from α^1) on any block: every
// block the decoder reports corrected has all its syndromes zero, and a
// failure is an outcome or a ZReedSolomonException, never anything else.
// Built by hand with clang (not part of the CMake build); see build.sh.
//
// Input: one byte, b; bit 7 picks the DataMatrix decoder, b % 63 + 2 error-
// correction codewords (at most the block's length; every symbol has two or
// more); then the block, one codeword per byte, at most 255.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "barcode/dataMatrix/core/exceptions.h"
#include "barcode/dataMatrix/core/reed_solomon.h"
#include "barcode/qr/common/reed_solomon.h"

namespace {

// True when every syndrome r(α^(i + b)), i = 0 … twoS − 1, is zero.
template <typename Field>
bool isCodeword(const Field& field, const std::vector<int>& r, int twoS, int base) {
  for (int i = 0; i < twoS; ++i) {
    const int x = field.exp(i + base);
    int value = 0;
    for (int c : r) value = field.multiply(value, x) ^ c;
    if (value != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool dataMatrix = (data[0] & 0x80) != 0;
  std::vector<int> block(data + 1, data + std::min<std::size_t>(size, 256));
  const int twoS = std::min<int>(data[0] % 63 + 2, static_cast<int>(block.size()));
  if (dataMatrix) {
    dmlib::core::ZArrayRef<int> received(block);
    try {
      dmlib::core::ZReedSolomonDecoder(dmlib::core::ZGenericGF::DATA_MATRIX_FIELD_256).decode(received, twoS);
    } catch (const dmlib::core::ZReedSolomonException&) {
      return 0;
    }
    if (!isCodeword(*dmlib::core::ZGenericGF::DATA_MATRIX_FIELD_256, received.values(), twoS, 1)) __builtin_trap();
  } else {
    qrlib::ArrayRef<int> received(block);
    const int outcome = qrlib::ReedSolomonDecoder(qrlib::GF256::QR_CODE_FIELD).decode(received, twoS);
    if (outcome == 1 && !isCodeword(qrlib::GF256::QR_CODE_FIELD, received.values(), twoS, 0)) __builtin_trap();
  }
  return 0;
}
