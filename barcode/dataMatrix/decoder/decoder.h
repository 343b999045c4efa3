// dmlib::core::datamatrix::ZDataMatrixDecoder: the symbol decoder of
// DataMatrix ECC 200. From a sampled module grid (a set bit is a dark module,
// exactly one of the 30 symbol sizes) it reads the codewords
// (`ZBitMatrixParser`), splits them into their Reed-Solomon blocks
// (`ZDataBlock`), corrects every block over the DataMatrix field, restores
// the data codewords' order (data codeword i of block j of n is codeword
// i × n + j of the symbol) and parses them (`ZDecodedBitStreamParser`).
//
// `decode(grid)` returns a new `ZDecoderResult` (raw bytes: the corrected
// data codewords; text: the message), never null. A 144 × 144 symbol that
// fails correction in the standard's block order is tried once more in the
// order other encoders write (`ZDataBlock::Interleave`). Failures throw, as the
// parser, the version lookup and the bit-stream parser give them; a block
// with more errors than its error-correction codewords can fix throws
// `ZChecksumException` (every Reed-Solomon failure becomes one).
//
// Holds its Reed-Solomon decoder and nothing else between calls; one thread
// at a time.
#pragma once

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/core/reed_solomon.h"
#include "barcode/dataMatrix/core/results.h"
#include "barcode/dataMatrix/decoder/data_block.h"
#include "barcode/dataMatrix/decoder/version.h"

namespace dmlib::core::datamatrix {

class ZDataMatrixDecoder {
 public:
  ZDataMatrixDecoder() : rsDecoder_(ZGenericGF::DATA_MATRIX_FIELD_256) {}

  ZRef<ZDecoderResult> decode(const ZRef<ZBitMatrix>& bits) const;
  // Corrects the block in place; its first numDataCodewords are then the
  // corrected data.
  void correctErrors(ZArrayRef<char>& codewordBytes, int numDataCodewords) const;

 private:
  ZRef<ZDecoderResult> correctAndParse(const ZArrayRef<char>& codewords, const ZRef<ZVersion>& version,
                                       ZDataBlock::Interleave interleave) const;

  ZReedSolomonDecoder rsDecoder_;
};

}  // namespace dmlib::core::datamatrix
