/*
 * Turns a sampled module grid into a decoder result by reading the codewords, splitting them into
 * Reed-Solomon blocks, correcting each block, interleaving the corrected data back into message
 * order and parsing it. decode drives correctAndParse, which calls correctErrors on each block. A
 * checksum failure in a version with two block groups is retried once with the other interleave
 * order.
 */
#include "barcode/dataMatrix/decoder/decoder.h"

#include "barcode/dataMatrix/decoder/bit_matrix_parser.h"
#include "barcode/dataMatrix/decoder/data_block.h"
#include "barcode/dataMatrix/decoder/decoded_bit_stream_parser.h"

namespace dmlib::core::datamatrix {

ZRef<ZDecoderResult> ZDataMatrixDecoder::decode(const ZRef<ZBitMatrix>& bits) const {
  ZBitMatrixParser parser(bits);
  ZArrayRef<char> codewords = parser.readCodewords();
  try {
    // The codewords are read once and reused by both attempts.
    return correctAndParse(codewords, parser.getVersion(), ZDataBlock::Interleave::kStandard);
  } catch (const ZChecksumException&) {
    // 144 × 144, whose blocks are uneven, is also written in another order.
    if (parser.getVersion()->getECBlocks().getECBlocks().size() < 2) throw;
    // A second checksum failure propagates to the caller.
    return correctAndParse(codewords, parser.getVersion(), ZDataBlock::Interleave::kFirstBlockFirst);
  }
}

ZRef<ZDecoderResult> ZDataMatrixDecoder::correctAndParse(const ZArrayRef<char>& codewords, const ZRef<ZVersion>& version,
                                                         ZDataBlock::Interleave interleave) const {
  std::vector<ZRef<ZDataBlock>> dataBlocks = ZDataBlock::getDataBlocks(codewords, version, interleave);
  const int dataBlocksCount = static_cast<int>(dataBlocks.size());
  int totalBytes = 0;
  // The result holds only data codewords, so error-correction codewords are dropped after
  // correction.
  for (const ZRef<ZDataBlock>& block : dataBlocks) totalBytes += block->getNumDataCodewords();
  ZArrayRef<char> resultBytes(totalBytes);
  for (int j = 0; j < dataBlocksCount; ++j) {
    ZArrayRef<char> codewordBytes = dataBlocks[static_cast<std::size_t>(j)]->getCodewords();
    const int numDataCodewords = dataBlocks[static_cast<std::size_t>(j)]->getNumDataCodewords();
    correctErrors(codewordBytes, numDataCodewords);
    // Data codeword i of block j lands at i × n + j. With 10 blocks, codeword 3 of block 2 goes to
    // 32.
    for (int i = 0; i < numDataCodewords; ++i) resultBytes[i * dataBlocksCount + j] = codewordBytes[i];
  }
  return ZDecodedBitStreamParser::decode(resultBytes);
}

void ZDataMatrixDecoder::correctErrors(ZArrayRef<char>& codewordBytes, int numDataCodewords) const {
  const int numCodewords = codewordBytes.size();
  ZArrayRef<int> codewordInts(numCodewords);
  // Masking with 0xFF turns each signed char into a symbol from 0 to 255.
  for (int i = 0; i < numCodewords; ++i) codewordInts[i] = codewordBytes[i] & 0xFF;
  try {
    rsDecoder_.decode(codewordInts, numCodewords - numDataCodewords);
  } catch (const ZReedSolomonException&) {
    throw ZChecksumException();
  }
  // Only the data part is copied back, so the error-correction bytes in codewordBytes stay as
  // read.
  for (int i = 0; i < numDataCodewords; ++i) codewordBytes[i] = static_cast<char>(codewordInts[i]);
}

}  // namespace dmlib::core::datamatrix
