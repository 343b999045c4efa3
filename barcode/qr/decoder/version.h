// qrlib::qrcode::Version: the 40 versions of QR Code Model 2 with their
// error-correction blocks and alignment-pattern centres (ISO/IEC 18004), and
// the version-information codes.
//
// - `getVersionForNumber(n)` returns the shared version n (1 to 40); other
//   numbers throw `ReaderException` "versionNumber must be between 1 and 40".
// - `decodeVersionInformation(bits)` matches an 18-bit version-information
//   code read from a symbol against the codes of versions 7 to 40 (BCH (18,6),
//   generator 0x1F25): an exact match, else the closest code (the earliest of
//   equally close ones) when it differs in at most 3 bits; otherwise null.
// - `buildFunctionPattern()` returns a new matrix of the version's dimension,
//   owned by the caller, with every function-pattern module set (finder
//   patterns with separators and format information, alignment patterns,
//   timing patterns, version information).
// - `ECBlocks`: the error-correction codewords per block (the same for every
//   block of a level) and one or two groups (`ECB`: block count and data
//   codewords per block), the group with fewer data codewords first.
//
// The table is built once, on first use (thread-safe), and lives until the
// program ends; versions are immutable and never copied.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "barcode/qr/common/bit_matrix.h"
#include "barcode/qr/common/counted.h"
#include "barcode/qr/decoder/error_correction_level.h"

namespace qrlib::qrcode {

class ECB {
 public:
  ECB(int count, int dataCodewords) : count_(count), dataCodewords_(dataCodewords) {}
  int getCount() const { return count_; }
  int getDataCodewords() const { return dataCodewords_; }

 private:
  int count_;
  int dataCodewords_;
};

class ECBlocks {
 public:
  ECBlocks(int ecCodewords, std::vector<ECB> blocks) : ecCodewords_(ecCodewords), blocks_(std::move(blocks)) {}
  int getECCodewords() const { return ecCodewords_; }
  const std::vector<ECB>& getECBlocks() const { return blocks_; }

 private:
  int ecCodewords_;
  std::vector<ECB> blocks_;
};

class Version : public Counted {
 public:
  static constexpr int N_VERSION_DECODE_INFOS = 34;
  // The version-information codes of versions 7 to 40, in order.
  static const std::array<unsigned, N_VERSION_DECODE_INFOS> VERSION_DECODE_INFO;

  static const Version* getVersionForNumber(int versionNumber);
  static const Version* decodeVersionInformation(unsigned versionBits);

  Version(int versionNumber, std::vector<int> alignmentPatternCenters, std::array<ECBlocks, 4> ecBlocks);

  int getVersionNumber() const { return versionNumber_; }
  const std::vector<int>& getAlignmentPatternCenters() const { return alignmentPatternCenters_; }
  int getTotalCodewords() const { return totalCodewords_; }
  int getDimensionForVersion() const { return 17 + 4 * versionNumber_; }
  const ECBlocks& getECBlocksForLevel(const ErrorCorrectionLevel& level) const { return ecBlocks_[level.ordinal()]; }
  std::unique_ptr<BitMatrix> buildFunctionPattern() const;

 private:
  int versionNumber_;
  std::vector<int> alignmentPatternCenters_;
  std::array<ECBlocks, 4> ecBlocks_;
  int totalCodewords_;
};

}  // namespace qrlib::qrcode
