// dmlib::core::datamatrix::ZDataBlock: one Reed-Solomon block of a DataMatrix
// symbol, its data codewords followed by its error-correction codewords.
//
// `getDataBlocks(rawCodewords, version)` deals the codewords, in placement
// order, out to the version's blocks as ISO/IEC 16022 interleaves them: the
// symbol's codeword n belongs to block n mod blockCount, data codewords
// before error-correction codewords. With equal blocks that is data codeword
// i of every block in turn, then the error-correction codewords the same
// way; in 144 × 144, whose last two blocks hold one data codeword less, the
// last data round skips them and the error-correction rounds begin with
// them. `Interleave::kFirstBlockFirst` reads the other order some encoders
// write for 144 × 144 (libdmtx's, for one): every error-correction round
// begins with the first block. A count that does not fill the blocks exactly
// throws
// `ZIllegalArgumentException` "rawCodewordsOffset != rawCodewords.length".
//
// Counted (ZCounted); one thread at a time.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/decoder/version.h"

namespace dmlib::core::datamatrix {

class ZDataBlock : public ZCounted {
 public:
  ZDataBlock(int numDataCodewords, ZArrayRef<char> codewords)
      : numDataCodewords_(numDataCodewords), codewords_(std::move(codewords)) {}

  int getNumDataCodewords() const { return numDataCodewords_; }
  ZArrayRef<char> getCodewords() const { return codewords_; }

  enum class Interleave { kStandard, kFirstBlockFirst };
  static std::vector<ZRef<ZDataBlock>> getDataBlocks(const ZArrayRef<char>& rawCodewords, const ZRef<ZVersion>& version,
                                                     Interleave interleave = Interleave::kStandard);

 private:
  int numDataCodewords_;
  ZArrayRef<char> codewords_;
};

}  // namespace dmlib::core::datamatrix
