// dmlib::core::datamatrix::ZBitMatrixParser: reads the codewords of a sampled
// DataMatrix ECC 200 grid (a set bit is a dark module) in the placement order
// of ISO/IEC 16022 (the "utah" walk with its four corner cases).
//
// The constructor checks the grid and finds its version: a height that is
// odd, under 8 or over 144 throws `ZReaderException` "Dimension must be even,
// > 8 < 144"; the shape must be one of the 30 sizes (`ZVersion`, whose
// lookup throws otherwise). It then drops the finder and timing border of
// every data region (`extractDataRegion`) into the data-region matrix and
// makes a read-marks matrix of the same size.
//
// `readCodewords` returns the version's total codeword count in placement
// order ("Did not read all codewords", a `ZReaderException`, guards the
// count). `readModule` wraps positions outside the data-region matrix as the
// standard does and marks the module read.
//
// Counted (ZCounted); the grid is shared and only read; one thread at a time.
#pragma once

#include "barcode/dataMatrix/core/bit_matrix.h"
#include "barcode/dataMatrix/core/counted.h"
#include "barcode/dataMatrix/decoder/version.h"

namespace dmlib::core::datamatrix {

class ZBitMatrixParser : public ZCounted {
 public:
  explicit ZBitMatrixParser(const ZRef<ZBitMatrix>& bitMatrix);

  ZRef<ZVersion> getVersion() const { return version_; }
  ZRef<ZVersion> readVersion(const ZRef<ZBitMatrix>& bitMatrix) const;
  // Throws `ZIllegalArgumentException` "Dimension of bitMatrix must match the
  // version size" when the grid's height is not the version's.
  ZRef<ZBitMatrix> extractDataRegion(const ZRef<ZBitMatrix>& bitMatrix) const;
  ZArrayRef<char> readCodewords();

  bool readModule(int row, int column, int numRows, int numColumns);
  int readUtah(int row, int column, int numRows, int numColumns);
  int readCorner1(int numRows, int numColumns);
  int readCorner2(int numRows, int numColumns);
  int readCorner3(int numRows, int numColumns);
  int readCorner4(int numRows, int numColumns);

 private:
  // Eight modules, most significant bit first.
  int readEight(const int (&positions)[8][2], int numRows, int numColumns);

  ZRef<ZVersion> version_;
  ZRef<ZBitMatrix> mappingBitMatrix_;
  ZRef<ZBitMatrix> readMappingMatrix_;
};

}  // namespace dmlib::core::datamatrix
