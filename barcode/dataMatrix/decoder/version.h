// dmlib::core::datamatrix::ZVersion: the 30 symbol sizes of DataMatrix ECC
// 200 (ISO/IEC 16022): versions 1 to 24 the squares 10 × 10 to 144 × 144,
// 25 to 30 the rectangles 8 × 18, 8 × 32, 12 × 26, 12 × 36, 16 × 36, 16 × 48
// (rows × columns). Each has its data region size and its error-correction
// blocks: `ZECBlocks` (error-correction codewords per block and one or two
// `ZECB` groups of count blocks × dataCodewords); 144 × 144 alone has two
// groups, 8 blocks of 156 data codewords and 2 of 155.
//
// `getVersionForDimensions(rows, columns)` returns the version of exactly
// that shape; an odd number throws `ZReaderException` "Number of rows and
// columns must be even", a shape of no version "Error version not found".
//
// The table is built during static initialisation and only read afterwards;
// any thread.
#pragma once

#include <vector>

#include "barcode/dataMatrix/core/counted.h"

namespace dmlib::core::datamatrix {

class ZECB {
 public:
  ZECB(int count, int dataCodewords) : count_(count), dataCodewords_(dataCodewords) {}
  int getCount() const { return count_; }
  int getDataCodewords() const { return dataCodewords_; }

 private:
  int count_;
  int dataCodewords_;
};

class ZECBlocks {
 public:
  ZECBlocks(int ecCodewords, std::vector<ZECB> ecBlocks) : ecCodewords_(ecCodewords), ecBlocks_(std::move(ecBlocks)) {}
  int getECCodewords() const { return ecCodewords_; }
  const std::vector<ZECB>& getECBlocks() const { return ecBlocks_; }

 private:
  int ecCodewords_;
  std::vector<ZECB> ecBlocks_;
};

class ZVersion : public ZCounted {
 public:
  ZVersion(int versionNumber, int symbolSizeRows, int symbolSizeColumns, int dataRegionSizeRows,
           int dataRegionSizeColumns, ZECBlocks ecBlocks);

  int getVersionNumber() const { return versionNumber_; }
  int getSymbolSizeRows() const { return symbolSizeRows_; }
  int getSymbolSizeColumns() const { return symbolSizeColumns_; }
  int getDataRegionSizeRows() const { return dataRegionSizeRows_; }
  int getDataRegionSizeColumns() const { return dataRegionSizeColumns_; }
  int getTotalCodewords() const { return totalCodewords_; }
  const ZECBlocks& getECBlocks() const { return ecBlocks_; }

  static ZRef<ZVersion> getVersionForDimensions(int numRows, int numColumns);
  static const std::vector<ZRef<ZVersion>>& versions();

 private:
  int versionNumber_;
  int symbolSizeRows_;
  int symbolSizeColumns_;
  int dataRegionSizeRows_;
  int dataRegionSizeColumns_;
  ZECBlocks ecBlocks_;
  int totalCodewords_;
};

}  // namespace dmlib::core::datamatrix
