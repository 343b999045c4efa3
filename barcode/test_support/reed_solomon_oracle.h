// Reed-Solomon blocks encoded by libfec (installed by scripts/install.sh),
// the oracle of the decoders' tests. Header only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <fec.h>
}

namespace barcode_test {

// The block of `data` followed by ecCount error-correction codewords of the
// code over GF(256) with primitive polynomial `primitive` whose generator has
// the roots α^firstRoot … α^(firstRoot + ecCount − 1). At most 255 codewords.
inline std::vector<int> encodeReedSolomon(const std::vector<int>& data, int ecCount, int primitive, int firstRoot) {
  int total = static_cast<int>(data.size()) + ecCount;
  void* rs = ::init_rs_char(8, primitive, firstRoot, 1, ecCount, 255 - total);
  if (rs == nullptr) {
    ADD_FAILURE() << "libfec refused the code (" << total << ", " << ecCount << ")";
    return {};
  }
  std::vector<unsigned char> bytes(data.begin(), data.end());
  std::vector<unsigned char> parity(static_cast<std::size_t>(ecCount));
  ::encode_rs_char(rs, bytes.data(), parity.data());
  ::free_rs_char(rs);
  std::vector<int> block(data);
  block.insert(block.end(), parity.begin(), parity.end());
  return block;
}

}  // namespace barcode_test
