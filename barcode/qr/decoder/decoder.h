// qrlib::qrcode::Decoder: decodes one QR symbol (Model 2, versions 1 to 40)
// from its module matrix.
//
// `decode(bits, status)` reads the version and the format information,
// removes the data mask, reads the codewords, splits them into blocks,
// corrects each block (Reed-Solomon over GF(256)) and parses the corrected
// data codewords into text (DecodedBitStreamParser). It returns the result,
// or null on failure, and never throws on any matrix:
//
//   condition                                            result, status
//   dimension below 21 or not 1 more than a multiple of 4  null, 1
//   no version (version information unreadable, or not
//     matching the dimension)                             null, 1
//   no format information                                null, 1
//   a block that cannot be corrected                     null, 0
//   an invalid bit stream                                null, 1
//
// Once the version and format information were read, the matrix no longer
// holds the sampled modules: the data mask has been XORed into it, whatever
// the outcome.
//
// `correctErrors(block, numDataCodewords)` corrects one block in place and
// tells whether its first numDataCodewords bytes may be used: only when the
// Reed-Solomon decoder found no error or corrected every error.
//
// Ownership: the result belongs to the caller (held through `Ref`); the
// matrix stays the caller's. Threads: a decoder keeps no state between calls;
// one call at a time per decoder.
#pragma once

#include <cstdint>

#include "barcode/qr/common/bit_matrix.h"
#include "barcode/qr/common/counted.h"
#include "barcode/qr/common/decoder_result.h"
#include "barcode/qr/common/reed_solomon.h"

namespace qrlib::qrcode {

class Decoder {
 public:
  Decoder() : rsDecoder_(GF256::QR_CODE_FIELD) {}

  Ref<DecoderResult> decode(BitMatrix& bits, int& status);
  bool correctErrors(ArrayRef<std::uint8_t> codewordBytes, int numDataCodewords);

 private:
  ReedSolomonDecoder rsDecoder_;
};

}  // namespace qrlib::qrcode
