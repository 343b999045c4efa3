/*
 * Turns a sampled DataMatrix grid into its codewords. The constructor checks the height, looks up
 * the version and strips each data region's one-module border into a packed matrix. readCodewords
 * then walks that matrix diagonally, taking eight modules per codeword with readUtah or one of the
 * four corner readers. Every module read goes through readModule, which wraps positions past the
 * edges and marks each module in a read-marks matrix that the walk consults to skip positions
 * already taken.
 */
#include "barcode/dataMatrix/decoder/bit_matrix_parser.h"

#include <vector>

#include "barcode/dataMatrix/core/exceptions.h"

namespace dmlib::core::datamatrix {

ZBitMatrixParser::ZBitMatrixParser(const ZRef<ZBitMatrix>& bitMatrix) {
  const int dimension = bitMatrix->getHeight();
  // Even heights from 8 to 144 pass; the width is left to the version lookup.
  if (dimension < 8 || dimension > 144 || (dimension & 1) != 0) {
    throw ZReaderException("Dimension must be even, > 8 < 144");
  }
  version_ = readVersion(bitMatrix);
  mappingBitMatrix_ = extractDataRegion(bitMatrix);
  readMappingMatrix_ = ZRef<ZBitMatrix>(new ZBitMatrix(mappingBitMatrix_->getWidth(), mappingBitMatrix_->getHeight()));
}

ZRef<ZVersion> ZBitMatrixParser::readVersion(const ZRef<ZBitMatrix>& bitMatrix) const {
  if (version_) return version_;
  return ZVersion::getVersionForDimensions(bitMatrix->getHeight(), bitMatrix->getWidth());
}

ZRef<ZBitMatrix> ZBitMatrixParser::extractDataRegion(const ZRef<ZBitMatrix>& bitMatrix) const {
  const int symbolSizeRows = version_->getSymbolSizeRows();
  const int symbolSizeColumns = version_->getSymbolSizeColumns();
  if (bitMatrix->getHeight() != symbolSizeRows) {
    throw ZIllegalArgumentException("Dimension of bitMatrix must match the version size");
  }
  const int regionRows = version_->getDataRegionSizeRows();
  const int regionColumns = version_->getDataRegionSizeColumns();
  const int numDataRegionsRow = symbolSizeRows / regionRows;
  const int numDataRegionsColumn = symbolSizeColumns / regionColumns;
  ZRef<ZBitMatrix> out(new ZBitMatrix(numDataRegionsColumn * regionColumns, numDataRegionsRow * regionRows));
  for (int regionRow = 0; regionRow < numDataRegionsRow; ++regionRow) {
    for (int regionColumn = 0; regionColumn < numDataRegionsColumn; ++regionColumn) {
      for (int i = 0; i < regionRows; ++i) {
        // Each region sits inside a one-module border. Example: with 14-row regions in a 32-row
        // symbol, region row 0 reads rows 1–14 and region row 1 reads rows 17–30 into rows 14–27,
        // skipping rows 0, 15, 16 and 31.
        const int readRow = regionRow * (regionRows + 2) + 1 + i;
        const int writeRow = regionRow * regionRows + i;
        for (int j = 0; j < regionColumns; ++j) {
          const int readColumn = regionColumn * (regionColumns + 2) + 1 + j;
          if (bitMatrix->get(readColumn, readRow)) out->set(regionColumn * regionColumns + j, writeRow);
        }
      }
    }
  }
  return out;
}

ZArrayRef<char> ZBitMatrixParser::readCodewords() {
  std::vector<char> result;
  result.reserve(static_cast<std::size_t>(version_->getTotalCodewords()));
  const int numRows = mappingBitMatrix_->getHeight();
  const int numColumns = mappingBitMatrix_->getWidth();
  // The reference position starts at row 4, column 0 and moves along diagonals two rows and two
  // columns at a time.
  int row = 4;
  int column = 0;
  bool corner1Read = false;
  bool corner2Read = false;
  bool corner3Read = false;
  bool corner4Read = false;
  auto store = [&result](int codeword) { result.push_back(static_cast<char>(codeword)); };
  do {
    // Each corner codeword is read at most once, in place of a utah, when the position hits its
    // spot and the width's residue mod 4 or 8 fits; the walk then takes one up-right step.
    if (row == numRows && column == 0 && !corner1Read) {
      store(readCorner1(numRows, numColumns));
      row -= 2;
      column += 2;
      corner1Read = true;
    } else if (row == numRows - 2 && column == 0 && (numColumns & 0x03) != 0 && !corner2Read) {
      store(readCorner2(numRows, numColumns));
      row -= 2;
      column += 2;
      corner2Read = true;
    } else if (row == numRows + 4 && column == 2 && (numColumns & 0x07) == 0 && !corner3Read) {
      store(readCorner3(numRows, numColumns));
      row -= 2;
      column += 2;
      corner3Read = true;
    } else if (row == numRows - 2 && column == 0 && (numColumns & 0x07) == 4 && !corner4Read) {
      store(readCorner4(numRows, numColumns));
      row -= 2;
      column += 2;
      corner4Read = true;
    } else {
      // Up and to the right, then down and to the left.
      do {
        // Only positions inside the matrix whose reference module is not yet marked are read, so a
        // sweep may start or end off the grid.
        if (row < numRows && column >= 0 && !readMappingMatrix_->get(column, row)) {
          store(readUtah(row, column, numRows, numColumns));
        }
        row -= 2;
        column += 2;
      } while (row >= 0 && column < numColumns);
      // Moves from the last up-right position to the first of the down-left sweep.
      row += 1;
      column += 3;
      do {
        if (row >= 0 && column < numColumns && !readMappingMatrix_->get(column, row)) {
          store(readUtah(row, column, numRows, numColumns));
        }
        row += 2;
        column -= 2;
      } while (row < numRows && column >= 0);
      row += 3;
      column += 1;
    }
  } while (row < numRows || column < numColumns);
  if (static_cast<int>(result.size()) != version_->getTotalCodewords()) {
    throw ZReaderException("Did not read all codewords");
  }
  return ZArrayRef<char>(std::move(result));
}

bool ZBitMatrixParser::readModule(int row, int column, int numRows, int numColumns) {
  // Rows wrap first because the column shift can make the column negative, which the next block
  // then wraps. Example: numRows = 10, row −1 becomes 9 and column changes by 4 − (14 & 7) = −2.
  if (row < 0) {
    row += numRows;
    column += 4 - ((numRows + 4) & 0x07);
  }
  if (column < 0) {
    column += numColumns;
    row += 4 - ((numColumns + 4) & 0x07);
  }
  // Marking here lets readCodewords skip a later reference position that a corner or earlier utah
  // has already taken.
  readMappingMatrix_->set(column, row);
  return mappingBitMatrix_->get(column, row);
}

int ZBitMatrixParser::readEight(const int (&positions)[8][2], int numRows, int numColumns) {
  int value = 0;
  for (const auto& p : positions) value = (value << 1) | (readModule(p[0], p[1], numRows, numColumns) ? 1 : 0);
  return value;
}

int ZBitMatrixParser::readUtah(int row, int column, int numRows, int numColumns) {
  // (row, column) is both the least significant bit and the module readCodewords checks in the
  // read marks; row − 2, column − 2 gives the most significant bit.
  const int positions[8][2] = {{row - 2, column - 2}, {row - 2, column - 1}, {row - 1, column - 2},
                               {row - 1, column - 1}, {row - 1, column},     {row, column - 2},
                               {row, column - 1},     {row, column}};
  return readEight(positions, numRows, numColumns);
}

int ZBitMatrixParser::readCorner1(int numRows, int numColumns) {
  const int nr = numRows, nc = numColumns;
  const int positions[8][2] = {{nr - 1, 0}, {nr - 1, 1}, {nr - 1, 2}, {0, nc - 2},
                               {0, nc - 1}, {1, nc - 1}, {2, nc - 1}, {3, nc - 1}};
  return readEight(positions, numRows, numColumns);
}

int ZBitMatrixParser::readCorner2(int numRows, int numColumns) {
  const int nr = numRows, nc = numColumns;
  const int positions[8][2] = {{nr - 3, 0}, {nr - 2, 0}, {nr - 1, 0}, {0, nc - 4},
                               {0, nc - 3}, {0, nc - 2}, {0, nc - 1}, {1, nc - 1}};
  return readEight(positions, numRows, numColumns);
}

int ZBitMatrixParser::readCorner3(int numRows, int numColumns) {
  const int nr = numRows, nc = numColumns;
  const int positions[8][2] = {{nr - 1, 0}, {nr - 1, nc - 1}, {0, nc - 3}, {0, nc - 2},
                               {0, nc - 1}, {1, nc - 3},      {1, nc - 2}, {1, nc - 1}};
  return readEight(positions, numRows, numColumns);
}

int ZBitMatrixParser::readCorner4(int numRows, int numColumns) {
  const int nr = numRows, nc = numColumns;
  const int positions[8][2] = {{nr - 3, 0}, {nr - 2, 0}, {nr - 1, 0}, {0, nc - 2},
                               {0, nc - 1}, {1, nc - 1}, {2, nc - 1}, {3, nc - 1}};
  return readEight(positions, numRows, numColumns);
}

}  // namespace dmlib::core::datamatrix
