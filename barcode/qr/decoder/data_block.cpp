/*
 * Splits a symbol's interleaved codewords into its error-correction blocks. It sizes one block per
 * table entry and checks that the total matches the input. It then finds where the one-longer
 * blocks start. Last, it deals first the data codewords and then the error-correction codewords to
 * the blocks in turn.
 */
#include "barcode/qr/decoder/data_block.h"

#include "barcode/qr/common/exceptions.h"

namespace qrlib::qrcode {

std::vector<Ref<DataBlock>> DataBlock::getDataBlocks(ArrayRef<std::uint8_t> rawCodewords, const Version* version,
                                                     const ErrorCorrectionLevel& ecLevel) {
  const ECBlocks& ecBlocks = version->getECBlocksForLevel(ecLevel);
  std::vector<Ref<DataBlock>> result;
  int totalCodewords = 0;
  for (const ECB& group : ecBlocks.getECBlocks()) {
    for (int i = 0; i < group.getCount(); ++i) {
      int numDataCodewords = group.getDataCodewords();
      int numBlockCodewords = ecBlocks.getECCodewords() + numDataCodewords;
      result.emplace_back(new DataBlock(numDataCodewords, ArrayRef<std::uint8_t>(numBlockCodewords)));
      totalCodewords += numBlockCodewords;
    }
  }
  if (totalCodewords != rawCodewords.size()) {
    throw IllegalArgumentException("rawCodewordsOffset != rawCodewords.length");
  }

  // All blocks have the same length, except that the last ones may be one
  // byte longer.
  int numResultBlocks = static_cast<int>(result.size());
  int shorterBlocksTotalCodewords = result[0]->codewords_.size();
  int longerBlocksStartAt = numResultBlocks - 1;
  // Walks back from the last block while sizes are one above the first block's size; result[0]
  // always matches itself, so the walk stops by index 0. With sizes 33, 33, 34, 34 it stops at 1
  // and the increment gives 2. With no longer blocks it gives the block count, and the next loop
  // does nothing.
  while (longerBlocksStartAt >= 0) {
    int numCodewords = result[longerBlocksStartAt]->codewords_.size();
    if (numCodewords == shorterBlocksTotalCodewords) break;
    if (numCodewords != shorterBlocksTotalCodewords + 1) {
      throw IllegalArgumentException("Data block sizes differ by more than 1");
    }
    --longerBlocksStartAt;
  }
  ++longerBlocksStartAt;

  int shorterBlocksNumDataCodewords = shorterBlocksTotalCodewords - ecBlocks.getECCodewords();
  int rawCodewordsOffset = 0;
  for (int i = 0; i < shorterBlocksNumDataCodewords; ++i) {
    for (int j = 0; j < numResultBlocks; ++j) result[j]->codewords_[i] = rawCodewords[rawCodewordsOffset++];
  }
  // Only the longer blocks get a data codeword at this index. With 15 data codewords in the
  // shorter blocks, blocks 2 and 3 above take index 15.
  for (int j = longerBlocksStartAt; j < numResultBlocks; ++j) {
    result[j]->codewords_[shorterBlocksNumDataCodewords] = rawCodewords[rawCodewordsOffset++];
  }
  int max = result[0]->codewords_.size();
  for (int i = shorterBlocksNumDataCodewords; i < max; ++i) {
    for (int j = 0; j < numResultBlocks; ++j) {
      // Longer blocks hold one more data codeword, so their error-correction codewords start one
      // index later: 16 to 33 instead of 15 to 32.
      int iOffset = j < longerBlocksStartAt ? i : i + 1;
      result[j]->codewords_[iOffset] = rawCodewords[rawCodewordsOffset++];
    }
  }
  return result;
}

}  // namespace qrlib::qrcode
