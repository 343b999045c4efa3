#include "barcode/dataMatrix/decoder/data_block.h"

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core::datamatrix {

std::vector<ZRef<ZDataBlock>> ZDataBlock::getDataBlocks(const ZArrayRef<char>& rawCodewords,
                                                        const ZRef<ZVersion>& version, Interleave interleave) {
  const ZECBlocks& ecBlocks = version->getECBlocks();
  const int ecCodewords = ecBlocks.getECCodewords();
  std::vector<ZRef<ZDataBlock>> result;
  for (const ZECB& group : ecBlocks.getECBlocks()) {
    for (int i = 0; i < group.getCount(); ++i) {
      result.emplace_back(new ZDataBlock(group.getDataCodewords(), ZArrayRef<char>(group.getDataCodewords() + ecCodewords)));
    }
  }
  // The symbol's codewords are interleaved as one sequence: codeword n
  // belongs to block n mod blockCount. With equal blocks this is data
  // codeword i of every block in turn, then the error-correction codewords
  // the same way; in 144 × 144, whose last two blocks hold one data codeword
  // less, the error-correction rounds begin with those two blocks.
  // The other order begins the error-correction rounds with the first block.
  const int total = rawCodewords.size();
  const std::size_t blockCount = result.size();
  int dataTotal = 0;
  for (const ZRef<ZDataBlock>& block : result) dataTotal += block->numDataCodewords_;
  std::vector<int> filled(blockCount, 0);
  for (int n = 0; n < total; ++n) {
    const int k = interleave == Interleave::kFirstBlockFirst && n >= dataTotal ? n - dataTotal : n;
    const std::size_t j = static_cast<std::size_t>(k) % blockCount;
    ZArrayRef<char>& codewords = result[j]->codewords_;
    if (filled[j] == codewords.size()) throw ZIllegalArgumentException("rawCodewordsOffset != rawCodewords.length");
    codewords[filled[j]++] = rawCodewords[n];
  }
  for (std::size_t j = 0; j < blockCount; ++j) {
    if (filled[j] != result[j]->codewords_.size()) {
      throw ZIllegalArgumentException("rawCodewordsOffset != rawCodewords.length");
    }
  }
  return result;
}

}  // namespace dmlib::core::datamatrix
